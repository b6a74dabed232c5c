// MNG recordings through the stream recorder: its frame pipeline and writer
// thread feed the MNG writer; four channels recorded at once read back
// pixel-exact, and layouts the writer cannot write are refused naming the
// channel before any file is made.

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "io/codecs/mng_mgr.h"
#include "io/codecs/save_stream.h"
#include "media/frame_processor.h"
#include "tests/io/mng_test_files.h"
#include "tests/io/recorder_fixture.h"

namespace {

using namespace ZarnTypes;
using namespace mng_test;
using recorder_test::TRecorderTest;
using recorder_test::WaitUntil;
using SaveStream::CSaveStream;

class MngRecorderTest : public TRecorderTest {
 protected:
  void SetUpMng(CSaveStream& recorder, int channel, std::int32_t w, std::int32_t h, TPixelFormat format) {
    SetUpSingleFile(recorder, FF_MNG, "channel" + std::to_string(channel) + ".mng");
    StartSession(recorder, channel, w, h, format, false);
  }
};

// Each channel gets its own format, width and frame count, so a mixed-up file or a lost frame
// shows. For example, channel 0 records 120 RGB24 frames of 21x13, and channel 3 records 150 RGB32
// frames of 24x13.
TEST_F(MngRecorderTest, FourChannelsRecordedAtOnceReadBackPixelExact) {
  std::array<CSaveStream, 4> recorders;
  std::array<std::vector<TFrame>, 4> frames;
  for (int ch = 0; ch < 4; ++ch) {
    // Odd channels send 32-bit frames and even ones 24-bit, so both input layouts go through
    // writers running at the same time.
    const TPixelFormat format = ch % 2 ? PF_RGB32 : PF_RGB24;
    const std::int32_t w = 21 + ch;
    const std::int32_t h = 13;
    // The seed ch*1000+i differs for every channel and index, so frames differ from one another
    // within a channel and across channels.
    for (int i = 0; i < 120 + 10 * ch; ++i)
      frames[static_cast<std::size_t>(ch)].push_back(
          MakeFrame(format, w, h, static_cast<std::uint32_t>(ch * 1000 + i)));
    SetUpMng(recorders[static_cast<std::size_t>(ch)], ch, w, h, format);
    // Every channel must open before any frame is pushed; streaming ch names the failing channel.
    ASSERT_TRUE(recorders[static_cast<std::size_t>(ch)].Open()) << ch;
    EXPECT_TRUE(recorders[static_cast<std::size_t>(ch)].IsPipelineRunning());
  }
  // Each open recorder has started one writer job, so four are counted here.
  EXPECT_EQ(engine.jobCount.load(), 4);
  std::vector<std::thread> producers;
  for (int ch = 0; ch < 4; ++ch)
    producers.emplace_back([&, ch] {
      for (const TFrame& f : frames[static_cast<std::size_t>(ch)]) {
        // The notice only points into the frame's bytes, which stay alive because the threads are
        // joined before frames goes out of scope.
        TMediaFrameNotice notice;
        notice.ePixelFormat = f.eFormat;
        notice.nWidth = f.nWidth;
        notice.nHeight = f.nHeight;
        notice.pRgbData = f.bytes.data();
        notice.nRgbSize = static_cast<std::int32_t>(f.bytes.size());
        EXPECT_TRUE(recorders[static_cast<std::size_t>(ch)].PushFrame(41 + ch, &notice));
      }
    });
  // Joining first means every PushFrame call has returned before any stop flag is raised.
  for (std::thread& t : producers) t.join();
  for (auto& flag : engine.stop) flag.store(true);
  // The test goes on only once WaitUntil reports that every writer job has ended.
  ASSERT_TRUE(WaitUntil([&] { return engine.jobCount.load() == 0; }));
  for (int ch = 0; ch < 4; ++ch) {
    SCOPED_TRACE(ch);
    CSaveStream& recorder = recorders[static_cast<std::size_t>(ch)];
    EXPECT_TRUE(recorder.Close());
    EXPECT_TRUE(recorder.LastJobSucceeded()) << recorder.LastJobMessage();
    // The writer must report exactly the frames pushed, 120 to 150 per channel, with none missing
    // or doubled.
    EXPECT_EQ(recorder.LastJobFramesWritten(),
              static_cast<std::int64_t>(frames[static_cast<std::size_t>(ch)].size()));

    TReadSink read;
    // The file is read back as RGB24 whatever the input was; SamePicture compares only blue, green
    // and red, so the fourth byte of 32-bit frames is not checked.
    TReadRequest request(Path("channel" + std::to_string(ch) + ".mng"), SRC_STREAM, PF_RGB24, &read);
    MngMgr::CMngMgr reader;
    reader.SetPaced(false);
    ASSERT_TRUE(reader.Run(&request.request));
    const auto& sent = frames[static_cast<std::size_t>(ch)];
    // The counts must match first, because the loop below indexes read.frames with the sent index.
    ASSERT_EQ(read.frames.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i)
      ASSERT_TRUE(SamePicture(read.frames[i], sent[i])) << "frame " << i;
  }
  // No message may have reached the sink during the whole run.
  EXPECT_TRUE(sink.Texts().empty());
}

// A sample-number interval keeps only the frames of its range (each bound
// used when it is above 0); once every frame was written whatever the
// range. Other modes keep every frame. Frames carry their index in the file.
TEST_F(MngRecorderTest, ASampleNumberIntervalKeepsExactlyTheFramesOfItsRange) {
  // keptFirst and keptLast are inclusive, so the expected count is keptLast - keptFirst + 1.
  struct TCase {
    const char* what;
    std::int32_t mode;
    std::int64_t first, last, step;
    int keptFirst, keptLast;  // the frames kept, of 0..23
  };
  // Only mode 3 applies the bounds. For example, "no upper bound" starts at 18 and keeps 18..23
  // (six frames), and negative bounds keep all 24.
  const TCase cases[] = {
      {"10..20", 3, 10, 20, 1, 10, 20},
      {"no lower bound", 3, 0, 5, 1, 0, 5},
      {"no upper bound", 3, 18, 0, 1, 18, 23},
      {"a single frame", 3, 7, 7, 1, 7, 7},
      {"negative bounds are no bounds", 3, -4, -1, 1, 0, 23},
      {"all samples: the bounds are not used", 1, 10, 20, 1, 0, 23},
      {"by time: every frame", 2, 10, 20, 1, 0, 23},
  };
  // Seeds 0..23 give 24 frames whose pixels all differ, so a range shifted by even one frame fails
  // the comparison.
  constexpr int kFrames = 24;
  std::vector<TFrame> frames;
  for (int i = 0; i < kFrames; ++i)
    frames.push_back(MakeFrame(PF_RGB24, 8, 6, static_cast<std::uint32_t>(i)));
  int index = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case writes its own file, range0.mng to range6.mng, so no case reads another's output.
    const std::string name = "range" + std::to_string(index++) + ".mng";
    // The previous case raised channel 1's stop flag at its end, so it is lowered before this case
    // opens.
    engine.stop[1].store(false);
    CSaveStream recorder;
    SetUpSingleFile(recorder, FF_MNG, name);
    recorder.m_Sampling.nMode = c.mode;
    recorder.m_Sampling.nStartFrame = c.first;
    recorder.m_Sampling.nEndFrame = c.last;
    recorder.m_Sampling.nStepFrame = c.step;
    // The sampling fields are set before the session starts and the recorder opens.
    StartSession(recorder, 1, 8, 6, PF_RGB24, false);
    ASSERT_TRUE(recorder.Open());
    int stored = 0;
    for (int i = 0; i < kFrames; ++i) {
      TMediaFrameNotice notice;
      notice.ePixelFormat = PF_RGB24;
      notice.nWidth = 8;
      notice.nHeight = 6;
      notice.pRgbData = frames[static_cast<std::size_t>(i)].bytes.data();
      notice.nRgbSize = static_cast<std::int32_t>(frames[static_cast<std::size_t>(i)].bytes.size());
      // The frame number with bFileIndex set carries the frame's index in the file. dTime spaces
      // frames 1/25 s apart, so frame 10 is at 0.4 s.
      notice.nFrameNumber = i;
      notice.bFileIndex = true;
      notice.dTime = i / 25.0;
      // A true return is counted as a kept frame; for "10..20" eleven are expected.
      stored += recorder.PushFrame(42, &notice) ? 1 : 0;
    }
    EXPECT_EQ(stored, c.keptLast - c.keptFirst + 1);
    engine.stop[1].store(true);
    ASSERT_TRUE(WaitUntil([&] { return engine.jobCount.load() == 0; }));
    EXPECT_TRUE(recorder.Close());
    EXPECT_TRUE(recorder.LastJobSucceeded()) << recorder.LastJobMessage();
    // Frames left out by the interval must not be counted as dropped.
    EXPECT_EQ(recorder.FramesDropped(), 0);

    TReadSink read;
    TReadRequest request(Path(name), SRC_STREAM, PF_RGB24, &read);
    MngMgr::CMngMgr reader;
    reader.SetPaced(false);
    ASSERT_TRUE(reader.Run(&request.request));
    ASSERT_EQ(read.frames.size(), static_cast<std::size_t>(c.keptLast - c.keptFirst + 1));
    for (std::size_t k = 0; k < read.frames.size(); ++k)
      EXPECT_TRUE(SamePicture(read.frames[k], frames[static_cast<std::size_t>(c.keptFirst) + k])) << k;
    // Channel 1's recorder entry in the engine is reset to null before the next case opens a new
    // recorder on that channel.
    engine.recorders[1] = nullptr;
  }
  EXPECT_TRUE(sink.Texts().empty());
}

