// The explorer and properties panes in the main window with real media
// documents: the tree follows documents as they come, change and go; the
// context menu and double-click act on the selected document; the
// properties pane shows what a document reports of its channels.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "document/child_frame.h"
#include "document/zarn_doc.h"
#include "platform/qt/property_grid.h"
#include "settings_application.h"
#include "shell/application.h"
#include "shell/command_ids.h"
#include "shell/explorer_pane.h"
#include "shell/main_frame.h"
#include "shell/properties_pane.h"
#include "tests/support/test_support.h"

namespace pq = platform::qt;
using ChildFrameSplitter::CChildFrameSplitter;
using shell::CPropertiesWnd;
using shell::CSolutionExplorer;

namespace {

// An application object with a registry of documents (serials apart from
// the numbers) and the clipboard's numbers.
class TRegistryApplication : public open_test::TSettingsApplication {
 public:
  std::int32_t NextClipboardNumber() override { return ++clipboardNumber; }
  void RegisterDocument(shell::IMediaDocument* document, std::int32_t& number,
                        std::int32_t& serial) override {
    number = ++documents;
    serial = number + 1000;
    registry.push_back({1, number, serial, 0, document, 0, nullptr});
  }
  bool UnregisterDocument(std::int32_t number) override {
    for (auto& e : registry)
      if (e.number == number) e = shell::TDocRegistryEntry{};
    return true;
  }
  std::int32_t clipboardNumber = 0;
};

// A document that answers no explorer request.
class TSilentDocument : public shell::IMediaDocument {
 public:
  int Number() const override { return number; }
  std::string Title() const override { return "silent"; }
  bool SaveModified() override { return true; }
  bool OnOpenDocument(const std::string&) override { return false; }
  void StartPlaying() override {}
  bool IsPlaying() const override { return false; }
  bool OnCmdMsg(UINT, pq::TCmdCode, pq::TCmdUI*) override { return false; }
  std::int32_t number = 0;
};

// The main window with the documents opened into it: both panes shown, or
// as a user's first start has them (the explorer collapsed on its border,
// the properties pane hidden).
struct TPanesWindow {
  explicit TPanesWindow(bool showPanes = true) {
    frame = std::make_unique<MainFrame::CMainFrame>(state, cfg, &target);
    EXPECT_TRUE(frame->LoadFrame());
    frame->resize(1200, 760);
    frame->show();
    if (showPanes) {
      frame->ExplorerPane()->show();
      frame->PropertiesPane()->show();
    }
    QApplication::processEvents();
  }
  ~TPanesWindow() {
    for (auto& d : documents) delete d.data();
    frame.reset();
    shell::SetMainWindow(nullptr);
    QGuiApplication::clipboard()->clear();
  }
  ZarnDoc::CZarnDoc& Open() {
    auto* document = static_cast<CChildFrameSplitter*>(ChildFrameSplitter::CreateMediaDocumentFrame(nullptr));
    frame->AddChildFrame(document);
    documents.emplace_back(document);
    QApplication::processEvents();
    return *document->MediaDocument();
  }
  CSolutionExplorer& Explorer() { return *frame->Explorer(); }
  CPropertiesWnd& Properties() { return *frame->Properties(); }
  QTreeWidget& Tree() { return *Explorer().Tree(); }
  QTreeWidgetItem* Root() { return Explorer().RootItem(); }
  QTreeWidgetItem* ItemOf(const ZarnDoc::CZarnDoc& doc) { return Explorer().DocumentItem(doc.Number()); }
  // A notice to the frame as a document sends it; the answered byte.
  int Notify(pq::WPARAM wParam, std::int32_t code, std::intptr_t document) {
    pq::TFrameNotice notice;
    notice.code = code;
    notice.document = document;
    EXPECT_EQ(pq::SendAppRecord(frame.get(), pq::WM_APP_FRAME_NOTIFY, wParam, notice), 1);
    return notice.answered;
  }
  // The texts of the tree, children indented.
  QStringList Texts() {
    QStringList texts;
    std::function<void(QTreeWidgetItem*, QString)> walk = [&](QTreeWidgetItem* item, QString indent) {
      texts << indent + item->text(0);
      for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), indent + "  ");
    };
    for (int i = 0; i < Tree().topLevelItemCount(); ++i) walk(Tree().topLevelItem(i), "");
    return texts;
  }
  // Runs one command of the context menu, opened with the mouse on an item.
  void RunMenuCommand(QTreeWidgetItem* item, UINT command) {
    Explorer().SetMenuRunner([this, command](QMenu* menu, const QPoint&) -> QAction* {
      seenMenu.clear();
      for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        seenMenu.emplace_back(a->data().toUInt(), a->isEnabled());
      }
      for (QAction* a : menu->actions())
        if (a->data().toUInt() == command) return a;
      return nullptr;
    });
    Tree().scrollToItem(item);
    const QPoint at = Tree().viewport()->mapToGlobal(Tree().visualItemRect(item).center());
    Explorer().ShowContextMenu(at, true);
  }

  TRegistryApplication app;
  shell::TShellState& state = app.state;
  shell::TProgCfg cfg;
  pq::CCmdTarget target;
  std::unique_ptr<MainFrame::CMainFrame> frame;
  std::vector<QPointer<CChildFrameSplitter>> documents;
  std::vector<std::pair<UINT, bool>> seenMenu;
};

