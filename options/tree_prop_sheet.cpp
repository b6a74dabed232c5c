/*
 * Implements a dialog that lists its pages as items of a tree and shows the selected page in a
 * stacked frame inside a scroll area. Each page item stores its page index, and a selection change
 * goes through OnCurrentItemChanged to SetActivePage, which asks the shown page to leave before
 * showing and initialising the new one. A selected item without a page index leaves the page and
 * shows a formatted message on an empty frame page. Before OnInitDialog only the page order and
 * the first active index are kept; after it, each added page rebuilds the tree. OK passes through
 * AcceptSheet, which calls OnOK on every initialised page.
 */
#include "options/tree_prop_sheet.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "options/tree_page_path.h"

using OptsPage::COptsPage;

namespace TreePropSheet {

// The stack's first widget is the empty message page; pages are added after it.
CTreePropSheet::CTreePropSheet(const QString& caption, QWidget* parent) : QDialog(parent) {
  setWindowTitle(caption);
  auto* outer = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  m_tree = new QTreeWidget(this);
  m_tree->setObjectName("IDC_32494");
  m_tree->setHeaderHidden(true);
  m_tree->setColumnCount(1);
  // FitTree may later widen this, but never below kTreeWidth.
  m_tree->setMinimumWidth(kTreeWidth);
  // Sized to its items (FitTree): it never needs a scroll bar.
  m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_tree->setTextElideMode(Qt::ElideNone);
  m_tree->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  m_frame = new QStackedWidget(this);
  m_emptyPage = new QWidget(m_frame);
  auto* emptyLayout = new QVBoxLayout(m_emptyPage);
  m_emptyLabel = new QLabel(m_emptyPage);
  m_emptyLabel->setAlignment(Qt::AlignCenter);
  m_emptyLabel->setTextFormat(Qt::PlainText);
  m_emptyLabel->setWordWrap(false);
  emptyLayout->addWidget(m_emptyLabel);
  m_frame->addWidget(m_emptyPage);
  // The scroll area wraps the whole frame, so a page taller than the screen scrolls.
  m_pageArea = new OptsPage::CPageScrollArea(m_frame, this);
  row->addWidget(m_tree);
  row->addWidget(m_pageArea, 1);
  outer->addLayout(row, 1);
  m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  outer->addWidget(m_buttons);
  // OK goes through AcceptSheet, not accept, so the shown page can refuse and keep the sheet open.
  connect(m_buttons, &QDialogButtonBox::accepted, this, &CTreePropSheet::AcceptSheet);
  connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_tree, &QTreeWidget::currentItemChanged, this, &CTreePropSheet::OnCurrentItemChanged);

  // Ctrl+Tab moves on, Ctrl+Shift+Tab back; with Shift held the key comes
  // as Backtab, so both forms of the backward key are registered.
  auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
  auto* previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), this);
  auto* previousBacktab = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), this);
  // WindowShortcut lets the keys work wherever the focus is within the sheet.
  for (QShortcut* s : {next, previous, previousBacktab}) s->setContext(Qt::WindowShortcut);
  connect(next, &QShortcut::activated, this, &CTreePropSheet::SelectNextTreeItem);
  connect(previous, &QShortcut::activated, this, &CTreePropSheet::SelectPreviousTreeItem);
  connect(previousBacktab, &QShortcut::activated, this, &CTreePropSheet::SelectPreviousTreeItem);
}

CTreePropSheet::~CTreePropSheet() = default;  // the pages are children of the frame

void CTreePropSheet::AddPage(COptsPage* page) {
  if (!page) return;
  m_frame->addWidget(page);
  m_pages.push_back(page);
  // The first page added before OnInitDialog becomes active; later additions leave the choice
  // alone.
  if (m_active < 0 && !m_bInitDone) m_active = 0;
  // Once the sheet is open, the tree is rebuilt so the new page gets an item.
  if (m_bInitDone) {
    RebuildPageTree();
    SelectTreeItemOfActivePage();
  }
}

COptsPage* CTreePropSheet::Page(int index) const {
  // Out-of-range indices give nullptr, so ActivePage is null while m_active is -1.
  return index >= 0 && index < PageCount() ? m_pages[static_cast<std::size_t>(index)] : nullptr;
}

QTreeWidgetItem* CTreePropSheet::TreeItemOfPage(int index) const {
  if (index < 0 || index >= PageCount()) return nullptr;
  // Depth first, as the tree shows the items.
  for (QTreeWidgetItem* item = NextTreeItem(m_tree->invisibleRootItem(), nullptr); item;) {
    if (PageIndexOf(item) == index) return item;
    item = NextTreeItem(m_tree->invisibleRootItem(), item);
    if (item == m_tree->topLevelItem(0)) break;  // wrapped
  }
  return nullptr;
}

void CTreePropSheet::RebuildPageTree() {
  // Blocked so that clearing and refilling the tree cannot fire currentItemChanged and switch
  // pages.
  const QSignalBlocker blocker(m_tree);
  m_tree->clear();
  for (int i = 0; i < PageCount(); ++i) {
    QTreeWidgetItem* item = InsertPagePath(Page(i)->Label(), m_tree->invisibleRootItem());
    // PageIndexOf reads this back; this loop sets the role only on the item returned for each
    // page's path.
    item->setData(0, Qt::UserRole, i);
  }
  // Everything is expanded, so every item is on screen, which FitTree's row count assumes.
  m_tree->expandAll();
  FitTree();
}

