/*
 * Qt dialogs around a SANE-based acquirer: a device list filled once the acquirer's search is
 * done, a settings page built from the acquirer's options, a progress window, and "Open Camera of
 * Scanner", which starts an acquisition. CScannerUiQt connects them. Its Wake uses an atomic flag
 * and a queued call, so several wakes before the event loop runs become one OnWake. OnWake
 * refreshes the progress window, emits woken (which makes an open device list retry Refresh) and
 * ends every WaitUntil loop whose condition now holds. The settings page sends each edited value
 * through Apply; when the device reports changed options, the page rebuilds itself later from a
 * zero-delay timer.
 */
#include "io/dialogs/scanner_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/message_sink.h"

namespace ScannerDialogs {

using Scanner::TScanOption;

namespace {

// The suffix starts with a space, ready to follow a number in a spin box or list entry. Units not
// listed give an empty suffix, which also means an array field gets no placeholder.
QString UnitSuffix(SANE_Unit unit) {
  switch (unit) {
    case SANE_UNIT_PIXEL: return QStringLiteral(" px");
    case SANE_UNIT_BIT: return QStringLiteral(" bit");
    case SANE_UNIT_MM: return QStringLiteral(" mm");
    case SANE_UNIT_DPI: return QStringLiteral(" dpi");
    case SANE_UNIT_PERCENT: return QStringLiteral(" %");
    case SANE_UNIT_MICROSECOND: return QString::fromUtf8(" \u00b5s");
    default: return {};
  }
}

// FIXED words are unfixed and written with up to 6 significant digits in the C locale, so they
// always use a decimal point; for example, SANE_FIX(2.5) gives "2.5". BOOL words give yes or no,
// and every other type gives the plain integer.
QString WordText(const TScanOption& option, SANE_Word word) {
  if (option.eType == SANE_TYPE_FIXED) return QLocale::c().toString(SANE_UNFIX(word), 'g', 6);
  if (option.eType == SANE_TYPE_BOOL) return word ? QStringLiteral("yes") : QStringLiteral("no");
  return QString::number(word);
}

// A list box as wide as its longest entry where there is room, narrower
// where there is not (a large scale, a narrow screen): then the chosen
// entry ends in "..." in the box, its tip gives it whole and the open list
// is as wide as its entries.
class CEntryBox : public QComboBox {
 public:
  // AdjustToContents makes the size hint as wide as the longest entry; the minimum of 12 average
  // characters is how far a crowded form may shrink the box.
  CEntryBox() {
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Below its entries' width when the page has no more room.
    setMinimumWidth(fontMetrics().averageCharWidth() * 12);
  }

 protected:
  // The frame and arrow are drawn as usual; then the label is drawn with the current text elided
  // to the edit field's width less 2 pixels, so a narrowed box ends its text in "..." instead of
  // cutting it.
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - 2);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
  }
  // The tip is replaced only when the text does not fit. It then shows the whole text first,
  // followed by the option's description after a blank line. A box whose text fits shows its
  // ordinary tip.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ToolTip) {
      QStyleOptionComboBox option;
      initStyleOption(&option);
      const QRect field =
          style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
      if (fontMetrics().horizontalAdvance(currentText()) > field.width() - 2) {
        const QString tip = toolTip().isEmpty() ? currentText() : currentText() + "\n\n" + toolTip();
        QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), tip, this);
        return true;
      }
    }
    return QComboBox::event(e);
  }
};

