// Tools "Customize..." on the main frame: the pages' exchanges only store,
// the frame applies what they marked once the sheet ended with OK; the
// exchange of the open-media-source and toolbar pages; "Arrange toolbars on
// top". The sheet here is a stand-in runner that sends the pages' messages
// itself, as the pages do, and then ends with OK or Cancel.

#include <QApplication>
#include <QLabel>
#include <QMdiSubWindow>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "platform/byte_order.h"
#include "platform/qt/app_messages.h"
#include "shell/command_ids.h"
#include "shell/main_frame.h"
#include "shell/visual_manager.h"

using namespace shell;
using namespace platform::qt;
using MainFrame::CMainFrame;

namespace {

constexpr std::int32_t kRead = 1;
constexpr std::int32_t kWrite = 2;
constexpr std::int32_t kArrange = 4;
constexpr WPARAM kOpenMediaSource = 4;
constexpr WPARAM kToolbars = 16;

class TCustomizeDoc : public QLabel, public IChildFrame, public IMediaDocument {
 public:
  explicit TCustomizeDoc(const QString& title) {
    setWindowTitle(title);
    setText(title);
  }
  QWidget* Widget() override { return this; }
  IMediaDocument* Document() override { return this; }
  ICommandTarget* FrameTarget() override { return &target; }
  std::vector<ICommandTarget*> ViewTargets() override { return {}; }
  int Number() const override { return 1; }
  std::string Title() const override { return windowTitle().toStdString(); }
  bool SaveModified() override { return true; }
  bool OnOpenDocument(const std::string&) override { return true; }
  void StartPlaying() override {}
  bool IsPlaying() const override { return false; }
  bool OnCmdMsg(UINT, TCmdCode, TCmdUI*) override { return false; }
  CCmdTarget target;
};

// Counts the style changes a widget sees (one per look applied).
class TStyleChanges : public QObject {
 public:
  explicit TStyleChanges(QWidget* w) { w->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::StyleChange) ++count;
    return false;
  }
};

// The blocks the pages send: the look (8 id, 12 changed, 20 reset at exit),
// the MDI tabs (8 the 13 settings, 60 reset child windows, 61 changed), and
// the frame's own (5.. the switches; toolbars: 8 changed).
using TLookBlock = std::array<std::uint8_t, 24>;
using TTabsBlock = std::array<std::uint8_t, 64>;
using TFrameBlock = std::array<std::uint8_t, 12>;

template <std::size_t N>
std::array<std::uint8_t, N> Exchange(QObject* frame, UINT message, WPARAM w, std::int32_t op,
                                     std::array<std::uint8_t, N> block = {}) {
  platform::StoreLE32(block.data(), static_cast<std::uint32_t>(op));
  block[4] = 0;
  SendAppMessageWithRecord(frame, message, w, RecordParam(block.data()));
  return block;
}

struct TCustomizeFrame {
  explicit TCustomizeFrame(const std::function<void(TProgCfg&)>& setUp = {}) {
    if (setUp) {
      cfg.savedMarker = 1;
      setUp(cfg);
    }
    frame = std::make_unique<CMainFrame>(state, cfg, &app);
    EXPECT_TRUE(frame->LoadFrame());
    frame->show();
    QApplication::processEvents();
    frame->SetOptionsSheetRunner([this](QObject* owner, std::int32_t category) {
      ++sheets;
      EXPECT_EQ(owner, frame.get());
      EXPECT_EQ(category, 29);
      return sheet ? sheet() : false;
    });
  }
  ~TCustomizeFrame() { shell::ApplyLook(13); }
  CMainFrame* operator->() const { return frame.get(); }