// A PNG written for the test.
std::string WritePng(const tovrin_test::TTempDir& dir, const std::string& name, int width, int height,
                     QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  const std::string path = (dir / name).string();
  EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
  return path;
}

const QString kTitleOf(const ZarnDoc::CZarnDoc& doc) { return QString::fromStdString(doc.m_strDocTitle); }

// Waits, bounded, until a condition holds.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 200 && !done(); ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return done();
}

}  // namespace

// --- the tree ---------------------------------------------------------------------------

TEST(ExplorerTree, EachNewDocumentAddsOneItemUnderTheBoldRootWithFourClosedChannels) {
  TPanesWindow w;
  ASSERT_NE(w.Root(), nullptr);
  EXPECT_EQ(w.Root()->text(0), "Tovrin");
  EXPECT_TRUE(w.Root()->font(0).bold());
  EXPECT_EQ(w.Root()->childCount(), 0);
  ZarnDoc::CZarnDoc& first = w.Open();
  ZarnDoc::CZarnDoc& second = w.Open();
  EXPECT_EQ(w.Tree().topLevelItemCount(), 1) << "documents stand under the root, not beside it";
  ASSERT_EQ(w.Root()->childCount(), 2);
  for (auto* doc : {&first, &second}) {
    QTreeWidgetItem* item = w.ItemOf(*doc);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->parent(), w.Root());
    EXPECT_EQ(item->text(0), kTitleOf(*doc));
    EXPECT_EQ(CSolutionExplorer::ImageOf(item), shell::EXPLORER_IMAGE_DOCUMENT);
    ASSERT_EQ(item->childCount(), 4);
    for (int ch = 0; ch < 4; ++ch) {
      EXPECT_EQ(CSolutionExplorer::ImageOf(item->child(ch)), shell::EXPLORER_IMAGE_CHANNEL_CLOSED) << ch;
      EXPECT_FALSE(item->child(ch)->icon(0).isNull()) << ch;
    }
  }
  EXPECT_EQ(w.Root()->child(0), w.ItemOf(first));
  EXPECT_EQ(w.Root()->child(1), w.ItemOf(second));
  // The registry entries know their items.
  EXPECT_EQ(w.app.registry[0].treeItem, w.ItemOf(first));
  EXPECT_EQ(w.app.registry[1].treeItem, w.ItemOf(second));
}

TEST(ExplorerTree, AStillOpenedIntoChannelTwoShowsOpenWithItsPathAndCloseFromTurnsItBack) {
  tovrin_test::TTempDir dir;
  TPanesWindow w;
  ZarnDoc::CZarnDoc& doc = w.Open();
  const std::string path = WritePng(dir, "second.png", 32, 24, Qt::blue);
  ASSERT_TRUE(doc.OpenInChannel(path, 1));
  QApplication::processEvents();
  QTreeWidgetItem* item = w.ItemOf(doc);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(0), kTitleOf(doc));
  EXPECT_EQ(CSolutionExplorer::ImageOf(item->child(1)), shell::EXPLORER_IMAGE_CHANNEL_OPEN);
  EXPECT_EQ(item->child(1)->text(0), QString::fromStdString(path));
  for (int ch : {0, 2, 3})
    EXPECT_EQ(CSolutionExplorer::ImageOf(item->child(ch)), shell::EXPLORER_IMAGE_CHANNEL_CLOSED) << ch;

  // One open channel: Close From closes it without asking.
  w.Tree().setCurrentItem(item->child(1));
  ASSERT_TRUE(w.Explorer().RunExplorerAction(ZarnTypes::EXPLORER_ACT_CLOSE_FROM));
  QApplication::processEvents();
  ASSERT_EQ(w.ItemOf(doc), item);
  EXPECT_EQ(CSolutionExplorer::ImageOf(item->child(1)), shell::EXPLORER_IMAGE_CHANNEL_CLOSED);
  EXPECT_EQ(item->child(1)->text(0), "");
}

TEST(ExplorerTree, ClosingADocumentRemovesItsItemAndARebuildListsTheRestInRegistryOrder) {
  TPanesWindow w;
  ZarnDoc::CZarnDoc& first = w.Open();
  ZarnDoc::CZarnDoc& second = w.Open();
  ZarnDoc::CZarnDoc& third = w.Open();
  const std::int32_t secondNumber = second.Number();
  w.documents[1]->close();
  ASSERT_TRUE(WaitFor([&] { return w.Explorer().DocumentItem(secondNumber) == nullptr; }));
  ASSERT_TRUE(WaitFor([&] { return w.documents[1].isNull(); }));
  EXPECT_EQ(w.Root()->childCount(), 2);

  EXPECT_EQ(w.Notify(pq::FRAME_NOTIFY_EXPLORER, pq::FRAME_REQ_EXPLORER_REBUILD, 0), 1);
  EXPECT_EQ(w.Texts(), (QStringList{"Tovrin", "  " + kTitleOf(first), "    ", "    ", "    ", "    ",
                                    "  " + kTitleOf(third), "    ", "    ", "    ", "    "}));
  for (const auto& e : w.app.registry) {
    if (e.number != -1) {
      EXPECT_EQ(e.treeItem, w.Explorer().DocumentItem(e.number)) << e.number;
    }
  }
}

