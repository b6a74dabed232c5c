// Opening files into a media document's channels: the "Open File To"
// command, the loaders of every file kind, and the decoding of one request
// with the decoder of its format.
//
// A loader decodes and checks everything before it touches the channel: the
// channel's picture, orientation and records change only once there is a
// picture to show, so a file that cannot be opened leaves the channel as it
// was.

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QThread>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "document/child_frame.h"
#include "document/command_ids.h"
#include "document/doc_settings.h"
#include "document/zarn_controller_view.h"
#include "document/zarn_doc.h"
#include "document/zarn_doc_url.h"
#include "document/zarn_view.h"
#include "io/codecs/image.h"
#include "io/codecs/mng_mgr.h"
#include "io/codecs/still_readers.h"
#include "io/dshow/media_session.h"
#include "io/url_address.h"
#if defined(TOVRIN_HAVE_MEDIA_GRAPH)
#include "io/dshow/dshow_mgr.h"
#endif
#include "media/address_text.h"
#include "media/color_conversion.h"
#include "media/device_kinds.h"
#include "media/rgb32_frame.h"
#include "media/source_kinds.h"
#include "media/yuv_frame.h"
#include "options/opts_exchange.h"
#include "options/opts_file_format.h"
#include "options/opts_page.h"
#include "options/zarn_options.h"
#include "platform/message_sink.h"
#include "platform/qt/app_messages.h"
#include "shell/application.h"
#include "shell/doc_manager.h"

namespace ZarnDoc {

namespace pq = platform::qt;
using namespace ZarnTypes;

namespace {

constexpr const char* kStopBeforeOpening = "Stop currently played stream(s) before opening a new stream.";

// The prompt's filter: every file the document opens, or any file.
QString OpenFilter() {
  return QString::fromStdString("Media files (" + OpenedFilePatterns() + ");;All files (*)");
}

// The wait cursor for the length of an open (only where there is a screen).
class TWaitCursor {
 public:
  TWaitCursor() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      m_bSet = true;
    }
  }
  ~TWaitCursor() {
    if (m_bSet) QApplication::restoreOverrideCursor();
  }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;

 private:
  bool m_bSet = false;
};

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

// The path whose refusal was already explained to the user, so that the
// caller's "Can not open file" does not follow it.
std::string& ExplainedRefusal() {
  static std::string path;
  return path;
}

// What the readers said about the last file that could not be opened: the
// caller's "Can not open file" carries it, so a file is reported once.
struct TOpenFailure {
  std::string path;
  std::string reason;
};
TOpenFailure& LastOpenFailure() {
  static TOpenFailure failure;
  return failure;
}

// What the decoder of the file being opened said was wrong with it (the
// media graph's reason), taken into the failure with the readers' boxes.
std::string& DecoderReason() {
  static std::string reason;
  return reason;
}

// What is wrong with the path itself, whatever the kind of file: it does
// not exist or cannot be read (the system's reason), or it is no regular
// file (readers open only those). Empty when it is a readable file.
std::string PathProblem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "It is a folder, not a file.";
  if (!S_ISREG(st.st_mode)) return "It is not a regular file.";
  if (::access(path.c_str(), R_OK) != 0) return std::strerror(errno);
  return {};
}

// Adds a line to a reason unless the reason says it already.
void AddReasonLine(std::string& reason, const std::string& line) {
  if (line.empty() || reason.find(line) != std::string::npos) return;
  if (!reason.empty()) reason += '\n';
  reason += line;
}

// Takes the message boxes a reader shows on the thread that opens a file
// while the open runs; boxes of other threads go where they went before.
// One object for the whole run: a worker that took it as the sink just
// before an open ended still reaches a live object.
class TReaderMessages final : public platform::IMessageSink {
 public:
  static TReaderMessages& Instance() {
    static auto* instance = new TReaderMessages;  // never destroyed (see above)
    return *instance;
  }

  // Starts taking the boxes of this thread; returns where this open's
  // boxes begin (opens may nest through a modal loop).
  std::size_t Begin() {
    std::lock_guard lock(m_Mutex);
    if (m_nDepth++ == 0) {
      m_Owner = std::this_thread::get_id();
      m_pPrevious = platform::SetMessageSink(this);
    }
    return m_Boxes.size();
  }

  // The boxes taken since `first`; the last open gives the sink back.
  std::vector<platform::TMessageBox> End(std::size_t first) {
    std::lock_guard lock(m_Mutex);
    std::vector<platform::TMessageBox> boxes;
    if (first < m_Boxes.size()) {
      boxes.assign(m_Boxes.begin() + static_cast<std::ptrdiff_t>(first), m_Boxes.end());
      m_Boxes.resize(first);
    }
    if (m_nDepth > 0 && --m_nDepth == 0) platform::SetMessageSink(m_pPrevious);
    return boxes;
  }

  // A worker that opens on the opening thread's behalf (a device's session
  // while the windows go on painting): its boxes are that open's too.
  void Adopt(std::thread::id worker) {
    std::lock_guard lock(m_Mutex);
    m_Adopted = worker;
  }
  void Release() {
    std::lock_guard lock(m_Mutex);
    m_Adopted = {};
  }