// The channel's frame period handed over is the file's pace: ticks per
// second and each frame's delay; 30 frames per second when none is known
// and the frames carry no times.
TEST_F(MngRecorderTest, TheChannelsFramePeriodIsTheFilesPace) {
  struct TCase {
    std::int64_t period;
    std::uint32_t ticks, delay;
  } const cases[] = {{400'000, 25, 1}, {333'667, 30'000, 1'001}, {0, 30, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.period);
    CSaveStream recorder;
    const std::string name = "pace" + std::to_string(c.period) + ".mng";
    SetUpSingleFile(recorder, FF_MNG, name);
    StartSession(recorder, 3, 4, 2, PF_RGB24, false);
    // The period is handed over after the session starts and before Open.
    recorder.HandOverSessionSettings(false, c.period);
    engine.stop[3].store(false);
    ASSERT_TRUE(recorder.Open());
    const TFrame f = MakeFrame(PF_RGB24, 4, 2, 1);
    TMediaFrameNotice notice;
    notice.ePixelFormat = PF_RGB24;
    notice.nWidth = 4;
    notice.nHeight = 2;
    notice.pRgbData = f.bytes.data();
    notice.nRgbSize = static_cast<std::int32_t>(f.bytes.size());
    // The three frames carry no times, so the pace can only come from the handed-over period.
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(recorder.PushFrame(44, &notice));
    engine.stop[3].store(true);
    ASSERT_TRUE(WaitUntil([&] { return engine.jobCount.load() == 0; }));
    EXPECT_TRUE(recorder.Close());
    std::vector<TChunk> chunks;
    // The raw bytes are walked with the test's own chunk walker, so the values are checked as
    // written rather than as a reader interprets them.
    ASSERT_TRUE(WalkChunks(tovrin_test::ReadAll(Path(name)), chunks, kMngSignature));
    ASSERT_GT(chunks.size(), 5u);
    // In the first chunk's data, bytes 8..11 follow width and height, the place where
    // TMngBuilder::Mhdr puts ticks per second.
    EXPECT_EQ(Be32(&chunks[0].data[8]), c.ticks);
    // The fifth chunk must be a FRAM; its bytes 6..9 are read as the frame delay.
    ASSERT_EQ(chunks[4].type, "FRAM");
    EXPECT_EQ(Be32(&chunks[4].data[6]), c.delay);
  }
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(MngRecorderTest, LayoutsTheWriterCannotTakeAreRefusedNamingTheChannelBeforeAnyFile) {
  // The message says what the frames are, in words.
  struct TCase {
    TPixelFormat format;
    const char* kind;
  } const cases[] = {
      {PF_DIB_8, "8-bit palette"},
      {PF_PACKED_48, "48-bit packed pixels"},
      {PF_YUY2, "packed YUV 4:2:2 (YUY2)"},
      {TPixelFormat{71}, "raw YUV 4:2:0 (I420)"},  // a raw YUV channel's frames
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.kind);
    // The sink is cleared for each case, so each case sees only its own single message.
    sink.Clear();
    CSaveStream recorder;
    // Channel index 2 appears as "channel 3" in the message, while the file name keeps the index
    // itself.
    SetUpMng(recorder, 2, 16, 8, c.format);
    EXPECT_FALSE(recorder.Open());
    EXPECT_FALSE(recorder.IsOpen());
    EXPECT_FALSE(recorder.IsPipelineRunning());
    // The refusal must come before the output file is created.
    EXPECT_FALSE(std::filesystem::exists(Path("channel2.mng")));
    ASSERT_EQ(sink.Texts().size(), 1u);
    EXPECT_EQ(sink.Texts()[0], std::string("MNG recording of channel 3: its frames are ") + c.kind +
                                   ", not 24- or 32-bit RGB; nothing was recorded");
    // No writer job was started for a refused layout.
    EXPECT_EQ(engine.jobCount.load(), 0);
  }
}

