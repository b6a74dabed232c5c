/*
 * Tests the file dialog's logic, which has no platform code of its own. They cover the filter
 * lists each mode offers and their Qt texts, and how a CFileDialogLogic built from a
 * TFileDialogSettings request and a filter list fills its destination and channel lists. They also
 * check how type changes, selections, accepted names and option-page exchanges write back into the
 * logic's Settings(). The panel tests use real files in a temporary directory and a TFakePreview
 * that records every load the logic asks for. Each test calls Init before querying a logic.
 */
#include "shell/file_dialog_logic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/file_types.h"
#include "options/opts_file_format.h"
#include "shell/file_dialog_settings.h"
#include "tests/support/test_support.h"

using namespace FileDialogEx;
using namespace ZarnTypes;

namespace {

// Gives the position of code in a filter list, or -1 when it is absent. Tests use it both to
// assert membership and to turn a filter code into the index that the logic's methods take.
int IndexOf(const std::vector<std::int32_t>& codes, std::int32_t code) {
  for (std::size_t i = 0; i < codes.size(); ++i)
    if (codes[i] == code) return static_cast<int>(i);
  return -1;
}

// Keeps only each item's text, so a whole list can be compared in order with the expected strings.
std::vector<std::string> Texts(const std::vector<TListItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.text);
  return out;
}

// Builds an extended request for one mode with every other field at its default; each test then
// sets what its case needs.
TFileDialogSettings Request(std::int32_t mode) {
  TFileDialogSettings s;
  s.extended = true;
  s.mode = mode;
  return s;
}

// A preview that records what it was asked and answers as told.
class TFakePreview : public IPreviewTarget {
 public:
  // Every load records its kind and the format passed in, so a test can check which loader the
  // logic chose for a file and with which code.
  bool LoadMedia(const std::string&, std::int32_t format) override {
    calls.push_back("media " + std::to_string(format));
    return answer;
  }
  // The still details are copied out only when the load succeeds; on failure out is left as the
  // logic passed it.
  bool LoadImage(const std::string&, std::int32_t format, TStillInfo& out) override {
    calls.push_back("image " + std::to_string(format));
    if (answer) out = info;
    return answer;
  }
  // Records the frame size and layout the logic passes from its YUV settings, e.g. "yuv 176x144
  // 65".
  bool LoadYuvFrame(const std::string&, std::int32_t w, std::int32_t h, std::int32_t f) override {
    calls.push_back("yuv " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(f));
    return answer;
  }
  // Clear is recorded too, so tests can tell when a selection empties the preview instead of
  // loading into it.
  void Clear() override { calls.push_back("clear"); }
  // The result that every load returns; tests set it to false to act as an unreadable file.
  bool answer = true;
  // The details handed back by a successful LoadImage; tests fill its fields before each
  // selection.
  TStillInfo info;
  std::vector<std::string> calls;
};

// Creates a file of bytes 'x' characters (4 by default), so the path exists on disk as a regular
// file for the logic to inspect.
void Touch(const std::filesystem::path& p, std::size_t bytes = 4) {
  std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

}  // namespace

// --- the filter list ------------------------------------------------------

TEST(FileDialogFilters, OpenAndSaveListsOfferTheirEntries) {
  // Both open modes share one list and both save modes share another. The sizes 69 and 55 pin each
  // whole list, so an added or dropped entry fails here.
  const auto open = BuildFilterList(FDM_OPEN);
  const auto openTo = BuildFilterList(FDM_OPEN_TO);
  const auto save = BuildFilterList(FDM_SAVE_IMAGE_AS);
  EXPECT_EQ(open.size(), 69u);
  EXPECT_EQ(openTo, open);
  EXPECT_EQ(save.size(), 55u);
  EXPECT_EQ(BuildFilterList(FDM_SAVE_IMAGE), save);
  // Mode 0, and 5 (beyond the four modes), get an empty list.
  EXPECT_TRUE(BuildFilterList(0).empty());
  EXPECT_TRUE(BuildFilterList(5).empty());
  // Open: the groups, video and audio, the plain BMP entry; no bit depths,
  // no greyscale JPEG, no 48-bit BMP or icon.
  for (std::int32_t code : {1, 6, 7, 20, 21, 30, 31, 33, 36, 37, 78})
    EXPECT_GE(IndexOf(open, code), 0) << code;
  for (std::int32_t code : {22, 27, 28, 29, 32}) EXPECT_EQ(IndexOf(open, code), -1) << code;
  // Save: the bit depths and greyscale JPEG; no groups, media or plain BMP.
  for (std::int32_t code : {22, 27, 30, 32, 36, 37, 78}) EXPECT_GE(IndexOf(save, code), 0) << code;
  for (std::int32_t code : {1, 6, 7, 20, 21, 28, 29}) EXPECT_EQ(IndexOf(save, code), -1) << code;
  // Each list starts at a fixed entry: open starts with 1 (All files) and save runs from 22 to 78.
  EXPECT_EQ(open.front(), 1);
  EXPECT_EQ(save.front(), 22);
  EXPECT_EQ(save.back(), 78);
}

TEST(FileDialogFilters, EntriesInQtForm) {
  // The Qt form is the label followed by its patterns in parentheses, space-separated with a
  // leading asterisk. For example, "(.jpg; .jpeg; .jpe; .jfif)" becomes "*.jpg *.jpeg *.jpe
  // *.jfif".
  EXPECT_EQ(QtFilterText(1), "All files (*)");
  EXPECT_EQ(QtFilterText(7), "AVI - Audio Video Interlived (.avi) (*.avi)");
  EXPECT_EQ(QtFilterText(31), "JPEG - JPEG/JFIF (.jpg; .jpeg; .jpe; .jfif) (*.jpg *.jpeg *.jpe *.jfif)");
  // GetFileFilterLabel gives the label alone; QtFilterText appends "(*.yuv)", the pattern every
  // YCbCr entry shares.
  EXPECT_EQ(GetFileFilterLabel(37), "YCbCr 444 ITU601 8bit 0-255 (.yuv)");
  EXPECT_EQ(GetFileFilterLabel(54), "YCbCr 420 ITU601 8bit 16-235-240 CosOdd (.yuv)");
  EXPECT_EQ(QtFilterText(37), "YCbCr 444 ITU601 8bit 0-255 (.yuv) (*.yuv)");
  EXPECT_EQ(QtFilterText(54), "YCbCr 420 ITU601 8bit 16-235-240 CosOdd (.yuv) (*.yuv)");
  EXPECT_EQ(QtFilterText(78), "YCbCr 420 ITU709 8bit 16-235-240 Center (.yuv) (*.yuv)");
  // Entry 2 keeps its literal patterns without a dot.
  EXPECT_NE(QtFilterText(2).find(" *mp4 *avi "), std::string::npos);
  // Codes 0 and 79 give an empty text rather than an entry.
  EXPECT_EQ(QtFilterText(0), "");
  EXPECT_EQ(QtFilterText(79), "");
}