  int Show(const platform::TMessageBox& box) override {
    platform::IMessageSink* previous = nullptr;
    {
      std::lock_guard lock(m_Mutex);
      const std::thread::id self = std::this_thread::get_id();
      if (m_nDepth > 0 && (self == m_Owner || self == m_Adopted)) {
        m_Boxes.push_back(box);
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
  std::mutex m_Mutex;
  int m_nDepth = 0;
  std::thread::id m_Owner;
  std::thread::id m_Adopted;
  platform::IMessageSink* m_pPrevious = nullptr;
  std::vector<platform::TMessageBox> m_Boxes;
};

// The readers' boxes of one loader call. An open that succeeds shows them
// as they were (warnings about a file that still opened); a failed one keeps
// them as the reason its caller reports with "Can not open file".
class TLoaderMessages {
 public:
  TLoaderMessages() : m_nFirst(TReaderMessages::Instance().Begin()) {}
  ~TLoaderMessages() {
    if (!m_bDone) TReaderMessages::Instance().End(m_nFirst);
  }
  TLoaderMessages(const TLoaderMessages&) = delete;
  TLoaderMessages& operator=(const TLoaderMessages&) = delete;

  void Finish(bool opened, const std::string& path) {
    m_bDone = true;
    const std::vector<platform::TMessageBox> boxes = TReaderMessages::Instance().End(m_nFirst);
    if (opened) {
      for (const platform::TMessageBox& box : boxes) platform::ShowMessage(box.text, box.caption, box.style);
      return;
    }
    std::string reason = PathProblem(path);
    AddReasonLine(reason, DecoderReason());
    DecoderReason().clear();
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
    LastOpenFailure() = {path, reason};
  }

 private:
  std::size_t m_nFirst;
  bool m_bDone = false;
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
// layout and why. False for a file that cannot be measured or is empty
// (the caller reports those).
bool YuvLayoutFitsFile(TOpenSourceArgs& args, QWidget* parent) {
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::path(args.path);
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || size == 0) return false;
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
      ExplainedRefusal() = args.path;
      return false;
    }
  }
  return true;
}

// Copies a frame that another object owns into `target`, whose buffer is
// reused when its size fits. False when the copy cannot be made.
bool CopyHeldFrame(const TFrameBuffer& held, TFrameBuffer& target) {
  if (!held.pBuffer || held.nStride <= 0 || held.nHeight <= 0) return false;
  target.ePixelFormat = held.ePixelFormat;
  target.nWidth = held.nWidth;
  target.nHeight = held.nHeight;
  target.nRowAlignment = held.nRowAlignment > 0 ? held.nRowAlignment : 4;
  target.nHeightAlignment = 1;
  if (!AllocFrameBuffer(&target) || target.nStride != held.nStride) return false;
  std::memcpy(target.pBuffer, held.pBuffer,
              static_cast<std::size_t>(held.nStride) * static_cast<std::size_t>(held.nHeight));
  target.nBitsPerPixel = held.nBitsPerPixel;
  return true;
}

// Writes a line of text in white at (5, 10) into a 32-bit section.
void DrawPlaceholderText(Dib::TDibSection& section, const char* text) {
  const int width = section.Width();
  const int height = section.Height();
  if (section.BitCount() != 32 || width <= 0 || height <= 0) return;
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::black);
  {
    QPainter painter(&image);
    painter.setPen(Qt::white);
    const QFontMetrics metrics(painter.font());
    painter.drawText(5, 10 + metrics.ascent(), QString::fromLatin1(text));
  }
  for (int y = 0; y < height; ++y) {
    const auto* src = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
    std::uint8_t* dst = section.RowFromTop(y);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = src[x] & 0x00FFFFFFu;
      std::memcpy(dst + 4 * x, &c, 4);
    }
  }
}

// Runs a command of the main window's menus once the current one is done.
void PostMainWindowCommand(UINT id) {
  QWidget* main = shell::MainWindow();
  if (!main) return;
  QPointer<QWidget> target(main);
  QTimer::singleShot(0, main, [target, id] {
    if (!target) return;
    if (auto* router = target->findChild<pq::TCommandRouter*>()) router->Execute(id);
  });
}

bool StartPlayingOnOpen(const TMediaSource& source) {
  shell::IApplication* app = shell::TheApplication();
  if (!app || app->ShellState().startPlaying[0] == 0) return false;
  return source.eStreamType >= 3 && source.eStreamType <= 21;
}

}  // namespace

void CZarnDoc::ShowOpenFailure(const std::string& path, const std::string& url) {
  // An open that explained its refusal is not reported a second time.
  if (!ExplainedRefusal().empty() && ExplainedRefusal() == path) {
    ExplainedRefusal().clear();
    return;
  }
  TOpenFailure& failure = LastOpenFailure();
  const std::string reason = failure.path == path ? failure.reason : std::string();
  failure = {};
  // An address is reported as the user gave it, but for its password.
  const std::string named = url.empty() ? path : AddressText::WithoutPassword(url);
  std::string message = (url.empty() ? "Can not open file\n " : "Cannot open URL\n ") + named;
  // What the file's reader or the server found wrong, in the same box; an
  // open of a file that no reader tried still says what is wrong with the
  // path.
  const std::string why = !reason.empty() || !url.empty() ? reason : PathProblem(path);
  if (!why.empty()) {
    message += '\n';
    message += AddressText::WithoutPassword(why);
  }
  platform::ShowMessage(message);
}

void NoteOpenFailure(const std::string& path, const std::string& reason) {
  LastOpenFailure() = {path, reason};
}

std::string TakeDecoderReason() {
  std::string reason = std::move(DecoderReason());
  DecoderReason().clear();
  return reason;
}

int CZarnDoc::CountOpenChannels() {
  int count = 0;
  for (const TMediaSource& source : m_Source)
    if (source.bOpen) ++count;
  m_nOpenCount = count;
  return count;
}

