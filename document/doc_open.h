#pragma once
// The document's opening-sources part: what one open came to (TOpenResult),
// the opening of a file into a channel (its kind read from the table of
// source kinds, the raw YUV layout prompt, the loader of the kind: the
// still and raw YUV loaders here, the media-graph and MNG session loaders
// in document/doc_open_sessions.cpp), the opening of an address with the
// document's five last addresses, of a capture device and of a DVD volume
// (document/doc_open_devices.cpp), of a picture without a file, pasted or
// scanned (document/doc_open_pictures.cpp), the decode of one request with
// the decoder of its format (document/doc_open_decode.cpp), what the
// readers say while an open runs, and the one report of an open that
// failed. It reaches its document only through the narrow contexts below;
// the document's open handlers run their dialogs and forward here.
//
// Every open returns its own result: an open started while another one
// waits (from a modal loop inside it) keeps its reason apart from the
// outer one's, and the outer one's reason is not touched by it.
//
// Threads: the UI thread. An open's work may run on a worker while the UI
// thread serves the windows (TOpenWorker): the message boxes that worker
// shows belong to the open; boxes the UI thread shows meanwhile (another
// open, its report) do not.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QWidget;

namespace ZarnTypes {
struct TDShowOpenOptions;
struct TFrameBuffer;
struct TMediaRequest;
struct TMediaSource;
struct TOpenSourceArgs;
struct TSourceKind;
struct TSourceParams;
struct TStreamFormat;
struct TYuvOpenSettings;
enum TFileFormat : std::int32_t;
enum TPixelFormat : std::int32_t;
enum TSourceCategory : std::int32_t;
enum TStillCodec : std::int32_t;
enum TStreamType : std::int32_t;
}  // namespace ZarnTypes
namespace ReadStream {
class CReadStream;
}
namespace Zarn {
struct TEngineChannel;
}
namespace Scanner {
struct TScanPicture;
}
namespace VideoPortHub {
class CVideoPortHub;
}
namespace Image {
class CImage;
}

namespace ZarnDoc {

// Makes `request` the grab of the first picture of the file `args` opens,
// in 32-bit RGB, into `frame` (the still decoders and the MNG reader take it).
void FillFirstPictureRequest(ZarnTypes::TMediaRequest& request, const ZarnTypes::TOpenSourceArgs& args,
                             ZarnTypes::TFrameBuffer& frame);

// What one open came to.
struct TOpenResult {
  enum TOutcome : std::int32_t {
    OPEN_DONE = 0,       // the channel shows what was opened
    OPEN_EXPLAINED = 1,  // refused, and the user already knows why (its own message was shown, or the
                         // user ended the open): nothing more is reported
    OPEN_FAILED = 2,     // failed: the caller reports it with the reason
  };
  TOutcome eOutcome = OPEN_FAILED;
  std::string path;    // the file's path or the address that was opened
  std::string reason;  // why it failed (OPEN_FAILED), one line each; may be empty

