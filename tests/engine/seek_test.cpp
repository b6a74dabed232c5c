// Seeks of a playing channel and the numbering of file frames, with a
// stand-in for a media-graph session on a plain thread: frames carry their
// index in the file, a seek hands on its target marked as the first frame
// after it, and a paused session hands on just that frame (a paused graph
// prerolls its target). The document's order is followed: the engine's
// flush first, then the reader's seek.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <numeric>

#include "platform/log.h"
#include "platform/message_sink.h"
#include "tests/engine/engine_fixture.h"

namespace engine_test {
namespace {

using namespace ZarnTypes;

class TGraphReader final : public Zarn::IChannelReader {
 public:
  explicit TGraphReader(int count) : m_nCount(count) {}
  bool SetSource(int, const TMediaSource&) override { return true; }
  void SetDelivery(const ReadStream::TReaderDelivery& delivery) override { m_Delivery = delivery; }
  bool Run() override;
  void Pause() override {
    Set([&] { m_bPaused = true; });
  }
  void Resume() override {
    Set([&] { m_bPaused = false; });
  }
  void Stop() override {
    Set([] {});
  }
  std::int32_t GetFirstFrame() const override { return m_nFirst.load(); }
  std::int32_t GetFrameLimit() const override { return m_nLimit.load(); }
  void SetFrameRange(std::int32_t first, std::int32_t limit) {
    m_nFirst.store(first);
    m_nLimit.store(limit);
  }
  // The next frame handed on is `target`, marked as the first after a seek;
  // `twice`: handed on twice, both marked (a graph that lands again).
  void Seek(int target, bool twice = false) {
    Set([&] {
      m_nSeek = target;
      m_bTwice = twice;
    });
  }
  // Frames the engine took or dropped so far (the callback returned).
  std::atomic<int> m_nHandedOn{0};
  std::atomic<int> m_nRunsEnded{0};

 private:
  template <class F>
  void Set(F change) {
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      change();
    }
    m_Changed.notify_all();
  }
  bool StopRaised() const { return m_Delivery.pStopFlag && m_Delivery.pStopFlag->load(); }