// A value list of an array option, shortened for the eye.
QString ArrayText(const TScanOption& option) {
  // A value that was not read gives an empty field.
  if (!option.bValueRead) return {};
  QStringList parts;
  // At most 16 values are written out; for example, 40 values show the first 16 followed by ", ...
  // (40 values)".
  const std::size_t shown = std::min<std::size_t>(option.values.size(), 16);
  for (std::size_t i = 0; i < shown; ++i) parts << WordText(option, option.values[i]);
  QString text = parts.join(QStringLiteral(", "));
  if (shown < option.values.size()) text += QStringLiteral(", ... (%1 values)").arg(option.values.size());
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// The device list

CScannerDeviceDlg::CScannerDeviceDlg(Scanner::CWiaAcquirer& acquirer, QWidget* parent)
    : QDialog(parent), m_Acquirer(acquirer) {
  setWindowTitle(tr("Select Scanner"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(tr("Scanners and cameras found:"), this));
  m_pList = new QTreeWidget(this);
  m_pList->setRootIsDecorated(false);
  m_pList->setHeaderLabels({tr("Name"), tr("Vendor"), tr("Model"), tr("Type")});
  m_pList->setMinimumSize(520, 180);
  layout->addWidget(m_pList);
  m_pStatus = new QLabel(tr("Searching for scanners..."), this);
  layout->addWidget(m_pStatus);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  m_pOk = buttons->button(QDialogButtonBox::Ok);
  // OK stays disabled until a row is selected; a double click accepts directly.
  m_pOk->setEnabled(false);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_pList, &QTreeWidget::itemSelectionChanged, this,
          [this] { m_pOk->setEnabled(!m_pList->selectedItems().isEmpty()); });
  connect(m_pList, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });
  // If the search has already finished, this fills the list at once; otherwise the status keeps
  // "Searching..." until a later Refresh succeeds.
  Refresh();
}

// The list is filled only once. A call before the acquirer reports its search done, or any call
// after the fill, returns at once; ChooseDevice connects woken to this so each wake retries.
void CScannerDeviceDlg::Refresh() {
  if (m_bFilled || !m_Acquirer.DeviceSearchDone()) return;
  m_bFilled = true;
  const std::vector<Scanner::TScanDevice> devices = m_Acquirer.Devices();
  for (const Scanner::TScanDevice& d : devices) {
    auto* item = new QTreeWidgetItem(m_pList);
    item->setText(0, QString::fromStdString(d.name));
    item->setText(1, QString::fromStdString(d.vendor));
    item->setText(2, QString::fromStdString(d.model));
    item->setText(3, QString::fromStdString(d.type));
  }
  for (int c = 0; c < 4; ++c) m_pList->resizeColumnToContents(c);
  if (devices.empty()) {
    m_pStatus->setText(tr("No scanner was found."));
  } else {
    m_pStatus->setText(devices.size() == 1 ? tr("1 device found.")
                                           : tr("%1 devices found.").arg(devices.size()));
    // Making the first row current also selects it, which enables OK through itemSelectionChanged.
    m_pList->setCurrentItem(m_pList->topLevelItem(0));
  }
}

// This returns the name column of the selected row, or an empty string when none is selected;
// ChooseDevice treats empty as no choice.
std::string CScannerDeviceDlg::Device() const {
  const QList<QTreeWidgetItem*> items = m_pList->selectedItems();
  return items.isEmpty() ? std::string() : items.front()->text(0).toStdString();
}

// ---------------------------------------------------------------------------
// The settings

