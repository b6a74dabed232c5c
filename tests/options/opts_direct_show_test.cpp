// The "Graph" page on a test owner: the items listed per channel from the
// availability bytes, the channel switch, "Options..." (nothing on an
// empty list, the request sent, an unanswered request, a DVD attribute
// text), the silent owner and a read-only page.
#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include <cstdint>
#include <string>
#include <vector>

#include "media/device_kinds.h"
#include "options/channel_radios.h"
#include "options/opts_direct_show.h"
#include "options/opts_direct_show_exchange.h"
#include "platform/qt/app_messages.h"
#include "tests/options/options_test_support.h"

using namespace ZarnTypes;
using OptsDirectShow::COptsDirectShow;

namespace {

// A controller pane answering the page's reads, writes and item requests.
class TGraphOwner : public QWidget {
 public:
  // Every exchange is recorded in seen before answer is checked, so unanswered requests are
  // counted too. A read gets the identifier string (also used as the title), pointers to the four
  // sources and a copy of the 4×12 availability bytes. An item request is refused while
  // answerItems is false; otherwise the text is filled only when the page passed a place for it.
  TGraphOwner() : m_map(new platform::qt::TMessageMap(this)) {
    m_map->On(platform::qt::WM_APP_OPTS_CATEGORY, [this](platform::qt::WPARAM w, platform::qt::LPARAM l) {
      auto& block = *OptsBlockOf<TDirectShowExchange>(l);
      seen.push_back(
          {w, block.header.op, block.itemCode, block.channel, block.parent, block.text != nullptr});
      if (!answer) return platform::qt::LRESULT{0};
      if (block.header.op == OPTS_XCHG_READ) {
        block.identifier = &identifier;
        block.title = &identifier;
        for (int ch = 0; ch < 4; ++ch) block.sources[ch] = &sources[ch];
        for (int ch = 0; ch < 4; ++ch)
          for (int b = 0; b < 12; ++b) block.available[ch][b] = available[ch][b];
      } else if (block.header.op == OPTS_XCHG_APPLY) {
        if (!answerItems) return platform::qt::LRESULT{0};
        if (block.text) *block.text = "Audio: AC3, 2 channels, English";
      }
      // Only an answered exchange is marked and returns 1. Both refusals above return 0 and leave
      // the block unmarked.
      block.header.answered = 1;
      return platform::qt::LRESULT{1};
    });
  }
  struct TSeen {
    platform::qt::WPARAM topic;
    std::int32_t op, code, channel;
    QWidget* parent;
    bool hasText;
  };
  bool answer = true;
  bool answerItems = true;
  std::string identifier = "Media document 1";
  // A nonzero available[ch][b] makes item b available on channel ch; every entry starts at 0.
  std::uint8_t available[4][12] = {};
  // The read hands out pointers to these, so they must live as long as the owner.
  TMediaSource sources[4];
  std::vector<TSeen> seen;

 private:
  platform::qt::TMessageMap* m_map;
};

std::vector<std::string> Items(const QComboBox* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count(); ++i) out.push_back(list->itemText(i).toStdString());
  return out;
}

class GraphPage : public tovrin_test::TRecordedMessagesTest {
 protected:
  // Building a new sheet destroys the earlier one and its pages. seen is cleared first, so it
  // holds only the new sheet's exchanges, starting with the read that OnInitDialog sends.
  COptsDirectShow* Open() {
    owner.seen.clear();
    sheet = std::make_unique<ZarnOptions::CZarnOptions>("Graph", &owner, OPTCAT_GRAPH);
    sheet->OnInitDialog();
    return static_cast<COptsDirectShow*>(sheet->Page(OptsPage::PAGE_DIRECTSHOW));
  }
  TGraphOwner owner;
  std::unique_ptr<ZarnOptions::CZarnOptions> sheet;
};

}  // namespace

