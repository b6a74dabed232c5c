// The Files of Type, File sorting and Read stream pages through a real
// document: what the walk over a folder visits and in which order, the
// saved choices a new document's readers start with, and what the read
// stream settings do to the next play (frame range, frame cache) and to a
// newly opened source.

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "document/doc_settings.h"
#include "document/zarn_controller_view.h"
#include "document/zarn_doc.h"
#include "media/decoded_picture_buffer.h"
#include "media/device_kinds.h"
#include "options/channel_radios.h"
#include "options/opts_file_browsing.h"
#include "options/opts_read_stream.h"
#include "options/zarn_options.h"
#include "shell/command_ids.h"
#include "tests/support/media/counter_fixtures.h"
#include "yuv_clip_fixture.h"

using namespace ZarnTypes;
using namespace clip_test;
using doc_test::RunUntil;
namespace pq = platform::qt;
namespace fs = std::filesystem;

namespace {

// The frame numbers the pictures stored in a channel's buffer show (read
// from their luma), or {-1} for a picture that shows none.
std::multiset<int> StoredFrames(ZarnDoc::CZarnDoc& doc, int channel) {
  // The engine's decoded picture buffer, where played frames are stored for each channel.
  OOVDecodedPictureBuffer::COOVDecodedPictureBuffer& dpb = doc.m_Engine.m_Dpb;
  // The channel's hand-off lock is held for the whole scan, so slot states and slot data stay
  // consistent while they are read.
  std::lock_guard<std::mutex> lock(dpb.HandOffLock(channel));
  std::multiset<int> frames;
  auto& queue = dpb.FrameQueue(channel);
  // Every slot of the queue is visited, and only slots in the stored state are read.
  for (std::int32_t slot = 0; slot < queue.GetSize(); ++slot) {
    if (dpb.SlotState(channel, slot) != SLOT_STORED) continue;
    const std::uint8_t* luma = queue.SlotAt(slot)->pData;
    int k = 0;
    for (int stripe = 0; stripe < 8; ++stripe) {
      // The middle row is sampled at column stripe·8+3 of each of 8 stripes: above 200 sets the
      // stripe's bit, 41 to 200 marks the picture as no frame. OR-ing low bits into -1000 never
      // clears the sign bit, so k stays negative.
      const int level = luma[(kHeight / 2) * kWidth + stripe * 8 + 3];
      if (level > 200)
        k |= 1 << stripe;
      else if (level > 40)
        k = -1000;
    }
    // Every picture that shows no frame is collected as -1, whatever bits followed.
    frames.insert(k < 0 ? -1 : k);
  }
  return frames;
}

// Writes a 16-bit mono PCM WAV at 8000 Hz with 4000 samples, which is half a second. The RIFF size
// is 36 + 8000 = 8036, the byte rate is 16000 and the block align is 2.
void WriteWav(const fs::path& path) {
  const std::uint32_t rate = 8000, samples = 4000;
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&out](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + samples * 2);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(samples * 2);
  // A sawtooth with a period of 40 samples (200 Hz at 8000 Hz), peaking at 39·800 = 31200, which
  // is still positive when read as signed 16-bit.
  for (std::uint32_t i = 0; i < samples; ++i) u16(static_cast<std::uint16_t>((i % 40) * 800));
}

class ReadStreamOptionsTest : public TClipDocumentTest<open_test::TSettingsApplication> {
 protected:
  ReadStreamOptionsTest() {
    // A file of the walk that cannot be opened is skipped without a prompt.
    app.cfg.optionFlags |= 1;
  }

