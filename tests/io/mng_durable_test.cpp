// MNG files that stay readable whatever happens to the recording: a disk
// that fills (a file size limit) at every point of the file, a writer
// process killed after some frames or at any moment, a folder removed while
// the file is written, a name that is already taken; and the pace the file
// carries (ticks per second and frame delays) from a period handed over or
// from the frames' own times. Every file is read back by the reader
// (libmng), walked chunk by chunk, and by ImageMagick where it is installed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "io/codecs/mng_mgr.h"
#include "tests/io/mng_test_files.h"
#include "tests/support/message_fixture.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace {

using namespace ZarnTypes;
using namespace mng_test;
using MngMgr::CMngMgr;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Reading back

// What the reader made of a file.
struct TReadBack {
  bool bOk = false;
  std::vector<TDelivered> frames;
  MngMgr::TMngStreamInfo info;
  std::int64_t nLastPositionMs = -1;  // the animation time of the last frame
};

TReadBack ReadBack(const std::string& path) {
  TReadBack out;
  TReadSink sink;
  CMngMgr* pReader = nullptr;
  sink.onFrame = [&](TReadSink&, const TMediaFrameNotice&) {
    out.nLastPositionMs = pReader->GetPositionMs();
  };
  TReadRequest read(path, SRC_STREAM, PF_RGB24, &sink);
  CMngMgr reader;
  pReader = &reader;
  reader.SetPaced(false);
  out.bOk = reader.Run(&read.request);
  out.info = reader.StreamInfo();
  out.frames = std::move(sink.frames);
  return out;
}

// The chunks of a file up to its first MEND: whether there is one with
// every chunk before it whole and its CRC right, the frames (IEND chunks)
// before it, and where the MEND ends.
struct TLayout {
  bool bEnded = false;
  int nFrames = 0;
  std::size_t nEnd = 0;
  std::vector<TChunk> chunks;
};

TLayout LayoutOf(const std::vector<std::uint8_t>& file) {
  TLayout out;
  if (file.size() < 8 || std::memcmp(file.data(), kMngSignature, 8) != 0) return out;
  std::size_t pos = 8;
  while (file.size() - pos >= 12) {
    const std::uint32_t length = Be32(&file[pos]);
    if (file.size() - pos - 12 < length) return out;
    TChunk c;
    c.type.assign(reinterpret_cast<const char*>(&file[pos + 4]), 4);
    c.bCrcOk =
        static_cast<std::uint32_t>(crc32(0, &file[pos + 4], 4 + length)) == Be32(&file[pos + 8 + length]);
    if (!c.bCrcOk) return out;
    pos += 12 + length;
    if (c.type == "IEND") ++out.nFrames;
    out.chunks.push_back(c);
    if (c.type == "MEND") {
      out.bEnded = true;
      out.nEnd = pos;
      return out;
    }
  }
  return out;
}

// The delays ImageMagick lists for a file's frames (hundredths of a
// second), or nothing when it is not installed; `ok` says whether it read
// the file without complaint.
std::optional<std::vector<int>> IdentifyDelays(const std::string& path, bool* ok = nullptr) {
  if (::access("/usr/bin/identify", X_OK) != 0) return std::nullopt;
  const auto out = tovrin_test::RunCapture("timeout 60 /usr/bin/identify -format '%T\\n' " +
                                           tovrin_test::Quote(path) + " 2>/dev/null");
  if (ok) *ok = out.has_value();
  std::vector<int> delays;
  if (!out) return delays;
  std::string line;
  for (const std::uint8_t c : *out) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    delays.push_back(std::atoi(line.c_str()));
    line.clear();
  }
  return delays;
}

// Whether a canvas is the reader's background alone (white).
bool IsBlank(const TDelivered& d) {
  for (std::int32_t y = 0; y < d.nHeight; ++y)
    for (std::int32_t x = 0; x < d.nWidth; ++x) {
      const std::uint8_t* p = CanvasPixel(d, x, y);
      if (p[0] != 0xFF || p[1] != 0xFF || p[2] != 0xFF) return false;
    }
  return true;
}

