// The capture session's rules and its frame path and control, on plain
// threads (no media framework).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "io/dshow/capture/capture_frames.h"
#include "io/dshow/capture/capture_rules.h"

using namespace DVGraph;
using namespace ZarnTypes;
using namespace std::chrono_literals;

namespace {

TEST(CaptureRules, DvSizesChooseResolutionAndVideoSystem) {
  const struct {
    std::int32_t w, h;
    bool bOk;
    std::int32_t nResolution, nSystem;
  } cases[] = {
      {720, 576, true, DV_RES_FULL, DV_SYSTEM_PAL},
      {720, 480, true, DV_RES_FULL, DV_SYSTEM_NTSC},
      {360, 288, true, DV_RES_HALF, DV_SYSTEM_PAL},
      {360, 240, true, DV_RES_HALF, DV_SYSTEM_NTSC},
      {180, 144, true, DV_RES_QUARTER, DV_SYSTEM_PAL},
      {180, 120, true, DV_RES_QUARTER, DV_SYSTEM_NTSC},
      {88, 72, true, DV_RES_DC, DV_SYSTEM_PAL},
      {88, 60, true, DV_RES_DC, DV_SYSTEM_NTSC},
      {640, 480, false, 0, 0},
      {720, 288, false, 0, 0},
      {360, 576, false, 0, 0},
  };
  for (const auto& c : cases) {
    std::int32_t resolution = -7, system = -7;
    EXPECT_EQ(ChooseDvResolution(c.w, c.h, &resolution, &system), c.bOk) << c.w << "x" << c.h;
    if (!c.bOk) {
      EXPECT_EQ(resolution, -7);  // nothing changed
      EXPECT_EQ(system, -7);
      continue;
    }
    EXPECT_EQ(resolution, c.nResolution) << c.w << "x" << c.h;
    EXPECT_EQ(system, c.nSystem) << c.w << "x" << c.h;
    // The size goes back to itself.
    std::int32_t w = 0, h = 0;
    ASSERT_TRUE(DvFrameSize(resolution, system, &w, &h));
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
  std::int32_t w = 5, h = 5;
  EXPECT_FALSE(DvFrameSize(999, DV_SYSTEM_PAL, &w, &h));
  EXPECT_FALSE(DvFrameSize(DV_RES_FULL, 1234, &w, &h));
  EXPECT_EQ(w, 5);
  EXPECT_EQ(DvLowres(DV_RES_FULL), 0);
  EXPECT_EQ(DvLowres(DV_RES_HALF), 1);
  EXPECT_EQ(DvLowres(DV_RES_QUARTER), 2);
  EXPECT_EQ(DvLowres(DV_RES_DC), 2);
  EXPECT_EQ(DvLowres(42), -1);
}

TEST(CaptureRules, GrabFormatsFollowThePurposeAndNeverMisnameTheFrames) {
  const struct {
    std::int32_t nPurpose;
    TPixelFormat eWanted, eNative, eChosen;
  } cases[] = {
      {3, TPixelFormat{0}, PF_RGB32, PF_RGB32},  // a 32-bit device keeps its format
      {3, TPixelFormat{0}, PF_YUY2, PF_RGB24},
      {10, TPixelFormat{0}, PF_RGB32, PF_RGB32},
      {4, TPixelFormat{0}, PF_RGB32, PF_RGB24},
      {6, PF_RGB24, PF_YUY2, PF_RGB24},
      {6, PF_RGB32, PF_RGB24, PF_RGB32},
      // The device's own YUV format is streamed as that format, as announced.
      {6, PF_YUY2, PF_YUY2, PF_YUY2},
      {6, PF_UYVY, PF_UYVY, PF_UYVY},
      {6, PF_YVYU, PF_YUY2, PF_YVYU},
      {6, PF_AYUV, PF_YUY2, PF_AYUV},
      {6, TPixelFormat{0}, PF_YUY2, PF_RGB24},
      // YUYV stores as YUY2 does: it comes as YUY2, and is named so.
      {6, PF_YUYV, PF_YUY2, PF_YUY2},
      // Formats the framework has no name for cannot be delivered.
      {6, TPixelFormat{102}, TPixelFormat{102}, TPixelFormat{0}},
      {9, PF_RGB24, PF_RGB24, TPixelFormat{0}},
  };
  for (const auto& c : cases) {
    const TPixelFormat chosen = ChooseGrabFormat(c.nPurpose, c.eWanted, c.eNative);
    EXPECT_EQ(chosen, c.eChosen) << "purpose " << c.nPurpose << " wanted " << c.eWanted;
    if (chosen != 0) {
      EXPECT_EQ(PixelFormatOfRaw(RawFormatOf(chosen)), chosen);
    }
  }
  EXPECT_EQ(PixelFormatOfRaw("I420"), TPixelFormat{0});
  EXPECT_EQ(RawFormatOf(TPixelFormat{104}), "");
}

TEST(CaptureRules, ALiveSourceIsStalledAfterTwoSecondsOfPlayWithoutAFrame) {
  using std::chrono::milliseconds;
  const CStallWatch::TClock::time_point t0{};
  // Each look: playing, frame count, time; then whether it is stalled and
  // whether this look changed that.
  const struct {
    bool bPlaying;
    std::int64_t nFrames;
    int nMs;
    bool bStalled, bChanged;
  } looks[] = {
      {false, 0, 0, false, false},                                    // stopped: nothing to watch
      {false, 0, 5000, false, false},                                 // however long
      {true, 5, 5000, false, false},                                  // plays: the watch starts
      {true, 5, 6999, false, false},   {true, 5, 7000, true, true},   // two seconds without a frame
      {true, 5, 7500, true, false},    {true, 6, 7600, false, true},  // a frame: no longer stalled
      {true, 6, 9500, false, false},   {true, 6, 9600, true, true},
      {false, 6, 9700, false, true},                                    // paused: not stalled, the watch ends
      {false, 6, 20000, false, false}, {true, 6, 20100, false, false},  // played again: the time runs afresh
      {true, 6, 22000, false, false},  {true, 6, 22100, true, true},
      {true, 0, 22200, false, true},  // a new session's count
  };
  CStallWatch watch;
  for (const auto& look : looks) {
    SCOPED_TRACE(look.nMs);
    EXPECT_EQ(watch.Look(look.bPlaying, look.nFrames, t0 + milliseconds(look.nMs)), look.bChanged);
    EXPECT_EQ(watch.Stalled(), look.bStalled);
  }
  EXPECT_EQ(StalledChannelsText({}), "");
  EXPECT_EQ(StalledChannelsText({1}), "Channel 2: the device has sent no picture for 2 seconds.");
  EXPECT_EQ(StalledChannelsText({0, 2}), "Channels 1, 3: the devices have sent no picture for 2 seconds.");
}

TEST(CaptureRules, AVideoDeviceOfferingDvIsACamcorderWhateverFeedsIt) {
  EXPECT_EQ(VideoDeviceKind(true, true), 3);  // DV before the tuner test
  EXPECT_EQ(VideoDeviceKind(false, true), 5);
  EXPECT_EQ(VideoDeviceKind(false, false), 4);
}

TEST(CaptureRules, SoundInputsAreNumberedAlikeInEveryListedOrder) {
  const std::vector<TAudioInputKey> inputs = {
      {"GstPulseDevice", "Monitor", "p1"},     {"GstPipeWireDevice", "USB Mic", "n2"},
      {"GstPipeWireDevice", "Built-in", "n1"}, {"GstPulseDevice", "Line In", "p2"},
      {"GstPipeWireDevice", "USB Mic", "n0"},  // the same name twice: by id
  };
  const std::vector<std::int32_t> numbers = NumberAudioInputs(inputs);
  EXPECT_EQ(numbers, (std::vector<std::int32_t>{4, 2, 0, 3, 1}));
  std::vector<TAudioInputKey> reversed(inputs.rbegin(), inputs.rend());
  const std::vector<std::int32_t> again = NumberAudioInputs(reversed);
  for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(again[inputs.size() - 1 - i], numbers[i]);
}

TEST(CaptureRules, ASoundInputIsFoundAgainByItsNameWhenTheNumbersMoved) {
  const std::vector<std::string> names = {"Built-in", "Line In", "USB Mic"};
  EXPECT_EQ(FindAudioInput(names, 1, "Line In"), 1);
  EXPECT_EQ(FindAudioInput(names, 0, "USB Mic"), 2);  // another device has number 0 now
  EXPECT_EQ(FindAudioInput(names, 2, "Gone"), -1);
  EXPECT_EQ(FindAudioInput(names, 2, ""), 2);
  EXPECT_EQ(FindAudioInput(names, 3, ""), -1);
  EXPECT_EQ(FindAudioInput(names, -1, "Built-in"), 0);
  EXPECT_EQ(WaveInPath(12), "WaveInID:12");
  EXPECT_EQ(WaveInNumber("WaveInID:12"), 12);
  for (const char* bad : {"WaveInID:", "WaveInID:-1", "WaveInID:1x", "waveinid:1", "/dev/video0", ""})
    EXPECT_EQ(WaveInNumber(bad), -1) << bad;
}

// Frames of a small pattern whose rows and pixels all differ.
std::vector<std::uint8_t> PatternRows(std::int32_t nRowBytes, std::int32_t nStride, std::int32_t nHeight,
                                      std::uint8_t seed) {
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(nStride) * nHeight, 0xEE);
  for (std::int32_t y = 0; y < nHeight; ++y)
    for (std::int32_t x = 0; x < nRowBytes; ++x)
      rows[static_cast<std::size_t>(y) * nStride + x] = static_cast<std::uint8_t>(seed + 7 * y + x);
  return rows;
}

struct TCollected {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<TMediaFrameNotice> notices;
  std::vector<std::vector<std::uint8_t>> data;
  bool Wait(std::size_t n) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, 5s, [&] { return notices.size() >= n; });
  }
};

