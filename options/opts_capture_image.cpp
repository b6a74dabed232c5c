/*
 * The Capture image page keeps a record per channel in m_Block: clipboard copy, save to file,
 * image format and the naming fields behind the target path. ShowChannel loads a channel's record
 * into the controls and StoreChannel takes them back. A format change goes through ApplyFormat,
 * which sets the extension and the single-file flag and recomposes the path. The path options
 * dialog edits a TSaveStreamChannel built by PathRecord, and on acceptance its naming fields are
 * copied back into the image record. ComposeCapturePath computes the shown path with the image
 * writer itself.
 */
#include "options/opts_capture_image.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <iterator>

#include "io/codecs/save_image.h"
#include "media/file_types.h"
#include "options/channel_radios.h"
#include "options/media_document_text.h"
#include "options/opts_save_stream_path.h"
#include "platform/qt/app_messages.h"

namespace OptsCaptureImage {

using namespace ZarnTypes;
namespace pq = platform::qt;
using OptsPage::Named;

namespace {

// The order of candidates is the order offered. ST_NULL_STREAM is always a candidate; the others
// depend on OffersBitmaps.
constexpr std::int32_t kCaptureCandidates[] = {ST_NULL_STREAM, 33, 32, 31, 30, 29, 27};

bool OffersBitmaps(std::int32_t t, std::int32_t c) {
  // A system device offers bitmaps only for device categories 2 to 6; any other source does so by
  // its stream type falling in one of two code ranges.
  if (t == ST_SYSTEM_DEVICE) return c >= 2 && c <= 6;
  return (t >= 3 && t <= 15) || (t >= 22 && t <= 96);
}

}  // namespace

// A code is kept only when GetStreamTypeName names it. For a source that offers no bitmaps, the
// list is at most {ST_NULL_STREAM}.
std::vector<std::int32_t> OfferedCaptureFormats(std::int32_t streamType, std::int32_t deviceCategory) {
  std::vector<std::int32_t> out;
  std::string name;
  for (std::int32_t code : kCaptureCandidates)
    if ((code == ST_NULL_STREAM || OffersBitmaps(streamType, deviceCategory)) &&
        GetStreamTypeName(code, name))
      out.push_back(code);
  return out;
}

std::string ComposeCapturePath(const TSaveStreamChannel& record, int channel) {
  // `channel & 3` keeps the writer's channel within 0..3.
  SaveImage::CSaveImage writer(channel & 3);
  writer.m_sOutputFolder = record.folder;
  writer.m_sPrefix = record.prefix;
  writer.m_sSuffix = record.suffix;
  writer.m_sExtension = record.extension;
  writer.m_nDigitCount = record.clipDigits;
  // The name is built for the next clip index, so the shown path is the file the next capture
  // would get.
  return writer.BuildFileName(record.nextClipIndex);
}

CZarnOptsSaveImage::CZarnOptsSaveImage(QWidget* parent) : CChannelFormatPage("Capture image", parent) {
  auto* layout = new QVBoxLayout(this);
  AddChannelHeader(layout);

  // The properties box gets every candidate; FillFormatList narrows the list to each channel's
  // source.
  AddPropertiesBox(layout, 1144, {"Send copy to Clipboard", 1303, &m_pClipboard},
                   {"Save copy to file", 1302, &m_pSaveToFile},
                   std::vector<std::int32_t>(std::begin(kCaptureCandidates), std::end(kCaptureCandidates)),
                   GetStreamTypeName, {1162, 1164, 1174, 1148, 1153, 1159}, "Options...", &m_pTargetOptions);
  layout->addStretch(1);

  // activated fires only on a user's choice, so refilling the list in FillFormatList does not call
  // ApplyFormat.
  connect(m_pFormat, &QComboBox::activated, this, [this](int) { ApplyFormat(SelectedFormat(), m_nChannel); });
  connect(m_pTargetOptions, &QPushButton::clicked, this, [this] { OnTargetPathOptions(); });
  // Runs the path dialog modally; OnTargetPathOptions goes on only when this returns Accepted.
  m_RunPathDialog = [](OptsSaveStreamPath::COptsSaveStreamPath& dialog) { return dialog.DoModal(); };
}

CZarnOptsSaveImage::~CZarnOptsSaveImage() = default;

bool CZarnOptsSaveImage::OnInitDialog() {
  return ReadChannels(m_Block, OPTTOPIC_SAVE_IMAGE, OptsPage::PAGE_SAVE_IMAGE);
}

void CZarnOptsSaveImage::OnOK() { WriteChannels(m_Block, OPTTOPIC_SAVE_IMAGE, OptsPage::PAGE_SAVE_IMAGE); }

void CZarnOptsSaveImage::ShowChannel(int ch) {
  if (ch < 0 || ch > 3 || ReadFailed()) return;
  TSaveImageChannel& r = Record(ch);
  const TMediaSource& source = ShowSource(m_Block.identifier, m_Block.sources[ch]);
  const bool open = source.bOpen != 0;
  // A closed source turns saveToFile off in the record itself, not just in the disabled box.
  if (!open) r.saveToFile = 0;
  m_pSaveToFile->setEnabled(open);
  m_pClipboard->setChecked(r.copyToClipboard != 0);
  m_pSaveToFile->setChecked(r.saveToFile != 0);
  const std::int32_t stored = r.format;
  // When FillFormatList returns true, the stored format stays and only the path is recomposed.
  // Otherwise the list's selection becomes the channel's format, which also resets the extension
  // and the single-file flag.
  if (FillFormatList(stored, ch)) {
    UpdateTargetPath(false);
  } else {
    ApplyFormat(SelectedFormat(), ch);
  }
  m_pFormatOptions->setEnabled(HasFormatOptionsPage(StreamTypeToFileFormat(r.format)));
  // Needed because UpdateTargetPath(false) above did not redisplay the path.
  ShowTargetPath();
}

void CZarnOptsSaveImage::StoreChannel(int ch) {
  if (ch < 0 || ch > 3 || ReadFailed()) return;
  TSaveImageChannel& r = Record(ch);
  r.copyToClipboard = m_pClipboard->isChecked() ? 1 : 0;
  r.saveToFile = m_pSaveToFile->isChecked() ? 1 : 0;
  r.format = SelectedFormat();
  // Saving to file is dropped when the location it would use is empty: singlePath for a single
  // file, folder otherwise.
  if (r.saveToFile != 0 && (r.singleFile != 0 ? r.singlePath.empty() : r.folder.empty())) r.saveToFile = 0;
}

bool CZarnOptsSaveImage::FillFormatList(std::int32_t wanted, int ch) {
  const TMediaSource& source = SourceOrClosed(m_Block.sources[ch & 3]);
  return FillList(ch, wanted, OfferedCaptureFormats(source.eStreamType, source.nDeviceCategory),
                  GetStreamTypeName);
}

void CZarnOptsSaveImage::ApplyFormat(std::int32_t code, int ch) {
  if (ch < 0 || ch > 3 || ReadFailed()) return;
  TSaveImageChannel& r = Record(ch);
  r.format = code;
  const std::int32_t f = StreamTypeToFileFormat(code);
  m_pFormatOptions->setEnabled(HasFormatOptionsPage(f));
  // Image formats write one file per capture, formats 9, 10, 15 and 20 write a single file, and
  // any other format keeps the flag it had.
  if (IsImageFileFormat(f))
    r.singleFile = 0;
  else if (f == 9 || f == 10 || f == 15 || f == 20)
    r.singleFile = 1;
  r.extension = GetDefaultExtension(f);
  // UpdateTargetPath always returns true, so singlePath follows the composed path whenever
  // singleFile is set.
  if (UpdateTargetPath(true) && r.singleFile != 0) r.singlePath = m_sTargetPath;
}

void CZarnOptsSaveImage::DisableEditing() {
  for (QWidget* w : std::initializer_list<QWidget*>{m_pClipboard, m_pSaveToFile, m_pFormat, m_pFormatOptions,
                                                    m_pTargetOptions})
    w->setEnabled(false);
}

// The copy always has singleFile 0, whatever the image record holds, and its format is converted
// to a file format, so the dialog and ComposeCapturePath treat it as folder based.
TSaveStreamChannel CZarnOptsSaveImage::PathRecord(int ch) const {
  const TSaveImageChannel& r = m_Block.channels[ch & 3];
  TSaveStreamChannel d;
  d.format = StreamTypeToFileFormat(r.format);
  d.singleFile = 0;
  d.singlePath = r.singlePath;
  d.folder = r.folder;
  d.prefix = r.prefix;
  d.titleBase = r.titleBase;
  d.suffix = r.suffix;
  d.extension = r.extension;
  d.clipDigits = r.clipDigits;
  d.frameDigits = r.frameDigits;
  d.addSuffix = r.addSuffix;
  d.nextClipIndex = r.nextClipIndex;
  return d;
}

bool CZarnOptsSaveImage::UpdateTargetPath(bool redisplay) {
  // The path is composed from the current channel's record, whatever channel the caller is working
  // on.
  m_sTargetPath = ComposeCapturePath(PathRecord(m_nChannel), m_nChannel);
  if (redisplay) ShowTargetPath();
  return true;
}

void CZarnOptsSaveImage::OnTargetPathOptions() {
  if (ReadFailed()) return;
  OptsSaveStreamPath::COptsSaveStreamPath dialog(this);
  const int ch = m_nChannel;
  dialog.m_nChannel = ch;
  // The dialog works on a copy; only the current channel's slot is filled.
  dialog.m_Channels[ch] = PathRecord(ch);
  // The dialog's preview uses the same composer and channel as the page, so both show the same
  // name.
  dialog.m_Composer = [ch](const TSaveStreamChannel& record) { return ComposeCapturePath(record, ch); };
  // The capture writer names a file folder / prefix, capture number,
  // suffix, extension: the dialog offers only what changes that name.
  dialog.m_NameParts.titleBaseUnused = QStringLiteral(
      "Captured images are named from the prefix, the capture number and the extension: "
      "a title base is not used");
  dialog.m_NameParts.suffixAlways =
      QStringLiteral("A captured image's name always carries its capture number");
  dialog.m_NameParts.frameIndex = false;
  // With no runner, or any result but Accepted, the record stays unchanged.
  if (!m_RunPathDialog || m_RunPathDialog(dialog) != QDialog::Accepted) return;
  const TSaveStreamChannel& d = dialog.m_Channels[ch];
  // Only naming fields come back; format, singleFile and the two check flags keep their values.
  TSaveImageChannel& r = Record(ch);
  r.singlePath = d.singlePath;
  r.folder = d.folder;
  r.prefix = d.prefix;
  r.titleBase = d.titleBase;
  r.suffix = d.suffix;
  r.addSuffix = d.addSuffix;
  r.clipDigits = d.clipDigits;
  r.frameDigits = d.frameDigits;
  r.nextClipIndex = d.nextClipIndex;
  r.extension = d.extension;
  if (UpdateTargetPath(true) && r.singleFile != 0) r.singlePath = m_sTargetPath;
}

}  // namespace OptsCaptureImage
