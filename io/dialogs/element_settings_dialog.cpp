/*
 * Builds a property dialog from an element's setting list, one editor widget per setting chosen by
 * its kind, and reads the editors back into copies of the settings. m_Editors holds the editors in
 * the order of m_Settings.settings, so index i of one belongs to index i of the other.
 * CPropertyPageHostQt shows this dialog, the capture-format dialog and the DV decoder dialog on
 * the UI thread, hands each changed value to the caller's apply function and warns about the
 * refused ones; ProgramPropertyPageHost gives the one host the program shares.
 */
#include "io/dialogs/element_settings_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollArea>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>
#include <climits>
#include <limits>

#include "io/dialogs/capture_format_dialog.h"
#include "io/dialogs/dv_decoder_dialog.h"

namespace ElementSettings {

using DVGraph::TElementSetting;

namespace {

// The editor of one setting, by kind: spin box or line edit for integers, double spin box, check
// box, combo box of the choices, or line edit of the text.
QWidget* MakeEditor(const TElementSetting& s, QWidget* parent) {
  switch (s.eKind) {
    case DVGraph::SETTING_INT: {
      // Values beyond a spin box's range are edited as text.
      if (s.nMinimum >= INT_MIN && s.nMaximum <= INT_MAX) {
        auto* box = new QSpinBox(parent);
        box->setRange(static_cast<int>(s.nMinimum), static_cast<int>(s.nMaximum));
        box->setValue(static_cast<int>(s.nValue));
        return box;
      }
      // A range beyond int, such as a 64-bit maximum, gets a line edit holding the decimal value,
      // read back by ReadEditor's text branch.
      auto* edit = new QLineEdit(QString::number(s.nValue), parent);
      return edit;
    }
    case DVGraph::SETTING_DOUBLE: {
      auto* box = new QDoubleSpinBox(parent);
      box->setDecimals(3);
      box->setRange(s.dMinimum, s.dMaximum);
      // Step 1 for ranges wider than 10, otherwise 0.01: 0..100 steps by 1, 0..1 by 0.01.
      box->setSingleStep((s.dMaximum - s.dMinimum) > 10.0 ? 1.0 : 0.01);
      box->setValue(s.dValue);
      return box;
    }
    case DVGraph::SETTING_BOOL: {
      auto* box = new QCheckBox(parent);
      // Any nonzero value shows as checked, and reads back as 1.
      box->setChecked(s.nValue != 0);
      return box;
    }
    case DVGraph::SETTING_ENUM: {
      auto* box = new QComboBox(parent);
      for (const DVGraph::TSettingChoice& choice : s.choices)
        box->addItem(QString::fromStdString(choice.name), QVariant::fromValue<qlonglong>(choice.nValue));
      // findData answers -1 for a value not among the choices, leaving no current item; ReadEditor
      // then keeps the setting's own value.
      box->setCurrentIndex(box->findData(QVariant::fromValue<qlonglong>(s.nValue)));
      return box;
    }
    case DVGraph::SETTING_STRING:
    // Strings and any unknown kind are edited as plain text.
    default: return new QLineEdit(QString::fromStdString(s.text), parent);
  }
}

// The editor's value into a copy of the setting; false when the text of a
// large integer does not read as one.
bool ReadEditor(const QWidget* editor, TElementSetting* s) {
  // The widget's type, not the setting's kind, picks the field written; only the line edit
  // consults eKind, to tell a large integer from text.
  if (const auto* spin = qobject_cast<const QSpinBox*>(editor)) {
    s->nValue = spin->value();
  } else if (const auto* dspin = qobject_cast<const QDoubleSpinBox*>(editor)) {
    s->dValue = dspin->value();
  } else if (const auto* check = qobject_cast<const QCheckBox*>(editor)) {
    s->nValue = check->isChecked() ? 1 : 0;
  } else if (const auto* combo = qobject_cast<const QComboBox*>(editor)) {
    if (combo->currentIndex() >= 0) s->nValue = combo->currentData().toLongLong();
  } else if (const auto* edit = qobject_cast<const QLineEdit*>(editor)) {
    if (s->eKind == DVGraph::SETTING_INT) {
      bool ok = false;
      // Surrounding spaces are allowed; text that does not parse leaves nValue unchanged and
      // answers false.
      const qlonglong n = edit->text().trimmed().toLongLong(&ok);
      if (!ok) return false;
      s->nValue = n;
    } else {
      s->text = edit->text().toStdString();
    }
  }
  return true;
}

// Dialogs live on the UI thread: a page asked for from another thread (a
// device re-opened on a worker while the windows paint) is shown there,
// the asking thread waiting for its answer.
template <class TShow>
bool OnUiThread(TShow show) {
  QCoreApplication* app = QCoreApplication::instance();
  // Without an application object, or already on its thread, the page is shown directly.
  if (!app || QThread::currentThread() == app->thread()) return show();
  bool result = false;
  // Otherwise the call is queued to the application object's thread and this thread blocks until
  // it returns, which keeps the lambda's by-reference captures valid.
  QMetaObject::invokeMethod(app, show, Qt::BlockingQueuedConnection, &result);
  return result;
}

QWidget* ParentOf(void* pParent) {
  QWidget* parent = static_cast<QWidget*>(pParent);
  // A null parent falls back to the active window, which itself may be null.
  return parent ? parent : QApplication::activeWindow();
}

}  // namespace

CElementSettingsDialog::CElementSettingsDialog(const DVGraph::TElementSettings& settings, QWidget* parent)
    : QDialog(parent), m_Settings(settings) {
  setWindowTitle(QString::fromStdString(settings.caption.empty() ? std::string("Settings")
                                                                 : settings.caption + " Properties"));
  auto* layout = new QVBoxLayout(this);
  auto* area = new QScrollArea(this);
  area->setWidgetResizable(true);
  auto* inner = new QWidget(area);
  auto* form = new QFormLayout(inner);
  for (const TElementSetting& s : m_Settings.settings) {
    QWidget* editor = MakeEditor(s, inner);
    editor->setObjectName(QString::fromStdString(s.name));
    if (!s.tip.empty()) editor->setToolTip(QString::fromStdString(s.tip));
    form->addRow(QString::fromStdString(s.label.empty() ? s.name : s.label), editor);
    m_Editors.push_back(editor);
  }
  // An empty list still shows a line saying so, instead of an empty form.
  if (m_Settings.settings.empty()) form->addRow(new QLabel(tr("The element has no settings."), inner));
  area->setWidget(inner);
  layout->addWidget(area);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Tall pages scroll; the dialog stays within a small screen.
  const QSize wanted = inner->sizeHint() + QSize(40, 20);
  // Width is the content's hint clamped to 380..700 (a 300-pixel hint gives 380, a 900-pixel one
  // 700); height likewise to 80..560.
  setMinimumWidth(std::min(std::max(wanted.width(), 380), 700));
  area->setMinimumHeight(std::min(std::max(wanted.height(), 80), 560));
}

std::vector<TElementSetting> CElementSettingsDialog::Values() const {
  std::vector<TElementSetting> values = m_Settings.settings;
  // A large integer whose text does not read keeps its original value here; the failure is not
  // reported.
  for (std::size_t i = 0; i < values.size(); ++i) ReadEditor(m_Editors[i], &values[i]);
  return values;
}

std::vector<TElementSetting> CElementSettingsDialog::ChangedValues() const {
  std::vector<TElementSetting> changed;
  for (std::size_t i = 0; i < m_Settings.settings.size(); ++i) {
    TElementSetting value = m_Settings.settings[i];
    // Settings whose text does not read, and those SameValue finds equal to the original, are left
    // out.
    if (ReadEditor(m_Editors[i], &value) && !DVGraph::SameValue(value, m_Settings.settings[i]))
      changed.push_back(std::move(value));
  }
  return changed;
}

QWidget* CElementSettingsDialog::Editor(const std::string& name) const {
  for (std::size_t i = 0; i < m_Settings.settings.size(); ++i)
    if (m_Settings.settings[i].name == name) return m_Editors[i];
  return nullptr;
}

// ---------------------------------------------------------------------------

int CPropertyPageHostQt::Run(QDialog& dialog) { return m_Run ? m_Run(dialog) : dialog.exec(); }

bool CPropertyPageHostQt::ShowElementSettings(const DVGraph::TElementSettings& settings, void* pParent,
                                              const TApply& apply) {
  return OnUiThread([&] {
    CElementSettingsDialog dialog(settings, ParentOf(pParent));
    // Cancel still answers true, with apply never called.
    if (Run(dialog) != QDialog::Accepted) return true;
    QStringList refused;
    for (const TElementSetting& value : dialog.ChangedValues())
      if (!apply || !apply(value))
        refused << QString::fromStdString(value.label.empty() ? value.name : value.label);
    if (!refused.isEmpty()) {
      QMessageBox box(
          QMessageBox::Warning, dialog.windowTitle(),
          QObject::tr("These values could not be set:\n%1").arg(refused.join(QStringLiteral("\n"))),
          QMessageBox::Ok, ParentOf(pParent));
      Run(box);
    }
    return true;
  });
}

bool CPropertyPageHostQt::ChooseCaptureFormat(const std::string& deviceName,
                                              const std::vector<DVGraph::TCaptureFormat>& formats,
                                              std::int32_t* pChosen, void* pParent) {
  // A null pChosen answers false without showing anything.
  if (!pChosen) return false;
  return OnUiThread([&] {
    CCaptureFormatDialog dialog(deviceName, formats, *pChosen, ParentOf(pParent));
    // Cancel, or OK with no row selected, answers false and leaves *pChosen unchanged.
    if (Run(dialog) != QDialog::Accepted || dialog.Chosen() < 0) return false;
    *pChosen = dialog.Chosen();
    return true;
  });
}

bool CPropertyPageHostQt::ChooseDvResolution(std::int32_t* pResolution, std::int32_t nVideoSystem,
                                             void* pParent) {
  if (!pResolution) return false;
  return OnUiThread([&] {
    CDvDecoderDialog dialog(*pResolution, nVideoSystem, ParentOf(pParent));
    // Cancel answers false and leaves *pResolution unchanged.
    if (Run(dialog) != QDialog::Accepted) return false;
    *pResolution = dialog.Resolution();
    return true;
  });
}

DVGraph::IPropertyPageHost& ProgramPropertyPageHost() {
  // A function-local static: built on the first call, then the same host for every caller.
  static CPropertyPageHostQt host;
  return host;
}

}  // namespace ElementSettings
