/*
 * Builds the toolbar page of the options sheet: a check list of the main frame's menu bar and
 * toolbars, reset buttons, an arrange button and one box per channel-set button. The list and its
 * buttons act on the frame directly and at once, while the boxes are read from the frame's
 * exchange in OnInitDialog and written back in OnOK with a changed flag. m_pFrame is a QPointer,
 * so the handlers check it and the page stays usable with no frame. FillList fills the list with
 * signals blocked, so building it shows or hides no toolbar.
 */
#include "shell/opts_toolbar.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/document_template.h"
#include "shell/main_frame.h"
#include "shell/menu_buttons.h"
#include "shell/toolbars.h"

using namespace ZarnTypes;

namespace OptsToolbar {

namespace {

// The toolbar an entry of the list stands for.
constexpr int kToolbarIdRole = Qt::UserRole + 1;

// Indexed by channel-set button, so m_boxes[i], kBoxIds[i] and m_Block.show[i] refer to the same
// entry.
constexpr const char* kBoxTexts[CSB_COUNT] = {"Navigation", "Play", "Replay"};
constexpr int kBoxIds[CSB_COUNT] = {1371, 1372, 1373};

}  // namespace

COptsToolbar::COptsToolbar(MainFrame::CMainFrame* frame, QWidget* parent)
    : COptsPage(QStringLiteral("Toolbars"), parent), m_pFrame(frame) {
  auto* layout = new QVBoxLayout(this);

  // The toolbar list with its buttons beside it.
  m_pList = new QListWidget(this);
  m_pList->setObjectName("IDC_16611");
  m_pListLabel = new QLabel(QStringLiteral("&Toolbars:"), this);
  m_pListLabel->setBuddy(m_pList);
  layout->addWidget(m_pListLabel);
  auto* row = new QHBoxLayout;
  row->addWidget(m_pList, 1);
  auto* buttons = new QGridLayout;
  auto makeButton = [this](const char* text, int id) {
    auto* b = new QPushButton(QString::fromLatin1(text), this);
    b->setObjectName(QStringLiteral("IDC_%1").arg(id));
    // Not auto-default, so a focused button does not take the Enter key from the sheet's default
    // button.
    b->setAutoDefault(false);
    return b;
  };
  m_pReset = makeButton("&Reset", 16613);
  m_pArrange = makeButton("Arrange toolbars on top", 1369);
  m_pResetAll = makeButton("Reset &All", 16614);
  m_pNew = makeButton("&New...", 16615);
  m_pRename = makeButton("Rena&me...", 16616);
  m_pDelete = makeButton("&Delete", 16617);
  // "Arrange" sits on the row of "&Reset", to its right.
  buttons->addWidget(m_pReset, 0, 0);
  buttons->addWidget(m_pArrange, 0, 1);
  buttons->addWidget(m_pResetAll, 1, 0);
  buttons->addWidget(m_pNew, 2, 0);
  buttons->addWidget(m_pRename, 3, 0);
  buttons->addWidget(m_pDelete, 4, 0);
  buttons->setRowStretch(5, 1);
  row->addLayout(buttons);
  layout->addLayout(row, 1);

  m_pTextLabels = new QCheckBox(QStringLiteral("&Show text labels"), this);
  m_pTextLabels->setObjectName("IDC_16612");
  layout->addWidget(m_pTextLabels);

  m_pGroup = new QGroupBox(QStringLiteral("Show navigation button in toolbars"), this);
  m_pGroup->setObjectName("IDC_1370");
  auto* group = new QVBoxLayout(m_pGroup);
  for (int i = 0; i < CSB_COUNT; ++i) {
    auto* box = new QCheckBox(QString::fromLatin1(kBoxTexts[i]), m_pGroup);
    box->setObjectName(QStringLiteral("IDC_%1").arg(kBoxIds[i]));
    m_boxes[static_cast<std::size_t>(i)] = box;
    group->addWidget(box);
  }
  layout->addWidget(m_pGroup);

  // The page's own controls take the font of "&Reset".
  for (QWidget* w : std::initializer_list<QWidget*>{m_pArrange, m_pGroup, m_boxes[0], m_boxes[1], m_boxes[2]})
    w->setFont(m_pReset->font());

  // User-defined toolbars are not made, renamed or deleted here, and the
  // buttons show no text labels.
  m_pNew->setEnabled(false);
  m_pNew->hide();
  m_pRename->hide();
  m_pDelete->hide();
  m_pTextLabels->hide();

  connect(m_pArrange, &QPushButton::clicked, this, [this] { OnArrange(); });
  connect(m_pReset, &QPushButton::clicked, this, [this] { OnReset(); });
  connect(m_pResetAll, &QPushButton::clicked, this, [this] { OnResetAll(); });
  // Checking an entry shows its toolbar at once.
  connect(m_pList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    if (!m_pFrame) return;
    const bool show = item->checkState() == Qt::Checked;
    const UINT id = item->data(kToolbarIdRole).toUInt();
    if (id == MainFrame::kMenuBarId) {
      // The menu bar closes and comes back as a toolbar does.
      if (m_pFrame->IsMenuBarShown() != show) m_pFrame->ShowMenuBar(show);
      return;
    }
    shell::CCustomToolBar* bar = m_pFrame->ToolBar(id);
    if (!bar) return;
    if (bar->isVisibleTo(m_pFrame) != show) bar->setVisible(show);
  });
  // "&Reset" puts a toolbar's buttons back; the menu bar has none to reset.
  connect(m_pList, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    // Enabled only when the frame resolves the item's id to a toolbar, and never when there is no
    // item or no frame.
    m_pReset->setEnabled(item && m_pFrame && m_pFrame->ToolBar(item->data(kToolbarIdRole).toUInt()));
  });
}

