// Seeks of a playing media channel made before and after the channel's
// reader has read its file to the end, for every container the program
// reads through the media graph, running and paused. The reader reads ahead
// of the picture: at a tenth of the play speed, with a cache that holds the
// whole file, it has read the file to its end while the picture is still at
// its first frames. Whatever the reader's state, a seek answered true lands:
// the picture shows the frame nearest the share of the file asked for, the
// counter names it, and, playing, the frame after it follows.

#include <QApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "document/zarn_doc.h"
#include "document_fixture.h"
#include "io/dshow/media_session.h"
#include "open_fixture.h"
#include "shell/command_ids.h"
#include "tests/support/media/counter_fixtures.h"
#include "tests/support/message_fixture.h"

using namespace ZarnTypes;
using namespace tovrin_test_media;
using doc_test::RunUntil;
using doc_test::TDocumentWindow;
namespace pq = platform::qt;

namespace seek_after_end_test {

const bool kSilentSound = [] {
  setenv("TOVRIN_AUDIO_SINK", "fakesink", 1);
  return true;
}();

constexpr int kChannel = 0;
constexpr int kPercent = 40;  // the share of the file sought
constexpr int kSlowSpeed = 10;

enum class TReader { Streaming, ReadToEnd };
enum class TPlay { Running, Paused };

int IndexOf(const VideoPort::TPicture& picture) {
  if (!picture || picture->BitCount() != 32) return -1;
  const int w = picture->Width(), h = picture->Height();
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    std::memcpy(rows.data() + static_cast<std::size_t>(y) * w * 4, picture->RowFromTop(y),
                static_cast<std::size_t>(w) * 4);
  return ReadCounter(rows.data(), w, h, 32, w * 4, false);
}

// Every picture the channel's port shows, in order.
class TPictures {
 public:
  explicit TPictures(VideoPort::CVideoPort& port) : m_Port(port) {
    m_Port.SetSwapObserver([this](const VideoPort::TPicture& front) {
      const int index = IndexOf(front);
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_Shown.push_back(index);
    });
  }
  ~TPictures() { m_Port.SetSwapObserver(nullptr); }
  std::vector<int> From(std::size_t from) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return from < m_Shown.size()
               ? std::vector<int>(m_Shown.begin() + static_cast<std::ptrdiff_t>(from), m_Shown.end())
               : std::vector<int>{};
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Shown.size();
  }

 private:
  VideoPort::CVideoPort& m_Port;
  std::mutex m_Mutex;
  std::vector<int> m_Shown;
};

using TCase = std::tuple<TCounterFormat, TReader, TPlay>;

class SeekAfterReadEndTest : public tovrin_test::TRecordedMessagesTest,
                             public ::testing::WithParamInterface<TCase> {
 protected:
  SeekAfterReadEndTest() {
    DShowMgr::UseMediaGraph();
    doc.ch_nDecoderVideoOutDelay = 0;
    doc.ch_nDecoderVideoOutPeriod = 20;
    // The cache holds every frame of the file: the reader is never held
    // back by the picture.
    doc.m_Engine.m_Dpb.m_nFrameCapacity = kCounterFrames + 30;
  }
  ~SeekAfterReadEndTest() override {
    if (doc.m_Engine.IsRunning()) {
      doc.m_Engine.StopPlaying();
      RunUntil([this] { return !doc.m_Engine.IsRunning(); });
    }
  }
  int Shown() {
    VideoPort::CVideoPort& port = doc.m_VideoPortHub.Port(kChannel);
    for (;;) {
      std::uint64_t before = 0, after = 0;
      const int index = IndexOf(port.FrontBitmap(before));
      port.FrontBitmap(after);
      if (after == before) return index;
    }
  }
  int Counter() { return doc.m_Engine.m_Channel[kChannel].nShownFrame.load(); }
  void PlayOrPause() {
    ASSERT_TRUE(doc.OnCmdMsg(shell::ID_NAVIGATE_START_PAUSE, pq::TCmdCode::Command, nullptr));
  }

  open_test::TSettingsApplication app;
  TDocumentWindow w;
  ZarnDoc::CZarnDoc& doc = w.Doc();
};

