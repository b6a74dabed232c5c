/*
 * Tests the video options page and the reference-frames page against a test owner that answers
 * read and write exchanges and records each write in owner.written and each operation in
 * owner.ops. Every test follows one order: set the owner's values, build the page, call SetOwner,
 * call Initialize (which reads), drive the widgets, call OnOK, then check what was written and
 * what messages the fixture's sink recorded. The video tests cover how the rate box, track bar and
 * period field keep each other in step, with the rate and period each 1000 divided by the other.
 * They also cover an out-of-list sync mode, read-only mode, unanswered exchanges and a locked
 * owner. The reference-frames tests cover which channels the page edits and how it refuses
 * non-numeric input.
 */
#include "options/opts_video.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <vector>

#include "options/opts_reference_frames.h"
#include "options/zarn_options.h"
#include "tests/options/options_test_support.h"
#include "tests/support/message_fixture.h"

using namespace OptsVideo;
using namespace OptsReferenceFrames;
using namespace ZarnTypes;
using tovrin_test::TTestOwner;

// Both use truncating division into 1000. For example, 1000/33 = 30.3 gives rate 30 and 1000/30 =
// 33.3 gives period 33. A period above 1000 gives rate 0, and zero or negative inputs give 0
// rather than a division by zero.
TEST(VideoPageRate, RateAndPeriodAreEachOthersTruncatedQuotient) {
  EXPECT_EQ(RateOfPeriod(33), 30);
  EXPECT_EQ(RateOfPeriod(40), 25);
  EXPECT_EQ(RateOfPeriod(1000), 1);
  EXPECT_EQ(RateOfPeriod(1001), 0);
  EXPECT_EQ(RateOfPeriod(0), 0);
  EXPECT_EQ(RateOfPeriod(-5), 0);
  EXPECT_EQ(PeriodOfRate(30), 33);
  EXPECT_EQ(PeriodOfRate(200), 5);
  EXPECT_EQ(PeriodOfRate(1), 1000);
  EXPECT_EQ(PeriodOfRate(0), 0);
}

class VideoPage : public tovrin_test::TRecordedMessagesTest {
 protected:
  TTestOwner<TVideoExchange> owner{platform::qt::WM_APP_OPTS_VIDEO};
  // A period of 33 makes the page open at rate 30, the starting point every video test relies on.
  void SetUp() override {
    owner.values.period = 33;
    owner.values.syncMode = CHANNEL_SYNC_BY_FRAMES;
    owner.values.frameInfo = 1;
    owner.values.fileNameInfo = 0;
  }
};

TEST_F(VideoPage, ShowsTheOwnersPeriodAsARateAndWritesBackWhatTheTrackBarChose) {
  COptsVideo page;
  page.SetOwner(&owner);
  page.Initialize();
  ASSERT_TRUE(page.InitResult());
  EXPECT_EQ(page.RateEdit()->value(), 30);
  EXPECT_EQ(page.RateTrackBar()->value(), 30);
  EXPECT_EQ(page.PeriodEdit()->text().toStdString(), "33");
  EXPECT_TRUE(page.SyncButton(CHANNEL_SYNC_BY_FRAMES)->isChecked());
  // With sync by frames read, the other two sync buttons are disabled, and so is the file-name
  // box.
  EXPECT_FALSE(page.SyncButton(CHANNEL_SYNC_BY_TIME)->isEnabled());
  EXPECT_FALSE(page.SyncButton(CHANNEL_SYNC_NONE)->isEnabled());
  EXPECT_TRUE(page.FrameInfoBox()->isChecked());
  EXPECT_FALSE(page.FileNameInfoBox()->isEnabled());

  // Moving the track bar to 200 sets the period to 1000/200 = 5 and moves the rate box with it.
  // Moving it to 1 gives a period of 1000.
  page.TrackTo(200);
  EXPECT_EQ(page.PeriodEdit()->text().toStdString(), "5");
  EXPECT_EQ(page.RateEdit()->value(), 200);
  page.TrackTo(1);
  EXPECT_EQ(page.PeriodEdit()->text().toStdString(), "1000");
  // A typed rate of 25 gives a period of 40 and pulls the track bar along, so all three stay in
  // step whichever control moves.
  page.RateEdit()->setValue(25);  // the up-down or a typed rate
  EXPECT_EQ(page.PeriodEdit()->text().toStdString(), "40");
  EXPECT_EQ(page.RateTrackBar()->value(), 25);
  page.FrameInfoBox()->setChecked(false);
  // The write carries the last rate and period, the unchecked frame-info box as 0, and the sync
  // mode and file-name flag as read.
  page.OnOK();

  ASSERT_EQ(owner.written.size(), 1u);
  const TVideoExchange& w = owner.written[0];
  EXPECT_EQ(w.frameRate, 25);
  EXPECT_EQ(w.period, 40);
  EXPECT_EQ(w.syncMode, CHANNEL_SYNC_BY_FRAMES);
  EXPECT_EQ(w.frameInfo, 0);
  EXPECT_EQ(w.fileNameInfo, 0);
  EXPECT_TRUE(sink.Texts().empty());
}