void CTreePropSheet::FitTree() {
  // Wide enough for the widest item at its depth, never below the minimum,
  // and tall enough for every item.
  const auto* view = static_cast<const QAbstractItemView*>(m_tree);
  const int frame = 2 * m_tree->frameWidth();
  // For example, a column hint of 170 with frame width 1 gives max(150, 172) = 172.
  m_tree->setFixedWidth(std::max(kTreeWidth, view->sizeHintForColumn(0) + frame));
  int rows = 0;
  for (QTreeWidgetItem* item = NextTreeItem(m_tree->invisibleRootItem(), nullptr); item;) {
    ++rows;
    item = NextTreeItem(m_tree->invisibleRootItem(), item);
    if (item == m_tree->topLevelItem(0)) break;
  }
  // Rows times the first row's height; for example, 6 rows of 18 with a frame of 2 gives 110. The
  // max keeps the factor at least 1.
  m_tree->setMinimumHeight(rows * std::max(1, view->sizeHintForRow(0)) + frame);
}

void CTreePropSheet::SelectTreeItem(QTreeWidgetItem* item) {
  // Blocked so that a selection set from code does not re-enter OnCurrentItemChanged.
  const QSignalBlocker blocker(m_tree);
  m_tree->setCurrentItem(item);
}

void CTreePropSheet::SelectTreeItemOfActivePage() {
  if (QTreeWidgetItem* item = TreeItemOfPage(m_active)) SelectTreeItem(item);
  // The frame is updated even when the active page has no item.
  ShowFrame();
}

bool CTreePropSheet::DeactivateCurrentPage() {
  COptsPage* shown = ActivePage();
  if (!shown) return true;
  // A page never initialised is left without asking it.
  return !shown->Initialized() || shown->OnKillActive();
}

bool CTreePropSheet::SetActivePage(int index) {
  if (index < 0 || index >= PageCount()) return false;
  // Selecting the page already shown skips the leave check.
  if (index != m_active && !DeactivateCurrentPage()) return false;
  m_active = index;
  if (m_bInitDone) {
    SelectTreeItemOfActivePage();
    // Called on every activation once the sheet is open; before that, OnInitDialog initialises the
    // first active page.
    Page(index)->Initialize();
    // What the page filled in may need more room than the sheet had.
    if (layout()) layout()->activate();
    const QSize wanted = size().expandedTo(sizeHint());
    if (wanted != size()) resize(wanted);
  }
  return true;
}

void CTreePropSheet::OnCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
  // The guard stops re-entry while a refused change restores the previous item; a null current
  // item is ignored.
  if (m_bSelectionGuard || !current) return;
  m_bSelectionGuard = true;
  const int index = PageIndexOf(current);
  bool changed = true;
  if (index >= 0 && index < PageCount()) {
    changed = SetActivePage(index);
  } else if (DeactivateCurrentPage()) {
    m_active = -1;
    ShowFrame();
  } else {
    changed = false;
  }
  if (!changed && previous) SelectTreeItem(previous);  // the page refused: keep the selection
  m_bSelectionGuard = false;
}

void CTreePropSheet::ShowFrame() {
  if (COptsPage* page = ActivePage()) {
    m_frame->setCurrentWidget(page);
    m_emptyLabel->clear();
    return;
  }
  QTreeWidgetItem* item = m_tree->currentItem();
  // The message comes from the selected group item's text, and is empty when nothing is selected.
  m_emptyLabel->setText(item ? FormatEmptyPageMessage(m_emptyPageMessage, item->text(0)) : QString());
  m_frame->setCurrentWidget(m_emptyPage);
}

QString CTreePropSheet::EmptyPageText() const { return EmptyPageShown() ? m_emptyLabel->text() : QString(); }

bool CTreePropSheet::EmptyPageShown() const { return m_frame->currentWidget() == m_emptyPage; }

void CTreePropSheet::SelectNextTreeItem() {
  // No blocker here, so the change passes through OnCurrentItemChanged and the shown page may
  // refuse it.
  if (QTreeWidgetItem* item = NextTreeItem(m_tree->invisibleRootItem(), m_tree->currentItem()))
    m_tree->setCurrentItem(item);
}

void CTreePropSheet::SelectPreviousTreeItem() {
  if (QTreeWidgetItem* item = PreviousTreeItem(m_tree->invisibleRootItem(), m_tree->currentItem()))
    m_tree->setCurrentItem(item);
}

void CTreePropSheet::OnInitDialog() {
  if (m_bInitDone) return;
  m_bInitDone = true;
  RebuildPageTree();
  SelectTreeItemOfActivePage();
  // Initialised directly because SelectTreeItemOfActivePage blocks the tree's signals.
  if (COptsPage* page = ActivePage()) page->Initialize();
}

void CTreePropSheet::AcceptSheet() {
  // On refusal no page gets OnOK and the sheet stays open.
  if (!DeactivateCurrentPage()) return;
  // Pages never shown get no OnOK, so the values behind them are left untouched.
  for (COptsPage* page : m_pages)
    if (page->Initialized()) page->OnOK();
  done(QDialog::Accepted);
}

int CTreePropSheet::DoModal() {
  OnInitDialog();
  // 1 when OK ended the sheet, 2 for Cancel or the close box.
  return exec() == QDialog::Accepted ? 1 : 2;
}

QSize CTreePropSheet::sizeHint() const { return m_pageArea->SheetSizeHint(this, QDialog::sizeHint()); }

void CTreePropSheet::CancelToClose() {
  // Only the labels and enabled state change; OK still runs AcceptSheet.
  OkButton()->setText(tr("Close"));
  CancelButton()->setEnabled(false);
}

QPushButton* CTreePropSheet::OkButton() const { return m_buttons->button(QDialogButtonBox::Ok); }
QPushButton* CTreePropSheet::CancelButton() const { return m_buttons->button(QDialogButtonBox::Cancel); }

}  // namespace TreePropSheet
