// Navigate > Stop while a channel plays, with the reader ahead of the
// picture (frames read into the cache that were not shown yet). After the
// Stop the pane and the counter stay on the frame shown at the Stop: the
// frames read ahead are dropped, never painted or counted. The next Play
// starts a new session from the source's start frame and shows every frame
// in order from there.
//
// Channel 1 plays a raw YUV file, an MP4 file or a folder of PNG pictures,
// whose every picture shows its own index; channel 2 holds a second clip
// that does not play.

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "document/doc_settings.h"
#include "tests/document/seek_fixture.h"

using namespace ZarnTypes;
using namespace tovrin_test_media;
using doc_test::RunUntil;

namespace stop_holds_test {

namespace fs = std::filesystem;

constexpr int kChannel = 0;
constexpr int kQuietChannel = 1;       // open, not enabled for playing
constexpr std::size_t kStopAfter = 5;  // frames shown before the Stop
constexpr std::size_t kReplayed = 12;  // frames of the next session looked at
constexpr auto kWatch = std::chrono::seconds(3);

enum class TSource { RawYuv, Mp4, PngFolder };

struct TCase {
  const char* name;
  TSource source;
  std::int32_t cache;    // frames the buffer holds
  std::int32_t delayMs;  // before the first paced frame
};

std::string Joined(const std::vector<int>& indices) {
  std::ostringstream out;
  for (std::size_t i = 0; i < indices.size(); ++i) out << (i ? " " : "") << indices[i];
  return out.str();
}

// A folder of the counter pictures as grey PNG files, "f000.png" on.
fs::path PngFolder(const fs::path& folder, int frames) {
  fs::create_directories(folder);
  constexpr int w = 320, h = 240;
  for (int k = 0; k < frames; ++k) {
    const std::vector<std::uint8_t> i420 = CounterPictureI420(k, w, h);
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < w; ++x) {
        const int v = i420[static_cast<std::size_t>(y * w + x)];
        row[x] = qRgb(v, v, v);
      }
    }
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.png", k);
    if (!image.save(QString::fromStdString((folder / name).string()), "PNG")) return {};
  }
  return folder / "f000.png";
}

class StopHoldsFrameTest : public seek_test::TSeekDocumentTest, public ::testing::WithParamInterface<TCase> {
 protected:
  StopHoldsFrameTest() {
    const TCase& c = GetParam();
    doc.m_Engine.m_Dpb.m_nFrameCapacity = c.cache;
    doc.ch_nDecoderVideoOutDelay = c.delayMs;
    doc.ch_nDecoderVideoOutPeriod = 20;
    doc.Settings().m_YuvOpen.nFormat =
        ComposeYuvFileFormat(YUV_STD_BT601, YUV_LAYOUT_420_CENTRED, YUV_RANGE_16_235_240);
    doc.Settings().m_YuvOpen.nWidth = 320;
    doc.Settings().m_YuvOpen.nHeight = 240;
  }
  fs::path SourceOf(TSource source) {
    switch (source) {
      case TSource::RawYuv: return CounterFile(TCounterFormat::RAW_YUV).path;
      case TSource::Mp4: return CounterFile(TCounterFormat::MP4_H264).path;
      case TSource::PngFolder: return PngFolder(dir / "png", kCounterFrames);
    }
    return {};
  }
  void Stop() {
    ASSERT_TRUE(doc.OnCmdMsg(shell::ID_NAVIGATE_STOP, platform::qt::TCmdCode::Command, nullptr));
  }
};

