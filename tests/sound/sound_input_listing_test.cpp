// The sound server's microphones in the device listing: PipeWire's own
// device provider and the provider of its PulseAudio server both list each
// one, and the listing holds it once.

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "io/dshow/capture/capture_graph.h"
#include "media/device_kinds.h"
#include "tests/support/pipewire/pipewire_fixture.h"
#include "tests/support/sound/sound_server.h"

using namespace std::chrono_literals;

namespace {

using TClock = std::chrono::steady_clock;

constexpr const char* kMicrophoneNode = "TovrinTestMicrophone";
constexpr const char* kMicrophoneName = "Tovrin Test Microphone";

// Runs a program to its end (bounded); whether it ended with status 0.
bool RunToEnd(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  pid_t pid = TestPipeWire::Spawn(args);
  if (pid <= 0) return false;
  for (const auto end = TClock::now() + limit; TClock::now() < end;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::this_thread::sleep_for(5ms);
  }
  TestPipeWire::End(pid);
  return false;
}

// How many of the provider's sound inputs have the name (-1: no such
// provider).
int ListedBy(const char* pProvider, const std::string& name) {
  GstDeviceProvider* provider = gst_device_provider_factory_get_by_name(pProvider);
  if (!provider) return -1;
  int count = 0;
  GList* devices = gst_device_provider_get_devices(provider);
  for (GList* d = devices; d; d = d->next) {
    GstDevice* device = GST_DEVICE(d->data);
    gchar* shown = gst_device_get_display_name(device);
    if (gst_device_has_classes(device, "Audio/Source") && shown && name == shown) ++count;
    g_free(shown);
  }
  g_list_free_full(devices, gst_object_unref);
  gst_object_unref(provider);
  return count;
}

TEST(SoundInputListing, AMicrophoneOfTheSoundServerIsListedOnce) {
  const std::string error = TestSound::StartServer();
  if (!error.empty()) GTEST_SKIP() << "no sound server: " << error;
  for (const char* provider : {"pipewiredeviceprovider", "pulsedeviceprovider"})
    if (ListedBy(provider, kMicrophoneName) < 0) GTEST_SKIP() << "no device provider " << provider;
  const std::string props = std::string("{ factory.name=support.null-audio-sink node.name=") +
                            kMicrophoneNode + " node.description=\"" + kMicrophoneName +
                            "\" media.class=Audio/Source/Virtual object.linger=true audio.position=[MONO] }";
  ASSERT_TRUE(RunToEnd({"pw-cli", "create-node", "adapter", props}, 10s))
      << "pw-cli could not make the microphone";

  // Both providers list it (each once) before the program's listing is
  // asked.
  bool bBoth = false;
  for (const auto end = TClock::now() + 15s; !bBoth && TClock::now() < end;) {
    bBoth = ListedBy("pipewiredeviceprovider", kMicrophoneName) == 1 &&
            ListedBy("pulsedeviceprovider", kMicrophoneName) == 1;
    if (!bBoth) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(bBoth) << "the two providers did not both list the microphone";

  std::vector<DVGraph::TListedDevice> devices = DVGraph::CollectDevices(false, true);
  const auto listed = std::count_if(devices.begin(), devices.end(), [](const DVGraph::TListedDevice& device) {
    return device.nCategory == ZarnTypes::SDC_AUDIO_INPUT && device.name == kMicrophoneName;
  });
  DVGraph::ReleaseDevices(devices);
  EXPECT_EQ(listed, 1);
}

}  // namespace
