// Every message of the stream recorder, the MNG writer and the Windows
// Media writer job that names a channel, made to happen on each of the four
// channels: the channel is named as the window names it (1..4), the file
// where there is one, and the system's reason where the failure has one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "io/codecs/mng_mgr.h"
#include "io/codecs/save_stream.h"
#include "io/codecs/wm_writer.h"
#include "tests/engine/wm_fake_sink.h"
#include "tests/io/mng_test_files.h"
#include "tests/io/recorder_fixture.h"
#include "tests/support/media_requests.h"
#include "tests/support/test_support.h"

namespace {

using namespace ZarnTypes;
using recorder_test::WaitUntil;
using SaveStream::CSaveStream;
namespace fs = std::filesystem;

// What a case left: the message and the file it names.
struct TOutcome {
  std::string text;
  std::string file;
};

// The expected text: {n} the channel as shown, {file} the file, {reason}
// the system's reason given with the case.
std::string Expand(std::string text, int channel, const std::string& file, int error) {
  // Replaces every occurrence of `key` in `text`. The next search starts just past the inserted
  // value, so a value that itself contains the key is not expanded again and the loop cannot run
  // forever.
  const auto put = [&text](const std::string& key, const std::string& value) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  };
  // Channels are indexed 0..3 but shown as 1..4, so index 2 is written as "3".
  put("{n}", std::to_string(channel + 1));
  put("{file}", file);
  // An error of 0 yields an empty reason. Otherwise the running system's own text for the code is
  // used, so expectations such as ENOENT match whatever wording the platform gives.
  put("{reason}", error != 0 ? std::strerror(error) : "");
  return text;
}

// A recorder's Windows Media and MNG frames: 32-bit, 6 x 4, untimed.
struct TRgbFrame {
  // 6 wide by 4 high by 4 bytes per 32-bit pixel gives 96 bytes, all set to 0x40.
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(6 * 4 * 4, 0x40);
  // The notice describes this object's own buffer, so it is valid only while this frame lives
  // where it was built.
  TMediaFrameNotice notice;
  TRgbFrame() {
    notice.ePixelFormat = PF_RGB32;
    notice.nWidth = 6;
    notice.nHeight = 4;
    // Points into `bytes` above, which the member initializer has filled before this body runs.
    notice.pRgbData = bytes.data();
    // The byte count, 96, given as the notice's 32-bit size field.
    notice.nRgbSize = static_cast<std::int32_t>(bytes.size());
  }
};

// The descriptor this process holds on `path` (found through /proc).
int DescriptorOf(const std::string& path) {
  // Each entry under /proc/self/fd is a symlink, named by descriptor number, to what that
  // descriptor has open.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    // Errors go into `ec`, so a link that cannot be read (for example, a descriptor that closed
    // during the scan) does not throw. It reads as an empty path and matches nothing.
    std::error_code ec;
    // The match is textual, so the caller must pass the path as the kernel shows it; the case that
    // uses this passes a canonical path.
    if (fs::read_symlink(entry.path(), ec) == fs::path(path))
      return std::stoi(entry.path().filename().string());
  }
  // No open descriptor names the path.
  return -1;
}

// Makes the fixture's members public so the case lambdas, which get only a `T&`, can reach them.
// It also holds the fake Windows Media sinks for the whole test.
class RecorderMessagesTest : public recorder_test::TRecorderTest {
 public:
  // The cases below make their messages through these.
  using recorder_test::TRecorderTest::dir;
  using recorder_test::TRecorderTest::engine;
  using recorder_test::TRecorderTest::Path;
  using recorder_test::TRecorderTest::SetUpSingleFile;
  using recorder_test::TRecorderTest::sink;
  using recorder_test::TRecorderTest::StartSession;

