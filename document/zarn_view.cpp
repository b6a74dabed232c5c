/*
 * A scrolling pane that paints one channel of its media document. It maps its pane index to a
 * channel through the document, takes that channel's front picture from the video port hub, places
 * it with the Zoom helpers, and draws it with black around it plus an optional picture-in-picture
 * inset. RescalePane sets the scroll range in m_Range; it runs on WM_APP_PANE_RESCALE and on
 * resizes in the fit modes. An identify message sets the pane index. Printing holds the picture in
 * the document's first work bitmap from PreparePrinting until EndPrinting.
 */
#include "document/zarn_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPaintEngine>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegion>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

#include "document/command_ids.h"
#include "document/doc_dvd.h"
#include "document/doc_settings.h"
#include "document/pane_messages.h"
#include "document/picture_image.h"
#include "document/zarn_doc.h"
#include "platform/message_sink.h"
#include "shell/command_ids.h"
#include "shell/main_frame.h"

namespace ZarnView {

using namespace ZarnCommands;
namespace pq = platform::qt;

namespace {
// Keeps the rectangle's origin and takes its size from Width() and Height().
QRect ToQRect(const Zoom::TRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }
}  // namespace

// Null when the main window is not a CMainFrame, so callers must check the menu.
QMenu* CreatePopupMenu(int menuId, QWidget* parent) {
  // The menus are the main window's: it builds them and receives their
  // commands, which it routes to the active document and view.
  auto* main = qobject_cast<MainFrame::CMainFrame*>(shell::MainWindow());
  return main ? main->CreateContextMenu(menuId, parent) : nullptr;
}

// The pane index stays at its initial value until the identify message sets it; Channel and the
// drawing code index document arrays with it.
CZarnView::CZarnView(ZarnDoc::CZarnDoc* document, QWidget* parent)
    : QAbstractScrollArea(parent), m_pDocument(document) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Painting covers every pixel: no background erase.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
  viewport()->setMouseTracking(true);  // a DVD menu follows the pointer
  setMinimumSize(16, 16);

  // The identify handler returns 0 for a missing record. An out-of-range pane index keeps the
  // current one, but the role is reported and the record is marked answered either way.
  m_pMessages = new pq::TMessageMap(this);
  m_pMessages->On(pq::WM_APP_IDENTIFY_VIEW, [this](pq::WPARAM, pq::LPARAM lParam) -> pq::LRESULT {
    auto* record = pq::RecordOf<ZarnTypes::TIdentifyView>(lParam);
    if (!record) return 0;
    if (record->paneIndex >= 0 && record->paneIndex < ZarnTypes::kPaneCount) m_nPaneIndex = record->paneIndex;
    record->role = m_nRole;
    record->answered = 1;
    return 1;
  });
  // Answers 1 even when RescalePane makes no change.
  m_pMessages->On(pq::WM_APP_PANE_RESCALE, [this](pq::WPARAM, pq::LPARAM) -> pq::LRESULT {
    RescalePane();
    return 1;
  });
  RegisterCommands();
}

CZarnView::~CZarnView() = default;

void CZarnView::RegisterCommands() {
  m_Commands.OnCommand(ID_EDIT_COPY, [this] { CopyToClipboard(); });
  // Copy goes with Save: there is something to copy while any channel of
  // the document holds a source.
  m_Commands.OnUpdate(ID_EDIT_COPY, [this](pq::TCmdUI& ui) {
    bool open = false;
    for (int ch = 0; ch < ZarnTypes::kChannelCount; ++ch)
      open = open || m_pDocument->m_Source[ch].bOpen != FALSE_;
    ui.Enable(open);
  });
  // Pastes into the channel this pane shows, through the document.
  m_Commands.OnCommand(ID_EDIT_PASTE, [this] { m_pDocument->PasteFromClipboard(m_nPaneIndex); });
  m_Commands.OnCommand(ID_FILE_PRINT, [this] { OnPrint(true); });
  m_Commands.OnCommand(ID_FILE_PRINT_DIRECT, [this] { OnPrint(false); });
  m_Commands.OnCommand(ID_FILE_PRINT_PREVIEW, [this] { OnPrintPreview(); });
}