TEST(FileDialogFilters, AppendRefusesCodesOutsideTheTable) {
  std::vector<std::int32_t> codes;
  // 0 and 79 are accepted but add nothing, while -1 and 80 are refused; 78 is accepted and
  // appended.
  EXPECT_TRUE(AppendFileFilter(codes, 0));
  EXPECT_TRUE(AppendFileFilter(codes, 79));
  EXPECT_TRUE(codes.empty());
  EXPECT_FALSE(AppendFileFilter(codes, 80));
  EXPECT_FALSE(AppendFileFilter(codes, -1));
  EXPECT_TRUE(AppendFileFilter(codes, 78));
  EXPECT_EQ(codes, (std::vector<std::int32_t>{78}));
}

TEST(FileDialogFilters, InitialEntryByCodeOrSamePattern) {
  const auto open = BuildFilterList(FDM_OPEN);
  const auto save = BuildFilterList(FDM_SAVE_IMAGE_AS);
  // All files is at index 0. A remembered code that is in the list, such as 17, gives its own
  // position.
  EXPECT_EQ(InitialFilterIndex(open, 1), 0);
  EXPECT_EQ(open[static_cast<std::size_t>(InitialFilterIndex(open, 17))], 17);  // MNG remembered
  // BMP (format 27 -> filter 21) is not in the save list: the last entry
  // with "*.bmp;*.dib" is the 32-bit bitmap.
  const int bmp = InitialFilterIndex(save, FileFormatToFileFilter(27));
  ASSERT_GE(bmp, 0);
  EXPECT_EQ(save[static_cast<std::size_t>(bmp)], 27);
  EXPECT_EQ(GetFileFilterLabel(save[static_cast<std::size_t>(bmp)]), "BMP - 32-bit Bitmap (.bmp; .dib)");
  // A save format of a media file has no entry and no pattern: the default.
  EXPECT_EQ(InitialFilterIndex(save, FileFormatToFileFilter(9)), -1);
  // A code of 0 also gives -1, which leaves the dialog on its default entry.
  EXPECT_EQ(InitialFilterIndex(save, 0), -1);
  // The YCbCr entries all share "*.yuv" but are found by their code.
  EXPECT_EQ(save[static_cast<std::size_t>(InitialFilterIndex(save, 50))], 50);
}

TEST(FileDialogFilters, ProposedSaveNames) {
  // With no channel path, the proposal is only the format's extension. clip.avi loses its
  // directory and has its extension replaced (clip.jpg). A name with no extension, or with .txt,
  // keeps its full path and has .jpg appended.
  TFileDialogSettings s = Request(FDM_SAVE_IMAGE_AS);
  s.format = 38;
  EXPECT_EQ(ProposeSaveName(s), ".jpg");
  s.channelPaths[0] = "/data/clips/clip.avi";
  EXPECT_EQ(ProposeSaveName(s), "clip.jpg");
  s.channelPaths[0] = "/data/clips/noext";
  EXPECT_EQ(ProposeSaveName(s), "/data/clips/noext.jpg");
  s.channelPaths[0] = "/data/clips/notes.txt";
  EXPECT_EQ(ProposeSaveName(s), "/data/clips/notes.txt.jpg");
  s.channelPaths[0] = "/data/a.yuv";
  // Format 70 on a .yuv path proposes a.yuv: the directory is dropped and the extension stays as
  // it was.
  s.format = 70;
  EXPECT_EQ(ProposeSaveName(s), "a.yuv");
}

// Only the answer fields travel. extended, mode, activeDocAllowed, channelAllowed and channelPaths
// keep the request's values. destination, channel, format, filterCode, the YUV size and the
// encoder settings come from the dialog's copy.
TEST(FileDialogFilters, AnswersCopyOnlyTheOutFields) {
  TFileDialogSettings to = Request(FDM_OPEN_TO);
  to.activeDocAllowed = true;
  to.channelAllowed = {true, false, false, false};
  to.channelPaths[1] = "/x";
  TFileDialogSettings from;
  from.extended = false;
  from.mode = 3;
  from.activeDocAllowed = false;
  from.channelAllowed = {false, true, true, true};
  from.destination = 1;
  from.channel = 2;
  from.format = 38;
  from.filterCode = 31;
  from.yuvWidth = 352;
  from.jpegQuality = 55;
  from.tiff[5] = 9;
  CopyFileDialogAnswers(from, to);
  EXPECT_TRUE(to.extended);
  EXPECT_EQ(to.mode, FDM_OPEN_TO);
  EXPECT_TRUE(to.activeDocAllowed);
  EXPECT_EQ(to.channelAllowed, (std::array<bool, 4>{true, false, false, false}));
  EXPECT_EQ(to.channelPaths[1], "/x");
  EXPECT_EQ(to.destination, 1);
  EXPECT_EQ(to.channel, 2);
  EXPECT_EQ(to.format, 38);
  EXPECT_EQ(to.filterCode, 31);
  EXPECT_EQ(to.yuvWidth, 352);
  EXPECT_EQ(to.jpegQuality, 55);
  EXPECT_EQ(to.tiff[5], 9);
}

// --- the dialog's lists and controls --------------------------------------

