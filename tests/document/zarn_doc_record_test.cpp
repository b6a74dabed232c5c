// The document's recording: "Start / Stop recording" while a generated raw
// YUV clip plays, the numbering of recording sessions and takes, the saved
// recorder settings, and the reference save into a recorder's one file.
// Then what the settings do to a recording of a media file: the sampling, the
// custom-sampling switch, AVI on a channel without a capture device, the
// Windows Media profile, and the frame range of picture files and MNG; the
// frames written are told by the index each picture of the file shows, read
// back by independent decoders (ffmpeg for the source and the Windows Media
// files, libmng for MNG, the bytes of the BMP files).

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "document/command_ids.h"
#include "document/doc_recording.h"
#include "document/doc_settings.h"
#include "io/dshow/dshow_util.h"
#include "options/opts_save_stream_path.h"
#include "shell/command_ids.h"
#include "shell/toolbars.h"
#include "tests/io/mng_test_files.h"
#include "tests/support/media/counter_fixtures.h"
#include "yuv_clip_fixture.h"

using namespace ZarnTypes;
using namespace clip_test;
using doc_test::RunUntil;
using doc_test::TDocumentWindow;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The frame numbers of a recorded raw YUV file, in file order: -1 for a
// frame that is not the coded frame it looks like, -2 for a partial frame.
std::vector<int> FileFrames(const fs::path& path) {
  const std::vector<std::uint8_t> file = ReadAll(path);
  std::vector<int> frames;
  std::size_t at = 0;
  for (; at + kFrameBytes <= file.size(); at += kFrameBytes) {
    int k = 0;
    for (int stripe = 0; stripe < 8; ++stripe)
      if (file[at + static_cast<std::size_t>(stripe * 8)] > 128) k |= 1 << stripe;
    const std::vector<std::uint8_t> want = CodedFrame(k);
    frames.push_back(
        std::equal(want.begin(), want.end(), file.begin() + static_cast<std::ptrdiff_t>(at)) ? k : -1);
  }
  if (at != file.size()) frames.push_back(-2);
  return frames;
}

// An application that counts the recorders' takes.
class TRecordingApplication : public open_test::TSettingsApplication {
 public:
  std::int32_t NextRecordingNumber() override { return ++takes; }
  std::int32_t takes = 0;
};

class RecordDocTest : public TClipDocumentTest<TRecordingApplication> {
 protected:
  bool OpenClip(int channel, int frames) { return Open(channel, Clip(ClipName(channel), frames)); }
  // Channel 0's recorder records one raw YUV file into the test's folder.
  void RecordIntoOneFile(const fs::path& folder) {
    SaveStream::CSaveStream& r = doc.Recording().Recorder(0);
    r.SetOutputFileFormat(kYuvFormat);
    r.m_bSingleFile = true;
    r.m_sOutputFolder = folder.string();
    r.m_sPrefix = "take";
    r.m_sTitle = "";
    r.m_sExtension = ".yuv";
  }
  bool Playing() const { return doc.m_Engine.IsRunning(); }
  void PlayToTheEnd() {
    Run(shell::ID_NAVIGATE_START_PAUSE);
    ASSERT_TRUE(RunUntil([this] { return !Playing(); }));
  }
};

}  // namespace

// Run while no channel is selected for recording (the toolbar button before
// its next update): the command flips only the document's switch.
TEST_F(RecordDocTest, RunAnywayWithoutASelectedChannelFlipsOnlyTheSwitch) {
  ASSERT_TRUE(OpenClip(0, 200));
  RecordIntoOneFile(dir / "rec");
  doc.ch_nDecoderVideoOutPeriod = 5;
  EXPECT_FALSE(Enabled(shell::ID_CAPTURE_RECORD));
  Run(shell::ID_NAVIGATE_START_PAUSE);
  ASSERT_TRUE(Playing());
  doc.OnCaptureRecord();
  EXPECT_TRUE(doc.RecordingSwitch());
  EXPECT_FALSE(doc.Recording().Recorder(0).IsOpen());
  for (int ch = 0; ch < 4; ++ch) EXPECT_FALSE(doc.EngineChannel(ch).bRecordChannel) << ch;
  doc.OnCaptureRecord();
  EXPECT_FALSE(doc.RecordingSwitch());
  doc.m_Engine.StopPlaying();
  ASSERT_TRUE(RunUntil([this] { return !Playing(); }));
  EXPECT_FALSE(fs::exists(dir / "rec"));
  EXPECT_TRUE(sink.Texts().empty());
}

// Started while the clip plays, the recording holds the frames from the
// start to the end; the next session, still recording, is a new recording
// in a new file, and each takes the next take number.
TEST_F(RecordDocTest, EachSessionThatRecordsIsANewRecording) {
  constexpr int kFrames = 60;
  ASSERT_TRUE(OpenClip(0, kFrames));
  RecordIntoOneFile(dir / "rec");
  doc.EngineChannel(0).bRecordChannel = true;
  doc.ch_nDecoderVideoOutPeriod = 5;
  const std::int32_t takesAtSetUp = app.takes;
  EXPECT_EQ(takesAtSetUp, 4) << "the set-up numbers each of the four recorders";
  EXPECT_TRUE(Enabled(shell::ID_CAPTURE_RECORD));

  Run(shell::ID_NAVIGATE_START_PAUSE);
  ASSERT_TRUE(RunUntil([this] { return doc.ShownFrame(0) >= 10; }));
  Run(shell::ID_CAPTURE_RECORD);
  EXPECT_TRUE(doc.RecordingSwitch());
  EXPECT_TRUE(doc.Recording().Recorder(0).IsOpen());
  const std::string first = doc.Recording().Recorder(0).m_sSingleFileName;
  ASSERT_TRUE(RunUntil([this] { return !Playing(); }));
  const std::vector<int> firstFrames = FileFrames(first);
  ASSERT_FALSE(firstFrames.empty());
  EXPECT_GE(firstFrames.front(), 10);
  for (std::size_t i = 1; i < firstFrames.size(); ++i) EXPECT_EQ(firstFrames[i], firstFrames[i - 1] + 1);
  EXPECT_EQ(firstFrames.back(), kFrames - 1);

  PlayToTheEnd();
  const std::string second = doc.Recording().Recorder(0).m_sSingleFileName;
  EXPECT_EQ(fs::path(first).filename(), "take_000.yuv");
  EXPECT_EQ(fs::path(second).filename(), "take_001.yuv");
  std::vector<int> all;
  for (int k = 0; k < kFrames; ++k) all.push_back(k);
  EXPECT_EQ(FileFrames(second), all);
  EXPECT_EQ(FileFrames(first), firstFrames) << "the second session touched the first recording";
  EXPECT_EQ(doc.Recording().Recorder(0).m_nRecordingNumber, takesAtSetUp + 2);
  EXPECT_TRUE(sink.Texts().empty());
}

// What "Start / Stop recording" shows: whether it can be used, and the
// Capture toolbar's record button (running, the switch, the channels it
// shows armed).
namespace {

struct TRecordButton {
  bool enabled = false;
  bool running = false;
  bool switchOn = false;
  bool armed[4] = {};
};

TRecordButton RecordButtonOf(ZarnDoc::CZarnDoc& doc) {
  platform::qt::TCmdUI ui(shell::ID_CAPTURE_RECORD);
  EXPECT_TRUE(doc.OnCmdMsg(shell::ID_CAPTURE_RECORD, platform::qt::TCmdCode::Update, &ui));
  TRecordButton b;
  b.enabled = ui.Enabled();
  const auto* state = std::any_cast<shell::TCaptureButtonState>(&ui.State());
  EXPECT_NE(state, nullptr);
  if (!state) return b;
  b.running = state->running != 0;
  b.switchOn = state->recorder != 0;
  for (int ch = 0; ch < 4; ++ch) b.armed[ch] = state->channel[ch][0] != 0;
  return b;
}

}  // namespace