  // The look page as it opens and, with `lookId`, as it is accepted.
  void LookPage(std::optional<std::int32_t> lookId) {
    TLookBlock read = Exchange<24>(frame.get(), WM_APP_OPTS_APP_LOOK, 0, kRead);
    ASSERT_EQ(read[4], 1);
    if (!lookId) return;
    const auto was = static_cast<std::int32_t>(platform::LoadLE32(read.data() + 8));
    platform::StoreLE32(read.data() + 8, static_cast<std::uint32_t>(*lookId));
    read[12] = *lookId != was;
    ASSERT_EQ(Exchange(frame.get(), WM_APP_OPTS_APP_LOOK, 0, kWrite, read)[4], 1);
  }
  // The MDI tabs page: `mode` written with the changed mark, or the values
  // read written back unchanged.
  void TabsPage(std::optional<std::int32_t> mode, bool write = true) {
    TTabsBlock read = Exchange<64>(frame.get(), WM_APP_OPTS_MDI_TABS, 0, kRead);
    ASSERT_EQ(read[4], 1);
    if (!write) return;
    const auto was = static_cast<std::int32_t>(platform::LoadLE32(read.data() + 8));
    if (mode) platform::StoreLE32(read.data() + 8, static_cast<std::uint32_t>(*mode));
    read[60] = mode && *mode != was;
    read[61] = mode ? 1 : 0;
    ASSERT_EQ(Exchange(frame.get(), WM_APP_OPTS_MDI_TABS, 0, kWrite, read)[4], 1);
  }
  // The toolbar page: the three boxes written with changed set when they
  // differ from the values read.
  void ToolbarPage(std::optional<std::array<std::uint8_t, 3>> shown, bool write = true) {
    TFrameBlock read = Exchange<12>(frame.get(), WM_APP_OPTS_FRAME, kToolbars, kRead);
    ASSERT_EQ(read[4], 1);
    if (!write) return;
    TFrameBlock out = read;
    if (shown) std::copy(shown->begin(), shown->end(), out.begin() + 5);
    out[8] = !std::equal(out.begin() + 5, out.begin() + 8, read.begin() + 5);
    ASSERT_EQ(Exchange(frame.get(), WM_APP_OPTS_FRAME, kToolbars, kWrite, out)[4], 1);
  }

  std::vector<bool> ChannelButtonsShown() const {
    std::vector<bool> out;
    for (const auto& [bar, id] : CMainFrame::ChannelSetButtons())
      out.push_back(frame->ToolBar(bar)->IsButtonShown(id));
    return out;
  }
  int LookShown() const {
    auto* look = qobject_cast<const CLookStyle*>(QApplication::style());
    return look ? look->Look().id : 0;
  }
  bool TabBarShown() const {
    for (QTabBar* bar : frame->MdiClient()->findChildren<QTabBar*>())
      if (bar->isVisibleTo(frame.get())) return true;
    return false;
  }

  TShellState state;
  TProgCfg cfg;
  CCmdTarget app;
  std::unique_ptr<CMainFrame> frame;
  std::function<bool()> sheet;
  int sheets = 0;
};

}  // namespace

