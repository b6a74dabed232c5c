// The media document's side of its panes and toolbars: the picture pasted
// from the clipboard into a pane's channel, and the update handlers that
// show the document's state on the record, capture and DVD-navigation
// buttons.

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "document/child_frame.h"
#include "document/command_ids.h"
#include "document/doc_dvd.h"
#include "document/zarn_controller_view.h"
#include "document/zarn_doc.h"
#include "document/zarn_doc_url.h"
#include "document/zarn_view.h"
#include "io/codecs/save_image.h"
#include "media/device_kinds.h"
#include "media/file_types.h"
#include "platform/message_sink.h"
#include "platform/qt/app_messages.h"
#include "shell/application.h"
#include "shell/toolbars.h"

namespace ZarnDoc {

namespace pq = platform::qt;
using namespace ZarnTypes;

namespace {

// Clipboard pictures pasted while no application object is installed.
std::int32_t g_localClipboardNumber = 0;

// A 32-bit bottom-up frame of an image: rows of width x 4 bytes, blue,
// green, red and a fourth byte 0. False for an image too large to hold.
bool ImageToFrame(const QImage& source, std::vector<std::uint8_t>& bytes, TFrameBuffer& frame) {
  const QImage image = source.convertToFormat(QImage::Format_RGB32);
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return false;
  const std::int64_t stride = static_cast<std::int64_t>(image.width()) * 4;
  const std::int64_t size = stride * image.height();
  if (size > std::numeric_limits<std::int32_t>::max()) return false;
  try {
    bytes.assign(static_cast<std::size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(image.height() - 1 - y));
    std::uint8_t* out = bytes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    for (int x = 0; x < image.width(); ++x) {
      const std::uint32_t pixel = row[x];
      out[4 * x + 0] = static_cast<std::uint8_t>(pixel & 0xFF);
      out[4 * x + 1] = static_cast<std::uint8_t>((pixel >> 8) & 0xFF);
      out[4 * x + 2] = static_cast<std::uint8_t>((pixel >> 16) & 0xFF);
      out[4 * x + 3] = 0;
    }
  }
  frame = TFrameBuffer{};
  frame.ePixelFormat = PF_RGB32;
  frame.nBitsPerPixel = 32;
  frame.nWidth = image.width();
  frame.nHeight = image.height();
  frame.nStride = static_cast<std::int32_t>(stride);
  frame.nPaddedHeight = image.height();
  frame.nSize = static_cast<std::int32_t>(size);
  frame.nRowAlignment = 4;
  frame.nHeightAlignment = 1;
  frame.pBuffer = bytes.data();
  return true;
}

// The first picture type the clipboard holds that the image readers know,
// drawings aside; empty when there is none.
QString ClipboardPictureType(const QMimeData& data) {
  for (const QString& type : data.formats()) {
    if (!type.startsWith(QStringLiteral("image/")) || type == QStringLiteral("image/svg+xml")) continue;
    if (QImageReader::supportedMimeTypes().contains(type.toLatin1())) return type;
  }
  return {};
}

}  // namespace

bool CZarnDoc::PasteFromClipboard(int pane) {
  if (pane < 0 || pane >= kPaneCount) return false;
  const int channel = m_nPaneChannel[pane];
  if (channel < 0 || channel >= kChannelCount) return false;
  // A channel that plays keeps its source.
  if (m_Source[channel].bOpen && m_Engine.IsRunning()) return false;

  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  if (!data) return false;
  // A picture, else a drawing rendered into one. One the clipboard holds but
  // that cannot be read is refused with the reason, as a damaged file is.
  QImage image;
  std::string problem;
  if (data->hasImage()) {
    image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull()) problem = "The picture on the clipboard can not be read: it is damaged.";
  } else if (const QString type = ClipboardPictureType(*data); !type.isEmpty()) {
    image = QImage::fromData(data->data(type));
    if (image.isNull())
      problem = "The picture on the clipboard (" + type.toStdString() + ") can not be read: it is damaged.";
  } else if (data->hasFormat(QStringLiteral("image/svg+xml"))) {
    if (!RenderClipboardDrawing(*data, image))
      problem =
          "The drawing on the clipboard (image/svg+xml) can not be read: it is not a whole SVG drawing with "
          "a "
          "width and a height.";
  } else {
    return false;  // no picture to paste (Paste is off then)
  }
  std::vector<std::uint8_t> bytes;
  TFrameBuffer frame;
  if (problem.empty() && !ImageToFrame(image, bytes, frame))
    problem = "The picture on the clipboard (" + std::to_string(image.width()) + " x " +
              std::to_string(image.height()) + " pixels) is too large to hold.";
  if (!problem.empty()) {
    platform::ShowMessage("Can not paste from the clipboard\n" + problem);
    return false;
  }

