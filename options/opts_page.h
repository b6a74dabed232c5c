#pragma once
// The base of every option page and the table of page kinds.
//
// A page is a widget that a sheet (CZarnOptions) creates, labels and gives an
// owner window and a read-only flag. The sheet calls Initialize() when the
// page is first shown and OnOK() on every page that was shown when the user
// accepts; Cancel calls nothing. A page that exchanges settings reads its
// block with ReadBlock() in OnInitDialog() and writes it back with
// WriteBlock() in OnOK(); both report an unanswered exchange with the page's
// own text in a message box (OK button, the application's title).
//
// Adding a page of a new kind: derive from COptsPage, then register a
// factory for its kind in RegisterStandardOptionsPages()
// (options/opts_page_factory.cpp). A page that works on a window above the
// options is registered by that window instead (the main frame's toolbar
// page). Until a kind has a factory, sheets leave it out and
// HasOptionsPage() says false.

#include <QScrollArea>
#include <QSize>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "options/opts_exchange.h"

class QPlainTextEdit;

namespace OptsPage {

// One value per page class.
enum TOptsPageKind : int {
  PAGE_GENERAL,            // COptsGeneral
  PAGE_MEDIA_DOCUMENT,     // COptsMediaDocument
  PAGE_OPEN_MEDIA_SOURCE,  // COptsOpenMediaSource
  PAGE_READ_STREAM,        // COptsReadStream
  PAGE_SAVE_STREAM,        // CZarnOptsSaveStream
  PAGE_SAMPLING,           // COptsSaveStreamSampling
  PAGE_SAVE_IMAGE,         // CZarnOptsSaveImage
  PAGE_FILES_OF_TYPE,      // COptsFilesOfType
  PAGE_FILE_SORTING,       // COptsFileSorting
  PAGE_YUV,                // COptsFileFormat
  PAGE_JPEG,               // COptsJpeg
  PAGE_JPEG2000,           // COptsJpeg2000
  PAGE_PNG,                // COptsPng
  PAGE_GIF,                // COptsGif
  PAGE_TIFF,               // COptsTiff
  PAGE_AVI,                // COptsAvi
  PAGE_WMF,                // COptsWmf
  PAGE_REFERENCE_FRAMES,   // COptsReferenceFrames
  PAGE_VIDEO,              // COptsVideo
  PAGE_VIDEO_PANE,         // COptsVideoPane
  PAGE_PIP,                // COptsPictInPict
  PAGE_MDI_TABS,           // COptsMDITabs
  PAGE_APP_LOOK,           // COptsAppLook
  PAGE_TOOLBAR,            // COptsToolbar
  PAGE_MSG_BOX,            // COptsMsgBox
  PAGE_DIRECTSHOW,         // COptsDirectShow
  PAGE_DVD,                // COptsDvd
  PAGE_DVD_NAVIGATE,       // COptsDvdNavigate
  PAGE_TRANSFORM_2D,       // COptsTransform2D
  PAGE_KIND_COUNT
};

class COptsPage : public QWidget {
  Q_OBJECT
 public:
  explicit COptsPage(QString label, QWidget* parent = nullptr);
  ~COptsPage() override;

  // The text of the page's tab or list entry.
  const QString& Label() const { return m_label; }
  void SetLabel(QString label) { m_label = std::move(label); }

  // Set by the sheet before the page is first shown.
  void SetReadOnly(bool readOnly) { m_bReadOnly = readOnly; }
  bool ReadOnly() const { return m_bReadOnly; }
  void SetOwner(QObject* owner) { m_pOwner = owner; }
  QObject* Owner() const { return m_pOwner; }
  // The sheet's category (the DVD pages derive their topic from it).
  virtual void SetCategory(std::int32_t category) { m_category = category; }
  std::int32_t Category() const { return m_category; }
  // The DirectShow page's start index (0 in every use).
  virtual void SetStartIndex(std::int32_t) {}

