/*
 * Builds the "Read stream" page, which edits one of four channels at a time plus a document-wide
 * frame cache size. OnInitDialog reads the whole block into m_Block. The channel radios call
 * onStore and onLoad: StoreChannel copies the edits into a channel's record, and ShowChannel fills
 * them from another record and its source description. m_nChannel names the shown channel, and
 * m_bAudioGroupShown, set by ShowChannel, decides whether StoreChannel and CheckAttach touch the
 * audio attachment. OnKillActive refuses unparsable numbers; OnOK stores the shown channel, raises
 * the cache size to at least kMinFrameCacheSize and writes the block.
 */
#include "options/opts_read_stream.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <optional>

#include "media/device_kinds.h"
#include "media/file_types.h"
#include "options/channel_radios.h"
#include "options/media_document_text.h"
#include "options/opts_jpeg.h"

namespace OptsReadStream {

using namespace ZarnTypes;

namespace {

constexpr const char* kNotAnInteger = "Please enter an integer.";

// Names a widget after its control id, e.g. 1052 gives "IDC_1052", and returns it so that creating
// and naming fit in one expression.
template <class T>
T* Named(T* widget, int id) {
  widget->setObjectName(QStringLiteral("IDC_%1").arg(id));
  return widget;
}

// Limits typing to whole numbers from lowest up to the int32 maximum; the validator still lets an
// empty or partial text stand, so EditValue and OnKillActive check the text again.
QLineEdit* NumberEdit(QWidget* parent, int id, std::int32_t lowest) {
  auto* edit = Named(new QLineEdit(parent), id);
  edit->setValidator(new QIntValidator(lowest, std::numeric_limits<std::int32_t>::max(), edit));
  return edit;
}

// The edit's whole number; nothing for an empty text or one that is not a
// number (it never silently becomes 0).
std::optional<std::int32_t> EditValue(const QLineEdit* edit) {
  // The text is trimmed first, so " 12 " gives 12; toInt fails on an empty text, a non-number or a
  // value beyond the int range.
  bool ok = false;
  const int value = edit->text().trimmed().toInt(&ok);
  if (!ok) return std::nullopt;
  return value;
}

// Brings any channel index into 0..3 in 64 bits, so subtracting 1 from a 32-bit value cannot
// overflow first: -1 gives 0 and 7 gives 3.
int ClampChannel(std::int64_t index) { return static_cast<int>(std::clamp<std::int64_t>(index, 0, 3)); }

}  // namespace

// A null source is neither a webcam nor an audio input.
bool IsWebcam(const TMediaSource* source) {
  return source && source->nDeviceCategory == SDC_VIDEO_INPUT && source->nDeviceKind == SDC_WEBCAM;
}

bool IsAudioInput(const TMediaSource* source) {
  return source && source->eStreamType == ST_SYSTEM_DEVICE && source->nDeviceCategory == SDC_AUDIO_INPUT;
}

COptsReadStream::COptsReadStream(QWidget* parent) : COptsPage(QStringLiteral("Read stream"), parent) {
  auto* layout = new QVBoxLayout(this);
  m_pDocument = Named(new QLabel(QStringLiteral("AppObject"), this), IDC_DOCUMENT);
  layout->addWidget(m_pDocument);
  m_pChannels = new OptsPage::CChannelRadios(this);
  // Called with the channel being left, whose edits go into its record.
  m_pChannels->onStore = [this](int channel) { StoreChannel(channel); };
  // m_nChannel is updated before ShowChannel, so that CheckAttach and OnOK work on the newly shown
  // channel.
  m_pChannels->onLoad = [this](int channel) {
    m_nChannel = channel;
    ShowChannel(channel);
  };
  layout->addWidget(m_pChannels);
  m_pChannelText = Named(new QPlainTextEdit(this), IDC_CHANNEL_TEXT);
  m_pChannelText->setReadOnly(true);
  // Lines are not wrapped; FitChannelText widens the edit instead.
  m_pChannelText->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Room for a device's four lines (type, device category, title, path).
  m_pChannelText->setFixedHeight(m_pChannelText->fontMetrics().lineSpacing() * 4 +
                                 2 * m_pChannelText->frameWidth() + 10);
  layout->addWidget(m_pChannelText);

  auto* properties = Named(new QGroupBox(QStringLiteral("\"Read stream\" properties"), this), 1052);
  auto* grid = new QGridLayout(properties);
  grid->addWidget(Named(new QLabel(QStringLiteral("Configuration file"), properties), 1080), 0, 0);
  m_pConfigFile = Named(new QLineEdit(properties), IDC_CONFIG_FILE);
  // The configuration file is shown but disabled, as are Browse and Advanced; nothing in this file
  // enables them.
  m_pConfigFile->setEnabled(false);
  grid->addWidget(m_pConfigFile, 0, 1, 1, 2);
  m_pBrowse = Named(new QPushButton(QStringLiteral("Browse..."), properties), IDC_BROWSE);
  m_pBrowse->setEnabled(false);
  connect(m_pBrowse, &QPushButton::clicked, this, [this] { BrowseConfigFile(); });
  grid->addWidget(m_pBrowse, 0, 3);
  grid->addWidget(Named(new QLabel(QStringLiteral("Start frame"), properties), 1070), 1, 0);
  // The start and stop frames accept the whole int32 range, negatives included.
  m_pStart = NumberEdit(properties, IDC_START_FRAME, std::numeric_limits<std::int32_t>::min());
  grid->addWidget(m_pStart, 1, 1);
  grid->addWidget(Named(new QLabel(QStringLiteral("Stop frame"), properties), 1076), 2, 0);
  m_pStop = NumberEdit(properties, IDC_STOP_FRAME, std::numeric_limits<std::int32_t>::min());
  grid->addWidget(m_pStop, 2, 1);
  m_pAdvanced = Named(new QPushButton(QStringLiteral("Advanced..."), properties), IDC_ADVANCED);
  m_pAdvanced->setEnabled(false);
  grid->addWidget(m_pAdvanced, 2, 3);

  m_pAudioGroup = Named(new QGroupBox(QStringLiteral("Add audio sub-stream from audio device"), properties),
                        IDC_AUDIO_GROUP);
  auto* audio = new QGridLayout(m_pAudioGroup);
  m_pAttach = Named(new QCheckBox(QStringLiteral("Attach from channel"), m_pAudioGroup), IDC_ATTACH);
  audio->addWidget(m_pAttach, 0, 0);
  // Shows channels as 1 to 4 while the records hold 0 to 3; its inner edit gets its own object
  // name.
  m_pAttachSpin = Named(new OptsJpeg::CDigitSpin(m_pAudioGroup), IDC_ATTACH_SPIN);
  m_pAttachSpin->SetRange(1, 4);
  Named(m_pAttachSpin->Edit(), IDC_ATTACH_CHANNEL);
  audio->addWidget(m_pAttachSpin, 0, 1);
  m_pMaster = Named(new QCheckBox(QStringLiteral("Master stream"), m_pAudioGroup), IDC_MASTER);
  audio->addWidget(m_pMaster, 1, 0, 1, 2);
  audio->setColumnStretch(2, 1);
  // Shown only for a webcam channel; the page keeps its size either way.
  QSizePolicy keep = m_pAudioGroup->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  m_pAudioGroup->setSizePolicy(keep);
  grid->addWidget(m_pAudioGroup, 3, 0, 1, 4);
  grid->setColumnStretch(2, 1);
  layout->addWidget(properties);
  // clicked fires only for user clicks, not for setChecked; the edit's textChanged and the spin's
  // Stepped cover every change of the number.
  connect(m_pAttach, &QCheckBox::clicked, this, [this] { CheckAttach(); });
  connect(m_pAttachSpin->Edit(), &QLineEdit::textChanged, this, [this] { CheckAttach(); });
  connect(m_pAttachSpin, &OptsJpeg::CDigitSpin::Stepped, this, [this] { CheckAttach(); });

  auto* cache = new QHBoxLayout;
  cache->addWidget(Named(new QLabel(QStringLiteral("Frame cache size"), this), 1081));
  // The cache edit takes no negative number; OnOK also raises the value to kMinFrameCacheSize.
  m_pCache = NumberEdit(this, IDC_FRAME_CACHE, 0);
  cache->addWidget(m_pCache);
  cache->addWidget(Named(new QLabel(QStringLiteral("frames"), this), 1082));
  cache->addStretch(1);
  layout->addLayout(cache);
  layout->addStretch(1);
}

COptsReadStream::~COptsReadStream() = default;

QLineEdit* COptsReadStream::AttachEdit() const { return m_pAttachSpin->Edit(); }

// m_bInitialised stays false until the attach spin is set, so any CheckAttach set off in the
// meantime does nothing. A failed read returns false with the block reset. Otherwise the page
// shows channel 0, and a read-only sheet gets a disabled page.
bool COptsReadStream::OnInitDialog() {
  m_Block = TReadStreamExchange{};
  m_bInitialised = false;
  if (!ReadBlock(platform::qt::WM_APP_OPTS_CATEGORY, OPTTOPIC_READ_STREAM, m_Block, kReadFailed))
    return false;
  m_pCache->setText(QString::number(m_Block.frameCacheSize));
  m_nChannel = 0;
  m_pChannels->Reset();
  // e.g. an attachChannel of -1 clamps to 0 and shows as 1.
  m_pAttachSpin->SetValue(ClampChannel(m_Block.channels[0].attachChannel) + 1);
  m_bInitialised = true;
  ShowChannel(m_nChannel);
  if (ReadOnly()) setEnabled(false);
  return true;
}

// A channel cannot take its own audio, and the source at index must be an audio input; a missing
// source never qualifies. index must be within 0..3.
bool COptsReadStream::CanAttach(int channel, int index) const {
  return index != channel && IsAudioInput(m_Block.sources[index]);
}

// Out-of-range channels and a failed read show nothing. The description is built from the
// identifier, or an empty string when it is null, and from the channel's source, or kClosed when
// the channel has none.
void COptsReadStream::ShowChannel(int channel) {
  if (channel < 0 || channel >= 4 || ReadFailed()) return;
  TReadStreamChannel& record = m_Block.channels[channel];
  const TMediaSource* source = m_Block.sources[channel];
  // A default-constructed source, described when the channel's source pointer is null.
  static const TMediaSource kClosed;
  const OptsMediaDocument::TChannelDescription d = OptsMediaDocument::DescribeChannel(
      m_Block.identifier ? *m_Block.identifier : std::string(), source ? *source : kClosed);
  m_pDocument->setText(QString::fromStdString(d.headerText));
  m_pChannelText->setPlainText(QString::fromStdString(d.channelText));
  FitChannelText();
  m_pConfigFile->setText(QString::fromStdString(record.configFile));
  m_pStart->setText(QString::number(record.startFrame));
  m_pStop->setText(QString::number(record.stopFrame));
  // Decides whether StoreChannel and CheckAttach touch the audio fields for this channel.
  m_bAudioGroupShown = IsWebcam(source);
  if (m_bAudioGroupShown) {
    m_pAttach->setChecked(record.attachAudio != 0);
    m_pMaster->setChecked(record.masterStream != 0);
    const int index = ClampChannel(record.attachChannel);
    m_pAttachSpin->SetValue(index + 1);
    // The record is corrected as well as the box: e.g. a webcam on channel 1 with attachChannel 1
    // names itself and loses its attachment.
    if (!CanAttach(channel, index)) {
      record.attachAudio = 0;
      m_pAttach->setChecked(false);
    }
  }
  // A channel without the group keeps its own attachment: the hidden
  // controls are neither shown nor stored for it.
  m_pAudioGroup->setVisible(m_bAudioGroupShown);
}

// The description shows whole: the edit grows (never shrinks, so that the
// page keeps its size across channels) to the widest line and the lines
// of the text, up to a width that stays on any screen.
void COptsReadStream::FitChannelText() {
  // Upper limit, in pixels, for the edit's minimum width.
  constexpr int kWidest = 900;
  const QFontMetrics fm = m_pChannelText->fontMetrics();
  const int tab = static_cast<int>(m_pChannelText->tabStopDistance());
  // A huge rectangle lets every line lay out at full width; tabs expand at the edit's own tab
  // stop.
  const QRect text =
      fm.boundingRect(QRect(0, 0, 100000, 100000), Qt::TextExpandTabs, m_pChannelText->toPlainText(), tab);
  // Frame, document margins and the cursor's room; the width also keeps a
  // scroll bar's room, so that the text fits whether or not one shows.
  const int margin = 2 * m_pChannelText->frameWidth() +
                     2 * static_cast<int>(m_pChannelText->document()->documentMargin()) + 10;
  const int bar = m_pChannelText->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_pChannelText);
  // e.g. text 400 wide, with a frame of 1, a document margin of 4 and a scroll bar of 16, gives
  // 400 + 20 + 16 = 436, below the cap of 900.
  const int width = std::min(text.width() + margin + bar, kWidest);
  const int height = text.height() + margin;
  bool grown = false;
  // Only larger sizes are applied; setFixedHeight sets both the least and the most height to the
  // new text height.
  if (width > m_pChannelText->minimumWidth()) {
    m_pChannelText->setMinimumWidth(width);
    grown = true;
  }
  if (height > m_pChannelText->minimumHeight()) {
    m_pChannelText->setFixedHeight(height);
    grown = true;
  }
  if (!grown) return;
  // The layouts up to the window learn of it now, so that the window grows
  // before it is drawn again.
  for (QWidget* w = m_pChannelText->parentWidget(); w; w = w->parentWidget()) {
    if (w->layout()) w->layout()->invalidate();
    if (w->isWindow()) {
      if (w->layout()) w->layout()->activate();
      break;
    }
    w->updateGeometry();
  }
}

