// The main frame's document windows: adding them to the document area,
// the active one and its document, the window title, the command chain
// through the active document, the Window menu and "Windows" dialog, and
// closing the documents (one, all, or with the main window).

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "shell/command_ids.h"
#include "shell/main_frame.h"

namespace MainFrame {

using namespace shell;

void CMainFrame::UpdateWindowMenu(QMenu* menu) {
  // The tab-group items show only when the active group allows them.
  const unsigned allowed = m_mdiClient->AllowedGroupItems();
  const std::pair<UINT, unsigned> items[] = {
      {ID_WINDOW_NEW_VERT_TAB_GROUP, CMdiClient::MDI_CREATE_VERT_GROUP},
      {ID_WINDOW_NEW_HORZ_TAB_GROUP, CMdiClient::MDI_CREATE_HORZ_GROUP},
      {ID_WINDOW_MOVE_TO_PREV_TAB_GROUP, CMdiClient::MDI_CAN_MOVE_PREV},
      {ID_WINDOW_MOVE_TO_NEXT_TAB_GROUP, CMdiClient::MDI_CAN_MOVE_NEXT},
  };
  for (const auto& [id, bit] : items)
    m_router->Action(id)->setVisible(IsPermitted(id) && (allowed & bit) != 0);
  (void)menu;
}

// --- documents ------------------------------------------------------------

void CMainFrame::AddChildFrame(IChildFrame* frame) {
  if (!frame || !frame->Widget()) return;
  QWidget* w = frame->Widget();
  m_frames[w] = frame;
  connect(w, &QObject::destroyed, this, [this, w] {
    m_frames.erase(w);
    UpdateTitle();
  });
  connect(w, &QWidget::windowTitleChanged, this, [this] { UpdateTitle(); });
  m_mdiClient->AddWindow(w);
  if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget()))
    connect(sub, &QMdiSubWindow::windowStateChanged, this, [this] { UpdateTitle(); });
  frame->OnInitialUpdate();
  UpdateTitle();
  m_router->UpdateActions();
}

std::vector<IChildFrame*> CMainFrame::ChildFrames() const {
  std::vector<IChildFrame*> out;
  if (!m_mdiClient) return out;
  for (QWidget* w : m_mdiClient->Windows())
    if (IChildFrame* f = FrameOf(w)) out.push_back(f);
  return out;
}

IChildFrame* CMainFrame::FrameOf(QWidget* widget) const {
  auto it = m_frames.find(widget);
  return it == m_frames.end() ? nullptr : it->second;
}

IChildFrame* CMainFrame::ActiveChildFrame() const {
  return m_mdiClient ? FrameOf(m_mdiClient->ActiveWindow()) : nullptr;
}

IMediaDocument* CMainFrame::ActiveDocument() const {
  IChildFrame* f = ActiveChildFrame();
  return f ? f->Document() : nullptr;
}

bool CMainFrame::CloseChildFrame(IChildFrame* frame) {
  if (!frame) return true;
  if (IMediaDocument* doc = frame->Document(); doc && !doc->SaveModified()) {
    // The document was asked to end its session: the window closes once it
    // has (Window > Close All, Close in the Windows dialog).
    ClosePendingWhenReady(frame->Widget());
    return false;
  }
  return CloseWindow(frame->Widget());
}

