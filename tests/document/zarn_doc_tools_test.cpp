// The document's tools: PSNR of the primary against the assistant channel,
// the picture-in-picture switches, "Save Project...", and closing channels
// with "Close From..." and its dialog.

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "document/close_channels_dialog.h"
#include "document/doc_dvd.h"
#include "document/doc_settings.h"
#include "document/zarn_controller_view.h"
#include "document/zarn_doc.h"
#include "document_fixture.h"
#include "open_fixture.h"
#include "options/opts_exchange.h"
#include "options/opts_page.h"
#include "options/zarn_options.h"
#include "shell/command_ids.h"
#include "tests/support/message_fixture.h"

using namespace ZarnTypes;
using doc_test::LoadPicture;
using doc_test::MakePicture;
using open_test::PortPicture;
namespace pq = platform::qt;

namespace {

// Each test gets a fresh document whose ports are prepared in SetUp before any picture is loaded;
// `sink`, which collects the texts the document reports, and `Path`, which gives a file location,
// come from the base fixture.
class ToolsTest : public tovrin_test::TRecordedMessagesTest {
 protected:
  void SetUp() override { open_test::PreparePorts(doc); }
  ZarnDoc::CZarnDoc doc;
};

// PSNR over red, green and blue, computed here from the pictures' colours.
double ReferencePsnr(const open_test::TRgbPicture& a, const open_test::TRgbPicture& b) {
  // Sums the squared difference of every sample, so the mean divides by three samples per pixel;
  // if every sample differs by 1, the mean is 1 and the result is 10 * log10(65025), about 48.13
  // dB. It walks the pixels of `a`, so `b` must hold at least as many, and identical pictures give
  // a zero mean and an infinite result.
  double sum = 0.0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    for (int shift : {0, 8, 16}) {
      const double d = static_cast<double>((a.pixels[i] >> shift) & 0xFF) -
                       static_cast<double>((b.pixels[i] >> shift) & 0xFF);
      sum += d * d;
    }
  const double mse = sum / (static_cast<double>(a.pixels.size()) * 3.0);
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The second picture adds ((x * y) % 5) * 0x010101 to the first one's value, so the two are the
// same size but differ slightly on many pixels, and the document must report a real figure.
TEST_F(ToolsTest, PsnrOfTwoPicturesMatchesAnIndependentComputation) {
  auto first = MakePicture(
      31, 17, [](int x, int y) { return static_cast<std::uint32_t>(x * 0x070503 + y * 0x010911); });
  auto second = MakePicture(31, 17, [](int x, int y) {
    return static_cast<std::uint32_t>(x * 0x070503 + y * 0x010911 + ((x * y) % 5) * 0x010101);
  });
  LoadPicture(doc, 0, first);
  LoadPicture(doc, 1, second);
  // Across these tests the return value is 0 when a figure is reported, 1 when the pictures are
  // identical and 2 when their sizes differ.
  EXPECT_EQ(doc.OnToolsPsnr(), 0);
  ASSERT_EQ(sink.Texts().size(), 1u);
  double shown = 0.0;
  // sscanf returns 1 only when the text starts with "PSNR = " followed by a number; on failure the
  // whole text is printed.
  ASSERT_EQ(std::sscanf(sink.Texts()[0].c_str(), "PSNR = %lf dB", &shown), 1) << sink.Texts()[0];
  // The reference reads the pictures the ports hold, not the generated data, so any conversion
  // made while loading counts on both sides.
  EXPECT_NEAR(shown, ReferencePsnr(PortPicture(doc, 0), PortPicture(doc, 1)), 1e-5);
  // The differences are small, so the figure must also lie well above 20 dB.
  EXPECT_GT(shown, 20.0);
}

// The first comparison as a user makes it: a raw 4:2:0 BT.709 source opened
// with the layout that matches its encodes ("... CosEven") in channel 1, a
// lossless encode of the same frames in channel 2, each in a container of
// its own (Matroska, WebM and MPEG transport streams among them): PSNR says
// the two pictures are the same.
TEST_F(ToolsTest, ARawSourceAndItsLosslessEncodeAreIdentical) {
  if (!open_test::HaveTool("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  const std::string source = Path("src_64x48.yuv");
  // Writes four 64 x 48 frames of the lavfi test source as headerless raw yuv420p.
  ASSERT_TRUE(
      open_test::RunTool("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=64x48:rate=25 "
                         "-frames:v 4 -pix_fmt yuv420p -f rawvideo " +
                         tovrin_test::Quote(source)));
  // Every encode reads the raw file back with its size, rate and pixel format given explicitly and
  // tags it BT.709 with limited range; each case appends its codec options and output file.
  const std::string from = "ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt yuv420p -s 64x48 -r 25 -i " +
                           tovrin_test::Quote(source) +
                           " -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv ";
  struct TCase {
    const char* file;
    const char* codec;
  } const cases[] = {
      {"enc.mp4", "-c:v libx264 -preset ultrafast -qp 0"},
      {"enc.mkv", "-c:v ffv1"},
      {"enc.webm", "-c:v libvpx-vp9 -lossless 1 -deadline realtime"},
      {"enc.ts", "-c:v libx264 -preset ultrafast -qp 0"},
      {"enc.m2ts", "-c:v libx264 -preset ultrafast -qp 0"},
  };
  // A raw file carries no header, so format, layout, range and size come from the open settings;
  // they must match what the encodes were tagged with for the pictures to compare equal.
  doc.Settings().m_YuvOpen.nFormat =
      ComposeYuvFileFormat(YUV_STD_BT709, YUV_LAYOUT_420_COSITED_EVEN, YUV_RANGE_16_235_240);
  doc.Settings().m_YuvOpen.nWidth = 64;
  doc.Settings().m_YuvOpen.nHeight = 48;
  // The source stays in channel 0 for all cases; each encode replaces what channel 1 held in the
  // previous round.
  ASSERT_TRUE(doc.OpenInChannel(source, 0)) << ::testing::PrintToString(sink.Texts());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string encode = Path(c.file);
    ASSERT_TRUE(open_test::RunTool(from + c.codec + " " + tovrin_test::Quote(encode)));
    // Cleared so the expected list holds only this round's message.
    sink.Clear();
    ASSERT_TRUE(doc.OpenInChannel(encode, 1)) << ::testing::PrintToString(sink.Texts());
    EXPECT_EQ(doc.OnToolsPsnr(), 1);
    EXPECT_EQ(sink.Texts(), (std::vector<std::string>{"Images 1 and 2 are identical"}));
    // Beyond the reported text, the two ports' pictures must match sample for sample.
    EXPECT_EQ(open_test::MaxDifference(PortPicture(doc, 0), PortPicture(doc, 1)), 0);
  }
}

TEST_F(ToolsTest, PsnrEdgeCasesReportTheirOwnTexts) {
  // Nothing open: the two 1 x 1 pictures are alike.
  EXPECT_EQ(doc.OnToolsPsnr(), 1);
  // A picture against an empty channel, and two pictures of other sizes.
  auto big = MakePicture(64, 48, [](int x, int y) { return static_cast<std::uint32_t>(x * 3 + y * 5); });
  LoadPicture(doc, 0, big);
  // 64 x 48 against the empty channel's 1 x 1 picture.
  EXPECT_EQ(doc.OnToolsPsnr(), 2);
  auto small = MakePicture(32, 24, [](int x, int y) { return static_cast<std::uint32_t>(x * 3 + y * 5); });
  LoadPicture(doc, 1, small);
  // 64 x 48 against 32 x 24: both open, still different sizes.
  EXPECT_EQ(doc.OnToolsPsnr(), 2);
  // Each call adds exactly one text, in call order.
  EXPECT_EQ(sink.Texts(),
            (std::vector<std::string>{"Images 1 and 2 are identical",
                                      "PSNR can not be calculated.\nSizes of images are different.",
                                      "PSNR can not be calculated.\nSizes of images are different."}));
}

TEST_F(ToolsTest, PsnrComparesThePrimaryPictureAsItIsTurned) {
  auto picture = MakePicture(
      20, 10, [](int x, int y) { return static_cast<std::uint32_t>(x * 0x0A0000 + y * 0x000B0C); });
  auto copy = MakePicture(
      20, 10, [](int x, int y) { return static_cast<std::uint32_t>(x * 0x0A0000 + y * 0x000B0C); });
  LoadPicture(doc, 0, picture);
  LoadPicture(doc, 1, copy);
  EXPECT_EQ(doc.OnToolsPsnr(), 1);
  // TransformPane is run with the channel counted as holding one picture.
  doc.m_Source[0].nPictureCount = 1;
  // Turning 20 x 10 right gives 10 x 20, which no longer matches the unturned copy in channel 1.
  doc.TransformPane(0, ORIENT_ROTATE_RIGHT_90, false);
  EXPECT_EQ(doc.OnToolsPsnr(), 2);                      // 10 x 20 against 20 x 10
  doc.TransformPane(0, ORIENT_ROTATE_RIGHT_90, false);  // upside down
  // After two turns the size is 20 x 10 again but the pixels are reversed, so a figure is computed
  // instead of "identical".
  EXPECT_EQ(doc.OnToolsPsnr(), 0);
}

TEST_F(ToolsTest, TogglingPictureInPictureTwiceRestoresThePaneAndTellsTheViewToolbar) {
  doc_test::TRecordingMainWindow main;
  // Kept so the assistant's position, width and inset channel can be checked after it is switched
  // on and off again.
  const TPictInPict before = doc.Settings().m_Pip[1];
  // Runs the update handler, which must claim the command, and returns the check state it set, or
  // -1 when it set none.
  auto checked = [this](UINT id) {
    pq::TCmdUI ui(id);
    EXPECT_TRUE(doc.OnCmdMsg(id, pq::TCmdCode::Update, &ui));
    return ui.Check().value_or(-1);
  };
  EXPECT_EQ(checked(shell::ID_VIEW_PIP_ASSISTANT), 0);
  // Switching the assistant's picture-in-picture on leaves the primary's off.
  ASSERT_TRUE(doc.OnCmdMsg(shell::ID_VIEW_PIP_ASSISTANT, pq::TCmdCode::Command, nullptr));
  EXPECT_TRUE(doc.Settings().m_Pip[1].bEnabled);
  EXPECT_FALSE(doc.Settings().m_Pip[0].bEnabled);
  EXPECT_EQ(checked(shell::ID_VIEW_PIP_ASSISTANT), 1);
  EXPECT_EQ(checked(shell::ID_VIEW_PIP_PRIMARY), 0);
  // The second assistant command switches it off again; only then is the primary's switched on.
  ASSERT_TRUE(doc.OnCmdMsg(shell::ID_VIEW_PIP_ASSISTANT, pq::TCmdCode::Command, nullptr));
  ASSERT_TRUE(doc.OnCmdMsg(shell::ID_VIEW_PIP_PRIMARY, pq::TCmdCode::Command, nullptr));
  EXPECT_FALSE(doc.Settings().m_Pip[1].bEnabled);
  EXPECT_TRUE(doc.Settings().m_Pip[0].bEnabled);
  EXPECT_EQ(doc.Settings().m_Pip[1].nX, before.nX);
  EXPECT_EQ(doc.Settings().m_Pip[1].nWidth, before.nWidth);
  EXPECT_EQ(doc.Settings().m_Pip[1].nInsetChannel, before.nInsetChannel);
  // One notice per command, in command order; the two assistant commands send the same pair and
  // the primary's a different one.
  EXPECT_EQ(main.notices, (std::vector<std::pair<int, int>>{{7, 32854}, {7, 32854}, {7, 32853}}));
}

TEST_F(ToolsTest, SaveProjectWritesOnlyTheXmlDeclaration) {
  std::ostringstream out;
  // Static: it needs no document state and writes only the declaration line with its trailing
  // newline.
  ZarnDoc::CZarnDoc::WriteProjectXml(out);
  EXPECT_EQ(out.str(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
}

TEST_F(ToolsTest, TheDocumentsOtherCommandsAreAlwaysEnabled) {
  for (UINT id : {shell::ID_TOOLS_PSNR, shell::ID_VIEW_REFRESH, shell::ID_FILE_CLOSE_FROM,
                  shell::ID_FILE_SAVE_PROJECT, shell::ID_FILE_OPEN_TO, shell::ID_FILE_CLOSE}) {
    pq::TCmdUI ui(id);
    // Disabled first, so an enabled result can only come from the handler.
    ui.Enable(false);
    ASSERT_TRUE(doc.OnCmdMsg(id, pq::TCmdCode::Update, &ui)) << id;
    EXPECT_TRUE(ui.Enabled()) << id;
  }
}

// A page of the options sheet with nothing on it.
class TStandInPage : public OptsPage::COptsPage {
 public:
  using OptsPage::COptsPage::COptsPage;
};

// Installs factories for some page kinds and removes those of others for the
// length of a test; the program's own come back afterwards.
class TPageKinds {
 public:
  // The standard pages are registered first so every kind has its program factory before any is
  // overridden. RegisterOptionsPage returns the factory it replaces, which is saved; an empty
  // factory removes the kind.
  TPageKinds(std::initializer_list<OptsPage::TOptsPageKind> present,
             std::initializer_list<OptsPage::TOptsPageKind> absent) {
    OptsPage::RegisterStandardOptionsPages();
    for (auto kind : present)
      m_saved.emplace_back(kind,
                           OptsPage::RegisterOptionsPage(kind, [] { return new TStandInPage("Stand-in"); }));
    for (auto kind : absent) m_saved.emplace_back(kind, OptsPage::RegisterOptionsPage(kind, {}));
  }
  // Restores in reverse order, so a kind listed more than once ends with the factory it had before
  // the constructor ran.
  ~TPageKinds() {
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
      OptsPage::RegisterOptionsPage(it->first, it->second);
  }

 private:
  // Each kind touched, paired with the factory it held before.
  std::vector<std::pair<OptsPage::TOptsPageKind, OptsPage::TPageFactory>> m_saved;
};

// Runs a command that shows modal options sheets; each is cancelled at once.
// Returns the captions of the sheets that were shown, and the category of the
// last one through `category` when given.
std::vector<std::string> RunCancelledSheetCommand(ZarnDoc::CZarnDoc& doc, UINT id,
                                                  std::int32_t* category = nullptr) {
  std::vector<std::string> captions;
  const doc_test::TSheetCommandResult run =
      doc_test::RunSheetCommand(doc, id, [&](ZarnOptions::CZarnOptions& sheet) {
        captions.push_back(sheet.windowTitle().toStdString());
        if (category) *category = sheet.Category();
      });
  // The command must count as handled even when no sheet opens.
  EXPECT_TRUE(run.bAnswered);
  return captions;
}

bool CommandEnabled(ZarnDoc::CZarnDoc& doc, UINT id) {
  pq::TCmdUI ui(id);
  // The update handler must claim the command; the enabled state returned is the one it left.
  EXPECT_TRUE(doc.OnCmdMsg(id, pq::TCmdCode::Update, &ui)) << id;
  return ui.Enabled();
}

TEST_F(ToolsTest, OptionSheetCommandsWaitForAPageOfTheirCategory) {
  // No kind is installed and the four the sheet commands need are removed.
  TPageKinds kinds({}, {OptsPage::PAGE_PIP, OptsPage::PAGE_MEDIA_DOCUMENT, OptsPage::PAGE_FILES_OF_TYPE,
                        OptsPage::PAGE_FILE_SORTING});
  doc_test::TRecordingMainWindow main;
  for (UINT id : {shell::ID_VIEW_PIP_OPTIONS, shell::ID_FILE_PROPERTIES, shell::ID_FILE_FILES_OF_TYPE,
                  shell::ID_FILE_SORT_BY}) {
    SCOPED_TRACE(id);
    // Disabled in the UI, yet run anyway below: with no page of its category, no sheet appears.
    EXPECT_FALSE(CommandEnabled(doc, id));
    EXPECT_TRUE(RunCancelledSheetCommand(doc, id).empty());  // run anyway: no sheet, no notice
  }
  EXPECT_TRUE(main.notices.empty());
}

TEST_F(ToolsTest, OptionSheetCommandsShowTheirSheetAndThePipOptionsTellTheViewToolbar) {
  TPageKinds kinds({OptsPage::PAGE_PIP, OptsPage::PAGE_MEDIA_DOCUMENT, OptsPage::PAGE_FILES_OF_TYPE,
                    OptsPage::PAGE_FILE_SORTING},
                   {});
  doc_test::TRecordingMainWindow main;
  struct TCase {
    UINT id;
    const char* caption;
    std::int32_t category;
  };
  const TCase cases[] = {{shell::ID_VIEW_PIP_OPTIONS, "Options", OPTCAT_PIP},
                         {shell::ID_FILE_PROPERTIES, "Document properties", OPTCAT_MEDIA_DOCUMENT},
                         {shell::ID_FILE_FILES_OF_TYPE, "Files of type", OPTCAT_FILES_OF_TYPE},
                         {shell::ID_FILE_SORT_BY, "SortBy", OPTCAT_FILE_SORTING}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.caption);
    // Cleared per case so only this command's notices are compared.
    main.notices.clear();
    EXPECT_TRUE(CommandEnabled(doc, c.id));
    // Starts at -1 so a sheet that never reports its category fails the comparison.
    std::int32_t category = -1;
    EXPECT_EQ(RunCancelledSheetCommand(doc, c.id, &category), (std::vector<std::string>{c.caption}));
    EXPECT_EQ(category, c.category);
    // Only the PIP options change what the View toolbar shows.
    if (c.id == shell::ID_VIEW_PIP_OPTIONS)
      EXPECT_EQ(main.notices, (std::vector<std::pair<int, int>>{{7, 32852}}));
    else
      EXPECT_TRUE(main.notices.empty());
  }
}

// ---------------------------------------------------------------------------
// Close From

class CloseFromTest : public ToolsTest {
 protected:
  // Replaces the real dialog: each call counts a prompt, records the open flags it was shown,
  // hands back `answer` as the ticks and returns `accept` as the dialog's result.
  void SetUp() override {
    ToolsTest::SetUp();
    doc.Dialogs().closeFrom = [this](const std::array<std::uint8_t, 4>& open,
                                     std::array<std::uint8_t, 4>& close) {
      ++prompts;
      shownOpen = open;
      close = answer;
      return accept;
    };
  }
  // The hook captures this fixture, so it is removed before the fixture goes away.
  void TearDown() override { doc.Dialogs().closeFrom = nullptr; }

  // Opens a picture file into the channels named.
  void OpenChannels(std::initializer_list<int> channels) {
    for (int ch : channels) {
      // Each channel's picture is 5 + ch pixels wide, so channels hold pictures of different
      // widths.
      const std::string file = Path("ch" + std::to_string(ch) + ".png");
      ASSERT_TRUE(
          open_test::ToImage(open_test::Pattern(5 + ch, 4)).save(QString::fromStdString(file), "PNG"));
      ASSERT_TRUE(doc.OpenSource(file, ch));
      // All four flags are set so the tests can see that closing clears them.
      doc.EngineChannel(ch).bPlayEnable = doc.m_bNavigate[ch] = doc.EngineChannel(ch).bReplayEnable =
          doc.Dvd().m_bDvdNavigate[ch] = true;
    }
  }
  // A closed channel is not open, has no picture, shows the 1-pixel-wide empty picture and has no
  // path.
  bool Closed(int ch) const {
    return !doc.m_Source[ch].bOpen && !doc.m_bHasPicture[ch] && PortPicture(doc, ch).width == 1 &&
           doc.m_Source[ch].sPath.empty();
  }

  // Number of times the dialog hook was called.
  int prompts = 0;
  // Open flags passed to the last prompt, 1 per open channel.
  std::array<std::uint8_t, 4> shownOpen{};
  // Ticks the hook returns as the channels to close.
  std::array<std::uint8_t, 4> answer{};
  // What the hook returns; false acts as Cancel.
  bool accept = true;
};

TEST_F(CloseFromTest, OneOpenChannelClosesWithoutAskingAndLeavesPlayingAndReplay) {
  OpenChannels({2});
  doc_test::TRecordingMainWindow main;
  doc.OnFileCloseFrom();
  // With one channel open there is nothing to choose, so it closes without a prompt.
  EXPECT_EQ(prompts, 0);
  EXPECT_TRUE(Closed(2));
  EXPECT_FALSE(doc.EngineChannel(2).bPlayEnable);
  EXPECT_FALSE(doc.EngineChannel(2).bReplayEnable);
  EXPECT_FALSE(doc.m_bNavigate[2]);
  EXPECT_FALSE(doc.Dvd().m_bDvdNavigate[2]);
  EXPECT_EQ(doc.m_nOpenCount, 0);
  EXPECT_EQ(doc.m_strDocTitle, doc.DocName() + " ||||");
  // A single notice to the main window, also sent when nothing was open.
  EXPECT_EQ(main.notices, (std::vector<std::pair<int, int>>{{10, 36928}}));
}

TEST_F(CloseFromTest, NothingOpenChangesNothingButStillTellsTheExplorer) {
  doc_test::TRecordingMainWindow main;
  doc.OnFileCloseFrom();
  EXPECT_EQ(prompts, 0);
  EXPECT_EQ(doc.m_nOpenCount, 0);
  // Nothing was open, so even channel 0's play flag is left as it was.
  EXPECT_TRUE(doc.EngineChannel(0).bPlayEnable);
  EXPECT_EQ(main.notices, (std::vector<std::pair<int, int>>{{10, 36928}}));
}

TEST_F(CloseFromTest, TheChosenChannelsCloseAndThePrimaryStaysEnabled) {
  struct TCase {
    std::vector<int> open;
    std::array<std::uint8_t, 4> close;
  };
  // Pairs of open channels and ticks; the last case ticks nothing, so every open channel must stay
  // open.
  const TCase cases[] = {
      {{0, 1, 3}, {0, 1, 0, 1}},    {{0, 2}, {1, 0, 1, 0}},       {{1, 2}, {0, 0, 1, 0}},
      {{0, 1, 2, 3}, {0, 0, 0, 1}}, {{0, 1, 2, 3}, {0, 0, 0, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.open) + " close " + ::testing::PrintToString(c.close));
    // Closing all four first gives each case the same starting state.
    for (int ch = 0; ch < 4; ++ch) doc.CloseChannel(ch);
    for (int ch : c.open) OpenChannels({ch});
    answer = c.close;
    // Each case has at least two channels open, so exactly one prompt is expected.
    const int asked = prompts;
    doc.OnFileCloseFrom();
    EXPECT_EQ(prompts, asked + 1);
    for (int ch = 0; ch < 4; ++ch) {
      const bool wasOpen = std::find(c.open.begin(), c.open.end(), ch) != c.open.end();
      EXPECT_EQ(shownOpen[ch], wasOpen ? 1 : 0) << ch;
      const bool closes = c.close[ch] != 0;
      // A channel ends closed when it was ticked or was never open; open and unticked channels
      // keep their source.
      EXPECT_EQ(Closed(ch), closes || !wasOpen) << ch;
      if (closes) {
        // Closing clears the play flag, except on channel 0, whose flag stays set.
        EXPECT_EQ(doc.EngineChannel(ch).bPlayEnable, ch == 0) << ch;
      }
      if (wasOpen && !closes) {
        EXPECT_TRUE(doc.EngineChannel(ch).bPlayEnable) << ch;
      }
    }
  }
}

TEST_F(CloseFromTest, ACancelledChoiceClosesNothing) {
  OpenChannels({0, 1});
  answer = {1, 1, 0, 0};
  // The hook returns false, so the ticks in `answer` are ignored and both channels remain open.
  accept = false;
  doc.OnFileCloseFrom();
  EXPECT_EQ(prompts, 1);
  EXPECT_TRUE(doc.m_Source[0].bOpen);
  EXPECT_TRUE(doc.m_Source[1].bOpen);
  EXPECT_EQ(doc.m_nOpenCount, 2);
}

TEST_F(CloseFromTest, AClosedChannelsReaderForgetsItsFileAndFrameRange) {
  OpenChannels({1, 2});
  // Both readers get frames 5 to 9 so only the closed one can be seen to reset.
  for (int ch : {1, 2}) doc.ChannelReader(ch).SetFrameRange(5, 9);
  answer = {0, 0, 1, 0};
  doc.OnFileCloseFrom();
  ASSERT_TRUE(Closed(2));
  const ReadStream::TReaderSource closed = doc.ChannelReader(2).Description();
  // A default description is the reference for a reader with no file.
  const ReadStream::TReaderSource none;
  EXPECT_TRUE(closed.sPath.empty());
  EXPECT_EQ(closed.eStreamType, none.eStreamType);
  EXPECT_EQ(closed.nSourceCategory, none.nSourceCategory);
  EXPECT_EQ(closed.eFileFormat, none.eFileFormat);
  EXPECT_EQ(closed.nWidth, none.nWidth);
  EXPECT_EQ(closed.nHeight, none.nHeight);
  // First frame and frame limit drop back to 0 along with the file.
  EXPECT_EQ(doc.ChannelReader(2).GetFirstFrame(), 0);
  EXPECT_EQ(doc.ChannelReader(2).GetFrameLimit(), 0);
  // The channel that stays open keeps its reader as it was.
  EXPECT_EQ(doc.ChannelReader(1).Description().sPath, doc.m_Source[1].sPath);
  EXPECT_EQ(doc.ChannelReader(1).Description().eStreamType, ST_PNG);
  EXPECT_EQ(doc.ChannelReader(1).GetFirstFrame(), 5);
  EXPECT_EQ(doc.ChannelReader(1).GetFrameLimit(), 9);
}

// Close From in a document window: the controller pane follows.
class CloseFromWindowTest : public tovrin_test::TRecordedMessagesTest {
 protected:
  void SetUp() override {
    // Always accepts, handing back `answer` as the ticks.
    doc.Dialogs().closeFrom = [this](const std::array<std::uint8_t, 4>&, std::array<std::uint8_t, 4>& close) {
      close = answer;
      return true;
    };
  }
  void TearDown() override { doc.Dialogs().closeFrom = nullptr; }
  // Each channel's picture is 4 + ch pixels wide; a failed save is recorded but the path is still
  // returned.
  std::string Picture(int ch) {
    const std::string file = Path("w" + std::to_string(ch) + ".png");
    EXPECT_TRUE(open_test::ToImage(open_test::Pattern(4 + ch, 3)).save(QString::fromStdString(file), "PNG"));
    return file;
  }
  // A row counts as shown while the channel's frame readout is not hidden.
  bool RowShown(int ch) { return !doc.ControllerView()->FrameReadout(ch)->isHidden(); }
  // Counts open sources directly, to compare with the document's own count.
  int OpenChannels() const {
    int n = 0;
    for (const TMediaSource& source : doc.m_Source) n += source.bOpen ? 1 : 0;
    return n;
  }

  doc_test::TDocumentWindow w;
  // Declared after `w`, so the window exists before the reference to its document is taken.
  ZarnDoc::CZarnDoc& doc = w.Doc();
  // Ticks the hook returns.
  std::array<std::uint8_t, 4> answer{};
};

TEST_F(CloseFromWindowTest, TheControllerPaneDropsTheRowsOfTheClosedChannels) {
  // Three channels open, so each Close From below goes through the hook.
  for (int ch : {0, 1, 2}) ASSERT_TRUE(doc.OpenSource(Picture(ch), ch));
  for (int ch : {0, 1, 2}) EXPECT_TRUE(RowShown(ch)) << ch;
  EXPECT_FALSE(RowShown(3));
  // Closes only channel 2; rows 0 and 1 remain.
  answer = {0, 0, 1, 0};
  doc.OnFileCloseFrom();
  EXPECT_TRUE(RowShown(1));
  EXPECT_FALSE(RowShown(2));
  // Closes channel 1; only channel 0 is still open.
  answer = {0, 1, 0, 0};
  doc.OnFileCloseFrom();
  EXPECT_TRUE(RowShown(0));  // the primary's readout always stays
  EXPECT_FALSE(RowShown(1));
}

TEST_F(CloseFromWindowTest, TheOpenCountFollowsEveryOpenPasteAndClose) {
  // Cleared so no image from elsewhere is on the clipboard before the paste step.
  QGuiApplication::clipboard()->clear();
  // Returns whether the update handler leaves Start/Pause enabled.
  auto startPauseEnabled = [this] {
    pq::TCmdUI ui(shell::ID_NAVIGATE_START_PAUSE);
    EXPECT_TRUE(doc.OnCmdMsg(shell::ID_NAVIGATE_START_PAUSE, pq::TCmdCode::Update, &ui));
    return ui.Enabled();
  };
  const std::string bad = Path("bad.png");
  // A .png file holding text, so opening it must fail.
  tovrin_test::WriteAll(bad, std::string("not a picture"));
  // A 5 x 4 solid picture for the paste step.
  QImage pasted(5, 4, QImage::Format_RGB32);
  pasted.fill(QColor(200, 30, 90));
  struct TStep {
    const char* what;
    std::function<void()> act;
  };
  // The steps build on each other: after the paste and the two opens, channels 0, 2 and 3 are
  // open; the close step ticks 2 and 3, leaving channel 0, and the last step closes that single
  // open channel without a prompt, so the unchanged `answer` plays no part.
  const TStep steps[] = {
      {"nothing open", [] {}},
      {"a file opened into channel 3", [&] { ASSERT_TRUE(doc.OpenSource(Picture(3), 3)); }},
      {"a picture pasted into channel 0",
       [&] {
         QGuiApplication::clipboard()->setImage(pasted);
         ASSERT_TRUE(doc.PasteFromClipboard(0));
       }},
      {"a file opened into channel 2 without the panes",
       [&] {
         TOpenSourceArgs args;
         args.path = Picture(2);
         args.channel = 2;
         ASSERT_TRUE(doc.OpenSourceInChannel(args));
       }},
      {"a file that fails to open into channel 1", [&] { ASSERT_FALSE(doc.OpenSource(bad, 1)); }},
      {"channels 2 and 3 closed",
       [&] {
         answer = {0, 0, 1, 1};
         doc.OnFileCloseFrom();
       }},
      {"the last channel closed", [&] { doc.OnFileCloseFrom(); }},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    // After every step the document's count must equal the open sources, and Start/Pause must be
    // enabled exactly when one is open.
    EXPECT_EQ(doc.m_nOpenCount, OpenChannels());
    EXPECT_EQ(startPauseEnabled(), OpenChannels() > 0);
  }
  EXPECT_EQ(OpenChannels(), 0);
  // Leaves the clipboard empty for the tests that follow.
  QGuiApplication::clipboard()->clear();
}

// ---------------------------------------------------------------------------
// The dialog

struct TDialog {
  // m_Open must be set before OnInitDialog, which sets the labels and the enabled boxes from it.
  explicit TDialog(std::array<std::uint8_t, 4> open) {
    dialog.m_Open = open;
    dialog.OnInitDialog();
  }
  bool Enabled(int ch) const { return dialog.CheckBox(ch)->isEnabled(); }
  bool Checked(int ch) const { return dialog.CheckBox(ch)->isChecked(); }
  // Clicking through the widget makes the dialog's own handlers run, as a user's click would.
  void Click(int ch) { dialog.CheckBox(ch)->click(); }
  CloseStreamFrom::CCloseStreamFrom dialog;
};

TEST(CloseStreamFromTest, ShowsEachChannelsStateAndOnlyTheOpenAssistantBoxes) {
  TDialog d({1, 0, 1, 0});
  EXPECT_EQ(d.dialog.windowTitle().toStdString(), "Close Media Source");
  const char* states[] = {"Open", "Closed", "Open", "Closed"};
  const char* names[] = {"1 - Primary", "2 - Assistant", "3 - Auxiliary", "4 - Auxiliary"};
  for (int ch = 0; ch < 4; ++ch) {
    EXPECT_EQ(d.dialog.StateLabel(ch)->text().toStdString(), states[ch]);
    EXPECT_EQ(d.dialog.CheckBox(ch)->text().toStdString(), names[ch]);
    EXPECT_FALSE(d.Checked(ch));
  }
  // The primary is locked while an open non-primary channel is unticked, and closed channels'
  // boxes are disabled.
  EXPECT_FALSE(d.Enabled(0));
  EXPECT_FALSE(d.Enabled(1));
  EXPECT_TRUE(d.Enabled(2));
  EXPECT_FALSE(d.Enabled(3));
  // Ticking channel 3 allows the primary; unticking it takes the primary's
  // tick away and locks it again.
  d.Click(2);
  EXPECT_TRUE(d.Enabled(0));
  d.Click(0);
  EXPECT_TRUE(d.Checked(0));
  d.Click(2);
  EXPECT_FALSE(d.Checked(0));
  EXPECT_FALSE(d.Enabled(0));
}

TEST(CloseStreamFromTest, ThePrimaryIsAllowedOnlyWithEveryOpenAssistantTicked) {
  TDialog d({1, 1, 0, 1});
  // Channel 4 is also open and unticked, so the primary stays locked.
  d.Click(1);
  EXPECT_FALSE(d.Enabled(0));
  d.Click(3);
  EXPECT_TRUE(d.Enabled(0));
  // With the primary closed its box may be ticked once the others are.
  TDialog closedPrimary({0, 1, 1, 0});
  // Channel 3 is open here too, so both open non-primary boxes must be ticked.
  EXPECT_FALSE(closedPrimary.Enabled(0));
  closedPrimary.Click(1);
  EXPECT_FALSE(closedPrimary.Enabled(0));
  closedPrimary.Click(2);
  EXPECT_TRUE(closedPrimary.Enabled(0));
}

TEST(CloseStreamFromTest, OkReturnsTheTicksAndCancelLeavesTheAnswerUntouched) {
  TDialog d({1, 1, 1, 1});
  d.Click(1);
  d.Click(3);
  // OK copies the ticks into m_Close and accepts the dialog.
  d.dialog.OnOK();
  EXPECT_EQ(d.dialog.result(), QDialog::Accepted);
  EXPECT_EQ(d.dialog.m_Close, (std::array<std::uint8_t, 4>{0, 1, 0, 1}));

  TDialog none({1, 1, 0, 0});
  // Nothing ticked gives all zeros.
  none.dialog.OnOK();
  EXPECT_EQ(none.dialog.m_Close, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));

  TDialog cancelled({1, 1, 0, 0});
  // Nines mark an untouched answer: after a click and a reject they must still be there.
  cancelled.dialog.m_Close = {9, 9, 9, 9};
  cancelled.Click(1);
  cancelled.dialog.reject();
  EXPECT_EQ(cancelled.dialog.m_Close, (std::array<std::uint8_t, 4>{9, 9, 9, 9}));
}

}  // namespace