TEST(MainFrameCustomize, PagesOnlyStoreAndTheFrameAppliesEachChangeOnceAfterOk) {
  TCustomizeFrame f;
  f->AddChildFrame(new TCustomizeDoc("DM1"));
  auto* d2 = new TCustomizeDoc("DM2");
  f->AddChildFrame(d2);
  QApplication::processEvents();
  TStyleChanges styles(f.frame.get());
  ASSERT_EQ(f.LookShown(), 13);
  ASSERT_EQ(f->MdiClient()->TabMode(), 2);
  ASSERT_EQ(f.ChannelButtonsShown(), (std::vector<bool>{true, true, true}));
  QToolBar* play = f->ToolBar(ID_VIEW_TOOLBAR_PLAY);
  QToolBar* capture = f->ToolBar(ID_VIEW_TOOLBAR_CAPTURE);
  const int playWidth = play->width();
  const int captureX = capture->x();

  f.sheet = [&] {
    f.LookPage(4);
    f.TabsPage(0);
    f.ToolbarPage(std::array<std::uint8_t, 3>{0, 0, 0});
    // Whatever the pages' writes posted has arrived: still nothing applied.
    QApplication::processEvents();
    EXPECT_EQ(f.state.lookId, 4);
    EXPECT_EQ(f.state.lookChanged, 1);
    EXPECT_TRUE(f->MdiTabSettingsChanged());
    EXPECT_TRUE(f->ResetChildWindows());
    EXPECT_EQ(f->MdiTabSettings()[0], 0);
    EXPECT_EQ(f.LookShown(), 13) << "the look waits for the sheet's end";
    EXPECT_EQ(f->MdiClient()->TabMode(), 2) << "the tabs wait for the sheet's end";
    EXPECT_EQ(f.ChannelButtonsShown(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(styles.count, 0);
    return true;
  };
  ASSERT_TRUE(f->Router()->Execute(ID_TOOLS_CUSTOMIZE));
  QApplication::processEvents();
  EXPECT_EQ(f.sheets, 1);
  // The look: style and palette of look 4, applied once.
  EXPECT_EQ(f.LookShown(), 4);
  EXPECT_EQ(QApplication::palette(), LookOf(4).palette);
  EXPECT_EQ(styles.count, 1);
  // No tabs: the active document maximised, no tab bar.
  EXPECT_EQ(f->MdiClient()->TabMode(), 0);
  EXPECT_FALSE(f.TabBarShown());
  auto* sub = qobject_cast<QMdiSubWindow*>(d2->parentWidget());
  ASSERT_NE(sub, nullptr);
  EXPECT_TRUE(sub->isMaximized());
  EXPECT_EQ(f->ActiveChildFrame(), d2);
  // The channel-set buttons hidden on their toolbars; the Play toolbar is
  // narrower and the row closes up behind it.
  EXPECT_EQ(f.ChannelButtonsShown(), (std::vector<bool>{false, false, false}));
  EXPECT_LT(play->width(), playWidth);
  EXPECT_LT(capture->x(), captureX);
  // Every mark is spent.
  EXPECT_EQ(f.state.lookChanged, 0);
  EXPECT_FALSE(f->MdiTabSettingsChanged());
  EXPECT_FALSE(f->ResetChildWindows());
  EXPECT_FALSE(f->ToolbarSettingsChanged());

  // The user shows "Enable Playing" again through the toolbar's own menu; a
  // later sheet that never shows the toolbar page leaves it shown.
  f->ToolBar(ID_VIEW_TOOLBAR_PLAY)->ShowButton(ID_NAVIGATE_ENABLE_PLAYING, true);
  f.sheet = [&] {
    f.LookPage(f.state.lookId);
    return true;
  };
  f->OnCustomize();
  QApplication::processEvents();
  EXPECT_EQ(f.ChannelButtonsShown(), (std::vector<bool>{false, true, false}));

  // An OK without changes on any page: nothing new.
  const QStyle* before = QApplication::style();
  f.sheet = [&] {
    f.LookPage(f.state.lookId);
    f.TabsPage(std::nullopt);
    f.ToolbarPage(std::nullopt);
    return true;
  };
  ASSERT_TRUE(f->Router()->Execute(ID_APP_OPTIONS));
  QApplication::processEvents();
  EXPECT_EQ(f.sheets, 3);
  EXPECT_EQ(styles.count, 1) << "no look applied again";
  EXPECT_EQ(QApplication::style(), before);
  EXPECT_EQ(f->MdiClient()->TabMode(), 0);
  EXPECT_TRUE(sub->isMaximized());
  EXPECT_EQ(f.ChannelButtonsShown(), (std::vector<bool>{false, true, false}));
  EXPECT_FALSE(f->ToolbarSettingsChanged());

  // Tabbed groups again: tab bars, the documents in a group.
  f.sheet = [&] {
    f.TabsPage(2);
    return true;
  };
  f->OnCustomize();
  QApplication::processEvents();
  EXPECT_EQ(f->MdiClient()->TabMode(), 2);
  EXPECT_TRUE(f.TabBarShown());
  ASSERT_EQ(f->MdiClient()->Groups().size(), 1u);
  EXPECT_EQ(f->MdiClient()->Groups()[0]->count(), 2);
  EXPECT_EQ(f.LookShown(), 4);
}

TEST(MainFrameCustomize, CancelAppliesNothingAndKeepsTheFramesMembers) {
  // A block saved with the look and tab marks still set: look 4, no tabs.
  TCustomizeFrame f([](TProgCfg& c) {
    c.mdiTabs = MainFrame::kDefaultMdiTabSettings;
    c.mdiTabs[0] = 0;
    c.resetChildWindows = 1;
    c.mdiTabsChanged = 1;
    c.lookId = 4;
    c.lookChanged = 1;
    c.toolbarImageStyle = 3;
    c.startPlaying = {1, 1, 1, 1, 1, 1, 1};
  });
  ASSERT_EQ(f.LookShown(), 4);
  ASSERT_EQ(f->MdiClient()->TabMode(), 0);
  // A toolbar mark set too (switches that would hide "Enable Playing").
  TFrameBlock hide{};
  hide[5] = 1, hide[6] = 0, hide[7] = 1, hide[8] = 1;
  ASSERT_EQ(Exchange(f.frame.get(), WM_APP_OPTS_FRAME, kToolbars, kWrite, hide)[4], 1);
  ASSERT_EQ(f.ChannelButtonsShown(), (std::vector<bool>{true, true, true}));
  TStyleChanges styles(f.frame.get());
  const std::array<std::int32_t, 13> tabs = f->MdiTabSettings();

  // The sheet opens on the look page, which reads; the user cancels.
  f.sheet = [&] {
    f.LookPage(std::nullopt);
    return false;
  };
  f->OnCustomize();
  QApplication::processEvents();
  EXPECT_EQ(f.sheets, 1);
  EXPECT_EQ(styles.count, 0);
  EXPECT_EQ(f.ChannelButtonsShown(), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(f->MdiClient()->TabMode(), 0);
  // Every mark and value as it was.
  EXPECT_EQ(f.state.lookId, 4);
  EXPECT_EQ(f.state.lookChanged, 1);
  EXPECT_EQ(f->MdiTabSettings(), tabs);
  EXPECT_TRUE(f->MdiTabSettingsChanged());
  EXPECT_TRUE(f->ResetChildWindows());
  EXPECT_EQ(f->ChannelButtonSwitches(), (std::array<std::uint8_t, 3>{1, 0, 1}));
  EXPECT_TRUE(f->ToolbarSettingsChanged());

  // Without a runner the command does nothing at all.
  f->SetOptionsSheetRunner({});
  f->OnCustomize();
  EXPECT_EQ(f.sheets, 1);
  EXPECT_EQ(f.state.lookChanged, 1);
}

TEST(MainFrameCustomize, ATabModeTheFrameDoesNotKnowChangesNothing) {
  TCustomizeFrame f;
  f->AddChildFrame(new TCustomizeDoc("DM1"));
  f.sheet = [&] {
    f.TabsPage(7);
    return true;
  };
  f->OnCustomize();
  QApplication::processEvents();
  EXPECT_EQ(f->MdiClient()->TabMode(), 2);
  EXPECT_TRUE(f.TabBarShown());
  EXPECT_FALSE(f->MdiTabSettingsChanged());
}

// Tab groups set up in Customize: a close button on every tab exactly when
// the active tab has none of its own (at start every tab has one).
TEST(MainFrameCustomize, TabGroupsPutACloseButtonOnEveryTabOnlyWithoutTheActiveTabsOwn) {
  TCustomizeFrame f;
  ASSERT_EQ(f->MdiClient()->TabMode(), 2);
  EXPECT_TRUE(f->MdiClient()->TabInfo().tabCloseButton);
  for (const std::int32_t activeTabClose : {1, 0, 1}) {
    f.sheet = [&] {
      TTabsBlock read = Exchange<64>(f.frame.get(), WM_APP_OPTS_MDI_TABS, 0, kRead);
      platform::StoreLE32(read.data() + 8 + 4 * 2, static_cast<std::uint32_t>(activeTabClose));
      read[60] = 0;
      read[61] = 1;
      Exchange(f.frame.get(), WM_APP_OPTS_MDI_TABS, 0, kWrite, read);
      return true;
    };
    f->OnCustomize();
    QApplication::processEvents();
    SCOPED_TRACE(activeTabClose);
    EXPECT_EQ(f->MdiClient()->TabMode(), 2);
    EXPECT_EQ(f->MdiClient()->TabInfo().activeTabCloseButton, activeTabClose != 0);
    EXPECT_EQ(f->MdiClient()->TabInfo().tabCloseButton, activeTabClose == 0);
  }
}

TEST(MainFrameCustomize, TheOpenMediaSourceAndToolbarExchanges) {
  TCustomizeFrame f;
  f.state.startPlaying = {1, 0, 1, 0, 0, 1, 0};
  // Open media source: bytes 5..11 both ways.
  TFrameBlock read = Exchange<12>(f.frame.get(), WM_APP_OPTS_FRAME, kOpenMediaSource, kRead);
  EXPECT_EQ(read[4], 1);
  EXPECT_EQ((std::vector<std::uint8_t>(read.begin() + 5, read.end())),
            (std::vector<std::uint8_t>{1, 0, 1, 0, 0, 1, 0}));
  TFrameBlock write{};
  for (int i = 0; i < 7; ++i) write[5 + i] = i % 3 == 0;
  EXPECT_EQ(Exchange(f.frame.get(), WM_APP_OPTS_FRAME, kOpenMediaSource, kWrite, write)[4], 1);
  EXPECT_EQ(f.state.startPlaying, (std::array<std::uint8_t, 7>{1, 0, 0, 1, 0, 0, 1}));

  // Toolbars: the read takes the buttons as shown and clears the mark.
  f->ToolBar(ID_VIEW_TOOLBAR_PLAY)->ShowButton(ID_NAVIGATE_ENABLE_PLAYING, false);
  TFrameBlock marked{};
  marked[5] = marked[6] = marked[7] = marked[8] = 1;
  ASSERT_EQ(Exchange(f.frame.get(), WM_APP_OPTS_FRAME, kToolbars, kWrite, marked)[4], 1);
  ASSERT_TRUE(f->ToolbarSettingsChanged());
  read = Exchange<12>(f.frame.get(), WM_APP_OPTS_FRAME, kToolbars, kRead);
  EXPECT_EQ(read[4], 1);
  EXPECT_EQ(read[5], 1);
  EXPECT_EQ(read[6], 0);
  EXPECT_EQ(read[7], 1);
  EXPECT_FALSE(f->ToolbarSettingsChanged());

  // A toolbar without its button: the bytes up to it, unanswered.
  struct TCase {
    UINT bar;
    std::vector<std::uint8_t> bytes;  // 5..7 after the read; 0xEE untouched
  };
  const TCase cases[] = {
      {ID_VIEW_TOOLBAR_REPLAY, {1, 0, 0xEE}},
      {ID_VIEW_TOOLBAR_NAVIGATE, {0xEE, 0xEE, 0xEE}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.bar);
    TCustomizeFrame g;
    g->ToolBar(ID_VIEW_TOOLBAR_PLAY)->ShowButton(ID_NAVIGATE_ENABLE_PLAYING, false);
    std::vector<UINT> without = g->ToolBar(c.bar)->Buttons();
    const UINT missing = c.bar == ID_VIEW_TOOLBAR_REPLAY ? ID_REPLAY_ENABLE : ID_NAVIGATE_SOURCE_LIST;
    std::erase(without, missing);
    g->ToolBar(c.bar)->SetButtons(without);
    TFrameBlock block{};
    block[5] = block[6] = block[7] = 0xEE;
    block = Exchange(g.frame.get(), WM_APP_OPTS_FRAME, kToolbars, kRead, block);
    EXPECT_EQ(block[4], 0);
    EXPECT_EQ((std::vector<std::uint8_t>(block.begin() + 5, block.begin() + 8)), c.bytes);
  }

  // Other topics return 0; other operations leave the block unanswered.
  TFrameBlock other{};
  platform::StoreLE32(other.data(), kRead);
  EXPECT_EQ(SendAppMessageWithRecord(f.frame.get(), WM_APP_OPTS_FRAME, 3, RecordParam(other.data())), 0);
  EXPECT_EQ(other[4], 0);
  for (WPARAM topic : {kOpenMediaSource, kToolbars}) {
    EXPECT_EQ(Exchange<12>(f.frame.get(), WM_APP_OPTS_FRAME, topic, 3)[4], 0) << topic;
  }
  EXPECT_EQ(Exchange<12>(f.frame.get(), WM_APP_OPTS_FRAME, kOpenMediaSource, kArrange)[4], 0);
}

TEST(MainFrameCustomize, ArrangeLinesTheVisibleToolbarsUpAlongTheTopInCreationOrder) {
  TCustomizeFrame f;
  f->resize(1800, 700);
  QToolBar* zoom = f->ToolBar(ID_VIEW_TOOLBAR_ZOOM);
  QToolBar* navigate = f->ToolBar(ID_VIEW_TOOLBAR_NAVIGATE);
  QToolBar* capture = f->ToolBar(ID_VIEW_TOOLBAR_CAPTURE);
  f->addToolBar(Qt::LeftToolBarArea, zoom);
  f->addToolBar(Qt::BottomToolBarArea, navigate);
  f->insertToolBarBreak(capture);
  zoom->show();
  navigate->show();
  QApplication::processEvents();
  ASSERT_EQ(f->toolBarArea(zoom), Qt::LeftToolBarArea);
  ASSERT_TRUE(f->ToolBar(ID_VIEW_TOOLBAR_REPLAY)->isHidden());

  EXPECT_EQ(Exchange<12>(f.frame.get(), WM_APP_OPTS_FRAME, kToolbars, kArrange)[4], 1);
  QApplication::processEvents();
  int lastX = -1;
  const int row = f->ToolBar(ID_VIEW_TOOLBAR_STANDARD)->geometry().y();
  for (UINT id : {ID_VIEW_TOOLBAR_STANDARD, ID_VIEW_TOOLBAR_NAVIGATE, ID_VIEW_TOOLBAR_PLAY,
                  ID_VIEW_TOOLBAR_CAPTURE, ID_VIEW_TOOLBAR_VIEW, ID_VIEW_TOOLBAR_ZOOM}) {
    SCOPED_TRACE(id);
    QToolBar* bar = f->ToolBar(id);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(f->toolBarArea(bar), Qt::TopToolBarArea);
    EXPECT_FALSE(f->toolBarBreak(bar));
    EXPECT_EQ(bar->geometry().y(), row) << "one row";
    EXPECT_GT(bar->geometry().x(), lastX) << "creation order";
    lastX = bar->geometry().x();
  }
  // Hidden toolbars stay hidden.
  EXPECT_TRUE(f->ToolBar(ID_VIEW_TOOLBAR_REPLAY)->isHidden());
  EXPECT_TRUE(f->ToolBar(ID_VIEW_TOOLBAR_DVD)->isHidden());
}

// A bar the user pulled out of the rows floats where it was put: arranging
// lines up the docked bars and leaves it alone.
TEST(MainFrameCustomize, ArrangeLeavesAFloatingToolbarFloatingWhereItWas) {
  TCustomizeFrame f;
  f->resize(1400, 700);
  QToolBar* view = f->ToolBar(ID_VIEW_TOOLBAR_VIEW);
  // Floating as a drag out of the rows leaves it: a tool window of its own.
  view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  view->move(f->mapToGlobal(QPoint(600, 400)));
  view->show();
  QApplication::processEvents();
  ASSERT_TRUE(view->isFloating());
  const QPoint where = view->pos();

  EXPECT_EQ(Exchange<12>(f.frame.get(), WM_APP_OPTS_FRAME, kToolbars, kArrange)[4], 1);
  QApplication::processEvents();
  EXPECT_TRUE(view->isFloating());
  EXPECT_TRUE(view->isVisible());
  EXPECT_EQ(view->pos(), where);
  // The docked bars still form the top row.
  for (UINT id : {ID_VIEW_TOOLBAR_STANDARD, ID_VIEW_TOOLBAR_ZOOM})
    EXPECT_EQ(f->toolBarArea(f->ToolBar(id)), Qt::TopToolBarArea) << id;
}