  bool Done() const { return eOutcome == OPEN_DONE; }
  static TOpenResult Opened(std::string path) { return {OPEN_DONE, std::move(path), {}}; }
  static TOpenResult Explained(std::string path) { return {OPEN_EXPLAINED, std::move(path), {}}; }
  static TOpenResult Failed(std::string path, std::string reason) {
    return {OPEN_FAILED, std::move(path), std::move(reason)};
  }
};

// A device chosen in the Open Media Device dialog.
struct TDeviceOpenRecord {
  std::int32_t deviceCategory = 0;  // 1 audio input, 2 video input, 6 DVD
  std::int32_t deviceKind = 0;      // 1 audio, 3 DV camcorder, 4 webcam, 5 TV tuner, 6 DVD
  std::string name;
  std::int32_t listIndex = -1;  // its place in the dialog's list
  std::string path;             // video inputs
  std::int32_t waveInId = -1;   // audio inputs
};

// What a picture that enters a channel without a file is known by.
struct TNewPicture {
  ZarnTypes::TStreamType eType{};
  ZarnTypes::TSourceCategory eCategory{};
  ZarnTypes::TFileFormat eFormat{};
  ZarnTypes::TPixelFormat eFramePixelFormat{};
  // The source's name, asked for once the picture is in.
  std::function<std::string()> name;
};

// What the opening part needs of its document, split by what each step
// uses (channel 0..3, checked by the part). The document makes one object
// that serves them all; a step reads only the contexts it names.

// The channels' records, ports and panes: what every open fills. UI thread.
class IOpenChannelContext {
 public:
  virtual ~IOpenChannelContext() = default;
  // The document's engine plays: nothing is opened into it.
  virtual bool EngineRunning() const = 0;
  // The channels' video ports, and the repaint of the panes that show a
  // channel (rescaled when its picture's size changed).
  virtual VideoPortHub::CVideoPortHub& Ports() = 0;
  virtual void RefreshChannelPanes(int channel, bool sizeChanged) = 0;
  // The channel's records and whether its port shows a picture of its own.
  virtual ZarnTypes::TMediaSource& Source(int channel) = 0;
  virtual ZarnTypes::TStreamFormat& Format(int channel) = 0;
  virtual void SetHasPicture(int channel, bool picture) = 0;
  // The channel's reader, which plays what was opened.
  virtual ReadStream::CReadStream& Reader(int channel) = 0;
};

// Telling the document and its windows that a channel's source is open.
// UI thread.
class IOpenShowContext {
 public:
  virtual ~IOpenShowContext() = default;
  // Recounts the channels whose source is open.
  virtual void CountOpenChannels() = 0;
  // The channel is named `name` (its display name, and the title).
  virtual void NameChannel(int channel, const std::string& name) = 0;
  // A source is open in its channel: the open channels are counted, the
  // channel is named, and its counter and place start at its first frame.
  virtual void TakeOpened(int channel, const std::string& name) = 0;
  // The panes of the channel are shown and the controller pane refreshed;
  // RefreshController refreshes the controller pane alone.
  virtual void ShowChannel(int channel) = 0;
  virtual void RefreshController() = 0;
  // The explorer is told the document changed.
  virtual void UpdateExplorer() = 0;
};

// The open of a file by its name: the raw YUV layout and the prompt that
// asks for one. UI thread.
class IOpenFileContext {
 public:
  virtual ~IOpenFileContext() = default;
  // The raw YUV layout a file without one is opened with, and which the
  // next one starts from.
  virtual ZarnTypes::TYuvOpenSettings& RememberedYuvLayout() = 0;
  // The window an open's prompts stand over (null: none).
  virtual QWidget* PromptParent() const = 0;
};

// The sessions that read a source (media graph, MNG reader): what the
// engine keeps of a channel that a fresh session resets. UI thread.
class IOpenSessionContext {
 public:
  virtual ~IOpenSessionContext() = default;
  // The engine's state of the channel: a session loader marks a fresh
  // source as not streaming, forgets the file's frame period and sets the
  // frame its counter names.
  virtual Zarn::TEngineChannel& EngineChannel(int channel) = 0;
  // Posts the controller pane's reset of the channel's slider (a fresh
  // source of a session loader).
  virtual void PostChannelSlider(int channel) = 0;
  // Names the document as the owner of a media-graph session's callbacks.
  virtual void SetSessionOwner(ZarnTypes::TSourceParams& params) = 0;
};

// The wait on a server. Called on the thread that opens: on the UI thread
// the windows are served meanwhile; on any other the work runs at once.
class IOpenAddressContext {
 public:
  virtual ~IOpenAddressContext() = default;
  // The network part of an address's open (`open`, on a worker) while the
  // windows are served, with the box that offers Cancel (RunUrlOpen):
  // what `open` returned; false when the user ended it, which the part's
  // AddressOpenEnded then tells.
  virtual bool RunAddressOpen(const std::string& url, std::atomic<bool>& stop,
                              const std::function<bool()>& open, const std::function<void()>& onCancel) = 0;
};

// Capture devices and DVD volumes. UI thread.
class IOpenDeviceContext {
 public:
  virtual ~IOpenDeviceContext() = default;
  // Whether a pane shows the channel, to take a DVD session's picture
  // (a channel that no pane shows gets no DVD graph).
  virtual bool DvdPaneFor(int channel) = 0;
  // The channels' capture devices are watched for pictures that stop.
  virtual void WatchDevices() = 0;
};

// The contexts the part is made with; each outlives the part.
struct TOpenContexts {
  IOpenChannelContext& channels;
  IOpenShowContext& show;
  IOpenFileContext& file;
  IOpenSessionContext& sessions;
  IOpenAddressContext& addresses;
  IOpenDeviceContext& devices;
};

struct TOpenCapture;

class CDocOpen {
 public:
  explicit CDocOpen(const TOpenContexts& contexts);
  ~CDocOpen();
  CDocOpen(const CDocOpen&) = delete;
  CDocOpen& operator=(const CDocOpen&) = delete;