  // The recorder's one message (shown through the message sink).
  std::string Shown() {
    // Texts collected by the message sink since the last Clear, which the loop calls before each
    // run.
    const std::vector<std::string> texts = sink.Texts();
    // Anything other than exactly one message becomes a count such as "(0 messages)" or "(2
    // messages)". That never equals an expected text, so the comparison fails and shows the count.
    return texts.size() == 1 ? texts[0] : "(" + std::to_string(texts.size()) + " messages)";
  }
  // A single-file FF_WMV recorder with the Windows Media flag, on a non-live 4-high session. The
  // width defaults to 6; the "cannot start" case passes 0.
  void Wmv(CSaveStream& r, int ch, const std::string& name, TPixelFormat format = PF_RGB32, int width = 6) {
    SetUpSingleFile(r, FF_WMV, name);
    r.m_bWindowsMedia = true;
    StartSession(r, ch, width, 4, format, false);
  }
  // The same for one MNG file, always 6 x 4 and non-live.
  void Mng(CSaveStream& r, int ch, const std::string& name, TPixelFormat format = PF_RGB32) {
    SetUpSingleFile(r, FF_MNG, name);
    StartSession(r, ch, 6, 4, format, false);
  }
  // An MNG writer job of the channel's recorder (ProcID 45 + channel).
  TOutcome WriteMng(int ch, const std::string& path, TPixelFormat format, int width, int frames,
                    const std::function<void()>& beforeFrames = {}) {
    // The source's frames are always RGB24 6 x 4 with one frame each. The format and width under
    // test go only into the request.
    mng_test::TFakeRecorder source;
    for (int i = 0; i < frames; ++i) source.frames.push_back(mng_test::MakeFrame(PF_RGB24, 6, 4, 1));
    // Wraps the fake recorder's callback. It runs `beforeFrames` on each callback made while no
    // frame has been taken yet (`next` still 0), then forwards the call unchanged.
    struct THook {
      mng_test::TFakeRecorder* source;
      const std::function<void()>* before;
      static bool Callback(void* context, TMediaNotify code, const TMediaSender* sender,
                           ZarnTypes::TMediaNotice data) {
        auto* self = static_cast<THook*>(context);
        // `*self->before` tests whether a function was given; the default `{}` is empty and is
        // skipped.
        if (self->source->next == 0 && *self->before) (*self->before)();
        return mng_test::TFakeRecorder::Callback(self->source, code, sender, data);
      }
    } hook{&source, &beforeFrames};
    // The request keeps a pointer to `out`, so the writer works on this copy and `path` stays as
    // given for the outcome.
    std::string out = path;
    MngMgr::TMngParams params;
    // The fake engine maps sender id minus 45 to a channel, so channel 2 sends as 47.
    params.nProcId = 45 + ch;
    params.eSenderKind = MEDIA_SENDER_RECORDER;
    params.ePurpose = SRC_WRITE_STREAM;
    params.pContext = &hook;
    params.pStopFlag = &source.stop;
    params.pEndFlag = &source.end;
    params.pCallback = &THook::Callback;
    TMediaRequest request = test_requests::JobRequest(params, &out, format, width, 4);
    MngMgr::CMngMgr writer;
    // Every MNG writer case here is a failure, so Write must return false.
    EXPECT_FALSE(writer.Write(&request));
    // The writer's last error text, paired with the path for {file}.
    return {writer.LastError().text, path};
  }
  // A Windows Media job of the channel, run here on the fake encoder.
  struct TWmJob {
    // One frame: the first frame request gets it and the second ends the job.
    std::vector<TRgbFrame> frames = std::vector<TRgbFrame>(1);
    std::size_t next = 0;
    std::atomic<bool> stop{false};
    WmWriter::TWmJobParams params;
    WmWriter::TWmJobResult result;
    TMediaRequest request;
    std::string path;
    static bool Callback(void* context, TMediaNotify code, const TMediaSender*,
                         ZarnTypes::TMediaNotice data) {
      auto* self = static_cast<TWmJob*>(context);
      // Only frame requests are answered; every other notice is refused.
      if (code != MEDIA_NOTIFY_RECORD_FRAME) return false;
      // With frames exhausted, the stop flag is set and the request refused. With one frame this
      // happens on the second request.
      if (self->next >= self->frames.size()) {
        self->stop.store(true);
        return false;
      }
      *WmWriter::RecordFrameNotice(data.Get<WmWriter::TWmFrameRequest>()) = self->frames[self->next++].notice;
      return true;
    }
    // `params.pContext`, `pStopFlag`, `pResult` and the request's path all point into this object,
    // so a job must stay where it was built, as the cases' locals do.
    TWmJob(int ch, std::string file) : path(std::move(file)) {
      params.nProcId = 45 + ch;
      params.eSenderKind = MEDIA_SENDER_RECORDER;
      params.ePurpose = SRC_WRITE_STREAM;
      params.pContext = this;
      params.pStopFlag = &stop;
      params.pCallback = &Callback;
      // Settings are marked as given and the channel is set, so only the field a case changes
      // differs from a complete job.
      params.bHaveSettings = true;
      params.nChannel = ch;
      params.pResult = &result;
      // The request is 6 x 4 RGB32 writing to `path`; cases may change its format or size before
      // Run.
      request = test_requests::JobRequest(params, &path, PF_RGB32, 6, 4);
    }
    TOutcome Run() {
      // Every job case is a failure, so conversion must return false. The message comes from
      // `result`, which `pResult` points to.
      EXPECT_FALSE(WmWriter::ConvertToWindowsMedia(&request));
      return {result.message, path};
    }
  };

