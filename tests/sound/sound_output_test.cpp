// The media graph's sound output: the watch that takes a stalled output up
// again and tells of one it cannot, the choice of output, and a media file
// sought while it plays through a real sound server's output (a private
// PipeWire and its PulseAudio server with a null output, its monitor
// recorded).

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "io/dshow/device_probe.h"
#include "io/dshow/dshow_mgr.h"
#include "io/dshow/sound_output.h"
#include "io/media_request.h"
#include "platform/log.h"
#include "tests/support/media_requests.h"
#include "tests/support/sound/failing_output.h"
#include "tests/support/sound/sound_server.h"

namespace {

using namespace std::chrono_literals;
using DShowMgr::CPlaybackWatch;
using TClock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// The watch, look by look

struct TLookStep {
  int nAtMs;
  bool bPlaying;
  bool bSettling;
  std::uint64_t nSound;
  std::int64_t nClockMs;  // the pipeline's clock; -1 none
  bool bRepair;           // the answer expected
  bool bStalled;          // Stalled() expected after the look
  bool bBusy = true;      // a thread is inside the output
};

struct TWatchCase {
  const char* pName;
  std::vector<TLookStep> steps;
};

std::vector<TLookStep> SteadySound() {
  std::vector<TLookStep> steps;
  for (int t = 0; t <= 3000; t += 100)
    steps.push_back({t, true, false, static_cast<std::uint64_t>(t / 100 + 1), t, false, false});
  return steps;
}

const TWatchCase kWatchCases[] = {
    {"sound that keeps coming is left alone", SteadySound()},
    {"sound that stops is taken up again after 600 ms",
     {{0, true, false, 1, 0, false, false},
      {100, true, false, 2, 100, false, false},
      {400, true, false, 2, 400, false, false},
      {600, true, false, 2, 600, false, false},
      {700, true, false, 2, 700, true, false}}},
    {"a clock that jumps is taken up again at once, sound or none",
     {{0, true, false, 1, 0, false, false},
      {100, true, false, 2, 100, false, false},
      {200, true, false, 3, 30'700'000'000, true, false}}},
    {"a clock that stands still holds nothing back while sound comes",
     {{0, true, false, 1, 5, false, false},
      {100, true, false, 2, 5, false, false},
      {900, true, false, 9, 5, false, false}}},
    {"a seek gives the sound its time again",
     {{0, true, false, 1, 0, false, false},
      {100, true, false, 2, 100, false, false},
      {400, true, true, 2, 400, false, false},
      {500, true, false, 2, 500, false, false},
      {1000, true, false, 2, 1000, false, false},
      {1100, true, false, 2, 1100, true, false}}},
    {"a stall that repairs do not end is told after 2 s, even while its seek never lands",
     {{0, true, false, 1, 0, false, false},
      {100, true, false, 2, 100, false, false},
      {700, true, false, 2, 700, true, false},
      {800, true, true, 2, 800, false, false},
      {2000, true, true, 2, 2000, false, false},
      {2100, true, true, 2, 2100, false, true}}},
    {"a graph that never gets back to PLAYING is taken up again after 2 s, and told",
     {{0, true, false, 1, 0, false, false},
      {100, true, false, 2, 100, false, false},
      {200, true, true, 2, 200, false, false},
      {2100, true, true, 2, 2100, false, false},
      {2200, true, true, 2, 2200, true, false},
      {2300, true, true, 2, 2300, false, true},
      {2400, true, false, 3, 2400, false, true},
      {2500, true, false, 4, 2500, false, false}}},
    {"an output that gets no sound is held back before it, not stalled",
     {{0, true, false, 1, 0, false, false},
      {100, true, false, 2, 100, false, false},
      {800, true, false, 2, 800, false, false, false},
      {1300, true, false, 2, 1300, false, false, true},
      {1400, true, false, 2, 1400, true, false, true}}},
    {"repairs come at most every 700 ms, and sound that comes back ends the stall",
     {{0, true, false, 1, 0, false, false},
      {100, true, false, 2, 100, false, false},
      {700, true, false, 2, 700, true, false},
      {1300, true, false, 2, 1300, false, false},
      {1400, true, false, 2, 1400, true, false},
      {2100, true, false, 2, 2100, true, true},
      {2200, true, false, 3, 2200, false, false}}},
    {"a pause or stop forgets the stall; play starts the watch afresh",
     {{0, true, false, 1, 0, false, false},
      {100, true, false, 2, 100, false, false},
      {700, true, false, 2, 700, true, false},
      {2100, true, false, 2, 2100, true, true},
      {2200, false, false, 2, 2200, false, false},
      {4000, false, false, 2, 4000, false, false},
      {4100, true, false, 2, 4100, false, false},
      {4600, true, false, 2, 4600, false, false}}},
};

void PrintTo(const TWatchCase& watchCase, std::ostream* pOut) { *pOut << watchCase.pName; }

class PlaybackWatchTest : public ::testing::TestWithParam<TWatchCase> {};

TEST_P(PlaybackWatchTest, AnswersEachLook) {
  CPlaybackWatch watch;
  const TClock::time_point start{};
  for (const TLookStep& step : GetParam().steps) {
    CPlaybackWatch::TLook look;
    look.bPlaying = step.bPlaying;
    look.bSettling = step.bSettling;
    look.nSound = step.nSound;
    look.nClock = step.nClockMs < 0 ? -1 : step.nClockMs * 1'000'000;
    look.bOutputBusy = step.bBusy;
    const CPlaybackWatch::TStep answer = watch.Look(look, start + std::chrono::milliseconds(step.nAtMs));
    EXPECT_EQ(answer == CPlaybackWatch::WATCH_REPAIR, step.bRepair) << "at " << step.nAtMs << " ms";
    EXPECT_EQ(watch.Stalled(), step.bStalled) << "at " << step.nAtMs << " ms";
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, PlaybackWatchTest, ::testing::ValuesIn(kWatchCases),
                         [](const ::testing::TestParamInfo<TWatchCase>& info) {
                           std::string name;
                           for (const char* p = info.param.pName; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

TEST(SoundStallText, NamesChannelsOneToFour) {
  EXPECT_EQ(DShowMgr::SoundStallText({}), "");
  EXPECT_EQ(
      DShowMgr::SoundStallText({1}),
      "Channel 2: the sound output stopped and could not be started again; Stop and Play start it afresh.");
  EXPECT_EQ(DShowMgr::SoundStallText({0, 3}),
            "Channels 1, 4: the sound output stopped and could not be started again; Stop and Play start it "
            "afresh.");
}

// ---------------------------------------------------------------------------
// A real sound server

// An 8 s file: a moving picture (160 x 120, 25 a second) and a 440 Hz tone.
std::filesystem::path ToneFile() {
  static const std::filesystem::path file = [] {
    std::string folder = (std::filesystem::temp_directory_path() / "tovrin-sound-XXXXXX").string();
    if (!mkdtemp(folder.data())) return std::filesystem::path();
    // Gone when the test program ends.
    static const struct TRemove {
      std::string path;
      ~TRemove() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
      }
    } remove{folder};
    const std::filesystem::path path = std::filesystem::path(folder) / "tone.mp4";
    const std::string command =
        "gst-launch-1.0 -q -e videotestsrc pattern=ball num-buffers=200 ! "
        "video/x-raw,format=I420,width=160,height=120,framerate=25/1 ! x264enc speed-preset=ultrafast "
        "key-int-max=5 ! h264parse ! mp4mux name=m ! filesink location=" +
        path.string() +
        " audiotestsrc freq=440 num-buffers=375 samplesperbuffer=1024 ! audio/x-raw,rate=48000,channels=2 ! "
        "avenc_aac ! m. >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 || !std::filesystem::exists(path)) return std::filesystem::path();
    return path;
  }();
  return file;
}

// The frames a streaming session hands its owner: each one's time and when
// it came.
class CFrameOwner {
 public:
  struct TFrame {
    double dTime;
    TClock::time_point at;
  };
  std::atomic<bool> stop{false}, end{false}, seek{false}, sound{true};
  std::atomic<std::int32_t> seekNumerator{0}, seekDenominator{1}, volumeLevel{100}, volumeMaximum{100};
  std::string path;
  ZarnTypes::TSourceParams params{};
  ZarnTypes::TMediaRequest request{};

  explicit CFrameOwner(const std::string& file) : path(file) {
    params.nSenderId = 42;
    params.eSenderKind = ZarnTypes::MEDIA_SENDER_DSHOW;
    params.ePurpose = ZarnTypes::SRC_STREAM;
    params.pContext = this;
    params.pStopFlag = &stop;
    params.pEndFlag = &end;
    params.pSeekFlag = &seek;
    params.pSeekNumerator = &seekNumerator;
    params.pSeekDenominator = &seekDenominator;
    params.pSoundFlag = &sound;
    params.pVolumeLevel = &volumeLevel;
    params.pVolumeMaximum = &volumeMaximum;
    params.pCallback = &CFrameOwner::Callback;
    request = test_requests::ReadRequest(params, path, ZarnTypes::SRC_STREAM, ZarnTypes::PF_RGB24);
    request.eSourceFormat = ZarnTypes::TFileFormat{9};
  }

  std::string Recent(TClock::time_point from) {
    std::lock_guard lock(m_Lock);
    std::string out;
    for (const TFrame& f : m_Frames)
      if (f.at > from) out += std::to_string(f.dTime) + "@" + std::to_string((f.at - from) / 1ms) + " ";
    return out;
  }
  // Whether, after `from`, frames of at least two times from `dFrom` to
  // 1.5 s later came (waits until `to`).
  bool WaitMoving(TClock::time_point from, double dFrom, TClock::time_point to) {
    std::unique_lock lock(m_Lock);
    return m_Wake.wait_until(lock, to, [&] {
      double first = -1.0;
      for (const TFrame& f : m_Frames)
        if (f.at > from && f.dTime >= dFrom && f.dTime <= dFrom + 1.5) {
          if (first < 0.0)
            first = f.dTime;
          else if (f.dTime > first)
            return true;
        }
      return false;
    });
  }

 private:
  static bool Callback(void* pContext, ZarnTypes::TMediaNotify eCode, const ZarnTypes::TMediaSender*,
                       ZarnTypes::TMediaNotice pData) {
    auto* self = static_cast<CFrameOwner*>(pContext);
    if (eCode != ZarnTypes::MEDIA_NOTIFY_FRAME || !pData) return false;
    const auto* notice = pData.Get<ZarnTypes::TMediaFrameNotice>();
    {
      std::lock_guard lock(self->m_Lock);
      self->m_Frames.push_back({notice->dTime, TClock::now()});
    }
    self->m_Wake.notify_all();
    return true;
  }
  std::mutex m_Lock;
  std::condition_variable m_Wake;
  std::vector<TFrame> m_Frames;
};

class SoundServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_Error = TestSound::StartServer(); }
  void SetUp() override {
    if (!s_Error.empty()) GTEST_SKIP() << "no sound server: " << s_Error;
    // The program's own choice.
    unsetenv(DShowMgr::kAudioSinkVariable);
    m_File = ToneFile();
    ASSERT_FALSE(m_File.empty()) << "the tone file could not be made";
    std::string error;
    ASSERT_TRUE(m_Recorder.Start(&error)) << error;
  }
  void TearDown() override {
    if (m_pOwner) m_pOwner->stop = true;
    if (m_Session.joinable()) m_Session.join();
  }

  // Starts streaming the file; true once its pictures and its sound came.
  bool StartPlaying() {
    m_pOwner = std::make_unique<CFrameOwner>(m_File.string());
    const auto start = TClock::now();
    m_Session = std::thread([this] { m_Mgr.Run(&m_pOwner->request); });
    return m_pOwner->WaitMoving(start, 0.0, start + 15s) && m_Recorder.WaitSound(start, start + 10s);
  }

  static std::string s_Error;
  std::filesystem::path m_File;
  TestSound::CMonitorRecorder m_Recorder;
  DShowMgr::CDShowMgr m_Mgr;
  std::unique_ptr<CFrameOwner> m_pOwner;
  std::thread m_Session;
};
std::string SoundServerTest::s_Error;

// A PipeWire server that takes the connection and never answers (a stuck
// daemon): the choice of the output waits for its bound only, then takes
// the platform's output, names the server's provider once in the log, and
// does not wait for it again while it stays silent.
TEST(PipeWireQuestion, AServerThatDoesNotAnswerHoldsTheChoiceForTheBoundOnly) {
  gst_init(nullptr, nullptr);
  std::string folder = (std::filesystem::temp_directory_path() / "tovrin-silent-pipewire-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::filesystem::path runtime = folder;
  const int server = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (runtime / "pipewire-0").string();
  ASSERT_LT(path.size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(server, 8), 0);
  struct TVariable {
    const char* name;
    std::optional<std::string> old;
  };
  std::vector<TVariable> variables;
  for (const char* name :
       {"XDG_RUNTIME_DIR", "PIPEWIRE_RUNTIME_DIR", "PIPEWIRE_REMOTE", DShowMgr::kAudioSinkVariable}) {
    const char* value = std::getenv(name);
    variables.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    unsetenv(name);
  }
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  platform::TRecordingLogSink log;
  platform::TScopedLogSink logScope(&log);
  const auto oldRepeat = platform::SetLogRepeatInterval(0ms);
  platform::ClearLogRepeats();
  constexpr auto kBound = 1500ms;
  DShowMgr::SetDeviceProbeBound(kBound);
  const auto namings = [&log](const std::string& text) {
    const std::vector<std::string> lines = log.Lines();
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find("pipewiredeviceprovider") != std::string::npos && line.find(text) != std::string::npos;
    });
  };

  auto start = TClock::now();
  auto first =
      std::async(std::launch::async, [] { return DShowMgr::ChooseSoundSink(DShowMgr::SOUND_SEEKS_RUNNING); });
  if (first.wait_for(20s) != std::future_status::ready) {
    ADD_FAILURE() << "the choice waited for the server that does not answer";
    close(server);  // which ends the question
  }
  EXPECT_EQ(first.get(), "autoaudiosink");
  EXPECT_GE(TClock::now() - start, kBound - 100ms) << "the server was not asked";
  EXPECT_EQ(namings("did not answer"), 1);
  start = TClock::now();
  EXPECT_EQ(DShowMgr::ChooseSoundSink(DShowMgr::SOUND_SEEKS_RUNNING), "autoaudiosink");
  EXPECT_LT(TClock::now() - start, kBound) << "the second choice waited again for the silent server";
  EXPECT_EQ(namings("did not answer"), 1);

  // The server goes: the question ends (bounded wait), so nothing is left
  // waiting on it.
  close(server);
  const auto end = TClock::now() + 20s;
  while (namings("answered after all") == 0 && TClock::now() < end) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(namings("answered after all"), 1) << "the question never ended once the server went";

  DShowMgr::SetDeviceProbeBound(DShowMgr::kDeviceProbeBound);
  platform::SetLogRepeatInterval(oldRepeat);
  for (const TVariable& v : variables) {
    if (v.old)
      setenv(v.name, v.old->c_str(), 1);
    else
      unsetenv(v.name);
  }
  std::filesystem::remove_all(runtime);
}

// PipeWire's own output for graphs sought while they play, the platform's
// (here PipeWire's PulseAudio output) for graphs paused for each seek; the
// variable names the output of both.
TEST_F(SoundServerTest, ChoosesTheOutputByHowTheGraphSeeks) {
  EXPECT_EQ(DShowMgr::ChooseSoundSink(DShowMgr::SOUND_SEEKS_RUNNING), "pipewiresink");
  EXPECT_EQ(DShowMgr::ChooseSoundSink(DShowMgr::SOUND_SEEKS_PAUSED), "autoaudiosink");
  setenv(DShowMgr::kAudioSinkVariable, "fakesink", 1);
  EXPECT_EQ(DShowMgr::ChooseSoundSink(DShowMgr::SOUND_SEEKS_RUNNING), "fakesink");
  EXPECT_EQ(DShowMgr::ChooseSoundSink(DShowMgr::SOUND_SEEKS_PAUSED), "fakesink");
  unsetenv(DShowMgr::kAudioSinkVariable);
  // The server answered once with an output; a runtime folder without its
  // socket, or with a plain file in the socket's place, is one without a
  // server (whatever was found before); back in its own folder the server
  // is found again.
  const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::filesystem::path empty = std::filesystem::path(::testing::TempDir()) / "tovrin-no-pipewire";
  std::filesystem::remove_all(empty);
  std::filesystem::create_directories(empty);
  setenv("XDG_RUNTIME_DIR", empty.c_str(), 1);
  EXPECT_FALSE(DShowMgr::PipeWireSoundOutput()) << "no socket";
  std::ofstream(empty / "pipewire-0") << "not a socket";
  EXPECT_FALSE(DShowMgr::PipeWireSoundOutput()) << "a plain file";
  EXPECT_EQ(DShowMgr::ChooseSoundSink(DShowMgr::SOUND_SEEKS_RUNNING), "autoaudiosink");
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_TRUE(DShowMgr::PipeWireSoundOutput());
  std::filesystem::remove_all(empty);
}

// Twelve seeks while the file plays, back and forth: after each the sound
// of the new place is heard within 1 s and the picture moves on within
// 1.5 s, with no repair of the sound output needed (a server's stream that
// is flushed and taken up again stops taking sound after a few seeks, or
// its clock jumps and the pictures stand or run off to the end).
TEST_F(SoundServerTest, SoundAndPicturesGoOnAfterEverySeek) {
  ASSERT_TRUE(StartPlaying()) << "the file did not start playing with sound (loudest " << m_Recorder.Loudest()
                              << ")";
  for (int i = 0; i < 12; ++i) {
    // Tenths of its 8 s: from 1.0 s and 4.0 s onwards, 0.3 s later each round.
    const std::int32_t nTenths = (i % 2 == 0 ? 10 : 40) + (i / 2) * 3;
    const auto asked = TClock::now();
    ASSERT_TRUE(m_Mgr.SeekToFraction(nTenths, 80)) << "seek " << i + 1;
    // Sound from before the seek has left the output by then.
    EXPECT_TRUE(m_Recorder.WaitSound(asked + 300ms, asked + 1s)) << "no sound within 1 s of seek " << i + 1;
    EXPECT_TRUE(m_pOwner->WaitMoving(asked, nTenths / 10.0 - 0.2, asked + 1500ms))
        << "the picture did not move on after seek " << i + 1 << ": " << m_pOwner->Recent(asked);
  }
  EXPECT_EQ(m_Mgr.GetState(), DShowMgr::GRAPH_RUNNING);
  EXPECT_FALSE(m_Mgr.PlaybackStalled());
}

// The sound output fails as a server's output does when the server drops
// its stream. The session goes on: the output is taken up again, the sound
// comes back and the pictures move on.
TEST_F(SoundServerTest, AFailedSoundOutputIsTakenUpAgainAndThePicturesGoOn) {
  TestSound::CFailingOutput output;
  ASSERT_TRUE(StartPlaying()) << "the file did not start playing with sound";
  const auto failed = TClock::now();
  ASSERT_TRUE(output.FailNext());
  EXPECT_TRUE(m_Recorder.WaitSound(failed + 1s, failed + 3s)) << "no sound after the output failed";
  EXPECT_TRUE(output.Failed()) << "the output was not given sound";
  EXPECT_GE(m_Mgr.SoundRepairs(), 1u);
  EXPECT_EQ(m_Mgr.GetState(), DShowMgr::GRAPH_RUNNING) << "the session ended";
  const auto asked = TClock::now();
  ASSERT_TRUE(m_Mgr.SeekToFraction(20, 80));
  EXPECT_TRUE(m_pOwner->WaitMoving(asked, 1.8, asked + 1500ms)) << m_pOwner->Recent(asked);
}

}  // namespace