  // A folder of every kind of file the walk tells apart; false when the
  // machine cannot make the AVI.
  bool MakeFolder(const fs::path& folder) {
    fs::create_directories(folder);
    // CounterFile gives an empty path when no AVI can be made, and the callers then skip their
    // test.
    const auto clip = tovrin_test_media::CounterFile(tovrin_test_media::TCounterFormat::AVI_MJPEG, 64, 48);
    if (clip.path.empty()) return false;
    fs::copy_file(clip.path, folder / "clip2.avi");
    struct TStill {
      const char* name;
      const char* format;
      std::uint32_t colour;
    };
    // The names mix upper and lower case and the numbers 1, 2, 3 and 10, so listed, text and
    // natural orders differ. The colours only need to be different.
    for (const TStill& s : {TStill{"IMG1.bmp", "BMP", 0x203040}, TStill{"img2.png", "PNG", 0x405060},
                            TStill{"img10.png", "PNG", 0x607080}, TStill{"img3.jpg", "JPG", 0x8090A0},
                            TStill{"IMG3.jpg", "JPG", 0xA0B0C0}}) {
      QImage picture(16, 8, QImage::Format_RGB32);
      picture.fill(QColor::fromRgb(s.colour));
      if (!picture.save(QString::fromStdString((folder / s.name).string()), s.format)) return false;
    }
    // The folder holds one of each file the walk should tell apart: frame7.yuv (listed with both
    // video and graphics below), tone.wav (audio only) and readme.txt, which no file type visits.
    WriteClip(folder / "frame7.yuv", 1);
    WriteWav(folder / "tone.wav");
    std::ofstream(folder / "readme.txt") << "not a media file\n";
    return true;
  }

  // Chooses a channel's button on the Files of type or SortBy sheet, as the
  // File command opens it, and accepts.
  void Choose(ZarnDoc::CZarnDoc& d, std::int32_t category, OptsPage::TOptsPageKind kind, int channel,
              int button) {
    // Only the two categories used by the tests reach here, and the title follows the category.
    ZarnOptions::CZarnOptions sheet(category == OPTCAT_FILES_OF_TYPE ? "Files of type" : "SortBy",
                                    d.ControllerView(), category);
    sheet.OnInitDialog();
    auto* page = dynamic_cast<OptsFileBrowsing::COptsChannelChoice*>(sheet.Page(kind));
    // A fatal assertion in this void helper returns from the helper only; the calling test then
    // goes on.
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->InitResult());
    // The channel's radio button is clicked first, so the choice that follows is set for that
    // channel.
    page->ChannelRadios()->Radio(channel)->click();
    page->Choice(button)->click();
    sheet.AcceptSheet();
  }

  // Edits the read stream page of the read-stream sheet and accepts.
  void EditReadStream(const std::function<void(OptsReadStream::COptsReadStream&)>& edit) {
    ZarnOptions::CZarnOptions sheet("Options", doc.ControllerView(), OPTCAT_READ_STREAM);
    sheet.OnInitDialog();
    auto* page = dynamic_cast<OptsReadStream::COptsReadStream*>(sheet.Page(OptsPage::PAGE_READ_STREAM));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->InitResult());
    edit(*page);
    sheet.AcceptSheet();
  }

  // The names Navigate First, then Next until it comes round, opens in the
  // channel.
  static std::vector<std::string> Walk(ZarnDoc::CZarnDoc& d, int channel) {
    std::vector<std::string> names;
    // Starts at the first file of the walk, then steps with Next until the name repeats either the
    // first or the last visited name. With at most 16 steps the list holds at most 17 names. For
    // example, with audio only, Next from tone.wav gives tone.wav again, which gives {"tone.wav"}.
    EXPECT_TRUE(d.NavigateSourceList(ReadStream::SIBLING_FIRST));
    names.push_back(fs::path(d.m_Source[channel].sPath).filename().string());
    for (int step = 0; step < 16; ++step) {
      EXPECT_TRUE(d.NavigateSourceList(ReadStream::SIBLING_NEXT));
      const std::string name = fs::path(d.m_Source[channel].sPath).filename().string();
      if (name == names.front() || name == names.back()) break;
      names.push_back(name);
    }
    return names;
  }

  // Sends a read request for the read stream topic and expects the controller view to mark it
  // answered with 1.
  TReadStreamExchange ReadBlock() {
    TReadStreamExchange block;
    block.header.op = OPTS_XCHG_READ;
    pq::SendAppRecord(doc.ControllerView(), pq::WM_APP_OPTS_CATEGORY, OPTTOPIC_READ_STREAM, block);
    EXPECT_EQ(block.header.answered, 1);
    return block;
  }
};