  // The fake encoder sinks for the test's life. Cases that change their script's gate or flags set
  // them back before returning, so the next channel starts unchanged.
  wm_fake::TScopedFakeSinks sinks;
};

struct TCase {
  const char* what;
  // Builds and runs the case on one channel index, returning the message and what {file} stands
  // for.
  std::function<TOutcome(RecorderMessagesTest&, int channel)> make;
  // nullptr means the "other frames" text, which the loop assembles for the writer named by
  // `what`.
  const char* expected;  // {n}, {file}, {reason}
  int error;             // the system's reason; 0 none
};

TEST_F(RecorderMessagesTest, EveryMessageNamesTheChannelAsTheWindowDoes) {
  using T = RecorderMessagesTest;
  // Each case runs once per channel; the files it made and the channel's stop flag are reset
  // between runs.
  const std::vector<TCase> cases = {
      // The recorder (shown when a recording starts or ends).
      {"AVI of a file",
       [](T& t, int ch) {
         CSaveStream r(ch);
         t.SetUpSingleFile(r, FF_AVI, "x.avi");
         // No session is started; only the non-live settings are handed over before Open.
         r.HandOverSessionSettings(false);
         EXPECT_FALSE(r.Open());
         return TOutcome{t.Shown(), ""};
       },
       "Recording channel {n} into an AVI file is not possible: AVI, ASF and WMA files are recorded only "
       "from "
       "capture devices; the channel is not recorded",
       0},
      {"Windows Media of other frames",
       [](T& t, int ch) {
         CSaveStream r(ch);
         t.Wmv(r, ch, "x.wmv", PF_YUY2);
         EXPECT_FALSE(r.Open());
         return TOutcome{t.Shown(), ""};
       },
       "Recording channel {n} with the Windows Media writer is not possible: its frames are packed YUV "
       "4:2:2 (YUY2), not 24- or 32-bit RGB; the channel is not recorded",
       0},
      {"Windows Media without settings",
       [](T& t, int ch) {
         CSaveStream r(ch);
         t.SetUpSingleFile(r, FF_WMV, "x.wmv");
         // The session has null stop, finish and pause flags, and its settings are never handed
         // over, which is the failure this case expects.
         r.m_Session = SaveStream::MakeSession(ch, &t.engine, nullptr, nullptr, nullptr,
                                               &recorder_test::TFakeEngine::Callback, 6, 4, PF_RGB32);
         EXPECT_FALSE(r.Open());
         return TOutcome{t.Shown(), ""};
       },
       "Recording channel {n} with the Windows Media writer is not possible: its recording settings were not "
       "given; the channel is not recorded",
       0},
      {"Windows Media without a file",
       [](T& t, int ch) {
         CSaveStream r(ch);
         t.Wmv(r, ch, "x.wmv");
         // The name is cleared after setup, so only the missing file differs from a working setup.
         r.m_sSingleFileName.clear();
         EXPECT_FALSE(r.Open());
         return TOutcome{t.Shown(), ""};
       },
       "Recording channel {n} with the Windows Media writer is not possible: it has no output file; the "
       "channel is not recorded",
       0},
      {"Windows Media that cannot start",
       [](T& t, int ch) {
         CSaveStream r(ch);
         // A width of 0 gives the "frame size 0 x 4" of the expected text.
         t.Wmv(r, ch, "x.wmv", PF_RGB32, 0);
         EXPECT_FALSE(r.Open());
         // A failed start must also leave no file behind.
         EXPECT_FALSE(fs::exists(t.Path("x.wmv"))) << "the file made for it stayed";
         return TOutcome{t.Shown(), ""};
       },
       "Recording channel {n} with the Windows Media writer could not start (frame size 0 x 4); the channel "
       "is not recorded",
       0},
      {"MNG of other frames",
       [](T& t, int ch) {
         CSaveStream r(ch);
         t.Mng(r, ch, "x.mng", PF_YUY2);
         EXPECT_FALSE(r.Open());
         return TOutcome{t.Shown(), ""};
       },
       nullptr, 0},  // the MNG writer's text, below
      {"MNG without a file",
       [](T& t, int ch) {
         CSaveStream r(ch);
         t.Mng(r, ch, "x.mng");
         r.m_sSingleFileName.clear();
         EXPECT_FALSE(r.Open());
         return TOutcome{t.Shown(), ""};
       },
       "Recording channel {n} into one MNG file is not possible: it has no output file; the channel is not "
       "recorded",
       0},
      {"MNG that cannot start",
       [](T& t, int ch) {
         CSaveStream r(ch);
         t.Mng(r, ch, "x.mng");
         // Removing the session's callback is what keeps the MNG writer from starting.
         r.m_Session.pCallback = nullptr;
         EXPECT_FALSE(r.Open());
         EXPECT_FALSE(fs::exists(t.Path("x.mng"))) << "the file made for it stayed";
         return TOutcome{t.Shown(), ""};
       },
       "Recording channel {n} into one MNG file could not start; the channel is not recorded", 0},
      {"separate files without a picture writer",
       [](T& t, int ch) {
         CSaveStream r(ch);
         t.SetUpSingleFile(r, FF_NULL_STREAM, "x");
         // Single-file mode is turned off after setup, so the Null stream format is tried as
         // separate files.
         r.m_bSingleFile = false;
         EXPECT_FALSE(r.Open());
         return TOutcome{t.Shown(), ""};
       },
       "Recording channel {n} into separate files is not possible: its output format (Null stream) has no "
       "picture writer; the channel is not recorded",
       0},
      {"one file of pictures",
       [](T& t, int ch) {
         CSaveStream r(ch);
         t.SetUpSingleFile(r, FF_BMP_24BIT, "x.bmp");
         EXPECT_FALSE(r.Open());
         return TOutcome{t.Shown(), ""};
       },
       "Recording channel {n} into one file is not available for this output format; the channel is not "
       "recorded",
       0},
      {"a file that cannot be made",
       [](T& t, int ch) {
         CSaveStream r(ch);
         // The folder "missing" is never created, so the file cannot be opened and the reason is
         // ENOENT.
         t.SetUpSingleFile(r, 60, "missing/take.yuv");
         EXPECT_FALSE(r.Open());
         return TOutcome{t.Shown(), t.Path("missing/take.yuv")};
       },
       "Open \"Save Sequence\" channel {n} \n Can not open output file {file}: {reason} \n Saving for "
       "channel "
       "has been disabled",
       ENOENT},
      {"a file that cannot be closed",
       [](T& t, int ch) {
         CSaveStream r(ch);
         t.SetUpSingleFile(r, 60, "closed.yuv");
         EXPECT_TRUE(r.Open());
         // Canonical, so the path matches the /proc link text that DescriptorOf compares against.
         const int fd = DescriptorOf(fs::canonical(t.Path("closed.yuv")).string());
         EXPECT_GE(fd, 0);
         // Closing the recorder's descriptor behind its back makes its own Close fail with EBADF.
         if (fd >= 0) ::close(fd);
         EXPECT_FALSE(r.Close());
         return TOutcome{t.Shown(), t.Path("closed.yuv")};
       },
       "The recording of channel {n} could not be closed: {reason}\n{file}", EBADF},
      {"a file removed while recorded",
       [](T& t, int ch) {
         CSaveStream r(ch);
         fs::create_directory(t.dir / "gone");
         t.SetUpSingleFile(r, 60, "gone/take.yuv");
         EXPECT_TRUE(r.Open());
         // The folder goes after a successful Open, so the loss is found only at Close.
         fs::remove_all(t.dir / "gone");
         EXPECT_FALSE(r.Close());
         return TOutcome{t.Shown(), t.Path("gone/take.yuv")};
       },
       "The recording of channel {n} is lost: its file was removed while it was recorded\n{file}", 0},
      {"frames dropped",
       [](T& t, int ch) {
         CSaveStream r(ch);
         t.SetUpSingleFile(r, FF_WMV, "live.wmv");
         r.m_bWindowsMedia = true;
         // A live session, unlike the others, so frames are pushed to it rather than pulled.
         t.StartSession(r, ch, 6, 4, PF_RGB32, true);
         // With the gate closed the sink holds writes, so the 300 pushed frames pile up and some
         // are dropped.
         t.sinks.script.CloseGate();
         EXPECT_TRUE(r.Open());
         TRgbFrame frame;
         // Frames are pushed with sender id 41 plus the channel.
         for (int i = 0; i < 300; ++i) r.PushFrame(41 + ch, &frame.notice);
         t.sinks.script.OpenGate();
         // Setting the channel's stop flag ends the writer job. The engine's job count, a sum of
         // the reported deltas, returns to 0 when it has.
         t.engine.stop[static_cast<std::size_t>(ch)].store(true);
         EXPECT_TRUE(WaitUntil([&] { return t.engine.jobCount.load() == 0; }));
         EXPECT_TRUE(r.Close());
         EXPECT_GT(r.FramesDropped(), 0);
         // The drop count goes in the file slot, so "{file} frames" in the expected text shows the
         // number.
         return TOutcome{t.Shown(), std::to_string(r.FramesDropped())};
       },
       "Recording channel {n}: {file} frames were dropped because the writer could not keep up", 0},

      // The MNG writer (its reason, which the recorder shows).
      {"MNG writer: other frames",
       [](T& t, int ch) { return t.WriteMng(ch, t.Path("w.mng"), PF_YUY2, 6, 1); }, nullptr, 0},
      {"MNG writer: no size", [](T& t, int ch) { return t.WriteMng(ch, t.Path("w.mng"), PF_RGB24, 0, 1); },
       "MNG recording of channel {n}: its frame size 0 x 4 cannot be written; nothing was recorded", 0},
      {"MNG writer: a file that cannot be made",
       [](T& t, int ch) { return t.WriteMng(ch, t.Path("missing/w.mng"), PF_RGB24, 6, 1); },
       "MNG recording of channel {n}: the file {file} cannot be created: {reason}", ENOENT},
      {"MNG writer: a name already taken",
       [](T& t, int ch) {
         // A file already holds the name, so creating it fails with EEXIST.
         tovrin_test::WriteAll(t.dir / "taken.mng", std::string("x"));
         return t.WriteMng(ch, t.Path("taken.mng"), PF_RGB24, 6, 1);
       },
       "MNG recording of channel {n}: the file {file} cannot be created: {reason}", EEXIST},
      {"MNG writer: a full disk before the header",
       [](T& t, int ch) {
         // The size limit holds for this scope. Per the expected texts, with 10 even the header
         // fails, while with 200 the header fits and the frame does not.
         tovrin_test::TFileSizeLimit full(10);
         return t.WriteMng(ch, t.Path("full.mng"), PF_RGB24, 6, 1);
       },
       "MNG recording of channel {n}: the file {file} was not made: the file's header could not be written: "
       "{reason}",
       EFBIG},
      {"MNG writer: a full disk after the header",
       [](T& t, int ch) {
         tovrin_test::TFileSizeLimit full(200);
         return t.WriteMng(ch, t.Path("full.mng"), PF_RGB24, 6, 1);
       },
       "MNG recording of channel {n}: the file {file} is incomplete (0 frames written): a frame could not be "
       "written: {reason}",
       EFBIG},
      {"MNG writer: a folder removed",
       [](T& t, int ch) {
         fs::create_directory(t.dir / "gone");
         const fs::path folder = t.dir / "gone";
         // Two frames are offered, and the hook removes the folder before the first is taken, so
         // both are reported lost.
         return t.WriteMng(ch, (folder / "w.mng").string(), PF_RGB24, 6, 2,
                           [folder] { fs::remove_all(folder); });
       },
       "MNG recording of channel {n}: the file {file} was removed while it was recorded: its 2 frames are "
       "lost.",
       0},

      // The Windows Media writer job.
      {"Windows Media writer: other frames",
       [](T& t, int ch) {
         TWmJob job(ch, t.Path("j.wmv"));
         // The request is changed after construction, just before Run.
         job.request.ePixelFormat = PF_YUY2;
         return job.Run();
       },
       nullptr, 0},
      {"Windows Media writer: no size",
       [](T& t, int ch) {
         TWmJob job(ch, t.Path("j.wmv"));
         job.request.nWidth = 0;
         return job.Run();
       },
       "Windows Media recording of channel {n}: no frame size (0 x 4)", 0},
      {"Windows Media writer: rate",
       [](T& t, int ch) {
         TWmJob job(ch, t.Path("j.wmv"));
         job.params.nFrameRate = 0;
         return job.Run();
       },
       "Windows Media recording of channel {n}: frame rate 0 out of range", 0},
      {"Windows Media writer: period",
       [](T& t, int ch) {
         TWmJob job(ch, t.Path("j.wmv"));
         job.params.nFramePeriod = -5;
         return job.Run();
       },
       "Windows Media recording of channel {n}: frame period -5 out of range", 0},
      {"Windows Media writer: no file",
       [](T&, int ch) {
         // An empty path for the "no output file" message; no folder is used.
         TWmJob job(ch, "");
         return job.Run();
       },
       "Windows Media recording of channel {n}: no output file", 0},
      {"Windows Media writer: profile",
       [](T& t, int ch) {
         TWmJob job(ch, t.Path("j.wmv"));
         // The profile id is overwritten so that, per the expected text, no known profile matches
         // it.
         job.params.settings.profileId.fill(0xEE);
         return job.Run();
       },
       "Windows Media recording of channel {n}: the chosen profile is not known", 0},
      {"Windows Media writer: an encoder that cannot start",
       [](T& t, int ch) {
         // The sink's open is made to fail for this job only and reset before returning.
         t.sinks.script.bOpenFails = true;
         TWmJob job(ch, t.Path("j.wmv"));
         const TOutcome out = job.Run();
         t.sinks.script.bOpenFails = false;
         return out;
       },
       "Windows Media recording of channel {n}: the file {file} cannot be written: the fake sink failed", 0},
      {"Windows Media writer: a write that fails",
       [](T& t, int ch) {
         // The gate holds the write, and a stop ends the held write as a failure. With stop
         // already set, the one frame is lost and none is written.
         t.sinks.script.CloseGate();
         t.sinks.script.bStopEndsHeldWrite = true;
         TWmJob job(ch, t.Path("j.wmv"));
         job.stop.store(true);
         const TOutcome out = job.Run();
         t.sinks.script.OpenGate();
         t.sinks.script.bStopEndsHeldWrite = false;
         return out;
       },
       "Windows Media recording of channel {n}: the file {file} is incomplete (0 frames written, 1 lost): "
       "writing failed: the fake sink failed",
       0},
  };
  // The frames' kind in words, not a number.
  const std::string otherFrames = " are packed YUV 4:2:2 (YUY2), not 24- or 32-bit RGB; nothing was recorded";
  // Every case runs on channel indexes 0 to 3.
  for (const TCase& c : cases) {
    for (int ch = 0; ch < 4; ++ch) {
      SCOPED_TRACE(::testing::Message() << c.what << ", channel index " << ch);
      // Only this run's messages may count toward Shown.
      sink.Clear();
      const TOutcome out = c.make(*this, ch);
      std::string expected;
      // For example, a case on channel index 1 with ENOENT has {n} replaced by "2" and {reason}
      // replaced by the system's text for ENOENT.
      if (c.expected) {
        expected = Expand(c.expected, ch, out.file, c.error);
      } else if (std::string(c.what).rfind("Windows Media", 0) == 0) {
        expected = Expand("Windows Media recording of channel {n}: its frames", ch, "", 0) + otherFrames;
      } else {
        expected = Expand("MNG recording of channel {n}: its frames", ch, "", 0) + otherFrames;
      }
      EXPECT_EQ(out.text, expected);
      // Clean for the next channel: every file of the case goes.
      for (const auto& entry : fs::directory_iterator(dir.Path())) fs::remove_all(entry.path());
      // Only the "frames dropped" case sets this flag, but clearing it for each run keeps a later
      // case on the same channel from starting stopped.
      engine.stop[static_cast<std::size_t>(ch)].store(false);
    }
  }
}

}  // namespace