  const int m_nCount;
  ReadStream::TReaderDelivery m_Delivery;
  std::atomic<std::int32_t> m_nFirst{0};
  std::atomic<std::int32_t> m_nLimit{0};
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  bool m_bPaused = false;
  int m_nSeek = -1;
  bool m_bTwice = false;
};

// The coded frame k as a file's reader hands it on: numbered by the file.
TMediaFrameNotice FileFrameNotice(const std::uint8_t* frame, int k, Dib::TBitmapInfoHeader* header) {
  TMediaFrameNotice notice = CodedNotice(frame);
  notice.pHeader = header;
  notice.bFileIndex = true;
  notice.nFrameNumber = k;
  return notice;
}

bool TGraphReader::Run() {
  std::vector<std::uint8_t> frame;
  Dib::TBitmapInfoHeader header{};
  const TMediaSender sender{m_Delivery.nProcId, m_Delivery.eSenderKind, m_Delivery.ePurpose,
                            m_Delivery.pContext};
  int k = 0;
  for (;;) {
    bool discontinuity = false;
    bool twice = false;
    {
      std::unique_lock<std::mutex> lock(m_Mutex);
      // Paused: nothing is handed on but a seek's target.
      while (m_bPaused && m_nSeek < 0 && !StopRaised())
        m_Changed.wait_for(lock, std::chrono::milliseconds(5));
      if (StopRaised()) break;
      if (m_nSeek >= 0) {
        k = m_nSeek;
        m_nSeek = -1;
        discontinuity = true;
        twice = m_bTwice;
      }
    }
    if (k >= m_nCount) {
      m_Delivery.pEndFlag->store(true);
      // A file at its end stays open until the stop (or a seek back).
      std::unique_lock<std::mutex> lock(m_Mutex);
      while (m_nSeek < 0 && !StopRaised()) m_Changed.wait_for(lock, std::chrono::milliseconds(5));
      if (StopRaised()) break;
      continue;
    }
    frame = CodedFrame(k);
    TMediaFrameNotice notice = FileFrameNotice(frame.data(), k, &header);
    notice.bDiscontinuity = discontinuity;
    m_Delivery.pOwnerCallback(m_Delivery.pContext, MEDIA_NOTIFY_FRAME, &sender, &notice);
    if (twice) m_Delivery.pOwnerCallback(m_Delivery.pContext, MEDIA_NOTIFY_FRAME, &sender, &notice);
    m_nHandedOn.fetch_add(1);
    ++k;
  }
  m_nRunsEnded.fetch_add(1);
  return true;
}

// A file's reader whose first reading breaks off after `failAfter` frames
// (a server that dropped the transfer): no end of file is raised, and Run
// answers false. Asked to read again, it reads from the position a seek
// stored (through the request the seek hands the engine) to the end, and
// stays open there until the stop.
class TDroppedReader final : public Zarn::IChannelReader {
 public:
  TDroppedReader(int count, int failAfter) : m_nCount(count), m_nFailAfter(failAfter) {}
  bool SetSource(int, const TMediaSource&) override { return true; }
  void SetDelivery(const ReadStream::TReaderDelivery& delivery) override { m_Delivery = delivery; }
  bool Run() override {
    const bool first = m_nRuns.fetch_add(1) == 0;
    const int from = first ? 0 : m_nStart.load();
    const int end = first ? m_nFailAfter : m_nCount;
    std::vector<std::uint8_t> frame;
    Dib::TBitmapInfoHeader header{};
    const TMediaSender sender{m_Delivery.nProcId, m_Delivery.eSenderKind, m_Delivery.ePurpose,
                              m_Delivery.pContext};
    for (int k = from; k < end && !m_Delivery.pStopFlag->load(); ++k) {
      frame = CodedFrame(k);
      TMediaFrameNotice notice = FileFrameNotice(frame.data(), k, &header);
      notice.bDiscontinuity = k == from && !first;
      if (!first && k == from) m_nRereadFrom.store(k);
      m_Delivery.pOwnerCallback(m_Delivery.pContext, MEDIA_NOTIFY_FRAME, &sender, &notice);
      if (!first) m_nRereadFrames.fetch_add(1);
    }
    if (first) return false;  // the transfer broke off
    m_Delivery.pEndFlag->store(true);
    while (!m_Delivery.pStopFlag->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
  }
  void Pause() override {}
  void Resume() override {}
  void Stop() override {}
  std::int32_t GetFirstFrame() const override { return 0; }
  std::int32_t GetFrameLimit() const override { return 0; }
  std::atomic<int> m_nStart{0};
  std::atomic<int> m_nRuns{0};
  // The first frame and the count of frames handed on by the runs after
  // the first.
  std::atomic<int> m_nRereadFrom{-1};
  std::atomic<int> m_nRereadFrames{0};

 private:
  const int m_nCount;
  const int m_nFailAfter;
  ReadStream::TReaderDelivery m_Delivery;
};

std::vector<int> Range(int first, int end) {
  std::vector<int> v(static_cast<std::size_t>(std::max(0, end - first)));
  std::iota(v.begin(), v.end(), first);
  return v;
}

class SeekTest : public EngineTest {
 protected:
  // The session ends before the stand-in readers go (also after a failed
  // check left it running).
  ~SeekTest() override { BoundedShutdown(); }
  // A media-graph channel of `count` frames (their pictures are checked:
  // at most kCodedFrames).
  TGraphReader& OpenGraph(int channel, int count) {
    EXPECT_LE(count, kCodedFrames);
    TMediaSource source = YuvSource(File("unused.avi"));
    source.eFileFormat = FF_AVI;
    source.eStreamType = ST_AVI;
    owner.m_Config.source[channel] = source;
    graphs[channel] = std::make_unique<TGraphReader>(count);
    owner.m_pReader[channel] = graphs[channel].get();
    return *graphs[channel];
  }
  // The channel-0 frame the engine stores as shown and the owner has also
  // heard of (the number is stored just before the owner is told).
  bool ShownAndTold(int frame) const {
    if (engine.m_Channel[0].nShownFrame.load() != frame) return false;
    const std::vector<int> shown = ShownSince(0);
    return !shown.empty() && shown.back() == frame;
  }
  // Frames shown on channel 0 from index `mark` of the owner's record on.
  std::vector<int> ShownSince(std::size_t mark) const {
    std::vector<int> frames;
    const std::vector<TShown> shown = owner.Shown();
    for (std::size_t i = mark; i < shown.size(); ++i)
      if (shown[i].channel == 0) frames.push_back(shown[i].frameNumber);
    return frames;
  }
  int Replay(std::atomic<bool>& flag) {
    flag.store(true);
    EXPECT_TRUE(WaitFor([&] { return engine.ReplayRequestsDone(); }, std::chrono::seconds(5)));
    const int shown = engine.m_Channel[0].nShownFrame.load();
    EXPECT_EQ(DecodePort(owner.m_Ports, 0), shown);
    return shown;
  }
  void Stop() {
    engine.StopPlaying();
    ASSERT_TRUE(WaitForSessionEnd());
    engine.Shutdown();
    for (const TShown& shown : owner.Shown()) EXPECT_EQ(shown.picture, shown.frameNumber);
    EXPECT_TRUE(sink.Texts().empty());
  }

