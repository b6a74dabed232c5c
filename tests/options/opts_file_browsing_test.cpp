// The "Files of Type" and "File sorting" pages on an owner of the test's:
// one value per channel, shown one channel at a time, all four sent back.

#include "options/opts_file_browsing.h"

#include <QLabel>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "options/channel_radios.h"
#include "options/zarn_options.h"
#include "tests/options/layout_check.h"
#include "tests/options/options_test_support.h"

using namespace OptsFileBrowsing;
using namespace ZarnTypes;

namespace {

// Tests the two per-channel option pages against the fixture's owner and sheet. Each table case
// loads four values into the owner, opens the page and checks which button is set for channel 1.
// It then checks the button for each channel later picked with the channel radios, accepts the
// sheet and compares the four values written back. The id lists decide which buttons count as the
// page's choice. Other tests cover a choice kept across channel switches, cancel, a read-only
// sheet, and whether the shown sheet fits its texts within 1280 by 800.
constexpr int kFileIds[] = {IDC_FILES_ALL, IDC_FILES_VIDEO, IDC_FILES_GRAPHICS, IDC_FILES_AUDIO,
                            IDC_FILES_LAST_SELECTED};
constexpr int kSortIds[] = {IDC_SORT_NONE, IDC_SORT_TEXT, IDC_SORT_NATURAL};

// The ids of the page's set buttons.
std::vector<int> CheckedIds(const COptsChannelChoice& page, const std::vector<int>& ids) {
  // Ids come back in list order; a page with a single choice yields one id, so callers compare
  // against a one-element vector.
  std::vector<int> checked;
  for (int id : ids)
    if (page.Choice(id)->isChecked()) checked.push_back(id);
  return checked;
}

// One case: the owner's four values, the channels the user shows after the
// first, the button each shown channel gets, what OK sends.
struct TChoiceCase {
  const char* name;
  // Indexed by channel 0 to 3; the messages call index 0 "channel 1".
  std::int32_t owner[4];
  // Channel indexes clicked in order, so a visit of 1 is reported as "channel 2".
  std::vector<int> visits;
  // Holds one more entry than visits.
  std::vector<int> shownIds;  // for channel 1, then each visit
  std::int32_t sent[4];
};

// Fixture shared by both pages, parameterised by the exchange block and the page type; it keeps
// the topic the page must announce and the ids that make up its choice.
template <class TBlock, class TPage>
class TChoicePageTest : public tovrin_test::TPageSheetTest<TBlock, TPage> {
 protected:
  TChoicePageTest(std::int32_t category, OptsPage::TOptsPageKind kind, platform::qt::WPARAM topic,
                  std::vector<int> ids)
      : tovrin_test::TPageSheetTest<TBlock, TPage>(platform::qt::WM_APP_OPTS_CATEGORY, category, kind),
        m_topic(topic),
        ids(std::move(ids)) {}

  void RunCases(const std::vector<TChoiceCase>& cases) {
    for (const TChoiceCase& c : cases) {
      SCOPED_TRACE(c.name);
      // All cases run in one fixture, so the owner's values and recorded messages are reset before
      // each open.
      for (int ch = 0; ch < 4; ++ch) this->owner.values.mode[ch] = c.owner[ch];
      this->owner.wParams.clear();
      TPage* page = this->Open();
      ASSERT_NE(page, nullptr);
      ASSERT_TRUE(page->InitResult());
      // Opening must send exactly one message, carrying this page's topic.
      EXPECT_EQ(this->owner.wParams, std::vector<platform::qt::WPARAM>{m_topic});
      EXPECT_EQ(CheckedIds(*page, ids), std::vector<int>{c.shownIds[0]}) << "channel 1";
      for (std::size_t i = 0; i < c.visits.size(); ++i) {
        // Clicking a channel radio must switch the page's current channel before its button is
        // checked.
        page->ChannelRadios()->Radio(c.visits[i])->click();
        EXPECT_EQ(page->CurrentChannel(), c.visits[i]);
        EXPECT_EQ(CheckedIds(*page, ids), std::vector<int>{c.shownIds[i + 1]})
            << "channel " << c.visits[i] + 1;
      }
      this->sheet->AcceptSheet();
      ASSERT_EQ(this->owner.written.size(), 1u);
      // Compares against written.at(0), the block written on accept.
      EXPECT_EQ(Sent(), std::vector<std::int32_t>(c.sent, c.sent + 4));
    }
    // Checked once after every case: no case may report any text through the sink.
    EXPECT_TRUE(this->sink.Texts().empty());
  }
  std::vector<std::int32_t> Sent() const {
    const TBlock& w = this->owner.written.at(0);
    return std::vector<std::int32_t>(w.mode, w.mode + 4);
  }
  std::vector<int> Checked() const { return CheckedIds(*this->Page(), ids); }
  // Fills channels from 0 up; a shorter list leaves the later channels as they were.
  void SetOwner(std::initializer_list<std::int32_t> values) {
    int ch = 0;
    for (std::int32_t v : values) this->owner.values.mode[ch++] = v;
  }