using Names = std::vector<std::string>;

TEST_F(ReadStreamOptionsTest, TheWalkVisitsTheChosenFilesInTheChosenOrder) {
  const fs::path folder = dir / "walk";
  if (!MakeFolder(folder)) GTEST_SKIP() << "no AVI encoder on this machine";
  // Only channel 1's navigate flag is set, and every walk here uses channel 1.
  doc.m_bNavigate[0] = false;
  doc.m_bNavigate[1] = true;
  using namespace OptsFileBrowsing;
  struct TCase {
    int files, sorting;
    Names visits;
  };
  // Against the listed order (none), text order puts img3.jpg before IMG3.jpg, and natural order
  // compares the numbers by value, so img2 comes before IMG3 and img3, and img10 comes last.
  const TCase cases[] = {
      {IDC_FILES_ALL,
       IDC_SORT_NONE,
       {"clip2.avi", "frame7.yuv", "IMG1.bmp", "img10.png", "img2.png", "IMG3.jpg", "img3.jpg", "tone.wav"}},
      {IDC_FILES_ALL,
       IDC_SORT_TEXT,
       {"clip2.avi", "frame7.yuv", "IMG1.bmp", "img10.png", "img2.png", "img3.jpg", "IMG3.jpg", "tone.wav"}},
      {IDC_FILES_ALL,
       IDC_SORT_NATURAL,
       {"clip2.avi", "frame7.yuv", "IMG1.bmp", "img2.png", "IMG3.jpg", "img3.jpg", "img10.png", "tone.wav"}},
      {IDC_FILES_VIDEO, IDC_SORT_NONE, {"clip2.avi", "frame7.yuv"}},
      {IDC_FILES_VIDEO, IDC_SORT_TEXT, {"clip2.avi", "frame7.yuv"}},
      {IDC_FILES_VIDEO, IDC_SORT_NATURAL, {"clip2.avi", "frame7.yuv"}},
      {IDC_FILES_GRAPHICS,
       IDC_SORT_NONE,
       {"frame7.yuv", "IMG1.bmp", "img10.png", "img2.png", "IMG3.jpg", "img3.jpg"}},
      {IDC_FILES_GRAPHICS,
       IDC_SORT_TEXT,
       {"frame7.yuv", "IMG1.bmp", "img10.png", "img2.png", "img3.jpg", "IMG3.jpg"}},
      {IDC_FILES_GRAPHICS,
       IDC_SORT_NATURAL,
       {"frame7.yuv", "IMG1.bmp", "img2.png", "IMG3.jpg", "img3.jpg", "img10.png"}},
      {IDC_FILES_AUDIO, IDC_SORT_NONE, {"tone.wav"}},
      {IDC_FILES_AUDIO, IDC_SORT_TEXT, {"tone.wav"}},
      {IDC_FILES_AUDIO, IDC_SORT_NATURAL, {"tone.wav"}},
      // From img2.png: the PNG files only.
      {IDC_FILES_LAST_SELECTED, IDC_SORT_NONE, {"img10.png", "img2.png"}},
      {IDC_FILES_LAST_SELECTED, IDC_SORT_TEXT, {"img10.png", "img2.png"}},
      {IDC_FILES_LAST_SELECTED, IDC_SORT_NATURAL, {"img2.png", "img10.png"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.files) + " / " + std::to_string(c.sorting));
    // Reopening img2.png for each case resets the walk's start point. The last-selected file type
    // takes PNG from this file.
    ASSERT_TRUE(doc.OpenSource((folder / "img2.png").string(), 1));
    Choose(doc, OPTCAT_FILES_OF_TYPE, OptsPage::PAGE_FILES_OF_TYPE, 1, c.files);
    Choose(doc, OPTCAT_FILE_SORTING, OptsPage::PAGE_FILE_SORTING, 1, c.sorting);
    EXPECT_EQ(Walk(doc, 1), c.visits);
    // Channel 1's choices are its own.
    EXPECT_EQ(doc.ChannelReader(0).GetFileTypeMode(), 1);
    EXPECT_EQ(doc.ChannelReader(0).GetSortMode(), 0);
  }
  // The message after the check is built only when the check fails, so front() is never called on
  // an empty list.
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();
}

