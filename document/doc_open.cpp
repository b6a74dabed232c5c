// The document's opening-sources part (document/doc_open.h): the result of
// an open, the file open and its raw YUV layout prompt, the still and raw
// YUV loaders with the steps every loader ends with, the capture of what
// the readers say while an open runs, the open of an address and the five
// last addresses, and the report of a failed open. Devices and DVD volumes
// are in doc_open_devices.cpp, pictures without a file in
// doc_open_pictures.cpp, the media-graph and MNG session loaders in
// doc_open_sessions.cpp.

#include "document/doc_open.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <latch>
#include <mutex>
#include <system_error>
#include <utility>

#include "document/doc_settings.h"
#include "document/video_port.h"
#include "document/zarn_doc.h"
#include "io/codecs/image.h"
#include "io/media_request.h"
#include "io/read_stream.h"
#include "io/url_address.h"
#include "io/url_transfer.h"
#include "media/address_text.h"
#include "media/color_conversion.h"
#include "media/dib.h"
#include "media/media_source.h"
#include "media/rgb32_frame.h"
#include "media/source_kinds.h"
#include "media/yuv_frame.h"
#include "options/opts_exchange.h"
#include "options/opts_file_format.h"
#include "options/opts_page.h"
#include "options/zarn_options.h"
#include "platform/message_sink.h"
#include "platform/qt/app_messages.h"
#include "platform/qt/commands.h"
#include "shell/application.h"
#include "shell/command_ids.h"

namespace ZarnDoc {

namespace pq = platform::qt;
using namespace ZarnTypes;

// What the readers and the media graph said while one open ran: the boxes
// shown on the thread that does its work, and the graph's reason.
struct TOpenCapture {
  std::thread::id thread;  // whose boxes are the open's (a worker's while it works)
  bool readerBoxes = true;
  std::vector<platform::TMessageBox> boxes;
  std::string decoderReason;
};

namespace {

constexpr const char* kStopBeforeOpening = "Stop currently played stream(s) before opening a new stream.";

TSourceCategory CategoryOfService(std::int32_t service) {
  switch (service) {
    case UrlAddress::INET_SERVICE_FTP: return SOURCE_CAT_FTP;
    case UrlAddress::INET_SERVICE_GOPHER: return SOURCE_CAT_GOPHER;
    case UrlAddress::INET_SERVICE_HTTP:
    case UrlAddress::INET_SERVICE_HTTPS: return SOURCE_CAT_HTTP;
    case UrlAddress::INET_SERVICE_FILE: return SOURCE_CAT_FILE;
    default: return SOURCE_CAT_OTHER_URL;
  }
}

// The name the YUV page lists a layout by, without the extension.
std::string YuvLayoutName(std::int32_t format) {
  for (const OptsFileFormat::TYuvLayoutRow& row : OptsFileFormat::YuvLayoutTable()) {
    if (row.code != format) continue;
    std::string name = row.text;
    if (const std::size_t cut = name.find(" (."); cut != std::string::npos) name.resize(cut);
    return name;
  }
  return "layout " + std::to_string(format);
}

// Why a raw YUV file does not hold whole frames of a layout: its size, the
// frames and the bytes over, and the layout.
std::string YuvSizeProblem(std::int64_t fileBytes, std::int32_t format, std::int32_t width,
                           std::int32_t height) {
  const std::int64_t frameBytes = YuvPictureFileFrameBytes(format, width, height);
  char text[512];
  if (frameBytes <= 0) {
    std::snprintf(text, sizeof text, "%d x %d is no picture size of %s.", width, height,
                  YuvLayoutName(format).c_str());
    return text;
  }
  std::snprintf(text, sizeof text,
                "Its %lld bytes are not a whole number of %d x %d frames of %s (%lld bytes a frame): they "
                "hold %lld whole frames and %lld bytes more.",
                static_cast<long long>(fileBytes), width, height, YuvLayoutName(format).c_str(),
                static_cast<long long>(frameBytes), static_cast<long long>(fileBytes / frameBytes),
                static_cast<long long>(fileBytes % frameBytes));
  return text;
}

// What is wrong with the path itself, whatever the kind of file: it does
// not exist or cannot be read (the system's reason), or it is no regular
// file (readers open only those). Empty when it is a readable file.
std::string PathProblemOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "It is a folder, not a file.";
  if (!S_ISREG(st.st_mode)) return "It is not a regular file.";
  if (::access(path.c_str(), R_OK) != 0) return std::strerror(errno);
  return {};
}

// Why a raw YUV file's size could not be measured against its layout.
std::string UnmeasuredYuvReason(const std::string& path) {
  std::string reason = PathProblemOf(path);
  if (!reason.empty()) return reason;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(std::filesystem::path(path), ec);
  if (ec) return ec.message();
  if (size == 0) return "The file is empty (0 bytes): a raw YUV file holds whole frames of its layout.";
  return "Its size could not be read.";
}

// Why an open into a channel that does not exist fails.
std::string NoChannelReason(int channel) {
  return "There is no channel " + std::to_string(channel + 1) + ": a document has channels 1 to 4.";
}

// Adds a line to a reason unless the reason says it already.
void AddReasonLine(std::string& reason, const std::string& line) {
  if (line.empty() || reason.find(line) != std::string::npos) return;
  if (!reason.empty()) reason += '\n';
  reason += line;
}

// The one place the readers' message boxes are taken from while opens run:
// a box goes to the innermost running open whose work runs on the showing
// thread, when that open keeps its boxes; any other box goes where it went
// before. One object for the
// whole run: a worker that took it as the sink just before an open ended
// still reaches a live object.
class TReaderMessages final : public platform::IMessageSink {
 public:
  static TReaderMessages& Instance() {
    static auto* instance = new TReaderMessages;  // never destroyed (see above)
    return *instance;
  }