namespace {

// Sends a press and a release straight to the widget, without going through the shortcut map.
void Key(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
         const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(target, &press);
  QApplication::sendEvent(target, &release);
}

// Ctrl+A selects the box's text so the digits replace it. Each digit becomes its own key, so '5'
// is Qt::Key_5 with the text "5". Only the characters 0 to 9 map to keys this way.
void Type(QWidget* target, const std::string& digits) {
  Key(target, Qt::Key_A, Qt::ControlModifier);  // select what the box holds
  for (char c : digits) Key(target, Qt::Key_0 + (c - '0'), Qt::NoModifier, QString(QChar(c)));
}

}  // namespace

// The keys of the track bar and the rate box, each with the rate and the
// period the page then sends.
TEST_F(VideoPage, KeysOnTheTrackBarAndTypedRatesSetThePeriodThatIsSent) {
  struct TCase {
    const char* what;
    bool onTrackBar;
    int key;           // a key for the track bar
    std::string text;  // digits typed into the rate box
    int rate, period;
  };
  // Right moves from 30 to 31, giving 1000/31 = 32, and Page Up moves from 30 to 40, giving 25.
  // Typing "500" stops at 50, because 500 lies above the 200 that End reaches. Typing "0" leaves
  // 30, because 0 lies below the 1 that Home reaches.
  const TCase cases[] = {
      {"Home on the track bar", true, Qt::Key_Home, "", 1, 1000},
      {"End on the track bar", true, Qt::Key_End, "", 200, 5},
      {"Right arrow on the track bar", true, Qt::Key_Right, "", 31, 32},
      {"Page Up on the track bar", true, Qt::Key_PageUp, "", 40, 25},
      {"a rate typed into the box", false, 0, "50", 50, 20},
      {"a rate above the range typed into the box", false, 0, "500", 50, 20},
      {"a rate of 0 typed into the box", false, 0, "0", 30, 33},
  };
  for (const TCase& c : cases) {
    owner.written.clear();
    // Each case gets a fresh page and a cleared write list, so every case starts from rate 30.
    COptsVideo page;
    page.SetOwner(&owner);
    page.Initialize();
    ASSERT_EQ(page.Rate(), 30) << c.what;
    if (c.onTrackBar)
      Key(page.RateTrackBar(), c.key);
    else
      Type(page.RateEdit(), c.text);
    EXPECT_EQ(page.RateEdit()->value(), c.rate) << c.what;
    EXPECT_EQ(page.RateTrackBar()->value(), c.rate) << c.what;
    EXPECT_EQ(page.PeriodEdit()->text().toStdString(), std::to_string(c.period)) << c.what;
    page.OnOK();
    ASSERT_EQ(owner.written.size(), 1u) << c.what;
    EXPECT_EQ(owner.written[0].frameRate, c.rate) << c.what;
    EXPECT_EQ(owner.written[0].period, c.period) << c.what;
  }
}

TEST_F(VideoPage, ASyncModeOutsideTheListChecksNoButtonAndGoesBackUnchanged) {
  // Sync mode 7 matches none of the three buttons, so none is checked, and OnOK passes the 7 back
  // unchanged.
  owner.values.syncMode = 7;
  COptsVideo page;
  page.SetOwner(&owner);
  page.Initialize();
  for (std::int32_t mode : {0, 1, 2}) EXPECT_FALSE(page.SyncButton(mode)->isChecked()) << mode;
  page.OnOK();
  ASSERT_EQ(owner.written.size(), 1u);
  EXPECT_EQ(owner.written[0].syncMode, 7);
}