TEST_P(SeekAfterReadEndTest, ASeekAnsweredTrueShowsTheFrameAskedForAndTheCounterNamesIt) {
  const auto [format, reader, play] = GetParam();
  const TCounterFile file = CounterFile(format);
  ASSERT_FALSE(file.path.empty()) << "could not make the " << CounterFormatName(format) << " file";
  ASSERT_TRUE(doc.OpenSource(file.path.string(), kChannel));
  ASSERT_TRUE(RunUntil([&] { return Shown() == 0; })) << Shown();

  doc.SetPlaySpeed(kSlowSpeed);
  PlayOrPause();
  ASSERT_TRUE(doc.m_Engine.IsRunning());
  // The frame nearest the share asked for, of the frames the file holds or
  // of the duration the session tells (an FLV's times are whole ms).
  const double frames = file.nFrames;
  double told = frames;
  const auto nearest = [&](int index) {
    return std::fabs(index - kPercent / 100.0 * frames) <= 0.5 + 1e-6 ||
           std::fabs(index - kPercent / 100.0 * told) <= 0.5 + 1e-6;
  };

  // The reader streams once its session has opened the file.
  ASSERT_TRUE(RunUntil([&] { return doc.ChannelStreaming(kChannel); }));
  DShowMgr::TMediaProgress progress;
  ASSERT_TRUE(RunUntil([&] {
    return doc.ChannelReader(kChannel).GetPositionAndDuration(&progress) && progress.nDuration > 0;
  }));
  told = static_cast<double>(progress.nDuration) / 1e7 * kCounterFrameRate;
  if (reader == TReader::ReadToEnd) {
    // The reader has read the whole file while the picture is early in it.
    ASSERT_TRUE(RunUntil([&] { return !doc.ChannelStreaming(kChannel); }, 4000));
    ASSERT_TRUE(doc.m_Engine.IsRunning());
  }
  const int before = Shown();
  ASSERT_LT(before, 20) << "the picture is too far on to tell a seek from playing on";
  if (play == TPlay::Paused) {
    PlayOrPause();
    ASSERT_TRUE(doc.m_Engine.IsPaused());
    ASSERT_TRUE(RunUntil([this] { return doc.m_Engine.ReplayRequestsDone(); }));
  }

  TPictures pictures(doc.m_VideoPortHub.Port(kChannel));
  const std::size_t from = pictures.Count();
  ASSERT_TRUE(doc.SeekChannel(kChannel, kPercent, 100));
  // The picture moves to the frame asked for, and the counter names it.
  ASSERT_TRUE(RunUntil([&] { return nearest(Shown()) && Counter() == Shown(); }, 3000))
      << "shows " << Shown() << ", counter " << Counter() << ", after "
      << ::testing::PrintToString(pictures.From(from));
  const int landed = Shown();
  // Nothing from before the seek but the one picture on its way when it
  // was asked for (from the file's first 20 frames), and no frame between
  // that and the one asked for.
  const std::vector<int> shown = pictures.From(from);
  std::size_t landedAt = 0;
  while (landedAt < shown.size() && shown[landedAt] != landed) ++landedAt;
  EXPECT_LE(landedAt, 1u) << ::testing::PrintToString(shown);
  for (std::size_t k = 0; k < shown.size(); ++k)
    if (k > 0 || shown[k] >= 20) {
      EXPECT_GE(shown[k], landed) << ::testing::PrintToString(shown);
    }

  if (play == TPlay::Paused) {
    // Paused, it stays there; playing on, the next frame follows.
    EXPECT_EQ(Shown(), landed);
    PlayOrPause();
  }
  doc.SetPlaySpeed(100);
  ASSERT_TRUE(RunUntil([&] { return Shown() > landed; })) << Shown();
  const std::vector<int> after = pictures.From(from);
  std::size_t i = 0;
  while (i < after.size() && after[i] != landed) ++i;
  ASSERT_LT(i + 1, after.size()) << ::testing::PrintToString(after);
  std::size_t next = i;
  while (next < after.size() && after[next] == landed) ++next;
  ASSERT_LT(next, after.size()) << ::testing::PrintToString(after);
  EXPECT_EQ(after[next], landed + 1) << ::testing::PrintToString(after);
  EXPECT_TRUE(sink.Texts().empty()) << ::testing::PrintToString(sink.Texts());
}

std::vector<TCounterFormat> MediaGraphFormats() {
  std::vector<TCounterFormat> formats;
  for (TCounterFormat f : AllCounterFormats())
    if (f != TCounterFormat::RAW_YUV) formats.push_back(f);
  return formats;
}

INSTANTIATE_TEST_SUITE_P(ContainersReaderPlay, SeekAfterReadEndTest,
                         ::testing::Combine(::testing::ValuesIn(MediaGraphFormats()),
                                            ::testing::Values(TReader::Streaming, TReader::ReadToEnd),
                                            ::testing::Values(TPlay::Running, TPlay::Paused)),
                         [](const ::testing::TestParamInfo<TCase>& info) {
                           return CounterFormatName(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) == TReader::Streaming ? "_streaming"
                                                                                 : "_read_to_end") +
                                  (std::get<2>(info.param) == TPlay::Running ? "_running" : "_paused");
                         });

}  // namespace seek_after_end_test