// Recording switched on while a clip plays, then the session ends: by
// itself at the clip's end, by Stop, or by itself with the channel's source
// closed afterwards. The switch stays on and the recorder is closed (the
// next session records from its start); the command can be used exactly
// while a channel it would record has a source, and the button shows that
// channel armed only then: a greyed button never shows recording.
TEST_F(RecordDocTest, AfterTheSessionTheButtonShowsWhatTheCommandCanSwitch) {
  const struct {
    const char* what;
    bool stop;         // Stop, else the clip plays to its end
    bool closeSource;  // the channel's source closed after the session
  } cases[] = {{"the clip ends", false, false}, {"Stop", true, false}, {"the source closed", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(OpenClip(0, c.stop ? 400 : 40));
    RecordIntoOneFile(dir / c.what);
    doc.Recording().Recorder(0).m_bFirstNumber = true;
    doc.EngineChannel(0).bRecordChannel = true;
    doc.RecordingSwitch().store(false);
    doc.ch_nDecoderVideoOutPeriod = 5;
    Run(shell::ID_NAVIGATE_START_PAUSE);
    ASSERT_TRUE(RunUntil([this] { return doc.ShownFrame(0) >= 5; }));
    Run(shell::ID_CAPTURE_RECORD);
    TRecordButton b = RecordButtonOf(doc);
    EXPECT_TRUE(b.enabled && b.running && b.switchOn && b.armed[0]) << "while recording";
    if (c.stop) doc.m_Engine.StopPlaying();
    ASSERT_TRUE(RunUntil([this] { return !Playing(); }));
    if (c.closeSource) doc.CloseChannel(0);

    EXPECT_TRUE(doc.RecordingSwitch());
    EXPECT_FALSE(doc.Recording().Recorder(0).IsOpen());
    EXPECT_TRUE(doc.EngineChannel(0).bRecordChannel) << "the channel stays selected";
    b = RecordButtonOf(doc);
    EXPECT_FALSE(b.running);
    EXPECT_TRUE(b.switchOn);
    EXPECT_EQ(b.enabled, !c.closeSource);
    EXPECT_EQ(b.armed[0], b.enabled) << "the button shows armed exactly what the command can switch";
    for (int ch = 1; ch < 4; ++ch) EXPECT_FALSE(b.armed[ch]) << ch;
    EXPECT_TRUE(sink.Texts().empty()) << sink.Texts()[0];
  }
}

// ---------------------------------------------------------------------------
// Recording numbers

namespace {

// What a recording of channel 0 writes, and the files an earlier one left
// under the first number.
struct TKind {
  const char* what;
  std::int32_t format;
  bool single;
  const char* prefix;
  const char* extension;
  std::vector<std::string> earlier;  // made by the test before the recording
  bool mediaFile;                    // an RGB media file is recorded, else the raw YUV clip
};

// The frames of the clip the recordings take: 6 frames at a 5 ms period.
constexpr int kClipFrames = 6;

// Channel 0 records the clip into the test's folder as `kind` says.
void SetUpRecorder(ZarnDoc::CZarnDoc& d, const TKind& kind, const fs::path& folder) {
  SaveStream::CSaveStream& r = d.Recording().Recorder(0);
  r.SetOutputFileFormat(kind.format);
  r.m_bSingleFile = kind.single;
  r.m_bFirstNumber = true;
  r.m_nFirstWidth = 3;
  r.m_nSecondWidth = 5;
  r.m_sOutputFolder = folder.string();
  r.m_sPrefix = kind.prefix;
  r.m_sTitle = "";
  r.m_sExtension = kind.extension;
}

// The name the "Save stream" page shows for channel 0's next recording.
std::string ShownName(ZarnDoc::CZarnDoc& d) {
  TSaveStreamExchange block;
  block.header.op = OPTS_XCHG_READ;
  d.ExchangeSaveStreamSettings(block);
  return OptsSaveStreamPath::ComposeRecordingPath(block.channels[0]);
}

// The files of the folder, each with its bytes.
std::map<std::string, std::vector<std::uint8_t>> Files(const fs::path& folder) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder))
    files[entry.path().filename().string()] = ReadAll(entry.path());
  return files;
}

}  // namespace

// A recording over files of the same names (left by an earlier take or
// another program) leaves them byte for byte and takes the next number whose
// files do not exist: in one document, in a second one, and after a new
// start from the settings written; the page shows the name the recording
// then takes, and a session that recorded nothing uses up no number.
TEST_F(RecordDocTest, ARecordingNeverTakesOverFilesAndTakesTheNextFreeNumber) {
  const TKind kinds[] = {
      {"one raw YUV file", kYuvFormat, true, "Clip", ".yuv", {"Clip_000.yuv"}, false},
      {"PNG files", FF_PNG, false, "Clip", ".png", {"Clip_000_00000.png"}, false},
      {"one MNG file", FF_MNG, true, "CLIP", ".mng", {"CLIP_000.mng"}, true},
  };
  const fs::path yuvClip = Clip("clip.yuv", kClipFrames);
  const tovrin_test_media::TCounterFile counter =
      tovrin_test_media::CounterFile(tovrin_test_media::TCounterFormat::MP4_H264, 64, 48);
  ASSERT_FALSE(counter.path.empty()) << "the counter clip cannot be made";
  int round = 0;
  for (const TKind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    const fs::path clip = kind.mediaFile ? counter.path : yuvClip;
    doc.Recording().SetNextClipNumber(0, 0);
    const fs::path folder = dir / ("rec" + std::to_string(round++));
    fs::create_directories(folder);
    for (const std::string& name : kind.earlier)
      tovrin_test::WriteAll(folder / name, std::string("an earlier take of ") + name);
    // The first file a recording of clip number n makes.
    const auto firstFile = [&](int n) {
      char number[8];
      std::snprintf(number, sizeof number, "_%03d", n);
      return (folder / (std::string(kind.prefix) + number + (kind.single ? "" : "_00000") + kind.extension))
          .string();
    };
    // Plays the clip to its end in `d`, recording channel 0 when asked.
    const auto play = [&](ZarnDoc::CZarnDoc& d, bool record) {
      d.ch_nDecoderVideoOutDelay = 0;
      d.ch_nDecoderVideoOutPeriod = 5;
      d.Settings().m_YuvOpen.nFormat = kYuvFormat;
      d.Settings().m_YuvOpen.nWidth = kWidth;
      d.Settings().m_YuvOpen.nHeight = kHeight;
      ASSERT_TRUE(d.OpenSource(clip.string(), 0));
      SetUpRecorder(d, kind, folder);
      d.EngineChannel(0).bRecordChannel = true;
      d.RecordingSwitch().store(record);
      ASSERT_TRUE(d.OnCmdMsg(shell::ID_NAVIGATE_START_PAUSE, platform::qt::TCmdCode::Command, nullptr));
      ASSERT_TRUE(RunUntil([&d] { return !d.m_Engine.IsRunning(); }, 24000));
    };
    // Each recording: the name shown before it is the one it takes, every
    // file there before is as it was, and the new files are there.
    const auto recordAndCheck = [&](ZarnDoc::CZarnDoc& d, int expected) {
      SetUpRecorder(d, kind, folder);
      const std::string shown = ShownName(d);
      EXPECT_EQ(shown, firstFile(expected));
      const auto before = Files(folder);
      play(d, true);
      const auto after = Files(folder);
      for (const auto& [name, bytes] : before) {
        ASSERT_TRUE(after.count(name)) << name;
        EXPECT_EQ(after.at(name), bytes) << name << " changed";
      }
      EXPECT_TRUE(fs::exists(shown)) << shown;
      EXPECT_GT(after.size(), before.size());
      EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();
    };

    // One document: the files under 000 stay, the recording takes 001; a
    // session without recording leaves 002 the next.
    recordAndCheck(doc, 1);
    play(doc, false);
    EXPECT_EQ(ShownName(doc), firstFile(2));
    // A second document with the same settings.
    {
      doc_test::TDocumentWindow second;
      recordAndCheck(second.Doc(), 2);
    }
    // A new start from the settings the first document writes: a next
    // index set on the page survives it, and the files before it count.
    doc.Recording().SetNextClipNumber(0, 2);
    shell::TProgCfg cfg = app.cfg;
    std::array<shell::TChannelNaming, 4> sequence{}, images{};
    doc.StoreSavedDefaults(cfg, sequence, images);
    {
      TRecordingApplication restarted;
      restarted.cfg = cfg;
      restarted.sequence = sequence;
      restarted.images = images;
      restarted.settingsRead = true;
      doc_test::TDocumentWindow third;
      EXPECT_EQ(third.Doc().Recording().NextClipStart(0), 2);
      EXPECT_EQ(third.Doc().Recording().NextClipNumber(0), 3);
      recordAndCheck(third.Doc(), 3);
    }
    doc.CloseChannel(0);
  }
}