TEST(FileDialogLogic, ModesDecideLabelDestinationsChannelsAndPanels) {
  // One row per request: what is allowed and chosen going in, and the label, lists, selected
  // positions, details flag and area height expected after Init.
  struct TCase {
    const char* name;
    std::int32_t mode;
    bool newAllowed, activeAllowed;
    std::int32_t destination;
    std::array<bool, 4> channels;
    std::int32_t channel;
    std::string label;
    std::vector<std::string> destinations;
    int destinationIndex;
    std::vector<std::string> channelItems;
    int channelIndex;
    bool details;
    int height;
  };
  const std::array<bool, 4> all{true, true, true, true};
  // Traced from the rows: File Open lists New document even with newDocAllowed false. Active
  // document is offered only in Open to with activeDocAllowed set. A destination that is not
  // offered falls back to position 0. The channel index is a position among the offered channels,
  // so channel 3 out of {2, 4} is position 1. The save modes show no details and an area height of
  // 52 instead of 190.
  const std::vector<TCase> cases = {
      {"File Open",
       FDM_OPEN,
       false,
       true,
       1,
       {true, false, false, false},
       0,
       "Open to:",
       {"New document"},
       0,
       {"Media channel 1, Primary"},
       0,
       true,
       190},
      {"Open to, active",
       FDM_OPEN_TO,
       true,
       true,
       1,
       all,
       2,
       "Open to:",
       {"New document", "Active document"},
       1,
       {"Media channel 1, Primary", "Media Channel 2, Assistant", "Media Channel 3", "Media Channel 4"},
       2,
       true,
       190},
      {"Open to, new",
       FDM_OPEN_TO,
       true,
       true,
       0,
       all,
       2,
       "Open to:",
       {"New document", "Active document"},
       0,
       {"Media channel 1, Primary"},
       0,
       true,
       190},
      {"Open to while playing",
       FDM_OPEN_TO,
       true,
       false,
       1,
       all,
       0,
       "Open to:",
       {"New document"},
       0,
       {"Media channel 1, Primary"},
       0,
       true,
       190},
      {"Open to, channel 1 empty",
       FDM_OPEN_TO,
       true,
       true,
       1,
       {true, false, false, false},
       0,
       "Open to:",
       {"New document", "Active document"},
       1,
       {"Media channel 1, Primary"},
       0,
       true,
       190},
      {"Save As",
       FDM_SAVE_IMAGE_AS,
       true,
       false,
       0,
       {false, true, false, true},
       3,
       "Save from:",
       {"Active document"},
       0,
       {"Media Channel 2, Assistant", "Media Channel 4"},
       1,
       false,
       52},
      {"Save Image",
       FDM_SAVE_IMAGE,
       false,
       false,
       0,
       {true, false, true, false},
       0,
       "Save from:",
       {"Active document"},
       0,
       {"Media channel 1, Primary"},  // only "Save Image As" lists channels 2..4
       0,
       false,
       52},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFileDialogSettings s = Request(c.mode);
    s.newDocAllowed = c.newAllowed;
    s.activeDocAllowed = c.activeAllowed;
    s.destination = c.destination;
    s.channelAllowed = c.channels;
    s.channel = c.channel;
    // Each case builds a fresh logic from its mode's own filter list, so no case sees another's
    // choices.
    CFileDialogLogic logic(s, BuildFilterList(c.mode));
    logic.Init();
    EXPECT_EQ(logic.LabelText(), c.label);
    EXPECT_EQ(Texts(logic.DestinationItems()), c.destinations);
    EXPECT_EQ(logic.DestinationIndex(), c.destinationIndex);
    EXPECT_EQ(Texts(logic.ChannelItems()), c.channelItems);
    EXPECT_EQ(logic.ChannelIndex(), c.channelIndex);
    EXPECT_EQ(logic.DetailsShown(), c.details);
    EXPECT_EQ(logic.DetailsBoxVisible(), c.details);
    EXPECT_EQ(logic.AreaHeight(), c.height);
    // Before any selection, the panel holds the same "unavailable" text in every mode.
    EXPECT_EQ(logic.PanelText(), " Information is unavailable");
  }
}

TEST(FileDialogLogic, ChoosingTheDestinationRefillsTheChannels) {
  TFileDialogSettings s = Request(FDM_OPEN_TO);
  s.newDocAllowed = s.activeDocAllowed = true;
  s.destination = 1;
  s.channelAllowed = {true, true, true, true};
  CFileDialogLogic logic(s, BuildFilterList(FDM_OPEN_TO));
  logic.Init();
  ASSERT_EQ(logic.ChannelItems().size(), 4u);
  logic.CloseUpDestination(0);  // New document: channel 1 only
  EXPECT_EQ(logic.Settings().destination, 0);
  EXPECT_EQ(logic.ChannelItems().size(), 1u);
  // Choosing Active document again restores all four channels and selects the first, position 0.
  logic.CloseUpDestination(1);
  EXPECT_EQ(logic.Settings().destination, 1);
  EXPECT_EQ(logic.ChannelItems().size(), 4u);
  EXPECT_EQ(logic.ChannelIndex(), 0);
}

TEST(FileDialogLogic, SaveAsChannelChoiceProposesThatChannelsName) {
  TFileDialogSettings s = Request(FDM_SAVE_IMAGE_AS);
  s.channelAllowed = {true, false, true, false};
  s.channelPaths = {"/a/first.avi", "", "/b/third.png", ""};
  CFileDialogLogic logic(s, BuildFilterList(FDM_SAVE_IMAGE_AS));
  logic.Init();
  // The logic takes filter positions in FilterCodes, so codes are turned into positions with
  // IndexOf first.
  const int png = IndexOf(logic.FilterCodes(), 35);
  // CloseUpChannel takes a position in the channel list, not a channel number. With channels 1 and
  // 3 allowed, position 1 is channel 3, whose third.png keeps its name under the PNG filter.
  // Channel 1's first.avi becomes first.jpg under the JPEG filter.
  EXPECT_EQ(logic.CloseUpChannel(1, png), "third.png");
  EXPECT_EQ(logic.CloseUpChannel(0, IndexOf(logic.FilterCodes(), 31)), "first.jpg");
}