TEST(ExplorerTree, NoticesForANumberNoEntryHasChangeNothing) {
  TPanesWindow w;
  w.Open();
  const QStringList before = w.Texts();
  for (std::int32_t code : {pq::FRAME_REQ_EXPLORER_ADD_DOC, pq::FRAME_REQ_EXPLORER_REMOVE_DOC,
                            pq::FRAME_REQ_EXPLORER_UPDATE_DOC}) {
    EXPECT_EQ(w.Notify(pq::FRAME_NOTIFY_EXPLORER, code, 999), 1) << code;
    EXPECT_EQ(w.Texts(), before) << code;
  }
  // An unknown code and a null notice are left alone.
  EXPECT_EQ(w.Notify(pq::FRAME_NOTIFY_EXPLORER, 36927, 1), 0);
  EXPECT_EQ(pq::SendAppMessage(w.frame.get(), pq::WM_APP_FRAME_NOTIFY, pq::FRAME_NOTIFY_EXPLORER, 0), 1);
  EXPECT_EQ(w.Texts(), before);
}

TEST(ExplorerTree, ADocumentThatDoesNotAnswerStopsARebuildAndALaterUpdateIsHarmless) {
  TPanesWindow w;
  ZarnDoc::CZarnDoc& first = w.Open();
  TSilentDocument silent;
  std::int32_t serial = 0;
  w.app.RegisterDocument(&silent, silent.number, serial);
  ZarnDoc::CZarnDoc& last = w.Open();
  ASSERT_NE(w.ItemOf(last), nullptr);
  ASSERT_NE(w.app.registry[2].treeItem, nullptr);

  EXPECT_EQ(w.Notify(pq::FRAME_NOTIFY_EXPLORER, pq::FRAME_REQ_EXPLORER_REBUILD, 0), 0);
  ASSERT_EQ(w.Root()->childCount(), 1);
  EXPECT_EQ(w.Root()->child(0), w.ItemOf(first));
  // The entries after the stop keep no item of the emptied tree.
  EXPECT_EQ(w.app.registry[2].number, last.Number());
  EXPECT_EQ(w.app.registry[2].treeItem, nullptr);

  // Updates of the unlisted documents change nothing (and touch no item
  // that went with the rebuild).
  const QStringList before = w.Texts();
  EXPECT_EQ(w.Notify(pq::FRAME_NOTIFY_EXPLORER, pq::FRAME_REQ_EXPLORER_UPDATE_DOC, silent.number), 0);
  EXPECT_EQ(w.Notify(pq::FRAME_NOTIFY_EXPLORER, pq::FRAME_REQ_EXPLORER_UPDATE_DOC, last.Number()), 0);
  EXPECT_EQ(w.Texts(), before);
  w.app.UnregisterDocument(silent.number);
}

// --- actions ------------------------------------------------------------------------------

TEST(ExplorerActions, DoubleClickActivatesTheItemsDocument) {
  TPanesWindow w;
  ZarnDoc::CZarnDoc& first = w.Open();
  w.Open();
  ASSERT_NE(w.frame->ActiveDocument(), static_cast<shell::IMediaDocument*>(&first));
  QTreeWidgetItem* channel = w.ItemOf(first)->child(2);
  w.Tree().scrollToItem(channel);
  const QPoint at = w.Tree().visualItemRect(channel).center();
  QMouseEvent dbl(QEvent::MouseButtonDblClick, at, w.Tree().viewport()->mapToGlobal(at), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.Tree().viewport(), &dbl);
  ASSERT_TRUE(
      WaitFor([&] { return w.frame->ActiveDocument() == static_cast<shell::IMediaDocument*>(&first); }));
  EXPECT_EQ(w.Tree().currentItem(), channel);
}

