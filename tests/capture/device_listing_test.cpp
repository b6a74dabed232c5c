// Listing the capture devices while a device provider does not answer (as
// the platform's PipeWire provider can wait for ever for its service), and
// while several channels search at the same time.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "io/dshow/capture/capture_graph.h"
#include "platform/log.h"
#include "test_devices.h"

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// The names a listing holds, in its order.
std::vector<std::string> ListedNames(bool bVideo, bool bAudio) {
  std::vector<DVGraph::TListedDevice> devices = DVGraph::CollectDevices(bVideo, bAudio);
  std::vector<std::string> names;
  for (const DVGraph::TListedDevice& device : devices) names.push_back(device.name);
  DVGraph::ReleaseDevices(devices);
  return names;
}

bool Holds(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

class DeviceListing : public ::testing::Test {
 protected:
  void SetUp() override {
    TestDevices::InstallDevices({TestDevices::WebCam(), TestDevices::Tuner(),
                                 TestDevices::AudioInput("Test Microphone A", 440),
                                 TestDevices::AudioInput("Test Microphone B", 660)});
    m_OldInterval = platform::SetLogRepeatInterval(0ms);
    platform::ClearLogRepeats();
  }
  void TearDown() override {
    // A stalled probe is let go, and its answer waited for (bounded), so
    // the next test finds the provider answering.
    TestDevices::StallProbes(false);
    const auto end = Clock::now() + 20s;
    while (Clock::now() < end && !Holds(ListedNames(true, false), "Test WebCam"))
      std::this_thread::sleep_for(20ms);
    DVGraph::SetDeviceProbeTimeout(5s);
    platform::SetLogRepeatInterval(m_OldInterval);
    TestDevices::ClearDevices();
  }
  int LinesNaming(const std::string& text) const {
    const std::vector<std::string> lines = m_Log.Lines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find("tovrintestdevices") != std::string::npos && line.find(text) != std::string::npos;
    }));
  }
  platform::TRecordingLogSink m_Log;
  platform::TScopedLogSink m_LogScope{&m_Log};
  std::chrono::milliseconds m_OldInterval{1000};
};

// A provider that does not answer holds a listing up for the bound only,
// counted from its probe's start: a later listing leaves it out at once,
// it is probed once and named once, and it is listed again once it answers.
TEST_F(DeviceListing, AProviderThatDoesNotAnswerHoldsTheListingForTheBoundAndIsNamedOnce) {
  constexpr auto kBound = 3s;
  DVGraph::SetDeviceProbeTimeout(kBound);
  ASSERT_TRUE(Holds(ListedNames(true, true), "Test WebCam"));
  TestDevices::StallProbes(true);
  const int begun = TestDevices::ProbesBegun();

  auto start = Clock::now();
  const std::vector<std::string> first = ListedNames(true, false);
  const auto firstTook = Clock::now() - start;
  EXPECT_FALSE(Holds(first, "Test WebCam"));
  EXPECT_GE(firstTook, kBound - 100ms);
  EXPECT_LT(firstTook, 15s) << "the listing waited for the provider that does not answer";

  // Both passes of a second listing: no new wait for the provider.
  start = Clock::now();
  const std::vector<std::string> second = ListedNames(true, true);
  const auto secondTook = Clock::now() - start;
  EXPECT_FALSE(Holds(second, "Test WebCam"));
  EXPECT_FALSE(Holds(second, "Test Microphone A"));
  EXPECT_LT(secondTook, kBound) << "a later listing waited again for the provider known not to answer";
  EXPECT_EQ(TestDevices::ProbesBegun(), begun + 1);
  EXPECT_EQ(LinesNaming("did not answer"), 1);

  TestDevices::StallProbes(false);
  bool bBack = false;
  const auto end = Clock::now() + 10s;
  while (!bBack && Clock::now() < end) {
    bBack = Holds(ListedNames(true, true), "Test WebCam");
    if (!bBack) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(bBack);
  EXPECT_EQ(LinesNaming("answered after all"), 1);
}

// Channels searching together while the provider's probe runs all wait for
// that one probe and each gets its whole answer (the video search and the
// sound search alike), as soon as it comes.
TEST_F(DeviceListing, SearchesRunningTogetherShareOneProbeAndEachGetsItsWholeAnswer) {
  DVGraph::SetDeviceProbeTimeout(30s);
  const std::vector<std::string> video = ListedNames(true, false);
  const std::vector<std::string> audio = ListedNames(false, true);
  ASSERT_TRUE(Holds(video, "Test WebCam") && Holds(video, "Test TV tuner"));
  ASSERT_TRUE(Holds(audio, "Test Microphone A") && Holds(audio, "Test Microphone B"));

  TestDevices::StallProbes(true);
  const int begun = TestDevices::ProbesBegun();
  const int waitingBefore = DVGraph::DeviceSearchesWaiting();
  const struct {
    bool bVideo;
    bool bAudio;
  } searches[] = {{true, false}, {false, true}, {true, false}, {false, true}};
  std::vector<std::future<std::vector<std::string>>> results;
  for (const auto& search : searches)
    results.push_back(
        std::async(std::launch::async, [search] { return ListedNames(search.bVideo, search.bAudio); }));

  const auto end = Clock::now() + 20s;
  while (DVGraph::DeviceSearchesWaiting() < waitingBefore + 4 && Clock::now() < end)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(DVGraph::DeviceSearchesWaiting(), waitingBefore + 4) << "the searches did not all wait";
  // One probe for the four: a new one, or one a listing before them had
  // begun and that stalled as they came (none ever per search).
  EXPECT_LE(TestDevices::ProbesBegun(), begun + 1) << "the searches did not share one probe";

  const auto released = Clock::now();
  TestDevices::StallProbes(false);
  for (std::size_t i = 0; i < results.size(); ++i) {
    ASSERT_EQ(results[i].wait_for(20s), std::future_status::ready);
    EXPECT_EQ(results[i].get(), searches[i].bVideo ? video : audio) << "search " << i;
  }
  EXPECT_LT(Clock::now() - released, 10s) << "the searches waited for their bound, not for the answer";
  EXPECT_EQ(LinesNaming("did not answer"), 0);
}

}  // namespace
