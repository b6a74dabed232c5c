/*
 * Implements the option-page base: one-time initialization, the messages for unanswered exchanges,
 * the collection of writes refused as locked, the failure texts by page kind, the table of page
 * factories, the scroll area that holds a page in a sheet, and a text-size helper. ReadBlock and
 * WriteBlock in the header route their outcomes through ReadAnswered, WriteAnswered and
 * ReportLockedWrite here. While a CLockedWriteReport lives, locked-write texts are queued on it
 * rather than shown one by one. The factory table is filled on first use, because every
 * registration and lookup first calls RegisterStandardOptionsPages.
 */
#include "options/opts_page.h"

#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/message_sink.h"
#include "platform/qt/window_fit.h"

namespace OptsPage {

COptsPage::COptsPage(QString label, QWidget* parent) : QWidget(parent), m_label(std::move(label)) {}

COptsPage::~COptsPage() = default;

void COptsPage::EndSheetWithCancel() {
  auto* sheet = qobject_cast<QDialog*>(window());
  // Nothing happens when the top-level window is not a dialog, or when the page is itself the
  // top-level window and so has no sheet to end.
  if (!sheet || sheet == static_cast<QWidget*>(this)) return;
  // The direct reject ends a modal loop that is already running. The queued one repeats it once
  // the event loop runs, which ends a sheet whose exec() starts only after the page's first
  // display.
  sheet->reject();
  QMetaObject::invokeMethod(sheet, &QDialog::reject, Qt::QueuedConnection);
}

void COptsPage::Initialize() {
  // The flag is set before OnInitDialog runs, so a second call returns at once, including one made
  // from inside OnInitDialog.
  if (m_bInitialized) return;
  m_bInitialized = true;
  m_bInitResult = OnInitDialog();
}

namespace {

void ShowOkMessage(const std::string& text) {
  // The message has an OK button and an exclamation icon.
  platform::ShowMessage(text, {}, platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

// The top of a stack of nested reports, linked through each report's m_pOuter.
CLockedWriteReport* g_pLockedWriteReport = nullptr;  // the innermost report

}  // namespace

void COptsPage::ShowPageMessage(const std::string& text) { ShowOkMessage(text); }

// Constructing a report pushes it onto the stack, so it becomes the one that collects.
CLockedWriteReport::CLockedWriteReport() : m_pOuter(g_pLockedWriteReport) { g_pLockedWriteReport = this; }

CLockedWriteReport::~CLockedWriteReport() {
  // The outer report is restored before the message shows, so nothing is queued on a report that
  // is ending.
  g_pLockedWriteReport = m_pOuter;
  // A report that collected nothing shows no message.
  if (!m_failTexts.empty()) ShowOkMessage(Text(m_failTexts));
}

// Joins the non-empty texts one per line, adds a blank line, then kStopToChangeSettings. For
// example, {"A", "", "B"} gives "A\nB\n\n" followed by the stop line; an empty list or a list of
// empty texts gives the stop line alone.
std::string CLockedWriteReport::Text(const std::vector<std::string>& failTexts) {
  std::string text;
  for (const std::string& line : failTexts) {
    if (line.empty()) continue;
    text += line;
    text += '\n';
  }
  if (!text.empty()) text += '\n';
  return text + kStopToChangeSettings;
}

void COptsPage::ReportLockedWrite(const std::string& failText) {
  // While a sheet's OK holds a report, the text is queued on the innermost report and shown when
  // that report ends.
  if (g_pLockedWriteReport) {
    g_pLockedWriteReport->m_failTexts.push_back(failText);
    return;
  }
  // With no report alive, the single text plus the stop line shows at once.
  ShowPageMessage(CLockedWriteReport::Text({failText}));
}

bool COptsPage::ReadAnswered(bool answered, const std::string& failText) {
  // A successful read clears the flag again. A failed read sets it, and WriteBlock later sends
  // nothing and shows the failure text instead.
  m_bReadFailed = !answered;
  if (!answered) ShowPageMessage(failText);
  return answered;
}

bool COptsPage::WriteAnswered(bool answered, const std::string& failText) {
  // Unlike ReadAnswered, a failed write changes no state, so a later write is still sent.
  if (!answered) ShowPageMessage(failText);
  return answered;
}

// --- failure texts -----------------------------------------------------------

namespace {

struct TFailureTexts {
  const char* read;
  const char* write;
};

// Texts are string literals, so the pointers returned by ReadFailedText and WriteFailedText stay
// valid for the program's life. Kinds with no case here (PAGE_GENERAL, PAGE_MSG_BOX) fall to the
// default and get empty read and write texts. Some kinds have an empty write text only.
TFailureTexts FailureTexts(TOptsPageKind kind) {
  switch (kind) {
    case PAGE_APP_LOOK:
      return {"Configuration data about application look are not available.",
              "Configuration data about application look can not be set"};
    case PAGE_MDI_TABS:
      return {"Configuration data for a MDI tabs are not available.",
              "Configuration data for MDI tabs can not be set"};
    case PAGE_TOOLBAR:
      return {"Configuration data about toolbars are not available.",
              "Configuration data for toolbars can not be set"};
    // These two kinds share the same pair of generic texts.
    case PAGE_OPEN_MEDIA_SOURCE:
    case PAGE_DIRECTSHOW:
      return {"Configuration data are not available", "Configuration data can not be set"};
    case PAGE_MEDIA_DOCUMENT: return {"Configuration data for channels is not available", ""};
    case PAGE_FILES_OF_TYPE:
      return {"Configuration data for 'Files of type' option dialog are not available",
              "Configuration data for 'Files of type' option dialog can not be set"};
    case PAGE_FILE_SORTING:
      return {"Configuration data for 'File sorting' option dialog are not available",
              "Configuration data for 'File sorting' option dialog can not be set"};
    case PAGE_READ_STREAM:
      return {"Configuration data for \"Read stream\" operatinos are not available",
              "Configuration data for \"Read stream\" operations can not be set"};
    case PAGE_SAVE_STREAM:
      return {"Configuration data for \"Save Stream\" operation are not available",
              "Configuration data for Save Stream operation cannot be set"};
    case PAGE_SAMPLING:
      return {"Configuration data about \"save stream sampling methods\" are not available.",
              "Configuration data for \"save stream sampling methods\" cannot be set."};
    case PAGE_SAVE_IMAGE:
      return {"Configuration data for \"Capture Image\" operation are not available",
              "Configuration data for \"Capture Image\" operations can not be set"};
    case PAGE_DVD:
    case PAGE_DVD_NAVIGATE: return {"Configuration data for DVD media source is not available.", ""};
    case PAGE_VIDEO_PANE:
      return {"Configuration data for 'Video pane' option dialog are not available",
              "Configuration data for 'Video pane' options dialog can not be set"};
    case PAGE_TRANSFORM_2D: return {"Configuration data for dialog is not available", ""};
    case PAGE_YUV:
      return {"Configuration data for YUV file are not available",
              "Configuration data for YUV file can not be set"};
    case PAGE_JPEG:
      return {"Configuration data for Jpeg file are not available",
              "Configuration data for Jpeg file can not be set"};
    case PAGE_JPEG2000:
      return {"Configuration data for JPEG-2000 file are not available",
              "Configuration data for JPEG-2000 file can not be set"};
    case PAGE_PNG:
      return {"Configuration data for Png file are not available",
              "Configuration data for Png file can not be set"};
    case PAGE_GIF:
      return {"Configuration data for Gif file are not available",
              "Configuration data for GIF file can not be set"};
    case PAGE_TIFF:
      return {"Configuration data for Tiff file are not available",
              "Configuration data for TIFF file can not be set"};
    case PAGE_AVI:
      return {"Configuration data for Avi file are not available",
              "Configuration data for Avi file can not be set"};
    case PAGE_WMF:
      return {"Configuration data for Wmf file/stream are not available",
              "Configuration data for Wmf file/stream can not be set"};
    case PAGE_REFERENCE_FRAMES:
      return {"Configuration data for \"Set reference frames\" operation are not available",
              "Configuration data for \"Set reference frames\" operation  can not be set"};
    case PAGE_VIDEO:
      return {"Configuration data for 'Video' operations are not available",
              "Configuration data for 'Video' operations can not be set"};
    case PAGE_PIP:
      return {"Configuration data for 'Picture In Picture' operation are not available",
              "Configuration data for 'Picture In Picture' operation can not be set"};
    default: return {"", ""};
  }
}

}  // namespace

const char* ReadFailedText(TOptsPageKind kind) { return FailureTexts(kind).read; }
const char* WriteFailedText(TOptsPageKind kind) { return FailureTexts(kind).write; }

// --- factories ---------------------------------------------------------------

namespace {

// A function-local static, so the table exists on its first use whatever the order of static
// initialization; every slot starts as an empty std::function.
std::array<TPageFactory, PAGE_KIND_COUNT>& Factories() {
  static std::array<TPageFactory, PAGE_KIND_COUNT> factories;
  return factories;
}

// Accepts 0 through PAGE_KIND_COUNT - 1 only.
bool ValidKind(TOptsPageKind kind) { return kind >= 0 && kind < PAGE_KIND_COUNT; }

}  // namespace

TPageFactory RegisterOptionsPage(TOptsPageKind kind, TPageFactory factory) {
  RegisterStandardOptionsPages();  // a later first use must not undo this one
  // For an invalid kind, the given factory is dropped and an empty one is returned.
  if (!ValidKind(kind)) return {};
  // The old factory is moved out before the new one goes in, so the caller can put it back later
  // by registering the returned value.
  TPageFactory previous = std::move(Factories()[static_cast<std::size_t>(kind)]);
  Factories()[static_cast<std::size_t>(kind)] = std::move(factory);
  return previous;
}

bool HasOptionsPage(TOptsPageKind kind) {
  RegisterStandardOptionsPages();
  return ValidKind(kind) && static_cast<bool>(Factories()[static_cast<std::size_t>(kind)]);
}

COptsPage* CreateOptionsPage(TOptsPageKind kind) {
  // Gives nullptr for an invalid kind or a kind whose slot is empty. Otherwise the caller gets
  // whatever the factory returns; the standard factories create pages with no parent.
  if (!HasOptionsPage(kind)) return nullptr;
  return Factories()[static_cast<std::size_t>(kind)]();
}

// --- the page area of a sheet --------------------------------------------

CPageScrollArea::CPageScrollArea(QWidget* page, QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  // Makes the page follow the viewport's size, so scroll bars appear only when the viewport is
  // smaller than the page's minimum.
  setWidgetResizable(true);
  setWidget(page);
  // The sheet's own background (a tab's pane, the dialog) shows through.
  viewport()->setAutoFillBackground(false);
  page->setAutoFillBackground(false);
  // The filter lets the area see the page's LayoutRequest events (eventFilter below).
  page->installEventFilter(this);
}

QSize CPageScrollArea::PageMinimum() const {
  // As the scroll area itself decides when to scroll: a page that may not
  // shrink keeps its natural size, an explicit minimum wins.
  const QWidget* page = widget();
  if (!page) return {0, 0};
  const QSize hint = page->sizeHint();
  const QSize least = page->minimumSizeHint();
  const QSizePolicy policy = page->sizePolicy();
  QSize s(0, 0);
  // Example: with a hint of 300x200 and a minimum hint of 250x150, a Preferred policy (which has
  // the shrink flag) gives 250x150, and a Fixed policy gives 300x200. An Ignored direction stays
  // 0.
  if (policy.horizontalPolicy() != QSizePolicy::Ignored)
    s.setWidth(policy.horizontalPolicy() & QSizePolicy::ShrinkFlag ? least.width()
                                                                   : std::max(hint.width(), least.width()));
  if (policy.verticalPolicy() != QSizePolicy::Ignored)
    s.setHeight(policy.verticalPolicy() & QSizePolicy::ShrinkFlag ? least.height()
                                                                  : std::max(hint.height(), least.height()));
  // The page's maximum caps the result first; an explicit minimum set on the page then overrides
  // both the cap and the hints.
  s = s.boundedTo(page->maximumSize());
  if (page->minimumWidth() > 0) s.setWidth(page->minimumWidth());
  if (page->minimumHeight() > 0) s.setHeight(page->minimumHeight());
  return s.expandedTo(QSize(0, 0));
}

QSize CPageScrollArea::sizeHint() const {
  // The page's natural size, however large (the scroll area's own hint
  // stops at a few dozen text lines).
  const QWidget* page = widget();
  if (!page) return QScrollArea::sizeHint();
  const int f = 2 * frameWidth();
  // Adds both sides of the frame (f) to the page's size, so the viewport has exactly the page's
  // room.
  return page->sizeHint().expandedTo(PageMinimum()) + QSize(f, f);
}

QSize CPageScrollArea::minimumSizeHint() const {
  // Room for a few lines of the page at least, or the whole of a small one.
  const int line = fontMetrics().height();
  const int f = 2 * frameWidth();
  // Example with 16 px lines: the page's needs are capped at 256x96, then raised to QScrollArea's
  // own minimum. A page smaller than the cap asks for its whole size.
  return (PageMinimum() + QSize(f, f))
      .boundedTo(QSize(16 * line, 6 * line))
      .expandedTo(QScrollArea::minimumSizeHint());
}

QSize CPageScrollArea::RoomOnScreen(const QWidget* window) {
  const QRect area = platform::qt::AvailableArea(window);
  if (area.isEmpty()) return {};
  // The frame is the difference between the outer and inner geometry; before the window is first
  // shown this difference may still be zero.
  const QSize frame = window->frameGeometry().size() - window->geometry().size();
  return area.size() - frame;
}

QSize CPageScrollArea::SheetSizeHint(const QWidget* sheet, QSize hint) const {
  const QSize room = RoomOnScreen(sheet);
  if (room.isEmpty() || !widget()) return hint;
  // The sheet as small as it gets with the page whole.
  const int f = 2 * frameWidth();
  // Replaces this area's share of the sheet's hint with the page's least size plus frame, giving
  // the smallest sheet that shows the page whole.
  const QSize least = hint - sizeHint() + PageMinimum() + QSize(f, f);
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  const bool across = least.width() > room.width();
  const bool down = least.height() > room.height();
  // Example: with 800x600 of room and a least sheet of 1000x400, only the width overflows. The
  // horizontal scroll bar then takes height, so the hint grows to at least 400 + bar. When both
  // directions overflow, or neither does, the hint is returned unchanged.
  if (across && !down) hint.setHeight(std::max(hint.height(), least.height() + bar));
  if (down && !across) hint.setWidth(std::max(hint.width(), least.width() + bar));
  return hint;
}

bool CPageScrollArea::eventFilter(QObject* watched, QEvent* event) {
  if (watched == widget() && event->type() == QEvent::LayoutRequest) {
    // The page's needs changed: the sheet's layout learns of it, and the
    // sheet grows for a page that no longer fits.
    updateGeometry();
    GrowSheetForPage();
  }
  // The event is always passed on to QScrollArea, so the base's own handling still runs.
  return QScrollArea::eventFilter(watched, event);
}

void CPageScrollArea::GrowSheetForPage() {
  QWidget* sheet = window();
  // Nothing grows while the sheet is not shown yet, or when the area is its own window.
  if (sheet == this || !isVisible()) return;
  const int f = 2 * frameWidth();
  const QSize lack = PageMinimum() + QSize(f, f) - size();
  // Example: if the page needs 500x300 with frame and the area is 450x320, the sheet grows 50 px
  // in width and 0 in height; a negative lack never shrinks it.
  QSize grown = sheet->size() + QSize(std::max(0, lack.width()), std::max(0, lack.height()));
  if (const QSize room = RoomOnScreen(sheet); !room.isEmpty()) grown = grown.boundedTo(room);
  // Bounding by the room can come out smaller than the current sheet; expanding back keeps the
  // sheet from ever shrinking here.
  grown = grown.expandedTo(sheet->size());
  // Skips a resize that would not change the size.
  if (grown != sheet->size()) sheet->resize(grown);
}

// The size a read-only edit needs to show `text` without wrapping or
// scrolling, laid out as the edit lays it out (its font, tab stops and
// margins).
QSize TextEditSize(const QPlainTextEdit* edit, const QString& text) {
  // A separate document is laid out, so the edit's own document and view are not touched.
  QTextDocument document;
  document.setDefaultFont(edit->font());
  QTextOption option = edit->document()->defaultTextOption();
  option.setWrapMode(QTextOption::NoWrap);
  option.setTabStopDistance(edit->tabStopDistance());
  document.setDefaultTextOption(option);
  document.setDocumentMargin(edit->document()->documentMargin());
  document.setPlainText(text);
  const QFontMetrics metrics(edit->font());
  const QMargins margins = edit->contentsMargins();
  // A few pixels of slack for the cursor and rounding.
  const int width = static_cast<int>(std::ceil(document.idealWidth())) + margins.left() + margins.right() + 8;
  // With no wrapping, each block is one line. Example: 3 lines at 16 px spacing with a 4 px
  // document margin give 48 + 8, plus the widget's top and bottom margins, plus 4 px of slack.
  const int height = document.blockCount() * metrics.lineSpacing() +
                     static_cast<int>(std::ceil(2 * document.documentMargin())) + margins.top() +
                     margins.bottom() + 4;
  return {width, height};
}

}  // namespace OptsPage