TEST(FileDialogLogic, OptionsButtonFollowsTheFormat) {
  // Codes on both sides, such as 39, 40 and 41, show that the formats with an options button are
  // not one contiguous range.
  for (std::int32_t f : {37, 38, 39, 41, 42, 43, 44, 53, 94}) EXPECT_TRUE(FormatHasOptionsButton(f)) << f;
  for (std::int32_t f : {0, 9, 27, 34, 40, 45, 95}) EXPECT_FALSE(FormatHasOptionsButton(f)) << f;
  TFileDialogSettings s = Request(FDM_SAVE_IMAGE_AS);
  s.format = 33;  // 24-bit BMP: no page
  CFileDialogLogic save(s, BuildFilterList(FDM_SAVE_IMAGE_AS));
  save.Init();
  EXPECT_FALSE(save.OptionsEnabled());
  // Choosing PNG (filter 35) turns the button on even with no name typed.
  save.OnTypeChange(IndexOf(save.FilterCodes(), 35), "");  // PNG
  EXPECT_TRUE(save.OptionsEnabled());
  EXPECT_EQ(save.OptionsCategory(IndexOf(save.FilterCodes(), 35)), OPTCAT_PNG);
  EXPECT_EQ(save.OptionsCategory(IndexOf(save.FilterCodes(), 32)), OPTCAT_JPEG);
  EXPECT_EQ(save.OptionsCategory(IndexOf(save.FilterCodes(), 34)), OPTCAT_JPEG2000);
  EXPECT_EQ(save.OptionsCategory(IndexOf(save.FilterCodes(), 60)), OPTCAT_YUV);
  // A filter whose format has no options page gives category 0.
  EXPECT_EQ(save.OptionsCategory(IndexOf(save.FilterCodes(), 26)), 0);
  // The open modes always open the YUV page, whatever the filter.
  CFileDialogLogic open(Request(FDM_OPEN), BuildFilterList(FDM_OPEN));
  open.Init();
  EXPECT_EQ(open.OptionsCategory(0), OPTCAT_YUV);
}

// The open prompts offer Options (the YUV page) only while the file they
// would open is a raw YUV file: with nothing selected, a still or a folder
// selected, or only a YUV type chosen, the button would act on nothing.
TEST(FileDialogLogic, OpenModesOfferOptionsOnlyForASelectedRawYuvFile) {
  // Files on disk are needed because the logic looks at the path itself. A directory named
  // folder.yuv shows that a .yuv extension alone is not enough.
  tovrin_test::TTempDir dir;
  Touch(dir / "clip.yuv");
  Touch(dir / "photo.png");
  std::filesystem::create_directory(dir / "folder.yuv");
  for (std::int32_t mode : {FDM_OPEN, FDM_OPEN_TO}) {
    SCOPED_TRACE(mode);
    TFileDialogSettings s = Request(mode);
    s.activeDocAllowed = true;
    s.channelAllowed = {true, true, true, true};
    CFileDialogLogic logic(s, BuildFilterList(mode));
    logic.Init();
    EXPECT_FALSE(logic.OptionsEnabled()) << "nothing is selected yet";
    // With no file selected, choosing a YUV type leaves Options off.
    const int yuvType = IndexOf(logic.FilterCodes(), 40);
    ASSERT_GE(yuvType, 0);
    logic.OnTypeChange(yuvType, "");
    EXPECT_FALSE(logic.OptionsEnabled()) << "a YUV type alone";

    TFakePreview preview;
    struct TStep {
      std::string path;
      bool offered;
    };
    // Each path is tried twice: through SelectFile, and through UpdateFileInfo after an empty
    // selection. Both entry points must agree. Only the existing regular .yuv file enables
    // Options, and the last step shows it comes back after being lost.
    const TStep steps[] = {
        {(dir / "clip.yuv").string(), true},    {"", false},
        {(dir / "photo.png").string(), false},  {(dir / "missing.yuv").string(), false},
        {(dir / "folder.yuv").string(), false}, {(dir / "clip.yuv").string(), true},
    };
    for (const TStep& step : steps) {
      logic.SelectFile(step.path);
      EXPECT_EQ(logic.OptionsEnabled(), step.offered) << "SelectFile " << step.path;
      // An empty path has nothing to update, so its second check is skipped.
      if (step.path.empty()) continue;
      // Clearing the selection first makes the next check depend on UpdateFileInfo alone.
      logic.SelectFile("");
      logic.UpdateFileInfo(step.path, preview);
      EXPECT_EQ(logic.OptionsEnabled(), step.offered) << "UpdateFileInfo " << step.path;
    }
    // A still selected before: choosing "All files" does not offer the
    // page for it (the still's format is no reason to).
    logic.UpdateFileInfo((dir / "photo.png").string(), preview);
    // The still's format is recorded before the type change, so the check below shows that a
    // still's format alone does not offer the page.
    ASSERT_EQ(logic.Settings().format, 43);
    logic.OnTypeChange(IndexOf(logic.FilterCodes(), FLT_ALL), "");
    EXPECT_FALSE(logic.OptionsEnabled());
    // The selected raw YUV file keeps it through a change of type.
    logic.UpdateFileInfo((dir / "clip.yuv").string(), preview);
    logic.OnTypeChange(IndexOf(logic.FilterCodes(), FLT_ALL), "");
    EXPECT_TRUE(logic.OptionsEnabled());
  }
}

TEST(FileDialogLogic, TypeChangeInSaveModesSetsFormatAndName) {
  CFileDialogLogic logic(Request(FDM_SAVE_IMAGE_AS), BuildFilterList(FDM_SAVE_IMAGE_AS));
  logic.Init();
  // In save modes a type change gives the typed base name the type's extension and records its
  // format: filter 36 turns "picture" into picture.tif with format 44.
  auto change = logic.OnTypeChange(IndexOf(logic.FilterCodes(), 36), "picture");
  EXPECT_EQ(change.newName, "picture.tif");
  EXPECT_EQ(logic.Settings().format, 44);
  // A YCbCr filter sets format and yuvFormat to the same layout, 76 for filter 60.
  change = logic.OnTypeChange(IndexOf(logic.FilterCodes(), 60), "picture");
  EXPECT_EQ(change.newName, "picture.yuv");
  EXPECT_EQ(logic.Settings().format, 76);
  EXPECT_EQ(logic.Settings().yuvFormat, 76);
  // With no name typed, there is nothing to rename and newName stays empty.
  EXPECT_EQ(logic.OnTypeChange(IndexOf(logic.FilterCodes(), 30), "").newName, "");

  // Open modes: only a YCbCr filter changes the format and redescribes.
  TFileDialogSettings o = Request(FDM_OPEN);
  o.format = 0;
  CFileDialogLogic open(o, BuildFilterList(FDM_OPEN));
  open.Init();
  // In an open mode, a filter that is not YCbCr leaves format at 0 and asks for no refresh.
  EXPECT_FALSE(open.OnTypeChange(IndexOf(open.FilterCodes(), 31), "x").refreshInfo);
  EXPECT_EQ(open.Settings().format, 0);
  // Filter 40 sets format and yuvFormat to 56 and asks for the panel to be redescribed, but
  // proposes no name.
  const auto yuv = open.OnTypeChange(IndexOf(open.FilterCodes(), 40), "x");
  EXPECT_TRUE(yuv.refreshInfo);
  EXPECT_TRUE(yuv.newName.empty());
  EXPECT_EQ(open.Settings().format, 56);
  EXPECT_EQ(open.Settings().yuvFormat, 56);
}

