/*
 * Builds and runs the standard options sheet for one category. CategoryPages maps the category to
 * page kinds and the index of the first page to show. The sheet creates those pages, gives each
 * its owner and any label, category or start index, and lays them out as a list beside a stack for
 * the document category or as tabs otherwise. Every switch goes through ShowPage, which asks the
 * shown page to leave and, after OnInitDialog, initialises the new one and refreshes the read-only
 * look. OK calls OnOK on initialised pages inside one locked-write report scope. RunOptionsSheet
 * opens a sheet only for the categories that have a caption.
 */
#include "options/zarn_options.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <QApplication>
#include <QMainWindow>

#include <algorithm>

using namespace OptsPage;
using namespace ZarnTypes;

namespace ZarnOptions {

// An unknown category gives an empty page list. The READ_STREAM index of -1 matches no page, so
// the first page created is shown.
TCategoryPages CategoryPages(std::int32_t category) {
  switch (category) {
    case OPTCAT_MEDIA_DOCUMENT: return {{PAGE_MEDIA_DOCUMENT}, 0};
    case OPTCAT_FILES_OF_TYPE: return {{PAGE_FILES_OF_TYPE}, 0};
    case OPTCAT_FILE_SORTING: return {{PAGE_FILE_SORTING}, 0};
    case OPTCAT_READ_STREAM: return {{PAGE_READ_STREAM}, -1};
    case OPTCAT_AVI: return {{PAGE_AVI}, 0};
    case OPTCAT_WMF:
    case OPTCAT_WMV:
    case OPTCAT_WMA:
    case OPTCAT_ASF: return {{PAGE_WMF}, 0};
    case OPTCAT_GRAPH: return {{PAGE_DIRECTSHOW}, 0};
    case OPTCAT_SAVE_IMAGE: return {{PAGE_SAVE_IMAGE}, 0};
    case OPTCAT_SAVE_STREAM: return {{PAGE_SAVE_STREAM}, 0};
    case OPTCAT_SAMPLING: return {{PAGE_SAMPLING}, 0};
    case OPTCAT_YUV: return {{PAGE_YUV}, 0};
    case OPTCAT_JPEG: return {{PAGE_JPEG}, 0};
    case OPTCAT_JPEG2000: return {{PAGE_JPEG2000}, 0};
    case OPTCAT_PNG: return {{PAGE_PNG}, 0};
    case OPTCAT_GIF: return {{PAGE_GIF}, 0};
    case OPTCAT_TIFF: return {{PAGE_TIFF}, 0};
    case OPTCAT_REFERENCE_FRAMES: return {{PAGE_REFERENCE_FRAMES}, 0};
    case OPTCAT_VIDEO: return {{PAGE_VIDEO}, 0};
    case OPTCAT_VIDEO_PANE: return {{PAGE_VIDEO_PANE}, 0};
    case OPTCAT_PIP: return {{PAGE_PIP}, 0};
    case OPTCAT_DOCUMENT:
      return {{PAGE_GENERAL, PAGE_MEDIA_DOCUMENT, PAGE_OPEN_MEDIA_SOURCE, PAGE_READ_STREAM, PAGE_SAVE_STREAM,
               PAGE_SAVE_IMAGE, PAGE_VIDEO, PAGE_VIDEO_PANE, PAGE_PIP, PAGE_DIRECTSHOW},
              1};
    case OPTCAT_CUSTOMIZE:
      return {{PAGE_GENERAL, PAGE_APP_LOOK, PAGE_TOOLBAR, PAGE_MDI_TABS, PAGE_MSG_BOX}, 1};
    case OPTCAT_DVD_AUDIO:
    case OPTCAT_DVD_CAPTION:
    case OPTCAT_DVD_ANGLE: return {{PAGE_DVD}, 0};
    case OPTCAT_DVD_NAVIGATE: return {{PAGE_DVD_NAVIGATE}, 0};
    case OPTCAT_TRANSFORM_2D: return {{PAGE_TRANSFORM_2D}, 0};
    default: return {};
  }
}

// Kinds that are made read-only in a read-only sheet; the four listed are excluded, and values
// outside the kind range give false.
bool IsReadOnlyMarkedKind(TOptsPageKind kind) {
  switch (kind) {
    case PAGE_OPEN_MEDIA_SOURCE:
    case PAGE_TOOLBAR:
    case PAGE_DIRECTSHOW:
    case PAGE_DVD: return false;
    default: return kind >= 0 && kind < PAGE_KIND_COUNT;
  }
}

namespace {

// An explicit parent wins; otherwise the owner is used if it is a widget, else there is no parent.
QWidget* ParentOf(QObject* owner, QWidget* parent) {
  if (parent) return parent;
  return qobject_cast<QWidget*>(owner);
}

// Used as the page label for the four Windows Media categories; every other category gets an empty
// string.
QString WmfLabel(std::int32_t category) {
  switch (category) {
    case OPTCAT_WMF: return QStringLiteral("WMF");
    case OPTCAT_WMV: return QStringLiteral("WMV");
    case OPTCAT_WMA: return QStringLiteral("WMA");
    case OPTCAT_ASF: return QStringLiteral("ASF");
    default: return {};
  }
}

// The application's main window (the first top-level main window).
QObject* MainWindowObject() {
  // Returns the first QMainWindow in QApplication's top-level list, or null when there is none.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* main = qobject_cast<QMainWindow*>(w)) return main;
  return nullptr;
}

}  // namespace

CZarnOptions::CZarnOptions(const QString& caption, QObject* owner, std::int32_t category, QWidget* parent)
    : QDialog(ParentOf(owner, parent)) {
  setWindowTitle(caption);
  ResetState();
  m_pOwner = owner;
  m_category = category;
  // Only the document category uses the list look; every other category uses tabs.
  m_look = category == OPTCAT_DOCUMENT ? PropSheetLook_List : PropSheetLook_Tabs;
  // It is 0 here, so a graph sheet's DirectShow page always starts at index 0.
  m_directShowStartIndex = 0;
  AddCategoryPages();
  BuildLayout();
}

CZarnOptions::~CZarnOptions() = default;  // the pages are children of the sheet

void CZarnOptions::ResetState() {
  m_pOwner = nullptr;
  m_category = 0;
  m_bReadOnly = false;
  m_look = 0;
  // m_pages is indexed by page kind and stays null for kinds this sheet lacks.
  m_pages.fill(nullptr);
  m_directShowStartIndex = 0;
}

void CZarnOptions::AddPage(TOptsPageKind kind, COptsPage* page) {
  if (!page) return;
  page->setParent(this);
  // A kind added twice replaces its m_pages slot, while m_order keeps both pages.
  m_pages[static_cast<std::size_t>(kind)] = page;
  m_order.push_back(page);
}

void CZarnOptions::AddCategoryPages() {
  const TCategoryPages set = CategoryPages(m_category);
  m_initialActive = 0;
  for (std::size_t i = 0; i < set.pages.size(); ++i) {
    const TOptsPageKind kind = set.pages[i];
    COptsPage* page = CreateOptionsPage(kind);
    if (!page) continue;  // a page kind the program does not have yet
    if (kind == PAGE_OPEN_MEDIA_SOURCE) {
      // This page is owned by the main window rather than by the sheet's owner.
      page->SetOwner(MainWindowObject());
    } else {
      page->SetOwner(m_pOwner);
    }
    if (kind == PAGE_WMF) page->SetLabel(WmfLabel(m_category));
    if (kind == PAGE_DVD) page->SetCategory(m_category);
    if (kind == PAGE_DIRECTSHOW && m_category == OPTCAT_GRAPH) page->SetStartIndex(m_directShowStartIndex);
    // The position is taken in m_order, not in the set, so skipped kinds shift it. For example, if
    // PAGE_GENERAL is not created, the document set's index 1 becomes position 0.
    if (static_cast<int>(i) == set.active) m_initialActive = static_cast<int>(m_order.size());
    AddPage(kind, page);
  }
}

void CZarnOptions::BuildLayout() {
  auto* outer = new QVBoxLayout(this);
  if (m_look == PropSheetLook_List) {
    auto* row = new QHBoxLayout;
    m_list = new QListWidget(this);
    m_list->setFixedWidth(kNavigationListWidth);
    m_stack = new QStackedWidget(this);
    for (COptsPage* page : m_order) {
      m_list->addItem(page->Label());
      m_stack->addWidget(page);
    }
    // One scroll area wraps the whole stack; in the tab look each page gets its own.
    m_pageArea = new CPageScrollArea(m_stack, this);
    row->addWidget(m_list);
    row->addWidget(m_pageArea, 1);
    outer->addLayout(row, 1);
    // Row -1, sent when nothing is selected, is ignored.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
      if (row >= 0) ShowPage(row);
    });
  } else {
    m_tabs = new QTabWidget(this);
    // Each tab scrolls its page on a screen too small for it.
    for (COptsPage* page : m_order) m_tabs->addTab(new CPageScrollArea(page, m_tabs), page->Label());
    outer->addWidget(m_tabs, 1);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
      if (index >= 0) ShowPage(index);
    });
  }
  // Hidden until UpdateReadOnlyLook shows it.
  m_pReadOnlyLine = new QLabel(QString::fromLatin1(kStopToChangeSettings), this);
  m_pReadOnlyLine->setObjectName(QStringLiteral("ReadOnlyLine"));
  m_pReadOnlyLine->hide();
  outer->addWidget(m_pReadOnlyLine);
  m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  outer->addWidget(m_buttons);
  // OK goes through AcceptSheet so the shown page can refuse.
  connect(m_buttons, &QDialogButtonBox::accepted, this, &CZarnOptions::AcceptSheet);
  connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