// A file holds exactly the first `count` of `frames`, whole: it ends in a
// MEND after them, the reader shows exactly those pictures, and ImageMagick
// (where installed) lists as many frames.
::testing::AssertionResult HoldsExactly(const std::string& path, const std::vector<TFrame>& frames,
                                        int count) {
  const TLayout layout = LayoutOf(tovrin_test::ReadAll(path));
  if (!layout.bEnded) return ::testing::AssertionFailure() << "no MEND after whole chunks";
  if (layout.nFrames != count)
    return ::testing::AssertionFailure() << layout.nFrames << " frames before MEND";
  const TReadBack read = ReadBack(path);
  // A file without frames shows its blank canvas alone.
  const bool bBlank = count == 0 && read.frames.size() == 1 && IsBlank(read.frames[0]);
  if (static_cast<int>(read.frames.size()) != count && !bBlank)
    return ::testing::AssertionFailure() << "the reader shows " << read.frames.size() << " frames";
  if (count > 0 && !read.bOk) return ::testing::AssertionFailure() << "the reader failed";
  for (int i = 0; i < count; ++i)
    if (!SamePicture(read.frames[static_cast<std::size_t>(i)], frames[static_cast<std::size_t>(i)]))
      return ::testing::AssertionFailure() << "frame " << i << " is not the frame recorded";
  if (count > 0) {
    bool ok = false;
    const auto delays = IdentifyDelays(path, &ok);
    if (delays && (!ok || static_cast<int>(delays->size()) != count))
      return ::testing::AssertionFailure() << "ImageMagick lists " << delays->size() << " frames";
  }
  return ::testing::AssertionSuccess();
}

std::vector<TFrame> Frames(std::int32_t w, std::int32_t h, int count, std::uint32_t seed = 0) {
  std::vector<TFrame> frames;
  for (int i = 0; i < count; ++i) {
    TFrame f = MakeFrame(PF_RGB24, w, h, seed + static_cast<std::uint32_t>(i));
    // Some noise, so that the frames compress to different sizes.
    std::uint32_t s = seed * 7919u + static_cast<std::uint32_t>(i) * 104729u + 1u;
    for (std::size_t b = 0; b < f.bytes.size(); b += 3 + (s % 5)) {
      s = s * 1664525u + 1013904223u;
      f.bytes[b] = static_cast<std::uint8_t>(s >> 24);
    }
    frames.push_back(std::move(f));
  }
  return frames;
}

class MngDurableTest : public tovrin_test::TRecordedMessagesTest {};

// ---------------------------------------------------------------------------
// A full disk