TEST_P(StopHoldsFrameTest, TheFrameShownAtTheStopStaysAndTheNextPlayStartsAtTheStartFrame) {
  const TCase& c = GetParam();
  const fs::path path = SourceOf(c.source);
  ASSERT_FALSE(path.empty()) << "could not make the clip";
  ASSERT_TRUE(doc.OpenSource(path.string(), kChannel));
  ASSERT_TRUE(doc.OpenSource(CounterFile(TCounterFormat::RAW_YUV).path.string(), kQuietChannel));
  doc.EngineChannel(kQuietChannel).bPlayEnable = false;
  ASSERT_TRUE(RunUntil([&] { return Shown(kChannel) == 0; })) << Shown(kChannel);

  seek_test::TShownPictures shown(doc, {kChannel, kQuietChannel});
  PlayOrPause();
  ASSERT_TRUE(doc.m_Engine.IsRunning());
  // The Stop comes once the reader is ahead of the picture by a few frames:
  // the first paced frame waits for `delayMs`, but a decoder slowed down by
  // a busy machine may not have read ahead by then, and the pictures catch
  // up with it.
  const auto read = [&] { return doc.m_Engine.m_Channel[kChannel].nFrameCount.load(); };
  ASSERT_TRUE(RunUntil([&] {
    return shown.Of(kChannel).size() >= kStopAfter && read() > Shown(kChannel) + 3;
  })) << Joined(shown.Of(kChannel))
      << "; read " << read();
  Stop();
  // The picture a pacing round was drawing at the Stop may still come.
  const std::vector<int> atStop = shown.Of(kChannel, 0, true);
  ASSERT_TRUE(RunUntil([&] { return !doc.m_Engine.IsRunning(); })) << "the session did not end";
  // The reader was ahead of the picture: the cache held frames not shown.
  const int readAtEnd = read();

  const auto watchEnd = std::chrono::steady_clock::now() + kWatch;
  RunUntil([&] { return std::chrono::steady_clock::now() >= watchEnd; }, 2000);
  // (The first paced picture is frame 0, which the open showed already.)
  const std::vector<int> first = shown.Of(kChannel, 0, true);
  ASSERT_FALSE(first.empty());
  const int held = first.back();
  // Every frame from the first on, in order, and at most the one picture in
  // flight after the Stop.
  for (std::size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], static_cast<int>(i)) << Joined(first);
  EXPECT_LE(first.size(), atStop.size() + 1) << "shown after the Stop: " << Joined(first);
  EXPECT_GT(readAtEnd, held + 1) << "the reader was not ahead of the picture";
  EXPECT_EQ(Shown(kChannel), held);
  EXPECT_EQ(Counter(kChannel), held);
  // The channel that does not play keeps the picture its open showed.
  EXPECT_EQ(Shown(kQuietChannel), 0) << Joined(shown.Of(kQuietChannel));

  // The next Play: a new session from the start frame, every frame in order.
  const std::size_t from = shown.All().size();
  PlayOrPause();
  ASSERT_TRUE(doc.m_Engine.IsRunning());
  ASSERT_TRUE(RunUntil([&] { return shown.Of(kChannel, from).size() >= kReplayed; }))
      << Joined(shown.Of(kChannel, from));
  Stop();
  ASSERT_TRUE(RunUntil([&] { return !doc.m_Engine.IsRunning(); })) << "the session did not end";
  const std::vector<int> second = shown.Of(kChannel, from, true);
  for (std::size_t i = 0; i < second.size(); ++i) ASSERT_EQ(second[i], static_cast<int>(i)) << Joined(second);
  EXPECT_EQ(Shown(kChannel), second.back());
  EXPECT_EQ(Counter(kChannel), second.back());
}

const TCase kCases[] = {
    {"raw_yuv", TSource::RawYuv, kCounterFrames + 30, 0},
    {"raw_yuv_delayed_default_cache", TSource::RawYuv, 30, 1000},
    {"raw_yuv_delayed", TSource::RawYuv, kCounterFrames + 30, 1000},
    {"mp4_delayed", TSource::Mp4, kCounterFrames + 30, 1000},
    {"png_folder_delayed", TSource::PngFolder, kCounterFrames + 30, 1000},
};

INSTANTIATE_TEST_SUITE_P(Sources, StopHoldsFrameTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCase>& info) { return info.param.name; });

}  // namespace stop_holds_test