  void Add(TOpenCapture* capture) {
    std::lock_guard lock(m_Mutex);
    if (m_Captures.empty()) m_pPrevious = platform::SetMessageSink(this);
    m_Captures.push_back(capture);
  }
  void Remove(TOpenCapture* capture) {
    std::lock_guard lock(m_Mutex);
    const auto it = std::find(m_Captures.begin(), m_Captures.end(), capture);
    if (it == m_Captures.end()) return;
    m_Captures.erase(it);
    if (m_Captures.empty()) platform::SetMessageSink(m_pPrevious);
  }
  // The innermost open whose work runs on `thread` (null: none).
  TOpenCapture* Innermost(std::thread::id thread) {
    std::lock_guard lock(m_Mutex);
    return InnermostLocked(thread);
  }
  // The open's work moves to `thread` (a worker, or back).
  void Move(TOpenCapture* capture, std::thread::id thread) {
    std::lock_guard lock(m_Mutex);
    capture->thread = thread;
  }
  // The open's boxes, taken out.
  std::vector<platform::TMessageBox> TakeBoxes(TOpenCapture* capture) {
    std::lock_guard lock(m_Mutex);
    return std::move(capture->boxes);
  }

  int Show(const platform::TMessageBox& box) override {
    platform::IMessageSink* previous = nullptr;
    {
      std::lock_guard lock(m_Mutex);
      // An open that keeps no boxes lets them through (and keeps them from
      // the opens it runs inside).
      TOpenCapture* capture = InnermostLocked(std::this_thread::get_id());
      // A question whose answer is awaited is asked now: the answer
      // changes what the open does.
      const bool ask = platform::IsQuestion(box.style) && platform::AnswersAwaited();
      if (capture && capture->readerBoxes && !ask) {
        capture->boxes.push_back(box);
        return platform::DefaultButton(box.style);
      }
      previous = m_pPrevious;
    }
    if (previous) return previous->Show(box);
    std::fprintf(stderr, "%s%s%s\n", box.caption.c_str(), box.caption.empty() ? "" : ": ", box.text.c_str());
    return platform::DefaultButton(box.style);
  }

 private:
  TReaderMessages() = default;
  TOpenCapture* InnermostLocked(std::thread::id thread) const {
    for (auto it = m_Captures.rbegin(); it != m_Captures.rend(); ++it)
      if ((*it)->thread == thread) return *it;
    return nullptr;
  }
  std::mutex m_Mutex;
  std::vector<TOpenCapture*> m_Captures;  // registration order: innermost last
  platform::IMessageSink* m_pPrevious = nullptr;
};

// The owner of the YUV page while an open asks for a file's layout: it
// hands the page the layout tried and takes the one the user chose.
class TYuvLayoutOwner : public QObject {
 public:
  explicit TYuvLayoutOwner(TOpenSourceArgs& args) : m_Args(args) {
    auto* messages = new pq::TMessageMap(this);
    messages->On(pq::WM_APP_OPTS_YUV, [this](pq::WPARAM, pq::LPARAM lParam) -> pq::LRESULT {
      auto* block = ZarnTypes::OptsBlockOf<ZarnTypes::TYuvFormatExchange>(lParam);
      if (!block) return 0;
      if (block->header.op == OPTS_XCHG_READ) {
        block->format = m_Args.format;
        block->width = m_Args.width;
        block->height = m_Args.height;
        block->singleImage = m_Args.sequence ? 1 : 0;
        block->sizeEditable = 1;
        block->checkSize = 1;
      } else if (block->header.op == OPTS_XCHG_WRITE) {
        if (IsYuvFileFormat(block->format)) m_Args.format = block->format;
        m_Args.width = block->width;
        m_Args.height = block->height;
        m_Args.sequence = block->singleImage != 0;
        m_bTaken = true;
      } else {
        return 0;
      }
      block->header.answered = 1;
      return 1;
    });
  }
  bool Taken() const { return m_bTaken; }

