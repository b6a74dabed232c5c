// Capture devices in a document's channels: File > Open > Media Device...
// (its dialog; the opening part opens the device and the audio input
// attached to a webcam, document/doc_open.h), the watch of devices that
// stop sending pictures, and what a device's session found about it.

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "document/child_frame.h"
#include "document/doc_devices.h"
#include "document/doc_open.h"
#include "document/zarn_doc.h"
#include "io/dialogs/open_media_device_dialog.h"
#include "io/dshow/capture/capture_rules.h"
#include "io/dshow/dshow_mgr.h"
#include "io/dshow/sound_output.h"
#include "io/read_stream.h"
#include "media/device_kinds.h"
#include "platform/message_sink.h"
#include "shell/application.h"
#include "shell/command_ids.h"
#include "shell/document_template.h"
#include "shell/main_frame.h"

using namespace ZarnTypes;

namespace ZarnDoc {

namespace pq = platform::qt;

namespace {

constexpr const char* kStopBeforeOpening = "Stop currently played stream(s) before opening a new stream.";

// The platform's devices, for the dialog.
class CPlatformDevices final : public OpenDevice::IDeviceSource {
 public:
  bool Enumerate(bool bVideo, bool bAudio, std::vector<OpenDevice::TDeviceEntry>* pDevices) override {
    DShowMgr::TDeviceListing found;
    DShowMgr::TMediaDeviceList list = found.Request(bVideo, bAudio);
    if (!DShowMgr::EnumMediaDevices(this, &list)) return false;
    pDevices->clear();
    // The listing's columns are filled together, a row for each device.
    for (std::size_t i = 0; i < found.names.size(); ++i)
      pDevices->push_back(
          {found.names[i], found.descriptions[i], found.paths[i], found.waveInIds[i], found.categories[i]});
    return true;
  }
  bool Detect(const std::string& path, std::int32_t* pKind) override {
    *pKind = SDC_VIDEO_INPUT;
    return DShowMgr::DetectMediaDeviceKind(this, path, SDC_VIDEO_INPUT, pKind);
  }
};

std::string Format(const char* pattern, const std::string& name, int index) {
  std::vector<char> text(name.size() + 96);
  std::snprintf(text.data(), text.size(), pattern, name.c_str(), index);
  return text.data();
}

}  // namespace

void CZarnDoc::RegisterDeviceCommands() {
  m_Commands.OnCommand(shell::ID_FILE_OPEN_DEVICE, [this] { OnFileOpenDevice(); });
  m_Commands.OnUpdate(shell::ID_FILE_OPEN_DEVICE, [](pq::TCmdUI& ui) { ui.Enable(true); });
}

void CZarnDoc::OnFileOpenDevice() {
  CPlatformDevices devices;
  QWidget* parent = m_pChildFrame ? static_cast<QWidget*>(m_pChildFrame.data()) : shell::MainWindow();
  OpenDevice::COpenDevice dialog(devices, parent);
  dialog.SetDocumentChoice(1);
  const bool occupied = m_Source[0].bOpen != 0;
  for (int ch = 1; ch < kChannelCount; ++ch) dialog.SetChannelAvailable(ch, occupied);
  const bool accepted =
      m_Dialogs.deviceDialog ? m_Dialogs.deviceDialog(dialog) : dialog.exec() == QDialog::Accepted;
  if (!accepted || !dialog.Accepted()) return;
  const OpenDevice::TDeviceEntry* device = dialog.SelectedDevice();
  if (!device) return;

  CZarnDoc* target = this;
  if (dialog.DocumentChoice() == 0) {
    // A new document of the same kind takes the device: made as File > New
    // makes one (the application's document template), and found as the
    // window that was not there before.
    auto* frame = qobject_cast<MainFrame::CMainFrame*>(shell::MainWindow());
    if (!frame || !frame->Router()) return;
    const std::vector<shell::IChildFrame*> before = frame->ChildFrames();
    frame->Router()->Execute(shell::ID_FILE_NEW);
    target = nullptr;
    for (shell::IChildFrame* made : frame->ChildFrames())
      if (std::find(before.begin(), before.end(), made) == before.end())
        target = dynamic_cast<CZarnDoc*>(made->Document());
    if (!target || target == this) {
      platform::ShowMessage(
          Format("Can not open system device\n%s\nwith list index %d", device->name, dialog.SelectedIndex()));
      return;
    }
  } else if (m_Engine.IsRunning()) {
    platform::ShowMessage(kStopBeforeOpening);
    return;
  }

  TDeviceOpenRecord record;
  record.deviceCategory = device->nCategory;
  record.deviceKind = dialog.SelectedKind();
  record.name = device->name;
  record.listIndex = dialog.SelectedIndex();
  record.path = device->path;
  record.waveInId = device->nWaveInId;
  const int channel = dialog.Channel();
  if (!target->OpenDeviceSource(record, channel)) {
    platform::ShowMessage(
        Format("Can not open system device\n%s\nwith list index %d", record.name, record.listIndex));
    return;
  }
  ReadStream::TReaderDeviceSettings& settings = target->m_pEngineLink->Reader(channel).DeviceSettings();
  settings.bAudioFromChannel = false;
  if (dialog.Attach()) {
    TDeviceOpenRecord attached;
    attached.deviceCategory = SDC_AUDIO_INPUT;
    attached.deviceKind = SDC_AUDIO_INPUT;
    attached.name = dialog.AttachedName();
    attached.listIndex = dialog.AttachedIndex();
    attached.waveInId = dialog.AttachedWaveInId();
    const int attachedChannel = dialog.AttachedChannel();
    // The pair plays as one: the device's own open started it already when
    // its switch says so ("Start / Pause" would pause it again).
    if (!target->OpenDeviceSource(attached, attachedChannel, false)) {
      platform::ShowMessage(Format("Can not open attached system device\n%s\nwith list index %d",
                                   attached.name, attached.listIndex));
      return;
    }
    // The video channel carries the attached channel's sound along.
    settings.bAudioFromChannel = true;
    settings.nAudioChannel = attachedChannel;
    settings.sAudioDevicePath = target->m_Source[attachedChannel].sPath;
    settings.nDeviceValue1 = 1;
  }
  target->NotifyOpenButton(static_cast<std::int32_t>(shell::ID_FILE_OPEN_DEVICE));
}

bool CZarnDoc::OpenDeviceSource(const TDeviceOpenRecord& record, int channel, bool mayStart) {
  return m_pOpen->OpenDevice(record, channel, mayStart).Done();
}

void CZarnDoc::StartLiveWatch() {
  if (!m_pLiveWatchTimer) {
    m_pLiveWatchTimer = new QTimer(this);
    m_pLiveWatchTimer->setInterval(250);
    connect(m_pLiveWatchTimer, &QTimer::timeout, this, [this] { WatchLiveSources(); });
  }
  if (!m_pLiveWatchTimer->isActive()) m_pLiveWatchTimer->start();
}

void CZarnDoc::WatchLiveSources() {
  const auto now = DVGraph::CStallWatch::TClock::now();
  const bool running = m_Engine.IsRunning() && !m_Engine.IsPaused();
  bool changed = false;
  bool anyDevice = false;
  std::vector<int> stalled;
  for (int ch = 0; ch < kChannelCount; ++ch) {
    const TMediaSource& source = m_Source[ch];
    // Video devices only: an audio input sends no pictures at all.
    const bool live = source.bOpen && source.eStreamType == ST_SYSTEM_DEVICE &&
                      (source.nDeviceKind == SDC_DVCAM || source.nDeviceKind == SDC_WEBCAM ||
                       source.nDeviceKind == SDC_TV_TUNER);
    anyDevice = anyDevice || live;
    const Zarn::TEngineChannel& state = m_Engine.m_Channel[ch];
    const bool playing = live && running && state.bChannelStreaming.load();
    changed =
        m_pDevices->m_StallWatch[static_cast<std::size_t>(ch)].Look(playing, state.nFrameCount.load(), now) ||
        changed;
    if (m_pDevices->m_StallWatch[static_cast<std::size_t>(ch)].Stalled()) stalled.push_back(ch);
  }
  if (changed) {
    // A fault the engine reported since stays on the line.
    if (!m_strStallText.empty()) m_Engine.ClearStatusText(m_strStallText);
    m_strStallText = DVGraph::StalledChannelsText(stalled);
    if (!m_strStallText.empty()) m_Engine.SetStatusText(m_strStallText);
  }
  // A playing session whose sound stopped and could not be started again.
  std::vector<int> soundStalled;
  for (int ch = 0; ch < kChannelCount; ++ch)
    if (running && m_Source[ch].bOpen && ChannelReader(ch).MediaSession().PlaybackStalled())
      soundStalled.push_back(ch);
  const std::string soundText = DShowMgr::SoundStallText(soundStalled);
  if (soundText != m_strSoundStallText) {
    if (!m_strSoundStallText.empty()) m_Engine.ClearStatusText(m_strSoundStallText);
    m_strSoundStallText = soundText;
    if (!m_strSoundStallText.empty()) m_Engine.SetStatusText(m_strSoundStallText);
  }
  if (!anyDevice && !m_Engine.IsRunning() && m_strSoundStallText.empty() && m_pLiveWatchTimer)
    m_pLiveWatchTimer->stop();
}

bool CZarnDoc::OnDeviceKindNotice(int channel, const DVGraph::TDeviceFindings* findings) {
  if (!findings) return false;
  if (channel < 0 || channel >= kChannelCount) return false;
  if (findings->nKind >= 1 && findings->nKind <= 5) DeviceFindings(channel) = *findings;
  return true;
}

bool CZarnDocEngineLink::DeviceKindDetected(int channel, const DVGraph::TDeviceFindings& findings) {
  // The session's thread: the document takes the findings on its own thread.
  QPointer<CZarnDocEngineLink> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, channel, findings] {
        if (self) self->m_pDocument->OnDeviceKindNotice(channel, &findings);
      },
      Qt::QueuedConnection);
  return true;
}

}  // namespace ZarnDoc