// Returns whether this pane's command map took the command or its update.
bool CZarnView::OnCmdMsg(UINT id, pq::TCmdCode code, pq::TCmdUI* ui) {
  return m_Commands.OnCmdMsg(id, code, ui);
}

// A pane mapped to a channel outside 0..kChannelCount-1, for example -1, shows channel 0.
int CZarnView::Channel() const {
  const int channel = m_pDocument->m_nPaneChannel[m_nPaneIndex];
  return (channel >= 0 && channel < ZarnTypes::kChannelCount) ? channel : 0;
}

QSize CZarnView::ClientSize() const { return viewport()->size(); }

QPoint CZarnView::ScrollPosition() const {
  return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void CZarnView::ScrollTo(const QPoint& position) {
  horizontalScrollBar()->setValue(position.x());
  verticalScrollBar()->setValue(position.y());
}

float CZarnView::DrawFactor() const {
  const ZarnDoc::CZarnDoc& doc = *m_pDocument;
  // Zoom::FactorIndex picks the factor from the zoom mode, this pane and whether all panes share
  // one zoom factor.
  return doc.m_fZoomFactor[Zoom::FactorIndex(doc.m_nZoomMode, m_nPaneIndex, doc.m_bSameZoomFactor)];
}

// When stopped, the pane's view mode decides. While running, fast stretch forces mode 3, otherwise
// the play mode decides. Only mode 4 smooths; for example, running with fast stretch on gives 3,
// so the result is false.
bool CZarnView::SmoothStretch() const {
  const ZarnTypes::TVideoPaneSettings& pane = m_pDocument->Settings().m_VideoPane[m_nPaneIndex];
  int mode = pane.nViewMode;
  if (m_pDocument->m_Engine.IsRunning()) mode = pane.bFastStretch ? 3 : pane.nPlayMode;
  return mode == 4;  // smooth (halftone) stretching; 3 takes the nearest pixels
}

// Converts the picture only when the cached image is empty or the generation or channel changed,
// reusing the old image's storage. With no picture, `image` is emptied and a null reference is
// returned.
VideoPort::TPicture CZarnView::FrontPicture(QImage& image) {
  const int channel = Channel();
  std::uint64_t generation = 0;
  VideoPort::TPicture picture = m_pDocument->PanePicture(channel, generation);
  if (!picture) {
    image = QImage();
    return picture;
  }
  if (m_Image.isNull() || generation != m_nImageGeneration || channel != m_nImageChannel) {
    m_Image = PictureToImage(*picture, std::move(m_Image));
    m_nImageGeneration = generation;
    m_nImageChannel = channel;
  }
  image = m_Image;
  return picture;
}

// Where the channel's picture would sit in the client area at the current zoom; false with no
// picture or when Zoom::PictureRect fails.
bool CZarnView::PictureRect(Zoom::TRect& rect) const {
  const VideoPort::TPicture picture = m_pDocument->m_VideoPortHub.Port(Channel()).FrontBitmap();
  if (!picture) return false;
  const QSize client = ClientSize();
  return Zoom::PictureRect(m_pDocument->m_nZoomMode, DrawFactor(), m_pDocument->m_bHasPicture[Channel()],
                           picture->Width(), picture->Height(), client.width(), client.height(), rect);
}

void CZarnView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QSize client = ClientSize();
  QImage image;
  // The reference keeps the picture whole and alive while it is painted.
  const VideoPort::TPicture picture = FrontPicture(image);
  Zoom::TRect placed;
  // No picture, a failed conversion or no placement paints the whole viewport black.
  if (!picture || image.isNull() ||
      !Zoom::PictureRect(m_pDocument->m_nZoomMode, DrawFactor(), m_pDocument->m_bHasPicture[Channel()],
                         picture->Width(), picture->Height(), client.width(), client.height(), placed)) {
    painter.fillRect(viewport()->rect(), Qt::black);
    return;
  }
  // From here on, rectangles are in content coordinates, shifted by the scroll position.
  painter.translate(-ScrollPosition());
  const QRect pictureRect = ToQRect(placed);
  // At least the client size and at least the scroll range, so the black fill covers whatever can
  // be scrolled into view.
  const QRect surface(0, 0, std::max(client.width(), m_Range.width()),
                      std::max(client.height(), m_Range.height()));

  // Picture-in-picture inset of this pane.
  const ZarnTypes::TPictInPict& pip = m_pDocument->Settings().m_Pip[m_nPaneIndex];
  QRect insetRect;
  QImage inset;
  QRect insetSource;
  // An inset channel outside the valid range, like a disabled inset, draws no inset.
  if (pip.bEnabled && pip.nInsetChannel >= 0 && pip.nInsetChannel < ZarnTypes::kChannelCount) {
    std::uint64_t insetGeneration = 0;
    const VideoPort::TPicture insetPicture = m_pDocument->PanePicture(pip.nInsetChannel, insetGeneration);
    // The inset is converted on every paint; it does not go through FrontPicture's cache.
    if (insetPicture) inset = PictureToImage(*insetPicture);
    if (!inset.isNull() && pip.nWidth > 0 && pip.nHeight > 0) {
      insetRect = QRect(pip.nX, pip.nY, pip.nWidth, pip.nHeight);
      // A nonzero placement positions the inset relative to the picture's top-left corner; zero
      // positions it in content coordinates.
      if (pip.nPlacement) insetRect.translate(pictureRect.topLeft());
      insetSource = inset.rect();
      if (pip.nSourceRect)
        insetSource = QRect(pip.nSourceX, pip.nSourceY, pip.nSourceWidth, pip.nSourceHeight) & inset.rect();
      // A source with nothing left drops the inset, and the picture shows in its place.
      if (insetSource.isEmpty()) insetRect = QRect();
    }
  }

  // Black around the picture (and the inset), never under them.
  QRegion background(surface);
  background -= QRegion(pictureRect);
  if (!insetRect.isNull()) background -= QRegion(insetRect);
  for (const QRect& r : background) painter.fillRect(r, Qt::black);

  // At 100% with an exact fit, the picture is drawn unscaled and unclipped; the inset drawn
  // afterwards covers it.
  if (m_pDocument->m_nZoomMode == ZarnTypes::ZOOM_100 && pictureRect.size() == image.size()) {
    painter.drawImage(pictureRect.topLeft(), image);
  } else {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, SmoothStretch());
    // When scaling, the inset's area is clipped out so the picture is not stretched under it.
    if (!insetRect.isNull()) painter.setClipRegion(QRegion(surface) - QRegion(insetRect));
    painter.drawImage(pictureRect, image);
    painter.setClipping(false);
  }
  if (!insetRect.isNull()) {
    // The inset follows the same smoothing choice as the picture.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, SmoothStretch());
    painter.drawImage(insetRect, inset, insetSource);
  }
}