void CMainFrame::ClosePendingWhenReady(QWidget* window) {
  if (!window) return;
  for (const QPointer<QWidget>& w : m_pendingCloses)
    if (w == window) return;  // already waiting
  m_pendingCloses.emplace_back(window);
  // Asked again every 100 ms, at most 250 times (about 25 s); a document
  // that never agrees leaves its window open.
  auto* timer = new QTimer(this);
  timer->setInterval(100);
  auto tries = std::make_shared<int>(0);
  QPointer<QWidget> target(window);
  connect(timer, &QTimer::timeout, this, [this, timer, tries, target] {
    auto forget = [&] {
      timer->stop();
      timer->deleteLater();
      m_pendingCloses.erase(std::remove(m_pendingCloses.begin(), m_pendingCloses.end(), target),
                            m_pendingCloses.end());
      m_pendingCloses.erase(std::remove(m_pendingCloses.begin(), m_pendingCloses.end(), nullptr),
                            m_pendingCloses.end());
    };
    IChildFrame* frame = target ? FrameOf(target) : nullptr;
    if (!frame) {  // closed meanwhile
      forget();
      return;
    }
    IMediaDocument* doc = frame->Document();
    if (!doc || doc->SaveModified()) {
      forget();
      CloseWindow(frame->Widget());
      return;
    }
    if (++*tries >= 250) forget();
  });
  timer->start();
}

bool CMainFrame::CloseWindow(QWidget* w) {
  if (!w) return true;
  // The window's own close: a document window may refuse (its document
  // still plays) and close itself later.
  if (!w->close()) return false;
  m_frames.erase(w);
  if (w->testAttribute(Qt::WA_DeleteOnClose)) {
    // It goes with the next turn of the event loop; out of the tabs now.
    w->hide();
  } else {
    delete w;
  }
  UpdateTitle();
  return true;
}

bool CMainFrame::AllDocumentsMayClose() {
  // Each is asked, also after a no: every busy document starts to end its
  // session now.
  bool all = true;
  for (IChildFrame* f : ChildFrames())
    if (IMediaDocument* doc = f->Document(); doc && !doc->SaveModified()) all = false;
  return all;
}

bool CMainFrame::CloseAllDocuments() {
  bool all = true;
  for (IChildFrame* f : ChildFrames())
    if (!CloseChildFrame(f)) all = false;
  return all;
}

QString CMainFrame::FrameTitle() const {
  const QString app = QStringLiteral("Tovrin");
  IChildFrame* frame = ActiveChildFrame();
  QWidget* window = frame ? frame->Widget() : nullptr;
  if (!window) return app;
  QString document = window->windowTitle();
  if (document.isEmpty())
    if (IMediaDocument* doc = frame->Document()) document = QString::fromStdString(doc->Title());
  if (document.isEmpty()) return app;
  // A document window is maximised when it fills the document area: always
  // with tabs, and as a sub-window shown maximised without them.
  const auto* sub = qobject_cast<const QMdiSubWindow*>(window->parentWidget());
  const bool maximised = sub ? sub->isMaximized() : true;
  return maximised ? app + " - [" + document + "]" : app + " - " + document;
}

void CMainFrame::UpdateTitle() {
  if (m_bDestroying) return;
  setWindowTitle(FrameTitle());
  UpdateSaveAsText();
}

// The active document window's active view first, then its document, the
// window itself (which offers what is left to its other views), then this
// frame and last the application.
std::vector<platform::qt::ICommandTarget*> CMainFrame::CommandChain() const {
  std::vector<platform::qt::ICommandTarget*> chain;
  if (IChildFrame* f = ActiveChildFrame()) {
    const std::vector<platform::qt::ICommandTarget*> views = f->ViewTargets();
    if (!views.empty()) chain.push_back(views.front());
    chain.push_back(f->Document());
    chain.push_back(f->FrameTarget());
    for (std::size_t i = 1; i < views.size(); ++i) chain.push_back(views[i]);
  }
  chain.push_back(const_cast<CMainFrame*>(this));
  chain.push_back(m_app);
  return chain;
}

// --- the windows dialog ---------------------------------------------------

