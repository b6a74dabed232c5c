// The opening part's pictures without a file (document/doc_open.h): the
// picture on the clipboard and a scanner's page. Both end the same way: the
// picture goes into the channel's port, and only once it is in does the
// channel get its new source records, name and panes.

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>

#include <cstdio>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "document/doc_channels.h"
#include "document/doc_open.h"
#include "document/video_port.h"
#include "document/zarn_doc_url.h"
#include "io/read_stream.h"
#include "io/scanner_acquirer.h"
#include "io/scanner_picture.h"
#include "media/file_types.h"
#include "media/frame_buffer.h"
#include "media/media_source.h"
#include "platform/message_sink.h"
#include "shell/application.h"

namespace ZarnDoc {

using namespace ZarnTypes;

namespace {

constexpr const char* kStopBeforeScanning = "Stop currently played stream(s) before opening a new stream.";

// Pictures pasted and scans made while no application object is installed.
std::int32_t g_localClipboardNumber = 0;
std::int32_t g_localScanNumber = 0;

// The name of a picture without a file: `prefix` and the application's next
// number of its kind (the program's own count where there is no
// application object).
std::string NumberedName(const char* prefix, std::int32_t (shell::IApplication::*next)(),
                         std::int32_t& local) {
  shell::IApplication* app = shell::TheApplication();
  const std::int32_t number = app ? (app->*next)() : ++local;
  char name[32];
  std::snprintf(name, sizeof name, "%s%d", prefix, number);
  return name;
}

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

bool CDocOpen::OpenPicture(int channel, TFrameBuffer& frame, const TNewPicture& picture) {
  if (channel < 0 || channel >= kChannelCount) return false;
  // The new picture starts upright. The port is changed only when the
  // picture is in: a picture that fails leaves the channel as it was.
  VideoPortHub::CVideoPortHub& ports = m_Channels.Ports();
  VideoPort::CVideoPort& port = ports.Port(channel);
  const std::int32_t orientation = port.Orientation();
  VideoPortUpdate::CVideoPortUpdate reset;
  reset.nCommand = VPU_RESET;
  reset.nPortIndex = channel;
  reset.bResetOrientation = 1;
  ports.UpdatePort(reset);
  VideoPortUpdate::CVideoPortUpdate copy;
  copy.nCommand = VPU_COPY_FRAME;
  copy.nPortIndex = channel;
  copy.pSourceFrame = &frame;
  copy.bSwap = 1;
  if (!ports.UpdatePort(copy)) {
    VideoPortUpdate::CVideoPortUpdate back;
    back.nCommand = VPU_ORIENT;
    back.nPortIndex = channel;
    back.nOrientation = orientation;
    back.bAbsolute = 1;
    back.bStoreOnly = 1;
    ports.UpdatePort(back);
    return false;
  }

  const std::string name = picture.name ? picture.name() : std::string();
  m_Channels.SetHasPicture(channel, true);
  TMediaSource& source = m_Channels.Source(channel);
  source.Reset();
  source.eState = SOURCE_STATE_LOADED;
  source.bLoaded = TRUE_;
  source.bOpen = TRUE_;
  source.eStreamType = picture.eType;
  source.eSourceCategory = picture.eCategory;
  source.eFileFormat = picture.eFormat;
  source.sPath = name;
  source.sDisplayName = name;
  source.nWidth = frame.nWidth;
  source.nHeight = frame.nHeight;
  source.bRead = TRUE_;
  source.eFramePixelFormat = picture.eFramePixelFormat;
  source.nPictureCount = 1;
  TStreamFormat& format = m_Channels.Format(channel);
  format.Reset();
  format.eStreamType = picture.eType;
  // A new source: no audio attached from another channel.
  m_Channels.Reader(channel).DeviceSettings().ResetAttachSettings();
  m_Channels.RefreshChannelPanes(channel, true);
  m_Show.NameChannel(channel, name);
  m_Show.ShowChannel(channel);
  m_Show.UpdateExplorer();
  return true;
}

TOpenResult CDocOpen::OpenClipboardPicture(int channel) {
  const auto refused = [] { return TOpenResult::Failed("Clipboard", {}); };
  if (channel < 0 || channel >= kChannelCount) return refused();
  // A channel that plays keeps its source.
  if (m_Channels.Source(channel).bOpen && m_Channels.EngineRunning()) return refused();

  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  if (!data) return refused();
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
    return refused();  // no picture to paste (Paste is off then)
  }
  std::vector<std::uint8_t> bytes;
  TFrameBuffer frame;
  if (problem.empty() && !ImageToFrame(image, bytes, frame))
    problem = "The picture on the clipboard (" + std::to_string(image.width()) + " x " +
              std::to_string(image.height()) + " pixels) is too large to hold.";
  if (!problem.empty()) {
    platform::ShowMessage("Can not paste from the clipboard\n" + problem);
    return TOpenResult::Explained("Clipboard");
  }

  QApplication::setOverrideCursor(Qt::WaitCursor);
  TNewPicture picture;
  picture.eType = ST_CLIPBOARD;
  picture.eCategory = SOURCE_CAT_CLIPBOARD;
  picture.eFormat = FF_CLIPBOARD;
  picture.eFramePixelFormat = PF_RGB32;
  picture.name = [] {
    return NumberedName("Clipboard", &shell::IApplication::NextClipboardNumber, g_localClipboardNumber);
  };
  const bool shown = OpenPicture(channel, frame, picture);
  QApplication::restoreOverrideCursor();
  return shown ? TOpenResult::Opened(m_Channels.Source(channel).sPath) : refused();
}

TOpenResult CDocOpen::OpenScannedPage(int channel, const Scanner::TScanPicture& image) {
  // The engine may have been started while the dialogs showed.
  if (m_Channels.EngineRunning()) {
    platform::ShowMessage(kStopBeforeScanning);
    return TOpenResult::Explained("ScanImage");
  }
  if (channel < 0 || channel >= kChannelCount || image.nWidth <= 0 || image.nHeight <= 0)
    return TOpenResult::Failed("ScanImage", {});
  std::vector<std::uint8_t> bytes;
  TFrameBuffer frame;
  if (!Scanner::ScanPictureToFrame(image, bytes, frame)) {
    platform::ShowMessage(Scanner::kAcquireFailedText);
    return TOpenResult::Explained("ScanImage");
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TNewPicture picture;
  picture.eType = ST_WIA_DEVICE;
  picture.eCategory = SOURCE_CAT_ACQUIRE;
  picture.eFormat = FF_WIA_DEVICE;
  picture.eFramePixelFormat = image.PixelFormat();
  picture.name = [] {
    return NumberedName("ScanImage", &shell::IApplication::NextScanNumber, g_localScanNumber);
  };
  const bool shown = OpenPicture(channel, frame, picture);
  QApplication::restoreOverrideCursor();
  return shown ? TOpenResult::Opened(m_Channels.Source(channel).sPath) : TOpenResult::Failed("ScanImage", {});
}

}  // namespace ZarnDoc