// Two channels whose recordings would name their files alike take numbers
// apart in one session.
TEST_F(RecordDocTest, ChannelsThatNameTheirFilesAlikeTakeNumbersApart) {
  const fs::path clip = Clip("clip.yuv", kClipFrames);
  ASSERT_TRUE(Open(0, clip));
  ASSERT_TRUE(Open(1, clip));
  for (int ch = 0; ch < 2; ++ch) {
    SaveStream::CSaveStream& r = doc.Recording().Recorder(ch);
    r.SetOutputFileFormat(FF_PNG);
    r.m_bSingleFile = false;
    r.m_sOutputFolder = (dir / "rec").string();
    r.m_sPrefix = "Clip";
    r.m_sTitle = "";
    r.m_sExtension = ".png";
    doc.EngineChannel(ch).bRecordChannel = true;
    doc.EngineChannel(ch).bPlayEnable = true;
  }
  doc.ch_nDecoderVideoOutPeriod = 5;
  doc.RecordingSwitch().store(true);
  PlayToTheEnd();
  EXPECT_TRUE(fs::exists(dir / "rec" / "Clip_000_00000.png"));
  EXPECT_TRUE(fs::exists(dir / "rec" / "Clip_001_00000.png"));
  EXPECT_EQ(doc.Recording().Recorder(0).m_nSessionNumber, 0);
  EXPECT_EQ(doc.Recording().Recorder(1).m_nSessionNumber, 1);
  EXPECT_TRUE(sink.Texts().empty());
}

// A recorder that cannot open its file is reported and takes its channel
// out of the recording; the command's button follows. Pressed this soon
// after Play, the command may come before the session thread has prepared
// the recorders: the refusal then comes from the preparation.
TEST_F(RecordDocTest, ARecorderThatCannotOpenLeavesTheRecording) {
  ASSERT_TRUE(OpenClip(0, 200));
  tovrin_test::WriteAll(dir / "blocked", std::string("x"));
  RecordIntoOneFile(dir / "blocked" / "rec");
  doc.EngineChannel(0).bRecordChannel = true;
  doc.ch_nDecoderVideoOutPeriod = 5;
  Run(shell::ID_NAVIGATE_START_PAUSE);
  ASSERT_TRUE(Playing());
  Run(shell::ID_CAPTURE_RECORD);
  EXPECT_TRUE(doc.RecordingSwitch());
  EXPECT_TRUE(RunUntil([this] { return !doc.EngineChannel(0).bRecordChannel; }))
      << "the channel stays in the recording";
  EXPECT_FALSE(Enabled(shell::ID_CAPTURE_RECORD));
  ASSERT_EQ(sink.Texts().size(), 1u);
  EXPECT_EQ(sink.Texts()[0], "Open \"Save Sequence\" channel 1 \n Can not open output file " +
                                 doc.Recording().Recorder(0).m_sSingleFileName + ": " +
                                 std::strerror(ENOTDIR) + " \n Saving for channel has been disabled");
}

// The reference save appends a raw YCbCr picture to the one file of the
// recorder with the writer's index while it is open, and writes a numbered
// file of its own otherwise.
TEST_F(RecordDocTest, TheReferenceSaveAppendsToARecordersOpenFile) {
  doc_test::TPicture white = doc_test::MakeSolid(kWidth, kHeight, 0xFFFFFF);
  doc_test::LoadPicture(doc, 2, white);
  SaveImage::CSaveImage& saver = doc.ImageSaver(0);
  saver.m_eCaptureFormat = static_cast<TStreamType>(FileFormatToStreamType(kYuvFormat));
  saver.m_sOutputFolder = (dir / "refs").string();
  SaveStream::CSaveStream& recorder = doc.Recording().Recorder(0);
  RecordIntoOneFile(dir.Path());
  recorder.m_sSingleFileName = (dir / "one.yuv").string();
  ASSERT_TRUE(recorder.Open());
  ASSERT_TRUE(doc.SaveReferenceImage(0, 1, false));
  ASSERT_TRUE(doc.SaveReferenceImage(0, 2, false));
  ASSERT_TRUE(recorder.Close());
  // White: luma 235, neutral chroma, twice.
  std::vector<std::uint8_t> frame(kFrameBytes, 128);
  std::fill_n(frame.begin(), kWidth * kHeight, std::uint8_t{235});
  std::vector<std::uint8_t> both = frame;
  both.insert(both.end(), frame.begin(), frame.end());
  EXPECT_EQ(ReadAll(dir / "one.yuv"), both);
  EXPECT_FALSE(fs::exists(dir / "refs"));
  // Closed: a numbered file of its own.
  ASSERT_TRUE(doc.SaveReferenceImage(0, 3, false));
  EXPECT_EQ(ReadAll(saver.BuildFileName(3)), frame);
  EXPECT_EQ(ReadAll(dir / "one.yuv").size(), 2 * kFrameBytes);
  EXPECT_TRUE(sink.Texts().empty());
}

// Separate JPEG files are written with the recorder's own quality, not the
// document's.
TEST_F(RecordDocTest, RecordedJpegFilesTakeTheRecordersQuality) {
  // A picture with detail, where the quality shows in the file's size.
  doc_test::TPicture busy = doc_test::MakePicture(128, 96, [](int x, int y) {
    return static_cast<std::uint32_t>((x * 37 + y * 91) * 2654435761u) & 0xFFFFFF;
  });
  doc_test::LoadPicture(doc, 0, busy);
  doc.Settings().m_Encoders.nJpegQuality = 95;
  SaveStream::CSaveStream& r = doc.Recording().Recorder(0);
  r.SetOutputFileFormat(FF_JPEG);
  r.m_Encoder.nJpegQuality = 10;
  r.m_sOutputFolder = (dir / "rec").string();
  r.m_sPrefix = "q";
  r.m_sExtension = ".jpg";
  doc.EngineChannel(0).bRecordChannel = true;
  doc.Recording().Writer().SetSettings(0, doc.Recording().RecordSettings(0));
  ASSERT_TRUE(doc.WriteRecordedFrame(0, 1));
  const fs::path recorded = r.GetOutputFileName(1);
  const VideoPort::TPicture picture = doc.m_VideoPortHub.Port(0).FrontBitmap();
  ASSERT_TRUE(picture);
  ASSERT_TRUE(doc.SaveImageByFormat(Path("document.jpg"), FF_JPEG, *picture));
  ASSERT_TRUE(fs::exists(recorded));
  EXPECT_LT(fs::file_size(recorded) * 2, fs::file_size(Path("document.jpg")));
}

// Which picture a channel records when its recorder asks for the
// picture-in-picture composite: its own with its inset (channels 0 and 1),
// or with the pane-layout switch the picture of the channel its pane shows;
// nothing composite unless the channel's record is enabled too.
TEST_F(RecordDocTest, TheCompositeFollowsThePaneLayoutSwitch) {
  struct TCase {
    int channel;
    bool recorderPip, paneLayout, pipEnabled;
    bool composite;
    int mainChannel;
  };
  const TCase cases[] = {
      {0, true, false, true, true, 0},    {1, true, false, true, true, 1}, {2, true, false, true, true, -1},
      {2, true, true, true, true, 3},     {3, true, true, true, true, 0},  {1, false, false, true, false, -1},
      {1, true, false, false, false, -1},
  };
  doc.m_nPaneChannel[2] = 3;
  doc.m_nPaneChannel[3] = 0;
  for (const TCase& c : cases) {
    SaveStream::CSaveStream& r = doc.Recording().Recorder(c.channel);
    r.m_bPictureInPicture = c.recorderPip;
    r.m_bPaneLayout = c.paneLayout;
    TPictInPict& pip = doc.Settings().m_Pip[c.channel];
    pip.bEnabled = c.pipEnabled;
    pip.nInsetChannel = 2;
    pip.nPlacement = 1;
    pip.nX = 5;
    pip.nY = 6;
    const RecordWriter::TRecordSettings s = doc.Recording().RecordSettings(c.channel);
    EXPECT_EQ(s.pip.bEnabled, c.composite) << c.channel;
    if (!c.composite) continue;
    EXPECT_EQ(s.pip.nMainChannel, c.mainChannel) << c.channel;
    EXPECT_EQ(s.pip.nInsetChannel, 2);
    EXPECT_EQ(s.pip.insetRect.x, 5);
    EXPECT_EQ(s.pip.insetRect.y, 6);
  }
}