TEST_F(VideoPage, ReadOnlySendsNoWriteAndUnansweredExchangesAreReported) {
  {
    COptsVideo page;
    page.SetOwner(&owner);
    page.SetReadOnly(true);
    page.Initialize();
    EXPECT_FALSE(page.isEnabled());
    page.OnOK();
    EXPECT_TRUE(owner.written.empty());
    // In read-only mode the page still reads but never writes, and it is disabled.
    EXPECT_EQ(owner.ops, (std::vector<std::int32_t>{OPTS_XCHG_READ}));
  }
  // With the owner not answering, the failed read and the failed write each add one message of
  // their own.
  owner.answer = false;
  COptsVideo page;
  page.SetOwner(&owner);
  page.Initialize();
  EXPECT_FALSE(page.InitResult());
  ASSERT_EQ(sink.Texts().size(), 1u);
  EXPECT_EQ(sink.Texts()[0], "Configuration data for 'Video' operations are not available");
  page.OnOK();
  ASSERT_EQ(sink.Texts().size(), 2u);
  EXPECT_EQ(sink.Texts()[1], "Configuration data for 'Video' operations can not be set");
}

class ReferenceFramesPage : public tovrin_test::TRecordedMessagesTest {
 protected:
  TTestOwner<TReferenceFramesExchange> owner{platform::qt::WM_APP_OPTS_REFERENCE_FRAMES};
  void SetUp() override {
    // Four channels are set, though the page shows only the first two.
    const std::int32_t start[4] = {10, 20, 30, 40}, stop[4] = {110, 120, 130, 140};
    for (int ch = 0; ch < 4; ++ch) {
      owner.values.startFrame[ch] = start[ch];
      owner.values.stopFrame[ch] = stop[ch];
    }
  }
};

TEST_F(ReferenceFramesPage, EditsThePrimaryAndAssistantAndLeavesChannels3And4) {
  COptsReferenceFrames page;
  page.SetOwner(&owner);
  page.Initialize();
  ASSERT_TRUE(page.InitResult());
  EXPECT_EQ(page.Edit(IDC_PRIMARY_START)->text().toStdString(), "10");
  EXPECT_EQ(page.Edit(IDC_PRIMARY_STOP)->text().toStdString(), "110");
  EXPECT_EQ(page.Edit(IDC_ASSISTANT_START)->text().toStdString(), "20");
  EXPECT_EQ(page.Edit(IDC_ASSISTANT_STOP)->text().toStdString(), "120");
  page.Edit(IDC_PRIMARY_START)->setText("5");
  page.Edit(IDC_PRIMARY_STOP)->setText("15");
  page.Edit(IDC_ASSISTANT_START)->setText("6");
  page.Edit(IDC_ASSISTANT_STOP)->setText("16");
  page.OnOK();
  ASSERT_EQ(owner.written.size(), 1u);
  const TReferenceFramesExchange& w = owner.written[0];
  // Channels 1 and 2 carry the edits, while channels 3 and 4 keep their read values of 30/40 and
  // 130/140.
  EXPECT_EQ((std::vector<std::int32_t>(w.startFrame, w.startFrame + 4)),
            (std::vector<std::int32_t>{5, 6, 30, 40}));
  EXPECT_EQ((std::vector<std::int32_t>(w.stopFrame, w.stopFrame + 4)),
            (std::vector<std::int32_t>{15, 16, 130, 140}));
}

// A field emptied or holding what is not a whole number is refused when the
// page is left, naming what is wanted, and is never written as 0 (it once
// was, silently).
TEST_F(ReferenceFramesPage, AFieldThatIsNotANumberIsRefusedAndNothingIsWritten) {
  // An empty field, blanks only, a lone sign and a trailing letter are all rejected the same way.
  for (const char* typed : {"", "  ", "-", "+", "12x"}) {
    SCOPED_TRACE(std::string("typed '") + typed + "'");
    sink.Clear();
    owner.written.clear();
    COptsReferenceFrames page;
    page.SetOwner(&owner);
    page.Initialize();
    ASSERT_TRUE(page.InitResult());
    page.Edit(IDC_ASSISTANT_STOP)->setText(typed);
    // Leaving the page is refused with one message, and OK then writes nothing.
    EXPECT_FALSE(page.OnKillActive());
    ASSERT_EQ(sink.Texts().size(), 1u);
    EXPECT_EQ(sink.Texts()[0], "Please enter an integer.");
    page.OnOK();
    EXPECT_TRUE(owner.written.empty()) << "written: stop " << owner.written[0].stopFrame[1];
    // Put right, the page is left and its values written.
    page.Edit(IDC_ASSISTANT_STOP)->setText(" 7 ");
    EXPECT_TRUE(page.OnKillActive());
    page.OnOK();
    ASSERT_EQ(owner.written.size(), 1u);
    EXPECT_EQ(owner.written[0].stopFrame[1], 7);
    EXPECT_EQ(owner.written[0].startFrame[0], 10);
  }
}