CScannerSettingsDlg::CScannerSettingsDlg(Scanner::CWiaAcquirer& acquirer, const QString& device,
                                         QWidget* parent)
    : QDialog(parent), m_Acquirer(acquirer) {
  setWindowTitle(tr("Scanner Settings - %1").arg(device));
  auto* layout = new QVBoxLayout(this);
  m_pScroll = new QScrollArea(this);
  m_pScroll->setWidgetResizable(true);
  // Room for the options on the screen it opens on, however large its
  // scale: the page scrolls down.
  const QRect room = screen() ? screen()->availableGeometry() : QRect(0, 0, 1280, 800);
  // The height is at most 420 pixels and at most a third of the room; for example, 900 pixels of
  // room give 300.
  m_pScroll->setMinimumHeight(std::min(420, room.height() / 3));
  layout->addWidget(m_pScroll, 1);
  m_pParameters = new QLabel(this);
  layout->addWidget(m_pParameters);
  m_pNote = new QLabel(this);
  m_pNote->setWordWrap(true);
  m_pNote->hide();
  layout->addWidget(m_pNote);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(tr("Scan"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The window starts at 640 x 600, or at 90% of the room in each direction when that is smaller.
  resize(std::min(640, room.width() * 9 / 10), std::min(600, room.height() * 9 / 10));
  Rebuild();
}

QWidget* CScannerSettingsDlg::OptionWidget(const std::string& name) const {
  const auto it = m_Widgets.find(name);
  return it == m_Widgets.end() ? nullptr : it->second;
}

// The whole page is replaced from a fresh copy of the acquirer's options, and the widget map is
// emptied and refilled. Pointers from OptionWidget obtained before a rebuild belong to the deleted
// page. The vertical scroll position is saved first and restored at the end, so the view stays in
// the same place.
void CScannerSettingsDlg::Rebuild() {
  // The pending flag is cleared first, so an Apply after this rebuild can schedule another one.
  m_bRebuildPending = false;
  ++m_nRebuilds;
  const int scrolled = m_pScroll->verticalScrollBar()->value();
  m_Options = m_Acquirer.Options();
  m_Widgets.clear();
  auto* page = new QWidget;
  auto* pageLayout = new QVBoxLayout(page);
  QFormLayout* form = nullptr;
  // Each group option starts a box with its own form; options that come before any group go into
  // an untitled box.
  auto newGroup = [&](const QString& title) {
    auto* box = new QGroupBox(title, page);
    form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // On a narrow screen (or a large scale) a label goes above its field
    // rather than the page scrolling across.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    pageLayout->addWidget(box);
  };
  for (const TScanOption& option : m_Options) {
    if (option.eType == SANE_TYPE_GROUP) {
      newGroup(QString::fromStdString(option.title));
      continue;
    }
    if (!form) newGroup(QString());
    QWidget* control = MakeControl(option);
    control->setToolTip(QString::fromStdString(option.description));
    // A numeric option with more than one value is shown as read-only text, so it follows
    // IsActive. Every other control is enabled only when IsSettable holds.
    const bool array =
        option.eType != SANE_TYPE_BUTTON && option.eType != SANE_TYPE_STRING && option.Count() > 1;
    control->setEnabled(array ? option.IsActive() : option.IsSettable());
    m_Widgets[option.name] = control;
    // Buttons and check boxes carry their title themselves, so their row label is left empty.
    if (option.eType == SANE_TYPE_BUTTON || option.eType == SANE_TYPE_BOOL)
      form->addRow(QString(), control);
    else
      form->addRow(QString::fromStdString(option.title) + QLatin1Char(':'), control);
  }
  pageLayout->addStretch(1);
  m_pScroll->setWidget(page);  // deletes the former page
  // The page is seen whole across (its widest row, and room for the
  // scroll bar); only its height scrolls. Its rows are measured in the
  // style they are shown in.
  page->ensurePolished();
  // The width needed is the page's hint plus both frame edges plus a vertical scroll bar; for
  // example, 600 + 2·1 + 16 gives 618.
  const int across = page->sizeHint().width() + 2 * m_pScroll->frameWidth() +
                     m_pScroll->verticalScrollBar()->sizeHint().width();
  // (A page wider than the screen still scrolls across.)
  const int room = screen() ? screen()->availableGeometry().width() * 9 / 10 : across;
  // The minimum width is never under 560 and is otherwise capped at 90% of the screen; for
  // example, 618 with 1728 of room gives 618, and 2000 with 1152 of room gives 1152.
  m_pScroll->setMinimumWidth(std::min(std::max(560, across), std::max(560, room)));
  // The dialog only grows here; it never shrinks below what the user made it.
  if (width() < sizeHint().width()) resize(sizeHint().width(), height());
  m_pScroll->verticalScrollBar()->setValue(scrolled);
  RefreshParameters();
}

// The editor is chosen in this order: button, numeric array, bool, string list, free string, word
// list, then an int or fixed spin box. Each editor's slot holds a copy of the option as it was
// built, sets the copy's new value and hands it to Apply.
QWidget* CScannerSettingsDlg::MakeControl(const TScanOption& option) {
  const QString unit = UnitSuffix(option.eUnit);
  if (option.eType == SANE_TYPE_BUTTON) {
    auto* button = new QPushButton(QString::fromStdString(option.title));
    connect(button, &QPushButton::clicked, this, [this, option] { Apply(option); });
    return button;
  }
  if (option.eType != SANE_TYPE_STRING && option.Count() > 1) {
    auto* edit = new QLineEdit(ArrayText(option));
    edit->setReadOnly(true);
    edit->setCursorPosition(0);
    if (!unit.isEmpty()) edit->setPlaceholderText(unit.trimmed());
    return edit;
  }
  if (option.eType == SANE_TYPE_BOOL) {
    auto* box = new QCheckBox(QString::fromStdString(option.title));
    box->setChecked(option.bValueRead && !option.values.empty() && option.values[0]);
    connect(box, &QCheckBox::toggled, this, [this, option](bool on) {
      TScanOption value = option;
      value.values.assign(1, on ? SANE_TRUE : SANE_FALSE);
      Apply(value);
    });
    return box;
  }
  if (option.eType == SANE_TYPE_STRING) {
    if (option.eConstraint == SANE_CONSTRAINT_STRING_LIST) {
      auto* combo = new CEntryBox;
      for (const std::string& s : option.strings) combo->addItem(QString::fromStdString(s));
      // When the current text is not among the strings, the index is -1 and the box shows no
      // entry.
      combo->setCurrentIndex(combo->findText(QString::fromStdString(option.text)));
      connect(combo, &QComboBox::activated, this, [this, option, combo](int) {
        TScanOption value = option;
        value.text = combo->currentText().toStdString();
        Apply(value);
      });
      return combo;
    }
    auto* edit = new QLineEdit(QString::fromStdString(option.text));
    // A SANE string size counts its terminating null, so the edit allows one character fewer, but
    // at least one; for example, size 32 allows 31.
    edit->setMaxLength(std::max(1, option.nSize - 1));
    edit->setCursorPosition(0);  // the text's start in view
    // editingFinished also fires when focus leaves; an unchanged text sends nothing.
    connect(edit, &QLineEdit::editingFinished, this, [this, option, edit] {
      if (edit->text().toStdString() == option.text) return;
      TScanOption value = option;
      value.text = edit->text().toStdString();
      Apply(value);
    });
    return edit;
  }
  // int and fixed, one value
  const SANE_Word current = option.bValueRead && !option.values.empty() ? option.values[0] : 0;
  if (option.eConstraint == SANE_CONSTRAINT_WORD_LIST) {
    auto* combo = new CEntryBox;
    for (SANE_Word w : option.words) combo->addItem(WordText(option, w) + unit, w);
    // When the current word is not in the list, the index is -1 and no entry shows.
    combo->setCurrentIndex(combo->findData(current));
    connect(combo, &QComboBox::activated, this, [this, option, combo](int) {
      TScanOption value = option;
      value.values.assign(1, combo->currentData().toInt());
      Apply(value);
    });
    return combo;
  }
  const bool range = option.eConstraint == SANE_CONSTRAINT_RANGE;
  if (option.eType == SANE_TYPE_INT) {
    auto* spin = new QSpinBox;
    // Without a range constraint, the spin box accepts the whole int range.
    spin->setRange(range ? option.nMin : std::numeric_limits<int>::min(),
                   range ? option.nMax : std::numeric_limits<int>::max());
    if (range && option.nQuant > 0) spin->setSingleStep(option.nQuant);
    spin->setSuffix(unit);
    spin->setValue(current);
    connect(spin, &QSpinBox::editingFinished, this, [this, option, spin] {
      if (option.bValueRead && !option.values.empty() && spin->value() == option.values[0]) return;
      TScanOption value = option;
      value.values.assign(1, spin->value());
      Apply(value);
    });
    return spin;
  }
  auto* spin = new QDoubleSpinBox;
  spin->setLocale(QLocale::c());
  // Whole numbers when the steps are whole (a resolution), else hundredths.
  const bool whole = range && option.nQuant > 0 && option.nQuant % 65536 == 0 && option.nMin % 65536 == 0;
  spin->setDecimals(whole ? 0 : 2);
  // Without a range, the bounds cover the values a SANE_Fixed can hold.
  spin->setRange(range ? SANE_UNFIX(option.nMin) : -32768.0, range ? SANE_UNFIX(option.nMax) : 32767.9999);
  if (range && option.nQuant > 0) spin->setSingleStep(SANE_UNFIX(option.nQuant));
  spin->setSuffix(unit);
  spin->setValue(SANE_UNFIX(current));
  connect(spin, &QDoubleSpinBox::editingFinished, this, [this, option, spin] {
    // The comparison uses the fixed word, the form the device stores, not the shown double.
    const SANE_Word word = SANE_FIX(spin->value());
    if (option.bValueRead && !option.values.empty() && word == option.values[0]) return;
    TScanOption value = option;
    value.values.assign(1, word);
    Apply(value);
  });
  return spin;
}

// One option is sent to the acquirer, and the status and info bits decide what follows. A refusal,
// or a reload or inexact flag, schedules a full rebuild so the page shows what the device now
// holds. A parameters-only change refreshes the picture line. Otherwise the new value is stored in
// m_Options.
void CScannerSettingsDlg::Apply(const TScanOption& option) {
  SANE_Int info = 0;
  const SANE_Status status = m_Acquirer.SetOption(option.nIndex, option, &info);
  if (status != SANE_STATUS_GOOD) {
    m_pNote->setText(
        tr("The device did not take \"%1\": %2")
            .arg(QString::fromStdString(option.title), QString::fromUtf8(sane_strstatus(status))));
    m_pNote->show();
  } else {
    m_pNote->hide();
  }
  // The controls go only once the signal that called here has returned.
  if ((status != SANE_STATUS_GOOD || (info & (SANE_INFO_RELOAD_OPTIONS | SANE_INFO_INEXACT))) &&
      !m_bRebuildPending) {
    // The flag makes several Apply calls made before the timer fires share a single rebuild.
    m_bRebuildPending = true;
    QTimer::singleShot(0, this, [this] { Rebuild(); });
  } else if (info & SANE_INFO_RELOAD_PARAMS) {
    RefreshParameters();
  } else {
    // The value kept for the next comparison.
    for (TScanOption& o : m_Options)
      if (o.nIndex == option.nIndex) {
        o.values = option.values;
        o.text = option.text;
      }
  }
}

// For example, 2550 pixels per line, 3300 lines and an 8-bit gray frame read "Picture: 2550 x 3300
// pixels, gray, 8 bits per sample".
void CScannerSettingsDlg::RefreshParameters() {
  SANE_Parameters p{};
  if (m_Acquirer.Parameters(p) != SANE_STATUS_GOOD) {
    m_pParameters->setText(tr("Picture: not known before the scan"));
    return;
  }
  const QString kind =
      p.format == SANE_FRAME_GRAY ? (p.depth == 1 ? tr("black and white") : tr("gray")) : tr("colour");
  // A negative line count means the height is known only when the scan ends.
  const QString height = p.lines < 0 ? tr("height found at the end") : QString::number(p.lines);
  m_pParameters->setText(tr("Picture: %1 x %2 pixels, %3, %4 bits per sample")
                             .arg(p.pixels_per_line)
                             .arg(height, kind)
                             .arg(p.depth));
}

}  // namespace ScannerDialogs

// ---------------------------------------------------------------------------
// The progress window

namespace ProgressDlgWia {

CProgressDlg::CProgressDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Progress"));
  auto* layout = new QVBoxLayout(this);
  m_pStatus = new QLabel(this);
  m_pStatus->setMinimumWidth(360);
  layout->addWidget(m_pStatus);
  m_pBar = new QProgressBar(this);
  m_pBar->setRange(0, 100);
  m_pBar->setValue(0);
  layout->addWidget(m_pBar);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  m_pCancel = new QPushButton(tr("Cancel"), this);
  row->addWidget(m_pCancel);
  layout->addLayout(row);
  connect(m_pCancel, &QPushButton::clicked, this, &CProgressDlg::OnCancel);
}

void CProgressDlg::SetProgress(const Scanner::TProgress& progress) {
  m_pStatus->setText(QString::fromStdString(Scanner::ProgressText(progress)));
  if (progress.nPercent < 0) {
    // A range of 0 to 0 turns the bar into a busy indicator.
    m_pBar->setRange(0, 0);  // busy: the end is not known
  } else {
    m_pBar->setRange(0, 100);
    // A percentage above 100 is shown as 100.
    m_pBar->setValue(std::min(100, progress.nPercent));
  }
}

// Each press relabels the button, but only the first emits cancelRequested, so the acquirer is
// asked to cancel once.
void CProgressDlg::OnCancel() {
  ++m_nCancelled;
  m_pCancel->setText(tr("Wait..."));
  if (m_nCancelled == 1) emit cancelRequested();
}

// Escape and closing the window go through reject, which here only asks to cancel. The window
// stays until its owner deletes it.
void CProgressDlg::reject() { OnCancel(); }

}  // namespace ProgressDlgWia