TEST(FileDialogLogic, YuvSettingsAreRepairedAtStart) {
  // Init replaces an unusable yuvFormat (45 here) with 70, and a zero or negative size with 640 x
  // 480.
  TFileDialogSettings s = Request(FDM_OPEN);
  s.yuvFormat = 45;
  s.yuvWidth = 0;
  s.yuvHeight = -4;
  CFileDialogLogic logic(s, BuildFilterList(FDM_OPEN));
  logic.Init();
  EXPECT_EQ(logic.Settings().yuvFormat, 70);
  EXPECT_EQ(logic.Settings().yuvWidth, 640);
  EXPECT_EQ(logic.Settings().yuvHeight, 480);
}

// --- accepting --------------------------------------------------------------

TEST(FileDialogLogic, AcceptingInOpenModesAnswersFormatSizeAndChannel) {
  TFileDialogSettings s = Request(FDM_OPEN_TO);
  s.newDocAllowed = s.activeDocAllowed = true;
  s.destination = 1;
  s.channelAllowed = {true, true, true, true};
  s.yuvFormat = 94;
  s.yuvWidth = 352;
  s.yuvHeight = 288;
  s.yuvSingleImage = true;
  CFileDialogLogic logic(s, BuildFilterList(FDM_OPEN_TO));
  logic.Init();
  // Selects channel position 2 with filter 0; the accepted answer below carries that channel.
  logic.CloseUpChannel(2, 0);
  EXPECT_FALSE(logic.OnFileNameOK("", 0).accept);  // an empty name keeps the dialog open

  // The .YUV extension matches in upper case. The answer takes the request's YUV settings (format
  // 94, 352 x 288, single image) and filterCode 1 from filter position 0.
  TAcceptResult r = logic.OnFileNameOK("/v/clip.YUV", 0);
  EXPECT_TRUE(r.accept);
  EXPECT_EQ(logic.Settings().format, 94);
  EXPECT_EQ(logic.Settings().width, 352);
  EXPECT_EQ(logic.Settings().height, 288);
  EXPECT_TRUE(logic.Settings().singleImage);
  EXPECT_EQ(logic.Settings().destination, 1);
  EXPECT_EQ(logic.Settings().channel, 2);
  EXPECT_EQ(logic.Settings().filterCode, 1);

  // Under the JPEG filter a .jpeg name answers format 38 and records filter 31, and singleImage
  // stays true for a still.
  const int jpegFilter = IndexOf(logic.FilterCodes(), 31);
  EXPECT_TRUE(logic.OnFileNameOK("/v/photo.jpeg", jpegFilter).accept);
  EXPECT_EQ(logic.Settings().format, 38);
  EXPECT_TRUE(logic.Settings().singleImage);
  EXPECT_EQ(logic.Settings().filterCode, 31);

  // An .avi under All files answers format 9 and clears singleImage, so the flag follows each
  // accepted file, not the previous answer.
  EXPECT_TRUE(logic.OnFileNameOK("/v/movie.avi", 0).accept);
  EXPECT_EQ(logic.Settings().format, 9);
  EXPECT_FALSE(logic.Settings().singleImage);
}

// A saved name and its type agree, as in the platforms' dialogs: an
// extension of an offered type takes that type (frame72.png typed under
// BMP did nothing and said nothing); no extension gets the selected type's;
// any other extension gets the type's added once, and the dialog stays open
// saying so. The selected type's own extensions are taken in any case.
TEST(FileDialogLogic, SaveModesTakeTheTypeOfTheTypedExtension) {
  // One row per typed name: the selected type, and the expected acceptance, type switch, corrected
  // name, answered format and message flag.
  struct Case {
    std::int32_t selected;  // filter code
    const char* typed;
    bool accept;
    std::int32_t taken;  // filter code of the type taken (-1: the selected one)
    const char* name;    // the name accepted or shown ("" the typed one)
    std::int32_t format;
    bool message;
  };
  // Traced rows: frame72.png under 24-bit BMP (26) is accepted, switches to PNG (35) and answers
  // 43. A bare frame72 becomes frame72.bmp under 26. frame72.xyz is refused as frame72.xyz.bmp
  // with a message, and format stays 0. Typing frame72.xyz.bmp afterwards is accepted as BMP.
  const Case cases[] = {
      {26, "/out/frame72.png", true, 35, "", 43, false},
      {26, "/out/frame72.PNG", true, 35, "", 43, false},
      {31, "/out/shot.png", true, 35, "", 43, false},
      {35, "/out/shot.jpeg", true, 31, "", 38, false},
      {35, "/out/shot.tiff", true, 36, "", 44, false},
      {35, "/out/shot.gif", true, 30, "", 37, false},
      {35, "/out/shot.jpc", true, 34, "", 42, false},
      {35, "/out/shot.bmp", true, 27, "", 34, false},  // the last BMP entry, as a save prompt starts on
      {35, "/out/clip.yuv", true, 49, "", 65, false},  // the YUV page's layout
      {26, "/out/shot.dib", true, -1, "", 33, false},
      {32, "/out/shot.jfif", true, -1, "", 39, false},
      {26, "/out/frame72", true, -1, "/out/frame72.bmp", 33, false},
      {35, "/out/frame72.", true, -1, "/out/frame72.png", 43, false},
      {26, "/out/frame72.xyz", false, -1, "/out/frame72.xyz.bmp", 0, true},
      {26, "/out/clip.avi", false, -1, "/out/clip.avi.bmp", 0, true},
      {26, "/out/frame72.xyz.bmp", true, -1, "", 33, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.typed) + " under " + std::to_string(k.selected));
    TFileDialogSettings s = Request(FDM_SAVE_IMAGE_AS);
    s.channelAllowed = {true, false, false, false};
    // yuvFormat 65 is the layout a typed .yuv name answers; its filter is 49.
    s.yuvFormat = 65;
    CFileDialogLogic logic(s, BuildFilterList(FDM_SAVE_IMAGE_AS));
    logic.Init();
    const TAcceptResult r = logic.OnFileNameOK(k.typed, IndexOf(logic.FilterCodes(), k.selected));
    EXPECT_EQ(r.accept, k.accept);
    // filterIndex is -1 when the selected type is kept, and otherwise the position of the type
    // switched to.
    EXPECT_EQ(r.filterIndex, k.taken < 0 ? -1 : IndexOf(logic.FilterCodes(), k.taken));
    EXPECT_EQ(r.correctedName, k.name);
    EXPECT_EQ(logic.Settings().format, k.format) << "nothing is answered before a name is accepted";
    EXPECT_EQ(!r.message.empty(), k.message);
  }
}