TEST_F(ReferenceFramesPage, UnansweredExchangesShowThePagesOwnTexts) {
  owner.answer = false;
  COptsReferenceFrames page;
  page.SetOwner(&owner);
  page.Initialize();
  EXPECT_FALSE(page.InitResult());
  page.OnOK();
  ASSERT_EQ(sink.Texts().size(), 2u);
  // These texts use double quotes and differ from the video page's wording, so each page has its
  // own texts.
  EXPECT_EQ(sink.Texts()[0], "Configuration data for \"Set reference frames\" operation are not available");
  EXPECT_EQ(sink.Texts()[1], "Configuration data for \"Set reference frames\" operation  can not be set");
}

TEST(VideoAndReferenceFramesSheets, EachCategoryHoldsItsPage) {
  TTestOwner<TVideoExchange> owner(platform::qt::WM_APP_OPTS_VIDEO);
  {
    // No OnInitDialog is called, so only the page list and the label are checked.
    ZarnOptions::CZarnOptions sheet("Options", &owner, OPTCAT_REFERENCE_FRAMES);
    ASSERT_EQ(sheet.Pages().size(), 1u);
    EXPECT_NE(dynamic_cast<COptsReferenceFrames*>(sheet.Pages()[0]), nullptr);
    EXPECT_EQ(sheet.Pages()[0]->Label().toStdString(), "Reference frames");
  }
  ZarnOptions::CZarnOptions sheet("Options", &owner, OPTCAT_VIDEO);
  ASSERT_EQ(sheet.Pages().size(), 1u);
  EXPECT_NE(dynamic_cast<COptsVideo*>(sheet.Pages()[0]), nullptr);
  EXPECT_EQ(sheet.Pages()[0]->Label().toStdString(), "Video");
}

// While the document plays it takes no video settings: its read says so and
// the sheet opens read-only, with the line saying why; Close sends nothing.
// Locked only at the write (playing started while the sheet was open), the
// refusal is told once, with the reason.
TEST_F(VideoPage, ALockedOwnerOpensTheSheetReadOnlyAndARefusedWriteIsTold) {
  // A locked read makes the whole sheet read-only and disables the page, yet the page still shows
  // the read rate of 30.
  owner.values.locked = 1;
  {
    ZarnOptions::CZarnOptions sheet("Options", &owner, OPTCAT_VIDEO);
    sheet.OnInitDialog();
    auto* page = dynamic_cast<COptsVideo*>(sheet.Pages()[0]);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->ReadOnly());
    EXPECT_FALSE(page->isEnabled());
    EXPECT_EQ(page->RateEdit()->value(), 30);
    tovrin_test::ExpectReadOnlySheet(sheet);
    sheet.AcceptSheet();
    // Closing a locked sheet sends no write and shows no message.
    EXPECT_EQ(owner.ops, (std::vector<std::int32_t>{OPTS_XCHG_READ}));
    EXPECT_TRUE(sink.Texts().empty());
  }
  owner.values.locked = 0;
  owner.ops.clear();
  ZarnOptions::CZarnOptions sheet("Options", &owner, OPTCAT_VIDEO);
  sheet.OnInitDialog();
  tovrin_test::ExpectEditableSheet(sheet);
  // The owner unlocks for the read and refuses at the write. The write is attempted (READ then
  // WRITE), nothing is recorded, and the single message adds the reason after a blank line.
  owner.refuseWritesAsLocked = true;
  sheet.AcceptSheet();
  EXPECT_EQ(owner.ops, (std::vector<std::int32_t>{OPTS_XCHG_READ, OPTS_XCHG_WRITE}));
  EXPECT_TRUE(owner.written.empty());
  EXPECT_EQ(sink.Texts(),
            std::vector<std::string>{"Configuration data for 'Video' operations can not be set\n\n"
                                     "Stop currently played stream(s) to change these settings."});
}