// The saved recorder settings reach the recorders, and go back into the
// saved records unchanged, byte for byte.
TEST(RecordSettingsTest, SavedRecorderSettingsGoBackByteForByte) {
  TRecordingApplication app;
  app.settingsRead = true;
  std::uint8_t seed = 7;
  for (int ch = 0; ch < 4; ++ch) {
    shell::TRecorderCfg& cfg = app.cfg.recorder[static_cast<std::size_t>(ch)];
    // Every byte of every block and field set to something, flag bytes to 2.
    auto fill = [&seed](auto& block) {
      for (auto& b : block) b = seed = static_cast<std::uint8_t>(seed * 37 + 11);
    };
    fill(cfg.jpeg2000);
    fill(cfg.png);
    fill(cfg.gif);
    fill(cfg.tiff);
    fill(cfg.avi);
    fill(cfg.windowsMedia);
    cfg.windowsMedia[24] = 2;  // "Enable custom sampling in writer"
    cfg.windowsMedia[32] = 0;  // "Create a new profile according to the features of input streams"
    cfg.singleFile = 2;
    cfg.clipDigits = 4 + ch;
    cfg.frameDigits = 6;
    cfg.samplingMethod = 3;
    cfg.timeBegin = 1.5;
    cfg.timeEnd = -2.25;
    cfg.timeStep = 0.125;
    cfg.sampleBegin = 10 + ch;
    cfg.sampleEnd = 1LL << 40;
    cfg.sampleStep = 3;
    cfg.addSuffix = 0;
    cfg.format = kYuvFormat - ch;
    cfg.jpegQuality = 55 + ch;
    cfg.pipEnabled = 3;
    cfg.primaryAsShown = 1;
    shell::TChannelNaming& names = app.sequence[static_cast<std::size_t>(ch)];
    names.dirOut = "/rec/" + std::to_string(ch);
    names.titleBase = "title";
    names.prefix = "p";
    names.suffix = "s";
    names.extension = ".yuv";
  }
  const std::array<shell::TRecorderCfg, 4> saved = app.cfg.recorder;
  const std::array<shell::TChannelNaming, 4> names = app.sequence;
  TDocumentWindow w;
  ZarnDoc::CZarnDoc& doc = w.Doc();
  for (int ch = 0; ch < 4; ++ch) {
    const SaveStream::CSaveStream& r = doc.Recording().Recorder(ch);
    const shell::TRecorderCfg& cfg = saved[static_cast<std::size_t>(ch)];
    EXPECT_TRUE(r.m_bSingleFile);
    EXPECT_EQ(r.m_nFirstWidth, 4 + ch);
    EXPECT_EQ(r.m_Sampling.nMode, 3);
    EXPECT_EQ(r.m_Sampling.nEndFrame, 1LL << 40);
    EXPECT_FALSE(r.m_bFirstNumber);
    EXPECT_EQ(r.m_eOutputFormat, kYuvFormat - ch);
    EXPECT_EQ(r.m_Encoder.nJpegQuality, 55 + ch);
    EXPECT_TRUE(r.m_bWindowsMedia);
    EXPECT_FALSE(r.m_bWmEmptyProfile);
    // The profile id where the Windows Media page puts it.
    EXPECT_EQ(0, std::memcmp(r.m_WmProfileGuid.data(), cfg.windowsMedia.data() + 8, 16));
    EXPECT_TRUE(r.m_bPictureInPicture);
    EXPECT_TRUE(r.m_bPaneLayout);
    EXPECT_EQ(r.m_sOutputFolder, "/rec/" + std::to_string(ch));
    // The set-up named the recording: folder, prefix and title, no session
    // number (the numbered-name flag is off), extension.
    EXPECT_EQ(r.m_sSingleFileName, "/rec/" + std::to_string(ch) + "/ptitle.yuv");
  }
  shell::TProgCfg out = app.cfg;
  std::array<shell::TChannelNaming, 4> sequence{}, images{};
  doc.StoreSavedDefaults(out, sequence, images);
  for (std::size_t ch = 0; ch < 4; ++ch) {
    EXPECT_TRUE(out.recorder[ch] == saved[ch]) << ch;
    shell::TChannelNaming expected = names[ch];
    expected.saveSingle = doc.Recording().Recorder(ch).m_sSingleFileName;
    EXPECT_EQ(sequence[ch], expected) << ch;
  }
}

// ---------------------------------------------------------------------------
// What the settings do in a recording of a media file

namespace {

namespace media_test = tovrin_test_media;

// The recorded clip: counter pictures, 25 frames per second, small frames.
constexpr int kMediaWidth = 176;
constexpr int kMediaHeight = 144;
constexpr int kMediaChannel = 0;  // "Channel 1, Primary"
// Longest wait for a playing session (sanitizer builds decode and encode
// slowly): 5 ms ticks.
constexpr int kSessionTicks = 24000;

std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

// The video frames ffprobe counts in a file by decoding it; -1 when it
// cannot.
int CountFrames(const fs::path& file) {
  const std::string out = RunCommand(
      "timeout 60 ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of "
      "csv=p=0 '" +
      file.string() + "' 2>/dev/null");
  try {
    return std::stoi(out);
  } catch (...) {
    return -1;
  }
}

// Mean difference of one colour byte between two top-down BGR pictures of
// the same size.
double MeanDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int{a[i]} - int{b[i]});
  return sum / static_cast<double>(a.size());
}

int DibStride(int width, int bits) { return (width * bits + 31) / 32 * 4; }

// A BMP file's picture: 24-bit bottom-up rows (empty when it is not one).
struct TBmp {
  int nWidth = 0, nHeight = 0;
  std::vector<std::uint8_t> rows;
};
TBmp ReadBmp(const fs::path& path) {
  const std::vector<std::uint8_t> file = ReadAll(path);
  TBmp bmp;
  auto get32 = [&](std::size_t at) {
    return static_cast<std::int32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
                                     static_cast<std::uint32_t>(file[at + 3]) << 24);
  };
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M' || (file[28] | file[29] << 8) != 24) return bmp;
  const std::size_t offset = static_cast<std::size_t>(get32(10));
  const int width = get32(18), height = get32(22);
  const std::size_t stride = static_cast<std::size_t>((width * 24 + 31) / 32 * 4);
  if (width <= 0 || height <= 0 || file.size() < offset + stride * static_cast<std::size_t>(height))
    return bmp;
  bmp.nWidth = width;
  bmp.nHeight = height;
  bmp.rows.assign(
      file.begin() + static_cast<std::ptrdiff_t>(offset),
      file.begin() + static_cast<std::ptrdiff_t>(offset + stride * static_cast<std::size_t>(height)));
  return bmp;
}

class RecordMediaTest : public RecordDocTest {
 protected:
  void SetUp() override {
    source = media_test::CounterFile(media_test::TCounterFormat::MP4_H264, kMediaWidth, kMediaHeight);
    ASSERT_FALSE(source.path.empty()) << "the counter clip cannot be made";
    reference = media_test::DecodeWithFfmpeg(source);
    ASSERT_EQ(reference.frames.size(), static_cast<std::size_t>(source.nFrames));
  }

