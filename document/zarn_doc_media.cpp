// Position and volume of a document's media channels: what the controller
// pane's position and volume sliders ask of the document.

#include "document/zarn_controller_view.h"
#include "document/zarn_doc.h"
#include "io/read_stream.h"
#include "media/device_kinds.h"
#include "platform/qt/app_messages.h"

namespace ZarnDoc {

using namespace ZarnTypes;
namespace pq = platform::qt;

namespace {

// Media-graph and MNG channels have a position and a volume; MPEG-1, H.264,
// the DVD files and everything else have neither.
bool HasPosition(std::int32_t type) { return ReadStream::IsMediaGraphType(type) || type == ST_MNG; }

bool IsChannel(int channel) { return channel >= 0 && channel < kChannelCount; }

}  // namespace

bool CZarnDoc::SeekChannel(int channel, std::int32_t position, std::int32_t maximum) {
  if (!IsChannel(channel)) return false;
  // A position is a share of the whole: 0..maximum of a positive maximum.
  if (maximum <= 0 || position < 0 || position > maximum) return false;
  const TMediaSource& source = m_Source[channel];
  if (!source.bOpen) return false;
  // A file of a server that sends only whole files cannot seek.
  if (!UrlSourceSeeks(channel)) return false;
  const std::int32_t type = source.eStreamType;
  const bool running = m_Engine.IsRunning();
  if (type == ST_SYSTEM_DEVICE) {
    // Of the devices only a DVD volume seeks, and only while it plays.
    if (source.nDeviceCategory != SDC_DVD || !running) return false;
  } else if (!HasPosition(type)) {
    return false;
  }

  // The media graph does not seek to the very end of a file: a re-open
  // there would show the file's first picture, and a playing session
  // refuses it. The channel keeps what it shows.
  if (position == maximum) return false;

  ReadStream::CReadStream& reader = ChannelReader(channel);
  if (running) {
    // The frames of the channel cached but not shown yet are dropped first,
    // and every frame until the first one from the target on: the next
    // frame shown is the target (at once while paused), and the replay
    // window afterwards holds only frames from there on. Then the playing
    // session is asked to seek: it seeks on a worker of its own, so this
    // thread never waits for the graph, and the picture follows when the
    // graph has landed (a later request replaces one not carried out yet).
    // A reader whose session has not started yet (just after Play, or
    // while its graph is being built) starts there. A reader that has read
    // its file to the end (it reads ahead of the picture), or whose session
    // is ending, plays the file again from the target instead. The flush
    // never keeps this thread waiting for a delivery step: the engine's
    // seek worker waits for it then.
    const auto request = [&reader, position, maximum] { reader.SetSeekRequest(position, maximum); };
    auto seek = [&reader, position, maximum] {
      reader.SetSeekRequest(position, maximum);
      return reader.Seek(position, maximum);
    };
    m_HeldSeek[channel] = THeldSeek{};
    if (m_Engine.SeekPlayingChannel(channel, std::move(seek), request)) return true;
    // The session is ending: stopped, or every reading of it is over and it
    // has shown every frame it cached (it ends then, playing or paused). The
    // file is still there: the seek is carried out as with nothing playing
    // once the session has ended. A device has nothing to go back to.
    if (type == ST_SYSTEM_DEVICE || !m_Engine.SessionEnding()) return false;
    m_HeldSeek[channel] = THeldSeek{true, position, maximum, source.sPath};
    return true;
  }

  reader.SetSeekRequest(position, maximum);
  // Nothing plays: the source is opened again in place and shows the
  // picture at the stored position.
  TOpenSourceArgs args;
  args.path = source.sPath;
  args.channel = channel;
  args.format = source.eFileFormat;
  if (type == ST_MNG) return LoadMngSource(args, true);
  TDShowOpenOptions options;
  options.reopen = true;
  // A file that can no longer be opened is a failed seek; the channel keeps
  // what it showed.
  if (!LoadDShowSource(args, options)) return false;
  // The counter names the frame the re-opened session landed on (the
  // loader stored it): the controller shows it.
  if (m_pControllerView)
    pq::SendAppMessage(m_pControllerView.data(), pq::WM_APP_CONTROLLER_UPDATE,
                       ZarnControllerView::CONTROLLER_UPDATE_COUNTERS, 0);
  return true;
}

void CZarnDoc::CarryOutHeldSeeks() {
  for (int channel = 0; channel < kChannelCount; ++channel) {
    const THeldSeek held = m_HeldSeek[channel];
    m_HeldSeek[channel] = THeldSeek{};
    // Only on the file it was made on: a channel opened again since, or
    // closed, keeps what it shows.
    if (held.bHeld && m_Source[channel].bOpen && m_Source[channel].sPath == held.sPath)
      SeekChannel(channel, held.nPosition, held.nMaximum);
  }
}

bool CZarnDoc::SetChannelVolume(int channel, std::int32_t level, std::int32_t maximum) {
  if (!IsChannel(channel)) return false;
  if (maximum <= 0 || level < 0 || level > maximum) return false;
  const TMediaSource& source = m_Source[channel];
  if (!source.bOpen) return false;
  const std::int32_t type = source.eStreamType;
  if (!HasPosition(type)) return false;
  ChannelReader(channel).SetVolume(level, maximum);
  return true;
}

}  // namespace ZarnDoc
