// The "Toolbars" page of the Customize sheet on a real main frame: the list
// of the frame's toolbars, the hidden framework buttons, the channel-set
// button boxes through the frame's exchange and "Arrange toolbars on top".

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QToolBar>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "options/zarn_options.h"
#include "platform/qt/app_messages.h"
#include "shell/command_ids.h"
#include "shell/main_frame.h"
#include "shell/opts_toolbar.h"
#include "shell/visual_manager.h"
#include "tests/support/message_fixture.h"

using OptsToolbar::COptsToolbar;
using ZarnOptions::CZarnOptions;

namespace {

// Before each test the fixture builds a real main frame, shows it at 1800x700 and lets it lay out,
// so toolbar visibility and geometry can be compared; TearDown removes the sheet before the frame.
class OptsToolbarTest : public tovrin_test::TRecordedMessagesTest {
 protected:
  void SetUp() override {
    // The frame is made in SetUp rather than in the constructor, so ASSERT_TRUE can stop the test
    // if LoadFrame fails.
    frame = std::make_unique<MainFrame::CMainFrame>(state, cfg, &app);
    ASSERT_TRUE(frame->LoadFrame());
    frame->resize(1800, 700);
    frame->show();
    // Lets the shown frame lay out its toolbars before a test reads their visibility or position.
    QApplication::processEvents();
  }
  void TearDown() override {
    // The sheet was opened on the frame, so it is destroyed first.
    sheet.reset();
    frame.reset();
    // Runs after every test, so a look set during one test does not reach the next.
    shell::ApplyLook(13);
  }

  // The Customize sheet for the frame, shown on the toolbar page.
  COptsToolbar* Open(QObject* owner = nullptr) {
    // Without an owner the sheet goes to the frame; tests pass another owner, either a window that
    // does not answer or the one OnCustomize hands to the runner.
    sheet = std::make_unique<CZarnOptions>(ZarnOptions::RunOptionsSheetCaption(29),
                                           owner ? owner : frame.get(), ZarnTypes::OPTCAT_CUSTOMIZE);
    // The sheet is initialised and shown without exec(), so the test keeps control and ends it
    // itself with AcceptSheet or reject.
    sheet->OnInitDialog();
    sheet->show();
    auto* page = static_cast<COptsToolbar*>(sheet->Page(OptsPage::PAGE_TOOLBAR));
    // SetActivePage takes an index, so the page's position is looked up in Pages(); if the page is
    // missing, the loop does not run and null is returned.
    for (std::size_t i = 0; page && i < sheet->Pages().size(); ++i)
      if (sheet->Pages()[i] == page) sheet->SetActivePage(static_cast<int>(i));
    QApplication::processEvents();
    return page;
  }

  // Tells, in the order ChannelSetButtons lists them, whether each channel-set button is shown on
  // its toolbar; the order matches the page's boxes Navigation, Play and Replay.
  std::vector<bool> ButtonsShown() const {
    std::vector<bool> out;
    for (const auto& [bar, id] : MainFrame::CMainFrame::ChannelSetButtons())
      out.push_back(frame->ToolBar(bar)->IsButtonShown(id));
    return out;
  }

  shell::TShellState state;
  shell::TProgCfg cfg;
  platform::qt::CCmdTarget app;
  std::unique_ptr<MainFrame::CMainFrame> frame;
  std::unique_ptr<CZarnOptions> sheet;
};

}  // namespace