  platform::TRecordingMessageSink sink;
  platform::TScopedMessageSink scope{&sink};
  std::unique_ptr<TGraphReader> graphs[4];
  std::unique_ptr<TDroppedReader> dropped;
};

TEST_F(SeekTest, ARunningSeekShowsTheTargetNextAndThenPlaysOnFromIt) {
  for (const int target : {200, 5}) {  // forwards, then backwards
    SCOPED_TRACE(target);
    TGraphReader& graph = OpenGraph(0, kCodedFrames);
    ASSERT_TRUE(engine.StartPlaying());
    ASSERT_TRUE(WaitFor([&] { return owner.ShownFrames(0).size() >= 40; }));
    engine.FlushChannel(0);
    const std::size_t mark = owner.Shown().size();
    graph.Seek(target);
    ASSERT_TRUE(WaitFor([&] { return ShownSince(mark).size() >= 40; }))
        << "no frame came after the seek; shown " << ShownSince(mark).size();
    // Before the seek: 0, 1, 2, ... without a gap; after it: the target
    // first, then every frame after it in order.
    const std::vector<int> before = owner.ShownFrames(0);
    EXPECT_EQ(std::vector<int>(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(mark)),
              Range(0, static_cast<int>(mark)));
    const std::vector<int> after = ShownSince(mark);
    EXPECT_EQ(after, Range(target, target + static_cast<int>(after.size())));
    Stop();
    owner.ClearShown();
  }
}

TEST_F(SeekTest, ASeekReleasesAProducerWaitingForRoomAndDropsItsFrame) {
  TGraphReader& graph = OpenGraph(0, kCodedFrames);
  engine.m_Dpb.m_nFrameCapacity = 60;
  ASSERT_TRUE(engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return !owner.ShownFrames(0).empty(); }));
  engine.PausePlaying();
  // A paused graph hands nothing on; played on while the pacing thread is
  // paused, it fills the buffer and waits for room.
  graph.Resume();
  ASSERT_TRUE(WaitFor([&] { return engine.m_Dpb.FreeSpaceWaiters(0) == 1; }));
  const int handedOn = graph.m_nHandedOn.load();
  engine.FlushChannel(0);
  // The wait for room ends at once: a wait meant to end on the flush.
  EXPECT_TRUE(WaitFor([&] { return engine.m_Dpb.FreeSpaceWaiters(0) == 0; }, std::chrono::seconds(2)));
  graph.Pause();
  graph.Seek(150);
  // Paused: the target is shown as soon as it is stored.
  ASSERT_TRUE(WaitFor([&] { return ShownAndTold(150); }))
      << "shown " << engine.m_Channel[0].nShownFrame.load();
  EXPECT_EQ(DecodePort(owner.m_Ports, 0), 150);
  EXPECT_GT(graph.m_nHandedOn.load(), handedOn);
  const std::size_t mark = owner.Shown().size();
  ASSERT_TRUE(engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return ShownSince(mark).size() >= 20; }));
  const std::vector<int> after = ShownSince(mark);
  EXPECT_EQ(after, Range(151, 151 + static_cast<int>(after.size())));
  Stop();
}

