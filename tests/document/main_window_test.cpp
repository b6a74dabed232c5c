// The media document window inside the application's main window: commands
// reach the document through the main window's router, the pane menu is the
// main window's and runs its commands, the document's state shows on the
// toolbars, and closing goes through the frame's guard.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <any>
#include <memory>

#include "document/command_ids.h"
#include "document/doc_dvd.h"
#include "document/zarn_view.h"
#include "document_fixture.h"
#include "io/codecs/save_image.h"
#include "shell/icons.h"
#include "shell/main_frame.h"

// What the key-press path of the toolkit does with a key before the focus
// widget sees it: true when a shortcut took it.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

using namespace ZarnTypes;
using ChildFrameSplitter::CChildFrameSplitter;

namespace {

struct TMainWindow {
  TMainWindow() {
    frame = std::make_unique<MainFrame::CMainFrame>(state, cfg, &app);
    EXPECT_TRUE(frame->LoadFrame());
    frame->show();
    QApplication::processEvents();
    document = static_cast<CChildFrameSplitter*>(ChildFrameSplitter::CreateMediaDocumentFrame(nullptr));
    frame->AddChildFrame(document);
    QApplication::processEvents();
  }
  ~TMainWindow() {
    delete document.data();
    frame.reset();
    shell::SetMainWindow(nullptr);
  }
  ZarnDoc::CZarnDoc& Doc() { return *document->MediaDocument(); }
  bool Execute(UINT id) { return frame->Router()->Execute(id); }

  shell::TShellState state;
  shell::TProgCfg cfg;
  platform::qt::CCmdTarget app;
  std::unique_ptr<MainFrame::CMainFrame> frame;
  QPointer<CChildFrameSplitter> document;
};

// The item of a context menu that carries a command, submenus included.
QAction* FindCommand(QMenu* menu, UINT id) {
  for (QAction* a : menu->actions()) {
    if (MainFrame::CMainFrame::ContextMenuCommand(a) == id) return a;
    if (a->menu())
      if (QAction* inner = FindCommand(a->menu(), id)) return inner;
  }
  return nullptr;
}

}  // namespace

TEST(DocumentInMainWindow, TheWindowStartsWithThePrimaryPaneAndGetsTheToolbars) {
  TMainWindow w;
  EXPECT_TRUE(w.document->PrimaryOnly());
  EXPECT_TRUE(w.Doc().m_bSetUpDone);
  EXPECT_EQ(w.frame->ActiveDocument(), static_cast<shell::IMediaDocument*>(&w.Doc()));
  // Every button that shows the document's state gets it from the
  // document's update of its command, and a toolbar of the frame shows it.
  for (UINT id : {shell::ID_NAVIGATE_SOURCE_LIST, shell::ID_NAVIGATE_START_PAUSE, shell::ID_NAVIGATE_PAUSE,
                  shell::ID_NAVIGATE_ENABLE_PLAYING, shell::ID_REPLAY_REVERSE, shell::ID_REPLAY_ENABLE,
                  shell::ID_CAPTURE_RECORD, shell::ID_CAPTURE_IMAGE, shell::ID_DVD_ENABLE_NAVIGATION}) {
    EXPECT_TRUE(w.frame->Router()->Update(id).State().has_value()) << id;
    bool shown = false;
    for (shell::CCustomToolBar* bar : w.frame->AllToolbars())
      shown = shown ||
              !bar->ButtonIcon(id == shell::ID_NAVIGATE_PAUSE ? shell::ID_NAVIGATE_START_PAUSE : id).isNull();
    EXPECT_TRUE(shown) << id;
  }
}

TEST(DocumentInMainWindow, TheDocumentReachesTheMainWindowsToolbarsAsWhatTheyAre) {
  TMainWindow w;
  ZarnDoc::CZarnDoc& doc = w.Doc();
  ASSERT_NE(w.frame->GoToolBar(), nullptr);

  // The document's channels enabled for playing reach the Play toolbar's
  // button, as the record that toolbar takes.
  for (int ch = 0; ch < 4; ++ch) doc.EngineChannel(ch).bPlayEnable = ch == 0 || ch == 2;
  const platform::qt::TCmdUI ui = w.frame->Router()->Update(shell::ID_NAVIGATE_ENABLE_PLAYING);
  ASSERT_NE(std::any_cast<shell::TChannelButtonState>(&ui.State()), nullptr);
  const QImage shown =
      w.frame->GoToolBar()->ButtonOf(shell::ID_NAVIGATE_ENABLE_PLAYING)->icon().pixmap(24).toImage();
  EXPECT_EQ(shown,
            shell::CommandIcon(shell::ChannelSetImage(true, false, true, false), 24).pixmap(24).toImage());
}

