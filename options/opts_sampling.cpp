/*
 * Builds the sampling page for one channel and moves its record between the sheet's exchange block
 * and the controls. OnInitDialog reads the whole block with ReadBlock, takes the channel it names,
 * fills the method list for that channel's stream type and shows the stored method. Picking a
 * method stores it in m_Block and rebuilds the value rows through ShowMethod, which then refits
 * the sheet. OnKillActive and OnOK both read the edits through Edited(): the first refuses an end
 * before a nonzero begin, the second copies the record into m_Block and writes the whole block
 * back. m_nChannel stays -1 until a read names a channel in 0..3, and every later step checks it.
 */
#include "options/opts_sampling.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include <algorithm>

#include "media/file_types.h"
#include "options/edit_numeric.h"
#include "options/opts_channel_pages.h"
#include "platform/qt/app_messages.h"

namespace OptsSaveStreamSampling {

using namespace ZarnTypes;
using OptsPage::Named;

namespace {

// Gives the list text for a method id; any id other than the three methods gets an empty string.
// The constructor uses the texts for sizing, and FillMethodList uses them for the real entries.
const char* MethodText(std::int32_t method) {
  switch (method) {
    case METHOD_ALL_SAMPLES: return " All samples";
    case METHOD_TIME_INTERVAL: return " Time interval";
    case METHOD_SAMPLE_INTERVAL: return " Sample number interval";
    default: return "";
  }
}

// An edit wide enough for every 64-bit whole number with its sign.
void FitWidestNumber(CEditNumeric* edit) {
  // The minimum 64-bit value is the longest text such an edit can hold: 19 digits plus the sign.
  const int text = edit->fontMetrics().horizontalAdvance(QStringLiteral("-9223372036854775808"));
  QStyleOptionFrame option;
  option.initFrom(edit);
  option.rect = edit->rect();
  // The style's frame width is needed in the option so that sizeFromContents adds the frame it
  // will really draw.
  option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
  const QMargins m = edit->textMargins();
  // The edit keeps 2 pixels on each side of its text, and one for the cursor.
  const QSize inner(text + 2 * 2 + 1 + m.left() + m.right(), edit->sizeHint().height());
  // The style may return less than the inner size, so the larger of the two widths is kept as the
  // minimum.
  const QSize outer = edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, inner, edit);
  edit->setMinimumWidth(std::max(outer.width(), inner.width()));
}

}  // namespace

// Every control gets its form id through Named, and all three value edits are switched to 64-bit
// numbers.
COptsSaveStreamSampling::COptsSaveStreamSampling(QWidget* parent)
    : COptsPage(QStringLiteral("Save stream sampling method"), parent) {
  auto* layout = new QVBoxLayout(this);
  m_pChannel = Named(new QLabel(QStringLiteral("Channel:"), this), 2580);
  layout->addWidget(m_pChannel);

  auto* methodRow = new QHBoxLayout;
  m_pMethodLabel = Named(new QLabel(QStringLiteral("Sampling method"), this), 2578);
  m_pMethod = Named(new QComboBox(this), 2579);
  m_pMethod->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  for (std::int32_t m : {METHOD_ALL_SAMPLES, METHOD_TIME_INTERVAL, METHOD_SAMPLE_INTERVAL})
    m_pMethod->addItem(QString::fromLatin1(MethodText(m)));
  // As wide as its longest entry, also when it holds fewer.
  m_pMethod->setMinimumWidth(m_pMethod->sizeHint().width());
  // The entries were only needed to measure the width. The real entries depend on the channel's
  // stream type and are added by FillMethodList after the read.
  m_pMethod->clear();
  methodRow->addWidget(m_pMethodLabel);
  methodRow->addWidget(m_pMethod, 1);
  layout->addLayout(methodRow);
  m_pHint = Named(new QLabel(QStringLiteral("Save a single sample / frame from the interval"), this), 2577);
  layout->addWidget(m_pHint);

  auto* grid = new QGridLayout;
  // The lambda writes the new label and edit into the member pointers it receives by reference, so
  // each row's controls are reachable later.
  auto addRow = [&](int row, int labelId, const char* text, int editId, QLabel*& label, CEditNumeric*& edit) {
    label = Named(new QLabel(QString::fromLatin1(text), this), labelId);
    edit = Named(new CEditNumeric(this), editId);
    edit->Set64Bit(true);
    FitWidestNumber(edit);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
  };
  addRow(0, 2581, "Interval", 2582, m_pIntervalLabel, m_pInterval);
  addRow(1, 1118, "Begin at", 1119, m_pBeginLabel, m_pBegin);
  addRow(2, 1120, "End at", 1121, m_pEndLabel, m_pEnd);
  // The labels change with the method: room for the longest.
  int labelWidth = 0;
  for (const char* text : {"Interval, seconds", "Begin at, seconds", "End at, seconds", "Interval, samples",
                           "Begin at, samples", "End at, samples"})
    labelWidth = std::max(labelWidth, m_pBeginLabel->fontMetrics().horizontalAdvance(QLatin1String(text)));
  // The label margin is counted twice, once for each side of the text.
  grid->setColumnMinimumWidth(0, labelWidth + 2 * m_pBeginLabel->margin());
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  layout->addStretch(1);

  connect(m_pMethod, &QComboBox::activated, this, &COptsSaveStreamSampling::OnMethodChosen);
  // Method 0 is neither time nor sample interval, so the value rows start hidden. With m_nChannel
  // at -1 no record is touched, and FitSheet does nothing while the sheet is not shown.
  ShowMethod(0, 0);
}

