// Recording stretches on a running live graph: each stretch its own
// complete file, read back with its frames in order, while the preview
// branch keeps its frames flowing through every switch.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "capture_owner.h"
#include "io/dshow/capture/capture_graph.h"
#include "io/dshow/recording/capture_record_files.h"
#include "io/dshow/recording/capture_record_gst.h"
#include "media/device_kinds.h"
#include "record_read_back.h"
#include "test_devices.h"

using DVGraph::CRecordBranchGst;
using DVGraph::CRecordSwitch;
using DVGraph::ERecordContainer;
using namespace std::chrono_literals;
using namespace ZarnTypes;
using capture_test::ReadBackFile;
using capture_test::TOwner;
using capture_test::TReadBack;

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 25;

GstPadProbeReturn CountBuffer(GstPad*, GstPadProbeInfo*, gpointer pCount) {
  static_cast<std::atomic<int>*>(pCount)->fetch_add(1);
  return GST_PAD_PROBE_OK;
}

// Waits (bounded) until the value reaches the wanted count.
template <typename T>
bool WaitFor(const std::atomic<T>& value, T nWanted, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (value.load() < nWanted) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

struct TContainerCase {
  const char* name;
  ERecordContainer eContainer;
  const char* extension;
};

class RecordBranch : public ::testing::TestWithParam<TContainerCase> {
 protected:
  static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
  void SetUp() override {
    m_Folder = fs::temp_directory_path() /
               ("tovrin_record_branch_" + std::to_string(getpid()) + "_" + GetParam().name);
    fs::remove_all(m_Folder);
    fs::create_directories(m_Folder);
    GError* error = nullptr;
    m_pPipeline = gst_parse_launch(
        "videotestsrc is-live=true pattern=ball ! "
        "video/x-raw,format=I420,width=160,height=120,framerate=25/1 "
        "! tee name=split ! queue ! fakesink name=preview sync=true",
        &error);
    ASSERT_NE(m_pPipeline, nullptr) << (error ? error->message : "");
    m_pTee = gst_bin_get_by_name(GST_BIN(m_pPipeline), "split");
    GstPad* teeSink = gst_element_get_static_pad(m_pTee, "sink");
    gst_pad_add_probe(teeSink, GST_PAD_PROBE_TYPE_BUFFER, &CountBuffer, &m_nSource, nullptr);
    gst_object_unref(teeSink);
    GstElement* preview = gst_bin_get_by_name(GST_BIN(m_pPipeline), "preview");
    GstPad* pad = gst_element_get_static_pad(preview, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &CountBuffer, &m_nPreview, nullptr);
    gst_object_unref(pad);
    gst_object_unref(preview);
  }
  void TearDown() override {
    if (m_pPipeline) gst_element_set_state(m_pPipeline, GST_STATE_NULL);
    if (m_pTee) gst_object_unref(m_pTee);
    if (m_pPipeline) gst_object_unref(m_pPipeline);
    std::error_code error;
    fs::remove_all(m_Folder, error);
  }
  std::string Path(const std::string& name) const { return (m_Folder / name).string(); }

  fs::path m_Folder;
  GstElement* m_pPipeline = nullptr;
  GstElement* m_pTee = nullptr;
  std::atomic<int> m_nPreview{0};
  std::atomic<int> m_nSource{0};  // frames the tee was given
};

TEST_P(RecordBranch, ThreeStretchesGiveThreeCompleteFilesAndThePreviewNeverStops) {
  const TContainerCase& c = GetParam();
  CRecordBranchGst branch(m_pPipeline, m_pTee, c.eContainer);
  CRecordSwitch recording(branch);
  std::string error;
  const std::string output = Path(std::string("cap.") + c.extension);
  ASSERT_TRUE(recording.SetOutputFile(output, &error)) << error;
  ASSERT_NE(gst_element_set_state(m_pPipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(WaitFor(m_nPreview, 2));

  constexpr std::uint64_t kStretchFrames = 10;
  // The frames the tee was given while each stretch was linked to it: a
  // stretch has at most these and the one the tee may have been handing on
  // as it was linked (a busy machine lets the stretch's queue fill, and the
  // frames queued at the stop are written too).
  int offered[3] = {};
  for (int n = 0; n < 3; ++n) {
    const int nSourceAtStart = m_nSource.load();
    ASSERT_TRUE(recording.SetRecording(true, &error)) << error;
    const int nPreviewAtStart = m_nPreview.load();
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (branch.FramesWritten() < kStretchFrames && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(2ms);
    ASSERT_GE(branch.FramesWritten(), kStretchFrames) << "stretch " << n;
    ASSERT_TRUE(recording.SetRecording(false, &error)) << error;
    offered[n] = m_nSource.load() - nSourceAtStart;
    // The preview went on while the stretch ran and after it closed: it
    // gets every frame the stretch wrote (it may trail the recorder by the
    // frames in its queue, which a busy machine lets grow).
    EXPECT_TRUE(WaitFor(m_nPreview, nPreviewAtStart + static_cast<int>(kStretchFrames) - 2))
        << "the preview got " << m_nPreview.load() - nPreviewAtStart << " frames of stretch " << n;
    ASSERT_TRUE(WaitFor(m_nPreview, m_nPreview.load() + 2)) << "the preview stopped after stretch " << n;
  }
  recording.Finish();
  gst_element_set_state(m_pPipeline, GST_STATE_NULL);

  const std::vector<std::string> expected = {output, Path(std::string("cap_000.") + c.extension),
                                             Path(std::string("cap_001.") + c.extension)};
  EXPECT_EQ(recording.KeptFiles(), expected);
  for (std::size_t n = 0; n < expected.size(); ++n) {
    const std::string& file = expected[n];
    ASSERT_TRUE(fs::exists(file)) << file;
    const TReadBack back = ReadBackFile(file);
    EXPECT_TRUE(back.bEnded) << file;
    EXPECT_GE(back.nFrames, static_cast<int>(kStretchFrames) - 1) << file;
    EXPECT_LE(back.nFrames, offered[n] + 1) << file;
    EXPECT_TRUE(back.bIncreasing) << file;
    // Another common decoder reads every frame too.
    EXPECT_EQ(capture_test::FfmpegVideoFrames(file), back.nFrames) << file;
    // The header's duration matches the frames at the source's rate.
    EXPECT_NEAR(back.dDuration, static_cast<double>(back.nFrames) / kRate, 0.2) << file;
  }
  EXPECT_FALSE(fs::exists(Path(std::string("cap_002.") + c.extension)));
}

INSTANTIATE_TEST_SUITE_P(Containers, RecordBranch,
                         ::testing::Values(TContainerCase{"RawAvi", ERecordContainer::RawAvi, "avi"},
                                           TContainerCase{"WindowsMedia", ERecordContainer::WindowsMedia,
                                                          "asf"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A capture session on the test webcam recording inside its graph, switched
// by the owner's record flag: each case a sequence of flag states, each
// held for some preview frames, and the files it leaves.
struct TSessionCase {
  const char* name;
  std::int32_t nWorkMode;
  const char* extension;
  bool bOnAtStart;
  int nSwitches;  // flag changes after the start
  int nExpected;  // files kept
};

class RecordingSession : public ::testing::TestWithParam<TSessionCase> {
 protected:
  static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
  void SetUp() override {
    m_Folder = fs::temp_directory_path() /
               ("tovrin_record_session_" + std::to_string(getpid()) + "_" + GetParam().name);
    fs::remove_all(m_Folder);
    fs::create_directories(m_Folder);
    TestDevices::InstallDevices({TestDevices::WebCam()});
  }
  void TearDown() override {
    TestDevices::ClearDevices();
    std::error_code error;
    fs::remove_all(m_Folder, error);
  }
  // One session: the flag starts as asked, changes nSwitches times, each
  // state held for a few preview frames; returns the files it kept, and in
  // pStretches (when asked) the frames the session recorded in each
  // stretch, from its switch on until the switch off was taken up.
  std::vector<std::string> RunSession(const std::string& output, bool bOnAtStart, int nSwitches,
                                      std::string* pError, bool bRefused = false,
                                      std::vector<std::uint64_t>* pStretches = nullptr) {
    TOwner owner;
    owner.Build("test:webcam", SDC_VIDEO_INPUT, SRC_STREAM, true, PF_RGB24);
    std::atomic<bool> record{bOnAtStart};
    owner.params.nWorkMode = GetParam().nWorkMode;
    owner.params.pRecordFlag = &record;
    owner.params.pOutputFile = &output;
    DVGraph::CDVGraph graph;
    std::int32_t nResult = -1;
    std::thread session([&] { nResult = graph.Run(&owner.request); });
    std::size_t nSeen = 0;
    bool bFlowing = true;
    // The frames recorded before the open stretch (every earlier one is
    // closed and counted whole).
    std::uint64_t nBeforeStretch = 0;
    for (int n = 0; n <= nSwitches && bFlowing; ++n) {
      if (n > 0) record = !record.load();
      if (!bRefused) {
        // The session takes up each change before the next one.
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (graph.RecordingNow() != record.load() && std::chrono::steady_clock::now() < end)
          std::this_thread::sleep_for(2ms);
        EXPECT_EQ(graph.RecordingNow(), record.load()) << "state " << n;
        if (n > 0 && !record.load() && pStretches)
          pStretches->push_back(graph.RecordedFrames() - nBeforeStretch);
      }
      // A stretch lasts until it has written some frames; the preview
      // keeps delivering meanwhile.
      if (record.load() && !bRefused) {
        const std::uint64_t nWanted = graph.RecordedFrames() + 5;
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (graph.RecordedFrames() < nWanted && std::chrono::steady_clock::now() < end)
          std::this_thread::sleep_for(2ms);
        EXPECT_GE(graph.RecordedFrames(), nWanted) << "state " << n;
      }
      nSeen = std::max(nSeen + 4, owner.FrameCount() + 2);
      bFlowing = owner.WaitFrames(nSeen, 5s);
      if (!record.load()) nBeforeStretch = graph.RecordedFrames();
    }
    const bool bOpenAtEnd = record.load() && !bRefused;
    owner.stop = true;
    session.join();
    if (bOpenAtEnd && pStretches) pStretches->push_back(graph.RecordedFrames() - nBeforeStretch);
    EXPECT_TRUE(bFlowing) << "the preview stopped";
    EXPECT_GE(nResult, 0);
    if (pError) *pError = graph.RecordError();
    return graph.RecordedFiles();
  }
  std::vector<std::string> Listing() const {
    std::vector<std::string> onDisk;
    for (const auto& entry : fs::directory_iterator(m_Folder)) onDisk.push_back(entry.path().string());
    std::sort(onDisk.begin(), onDisk.end());
    return onDisk;
  }
  std::string Numbered(int n) const {
    char name[32];
    std::snprintf(name, sizeof name, "cap_%03d.%s", n, GetParam().extension);
    return (m_Folder / name).string();
  }
  fs::path m_Folder;
};

TEST_P(RecordingSession, EachStretchIsItsOwnFileReadBackAndNothingIsLost) {
  const TSessionCase& c = GetParam();
  const std::string output = (m_Folder / (std::string("cap.") + c.extension)).string();
  std::string error;
  std::vector<std::uint64_t> stretches;
  const std::vector<std::string> kept =
      RunSession(output, c.bOnAtStart, c.nSwitches, &error, false, &stretches);
  EXPECT_TRUE(error.empty()) << error;
  std::vector<std::string> expected;
  for (int n = 0; n < c.nExpected; ++n) expected.push_back(n == 0 ? output : Numbered(n - 1));
  EXPECT_EQ(kept, expected);
  EXPECT_EQ(Listing(), expected) << "a file was lost or an empty one left";
  ASSERT_EQ(stretches.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string& file = expected[i];
    const TReadBack back = ReadBackFile(file);
    EXPECT_TRUE(back.bEnded) << file;
    EXPECT_GE(back.nFrames, 2) << file;
    // Each file holds its own stretch's frames (however long a busy
    // machine kept the stretch open), none of another stretch's.
    EXPECT_EQ(static_cast<std::uint64_t>(back.nFrames), stretches[i]) << file;
    EXPECT_TRUE(back.bIncreasing) << file;
    EXPECT_EQ(capture_test::FfmpegVideoFrames(file), back.nFrames) << file;
  }

  // A second session with the same names writes over nothing: its output
  // file is refused by name and recording stays off.
  if (c.nExpected == 0) return;
  std::vector<std::uintmax_t> sizes;
  for (const std::string& file : expected) sizes.push_back(fs::file_size(file));
  const std::vector<std::string> second = RunSession(output, true, 0, &error, true);
  EXPECT_TRUE(second.empty());
  EXPECT_NE(error.find(output), std::string::npos) << error;
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(fs::file_size(expected[i]), sizes[i]);
  EXPECT_EQ(Listing(), expected);
  EXPECT_FALSE(fs::exists(Numbered(c.nExpected - 1)));
}

INSTANTIATE_TEST_SUITE_P(Switches, RecordingSession,
                         ::testing::Values(TSessionCase{"OnAtStartThreeStretches", 2, "avi", true, 5, 3},
                                           TSessionCase{"OnLater", 6, "avi", false, 2, 1},
                                           TSessionCase{"NeverRecords", 2, "avi", false, 0, 0},
                                           TSessionCase{"WindowsMedia", 10, "asf", true, 3, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