TEST(DocumentInMainWindow, MenuCommandsReachTheDocumentFrameAndPanes) {
  TMainWindow w;
  ASSERT_TRUE(w.Execute(ZarnCommands::ID_ZOOM_200));
  EXPECT_EQ(w.Doc().m_nZoomMode, ZOOM_200);
  EXPECT_EQ(w.frame->Router()->Update(ZarnCommands::ID_ZOOM_200).Check(), 1);
  ASSERT_TRUE(w.Execute(ZarnCommands::ID_VIEW_PRIMARY_PANE));
  EXPECT_FALSE(w.document->PrimaryOnly());
  EXPECT_EQ(w.frame->Router()->Update(ZarnCommands::ID_VIEW_PRIMARY_PANE).Check(), 0);
  // Copy is a pane's command, whichever view is active.
  w.document->SetActiveView(w.document->ControllerView());
  // It is on while any channel holds a source.
  EXPECT_FALSE(w.frame->Router()->Update(ZarnCommands::ID_EDIT_COPY).Enabled());
  EXPECT_FALSE(w.Execute(ZarnCommands::ID_EDIT_COPY));
  w.Doc().m_Source[2].bOpen = TRUE_;
  EXPECT_TRUE(w.frame->Router()->Update(ZarnCommands::ID_EDIT_COPY).Enabled());
  EXPECT_TRUE(w.Execute(ZarnCommands::ID_EDIT_COPY));
}

TEST(DocumentInMainWindow, ThePaneMenuIsTheMainWindowsAndRunsTheDocumentsCommands) {
  TMainWindow w;
  ASSERT_TRUE(w.Doc().SetZoomMode(ZOOM_50));
  std::unique_ptr<QMenu> menu(ZarnView::CreatePopupMenu(ZarnView::kPaneContextMenu, w.document->PaneView(0)));
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->objectName(), "ContextMenu230");
  emit menu->aboutToShow();
  QAction* half = FindCommand(menu.get(), ZarnCommands::ID_ZOOM_50);
  QAction* fit = FindCommand(menu.get(), ZarnCommands::ID_ZOOM_FIT_VIEW);
  ASSERT_TRUE(half && fit);
  EXPECT_EQ(half->text(), "50%");
  EXPECT_TRUE(half->isChecked());
  EXPECT_FALSE(fit->isChecked());
  fit->trigger();
  EXPECT_EQ(w.Doc().m_nZoomMode, ZOOM_FIT_VIEW);
  // The layout dialog's item is on whatever the document shows.
  QAction* layout = FindCommand(menu.get(), ZarnCommands::ID_VIEW_PANE_LAYOUT);
  ASSERT_NE(layout, nullptr);
  EXPECT_TRUE(layout->isEnabled());
  // The controller pane's menu comes from the same place.
  std::unique_ptr<QMenu> controller(
      ZarnView::CreatePopupMenu(ZarnView::kControllerContextMenu, w.document->ControllerView()));
  ASSERT_TRUE(controller);
  EXPECT_EQ(controller->objectName(), "ContextMenu231");
}