COptsSaveStreamSampling::~COptsSaveStreamSampling() = default;

// 0 stands for "no stream type", both for a channel outside 0..3 and whenever
// FileFormatToStreamType gives 0. FillMethodList then leaves the list empty.
std::int32_t COptsSaveStreamSampling::StreamTypeOfChannel() const {
  if (m_nChannel < 0 || m_nChannel > 3) return 0;
  return FileFormatToStreamType(m_Block.channels[m_nChannel].format);
}

bool COptsSaveStreamSampling::OnInitDialog() {
  // Reset before the read, so a failed read leaves a default block and no channel.
  m_Block = TSamplingExchange{};
  m_nChannel = -1;
  if (!ReadBlock(platform::qt::WM_APP_OPTS_CATEGORY, OPTTOPIC_SAMPLING, m_Block,
                 OptsPage::ReadFailedText(OptsPage::PAGE_SAMPLING)))
    return false;
  // With no valid channel the sheet is cancelled and m_nChannel stays -1. OnKillActive then lets
  // the page go and OnOK writes nothing.
  if (m_Block.channel < 0 || m_Block.channel > 3) {
    EndSheetWithCancel();
    return true;
  }
  m_nChannel = m_Block.channel;
  // The channel is shown counted from 1: index 2 shows "Channel: 3".
  m_pChannel->setText(QStringLiteral("Channel: %1").arg(m_nChannel + 1));
  const std::int32_t t = StreamTypeOfChannel();
  // The list is filled before the rows are shown. ShowMethod takes the stored method, while the
  // list selects that method if it offers it and its first entry otherwise.
  FillMethodList(m_nChannel, t);
  ShowMethod(m_Block.channels[m_nChannel].samplingMethod, t);
  // A disabled page keeps every edit unchanged, and OnOK returns before writing.
  if (ReadOnly()) setEnabled(false);
  return true;
}

// Each entry carries its method id as item data, so index and method differ: off ST_WMV the list
// holds methods 1 and 3, and index 1 means method 3. Masking with 3 keeps the record index in
// 0..3.
bool COptsSaveStreamSampling::FillMethodList(int channel, std::int32_t t) {
  m_pMethod->clear();
  if (t == 0) return false;
  m_pMethod->addItem(QString::fromLatin1(MethodText(METHOD_ALL_SAMPLES)), METHOD_ALL_SAMPLES);
  if (t == ST_WMV)
    m_pMethod->addItem(QString::fromLatin1(MethodText(METHOD_TIME_INTERVAL)), METHOD_TIME_INTERVAL);
  m_pMethod->addItem(QString::fromLatin1(MethodText(METHOD_SAMPLE_INTERVAL)), METHOD_SAMPLE_INTERVAL);
  const int at = m_pMethod->findData(m_Block.channels[channel & 3].samplingMethod);
  m_pMethod->setCurrentIndex(at >= 0 ? at : 0);
  return true;
}