void CZarnDoc::RegisterOpenCommands() {
  m_Commands.OnCommand(shell::ID_FILE_OPEN_TO, [this] { OnFileOpenTo(); });
  m_Commands.OnUpdate(shell::ID_FILE_OPEN_TO, [](pq::TCmdUI& ui) { ui.Enable(true); });
  RegisterScannerCommands();
  m_Commands.OnCommand(shell::ID_FILE_OPEN_URL, [this] { OnFileOpenUrl(); });
  m_Commands.OnUpdate(shell::ID_FILE_OPEN_URL, [](pq::TCmdUI& ui) { ui.Enable(true); });
  RegisterDeviceCommands();
}

// ---------------------------------------------------------------------------
// Commands and entry points

void CZarnDoc::OnFileOpenTo() {
  // The program's prompt: destination document, channel, format and the
  // raw-YUV layout are the user's choice.
  if (DocManagerEx::CDocManagerEx* manager = DocManagerEx::TheDocManager(); manager && !m_Dialogs.openFile) {
    OpenFileToThroughManager(*manager);
    return;
  }
  if (m_Engine.IsRunning()) {
    platform::ShowMessage(kStopBeforeOpening);
    return;
  }
  int channel = 0;
  for (int ch = 0; ch < kChannelCount; ++ch)
    if (!m_Source[ch].bOpen) {
      channel = ch;
      break;
    }
  QWidget* parent = m_pChildFrame ? static_cast<QWidget*>(m_pChildFrame.data()) : shell::MainWindow();
  std::string path;
  if (m_Dialogs.openFile) {
    path = m_Dialogs.openFile(parent);
  } else {
    path = QFileDialog::getOpenFileName(parent, QObject::tr("Open File To"), QString(), OpenFilter())
               .toStdString();
  }
  if (path.empty()) return;
  if (!OpenSource(path, channel)) {
    ShowOpenFailure(path);
    return;
  }
  NotifyExplorer(pq::FRAME_REQ_EXPLORER_UPDATE_DOC);
  NotifyTabGroups();
  if (shell::IApplication* app = shell::TheApplication()) app->AddToRecentFileList(path);
  NotifyOpenButton(static_cast<std::int32_t>(shell::ID_FILE_OPEN));
  if (StartPlayingOnOpen(m_Source[channel])) PostMainWindowCommand(shell::ID_NAVIGATE_START_PAUSE);
}

void CZarnDoc::OpenFileToThroughManager(DocManagerEx::CDocManagerEx& manager) {
  const bool playing = m_Engine.IsRunning();
  ZarnTypes::TFileDialogSettings& s = manager.Settings();
  s.extended = true;
  s.mode = ZarnTypes::FDM_OPEN_TO;
  s.filterCode = Settings().m_YuvOpen.nMode;
  s.yuvFormat = Settings().m_YuvOpen.nFormat;
  s.yuvSingleImage = Settings().m_YuvOpen.bSingleImage ? 1 : 0;
  s.yuvWidth = Settings().m_YuvOpen.nWidth;
  s.yuvHeight = Settings().m_YuvOpen.nHeight;
  s.newDocAllowed = true;
  s.activeDocAllowed = !playing;
  s.destination = playing ? 0 : 1;
  s.channelAllowed = {true, m_Source[0].bOpen != 0, m_Source[0].bOpen != 0, m_Source[0].bOpen != 0};
  s.channel = 0;
  manager.SetParentWidget(m_pChildFrame ? static_cast<QWidget*>(m_pChildFrame.data()) : shell::MainWindow());
  std::string path;
  const bool ok = manager.DoPromptFileName(path, DocManagerEx::AFX_IDS_OPENFILE,
                                           DocManagerEx::OFN_HIDEREADONLY | DocManagerEx::OFN_FILEMUSTEXIST,
                                           true, nullptr);
  if (ok && s.destination == 0) {
    // The new document reads the channel and the format answers from the
    // record; this document's settings stay as they were. Its own open
    // updates its explorer entry and the tab groups; the toolbar's Open
    // button shows the command as after an open into this document. A new
    // document whose file cannot be opened is reported by its open and goes
    // again with its window: no empty window is left that nobody asked for.
    if (manager.OpenDocumentFile(path)) {
      NotifyTabGroups();
      NotifyOpenButton(static_cast<std::int32_t>(shell::ID_FILE_OPEN));
    }
  }
  s.extended = false;
  if (!ok || s.destination == 0) return;
  if (m_Engine.IsRunning()) {
    platform::ShowMessage(kStopBeforeOpening);
    return;
  }
  const int channel = std::clamp(s.channel, 0, kChannelCount - 1);
  const ZarnTypes::TYuvOpenSettings previous = Settings().m_YuvOpen;
  Settings().m_YuvOpen = {s.filterCode, s.yuvFormat, s.yuvSingleImage != 0, s.yuvWidth, s.yuvHeight};
  if (!OpenSource(path, channel)) {
    Settings().m_YuvOpen = previous;
    ShowOpenFailure(path);
    return;
  }
  NotifyExplorer(pq::FRAME_REQ_EXPLORER_UPDATE_DOC);
  NotifyTabGroups();
  if (shell::IApplication* app = shell::TheApplication()) app->AddToRecentFileList(path);
  NotifyOpenButton(static_cast<std::int32_t>(shell::ID_FILE_OPEN));
  if (StartPlayingOnOpen(m_Source[channel])) PostMainWindowCommand(shell::ID_NAVIGATE_START_PAUSE);
}