TEST(CaptureFrames, RgbFramesGoOnAsBottomUpDibRowsAndYuvFramesAsTheyCame) {
  const struct {
    TPixelFormat eFormat;
    std::int32_t nPixelBytes;
    std::uint32_t nCompression;
  } cases[] = {{PF_RGB24, 3, 0}, {PF_RGB32, 4, 0}, {PF_YUY2, 2, 0x32595559u}, {PF_UYVY, 2, 0x59565955u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.eFormat);
    const std::int32_t w = 6, h = 3, stride = w * c.nPixelBytes + 8;  // padded source rows
    TCollected seen;
    CCaptureFrames frames;
    ASSERT_TRUE(frames.Start(c.eFormat, w, h, stride, [&](const TMediaFrameNotice& notice) {
      std::lock_guard guard(seen.lock);
      seen.notices.push_back(notice);
      const std::uint8_t* p = notice.pRgbData ? notice.pRgbData : notice.pY;
      const std::int32_t n = notice.pRgbData ? notice.nRgbSize : notice.nYuy2Size;
      seen.data.emplace_back(p, p + n);
      seen.changed.notify_all();
    }));
    const auto a = PatternRows(w * c.nPixelBytes, stride, h, 1);
    const auto b = PatternRows(w * c.nPixelBytes, stride, h, 90);
    ASSERT_TRUE(frames.Write(a.data(), a.size(), 0.0));
    ASSERT_TRUE(seen.Wait(1));
    ASSERT_TRUE(frames.Write(b.data(), b.size(), 0.04));
    ASSERT_TRUE(seen.Wait(2));
    // A buffer one byte short of the last row is no frame.
    EXPECT_FALSE(
        frames.Write(a.data(), static_cast<std::size_t>(stride) * (h - 1) + w * c.nPixelBytes - 1, 0.08));
    frames.Stop();
    std::lock_guard guard(seen.lock);
    ASSERT_EQ(seen.notices.size(), 2u);
    const bool bRgb = c.eFormat == PF_RGB24 || c.eFormat == PF_RGB32;
    const std::int32_t destStride = bRgb ? (w * c.nPixelBytes + 3) / 4 * 4 : w * c.nPixelBytes;
    for (int f = 0; f < 2; ++f) {
      const TMediaFrameNotice& notice = seen.notices[f];
      EXPECT_EQ(notice.ePixelFormat, c.eFormat);
      EXPECT_EQ(notice.nFrameNumber, f);
      ASSERT_NE(notice.pHeader, nullptr);
      EXPECT_EQ(notice.pHeader->biCompression, c.nCompression);
      EXPECT_EQ(notice.pHeader->biBitCount, c.nPixelBytes * 8);
      EXPECT_EQ(bRgb, notice.pRgbData != nullptr);
      const auto& source = f == 0 ? a : b;
      const auto& got = seen.data[f];
      ASSERT_EQ(got.size(), static_cast<std::size_t>(destStride) * h);
      for (std::int32_t y = 0; y < h; ++y) {
        const std::int32_t row = bRgb ? h - 1 - y : y;  // RGB: the first grabbed row is the DIB's last
        for (std::int32_t x = 0; x < w * c.nPixelBytes; ++x)
          ASSERT_EQ(got[static_cast<std::size_t>(row) * destStride + x],
                    source[static_cast<std::size_t>(y) * stride + x])
              << "frame " << f << " row " << y << " byte " << x;
      }
    }
  }
}