TEST_F(SeekTest, APausedSeekShowsItsTargetAtOnceAndPlayGoesOnFromIt) {
  TGraphReader& graph = OpenGraph(0, 200);
  ASSERT_TRUE(engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return owner.ShownFrames(0).size() >= 10; }));
  engine.PausePlaying();
  // Frames handed on before the pause are cached and not shown yet.
  ASSERT_TRUE(WaitFor([&] {
    const int before = graph.m_nHandedOn.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return graph.m_nHandedOn.load() == before;
  }));
  engine.FlushChannel(0);
  graph.Seek(120);
  ASSERT_TRUE(WaitFor([&] { return ShownAndTold(120); }))
      << "shown " << engine.m_Channel[0].nShownFrame.load();
  EXPECT_EQ(DecodePort(owner.m_Ports, 0), 120);
  EXPECT_TRUE(engine.IsPaused());
  // The replay window holds the target alone: first and last are the target.
  EXPECT_EQ(Replay(engine.m_bGoFirst), 120);
  EXPECT_EQ(Replay(engine.m_bStepPrevious), 120);
  EXPECT_EQ(Replay(engine.m_bGoLast), 120);

  const std::size_t mark = owner.Shown().size();
  ASSERT_TRUE(engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return ShownSince(mark).size() >= 30; }));
  const std::vector<int> after = ShownSince(mark);
  EXPECT_EQ(after, Range(121, 121 + static_cast<int>(after.size())));
  // Played on past the target, the replay window holds no frame from
  // before it, however far back it is walked.
  engine.PausePlaying();
  EXPECT_GE(Replay(engine.m_bGoFirst), 120);
  for (int step = 0; step < 40; ++step) EXPECT_GE(Replay(engine.m_bStepPrevious), 120);
  Stop();
}

TEST_F(SeekTest, TheFrameRangeIsJudgedByTheFileIndexAcrossSeeks) {
  TGraphReader& graph = OpenGraph(0, 200);
  graph.SetFrameRange(10, 60);
  ASSERT_TRUE(engine.StartPlaying());
  ASSERT_TRUE(
      WaitFor([&] { return engine.m_Channel[0].gate.Waiters() == 1 && owner.ShownFrames(0).size() == 50; }));
  EXPECT_EQ(owner.ShownFrames(0), Range(10, 60));
  // Held at frame 60. A seek back releases the producer, drops its frame,
  // and plays 20..59 again up to the limit.
  engine.FlushChannel(0);
  graph.Seek(20);
  ASSERT_TRUE(WaitFor([&] {
    return engine.m_Channel[0].gate.Waiters() == 1 && owner.ShownFrames(0).size() == 90;
  })) << "shown "
      << owner.ShownFrames(0).size();
  const std::vector<int> shown = owner.ShownFrames(0);
  EXPECT_EQ(std::vector<int>(shown.begin() + 50, shown.end()), Range(20, 60));
  // A seek before the first frame: the frames before it are counted, not stored.
  engine.FlushChannel(0);
  graph.Seek(4);
  ASSERT_TRUE(WaitFor([&] { return owner.ShownFrames(0).size() == 140; }));
  const std::vector<int> again = owner.ShownFrames(0);
  EXPECT_EQ(std::vector<int>(again.begin() + 90, again.end()), Range(10, 60));
  Stop();
}