 private:
  platform::qt::WPARAM m_topic;

 protected:
  std::vector<int> ids;
};

class FilesOfTypePage : public TChoicePageTest<TFilesOfTypeExchange, COptsFilesOfType> {
 protected:
  FilesOfTypePage()
      : TChoicePageTest(OPTCAT_FILES_OF_TYPE, OptsPage::PAGE_FILES_OF_TYPE, OPTTOPIC_FILES_OF_TYPE,
                        {std::begin(kFileIds), std::end(kFileIds)}) {}
};

class FileSortingPage : public TChoicePageTest<TFileSortingExchange, COptsFileSorting> {
 protected:
  FileSortingPage()
      : TChoicePageTest(OPTCAT_FILE_SORTING, OptsPage::PAGE_FILE_SORTING, OPTTOPIC_FILE_SORTING,
                        {std::begin(kSortIds), std::end(kSortIds)}) {}
};

TEST_F(FilesOfTypePage, UnknownValuesShowAllFilesAndGoBackAsItOnlyWhenShown) {
  // Case "0 shown at opening": owner {0, 7, 2, 5} with no visits shows only channel 1, so its 0
  // goes back as 1 while the unshown 7 stays. In "7 shown, 0 not", channel 3's 0 and channel 4's
  // -3 are never shown and are sent unchanged.
  const std::vector<TChoiceCase> cases = {
      {"untouched, every channel shown", {1, 2, 3, 4}, {1, 2, 3}, {1472, 1473, 1474, 1475}, {1, 2, 3, 4}},
      {"untouched, nothing but channel 1 shown", {5, 2, 3, 4}, {}, {1476}, {5, 2, 3, 4}},
      {"0 and 7 never shown stay", {3, 0, 7, 5}, {}, {1474}, {3, 0, 7, 5}},
      {"0 shown at opening", {0, 7, 2, 5}, {}, {1472}, {1, 7, 2, 5}},
      {"0 and 7 shown", {3, 0, 7, 4}, {1, 2, 3}, {1474, 1472, 1472, 1475}, {3, 1, 1, 4}},
      {"7 shown, 0 not", {5, 7, 0, -3}, {1}, {1476, 1472}, {5, 1, 0, -3}},
  };
  RunCases(cases);
}

TEST_F(FileSortingPage, UnknownValuesShowNoSortingAndGoBackAsItOnlyWhenShown) {
  // Case "5 and -1 shown": owner {1, 5, -1, 2} with every channel visited sends {1, 0, 0, 2}. Both
  // unknown values go back as 0, and the known 1 and 2 stay.
  const std::vector<TChoiceCase> cases = {
      {"untouched, every channel shown", {2, 1, 0, 2}, {3, 1, 2}, {1625, 1625, 1624, 1623}, {2, 1, 0, 2}},
      {"5 never shown stays", {1, 5, 2, 9}, {}, {1624}, {1, 5, 2, 9}},
      {"5 shown at opening", {5, 2, 1, 0}, {}, {1623}, {0, 2, 1, 0}},
      {"5 and -1 shown", {1, 5, -1, 2}, {1, 2, 3}, {1624, 1623, 1623, 1625}, {1, 0, 0, 2}},
  };
  RunCases(cases);
}

TEST_F(FilesOfTypePage, AChannelsChoiceIsKeptAcrossSwitchesAndAllFourAreSent) {
  SetOwner({1, 2, 3, 4});
  COptsFilesOfType* page = Open();
  page->ChannelRadios()->Radio(1)->click();
  page->Choice(IDC_FILES_LAST_SELECTED)->click();
  page->ChannelRadios()->Radio(2)->click();
  // Channel 2 still shows the owner's value 3 because only channel 1 was changed.
  EXPECT_EQ(Checked(), std::vector<int>{IDC_FILES_GRAPHICS});
  page->Choice(IDC_FILES_AUDIO)->click();
  page->ChannelRadios()->Radio(1)->click();
  EXPECT_EQ(Checked(), std::vector<int>{IDC_FILES_LAST_SELECTED});
  page->ChannelRadios()->Radio(2)->click();
  EXPECT_EQ(Checked(), std::vector<int>{IDC_FILES_AUDIO});
  // OK on a channel whose choice was just changed takes it too.
  page->Choice(IDC_FILES_VIDEO)->click();
  sheet->AcceptSheet();
  ASSERT_EQ(owner.written.size(), 1u);
  // Trace: channel 1 took last-selected and is sent as 5, and channel 2 took video just before OK
  // and is sent as 2. Channels 0 and 3 were never changed and keep 1 and 4.
  EXPECT_EQ(Sent(), (std::vector<std::int32_t>{1, 5, 2, 4}));
}

TEST_F(FileSortingPage, AChannelsChoiceIsKeptAcrossSwitchesAndCancelSendsNothing) {
  SetOwner({0, 0, 1, 2});
  COptsFileSorting* page = Open();
  page->ChannelRadios()->Radio(1)->click();
  page->Choice(IDC_SORT_NATURAL)->click();
  page->ChannelRadios()->Radio(2)->click();
  page->ChannelRadios()->Radio(1)->click();
  EXPECT_EQ(Checked(), std::vector<int>{IDC_SORT_NATURAL});
  sheet->AcceptSheet();
  ASSERT_EQ(owner.written.size(), 1u);
  // Natural sorting set on channel 1 goes back as 2; the other three channels keep 0, 1 and 2.
  EXPECT_EQ(Sent(), (std::vector<std::int32_t>{0, 2, 1, 2}));

  // Opens the page again and changes a choice, then cancels the sheet.
  page = Open();
  page->Choice(IDC_SORT_TEXT)->click();
  sheet->reject();
  // After cancel the owner has recorded only the read from opening, and no write.
  EXPECT_EQ(owner.ops, std::vector<std::int32_t>{OPTS_XCHG_READ});
}

TEST_F(FilesOfTypePage, SilentOwnerAndReadOnlySheet) {
  ExpectSilentOwnerReported(COptsFilesOfType::kReadFailed, COptsFilesOfType::kWriteFailed);
  EXPECT_EQ(std::string(COptsFilesOfType::kReadFailed),
            "Configuration data for 'Files of type' option dialog are not available");
  EXPECT_EQ(std::string(COptsFilesOfType::kWriteFailed),
            "Configuration data for 'Files of type' option dialog can not be set");
  // A read-only sheet shows the page disabled and hands back what it read.
  SetOwner({4, 0, 5, 2});
  // Open(true) gives a read-only sheet; the owner values include 0 and 5, which the table cases
  // treat as unknown.
  COptsFilesOfType* page = Open(true);
  EXPECT_FALSE(page->isEnabled());
  sheet->AcceptSheet();
  // Even read-only, accept performs a write after the read, and the unknown values go back
  // untouched.
  EXPECT_EQ(owner.ops, (std::vector<std::int32_t>{OPTS_XCHG_READ, OPTS_XCHG_WRITE}));
  ASSERT_EQ(owner.written.size(), 1u);
  EXPECT_EQ(Sent(), (std::vector<std::int32_t>{4, 0, 5, 2}));
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(FileSortingPage, SilentOwnerAndReadOnlySheet) {
  ExpectSilentOwnerReported(COptsFileSorting::kReadFailed, COptsFileSorting::kWriteFailed);
  EXPECT_EQ(std::string(COptsFileSorting::kReadFailed),
            "Configuration data for 'File sorting' option dialog are not available");
  EXPECT_EQ(std::string(COptsFileSorting::kWriteFailed),
            "Configuration data for 'File sorting' option dialog can not be set");
  SetOwner({2, 2, 1, 0});
  COptsFileSorting* page = Open(true);
  EXPECT_FALSE(page->isEnabled());
  sheet->AcceptSheet();
  // As with files of type, the read-only sheet sends back exactly the four values it read.
  ASSERT_EQ(owner.written.size(), 1u);
  EXPECT_EQ(Sent(), (std::vector<std::int32_t>{2, 2, 1, 0}));
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(FilesOfTypePage, ShownSheetShowsEveryTextWhole) {
  COptsFilesOfType* page = OpenShown();
  ASSERT_NE(page, nullptr);
  // An empty list means every label and button text on the shown sheet fits whole.
  EXPECT_EQ(tovrin_test::TextsThatDoNotFit(sheet.get()), std::vector<std::string>{});
  // The shown sheet must stay within 1280 by 800.
  EXPECT_LE(sheet->width(), 1280);
  EXPECT_LE(sheet->height(), 800);
  sheet->hide();
}

TEST_F(FileSortingPage, ShownSheetShowsEveryTextWhole) {
  COptsFileSorting* page = OpenShown();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(tovrin_test::TextsThatDoNotFit(sheet.get()), std::vector<std::string>{});
  EXPECT_LE(sheet->width(), 1280);
  EXPECT_LE(sheet->height(), 800);
  sheet->hide();
}

}  // namespace