QDialog* CMainFrame::CreateWindowsDialog() {
  auto* dlg = new QDialog(this);
  dlg->setObjectName("WindowsDialog");
  dlg->setWindowTitle(tr("Windows"));
  auto* list = new QListWidget(dlg);
  list->setObjectName("WindowList");
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  auto* activate = new QPushButton(tr("&Activate"), dlg);
  activate->setObjectName("Activate");
  auto* closeButton = new QPushButton(tr("&Close Window(s)"), dlg);
  closeButton->setObjectName("CloseWindows");
  auto* ok = new QPushButton(tr("OK"), dlg);
  ok->setDefault(true);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(activate);
  buttons->addWidget(closeButton);
  buttons->addStretch();
  buttons->addWidget(ok);
  auto* layout = new QHBoxLayout(dlg);
  layout->addWidget(list, 1);
  layout->addLayout(buttons);
  dlg->resize(460, 280);

  auto fill = [this, list] {
    list->clear();
    for (IChildFrame* f : ChildFrames()) {
      auto* item = new QListWidgetItem(f->Widget()->windowTitle(), list);
      item->setData(Qt::UserRole, QVariant::fromValue<QObject*>(f->Widget()));
      if (f == ActiveChildFrame()) list->setCurrentItem(item);
    }
  };
  auto selected = [list] {
    std::vector<QPointer<QWidget>> out;
    for (QListWidgetItem* item : list->selectedItems())
      out.emplace_back(qobject_cast<QWidget*>(item->data(Qt::UserRole).value<QObject*>()));
    return out;
  };
  fill();
  connect(list, &QListWidget::itemDoubleClicked, activate, &QPushButton::click);
  connect(activate, &QPushButton::clicked, dlg, [this, dlg, selected] {
    const auto windows = selected();
    if (windows.size() == 1 && windows.front()) {
      m_mdiClient->ActivateWindow(windows.front());
      dlg->accept();
    }
  });
  connect(closeButton, &QPushButton::clicked, dlg, [this, selected, fill] {
    for (const QPointer<QWidget>& w : selected())
      if (w)
        if (IChildFrame* f = FrameOf(w)) CloseChildFrame(f);
    QApplication::processEvents();
    fill();
  });
  connect(ok, &QPushButton::clicked, dlg, &QDialog::accept);
  auto updateButtons = [list, activate, closeButton] {
    activate->setEnabled(list->selectedItems().size() == 1);
    closeButton->setEnabled(!list->selectedItems().isEmpty());
  };
  connect(list, &QListWidget::itemSelectionChanged, dlg, updateButtons);
  updateButtons();
  return dlg;
}

// --- closing --------------------------------------------------------------

namespace {

// Closes every document window, the documents having agreed; true when all
// closed.
bool CloseAgreedDocuments(CMainFrame& frame) {
  bool all = true;
  for (IChildFrame* f : frame.ChildFrames())
    if (!frame.CloseWindow(f->Widget())) all = false;
  return all;
}

}  // namespace

void CMainFrame::closeEvent(QCloseEvent* event) {
  LeaveFullScreen();
  if (m_closing) {
    event->accept();
    return;
  }
  // Every document is asked first and none closes before all agreed: a
  // document still playing keeps the others open with it.
  if (AllDocumentsMayClose() && CloseAgreedDocuments(*this)) {
    m_closing = true;
    SaveWorkspace();
    event->accept();
    return;
  }
  // A document whose engine runs was asked to stop: ask again every 100 ms,
  // at most 250 times, and close at the first yes. The window stays open
  // after that.
  event->ignore();
  if (m_closeTries > 0) return;  // already waiting
  auto* timer = new QTimer(this);
  timer->setInterval(100);
  connect(timer, &QTimer::timeout, this, [this, timer] {
    if (AllDocumentsMayClose()) {
      timer->deleteLater();
      timer->stop();
      m_closeTries = 0;
      if (CloseAgreedDocuments(*this)) {
        m_closing = true;
        SaveWorkspace();
        close();
      }
    } else if (++m_closeTries >= 250) {
      timer->deleteLater();
      timer->stop();
      m_closeTries = 0;
    }
  });
  m_closeTries = 1;
  timer->start();
}

}  // namespace MainFrame