bool CZarnDoc::OnOpenDocument(const std::string& path) {
  // Opened from a prompt of the document manager: its channel and raw-YUV answers.
  int channel = 0;
  if (const DocManagerEx::CDocManagerEx* manager = DocManagerEx::TheDocManager();
      manager && manager->Settings().extended) {
    const ZarnTypes::TFileDialogSettings& s = manager->Settings();
    channel = std::clamp(s.channel, 0, kChannelCount - 1);
    if (s.mode == ZarnTypes::FDM_OPEN_TO) {
      // "Open File To" into a new document: the layout edited in the prompt
      // is this document's from now on.
      if (IsYuvFileFormat(s.yuvFormat) && s.yuvWidth > 0 && s.yuvHeight > 0)
        Settings().m_YuvOpen = {s.filterCode, s.yuvFormat, s.yuvSingleImage != 0, s.yuvWidth, s.yuvHeight};
    } else if (ZarnTypes::IsYuvFileFormat(s.format)) {
      Settings().m_YuvOpen = {s.filterCode, s.format, s.singleImage != 0, s.width, s.height};
    }
  }
  // A file of a network server (URL Media Source into a new document, or
  // an address on the command line).
  if (UrlAddress::IsNetworkUrl(path)) return OpenUrlInNewDocument(path, channel);
  if (!OpenSource(path, channel)) {
    ShowOpenFailure(path);
    return false;
  }
  // The document was announced when it was set up: now it has a source.
  NotifyExplorer(pq::FRAME_REQ_EXPLORER_UPDATE_DOC);
  NotifyTabGroups();
  // The file's name would be the title: the composed one is shown instead.
  m_bTitlePending = true;
  SetTitle(std::filesystem::path(path).filename().string());
  if (StartPlayingOnOpen(m_Source[channel])) PostMainWindowCommand(shell::ID_NAVIGATE_START_PAUSE);
  return true;
}

bool CZarnDoc::OpenInChannel(const std::string& path, int channel) {
  if (OpenSource(path, channel)) {
    NotifyExplorer(pq::FRAME_REQ_EXPLORER_UPDATE_DOC);
    return true;
  }
  ShowOpenFailure(path);
  return false;
}

bool CZarnDoc::OpenSource(const std::string& path, int channel) {
  TOpenSourceArgs args;
  args.path = path;
  args.channel = channel;
  if (!OpenSourceInChannel(args)) return false;
  if (m_pChildFrame)
    pq::SendAppMessage(m_pChildFrame.data(), pq::WM_APP_PANE_COMMAND, PANE_CMD_SHOW_CHANNEL,
                       static_cast<pq::LPARAM>(channel));
  if (m_pControllerView) pq::SendAppMessage(m_pControllerView.data(), pq::WM_APP_CONTROLLER_UPDATE, 3, 0);
  return true;
}

bool CZarnDoc::OpenSourceInChannel(const TOpenSourceArgs& given) {
  ExplainedRefusal().clear();
  LastOpenFailure() = {};
  DecoderReason().clear();
  if (given.channel < 0 || given.channel >= kChannelCount) return false;
  // Nothing is opened into a document while it plays.
  if (m_Engine.IsRunning()) {
    LastOpenFailure() = {given.path, kStopBeforeOpening};
    return false;
  }
  const std::string extension = std::filesystem::path(given.path).extension().string();
  const std::int32_t extCode = GetFileExtCode(extension);
  const TSourceKind* kind = SourceKindOfExtension(extCode);
  // A name whose extension names no kind the program reads: what is wrong
  // with the path first, else the extension.
  const auto refuseKind = [&] {
    std::string reason = PathProblem(given.path);
    if (reason.empty())
      reason = extension.empty() ? "Its name has no extension: the kind of a file is told by its extension."
                                 : "Files ending in \"" + extension + "\" are not opened.";
    LastOpenFailure() = {given.path, reason};
    return false;
  };
  if (!kind) return refuseKind();

  TOpenSourceArgs args = given;
  bool rememberedLayout = false;
  if (args.format == 0) {
    args.format = FileExtCodeToFileFormat(extCode);
    if (args.format == FF_YUV_RAW) {
      rememberedLayout = true;
      args.format = Settings().m_YuvOpen.nFormat;
      args.width = Settings().m_YuvOpen.nWidth;
      args.height = Settings().m_YuvOpen.nHeight;
      args.sequence = Settings().m_YuvOpen.bSingleImage;
    }
  }

  TWaitCursor wait;
  if (kind->eOpen == SOURCE_OPEN_RAW_YUV) {
    // A layout that does not describe the file is not shown as if it did.
    // (Its prompt is no reader message: it is shown as it comes.)
    QWidget* parent = m_pChildFrame ? static_cast<QWidget*>(m_pChildFrame.data()) : shell::MainWindow();
    const bool described = IsYuvFileFormat(args.format) && args.width > 0 && args.height > 0;
    if (described && !YuvLayoutFitsFile(args, parent)) return false;
  }
  bool opened = false;
  TLoaderMessages messages;
  switch (kind->eOpen) {
    case SOURCE_OPEN_MEDIA_GRAPH: opened = LoadDShowSource(args, TDShowOpenOptions{}); break;
    case SOURCE_OPEN_MNG: opened = LoadMngSource(args, false); break;
    case SOURCE_OPEN_RAW_YUV: opened = LoadYuvSource(args); break;
    case SOURCE_OPEN_DVD: opened = OpenDvdSource(args.path, extCode, args.channel); break;
    case SOURCE_OPEN_STILL:
      switch (kind->eStillCodec) {
        case STILL_CODEC_BMP: opened = LoadBmpSource(args); break;
        case STILL_CODEC_GIF: opened = LoadGifSource(args); break;
        case STILL_CODEC_JPEG: opened = LoadJpegSource(args); break;
        case STILL_CODEC_JPEG2000: opened = LoadJpeg2000Source(args); break;
        case STILL_CODEC_PNG: opened = LoadPngSource(args); break;
        case STILL_CODEC_TIFF: opened = LoadTiffSource(args); break;
        default: return refuseKind();
      }
      break;
    default: return refuseKind();  // .264 .dib .ico .pgm .j2c
  }
  messages.Finish(opened, args.path);
  // The layout a file was opened with is the one the next file starts from.
  if (opened && kind->eOpen == SOURCE_OPEN_RAW_YUV && rememberedLayout)
    Settings().m_YuvOpen = {Settings().m_YuvOpen.nMode, args.format, args.sequence, args.width, args.height};
  if (!opened) return false;
  CountOpenChannels();
  SetSourceDisplayName(args.path, args.channel);
  // The channel shows the first frame of what it opened: its counter, time
  // and position start there (a session counts from there too).
  m_Engine.m_Channel[args.channel].nShownFrame.store(0);
  if (m_pControllerView) m_pControllerView->ForgetChannelPlace(args.channel);
  return true;
}