TEST(DocumentInMainWindow, RecordCaptureAndDvdButtonsShowTheDocumentsState) {
  TMainWindow w;
  ZarnDoc::CZarnDoc& doc = w.Doc();
  auto* r = w.frame->Router();
  auto* capture = w.frame->CaptureToolBar();
  ASSERT_NE(capture, nullptr);
  // Nothing selected for recording: the plain image, and nothing to record.
  EXPECT_FALSE(r->Update(shell::ID_CAPTURE_RECORD).Enabled());
  EXPECT_EQ(capture->RecordState(), ToolBarCapture::CToolBarCapture::kRecordPlain);
  doc.RecordingSwitch().store(true);
  doc.EngineChannel(1).bRecordChannel = true;
  EXPECT_FALSE(r->Update(shell::ID_CAPTURE_RECORD).Enabled()) << "channel 2 has no source";
  // Greyed, the button claims no recording it could not switch.
  EXPECT_EQ(capture->RecordState(), ToolBarCapture::CToolBarCapture::kRecordPlain);
  doc.m_Source[1].bOpen = TRUE_;
  EXPECT_TRUE(r->Update(shell::ID_CAPTURE_RECORD).Enabled());
  EXPECT_EQ(capture->RecordState(), ToolBarCapture::CToolBarCapture::kRecordArmed);
  doc.m_Engine.m_bRunning = true;
  EXPECT_TRUE(r->Update(shell::ID_CAPTURE_RECORD).Enabled());
  EXPECT_EQ(capture->RecordState(), ToolBarCapture::CToolBarCapture::kRecordRunning);
  doc.m_Engine.m_bRunning = false;

  // Capture: the button shows which of the first two channels capture.
  EXPECT_FALSE(r->Update(shell::ID_CAPTURE_IMAGE).Enabled()) << "nothing in the primary channel";
  EXPECT_EQ(capture->CaptureState(), ToolBarCapture::CToolBarCapture::kCaptureNone);
  doc.ImageSaver(1).m_bSendToClipboard = 1;
  doc.m_Source[0].bOpen = TRUE_;
  EXPECT_TRUE(r->Update(shell::ID_CAPTURE_IMAGE).Enabled());
  EXPECT_EQ(capture->CaptureState(), ToolBarCapture::CToolBarCapture::kCaptureSecond);
  doc.ImageSaver(0).m_bSaveToFile = 1;
  r->Update(shell::ID_CAPTURE_IMAGE);
  EXPECT_EQ(capture->CaptureState(), ToolBarCapture::CToolBarCapture::kCaptureBoth);
  doc.ImageSaver(2).m_bSaveToFile = 1;  // only the first two channels count
  doc.ImageSaver(1).m_bSendToClipboard = 0;
  r->Update(shell::ID_CAPTURE_IMAGE);
  EXPECT_EQ(capture->CaptureState(), ToolBarCapture::CToolBarCapture::kCaptureFirst);

  // DVD navigation: the button shows the channels that take it.
  doc.Dvd().m_bDvdNavigate[0] = true;
  doc.Dvd().m_bDvdNavigate[2] = true;
  EXPECT_FALSE(r->Update(shell::ID_DVD_ENABLE_NAVIGATION).Enabled()) << "no DVD plays";
  const QImage shown =
      w.frame->DvdToolBar()->ButtonOf(shell::ID_DVD_ENABLE_NAVIGATION)->icon().pixmap(24).toImage();
  EXPECT_EQ(shown,
            shell::CommandIcon(shell::ChannelSetImage(true, false, true, false), 24).pixmap(24).toImage());
  // A source that names a DVD while no DVD session runs is no playing DVD.
  doc.m_Source[3].bOpen = TRUE_;
  doc.m_Source[3].nDeviceCategory = 6;
  doc.m_Engine.m_bRunning = true;
  EXPECT_FALSE(r->Update(shell::ID_DVD_ENABLE_NAVIGATION).Enabled());
  doc.m_Engine.m_bRunning = false;
}

TEST(DocumentInMainWindow, PasteGoesIntoTheChannelOfTheActivePane) {
  TMainWindow w;
  ZarnDoc::CZarnDoc& doc = w.Doc();
  auto* r = w.frame->Router();
  QImage picture(5, 4, QImage::Format_RGB32);
  picture.fill(QColor(10, 20, 30));
  QGuiApplication::clipboard()->setImage(picture);
  w.frame->TestClipboard();                                    // what opening the Edit menu does
  ASSERT_TRUE(w.Execute(ZarnCommands::ID_VIEW_PRIMARY_PANE));  // all panes
  w.document->SetActiveView(w.document->PaneView(3));
  ASSERT_TRUE(r->Update(ZarnCommands::ID_EDIT_PASTE).Enabled());
  EXPECT_TRUE(w.Execute(ZarnCommands::ID_EDIT_PASTE));
  EXPECT_TRUE(doc.m_Source[3].bOpen);
  EXPECT_FALSE(doc.m_Source[0].bOpen);
  const VideoPort::TPicture front = doc.m_VideoPortHub.Port(3).FrontBitmap();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->Width(), 5);
  EXPECT_EQ(front->Height(), 4);
  QGuiApplication::clipboard()->clear();
}

