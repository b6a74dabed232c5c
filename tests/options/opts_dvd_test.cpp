// The DVD pages on a test owner that plays DVDs in some channels: which
// channel they open on and which the channel menu offers, the streams and
// choices of the "DVD" page with its captions box, the rows, look and jumps
// of the navigation list (also after sorting), the menu buttons, the
// channel menu, and an owner with no DVD.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "io/dvd_records.h"
#include "options/opts_dvd.h"
#include "options/opts_dvd_exchange.h"
#include "options/zarn_options.h"
#include "platform/qt/app_messages.h"
#include "tests/options/options_test_support.h"

using namespace ZarnTypes;
using OptsDvd::COptsDvd;
using OptsDvd::COptsDvdNavigate;

namespace {

// What the owner saw of one exchange.
struct TSeen {
  platform::qt::WPARAM topic = 0;
  std::int32_t op = 0;
  std::int32_t code = 0;
  std::int32_t channel = 0;
  TDvdStreamList streams;
  TDvdPlayRequest play;
};

// A document whose channels may play DVDs: it picks the channel as the
// document does and answers the DVD commands from its own lists.
class TDvdOwner : public QWidget {
 public:
  TDvdOwner() : m_map(new platform::qt::TMessageMap(this)) {
    m_map->On(platform::qt::WM_APP_OPTS_CATEGORY, [this](platform::qt::WPARAM w, platform::qt::LPARAM l) {
      return Answer(w, *OptsBlockOf<TDvdExchange>(l));
    });
  }

  std::array<bool, 4> dvd{false, true, false, true};  // channels 2 and 4
  int navigationChannel = 3;
  bool answer = true;
  std::vector<std::int32_t> chapters{2, 0, 5};
  std::vector<TDvdStreamItem> subpictures{{-1, "Closed Captions"}, {0, "English"}, {1, "Subpicture track 2"}};
  TDvdStreamList subpictureState{3, 0, 1, 0, 0, nullptr};
  // The title the DVDs show (0: a menu): the audio and subpicture lists name
  // it, and a choice named with another title is refused, as the DVD
  // session does. Title 2 has a third audio stream.
  std::int16_t titleOnScreen = 1;
  // Choices are refused whatever title they name.
  bool refuseChoices = false;
  std::vector<TSeen> seen;

 private:
  platform::qt::LRESULT Answer(platform::qt::WPARAM topic, TDvdExchange& block) {
    TSeen s{topic, block.header.op, block.code, block.channel, {}, {}};
    if (block.request && block.code >= DVD_CMD_AUDIO_LIST && block.code <= DVD_CMD_SELECT_ANGLE)
      s.streams = *static_cast<TDvdStreamList*>(block.request);
    if (block.request && block.code == DVD_CMD_NAVIGATE)
      s.play = *static_cast<TDvdVolumeInfo*>(block.request)->play;
    seen.push_back(s);
    if (!answer) return 0;
    if (block.channel < 0 || block.channel > 3) {
      int chosen = -1;
      for (int ch = 0; ch < 4; ++ch) {
        block.sources[ch] = nullptr;
        block.present[ch] = dvd[static_cast<std::size_t>(ch)] ? 1 : 0;
        if (chosen < 0 && dvd[static_cast<std::size_t>(ch)]) chosen = ch;
      }
      if (dvd[static_cast<std::size_t>(navigationChannel)]) chosen = navigationChannel;
      if (chosen < 0) return 0;
      block.channel = chosen;
    } else if (!dvd[static_cast<std::size_t>(block.channel)]) {
      return 0;
    }
    switch (block.code) {
      case DVD_CMD_TITLE_LIST: {
        auto* volume = static_cast<TDvdVolumeInfo*>(block.request);
        volume->volumes = 1;
        volume->titleCount = static_cast<std::int32_t>(chapters.size());
        for (std::size_t t = 0; t < chapters.size(); ++t)
          volume->titles->push_back({static_cast<std::int32_t>(t + 1), chapters[t], 0, 1, 2, 3});
        break;
      }
      case DVD_CMD_NAVIGATE:
        // The title menu is not a place the DVD graph jumps to.
        if (static_cast<TDvdVolumeInfo*>(block.request)->play->kind == DVD_PLAY_TITLE_MENU) return 0;
        break;
      case DVD_CMD_AUDIO_LIST: {
        auto* list = static_cast<TDvdStreamList*>(block.request);
        list->count = 2;
        list->current = 1;
        list->title = titleOnScreen;
        list->items->push_back({0, "English"});
        // Channel 2's DVD has other languages than channel 4's.
        list->items->push_back({1, block.channel == 1 ? "Italiano" : "Deutsch"});
        if (titleOnScreen == 2) {
          list->count = 3;
          list->items->push_back({2, "Español"});
        }
        break;
      }
      case DVD_CMD_SUBPICTURE_LIST: {
        auto* list = static_cast<TDvdStreamList*>(block.request);
        std::vector<TDvdStreamItem>* items = list->items;
        *list = subpictureState;
        list->items = items;
        list->title = titleOnScreen;
        for (const TDvdStreamItem& item : subpictures) items->push_back(item);
        break;
      }
      case DVD_CMD_SELECT_AUDIO:
      case DVD_CMD_SUBPICTURE: {
        const auto* list = static_cast<const TDvdStreamList*>(block.request);
        if (refuseChoices || titleOnScreen == 0 || (list->title > 0 && list->title != titleOnScreen))
          return 0;
        break;
      }
      case DVD_CMD_ANGLE_LIST: break;
      default: break;
    }
    block.header.answered = 1;
    return 1;
  }