  // A file into a channel (OpenSourceInChannel): the kind by the
  // extension, the format from it when `args` carries none (a raw YUV file
  // takes the remembered layout, and asks for one where that does not fit
  // the file), then the kind's loader. Nothing is reported here.
  TOpenResult OpenFile(const ZarnTypes::TOpenSourceArgs& args);
  // OpenSource: OpenFile with the path and channel alone; an open file's
  // panes are shown and the controller pane refreshed.
  TOpenResult OpenSource(const std::string& path, int channel);

  // One open of this document while it runs: the message boxes its readers
  // show on this thread (or on its worker) and the media graph's reason
  // go to it, not to the screen; Finish makes its result. Opens nest.
  class TScope {
   public:
    // `readerBoxes` false: only the media graph's reason is kept; boxes
    // go where they went before.
    explicit TScope(CDocOpen& part, bool readerBoxes = true);
    ~TScope();
    TScope(const TScope&) = delete;
    TScope& operator=(const TScope&) = delete;
    // The open ended: an open that succeeded shows the boxes its readers
    // showed (warnings about a file that still opened); one that failed
    // keeps them, with what is wrong with the path and the media graph's
    // reason, as the reason of its result.
    TOpenResult Finish(bool opened, const std::string& path);
    // The media graph's reason, taken (the decoder's words alone).
    std::string TakeDecoderReason();

   private:
    CDocOpen& m_Part;
    std::unique_ptr<TOpenCapture> m_pCapture;
    bool m_bFinished = false;
  };

  // A file of an FTP, gopher, HTTP or HTTPS server into a channel
  // (OpenUrlSource): refused with the reason for an address that does not
  // parse, is too long, names no file a server may give (a DVD volume, a
  // kind opened from this computer only) or whose server does not answer;
  // explained when the user ended it. An open channel is shown, named and
  // announced, and plays when the user's switch of Internet files says so.
  TOpenResult OpenAddress(const std::string& url, int channel);
  // Whether the channel's address was served by a server that sends parts
  // of a file (asked at its open).
  bool AddressSeeks(int channel) const;
  // The Open URL dialog's five last addresses, newest first, kept without
  // their passwords. An address that opened goes first (moved up when it
  // is there already; the oldest drops out).
  std::array<std::string, 5>& UrlHistory() { return m_UrlHistory; }
  const std::array<std::string, 5>& UrlHistory() const { return m_UrlHistory; }
  void AddUrlToHistory(const std::string& url);
  // The user ended the last wait on a server (the document's RunUrlOpen
  // tells it here): that open is explained, not reported.
  bool AddressOpenEnded() const { return m_bAddressOpenEnded; }
  void SetAddressOpenEnded(bool ended) { m_bAddressOpenEnded = ended; }