// The oldest frame held, not the one oldest when the last frame was shown:
// the producer goes on filling slots after the pause.
TEST_F(SeekTest, FirstShowsTheOldestFrameTheBufferHoldsNow) {
  TFileReader& reader = OpenYuv(0, 200);
  reader.SetFrameRange(0, 45);
  ASSERT_TRUE(engine.StartPlaying());
  ASSERT_TRUE(
      WaitFor([&] { return engine.m_Channel[0].gate.Waiters() == 1 && owner.ShownFrames(0).size() == 45; }));
  engine.PausePlaying();
  // Let the producer go on while paused: it fills the rest of its scene and
  // then waits for room.
  reader.SetFrameRange(0, 0);
  engine.m_Channel[0].gate.Pulse();
  ASSERT_TRUE(WaitFor([&] { return engine.m_Dpb.FreeSpaceWaiters(0) == 1; }));
  // The 31 slots hold the last 31 frames stored.
  const int newest = engine.m_Channel[0].nFrameCount.load() - 1;
  ASSERT_EQ(newest, 59);
  EXPECT_EQ(Replay(engine.m_bGoFirst), newest - 30);
  // Previous from the oldest wraps to the newest; Last is the frame shown last.
  EXPECT_EQ(Replay(engine.m_bStepPrevious), newest);
  EXPECT_EQ(Replay(engine.m_bGoLast), 44);
  EXPECT_EQ(Replay(engine.m_bStepNext), 45);
  Stop();
}

// Once a seek's call has returned true, every picture the channel's port
// shows is the seek's target or a frame after it, each once: also when a
// delivery step (or, paused, a replay step) was converting a picture from
// before the seek when it came, so that the seek went to the worker, and
// when the graph hands its target on twice. The port's pictures are
// watched, not the engine's own record of what it showed.
struct TSeekWhileShowingCase {
  const char* name;
  bool paused;
  bool stepBusy;  // a step is converting a picture when the seek comes
  bool twice;     // the graph hands the target on twice
};

class SeekWhileShowingTest : public SeekTest, public ::testing::WithParamInterface<TSeekWhileShowingCase> {};