  // The channel's recording settings are made while its source is a webcam
  // (the only kind the format list offers WMV to), through the document's
  // exchange with the "Save stream" page; then the clip is opened into the
  // channel (the settings stay) and played to its end with recording on.
  void RecordClip(const std::function<void(TSaveStreamChannel&)>& settings, const fs::path& file = {}) {
    SetUpClip(settings, file, true);
    if (HasFatalFailure()) return;
    Run(shell::ID_NAVIGATE_START_PAUSE);
    ASSERT_TRUE(RunUntil([this] { return !Playing(); }, kSessionTicks)) << "the session does not end";
  }
  // The settings and the clip, the recording switch as `recording` says.
  void SetUpClip(const std::function<void(TSaveStreamChannel&)>& settings, const fs::path& file,
                 bool recording) {
    TMediaSource webcam;
    webcam.bOpen = TRUE_;
    webcam.eStreamType = ST_SYSTEM_DEVICE;
    webcam.nDeviceCategory = 4;  // a webcam
    webcam.sDisplayName = "Test camera";
    doc.m_Source[kMediaChannel] = webcam;
    TSaveStreamExchange block;
    block.header.op = OPTS_XCHG_READ;
    doc.ExchangeSaveStreamSettings(block);
    ASSERT_TRUE(block.header.answered);
    TSaveStreamChannel& c = block.channels[kMediaChannel];
    c.enabled = 1;
    c.singleFile = 1;
    c.folder = (dir / "rec").string();
    c.prefix = "take";
    c.titleBase = "";
    c.addSuffix = 0;
    c.samplingMethod = 1;
    settings(c);
    block.recordingOn = recording ? 1 : 0;
    block.header.op = OPTS_XCHG_WRITE;
    block.header.answered = 0;
    doc.ExchangeSaveStreamSettings(block);
    ASSERT_TRUE(block.header.answered);
    ASSERT_TRUE(doc.OpenSource((file.empty() ? source.path : file).string(), kMediaChannel));
    ASSERT_NE(doc.m_Source[kMediaChannel].eStreamType, ST_SYSTEM_DEVICE);
    ASSERT_TRUE(doc.EngineChannel(kMediaChannel).bRecordChannel)
        << "opening the file kept the channel's recording";
  }
  static void WindowsMedia(TSaveStreamChannel& c, bool customSampling,
                           const std::array<std::uint8_t, 16>& profile = {}) {
    c.format = FF_WMV;
    c.extension = ".wmv";
    std::copy(profile.begin(), profile.end(), c.windowsMedia.begin() + 8);
    c.windowsMedia[24] = customSampling ? 1 : 0;
    c.windowsMedia[32] = 1;  // a new profile: changes nothing in the file
  }
  static std::array<std::uint8_t, 16> ProfileId(const std::string& name) {
    for (const auto& profile : DShowMgr::WmProfileTable())
      if (name == profile.pName) return profile.id;
    ADD_FAILURE() << name;
    return {};
  }
  fs::path Recorded() const { return doc.Recording().Recorder(kMediaChannel).m_sSingleFileName; }

  // The clip's frames a Windows Media file holds, told by their index; each
  // is checked against the independent decode of the clip's frame. The
  // count of frames ffprobe decodes must agree.
  std::vector<int> WrittenFrames(const fs::path& file) {
    std::vector<int> frames;
    media_test::TCounterFile written;
    written.path = file;
    written.eFormat = media_test::TCounterFormat::WMV2;
    written.nWidth = kMediaWidth;
    written.nHeight = kMediaHeight;
    written.colourMatrix = source.colourMatrix;
    const media_test::TReferenceFrames decoded = media_test::DecodeWithFfmpeg(written);
    EXPECT_EQ(CountFrames(file), static_cast<int>(decoded.frames.size()));
    for (const std::vector<std::uint8_t>& frame : decoded.frames) {
      const int k =
          media_test::ReadCounter(frame.data(), kMediaWidth, kMediaHeight, 24, kMediaWidth * 3, false);
      frames.push_back(k);
      if (k < 0 || k >= source.nFrames) continue;
      EXPECT_LT(MeanDifference(frame, reference.frames[static_cast<std::size_t>(k)]), 12.0) << "frame " << k;
    }
    return frames;
  }
  // The clip's frames an MNG file holds, told by their index, as libmng
  // reads them; each is checked against the independent decode of the
  // clip's frame.
  std::vector<int> MngFrames(const fs::path& file) {
    std::vector<int> frames;
    mng_test::TReadSink read;
    mng_test::TReadRequest request(file.string(), SRC_STREAM, PF_RGB24, &read);
    MngMgr::CMngMgr reader;
    reader.SetPaced(false);
    EXPECT_TRUE(reader.Run(&request.request)) << file;
    for (const mng_test::TDelivered& frame : read.frames) {
      const int k = media_test::ReadCounter(frame.bytes.data(), frame.nWidth, frame.nHeight, frame.nBits);
      frames.push_back(k);
      if (k < 0) continue;
      EXPECT_LT(
          media_test::ComparePictures(frame.bytes.data(), frame.nBits, DibStride(frame.nWidth, frame.nBits),
                                      reference, static_cast<std::size_t>(k))
              .dMean,
          4.0)
          << "frame " << k;
    }
    return frames;
  }
  static std::vector<int> Frames(int first, int last, int step = 1) {
    std::vector<int> out;
    for (int k = first; k <= last; k += step) out.push_back(k);
    return out;
  }

  media_test::TCounterFile source;
  media_test::TReferenceFrames reference;
};

}  // namespace

// The channel's sampling with "Enable custom sampling in writer" on, and
// every frame without it: a WMV channel whose source is a file once
// recorded nothing when the switch was clear.
TEST_F(RecordMediaTest, TheSamplingDecidesWhichFramesAWindowsMediaRecordingKeeps) {
  struct TCase {
    const char* what;
    bool customSampling;
    std::int32_t method;
    double timeBegin, timeEnd, timeStep;
    std::int64_t sampleBegin, sampleEnd, sampleStep;
    std::vector<int> frames;
  };
  const std::vector<int> all = Frames(0, media_test::kCounterFrames - 1);
  const TCase cases[] = {
      {"sample numbers 10..40 step 5", true, 3, 0, 0, 0, 10, 40, 5, Frames(10, 40, 5)},
      // Frames at 0.44, 0.68, 0.92 and 1.16 s: none lies on a bound.
      {"time 0.41..1.19 s step 0.21 s", true, 2, 0.41, 1.19, 0.21, 0, 0, 0, {11, 17, 23, 29}},
      {"all samples", true, 1, 0.41, 1.19, 0.21, 10, 40, 5, all},
      {"custom sampling off", false, 3, 0, 0, 0, 10, 40, 5, all},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    RecordClip([&](TSaveStreamChannel& channel) {
      WindowsMedia(channel, c.customSampling);
      channel.samplingMethod = c.method;
      channel.timeBegin = c.timeBegin;
      channel.timeEnd = c.timeEnd;
      channel.timeStep = c.timeStep;
      channel.sampleBegin = c.sampleBegin;
      channel.sampleEnd = c.sampleEnd;
      channel.sampleStep = c.sampleStep;
    });
    const SaveStream::CSaveStream& recorder = doc.Recording().Recorder(kMediaChannel);
    EXPECT_TRUE(recorder.LastJobSucceeded()) << recorder.LastJobMessage();
    ASSERT_TRUE(fs::exists(Recorded())) << Recorded();
    EXPECT_EQ(WrittenFrames(Recorded()), c.frames);
    EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();
    fs::remove_all(dir / "rec");
  }
}