// ---------------------------------------------------------------------------
// The interface

namespace ScannerDialogs {

CScannerUiQt::CScannerUiQt(QWidget* parent) : QObject(parent), m_pParent(parent) {}

CScannerUiQt::~CScannerUiQt() { delete m_pProgress.data(); }

// A nested event loop runs until done() holds. done() is checked on entry, after registering, and
// at each OnWake. The registration points at the caller's done and at the local loop, and it is
// removed once the loop returns.
void CScannerUiQt::WaitUntil(const std::function<bool()>& done) {
  if (done()) return;
  QEventLoop loop;
  m_Waits.emplace_back(&done, &loop);
  // A wake that came before the loop ran is not lost: it is a posted event.
  if (!done()) loop.exec();
  m_Waits.erase(
      std::remove_if(m_Waits.begin(), m_Waits.end(), [&](const auto& w) { return w.second == &loop; }),
      m_Waits.end());
}

void CScannerUiQt::Wake() {
  // Only the first Wake since the last OnWake posts a call; the later ones find the flag already
  // set.
  if (m_bPending.exchange(true)) return;
  QMetaObject::invokeMethod(
      this, [this] { OnWake(); }, Qt::QueuedConnection);
}

void CScannerUiQt::OnWake() {
  // The flag is cleared before the work, so a Wake that arrives during the work posts another
  // OnWake.
  m_bPending = false;
  if (m_pProgress && m_pAcquirer) {
    m_pProgress->SetProgress(m_pAcquirer->Progress());
    if (m_OnProgress) m_OnProgress();
  }
  emit woken();
  // The loops are only told to quit here; each one leaves m_Waits in its own WaitUntil after it
  // returns, so the vector does not change while this loop walks it.
  for (const auto& [done, loop] : m_Waits)
    if ((*done)()) loop->quit();
}

bool CScannerUiQt::ChooseDevice(Scanner::CWiaAcquirer& acquirer, std::string& device) {
  CScannerDeviceDlg dialog(acquirer, m_pParent);
  // The connection is made before the search starts, so results that arrive while the dialog runs
  // fill the list.
  const QMetaObject::Connection link =
      connect(this, &CScannerUiQt::woken, &dialog, &CScannerDeviceDlg::Refresh);
  acquirer.StartDeviceSearch();
  const int answer = dialog.exec();
  disconnect(link);
  device = dialog.Device();
  // The name is kept for the settings dialog's title.
  m_strDevice = device;
  // Cancel, or OK with no row selected, counts as no choice.
  return answer == QDialog::Accepted && !device.empty();
}

bool CScannerUiQt::EditSettings(Scanner::CWiaAcquirer& acquirer) {
  CScannerSettingsDlg dialog(acquirer, QString::fromStdString(m_strDevice), m_pParent);
  return dialog.exec() == QDialog::Accepted;
}

// Any earlier window is deleted and a new one is shown without blocking, modal to the whole
// application. The cancel slot holds the acquirer by reference, so the acquirer must live as long
// as this window, which lasts until HideProgress or the next ShowProgress.
void CScannerUiQt::ShowProgress(Scanner::CWiaAcquirer& acquirer) {
  m_pAcquirer = &acquirer;
  delete m_pProgress.data();
  m_pProgress = new ProgressDlgWia::CProgressDlg(m_pParent);
  m_pProgress->setWindowModality(Qt::ApplicationModal);
  connect(m_pProgress, &ProgressDlgWia::CProgressDlg::cancelRequested, this,
          [&acquirer] { acquirer.RequestCancel(); });
  m_pProgress->SetProgress(acquirer.Progress());
  m_pProgress->show();
}

void CScannerUiQt::HideProgress() {
  delete m_pProgress.data();
  m_pAcquirer = nullptr;
}

}  // namespace ScannerDialogs