TEST_P(SeekWhileShowingTest, AfterTheCallOnlyTheTargetAndItsFollowersAreShownEachOnce) {
  const TSeekWhileShowingCase c = GetParam();
  TGraphReader& graph = OpenGraph(0, kCodedFrames);
  ASSERT_TRUE(engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return owner.ShownFrames(0).size() >= 20; }));
  if (c.paused) {
    engine.PausePlaying();
    const std::uint64_t rounds = engine.m_nPaceRounds.load();
    ASSERT_TRUE(WaitFor([&] { return engine.m_nPaceRounds.load() > rounds; }));
  }
  const int target = 10;  // before everything shown so far
  VideoPort::CVideoPort& port = owner.m_Ports.Port(0);
  std::mutex seenMutex;
  std::vector<int> seen;
  std::atomic<bool> returned{false};
  port.SetSwapObserver([&](const VideoPort::TPicture& front) {
    if (!returned.load() || !front) return;
    const int number = DecodePicture(*front);
    std::lock_guard<std::mutex> lock(seenMutex);
    seen.push_back(number);
  });
  const auto Seen = [&] {
    std::lock_guard<std::mutex> lock(seenMutex);
    return seen;
  };

  // The port held by a writer of the test's own: a step of the channel
  // that reaches its picture waits inside its conversion, holding the
  // channel's step lock.
  std::mutex holdMutex;
  std::condition_variable holdWake;
  bool entered = false, release = false;
  std::thread holder;
  if (c.stepBusy) {
    holder = std::thread([&] {
      bool sizeChanged = false;
      port.WriteFrame(
          kWidth, kHeight,
          [&](TFrameBuffer&) {
            std::unique_lock<std::mutex> lock(holdMutex);
            entered = true;
            holdWake.notify_all();
            holdWake.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
            return false;  // the front stays
          },
          &sizeChanged);
    });
    {
      std::unique_lock<std::mutex> lock(holdMutex);
      ASSERT_TRUE(holdWake.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
    }
    if (c.paused) engine.AskStep(false);  // a replay step, held in its conversion
    std::mutex& step = engine.m_Channel[0].stepMutex;
    EXPECT_TRUE(WaitFor([&] {
      if (!step.try_lock()) return true;
      step.unlock();
      return false;
    })) << "no step of the channel came to its picture";
  }
  const auto seek = [&] {
    graph.Seek(target, c.twice);
    return true;
  };
  const bool sought = engine.SeekPlayingChannel(0, seek, [] {});
  returned.store(true);
  if (holder.joinable()) {
    {
      std::lock_guard<std::mutex> lock(holdMutex);
      release = true;
    }
    holdWake.notify_all();
    holder.join();
  }
  ASSERT_TRUE(sought);
  const std::size_t want = c.paused ? 1 : 6;
  ASSERT_TRUE(WaitFor([&] { return Seen().size() >= want; })) << ::testing::PrintToString(Seen());
  if (c.paused) {
    // Nothing more while paused once the target is on show.
    ASSERT_TRUE(WaitFor([&] { return engine.ReplayRequestsDone(); }));
    ASSERT_TRUE(WaitFor([&] { return ShownAndTold(target); }));
  }
  engine.StopPlaying();
  ASSERT_TRUE(WaitForSessionEnd());
  port.SetSwapObserver(nullptr);
  const std::vector<int> after = Seen();
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.front(), target) << ::testing::PrintToString(after);
  if (c.paused) {
    EXPECT_EQ(after, std::vector<int>{target});
  }
  for (std::size_t i = 1; i < after.size(); ++i)
    EXPECT_GT(after[i], after[i - 1]) << ::testing::PrintToString(after);
  Stop();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeekWhileShowingTest,
    ::testing::Values(TSeekWhileShowingCase{"running_step_converting", false, true, false},
                      TSeekWhileShowingCase{"paused_replay_step_converting", true, true, false},
                      TSeekWhileShowingCase{"running_target_handed_on_twice", false, false, true},
                      TSeekWhileShowingCase{"paused_target_handed_on_twice", true, false, true}),
    [](const ::testing::TestParamInfo<TSeekWhileShowingCase>& info) { return info.param.name; });