// Each bar's maximum is the range minus the client size, never below 0. The page step is the
// client size, and the single step is 1% of the range, at least 1. For example, a range of 2000
// with a client of 800 gives a maximum of 1200, a page of 800 and a step of 20.
void CZarnView::UpdateScrollBars() {
  const QSize client = ClientSize();
  QScrollBar* h = horizontalScrollBar();
  QScrollBar* v = verticalScrollBar();
  h->setRange(0, std::max(0, m_Range.width() - client.width()));
  h->setPageStep(std::max(1, client.width()));
  h->setSingleStep(std::max(1, m_Range.width() / 100));
  v->setRange(0, std::max(0, m_Range.height() - client.height()));
  v->setPageStep(std::max(1, client.height()));
  v->setSingleStep(std::max(1, m_Range.height() / 100));
}

// Tells the main window a view exists. With a picture already present, the range is zeroed so the
// bars start with no scrolling.
void CZarnView::OnInitialUpdate() {
  pq::SendAppMessage(shell::MainWindow(), pq::WM_APP_VIEW_CREATED, 0, 1);
  if (m_pDocument->m_VideoPortHub.Port(Channel()).FrontBitmap()) {
    m_Range = QSize(0, 0);
    UpdateScrollBars();
  }
}

// Hands the range, the position, the last scroll and the centre to Zoom::Rescale. If it fails,
// nothing changes. Otherwise, with updates off so no half-set state is painted, it takes the new
// range and centre, resets the bars, scrolls if asked and records where it ended.
bool CZarnView::RescalePane() {
  const VideoPort::TPicture picture = m_pDocument->m_VideoPortHub.Port(Channel()).FrontBitmap();
  if (!picture) return false;
  const QSize client = ClientSize();
  Zoom::TScrollState state;
  state.rangeW = m_Range.width();
  state.rangeH = m_Range.height();
  state.posX = horizontalScrollBar()->value();
  state.posY = verticalScrollBar()->value();
  state.lastX = m_LastScroll.x();
  state.lastY = m_LastScroll.y();
  state.centreX = m_fCentreX;
  state.centreY = m_fCentreY;
  bool scroll = false;
  if (!Zoom::Rescale(m_pDocument->m_nZoomMode, DrawFactor(), m_pDocument->m_bHasPicture[Channel()],
                     picture->Width(), picture->Height(), client.width(), client.height(), state, scroll))
    return false;
  setUpdatesEnabled(false);
  m_Range = QSize(state.rangeW, state.rangeH);
  m_fCentreX = state.centreX;
  m_fCentreY = state.centreY;
  UpdateScrollBars();
  // Moved only when Rescale asks for it; otherwise the bars keep their clamped values.
  if (scroll) ScrollTo(QPoint(state.posX, state.posY));
  m_LastScroll = ScrollPosition();
  setUpdatesEnabled(true);
  viewport()->update();
  return true;
}

