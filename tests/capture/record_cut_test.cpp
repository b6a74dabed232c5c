// An AVI recording that its file cannot take any more (a file-size limit
// here; a full disk alike): the capture session says so as it happens, the
// channel leaves the recording, the preview goes on, and the file is put
// right with the whole frames it holds, read back whole by GStreamer and by
// ffmpeg. Also the repair of cut AVI and Windows Media files on their own.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "capture_owner.h"
#include "io/dshow/capture/capture_graph.h"
#include "io/dshow/dshow_mgr.h"
#include "io/dshow/recording/capture_record_avi.h"
#include "io/dshow/recording/capture_record_gst.h"
#include "io/dshow/recording/capture_record_plan.h"
#include "io/dshow/recording/cut_asf.h"
#include "media/device_kinds.h"
#include "platform/message_sink.h"
#include "record_read_back.h"
#include "test_devices.h"
#include "tests/support/test_support.h"

namespace cut_avi_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Waits (bounded) until the condition holds.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

std::vector<char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::vector<char>& bytes, std::size_t nSize) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(nSize));
}

class CutAviBase : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
  std::string Path(const std::string& name) const { return (m_Dir / name).string(); }
  // Runs a pipeline that records into a file until its end, or until its
  // file can take no more than nLimit bytes (0: no limit) and it fails.
  static void Record(const std::string& description, std::uint64_t nLimit = 0) {
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    EXPECT_NE(pipeline, nullptr) << (error ? error->message : "");
    g_clear_error(&error);
    if (!pipeline) return;
    std::optional<tovrin_test::TFileSizeLimit> limit;
    if (nLimit > 0) {
      limit.emplace(nLimit);
      EXPECT_TRUE(limit->Ok());
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    EXPECT_NE(message, nullptr) << "the recording neither ended nor failed";
    if (message) {
      EXPECT_EQ(GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR, nLimit > 0);
      gst_message_unref(message);
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }
  tovrin_test::TTempDir m_Dir;
};

// ---------------------------------------------------------------------------
// Cut files put right

// 64 x 48 YUY2 pictures at 25 per second: each frame a 6,144-byte chunk.
constexpr int kRate = 25;
constexpr std::size_t kChunk = 8 + 64 * 48 * 2;
constexpr int kMadeFrames = 10;

// Where the first picture's chunk is: right after the data list's type.
std::size_t FirstChunk(const std::vector<char>& file) {
  const std::string movi = "movi";
  const auto at = std::search(file.begin(), file.end(), movi.begin(), movi.end());
  return at == file.end() ? 0 : static_cast<std::size_t>(at - file.begin()) + 4;
}

class CutAviRepair : public CutAviBase {
 protected:
  // A complete file as the recording's muxer writes it.
  std::string MakeWhole() {
    const std::string path = Path("whole.avi");
    Record(
        "videotestsrc num-buffers=" + std::to_string(kMadeFrames) +
        " ! video/x-raw,format=YUY2,width=64,height=48,framerate=25/1 ! avimux ! filesink location=" + path);
    return path;
  }
};

TEST_F(CutAviRepair, ACutFileKeepsItsWholeFramesAndReadsBackWhole) {
  const std::vector<char> whole = ReadAll(MakeWhole());
  ASSERT_GT(whole.size(), kMadeFrames * kChunk);
  const std::size_t nData = FirstChunk(whole);
  ASSERT_NE(nData, 0u);
  struct TCase {
    const char* what;
    std::size_t nCut;      // bytes kept of the complete file
    std::uint64_t nWhole;  // whole frames in them
  } const cases[] = {
      {"in the middle of a picture", nData + 3 * kChunk + 1000, 3},
      {"in a chunk's head", nData + 5 * kChunk + 4, 5},
      {"right after a chunk", nData + 4 * kChunk, 4},
      {"in the first picture", nData + 100, 0},
      {"in the header", 100, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path("cut.avi");
    WriteAll(path, whole, c.nCut);
    const DVGraph::TCutAviRepair repair = DVGraph::RepairCutAvi(path);
    EXPECT_EQ(repair.nFrames, c.nWhole);
    if (c.nWhole == 0) {
      // Nothing to keep: the file is left as it was (the session removes
      // it as one without a frame).
      EXPECT_FALSE(repair.bRepaired);
      EXPECT_FALSE(repair.error.empty());
      EXPECT_EQ(fs::file_size(path), c.nCut);
      continue;
    }
    EXPECT_TRUE(repair.bRepaired) << repair.error;
    EXPECT_TRUE(repair.bIndexed);
    const capture_test::TReadBack back = capture_test::ReadBackFile(path);
    EXPECT_TRUE(back.bEnded);
    EXPECT_EQ(back.nFrames, static_cast<int>(c.nWhole));
    EXPECT_TRUE(back.bIncreasing);
    // The header tells the frames it holds, not the nothing it said at the
    // start.
    EXPECT_NEAR(back.dDuration, static_cast<double>(c.nWhole) / kRate, 0.01);
    EXPECT_EQ(capture_test::FfmpegVideoFrames(path), static_cast<int>(c.nWhole));
    EXPECT_EQ(capture_test::HeaderVideoFrames(path), static_cast<int>(c.nWhole));
    // Nothing of the cut picture is left: the whole frames, then the index.
    EXPECT_EQ(fs::file_size(path), nData + c.nWhole * kChunk + 8 + 16 * c.nWhole);
    // Each picture as it was made: the bytes of the complete file's frames.
    const std::vector<char> repaired = ReadAll(path);
    ASSERT_GE(repaired.size(), nData + c.nWhole * kChunk);
    EXPECT_TRUE(std::equal(whole.begin() + static_cast<std::ptrdiff_t>(nData),
                           whole.begin() + static_cast<std::ptrdiff_t>(nData + c.nWhole * kChunk),
                           repaired.begin() + static_cast<std::ptrdiff_t>(nData)));
  }
}

// A file cut by a limit it still stands at has no room for its index: it
// is put right without one and still reads back whole.
TEST_F(CutAviRepair, AFileWithNoRoomForItsIndexIsReadWholeWithoutIt) {
  const std::vector<char> whole = ReadAll(MakeWhole());
  const std::size_t nData = FirstChunk(whole);
  ASSERT_NE(nData, 0u);
  const std::string path = Path("cut.avi");
  // Six whole frames and the head of the seventh; the limit lets the file
  // grow by less than an index of six entries.
  const std::size_t nCut = nData + 6 * kChunk + 8;
  WriteAll(path, whole, nCut);
  DVGraph::TCutAviRepair repair;
  {
    tovrin_test::TFileSizeLimit limit(nCut);
    ASSERT_TRUE(limit.Ok());
    repair = DVGraph::RepairCutAvi(path);
  }
  EXPECT_TRUE(repair.bRepaired) << repair.error;
  EXPECT_FALSE(repair.bIndexed);
  EXPECT_EQ(repair.nFrames, 6u);
  EXPECT_EQ(fs::file_size(path), nData + 6 * kChunk);
  const capture_test::TReadBack back = capture_test::ReadBackFile(path);
  EXPECT_TRUE(back.bEnded);
  EXPECT_EQ(back.nFrames, 6);
  EXPECT_NEAR(back.dDuration, 6.0 / kRate, 0.01);
  EXPECT_EQ(capture_test::FfmpegVideoFrames(path), 6);
  EXPECT_EQ(capture_test::HeaderVideoFrames(path), 6);
}

// A large file's muxer starts a new part past about 1 GB: a repair of the
// first part alone would cut the later ones off, so such a file is left as
// it was written, and kept with the frames of its first part at least.
TEST_F(CutAviRepair, AFileOfSeveralPartsIsLeftAsWritten) {
  const std::vector<char> whole = ReadAll(MakeWhole());
  const std::size_t nData = FirstChunk(whole);
  ASSERT_NE(nData, 0u);
  ASSERT_GE(whole.size(), nData + 6 * kChunk);
  // The first part's header and four frames, then a second part holding
  // two more, the last of them cut.
  std::vector<char> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(nData + 4 * kChunk));
  const auto le32 = [&bytes](std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
  };
  const auto text = [&bytes](const char* fourCc) { bytes.insert(bytes.end(), fourCc, fourCc + 4); };
  text("RIFF");
  le32(static_cast<std::uint32_t>(4 + 12 + 2 * kChunk));
  text("AVIX");
  text("LIST");
  le32(static_cast<std::uint32_t>(4 + 2 * kChunk));
  text("movi");
  bytes.insert(bytes.end(), whole.begin() + static_cast<std::ptrdiff_t>(nData + 4 * kChunk),
               whole.begin() + static_cast<std::ptrdiff_t>(nData + 6 * kChunk - 100));
  const std::string path = Path("parts.avi");
  WriteAll(path, bytes, bytes.size());
  const DVGraph::TCutAviRepair repair = DVGraph::RepairCutAvi(path);
  EXPECT_FALSE(repair.bRepaired);
  EXPECT_FALSE(repair.error.empty());
  EXPECT_EQ(repair.nFrames, 4u);
  EXPECT_EQ(ReadAll(path), bytes);
}

// Only a regular file of its own is touched: not one reached through a link.
TEST_F(CutAviRepair, ALinkIsNotFollowed) {
  const std::string whole = MakeWhole();
  const std::uintmax_t nSize = fs::file_size(whole);
  std::vector<char> bytes = ReadAll(whole);
  const std::string target = Path("target.avi");
  WriteAll(target, bytes, bytes.size() - 1000);
  const std::string link = Path("link.avi");
  fs::create_symlink(target, link);
  const DVGraph::TCutAviRepair repair = DVGraph::RepairCutAvi(link);
  EXPECT_FALSE(repair.bRepaired);
  EXPECT_EQ(repair.nFrames, 0u);
  EXPECT_EQ(fs::file_size(target), nSize - 1000);
  EXPECT_EQ(ReadAll(target), std::vector<char>(bytes.begin(), bytes.end() - 1000));
}

// ---------------------------------------------------------------------------
// Cut Windows Media files put right

// What an ASF file's header says of it: its size and its data packets,
// beside the packets its data object holds (0s where they are not found).
struct TAsfCounts {
  std::uint64_t nFileSize = 0, nPackets = 0, nDataPackets = 0, nHeldPackets = 0;
};

TAsfCounts AsfCounts(const std::vector<char>& file) {
  const auto at = [&file](const std::array<unsigned char, 8>& guidStart) -> std::size_t {
    const auto found =
        std::search(file.begin(), file.end(), guidStart.begin(), guidStart.end(),
                    [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
    return found == file.end() ? 0 : static_cast<std::size_t>(found - file.begin());
  };
  const auto le = [&file](std::size_t offset, int nBytes) {
    std::uint64_t value = 0;
    for (int i = nBytes - 1; i >= 0; --i)
      value = value << 8 | static_cast<unsigned char>(file[offset + static_cast<std::size_t>(i)]);
    return value;
  };
  TAsfCounts counts;
  const std::size_t nProperties = at({0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11});
  const std::size_t nData = at({0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11});
  if (nProperties == 0 || nData == 0 || nData + 50 > file.size()) return counts;
  counts.nFileSize = le(nProperties + 40, 8);
  counts.nPackets = le(nProperties + 56, 8);
  counts.nDataPackets = le(nData + 40, 8);
  const std::uint64_t nPacketSize = le(nProperties + 96, 4);
  if (nPacketSize > 0) counts.nHeldPackets = (file.size() - nData - 50) / nPacketSize;
  return counts;
}

class CutAsfRepair : public CutAviBase {
 protected:
  // What the recording's muxer leaves when its file can take no more than
  // nLimit bytes (0: no limit, a finished file): 160 x 120 noise at 25 per
  // second, each picture many packets.
  std::string RecordAsf(const std::string& name, std::uint64_t nLimit) {
    const std::string path = Path(name);
    Record("videotestsrc num-buffers=" + std::to_string(kAsfFrames) +
               " pattern=snow ! video/x-raw,width=160,height=120,framerate=25/1 ! videoconvert ! avenc_wmv2"
               " ! identity single-segment=true ! avmux_asf ! filesink location=" +
               path,
           nLimit);
    return path;
  }
  static constexpr int kAsfFrames = 30;
};

TEST_F(CutAsfRepair, ACutFileTellsItsLengthAndKeepsTheWholePicturesPlayersRead) {
  for (const std::uint64_t nLimit : {60u * 1024u, 150u * 1024u}) {
    SCOPED_TRACE(nLimit);
    const std::string path = RecordAsf("cut.asf", nLimit);
    const std::vector<char> cut = ReadAll(path);
    ASSERT_EQ(cut.size(), nLimit);
    // Its muxer left the header as it began it (no length), or as it would
    // have finished it (the length of every picture it was given).

    const DVGraph::TCutAsfRepair repair = DVGraph::RepairCutAsf(path);
    ASSERT_TRUE(repair.bRepaired) << repair.error;
    EXPECT_GE(repair.nFrames, 2u);
    EXPECT_LT(repair.nFrames, static_cast<std::uint64_t>(kAsfFrames));
    // Every picture it counts, and only those, reaches both players, and
    // its length is theirs.
    const capture_test::TReadBack back = capture_test::ReadBackFile(path);
    EXPECT_TRUE(back.bEnded);
    EXPECT_EQ(back.nFrames, static_cast<int>(repair.nFrames));
    EXPECT_NEAR(back.dDuration, static_cast<double>(repair.nFrames) / kRate, 0.001);
    EXPECT_EQ(capture_test::FfmpegVideoFrames(path), static_cast<int>(repair.nFrames));
    // The file only got shorter, by the packets after the last whole
    // picture: what it kept is as written, bar the header's fields.
    const std::vector<char> repaired = ReadAll(path);
    ASSERT_LT(repaired.size(), cut.size());
    EXPECT_LT(cut.size() - repaired.size(), 2u * 60u * 1024u);
    EXPECT_TRUE(std::equal(repaired.begin() + 1024, repaired.end(), cut.begin() + 1024));
    // Its header tells its size and its packets.
    const TAsfCounts counts = AsfCounts(repaired);
    EXPECT_EQ(counts.nFileSize, repaired.size());
    EXPECT_GT(counts.nHeldPackets, 0u);
    EXPECT_EQ(counts.nPackets, counts.nHeldPackets);
    EXPECT_EQ(counts.nDataPackets, counts.nHeldPackets);
    // Put right once, it is left as it is.
    const DVGraph::TCutAsfRepair again = DVGraph::RepairCutAsf(path);
    EXPECT_TRUE(again.bRepaired) << again.error;
    EXPECT_EQ(again.nFrames, repair.nFrames);
    EXPECT_EQ(ReadAll(path), repaired);
  }
}

TEST_F(CutAsfRepair, AFileWithoutAWholePictureOrNotAsfIsLeftAsItIs) {
  const std::string finished = RecordAsf("whole.asf", 0);
  const std::vector<char> whole = ReadAll(finished);
  ASSERT_GT(whole.size(), 100u * 1024u);
  struct TCase {
    const char* what;
    std::size_t nKept;  // bytes kept of the finished file
  } const cases[] = {
      {"cut in the header", 300},
      {"cut in the first picture", 8 * 1024},
      {"not ASF", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path("cut.asf");
    std::vector<char> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.nKept));
    if (c.nKept == 0) bytes.assign(4096, 'x');
    WriteAll(path, bytes, bytes.size());
    const DVGraph::TCutAsfRepair repair = DVGraph::RepairCutAsf(path);
    EXPECT_FALSE(repair.bRepaired);
    EXPECT_FALSE(repair.error.empty());
    EXPECT_EQ(repair.nFrames, 0u);
    EXPECT_EQ(ReadAll(path), bytes);
  }
  // A finished file is counted and left as its muxer wrote it (its index
  // included).
  const DVGraph::TCutAsfRepair repair = DVGraph::RepairCutAsf(finished);
  EXPECT_TRUE(repair.bRepaired) << repair.error;
  EXPECT_EQ(repair.nFrames, static_cast<std::uint64_t>(kAsfFrames));
  EXPECT_EQ(ReadAll(finished), whole);
  // Nor is a file reached through a link touched.
  const std::string target = Path("target.asf");
  const std::string link = Path("link.asf");
  const std::string cut = RecordAsf("cut2.asf", 60 * 1024);
  fs::rename(cut, target);
  const std::vector<char> bytes = ReadAll(target);
  fs::create_symlink(target, link);
  EXPECT_FALSE(DVGraph::RepairCutAsf(link).bRepaired);
  EXPECT_EQ(ReadAll(target), bytes);
}

// ---------------------------------------------------------------------------
// A failed stretch left open on a running graph

GstPadProbeReturn CountPreview(GstPad*, GstPadProbeInfo*, gpointer pCount) {
  static_cast<std::atomic<int>*>(pCount)->fetch_add(1);
  return GST_PAD_PROBE_OK;
}

// The stretch's failure stays in the stretch: until it is closed the tee
// and the device behind it go on feeding the preview.
TEST_F(CutAviBase, AStretchWhoseFileFailedDoesNotStopTheDevice) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(
      "videotestsrc is-live=true ! video/x-raw,format=YUY2,width=160,height=120,framerate=25/1 "
      "! tee name=split ! queue ! fakesink name=preview sync=true",
      &error);
  ASSERT_NE(pipeline, nullptr) << (error ? error->message : "");
  GstElement* tee = gst_bin_get_by_name(GST_BIN(pipeline), "split");
  GstElement* preview = gst_bin_get_by_name(GST_BIN(pipeline), "preview");
  std::atomic<int> nPreview{0};
  GstPad* pad = gst_element_get_static_pad(preview, "sink");
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &CountPreview, &nPreview, nullptr);
  gst_object_unref(pad);
  gst_object_unref(preview);
  GstBus* bus = gst_element_get_bus(pipeline);
  bool bFailed = false;
  bool bFlowing = false;
  {
    DVGraph::CRecordBranchGst branch(pipeline, tee, DVGraph::ERecordContainer::RawAvi);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    EXPECT_TRUE(WaitUntil([&] { return nPreview.load() >= 3; }));
    {
      // Room for the header and two pictures.
      tovrin_test::TFileSizeLimit limit(2 * 160 * 120 * 2 + 4096);
      ASSERT_TRUE(limit.Ok());
      ASSERT_TRUE(branch.StartStretch(Path("cut.avi")));
      GstMessage* message = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GST_MESSAGE_ERROR);
      bFailed = message != nullptr;
      if (message) gst_message_unref(message);
      // The stretch stays linked: frames keep reaching the tee.
      const int nSeen = nPreview.load();
      bFlowing = WaitUntil([&] { return nPreview.load() >= nSeen + 25; });
      branch.StretchFailed();
      std::uint64_t nFrames = 0;
      EXPECT_TRUE(branch.StopStretch(&nFrames));
      EXPECT_EQ(nFrames, 2u);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
  }
  EXPECT_TRUE(bFailed) << "the file never failed";
  EXPECT_TRUE(bFlowing) << "the preview stopped with the stretch";
  gst_object_unref(bus);
  gst_object_unref(tee);
  gst_object_unref(pipeline);
}