TEST_F(OptsToolbarTest, ListsTheFramesToolbarsAndShowsOnlyItsOwnButtons) {
  ASSERT_NE(frame->CreateUserToolbar("Mine"), nullptr);
  shell::CCustomToolBar* untitled = frame->CreateUserToolbar("Later");
  ASSERT_NE(untitled, nullptr);
  // A toolbar whose title is empty is listed as <Untitled>.
  untitled->setWindowTitle("");
  COptsToolbar* page = Open();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->InitResult());

  QListWidget* list = page->ToolbarList();
  // Built-in toolbars come first in a fixed order, then user toolbars in the order they were made;
  // each check state follows current visibility, and Replay and DVD start hidden on a new frame.
  const std::vector<std::pair<QString, bool>> want = {
      {"Menu Bar", true}, {"Standard", true}, {"Navigate", true},  {"Play", true},
      {"Capture", true},  {"View", true},     {"Zoom", true},      {"Replay", false},
      {"DVD", false},     {"Mine", true},     {"<Untitled>", true}};
  ASSERT_EQ(list->count(), static_cast<int>(want.size()));
  for (int i = 0; i < list->count(); ++i) {
    EXPECT_EQ(list->item(i)->text(), want[static_cast<std::size_t>(i)].first);
    EXPECT_EQ(list->item(i)->checkState() == Qt::Checked, want[static_cast<std::size_t>(i)].second) << i;
  }
  EXPECT_EQ(list->currentRow(), 0);

  // The framework page's buttons for user-defined toolbars and text labels
  // never show; the page's own controls do.
  EXPECT_FALSE(page->TextLabelsBox()->isVisibleTo(sheet.get()));
  EXPECT_EQ(page->TextLabelsBox()->text(), "&Show text labels");
  // New is disabled as well as hidden.
  EXPECT_FALSE(page->NewButton()->isEnabled());
  for (QWidget* hidden :
       {static_cast<QWidget*>(page->NewButton()), static_cast<QWidget*>(page->RenameButton()),
        static_cast<QWidget*>(page->DeleteButton())})
    EXPECT_FALSE(hidden->isVisibleTo(sheet.get())) << hidden->objectName().toStdString();
  for (QWidget* shown :
       {static_cast<QWidget*>(page->ResetButton()), static_cast<QWidget*>(page->ResetAllButton()),
        static_cast<QWidget*>(page->ArrangeButton()), static_cast<QWidget*>(page->ChannelButtonsGroup())})
    EXPECT_TRUE(shown->isVisibleTo(sheet.get())) << shown->objectName().toStdString();
  EXPECT_EQ(page->ArrangeButton()->text(), "Arrange toolbars on top");
  EXPECT_EQ(page->ChannelButtonsGroup()->title(), "Show navigation button in toolbars");
  const char* boxes[] = {"Navigation", "Play", "Replay"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(page->ChannelButtonBox(i)->text(), boxes[i]);
    EXPECT_TRUE(page->ChannelButtonBox(i)->isChecked()) << boxes[i];
    // The added boxes must use the same font as the sheet's framework buttons.
    EXPECT_EQ(page->ChannelButtonBox(i)->font(), page->ResetButton()->font());
  }
  EXPECT_EQ(page->ArrangeButton()->font(), page->ResetButton()->font());

  // Checking "DVD" shows the toolbar at once, and Cancel leaves it shown.
  list->item(8)->setCheckState(Qt::Checked);
  EXPECT_TRUE(frame->ToolBar(shell::ID_VIEW_TOOLBAR_DVD)->isVisible());
  list->item(3)->setCheckState(Qt::Unchecked);
  EXPECT_TRUE(frame->ToolBar(shell::ID_VIEW_TOOLBAR_PLAY)->isHidden());
  // reject() does not undo visibility changes made from the list.
  sheet->reject();
  EXPECT_TRUE(frame->ToolBar(shell::ID_VIEW_TOOLBAR_DVD)->isVisible());
  EXPECT_TRUE(frame->ToolBar(shell::ID_VIEW_TOOLBAR_PLAY)->isHidden());
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(OptsToolbarTest, ResetShowsTheSelectedToolbarsButtonsAndResetAllEveryToolbars) {
  shell::CCustomToolBar* play = frame->ToolBar(shell::ID_VIEW_TOOLBAR_PLAY);
  shell::CCustomToolBar* zoom = frame->ToolBar(shell::ID_VIEW_TOOLBAR_ZOOM);
  play->ShowButton(shell::ID_NAVIGATE_ENABLE_PLAYING, false);
  // Takes whatever command Zoom shows first on this frame, so the test does not depend on Zoom's
  // layout.
  const UINT zoomFirst = zoom->VisibleCommands().front();
  zoom->ShowButton(zoomFirst, false);
  COptsToolbar* page = Open();
  ASSERT_NE(page, nullptr);
  page->ToolbarList()->setCurrentRow(3);  // Play
  page->ResetButton()->click();
  EXPECT_TRUE(play->IsButtonShown(shell::ID_NAVIGATE_ENABLE_PLAYING));
  // Reset acts on the selected row's toolbar, while Reset all restores every toolbar, Zoom
  // included.
  EXPECT_FALSE(zoom->IsButtonShown(zoomFirst)) << "only the selected toolbar";
  page->ResetAllButton()->click();
  EXPECT_TRUE(zoom->IsButtonShown(zoomFirst));
}