// The bars always follow the new client size and the DVD panes are republished. Rescaling waits
// until the document's set-up is done and happens only in the fit modes, whose factor depends on
// the client size.
void CZarnView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
  m_pDocument->Dvd().PublishDvdPanes();
  if (!m_pDocument->m_bSetUpDone) return;
  const std::int32_t mode = m_pDocument->m_nZoomMode;
  if (mode == ZarnTypes::ZOOM_FIT_WIDTH || mode == ZarnTypes::ZOOM_FIT_HEIGHT) RescalePane();
}

// paintEvent draws from the scroll position, so a scroll repaints the viewport instead of moving
// pixels.
void CZarnView::scrollContentsBy(int, int) { viewport()->update(); }

void CZarnView::wheelEvent(QWheelEvent* event) {
  const QPoint angle = event->angleDelta();
  const int delta = angle.y() != 0 ? angle.y() : angle.x();
  // Ctrl+wheel zooms one step per event in the wheel's direction and never scrolls; a zero delta
  // is accepted and changes nothing.
  if (event->modifiers() & Qt::ControlModifier) {
    if (delta != 0) m_pDocument->ZoomStep(delta > 0);
    event->accept();
    return;
  }
  QScrollBar* h = horizontalScrollBar();
  QScrollBar* v = verticalScrollBar();
  const bool hasH = h->maximum() > h->minimum();
  const bool hasV = v->maximum() > v->minimum();
  // Ignored so that a parent widget can take the wheel when there is nothing to scroll.
  if ((!hasH && !hasV) || delta == 0) {
    event->ignore();
    return;
  }
  // With Shift, the horizontal bar is used if it can scroll, else the vertical one. Without Shift,
  // the vertical bar is used unless it cannot scroll.
  const bool horizontal = (event->modifiers() & Qt::ShiftModifier) ? hasH : !hasV;
  QScrollBar* bar = horizontal ? h : v;
  // Small deltas add up until they make a step; a change of direction
  // starts over.
  if (m_nWheelAccumulator * delta > 0)
    m_nWheelAccumulator += delta;
  else
    m_nWheelAccumulator = delta;
  // Zero means the accumulated delta is not yet a step; it is kept for the next event and reset
  // only after a step is taken.
  const int step = Zoom::WheelStep(m_nWheelAccumulator, QApplication::wheelScrollLines(), bar->singleStep(),
                                   bar->pageStep());
  event->accept();
  if (step == 0) return;
  bar->setValue(bar->value() + step);
  m_nWheelAccumulator = 0;
}

// Focuses and activates the pane before its menu opens. The menu deletes itself when closed;
// without the main frame, no menu appears.
void CZarnView::contextMenuEvent(QContextMenuEvent* event) {
  setFocus(Qt::OtherFocusReason);
  emit Activated(this);
  QMenu* menu = CreatePopupMenu(kPaneContextMenu, this);
  if (!menu) return;
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void CZarnView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  emit Activated(this);
}

