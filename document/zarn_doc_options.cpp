// The document's side of the option pages: the topics of the shared
// category message, the media-document page's block, the three decoder
// settings groups, and the Tools "Options..." and "More Options..." sheets.
#include <QString>

#include <algorithm>

#include "document/doc_settings.h"
#include "document/zarn_controller_view.h"
#include "document/zarn_doc.h"
#include "media/device_kinds.h"
#include "options/opts_tree.h"
#include "options/zarn_options.h"
#include "shell/command_ids.h"
#include "shell/document_template.h"

namespace ZarnDoc {

using namespace ZarnTypes;
namespace pq = platform::qt;

namespace {

// Turns a flag into the 1 or 0 byte the exchange blocks carry; the write side reads such bytes
// back with `!= 0`, so any nonzero byte counts as set.
std::uint8_t Byte(bool value) { return value ? 1 : 0; }

// The caption of the document's options sheets, and whether they may change
// anything: nothing while the engine runs.
QString OptionsCaption(bool running) {
  return running ? QStringLiteral("Options (Read only)") : QStringLiteral("Options");
}

}  // namespace

// Hands a category message to the exchange for its topic, with the block taken from lParam for
// that topic's type. A recognised topic returns 1 even when no block is found and nothing is
// exchanged; 0 tells the sender the topic is not handled here. The four DVD topics share one block
// type and one exchange.
pq::LRESULT CZarnDoc::OnOptsCategory(pq::WPARAM topic, pq::LPARAM lParam) {
  switch (static_cast<std::int32_t>(topic)) {
    case OPTTOPIC_MEDIA_DOCUMENT:
      if (auto* block = OptsBlockOf<TMediaDocumentExchange>(lParam)) ExchangeMediaDocumentSettings(*block);
      return 1;
    case OPTTOPIC_VIDEO_PANE:
      if (auto* block = OptsBlockOf<TVideoPaneExchange>(lParam)) ExchangeVideoPaneSettings(*block);
      return 1;
    case OPTTOPIC_SAVE_STREAM:
      if (auto* block = OptsBlockOf<TSaveStreamExchange>(lParam)) ExchangeSaveStreamSettings(*block);
      return 1;
    case OPTTOPIC_SAVE_IMAGE:
      if (auto* block = OptsBlockOf<TSaveImageExchange>(lParam)) ExchangeSaveImageSettings(*block);
      return 1;
    case OPTTOPIC_TRANSFORM_2D:
      if (auto* block = OptsBlockOf<TTransform2DExchange>(lParam)) ExchangeTransform2D(*block);
      return 1;
    case OPTTOPIC_FILES_OF_TYPE:
      if (auto* block = OptsBlockOf<TFilesOfTypeExchange>(lParam)) ExchangeFilesOfType(*block);
      return 1;
    case OPTTOPIC_FILE_SORTING:
      if (auto* block = OptsBlockOf<TFileSortingExchange>(lParam)) ExchangeFileSorting(*block);
      return 1;
    case OPTTOPIC_READ_STREAM:
      if (auto* block = OptsBlockOf<TReadStreamExchange>(lParam)) ExchangeReadStreamSettings(*block);
      return 1;
    case OPTTOPIC_DIRECTSHOW:
      if (auto* block = OptsBlockOf<TDirectShowExchange>(lParam)) ExchangeDirectShowSettings(*block);
      return 1;
    case OPTTOPIC_DVD_AUDIO:
    case OPTTOPIC_DVD_CAPTION:
    case OPTTOPIC_DVD_ANGLE:
    case OPTTOPIC_DVD_NAVIGATE:
      if (auto* block = OptsBlockOf<TDvdExchange>(lParam)) ExchangeDvdSettings(*block);
      return 1;
    case 15: return 1;  // known, and answered by nobody
    default: return 0;  // 4, 7, 16 and any other
  }
}

// A read hands the page pointers to the document's own name, title and per-channel source and
// format records rather than copies, so the page sees later changes and must not keep them past
// the document's life.
void CZarnDoc::ExchangeMediaDocumentSettings(TMediaDocumentExchange& block) {
  switch (block.header.op) {
    case OPTS_XCHG_READ:
      block.identifier = &m_strDocName;
      block.title = &m_strDocTitle;
      for (int ch = 0; ch < kChannelCount; ++ch) {
        block.sources[ch] = &m_Source[ch];
        block.formats[ch] = &m_Format[ch];
      }
      break;
    case OPTS_XCHG_WRITE: break;  // the page changes nothing
    case OPTS_XCHG_APPLY: {
      // More information on a DVD channel, only for the channel as the
      // page knows it; a channel outside 0..3 is refused.
      const TMediaInfoRequest* request = block.request;
      // Each early return leaves `answered` at 0, so the page can tell the request went
      // unanswered.
      if (block.requestKind != MEDIA_INFO_REQUEST_MORE || !request || !request->text) return;
      if (request->channel < 0 || request->channel >= kChannelCount) return;
      const TMediaSource& source = m_Source[request->channel];
      // The request must still describe what the channel holds (same stream type, device category
      // and kind), and that kind must be a DVD; a request made before the channel changed source
      // is refused.
      if (request->streamType != source.eStreamType || request->deviceCategory != source.nDeviceCategory ||
          request->deviceKind != source.nDeviceKind || request->deviceKind != SDC_DVD)
        return;
      // The attribute texts of the DVD playing there; none when no DVD
      // session runs in the channel.
      request->text->clear();
      GetDvdAttributesText(request->channel, 13, request->text);
      break;
    }
    default: return;
  }
  // Reached only by a read, a write or a served apply request; any other operation returns above
  // with the block unanswered.
  block.header.answered = 1;
}

// Copies the decoder group between the document's members and the block in either direction;
// strings are assigned, and flags become bytes on a read and bools on a write. An unknown
// operation changes nothing and stays unanswered.
void CZarnDoc::ExchangeOovSettings(TOovSettingsExchange& block) {
  if (block.header.op == OPTS_XCHG_READ) {
    block.enableDecoder = Byte(ch_bEnableDecoderOOV);
    block.sysDir = ch_sSysDirOOV;
    block.iniFile = ch_sIniFileOOV;
    block.srcDir = ch_sSrcDirOOV;
    block.fileIn = ch_sOOVSFileIn;
    block.fileOut = ch_sOOVSFileOut;
    block.enableVideo = Byte(ch_bEnableVideoOOV);
    block.enableFtpSource = Byte(ch_bEnableFtpSource);
  } else if (block.header.op == OPTS_XCHG_WRITE) {
    ch_bEnableDecoderOOV = block.enableDecoder != 0;
    ch_sSysDirOOV = block.sysDir;
    ch_sIniFileOOV = block.iniFile;
    ch_sSrcDirOOV = block.srcDir;
    ch_sOOVSFileIn = block.fileIn;
    ch_sOOVSFileOut = block.fileOut;
    ch_bEnableVideoOOV = block.enableVideo != 0;
    ch_bEnableFtpSource = block.enableFtpSource != 0;
  } else {
    return;
  }
  block.header.answered = 1;
}

void CZarnDoc::ExchangeH264Settings(TH264SettingsExchange& block) {
  if (block.header.op == OPTS_XCHG_READ) {
    block.enableDecoder = Byte(ch_bEnableDecoderH264);
    block.sysDir = ch_sSysDirH264;
    block.iniFile = ch_sIniFileH264;
    block.srcFile = ch_sSrcFileH264;
    block.enableVideo = Byte(ch_bEnableVideoH264);
    block.saveDecodedFramesYuv = Byte(ch_bEnableSaveDecodedFramesYUV);
    block.saveDecodedFramesBmp = Byte(ch_bEnableSaveDecodedFramesBmp);
    // Both per-process arrays have a fixed four entries, independent of kChannelCount.
    for (int i = 0; i < 4; ++i) {
      block.enableProcess[i] = Byte(ch_bEnableProcess[i]);
      block.enableClientProcess[i] = Byte(ch_bEnableClientProcess[i]);
    }
    block.enable2XImage = Byte(ch_bEnable2XImage);
  } else if (block.header.op == OPTS_XCHG_WRITE) {
    ch_bEnableDecoderH264 = block.enableDecoder != 0;
    ch_sSysDirH264 = block.sysDir;
    ch_sIniFileH264 = block.iniFile;
    ch_sSrcFileH264 = block.srcFile;
    ch_bEnableVideoH264 = block.enableVideo != 0;
    ch_bEnableSaveDecodedFramesYUV = block.saveDecodedFramesYuv != 0;
    ch_bEnableSaveDecodedFramesBmp = block.saveDecodedFramesBmp != 0;
    for (int i = 0; i < 4; ++i) {
      ch_bEnableProcess[i] = block.enableProcess[i] != 0;
      ch_bEnableClientProcess[i] = block.enableClientProcess[i] != 0;
    }
    ch_bEnable2XImage = block.enable2XImage != 0;
  } else {
    return;
  }
  block.header.answered = 1;
}

// Same read/write pattern, but this group lives in the shared Settings() object, not in the
// document.
void CZarnDoc::ExchangeThirdGroupSettings(TDocStrings3Exchange& block) {
  if (block.header.op == OPTS_XCHG_READ) {
    block.first = Byte(Settings().m_DocStrings3.bFirst);
    for (int i = 0; i < 3; ++i) block.s[i] = Settings().m_DocStrings3.s[i];
    block.last = Byte(Settings().m_DocStrings3.bLast);
  } else if (block.header.op == OPTS_XCHG_WRITE) {
    Settings().m_DocStrings3.bFirst = block.first != 0;
    for (int i = 0; i < 3; ++i) Settings().m_DocStrings3.s[i] = block.s[i];
    Settings().m_DocStrings3.bLast = block.last != 0;
  } else {
    return;
  }
  block.header.answered = 1;
}

// The operation is tested inside the channel loop, so an unknown operation returns on channel 0
// before any channel is touched.
void CZarnDoc::ExchangeFilesOfType(TFilesOfTypeExchange& block) {
  for (int ch = 0; ch < kChannelCount; ++ch) {
    ReadStream::CReadStream& reader = ChannelReader(ch);
    if (block.header.op == OPTS_XCHG_READ) {
      block.mode[ch] = reader.GetFileTypeMode();
    } else if (block.header.op == OPTS_XCHG_WRITE) {
      // The page's value is normalised first, so the reader and the stored channel settings get
      // the same mode even when the page sent one out of range.
      const std::int32_t mode = ReadStream::FileTypeModeOrDefault(block.mode[ch]);
      reader.SetFileTypeMode(mode);
      m_pSettings->m_ChannelFiles[static_cast<std::size_t>(ch)].filesOfType = mode;
    } else {
      return;
    }
  }
  block.header.answered = 1;
}

// Same shape as the files-of-type exchange: on a write the normalised mode goes both to the reader
// and to the stored channel settings.
void CZarnDoc::ExchangeFileSorting(TFileSortingExchange& block) {
  for (int ch = 0; ch < kChannelCount; ++ch) {
    ReadStream::CReadStream& reader = ChannelReader(ch);
    if (block.header.op == OPTS_XCHG_READ) {
      block.mode[ch] = reader.GetSortMode();
    } else if (block.header.op == OPTS_XCHG_WRITE) {
      const std::int32_t mode = ReadStream::SortModeOrDefault(block.mode[ch]);
      reader.SetSortMode(mode);
      m_pSettings->m_ChannelFiles[static_cast<std::size_t>(ch)].sorting = mode;
    } else {
      return;
    }
  }
  block.header.answered = 1;
}

// A read gathers each channel's reader range, audio attachment and device value, plus the frame
// cache size; a write puts them back, but only while the engine is stopped.
void CZarnDoc::ExchangeReadStreamSettings(TReadStreamExchange& block) {
  if (block.header.op == OPTS_XCHG_READ) {
    block.identifier = &m_strDocName;
    block.title = &m_strDocTitle;
    block.documentFlag = Byte(ch_bEnableDecoderMpeg2);
    for (int ch = 0; ch < kChannelCount; ++ch) {
      const ReadStream::CReadStream& reader = ChannelReader(ch);
      const ReadStream::TReaderDeviceSettings& device = reader.DeviceSettings();
      TReadStreamChannel& record = block.channels[ch];
      block.sources[ch] = &m_Source[ch];
      // The configuration file shown on the page is the source record's owner text, which the
      // write side sets again.
      record.configFile = m_Source[ch].sOwnerText;
      record.startFrame = reader.GetFirstFrame();
      record.stopFrame = reader.GetFrameLimit();
      record.attachAudio = Byte(device.bAudioFromChannel);
      record.attachChannel = device.nAudioChannel;
      record.masterStream = device.nDeviceValue1;
    }
    // The frame cache size is the engine's frame buffer capacity itself, not a stored setting.
    block.frameCacheSize = m_Engine.m_Dpb.m_nFrameCapacity;
  } else if (block.header.op == OPTS_XCHG_WRITE) {
    // The readers and the buffer belong to the session while it runs.
    if (m_Engine.IsRunning()) return;
    ch_bEnableDecoderMpeg2 = block.documentFlag != 0;
    for (int ch = 0; ch < kChannelCount; ++ch) {
      ReadStream::CReadStream& reader = ChannelReader(ch);
      ReadStream::TReaderDeviceSettings& device = reader.DeviceSettings();
      const TReadStreamChannel& record = block.channels[ch];
      m_Source[ch].sOwnerText = record.configFile;
      // Start and stop are set together through the reader, which gets both bounds at once.
      reader.SetFrameRange(record.startFrame, record.stopFrame);
      device.bAudioFromChannel = record.attachAudio != 0;
      device.nAudioChannel = record.attachChannel;
      device.nDeviceValue1 = record.masterStream;
    }
    // A buffer of fewer frames could not hold a scene.
    m_Engine.m_Dpb.m_nFrameCapacity = std::max(block.frameCacheSize, kMinFrameCacheSize);
  } else {
    return;
  }
  block.header.answered = 1;
}

// `tree` picks the tree-style sheet (More Options) over the tabbed one; both open on the document
// category. Whether the engine runs is sampled once, so the caption and read-only state stay as
// opened even if the engine stops while the sheet is up.
int CZarnDoc::RunOptionsSheet(bool tree) {
  const bool running = m_Engine.IsRunning();
  QWidget* owner = m_pControllerView.data();
  // Without a controller view the sheet has no owner and is parented to the main window.
  QWidget* parent = owner ? owner : shell::MainWindow();
  int result = 0;
  // The modal scope spans the whole DoModal call, ending when the sheet closes and this method
  // returns.
  TModalScope modal(this);
  if (tree) {
    OptsTree::COptsTree sheet(OptionsCaption(running), owner, parent);
    sheet.SetCategory(OPTCAT_DOCUMENT);
    sheet.SetReadOnly(running);
    result = sheet.DoModal();
  } else {
    ZarnOptions::CZarnOptions sheet(OptionsCaption(running), owner, OPTCAT_DOCUMENT, parent);
    sheet.SetReadOnly(running);
    result = sheet.DoModal();
  }
  // Whatever the sheet's DoModal returns; the command handlers below ignore it.
  return result;
}

void CZarnDoc::RegisterOptionsCommands() {
  m_Commands.OnCommand(shell::ID_TOOLS_OPTIONS, [this] { RunOptionsSheet(false); });
  // Always enabled: while the engine runs the sheet still opens, only read-only.
  m_Commands.OnUpdate(shell::ID_TOOLS_OPTIONS, [](pq::TCmdUI& ui) { ui.Enable(true); });
  // Kept out of the menus and toolbars, but it runs when sent.
  m_Commands.OnCommand(shell::ID_TOOLS_MORE_OPTIONS, [this] { RunOptionsSheet(true); });
  m_Commands.OnUpdate(shell::ID_TOOLS_MORE_OPTIONS, [](pq::TCmdUI& ui) { ui.Enable(true); });
}

}  // namespace ZarnDoc