// ---------------------------------------------------------------------------
// A capture session's recording cut short

class CutAviSession : public CutAviBase {
 protected:
  static void SetUpTestSuite() {
    CutAviBase::SetUpTestSuite();
    setenv(DShowMgr::kAudioSinkVariable, TestDevices::kLevelSinkName, 1);
  }
  void SetUp() override {
    CutAviBase::SetUp();
    TestDevices::InstallDevices({TestDevices::WebCam(), TestDevices::AudioInput("Test Microphone A", 440)});
  }
  void TearDown() override {
    TestDevices::ClearDevices();
    CutAviBase::TearDown();
  }
};

// The test webcam's pictures: 320 x 240 YUY2.
constexpr std::uint64_t kWebcamFrame = 320 * 240 * 2;

TEST_F(CutAviSession, ARecordingItsFileCannotTakeSaysSoAtOnceAndKeepsItsWholeFrames) {
  struct TCase {
    const char* what;
    bool bSound;
    std::uint64_t nLimit;  // the file-size limit
  } const cases[] = {
      // Three and a half pictures: the cut falls inside the fourth.
      {"pictures", false, 3 * kWebcamFrame + kWebcamFrame / 2},
      {"pictures and sound", true, 4 * kWebcamFrame + kWebcamFrame / 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    platform::TRecordingMessageSink sink;
    platform::TScopedMessageSink scope(&sink);
    const std::string output = Path(std::string("cap_") + (c.bSound ? "sound" : "plain") + ".avi");
    capture_test::TOwner owner;
    owner.Build("test:webcam", ZarnTypes::SDC_VIDEO_INPUT, ZarnTypes::SRC_STREAM, true, ZarnTypes::PF_RGB24);
    if (c.bSound) owner.AttachAudio(TestDevices::AudioInputPath("Test Microphone A"));
    owner.AskRecording(2, output, 2);
    DVGraph::CDVGraph graph;
    capture_test::TSession session(owner, graph);
    // The device runs first (the limit is the process's: it is set only
    // around the recording, as a full disk holds only its own files).
    ASSERT_TRUE(owner.WaitFrames(3)) << "the device sent no picture";
    {
      tovrin_test::TFileSizeLimit limit(c.nLimit);
      ASSERT_TRUE(limit.Ok());
      owner.record = true;
      // Told while the session runs, not when it is stopped.
      const bool bTold = WaitUntil([&] { return !sink.Texts().empty() || session.Done(); });
      EXPECT_TRUE(bTold) << "nothing was said while the session ran";
      EXPECT_FALSE(session.Done()) << "the session ended";
      // The channel is out of the recording before the user is told.
      EXPECT_FALSE(owner.channelSwitch.load());
      EXPECT_FALSE(graph.RecordingNow());
      // The preview goes on.
      const std::size_t nSeen = owner.FrameCount();
      EXPECT_TRUE(owner.WaitFrames(nSeen + 10)) << "the preview stopped";
    }
    const std::int32_t nResult = session.Stop();
    EXPECT_GE(nResult, 0);
    const std::vector<std::string> texts = sink.Texts();
    ASSERT_EQ(texts.size(), 1u) << (texts.empty() ? std::string("nothing said") : texts.back());
    std::smatch match;
    const std::regex pattern(
        "Channel 3: The recording into \"" + output +
        "\" stopped: File too large\\. The file keeps the ([0-9]+) frames recorded before\\.");
    ASSERT_TRUE(std::regex_match(texts[0], match, pattern)) << texts[0];
    const int nWritten = std::stoi(match[1].str());
    EXPECT_EQ(graph.RecordError(), texts[0]);
    EXPECT_EQ(graph.RecordedFiles(), std::vector<std::string>{output});
    // Whole frames only, read back whole by both readers.
    EXPECT_LE(fs::file_size(output), c.nLimit);
    if (!c.bSound) {
      EXPECT_EQ(nWritten, 3);
    }
    EXPECT_GE(nWritten, 2);
    const capture_test::TReadBack back = capture_test::ReadBackFile(output);
    EXPECT_TRUE(back.bEnded);
    EXPECT_EQ(back.nFrames, nWritten);
    EXPECT_EQ(capture_test::FfmpegVideoFrames(output), nWritten);
  }
}

// A Windows Media recording cut the same way is told at once too, the
// channel leaves the recording, and its file is put right with the whole
// pictures its packets hold.
TEST_F(CutAviSession, AWindowsMediaRecordingItsFileCannotTakeIsToldAtOnce) {
  platform::TRecordingMessageSink sink;
  platform::TScopedMessageSink scope(&sink);
  const std::string output = Path("cap.asf");
  capture_test::TOwner owner;
  owner.Build("test:webcam", ZarnTypes::SDC_VIDEO_INPUT, ZarnTypes::SRC_STREAM, true, ZarnTypes::PF_RGB24);
  owner.AskRecording(10, output, 0);
  DVGraph::CDVGraph graph;
  capture_test::TSession session(owner, graph);
  ASSERT_TRUE(owner.WaitFrames(3)) << "the device sent no picture";
  {
    tovrin_test::TFileSizeLimit limit(64 * 1024);
    ASSERT_TRUE(limit.Ok());
    owner.record = true;
    EXPECT_TRUE(WaitUntil([&] { return !sink.Texts().empty() || session.Done(); }));
    EXPECT_FALSE(session.Done()) << "the session ended";
    EXPECT_FALSE(owner.channelSwitch.load());
    EXPECT_FALSE(graph.RecordingNow());
    const std::size_t nSeen = owner.FrameCount();
    EXPECT_TRUE(owner.WaitFrames(nSeen + 10)) << "the preview stopped";
  }
  EXPECT_GE(session.Stop(), 0);
  const std::vector<std::string> texts = sink.Texts();
  ASSERT_EQ(texts.size(), 1u) << (texts.empty() ? std::string("nothing said") : texts.back());
  std::smatch match;
  const std::regex pattern(
      "Channel 1: The recording into \"" + output +
      "\" stopped: File too large\\. The file keeps the ([0-9]+) frames recorded before\\.");
  ASSERT_TRUE(std::regex_match(texts[0], match, pattern)) << texts[0];
  const int nWritten = std::stoi(match[1].str());
  EXPECT_GE(nWritten, 1);
  EXPECT_LE(fs::file_size(output), 64u * 1024u);
  // Read back whole, with the length of the pictures it holds.
  const capture_test::TReadBack back = capture_test::ReadBackFile(output);
  EXPECT_TRUE(back.bEnded);
  EXPECT_EQ(back.nFrames, nWritten);
  EXPECT_GT(back.dDuration, 0.0);
  EXPECT_EQ(capture_test::FfmpegVideoFrames(output), nWritten);
}

}  // namespace cut_avi_test