TEST_F(GraphPage, TheListFollowsTheAvailableItemsInCodeOrder) {
  struct Case {
    std::vector<int> bytes;
    std::vector<std::string> items;
  };
  // The bytes may be set in any order, but the list follows the items' codes. Bytes {5, 2} still
  // list audio capture before cross bar 0. An empty set gives an empty list with no current entry.
  const Case cases[] = {
      {{}, {}},
      // A webcam stopped: capture elements, format, inputs, tuner.
      {{0, 1, 2, 3, 4, 5},
       {"Audio device capture filter", "Video device capture filter", "Capture pin of video device filter",
        "Cross bar 1", "Cross bar 0", "TV Tuner settings"}},
      // A playing DVD: the six DVD items after what capture items there are.
      {{11, 10, 9, 8, 7, 6, 0},
       {"Video device capture filter", "Video renderer filter", "DVD Control", "DVD audio attributes",
        "DVD video attributes", "DVD sub-picture attributes", "DVD text info"}},
      {{5, 2}, {"Audio device capture filter", "Cross bar 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items.size());
    // The cases share one owner, so every channel's bytes are cleared before this case sets its
    // own on channel 0.
    for (auto& channel : owner.available)
      for (auto& b : channel) b = 0;
    for (int b : c.bytes) owner.available[0][b] = 1;
    COptsDirectShow* page = Open();
    ASSERT_NE(page, nullptr);
    // Opening sends only the read, under the DirectShow topic, and the page starts on channel 0.
    ASSERT_EQ(owner.seen.size(), 1u);
    EXPECT_EQ(owner.seen[0].topic, static_cast<platform::qt::WPARAM>(OPTTOPIC_DIRECTSHOW));
    EXPECT_EQ(page->CurrentChannel(), 0);
    EXPECT_TRUE(page->m_pChannels->Radio(0)->isChecked());
    EXPECT_EQ(Items(page->m_pItems), c.items);
    EXPECT_EQ(page->m_pItems->currentIndex(), c.items.empty() ? -1 : 0);
  }
  EXPECT_EQ(sheet->Page(OptsPage::PAGE_DIRECTSHOW)->Label().toStdString(), "Graph");
}

TEST_F(GraphPage, SwitchingChannelsRebuildsTheListWithTheFirstEntrySelected) {
  owner.available[0][0] = owner.available[0][1] = 1;
  owner.available[2][6] = owner.available[2][7] = owner.available[2][8] = 1;
  COptsDirectShow* page = Open();
  // Index 1 is chosen first to show that switching channels resets the choice to the first entry.
  page->m_pItems->setCurrentIndex(1);
  page->m_pChannels->Select(2);
  EXPECT_EQ(page->CurrentChannel(), 2);
  EXPECT_EQ(Items(page->m_pItems),
            (std::vector<std::string>{"Video renderer filter", "DVD Control", "DVD audio attributes"}));
  EXPECT_EQ(page->m_pItems->currentIndex(), 0);
  page->m_pItems->setCurrentIndex(2);
  page->m_pChannels->Select(0);
  EXPECT_EQ(page->m_pItems->currentIndex(), 0);
  EXPECT_EQ(page->m_pDocument->text().toStdString().find("Media document 1") != std::string::npos, true);
  // A channel without items: "Options..." sends nothing.
  page->m_pChannels->Select(1);
  EXPECT_EQ(page->m_pItems->count(), 0);
  EXPECT_FALSE(page->m_pOptions->isEnabled());
  owner.seen.clear();
  // OnOptions is called directly, not through the disabled button, and still sends nothing.
  page->OnOptions();
  EXPECT_TRUE(owner.seen.empty());
  page->m_pOptions->click();
  EXPECT_TRUE(owner.seen.empty());
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(GraphPage, OptionsAsksTheOwnerAndShowsWhatComesBack) {
  owner.available[3][0] = 1;  // video capture
  owner.available[3][8] = 1;  // DVD audio attributes
  COptsDirectShow* page = Open();
  page->m_pChannels->Select(3);
  owner.seen.clear();
  // The first item, video capture, is current. The request carries its code, the channel, the page
  // as parent and a place for text. The owner fills that text, yet for this item the page shows
  // nothing.
  page->m_pOptions->click();
  ASSERT_EQ(owner.seen.size(), 1u);
  EXPECT_EQ(owner.seen[0].op, OPTS_XCHG_APPLY);
  EXPECT_EQ(owner.seen[0].code, GRAPH_ITEM_VIDEO_CAPTURE);
  EXPECT_EQ(owner.seen[0].channel, 3);
  EXPECT_EQ(owner.seen[0].parent, page);
  EXPECT_TRUE(owner.seen[0].hasText);
  // A settings dialog was shown by the owner: nothing more here.
  EXPECT_TRUE(sink.Texts().empty());

  // The second item, DVD audio attributes, shows the owner's text in a message captioned DVD
  // attributes.
  page->m_pItems->setCurrentIndex(1);
  page->m_pOptions->click();
  ASSERT_EQ(sink.Messages().size(), 1u);
  EXPECT_EQ(sink.Messages()[0].text, "Audio: AC3, 2 channels, English");
  EXPECT_EQ(sink.Messages()[0].caption, "DVD attributes");
  sink.Clear();

  // Not carried out: said once.
  owner.answerItems = false;
  // An unanswered request gives exactly one message.
  page->m_pOptions->click();
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{"Cannot receive options for selected item."});
}

TEST_F(GraphPage, SilentOwnerAndReadOnlyPage) {
  // With a silent owner the read fails and is reported. The sheet's OK then sends no write, since
  // seen still holds only the read, and it reports that the data can not be set.
  owner.answer = false;
  COptsDirectShow* page = Open();
  EXPECT_TRUE(page->ReadFailed());
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{"Configuration data are not available"});
  sheet->AcceptSheet();
  EXPECT_EQ(owner.seen.size(), 1u);
  EXPECT_EQ(sink.Texts().back(), "Configuration data can not be set");
  sink.Clear();
  owner.answer = true;
  // An answered write changes nothing and reports nothing.
  Open();
  sheet->AcceptSheet();
  ASSERT_EQ(owner.seen.size(), 2u);
  EXPECT_EQ(owner.seen[1].op, OPTS_XCHG_WRITE);
  EXPECT_TRUE(sink.Texts().empty());
  // With the page's read-only flag set: disabled, OK sends nothing.
  COptsDirectShow alone;
  alone.SetOwner(&owner);
  alone.SetReadOnly(true);
  owner.seen.clear();
  alone.Initialize();
  EXPECT_FALSE(alone.isEnabled());
  alone.OnOK();
  EXPECT_EQ(owner.seen.size(), 1u);
}

// A channel's description shows whole: a capture device's, the longest the
// page writes (type, device category, title and path), needs no scrolling.
TEST_F(GraphPage, AChannelsDescriptionShowsEveryLineWithoutScrolling) {
  // Only channel 0's source is filled, and the page opens on channel 0, so that description is the
  // one measured.
  TMediaSource& camera = owner.sources[0];
  camera.bOpen = TRUE_;
  camera.eStreamType = ST_SYSTEM_DEVICE;
  camera.nDeviceCategory = SDC_VIDEO_INPUT;
  camera.nDeviceKind = SDC_WEBCAM;
  camera.sDisplayName = "Virtual Camera";
  camera.sPath = "/dev/video0";
  COptsDirectShow* page = Open();
  // The sheet is shown and events are processed so the text box has its real size before its
  // scroll ranges are read. A scroll maximum of 0 means every line fits.
  sheet->show();
  QApplication::processEvents();
  QPlainTextEdit* text = page->findChild<QPlainTextEdit*>("IDC_1046");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->document()->blockCount(), 4) << text->toPlainText().toStdString();
  EXPECT_EQ(text->verticalScrollBar()->maximum(), 0) << text->toPlainText().toStdString();
  EXPECT_EQ(text->horizontalScrollBar()->maximum(), 0) << text->toPlainText().toStdString();
  sheet->hide();
}