// A recording of a 25 frames per second file carries the file's pace, the
// first time it plays (its period learnt from the frames' times) and once
// the document knows it: the Windows Media file reads back (ffprobe) at 25
// frames per second and lasts as long as its frames; the MNG file's header
// and delays give 25 frames per second, and libmng plays its frames 40 ms
// apart. Once both were written at 30 frames per second, whatever the file.
TEST_F(RecordMediaTest, RecordingsOfA25FpsFileCarryItsPace) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "the first play" : "the file's period known");
    RecordClip([&](TSaveStreamChannel& c) {
      WindowsMedia(c, false);
      c.prefix = "pace" + std::to_string(round);
    });
    ASSERT_TRUE(doc.Recording().Recorder(kMediaChannel).LastJobSucceeded())
        << doc.Recording().Recorder(kMediaChannel).LastJobMessage();
    const std::string probe = RunCommand(
        "timeout 60 ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate,avg_frame_rate "
        "-show_entries "
        "format=duration -of default=noprint_wrappers=1 '" +
        Recorded().string() + "' 2>/dev/null");
    EXPECT_NE(probe.find("r_frame_rate=25/1"), std::string::npos) << probe;
    EXPECT_NE(probe.find("avg_frame_rate=25/1"), std::string::npos) << probe;
    const std::size_t at = probe.find("duration=");
    ASSERT_NE(at, std::string::npos) << probe;
    EXPECT_NEAR(std::stod(probe.substr(at + 9)), source.nFrames / 25.0, 0.041) << probe;
    EXPECT_EQ(CountFrames(Recorded()), source.nFrames);

    RecordClip([&](TSaveStreamChannel& c) {
      c.format = FF_MNG;
      c.extension = ".mng";
      c.prefix = "mngpace" + std::to_string(round);
    });
    ASSERT_TRUE(doc.Recording().Recorder(kMediaChannel).LastJobSucceeded())
        << doc.Recording().Recorder(kMediaChannel).LastJobMessage();
    mng_test::TReadSink read;
    read.bKeepBytes = false;
    MngMgr::CMngMgr reader;
    std::int64_t lastMs = -1;
    read.onFrame = [&](mng_test::TReadSink&, const TMediaFrameNotice&) { lastMs = reader.GetPositionMs(); };
    mng_test::TReadRequest request(Recorded().string(), SRC_STREAM, PF_RGB24, &read);
    reader.SetPaced(false);
    ASSERT_TRUE(reader.Run(&request.request));
    EXPECT_EQ(reader.StreamInfo().nTicksPerSecond, 25);
    EXPECT_EQ(read.frameCount.load(), source.nFrames);
    // libmng takes the time it spent off each wait: up to a millisecond a frame.
    EXPECT_NEAR(static_cast<double>(lastMs), 40.0 * (source.nFrames - 1), source.nFrames);
  }
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();
}

// Frames without times of their own (an MNG animation, played at the
// video page's period of 40 ms): a Windows Media recording of them is 25
// frames per second, lasting as long as its frames (it once took a
// thirtieth of a second a frame, whatever the pace), whether the recording
// starts with the session or "Start / Stop recording" is pressed while the
// animation plays (that recorder once lost the period and wrote 30).
TEST_F(RecordMediaTest, RecordingsOfUntimedFramesTakeTheVideoPagesPace) {
  constexpr std::uint32_t kFrames = 50;
  const fs::path animation = dir / "animation.mng";
  mng_test::TMngBuilder b;
  b.Mhdr(64, 48, 0, 25);
  for (std::uint32_t i = 0; i < kFrames; ++i) b.Image(mng_test::MakeIndexFrame(PF_RGB24, 64, 48, i * 5));
  b.Mend();
  b.Save(animation);
  doc.ch_nDecoderVideoOutPeriod = 40;
  for (const bool whilePlaying : {false, true}) {
    SCOPED_TRACE(whilePlaying ? "recording switched on while playing" : "recording from the start");
    const auto settings = [&](TSaveStreamChannel& c) {
      WindowsMedia(c, false);
      c.prefix = whilePlaying ? "later" : "start";
    };
    if (!whilePlaying) {
      RecordClip(settings, animation);
    } else {
      SetUpClip(settings, animation, false);
      ASSERT_FALSE(HasFatalFailure());
      Run(shell::ID_NAVIGATE_START_PAUSE);
      ASSERT_TRUE(
          RunUntil([this] { return doc.Recording().Writer().IsPrepared(kMediaChannel); }, kSessionTicks));
      Run(shell::ID_CAPTURE_RECORD);
      ASSERT_TRUE(doc.RecordingSwitch());
      ASSERT_TRUE(RunUntil([this] { return !Playing(); }, kSessionTicks)) << "the session does not end";
    }
    ASSERT_TRUE(doc.Recording().Recorder(kMediaChannel).LastJobSucceeded())
        << doc.Recording().Recorder(kMediaChannel).LastJobMessage();
    const std::string probe = RunCommand(
        "timeout 60 ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -show_entries "
        "format=duration -of default=noprint_wrappers=1 '" +
        Recorded().string() + "' 2>/dev/null");
    EXPECT_NE(probe.find("r_frame_rate=25/1"), std::string::npos) << probe;
    const std::int64_t written = doc.Recording().Recorder(kMediaChannel).LastJobFramesWritten();
    EXPECT_GE(written, whilePlaying ? 1 : static_cast<std::int64_t>(kFrames));
    EXPECT_EQ(CountFrames(Recorded()), written);
    const std::size_t at = probe.find("duration=");
    ASSERT_NE(at, std::string::npos) << probe;
    EXPECT_NEAR(std::stod(probe.substr(at + 9)), static_cast<double>(written) / 25.0, 0.041) << probe;
    EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();
  }
}

// Two profiles: the higher rate gives the larger file.
TEST_F(RecordMediaTest, TheProfileDecidesTheSizeOfTheFile) {
  std::uintmax_t sizes[2] = {};
  const char* profiles[2] = {"Video for broadband (340 Kbps)", "Video for high quality (2 Mbps)"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(profiles[i]);
    RecordClip([&](TSaveStreamChannel& c) {
      WindowsMedia(c, false, ProfileId(profiles[i]));
      c.prefix = "profile" + std::to_string(i);
    });
    ASSERT_TRUE(fs::exists(Recorded()));
    EXPECT_EQ(WrittenFrames(Recorded()), Frames(0, media_test::kCounterFrames - 1));
    sizes[i] = fs::file_size(Recorded());
  }
  EXPECT_LT(sizes[0] * 3 / 2, sizes[1]) << sizes[0] << " " << sizes[1];
  EXPECT_TRUE(sink.Texts().empty());
}

// AVI of a channel whose source is not a capture device: nothing could
// record it (it once started silently and wrote nothing). The start is
// refused once, naming the channel, no file is made, and the channel
// leaves the recording; the recording command refuses it the same way.
TEST_F(RecordMediaTest, AviWithoutACaptureDeviceIsRefusedNamingTheChannel) {
  const std::string refusal =
      "Recording channel 1 into an AVI file is not possible: AVI, ASF and WMA files are recorded only from "
      "capture devices; the channel is not recorded";
  RecordClip([](TSaveStreamChannel& c) {
    c.format = FF_AVI;
    c.extension = ".avi";
  });
  ASSERT_EQ(sink.Texts().size(), 1u);
  EXPECT_EQ(sink.Texts()[0], refusal);
  EXPECT_FALSE(doc.EngineChannel(kMediaChannel).bRecordChannel);
  EXPECT_FALSE(fs::exists(dir / "rec" / "take.avi"));
  EXPECT_FALSE(doc.Recording().Recorder(kMediaChannel).IsOpen());

  // The command, while the clip plays without recording.
  sink.Clear();
  doc.EngineChannel(kMediaChannel).bRecordChannel = true;
  doc.RecordingSwitch().store(false);
  Run(shell::ID_NAVIGATE_START_PAUSE);
  ASSERT_TRUE(Playing());
  Run(shell::ID_CAPTURE_RECORD);
  EXPECT_TRUE(doc.RecordingSwitch());
  // Refused by the command, or by the preparation when the command came
  // before it.
  EXPECT_TRUE(RunUntil([this] { return !doc.EngineChannel(kMediaChannel).bRecordChannel; }, kSessionTicks));
  doc.m_Engine.StopPlaying();
  ASSERT_TRUE(RunUntil([this] { return !Playing(); }, kSessionTicks));
  ASSERT_EQ(sink.Texts().size(), 1u);
  EXPECT_EQ(sink.Texts()[0], refusal);
  EXPECT_FALSE(fs::exists(dir / "rec" / "take.avi"));
}