TEST(CaptureFrames, RefusesLayoutsItCannotCarry) {
  CCaptureFrames frames;
  const auto deliver = [](const TMediaFrameNotice&) {};
  EXPECT_FALSE(frames.Start(TPixelFormat{102}, 8, 8, 0, deliver));
  EXPECT_FALSE(frames.Start(PF_YUY2, 7, 8, 0, deliver));  // odd width of a pair format
  EXPECT_FALSE(frames.Start(PF_RGB24, 0, 8, 0, deliver));
  EXPECT_FALSE(frames.Start(PF_RGB24, 8, 8, 10, deliver));  // a stride shorter than a row
  EXPECT_FALSE(frames.Running());
  EXPECT_FALSE(frames.Write(nullptr, 0, 0.0));
}

TEST(CaptureFrames, AStreamingThreadAndASlowOwnerShareTheSlotsSafely) {
  // An owner that keeps up is called by the streaming thread from the slot
  // it wrote; a slower one gets its frames from the slots on the
  // notification thread while the streaming thread writes the next ones.
  const std::chrono::microseconds works[] = {1ms, CCaptureFrames::kDirectBudget * 2};
  for (const auto work : works) {
    SCOPED_TRACE(work.count());
    std::atomic<std::uint64_t> seen{0};
    std::atomic<bool> bad{false};
    CCaptureFrames frames;
    const std::int32_t w = 64, h = 16;
    ASSERT_TRUE(frames.Start(PF_RGB32, w, h, 0, [&](const TMediaFrameNotice& notice) {
      // Every row of a frame carries the same value: a frame half overwritten shows two.
      const std::uint8_t first = notice.pRgbData[0];
      for (std::int32_t i = 0; i < notice.nRgbSize; ++i)
        if (notice.pRgbData[i] != first) bad = true;
      seen.fetch_add(1);
      std::this_thread::sleep_for(work);
    }));
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(w) * 4 * h);
    std::thread writer([&] {
      for (int i = 0; i < 400; ++i) {
        std::fill(frame.begin(), frame.end(), static_cast<std::uint8_t>(i));
        frames.Write(frame.data(), frame.size(), i / 30.0);
      }
    });
    writer.join();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (seen.load() + frames.Dropped() < frames.Written() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    frames.Stop();
    EXPECT_FALSE(bad.load());
    EXPECT_EQ(frames.Written(), 400u);
    EXPECT_EQ(frames.HandedOver(), seen.load());
    EXPECT_GT(seen.load(), 0u);
    if (work > CCaptureFrames::kDirectBudget) {
      EXPECT_EQ(frames.HandedOverDirectly(), 1u);  // only the first: the rest came from the slots
      EXPECT_GT(frames.Dropped(), 0u);
    }
  }
}

