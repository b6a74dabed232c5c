// The settings pages of a channel's capture device: re-opening the device
// with its format page first, and the pages of a running session.
#include "document/doc_open.h"
#include "document/zarn_doc.h"
#include "io/dialogs/element_settings_dialog.h"
#include "io/dshow/capture/capture_properties.h"
#include "media/device_kinds.h"
#include "media/file_types.h"
#include "platform/message_sink.h"
#include "shell/document_template.h"

namespace ZarnDoc {

using namespace ZarnTypes;

namespace {

constexpr const char* kStopToReconfigure =
    "Stop currently played stream(s) before reconfiguring media stream format.";

// The window a page shows over: the one given, else the main window.
void* PageParent(void* pWindow) { return pWindow ? pWindow : static_cast<void*>(shell::MainWindow()); }

// The host the document's pages show through: its own, else the program's.
DVGraph::IPropertyPageHost* PageHost(const TDialogRunners& dialogs) {
  return dialogs.propertyPages ? dialogs.propertyPages : &ElementSettings::ProgramPropertyPageHost();
}

}  // namespace

bool CZarnDoc::ReconfigureDevice(int channel, std::int32_t nPage, void* pWindow) {
  if (m_Engine.IsRunning()) {
    platform::ShowMessage(kStopToReconfigure);
    return true;
  }
  if (channel < 0 || channel >= kChannelCount || !m_pEngineLink) return false;
  const TMediaSource& source = m_Source[channel];
  // Only a video input has a format to choose: a sound input or a DVD is
  // not re-opened for nothing.
  if (!source.bOpen || source.eStreamType != ST_SYSTEM_DEVICE || source.nDeviceCategory != SDC_VIDEO_INPUT)
    return false;
  DVGraph::TDeviceConfigRecord record;
  record.nPage = nPage;
  record.pWindow = PageParent(pWindow);
  record.pHost = PageHost(m_Dialogs);
  TOpenSourceArgs args;
  args.path = source.sPath;
  args.channel = channel;
  args.format = source.eFileFormat;
  TDShowOpenOptions options;
  options.configure = true;
  options.deviceCategory = source.nDeviceCategory;
  options.deviceKind = source.nDeviceKind;
  options.extensionTag = MEDIA_REQ_DEVICE_CONFIG;
  options.value = nPage;
  options.extension = &record;
  // The channel keeps its name, its configuration file and the sound
  // device attached to it; only its picture, its size and its saved
  // formats follow the format chosen.
  const TMediaSource before = source;
  ReadStream::CReadStream& reader = m_pEngineLink->Reader(channel);
  const ReadStream::TReaderDeviceSettings settings = reader.DeviceSettings();
  if (!m_pOpen->LoadMediaGraph(args, options)) return false;
  TMediaSource& after = m_Source[channel];
  after.sDisplayName = before.sDisplayName;
  after.sDisplayPath = before.sDisplayPath;
  after.sOwnerText = before.sOwnerText;
  after.eSourceCategory = before.eSourceCategory;
  ReadStream::TReaderDeviceSettings& now = reader.DeviceSettings();
  ReadStream::TReaderDeviceSettings kept = settings;
  kept.videoFormatRecord = now.videoFormatRecord;
  kept.audioFormatRecord = now.audioFormatRecord;
  now = kept;
  return true;
}

bool CZarnDoc::ShowChannelPage(int channel, std::int32_t nPage, void* pWindow) {
  if (channel < 0 || channel >= kChannelCount || !m_pEngineLink) return false;
  return m_pEngineLink->Reader(channel).MediaSession().ShowPropertyPages(nPage, PageParent(pWindow),
                                                                         PageHost(m_Dialogs));
}

}  // namespace ZarnDoc