// A sample-number interval on a channel without a capture device: picture
// files of exactly those frames, each named by its own number, and one MNG
// file of exactly those frames (it once held every frame).
TEST_F(RecordMediaTest, ASampleNumberIntervalKeepsExactlyItsFramesInPictureFilesAndMng) {
  RecordClip([&](TSaveStreamChannel& c) {
    c.format = FF_BMP_24BIT;
    c.extension = ".bmp";
    c.singleFile = 0;
    c.frameDigits = 5;
    c.samplingMethod = 3;
    c.sampleBegin = 10;
    c.sampleEnd = 20;
    c.sampleStep = 1;
  });
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir / "rec")) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<int> shown, named;
  for (const fs::path& file : files) {
    const TBmp bmp = ReadBmp(file);
    ASSERT_EQ(bmp.nWidth, kMediaWidth) << file;
    ASSERT_EQ(bmp.nHeight, kMediaHeight) << file;
    const int k = media_test::ReadCounter(bmp.rows.data(), bmp.nWidth, bmp.nHeight, 24);
    shown.push_back(k);
    const std::string stem = file.stem().string();
    named.push_back(std::stoi(stem.substr(stem.find_last_not_of("0123456789") + 1)));
    if (k < 0) continue;
    EXPECT_LT(media_test::ComparePictures(bmp.rows.data(), 24, DibStride(bmp.nWidth, 24), reference,
                                          static_cast<std::size_t>(k))
                  .dMean,
              4.0)
        << "frame " << k;
  }
  EXPECT_EQ(shown, Frames(10, 20));
  EXPECT_EQ(named, Frames(10, 20));
  EXPECT_TRUE(sink.Texts().empty());

  RecordClip([&](TSaveStreamChannel& c) {
    c.format = FF_MNG;
    c.extension = ".mng";
    c.prefix = "mng";
    c.samplingMethod = 3;
    c.sampleBegin = 10;
    c.sampleEnd = 20;
    c.sampleStep = 1;
  });
  EXPECT_TRUE(doc.Recording().Recorder(kMediaChannel).LastJobSucceeded())
      << doc.Recording().Recorder(kMediaChannel).LastJobMessage();
  EXPECT_EQ(MngFrames(Recorded()), Frames(10, 20));
  EXPECT_TRUE(sink.Texts().empty());
}

// A recording into one file that the file system cuts short (a file-size
// limit here; a full disk alike) says so as it happens, not when the
// recording is stopped: while the clip still plays the message names the
// file and the system's reason, the channel leaves the recording (the
// record button no longer shows it armed), and the file holds whole frames
// that read back. It once went on for the whole session with no word and
// the button red, and said "incomplete" only at the end.
TEST_F(RecordMediaTest, AOneFileRecordingCutShortSaysSoWhileTheClipPlays) {
  // 176 x 144: a raw 4:2:0 frame is 38,016 bytes; 100 KiB (`ulimit -f
  // 100`) hold a few MNG frames of the 75-frame clip.
  constexpr std::size_t kYuvFrame = kMediaWidth * kMediaHeight * 3 / 2;
  struct TCase {
    const char* what;
    std::int32_t format;
    const char* extension;
    std::uint64_t limit;  // the file-size limit
    const char* message;  // the expected text, {file} the recording
  };
  const TCase cases[] = {
      {"one MNG file", FF_MNG, ".mng", 100 * 1024,
       "MNG recording of channel 1: the file {file} is incomplete \\(([0-9]+) frames written\\): a frame "
       "could "
       "not be written: File too large"},
      {"one raw YUV file", kYuvFormat, ".yuv", 2 * kYuvFrame + kYuvFrame / 2,
       "Can not save image to file\n{file}\nChannel 1: File too large"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    sink.Clear();
    SetUpClip(
        [&](TSaveStreamChannel& s) {
          s.format = c.format;
          s.extension = c.extension;
          s.prefix = std::string("cut") + (c.extension + 1);
        },
        {}, true);
    if (HasFatalFailure()) return;
    const auto messages = [this] { return sink.Texts().size(); };
    {
      tovrin_test::TFileSizeLimit limit(c.limit);
      ASSERT_TRUE(limit.Ok());
      Run(shell::ID_NAVIGATE_START_PAUSE);
      ASSERT_TRUE(RunUntil([&] { return messages() > 0 || !Playing(); }, kSessionTicks))
          << "the session does not end";
      // Told while the clip plays (a message held for the session's end
      // comes with its last frame shown), the channel out of the recording.
      const int shownAtMessage = doc.ShownFrame(kMediaChannel);
      EXPECT_TRUE(Playing()) << "nothing was said before the clip ended";
      EXPECT_LT(shownAtMessage, source.nFrames - 1) << "told only once the clip had played";
      EXPECT_FALSE(RecordButtonOf(doc).armed[kMediaChannel]) << "the button still shows the channel armed";
      EXPECT_FALSE(doc.EngineChannel(kMediaChannel).bRecordChannel);
      doc.m_Engine.StopPlaying();
      ASSERT_TRUE(RunUntil([this] { return !Playing(); }, kSessionTicks));
    }
    const std::vector<std::string> texts = sink.Texts();
    ASSERT_EQ(texts.size(), 1u) << texts.back();
    std::string pattern = c.message;
    const std::string file = Recorded().string();
    pattern.replace(pattern.find("{file}"), 6, file);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(texts[0], match, std::regex(pattern))) << texts[0];
    // Whole frames only, from the first on.
    const std::uintmax_t size = fs::file_size(file);
    EXPECT_LE(size, c.limit);
    if (c.format == FF_MNG) {
      const int written = std::stoi(match[1].str());
      EXPECT_GT(written, 0);
      EXPECT_EQ(MngFrames(file), Frames(0, written - 1));
    } else {
      EXPECT_EQ(size % kYuvFrame, 0u) << size;
      EXPECT_EQ(size / kYuvFrame, 2u);
    }
    doc.CloseChannel(kMediaChannel);
  }
}

// ---------------------------------------------------------------------------
// "Start / Stop recording" pressed right after Play

namespace {

// Holds the session thread where it begins to prepare the recorders until
// the test lets it go; every wait is bounded.
class TPrepareGate {
 public:
  void Hold() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_bReached = true;
    m_Changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_bReleased; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bReleased = true;
    m_Changed.notify_all();
  }
  bool Reached() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_bReached;
  }

 private:
  mutable std::mutex m_Mutex;
  std::condition_variable m_Changed;
  bool m_bReached = false;
  bool m_bReleased = false;
};

}  // namespace

// The command pressed right after Play, before the session thread has
// prepared the recorders (the preparation is held until the command has
// returned): the recorder cannot open yet, so the preparation opens it,
// and the recording holds every frame from the first on, in order, with no
// message and no other file. It once opened an MNG recorder that had no
// frame layout yet ("pixel format 0"), took the channel out, and the
// preparation then made an empty file. Taken back, or with the channel
// taken out of the recording before the preparation, nothing is made.
TEST_F(RecordMediaTest, RecordPressedBeforeTheRecordersArePreparedRecordsFromTheFirstFrame) {
  enum TThen { KEEP, SWITCH_OFF, TAKE_OUT };
  struct TCase {
    const char* what;
    std::int32_t format;
    const char* extension;
    bool single;
    TThen then;
  };
  // MNG first: the recorder has never had a session's record (a later one
  // would find the last session's, of another clip perhaps).
  const TCase cases[] = {
      {"one MNG file", FF_MNG, ".mng", true, KEEP},
      {"BMP files", FF_BMP_24BIT, ".bmp", false, KEEP},
      {"MNG, the command pressed again", FF_MNG, ".mng", true, SWITCH_OFF},
      {"MNG, the channel taken out", FF_MNG, ".mng", true, TAKE_OUT},
      {"BMP files, the channel taken out", FF_BMP_24BIT, ".bmp", false, TAKE_OUT},
  };
  const fs::path folder = dir / "rec";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    sink.Clear();
    SetUpClip(
        [&](TSaveStreamChannel& channel) {
          channel.format = c.format;
          channel.extension = c.extension;
          channel.singleFile = c.single ? 1 : 0;
          channel.frameDigits = 5;
        },
        {}, false);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(doc.RecordingSwitch());
    const auto gate = std::make_shared<TPrepareGate>();
    doc.Recording().Writer().SetPrepareHook([gate] { gate->Hold(); });
    {
      // Let go whatever way the case ends.
      struct TLetGo {
        TPrepareGate& gate;
        ~TLetGo() { gate.Release(); }
      } letGo{*gate};
      Run(shell::ID_NAVIGATE_START_PAUSE);
      ASSERT_TRUE(Playing());
      Run(shell::ID_CAPTURE_RECORD);
      EXPECT_TRUE(doc.RecordingSwitch());
      EXPECT_TRUE(doc.EngineChannel(kMediaChannel).bRecordChannel) << "the command took the channel out";
      if (c.then == SWITCH_OFF) {
        Run(shell::ID_CAPTURE_RECORD);
        EXPECT_FALSE(doc.RecordingSwitch());
      }
      if (c.then == TAKE_OUT) doc.EngineChannel(kMediaChannel).bRecordChannel = false;
      EXPECT_FALSE(doc.Recording().Writer().IsPrepared(kMediaChannel))
          << "the recorders were prepared before";
      EXPECT_FALSE(doc.Recording().Recorder(kMediaChannel).IsOpen());
    }
    ASSERT_TRUE(RunUntil([this] { return !Playing(); }, kSessionTicks)) << "the session does not end";
    doc.Recording().Writer().SetPrepareHook({});
    EXPECT_TRUE(gate->Reached());
    EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();

    std::vector<fs::path> files;
    if (fs::exists(folder))
      for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    if (c.then != KEEP) {
      EXPECT_TRUE(files.empty()) << files.front();
    } else if (!c.single) {
      // One file per frame, each named by the frame it shows.
      std::vector<int> shown, named;
      for (const fs::path& file : files) {
        const TBmp bmp = ReadBmp(file);
        ASSERT_EQ(bmp.nWidth, kMediaWidth) << file;
        ASSERT_EQ(bmp.nHeight, kMediaHeight) << file;
        shown.push_back(media_test::ReadCounter(bmp.rows.data(), bmp.nWidth, bmp.nHeight, 24));
        const std::string stem = file.stem().string();
        named.push_back(std::stoi(stem.substr(stem.find_last_not_of("0123456789") + 1)));
      }
      EXPECT_EQ(shown, Frames(0, source.nFrames - 1));
      EXPECT_EQ(named, Frames(0, source.nFrames - 1));
    } else {
      ASSERT_EQ(files, std::vector<fs::path>{Recorded()});
      EXPECT_TRUE(doc.Recording().Recorder(kMediaChannel).LastJobSucceeded())
          << doc.Recording().Recorder(kMediaChannel).LastJobMessage();
      EXPECT_EQ(MngFrames(Recorded()), Frames(0, source.nFrames - 1));
    }
    fs::remove_all(folder);
  }
}