// Start and stop frames are stored only when they parse, so a bad text leaves the record's earlier
// value, while the configuration file is always stored. The audio fields are stored only when the
// group was shown for this channel.
void COptsReadStream::StoreChannel(int channel) {
  if (channel < 0 || channel >= 4 || ReadFailed()) return;
  TReadStreamChannel& record = m_Block.channels[channel];
  record.configFile = m_pConfigFile->text().toStdString();
  if (const auto start = EditValue(m_pStart)) record.startFrame = *start;
  if (const auto stop = EditValue(m_pStop)) record.stopFrame = *stop;
  if (!m_bAudioGroupShown) return;
  record.attachAudio = m_pAttach->isChecked() ? 1 : 0;
  record.masterStream = m_pMaster->isChecked() ? 1 : 0;
  // A number outside 1..4 is stored as the nearest of them.
  const std::int32_t number = m_pAttachSpin->Value(ClampChannel(record.attachChannel) + 1);
  record.attachChannel = ClampChannel(static_cast<std::int64_t>(number) - 1);
}

// Acts only after OnInitDialog has finished, for a shown audio group and after a successful read;
// an empty edit is left alone while the user types.
void COptsReadStream::CheckAttach() {
  if (!m_bInitialised || !m_bAudioGroupShown || ReadFailed()) return;
  const QString text = AttachEdit()->text().trimmed();
  if (text.isEmpty()) return;
  // A number that names no channel has nothing to look at; it is brought
  // into 1..4 when the channel is stored.
  const std::int64_t index = static_cast<std::int64_t>(m_pAttachSpin->Value(0)) - 1;
  if (index < 0 || index > 3) return;
  // e.g. on channel 2 a number of 3 gives index 2, the channel itself, so the attachment is
  // cleared in both the box and m_Block's record.
  if (CanAttach(m_nChannel, static_cast<int>(index))) return;
  m_Block.channels[m_nChannel].attachAudio = 0;
  m_pAttach->setChecked(false);
}