// ---------------------------------------------------------------------------
// "Open Camera of Scanner"

namespace OpenDeviceWia {

COpenDeviceWia::COpenDeviceWia(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Open Camera of Scanner (WIA / TWAIN)"));
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("Acquire an image from a scanner or a digital camera"), this), 0,
                  0, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("Device interface"), this), 1, 0);
  m_pInterface = new QComboBox(this);
  grid->addWidget(m_pInterface, 1, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Acquire method"), this), 2, 0);
  m_pMethod = new QComboBox(this);
  grid->addWidget(m_pMethod, 2, 1);
  m_pOptions = new QPushButton(QStringLiteral("Options..."), this);
  m_pOptions->setAutoDefault(false);
  // Nothing stands behind it yet: it is shown, not offered.
  m_pOptions->setEnabled(false);
  grid->addWidget(m_pOptions, 2, 2);
  grid->addWidget(new QLabel(QStringLiteral("OpenTo"), this), 3, 0);
  m_pOpenTo = new QComboBox(this);
  grid->addWidget(m_pOpenTo, 3, 1, 1, 2);
  // The lists are filled when the dialog shows: each box takes the width
  // of its entries then.
  for (QComboBox* combo : {m_pInterface, m_pMethod, m_pOpenTo})
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  auto* buttons = new QDialogButtonBox(this);
  // Acquire is the default button, so Enter starts an acquisition rather than OK.
  m_pAcquire = buttons->addButton(QStringLiteral("Acquire"), QDialogButtonBox::ActionRole);
  m_pAcquire->setDefault(true);
  buttons->addButton(QDialogButtonBox::Ok);
  buttons->addButton(QDialogButtonBox::Cancel);
  grid->addWidget(buttons, 4, 0, 1, 3);
  grid->setColumnStretch(1, 1);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_pAcquire, &QPushButton::clicked, this, &COpenDeviceWia::OnAcquire);
  connect(m_pOpenTo, &QComboBox::activated, this, &COpenDeviceWia::OnOpenToCloseUp);
}

