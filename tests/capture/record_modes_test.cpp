// Recording inside a capture session's graph by device kind and work mode,
// read back from the files: the streams each kind writes, the combinations
// refused, the recording switched from another thread, the media-format log
// and the format a webcam starts in from its channel's saved record.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "capture_owner.h"
#include "io/dshow/capture/capture_format_log.h"
#include "io/dshow/capture/capture_graph.h"
#include "io/dshow/dshow_mgr.h"
#include "io/dshow/media_type.h"
#include "io/dshow/recording/capture_record_plan.h"
#include "media/device_kinds.h"
#include "media/file_utils.h"
#include "platform/message_sink.h"
#include "record_read_back.h"
#include "test_devices.h"

using namespace std::chrono_literals;
using namespace ZarnTypes;
using capture_test::TOwner;
using capture_test::TSession;

namespace {

namespace fs = std::filesystem;

// Waits (bounded) until the condition holds; the session's counters move on
// its own threads.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  // Checks the condition before the clock, so a condition that holds at the deadline still returns
  // true; between checks it sleeps 2 ms, so a 10 s limit means about 5000 polls at most.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The streams a file holds, by the media type its demultiplexer gives them,
// with the buffers each carried, read to the end.
struct TParsed {
  // Buffers seen per stream, keyed by the name of the first structure of the pad's caps, for
  // example "video/x-raw".
  std::map<std::string, int> buffers;
  // True only when the pipeline reached end-of-stream; a timeout or an error leaves it false.
  bool bEnded = false;
  // Gives the stream names alone, so a test can compare the set of streams without the counts.
  std::set<std::string> Streams() const {
    std::set<std::string> names;
    for (const auto& [name, count] : buffers) names.insert(name);
    return names;
  }
};

// Shared by the pad-added handler and the buffer probes, which run on streaming threads, so the
// map is guarded by the mutex.
struct TParseState {
  std::mutex lock;
  std::map<std::string, int> buffers;
  // Owns each stream-name string that a probe's pair points at; they are deleted only when the
  // state goes, after the pipeline has been torn down.
  std::vector<std::string*> names;
  ~TParseState() {
    for (std::string* name : names) delete name;
  }
};

// Buffer probe on a fakesink pad: counts one buffer for its stream under the lock and lets the
// buffer through.
GstPadProbeReturn CountParsed(GstPad*, GstPadProbeInfo*, gpointer pData) {
  auto* pair = static_cast<std::pair<TParseState*, std::string*>*>(pData);
  std::lock_guard lock(pair->first->lock);
  ++pair->first->buffers[*pair->second];
  return GST_PAD_PROBE_OK;
}

// Destroy notify for the probe's user data; it frees the pair but not the name, which the parse
// state owns.
void FreePair(gpointer pData) { delete static_cast<std::pair<TParseState*, std::string*>*>(pData); }

// Runs for each pad parsebin exposes: it records the stream by its caps name, then hangs a
// fakesink with a counting probe on the pad.
void ParsedPad(GstElement* parser, GstPad* pad, gpointer pData) {
  auto* state = static_cast<TParseState*>(pData);
  GstCaps* caps = gst_pad_get_current_caps(pad);
  // A pad with no negotiated caps yet is named by the caps it could take.
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  // Heap-allocated so the probe's pair can point at it for the pipeline's whole life.
  auto* name = new std::string(gst_structure_get_name(gst_caps_get_structure(caps, 0)));
  gst_caps_unref(caps);
  {
    std::lock_guard lock(state->lock);
    state->names.push_back(name);
    // Adding zero creates the entry, so a stream that carries no buffers still shows in Streams()
    // with a count of 0.
    state->buffers[*name] += 0;
  }
  // gst_element_get_parent returns a new reference, which is dropped at the end of this handler.
  GstElement* pipeline = GST_ELEMENT(gst_element_get_parent(parser));
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  // One streaming thread feeds every stream: no sink may wait for the
  // others to preroll.
  g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
  gst_bin_add(GST_BIN(pipeline), sink);
  gst_element_sync_state_with_parent(sink);
  GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
  gst_pad_link(pad, sinkPad);
  // The pair passed here belongs to the probe and is freed through FreePair when the probe goes.
  gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_BUFFER, &CountParsed, new std::pair(state, name), &FreePair);
  gst_object_unref(sinkPad);
  gst_object_unref(pipeline);
}

// Plays the file through filesrc and parsebin until end-of-stream, an error or 10 seconds, then
// reports the streams and their buffer counts.
TParsed ParseFile(const std::string& path) {
  TParsed result;
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* source = gst_element_factory_make("filesrc", nullptr);
  GstElement* parser = gst_element_factory_make("parsebin", nullptr);
  g_object_set(source, "location", path.c_str(), nullptr);
  gst_bin_add_many(GST_BIN(pipeline), source, parser, nullptr);
  gst_element_link(source, parser);
  // Lives on this stack frame: the pipeline is set to NULL and released before it goes, so no
  // probe can touch it afterwards.
  TParseState state;
  // Streams appear only once the data is parsed, so they are found through pad-added rather than
  // linked up front.
  g_signal_connect(parser, "pad-added", G_CALLBACK(&ParsedPad), &state);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  // Blocks for at most 10 seconds for the first EOS or ERROR message.
  GstMessage* message =
      gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  result.bEnded = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
  if (message) gst_message_unref(message);
  gst_object_unref(bus);
  // Going to NULL stops the streaming threads, so the counts are copied only after no probe can
  // change them.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  result.buffers = state.buffers;
  return result;
}