// Cut at any size, the file holds the frames that fit whole and its MEND:
// frame k is in the file exactly when the file may grow past its last byte
// and the MEND after it. A limit inside the header leaves no file.
TEST_F(MngDurableTest, AFullDiskLeavesExactlyTheWholeFramesThatFit) {
  constexpr std::int32_t kW = 48, kH = 32;
  const std::vector<TFrame> frames = Frames(kW, kH, 12);
  TFakeRecorder whole;
  whole.frames = frames;
  ASSERT_TRUE(WriteMng(Path("whole.mng"), whole, PF_RGB24, kW, kH).bOk);
  const std::vector<std::uint8_t> file = tovrin_test::ReadAll(Path("whole.mng"));
  // Where each frame's IEND ends in the whole file: a file cut after frame
  // k is that long plus its MEND.
  std::vector<std::size_t> frameEnds;
  std::size_t headerEnd = 0;
  {
    std::size_t pos = 8;
    while (pos + 12 <= file.size()) {
      const std::uint32_t length = Be32(&file[pos]);
      const std::string type(reinterpret_cast<const char*>(&file[pos + 4]), 4);
      pos += 12 + length;
      if (type == "FRAM") headerEnd = pos;
      if (type == "IEND") frameEnds.push_back(pos);
    }
  }
  ASSERT_EQ(frameEnds.size(), frames.size());
  ASSERT_GT(headerEnd, 0u);

  const std::size_t limits[] = {
      5,                      // inside the signature
      headerEnd,              // the header without its MEND
      headerEnd + 12,         // the header and MEND: no frame
      frameEnds[0] + 11,      // one byte short of the first frame's MEND
      frameEnds[0] + 12,      // exactly the first frame
      frameEnds[4] + 12,      // exactly five frames
      frameEnds[5] + 12 + 7,  // six frames and a little of the next
      frameEnds[10] + 30,     // eleven frames
      frameEnds[11] + 11,     // one byte short of the whole file
      frameEnds[11],          // the whole file but its closing MEND
  };
  for (const std::size_t limit : limits) {
    SCOPED_TRACE(::testing::Message() << "limit " << limit);
    int expected = -1;  // no file
    if (limit >= headerEnd + 12) {
      expected = 0;
      while (expected < static_cast<int>(frameEnds.size()) &&
             frameEnds[static_cast<std::size_t>(expected)] + 12 <= limit)
        ++expected;
    }
    TFakeRecorder recorder;
    recorder.frames = frames;
    const std::string path = Path("cut" + std::to_string(limit) + ".mng");
    TWriteRun run;
    {
      tovrin_test::TFileSizeLimit full(limit);
      ASSERT_TRUE(full.Ok());
      run = WriteMng(path, recorder, PF_RGB24, kW, kH);
    }
    EXPECT_FALSE(run.bOk);
    // The recording ends at the frame the file could not take: no later
    // frame is taken (they were once taken and dropped until the stop).
    EXPECT_EQ(recorder.next, expected < 0 ? 0u : static_cast<std::size_t>(expected) + 1);
    EXPECT_NE(run.error.find(path), std::string::npos) << run.error;
    EXPECT_NE(run.error.find(std::strerror(EFBIG)), std::string::npos) << run.error;
    EXPECT_NE(run.error.find("MNG recording of channel 1:"), std::string::npos) << run.error;
    if (expected < 0) {
      EXPECT_FALSE(fs::exists(path)) << "a file without its header stayed";
      continue;
    }
    EXPECT_EQ(fs::file_size(path),
              expected == 0 ? headerEnd + 12 : frameEnds[static_cast<std::size_t>(expected) - 1] + 12);
    EXPECT_TRUE(HoldsExactly(path, frames, expected));
  }
  EXPECT_TRUE(sink.Texts().empty()) << "the recorder reports";
}

// ---------------------------------------------------------------------------
// A killed writer: the test program runs itself as the writer.

constexpr const char* kChildPath = "TOVRIN_MNG_KILL_CHILD_PATH";
constexpr const char* kChildFrames = "TOVRIN_MNG_KILL_CHILD_FRAMES";
constexpr int kChildPipe = 63;  // the child's end of the pipe to the test
constexpr std::int32_t kKillW = 160, kKillH = 120;
constexpr int kKillPalette = 16;  // frames the child cycles through

// The child: records frames of Frames(kKillW, kKillH, kKillPalette) in turn
// into the path; with a frame count it says so on the pipe once that many
// are written and waits to be killed, without one it says so after the
// first and records on until it is killed.
[[noreturn]] void RunKillChild(const char* path, const char* frames) {
  const int count = frames && *frames ? std::atoi(frames) : -1;
  struct TSource {
    std::vector<TFrame> frames = Frames(kKillW, kKillH, kKillPalette);
    int given = 0;
    int count = -1;
    std::atomic<bool> stop{false};
    std::atomic<bool> end{false};
    static bool Callback(void* context, TMediaNotify code, const TMediaSender*,
                         ZarnTypes::TMediaNotice data) {
      auto* self = static_cast<TSource*>(context);
      if (code != MEDIA_NOTIFY_RECORD_FRAME) return false;
      // One compressing thread: the frames given before this request are
      // in the file.
      if (self->given == (self->count >= 0 ? self->count : 1)) {
        const char ready = 'r';
        if (::write(kChildPipe, &ready, 1) != 1) std::_Exit(3);
      }
      if (self->count >= 0 && self->given >= self->count) {
        for (;;) ::pause();
      }
      const TFrame& f = self->frames[static_cast<std::size_t>(self->given++ % kKillPalette)];
      auto* notice = reinterpret_cast<TMediaFrameNotice*>(data.Get<TDataFrame>()->pData);
      notice->ePixelFormat = f.eFormat;
      notice->nWidth = f.nWidth;
      notice->nHeight = f.nHeight;
      notice->pRgbData = f.bytes.data();
      notice->nRgbSize = static_cast<std::int32_t>(f.bytes.size());
      return true;
    }
  } source;
  source.count = count;
  TWriteRequest write(path, PF_RGB24, kKillW, kKillH, source.stop, source.end, &source, &TSource::Callback);
  CMngMgr writer;
  writer.Write(&write.request);
  std::_Exit(2);  // the recording never ends on its own
}