void COptsSaveStreamSampling::ShowMethod(std::int32_t m, std::int32_t t) {
  const bool time = m == METHOD_TIME_INTERVAL;
  const bool samples = m == METHOD_SAMPLE_INTERVAL;
  QLabel* const labels[] = {m_pIntervalLabel, m_pBeginLabel, m_pEndLabel};
  CEditNumeric* const edits[] = {m_pInterval, m_pBegin, m_pEnd};
  // Every method other than 2 and 3, including 0 and 1, hides all three rows and shows no values.
  if (!time && !samples) {
    for (QLabel* label : labels) {
      label->clear();
      label->hide();
    }
    for (CEditNumeric* edit : edits) edit->hide();
    m_pInterval->setEnabled(false);
    FitSheet();
    return;
  }
  const char* const units = time ? ", seconds" : ", samples";
  m_pIntervalLabel->setText(QStringLiteral("Interval") + QLatin1String(units));
  m_pBeginLabel->setText(QStringLiteral("Begin at") + QLatin1String(units));
  m_pEndLabel->setText(QStringLiteral("End at") + QLatin1String(units));
  // Negative numbers are refused by every edit.
  for (CEditNumeric* edit : edits) {
    // Both the integer and the real minimum are set because the mode picks which one applies, and
    // a method change can switch the mode later.
    edit->SetNumericMode(time ? CEditNumeric::MODE_REAL : CEditNumeric::MODE_INTEGER);
    edit->m_nMin = 0;
    edit->m_dMin = 0.0;
    edit->m_bMinEnabled = true;
  }
  // Before a read there is no record, and every edit shows 0.
  TSaveStreamChannel* r = m_nChannel >= 0 && m_nChannel <= 3 ? &m_Block.channels[m_nChannel] : nullptr;
  if (time) {
    m_pInterval->SetValue(r ? r->timeStep : 0.0);
    m_pBegin->SetValue(r ? r->timeBegin : 0.0);
    m_pEnd->SetValue(r ? r->timeEnd : 0.0);
    m_pInterval->setEnabled(true);
  } else {
    // Off Windows Media video every sample in the interval is kept.
    if (r && t != ST_WMV) r->sampleStep = 1;
    // The step forced to 1 is written into m_Block itself. A stored step of 5 on a non-ST_WMV
    // channel is therefore saved as 1 even if the user changes nothing.
    m_pInterval->SetIntValue(r ? r->sampleStep : 0);
    m_pBegin->SetIntValue(r ? r->sampleBegin : 0);
    m_pEnd->SetIntValue(r ? r->sampleEnd : 0);
    // Off ST_WMV the step edit shows the fixed 1 but cannot be edited.
    m_pInterval->setEnabled(t == ST_WMV);
  }
  for (QLabel* label : labels) label->show();
  for (CEditNumeric* edit : edits) edit->show();
  FitSheet();
}

void COptsSaveStreamSampling::OnMethodChosen(int index) {
  // Ignored before a channel is known, and for an index of -1 (no entry).
  if (m_nChannel < 0 || index < 0) return;
  if (m_pMethod->currentIndex() != index) m_pMethod->setCurrentIndex(index);
  TSaveStreamChannel& r = m_Block.channels[m_nChannel];
  // The method is taken from the item data, not from the position in the list.
  r.samplingMethod = m_pMethod->itemData(index).toInt();
  ShowMethod(r.samplingMethod, StreamTypeOfChannel());
}