// Shared fixture: one temporary tree per process holding the DV fixture file, and a fresh folder
// per test for the recordings.
class RecordModesBase : public ::testing::Test {
 protected:
  // Runs once per suite: it starts GStreamer, makes the DV file and chooses the audio sink through
  // the environment.
  static void SetUpTestSuite() {
    gst_init(nullptr, nullptr);
    // The process id in the name keeps runs that happen at the same time apart.
    s_Fixtures = fs::temp_directory_path() / ("tovrin_record_modes_" + std::to_string(getpid()));
    fs::create_directories(s_Fixtures);
    s_DvFile = TestDevices::MakeDvFile(s_Fixtures.string());
    // The final 1 overwrites any value the variable already had.
    setenv(DShowMgr::kAudioSinkVariable, TestDevices::kLevelSinkName, 1);
  }
  static void TearDownTestSuite() {
    std::error_code error;
    fs::remove_all(s_Fixtures, error);
  }
  // An empty DV path means the fixture could not be made, and every test stops here.
  void SetUp() override {
    ASSERT_FALSE(s_DvFile.empty()) << "the DV fixture could not be made";
    // The folder takes the current test's name, which for parameterized tests includes the case's
    // name, so cases never share files.
    m_Folder = s_Fixtures / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(m_Folder);
    fs::create_directories(m_Folder);
    // The fake V4L2 device is handed to the graph code for this test only and taken back in
    // TearDown.
    DVGraph::SetV4l2Device(&m_V4l2);
  }
  void TearDown() override {
    DVGraph::SetV4l2Device(nullptr);
    TestDevices::ClearDevices();
    std::error_code error;
    fs::remove_all(m_Folder, error);
  }
  // A webcam, the DV camcorder reading the fixture file, a tuner and one microphone playing a 440
  // tone.
  void InstallStandardDevices() {
    TestDevices::InstallDevices({TestDevices::WebCam(), TestDevices::DvCam(s_DvFile), TestDevices::Tuner(),
                                 TestDevices::AudioInput("Test Microphone A", 440)});
  }
  // Sorted so that comparisons with an expected list do not depend on the directory's order.
  std::vector<std::string> Listing() const {
    std::vector<std::string> onDisk;
    for (const auto& entry : fs::directory_iterator(m_Folder)) onDisk.push_back(entry.path().string());
    std::sort(onDisk.begin(), onDisk.end());
    return onDisk;
  }
  // Builds a name inside this test's folder.
  std::string Path(const std::string& name) const { return (m_Folder / name).string(); }
  // A file of the user's ("mine") at the name a recording would take.
  std::string UsersFile(const std::string& name) const {
    // Writes the four bytes "mine", so later checks of a size of 4 show the file was never written
    // over.
    const std::string path = Path(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr) << path;
    if (f) {
      std::fputs("mine", f);
      std::fclose(f);
    }
    return path;
  }

  // Shared by every test in the suite; set once in SetUpTestSuite.
  static inline fs::path s_Fixtures;
  static inline std::string s_DvFile;
  fs::path m_Folder;
  // The fake device lives as long as the fixture, so the pointer given to the graph stays valid
  // until TearDown clears it.
  TestDevices::CFakeV4l2 m_V4l2;
};

// ---------------------------------------------------------------------------
// Kind by mode

struct TModeCase {
  const char* name;
  const char* device;  // "webcam", "dv", "tuner", "audio"
  // The work mode handed to the session; the cases below name 2 as AVI type 1, 6 as AVI type 2, 10
  // as WMV, 11 as WMA and 7 as unknown.
  std::int32_t nMode;
  // When set, the test microphone is attached to a video device as its sound.
  bool bCompanion;
  const char* extension;
  std::set<std::string> streams;  // what the file holds; empty: the session is refused
};

// Parameterized over the kind-by-mode table below.
class RecordModes : public RecordModesBase, public ::testing::WithParamInterface<TModeCase> {};

// Records until six frames or the end of the tape, then either checks the file's streams against
// the case or, for a refused case, that nothing was written.
TEST_P(RecordModes, EachKindWritesTheStreamsItsModeAsksForOrIsRefused) {
  const TModeCase& c = GetParam();
  InstallStandardDevices();
  platform::TRecordingMessageSink messages(platform::IDOK);
  platform::TScopedMessageSink scope(&messages);
  const std::string device = c.device;
  // Maps the case's device kind to the path of the matching test device.
  const std::string path = device == "webcam"  ? "test:webcam"
                           : device == "dv"    ? "test:dv"
                           : device == "tuner" ? TestDevices::kTunerPath
                                               : TestDevices::AudioInputPath("Test Microphone A");
  ASSERT_FALSE(path.empty());
  TOwner owner;
  owner.Build(path, device == "audio" ? SDC_AUDIO_INPUT : SDC_VIDEO_INPUT, SRC_STREAM, true, PF_RGB24);
  // Only the webcam cases with sound set this, so the other video kinds record with their own
  // sound or none.
  if (c.bCompanion) owner.AttachAudio(TestDevices::AudioInputPath("Test Microphone A"));
  if (device == "dv") {
    // The camcorder streams at half its picture size.
    owner.request.nWidth = 360;
    owner.request.nHeight = 288;
  }
  // The extension comes from the case, for example cap.avi or cap.asf.
  const std::string output = Path(std::string("cap.") + c.extension);
  // On from the start, so recording begins as soon as the graph runs.
  std::atomic<bool> record{true};
  owner.params.nWorkMode = c.nMode;
  owner.params.pRecordFlag = &record;
  owner.params.pOutputFile = &output;
  DVGraph::CDVGraph graph;
  std::int32_t nResult;
  {
    // Scoped so the session is gone before the recorded file is read back.
    TSession session(owner, graph);
    // A live device records a few frames; the DV camcorder's tape ends by
    // itself.
    EXPECT_TRUE(WaitUntil([&] { return session.Done() || graph.RecordedFrames() >= 6; }));
    // A refused session still returns from Stop, with kCaptureFail as its result.
    nResult = session.Stop();
  }
  // An empty stream set marks a refused case.
  if (c.streams.empty()) {
    EXPECT_EQ(nResult, DVGraph::kCaptureFail);
    EXPECT_TRUE(Listing().empty()) << "a refused session wrote a file";
    return;
  }
  ASSERT_GE(nResult, 0);
  EXPECT_EQ(graph.RecordError(), "");
  // Exactly one file, at the requested name: no numbered name was taken.
  ASSERT_EQ(graph.RecordedFiles(), std::vector<std::string>{output});
  const TParsed parsed = ParseFile(output);
  EXPECT_TRUE(parsed.bEnded);
  EXPECT_EQ(parsed.Streams(), c.streams);
  // Each stream must carry at least two buffers, so a stream that was only declared fails.
  for (const auto& [stream, count] : parsed.buffers) EXPECT_GE(count, 2) << stream;
  // The common tools read the file as GStreamer does: ffmpeg decodes every
  // picture the file holds.
  for (const auto& [stream, count] : parsed.buffers) {
    if (stream.rfind("video/", 0) == 0) {
      EXPECT_EQ(capture_test::FfmpegVideoFrames(output), count) << stream;
    }
  }
  // A DV camcorder asked for type 1 is recorded as type 2, and the user is
  // told once.
  const std::vector<std::string> texts = messages.Texts();
  const bool bTold = std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
    return t.find("type 2 AVI") != std::string::npos;
  });
  // Only the DV camcorder asked for mode 2 sees the notice; every other case must see none.
  EXPECT_EQ(bTold, device == "dv" && c.nMode == 2);
  // At most one message of any kind, so the notice is never repeated.
  EXPECT_LE(texts.size(), 1u);
}