// ---------------------------------------------------------------------------
// Shared steps of the loaders

bool CZarnDoc::PutFrameInPort(int channel, TFrameBuffer& frame) {
  VideoPort::CVideoPort& port = m_VideoPortHub.Port(channel);
  const std::int32_t previousOrientation = port.Orientation();
  // A newly opened source is shown upright.
  TVideoPortUpdate reset;
  reset.nCommand = VPU_RESET;
  reset.nPortIndex = channel;
  reset.bResetOrientation = 1;
  if (!m_VideoPortHub.UpdatePort(reset)) return false;
  TVideoPortUpdate copy;
  copy.nCommand = VPU_COPY_FRAME;
  copy.nPortIndex = channel;
  copy.pSourceFrame = &frame;
  copy.bSwap = 1;
  if (!m_VideoPortHub.UpdatePort(copy)) {
    // The picture on show did not change: neither does its orientation.
    TVideoPortUpdate restore;
    restore.nCommand = VPU_ORIENT;
    restore.nPortIndex = channel;
    restore.nOrientation = previousOrientation;
    restore.bAbsolute = 1;
    restore.bStoreOnly = 1;
    m_VideoPortHub.UpdatePort(restore);
    return false;
  }
  RefreshChannelPanes(channel, copy.bSizeChanged != 0);
  return true;
}

void CZarnDoc::FillOpenedSource(const TOpenSourceArgs& args, TStreamType type, std::int32_t width,
                                std::int32_t height, TPixelFormat framePixelFormat, bool read, bool picture) {
  TMediaSource& source = m_Source[args.channel];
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
  m_bHasPicture[args.channel] = picture;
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
  ReadStream::CReadStream& reader = m_pEngineLink->Reader(args.channel);
  reader.SetDescription(description);
  reader.SetFrameRange(0, 0);
  reader.DeviceSettings().ResetAttachSettings();
}

bool CZarnDoc::StillThroughDecoder(const TOpenSourceArgs& args, TStreamType type,
                                   TPixelFormat framePixelFormat) {
  TFrameBuffer frame;
  TMediaResults results;
  TMediaRequest request;
  request.eOp = MEDIA_OP_READ;
  request.ePurpose = SRC_GRAB_FRAME;
  request.eSourceFormat = TFileFormat{args.format};
  request.ePixelFormat = PF_RGB32;
  request.pPath = &args.path;
  request.pFrameBuffer = &frame;
  request.pResults = &results;
  DecodeMediaRequest(request);
  const bool ok = request.bSuccess && frame.pBuffer && PutFrameInPort(args.channel, frame);
  const std::int32_t width = frame.nWidth;
  const std::int32_t height = frame.nHeight;
  FreeFrameBuffer(&frame);
  if (!ok) return false;
  FillOpenedSource(args, type, width, height, framePixelFormat, true, true);
  m_Format[args.channel].Reset();
  m_Format[args.channel].SetParams(type, results.aWords, sizeof results.aWords, 0);
  return true;
}

// ---------------------------------------------------------------------------
// Loaders

bool CZarnDoc::LoadJpegSource(const TOpenSourceArgs& args) {
  return StillThroughDecoder(args, ST_JPEG, PF_RGB24);
}

bool CZarnDoc::LoadJpeg2000Source(const TOpenSourceArgs& args) {
  return StillThroughDecoder(args, ST_JPEG2000, PF_RGB32);
}

bool CZarnDoc::LoadPngSource(const TOpenSourceArgs& args) {
  return StillThroughDecoder(args, ST_PNG, PF_RGB32);
}

bool CZarnDoc::LoadGifSource(const TOpenSourceArgs& args) {
  return StillThroughDecoder(args, ST_GIF, PF_RGB32);
}

bool CZarnDoc::LoadTiffSource(const TOpenSourceArgs& args) {
  return StillThroughDecoder(args, ST_TIFF, PF_RGB32);
}

bool CZarnDoc::LoadBmpSource(const TOpenSourceArgs& args) {
  // The picture is read into a section of the loader's own and copied into
  // the port: nothing of it is kept where the document frees it.
  Dib::TDibSection section;
  std::string error;
  if (!Dib::ReadBmpFile(args.path, section, &error)) return false;
  const TPixelFormat framePixelFormat = BmpFramePixelFormat(section.BitCount());
  if (framePixelFormat == 0) return false;
  const int depth = m_VideoPortHub.Port(args.channel).Depth();
  if (depth != 24 && depth != 32) return false;
  std::vector<std::uint8_t> pixels;
  if (!SectionToRgb32(section, pixels)) return false;
  TFrameBuffer frame = Rgb32Frame(pixels, section.Width(), section.Height());
  if (!PutFrameInPort(args.channel, frame)) return false;
  FillOpenedSource(args, ST_BMP, section.Width(), section.Height(), framePixelFormat, true, true);
  std::int32_t info[kMediaResultBlockSize / 4] = {
      section.Width(), section.Height(), static_cast<std::int32_t>(section.Stride()), 1, section.BitCount()};
  m_Format[args.channel].Reset();
  m_Format[args.channel].SetParams(ST_BMP, info, sizeof info, 0);
  return true;
}