TEST(FileDialogLogic, AnExtensionNoTypeOffersIsNamedInTheMessage) {
  TFileDialogSettings s = Request(FDM_SAVE_IMAGE_AS);
  s.channelAllowed = {true, false, false, false};
  CFileDialogLogic logic(s, BuildFilterList(FDM_SAVE_IMAGE_AS));
  logic.Init();
  const TAcceptResult r = logic.OnFileNameOK("/out/frame72.xyz", IndexOf(logic.FilterCodes(), 26));
  // The message quotes the typed extension, the selected type's label and the corrected name
  // without its directory.
  EXPECT_EQ(r.message,
            "\".xyz\" is not an extension of the file type \"BMP - 24-bit Bitmap (.bmp; .dib)\".\n"
            "The type's extension was added to the name: frame72.xyz.bmp\n"
            "Save again to save the file under this name.");
}

// The filter of a save prompt stuck: after a save through the YUV filter
// the next File Open listed only *.yuv files.
TEST(FileDialogLogic, OnlyAnOpenPromptRemembersItsFilterForTheNextOpen) {
  // After a save through a YCbCr filter, the remembered filterCode stays at 1, while both open
  // modes store 78.
  for (std::int32_t mode : {FDM_SAVE_IMAGE, FDM_SAVE_IMAGE_AS}) {
    TFileDialogSettings s = Request(mode);
    s.channelAllowed = {true, false, false, false};
    s.filterCode = 1;
    CFileDialogLogic logic(s, BuildFilterList(mode));
    logic.Init();
    const int yuv = IndexOf(logic.FilterCodes(), 78);
    ASSERT_GE(yuv, 0);
    EXPECT_TRUE(logic.OnFileNameOK("/out/frame.yuv", yuv).accept);
    EXPECT_EQ(logic.Settings().filterCode, 1) << "mode " << mode;
  }
  for (std::int32_t mode : {FDM_OPEN, FDM_OPEN_TO}) {
    TFileDialogSettings s = Request(mode);
    s.newDocAllowed = true;
    s.channelAllowed = {true, false, false, false};
    s.filterCode = 1;
    CFileDialogLogic logic(s, BuildFilterList(mode));
    logic.Init();
    const int yuv = IndexOf(logic.FilterCodes(), 78);
    ASSERT_GE(yuv, 0);
    EXPECT_TRUE(logic.OnFileNameOK("/v/frame.yuv", yuv).accept);
    EXPECT_EQ(logic.Settings().filterCode, 78) << "mode " << mode;
  }
}

// --- the information panel ------------------------------------------------