// Replay by frames over two channels whose buffers a paused seek of the
// second one forced apart: every replay state shows one index on both
// channels, or the info line names the channel that cannot follow
// (channel 2) and the primary steps on alone. A second paused seek into
// the primary's frames brings them together again: then every state is in
// step and the info line clear.
TEST_F(SeekTest, ReplayByFramesOverBuffersASeekForcedApartKeepsInStepOrNamesTheChannel) {
  owner.m_Config.nSyncMode = Zarn::SYNC_BY_FRAMES;
  TGraphReader& first = OpenGraph(0, kCodedFrames);
  TGraphReader& second = OpenGraph(1, kCodedFrames);
  static_cast<void>(first);
  PlayChannels({0, 1});
  engine.m_Channel[1].bReplayEnable.store(true);
  ASSERT_TRUE(engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] {
    return engine.m_Channel[0].nShownFrame.load() >= 20 && engine.m_Channel[1].nShownFrame.load() >= 20;
  }));
  engine.PausePlaying();
  const std::uint64_t rounds = engine.m_nPaceRounds.load();
  ASSERT_TRUE(WaitFor([&] { return engine.m_nPaceRounds.load() > rounds; }));
  const int primaryAtPause = engine.m_Channel[0].nShownFrame.load();

  const auto Shows = [&](int channel) { return engine.m_Channel[channel].nShownFrame.load(); };
  const auto pausedSeek = [&](int target) {
    ASSERT_TRUE(engine.SeekPlayingChannel(
        1,
        [&second, target] {
          second.Seek(target);
          return true;
        },
        [] {}));
    ASSERT_TRUE(WaitFor([&] { return Shows(1) == target && DecodePort(owner.m_Ports, 1) == target; }))
        << "channel 2 shows " << Shows(1);
  };
  // In step (one index, the info line clear) or apart with channel 2 named
  // and channel 1 not; the pictures are the frames the counters name.
  int apart = 0, together = 0;
  const auto check = [&](const char* step, bool expectTogether) {
    SCOPED_TRACE(step);
    const int a = Shows(0), b = Shows(1);
    EXPECT_EQ(DecodePort(owner.m_Ports, 0), a);
    EXPECT_EQ(DecodePort(owner.m_Ports, 1), b);
    const std::string status = engine.StatusText();
    if (a == b) {
      ++together;
      EXPECT_EQ(status, "");
    } else {
      ++apart;
      EXPECT_NE(status.find("Channel 2"), std::string::npos) << a << " / " << b << ": " << status;
      EXPECT_EQ(status.find("Channel 1"), std::string::npos) << status;
    }
    EXPECT_EQ(a == b, expectTogether) << a << " / " << b << ": " << status;
  };
  const auto replay = [&](std::atomic<bool>& request) {
    request.store(true);
    ASSERT_TRUE(WaitFor([&] { return engine.ReplayRequestsDone(); }));
  };

  // Channel 2 holds frame 200 alone, channel 1 frames up to the pause.
  pausedSeek(200);
  replay(engine.m_bGoFirst);
  check("first, apart", false);
  replay(engine.m_bStepNext);
  check("next, apart", false);
  replay(engine.m_bGoLast);
  check("last, apart", false);
  EXPECT_EQ(Shows(0), primaryAtPause);
  replay(engine.m_bStepPrevious);
  check("previous, apart", false);
  EXPECT_EQ(Shows(1), 200);

  // Channel 2 now holds alone the frame channel 1 showed last (which it
  // holds: Last showed it above).
  const int shared = primaryAtPause;
  pausedSeek(shared);
  replay(engine.m_bGoFirst);
  check("first, together", true);
  EXPECT_EQ(Shows(0), shared);
  replay(engine.m_bStepNext);
  check("next, together", true);
  replay(engine.m_bGoLast);
  check("last, together", true);
  replay(engine.m_bStepPrevious);
  check("previous, together", true);
  EXPECT_EQ(apart, 4);
  EXPECT_EQ(together, 4);
  Stop();
}

// A file whose reading broke off is still there: a seek made after it (the
// reader has no session left to seek) is answered true, playing or paused,
// on the UI thread or through the seek worker (a delivery step that keeps
// the flush waiting), and reads the file again from the seek's position,
// whose frame is shown next; the log names the channel whose reading broke
// off.
struct TBrokeOffCase {
  const char* name;
  bool paused;
  bool stepBusy;  // a delivery step holds the channel when the seek comes
};

class SeekAfterBrokenReadingTest : public SeekTest, public ::testing::WithParamInterface<TBrokeOffCase> {};