namespace {

// What each kind of recording writes, told by the index each picture shows
// (each also compared with the clip's own frame).
class RecordWritersTest : public RecordMediaTest {
 protected:
  enum TWriter { SEPARATE_BMP, ONE_MNG, ONE_WMV };
  static const char* Name(TWriter w) {
    return w == SEPARATE_BMP ? "separate BMP files"
           : w == ONE_MNG    ? "one MNG file"
                             : "one Windows Media file";
  }
  static void Choose(TWriter w, TSaveStreamChannel& c) {
    switch (w) {
      case SEPARATE_BMP:
        c.format = FF_BMP_24BIT;
        c.extension = ".bmp";
        c.singleFile = 0;
        break;
      case ONE_MNG:
        c.format = FF_MNG;
        c.extension = ".mng";
        break;
      case ONE_WMV: WindowsMedia(c, true); break;
    }
  }
  std::vector<fs::path> RecordedFiles() const {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir / "rec", ec)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
  }
  // The frames of the recording just made, in file order.
  std::vector<int> Written(TWriter w) {
    std::vector<int> frames;
    if (w == ONE_WMV) return WrittenFrames(Recorded());
    if (w == SEPARATE_BMP) {
      for (const fs::path& file : RecordedFiles()) {
        const TBmp bmp = ReadBmp(file);
        const int k = media_test::ReadCounter(bmp.rows.data(), bmp.nWidth, bmp.nHeight, 24);
        frames.push_back(k);
        if (k >= 0 && bmp.nWidth == kMediaWidth && bmp.nHeight == kMediaHeight) {
          EXPECT_LT(media_test::ComparePictures(bmp.rows.data(), 24, DibStride(bmp.nWidth, 24), reference,
                                                static_cast<std::size_t>(k))
                        .dMean,
                    4.0)
              << file;
        }
      }
      return frames;
    }
    return MngFrames(Recorded());
  }
};

}  // namespace

// One rule for a sample-number interval, whatever writes the recording:
// an end of 0 records to the clip's end, an end equal to the begin records
// that one sample (a Windows Media file once held every frame from it on,
// while picture files held just it), an end after the begin the interval.
TEST_F(RecordWritersTest, EveryWriterRecordsTheSameFramesOfASampleNumberInterval) {
  const int last = media_test::kCounterFrames - 1;
  struct TInterval {
    const char* what;
    std::int64_t begin, end;
    std::vector<int> frames;
  } const intervals[] = {
      {"an end of 0: to the end", last - 4, 0, Frames(last - 4, last)},
      {"an end equal to the begin: that sample", 12, 12, {12}},
      {"an end after the begin", 5, 9, Frames(5, 9)},
  };
  for (const TInterval& interval : intervals) {
    for (const TWriter writer : {SEPARATE_BMP, ONE_MNG, ONE_WMV}) {
      SCOPED_TRACE(std::string(interval.what) + ", " + Name(writer));
      RecordClip([&](TSaveStreamChannel& c) {
        Choose(writer, c);
        c.samplingMethod = 3;
        c.sampleBegin = interval.begin;
        c.sampleEnd = interval.end;
        c.sampleStep = 1;
      });
      if (writer != SEPARATE_BMP) {
        EXPECT_TRUE(doc.Recording().Recorder(kMediaChannel).LastJobSucceeded())
            << doc.Recording().Recorder(kMediaChannel).LastJobMessage();
      }
      EXPECT_EQ(Written(writer), interval.frames);
      EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();
      sink.Clear();
      fs::remove_all(dir / "rec");
    }
  }
}

// A one-file format that a saved configuration holds in separate-files
// mode (the "Save stream" page shows and stores it as one file) is recorded
// into one file the same way: every frame of the clip, no message (it once
// took the channel out of the recording without a word).
TEST_F(RecordWritersTest, AOneFileFormatHeldAsSeparateFilesIsRecordedIntoOneFile) {
  for (const TWriter writer : {ONE_MNG, ONE_WMV}) {
    SCOPED_TRACE(Name(writer));
    RecordClip([&](TSaveStreamChannel& c) {
      Choose(writer, c);
      c.singleFile = 0;
      c.addSuffix = 1;
    });
    EXPECT_TRUE(doc.EngineChannel(kMediaChannel).bRecordChannel);
    EXPECT_TRUE(doc.Recording().Recorder(kMediaChannel).LastJobSucceeded())
        << doc.Recording().Recorder(kMediaChannel).LastJobMessage();
    // One file, named as one file is: the clip number, no frame number.
    const std::vector<fs::path> files = RecordedFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], Recorded());
    EXPECT_EQ(files[0].extension(), writer == ONE_MNG ? ".mng" : ".wmv");
    EXPECT_TRUE(std::regex_match(files[0].stem().string(), std::regex("take_[0-9]{3}"))) << files[0];
    EXPECT_EQ(Written(writer), Frames(0, media_test::kCounterFrames - 1));
    EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();
    sink.Clear();
    fs::remove_all(dir / "rec");
  }
}

// Separate files of a format that has no picture writer, or a one-file
// format nothing here writes, cannot be recorded: the start says so once,
// naming the channel as the window does and why, makes no file, and the
// channel leaves the recording.
TEST_F(RecordWritersTest, ASeparateFilesFormatWithoutAWriterIsRefusedNamingTheChannel) {
  struct TCase {
    std::int32_t format;
    const char* extension;
    const char* message;
  } const cases[] = {
      {FF_NULL_STREAM, "",
       "Recording channel 1 into separate files is not possible: its output format (Null stream) has no "
       "picture writer; the channel is not recorded"},
      {FF_ICO, ".ico",
       "Recording channel 1 into separate files is not possible: its output format (ICO - Microsoft icon) "
       "has "
       "no picture writer; the channel is not recorded"},
      {FF_FLV, ".flv",
       "Recording channel 1 into one file is not available for this output format; the channel is not "
       "recorded"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.format);
    sink.Clear();
    RecordClip([&](TSaveStreamChannel& channel) {
      channel.format = c.format;
      channel.extension = c.extension;
      channel.singleFile = 0;
    });
    EXPECT_EQ(sink.Texts(), std::vector<std::string>{c.message});
    EXPECT_FALSE(doc.EngineChannel(kMediaChannel).bRecordChannel);
    EXPECT_TRUE(RecordedFiles().empty());
  }
}
