// The "Graph" page's exchange: which parts of each channel's media graph
// have a settings dialog or an information text, and opening one.
#include <string>

#include "document/doc_settings.h"
#include "document/zarn_doc.h"
#include "io/dshow/capture/capture_rules.h"
#include "io/read_stream.h"
#include "media/device_kinds.h"
#include "media/file_types.h"

namespace ZarnDoc {

using namespace ZarnTypes;

void CZarnDoc::ExchangeDirectShowSettings(TDirectShowExchange& block) {
  const bool running = m_Engine.IsRunning();
  switch (block.header.op) {
    case OPTS_XCHG_READ:
      block.identifier = &m_strDocName;
      block.title = &m_strDocTitle;
      for (int ch = 0; ch < kChannelCount; ++ch) {
        const TMediaSource& source = m_Source[ch];
        const DVGraph::TDeviceFindings& found = DeviceFindings(ch);
        std::uint8_t* bytes = block.available[ch];
        block.sources[ch] = &source;
        // The parts the channel's device reported: each item by what it
        // names (the first input selector is "Cross bar 0").
        bytes[GRAPH_HAS_VIDEO_CAPTURE] = found.bVideoFound ? 1 : 0;
        // A sound input is the channel's own (an audio input) or the one a
        // webcam carries along (as its reader passes it to the session); it
        // is offered from the moment the channel holds it, not only once a
        // session found it.
        const bool device = source.bOpen && source.eStreamType == ST_SYSTEM_DEVICE;
        const ReadStream::TReaderDeviceSettings& settings = ChannelReader(ch).DeviceSettings();
        const bool carried = settings.bAudioFromChannel && settings.nAudioChannel >= 0 &&
                             settings.nAudioChannel < kChannelCount && !settings.sAudioDevicePath.empty();
        const bool soundInput = device && (source.nDeviceCategory == SDC_AUDIO_INPUT ||
                                           (source.nDeviceKind == SDC_WEBCAM && carried));
        bytes[GRAPH_HAS_AUDIO_CAPTURE] = soundInput ? 1 : 0;
        bytes[GRAPH_HAS_TV_TUNER] = found.bTunerFound ? 1 : 0;
        bytes[GRAPH_HAS_CROSSBAR_0] = found.bFirstCrossbarPages ? 1 : 0;
        bytes[GRAPH_HAS_CROSSBAR_1] = found.bSecondCrossbarPages ? 1 : 0;
        // The capture format is chosen only while the device is stopped.
        bytes[GRAPH_HAS_CAPTURE_PIN] = !running && source.eStreamType == ST_SYSTEM_DEVICE &&
                                               source.nDeviceCategory != SDC_AUDIO_INPUT &&
                                               source.nDeviceCategory != SDC_DVD
                                           ? 1
                                           : 0;
        if (running && source.bOpen && source.nDeviceCategory == SDC_DVD)
          for (int b = GRAPH_HAS_VIDEO_RENDERER; b <= GRAPH_HAS_DVD_TEXT; ++b) bytes[b] = 1;
      }
      block.header.answered = 1;
      break;
    case OPTS_XCHG_WRITE: block.header.answered = 1; break;
    case OPTS_XCHG_APPLY:
      // A block from any sender: an item or channel outside the page's
      // choices names nothing.
      if (block.channel < 0 || block.channel >= kChannelCount || block.itemCode < 1 ||
          block.itemCode > kGraphItemCount)
        return;
      if (block.itemCode == GRAPH_ITEM_CAPTURE_PIN) {
        // Answered when refused while playing or re-opened after its page.
        if (ReconfigureDevice(block.channel, block.itemCode, block.parent)) block.header.answered = 1;
        return;
      }
      // The DVD texts: answered only when the channel's DVD gave one.
      if (block.itemCode >= GRAPH_ITEM_DVD_AUDIO_ATTRIBUTES && block.itemCode <= GRAPH_ITEM_DVD_TEXT) {
        if (GetDvdAttributesText(block.channel, block.itemCode, block.text)) block.header.answered = 1;
        return;
      }
      // The settings dialogs come from the channel's session: answered
      // only when one showed, else the page says it received nothing.
      if (block.itemCode <= GRAPH_ITEM_DVD_CONTROL &&
          ShowChannelPage(block.channel, block.itemCode, block.parent))
        block.header.answered = 1;
      break;
    default: break;
  }
}

}  // namespace ZarnDoc