TEST_F(ReadStreamOptionsTest, ANewDocumentsReadersStartWithTheSavedChoices) {
  const fs::path folder = dir / "walk";
  if (!MakeFolder(folder)) GTEST_SKIP() << "no AVI encoder on this machine";
  struct TCase {
    const char* name;
    // Each saved pair is {file type, sort}: in the first case, files {2,3,4,5} and sorting
    // {1,2,0,1} come from the pairs' first and second members.
    shell::TChannelFilesCfg saved[4];
    std::int32_t files[4], sorting[4];
    Names visits;  // of channel 2's walk from img2.png
  };
  const TCase cases[] = {
      {"saved choices",
       {{2, 1}, {3, 2}, {4, 0}, {5, 1}},
       {2, 3, 4, 5},
       {1, 2, 0, 1},
       {"frame7.yuv", "IMG1.bmp", "img2.png", "IMG3.jpg", "img3.jpg", "img10.png"}},
      // A settings block that never held the choices: every reader walks
      // the folder with the defaults (all files, as listed).
      {"never held",
       {{0, 0}, {0, 9}, {7, -1}, {6, 3}},
       {1, 1, 1, 1},
       {0, 0, 0, 0},
       {"clip2.avi", "frame7.yuv", "IMG1.bmp", "img10.png", "img2.png", "IMG3.jpg", "img3.jpg", "tone.wav"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // app.cfg is written before the window is made, because the new document's readers take their
    // modes when it is constructed.
    for (int ch = 0; ch < 4; ++ch) app.cfg.channelFiles[static_cast<std::size_t>(ch)] = c.saved[ch];
    // Marks the configuration as read, so the new document starts from app.cfg rather than from
    // defaults.
    app.settingsRead = true;
    doc_test::TDocumentWindow fresh;
    ZarnDoc::CZarnDoc& d = fresh.Doc();
    // Copied from the fixture's document, so frame7.yuv opens in the fresh document as it does in
    // the fixture's.
    d.Settings().m_YuvOpen = doc.Settings().m_YuvOpen;
    for (int ch = 0; ch < 4; ++ch) {
      EXPECT_EQ(d.ChannelReader(ch).GetFileTypeMode(), c.files[ch]) << ch;
      EXPECT_EQ(d.ChannelReader(ch).GetSortMode(), c.sorting[ch]) << ch;
    }
    // The pages show what the readers hold.
    for (std::int32_t category : {OPTCAT_FILES_OF_TYPE, OPTCAT_FILE_SORTING}) {
      const bool files = category == OPTCAT_FILES_OF_TYPE;
      ZarnOptions::CZarnOptions sheet("Options", d.ControllerView(), category);
      sheet.OnInitDialog();
      auto* page = dynamic_cast<OptsFileBrowsing::COptsChannelChoice*>(
          sheet.Page(files ? OptsPage::PAGE_FILES_OF_TYPE : OptsPage::PAGE_FILE_SORTING));
      ASSERT_NE(page, nullptr);
      const std::int32_t* want = files ? c.files : c.sorting;
      // The first four values the page holds must equal the readers' modes, channel by channel.
      EXPECT_EQ(std::vector<std::int32_t>(page->Values(), page->Values() + 4),
                std::vector<std::int32_t>(want, want + 4));
      // The sheet is rejected, so nothing on it is applied.
      sheet.reject();
    }
    d.m_bNavigate[0] = false;
    d.m_bNavigate[1] = true;
    ASSERT_TRUE(d.OpenSource((folder / "img2.png").string(), 1));
    EXPECT_EQ(Walk(d, 1), c.visits);
  }
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();
}

TEST_F(ReadStreamOptionsTest, StartAndStopFrameLimitWhatTheNextPlayStores) {
  doc.ch_nDecoderVideoOutPeriod = 5;
  ASSERT_TRUE(Open(0, Clip("c0.yuv", 40)));
  // With start 10 and stop 20, the reader's first frame is 10 and its limit is 20. The wanted
  // stored frames are 10 to 19, so the stop frame itself is never stored.
  EditReadStream([](OptsReadStream::COptsReadStream& page) {
    page.StartFrameEdit()->setText("10");
    page.StopFrameEdit()->setText("20");
  });
  EXPECT_EQ(doc.ChannelReader(0).GetFirstFrame(), 10);
  EXPECT_EQ(doc.ChannelReader(0).GetFrameLimit(), 20);

  // The open shows frame 0 (read before Play: on a busy machine the first
  // look after it may already find frame 10).
  std::vector<int> shown{PortFrame(doc, 0)};
  Run(shell::ID_NAVIGATE_START_PAUSE);
  std::multiset<int> stored;
  const std::multiset<int> want{10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  // Each poll records a newly shown frame and snapshots the buffer. Polling ends once frame 19 is
  // shown and the buffer holds exactly frames 10 to 19 once each.
  ASSERT_TRUE(RunUntil([&] {
    const int k = PortFrame(doc, 0);
    if (k >= 0 && (shown.empty() || shown.back() != k)) shown.push_back(k);
    stored = StoredFrames(doc, 0);
    return k == 19 && stored == want;
  })) << "the buffer holds "
      << stored.size() << " frames";
  // The producer holds at the limit: nothing more is stored while the
  // window goes on.
  for (int k = 0; k < 20; ++k) RunUntil([] { return false; }, 1);
  EXPECT_EQ(StoredFrames(doc, 0), want);
  EXPECT_EQ(PortFrame(doc, 0), 19);
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown.front(), 0);
  for (std::size_t i = 1; i < shown.size(); ++i) {
    // After the open's frame 0, every frame shown must lie in the range 10 to 19.
    EXPECT_GE(shown[i], 10) << i;
    EXPECT_LE(shown[i], 19) << i;
  }
  // The engine is stopped and awaited before the test checks messages, so no session outlives it.
  Run(shell::ID_NAVIGATE_STOP);
  ASSERT_TRUE(RunUntil([this] { return !doc.m_Engine.IsRunning(); }));
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();
}

TEST_F(ReadStreamOptionsTest, TheFrameCacheSizeSizesTheNextSessionsBuffer) {
  ASSERT_TRUE(Open(0, Clip("c0.yuv", 200)));
  EditReadStream([](OptsReadStream::COptsReadStream& page) { page.FrameCacheEdit()->setText("45"); });
  // The new size is held at once, but it takes effect only when the next session builds its queue.
  EXPECT_EQ(doc.m_Engine.m_Dpb.m_nFrameCapacity, 45);
  Run(shell::ID_NAVIGATE_START_PAUSE);
  auto capacity = [this] {
    // The queue is read under the channel's hand-off lock, as StoredFrames does.
    std::lock_guard<std::mutex> lock(doc.m_Engine.m_Dpb.HandOffLock(0));
    return doc.m_Engine.m_Dpb.FrameQueue(0).GetCapacity();
  };
  // Waiting until a frame after 0 is shown ensures the session has built its queue.
  ASSERT_TRUE(RunUntil([&] { return PortFrame(doc, 0) > 0; }));
  EXPECT_EQ(capacity(), 45);
  Run(shell::ID_NAVIGATE_STOP);
  ASSERT_TRUE(RunUntil([this] { return !doc.m_Engine.IsRunning(); }));
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();
}

TEST_F(ReadStreamOptionsTest, ACacheBeyondMemoryIsRefusedOnceAndTheDocumentPlaysOn) {
  ASSERT_TRUE(Open(0, Clip("c0.yuv", 200)));
  // 2000000000 fits in a 32-bit signed int (the maximum is 2147483647), so the value is held, but
  // the buffer cannot be allocated.
  EditReadStream([](OptsReadStream::COptsReadStream& page) { page.FrameCacheEdit()->setText("2000000000"); });
  EXPECT_EQ(doc.m_Engine.m_Dpb.m_nFrameCapacity, 2000000000);
  Run(shell::ID_NAVIGATE_START_PAUSE);
  // Waits for both the refusal text and the engine's stop, so neither check below races the
  // engine.
  ASSERT_TRUE(RunUntil([this] { return !sink.Texts().empty() && !doc.m_Engine.IsRunning(); }));
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{"Can not allocate memory for frame buffer"});
  // The port still shows the frame 0 from the open: nothing was played.
  EXPECT_EQ(PortFrame(doc, 0), 0);
  // The text is cleared so that the checks below see only new messages.
  sink.Clear();

  // Back to a cache the memory holds, the document plays.
  EditReadStream([](OptsReadStream::COptsReadStream& page) { page.FrameCacheEdit()->setText("30"); });
  Run(shell::ID_NAVIGATE_START_PAUSE);
  ASSERT_TRUE(RunUntil([this] { return PortFrame(doc, 0) > 5; }));
  Run(shell::ID_NAVIGATE_STOP);
  ASSERT_TRUE(RunUntil([this] { return !doc.m_Engine.IsRunning(); }));
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();
}

TEST_F(ReadStreamOptionsTest, WhilePlayingThePageShowsTheValuesAndChangesNothing) {
  ASSERT_TRUE(Open(0, Clip("c0.yuv", 400)));
  // The range and the owner text are set directly on the reader and the source, so the page must
  // show values the sheet never wrote.
  doc.ChannelReader(0).SetFrameRange(2, 300);
  doc.m_Source[0].sOwnerText = "/cfg/a.ini";
  Run(shell::ID_NAVIGATE_START_PAUSE);
  ASSERT_TRUE(RunUntil([this] { return PortFrame(doc, 0) > 2; }));
  EditReadStream([](OptsReadStream::COptsReadStream& page) {
    EXPECT_EQ(page.StartFrameEdit()->text().toStdString(), "2");
    EXPECT_EQ(page.StopFrameEdit()->text().toStdString(), "300");
    EXPECT_EQ(page.ConfigFileEdit()->text().toStdString(), "/cfg/a.ini");
    page.StartFrameEdit()->setText("7");
    page.StopFrameEdit()->setText("8");
    page.FrameCacheEdit()->setText("60");
  });
  // The edit is refused with one text: the range stays 2 to 300 and the capacity stays 30, not 60.
  EXPECT_EQ(sink.Texts(),
            std::vector<std::string>{"Configuration data for \"Read stream\" operations can not be set"});
  EXPECT_EQ(doc.ChannelReader(0).GetFirstFrame(), 2);
  EXPECT_EQ(doc.ChannelReader(0).GetFrameLimit(), 300);
  EXPECT_EQ(doc.m_Engine.m_Dpb.m_nFrameCapacity, 30);
  sink.Clear();

  // The "Options" sheet of a playing document is read-only: the page is
  // disabled there and sends nothing.
  {
    ZarnOptions::CZarnOptions sheet("Options (Read only)", doc.ControllerView(), OPTCAT_DOCUMENT);
    sheet.SetReadOnly(true);
    sheet.OnInitDialog();
    OptsPage::COptsPage* page = nullptr;
    // All pages are searched for the read stream page, and the last one found is made active
    // before it is checked.
    for (std::size_t i = 0; i < sheet.Pages().size(); ++i)
      if (dynamic_cast<OptsReadStream::COptsReadStream*>(sheet.Pages()[i])) {
        sheet.SetActivePage(static_cast<int>(i));
        page = sheet.Pages()[i];
      }
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->InitResult());
    // The page is disabled, so accepting sends nothing: no text appears and the first frame is
    // still 2.
    EXPECT_FALSE(page->isEnabled());
    sheet.AcceptSheet();
  }
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();
  EXPECT_EQ(doc.ChannelReader(0).GetFirstFrame(), 2);
  Run(shell::ID_NAVIGATE_STOP);
  ASSERT_TRUE(RunUntil([this] { return !doc.m_Engine.IsRunning(); }));
}