// Starts from the stored record, so fields the page does not show, and the values of the other
// method, keep what they held. A value is replaced only when its edit is in the matching mode, its
// text is complete and valid, and it parses; negatives become 0.
TSaveStreamChannel COptsSaveStreamSampling::Edited() const {
  TSaveStreamChannel r = m_Block.channels[m_nChannel];
  // An empty list keeps the method the channel had.
  if (m_pMethod->currentIndex() >= 0) r.samplingMethod = m_pMethod->currentData().toInt();
  const std::int32_t m = r.samplingMethod;
  if (m == METHOD_TIME_INTERVAL) {
    const std::pair<CEditNumeric*, double*> fields[] = {
        {m_pInterval, &r.timeStep}, {m_pBegin, &r.timeBegin}, {m_pEnd, &r.timeEnd}};
    for (const auto& [edit, value] : fields)
      if (edit->m_nMode == CEditNumeric::MODE_REAL && edit->m_bTextComplete && edit->m_bValueValid &&
          edit->ParseReal(edit->text()))
        *value = std::max(0.0, edit->m_dValue);
  } else if (m == METHOD_SAMPLE_INTERVAL) {
    const std::pair<CEditNumeric*, std::int64_t*> fields[] = {
        {m_pInterval, &r.sampleStep}, {m_pBegin, &r.sampleBegin}, {m_pEnd, &r.sampleEnd}};
    for (const auto& [edit, value] : fields)
      if (edit->m_nMode == CEditNumeric::MODE_INTEGER && edit->m_bTextComplete && edit->m_bValueValid &&
          edit->ParseInteger(edit->text()))
        *value = std::max<std::int64_t>(0, edit->m_nValue);
  }
  return r;
}

bool COptsSaveStreamSampling::OnKillActive() {
  // There is nothing to check when the read failed, the page is read-only or no channel is shown.
  if (ReadFailed() || ReadOnly() || m_nChannel < 0) return true;
  const TSaveStreamChannel r = Edited();
  QString begin, end;
  // An end of 0 means "to the end", so only a positive end is compared: begin 100 with end 50 is
  // refused, while begin 100 with end 0 passes.
  if (r.samplingMethod == METHOD_TIME_INTERVAL && r.timeEnd > 0 && r.timeEnd < r.timeBegin) {
    begin = QString::number(r.timeBegin);
    end = QString::number(r.timeEnd);
  } else if (r.samplingMethod == METHOD_SAMPLE_INTERVAL && r.sampleEnd > 0 && r.sampleEnd < r.sampleBegin) {
    begin = QString::number(r.sampleBegin);
    end = QString::number(r.sampleEnd);
  } else {
    return true;
  }
  ShowPageMessage(QStringLiteral("Channel %1: \"End at\" %2 is before \"Begin at\" %3.\n"
                                 "Enter an end at or after the begin, or 0 to record to the end.")
                      .arg(m_nChannel + 1)
                      .arg(end, begin)
                      .toStdString());
  m_pEnd->setFocus();
  // The End edit gets the focus with its text selected, so the user can type the new end directly.
  m_pEnd->selectAll();
  return false;
}

void COptsSaveStreamSampling::OnOK() {
  // A sheet ended at its first display has nothing to hand back; a
  // read-only one hands back nothing at all.
  if (!ReadFailed() && m_nChannel < 0) return;
  if (ReadOnly()) return;
  // After a failed read the default block from OnInitDialog is written unchanged.
  if (!ReadFailed()) m_Block.channels[m_nChannel] = Edited();
  WriteBlock(platform::qt::WM_APP_OPTS_CATEGORY, OPTTOPIC_SAMPLING, m_Block,
             OptsPage::WriteFailedText(OptsPage::PAGE_SAMPLING));
}

// Nothing is done while the page is its own window or the sheet is hidden, as in the constructor.
void COptsSaveStreamSampling::FitSheet() {
  QWidget* sheet = window();
  if (sheet == this || !sheet->isVisible()) return;
  // The nested layouts keep their sizes until told.
  for (QLayout* l : findChildren<QLayout*>()) l->invalidate();
  if (layout()) layout()->invalidate();
  // Walks up from the page to the sheet so that every parent recomputes its size hint.
  for (QWidget* w = this; w; w = w->parentWidget()) {
    w->updateGeometry();
    if (w == sheet) break;
  }
  if (sheet->layout()) sheet->layout()->activate();
  // The width is kept and only the height follows the hint, so hiding the rows shrinks the sheet
  // and showing them grows it again.
  sheet->resize(sheet->width(), sheet->sizeHint().height());
}

}  // namespace OptsSaveStreamSampling