// Each case's name becomes its test name through the last argument.
INSTANTIATE_TEST_SUITE_P(
    KindByMode, RecordModes,
    ::testing::Values(
        TModeCase{"WebcamAviType1", "webcam", 2, false, "avi", {"video/x-raw"}},
        TModeCase{"WebcamAviType2", "webcam", 6, false, "avi", {"video/x-raw"}},
        TModeCase{"WebcamWithSoundAvi", "webcam", 2, true, "avi", {"video/x-raw", "audio/x-raw"}},
        TModeCase{"WebcamWmv", "webcam", 10, false, "asf", {"video/x-wmv"}},
        TModeCase{"WebcamWithSoundWmv", "webcam", 10, true, "asf", {"video/x-wmv", "audio/x-wma"}},
        TModeCase{"TunerAviType1", "tuner", 2, false, "avi", {"video/x-raw"}},
        TModeCase{"TunerAviType2", "tuner", 6, false, "avi", {"video/x-raw"}},
        TModeCase{"TunerWmv", "tuner", 10, false, "asf", {"video/x-wmv"}},
        TModeCase{"DvAviType1WrittenAsType2", "dv", 2, false, "avi", {"video/x-dv", "audio/x-raw"}},
        TModeCase{"DvAviType2", "dv", 6, false, "avi", {"video/x-dv", "audio/x-raw"}},
        TModeCase{"DvWmv", "dv", 10, false, "asf", {"video/x-wmv", "audio/x-wma"}},
        TModeCase{"AudioAvi", "audio", 2, false, "avi", {"audio/x-raw"}},
        TModeCase{"AudioWma", "audio", 11, false, "asf", {"audio/x-wma"}},
        TModeCase{"AudioAviType2Refused", "audio", 6, false, "avi", {}},
        TModeCase{"AudioWmvRefused", "audio", 10, false, "asf", {}},
        TModeCase{"DvWmaRefused", "dv", 11, false, "asf", {}},
        TModeCase{"WebcamWmaRefused", "webcam", 11, false, "asf", {}},
        TModeCase{"TunerWmaRefused", "tuner", 11, false, "asf", {}},
        TModeCase{"UnknownModeRefused", "webcam", 7, false, "avi", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The switch from another thread

class RecordToggle : public RecordModesBase {};

// Switches a running webcam session on and off twice from the test thread, then checks one file
// per stretch, the preview going on, and that nothing switches after the end.
TEST_F(RecordToggle, SwitchesFromAnotherThreadWriteAFileEachAndReportWhatHappened) {
  InstallStandardDevices();
  TOwner owner;
  owner.Build("test:webcam", SDC_VIDEO_INPUT, SRC_STREAM, true, PF_RGB24);
  const std::string output = Path("cap.avi");
  // Off at the start, so every recording here comes from ToggleRecording.
  std::atomic<bool> record{false};
  owner.params.nWorkMode = 2;
  owner.params.pRecordFlag = &record;
  owner.params.pOutputFile = &output;
  DVGraph::CDVGraph graph;
  TSession session(owner, graph);
  // The graph must be delivering frames before the first switch.
  ASSERT_TRUE(owner.WaitFrames(2));
  for (int n = 0; n < 2; ++n) {
    ASSERT_TRUE(graph.ToggleRecording(true)) << graph.RecordError();
    EXPECT_TRUE(graph.RecordingNow());
    // The frame counter goes on across stretches, so each stretch waits for five frames more than
    // the count it started at.
    const std::uint64_t nWanted = graph.RecordedFrames() + 5;
    EXPECT_TRUE(WaitUntil([&] { return graph.RecordedFrames() >= nWanted; }));
    ASSERT_TRUE(graph.ToggleRecording(false)) << graph.RecordError();
    EXPECT_FALSE(graph.RecordingNow());
    // Off again changes nothing and is what was asked.
    EXPECT_TRUE(graph.ToggleRecording(false));
  }
  // The preview went on through the switches.
  const std::size_t nSeen = owner.FrameCount();
  EXPECT_TRUE(owner.WaitFrames(nSeen + 3));
  EXPECT_GE(session.Stop(), 0);
  // The first stretch writes cap.avi; the second finds that name taken and writes cap_000.avi.
  const std::vector<std::string> expected = {output, Path("cap_000.avi")};
  EXPECT_EQ(graph.RecordedFiles(), expected);
  EXPECT_EQ(Listing(), expected);
  for (const std::string& file : expected) {
    const TParsed parsed = ParseFile(file);
    EXPECT_EQ(parsed.Streams(), std::set<std::string>{"video/x-raw"}) << file;
    // A file without raw video counts as zero here rather than throwing from at().
    EXPECT_GE(parsed.buffers.count("video/x-raw") ? parsed.buffers.at("video/x-raw") : 0, 5) << file;
  }
  // Once the session has ended nothing switches.
  EXPECT_FALSE(graph.ToggleRecording(true));
}

// Switches that come while the graph is still being built are held for the
// run loop's start: the last one decides, over the owner's flag as the
// session found it; later changes of the flag still count.
TEST_F(RecordToggle, SwitchesBeforeTheGraphRunsAreHeldForItsStart) {
  // Each case starts a fresh owner and graph in the same folder, with switches asked before the
  // session exists.
  InstallStandardDevices();
  const struct {
    const char* what;
    bool bFlag;                  // the owner's flag at the session's start
    std::vector<bool> switches;  // asked before the session runs
    bool bRecords;
  } cases[] = {
      {"on", false, {true}, true},
      {"on and off", false, {true, false}, false},
      {"off over the flag", true, {false}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous case's files so the listing checks this case alone.
    for (const std::string& file : Listing()) fs::remove(file);
    TOwner owner;
    owner.Build("test:webcam", SDC_VIDEO_INPUT, SRC_STREAM, true, PF_RGB24);
    const std::string output = Path("cap.avi");
    std::atomic<bool> record{c.bFlag};
    owner.params.nWorkMode = 2;
    owner.params.pRecordFlag = &record;
    owner.params.pOutputFile = &output;
    DVGraph::CDVGraph graph;
    // Each early switch is accepted, though the graph is not yet running.
    for (bool on : c.switches) EXPECT_TRUE(graph.ToggleRecording(on)) << graph.RecordError();
    // The session starts only after the switches, so the graph begins its run loop with them held.
    TSession session(owner, graph);
    ASSERT_TRUE(owner.WaitFrames(5));
    EXPECT_EQ(graph.RecordingNow(), c.bRecords);
    if (c.bRecords) {
      EXPECT_TRUE(WaitUntil([&] { return graph.RecordedFrames() >= 5; }));
    } else {
      EXPECT_EQ(graph.RecordedFrames(), 0u);
      // The flag changing afterwards is a switch of its own.
      record = !c.bFlag;
      if (record) {
        EXPECT_TRUE(WaitUntil([&] { return graph.RecordingNow(); }));
      }
    }
    EXPECT_GE(session.Stop(), 0);
    EXPECT_EQ(graph.RecordError(), "");
    // Traced by case: "on" records; "on and off" has flag false, and turning it on records; "off
    // over the flag" has flag true, so no file is left.
    const bool bFileLeft = c.bRecords || !c.bFlag;
    EXPECT_EQ(Listing(), bFileLeft ? std::vector<std::string>{output} : std::vector<std::string>{});
  }
}

// A start nobody waits for (a switch held for the run loop, or the owner's
// flag as the session found it) whose file is someone else's: the channel's
// recording switch is cleared before the reason is told, once, naming the
// channel; the file stays as it was and the preview goes on.
TEST_F(RecordToggle, AStartNobodyWaitsForThatFailsTakesTheChannelOutOnce) {
  // Both cases point the recording at a file the user already has, one through a held switch and
  // one through the owner's flag.
  InstallStandardDevices();
  const struct {
    const char* what;
    bool bFlag;  // the owner's flag at the session's start
    bool bHeld;  // a switch on, held for the run loop
  } cases[] = {{"held switch", false, true}, {"from the start", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::TRecordingMessageSink sink;
    platform::TScopedMessageSink scope(&sink);
    // The taken file is made anew for each case, as the end of each case removes it.
    const std::string output = UsersFile("taken.avi");
    TOwner owner;
    owner.Build("test:webcam", SDC_VIDEO_INPUT, SRC_STREAM, true, PF_RGB24);
    owner.AskRecording(2, output, 1, c.bFlag);
    DVGraph::CDVGraph graph;
    if (c.bHeld) {
      EXPECT_TRUE(graph.ToggleRecording(true)) << graph.RecordError();
    }
    TSession session(owner, graph);
    // Waits for the message; the session keeps running while it is shown.
    ASSERT_TRUE(WaitUntil([&] { return !sink.Texts().empty(); }));
    // The channel's switch must already be off by the time the message is there.
    EXPECT_FALSE(owner.channelSwitch.load());
    const std::string text = sink.Texts()[0];
    EXPECT_EQ(text.rfind("Recording channel 2 could not start: ", 0), 0u) << text;
    EXPECT_NE(text.find("exists already"), std::string::npos) << text;
    const std::size_t nSeen = owner.FrameCount();
    EXPECT_TRUE(owner.WaitFrames(nSeen + 5));
    EXPECT_FALSE(graph.RecordingNow());
    EXPECT_GE(session.Stop(), 0);
    EXPECT_EQ(sink.Texts().size(), 1u);
    // Four bytes is the "mine" that UsersFile wrote, so the file was not touched.
    EXPECT_EQ(fs::file_size(output), 4u);
    fs::remove(output);
  }
}

TEST_F(RecordToggle, AStretchJoinsTheRunningGraphWithoutSettingTheSourceUpAgain) {
  // A source asked to set itself up again may take back the frames it lent
  // (PipeWire's connects its stream anew): the preview's owner and the
  // stretches still reading them then fail.
  InstallStandardDevices();
  TOwner owner;
  owner.Build("test:webcam", SDC_VIDEO_INPUT, SRC_STREAM, true, PF_RGB24);
  const std::string output = Path("cap.avi");
  std::atomic<bool> record{false};
  owner.params.nWorkMode = 2;
  owner.params.pRecordFlag = &record;
  owner.params.pOutputFile = &output;
  DVGraph::CDVGraph graph;
  TSession session(owner, graph);
  ASSERT_TRUE(owner.WaitFrames(2));
  // Counts only reconfigures from here on, not those of the session's own start.
  TestDevices::ResetSourceReconfigures();
  for (int n = 0; n < 3; ++n) {
    ASSERT_TRUE(graph.ToggleRecording(true)) << graph.RecordError();
    const std::uint64_t nWanted = graph.RecordedFrames() + 3;
    EXPECT_TRUE(WaitUntil([&] { return graph.RecordedFrames() >= nWanted; })) << n;
    ASSERT_TRUE(graph.ToggleRecording(false)) << graph.RecordError();
  }
  // Three stretches joined and left the graph without one reconfigure of the source.
  EXPECT_EQ(TestDevices::SourceReconfigures(), 0);
  const std::size_t nSeen = owner.FrameCount();
  EXPECT_TRUE(owner.WaitFrames(nSeen + 3));
  EXPECT_GE(session.Stop(), 0);
  // Three stretches, three files.
  EXPECT_EQ(graph.RecordedFiles().size(), 3u);
}

// Three sessions that refuse a switch: a plain preview, an output name already taken, and sound
// into ASF.
TEST_F(RecordToggle, SessionsThatCannotSwitchSaySoAndKeepTheirFiles) {
  InstallStandardDevices();
  // A preview records nothing and refuses the switch.
  {
    TOwner owner;
    owner.Build("test:webcam", SDC_VIDEO_INPUT, SRC_STREAM, true, PF_RGB24);
    DVGraph::CDVGraph graph;
    TSession session(owner, graph);
    ASSERT_TRUE(owner.WaitFrames(2));
    // A session with no output file set refuses the switch and gives a reason.
    EXPECT_FALSE(graph.ToggleRecording(true));
    EXPECT_NE(graph.RecordError(), "");
    EXPECT_GE(session.Stop(), 0);
  }
  // An output file that exists is refused by name and never written over.
  {
    // The name exists before the session, so switching on must be refused.
    const std::string output = UsersFile("taken.avi");
    TOwner owner;
    owner.Build("test:webcam", SDC_VIDEO_INPUT, SRC_STREAM, true, PF_RGB24);
    std::atomic<bool> record{false};
    owner.params.nWorkMode = 6;
    owner.params.pRecordFlag = &record;
    owner.params.pOutputFile = &output;
    DVGraph::CDVGraph graph;
    TSession session(owner, graph);
    ASSERT_TRUE(owner.WaitFrames(2));
    EXPECT_FALSE(graph.ToggleRecording(true));
    // The reason names the refused file.
    EXPECT_NE(graph.RecordError().find(output), std::string::npos) << graph.RecordError();
    EXPECT_FALSE(graph.RecordingNow());
    EXPECT_GE(session.Stop(), 0);
    // Still the four bytes of "mine".
    EXPECT_EQ(fs::file_size(output), 4u);
  }
  // Sound into ASF records the whole session: the switch is refused and
  // the file kept.
  {
    const std::string output = Path("sound.asf");
    TOwner owner;
    owner.Build(TestDevices::AudioInputPath("Test Microphone A"), SDC_AUDIO_INPUT, SRC_STREAM, true);
    std::atomic<bool> record{false};
    owner.params.nWorkMode = 11;
    owner.params.pRecordFlag = &record;
    owner.params.pOutputFile = &output;
    DVGraph::CDVGraph graph;
    TSession session(owner, graph);
    ASSERT_TRUE(WaitUntil([&] { return graph.RecordedFrames() >= 3; }));
    // Switching off is refused; the recording goes on, as the next checks show.
    EXPECT_FALSE(graph.ToggleRecording(false));
    EXPECT_TRUE(graph.RecordingNow());
    const std::uint64_t nWanted = graph.RecordedFrames() + 3;
    EXPECT_TRUE(WaitUntil([&] { return graph.RecordedFrames() >= nWanted; }));
    EXPECT_GE(session.Stop(), 0);
    EXPECT_EQ(graph.RecordedFiles(), std::vector<std::string>{output});
    EXPECT_EQ(ParseFile(output).Streams(), std::set<std::string>{"audio/x-wma"});
  }
}

// ---------------------------------------------------------------------------
// The media-format log

std::string ReadUtf16File(const std::string& path) {
  // An independent decoder: iconv reads the log as UTF-16LE.
  const std::string command = "iconv -f UTF-16LE -t UTF-8 '" + path + "'";
  std::string text;
  // Reads iconv's whole output through the pipe in 4 KiB pieces.
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    // A failed iconv marks the text, so the comparisons fail and print what came back.
    if (pclose(pipe) != 0) text = "iconv failed: " + text;
  }
  // The byte-order mark opens the file.
  const std::string bom = "\xEF\xBB\xBF";
  if (text.rfind(bom, 0) == 0) text.erase(0, bom.size());
  return text;
}

// Counts places where the part starts; the search moves one byte on, so overlapping matches each
// count.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class RecordLog : public RecordModesBase {};

// Two sessions write to one log path, each appending its header and the format met; the text is
// read back through iconv.
TEST_F(RecordLog, SessionsAppendTheirHeaderAndTheFormatMetAsUtf16) {
  TestDevices::InstallDevices({{"Log WebCam", "Camera of the log test", "Video/Source", "device.path",
                                "test:logcam", "video/x-raw,format=YUY2,width=320,height=240,framerate=25/1",
                                "videotestsrc is-live=true ! capsfilter "
                                "caps=video/x-raw,format=YUY2,width=320,height=240,framerate=25/1"}});
  const std::string logPath = Path("formats.log");
  // Each pass owns a fresh log object on the same path, so the second session appends to the
  // first's text.
  for (int n = 0; n < 2; ++n) {
    // The owner keeps its log; a closed one is opened by the session.
    TLogTextFile log;
    log.sPath = logPath;
    TOwner owner;
    owner.Build("test:logcam", SDC_VIDEO_INPUT, SRC_STREAM, true, PF_RGB24);
    owner.params.bLogEnabled = true;
    owner.params.pLog = &log;
    DVGraph::CDVGraph graph;
    TSession session(owner, graph);
    ASSERT_TRUE(owner.WaitFrames(3));
    // The format is written once the device delivers.
    EXPECT_GE(session.Stop(), 0);
    // The session left the owner's log open; it closes when the log object goes at the end of the
    // pass.
    EXPECT_TRUE(log.IsOpen());
  }
  const std::string text = ReadUtf16File(logPath);
  const std::string format =
      "\n === Media Format : Device Filter : Video Capture Pin === \n\n"
      "MajorType= MEDIATYPE_Video\n"
      "SubType= MEDIASUBTYPE_YUY2\n"
      "formattype= FORMAT_VideoInfo\n"
      "rcSource: l,t,r,b: 0 , 0 , 320 , 240\n"
      "rcTarget: l,t,r,b: 0 , 0 , 320 , 240\n"
      "dwBitRate, bits per second: 30720000\n"
      "dwBitErrorRate, bits per second: 0\n"
      "AvgTimePerFrame, 100-nanosecond units: 400000\n"
      "Size of bmiHeader structure: 40\n"
      "Width, pixels: 320\n"
      "Height, pixels: 240\n"
      "biPlanes: 1\n"
      "biBitCount, bits per pixel: 16\n"
      "biCompression : FOURCC Code: YUY2\n"
      "biSizeImage, bytes: 153600\n"
      "biXPelsPerMeter, pixels per meter: 0\n"
      "biYPelsPerMeter, pixels per meter: 0\n"
      "biClrUsed, number of color indices : 0\n"
      "biClrImportant, number of color indices : 0\n";
  // Derived numbers: 320 x 240 x 2 bytes is 153600 per image, times 8 bits times 25 frames is
  // 30720000 bits per second; 10000000 / 25 gives 400000 per frame.
  EXPECT_EQ(Count(text, format), 2u) << text;
  // One header per session, and with it one closing line.
  EXPECT_EQ(Count(text, "\n\n === Log session : Start "), 2u) << text;
  EXPECT_EQ(Count(text, " === \n =================================================\n"), 2u) << text;
  // Each session's header comes before its format, with the time as
  // "yyyy-mm-dd   hh:mm:ss".
  const std::size_t first = text.find(" === Log session : Start ");
  ASSERT_NE(first, std::string::npos);
  // "yyyy-mm-dd" is 10 characters, then 3 spaces and "hh:mm:ss", 21 in all: dashes at 4 and 7,
  // spaces at 10 to 12, colons at 15 and 18.
  const std::string stamp = text.substr(first + std::strlen(" === Log session : Start "), 21);
  EXPECT_TRUE(stamp.size() == 21 && stamp[4] == '-' && stamp[7] == '-' && stamp.substr(10, 3) == "   " &&
              stamp[15] == ':' && stamp[18] == ':')
      << stamp;
  // The first session's header comes before the first format.
  EXPECT_LT(first, text.find(format));
}

// A device offering 25 formats: the detailed log still lists all of them, while the notice about
// the listing is shown twice.
TEST_F(RecordLog, ADeviceOfTwentyFiveFormatsStopsTheDetailedListingTwice) {
  std::string caps;
  // Widths 160, 168, ... up to 352, joined by ';' into one caps string of 25 structures.
  for (int i = 0; i < 25; ++i)
    caps += (i ? ";" : "") + std::string("video/x-raw,format=YUY2,width=") + std::to_string(160 + 8 * i) +
            ",height=120,framerate=25/1";
  TestDevices::InstallDevices(
      {{"Many WebCam", "Camera of many formats", "Video/Source", "device.path", "test:manycam", caps,
        "videotestsrc is-live=true ! capsfilter caps=video/x-raw,format=YUY2,width=160,"
        "height=120,framerate=25/1"}});
  platform::TRecordingMessageSink messages(platform::IDOK);
  platform::TScopedMessageSink scope(&messages);
  TLogTextFile log;
  log.sPath = Path("detail.log");
  log.bDetail = true;
  TOwner owner;
  owner.Build("test:manycam", SDC_VIDEO_INPUT, SRC_STREAM, true, PF_RGB24);
  owner.params.bLogEnabled = true;
  owner.params.pLog = &log;
  DVGraph::CDVGraph graph;
  {
    TSession session(owner, graph);
    ASSERT_TRUE(owner.WaitFrames(2));
    EXPECT_GE(session.Stop(), 0);
  }
  log.Close();
  // Exactly two messages, both the notice about ten formats shown.
  EXPECT_EQ(messages.Texts(), std::vector<std::string>(2, DVGraph::kTenFormatsShown));
  const std::string text = ReadUtf16File(log.sPath);
  // All 25 formats are written, numbered from 0, so the last is No. 24.
  EXPECT_EQ(Count(text, "\n--- Format No. "), 25u);
  EXPECT_NE(text.find("=== nNumberOfCapabilities= 25   nSizeVideoStreamConfigCap= 128\n"), std::string::npos);
  EXPECT_NE(text.find("--- Format No. 24  ----\nMajorType= MEDIATYPE_Video\n"), std::string::npos);
}

// The exact lines of a YUY2 format of 25 frames per second.
std::string Yuy2FormatText(int nWidth, int nHeight) {
  // YUY2 takes 2 bytes per pixel: 640 x 480 gives 614400 bytes and 614400 x 8 x 25 = 122880000
  // bits per second.
  const long long nImage = 2LL * nWidth * nHeight;
  const std::string w = std::to_string(nWidth), h = std::to_string(nHeight);
  return "MajorType= MEDIATYPE_Video\nSubType= MEDIASUBTYPE_YUY2\nformattype= FORMAT_VideoInfo\n"
         "rcSource: l,t,r,b: 0 , 0 , " +
         w + " , " + h + "\nrcTarget: l,t,r,b: 0 , 0 , " + w + " , " + h +
         "\ndwBitRate, bits per second: " + std::to_string(nImage * 8 * 25) +
         "\ndwBitErrorRate, bits per second: 0\nAvgTimePerFrame, 100-nanosecond units: 400000\n"
         "Size of bmiHeader structure: 40\nWidth, pixels: " +
         w + "\nHeight, pixels: " + h +
         "\nbiPlanes: 1\nbiBitCount, bits per pixel: 16\nbiCompression : FOURCC Code: YUY2\n"
         "biSizeImage, bytes: " +
         std::to_string(nImage) +
         "\nbiXPelsPerMeter, pixels per meter: 0\nbiYPelsPerMeter, pixels per meter: 0\n"
         "biClrUsed, number of color indices : 0\nbiClrImportant, number of color indices : 0\n";
}

// The capture format page, answered with a row or cancelled.
class TFormatPageHost final : public DVGraph::IPropertyPageHost {
 public:
  // The row to answer with; a negative row cancels the page.
  explicit TFormatPageHost(std::int32_t nRow) : m_nRow(nRow) {}
  bool ShowElementSettings(const DVGraph::TElementSettings&, void*, const TApply&) override { return false; }
  bool ChooseCaptureFormat(const std::string&, const std::vector<DVGraph::TCaptureFormat>&,
                           std::int32_t* pChosen, void*) override {
    // A negative row leaves pChosen unset and reports a cancel.
    if (m_nRow < 0) return false;
    *pChosen = m_nRow;
    return true;
  }
  bool ChooseDvResolution(std::int32_t*, std::int32_t, void*) override { return false; }

 private:
  std::int32_t m_nRow;
};

// The capture-format page runs on a device with two formats; the log after the session's header
// must hold the chosen format, then the page's header, and for a detailed log its listing too.
TEST_F(RecordLog, TheFormatPageWritesTheFormatItChoseUnderItsHeader) {
  TestDevices::InstallDevices(
      {{"Page WebCam", "Camera of the page test", "Video/Source", "device.path", "test:pagecam",
        "video/x-raw,format=YUY2,width=320,height=240,framerate=25/1;"
        "video/x-raw,format=YUY2,width=640,height=480,framerate=25/1",
        "videotestsrc is-live=true ! capsfilter caps=video/x-raw,format=YUY2,framerate=25/1"}});
  const std::string sessionEnd = " === \n =================================================\n";
  const std::string header =
      "\n===== DisplayCurrentOrPreferredOutputFormat : After Property Pages ====  \n\n";
  // The detailed block that follows the page's header, ending where the current format's lines
  // begin.
  const std::string detailed =
      "\n\n===== Get Detailed information about media formats available ====  \n"
      "\n\n=== nNumberOfCapabilities= 2   nSizeVideoStreamConfigCap= 128\n"
      "\n\n ------- The current or preferred output format--------- \n";
  const struct {
    const char* what;
    std::int32_t nRow;
    bool bDetail;
    std::string expected;  // what follows the session's header
  } cases[] = {
      {"640 x 480 chosen", 1, false, Yuy2FormatText(640, 480) + header},
      {"cancelled", -1, false, header},
      {"chosen, detailed", 1, true, Yuy2FormatText(640, 480) + header + detailed + Yuy2FormatText(640, 480)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFormatPageHost host(c.nRow);
    platform::TRecordingMessageSink messages(platform::IDOK);
    platform::TScopedMessageSink scope(&messages);
    // Each case gets its own log: page1.log, page-1.log and page1d.log.
    const std::string logPath =
        Path(std::string("page") + std::to_string(c.nRow) + (c.bDetail ? "d" : "") + ".log");
    {
      TLogTextFile log;
      log.sPath = logPath;
      log.bDetail = c.bDetail;
      TOwner owner;
      // A grab-frame configuration session, run once through Run rather than as a threaded
      // TSession.
      owner.Build("test:pagecam", SDC_VIDEO_INPUT, SRC_GRAB_FRAME_CONFIG, false);
      DVGraph::TDeviceConfigRecord config;
      config.nPage = DVGraph::PAGE_CAPTURE_FORMAT;
      config.pHost = &host;
      owner.params.eExtensionTag = MEDIA_REQ_DEVICE_CONFIG;
      owner.params.pExtension = &config;
      owner.params.bLogEnabled = true;
      owner.params.pLog = &log;
      DVGraph::CDVGraph graph;
      // Runs the configuration to its end on this thread.
      EXPECT_GE(graph.Run(&owner.request), 0);
      // Row 1 is the second format, 640 wide; a cancel leaves the first, 320.
      EXPECT_EQ(owner.frame.nWidth, c.nRow == 1 ? 640 : 320);
    }
    std::string text = ReadUtf16File(logPath);
    // A detailed log lists the device's formats when the session starts too.
    const std::size_t start = text.find(sessionEnd);
    ASSERT_NE(start, std::string::npos) << text;
    // Keeps only what follows the session's header.
    text.erase(0, start + sessionEnd.size());
    // The detailed start listing already holds the 640 x 480 lines once, so they are cut away
    // before matching the page's output.
    if (c.bDetail) {
      const std::size_t listed = text.find(Yuy2FormatText(640, 480));
      ASSERT_NE(listed, std::string::npos) << text;
      text.erase(0, listed + Yuy2FormatText(640, 480).size());
    }
    // Compares a prefix: the log may hold more after the expected text.
    EXPECT_EQ(text.substr(0, c.expected.size()), c.expected) << text;
    // The page's header appears once in what is left.
    EXPECT_EQ(Count(text, header), 1u) << text;
  }
}

// A device offering YUY2 and four packed RGB layouts: the detailed log must give each its subtype,
// bit count, compression and image size.
TEST_F(RecordLog, TheLogNamesThePackedRgbLayoutsADeviceOffers) {
  const struct {
    const char* format;
    const char* name;
    int nBits;
    const char* compression;
  } layouts[] = {
      {"RGB15", "MEDIASUBTYPE_RGB555", 16, "BI_RGB"},
      {"RGB16", "MEDIASUBTYPE_RGB565", 16, "BI_BITFIELDS"},
      {"BGR10A2_LE", "MEDIASUBTYPE_A2R10G10B10", 32, "BI_BITFIELDS"},
      {"RGB10A2_LE", "MEDIASUBTYPE_A2B10G10R10", 32, "BI_BITFIELDS"},
  };
  // YUY2 comes first as format No. 0, so the layouts are numbered 1 to 4 and the device offers 5
  // formats.
  std::string caps = "video/x-raw,format=YUY2,width=320,height=240,framerate=25/1";
  for (const auto& l : layouts)
    caps += std::string(";video/x-raw,format=") + l.format + ",width=320,height=240,framerate=25/1";
  TestDevices::InstallDevices(
      {{"Rgb WebCam", "Camera of RGB layouts", "Video/Source", "device.path", "test:rgbcam", caps,
        "videotestsrc is-live=true ! capsfilter "
        "caps=video/x-raw,format=YUY2,width=320,height=240,framerate=25/1"}});
  TLogTextFile log;
  log.sPath = Path("rgb.log");
  log.bDetail = true;
  TOwner owner;
  owner.Build("test:rgbcam", SDC_VIDEO_INPUT, SRC_STREAM, true, PF_RGB24);
  owner.params.bLogEnabled = true;
  owner.params.pLog = &log;
  DVGraph::CDVGraph graph;
  {
    TSession session(owner, graph);
    ASSERT_TRUE(owner.WaitFrames(2));
    EXPECT_GE(session.Stop(), 0);
  }
  log.Close();
  const std::string text = ReadUtf16File(log.sPath);
  EXPECT_NE(text.find("=== nNumberOfCapabilities= 5   nSizeVideoStreamConfigCap= 128\n"), std::string::npos)
      << text;
  for (std::size_t i = 0; i < std::size(layouts); ++i) {
    const auto& l = layouts[i];
    // The entry starts at the layout's number, offset by one for the YUY2 format before it.
    const std::string entry = "\n--- Format No. " + std::to_string(i + 1) +
                              "  ----\nMajorType= MEDIATYPE_Video\nSubType= " + l.name +
                              "\nformattype= FORMAT_VideoInfo\n";
    const std::size_t at = text.find(entry);
    ASSERT_NE(at, std::string::npos) << l.format << "\n" << text;
    const std::string depth = "biBitCount, bits per pixel: " + std::to_string(l.nBits) +
                              "\nbiCompression : " + l.compression +
                              "\nbiSizeImage, bytes: " + std::to_string(320 * 240 * l.nBits / 8) + "\n";
    // The first biBitCount after the entry must begin the expected lines, so a later format's
    // lines cannot match. Sizes: 320 x 240 x 16 / 8 = 153600 and at 32 bits 307200.
    EXPECT_EQ(text.find(depth, at), text.find("biBitCount", at)) << l.format << "\n" << text.substr(at, 900);
  }
}

// ---------------------------------------------------------------------------
// The capture-format memory

class FormatMemory : public RecordModesBase {};

// A webcam given its channel's saved format record starts in that format when the device offers
// it, falls back to its own 320 x 240 otherwise, and leaves the record's bytes unchanged.
TEST_F(FormatMemory, AWebcamStartsInTheFormatItsChannelSavedAndLeavesTheRecordAlone) {
  InstallStandardDevices();
  // Builds a record from caps through the media type, expecting both conversions to succeed.
  auto recordOf = [](const char* capsText) {
    TMediaFormatRecord record{};
    GstCaps* caps = gst_caps_from_string(capsText);
    DShowMgr::TMediaType type;
    EXPECT_TRUE(DShowMgr::CapsToMediaType(caps, &type)) << capsText;
    gst_caps_unref(caps);
    EXPECT_TRUE(DShowMgr::MediaTypeToRecord(type, &record)) << capsText;
    return record;
  };
  struct {
    const char* name;
    TMediaFormatRecord record;
    std::int32_t nWidth, nHeight;
  } cases[] = {
      {"saved 640 x 480", recordOf("video/x-raw,format=YUY2,width=640,height=480,framerate=30/1"), 640, 480},
      {"saved 320 x 240", recordOf("video/x-raw,format=YUY2,width=320,height=240,framerate=30/1"), 320, 240},
      // A format the device does not offer, and an empty record, leave the
      // device's own.
      {"not offered", recordOf("video/x-raw,format=YUY2,width=800,height=600,framerate=30/1"), 320, 240},
      {"empty", TMediaFormatRecord{}, 320, 240},
  };
  for (auto& c : cases) {
    // A copy taken before the session, to compare byte for byte afterwards.
    const TMediaFormatRecord before = c.record;
    TOwner owner;
    owner.Build("test:webcam", SDC_VIDEO_INPUT, SRC_STREAM, true, PF_RGB24);
    // Points the owner at the case's own record, so any write to it would show in the comparison
    // below.
    owner.params.pVideoFormatRecord = &c.record;
    DVGraph::CDVGraph graph;
    {
      TSession session(owner, graph);
      ASSERT_TRUE(owner.WaitFrames(2)) << c.name;
      EXPECT_GE(session.Stop(), 0) << c.name;
    }
    const std::vector<capture_test::TSeenFrame> frames = owner.Frames();
    ASSERT_FALSE(frames.empty()) << c.name;
    EXPECT_EQ(frames.front().nWidth, c.nWidth) << c.name;
    EXPECT_EQ(frames.front().nHeight, c.nHeight) << c.name;
    // Compares the whole struct, padding included, against the copy.
    EXPECT_EQ(std::memcmp(&before, &c.record, sizeof before), 0) << c.name << ": the record changed";
  }
}

}  // namespace