void COpenDeviceWia::showEvent(QShowEvent* event) {
  if (!m_bInitialised) OnInitDialog();
  // The size was taken before the lists were filled: the texts' room.
  if (QLayout* grid = layout()) grid->activate();
  // The dialog only grows to fit the filled lists; it never shrinks.
  const QSize wanted = size().expandedTo(sizeHint());
  if (wanted != size()) resize(wanted);
  QDialog::showEvent(event);
}

// m_nChannel on entry shapes the Open To list. A negative value lists only the primary channel, 1
// selects the assistant channel, and any other value selects the primary one. It is then set to 0
// or 1 from the selection; for example, -1 gives one entry and 0.
bool COpenDeviceWia::OnInitDialog() {
  m_bInitialised = true;
  m_pInterface->clear();
  m_pInterface->addItem(QStringLiteral("SANE - Scanner Access Now Easy"));
  m_pInterface->setCurrentIndex(0);
  m_pOpenTo->clear();
  m_pOpenTo->addItem(QStringLiteral("Primary channel of active document"));
  if (m_nChannel >= 0) m_pOpenTo->addItem(QStringLiteral("Assistant channel of active document"));
  m_pOpenTo->setCurrentIndex(m_nChannel == 1 ? 1 : 0);
  m_nChannel = m_pOpenTo->currentIndex() == 1 ? 1 : 0;
  m_pMethod->clear();
  m_pMethod->addItem(QStringLiteral("Open single image to a Tovrin window."));
  m_pMethod->setCurrentIndex(0);
  return true;
}