 private:
  TOpenSourceArgs& m_Args;
  bool m_bTaken = false;
};

// A raw YUV file is shown only as whole frames of its layout. When the file
// is not a whole number of frames of the layout in `args` (or shorter than
// one), the YUV page asks for the layout, again until one fits or the user
// cancels; `args` then holds the layout chosen. On Cancel, or where no page
// can be shown, the open is refused with a message naming the file, the
// layout and why (the refusal is then explained). A file that cannot be
// measured or is empty fails without a word (the caller reports those,
// with UnmeasuredYuvReason).
enum class TLayoutFit { FITS, REFUSED, UNMEASURED };
TLayoutFit YuvLayoutFitsFile(TOpenSourceArgs& args, QWidget* parent) {
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::path(args.path);
  if (!std::filesystem::is_regular_file(file, ec)) return TLayoutFit::UNMEASURED;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || size == 0) return TLayoutFit::UNMEASURED;
  const auto fileBytes = static_cast<std::int64_t>(size);
  auto fits = [&] {
    const std::int64_t frameBytes = YuvPictureFileFrameBytes(args.format, args.width, args.height);
    return frameBytes > 0 && fileBytes % frameBytes == 0;
  };
  const bool canAsk = qobject_cast<QApplication*>(QCoreApplication::instance()) &&
                      OptsPage::HasOptionsPage(OptsPage::PAGE_YUV);
  while (!fits()) {
    const std::string problem = YuvSizeProblem(fileBytes, args.format, args.width, args.height);
    bool chosen = false;
    if (canAsk) {
      TYuvLayoutOwner owner(args);
      ZarnOptions::CZarnOptions sheet(
          QStringLiteral("YUV layout of %1").arg(QString::fromStdString(file.filename().string())), &owner,
          OPTCAT_YUV, parent);
      sheet.setObjectName(QStringLiteral("YuvLayoutPrompt"));
      if (auto* column = qobject_cast<QVBoxLayout*>(sheet.layout())) {
        auto* why =
            new QLabel(QString::fromStdString(problem + " Choose the picture size and layout the file "
                                                        "was written with."),
                       &sheet);
        why->setObjectName(QStringLiteral("reason"));
        why->setWordWrap(true);
        column->insertWidget(0, why);
      }
      QApplication::restoreOverrideCursor();  // the wait cursor of the open does not stand over the page
      chosen = sheet.DoModal() == 1 && owner.Taken();
      QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    if (!chosen) {
      std::string text = "Can not open file\n " + args.path + "\n" + problem;
      text += canAsk ? " No layout was chosen." : " Open it with the layout it was written with.";
      platform::ShowMessage(text);
      return TLayoutFit::REFUSED;
    }
  }
  return TLayoutFit::FITS;
}

}  // namespace

// ---------------------------------------------------------------------------
// One open

CDocOpen::TScope::TScope(CDocOpen& part, bool readerBoxes) : m_Part(part), m_pCapture(new TOpenCapture) {
  m_pCapture->thread = std::this_thread::get_id();
  m_pCapture->readerBoxes = readerBoxes;
  m_Part.m_Running.push_back(m_pCapture.get());
  TReaderMessages::Instance().Add(m_pCapture.get());
}

CDocOpen::TScope::~TScope() {
  TReaderMessages::Instance().Remove(m_pCapture.get());
  auto& running = m_Part.m_Running;
  running.erase(std::remove(running.begin(), running.end(), m_pCapture.get()), running.end());
}

std::string CDocOpen::TScope::TakeDecoderReason() { return std::exchange(m_pCapture->decoderReason, {}); }