// A non-native open dialog for one existing file, filtered to .ini files or any file; cancelling,
// or choosing nothing, leaves the edit as it was.
void COptsReadStream::BrowseConfigFile() {
  QFileDialog dialog(this, QString::fromUtf8(kBrowseTitle));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::ReadOnly, false);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({QString::fromUtf8(kIniFilter), QString::fromUtf8(kAnyFilter)});
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  m_pConfigFile->setText(dialog.selectedFiles().first());
}

// A read-only page or one whose read failed may always be left. Only the shown channel's start and
// stop edits and the cache are checked, in that order; the first that does not parse gets the
// message, the focus and its text selected.
bool COptsReadStream::OnKillActive() {
  if (ReadOnly() || ReadFailed()) return true;
  for (QLineEdit* edit : {m_pStart, m_pStop, m_pCache}) {
    if (EditValue(edit)) continue;
    ShowPageMessage(kNotAnInteger);
    edit->setFocus();
    edit->selectAll();
    return false;
  }
  return true;
}

void COptsReadStream::OnOK() {
  // Stores the shown channel first, since edits reach a record only through StoreChannel.
  StoreChannel(m_nChannel);
  if (!ReadFailed()) {
    // An unparsable cache keeps the value that was read; a value below the minimum is raised, e.g.
    // 10 becomes 30.
    const std::int32_t cache = EditValue(m_pCache).value_or(m_Block.frameCacheSize);
    m_Block.frameCacheSize = std::max(cache, kMinFrameCacheSize);
  }
  // The write is called each time OnOK runs, with m_Block as it stands.
  WriteBlock(platform::qt::WM_APP_OPTS_CATEGORY, OPTTOPIC_READ_STREAM, m_Block, kWriteFailed);
}

}  // namespace OptsReadStream