void COpenDeviceWia::OnOpenToCloseUp(int index) { m_nChannel = index == 1 ? 1 : 0; }

// Without a request, a message is shown and the dialog stays open. The acquirer and UI set on the
// dialog are used when present; otherwise this call makes its own, and they are destroyed when it
// returns. The dialog ends with Accepted once AcquireFromWiaDevice returns.
void COpenDeviceWia::OnAcquire() {
  if (!m_bInitialised) OnInitDialog();
  if (!m_pRequest) {
    platform::ShowMessage(Scanner::kNoRequestText);
    return;
  }
  std::unique_ptr<Scanner::CWiaAcquirer> ownAcquirer;
  std::unique_ptr<ScannerDialogs::CScannerUiQt> ownUi;
  Scanner::CWiaAcquirer* acquirer = m_pAcquirer;
  Scanner::IScannerUi* ui = m_pUi;
  if (!acquirer) acquirer = (ownAcquirer = std::make_unique<Scanner::CWiaAcquirer>()).get();
  if (!ui) ui = (ownUi = std::make_unique<ScannerDialogs::CScannerUiQt>(this)).get();
  acquirer->AcquireFromWiaDevice(*m_pRequest, *ui);
  done(QDialog::Accepted);
}

}  // namespace OpenDeviceWia