COptsToolbar::~COptsToolbar() = default;

QCheckBox* COptsToolbar::ChannelButtonBox(int button) const {
  // Indexes outside 0..CSB_COUNT-1 give nullptr rather than reading past m_boxes.
  return button >= 0 && button < CSB_COUNT ? m_boxes[static_cast<std::size_t>(button)] : nullptr;
}

void COptsToolbar::FillList() {
  // Blocked so that clearing and adding items fires neither itemChanged, which would toggle bars,
  // nor currentItemChanged.
  const QSignalBlocker blocker(m_pList);
  m_pList->clear();
  if (!m_pFrame) return;
  // The menu bar first, as the window's bars are listed: it can be closed
  // like a toolbar, and this is where it is brought back.
  if (const MainMenuBar::CMainMenuBar* menuBar = m_pFrame->MainMenuBar()) {
    auto* item = new QListWidgetItem(QStringLiteral("Menu Bar"), m_pList);
    item->setData(kToolbarIdRole, static_cast<unsigned>(MainFrame::kMenuBarId));
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The menu bar's entry gets a check box only when the bar can be closed; otherwise it is
    // listed but cannot be unchecked.
    if (menuBar->CanBeClosed()) flags |= Qt::ItemIsUserCheckable;
    item->setFlags(flags);
    item->setCheckState(m_pFrame->IsMenuBarShown() ? Qt::Checked : Qt::Unchecked);
  }
  for (shell::CCustomToolBar* bar : m_pFrame->AllToolbars()) {
    const QString name = bar->windowTitle().isEmpty() ? QStringLiteral("<Untitled>") : bar->windowTitle();
    auto* item = new QListWidgetItem(name, m_pList);
    item->setData(kToolbarIdRole, static_cast<unsigned>(bar->Id()));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(bar->isVisibleTo(m_pFrame) ? Qt::Checked : Qt::Unchecked);
  }
  if (m_pList->count() > 0) m_pList->setCurrentRow(0);
  // currentItemChanged was blocked while the row was set, so the Reset button's state is set here
  // by the same rule as its handler.
  m_pReset->setEnabled(m_pList->currentItem() &&
                       m_pFrame->ToolBar(m_pList->currentItem()->data(kToolbarIdRole).toUInt()));
}

bool COptsToolbar::OnInitDialog() {
  // The list is filled before the read, so it shows the toolbars even when the exchange fails and
  // the method returns false.
  FillList();
  m_Block = TToolbarExchange{};
  if (!ReadBlock(platform::qt::WM_APP_OPTS_FRAME, OPTTOPIC_TOOLBAR, m_Block,
                 OptsPage::ReadFailedText(OptsPage::PAGE_TOOLBAR)))
    return false;
  for (int i = 0; i < CSB_COUNT; ++i) {
    // m_read keeps what the frame sent, so OnOK can tell whether anything changed.
    m_read[static_cast<std::size_t>(i)] = m_Block.show[i];
    m_boxes[static_cast<std::size_t>(i)]->setChecked(m_Block.show[i] != 0);
  }
  return true;
}

void COptsToolbar::OnOK() {
  // changed ends up 1 when any box differs from what was read; e.g. read {1,0,1} and ticked
  // {1,1,1} gives changed = 1.
  m_Block.changed = 0;
  for (int i = 0; i < CSB_COUNT; ++i) {
    m_Block.show[i] = m_boxes[static_cast<std::size_t>(i)]->isChecked() ? 1 : 0;
    if (m_Block.show[i] != m_read[static_cast<std::size_t>(i)]) m_Block.changed = 1;
  }
  WriteBlock(platform::qt::WM_APP_OPTS_FRAME, OPTTOPIC_TOOLBAR, m_Block,
             OptsPage::WriteFailedText(OptsPage::PAGE_TOOLBAR));
}

void COptsToolbar::OnArrange() {
  TToolbarExchange arrange;
  arrange.op = OPTS_XCHG_APPLY;
  arrange.answered = 0;
  // A read-only page sends nothing and shows no message.
  if (ReadOnly()) return;
  // The apply operation asks the frame to arrange its toolbars at once; when the frame does not
  // answer, a message is shown.
  if (!SendOptsBlock(Owner(), platform::qt::WM_APP_OPTS_FRAME, OPTTOPIC_TOOLBAR, arrange, OPTS_XCHG_APPLY))
    ShowPageMessage(OptsPage::kToolbarArrangeFailed);
}

void COptsToolbar::OnReset() {
  if (!m_pFrame || !m_pList->currentItem()) return;
  if (shell::CCustomToolBar* bar = m_pFrame->ToolBar(m_pList->currentItem()->data(kToolbarIdRole).toUInt()))
    bar->ResetButtons();
}

void COptsToolbar::OnResetAll() {
  if (!m_pFrame) return;
  // Every toolbar the frame returns from AllToolbars is reset.
  for (shell::CCustomToolBar* bar : m_pFrame->AllToolbars()) bar->ResetButtons();
}

void RegisterToolbarPage() {
  // Registers only once; a later call keeps the first factory.
  if (OptsPage::HasOptionsPage(OptsPage::PAGE_TOOLBAR)) return;
  OptsPage::RegisterOptionsPage(OptsPage::PAGE_TOOLBAR, [] {
    // Each page made looks up the main window at that moment; qobject_cast gives nullptr when it
    // is not a CMainFrame, and the page then lists nothing.
    return new COptsToolbar(qobject_cast<MainFrame::CMainFrame*>(shell::MainWindow()));
  });
}

}  // namespace OptsToolbar