  QApplication::setOverrideCursor(Qt::WaitCursor);
  TNewPicture picture;
  picture.eType = ST_CLIPBOARD;
  picture.eCategory = SOURCE_CAT_CLIPBOARD;
  picture.eFormat = FF_CLIPBOARD;
  picture.eFramePixelFormat = PF_RGB32;
  picture.name = [] {
    std::int32_t number = 0;
    if (shell::IApplication* app = shell::TheApplication())
      number = app->NextClipboardNumber();
    else
      number = ++g_localClipboardNumber;
    char name[32];
    std::snprintf(name, sizeof name, "Clipboard%d", number);
    return std::string(name);
  };
  const bool shown = ShowNewPicture(channel, frame, picture);
  QApplication::restoreOverrideCursor();
  // The keys go on to the pane the picture went into, else to one that
  // shows its channel.
  if (shown) {
    ZarnView::CZarnView* view = m_pPaneView[static_cast<std::size_t>(pane)].data();
    for (int other = 0; other < kPaneCount && !(view && view->isVisible()); ++other)
      view = m_nPaneChannel[other] == channel ? m_pPaneView[static_cast<std::size_t>(other)].data() : nullptr;
    if (view && view->isVisible()) view->setFocus(Qt::OtherFocusReason);
  }
  return shown;
}

// ---------------------------------------------------------------------------
// The Capture and DVD toolbar buttons

void CZarnDoc::RegisterViewCommands() {
  using namespace ZarnCommands;
  RegisterSaveCommands();
  // "Start / Stop recording": the Capture toolbar shows whether recording is
  // armed on a selected channel and whether the engine runs; the command
  // needs a selected channel with a source.
  m_Commands.OnCommand(shell::ID_CAPTURE_RECORD, [this] { OnCaptureRecord(); });
  m_Commands.OnUpdate(shell::ID_CAPTURE_RECORD, [this](pq::TCmdUI& ui) {
    shell::TCaptureButtonState state;
    state.running = m_Engine.IsRunning() ? 1 : 0;
    state.recorder = m_bRecording ? 1 : 0;
    for (int ch = 0; ch < kChannelCount; ++ch)
      state.channel[ch][0] = EngineChannel(ch).bRecordChannel ? 1 : 0;
    ui.SetState(state);
    bool any = false;
    for (int ch = 0; ch < kChannelCount; ++ch)
      any = any || (EngineChannel(ch).bRecordChannel && m_Source[ch].bOpen);
    ui.Enable(any);
  });
  // "Capture Image": the Capture toolbar shows which of the first two
  // channels capture (to the clipboard or to a file); the command needs a
  // source in the primary channel.
  m_Commands.OnUpdate(shell::ID_CAPTURE_IMAGE, [this](pq::TCmdUI& ui) {
    shell::TCaptureButtonState state;
    for (int ch = 0; ch < kChannelCount; ++ch) {
      const SaveImage::CSaveImage& saver = ImageSaver(static_cast<std::size_t>(ch));
      state.channel[ch][1] = (saver.m_bSendToClipboard || saver.m_bSaveToFile) ? 1 : 0;
    }
    ui.SetState(state);
    ui.Enable(m_Source[0].bOpen != FALSE_);
  });
  // "Enable navigation...": the DVD toolbar shows the channels with DVD
  // navigation; the command needs a DVD that plays.
  m_Commands.OnUpdate(shell::ID_DVD_ENABLE_NAVIGATION, [this](pq::TCmdUI& ui) {
    shell::TChannelButtonState state;
    for (int ch = 0; ch < kChannelCount; ++ch)
      state.channel[ch][shell::CBS_DVD_NAVIGATION] = m_pDvd->m_bDvdNavigate[ch] ? 1 : 0;
    ui.SetState(state);
    ui.Enable(m_pDvd->HasPlayingDvdChannel());
  });
}

}  // namespace ZarnDoc