  // ---- capture devices and DVD volumes (doc_open_devices.cpp)
  // A capture device into a channel (OpenDeviceSource); an audio input is
  // found again by its name when the numbers moved. The channel is named
  // after the device, the controller pane refreshed, the explorer told and
  // the devices watched. When the start-playing switch of the device's kind
  // is on, playing starts after the open, unless `mayStart` is false (an
  // audio input attached to a device that starts it). Failed, without a
  // reason, when the device does not open: its caller names the device.
  TOpenResult OpenDevice(const TDeviceOpenRecord& record, int channel, bool mayStart = true);
  // A DVD volume into a channel (OpenDvdSource): `path` a file of the
  // volume (its extension code one of the DVD kinds'), the volume's folder
  // (code 1, Open DVD's) or empty (the drive). A volume that does not open
  // is told here ("Cannot open DVD media source": explained).
  TOpenResult OpenDvd(const std::string& path, std::int32_t extCode, int channel);
  // Open DVD's volume: the folder into channel 0, named by the volume's
  // path, its counter and place at the start, its panes shown and the
  // explorer told.
  TOpenResult OpenDvdFolder(const std::string& folder);

  // ---- pictures without a file (doc_open_pictures.cpp)
  // The 32-bit frame goes into the channel's port (upright) and becomes the
  // channel's source: records, name, panes, controller pane and explorer.
  // False, with the channel as it was, when the port could not take it.
  bool OpenPicture(int channel, ZarnTypes::TFrameBuffer& frame, const TNewPicture& picture);
  // Paste: the picture on the clipboard (or its drawing, rendered) into the
  // channel as the source "Clipboard" + the application's next clipboard
  // number. Failed when the clipboard holds no picture or the channel plays;
  // explained when the picture cannot be taken (the reason was shown).
  TOpenResult OpenClipboardPicture(int channel);
  // A page a scanner gave, into the channel as "ScanImage" + the
  // application's next scan number; explained when the engine was started
  // meanwhile or the page cannot be taken (told here).
  TOpenResult OpenScannedPage(int channel, const Scanner::TScanPicture& page);

  // Posts the main window's Start / Pause once `source` opened, when the
  // user's start-playing switch of local files (of Internet files for an
  // address) is on and its kind plays on open.
  static void StartPlayingIfAsked(const ZarnTypes::TMediaSource& source, bool address);
  // Posts the main window's Start / Pause, run once the current command is
  // done (the device and DVD opens ask for it by their own switches).
  static void PostStartPause();

  // The file loaders (the document's LoadBmpSource, LoadJpegSource, ...
  // and LoadYuvSource forward here): a still of a kind (its picture
  // through the decoder, a BMP through the program's own reader), a raw
  // YUV file's first frame in the layout of `args`. Each decodes and checks
  // everything before it touches the channel.
  bool LoadStill(const ZarnTypes::TSourceKind& kind, const ZarnTypes::TOpenSourceArgs& args);
  bool LoadYuv(const ZarnTypes::TOpenSourceArgs& args);
  // The session loaders (doc_open_sessions.cpp; the document's
  // LoadMngSource and LoadDShowSource forward here, and a seek while
  // stopped re-opens through them): an MNG animation's first frame, or with
  // `reopen` the frame at the position the channel's reader keeps; a source
  // the media graph reads (a file, or with `options` a capture device or a
  // DVD volume), re-opened in place with `options.reopen`. A source without
  // a picture shows a placeholder that says what it is. A failed open
  // leaves the channel and the reader's position as they were.
  bool LoadMng(const ZarnTypes::TOpenSourceArgs& args, bool reopen);
  bool LoadMediaGraph(const ZarnTypes::TOpenSourceArgs& args, const ZarnTypes::TDShowOpenOptions& options);
  // The steps every loader ends with: the picture into the channel's port,
  // shown upright (false, with the port's picture and orientation as they
  // were, when the port could not take it), and the channel's records and
  // reader description filled for what was opened.
  bool PutFrameInPort(int channel, ZarnTypes::TFrameBuffer& frame);
  void FillOpenedSource(const ZarnTypes::TOpenSourceArgs& args, ZarnTypes::TStreamType type,
                        std::int32_t width, std::int32_t height, ZarnTypes::TPixelFormat framePixelFormat,
                        bool read, bool picture);

