#pragma once
// What the seek tests of a whole document share: the index a port's picture
// shows (every picture of the counter files draws its own), a recorder of
// the pictures the ports show, and a document window whose media files
// play through the media graph with their sound in a silent sink.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "document/video_port.h"
#include "document/zarn_doc.h"
#include "io/dshow/media_session.h"
#include "shell/command_ids.h"
#include "tests/document/document_fixture.h"
#include "tests/document/settings_application.h"
#include "tests/support/media/counter_fixtures.h"
#include "tests/support/message_fixture.h"

namespace seek_test {

// Media sessions play their sound into a silent sink at the stream's pace.
inline const bool kSilentSound = [] {
  setenv("TOVRIN_AUDIO_SINK", "fakesink", 1);
  return true;
}();

// The index drawn into a port's picture (-1: none readable). Read where the
// rows are: the tests look many times a second, and a copy of a large
// picture each time took most of their processor time.
inline int IndexShown(const VideoPort::TPicture& picture) {
  if (!picture || picture->BitCount() != 32) return -1;
  const int w = picture->Width(), h = picture->Height();
  if (h < 2) return -1;
  const std::uint8_t* top = picture->RowFromTop(0);
  const std::ptrdiff_t step = picture->RowFromTop(1) - top;
  // Rows top-down in memory, or bottom-up (a DIB): the lowest address first.
  const bool bottomUp = step < 0;
  const std::uint8_t* first = bottomUp ? picture->RowFromTop(h - 1) : top;
  const std::ptrdiff_t stride = bottomUp ? -step : step;
  if (stride < static_cast<std::ptrdiff_t>(w) * 4) return -1;
  return tovrin_test_media::ReadCounter(first, w, h, 32, static_cast<int>(stride), bottomUp);
}

// The index on a port's screen. Read again when a picture was swapped in
// meanwhile: the old front picture is then the engine's back picture,
// which it may already be drawing the next frame into.
inline int IndexOnScreen(VideoPort::CVideoPort& port) {
  for (;;) {
    std::uint64_t before = 0, after = 0;
    const int index = IndexShown(port.FrontBitmap(before));
    port.FrontBitmap(after);
    if (after == before) return index;
  }
}

// Every picture the ports of some channels show, in the order they are
// swapped in, the picture on screen first: the port tells of each one (a
// picture may be on screen for only 20 ms while the engine catches up, too
// short for a look now and then on a busy machine).
class TShownPictures {
 public:
  struct TShown {
    int channel;
    int index;
    // One past the number of the frame the engine was last handed on
    // channel `arrivalsOf` when this picture came (-1: no such channel).
    std::int32_t arrived = -1;
  };
  // With `arrivalsOf`, each picture also notes how far that channel's
  // source had got.
  TShownPictures(ZarnDoc::CZarnDoc& doc, std::initializer_list<int> channels, int arrivalsOf = -1)
      : m_Doc(doc), m_Channels(channels), m_nArrivalsOf(arrivalsOf) {
    for (int ch : m_Channels)
      m_Doc.m_VideoPortHub.Port(ch).SetSwapObserver(
          [this, ch](const VideoPort::TPicture& front) { Add(ch, IndexShown(front)); });
  }
  ~TShownPictures() { Stop(); }
  TShownPictures(const TShownPictures&) = delete;
  TShownPictures& operator=(const TShownPictures&) = delete;
  // Nothing is recorded any more.
  void Stop() {
    for (int ch : m_Channels) m_Doc.m_VideoPortHub.Port(ch).SetSwapObserver(nullptr);
    m_Channels.clear();
  }
  std::vector<TShown> All() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Shown;
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Shown.size();
  }
  // One channel's pictures from event `from` on; with `changes`, a picture
  // shown again right after itself counts once.
  std::vector<int> Of(int channel, std::size_t from = 0, bool changes = false) {
    std::vector<int> indices;
    const std::vector<TShown> all = All();
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].channel == channel && !(changes && !indices.empty() && indices.back() == all[i].index))
        indices.push_back(all[i].index);
    return indices;
  }

 private:
  void Add(int channel, int index) {
    const std::int32_t arrived =
        m_nArrivalsOf >= 0 ? m_Doc.m_Engine.m_Channel[m_nArrivalsOf].nFrameCount.load() : -1;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Shown.push_back({channel, index, arrived});
  }

  ZarnDoc::CZarnDoc& m_Doc;
  std::vector<int> m_Channels;
  const int m_nArrivalsOf;
  std::mutex m_Mutex;
  std::vector<TShown> m_Shown;
};

// One channel's pictures, each change once.
class TPortWatcher {
 public:
  TPortWatcher(ZarnDoc::CZarnDoc& doc, int channel) : m_Shown(doc, {channel}), m_nChannel(channel) {}
  std::vector<int> Seen() { return m_Shown.Of(m_nChannel, 0, true); }
  void Stop() { m_Shown.Stop(); }

 private:
  TShownPictures m_Shown;
  int m_nChannel;
};

// A document window whose media files play through the media graph, a
// picture every 20 ms from the start; a session still running at the end
// is stopped and waited for.
class TSeekDocumentTest : public tovrin_test::TRecordedMessagesTest {
 protected:
  TSeekDocumentTest() {
    static_cast<void>(kSilentSound);
    DShowMgr::UseMediaGraph();
    doc.ch_nDecoderVideoOutDelay = 0;
    doc.ch_nDecoderVideoOutPeriod = 20;
  }
  ~TSeekDocumentTest() override {
    if (doc.m_Engine.IsRunning()) {
      doc.m_Engine.StopPlaying();
      doc_test::RunUntil([this] { return !doc.m_Engine.IsRunning(); });
    }
  }
  // The index on the screen of a channel's port.
  int Shown(int channel) { return IndexOnScreen(doc.m_VideoPortHub.Port(channel)); }
  // The frame a channel's counter names.
  int Counter(int channel) { return doc.m_Engine.m_Channel[channel].nShownFrame.load(); }
  void PlayOrPause() {
    ASSERT_TRUE(doc.OnCmdMsg(shell::ID_NAVIGATE_START_PAUSE, platform::qt::TCmdCode::Command, nullptr));
  }

  open_test::TSettingsApplication app;
  doc_test::TDocumentWindow w;
  ZarnDoc::CZarnDoc& doc = w.Doc();
};

}  // namespace seek_test