TOpenResult CDocOpen::TScope::Finish(bool opened, const std::string& path) {
  std::vector<platform::TMessageBox> boxes;
  if (!m_bFinished) {
    TReaderMessages::Instance().Remove(m_pCapture.get());
    boxes = TReaderMessages::Instance().TakeBoxes(m_pCapture.get());
  }
  m_bFinished = true;
  if (opened) {
    for (const platform::TMessageBox& box : boxes) platform::ShowMessage(box.text, box.caption, box.style);
    return TOpenResult::Opened(path);
  }
  std::string reason = PathProblemOf(path);
  AddReasonLine(reason, TakeDecoderReason());
  for (const platform::TMessageBox& box : boxes) {
    std::string text = box.text;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // A reader's own "cannot open" of the path says nothing the message
    // does not say already.
    const bool restated = text == "Can't open " + path || text == "Can not open file " + path ||
                          text == "Can not open file\n " + path;
    if (!restated) AddReasonLine(reason, text);
  }
  // A readable file its reader refused without a word (a still whose
  // library only prints its complaint) is still told apart from a
  // missing one.
  if (reason.empty()) reason = "It is damaged, or it is not the kind of file its extension says.";
  return TOpenResult::Failed(path, reason);
}

void CDocOpen::NoteDecoderReason(const std::string& reason) {
  if (!m_Running.empty()) m_Running.back()->decoderReason = reason;
}

// ---------------------------------------------------------------------------
// The wait cursor

TOpenWaitCursor::TOpenWaitCursor() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_bSet = true;
  }
}