  platform::qt::TMessageMap* m_map;
};

class DvdPages : public tovrin_test::TRecordedMessagesTest {
 protected:
  template <class TPage>
  TPage* Open(std::int32_t category, OptsPage::TOptsPageKind kind) {
    owner.seen.clear();
    sheet = std::make_unique<ZarnOptions::CZarnOptions>("DVD", &owner, category);
    sheet->OnInitDialog();
    return static_cast<TPage*>(sheet->Page(kind));
  }
  COptsDvd* OpenDvd(std::int32_t category) { return Open<COptsDvd>(category, OptsPage::PAGE_DVD); }
  COptsDvdNavigate* OpenNavigate() {
    return Open<COptsDvdNavigate>(OPTCAT_DVD_NAVIGATE, OptsPage::PAGE_DVD_NAVIGATE);
  }

  // The list's items in the order shown.
  static std::vector<std::string> Column(const QTreeWidget* list, int column) {
    std::vector<std::string> out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      out.push_back(list->topLevelItem(i)->text(column).toStdString());
    return out;
  }
  static QTreeWidgetItem* ItemWithText(const QTreeWidget* list, const char* text) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->text(1) == QLatin1String(text)) return list->topLevelItem(i);
    return nullptr;
  }

  TDvdOwner owner;
  std::unique_ptr<ZarnOptions::CZarnOptions> sheet;
};

std::vector<bool> Offered(const OptsDvd::CDvdChannelButton* button) {
  std::vector<bool> out;
  for (int ch = 0; ch < 4; ++ch) out.push_back(button->ChannelAction(ch)->isEnabled());
  return out;
}

}  // namespace

