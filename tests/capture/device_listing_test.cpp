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
#include "media/device_kinds.h"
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

// A device that two providers list is listed once: the first provider's
// when they list the same video node or the same PipeWire sound node (as
// PipeWire's provider and its PulseAudio server's both list a microphone),
// the standing-in provider's alone when one stands in for the other.
// Devices of one name that are not the same device are all listed.
TEST(DeviceListingOfTwoProviders, ADeviceTwoProvidersListIsListedOnce) {
  using TestDevices::TTestDevice;
  const auto mic = [](const std::string& name, const std::string& node, const std::string& serial,
                      const std::string& description) {
    TTestDevice device = TestDevices::AudioInput(name);
    device.description = description;
    device.pathKey = node.empty() ? "" : "node.name";
    device.path = node;
    device.serial = serial;
    return device;
  };
  const auto cam = [](const std::string& path, const std::string& description) {
    TTestDevice device = TestDevices::WebCam("Test WebCam", path);
    device.description = description;
    return device;
  };
  struct TCase {
    const char* what;
    std::vector<TTestDevice> first;
    std::vector<TTestDevice> second;
    bool bSecondHidesFirst;
    // The listing: names and descriptions, video inputs first.
    std::vector<std::string> listed;
  };
  const TCase cases[] = {
      {"the same sound node from both",
       {mic("Mic", "alsa_input.usb-mic", "42", "first")},
       {mic("Mic", "alsa_input.usb-mic", "42", "second")},
       false,
       {"Mic: first"}},
      {"the same video node from both",
       {cam("/dev/video7", "first")},
       {cam("/dev/video7", "second")},
       false,
       {"Test WebCam: first"}},
      {"one provider standing in for the other",
       {cam("/dev/video7", "first"), mic("Mic", "", "", "first")},
       {mic("Mic", "", "", "second")},
       true,
       {"Mic: second"}},
      {"two sound nodes of one name",
       {mic("Mic", "alsa_input.usb-mic", "42", "first")},
       {mic("Mic", "alsa_input.usb-mic", "43", "second"), mic("Mic", "alsa_input.pci", "44", "third")},
       false,
       {"Mic: first", "Mic: second", "Mic: third"}},
      {"two cameras of one name",
       {cam("/dev/video7", "first")},
       {cam("/dev/video8", "second")},
       false,
       {"Test WebCam: first", "Test WebCam: second"}},
      {"sound inputs without a node",
       {mic("Mic", "", "", "first")},
       {mic("Mic", "", "", "second")},
       false,
       {"Mic: first", "Mic: second"}},
  };
  for (const TCase& c : cases) {
    TestDevices::InstallDevices(c.first);
    TestDevices::InstallSecondProvider(c.second, c.bSecondHidesFirst);
    std::vector<DVGraph::TListedDevice> devices = DVGraph::CollectDevices(true, true);
    std::vector<std::string> listed;
    for (const DVGraph::TListedDevice& device : devices)
      listed.push_back(device.name + ": " + device.description);
    // The sound inputs' numbers count the listed inputs only.
    std::vector<std::int32_t> numbers;
    for (const DVGraph::TListedDevice& device : devices)
      if (device.nCategory == ZarnTypes::SDC_AUDIO_INPUT) numbers.push_back(device.nWaveInId);
    DVGraph::ReleaseDevices(devices);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, c.listed) << c.what;
    for (std::size_t i = 0; i < numbers.size(); ++i)
      EXPECT_EQ(numbers[i], static_cast<std::int32_t>(i)) << c.what;
  }
  TestDevices::ClearDevices();
}

}  // namespace
