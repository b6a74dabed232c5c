// The document's recording part (document/doc_recording.h): the
// recorders' numbers and settings for each session, the saved recorder
// settings, and a capture device's recording inside its own graph. The
// writing itself is the Qt-free RecordWriter::CRecordWriter
// (document/record_writer.h).
//
// Every source other than a capture device has no graph of its own to
// record in: its WMV goes through the recorder's own writer, and its AVI,
// ASF or WMA recording is refused by the recorder when it starts (a message
// naming the channel), which takes the channel out of the recording.

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "document/doc_recording.h"
#include "document/doc_settings.h"
#include "document/engine/zarn.h"
#include "document/zarn_doc_blocks.h"
#include "document/zarn_doc_record_cfg.h"
#include "io/dshow/recording/capture_record_files.h"
#include "io/read_stream.h"
#include "media/file_utils.h"
#include "platform/message_sink.h"
#include "shell/application.h"

namespace ZarnDoc {

using namespace ZarnTypes;

namespace {

// A channel's recording switched on and refused, with the reason when
// there is one.
std::string ChannelCouldNotStart(int channel, const std::string& reason) {
  return "Recording channel " + std::to_string(channel + 1) + " could not start" +
         (reason.empty() ? std::string(".") : ": " + reason);
}

void Put32(std::uint8_t* block, std::size_t at, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) block[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::int32_t Get32(const std::uint8_t* block, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(block[at + i]) << (8 * i);
  return static_cast<std::int32_t>(v);
}

void Put64(std::uint8_t* block, std::size_t at, std::int64_t value) {
  const auto v = static_cast<std::uint64_t>(value);
  for (std::size_t i = 0; i < 8; ++i) block[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::int64_t Get64(const std::uint8_t* block, std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(block[at + i]) << (8 * i);
  return static_cast<std::int64_t>(v);
}

// A stored flag byte takes a new value only when its meaning changed, so a
// record read and written back unchanged keeps its bytes.
void PutFlag(std::uint8_t& byte, bool value) {
  if ((byte != 0) != value) byte = value ? 1 : 0;
}

// The AVI block: value, flag byte, the AVI type.
constexpr std::size_t kAviValue = 0, kAviFlag = 4, kAviValue2 = 8;
// The Windows Media block, as the Windows Media page hands it out: the
// format copy, a reserved value, the profile id, "Enable custom sampling in
// writer", "Create a new profile according to the features of input
// streams"; the recorder keeps its profile version and duration in the
// block's reserved bytes after the last flag, and the document the
// channel's next clip number in those before it (28; the Windows Media page
// carries them unchanged). The other reserved bytes keep what the record
// held.
constexpr std::size_t kWmNextClip = 28;
constexpr std::size_t kWmValue = 0, kWmValue2 = 4, kWmGuid = 8, kWmCustomSampling = 24, kWmNewProfile = 32,
                      kWmVersion = 36, kWmDuration = 40;

bool ValidChannel(int channel) { return channel >= 0 && channel < kChannelCount; }

// Whether two channels' recordings would name their files alike.
bool SameFiles(const SaveStream::TClipNaming& a, const SaveStream::TClipNaming& b) {
  return a.folder == b.folder && a.prefix == b.prefix && a.title == b.title && a.extension == b.extension &&
         a.bFirstNumber == b.bFirstNumber && a.bSingleFile == b.bSingleFile;
}

}  // namespace

// ---------------------------------------------------------------------------
// The recording switch of one channel

CDocRecording::CDocRecording(Zarn::CZarn& engine, VideoPortHub::CVideoPortHub& ports,
                             IRecordingContext& context)
    : m_Engine(engine),
      m_Context(context),
      m_RecordWriter(engine, ports, {&m_Recorder[0], &m_Recorder[1], &m_Recorder[2], &m_Recorder[3]}) {}

void CDocRecording::SetChannelRecording(bool on, int channel) {
  if (!ValidChannel(channel)) return;
  // Switched off before the session's preparation: nothing is opened, also
  // for a channel taken out of the recording and put back meanwhile.
  if (!on) m_RecordWriter.WithdrawOpenRequest(channel);
  if (!m_Engine.m_Channel[channel].bRecordChannel || !m_Context.Source(channel).bOpen ||
      !m_Engine.IsRunning())
    return;
  SaveStream::CSaveStream& recorder = m_Recorder[static_cast<std::size_t>(channel)];
  const bool device = m_Context.Source(channel).eStreamType == ST_SYSTEM_DEVICE;
  if (recorder.RecordsInCaptureGraph(device)) {
    std::string error;
    const bool ok = m_Context.Reader(channel).ToggleCaptureRecording(on, &error);
    if (on && !ok) {
      m_Engine.m_Channel[channel].bRecordChannel = false;
      platform::ShowMessage(ChannelCouldNotStart(channel, error));
    }
    return;
  }
  // A recorder opened here takes its writer's settings on this thread; one
  // the session's preparation opens has them from the session's start.
  if (on && !recorder.IsOpen() && m_RecordWriter.IsPrepared(channel))
    recorder.HandOverSessionSettings(device, RecordingFramePeriod(channel));
  // Never waits for the session thread: before the preparation the
  // request is left to it, and a refusal is then reported from there.
  const bool ok = m_RecordWriter.SetRecorderRecording(on, channel, RecordSettings(channel));
  if (on && !ok) m_Engine.m_Channel[channel].bRecordChannel = false;
}

bool CDocRecording::WriteRecordedFrame(int channel, std::int32_t frameNumber) {
  return m_RecordWriter.WriteRecordedFrame(channel, frameNumber);
}

// ---------------------------------------------------------------------------
// What the per-frame writer and the session start take

std::int64_t CDocRecording::RecordingFramePeriod(int channel) const {
  if (!ValidChannel(channel)) return 0;
  // A media file's own period (0 while it is not known: the writers take it
  // from the frames' times), the video page's for raw YUV files, sequences
  // and MNG; a capture device's frames come as they come.
  const ZarnTypes::TStreamType type = m_Context.Source(channel).eStreamType;
  if (type == ZarnTypes::ST_SYSTEM_DEVICE) return 0;
  if (ReadStream::IsMediaGraphType(type)) return m_Context.MediaFramePeriod(channel);
  return std::int64_t{m_Context.VideoOutPeriodMs()} * 10'000;
}

RecordWriter::TRecordSettings CDocRecording::RecordSettings(int channel) {
  if (!ValidChannel(channel)) return {};
  const SaveStream::CSaveStream& recorder = m_Recorder[static_cast<std::size_t>(channel)];
  RecordWriter::TRecordSettings s = RecordWriter::SettingsOfRecorder(recorder);
  // A capture device records in its own graph unless it only previews.
  s.bGraphRecording = m_Context.Source(channel).eStreamType == ST_SYSTEM_DEVICE &&
                      m_Context.Reader(channel).DeviceSettings().nCaptureWorkMode != 1;
  const TPictInPict& pip = m_Context.Pip(channel);
  if (recorder.m_bPictureInPicture && pip.bEnabled) {
    RecordWriter::TRecordPip& p = s.pip;
    p.bEnabled = true;
    // The channel's own picture (channels 0 and 1), or with the pane-layout
    // switch the picture of the channel its pane shows.
    p.nMainChannel = recorder.m_bPaneLayout ? m_Context.PaneChannel(channel) : (channel <= 1 ? channel : -1);
    p.nInsetChannel = pip.nInsetChannel;
    p.insetRect = {0, 0, pip.nWidth, pip.nHeight};
    if (pip.nPlacement) p.insetRect.x = pip.nX, p.insetRect.y = pip.nY;
    p.bSourceRect = pip.nSourceRect != 0;
    p.sourceRect = {pip.nSourceX, pip.nSourceY, pip.nSourceWidth, pip.nSourceHeight};
    // Frames are recorded while playing: the pane's playing stretch mode.
    const TVideoPaneSettings& pane = m_Context.VideoPane(channel);
    p.nStretchCode = pane.bFastStretch ? 3 : pane.nPlayMode;
  }
  return s;
}

void CDocRecording::MakeRecordStart(RecordWriter::TRecordStart& start) {
  start = RecordWriter::TRecordStart{};
  // Each channel's number is its own (the session number adds nothing).
  start.nSession = 0;
  shell::IApplication* app = shell::TheApplication();
  // Channels that name their files alike take numbers apart.
  std::vector<std::pair<SaveStream::TClipNaming, std::int32_t>> taken;
  for (int ch = 0; ch < kChannelCount; ++ch) {
    const auto index = static_cast<std::size_t>(ch);
    start.settings[index] = RecordSettings(ch);
    start.nSessionShift[index] = NextClipNumber(ch);
    PrepareCaptureRecording(ch, start.nSessionShift[index]);
    if (!m_Context.Source(ch).bOpen || !m_Engine.m_Channel[ch].bRecordChannel) continue;
    const SaveStream::CSaveStream& recorder = m_Recorder[index];
    const SaveStream::TClipNaming naming = recorder.Naming();
    std::int32_t number = start.nSessionShift[index];
    for (const auto& [other, otherNumber] : taken)
      if (SameFiles(other, naming) && otherNumber >= number && otherNumber < kMaxClipIndex)
        number = recorder.FirstFreeClipNumber(otherNumber + 1);
    taken.emplace_back(naming, number);
    start.nSessionShift[index] = number;
    PrepareCaptureRecording(ch, number);
    if (m_Engine.m_bRecording && RefuseCaptureOutputAtStart(ch)) continue;
    // The search starts here next time: a recording that made files moves
    // it on, one that made none leaves the number free.
    m_nNextClip[index] = number;
    start.bPrepare[index] = true;
    start.nTake[index] = app ? app->NextRecordingNumber() : 0;
  }
}

void CDocRecording::NumberRecorders() {
  shell::IApplication* app = shell::TheApplication();
  for (std::size_t ch = 0; ch < kChannelCount; ++ch) {
    SaveStream::CSaveStream& recorder = m_Recorder[ch];
    recorder.m_nSessionNumber = NextClipNumber(static_cast<int>(ch));
    recorder.m_nRecordingNumber = app ? app->NextRecordingNumber() : 0;
    recorder.BuildSingleFileName();
  }
}

std::int32_t CDocRecording::NextClipNumber(int channel) const {
  if (!ValidChannel(channel)) return 0;
  const auto index = static_cast<std::size_t>(channel);
  return std::min(m_Recorder[index].FirstFreeClipNumber(std::clamp(m_nNextClip[index], 0, kMaxClipIndex)),
                  kMaxClipIndex);
}

void CDocRecording::SetNextClipNumber(int channel, std::int32_t number) {
  if (!ValidChannel(channel)) return;
  const auto index = static_cast<std::size_t>(channel);
  m_nNextClip[index] = std::clamp(number, 0, kMaxClipIndex);
  m_Recorder[index].m_nSessionNumber = NextClipNumber(channel);
}

// ---------------------------------------------------------------------------
// Saved settings

void RecorderFromCfg(SaveStream::CSaveStream& r, const shell::TRecorderCfg& cfg,
                     const shell::TChannelNaming& names, bool withSettings) {
  r.m_sSingleFileName = names.saveSingle;
  r.m_sOutputFolder = names.dirOut;
  r.m_sTitle = names.titleBase;
  r.m_sPrefix = names.prefix;
  r.m_sSpareName2 = names.suffix;
  r.m_sExtension = names.extension;
  if (!withSettings) return;
  r.m_bSingleFile = cfg.singleFile != 0;
  r.m_nFirstWidth = cfg.clipDigits;
  r.m_nSecondWidth = cfg.frameDigits;
  r.m_Sampling.nMode = cfg.samplingMethod;
  r.m_Sampling.dStartTime = cfg.timeBegin;
  r.m_Sampling.dEndTime = cfg.timeEnd;
  r.m_Sampling.dStepTime = cfg.timeStep;
  r.m_Sampling.nStartFrame = cfg.sampleBegin;
  r.m_Sampling.nEndFrame = cfg.sampleEnd;
  r.m_Sampling.nStepFrame = cfg.sampleStep;
  r.m_bFirstNumber = cfg.addSuffix != 0;
  r.SetOutputFileFormat(cfg.format);
  SaveStream::TStreamEncoderSettings& e = r.m_Encoder;
  e.nJpegQuality = cfg.jpegQuality;
  Blocks::Decode(cfg.jpeg2000, e.jpeg2000);
  Blocks::Decode(cfg.png, e.png);
  Blocks::Decode(cfg.gif, e.gif);
  Blocks::Decode(cfg.tiff, e.tiff);
  e.nAviValue = Get32(cfg.avi.data(), kAviValue);
  e.bAviFlag = cfg.avi[kAviFlag];
  e.nAviValue2 = Get32(cfg.avi.data(), kAviValue2);
  const std::uint8_t* wm = cfg.windowsMedia.data();
  e.nWmValue = Get32(wm, kWmValue);
  e.nWmValue2 = Get32(wm, kWmValue2);
  std::memcpy(r.m_WmProfileGuid.data(), wm + kWmGuid, r.m_WmProfileGuid.size());
  r.m_bWindowsMedia = wm[kWmCustomSampling] != 0;
  r.m_bWmEmptyProfile = wm[kWmNewProfile] != 0;
  r.m_nWmProfileVersion = Get32(wm, kWmVersion);
  r.m_nDuration = Get64(wm, kWmDuration);
  r.m_bPictureInPicture = cfg.pipEnabled != 0;
  r.m_bPaneLayout = cfg.primaryAsShown != 0;
}

void RecorderToCfg(const SaveStream::CSaveStream& r, shell::TRecorderCfg& cfg, shell::TChannelNaming& names) {
  PutFlag(cfg.singleFile, r.m_bSingleFile);
  cfg.clipDigits = r.m_nFirstWidth;
  cfg.frameDigits = r.m_nSecondWidth;
  cfg.samplingMethod = r.m_Sampling.nMode;
  cfg.timeBegin = r.m_Sampling.dStartTime;
  cfg.timeEnd = r.m_Sampling.dEndTime;
  cfg.timeStep = r.m_Sampling.dStepTime;
  cfg.sampleBegin = r.m_Sampling.nStartFrame;
  cfg.sampleEnd = r.m_Sampling.nEndFrame;
  cfg.sampleStep = r.m_Sampling.nStepFrame;
  PutFlag(cfg.addSuffix, r.m_bFirstNumber);
  cfg.format = r.m_eOutputFormat;
  const SaveStream::TStreamEncoderSettings& e = r.m_Encoder;
  cfg.jpegQuality = e.nJpegQuality;
  Blocks::Encode(e.jpeg2000, cfg.jpeg2000);
  Blocks::Encode(e.png, cfg.png);
  Blocks::Encode(e.gif, cfg.gif);
  Blocks::Encode(e.tiff, cfg.tiff);
  Put32(cfg.avi.data(), kAviValue, e.nAviValue);
  cfg.avi[kAviFlag] = e.bAviFlag;
  Put32(cfg.avi.data(), kAviValue2, e.nAviValue2);
  std::uint8_t* wm = cfg.windowsMedia.data();
  Put32(wm, kWmValue, e.nWmValue);
  Put32(wm, kWmValue2, e.nWmValue2);
  std::memcpy(wm + kWmGuid, r.m_WmProfileGuid.data(), r.m_WmProfileGuid.size());
  PutFlag(wm[kWmCustomSampling], r.m_bWindowsMedia);
  PutFlag(wm[kWmNewProfile], r.m_bWmEmptyProfile);
  Put32(wm, kWmVersion, r.m_nWmProfileVersion);
  Put64(wm, kWmDuration, r.m_nDuration);
  PutFlag(cfg.pipEnabled, r.m_bPictureInPicture);
  PutFlag(cfg.primaryAsShown, r.m_bPaneLayout);
  names.saveSingle = r.m_sSingleFileName;
  names.dirOut = r.m_sOutputFolder;
  names.titleBase = r.m_sTitle;
  names.prefix = r.m_sPrefix;
  names.suffix = r.m_sSpareName2;
  names.extension = r.m_sExtension;
}

void CDocRecording::LoadRecorders(const std::array<shell::TRecorderCfg, 4>& recorders,
                                  const std::array<shell::TChannelNaming, 4>& sequence) {
  // A record never saved names no format: the recorder keeps its own
  // settings, and the channel searches for its next number from 0.
  for (std::size_t ch = 0; ch < kChannelCount; ++ch) {
    const shell::TRecorderCfg& cfg = recorders[ch];
    const bool saved = cfg.format != 0;
    RecorderFromCfg(m_Recorder[ch], cfg, sequence[ch], saved);
    m_nNextClip[ch] = saved ? Get32(cfg.windowsMedia.data(), kWmNextClip) : 0;
  }
}

void CDocRecording::StoreRecorders(std::array<shell::TRecorderCfg, 4>& recorders,
                                   std::array<shell::TChannelNaming, 4>& sequence) const {
  for (std::size_t ch = 0; ch < kChannelCount; ++ch) {
    RecorderToCfg(m_Recorder[ch], recorders[ch], sequence[ch]);
    Put32(recorders[ch].windowsMedia.data(), kWmNextClip, m_nNextClip[ch]);
  }
}

// ---------------------------------------------------------------------------
// Recording inside a capture device's graph

bool CDocRecording::RefuseCaptureOutputAtStart(int channel) {
  // A channel that records from the session's start is told at once, as a
  // failed switch is, when its file is refused, and leaves the recording.
  ReadStream::TReaderDeviceSettings& device = m_Context.Reader(channel).DeviceSettings();
  if (!device.bCaptureRecordChannel) return false;
  const std::string refusal = DVGraph::OutputFileRefusal(device.sCaptureOutputFile);
  if (refusal.empty()) return false;
  device.bCaptureRecordChannel = false;
  m_Engine.m_Channel[channel].bRecordChannel = false;
  platform::ShowMessage(ChannelCouldNotStart(channel, refusal));
  return true;
}

void CDocRecording::PrepareCaptureRecording(int channel, std::int32_t clipNumber) {
  if (!ValidChannel(channel)) return;
  const auto index = static_cast<std::size_t>(channel);
  ReadStream::TReaderDeviceSettings& device = m_Context.Reader(channel).DeviceSettings();
  const SaveStream::CSaveStream& recorder = m_Recorder[index];
  const bool graph =
      m_Context.Source(channel).eStreamType == ST_SYSTEM_DEVICE && recorder.RecordsInCaptureGraph(true);
  device.sCaptureOutputFile.clear();
  device.bCaptureRecordChannel = false;
  device.captureWmProfile = {};
  // A start the session makes on its own (held for it, or from its start)
  // and cannot make takes the channel out of the recording there.
  device.pCaptureRecordSwitch = &m_Engine.m_Channel[channel].bRecordChannel;
  if (!graph) return;
  // The session's first file is the recorder's file of this clip number;
  // its later stretches take the numbered names beside it.
  std::string output;
  if (FileUtils::BuildNumberedFileName(recorder.m_sOutputFolder, recorder.m_sPrefix, recorder.m_sTitle,
                                       recorder.m_sExtension, output, recorder.m_bFirstNumber, false,
                                       recorder.m_nFirstWidth, clipNumber, recorder.m_nSecondWidth, 0))
    device.sCaptureOutputFile = output;
  device.bCaptureRecordChannel =
      m_Context.Source(channel).bOpen && m_Engine.m_Channel[channel].bRecordChannel;
  std::copy(recorder.m_WmProfileGuid.begin(), recorder.m_WmProfileGuid.end(),
            device.captureWmProfile.begin());
}

}  // namespace ZarnDoc