TEST_F(ReadStreamOptionsTest, ANewSourceAttachesNoAudioAndASeekOfTheSameKeepsTheAttachment) {
  // The current block is read first, so the other channels' values go back unchanged. answered is
  // reset to 0, so the 1 checked afterwards shows this write was handled.
  auto write = [this](int channel, std::uint8_t attach, std::int32_t index, std::int32_t master) {
    TReadStreamExchange block = ReadBlock();
    block.header.op = OPTS_XCHG_WRITE;
    block.header.answered = 0;
    block.channels[channel].attachAudio = attach;
    block.channels[channel].attachChannel = index;
    block.channels[channel].masterStream = master;
    block.channels[channel].configFile = "/cfg/ch" + std::to_string(channel) + ".ini";
    pq::SendAppRecord(doc.ControllerView(), pq::WM_APP_OPTS_CATEGORY, OPTTOPIC_READ_STREAM, block);
    ASSERT_EQ(block.header.answered, 1);
  };
  // A new reader names no channel.
  EXPECT_EQ(ReadBlock().channels[2].attachChannel, -1);
  // Channels 0 and 3 are both set, and then only channel 0 gets a new source.
  write(0, 1, 2, 1);
  write(3, 1, 1, 1);
  ASSERT_TRUE(Open(0, Clip("c0.yuv", 3)));
  TReadStreamExchange read = ReadBlock();
  EXPECT_EQ(read.channels[0].attachAudio, 0);
  EXPECT_EQ(read.channels[0].attachChannel, -1);
  EXPECT_EQ(read.channels[0].masterStream, 0);
  EXPECT_EQ(read.channels[0].configFile, "");
  // Another channel keeps its own.
  EXPECT_EQ(read.channels[3].attachAudio, 1);
  EXPECT_EQ(read.channels[3].attachChannel, 1);
  EXPECT_EQ(read.channels[3].masterStream, 1);
  EXPECT_EQ(read.channels[3].configFile, "/cfg/ch3.ini");
  // A picture pasted from the clipboard is a new source too.
  QImage picture(4, 3, QImage::Format_RGB32);
  picture.fill(Qt::gray);
  QGuiApplication::clipboard()->setImage(picture);
  // Pane 3 shows channel 3, so the paste lands in channel 3 whether its argument names a pane or a
  // channel.
  ASSERT_EQ(doc.m_nPaneChannel[3], 3);
  ASSERT_TRUE(doc.PasteFromClipboard(3));
  // The clipboard is cleared so the picture does not stay behind after the test.
  QGuiApplication::clipboard()->clear();
  read = ReadBlock();
  EXPECT_EQ(read.channels[3].attachAudio, 0);
  EXPECT_EQ(read.channels[3].attachChannel, -1);
  EXPECT_EQ(read.channels[3].masterStream, 0);
  EXPECT_EQ(read.channels[3].configFile, "");

  // A media-graph file sought while stopped is opened again in place: it
  // is the same source and keeps what was set for it.
  const auto clip = tovrin_test_media::CounterFile(tovrin_test_media::TCounterFormat::AVI_MJPEG, 64, 48);
  if (clip.path.empty()) GTEST_SKIP() << "no AVI encoder on this machine";
  ASSERT_TRUE(doc.OpenSource(clip.path.string(), 1));
  // Channel 1 is set after the open, so the seek below must keep these values rather than start
  // over.
  write(1, 1, 3, 1);
  ASSERT_TRUE(doc.SeekChannel(1, 50, 100));
  read = ReadBlock();
  EXPECT_EQ(read.channels[1].attachAudio, 1);
  EXPECT_EQ(read.channels[1].attachChannel, 3);
  EXPECT_EQ(read.channels[1].masterStream, 1);
  EXPECT_EQ(read.channels[1].configFile, "/cfg/ch1.ini");
  // Opened anew, it starts over.
  ASSERT_TRUE(doc.OpenSource(clip.path.string(), 1));
  read = ReadBlock();
  // A fresh open resets the attached channel to -1 and empties the configuration file.
  EXPECT_EQ(read.channels[1].attachChannel, -1);
  EXPECT_EQ(read.channels[1].configFile, "");
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();
}

}  // namespace