// A recording whose file cannot be made is refused when it opens, with
// the file and the system's reason, before a writer starts; a name already
// taken moves on to the next free clip number and the earlier file stays.
TEST_F(MngRecorderTest, AFileThatCannotBeMadeIsRefusedAndATakenNameMovesOn) {
  CSaveStream recorder;
  SetUpMng(recorder, 1, 8, 8, PF_RGB24);
  // Replacing the name after setup with a path inside folders that do not exist makes the open
  // fail with ENOENT.
  recorder.m_sSingleFileName = Path("no/such/folder/x.mng");
  EXPECT_FALSE(recorder.Open());
  EXPECT_FALSE(recorder.IsPipelineRunning());
  EXPECT_EQ(engine.jobCount.load(), 0);
  // The message holds the channel counted from 1 (index 1 shows as 2), the path and the system's
  // text for ENOENT.
  EXPECT_EQ(sink.Texts(),
            (std::vector<std::string>{"Open \"Save Sequence\" channel 2 \n Can not open output file " +
                                      Path("no/such/folder/x.mng") + ": " + std::strerror(ENOENT) +
                                      " \n Saving for channel has been disabled"}));

  sink.Clear();
  // CLIP_000.mng is taken, so with session number 0 BuildSingleFileName has to move on to
  // CLIP_001.mng.
  tovrin_test::WriteAll(dir / "CLIP_000.mng", std::string("an earlier recording"));
  recorder.m_sOutputFolder = dir.Path().string();
  recorder.m_sPrefix = "CLIP";
  recorder.m_sExtension = ".mng";
  recorder.m_nSessionNumber = 0;
  ASSERT_TRUE(recorder.BuildSingleFileName());
  // The same recorder object is reused after the refused open, now with a name that can be made.
  ASSERT_TRUE(recorder.Open());
  EXPECT_EQ(recorder.m_sSingleFileName, Path("CLIP_001.mng"));
  const TFrame f = MakeFrame(PF_RGB24, 8, 8, 1);
  TMediaFrameNotice notice;
  notice.ePixelFormat = PF_RGB24;
  notice.nWidth = notice.nHeight = 8;
  notice.pRgbData = f.bytes.data();
  notice.nRgbSize = static_cast<std::int32_t>(f.bytes.size());
  EXPECT_TRUE(recorder.PushFrame(42, &notice));
  // Raising channel 1's stop flag lets its writer job end after the single frame.
  engine.stop[1].store(true);
  ASSERT_TRUE(WaitUntil([&] { return engine.jobCount.load() == 0; }));
  EXPECT_TRUE(recorder.Close());
  EXPECT_TRUE(recorder.LastJobSucceeded()) << recorder.LastJobMessage();
  // The earlier file still holds its 20 bytes, so the new recording did not overwrite it.
  EXPECT_EQ(tovrin_test::ReadAll(dir / "CLIP_000.mng").size(), std::string("an earlier recording").size());
  TReadSink read;
  TReadRequest request(Path("CLIP_001.mng"), SRC_STREAM, PF_RGB24, &read);
  MngMgr::CMngMgr reader;
  reader.SetPaced(false);
  ASSERT_TRUE(reader.Run(&request.request));
  ASSERT_EQ(read.frames.size(), 1u);
  EXPECT_TRUE(SamePicture(read.frames[0], f));
  EXPECT_TRUE(sink.Texts().empty());
}

}  // namespace