// Before any test runs: the child's part when this program was started as
// the writer.
[[maybe_unused]] const bool kIsKillChild = [] {
  if (const char* path = std::getenv(kChildPath)) RunKillChild(path, std::getenv(kChildFrames));
  return false;
}();

// Starts this program as the writer of `path`; its process id, or -1.
pid_t StartWriter(const std::string& path, int frames, int& readFd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back(std::string(kChildPath) + "=" + path);
  env.push_back(std::string(kChildFrames) + "=" + (frames >= 0 ? std::to_string(frames) : ""));
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  char* argv[] = {self.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], kChildPipe);
  pid_t pid = -1;
  if (::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  readFd = fds[0];
  if (pid < 0) ::close(fds[0]);
  return pid;
}

// Waits (bounded) for the writer's word on the pipe.
bool WaitForWriter(int readFd) {
  pollfd p{readFd, POLLIN, 0};
  if (::poll(&p, 1, 120'000) != 1) return false;
  char c = 0;
  return ::read(readFd, &c, 1) == 1 && c == 'r';
}

void Kill(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Killed once N frames are on disk (and it waits for the next): the file
// reads back as exactly those N frames.
TEST_F(MngDurableTest, AWriterKilledAfterNFramesLeavesExactlyThoseFrames) {
  const std::vector<TFrame> palette = Frames(kKillW, kKillH, kKillPalette);
  for (const int n : {0, 1, 7}) {
    SCOPED_TRACE(::testing::Message() << n << " frames");
    const std::string path = Path("killed" + std::to_string(n) + ".mng");
    int readFd = -1;
    const pid_t pid = StartWriter(path, n, readFd);
    ASSERT_GT(pid, 0);
    const bool ready = WaitForWriter(readFd);
    Kill(pid);
    ::close(readFd);
    ASSERT_TRUE(ready) << "the writer never got there";
    EXPECT_TRUE(HoldsExactly(path, palette, n));
  }
}

// Killed at any moment of a recording that runs flat out: whatever the
// write under way, the file holds whole frames up to a MEND, and every one
// of them reads back as recorded.
TEST_F(MngDurableTest, AWriterKilledAtAnyMomentLeavesWholeFrames) {
  const std::vector<TFrame> palette = Frames(kKillW, kKillH, kKillPalette);
  std::vector<TFrame> expected;
  for (int i = 0; i < 4096; ++i) expected.push_back(palette[static_cast<std::size_t>(i % kKillPalette)]);
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    const std::string path = Path("flat" + std::to_string(round) + ".mng");
    int readFd = -1;
    const pid_t pid = StartWriter(path, -1, readFd);
    ASSERT_GT(pid, 0);
    const bool started = WaitForWriter(readFd);
    std::this_thread::sleep_for(std::chrono::microseconds(900 * round + 150));
    Kill(pid);
    ::close(readFd);
    ASSERT_TRUE(started);
    const TLayout layout = LayoutOf(tovrin_test::ReadAll(path));
    ASSERT_TRUE(layout.bEnded);
    ASSERT_GE(layout.nFrames, 1);
    ASSERT_LE(layout.nFrames, static_cast<int>(expected.size()));
    EXPECT_TRUE(HoldsExactly(path, expected, layout.nFrames));
  }
}

// ---------------------------------------------------------------------------
// The file and its folder

// A folder removed while its file is written: the job fails, and its
// reason names the file.
TEST_F(MngDurableTest, AFolderRemovedWhileRecordingFailsTheJobNamingTheFile) {
  fs::create_directory(dir / "gone");
  const std::string path = (dir / "gone" / "take.mng").string();
  TFakeRecorder recorder;
  recorder.frames = Frames(16, 8, 6);
  struct THook {
    TFakeRecorder* recorder;
    fs::path folder;
    static bool Callback(void* context, TMediaNotify code, const TMediaSender* sender,
                         ZarnTypes::TMediaNotice data) {
      auto* self = static_cast<THook*>(context);
      if (self->recorder->next == 3) fs::remove_all(self->folder);
      return TFakeRecorder::Callback(self->recorder, code, sender, data);
    }
  } hook{&recorder, dir / "gone"};
  TWriteRequest write(path, PF_RGB24, 16, 8, recorder.stop, recorder.end, &hook, &THook::Callback, 46);
  CMngMgr writer;
  EXPECT_FALSE(writer.Write(&write.request));
  EXPECT_FALSE(fs::exists(dir / "gone"));
  const std::string& error = writer.LastError().text;
  EXPECT_NE(error.find("MNG recording of channel 2: the file " + path + " was removed"), std::string::npos)
      << error;
  EXPECT_TRUE(sink.Texts().empty()) << "the recorder reports";
}

// A name already taken, by a file or a link, is never opened: the request
// fails before a frame is taken, says why, and the file is as it was.
TEST_F(MngDurableTest, ANameAlreadyTakenIsNeverWritten) {
  tovrin_test::WriteAll(dir / "outside.bin", std::string("outside"));
  struct TCase {
    const char* what;
    std::function<void(const fs::path&)> make;
  } const cases[] = {
      {"a file", [](const fs::path& p) { tovrin_test::WriteAll(p, std::string("an earlier take")); }},
      {"a link to a file", [this](const fs::path& p) { fs::create_symlink(dir / "outside.bin", p); }},
      {"a link to nothing", [this](const fs::path& p) { fs::create_symlink(dir / "nowhere.bin", p); }},
  };
  int i = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = dir / ("taken" + std::to_string(i++) + ".mng");
    c.make(path);
    const std::vector<std::uint8_t> before = tovrin_test::ReadAll(path);
    TFakeRecorder recorder;
    recorder.frames = Frames(8, 8, 2);
    const TWriteRun run = WriteMng(path.string(), recorder, PF_RGB24, 8, 8, 1, 48);
    EXPECT_FALSE(run.bOk);
    EXPECT_EQ(run.request.eError, MEDIA_ERR_MNG_CREATE_OUTPUT);
    EXPECT_EQ(recorder.requests.load(), 0);
    EXPECT_EQ(run.error, "MNG recording of channel 4: the file " + path.string() +
                             " cannot be created: " + std::strerror(EEXIST));
    EXPECT_EQ(tovrin_test::ReadAll(path), before);
  }
  EXPECT_EQ(tovrin_test::ReadAll(dir / "outside.bin"),
            (std::vector<std::uint8_t>{'o', 'u', 't', 's', 'i', 'd', 'e'}));
  EXPECT_FALSE(fs::exists(dir / "nowhere.bin"));
}

// ---------------------------------------------------------------------------
// The pace

TEST(MngTiming, APeriodBecomesTicksPerSecondAndADelay) {
  struct TCase {
    std::int64_t period;  // 100-ns units
    std::uint32_t ticks, delay;
  } const cases[] = {
      {400'000, 25, 1},     {333'333, 30, 1},         {333'334, 30, 1},         {200'000, 50, 1},
      {416'667, 24, 1},     {333'667, 30'000, 1'001}, {417'083, 24'000, 1'001}, {166'833, 60'000, 1'001},
      {330'000, 1'000, 33}, {20'000'000, 1, 2},       {10'000'000, 1, 1},       {1, 10'000'000, 1},
      {0, 30, 1},           {-400'000, 30, 1},        {1'000'000'001, 30, 1},
  };
  for (const TCase& c : cases) {
    const MngMgr::TMngTiming t = MngMgr::TimingOfPeriod(c.period);
    EXPECT_EQ(t.nTicksPerSecond, c.ticks) << c.period;
    EXPECT_EQ(t.nDelayTicks, c.delay) << c.period;
  }
}

// The file's pace: the period handed over, else the one the frames' times
// give (a recording that starts late in a file, at frame 250), else 30
// frames per second. The header and FRAM say it, the reader plays it (each
// frame's time), and ImageMagick lists each frame's delay.
TEST_F(MngDurableTest, TheFileCarriesTheChannelsPace) {
  struct TCase {
    const char* what;
    std::int64_t period;  // handed over; 0 none
    double frameSeconds;  // the frames' times apart; 0 none
    std::uint32_t ticks, delay;
    int msPerFrame;     // as the reader plays it
    int identifyDelay;  // hundredths of a second
  } const cases[] = {
      {"25 frames per second handed over", 400'000, 0, 25, 1, 40, 4},
      {"25 frames per second from the frames' times", 0, 0.04, 25, 1, 40, 4},
      {"the period handed over wins over the times", 200'000, 0.04, 50, 1, 20, 2},
      {"29.97 frames per second from the times", 0, 1001.0 / 30000.0, 30000, 1001, 33, 3},
      {"nothing known", 0, 0, 30, 1, 33, 3},
  };
  constexpr int kFrames = 20;
  int i = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TFakeRecorder recorder;
    recorder.frames = Frames(8, 6, kFrames);
    struct TTimed {
      TFakeRecorder* recorder;
      double seconds;
      static bool Callback(void* context, TMediaNotify code, const TMediaSender* sender,
                           ZarnTypes::TMediaNotice data) {
        auto* self = static_cast<TTimed*>(context);
        const std::size_t index = self->recorder->next;
        if (!TFakeRecorder::Callback(self->recorder, code, sender, data)) return false;
        auto* notice = reinterpret_cast<TMediaFrameNotice*>(data.Get<TDataFrame>()->pData);
        notice->bFileIndex = self->seconds > 0;
        notice->nFrameNumber = 250 + static_cast<std::int64_t>(index);
        notice->dTime = self->seconds > 0 ? 3.5 + self->seconds * static_cast<double>(250 + index) : 0.0;
        return true;
      }
    } timed{&recorder, c.frameSeconds};
    TWriteRequest write(Path("pace" + std::to_string(i++) + ".mng"), PF_RGB24, 8, 6, recorder.stop,
                        recorder.end, &timed, &TTimed::Callback);
    write.params.nFramePeriod = c.period;
    const std::string& out = write.path;
    CMngMgr writer;
    ASSERT_TRUE(writer.Write(&write.request)) << writer.LastError().text;

    const TLayout layout = LayoutOf(tovrin_test::ReadAll(out));
    ASSERT_TRUE(layout.bEnded);
    EXPECT_EQ(layout.nFrames, kFrames);
    std::vector<TChunk> chunks;
    ASSERT_TRUE(WalkChunks(tovrin_test::ReadAll(out), chunks, kMngSignature));
    ASSERT_GE(chunks.size(), 5u);
    EXPECT_EQ(Be32(&chunks[0].data[8]), c.ticks);
    ASSERT_EQ(chunks[4].type, "FRAM");
    ASSERT_EQ(chunks[4].data.size(), 14u);
    EXPECT_EQ(Be32(&chunks[4].data[6]), c.delay);

    const TReadBack read = ReadBack(out);
    EXPECT_TRUE(read.bOk);
    ASSERT_EQ(read.frames.size(), static_cast<std::size_t>(kFrames));
    EXPECT_EQ(read.info.nTicksPerSecond, static_cast<std::int32_t>(c.ticks));
    // The last frame is shown after the delays of all before it (libmng
    // takes the time it spent off each wait: up to a millisecond a frame).
    EXPECT_NEAR(static_cast<double>(read.nLastPositionMs), c.msPerFrame * (kFrames - 1.0), kFrames - 1.0);
    if (const auto delays = IdentifyDelays(out)) {
      EXPECT_EQ(*delays, std::vector<int>(kFrames, c.identifyDelay));
    }
  }
}

}  // namespace