bool CZarnDoc::LoadYuvSource(const TOpenSourceArgs& args) {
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
  const int depth = m_VideoPortHub.Port(args.channel).Depth();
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
    m_Format[args.channel].Reset();
    m_Format[args.channel].SetParams(m_Source[args.channel].eStreamType, params, sizeof params, 0);
  }
  FreeFrameBuffer(&rgb);
  FreeYuvFrame(&yuv);
  return ok;
}

bool CZarnDoc::LoadMngSource(const TOpenSourceArgs& args, bool reopen) {
  // The animation's picture comes from an MNG reader through
  // DecodeMediaRequest: the first frame, or on a re-open the frame at the
  // position the channel reader keeps (raised request, stored fraction).
  // The header values land in the results block, which the channel's
  // stream format keeps.
  TFrameBuffer frame;
  std::int32_t results[kMediaResultBlockSize / 4] = {};
  ReadStream::CReadStream& reader = m_pEngineLink->Reader(args.channel);
  const bool previousRequest = reader.m_bSeekRequest.load();
  const std::int32_t previousNumerator = reader.m_nSeekNumerator.load();
  reader.m_bSeekRequest.store(reopen);
  if (!reopen) reader.m_nSeekNumerator.store(0);
  std::atomic<bool> stop{false};
  std::atomic<bool> end{false};
  MngMgr::TMngParams params;
  params.nProcId = args.channel + 41;
  params.eSenderKind = MEDIA_SENDER_DSHOW;
  params.ePurpose = SRC_GRAB_FRAME;
  params.pStopFlag = &stop;
  params.pEndFlag = &end;
  params.pSeekFlag = &reader.m_bSeekRequest;
  params.pSeekNumerator = &reader.m_nSeekNumerator;
  params.pSeekDenominator = &reader.m_nSeekDenominator;
  params.bFlag = true;
  params.eInfoTag = MEDIA_REQ_MNG_PARAMS;
  params.pInfo = results;
  TMediaRequest request;
  request.eOp = MEDIA_OP_READ;
  request.ePurpose = SRC_GRAB_FRAME;
  request.eSourceFormat = TFileFormat{args.format};
  request.ePixelFormat = PF_RGB32;
  request.pPath = &args.path;
  request.pFrameBuffer = &frame;
  request.eTag = MEDIA_REQ_MNG;
  request.pParams = &params;
  DecodeMediaRequest(request);
  if (!request.bSuccess) {
    FreeFrameBuffer(&frame);
    // A failed open leaves the channel's position alone.
    reader.m_bSeekRequest.store(previousRequest);
    reader.m_nSeekNumerator.store(previousNumerator);
    return false;
  }
  const bool picture = frame.pBuffer != nullptr;
  std::vector<std::uint8_t> placeholder;
  TFrameBuffer shown = frame;
  if (!picture) {
    placeholder.assign(300 * 100 * 4, 0);
    shown = Rgb32Frame(placeholder, 300, 100);
  }
  bool ok = PutFrameInPort(args.channel, shown);
  if (ok && !picture) {
    Dib::TDibPtr bitmap;
    if (Dib::CreatePlaceholderBitmap(bitmap) && bitmap) {
      DrawPlaceholderText(*bitmap, "No video data is available");
      TVideoPortUpdate render;
      render.nCommand = VPU_RENDER_BITMAP;
      render.nPortIndex = args.channel;
      render.pSourceBitmap = bitmap.get();
      render.bSwap = 1;
      m_VideoPortHub.UpdatePort(render);
      RefreshChannelPanes(args.channel, render.bSizeChanged != 0);
    }
  }
  const std::int32_t width = picture ? frame.nWidth : 300;
  const std::int32_t height = picture ? frame.nHeight : 100;
  FreeFrameBuffer(&frame);
  if (!ok) return false;
  FillOpenedSource(args, TStreamType{FileFormatToStreamType(args.format)}, width, height, PF_RGB24, false,
                   picture);
  m_Format[args.channel].Reset();
  m_Format[args.channel].SetParams(m_Source[args.channel].eStreamType, results, sizeof results, 0);
  if (!reopen) {
    EngineChannel(args.channel).bChannelStreaming = false;
    if (m_pControllerView)
      pq::PostAppMessage(m_pControllerView.data(), pq::WM_APP_CHANNEL_SLIDER,
                         static_cast<pq::WPARAM>(args.channel), 3);
  }
  return true;
}