TEST(CaptureFrames, StopEndsTheNotificationThreadAtOnce) {
  CCaptureFrames frames;
  ASSERT_TRUE(frames.Start(PF_RGB24, 4, 4, 0, [](const TMediaFrameNotice&) {}));
  const auto start = std::chrono::steady_clock::now();
  frames.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);
  EXPECT_FALSE(frames.Running());
}

// A graph stand-in whose every call checks that it is still alive.
class CLiveControls final : public ICaptureControls {
 public:
  ~CLiveControls() override { m_nAlive = 0; }
  int Play() override { return Check(); }
  int Stop() override { return Check(); }
  int Pause() override { return Check(); }
  std::int32_t State() const override { return m_nAlive == kAlive ? 2 : -99; }
  bool SetVolume(std::int32_t, std::int32_t) override { return Check() == 0; }
  bool EnableSound(bool) override { return Check() == 0; }
  double AppliedGain() const override { return m_nAlive == kAlive ? 1.0 : -99.0; }
  std::atomic<int> calls{0};

 private:
  static constexpr int kAlive = 0x5a5a;
  int Check() {
    calls.fetch_add(1);
    return m_nAlive == kAlive ? 0 : -99;
  }
  volatile int m_nAlive = kAlive;
};

TEST(CaptureControl, NoCallReachesAGraphOnceItIsDetached) {
  CCaptureControl control;
  EXPECT_EQ(control.Play(), -1);
  EXPECT_FALSE(control.SetVolume(1, 2));
  EXPECT_EQ(control.State(), 0);
  std::atomic<bool> quit{false};
  std::atomic<int> wrong{0};
  std::thread caller([&] {
    while (!quit.load()) {
      if (control.Play() == -99 || control.Pause() == -99 || control.State() == -99 ||
          control.AppliedGain() == -99.0)
        wrong.fetch_add(1);
      control.SetVolume(5, 10);
      control.EnableSound(true);
    }
  });
  int reached = 0;
  for (int i = 0; i < 200; ++i) {
    auto graph = std::make_unique<CLiveControls>();
    control.Attach(graph.get());
    // Now and then, wait (bounded) until the graph has been called.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (i % 20 == 0 && graph->calls.load() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    control.Detach();
    reached += graph->calls.load();
    graph.reset();  // the session deletes its graph after detaching it
  }
  quit = true;
  caller.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(reached, 0);
}

}  // namespace