  // Decodes the file of one request synchronously with the decoder its
  // format's kind names (doc_open_decode.cpp); the outcome is the request's
  // success flag. A format of no kind, or a kind without a decoder, fails
  // the request. A raw YUV request's planes are this part's until the next
  // one; every other picture goes into the request's own frame. A server's
  // file is waited for with the windows served (IOpenAddressContext), and
  // what the media graph said of a request it could not open goes to the
  // open that runs.
  void Decode(ZarnTypes::TMediaRequest& request);

  // What the media graph said of the request it could not open: kept by
  // the innermost open of this document that runs (dropped when none does).
  void NoteDecoderReason(const std::string& reason);

  // The one report of a failed open: "Can not open file" with the path, or
  // "Cannot open URL" with the address the user gave (`url`, without its
  // password), and the reason on the lines after it (for a file that no
  // reader tried, what is wrong with the path). Nothing for an open that
  // was done or explained itself.
  static void ShowFailure(const TOpenResult& result, const std::string& url = {});
  // What is wrong with a path itself: it does not exist or cannot be read
  // (the system's reason), or it is no regular file. Empty for a readable
  // file.
  static std::string PathProblem(const std::string& path);

 private:
  bool Load(const ZarnTypes::TSourceKind& kind, std::int32_t extCode, const ZarnTypes::TOpenSourceArgs& args);
  // The loader of a kind a session reads (media-graph files, MNG
  // animations): whether the channel now shows the file. False, with
  // nothing tried, for any other kind.
  bool LoadSession(const ZarnTypes::TSourceKind& kind, const ZarnTypes::TOpenSourceArgs& args);
  bool LoadBmp(const ZarnTypes::TOpenSourceArgs& args);
  bool StillThroughDecoder(const ZarnTypes::TOpenSourceArgs& args, ZarnTypes::TStreamType type,
                           ZarnTypes::TPixelFormat framePixelFormat);

  // What each step reads of its document: every open and loader the
  // channels' records; an open that ends with a source in its channel the
  // showing; OpenFile the file context; the session loaders the sessions;
  // OpenAddress, and Decode for a server's file, the addresses; OpenDevice
  // and OpenDvd the devices.
  IOpenChannelContext& m_Channels;
  IOpenShowContext& m_Show;
  IOpenFileContext& m_File;
  IOpenSessionContext& m_Sessions;
  IOpenAddressContext& m_Addresses;
  IOpenDeviceContext& m_Devices;
  // The image holder of bitmap and raw YUV decodes: the planes a raw YUV
  // request is given live here until the next one.
  std::unique_ptr<Image::CImage> m_pImage;
  // Per channel: its address's server sends parts of a file.
  std::array<bool, 4> m_bAddressSeeks{};
  std::array<std::string, 5> m_UrlHistory;
  bool m_bAddressOpenEnded = false;
  // The opens of this document that run, innermost last.
  std::vector<TOpenCapture*> m_Running;
};

// The wait cursor for the length of an open (only where there is a screen).
class TOpenWaitCursor {
 public:
  TOpenWaitCursor();
  ~TOpenWaitCursor();
  TOpenWaitCursor(const TOpenWaitCursor&) = delete;
  TOpenWaitCursor& operator=(const TOpenWaitCursor&) = delete;

 private:
  bool m_bSet = false;
};

// Runs an open's work on a worker while the calling (UI) thread serves the
// windows: the message boxes the worker shows go to the open the calling
// thread runs (when it runs one), and come back to that thread once the
// work is joined. Joined at the latest when it goes.
class TOpenWorker {
 public:
  explicit TOpenWorker(std::function<void()> work);
  ~TOpenWorker();
  TOpenWorker(const TOpenWorker&) = delete;
  TOpenWorker& operator=(const TOpenWorker&) = delete;
  void Join();

 private:
  TOpenCapture* m_pCapture = nullptr;
  std::thread::id m_Owner;
  std::thread m_Thread;
};

}  // namespace ZarnDoc