void CZarnView::mousePressEvent(QMouseEvent* event) {
  emit Activated(this);
  QAbstractScrollArea::mousePressEvent(event);
}

// Copies the channel's current front picture. It fails with no picture, a failed conversion or no
// clipboard.
bool CZarnView::CopyToClipboard() {
  const VideoPort::TPicture picture = m_pDocument->m_VideoPortHub.Port(Channel()).FrontBitmap();
  if (!picture) return false;
  const QImage image = PictureToImage(*picture);
  if (image.isNull()) return false;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  clipboard->setImage(image);
  return true;
}

// Rejects a missing or empty picture. Otherwise the reference held in m_WorkBitmap[0] is what
// PrintPicture prints until EndPrinting.
bool CZarnView::PreparePrinting() {
  VideoPort::TPicture picture = m_pDocument->m_VideoPortHub.Port(Channel()).FrontBitmap();
  if (!picture || picture->Width() <= 0 || picture->Height() <= 0) return false;
  // Pictures handed out by a port never change, so holding the reference is
  // the snapshot.
  m_pDocument->m_WorkBitmap[0] = std::move(picture);
  return true;
}

// Prints the held picture, or the current front picture if none is held, scaled by Zoom::PrintRect
// into the page's paint rectangle in printer pixels.
bool CZarnView::PrintPicture(QPrinter& printer) {
  VideoPort::TPicture picture = m_pDocument->m_WorkBitmap[0];
  if (!picture) picture = m_pDocument->m_VideoPortHub.Port(Channel()).FrontBitmap();
  if (!picture) return false;
  const QImage image = PictureToImage(*picture);
  if (image.isNull()) return false;
  // A printer that cannot scale pictures prints nothing.
  const QPaintEngine* engine = printer.paintEngine();
  if (!engine || !engine->hasFeature(QPaintEngine::PixmapTransform)) {
    platform::ShowMessage("Device error: Printer does not support StretchDIBits.");
    // Set so that OnPrint does not show a second message for the same failure.
    m_bPrinterRefused = true;
    return false;
  }
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  const Zoom::TRect placed = Zoom::PrintRect(image.width(), image.height(), page.width(), page.height());
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawImage(ToQRect(placed), image);
  return painter.end();
}

void CZarnView::EndPrinting() { m_pDocument->m_WorkBitmap[0].reset(); }

// With the dialog, printing goes ahead only on acceptance; the direct path needs at least one
// printer. Once PreparePrinting succeeds, EndPrinting always runs.
void CZarnView::OnPrint(bool dialog) {
  if (!PreparePrinting()) return;
  QPrinter printer(QPrinter::HighResolution);
  bool go = true;
  if (dialog) {
    QPrintDialog prompt(&printer, this);
    ZarnDoc::CZarnDoc::TModalScope modal(m_pDocument);
    go = prompt.exec() == QDialog::Accepted;
  } else if (QPrinterInfo::availablePrinters().isEmpty()) {
    platform::ShowMessage("Can not print: no printer is available.");
    go = false;
  }
  // Cleared before each print, so only this attempt's refusal suppresses the generic message.
  m_bPrinterRefused = false;
  // A printer that said why it cannot print is not reported twice.
  if (go && !PrintPicture(printer) && !m_bPrinterRefused) platform::ShowMessage("Can not print the picture.");
  EndPrinting();
}

void CZarnView::OnPrintPreview() {
  if (!PreparePrinting()) return;
  QPrinter printer(QPrinter::HighResolution);
  QPrintPreviewDialog preview(&printer, this);
  // The preview calls PrintPicture on every repaint, printing the picture held from
  // PreparePrinting until the dialog closes.
  connect(&preview, &QPrintPreviewDialog::paintRequested, this,
          [this](QPrinter* target) { PrintPicture(*target); });
  {
    ZarnDoc::CZarnDoc::TModalScope modal(m_pDocument);
    preview.exec();
  }
  EndPrinting();
}

}  // namespace ZarnView