bool CZarnDoc::LoadDShowSource(const TOpenSourceArgs& args, const TDShowOpenOptions& options) {
  const std::int32_t format = args.format;
  // The kinds a channel plays through a media-graph session.
  const TSourceKind* kind = SourceKindOfFormat(format);
  if (!kind || kind->eReadPath != READ_PATH_MEDIA_GRAPH) return false;
  const TSourcePurpose purpose = options.configure ? SRC_GRAB_FRAME_CONFIG : SRC_GRAB_FRAME;
  if (options.configure && (options.extensionTag != MEDIA_REQ_DEVICE_CONFIG || options.extension.Empty()))
    return false;

  // The session's own stop and end flags; its seek request is the channel
  // reader's. A re-open grabs the picture at the position the reader keeps
  // (raised request, stored fraction); a fresh open starts at the beginning.
  std::atomic<bool> stop{false};
  std::atomic<bool> end{false};
  ReadStream::CReadStream& reader = m_pEngineLink->Reader(args.channel);
  const bool previousRequest = reader.m_bSeekRequest.load();
  const std::int32_t previousNumerator = reader.m_nSeekNumerator.load();
  auto keepReaderPosition = [&] {  // a failed open leaves the channel's position alone
    reader.m_bSeekRequest.store(previousRequest);
    reader.m_nSeekNumerator.store(previousNumerator);
  };
  reader.m_bSeekRequest.store(options.reopen);
  if (!options.reopen) reader.m_nSeekNumerator.store(0);
  TSourceParams params;
  params.nSenderId = args.channel + 41;
  params.eSenderKind = MEDIA_SENDER_DSHOW;
  params.ePurpose = purpose;
  params.pContext = this;
  params.pCallbackObject = &m_Callback;
  params.pStopFlag = &stop;
  params.pEndFlag = &end;
  params.pSeekFlag = &reader.m_bSeekRequest;
  params.pSeekNumerator = &reader.m_nSeekNumerator;
  params.pSeekDenominator = &reader.m_nSeekDenominator;
  params.eGrabPixelFormat = PF_RGB32;
  if (options.configure || options.extensionTag == MEDIA_REQ_DVD) {
    params.eExtensionTag = TMediaRequestTag{options.extensionTag};
    params.pExtension = options.extension;
  }
  if (options.deviceKind == SDC_AUDIO_INPUT || options.deviceKind == SDC_WEBCAM) {
    // The capture-format memory of the channel.
    params.pVideoFormatRecord = &reader.DeviceSettings().videoFormatRecord;
    params.pAudioFormatRecord = &reader.DeviceSettings().audioFormatRecord;
  }

  TFrameBuffer frame;
  TMediaResults results;
  TMediaRequest request;
  request.eOp = MEDIA_OP_READ;
  request.ePurpose = purpose;
  request.eSourceFormat = TFileFormat{format};
  request.eStreamType = TStreamType{FileFormatToStreamType(format)};
  request.ePixelFormat = PF_RGB32;
  request.pPath = &args.path;
  request.nDeviceCategory = options.deviceCategory;
  request.nDeviceKind = options.deviceKind;
  request.pFrameBuffer = &frame;
  request.pResults = &results;
  request.eTag = MEDIA_REQ_DSHOW_SOURCE;
  request.pParams = &params;
  DecodeMediaRequest(request);
  if (!request.bSuccess) {
    FreeFrameBuffer(&frame);
    keepReaderPosition();
    return false;
  }

  const bool picture = frame.pBuffer != nullptr;
  bool ok = false;
  Dib::TDibPtr placeholder;
  if (picture) {
    ok = PutFrameInPort(args.channel, frame);
  } else if (Dib::CreatePlaceholderBitmap(placeholder) && placeholder) {
    const char* text = "No video data is available";
    if (format == FF_SYSTEM_DEVICE) {
      if (request.nDeviceKind == 1)
        text = "Audio device...";
      else if (request.nDeviceKind == 6)
        text = "DVD media source...";
    } else if (kind->eKind == SOURCE_KIND_AUDIO_FILE) {
      text = "Audio stream...";
    }
    DrawPlaceholderText(*placeholder, text);
    VideoPort::CVideoPort& port = m_VideoPortHub.Port(args.channel);
    const std::int32_t previousOrientation = port.Orientation();
    TVideoPortUpdate reset;
    reset.nCommand = VPU_RESET;
    reset.nPortIndex = args.channel;
    reset.bResetOrientation = 1;
    m_VideoPortHub.UpdatePort(reset);
    TVideoPortUpdate render;
    render.nCommand = VPU_RENDER_BITMAP;
    render.nPortIndex = args.channel;
    render.pSourceBitmap = placeholder.get();
    render.bSwap = 1;
    ok = m_VideoPortHub.UpdatePort(render);
    if (ok) {
      RefreshChannelPanes(args.channel, render.bSizeChanged != 0);
    } else {
      TVideoPortUpdate restore;
      restore.nCommand = VPU_ORIENT;
      restore.nPortIndex = args.channel;
      restore.nOrientation = previousOrientation;
      restore.bAbsolute = 1;
      restore.bStoreOnly = 1;
      m_VideoPortHub.UpdatePort(restore);
    }
  }
  const std::int32_t width = picture ? frame.nWidth : 1;
  const std::int32_t height = picture ? frame.nHeight : 1;
  FreeFrameBuffer(&frame);
  if (!ok) {
    keepReaderPosition();
    return false;
  }

  TPixelFormat framePixelFormat = PF_RGB24;
  TPixelFormat delivered = params.eGrabPixelFormat;
  if (format == FF_SYSTEM_DEVICE) {
    const std::int32_t native = params.eNativePixelFormat;
    framePixelFormat = (native == 27 || native == 28 || native == 94) ? TPixelFormat{native} : PF_RGB32;
    delivered = framePixelFormat;
  }
  const bool counted = picture || options.deviceCategory == 6;
  // A re-open (a seek while stopped) is the same source: it keeps the
  // channel's configuration file and audio attachment.
  const std::string ownerText = m_Source[args.channel].sOwnerText;
  const ReadStream::TReaderDeviceSettings device = reader.DeviceSettings();
  const TSourceCategory category = m_Source[args.channel].eSourceCategory;
  const std::string displayPath = m_Source[args.channel].sDisplayPath;
  FillOpenedSource(args, TStreamType{FileFormatToStreamType(format)}, width, height, framePixelFormat, true,
                   counted);
  if (options.reopen) {
    m_Source[args.channel].sOwnerText = ownerText;
    reader.DeviceSettings() = device;
    // Where it comes from (a server's address) and how it is shown stay too.
    m_Source[args.channel].eSourceCategory = category;
    m_Source[args.channel].sDisplayPath = displayPath;
  }
  m_bHasPicture[args.channel] = picture;
  TMediaSource& source = m_Source[args.channel];
  source.eSourcePixelFormat = params.eNativePixelFormat;
  source.eDeliveredPixelFormat = delivered;
  source.nDeviceCategory = options.deviceCategory;
  source.nDeviceKind = options.deviceKind;
  ReadStream::TReaderSource description = reader.Description();
  description.eNativePixelFormat = source.eSourcePixelFormat;
  description.eGrabPixelFormat = source.eDeliveredPixelFormat;
  description.nDeviceCategory = options.deviceCategory;
  description.nDeviceKind = options.deviceKind;
  description.nSourceCategory = source.eSourceCategory;
  reader.SetDescription(description);
  if (!options.reopen) {
    EngineChannel(args.channel).bChannelStreaming = false;
    m_Engine.m_Channel[args.channel].nFilePeriod.store(0);  // learnt again from the new file
    if (m_pControllerView)
      pq::PostAppMessage(m_pControllerView.data(), pq::WM_APP_CHANNEL_SLIDER,
                         static_cast<pq::WPARAM>(args.channel), 3);
  }
  m_Format[args.channel].Reset();
  m_Format[args.channel].SetParams(source.eStreamType, results.aWords, sizeof results.aWords,
                                   options.deviceKind);
  // Re-opened at a position, the channel shows the frame the session landed
  // on: its counter names that frame.
  const std::int64_t landed = DShowMgr::GrabResultFrameIndex(&results);
  if (options.reopen && picture && landed >= 0)
    m_Engine.m_Channel[args.channel].nShownFrame.store(static_cast<std::int32_t>(landed));
  return true;
}