TEST_F(DvdPages, OpenOnTheNavigationChannelAndGreyChannelsWithoutDvd) {
  struct Case {
    int navigationChannel;
    int expected;
  };
  // Navigation on channel 4; then on channel 1, which plays no DVD: the
  // first channel with one.
  for (const Case c : {Case{3, 3}, Case{0, 1}}) {
    SCOPED_TRACE(c.navigationChannel);
    owner.navigationChannel = c.navigationChannel;
    for (std::int32_t category : {OPTCAT_DVD_AUDIO, OPTCAT_DVD_CAPTION, OPTCAT_DVD_ANGLE}) {
      COptsDvd* page = OpenDvd(category);
      ASSERT_NE(page, nullptr);
      ASSERT_EQ(owner.seen.size(), 1u);
      EXPECT_EQ(owner.seen[0].channel, DVD_CHANNEL_ANY);
      EXPECT_EQ(owner.seen[0].op, OPTS_DVD_READ);
      EXPECT_EQ(page->CurrentChannel(), c.expected);
      EXPECT_EQ(page->m_pChannel->text().toStdString(), "Channel " + std::to_string(c.expected + 1));
      EXPECT_EQ(Offered(page->m_pChannel), (std::vector<bool>{false, true, false, true}));
    }
    COptsDvdNavigate* navigate = OpenNavigate();
    ASSERT_NE(navigate, nullptr);
    EXPECT_EQ(navigate->CurrentChannel(), c.expected);
    EXPECT_EQ(Offered(navigate->m_pChannel), (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(navigate->m_pList->headerItem()->text(1).toStdString(),
              "  DVD destination, Channel " + std::to_string(c.expected + 1));
  }
  EXPECT_EQ(sheet->windowTitle().toStdString(), "DVD");
}

TEST_F(DvdPages, EachChoiceReadsAndWritesItsOwnStreams) {
  struct Case {
    std::int32_t category;
    const char* prompt;
    platform::qt::WPARAM topic;
    std::int32_t readCode, writeCode;
    bool enableShown;
  };
  const Case cases[] = {
      {OPTCAT_DVD_AUDIO, "Select audio track", OPTTOPIC_DVD_AUDIO, 11, 14, false},
      {OPTCAT_DVD_CAPTION, "Select captions / subpicture stream", OPTTOPIC_DVD_CAPTION, 12, 15, true},
      {OPTCAT_DVD_ANGLE, "Select camera angle", OPTTOPIC_DVD_ANGLE, 13, 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    COptsDvd* page = OpenDvd(c.category);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->m_pPrompt->text().toStdString(), c.prompt);
    EXPECT_EQ(page->m_pEnable->isVisibleTo(page), c.enableShown);
    ASSERT_EQ(owner.seen.size(), 1u);
    EXPECT_EQ(owner.seen[0].topic, c.topic);
    EXPECT_EQ(owner.seen[0].code, c.readCode);
  }
  // The audio page selects the current track and sends the one chosen.
  COptsDvd* audio = OpenDvd(OPTCAT_DVD_AUDIO);
  ASSERT_EQ(audio->m_pStreams->count(), 2);
  EXPECT_EQ(audio->m_pStreams->itemText(1).toStdString(), "Deutsch");
  EXPECT_EQ(audio->m_pStreams->currentIndex(), 1);
  audio->m_pStreams->setCurrentIndex(0);
  sheet->AcceptSheet();
  ASSERT_EQ(owner.seen.size(), 2u);
  const TSeen& sent = owner.seen[1];
  EXPECT_EQ(sent.topic, static_cast<platform::qt::WPARAM>(OPTTOPIC_DVD_NAVIGATE));
  EXPECT_EQ(sent.op, OPTS_DVD_COMMAND);
  EXPECT_EQ(sent.code, DVD_CMD_SELECT_AUDIO);
  EXPECT_EQ(sent.channel, 3);
  EXPECT_EQ(sent.streams.current, 0);
  EXPECT_TRUE(sink.Texts().empty());
}

// A choice made while the title its list was read in has ended (or a title
// began where the list was read in a menu) is refused: the page says why,
// reads the list again and shows it, and the sheet stays open for a new
// choice, which names the new list's title. A choice refused in the same
// title is a plain failure, and the sheet closes.
TEST_F(DvdPages, AChoiceAfterTheTitleChangedSaysWhyAndShowsTheNewList) {
  struct Case {
    const char* name;
    std::int32_t category;
    std::int16_t listedIn, nowOnScreen;
    bool refuse;
    const char* text;
    std::vector<std::string> listAfter;
    bool stays;
  };
  const std::vector<std::string> audio1{"English", "Deutsch"};
  const std::vector<std::string> audio2{"English", "Deutsch", "Español"};
  const std::vector<std::string> captions{"Closed Captions", "English", "Subpicture track 2"};
  const Case cases[] = {
      {"audio, title 1 ended in title 2", OPTCAT_DVD_AUDIO, 1, 2, false, OptsDvd::kTitleEnded, audio2, true},
      {"audio, title 2 ended in a menu", OPTCAT_DVD_AUDIO, 2, 0, false, OptsDvd::kTitleEnded, audio1, true},
      {"captions, title 1 ended in a menu", OPTCAT_DVD_CAPTION, 1, 0, false, OptsDvd::kTitleEnded, captions,
       true},
      {"audio, a title began after the menu", OPTCAT_DVD_AUDIO, 0, 2, true, OptsDvd::kTitleBegun, audio2,
       true},
      {"audio, refused in the same title", OPTCAT_DVD_AUDIO, 1, 1, true, OptsDvd::kOperationFailed, audio1,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink.Clear();
    owner.refuseChoices = false;
    owner.titleOnScreen = c.listedIn;
    COptsDvd* page = OpenDvd(c.category);
    ASSERT_NE(page, nullptr);
    const std::int32_t readCode =
        c.category == OPTCAT_DVD_AUDIO ? DVD_CMD_AUDIO_LIST : DVD_CMD_SUBPICTURE_LIST;
    const std::int32_t writeCode = c.category == OPTCAT_DVD_AUDIO ? DVD_CMD_SELECT_AUDIO : DVD_CMD_SUBPICTURE;
    page->m_pStreams->setCurrentIndex(1);
    owner.titleOnScreen = c.nowOnScreen;
    owner.refuseChoices = c.refuse;
    bool accepted = false;
    QObject::connect(sheet.get(), &QDialog::accepted, sheet.get(), [&accepted] { accepted = true; });
    sheet->AcceptSheet();
    EXPECT_EQ(sink.Texts(), std::vector<std::string>{c.text});
    EXPECT_EQ(accepted, !c.stays);
    // The choice named the title it was made in; then the list was read
    // again from the page's channel.
    ASSERT_EQ(owner.seen.size(), 3u);
    EXPECT_EQ(owner.seen[1].code, writeCode);
    EXPECT_EQ(owner.seen[1].streams.title, c.listedIn);
    EXPECT_EQ(owner.seen[2].code, readCode);
    EXPECT_EQ(owner.seen[2].op, OPTS_DVD_READ);
    EXPECT_EQ(owner.seen[2].channel, 3);
    if (!c.stays) continue;
    std::vector<std::string> shown;
    for (int i = 0; i < page->m_pStreams->count(); ++i)
      shown.push_back(page->m_pStreams->itemText(i).toStdString());
    EXPECT_EQ(shown, c.listAfter);
    // Chosen again: taken, and the sheet closes.
    if (c.nowOnScreen == 0) owner.titleOnScreen = 1;  // a title plays again
    owner.refuseChoices = false;
    page->m_pStreams->setCurrentIndex(page->m_pStreams->count() - 1);
    sink.Clear();
    sheet->AcceptSheet();
    EXPECT_TRUE(sink.Texts().empty());
    EXPECT_TRUE(accepted);
    ASSERT_EQ(owner.seen.size(), 4u);
    EXPECT_EQ(owner.seen[3].code, writeCode);
    EXPECT_EQ(owner.seen[3].streams.title, c.nowOnScreen);
    EXPECT_EQ(owner.seen[3].streams.current,
              page->m_pStreams->itemData(page->m_pStreams->count() - 1).toInt());
  }
}

TEST_F(DvdPages, TheEnableBoxSwitchesCaptionsOrTheSubpictureDisplay) {
  // The box shows the captions state while captions are current, else the
  // sub-picture display.
  owner.subpictureState = TDvdStreamList{3, -1, 0, 1, 0, nullptr};
  COptsDvd* page = OpenDvd(OPTCAT_DVD_CAPTION);
  EXPECT_EQ(page->m_pStreams->currentText().toStdString(), "Closed Captions");
  EXPECT_TRUE(page->m_pEnable->isChecked());
  owner.subpictureState = TDvdStreamList{3, 1, 0, 1, 0, nullptr};
  page = OpenDvd(OPTCAT_DVD_CAPTION);
  EXPECT_EQ(page->m_pStreams->currentText().toStdString(), "Subpicture track 2");
  EXPECT_FALSE(page->m_pEnable->isChecked());

  struct Case {
    const char* stream;
    bool enable;
    std::int32_t current;
    std::uint8_t shown, captionsOn;
  };
  const Case cases[] = {
      {"Closed Captions", true, -1, 0, 1},
      {"Closed Captions", false, -1, 0, 0},
      {"English", true, 0, 1, 0},
      {"Subpicture track 2", false, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stream) + (c.enable ? " on" : " off"));
    page = OpenDvd(OPTCAT_DVD_CAPTION);
    page->m_pStreams->setCurrentIndex(page->m_pStreams->findText(c.stream));
    page->m_pEnable->setChecked(c.enable);
    sheet->AcceptSheet();
    ASSERT_EQ(owner.seen.size(), 2u);
    EXPECT_EQ(owner.seen[1].code, DVD_CMD_SUBPICTURE);
    EXPECT_EQ(owner.seen[1].streams.current, c.current);
    EXPECT_EQ(owner.seen[1].streams.shown, c.shown);
    EXPECT_EQ(owner.seen[1].streams.captionsOn, c.captionsOn);
  }
}

TEST_F(DvdPages, TheNavigationListHoldsMenusTitlesAndChapters) {
  // Three titles of 2, 0 and 5 chapters: 2 + 3 + 7 rows.
  COptsDvdNavigate* page = OpenNavigate();
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(owner.seen.size(), 1u);
  EXPECT_EQ(owner.seen[0].code, DVD_CMD_TITLE_LIST);
  EXPECT_EQ(owner.seen[0].topic, static_cast<platform::qt::WPARAM>(OPTTOPIC_DVD_NAVIGATE));
  const std::vector<std::string> texts{"Title menu",
                                       "Root menu",
                                       "Title 1    Chapters 2",
                                       "    Chapter 1",
                                       "    Chapter 2",
                                       "Title 2    Chapters 0",
                                       "Title 3    Chapters 5",
                                       "    Chapter 1",
                                       "    Chapter 2",
                                       "    Chapter 3",
                                       "    Chapter 4",
                                       "    Chapter 5"};
  EXPECT_EQ(Column(page->m_pList, 1), texts);
  std::vector<std::string> numbers;
  for (int i = 0; i < 12; ++i) numbers.push_back(std::to_string(i));
  EXPECT_EQ(Column(page->m_pList, 0), numbers);
  ASSERT_EQ(page->Rows().size(), 12u);
  EXPECT_EQ(page->Rows()[5].kind, DVD_PLAY_TITLE);
  EXPECT_EQ(page->Rows()[5].title, 2);
  EXPECT_EQ(page->Rows()[5].chapter, 1);
  EXPECT_EQ(page->Rows()[11].kind, DVD_PLAY_CHAPTER);
  EXPECT_EQ(page->Rows()[11].title, 3);
  EXPECT_EQ(page->Rows()[11].chapter, 5);

  // Menus, titles, odd and even chapters each have their colours; menus and
  // titles are bold.
  struct Look {
    int row;
    QColor text, back;
    bool bold;
  };
  const Look looks[] = {
      {0, QColor(128, 37, 0), QColor(196, 240, 254), true},
      {1, QColor(128, 37, 0), QColor(196, 240, 254), true},
      {2, QColor(Qt::black), QColor(233, 221, 229), true},
      {3, QColor(Qt::black), QColor(196, 240, 254), false},
      {4, QColor(128, 37, 0), QColor(253, 241, 249), false},
  };
  for (const Look& look : looks) {
    SCOPED_TRACE(look.row);
    const QTreeWidgetItem* item = page->m_pList->topLevelItem(look.row);
    for (int column = 0; column < 2; ++column) {
      EXPECT_EQ(item->foreground(column).color(), look.text);
      EXPECT_EQ(item->background(column).color(), look.back);
      EXPECT_EQ(item->font(column).bold(), look.bold);
    }
  }
}

TEST_F(DvdPages, NavigationJumpsToTheChosenRowWhereverSortingPutIt) {
  COptsDvdNavigate* page = OpenNavigate();
  ASSERT_NE(page, nullptr);
  // No row chosen: the sheet's OK sends nothing.
  sheet->AcceptSheet();
  EXPECT_EQ(owner.seen.size(), 1u);

  page = OpenNavigate();
  page->m_pList->sortByColumn(0, Qt::DescendingOrder);
  EXPECT_EQ(page->m_pList->topLevelItem(0)->text(0).toStdString(), "11");
  struct Case {
    const char* text;
    int occurrence;  // which of the rows with this text
    TDvdPlayRequest play;
  };
  // Listed descending, the first "    Chapter 2" is title 3's.
  const Case cases[] = {
      {"    Chapter 2", 0, {DVD_PLAY_CHAPTER, 3, 2}},
      {"Title 1    Chapters 2", 0, {DVD_PLAY_TITLE, 1, 1}},
      {"Root menu", 0, {DVD_PLAY_ROOT_MENU, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QTreeWidgetItem* item = ItemWithText(page->m_pList, c.text);
    ASSERT_NE(item, nullptr);
    page->m_pList->setCurrentItem(item);
    owner.seen.clear();
    // An activated item jumps as the sheet's OK does.
    emit page->m_pList->itemActivated(item, 0);
    ASSERT_EQ(owner.seen.size(), 1u);
    const TSeen& sent = owner.seen[0];
    EXPECT_EQ(sent.code, DVD_CMD_NAVIGATE);
    EXPECT_EQ(sent.op, OPTS_DVD_COMMAND);
    EXPECT_EQ(sent.channel, 3);
    EXPECT_EQ(sent.play.kind, c.play.kind);
    EXPECT_EQ(sent.play.title, c.play.title);
    EXPECT_EQ(sent.play.chapter, c.play.chapter);
  }
  EXPECT_TRUE(sink.Texts().empty());
  // The title menu is not carried out, and the page says so.
  page->m_pList->setCurrentItem(ItemWithText(page->m_pList, "Title menu"));
  page->OnOK();
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{"Operation failed."});
}

TEST_F(DvdPages, TheFiveButtonsMoveThroughAndActivateTheMenu) {
  COptsDvdNavigate* page = OpenNavigate();
  ASSERT_NE(page, nullptr);
  const std::pair<QPushButton*, std::int32_t> buttons[] = {{page->m_pUp, 17},
                                                           {page->m_pDown, 18},
                                                           {page->m_pLeft, 19},
                                                           {page->m_pRight, 20},
                                                           {page->m_pActivate, 21}};
  for (const auto& [button, code] : buttons) {
    SCOPED_TRACE(code);
    owner.seen.clear();
    button->click();
    ASSERT_EQ(owner.seen.size(), 1u);
    EXPECT_EQ(owner.seen[0].code, code);
    EXPECT_EQ(owner.seen[0].op, OPTS_DVD_COMMAND);
    EXPECT_EQ(owner.seen[0].channel, 3);
    EXPECT_EQ(owner.seen[0].topic, static_cast<platform::qt::WPARAM>(OPTTOPIC_DVD_NAVIGATE));
  }
  EXPECT_EQ(page->m_pUp->text().toStdString(), "^");
  EXPECT_EQ(page->m_pActivate->text().toStdString(), "OK");
  EXPECT_TRUE(sink.Texts().empty());
  // The DVD stopped meanwhile.
  owner.dvd[3] = false;
  page->m_pDown->click();
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{"Operation failed."});
}

TEST_F(DvdPages, TheChannelMenuReadsThatChannelsDvd) {
  COptsDvd* audio = OpenDvd(OPTCAT_DVD_AUDIO);
  owner.seen.clear();
  audio->m_pChannel->ChannelAction(1)->trigger();
  ASSERT_EQ(owner.seen.size(), 1u);
  EXPECT_EQ(owner.seen[0].channel, 1);
  EXPECT_EQ(owner.seen[0].code, DVD_CMD_AUDIO_LIST);
  EXPECT_EQ(audio->CurrentChannel(), 1);
  EXPECT_EQ(audio->m_pChannel->text().toStdString(), "Channel 2");
  ASSERT_EQ(audio->m_pStreams->count(), 2);
  EXPECT_EQ(audio->m_pStreams->itemText(1).toStdString(), "Italiano");
  sheet->AcceptSheet();
  EXPECT_EQ(owner.seen.back().channel, 1);

  owner.chapters = {1};
  COptsDvdNavigate* navigate = OpenNavigate();
  navigate->m_pChannel->ChannelAction(1)->trigger();
  EXPECT_EQ(owner.seen.back().channel, 1);
  EXPECT_EQ(navigate->m_pList->headerItem()->text(1).toStdString(), "  DVD destination, Channel 2");
  EXPECT_EQ(Column(navigate->m_pList, 1),
            (std::vector<std::string>{"Title menu", "Root menu", "Title 1    Chapters 1", "    Chapter 1"}));
}

TEST_F(DvdPages, WithoutAPlayingDvdTheSheetClosesAsCancelled) {
  owner.dvd = {false, false, false, false};
  for (std::int32_t category : {OPTCAT_DVD_AUDIO, OPTCAT_DVD_NAVIGATE}) {
    SCOPED_TRACE(category);
    sink.Clear();
    OptsPage::COptsPage* page = category == OPTCAT_DVD_NAVIGATE
                                    ? static_cast<OptsPage::COptsPage*>(OpenNavigate())
                                    : OpenDvd(category);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->InitResult());
    EXPECT_EQ(sink.Texts(),
              std::vector<std::string>{"Configuration data for DVD media source is not available."});
    bool rejected = false;
    QObject::connect(sheet.get(), &QDialog::rejected, sheet.get(), [&rejected] { rejected = true; });
    QApplication::processEvents();
    EXPECT_TRUE(rejected);
    sheet->AcceptSheet();
    EXPECT_EQ(owner.seen.size(), 1u);
  }
  // A page of another category sends nothing and ends its sheet.
  COptsDvd stray;
  stray.SetOwner(&owner);
  stray.SetCategory(OPTCAT_JPEG);
  owner.seen.clear();
  stray.Initialize();
  EXPECT_FALSE(stray.InitResult());
  EXPECT_TRUE(owner.seen.empty());
}

// Both pages fit their sheet at its own size, as each command opens them
// (audio, caption, angle, navigate): nothing clipped, every control in
// view (pictures with TOVRIN_SHOT_DIR set).
TEST_F(DvdPages, BothPagesFitTheirSheet) {
  for (std::int32_t category :
       {OPTCAT_DVD_AUDIO, OPTCAT_DVD_CAPTION, OPTCAT_DVD_ANGLE, OPTCAT_DVD_NAVIGATE}) {
    SCOPED_TRACE(category);
    owner.seen.clear();
    sheet = std::make_unique<ZarnOptions::CZarnOptions>("DVD", &owner, category);
    sheet->show();
    sheet->resize(sheet->sizeHint());
    QApplication::processEvents();
    sheet->OnInitDialog();
    QApplication::processEvents();
    EXPECT_LE(sheet->width(), 1280);
    EXPECT_LE(sheet->height(), 800);
    // No empty band where a control the page does not show would be: the
    // sheet is no taller than the page as shown needs.
    EXPECT_LE(sheet->height(), sheet->sizeHint().height());
    const QWidget* page =
        sheet->Page(category == OPTCAT_DVD_NAVIGATE ? OptsPage::PAGE_DVD_NAVIGATE : OptsPage::PAGE_DVD);
    ASSERT_NE(page, nullptr);
    for (const QWidget* child : page->findChildren<QWidget*>()) {
      if (!child->isVisibleTo(page) || child->objectName().isEmpty()) continue;
      SCOPED_TRACE(child->objectName().toStdString());
      QString text;
      if (const auto* label = qobject_cast<const QLabel*>(child)) text = label->text();
      if (const auto* button = qobject_cast<const QAbstractButton*>(child)) text = button->text();
      EXPECT_GE(child->width(), child->fontMetrics().horizontalAdvance(text));
      const QRect inPage(child->mapTo(page, QPoint(0, 0)), child->size());
      EXPECT_TRUE(page->rect().contains(inPage));
    }
    if (const char* folder = std::getenv("TOVRIN_SHOT_DIR")) {
      EXPECT_TRUE(sheet->grab().save(
          QString::fromLocal8Bit(folder) + QStringLiteral("/dvd-%1.png").arg(category), "PNG"));
    }
  }
}
