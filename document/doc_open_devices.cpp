// The opening part's capture devices and DVD volumes (document/doc_open.h):
// a device (and the audio input attached to a webcam) into a channel, and a
// DVD volume into a channel, from Open DVD or from a file of the volume.

#include <string>
#include <vector>

#include "document/doc_open.h"
#include "document/zarn_doc.h"
#include "io/dshow/capture/capture_rules.h"
#include "io/dshow/dshow_mgr.h"
#include "io/dshow/dvd/dvd_state.h"
#include "io/media_request.h"
#include "io/read_stream.h"
#include "media/device_kinds.h"
#include "media/media_source.h"
#include "media/source_kinds.h"
#include "options/opts_frame_exchange.h"
#include "platform/message_sink.h"
#include "shell/application.h"

namespace ZarnDoc {

using namespace ZarnTypes;

namespace {

constexpr const char* kCannotOpenDvd = "Cannot open DVD media source";
// The start-playing switch of DVD volumes among the application's seven.
constexpr std::size_t kStartPlayingDvd = 6;
// The extension code Open DVD passes (it names a folder, not a file).
constexpr std::int32_t kOpenDvdCode = 1;

// The start-playing switch of a device kind: webcams and audio inputs
// follow the webcam's, camcorders and tuners their own; others never start.
int StartSwitchOfKind(std::int32_t kind) {
  switch (kind) {
    case SDC_AUDIO_INPUT:
    case SDC_WEBCAM: return START_WEBCAM;
    case SDC_DVCAM: return START_CAMCORDER;
    case SDC_TV_TUNER: return START_TV_TUNER;
    default: return -1;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Capture devices

TOpenResult CDocOpen::OpenDevice(const TDeviceOpenRecord& record, int channel, bool mayStart) {
  const auto failed = [&record] { return TOpenResult::Failed(record.name, {}); };
  if (channel < 0 || channel >= kChannelCount) return failed();
  std::string path;
  if (record.deviceCategory == SDC_AUDIO_INPUT) {
    // Audio inputs open by their number: the one with the chosen name, in
    // case the platform's list changed since it was shown.
    DShowMgr::TDeviceListing found;
    DShowMgr::TMediaDeviceList list = found.Request(false, true);
    if (!DShowMgr::EnumMediaDevices(this, &list)) return failed();
    std::vector<std::string> byNumber;
    for (std::size_t i = 0; i < found.names.size(); ++i) {
      const std::int32_t id = found.waveInIds[i];
      if (id < 0) continue;
      if (byNumber.size() <= static_cast<std::size_t>(id)) byNumber.resize(static_cast<std::size_t>(id) + 1);
      byNumber[static_cast<std::size_t>(id)] = found.names[i];
    }
    const std::int32_t number = DVGraph::FindAudioInput(byNumber, record.waveInId, record.name);
    if (number < 0) return failed();
    path = DVGraph::WaveInPath(number);
  } else if (record.deviceCategory == SDC_VIDEO_INPUT) {
    path = record.path;
  } else {
    return failed();  // DVD volumes open through their own command
  }
  TOpenSourceArgs args;
  args.path = path;
  args.channel = channel;
  args.format = FF_SYSTEM_DEVICE;
  TDShowOpenOptions options;
  options.deviceCategory = record.deviceCategory;
  options.deviceKind = record.deviceKind;
  {
    TOpenWaitCursor wait;
    if (!LoadMediaGraph(args, options)) return failed();
  }
  TMediaSource& source = m_Channels.Source(channel);
  source.eSourceCategory = SOURCE_CAT_DEVICE;
  source.sDisplayName = record.name;
  m_Show.TakeOpened(channel, record.name);
  m_Show.RefreshController();
  m_Show.UpdateExplorer();
  m_Devices.WatchDevices();
  const int startSwitch = StartSwitchOfKind(record.deviceKind);
  shell::IApplication* app = shell::TheApplication();
  if (mayStart && startSwitch >= 0 && app &&
      app->ShellState().startPlaying[static_cast<std::size_t>(startSwitch)] != 0)
    PostStartPause();
  return TOpenResult::Opened(record.name);
}

// ---------------------------------------------------------------------------
// DVD volumes

TOpenResult CDocOpen::OpenDvd(const std::string& path, std::int32_t extCode, int channel) {
  if (channel < 0 || channel >= kChannelCount) return TOpenResult::Failed(path, {});
  // A file of the volume opens the folder it lies in; Open DVD names the
  // folder itself; no path is the drive.
  const bool fileCode = IsVolumeFileExt(extCode);
  if (!path.empty() && !fileCode && extCode != kOpenDvdCode) return TOpenResult::Failed(path, {});
  const std::string folder = DShowMgr::DvdVolumeFolder(path);
  // A channel that no pane shows gets no DVD graph.
  if (!m_Devices.DvdPaneFor(channel)) {
    platform::ShowMessage(kCannotOpenDvd);
    return TOpenResult::Explained(path);
  }

  char directory[4096] = {};
  TDvdDirectoryRecord record;
  record.pBuffer = directory;
  record.nBufferSize = static_cast<std::int32_t>(sizeof directory);
  TOpenSourceArgs args;
  args.path = folder;
  args.channel = channel;
  args.format = FF_SYSTEM_DEVICE;
  TDShowOpenOptions options;
  options.deviceCategory = 6;
  options.deviceKind = 6;
  options.extensionTag = MEDIA_REQ_DVD;
  options.extension = &record;
  bool opened = false;
  {
    TOpenWaitCursor wait;
    opened = LoadMediaGraph(args, options);
  }
  if (!opened) {
    platform::ShowMessage(kCannotOpenDvd);
    return TOpenResult::Explained(path);
  }
  TMediaSource& source = m_Channels.Source(channel);
  source.eSourceCategory = SOURCE_CAT_DEVICE;
  if (record.nLength > 0) source.sPath.assign(directory, static_cast<std::size_t>(record.nLength));
  ReadStream::CReadStream& reader = m_Channels.Reader(channel);
  ReadStream::TReaderSource description = reader.Description();
  description.sPath = source.sPath;
  description.nDeviceCategory = 6;
  description.nDeviceKind = 6;
  reader.SetDescription(description);
  m_Show.CountOpenChannels();
  shell::IApplication* app = shell::TheApplication();
  if (app && app->ShellState().startPlaying[kStartPlayingDvd] != 0) PostStartPause();
  return TOpenResult::Opened(source.sPath);
}

TOpenResult CDocOpen::OpenDvdFolder(const std::string& folder) {
  // The DVD always goes to channel 0.
  TOpenResult result = OpenDvd(folder, kOpenDvdCode, 0);
  if (!result.Done()) return result;
  m_Show.TakeOpened(0, m_Channels.Source(0).sPath);
  m_Show.ShowChannel(0);
  m_Show.UpdateExplorer();
  return result;
}

}  // namespace ZarnDoc