  // Runs OnInitDialog() the first time; true once that happened.
  void Initialize();
  bool Initialized() const { return m_bInitialized; }
  // What OnInitDialog() returned (false: the read went unanswered).
  bool InitResult() const { return m_bInitResult; }
  // True when the page's read was not answered by its owner.
  bool ReadFailed() const { return m_bReadFailed; }

  // The sheet's accept: called for every initialized page.
  virtual void OnOK() {}

  // Asked before the sheet leaves the page for another page or a group
  // item, and before OK: false keeps the page shown (as after a failed check
  // of its entries); the sheet then keeps its selection and stays open.
  virtual bool OnKillActive() { return true; }

 protected:
  // First display: fill the controls (from the owner's block). Return false
  // when the owner did not answer.
  virtual bool OnInitDialog() { return true; }

  // Reads a block: op READ, answered 0, sent to the owner. When the owner
  // does not answer, shows `failText` and remembers that the read failed.
  template <class TBlock>
  bool ReadBlock(UINT message, platform::qt::WPARAM wParam, TBlock& block, const std::string& failText) {
    const bool answered =
        ZarnTypes::SendOptsBlock(m_pOwner, message, wParam, block, ZarnTypes::OPTS_XCHG_READ);
    // An owner that will take no write now (the document plays) makes the
    // page read-only.
    if constexpr (requires { block.locked; })
      if (answered && block.locked != 0) m_bReadOnly = true;
    return ReadAnswered(answered, failText);
  }

  // Writes a block back: op WRITE, answered 0. A read-only page sends
  // nothing. A page whose read went unanswered holds no owner values, so it
  // sends nothing either and shows `failText`; an unanswered write shows it
  // too. True when the owner took the block.
  template <class TBlock>
  bool WriteBlock(UINT message, platform::qt::WPARAM wParam, TBlock& block, const std::string& failText) {
    ZarnTypes::OptsHeaderOf(block).op = ZarnTypes::OPTS_XCHG_WRITE;
    ZarnTypes::OptsHeaderOf(block).answered = 0;
    if (m_bReadOnly && !WritesWhenReadOnly()) return false;
    if (m_bReadFailed) return WriteAnswered(false, failText);
    const bool answered =
        ZarnTypes::SendOptsBlock(m_pOwner, message, wParam, block, ZarnTypes::OPTS_XCHG_WRITE);
    // Refused because the document started playing while the sheet was
    // open: reported with the reason, once for the whole sheet.
    if constexpr (requires { block.locked; })
      if (!answered && block.locked != 0) {
        ReportLockedWrite(failText);
        return false;
      }
    return WriteAnswered(answered, failText);
  }

  // A page that hands its block back even in a read-only sheet says so here
  // (the files-of-type page does); every other page sends nothing there.
  virtual bool WritesWhenReadOnly() const { return false; }

  // Shows a text in a message box with only an OK button.
  static void ShowPageMessage(const std::string& text);
  // A write the owner refused because its settings are locked: `failText`
  // and why, at once or, while a sheet is accepted, with the sheet's other
  // refused writes in one message (CLockedWriteReport).
  static void ReportLockedWrite(const std::string& failText);

  // Ends the sheet the page is on with Cancel, from the page's first display
  // (the sheet's modal loop may start only after it: it then ends at once).
  void EndSheetWithCancel();

 private:
  bool ReadAnswered(bool answered, const std::string& failText);
  bool WriteAnswered(bool answered, const std::string& failText);

  QString m_label;
  bool m_bReadOnly = false;
  QObject* m_pOwner = nullptr;
  std::int32_t m_category = 0;
  bool m_bInitialized = false;
  bool m_bInitResult = false;
  bool m_bReadFailed = false;
};

// The line a sheet shows while its settings cannot be changed: the
// document plays, and takes no write until it stops.
inline constexpr const char* kStopToChangeSettings =
    "Stop currently played stream(s) to change these settings.";

// Collects the writes refused as locked while it lives (a sheet's OK) and
// shows them as one message when it ends: each page's "can not be set"
// text, then kStopToChangeSettings. UI thread only; reports nest, the
// innermost collects.
class CLockedWriteReport {
 public:
  CLockedWriteReport();
  ~CLockedWriteReport();
  CLockedWriteReport(const CLockedWriteReport&) = delete;
  CLockedWriteReport& operator=(const CLockedWriteReport&) = delete;