COptsPage* CZarnOptions::Page(TOptsPageKind kind) const {
  if (kind < 0 || kind >= PAGE_KIND_COUNT) return nullptr;
  return m_pages[static_cast<std::size_t>(kind)];
}

int CZarnOptions::ActiveIndex() const {
  // Whichever widget the look built holds the index; without either the result is -1.
  if (m_tabs) return m_tabs->currentIndex();
  if (m_stack) return m_stack->currentIndex();
  return -1;
}

CPageScrollArea* CZarnOptions::PageArea() const {
  // In the tab look the area is the current tab; a failed cast gives null.
  if (m_tabs) return qobject_cast<CPageScrollArea*>(m_tabs->currentWidget());
  return m_pageArea;
}

QSize CZarnOptions::sizeHint() const {
  const QSize hint = QDialog::sizeHint();
  const CPageScrollArea* area = PageArea();
  // Without an area the dialog's own hint is used.
  return area ? area->SheetSizeHint(this, hint) : hint;
}

COptsPage* CZarnOptions::ActivePage() const {
  const int i = ActiveIndex();
  return i >= 0 && i < static_cast<int>(m_order.size()) ? m_order[static_cast<std::size_t>(i)] : nullptr;
}

bool CZarnOptions::ShowPage(int index) {
  if (index < 0 || index >= static_cast<int>(m_order.size())) return false;
  // The first show, or re-showing the same page, skips the leave check.
  if (m_current >= 0 && m_current != index) {
    COptsPage* shown = m_order[static_cast<std::size_t>(m_current)];
    if (shown->Initialized() && !shown->OnKillActive()) {
      // The list or tab bar has already moved, so the shown page is selected again.
      ShowCurrentSelection();
      return false;
    }
  }
  m_current = index;
  ShowCurrentSelection();
  // Pages read their settings when first shown, once the sheet is set up;
  // what they fill in may need more room than the sheet had.
  if (m_bInitDone) {
    // Before OnInitDialog only the selection moves, and no page reads its block.
    m_order[static_cast<std::size_t>(index)]->Initialize();
    UpdateReadOnlyLook();
    GrowToContents();
  }
  return true;
}

