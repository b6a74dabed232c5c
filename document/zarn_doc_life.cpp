// A media document's life: its set-up with the application's start-file
// values and saved defaults, the defaults it hands back when it goes, and
// closing, which waits for a playing engine to stop.

#include <QCloseEvent>
#include <QEvent>

#include <string>
#include <type_traits>

#include "document/child_frame.h"
#include "document/command_ids.h"
#include "document/doc_recording.h"
#include "document/doc_settings.h"
#include "document/zarn_controller_view.h"
#include "document/zarn_doc.h"
#include "document/zarn_doc_blocks.h"
#include "platform/message_sink.h"
#include "platform/qt/app_messages.h"
#include "platform/record_codec.h"
#include "platform/start_keys.h"
#include "shell/application.h"

namespace ZarnDoc {

namespace pq = platform::qt;
using namespace ZarnTypes;

namespace {

// Where a recorder's AVI settings keep the DV AVI file type (1 or 2).
constexpr std::size_t kAviFileTypeOffset = 8;

}  // namespace

using namespace Blocks;

void CZarnDoc::RegisterLifeCommands() {
  m_Commands.OnCommand(shell::ID_FILE_CLOSE, [this] { OnFileClose(); });
  m_Commands.OnUpdate(shell::ID_FILE_CLOSE, [](pq::TCmdUI& ui) { ui.Enable(true); });
}

bool CZarnDoc::SetUpDocument() {
  shell::IApplication* app = shell::TheApplication();
  if (app) {
    CopyNamingPaths(app->Params());
    m_pAppParams = &app->Params();
    m_pParamsSet = &app->ParamsSet();
    if (app->StartFileLoaded()) ApplyStartParameters(app->Params(), app->ParamsSet());
    // A block that a closed document of this run stored into counts as
    // saved settings too (the first run has none to read).
    if (app->SettingsRead() || app->ProgCfg().savedMarker == 1)
      ApplySavedDefaults(app->ProgCfg(), app->SequenceNaming(), app->ImageNaming());
  }
  // The capture writers start from the saved capture settings and names.
  LoadImageSavers();
  // The controller pane's "Get" (channels 1 and 2) and "Save" (channels 3
  // and 4) buttons.
  if (m_pControllerView) {
    connect(
        m_pControllerView.data(), &ZarnControllerView::CZarnControllerView::CaptureRequested, this,
        [this](int channel) {
          if (!CaptureChannelImage(channel))
            platform::ShowMessage("Can not capture image from the channel " + std::to_string(channel + 1));
        });
    connect(m_pControllerView.data(), &ZarnControllerView::CZarnControllerView::SaveReferenceRequested, this,
            [this](int channel) { OnSaveReference(channel); });
  }
  // The recorders start from the saved recorder settings and names, and
  // each takes its numbers and first output name.
  Recording().LoadRecorders(m_pSettings->m_RecorderCfg, m_pSettings->m_SeqNaming);
  Recording().NumberRecorders();
  for (int ch = 0; ch < kChannelCount; ++ch) {
    // A capture device records in the work mode of the channel's output
    // format: DV AVI of type 1 or 2, Windows Media video or audio.
    const shell::TRecorderCfg& recorder = m_pSettings->m_RecorderCfg[static_cast<std::size_t>(ch)];
    std::int32_t& workMode = ChannelReader(ch).DeviceSettings().nCaptureWorkMode;
    std::int32_t aviFileType = 0;
    platform::TRecordDecoder(recorder.avi).I32(kAviFileTypeOffset, aviFileType);
    workMode = CaptureWorkModeOf(recorder.format, aviFileType);
    // No channel records until the user picks it.
    EngineChannel(ch).bRecordChannel = false;
  }
  if (m_pChildFrame) m_pChildFrame->installEventFilter(this);
  // Every document window starts here, also the one a file is opened into:
  // the explorer learns of it once.
  NotifyExplorer(pq::FRAME_REQ_EXPLORER_ADD_DOC);
  NotifyTabGroups();
  return true;
}

void CZarnDoc::CopyNamingPaths(const shell::TAppParams& params) {
  for (std::size_t ch = 0; ch < kChannelCount; ++ch) {
    m_pSettings->m_SeqNaming[ch].dirOut = params.folders.recording[ch].folder;
    m_pSettings->m_SeqNaming[ch].prefix = params.folders.recording[ch].prefix;
    m_pSettings->m_ImgNaming[ch].dirOut = params.folders.capture[ch].folder;
    m_pSettings->m_ImgNaming[ch].prefix = params.folders.capture[ch].prefix;
  }
}

void CZarnDoc::ApplyStartParameters(const shell::TAppParams& params, const shell::TChannelParamsSet& set) {
  const shell::TChannelParams& p = params.channel;
  auto take = [&set](int index, auto& member, const auto& value) {
    if (set.IsSet(index)) member = static_cast<std::remove_reference_t<decltype(member)>>(value);
  };
  using platform::StartKey;
  using platform::StartKeyGroup;
  take(StartKey("ch_nDecoderID"), ch_nDecoderID, p.ch_nDecoderID);
  take(StartKey("ch_bIsServerDecoder"), ch_bIsServerDecoder, p.ch_bIsServerDecoder != 0);
  take(StartKey("ch_bIsClientDecoder"), ch_bIsClientDecoder, p.ch_bIsClientDecoder != 0);
  take(StartKey("ch_bEnableSocketServClient"), ch_bEnableSocketServClient, p.ch_bEnableSocketServClient != 0);
  take(StartKey("ch_sIPAddressServer"), ch_sIPAddressServer, p.ch_sIPAddressServer);
  take(StartKey("ch_sNetworkID_Server"), ch_sNetworkID_Server, p.ch_sNetworkID_Server);
  constexpr platform::TStartKeyGroup kNetworkIdClient = StartKeyGroup("ch_sNetworkID_Client");
  constexpr platform::TStartKeyGroup kClientDirInp = StartKeyGroup("ch_sClientDir_Inp");
  constexpr platform::TStartKeyGroup kClientDirOut = StartKeyGroup("ch_sClientDir_Out");
  constexpr platform::TStartKeyGroup kIniFileH264Client = StartKeyGroup("ch_sIniFileH264_Client");
  constexpr platform::TStartKeyGroup kServerClientDir = StartKeyGroup("ch_sServer_ClientDir");
  for (std::size_t i = 0; i < 8; ++i) {
    take(kNetworkIdClient.At(i), ch_sNetworkID_Client[i], p.ch_sNetworkID_Client[i]);
    take(kClientDirInp.At(i), ch_sClientDir_Inp[i], p.ch_sClientDir_Inp[i]);
    take(kClientDirOut.At(i), ch_sClientDir_Out[i], p.ch_sClientDir_Out[i]);
    take(kIniFileH264Client.At(i), ch_sIniFileH264_Client[i], p.ch_sIniFileH264_Client[i]);
    take(kServerClientDir.At(i), ch_sServer_ClientDir[i], p.ch_sServer_ClientDir[i]);
  }
  take(StartKey("ch_bEnableDecoderOOV"), ch_bEnableDecoderOOV, p.ch_bEnableDecoderOOV != 0);
  take(StartKey("ch_sSysDirOOV"), ch_sSysDirOOV, p.ch_sSysDirOOV);
  take(StartKey("ch_sIniFileOOV"), ch_sIniFileOOV, p.ch_sIniFileOOV);
  take(StartKey("ch_sSrcDirOOV"), ch_sSrcDirOOV, p.ch_sSrcDirOOV);
  take(StartKey("ch_sOOVSFileIn"), ch_sOOVSFileIn, p.ch_sOOVSFileIn);
  take(StartKey("ch_sOOVSFileOut"), ch_sOOVSFileOut, p.ch_sOOVSFileOut);
  take(StartKey("ch_bEnableVideoOOV"), ch_bEnableVideoOOV, p.ch_bEnableVideoOOV != 0);
  take(StartKey("ch_bEnableFtpSource"), ch_bEnableFtpSource, p.ch_bEnableFtpSource != 0);
  take(StartKey("ch_bEnableDecoderH264"), ch_bEnableDecoderH264, p.ch_bEnableDecoderH264 != 0);
  take(StartKey("ch_sSysDirH264"), ch_sSysDirH264, p.ch_sSysDirH264);
  take(StartKey("ch_sIniFileH264"), ch_sIniFileH264, p.ch_sIniFileH264);
  take(StartKey("ch_sSrcFileH264"), ch_sSrcFileH264, p.ch_sSrcFileH264);
  take(StartKey("ch_bEnableVideoH264"), ch_bEnableVideoH264, p.ch_bEnableVideoH264 != 0);
  take(StartKey("ch_bEnableSaveDecodedFramesYUV"), ch_bEnableSaveDecodedFramesYUV,
       p.ch_bEnableSaveDecodedFramesYUV != 0);
  take(StartKey("ch_bEnableSaveDecodedFramesBmp"), ch_bEnableSaveDecodedFramesBmp,
       p.ch_bEnableSaveDecodedFramesBmp != 0);
  constexpr platform::TStartKeyGroup kProcess = StartKeyGroup("ch_bEnableProcess");
  constexpr platform::TStartKeyGroup kClientProcess = StartKeyGroup("ch_bEnableClientProcess");
  for (std::size_t i = 0; i < 4; ++i) {
    take(kProcess.At(i), ch_bEnableProcess[i], p.ch_bEnableProcess[i] != 0);
    take(kClientProcess.At(i), ch_bEnableClientProcess[i], p.ch_bEnableClientProcess[i] != 0);
  }
  take(StartKey("ch_bEnable2XImage"), ch_bEnable2XImage, p.ch_bEnable2XImage != 0);
  take(StartKey("ch_bEnableDecoderMpeg2"), ch_bEnableDecoderMpeg2, p.ch_bEnableDecoderMpeg2 != 0);
  take(StartKey("ch_nDecoderCtrlPeriod"), ch_nDecoderCtrlPeriod, p.ch_nDecoderCtrlPeriod);
  take(StartKey("ch_nDecoderRequestToStopPeriod"), ch_nDecoderRequestToStopPeriod,
       p.ch_nDecoderRequestToStopPeriod);
  take(StartKey("ch_nDecoderVideoOutPeriod"), ch_nDecoderVideoOutPeriod, p.ch_nDecoderVideoOutPeriod);
  take(StartKey("ch_nDecoderVideoOutDelay"), ch_nDecoderVideoOutDelay, p.ch_nDecoderVideoOutDelay);
  // The frame count's was-set flag is 32 bits wide in the stored record
  // (TChannelParamsSet keeps it apart); the FTP keys follow it.
  take(StartKey("ch_nFramesCount_RQ"), ch_nFramesCount_RQ, p.ch_nFramesCount_RQ);
  // The decoded-picture buffer keeps the frame count it was asked for.
  m_Engine.m_Dpb.m_nRequestedFrames = ch_nFramesCount_RQ;
  take(StartKey("ch_sFtpSiteAddr"), ch_sFtpSiteAddr, p.ch_sFtpSiteAddr);
  take(StartKey("ch_sFtpUserName"), ch_sFtpUserName, p.ch_sFtpUserName);
  take(StartKey("ch_sFtpPassword"), ch_sFtpPassword, p.ch_sFtpPassword);
  take(StartKey("ch_sRemoteFile"), ch_sRemoteFile, p.ch_sRemoteFile);
  take(StartKey("ch_sLocalFile"), ch_sLocalFile, p.ch_sLocalFile);
  take(StartKey("ch_nDelayFtpBuffer"), ch_nDelayFtpBuffer, p.ch_nDelayFtpBuffer);
  // The FTP input works from its own copies, refreshed whatever was set.
  m_strFtpSite = ch_sFtpSiteAddr;
  m_strFtpUser = ch_sFtpUserName;
  m_strFtpPassword = ch_sFtpPassword;
  m_strFtpFile = ch_sRemoteFile;
}

void CZarnDoc::ApplySavedDefaults(const shell::TProgCfg& cfg,
                                  const std::array<shell::TChannelNaming, 4>& sequence,
                                  const std::array<shell::TChannelNaming, 4>& images) {
  RecordingSwitch().store(cfg.recordingOn != 0);
  m_pSettings->m_ChannelFiles = cfg.channelFiles;
  // The readers walk folders with the saved choices (kept as they came for
  // the settings); a choice they do not know gives them their default.
  for (std::size_t ch = 0; ch < kChannelCount; ++ch) {
    ReadStream::CReadStream& reader = ChannelReader(static_cast<int>(ch));
    reader.SetFileTypeMode(ReadStream::FileTypeModeOrDefault(m_pSettings->m_ChannelFiles[ch].filesOfType));
    reader.SetSortMode(ReadStream::SortModeOrDefault(m_pSettings->m_ChannelFiles[ch].sorting));
  }
  m_pSettings->m_CaptureCfg = cfg.capture;
  m_pSettings->m_RecorderCfg = cfg.recorder;
  for (std::size_t ch = 0; ch < kChannelCount; ++ch) {
    EngineChannel(ch).bRecordChannel = cfg.recorder[ch].enabled != 0;
    Decode(cfg.videoPane[ch], Settings().m_VideoPane[ch]);
  }
  for (std::size_t pane = 0; pane < kPaneCount; ++pane)
    Decode(cfg.pictureInPicture[pane], Settings().m_Pip[pane]);

  const shell::TImageSaveCfg& s = cfg.imageSave;
  // Raw-YUV settings that could not describe a frame keep the defaults.
  if (IsYuvFileFormat(s.yuvFormat) && s.yuvWidth > 0 && s.yuvHeight > 0) {
    Settings().m_YuvOpen.nFormat = s.yuvFormat;
    Settings().m_YuvOpen.bSingleImage = s.yuvSingleImage != 0;
    Settings().m_YuvOpen.nWidth = s.yuvWidth;
    Settings().m_YuvOpen.nHeight = s.yuvHeight;
  }
  Settings().m_Encoders.nValue = s.documentValue;
  Settings().m_Encoders.nJpegQuality = s.jpegQuality;
  Decode(s.jpeg2000, Settings().m_Encoders.jpeg2000);
  Decode(s.png, Settings().m_Encoders.png);
  Decode(s.gif, Settings().m_Encoders.gif);
  Decode(s.tiff, Settings().m_Encoders.tiff);

  m_pSettings->m_SeqNaming = sequence;
  m_pSettings->m_ImgNaming = images;
}

void CZarnDoc::StoreSavedDefaults(shell::TProgCfg& cfg, std::array<shell::TChannelNaming, 4>& sequence,
                                  std::array<shell::TChannelNaming, 4>& images) const {
  cfg.recordingOn = RecordingSwitch() ? 1 : 0;
  cfg.channelFiles = m_pSettings->m_ChannelFiles;
  cfg.capture = m_pSettings->m_CaptureCfg;
  images = m_pSettings->m_ImgNaming;
  StoreImageSavers(cfg.capture, images);
  for (std::size_t ch = 0; ch < kChannelCount; ++ch) {
    cfg.recorder[ch] = m_pSettings->m_RecorderCfg[ch];
    cfg.recorder[ch].enabled = EngineChannel(ch).bRecordChannel ? 1 : 0;
    Encode(Settings().m_VideoPane[ch], cfg.videoPane[ch]);
  }
  for (std::size_t pane = 0; pane < kPaneCount; ++pane)
    Encode(Settings().m_Pip[pane], cfg.pictureInPicture[pane]);

  shell::TImageSaveCfg& s = cfg.imageSave;
  s.documentValue = Settings().m_Encoders.nValue;
  s.yuvFormat = Settings().m_YuvOpen.nFormat;
  s.yuvSingleImage = Settings().m_YuvOpen.bSingleImage ? 1 : 0;
  s.yuvWidth = Settings().m_YuvOpen.nWidth;
  s.yuvHeight = Settings().m_YuvOpen.nHeight;
  s.jpegQuality = Settings().m_Encoders.nJpegQuality;
  Encode(Settings().m_Encoders.jpeg2000, s.jpeg2000);
  Encode(Settings().m_Encoders.png, s.png);
  Encode(Settings().m_Encoders.gif, s.gif);
  Encode(Settings().m_Encoders.tiff, s.tiff);

  sequence = m_pSettings->m_SeqNaming;
  Recording().StoreRecorders(cfg.recorder, sequence);
}

void CZarnDoc::LoadImageSavers() {
  for (std::size_t ch = 0; ch < kChannelCount; ++ch) {
    const shell::TCaptureCfg& cfg = m_pSettings->m_CaptureCfg[ch];
    const shell::TChannelNaming& names = m_pSettings->m_ImgNaming[ch];
    SaveImage::CSaveImage& saver = ImageSaver(ch);
    saver.m_bSendToClipboard = cfg.copyToClipboard;
    saver.m_bSaveToFile = cfg.saveToFile;
    saver.m_nFileCounter = cfg.nextClipIndex;
    saver.m_nDigitCount = cfg.clipDigits;
    saver.m_nPageValue = cfg.frameDigits;
    saver.m_nPageValue2 = cfg.addSuffix;
    // A record never saved names no format: the writer keeps its own.
    if (cfg.format != 0) saver.m_eCaptureFormat = static_cast<TStreamType>(cfg.format);
    saver.m_sPageText = names.titleBase;
    saver.m_sOutputFolder = names.dirOut;
    saver.m_sPrefix = names.prefix;
    saver.m_sSuffix = names.suffix;
    if (!names.extension.empty()) saver.m_sExtension = names.extension;
  }
}

void CZarnDoc::StoreImageSavers(std::array<shell::TCaptureCfg, 4>& capture,
                                std::array<shell::TChannelNaming, 4>& images) const {
  for (std::size_t ch = 0; ch < kChannelCount; ++ch) {
    shell::TCaptureCfg& cfg = capture[ch];
    shell::TChannelNaming& names = images[ch];
    const SaveImage::CSaveImage& saver = ImageSaver(ch);
    cfg.copyToClipboard = saver.m_bSendToClipboard;
    cfg.saveToFile = saver.m_bSaveToFile;
    cfg.nextClipIndex = saver.m_nFileCounter;
    cfg.clipDigits = saver.m_nDigitCount;
    cfg.frameDigits = saver.m_nPageValue;
    cfg.addSuffix = static_cast<std::uint8_t>(saver.m_nPageValue2);
    cfg.format = saver.m_eCaptureFormat;
    names.titleBase = saver.m_sPageText;
    names.dirOut = saver.m_sOutputFolder;
    names.prefix = saver.m_sPrefix;
    names.suffix = saver.m_sSuffix;
    names.extension = saver.m_sExtension;
  }
}

// ---------------------------------------------------------------------------
// Closing

bool CZarnDoc::CanCloseFrame() const { return !m_Engine.IsRunning(); }

void CZarnDoc::OnCloseDocument() {
  if (m_bClosed) return;
  m_bClosed = true;
  NotifyExplorer(pq::FRAME_REQ_EXPLORER_REMOVE_DOC);
  if (shell::IApplication* app = shell::TheApplication()) {
    StoreSavedDefaults(app->ProgCfg(), app->SequenceNaming(), app->ImageNaming());
    app->ProgCfg().savedMarker = 1;
  }
}

bool CZarnDoc::eventFilter(QObject* watched, QEvent* event) {
  // The frame closes when the document does not play (a playing one is
  // stopped first and closed again later).
  if (event->type() == QEvent::Close && watched == m_pChildFrame.data() && !m_Engine.IsRunning())
    OnCloseDocument();
  return QObject::eventFilter(watched, event);
}

void CZarnDoc::SetCloseWait(int intervalMs, int tries) {
  m_nCloseWaitMs = intervalMs > 0 ? intervalMs : 1;
  m_nCloseMaxTries = tries > 0 ? tries : 1;
}

bool CZarnDoc::CloseWaiting() const { return m_pCloseTimer && m_pCloseTimer->isActive(); }

CZarnDoc::TModalScope::TModalScope(CZarnDoc* doc) : m_pDoc(doc) {
  if (m_pDoc) ++m_pDoc->m_nSheetsUp;
}

CZarnDoc::TModalScope::~TModalScope() {
  if (!m_pDoc) return;
  // A close that came while the sheet or dialog was up runs now that the
  // last one is gone, from the event loop, not from inside its caller.
  if (--m_pDoc->m_nSheetsUp == 0 && m_pDoc->m_bCloseAfterSheet) {
    m_pDoc->m_bCloseAfterSheet = false;
    CZarnDoc* doc = m_pDoc.data();
    QTimer::singleShot(0, doc, [doc] { doc->OnFileClose(); });
  }
}

void CZarnDoc::OnFileClose() {
  if (!m_Engine.IsRunning()) {
    // Not under a sheet of the document, whose pages read it.
    if (ModalUp()) {
      m_bCloseAfterSheet = true;
      return;
    }
    if (m_pChildFrame)
      m_pChildFrame->close();
    else
      OnCloseDocument();
    return;
  }
  if (!m_Engine.StopRequested()) m_Engine.StopPlaying();
  // One waiter per document: a second Close while it waits changes nothing.
  if (CloseWaiting()) return;
  if (!m_pCloseTimer) {
    m_pCloseTimer = new QTimer(this);
    connect(m_pCloseTimer, &QTimer::timeout, this, [this] { OnCloseWaitTick(); });
  }
  m_nCloseTries = 0;
  m_pCloseTimer->start(m_nCloseWaitMs);
}

void CZarnDoc::OnCloseWaitTick() {
  ++m_nCloseTries;
  if (!m_Engine.IsRunning()) {
    m_pCloseTimer->stop();
    // The close runs again once this tick is done.
    QTimer::singleShot(0, this, [this] { OnFileClose(); });
    return;
  }
  // The engine did not stop in time: the document stays open.
  if (m_nCloseTries >= m_nCloseMaxTries) m_pCloseTimer->stop();
}

}  // namespace ZarnDoc