  // The message for the refused writes' texts.
  static std::string Text(const std::vector<std::string>& failTexts);

 private:
  friend class COptsPage;
  CLockedWriteReport* m_pOuter = nullptr;
  std::vector<std::string> m_failTexts;
};

// The texts a page shows when its owner does not answer its read or its
// write ("" for the pages that exchange nothing or report otherwise).
const char* ReadFailedText(TOptsPageKind kind);
const char* WriteFailedText(TOptsPageKind kind);

// The same texts of the exchanges outside the sheets' page kinds: the
// full-screen dialog, the capture-device pages, and the toolbar page's
// "arrange now".
inline constexpr const char* kFullScreenReadFailed =
    "Configuration data for a full screen mode are not available.";
inline constexpr const char* kFullScreenWriteFailed =
    "Configuration data for a full screen mode can not be set";
inline constexpr const char* kToolbarArrangeFailed = "Can not arrange toolbars";
inline constexpr const char* kDVCamReadFailed = "Configuration data for DV camcoder are not available";
inline constexpr const char* kDVCamWriteFailed = "Configuration data for DV camcoder cannot be set";
inline constexpr const char* kWebCamReadFailed = "Configuration data for webcam are not available";
inline constexpr const char* kWebCamWriteFailed = "Configuration data for webcam can not be set";
inline constexpr const char* kTVTunerReadFailed = "Configuration data for TV tuner are not available";
inline constexpr const char* kTVTunerWriteFailed = "Configuration data for TV tuner can not be set";

// --- the page area of a sheet --------------------------------------------

// The room a sheet gives its pages. It asks for the page's natural size, so
// that on a screen with room the page shows whole and nothing scrolls; on a
// screen too small for the page it lets the sheet shrink to the screen's
// free area and scrolls the page instead, keeping the sheet's navigation and
// buttons in view. It draws nothing of its own: the page looks as it would
// without it. When the page needs more room than it has (a page widening a
// field for a long text), the sheet grows as far as its screen allows.
class CPageScrollArea : public QScrollArea {
  Q_OBJECT
 public:
  explicit CPageScrollArea(QWidget* page, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // The least room the page takes without scrolling.
  QSize PageMinimum() const;

  // `hint` (the natural size of the sheet this area is in) made ready for
  // the sheet's screen: where the screen's free area is too small for the
  // page in one direction, the scroll bar that brings also needs its room in
  // the other direction, and the sheet asks for it.
  QSize SheetSizeHint(const QWidget* sheet, QSize hint) const;

  // The room a window has on its screen: the free area less the window's
  // frame (as far as it is known yet). Empty without a screen.
  static QSize RoomOnScreen(const QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Grows the sheet (within its screen) until the page fits without
  // scrolling, after the page asked for more room.
  void GrowSheetForPage();
};

// --- the page factories --------------------------------------------------

using TPageFactory = std::function<COptsPage*()>;

// Installs (or, with an empty factory, removes) the factory of a page kind;
// returns the one it replaces.
TPageFactory RegisterOptionsPage(TOptsPageKind kind, TPageFactory factory);
// True when pages of the kind can be made.
bool HasOptionsPage(TOptsPageKind kind);
// A new page of the kind, or nullptr.
COptsPage* CreateOptionsPage(TOptsPageKind kind);
// Registers the program's pages (once; later calls do nothing).
void RegisterStandardOptionsPages();

// The size a read-only edit needs to show `text` without wrapping or
// scrolling, laid out as the edit lays it out.
QSize TextEditSize(const QPlainTextEdit* edit, const QString& text);

}  // namespace OptsPage