void CZarnOptions::EnterReadOnlyMode() {
  // Runs once; the title check also prevents a doubled suffix.
  if (m_bReadOnlyShown) return;
  m_bReadOnlyShown = true;
  // Cancel-to-close: nothing can be changed, only closed.
  OkButton()->setText(tr("Close"));
  CancelButton()->setEnabled(false);
  const QString mark = QStringLiteral(" (Read only)");
  if (!windowTitle().endsWith(mark)) setWindowTitle(windowTitle() + mark);
}

void CZarnOptions::UpdateReadOnlyLook() {
  // The whole sheet becomes read-only once every page reports read-only, and it stays so.
  if (!m_bReadOnly && !m_order.empty() &&
      std::all_of(m_order.begin(), m_order.end(), [](const COptsPage* page) { return page->ReadOnly(); }))
    m_bReadOnly = true;
  if (m_bReadOnly) EnterReadOnlyMode();
  const COptsPage* shown = ActivePage();
  // The line shows for a read-only sheet or for a read-only shown page.
  m_pReadOnlyLine->setVisible(m_bReadOnly || (shown && shown->ReadOnly()));
}

void CZarnOptions::GrowToContents() {
  if (layout()) layout()->activate();
  // The sheet only grows: 400x300 with a hint of 450x280 becomes 450x300.
  const QSize wanted = size().expandedTo(sizeHint());
  if (wanted != size()) resize(wanted);
}