TOpenWaitCursor::~TOpenWaitCursor() {
  if (m_bSet) QApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------------------
// A worker of an open

TOpenWorker::TOpenWorker(std::function<void()> work)
    : m_pCapture(TReaderMessages::Instance().Innermost(std::this_thread::get_id())),
      m_Owner(std::this_thread::get_id()) {
  // The work starts once its boxes are the open's.
  auto ready = std::make_shared<std::latch>(1);
  m_Thread = std::thread([ready, work = std::move(work)] {
    ready->wait();
    work();
  });
  if (m_pCapture) TReaderMessages::Instance().Move(m_pCapture, m_Thread.get_id());
  ready->count_down();
}

TOpenWorker::~TOpenWorker() { Join(); }

void TOpenWorker::Join() {
  if (!m_Thread.joinable()) return;
  m_Thread.join();
  if (m_pCapture) TReaderMessages::Instance().Move(m_pCapture, m_Owner);
}

// ---------------------------------------------------------------------------
// Files

CDocOpen::CDocOpen(const TOpenContexts& contexts)
    : m_Channels(contexts.channels),
      m_Show(contexts.show),
      m_File(contexts.file),
      m_Sessions(contexts.sessions),
      m_Addresses(contexts.addresses),
      m_Devices(contexts.devices),
      m_pImage(std::make_unique<Image::CImage>()) {}

CDocOpen::~CDocOpen() = default;

std::string CDocOpen::PathProblem(const std::string& path) { return PathProblemOf(path); }

TOpenResult CDocOpen::OpenSource(const std::string& path, int channel) {
  TOpenSourceArgs args;
  args.path = path;
  args.channel = channel;
  TOpenResult result = OpenFile(args);
  if (result.Done()) m_Show.ShowChannel(channel);
  return result;
}

TOpenResult CDocOpen::OpenFile(const TOpenSourceArgs& given) {
  if (given.channel < 0 || given.channel >= kChannelCount)
    return TOpenResult::Failed(given.path, NoChannelReason(given.channel));
  // Nothing is opened into a document while it plays.
  if (m_Channels.EngineRunning()) return TOpenResult::Failed(given.path, kStopBeforeOpening);
  const std::string extension = std::filesystem::path(given.path).extension().string();
  const std::int32_t extCode = GetFileExtCode(extension);
  const TSourceKind* kind = SourceKindOfExtension(extCode);
  // A name whose extension names no kind the program reads: what is wrong
  // with the path first, else the extension.
  const auto refuseKind = [&] {
    std::string reason = PathProblemOf(given.path);
    if (reason.empty())
      reason = extension.empty() ? "Its name has no extension: the kind of a file is told by its extension."
                                 : "Files ending in \"" + extension + "\" are not opened.";
    return TOpenResult::Failed(given.path, reason);
  };
  // Kinds the document has no loader for: .264 .dib .ico .pgm .j2c.
  if (!kind || !kind->open) return refuseKind();

  TOpenSourceArgs args = given;
  bool rememberedLayout = false;
  TYuvOpenSettings& remembered = m_File.RememberedYuvLayout();
  if (args.format == 0) {
    args.format = FileExtCodeToFileFormat(extCode);
    if (args.format == FF_YUV_RAW) {
      rememberedLayout = true;
      args.format = remembered.nFormat;
      args.width = remembered.nWidth;
      args.height = remembered.nHeight;
      args.sequence = remembered.bSingleImage;
    }
  }

  TOpenWaitCursor wait;
  if (OpensInUserLayout(*kind)) {
    // A layout that does not describe the file is not shown as if it did.
    // (Its prompt is no reader message: it is shown as it comes.)
    const bool described = IsYuvFileFormat(args.format) && args.width > 0 && args.height > 0;
    if (described) {
      switch (YuvLayoutFitsFile(args, m_File.PromptParent())) {
        case TLayoutFit::FITS: break;
        case TLayoutFit::REFUSED: return TOpenResult::Explained(args.path);
        case TLayoutFit::UNMEASURED: return TOpenResult::Failed(args.path, UnmeasuredYuvReason(args.path));
      }
    }
  }
  TScope scope(*this);
  const bool opened = Load(*kind, extCode, args);
  TOpenResult result = scope.Finish(opened, args.path);
  // The layout a file was opened with is the one the next file starts from.
  if (opened && OpensInUserLayout(*kind) && rememberedLayout)
    remembered = {remembered.nMode, args.format, args.sequence, args.width, args.height};
  if (opened) m_Show.TakeOpened(args.channel, args.path);
  return result;
}

// ---------------------------------------------------------------------------
// Shared steps of the loaders

bool CDocOpen::PutFrameInPort(int channel, TFrameBuffer& frame) {
  VideoPort::CVideoPort& port = m_Channels.Ports().Port(channel);
  const std::int32_t previousOrientation = port.Orientation();
  // A newly opened source is shown upright.
  TVideoPortUpdate reset;
  reset.nCommand = VPU_RESET;
  reset.nPortIndex = channel;
  reset.bResetOrientation = 1;
  if (!m_Channels.Ports().UpdatePort(reset)) return false;
  TVideoPortUpdate copy;
  copy.nCommand = VPU_COPY_FRAME;
  copy.nPortIndex = channel;
  copy.pSourceFrame = &frame;
  copy.bSwap = 1;
  if (!m_Channels.Ports().UpdatePort(copy)) {
    // The picture on show did not change: neither does its orientation.
    TVideoPortUpdate restore;
    restore.nCommand = VPU_ORIENT;
    restore.nPortIndex = channel;
    restore.nOrientation = previousOrientation;
    restore.bAbsolute = 1;
    restore.bStoreOnly = 1;
    m_Channels.Ports().UpdatePort(restore);
    return false;
  }
  m_Channels.RefreshChannelPanes(channel, copy.bSizeChanged != 0);
  return true;
}

void CDocOpen::FillOpenedSource(const TOpenSourceArgs& args, TStreamType type, std::int32_t width,
                                std::int32_t height, TPixelFormat framePixelFormat, bool read, bool picture) {
  TMediaSource& source = m_Channels.Source(args.channel);
  source.Reset();
  source.bOpen = TRUE_;
  source.eState = SOURCE_STATE_LOADED;
  source.bLoaded = TRUE_;
  source.eStreamType = type;
  source.eSourceCategory = SOURCE_CAT_FILE;
  source.eFileFormat = TFileFormat{args.format};
  source.sPath = args.path;
  source.nWidth = width;
  source.nHeight = height;
  source.bRead = read ? TRUE_ : FALSE_;
  source.eFramePixelFormat = framePixelFormat;
  source.nPictureCount = picture ? 1 : 0;
  m_Channels.SetHasPicture(args.channel, picture);
  // The channel's reader plays what was opened, from its first frame on.
  ReadStream::TReaderSource description;
  description.bSequence = read;
  description.sPath = args.path;
  description.eStreamType = type;
  description.nSourceCategory = SOURCE_CAT_FILE;
  description.eFileFormat = TFileFormat{args.format};
  description.ePixelFormat = framePixelFormat;
  description.nWidth = width;
  description.nHeight = height;
  ReadStream::CReadStream& reader = m_Channels.Reader(args.channel);
  reader.SetDescription(description);
  reader.SetFrameRange(0, 0);
  reader.DeviceSettings().ResetAttachSettings();
}

void FillFirstPictureRequest(TMediaRequest& request, const TOpenSourceArgs& args, TFrameBuffer& frame) {
  request.eOp = MEDIA_OP_READ;
  request.ePurpose = SRC_GRAB_FRAME;
  request.eSourceFormat = TFileFormat{args.format};
  request.ePixelFormat = PF_RGB32;
  request.pPath = &args.path;
  request.pFrameBuffer = &frame;
}

bool CDocOpen::StillThroughDecoder(const TOpenSourceArgs& args, TStreamType type,
                                   TPixelFormat framePixelFormat) {
  TFrameBuffer frame;
  TMediaResults results;
  TMediaRequest request;
  FillFirstPictureRequest(request, args, frame);
  request.pResults = &results;
  Decode(request);
  const bool ok = request.bSuccess && frame.pBuffer && PutFrameInPort(args.channel, frame);
  const std::int32_t width = frame.nWidth;
  const std::int32_t height = frame.nHeight;
  FreeFrameBuffer(&frame);
  if (!ok) return false;
  FillOpenedSource(args, type, width, height, framePixelFormat, true, true);
  m_Channels.Format(args.channel).Reset();
  const TMediaResultBlock block = ResultBlock(results);
  m_Channels.Format(args.channel).SetParams(type, block.data(), block.size(), 0);
  return true;
}

// ---------------------------------------------------------------------------
// Loaders

bool CDocOpen::LoadStill(const TSourceKind& kind, const TOpenSourceArgs& args) {
  // A still's picture comes through the decoder and is kept with the stream
  // type and frame pixel format its kind names; a BMP is read by the
  // program's own reader.
  TSourceWayCalls ways;
  ways.bitmap = [&](const TSourceKind&) { return LoadBmp(args); };
  ways.still = [&](const TSourceKind& still) {
    return StillThroughDecoder(args, TStreamType{still.nStillStreamType},
                               TPixelFormat{still.nStillPixelFormat});
  };
  return kind.OpenFirstPicture(ways);
}

bool CDocOpen::LoadBmp(const TOpenSourceArgs& args) {
  // The picture is read into a section of the loader's own and copied into
  // the port: nothing of it is kept where the document frees it.
  Dib::TDibSection section;
  std::string error;
  if (!Dib::ReadBmpFile(args.path, section, &error)) return false;
  const TPixelFormat framePixelFormat = BmpFramePixelFormat(section.BitCount());
  if (framePixelFormat == 0) return false;
  const int depth = m_Channels.Ports().Port(args.channel).Depth();
  if (depth != 24 && depth != 32) return false;
  std::vector<std::uint8_t> pixels;
  if (!SectionToRgb32(section, pixels)) return false;
  TFrameBuffer frame = Rgb32Frame(pixels, section.Width(), section.Height());
  if (!PutFrameInPort(args.channel, frame)) return false;
  FillOpenedSource(args, ST_BMP, section.Width(), section.Height(), framePixelFormat, true, true);
  std::int32_t info[kMediaResultBlockSize / 4] = {
      section.Width(), section.Height(), static_cast<std::int32_t>(section.Stride()), 1, section.BitCount()};
  m_Channels.Format(args.channel).Reset();
  m_Channels.Format(args.channel).SetParams(ST_BMP, info, sizeof info, 0);
  return true;
}

bool CDocOpen::LoadYuv(const TOpenSourceArgs& args) {
  // Only the planar layouts describe a raw YUV file.
  if (!IsYuvFileFormat(args.format)) return false;
  const TPixelFormat pixelFormat = FileFormatToPixelFormat(args.format);
  if (pixelFormat == 0 || args.width <= 0 || args.height <= 0) return false;
  TYuvFrameBuffer yuv;
  yuv.ePixelFormat = pixelFormat;
  yuv.nWidth = args.width;
  yuv.nHeight = args.height;
  yuv.nWidthAlignment = 2;
  yuv.nHeightAlignment = 2;
  if (!AllocYuvFrame(&yuv)) {
    FreeYuvFrame(&yuv);
    return false;
  }
  TFrameBuffer rgb;
  // The file holds the picture's rows; a file shorter than a frame gives
  // what it has, the rest stays 0.
  std::memset(yuv.pBuffer, 0, static_cast<std::size_t>(yuv.nTotalSize));
  std::error_code ec;
  std::int64_t got = 0;
  bool ok =
      std::filesystem::is_regular_file(args.path, ec) && ReadYuvFrameFile(args.path, &yuv, &got) && got > 0;
  const int depth = m_Channels.Ports().Port(args.channel).Depth();
  ok = ok && (depth == 24 || depth == 32);
  if (ok) {
    rgb.ePixelFormat = PF_RGB32;
    rgb.nWidth = args.width;
    rgb.nHeight = args.height;
    rgb.nRowAlignment = 4;
    rgb.nHeightAlignment = 1;
    ok = AllocFrameBuffer(&rgb) && ConvertYuvToRgb(yuv, rgb) && PutFrameInPort(args.channel, rgb);
  }
  if (ok) {
    FillOpenedSource(args, TStreamType{FileFormatToStreamType(args.format)}, args.width, args.height,
                     pixelFormat, args.sequence, true);
    // The frame's pixel format, its plane layout and the codes of the
    // format's colour coding, range and sampling.
    std::uint8_t params[kMediaResultBlockSize] = {};
    const std::int32_t values[12] = {pixelFormat,
                                     yuv.nWidth,
                                     yuv.nHeight,
                                     yuv.nAlignedWidth,
                                     yuv.nAlignedHeight,
                                     yuv.nYSize,
                                     yuv.nCbSize,
                                     GetYuvColorStandard(pixelFormat),
                                     GetYuvRangeCode(pixelFormat),
                                     GetYuvSubsamplingSiting(pixelFormat),
                                     GetYuvSamplingCode(pixelFormat),
                                     GetYuvSitingCode(pixelFormat)};
    std::memcpy(params, values, sizeof values);
    params[sizeof values] = yuv.bFlag1;
    params[sizeof values + 1] = args.sequence ? 1 : 0;
    m_Channels.Format(args.channel).Reset();
    m_Channels.Format(args.channel)
        .SetParams(m_Channels.Source(args.channel).eStreamType, params, sizeof params, 0);
  }
  FreeFrameBuffer(&rgb);
  FreeYuvFrame(&yuv);
  return ok;
}

bool CDocOpen::Load(const TSourceKind& kind, std::int32_t extCode, const TOpenSourceArgs& args) {
  TSourceWayCalls ways;
  const auto session = [&](const TSourceKind& k) { return LoadSession(k, args); };  // media-graph files, MNG
  const auto still = [&](const TSourceKind& k) { return LoadStill(k, args); };
  ways.mediaGraph = session;
  ways.mng = session;
  ways.rawYuv = [&](const TSourceKind&) { return LoadYuv(args); };
  ways.dvdVolume = [&](const TSourceKind&) { return OpenDvd(args.path, extCode, args.channel).Done(); };
  ways.bitmap = still;
  ways.still = still;
  return kind.OpenFirstPicture(ways);
}

// ---------------------------------------------------------------------------
// Addresses

bool CDocOpen::AddressSeeks(int channel) const {
  return channel >= 0 && channel < kChannelCount && m_bAddressSeeks[static_cast<std::size_t>(channel)];
}

TOpenResult CDocOpen::OpenAddress(const std::string& url, int channel) {
  m_bAddressOpenEnded = false;
  // Every refusal says why, for the "Cannot open URL" that follows.
  const auto refuse = [&url](const std::string& reason) { return TOpenResult::Failed(url, reason); };
  // The user ended the open: nothing is reported.
  const auto ended = [&url] { return TOpenResult::Explained(url); };
  if (channel < 0 || channel >= kChannelCount) return refuse({});
  if (m_Channels.EngineRunning()) return refuse(kStopBeforeOpening);
  UrlAddress::TParsedUrl parsed;
  if (!UrlAddress::ParseUrl(url, parsed)) return refuse(parsed.error);
  if (!UrlAddress::IsNetworkUrl(url))
    return refuse("It is no address of an FTP, gopher, HTTP or HTTPS server.");
  if (url.size() > UrlAddress::kMaxUrlLength)
    return refuse("The address is longer than " + std::to_string(UrlAddress::kMaxUrlLength) + " characters.");
  // The extension of the file's own name: a query or fragment is no part of it.
  const std::int32_t extCode = GetFileExtCode(UrlAddress::UrlFileExtension(parsed));
  // An HTTP server tells whether it sends parts of a file; an FTP server
  // always does, a gopher server never. Asked before the media graph opens
  // the file: a server that does not answer fails the open once.
  bool seeks = parsed.serviceType == UrlAddress::INET_SERVICE_FTP;
  // The server's answer: done, or why not (ended by the user: explained).
  const auto askServer = [&]() -> TOpenResult {
    if (parsed.serviceType != UrlAddress::INET_SERVICE_HTTP &&
        parsed.serviceType != UrlAddress::INET_SERVICE_HTTPS)
      return TOpenResult::Opened(url);
    UrlTransfer::CUrlTransfer probe;
    std::atomic<bool> stop{false};
    bool answered = false;
    seeks = m_Addresses.RunAddressOpen(
        url, stop,
        [&] {
          answered = probe.Open(url);
          return answered && probe.CanStartAnywhere() && probe.TotalSize() > 0;
        },
        [&] { probe.Interrupt(); });
    if (m_bAddressOpenEnded) return ended();
    return answered ? TOpenResult::Opened(url) : refuse(probe.Error());
  };
  const TSourceKind* kind = SourceKindOfExtension(extCode);
  if (IsVolumeFileExt(extCode)) {
    // The DVD reader opens a folder or drive of this computer: a file of a
    // server is no volume it could play (nor a reason to open the local drive).
    return refuse("A DVD volume must be a folder or drive of this computer, not a file of a server.");
  }
  if (!IsMediaGraphFileExt(extCode)) {
    if (extCode == FEXT_NONE) return refuse("Its name has no extension of a file this program plays.");
    return refuse("Files of this kind are opened from this computer only, not from a server.");
  }
  TOpenSourceArgs args;
  args.path = url;
  args.channel = channel;
  args.format = FileExtCodeToFileFormat(extCode);
  if (TOpenResult asked = askServer(); !asked.Done()) return asked;
  // The media graph's reason is this open's; its readers' boxes are shown
  // as they come.
  TScope scope(*this, false);
  if (!LoadSession(*kind, args)) {
    if (m_bAddressOpenEnded) return ended();
    const std::string reason = scope.TakeDecoderReason();
    return refuse(reason.empty() ? "The media framework could not read it." : reason);
  }

  TMediaSource& source = m_Channels.Source(channel);
  source.eSourceCategory = CategoryOfService(parsed.serviceType);
  m_bAddressSeeks[static_cast<std::size_t>(channel)] = seeks;
  ReadStream::CReadStream& reader = m_Channels.Reader(channel);
  ReadStream::TReaderSource description = reader.Description();
  description.nSourceCategory = source.eSourceCategory;
  reader.SetDescription(description);
  // The channel shows the first frame of what it opened.
  m_Show.TakeOpened(channel, args.path);
  m_Show.ShowChannel(channel);
  m_Show.UpdateExplorer();
  StartPlayingIfAsked(source, true);
  return TOpenResult::Opened(url);
}

void CDocOpen::AddUrlToHistory(const std::string& address) {
  // The history keeps no password: an entry opens the address, and a server
  // that wants one then says so.
  const std::string url = AddressText::WithoutPassword(address);
  if (url.empty()) return;
  std::vector<std::string> kept{url};
  for (const std::string& entry : m_UrlHistory)
    if (!entry.empty() && entry != url) kept.push_back(entry);
  for (std::size_t i = 0; i < m_UrlHistory.size(); ++i)
    m_UrlHistory[i] = i < kept.size() ? kept[i] : std::string();
}

// ---------------------------------------------------------------------------
// Playing once opened

void CDocOpen::StartPlayingIfAsked(const TMediaSource& source, bool address) {
  shell::IApplication* app = shell::TheApplication();
  if (!app || app->ShellState().startPlaying[address ? 1 : 0] == 0) return;
  if (PlaysOnOpen(source.eStreamType)) PostStartPause();
}

void CDocOpen::PostStartPause() {
  QWidget* main = shell::MainWindow();
  if (!main) return;
  QPointer<QWidget> target(main);
  QTimer::singleShot(0, main, [target] {
    if (!target) return;
    if (auto* router = target->findChild<pq::TCommandRouter*>())
      router->Execute(shell::ID_NAVIGATE_START_PAUSE);
  });
}

// ---------------------------------------------------------------------------
// The report

void CDocOpen::ShowFailure(const TOpenResult& result, const std::string& url) {
  // An open that explained its refusal is not reported a second time.
  if (result.eOutcome != TOpenResult::OPEN_FAILED) return;
  const std::string& path = result.path;
  // An address is reported as the user gave it, but for its password.
  const std::string named = url.empty() ? path : AddressText::WithoutPassword(url);
  std::string message = (url.empty() ? "Can not open file\n " : "Cannot open URL\n ") + named;
  // What the file's reader or the server found wrong, in the same box; an
  // open of a file that no reader tried still says what is wrong with the
  // path.
  std::string why = !result.reason.empty() || !url.empty() ? result.reason : PathProblemOf(path);
  // A failure is never reported without a reason.
  if (why.empty()) why = "Its reader gave no reason.";
  message += '\n';
  message += AddressText::WithoutPassword(why);
  platform::ShowMessage(message);
}

}  // namespace ZarnDoc