TEST(FileDialogLogic, SelectionFillsThePanelAndDrivesThePreview) {
  // Each kind of entry takes its own path: a folder, a raw YUV file, a JPEG, an unlisted
  // extension, a DVD file and, later, a missing path.
  tovrin_test::TTempDir dir;
  std::filesystem::create_directory(dir / "sub");
  Touch(dir / "clip.yuv");
  Touch(dir / "photo.jpg");
  Touch(dir / "notes.txt");
  Touch(dir / "movie.vob");

  TFileDialogSettings s = Request(FDM_OPEN);
  s.yuvFormat = 65;
  s.yuvWidth = 176;
  s.yuvHeight = 144;
  CFileDialogLogic logic(s, BuildFilterList(FDM_OPEN));
  logic.Init();
  TFakePreview preview;

  // An empty path returns false and calls no loader, not even Clear.
  EXPECT_FALSE(logic.UpdateFileInfo("", preview));
  EXPECT_TRUE(preview.calls.empty());

  // A .yuv file goes to LoadYuvFrame with the request's size and layout. For layout 65 the panel
  // shows 12 bits per pixel and 3 planes, Options comes on, and format is answered as 65.
  ASSERT_TRUE(logic.UpdateFileInfo((dir / "clip.yuv").string(), preview));
  EXPECT_EQ(preview.calls, (std::vector<std::string>{"yuv 176x144 65"}));
  EXPECT_EQ(logic.PanelText(),
            " clip.yuv\n File\n Type: Video YUV\n  YCbCr 420 ITU601 8bit 0-255 CosEven\n Width, Height:  176 "
            "x 144\n"
            " Bits per pixel:  12\n Planes:  3");
  EXPECT_TRUE(logic.OptionsEnabled());
  EXPECT_EQ(logic.Settings().format, 65);

  preview.calls.clear();
  preview.info.width = 640;
  preview.info.height = 480;
  preview.info.info[0] = 3;  // YCbCr
  preview.info.info[1] = 8;
  // A JPEG goes to LoadImage with format 38. info[0] is shown as the colour space and info[1] as
  // bits per colour; the width is answered and pixelFormat becomes 27.
  logic.UpdateFileInfo((dir / "photo.jpg").string(), preview);
  EXPECT_EQ(preview.calls, (std::vector<std::string>{"image 38"}));
  std::string space;
  ZarnTypes::GetJpegColorSpaceName(3, space);
  EXPECT_EQ(logic.PanelText(), " photo.jpg\n File\n Type: JPEG\n Width, Height:  640 x 480\n Color space:  " +
                                   space + "\n Bits per color:  8");
  EXPECT_FALSE(logic.OptionsEnabled());
  EXPECT_EQ(logic.Settings().width, 640);
  EXPECT_EQ(logic.Settings().pixelFormat, 27);

  // A picture that cannot be read: the panel still shows zeros; the preview is cleared.
  preview.answer = false;
  // With the loader failing, the image load is still tried and then Clear follows.
  preview.calls.clear();
  logic.UpdateFileInfo((dir / "photo.jpg").string(), preview);
  EXPECT_EQ(preview.calls, (std::vector<std::string>{"image 38", "clear"}));
  EXPECT_NE(logic.PanelText().find("Width, Height:  0 x 0"), std::string::npos);

  preview.calls.clear();
  // A folder clears the preview, resets format to 0 and turns Options off; its panel shows
  // Directory with an empty type.
  logic.UpdateFileInfo((dir / "sub").string(), preview);
  EXPECT_EQ(logic.PanelText(), " sub\n Directory\n Type: \n ");
  EXPECT_EQ(preview.calls, (std::vector<std::string>{"clear"}));
  EXPECT_FALSE(logic.OptionsEnabled());
  EXPECT_EQ(logic.Settings().format, 0);

  // An extension with no known type is shown as the type text itself.
  logic.UpdateFileInfo((dir / "notes.txt").string(), preview);
  EXPECT_EQ(logic.PanelText(), " notes.txt\n File\n Type: .txt\n ");

  preview.calls.clear();
  preview.answer = true;
  logic.UpdateFileInfo((dir / "movie.vob").string(), preview);  // DVD files go to the media preview
  // The .vob file reaches LoadMedia with format 18, and its type text names the DVD file kind.
  EXPECT_EQ(preview.calls, (std::vector<std::string>{"media 18"}));
  EXPECT_EQ(logic.PanelText(), " movie.vob\n File\n Type: DVD video object file\n ");

  // A path that is gone only clears the preview and keeps the panel.
  const std::string before = logic.PanelText();
  preview.calls.clear();
  logic.UpdateFileInfo((dir / "missing.png").string(), preview);
  EXPECT_EQ(preview.calls, (std::vector<std::string>{"clear"}));
  EXPECT_EQ(logic.PanelText(), before);

  // Details hidden: nothing is previewed.
  logic.SetDetailsShown(false);
  preview.calls.clear();
  // With details hidden, UpdateFileInfo calls no loader and not even Clear.
  logic.UpdateFileInfo((dir / "photo.jpg").string(), preview);
  EXPECT_TRUE(preview.calls.empty());
}

TEST(FileDialogLogic, StillDetailsByFormat) {
  // One logic and one fake preview serve every still. The fields set before each read stay in
  // place, so later formats see earlier values too.
  tovrin_test::TTempDir dir;
  for (const char* n : {"a.bmp", "a.gif", "a.jp2", "a.png", "a.tif"}) Touch(dir / n);
  CFileDialogLogic logic(Request(FDM_OPEN), BuildFilterList(FDM_OPEN));
  logic.Init();
  TFakePreview preview;
  preview.info.width = 10;
  preview.info.height = 20;
  preview.info.bmpBitsPerPixel = 8;
  preview.info.bmpPlanes = 1;
  logic.UpdateFileInfo((dir / "a.bmp").string(), preview);
  // A BMP shows bmpBitsPerPixel and bmpPlanes and answers pixelFormat 25.
  EXPECT_EQ(logic.DetailsText(), "Width, Height:  10 x 20\n Bits per pixel:  8\n Planes:  1");
  EXPECT_EQ(logic.Settings().pixelFormat, 25);

  preview.info.info[3] = 5;
  // A GIF shows "Color palette" and takes bits per pixel from info[3].
  logic.UpdateFileInfo((dir / "a.gif").string(), preview);
  EXPECT_EQ(logic.DetailsText(),
            "Width, Height:  10 x 20\n Color space:  Color palette\n Bits per pixel:  5\n Planes:  1");

  preview.info.info[0] = 12;  // bits per component
  preview.info.info[1] = 3;   // components
  // JPEG 2000 bits per pixel is bits per component times components: 12 x 3 = 36.
  logic.UpdateFileInfo((dir / "a.jp2").string(), preview);
  EXPECT_EQ(logic.DetailsText(),
            "Width, Height:  10 x 20\n Color components:  3\n Bits per pixel:  36\n Planes:  1");

  preview.info.info[0] = 6;  // colour type with alpha: 4 channels
  preview.info.info[1] = 16;
  // PNG colour type 6 counts four channels, so 16 bits each gives 64. This text has a single space
  // after each colon, unlike the other formats.
  logic.UpdateFileInfo((dir / "a.png").string(), preview);
  std::string png;
  ZarnTypes::GetPngColorTypeName(6, png);
  EXPECT_EQ(logic.DetailsText(),
            "Width, Height:  10 x 20\n Color space: " + png + "\n Bits per pixel: 64\n Planes: 1");

  preview.info.info[1] = 2;  // photometric
  preview.info.info[2] = 3;  // samples
  preview.info.info[3] = 8;  // bits
  preview.info.info[5] = 1;  // compression
  // TIFF bits per pixel is samples times bits, 3 x 8 = 24; the photometric and compression codes
  // are shown by their names.
  logic.UpdateFileInfo((dir / "a.tif").string(), preview);
  std::string photometric, compression;
  ZarnTypes::GetTiffPhotometricName(2, photometric);
  ZarnTypes::GetTiffCompressionName(1, compression);
  EXPECT_EQ(logic.DetailsText(), "Width, Height:  10 x 20\n Color space:  " + photometric +
                                     "\n Bits per pixel:  24\n Planes:  1\n Compression:  " + compression);

  const std::int32_t mng[7] = {64, 48, 30, 2, 100, 3333, 1};
  // OnPreviewInfo replaces the details with the seven integers in order, from size through
  // simplicity profile. The resulting text starts with a space.
  logic.OnPreviewInfo(16, mng);
  EXPECT_EQ(
      logic.DetailsText(),
      " Width, Height:  64 x 48\n Ticks per second:  30\n Layers:  2\n Frames:  100\n Play time:  3333\n"
      " Simplicity profile:  1");
}