TEST_P(SeekAfterBrokenReadingTest, ASeekReadsTheFileAgainFromThereAndShowsItsFrame) {
  const TBrokeOffCase c = GetParam();
  platform::TRecordingLogSink log;
  const platform::TScopedLogSink logScope(&log);
  platform::ClearLogRepeats();
  TMediaSource source = YuvSource(File("unused.avi"));
  source.eFileFormat = FF_AVI;
  source.eStreamType = ST_AVI;
  owner.m_Config.source[0] = source;
  dropped = std::make_unique<TDroppedReader>(120, 30);
  TDroppedReader& reader = *dropped;
  owner.m_pReader[0] = &reader;
  // A second channel, held at its end, keeps the session going meanwhile;
  // each channel keeps to its own pace.
  OpenYuv(1, 40, true);
  PlayChannels({0, 1});
  owner.m_Config.nSyncMode = Zarn::SYNC_NONE;
  ASSERT_TRUE(engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return owner.ShownFrames(0).size() == 30 && engine.m_Channel[0].bSourceEnded; }))
      << "shown " << owner.ShownFrames(0).size();
  if (c.paused) engine.PausePlaying();
  const auto seek = [] { return false; };  // no session left to seek
  const auto request = [&reader] { reader.m_nStart.store(80); };
  const std::size_t mark = owner.Shown().size();
  {
    // A delivery step of the channel under way: the seek goes to the worker.
    std::unique_lock<std::mutex> step(engine.m_Channel[0].stepMutex, std::defer_lock);
    if (c.stepBusy) step.lock();
    ASSERT_TRUE(engine.SeekPlayingChannel(0, seek, request));
  }
  // The file is read again, from the frame the seek asked for, which is
  // the next one shown (at once while paused).
  ASSERT_TRUE(WaitFor([&] { return !ShownSince(mark).empty(); }))
      << "runs " << reader.m_nRuns.load() << ", frames read again " << reader.m_nRereadFrames.load()
      << ", shown " << engine.m_Channel[0].nShownFrame.load();
  EXPECT_EQ(ShownSince(mark).front(), 80);
  if (c.paused) {
    EXPECT_TRUE(WaitFor([&] { return ShownAndTold(80); }));
    EXPECT_EQ(ShownSince(mark), std::vector<int>{80});
  }
  EXPECT_EQ(reader.m_nRereadFrom.load(), 80);
  EXPECT_EQ(reader.m_nRuns.load(), 2);
  const std::vector<std::string> lines = log.Lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("Channel 1") != std::string::npos;
  })) << ::testing::PrintToString(lines);
  Stop();
}

INSTANTIATE_TEST_SUITE_P(States, SeekAfterBrokenReadingTest,
                         ::testing::Values(TBrokeOffCase{"running", false, false},
                                           TBrokeOffCase{"paused", true, false},
                                           TBrokeOffCase{"running_step_busy", false, true},
                                           TBrokeOffCase{"paused_step_busy", true, true}),
                         [](const ::testing::TestParamInfo<TBrokeOffCase>& info) { return info.param.name; });

// A channel whose process has ended for good (a device's reading that
// ended: there is no file to read again) while the session goes on: a seek
// of it is refused, on the UI thread and when a delivery step sends it to
// the seek worker alike; it is never answered true and then lost. The
// session is not ending, so the document keeps nothing for its end.
class SeekAfterProcessEndedTest : public SeekTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SeekAfterProcessEndedTest, ASeekIsRefusedWhetherOrNotADeliveryStepHoldsTheChannel) {
  const bool stepBusy = GetParam();
  TMediaSource source = YuvSource(File("unused.avi"));
  source.eFileFormat = FF_AVI;
  source.eStreamType = ST_SYSTEM_DEVICE;
  owner.m_Config.source[0] = source;
  dropped = std::make_unique<TDroppedReader>(120, 30);
  owner.m_pReader[0] = dropped.get();
  OpenYuv(1, 40, true);
  PlayChannels({0, 1});
  owner.m_Config.nSyncMode = Zarn::SYNC_NONE;
  ASSERT_TRUE(engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] {
    return owner.ShownFrames(0).size() == 30 && engine.m_Channel[0].bSourceEnded &&
           !engine.m_Channel[0].bSlotRunning;
  })) << "shown "
      << owner.ShownFrames(0).size();
  const auto seek = [] { return false; };  // the device has no session left
  {
    std::unique_lock<std::mutex> step(engine.m_Channel[0].stepMutex, std::defer_lock);
    if (stepBusy) step.lock();
    EXPECT_FALSE(engine.SeekPlayingChannel(0, seek, [] {}));
  }
  EXPECT_FALSE(engine.SessionEnding());
  EXPECT_EQ(dropped->m_nRuns.load(), 1);
  EXPECT_TRUE(engine.IsRunning());
  Stop();
}

INSTANTIATE_TEST_SUITE_P(DeliveryStep, SeekAfterProcessEndedTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("step_busy") : std::string("step_free");
                         });

}  // namespace
}  // namespace engine_test