// The menu bar closes like a toolbar: the list shows it, and a menu bar the
// user closed comes back from here; it has no buttons for "&Reset".
TEST_F(OptsToolbarTest, TheListHoldsTheMenuBarAndBringsAClosedOneBack) {
  // The menu bar is closed before the sheet opens, so its row must start unchecked.
  frame->ShowMenuBar(false);
  ASSERT_FALSE(frame->menuWidget()->isVisible());
  COptsToolbar* page = Open();
  ASSERT_NE(page, nullptr);
  QListWidget* list = page->ToolbarList();
  ASSERT_GT(list->count(), 0);
  QListWidgetItem* menuBar = list->item(0);
  EXPECT_EQ(menuBar->text(), "Menu Bar");
  EXPECT_TRUE(menuBar->flags() & Qt::ItemIsUserCheckable);
  EXPECT_EQ(menuBar->checkState(), Qt::Unchecked) << "closed";
  EXPECT_FALSE(page->ResetButton()->isEnabled()) << "the menu bar is selected: nothing to reset";
  menuBar->setCheckState(Qt::Checked);
  EXPECT_TRUE(frame->IsMenuBarShown());
  EXPECT_TRUE(frame->menuWidget()->isVisible());
  menuBar->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(frame->menuWidget()->isVisible());
  menuBar->setCheckState(Qt::Checked);
  // Selecting a toolbar row enables Reset again.
  list->setCurrentRow(1);
  EXPECT_TRUE(page->ResetButton()->isEnabled());
  sheet->reject();
  // Checking the row restored the menu bar at once, and Cancel does not take it back.
  EXPECT_TRUE(frame->menuWidget()->isVisible()) << "shown at once, whatever the sheet ends with";
}