void CZarnOptions::ShowCurrentSelection() {
  if (m_current < 0) return;
  // Blocked so that changing these widgets does not call ShowPage again.
  const QSignalBlocker listBlocker(m_list);
  const QSignalBlocker tabBlocker(m_tabs);
  if (m_stack && m_stack->currentIndex() != m_current) m_stack->setCurrentIndex(m_current);
  if (m_list && m_list->currentRow() != m_current) m_list->setCurrentRow(m_current);
  if (m_tabs && m_tabs->currentIndex() != m_current) m_tabs->setCurrentIndex(m_current);
}

bool CZarnOptions::SetActivePage(int index) { return ShowPage(index); }

void CZarnOptions::OnInitDialog() {
  if (m_bInitDone) return;
  // Pages are marked read-only before any of them reads its block.
  if (m_bReadOnly) {
    EnterReadOnlyMode();
    for (int k = 0; k < PAGE_KIND_COUNT; ++k) {
      const auto kind = static_cast<TOptsPageKind>(k);
      if (m_pages[static_cast<std::size_t>(k)] && IsReadOnlyMarkedKind(kind))
        m_pages[static_cast<std::size_t>(k)]->SetReadOnly(true);
    }
  }
  m_bInitDone = true;
  // m_bInitDone is already set, so ShowPage initialises the first page.
  if (!m_order.empty()) ShowPage(m_initialActive);
  if (ActivePage()) ActivePage()->Initialize();
  // Refreshes the look even when the sheet has no pages.
  UpdateReadOnlyLook();
}

void CZarnOptions::AcceptSheet() {
  // A page that refuses to be left keeps the sheet open.
  if (COptsPage* shown = ActivePage(); shown && shown->Initialized() && !shown->OnKillActive()) return;
  {
    // Writes refused because the document plays are told once.
    const CLockedWriteReport refused;
    for (COptsPage* page : m_order)
      if (page->Initialized()) page->OnOK();
  }
  done(QDialog::Accepted);
}

int CZarnOptions::DoModal() {
  OnInitDialog();
  // 1 when OK ended the sheet, 2 for Cancel or the close box.
  return exec() == QDialog::Accepted ? 1 : 2;
}

QPushButton* CZarnOptions::OkButton() const { return m_buttons->button(QDialogButtonBox::Ok); }
QPushButton* CZarnOptions::CancelButton() const { return m_buttons->button(QDialogButtonBox::Cancel); }

// Only these categories get a caption; all others get an empty string, which RunOptionsSheet
// refuses.
QString RunOptionsSheetCaption(std::int32_t category) {
  switch (category) {
    case OPTCAT_GRAPH: return QStringLiteral("Graph");
    case OPTCAT_SAMPLING: return QStringLiteral("Settings");
    case OPTCAT_CUSTOMIZE: return QStringLiteral("Options: Customize");
    case OPTCAT_DVD_AUDIO:
    case OPTCAT_DVD_CAPTION:
    case OPTCAT_DVD_ANGLE: return QStringLiteral("DVD");
    case OPTCAT_TRANSFORM_2D: return QStringLiteral("Options");
    default: return {};
  }
}

bool RunOptionsSheet(QObject* owner, std::int32_t category) {
  const QString caption = RunOptionsSheetCaption(category);
  // No caption means no sheet is built, and false is returned.
  if (caption.isEmpty()) return false;
  CZarnOptions sheet(caption, owner, category);
  // True only when the sheet ended with OK.
  return sheet.DoModal() == 1;
}

}  // namespace ZarnOptions