// --- the format pages' exchanges -------------------------------------------

TEST(FileDialogLogic, YuvExchangeReadsAndWritesTheDialogsCopy) {
  // A read fills the block from the dialog's settings and sets answered to 1; the checkSize set by
  // the caller comes back as 1.
  TFileDialogSettings s = Request(FDM_OPEN_TO);
  s.yuvFormat = 60;
  s.yuvWidth = 320;
  s.yuvHeight = 240;
  CFileDialogLogic logic(s, BuildFilterList(FDM_OPEN_TO));
  logic.Init();
  TYuvFormatExchange block{};
  block.header.op = OPTS_XCHG_READ;
  block.checkSize = 1;
  ASSERT_TRUE(logic.ExchangeYuv(block));
  EXPECT_EQ(block.header.answered, 1);
  EXPECT_EQ(block.format, 60);
  EXPECT_EQ(block.width, 320);
  EXPECT_EQ(block.height, 240);
  // The size is editable in this open mode; the Save As read at the end gives 0.
  EXPECT_EQ(block.sizeEditable, 1);
  EXPECT_EQ(block.checkSize, 1);

  block = {};
  // A write stores the layout, size and single-image flag, and makes the written layout both
  // format and CurrentFormat.
  block.header.op = OPTS_XCHG_WRITE;
  block.format = 81;
  block.width = 720;
  block.height = 576;
  block.singleImage = 1;
  ASSERT_TRUE(logic.ExchangeYuv(block));
  EXPECT_EQ(logic.Settings().yuvFormat, 81);
  EXPECT_EQ(logic.Settings().format, 81);
  EXPECT_EQ(logic.CurrentFormat(), 81);
  EXPECT_EQ(logic.Settings().yuvWidth, 720);
  EXPECT_EQ(logic.Settings().height, 576);
  EXPECT_TRUE(logic.Settings().yuvSingleImage);
  // The filter follows the page's layout.
  EXPECT_EQ(logic.FilterCodes()[static_cast<std::size_t>(logic.FilterIndexForFormat(81))], 65);

  // An op that is neither read nor write is refused, and answered stays 0.
  block.header.op = 3;
  block.header.answered = 0;
  EXPECT_FALSE(logic.ExchangeYuv(block));
  EXPECT_EQ(block.header.answered, 0);

  CFileDialogLogic save(Request(FDM_SAVE_IMAGE_AS), BuildFilterList(FDM_SAVE_IMAGE_AS));
  save.Init();
  block = {};
  block.header.op = OPTS_XCHG_READ;
  ASSERT_TRUE(save.ExchangeYuv(block));
  EXPECT_EQ(block.sizeEditable, 0);
}

TEST(FileDialogLogic, EncoderBlockExchanges) {
  TFileDialogSettings s = Request(FDM_SAVE_IMAGE_AS);
  s.format = 43;
  s.jpegQuality = 77;
  for (std::size_t i = 0; i < s.png.size(); ++i) s.png[i] = static_cast<std::uint8_t>(i + 1);
  CFileDialogLogic logic(s, BuildFilterList(FDM_SAVE_IMAGE_AS));
  logic.Init();
  // A header followed by 36 raw bytes stands for any encoder block; the test reaches its fields by
  // offset with memcpy.
  struct TRaw {
    TOptsExchangeHeader header;
    std::uint8_t bytes[36];
  } raw{};
  raw.header.op = OPTS_XCHG_READ;
  // The whole png array is copied, then its first four bytes are overwritten with the current
  // format 43. bytes[4] is png[4] = 5 and bytes[27] is png[27] = 28.
  ASSERT_TRUE(logic.ExchangeFormatBlock(platform::qt::WM_APP_OPTS_PNG, raw.header));
  EXPECT_EQ(raw.header.answered, 1);
  std::int32_t first = 0;
  std::memcpy(&first, raw.bytes, 4);
  EXPECT_EQ(first, 43);  // the current format replaces the block's first field
  EXPECT_EQ(raw.bytes[4], 5);
  EXPECT_EQ(raw.bytes[27], 28);

  raw = {};
  raw.header.op = OPTS_XCHG_WRITE;
  const std::int32_t jpeg = 39;
  std::memcpy(raw.bytes, &jpeg, 4);
  const std::int32_t quality = 33;
  std::memcpy(raw.bytes + 4, &quality, 4);
  // Writing the JPEG block takes the first field as the format and the next as the quality, so
  // format and CurrentFormat become 39 and jpegQuality becomes 33.
  ASSERT_TRUE(logic.ExchangeFormatBlock(platform::qt::WM_APP_OPTS_JPEG, raw.header));
  EXPECT_EQ(logic.Settings().jpegQuality, 33);
  EXPECT_EQ(logic.Settings().format, 39);
  EXPECT_EQ(logic.CurrentFormat(), 39);

  raw = {};
  raw.header.op = OPTS_XCHG_WRITE;
  raw.bytes[35] = 0xAB;
  // A TIFF write copies the raw bytes into settings.tiff, through to byte 35.
  ASSERT_TRUE(logic.ExchangeFormatBlock(platform::qt::WM_APP_OPTS_TIFF, raw.header));
  EXPECT_EQ(logic.Settings().tiff[35], 0xAB);

  raw.header.op = 4;
  raw.header.answered = 0;
  // Op 4 is refused, as in the YUV exchange, and answered stays 0.
  EXPECT_FALSE(logic.ExchangeFormatBlock(platform::qt::WM_APP_OPTS_GIF, raw.header));
  EXPECT_EQ(raw.header.answered, 0);
  raw.header.op = OPTS_XCHG_READ;
  // Nothing is exchanged for the AVI message, so even a read returns false.
  EXPECT_FALSE(logic.ExchangeFormatBlock(platform::qt::WM_APP_OPTS_AVI, raw.header));
}