// OK on the page: what the frame stores, and what the Customize command then
// shows on the toolbars.
TEST_F(OptsToolbarTest, TheBoxesGoToTheFrameAtOkAndTheButtonsFollowAfterTheSheet) {
  // Each row resets the three channel-set buttons to shown, runs its before step, then runs
  // OnCustomize with a sheet runner that opens the page, clicks the listed boxes and presses OK.
  struct TRow {
    const char* name;
    std::function<void()> before;  // the frame before the sheet opens
    std::vector<int> click;        // boxes clicked on the page
    // The switches the frame holds right after OK, in the order Navigation, Play, Replay.
    std::array<std::uint8_t, 3> written;
    bool changed;
    // What ButtonsShown() reports once OnCustomize has returned.
    std::vector<bool> shownAfter;
  };
  // Clicking a box twice cancels out, so {1, 2, 1, 2} writes what was read and reports no change.
  // In the last row, Navigation is hidden beforehand and reads as unchecked: clicking box 0 turns
  // it on, clicking box 2 turns Replay off, giving 1, 1, 0.
  const TRow rows[] = {
      {"unchecking Play", [] {}, {1}, {1, 0, 1}, true, {true, false, true}},
      {"nothing changed", [] {}, {}, {1, 1, 1}, false, {true, true, true}},
      {"Play and Replay turned over twice", [] {}, {1, 2, 1, 2}, {1, 1, 1}, false, {true, true, true}},
      {"showing a hidden Navigation again",
       [this] {
         frame->ToolBar(shell::ID_VIEW_TOOLBAR_NAVIGATE)->ShowButton(shell::ID_NAVIGATE_SOURCE_LIST, false);
       },
       {0, 2},
       {1, 1, 0},
       true,
       {true, true, false}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Every button is shown again first, so a row's outcome does not depend on the row before it.
    for (auto& [bar, id] : MainFrame::CMainFrame::ChannelSetButtons())
      frame->ToolBar(bar)->ShowButton(id, true);
    row.before();
    // The runner stands in for the modal sheet: OnCustomize calls it with its owner and category,
    // and it returns whether the sheet ended with OK.
    frame->SetOptionsSheetRunner([&](QObject* owner, std::int32_t category) {
      EXPECT_EQ(category, ZarnTypes::OPTCAT_CUSTOMIZE);
      COptsToolbar* page = Open(owner);
      EXPECT_NE(page, nullptr);
      if (!page) return false;
      for (int box : row.click) page->ChannelButtonBox(box)->click();
      sheet->AcceptSheet();
      // Stored, not yet applied.
      EXPECT_EQ(frame->ChannelButtonSwitches(), row.written);
      EXPECT_EQ(frame->ToolbarSettingsChanged(), row.changed);
      return sheet->result() == QDialog::Accepted;
    });
    frame->OnCustomize();
    EXPECT_EQ(ButtonsShown(), row.shownAfter);
  }
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(OptsToolbarTest, ArrangeActsAtOnceAndCancelLeavesTheArrangement) {
  QToolBar* zoom = frame->ToolBar(shell::ID_VIEW_TOOLBAR_ZOOM);
  // Zoom is first docked on the left, so Arrange has something to move.
  frame->addToolBar(Qt::LeftToolBarArea, zoom);
  zoom->show();
  QApplication::processEvents();
  ASSERT_EQ(frame->toolBarArea(zoom), Qt::LeftToolBarArea);
  frame->SetOptionsSheetRunner([&](QObject* owner, std::int32_t) {
    COptsToolbar* page = Open(owner);
    EXPECT_NE(page, nullptr);
    if (!page) return false;
    page->ArrangeButton()->click();
    EXPECT_EQ(frame->toolBarArea(zoom), Qt::TopToolBarArea) << "at once";
    sheet->reject();
    return sheet->result() == QDialog::Accepted;
  });
  frame->OnCustomize();
  QApplication::processEvents();
  // Arrange keeps its effect after Cancel: Zoom sits on the same row as Standard, to the right of
  // View.
  EXPECT_EQ(frame->toolBarArea(zoom), Qt::TopToolBarArea);
  EXPECT_EQ(zoom->geometry().y(), frame->ToolBar(shell::ID_VIEW_TOOLBAR_STANDARD)->geometry().y());
  EXPECT_GT(zoom->geometry().x(), frame->ToolBar(shell::ID_VIEW_TOOLBAR_VIEW)->geometry().x());
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(OptsToolbarTest, UnansweredExchangesShowThePagesTexts) {
  // A Replay toolbar without its "Enable replaying" button: the frame leaves
  // the read unanswered.
  shell::CCustomToolBar* replay = frame->ToolBar(shell::ID_VIEW_TOOLBAR_REPLAY);
  std::vector<UINT> buttons = replay->Buttons();
  std::erase(buttons, static_cast<UINT>(shell::ID_REPLAY_ENABLE));
  replay->SetButtons(buttons);
  COptsToolbar* page = Open();
  ASSERT_NE(page, nullptr);
  // The failed read leaves InitResult false, sets ReadFailed and leaves every box unchecked.
  EXPECT_FALSE(page->InitResult());
  EXPECT_TRUE(page->ReadFailed());
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{"Configuration data about toolbars are not available."});
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(page->ChannelButtonBox(i)->isChecked()) << i;
  sink.Clear();
  // OK: nothing of the page's reaches the frame.
  page->ChannelButtonBox(0)->click();
  sheet->AcceptSheet();
  // After a failed read, OK writes nothing: the switches stay zero, no change is flagged, and the
  // page shows its own message instead.
  EXPECT_EQ(frame->ChannelButtonSwitches(), (std::array<std::uint8_t, 3>{}));
  EXPECT_FALSE(frame->ToolbarSettingsChanged());
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{"Configuration data for toolbars can not be set"});
  sink.Clear();

  // "Arrange" to an owner that does not answer; a read-only page sends
  // nothing at all.
  QWidget silent;
  std::vector<std::int32_t> ops;
  // The handler records the op from each exchange's LPARAM record and returns 0; the page then
  // reports that it could not arrange the toolbars.
  auto* map = new platform::qt::TMessageMap(&silent);
  map->On(platform::qt::WM_APP_OPTS_FRAME, [&ops](platform::qt::WPARAM, platform::qt::LPARAM l) {
    ops.push_back(*platform::qt::RecordOf<std::int32_t>(l));
    return platform::qt::LRESULT{0};
  });
  page = Open(&silent);
  ASSERT_NE(page, nullptr);
  sink.Clear();
  ops.clear();
  page->ArrangeButton()->click();
  // Arrange sends exactly one exchange, OPTS_XCHG_APPLY.
  EXPECT_EQ(ops, std::vector<std::int32_t>{ZarnTypes::OPTS_XCHG_APPLY});
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{"Can not arrange toolbars"});
  sink.Clear();
  // Once the page is read-only, a second click adds no exchange and shows no message, so ops still
  // holds one entry.
  page->SetReadOnly(true);
  page->ArrangeButton()->click();
  EXPECT_EQ(ops.size(), 1u);
  EXPECT_TRUE(sink.Texts().empty());
  // The sheet is destroyed here, while silent, its owner, still exists; silent goes out of scope
  // at the end of this test, before TearDown runs.
  sheet.reset();
}