TEST(ExplorerActions, ContextMenuCommandsReachTheDocumentAsItsActions) {
  tovrin_test::TTempDir dir;
  const std::string red = WritePng(dir, "red.png", 20, 10, Qt::red);
  const std::string green = WritePng(dir, "green.png", 20, 10, Qt::green);
  int closeFromAsked = 0;
  {
    TPanesWindow w;
    ZarnDoc::CZarnDoc& doc = w.Open();
    doc.Dialogs().closeFrom = [&](const std::array<std::uint8_t, 4>&, std::array<std::uint8_t, 4>&) {
      ++closeFromAsked;
      return false;
    };
    ASSERT_TRUE(doc.OpenInChannel(red, 0));
    ASSERT_TRUE(doc.OpenInChannel(green, 1));
    QApplication::processEvents();

    // Close From on a channel item: two open channels, so it asks.
    w.RunMenuCommand(w.ItemOf(doc)->child(3), shell::ID_FILE_CLOSE_FROM);
    EXPECT_EQ(w.Tree().currentItem(), w.ItemOf(doc)->child(3)) << "right-click selects the item";
    EXPECT_EQ(closeFromAsked, 1);
    // The menu as shown: Copy From and Paste To disabled, all else enabled.
    ASSERT_EQ(w.seenMenu.size(), 9u);
    for (const auto& [id, enabled] : w.seenMenu) EXPECT_EQ(enabled, id != 127u && id != 128u) << id;

    // Copy: the first pane's picture goes to the clipboard.
    QGuiApplication::clipboard()->clear();
    w.RunMenuCommand(w.ItemOf(doc), shell::ID_EDIT_COPY);
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_EQ(copied.size(), QSize(20, 10));
    EXPECT_EQ(copied.pixel(3, 3) & 0xFFFFFFu, 0xFF0000u);

    // Paste: a clipboard picture goes into channel 0.
    QImage blue(12, 8, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    QGuiApplication::clipboard()->setImage(blue);
    w.RunMenuCommand(w.ItemOf(doc)->child(1), shell::ID_EDIT_PASTE);
    EXPECT_EQ(doc.m_Source[0].nWidth, 12);
    EXPECT_EQ(doc.m_Source[0].nHeight, 8);

    // Close on a channel item closes the whole document.
    const std::int32_t number = doc.Number();
    w.RunMenuCommand(w.ItemOf(doc)->child(1), shell::ID_FILE_CLOSE);
    EXPECT_TRUE(WaitFor([&] { return w.Explorer().DocumentItem(number) == nullptr; }));
    EXPECT_TRUE(WaitFor([&] { return w.documents[0].isNull() || !w.documents[0]->isVisible(); }));
  }
}

namespace {

// Stands in the registry for a document: describes itself as that document
// does and records the actions that reach it (serving each).
class TActionRecorder : public TSilentDocument {
 public:
  explicit TActionRecorder(shell::IMediaDocument& described) : m_described(described) {}
  bool OnExplorerRequest(ZarnTypes::TExplorerRequest& request) override {
    if (request.nOperation != ZarnTypes::EXPLORER_OP_ACTION) return m_described.OnExplorerRequest(request);
    actions.push_back(request.pInfo->nAction);
    channels.push_back(request.pInfo->nChannel);
    return true;
  }
  std::vector<std::int32_t> actions, channels;

 private:
  shell::IMediaDocument& m_described;
};

}  // namespace

// Actions 1, 3..10 and 12 reach the document with the selected channel (9 and
// 10, which documents do not serve, included); the other codes stop in the
// pane.
TEST(ExplorerActions, OnlyActionsOneThreeToTenAndTwelveReachTheDocument) {
  TPanesWindow w;
  ZarnDoc::CZarnDoc& doc = w.Open();
  shell::TDocRegistryEntry* entry = nullptr;
  for (auto& e : w.app.registry)
    if (e.number == doc.Number()) entry = &e;
  ASSERT_NE(entry, nullptr);
  TActionRecorder recorder(doc);
  entry->document = &recorder;
  w.Tree().setCurrentItem(w.ItemOf(doc)->child(2));
  for (std::int32_t action = -1; action <= 14; ++action) {
    const bool passed = action == 1 || (action >= 3 && action <= 10) || action == 12;
    recorder.actions.clear();
    recorder.channels.clear();
    EXPECT_EQ(w.Explorer().RunExplorerAction(action), passed) << action;
    EXPECT_EQ(recorder.actions, passed ? std::vector<std::int32_t>{action} : std::vector<std::int32_t>{})
        << action;
    if (passed) {
      EXPECT_EQ(recorder.channels, std::vector<std::int32_t>{2}) << action;
    }
  }
  entry->document = &doc;
}

TEST(ExplorerActions, TheMenuOpenedFromTheKeyboardActsOnTheSelection) {
  TPanesWindow w;
  w.Open();
  ZarnDoc::CZarnDoc& second = w.Open();
  second.m_strDocTitle = "DM2 | chosen |||";
  w.Tree().setCurrentItem(w.ItemOf(second));
  QPoint shownAt;
  w.Explorer().SetMenuRunner([&](QMenu* menu, const QPoint& at) -> QAction* {
    shownAt = at;
    for (QAction* a : menu->actions())
      if (a->data().toUInt() == MainFrame::kExplorerProperties) return a;
    return nullptr;
  });
  // The menu key, with the mouse over the first document's item.
  const QPoint elsewhere = w.Tree().visualItemRect(w.Root()->child(0)).center();
  QContextMenuEvent key(QContextMenuEvent::Keyboard, elsewhere, w.Tree().viewport()->mapToGlobal(elsewhere));
  QApplication::sendEvent(w.Tree().viewport(), &key);
  EXPECT_EQ(w.Tree().currentItem(), w.ItemOf(second));
  EXPECT_EQ(w.Properties().Grid()->ValueText(CPropertiesWnd::kDocumentTitle), "DM2 | chosen |||");
}

// --- the properties pane ----------------------------------------------------------------

namespace {

struct TChannelState {
  const char* what;
  bool open;
  ZarnTypes::TStreamType type;
  int width, height, pictures;
  const char* type_text;
  const char* size_text;
};

void SetSource(ZarnTypes::TMediaSource& s, const TChannelState& c, int ch) {
  s.Reset();
  if (!c.open) return;
  s.bOpen = 1;
  s.eStreamType = c.type;
  s.sPath = "/media/clip" + std::to_string(ch) + ".yuv";
  s.sDisplayPath = "clip" + std::to_string(ch) + ".yuv";
  s.nWidth = c.width;
  s.nHeight = c.height;
  s.nPictureCount = c.pictures;
}

// Shows a document's properties as the explorer's menu does.
void ShowProperties(TPanesWindow& w, ZarnDoc::CZarnDoc& doc) {
  w.Tree().setCurrentItem(w.ItemOf(doc));
  w.Explorer().RunExplorerAction(ZarnTypes::EXPLORER_ACT_PROPERTIES);
}

}  // namespace

TEST(PropertiesPane, ShowsEachChannelsTypeTitlePathAndFrameSize) {
  std::string name;
  ASSERT_TRUE(ZarnTypes::GetStreamTypeName(ZarnTypes::ST_NULL_STREAM, name));
  ASSERT_EQ(name, "Null stream");
  const std::string stillName = [] {
    std::string n;
    ZarnTypes::GetStreamTypeName(ZarnTypes::ST_AVI, n);
    return n;
  }();
  const TChannelState states[] = {
      {"a 720 x 576 source with frames", true, ZarnTypes::ST_AVI, 720, 576, 1, nullptr, "( 720 , 576 )"},
      {"an open source without frames", true, ZarnTypes::ST_AVI, 720, 576, 0, nullptr, "( 0 , 0 )"},
      {"an empty channel", false, ZarnTypes::ST_NULL_STREAM, 0, 0, 0, "Null stream", "( 0 , 0 )"},
  };
  TPanesWindow w;
  ZarnDoc::CZarnDoc& doc = w.Open();
  for (int ch = 0; ch < 3; ++ch) SetSource(doc.m_Source[ch], states[ch], ch);
  doc.m_Source[3].Reset();
  doc.m_Source[3].eStreamType = static_cast<ZarnTypes::TStreamType>(9999);  // no name, closed
  ShowProperties(w, doc);
  platform::qt::CPropertyGrid& grid = *w.Properties().Grid();
  EXPECT_EQ(grid.ValueText(CPropertiesWnd::kDocumentTitle), kTitleOf(doc));
  for (int ch = 0; ch < 3; ++ch) {
    const auto& row = CPropertiesWnd::kChannelData[ch];
    const TChannelState& c = states[ch];
    EXPECT_EQ(grid.ValueText(row[1]), QString::fromStdString(c.type_text ? c.type_text : stillName))
        << c.what;
    EXPECT_EQ(grid.ValueText(row[2]), c.open ? QString("clip%1.yuv").arg(ch) : QString()) << c.what;
    EXPECT_EQ(grid.ValueText(row[3]), c.open ? QString("/media/clip%1.yuv").arg(ch) : QString()) << c.what;
    EXPECT_EQ(grid.ValueText(row[4]), c.size_text) << c.what;
  }
  EXPECT_EQ(grid.ValueText(CPropertiesWnd::kChannelData[3][1]), "Channel is closed");
  // A nameless type in an open channel.
  doc.m_Source[3].bOpen = 1;
  ShowProperties(w, doc);
  EXPECT_EQ(grid.ValueText(CPropertiesWnd::kChannelData[3][1]), "Unknown stream type");
}

// From a user's first start the properties pane is hidden: "&Properties..."
// of the explorer's menu, and the pane's own Properties button, bring it into
// view with the document's rows.
TEST(PropertiesPane, FromAFirstStartTheHiddenPaneShowsWithTheDocumentsRows) {
  tovrin_test::TTempDir dir;
  const std::string red = WritePng(dir, "red.png", 36, 20, Qt::red);
  enum TWay { kMenu, kPaneButton };
  for (const TWay way : {kMenu, kPaneButton}) {
    SCOPED_TRACE(way == kMenu ? "the menu" : "the pane's button");
    TPanesWindow w(false);
    ASSERT_FALSE(w.frame->PropertiesPane()->isVisible()) << "hidden at a first start";
    ZarnDoc::CZarnDoc& doc = w.Open();
    ASSERT_TRUE(doc.OpenInChannel(red, 0));
    QApplication::processEvents();
    // The explorer is collapsed on its border: the selection is the tree's.
    w.Tree().setCurrentItem(w.ItemOf(doc));
    if (way == kMenu) {
      w.RunMenuCommand(w.ItemOf(doc), MainFrame::kExplorerProperties);
    } else {
      ASSERT_FALSE(w.Explorer().ToolBar()->actions().isEmpty());
      w.Explorer().ToolBar()->actions().front()->trigger();
    }
    QApplication::processEvents();
    EXPECT_TRUE(w.frame->PropertiesPane()->isVisible());
    EXPECT_FALSE(w.frame->PropertiesPane()->visibleRegion().isEmpty()) << "in view, not behind a tab";
    platform::qt::CPropertyGrid& grid = *w.Properties().Grid();
    EXPECT_EQ(grid.ValueText(CPropertiesWnd::kDocumentTitle), kTitleOf(doc));
    EXPECT_EQ(grid.ValueText(CPropertiesWnd::kChannelData[0][3]), QString::fromStdString(red));
    EXPECT_EQ(grid.ValueText(CPropertiesWnd::kChannelData[0][4]), "( 36 , 20 )");
  }
}

TEST(PropertiesPane, ASecondDocumentReplacesEveryValueAndTheLastStaysAfterItCloses) {
  TPanesWindow w;
  ZarnDoc::CZarnDoc& first = w.Open();
  ZarnDoc::CZarnDoc& second = w.Open();
  const TChannelState big{"", true, ZarnTypes::ST_AVI, 720, 576, 1, nullptr, ""};
  for (int ch = 0; ch < 4; ++ch) SetSource(first.m_Source[ch], big, ch);
  ShowProperties(w, first);
  platform::qt::CPropertyGrid& grid = *w.Properties().Grid();
  ASSERT_TRUE(w.Properties().GroupsBuilt());
  const std::vector<int> ids = grid.DataIds();
  EXPECT_EQ(ids.size(), 17u);
  EXPECT_EQ(grid.GroupCount(), 5);
  ShowProperties(w, second);
  EXPECT_EQ(grid.DataIds(), ids) << "no second set of groups";
  EXPECT_EQ(grid.GroupCount(), 5);
  EXPECT_EQ(grid.ValueText(CPropertiesWnd::kDocumentTitle), kTitleOf(second));
  for (const auto& row : CPropertiesWnd::kChannelData) {
    EXPECT_EQ(grid.ValueText(row[1]), "Null stream");
    EXPECT_EQ(grid.ValueText(row[2]), "");
    EXPECT_EQ(grid.ValueText(row[3]), "");
    EXPECT_EQ(grid.ValueText(row[4]), "( 0 , 0 )");
  }
  // The second closes: the first is the active document again. Once the
  // last has closed, what it showed stays.
  w.documents[1]->close();
  ASSERT_TRUE(WaitFor([&] { return w.frame->ActiveDocument() == &first; }));
  EXPECT_EQ(grid.ValueText(CPropertiesWnd::kDocumentTitle), kTitleOf(first));
  const QString title = kTitleOf(first);
  w.documents[0]->close();
  ASSERT_TRUE(WaitFor([&] { return w.frame->ActiveDocument() == nullptr; }));
  EXPECT_EQ(grid.ValueText(CPropertiesWnd::kDocumentTitle), title);
  EXPECT_EQ(grid.ValueText(CPropertiesWnd::kChannelData[3][4]), "( 720 , 576 )");
}

// The pane follows the active document, whether it is in view or not (it
// is not brought into view by it): a document window brought forward by
// its tab or from the explorer shows that document, a channel opened in the
// active document shows at once, one opened in another document changes
// nothing.
TEST(PropertiesPane, FollowsTheActiveDocument) {
  tovrin_test::TTempDir dir;
  const std::string red = WritePng(dir, "red.png", 36, 20, Qt::red);
  std::string avi;
  ASSERT_TRUE(ZarnTypes::GetStreamTypeName(ZarnTypes::ST_AVI, avi));
  for (const bool paneShown : {true, false}) {
    SCOPED_TRACE(paneShown ? "the pane in view" : "the pane hidden");
    TPanesWindow w(paneShown);
    ZarnDoc::CZarnDoc& first = w.Open();
    SetSource(first.m_Source[1], {"", true, ZarnTypes::ST_AVI, 720, 576, 1, nullptr, ""}, 1);
    ZarnDoc::CZarnDoc& second = w.Open();
    ASSERT_NE(kTitleOf(first), kTitleOf(second));
    platform::qt::CPropertyGrid& grid = *w.Properties().Grid();
    const auto value = [&grid](int channel, int row) {
      return grid.ValueText(CPropertiesWnd::kChannelData[static_cast<std::size_t>(channel)][row]);
    };
    const auto title = [&grid] { return grid.ValueText(CPropertiesWnd::kDocumentTitle); };
    EXPECT_EQ(title(), kTitleOf(second)) << "the new document is the active one";
    EXPECT_EQ(value(1, 1), "Null stream");

    // By its tab.
    w.frame->MdiClient()->ActivateWindow(w.documents[0]);
    QApplication::processEvents();
    ASSERT_EQ(w.frame->ActiveDocument(), &first);
    EXPECT_EQ(title(), kTitleOf(first));
    EXPECT_EQ(value(1, 1), QString::fromStdString(avi));
    EXPECT_EQ(value(1, 3), "/media/clip1.yuv");
    EXPECT_EQ(value(1, 4), "( 720 , 576 )");

    // From the explorer.
    w.Tree().setCurrentItem(w.ItemOf(second));
    w.Explorer().RunExplorerAction(ZarnTypes::EXPLORER_ACT_ACTIVATE);
    QApplication::processEvents();
    ASSERT_EQ(w.frame->ActiveDocument(), &second);
    EXPECT_EQ(title(), kTitleOf(second));
    EXPECT_EQ(value(1, 1), "Null stream");
    EXPECT_EQ(value(1, 4), "( 0 , 0 )");

    // A channel opened in a document that is not active.
    ASSERT_TRUE(first.OpenInChannel(red, 0));
    QApplication::processEvents();
    ASSERT_EQ(w.frame->ActiveDocument(), &second);
    EXPECT_EQ(title(), kTitleOf(second));
    EXPECT_EQ(value(0, 3), "");

    // A channel opened in the active one.
    ASSERT_TRUE(second.OpenInChannel(red, 2));
    QApplication::processEvents();
    EXPECT_EQ(title(), kTitleOf(second));
    EXPECT_EQ(value(2, 2), "red.png");
    EXPECT_EQ(value(2, 3), QString::fromStdString(red));
    EXPECT_EQ(value(2, 4), "( 36 , 20 )");

    EXPECT_EQ(w.frame->PropertiesPane()->isVisible(), paneShown);
  }
}

TEST(PropertiesPane, SortButtonTwiceReturnsToTheGroupsAndTheComboBringsItsGroupIntoView) {
  TPanesWindow w;
  ZarnDoc::CZarnDoc& doc = w.Open();
  ShowProperties(w, doc);
  CPropertiesWnd& pane = w.Properties();
  platform::qt::CPropertyGrid& grid = *pane.Grid();
  QAction* sort = pane.Button(CPropertiesWnd::kSortAlphabetic);
  ASSERT_NE(sort, nullptr);
  // The two buttons that stand for nothing are not offered.
  for (const int unused : {143, 144}) {
    EXPECT_FALSE(pane.Button(unused)->isEnabled()) << unused;
    EXPECT_FALSE(pane.Button(unused)->isVisible()) << unused;
  }
  EXPECT_TRUE(pane.Button(CPropertiesWnd::kExpandAll)->isEnabled());
  const int groupedRows = grid.Tree()->topLevelItemCount();
  EXPECT_EQ(groupedRows, 5);
  sort->trigger();
  EXPECT_TRUE(grid.IsAlphabeticMode());
  EXPECT_TRUE(sort->isChecked());
  EXPECT_EQ(grid.Tree()->topLevelItemCount(), 17);
  EXPECT_EQ(grid.Tree()->topLevelItem(0)->text(0), "Frame size, pixels");
  sort->trigger();
  EXPECT_FALSE(grid.IsAlphabeticMode());
  EXPECT_FALSE(sort->isChecked());
  EXPECT_EQ(grid.Tree()->topLevelItemCount(), groupedRows);
  EXPECT_EQ(grid.Tree()->topLevelItem(4)->text(0), "Channel 4");

  // Expand all after collapsing.
  grid.ExpandGroup(1722, false);
  pane.Button(CPropertiesWnd::kExpandAll)->trigger();
  EXPECT_TRUE(grid.IsGroupExpanded(1722));

  // The combo box: "Channel 4, Auxiliary" selects its group and scrolls to it.
  w.frame->PropertiesPane()->resize(240, 200);
  QApplication::processEvents();
  QComboBox* combo = pane.ObjectCombo();
  ASSERT_EQ(combo->count(), 5);
  EXPECT_EQ(combo->itemText(2), "Channel 2, Assistant");
  combo->setCurrentIndex(4);
  emit combo->activated(4);
  QApplication::processEvents();
  EXPECT_EQ(grid.Selected(), 1730);
  QTreeWidgetItem* group = grid.Tree()->topLevelItem(4);
  EXPECT_TRUE(grid.Tree()->viewport()->rect().intersects(grid.Tree()->visualItemRect(group)));
  EXPECT_EQ(grid.DescriptionName()->text(), "Channel 4");
}

TEST(PropertiesPane, NoticesWhoseDescriptorOrDocumentDifferChangeNothing) {
  TPanesWindow w;
  ZarnDoc::CZarnDoc& doc = w.Open();
  ShowProperties(w, doc);
  platform::qt::CPropertyGrid& grid = *w.Properties().Grid();
  const QString shown = grid.ValueText(CPropertiesWnd::kDocumentTitle);
  ZarnTypes::TExplorerDocInfo info;
  info.sTitle = "must not show";
  ZarnTypes::TExplorerRequest request;
  request.pInfo = &info;
  struct TCase {
    const char* what;
    std::array<std::int32_t, 4> block;
    bool withRequest;
    std::int32_t code;
  };
  const TCase cases[] = {
      {"first value", {2, 256, 1, 1}, true, pq::FRAME_REQ_SHOW_PROPERTIES},
      {"third value", {1, 256, 0, 1}, true, pq::FRAME_REQ_SHOW_PROPERTIES},
      {"fourth value", {1, 256, 1, 7}, true, pq::FRAME_REQ_SHOW_PROPERTIES},
      {"no document", {1, 256, 1, 1}, false, pq::FRAME_REQ_SHOW_PROPERTIES},
      {"another code", {1, 256, 1, 1}, true, pq::FRAME_REQ_EXPLORER_UPDATE_DOC},
  };
  for (const TCase& c : cases) {
    pq::TFrameNotice notice = ZarnTypes::MakePropertiesNotice(c.block, request);
    notice.code = c.code;
    if (!c.withRequest) notice.payload = nullptr;
    EXPECT_EQ(pq::SendAppRecord(w.frame.get(), pq::WM_APP_FRAME_NOTIFY, pq::FRAME_NOTIFY_PROPERTIES, notice),
              1);
    EXPECT_EQ(notice.answered, 0) << c.what;
    EXPECT_EQ(grid.ValueText(CPropertiesWnd::kDocumentTitle), shown) << c.what;
  }
  // The second value is not looked at.
  const std::array<std::int32_t, 4> other{1, 7, 1, 1};
  pq::TFrameNotice notice = ZarnTypes::MakePropertiesNotice(other, request);
  pq::SendAppRecord(w.frame.get(), pq::WM_APP_FRAME_NOTIFY, pq::FRAME_NOTIFY_PROPERTIES, notice);
  EXPECT_EQ(notice.answered, 1);
  EXPECT_EQ(grid.ValueText(CPropertiesWnd::kDocumentTitle), "must not show");
}

TEST(PropertiesPane, TheGridFollowsTheMenuFont) {
  TPanesWindow w;
  const QFont before = QApplication::font();
  QFont big = before;
  big.setPixelSize(23);
  big.setItalic(true);
  QApplication::setFont(big);
  QApplication::processEvents();
  const QFont grid = w.Properties().Grid()->font();
  const QFont menu = QApplication::font("QMenu");
  QApplication::setFont(before);
  ASSERT_EQ(menu.pixelSize(), 23) << "the menu font follows the application's";
  EXPECT_EQ(QFontInfo(grid).pixelSize(), 23);
  EXPECT_TRUE(grid.italic());
}

// The Path row names an address as the user gave it, but for its password
// (the channel itself still reads the file with it).
TEST(PropertiesPane, AnAddressIsShownWithoutItsPassword) {
  TPanesWindow w;
  ZarnDoc::CZarnDoc& doc = w.Open();
  const TChannelState state{"an address", true, ZarnTypes::ST_AVI, 320, 240, 1, nullptr, "( 320 , 240 )"};
  SetSource(doc.m_Source[1], state, 1);
  doc.m_Source[1].sPath = "ftp://viewer:Zq7secret@127.0.0.1:2121/clips/clip.avi";
  doc.m_Source[1].sDisplayPath = "127.0.0.1...clip.avi";
  ShowProperties(w, doc);
  platform::qt::CPropertyGrid& grid = *w.Properties().Grid();
  EXPECT_EQ(grid.ValueText(CPropertiesWnd::kChannelData[1][3]), "ftp://viewer@127.0.0.1:2121/clips/clip.avi");
  EXPECT_EQ(doc.m_Source[1].sPath, "ftp://viewer:Zq7secret@127.0.0.1:2121/clips/clip.avi");
  // Nor in the row's tip or below the grid, where a long value is read whole.
  ASSERT_TRUE(grid.Select(CPropertiesWnd::kChannelData[1][3]));
  EXPECT_EQ(grid.DescriptionText()->text(), "ftp://viewer@127.0.0.1:2121/clips/clip.avi");
  for (QTreeWidgetItemIterator it(grid.Tree()); *it; ++it)
    EXPECT_FALSE((*it)->toolTip(1).contains("Zq7secret")) << (*it)->text(0).toStdString();
}

// --- addresses ----------------------------------------------------------------------------

namespace {

// Addresses with passwords, raw '#' and '?' among them, and what shows.
struct TAddressCase {
  const char* address;
  const char* shown;
  const char* password;
};
const TAddressCase kAddresses[] = {
    {"http://alice:Hunter2@127.0.0.1:8080/clip.avi", "http://alice@127.0.0.1:8080/clip.avi", "Hunter2"},
    {"ftp://bob:FtpPassw#rd@127.0.0.1:2121/clip.mpg", "ftp://bob@127.0.0.1:2121/clip.mpg", "FtpPassw"},
    {"http://carol:se?cret@host/a.wmv", "http://carol@host/a.wmv", "se?cret"},
    {"gopher://dave:x#y?z@host", "gopher://dave@host", "x#y?z"},
};

// Answers the explorer with the addresses as they are, passwords and all.
class TRawAddressDocument : public TSilentDocument {
 public:
  TRawAddressDocument() {
    for (std::size_t ch = 0; ch < 4; ++ch) {
      sources[ch].bOpen = TRUE_;
      sources[ch].sPath = kAddresses[ch].address;
    }
  }
  bool OnExplorerRequest(ZarnTypes::TExplorerRequest& request) override {
    if (request.nOperation != ZarnTypes::EXPLORER_OP_DESCRIBE || !request.pInfo) return false;
    request.pInfo->sTitle = "raw";
    for (std::size_t ch = 0; ch < 4; ++ch) {
      request.pInfo->pSource[ch] = &sources[ch];
      request.pInfo->sChannelPath[ch] = sources[ch].sPath;
    }
    request.bAnswered = true;
    return true;
  }
  ZarnTypes::TMediaSource sources[4];
};

// Every text and tip of an item and its children.
QStringList AllTexts(QTreeWidgetItem* item) {
  QStringList texts = {item->text(0), item->toolTip(0), item->statusTip(0), item->whatsThis(0)};
  for (int i = 0; i < item->childCount(); ++i) texts << AllTexts(item->child(i));
  return texts;
}

}  // namespace

// The explorer shows a channel's address without its password: the media
// document answers it so, and the pane shows any document's answer so.
TEST(ExplorerTree, ChannelAddressesShowWithoutTheirPasswords) {
  TPanesWindow w;
  ZarnDoc::CZarnDoc& doc = w.Open();
  for (std::size_t ch = 0; ch < 4; ++ch) {
    doc.m_Source[ch].bOpen = TRUE_;
    doc.m_Source[ch].eSourceCategory = ch == 1 ? ZarnTypes::SOURCE_CAT_FTP : ZarnTypes::SOURCE_CAT_HTTP;
    doc.m_Source[ch].sPath = kAddresses[ch].address;
  }
  // The document's own answer.
  ZarnTypes::TExplorerDocInfo info;
  ZarnTypes::TExplorerRequest request;
  request.nOperation = ZarnTypes::EXPLORER_OP_DESCRIBE;
  request.pInfo = &info;
  ASSERT_TRUE(doc.OnExplorerRequest(request));
  for (std::size_t ch = 0; ch < 4; ++ch) EXPECT_EQ(info.sChannelPath[ch], kAddresses[ch].shown) << ch;

  TRawAddressDocument raw;
  std::int32_t serial = 0;
  w.app.RegisterDocument(&raw, raw.number, serial);
  EXPECT_EQ(w.Notify(pq::FRAME_NOTIFY_EXPLORER, pq::FRAME_REQ_EXPLORER_REBUILD, 0), 1);
  for (QTreeWidgetItem* item : {w.ItemOf(doc), w.Explorer().DocumentItem(raw.number)}) {
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->childCount(), 4);
    for (int ch = 0; ch < 4; ++ch)
      EXPECT_EQ(item->child(ch)->text(0).toStdString(), kAddresses[ch].shown)
          << item->text(0).toStdString() << " " << ch;
    for (const QString& text : AllTexts(item))
      for (const TAddressCase& c : kAddresses)
        EXPECT_FALSE(text.contains(QString::fromUtf8(c.password))) << text.toStdString();
  }
  w.app.UnregisterDocument(raw.number);
}