TEST(DocumentInMainWindow, TheDocumentsOpenNoticeChangesTheOpenButton) {
  TMainWindow w;
  shell::CCustomToolBar* standard = w.frame->ToolBar(shell::ID_VIEW_TOOLBAR_STANDARD);
  ASSERT_NE(standard, nullptr);
  w.Doc().NotifyOpenButton(shell::ID_FILE_OPEN_DEVICE);
  EXPECT_EQ(standard->CommandAt(1), static_cast<UINT>(shell::ID_FILE_OPEN_DEVICE));
  // The layout commands put themselves on the View toolbar's first button.
  ASSERT_TRUE(w.Execute(ZarnCommands::ID_VIEW_CONTROLLER_PANE));
  EXPECT_EQ(w.frame->ToolBar(shell::ID_VIEW_TOOLBAR_VIEW)->CommandAt(0),
            static_cast<UINT>(ZarnCommands::ID_VIEW_CONTROLLER_PANE));
}

TEST(DocumentInMainWindow, ClosingAPlayingDocumentWaitsForItsEngine) {
  TMainWindow w;
  auto& engine = w.Doc().m_Engine;
  engine.m_bRunning = true;
  EXPECT_FALSE(w.frame->CloseWindow(w.document));
  EXPECT_EQ(w.frame->ChildFrames().size(), 1u);
  EXPECT_TRUE(engine.StopRequested());
  QTimer::singleShot(40, [&engine] { engine.m_bRunning = false; });
  EXPECT_TRUE(doc_test::RunUntil([&] { return w.document.isNull(); }));
  EXPECT_TRUE(w.frame->ChildFrames().empty());
}

namespace {

// A key pressed and released on a widget as the toolkit delivers it: a
// shortcut of the window takes it first, else the widget gets it.
void PaneKeyClick(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
  if (qt_sendShortcutOverrideEvent(target, 0, key, modifiers, text, false, 1)) return;
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(target, &release);
}

}  // namespace

// Ctrl with the keypad's plus and minus, pressed while a video pane has the
// focus, zooms the document's panes in and out, whichever way the window
// system marks a keypad key.
TEST(DocumentInMainWindow, CtrlWithTheKeypadsPlusAndMinusZoomsTheFocusedDocument) {
  TMainWindow w;
  ZarnDoc::CZarnDoc& doc = w.Doc();
  doc_test::TPicture picture = doc_test::MakeSolid(64, 48, 0x405060);
  doc_test::LoadPicture(doc, 0, picture);
  QApplication::setActiveWindow(w.frame.get());
  const auto views = w.document->findChildren<ZarnView::CZarnView*>();
  ASSERT_FALSE(views.isEmpty());
  ZarnView::CZarnView* pane = views.front();
  pane->setFocus();
  QApplication::processEvents();
  w.frame->Router()->UpdateActions();
  for (const Qt::KeyboardModifiers modifiers :
       {Qt::KeyboardModifiers(Qt::ControlModifier | Qt::KeypadModifier),
        Qt::KeyboardModifiers(Qt::ControlModifier)}) {
    SCOPED_TRACE(static_cast<int>(modifiers));
    float before = 0, after = 0;
    ASSERT_TRUE(doc.GetPaneZoomFactor(0, before));
    PaneKeyClick(pane, Qt::Key_Plus, modifiers, "+");
    ASSERT_TRUE(doc.GetPaneZoomFactor(0, after));
    EXPECT_GT(after, before) << "zoomed in";
    before = after;
    PaneKeyClick(pane, Qt::Key_Minus, modifiers, "-");
    ASSERT_TRUE(doc.GetPaneZoomFactor(0, after));
    EXPECT_LT(after, before) << "zoomed out";
  }
}