// ---------------------------------------------------------------------------
// Decoding one request

void CZarnDoc::DecodeMediaRequest(TMediaRequest& request) {
  const std::int32_t format = request.eSourceFormat;
  auto decoded = [&request](bool ok) {
    if (ok) request.bSuccess = true;
  };
  const TSourceKind* kind = SourceKindOfFormat(format);
  const TSourceGrab grab = kind ? kind->eGrab : SOURCE_GRAB_NONE;
  if (grab == SOURCE_GRAB_MEDIA_GRAPH) {
    // Media-graph files and devices: one session of a session manager made
    // for this request.
#if defined(TOVRIN_HAVE_MEDIA_GRAPH)
    DShowMgr::CDShowMgr graph;
    QCoreApplication* app = QCoreApplication::instance();
    auto* params = SourceParamsOf(request);
    if (request.pPath && UrlAddress::IsNetworkUrl(*request.pPath) && params && params->pStopFlag) {
      // A server may be slow or silent: the windows are served meanwhile.
      decoded(RunUrlOpen(*request.pPath, *params->pStopFlag, [&] { return graph.Run(&request); }));
    } else if (format == FF_SYSTEM_DEVICE && app && QThread::currentThread() == app->thread()) {
      // A device may take seconds to give its first frame: its session runs
      // on a worker while the windows go on painting (user input waits).
      std::atomic<bool> done{false};
      bool ok = false;
      std::thread worker([&] {
        TReaderMessages::Instance().Adopt(std::this_thread::get_id());
        ok = graph.Run(&request);
        TReaderMessages::Instance().Release();
        done = true;
      });
      while (!done.load()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      worker.join();
      decoded(ok);
    } else {
      decoded(graph.Run(&request));
    }
    if (!request.bSuccess) DecoderReason() = graph.OpenFailure();
#else
    FailRequest(request, MEDIA_ERR_DSHOW_SESSION);
#endif
    return;
  }
  if (grab == SOURCE_GRAB_MNG) {
    MngMgr::CMngMgr mng;
    decoded(mng.Run(&request));
    mng.Close();
    return;
  }
  if (grab == SOURCE_GRAB_STILL && kind->eStillCodec == STILL_CODEC_BMP) {
    // The image holder keeps the picture it read; the caller's frame gets
    // a copy of its own, which the caller may keep, reuse or free.
    TFrameBuffer* target = request.pFrameBuffer;
    TFrameBuffer held;
    request.pFrameBuffer = target ? &held : nullptr;
    const bool read = m_Image->ReadBmp(request);
    request.pFrameBuffer = target;
    if (read && target && !CopyHeldFrame(held, *target)) {
      request.bSuccess = false;
      return;
    }
    decoded(read);
    return;
  }
  if (grab == SOURCE_GRAB_STILL) {
    decoded(StillReaders::ReadStill(request));
    return;
  }
  if (grab == SOURCE_GRAB_RAW_YUV && request.pPath) {
    std::uint8_t* y = nullptr;
    std::uint8_t* u = nullptr;
    std::uint8_t* v = nullptr;
    const bool read = LoadRawYuvFile(*request.pPath, request.nWidth, request.nHeight, format, &y, &u, &v);
    const bool kept =
        read && m_Image->SetYuvFrame(request.ePixelFormat, request.nWidth, request.nHeight, y, u, v);
    std::free(y);
    if (kept) {
      request.bSuccess = true;
      request.ePixelFormat = m_Image->GetYuvFormat();
      request.nWidth = m_Image->GetYuvWidth();
      request.nHeight = m_Image->GetYuvHeight();
      request.pPlanes = const_cast<std::uint8_t*>(m_Image->GetYuvBuffer());
    }
    return;
  }
  request.bSuccess = false;
}

}  // namespace ZarnDoc
