#pragma once
// The media document: four channels (index 0..3, shown as 1..4), each with
// its source and format records, its video port and the video pane that
// shows it; the processing engine; and every per-document setting the option
// pages edit. The document lives on the UI thread inside its child frame
// (CChildFrameSplitter), which owns it.
//
// The document is the face its commands and handlers are reached by; its
// state and work live in parts with their own headers:
//   document/doc_settings.h   the settings blocks and the option-page
//                             exchange records (this header only names them)
//   document/doc_recording.h  recording: the recorders, their writer and
//                             numbers, reached through a narrow context
//   document/doc_dvd.h        DVD control: the DVD requests and commands,
//                             the navigation channels and the pane places
//                             of the DVD sessions, through a narrow context
//   document/doc_open.h       opening sources: the result of an open, the
//                             file open by kind, addresses with their
//                             history, devices, DVD volumes, pasted and
//                             scanned pictures, what the readers said and
//                             the report of a failure, through a narrow
//                             context
//
// Registration with the shell: the application's document template creates
// a media document with its window through CreateMediaDocumentFrame
// (document/child_frame.h), and MediaDocumentTemplate() gives the template
// to register at start-up.

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "document/dialog_runners.h"
#include "document/doc_channels.h"
#include "document/pane_messages.h"
#include "document/video_port.h"
#include "document/zarn.h"
#include "document/zarn_doc_engine.h"
#include "document/zoom.h"
#include "media/dib.h"
#include "media/frame_buffer.h"
#include "media/media_source.h"
#include "platform/qt/commands.h"
#include "platform/sync.h"
#include "shell/document_template.h"
#include "shell/explorer_request.h"

namespace ChildFrameSplitter {
class CChildFrameSplitter;
}
namespace ZarnView {
class CZarnView;
}
namespace ZarnControllerView {
class CZarnControllerView;
}
class QDialog;
namespace Scanner {
class CWiaAcquirer;
class IScannerUi;
}  // namespace Scanner
namespace SaveImage {
class CSaveImage;
}
namespace DVGraph {
struct TDeviceFindings;
}
namespace OOVStreamBuffer {
class COOVStreamBuffer;
}
namespace OOVFileBuilder {
class COOVFileBuilder;
}
namespace shell {
struct TAppParams;
struct TChannelParamsSet;
struct TChannelNaming;
struct TProgCfg;
struct TCaptureCfg;
}  // namespace shell

namespace ZarnTypes {

// The option-page exchange records the document's handlers take, and its
// settings records (document/doc_settings.h defines them).
struct TNavigateExchange;
struct TDirectShowExchange;
struct TOovSettingsExchange;
struct TH264SettingsExchange;
struct TDocStrings3Exchange;
struct TDvdExchange;
struct TFilesOfTypeExchange;
struct TFileSortingExchange;
struct TMediaDocumentExchange;
struct TPictInPictExchange;
struct TReadStreamExchange;
struct TReferenceFramesExchange;
struct TSaveStreamExchange;
struct TSaveImageExchange;
struct TTransform2DExchange;
struct TVideoExchange;
struct TVideoPaneExchange;
struct TVideoPaneSettings;
struct TPictInPict;
struct TYuvOpenSettings;

// What a file is opened into a channel with.
struct TOpenSourceArgs {
  std::string path;
  std::int32_t channel = 0;  // 0..3
  std::int32_t format = 0;   // TFileFormat; 0: derived from the extension
  std::int32_t unused = 0;
  std::int32_t width = 0;   // raw YUV only
  std::int32_t height = 0;  // raw YUV only
  bool sequence = false;    // raw YUV only: kept as the source's read flag
};

// Options of a media-graph open (all zero for files).
struct TDShowOpenOptions {
  bool reopen = false;     // re-opened in place: the session resumes at the reader's position
  bool configure = false;  // show the device's property page first
  std::int32_t deviceCategory = 0;
  std::int32_t deviceKind = 0;
  std::int32_t extensionTag = 0;  // MEDIA_REQ_DEVICE_CONFIG or MEDIA_REQ_DVD
  std::int32_t value = 0;
  TExtensionRecord extension;  // the record named by extensionTag
};

}  // namespace ZarnTypes

namespace OpenDevice {
class COpenDevice;
}  // namespace OpenDevice

namespace DocManagerEx {
class CDocManagerEx;
}

namespace ZarnDoc {

struct TDocSettings;
struct TDocDevices;
class CDocRecording;
class IRecordingContext;
class CDocDvd;
class IDvdContext;
class CDocOpen;
class IOpenChannelContext;
struct TOpenResult;
struct TDeviceOpenRecord;

// The document's callback object, handed to the media-graph requests.
class CCallbackZarnDoc : public CallbackBase::CCallbackBase {
 public:
  explicit CCallbackZarnDoc(CZarnDoc* document) : m_pDocument(document) {}
  BOOL Callback1(std::int32_t a, std::int32_t b, std::int32_t c) override;
  BOOL Callback2(std::int32_t, std::int32_t, std::int32_t) override { return TRUE_; }
  BOOL Callback3(std::int32_t, std::int32_t, std::int32_t) override { return TRUE_; }
  CZarnDoc* Document() const { return m_pDocument; }

 private:
  CZarnDoc* m_pDocument;
};

class CZarnDoc : public QObject, public shell::IMediaDocument {
  Q_OBJECT
 public:
  // `dialogs`: how the document's commands run their dialogs (empty
  // runners: the program's own dialogs).
  explicit CZarnDoc(TDialogRunners dialogs = {});
  ~CZarnDoc() override;
  CZarnDoc(const CZarnDoc&) = delete;
  CZarnDoc& operator=(const CZarnDoc&) = delete;

  // The dialog runners the document was made with; tests may change them.
  TDialogRunners& Dialogs() { return m_Dialogs; }

  // The document's settings blocks (document/doc_settings.h): what the
  // option pages, the "Open to" dialog and the save prompt keep.
  TDocSettings& Settings() { return *m_pSettings; }
  const TDocSettings& Settings() const { return *m_pSettings; }

  // ---- shell::IMediaDocument
  int Number() const override { return m_nDocNumber; }
  std::string Title() const override { return m_strTitle; }
  bool SaveModified() override;
  bool OnOpenDocument(const std::string& path) override;
  void StartPlaying() override;
  bool IsPlaying() const override { return m_Engine.IsRunning(); }
  bool OnCmdMsg(UINT id, platform::qt::TCmdCode code, platform::qt::TCmdUI* ui) override;

  // ---- identity and title
  const std::string& DocName() const { return m_strDocName; }
  std::int32_t Serial() const { return m_nDocSerial; }
  // Sets the title shown in the frame's tab; with a pending title the
  // composed title is taken instead of `title`.
  void SetTitle(const std::string& title);
  // Composes the title from the name and the channels' sources.
  void BuildTitle();
  // Stores the display form of a channel's path and re-titles.
  bool SetSourceDisplayName(const std::string& path, int channel);
  // A sequence's channel is named by the file its shown frame came from
  // (the start file names it until then); re-titles when that changed.
  void NameShownFile(int channel);
  static std::string ShortenUrlForDisplay(const std::string& url);

  // ---- windows
  // Links the frame and its views: each view is identified (the panes learn
  // their index), the ports get their first pictures, and the frame is
  // asked for the primary-only layout. Called once the frame stands.
  void SetUpViews(ChildFrameSplitter::CChildFrameSplitter* frame,
                  ZarnControllerView::CZarnControllerView* controller,
                  const std::array<ZarnView::CZarnView*, ZarnTypes::kPaneCount>& panes);
  ChildFrameSplitter::CChildFrameSplitter* ChildFrame() const;
  ZarnControllerView::CZarnControllerView* ControllerView() const;
  ZarnView::CZarnView* PaneView(int pane) const;
  // Every view of the document: the controller pane, then panes 0..3.
  std::vector<platform::qt::ICommandTarget*> Views() const;
  // Offers a command to every view except `sender`; true once one handled it.
  bool RouteCmdToViews(platform::qt::ICommandTarget* sender, UINT id, platform::qt::TCmdCode code,
                       platform::qt::TCmdUI* ui);

  // ---- pane layout
  void SetPaneChannels(const ZarnTypes::TPaneLayoutExchange& block);
  // Repaints the panes that show a channel (rescaled when its picture's size
  // changed) and those whose picture-in-picture inset shows it.
  void RefreshChannelPanes(int channel, bool sizeChanged);
  // The picture the panes of a channel paint. While a session plays: the
  // picture the channel showed when its panes were last asked to repaint,
  // which the counter names (ShownFrame), even when the engine has shown
  // the next one by the time they paint; otherwise, or when the picture on
  // show is of no numbered frame (an open, a turn), the picture on show.
  VideoPort::TPicture PanePicture(int channel, std::uint64_t& generation) const;

  // ---- zoom and orientation
  bool SetZoomMode(std::int32_t mode);
  bool GetPaneZoomFactor(int pane, float& factor) const;
  void ZoomStep(bool up);
  bool RunCustomZoomDialog();
  void ExchangeZoomSettings(ZarnTypes::TZoomExchange& block);
  int TransformPane(int port, std::int32_t orientation, bool absolute);
  void RescaleAllPanes();

  // ---- playing (zarn_doc_play.cpp)
  // Walks each navigating channel's folder to its first (1), last (2),
  // previous (3) or next (4) file and opens it; false when the user ended
  // the walk at a file that could not be opened.
  bool NavigateSourceList(std::int32_t direction);
  // Runs the Channel Selector in a mode (TNavigateMode) over the controller
  // pane; true when it was accepted.
  bool RunChannelSelector(std::int32_t mode);
  // Settings exchanges of the Channel Selector, the reference-frames page
  // and the video page.
  void ExchangeChannelSelection(ZarnTypes::TNavigateExchange& block);
  void ExchangeReferenceFrames(ZarnTypes::TReferenceFramesExchange& block);
  void ExchangeVideoSettings(ZarnTypes::TVideoExchange& block);

  // ---- option exchanges and sheets (zarn_doc_options.cpp)
  // The shared category message by topic (TOptsTopic): 1 when the topic
  // is handled here (answered or not), 0 otherwise.
  platform::qt::LRESULT OnOptsCategory(platform::qt::WPARAM topic, platform::qt::LPARAM block);
  void ExchangeMediaDocumentSettings(ZarnTypes::TMediaDocumentExchange& block);
  void ExchangeOovSettings(ZarnTypes::TOovSettingsExchange& block);
  void ExchangeH264Settings(ZarnTypes::TH264SettingsExchange& block);
  void ExchangeThirdGroupSettings(ZarnTypes::TDocStrings3Exchange& block);
  // The "Files of Type" and "File sorting" pages: each channel reader's
  // file-type and sort mode, also kept as the channel's saved choice; taken
  // at any time. A mode the readers do not know becomes their default.
  void ExchangeFilesOfType(ZarnTypes::TFilesOfTypeExchange& block);
  void ExchangeFileSorting(ZarnTypes::TFileSortingExchange& block);
  // The "Read stream" page: per channel the configuration file, the
  // reader's frame range and audio attachment, and the frame cache size; a
  // write is refused while the engine runs.
  void ExchangeReadStreamSettings(ZarnTypes::TReadStreamExchange& block);
  // The "Graph" page (zarn_doc_graph.cpp): per channel which parts of its
  // media graph have a settings dialog or an information text; op 4 opens
  // one, answered only when it was shown.
  void ExchangeDirectShowSettings(ZarnTypes::TDirectShowExchange& block);
  // The Video Pane page (zarn_doc_video_pane.cpp): the four channels'
  // video-pane records, read and written also while playing.
  void ExchangeVideoPaneSettings(ZarnTypes::TVideoPaneExchange& block);
  // The Picture In Picture page (zarn_doc_video_pane.cpp): the four panes'
  // inset records whole, read and written also while playing.
  void ExchangePipSettings(ZarnTypes::TPictInPictExchange& block);
  // The "Save stream" and "Capture image" pages (zarn_doc_save_opts.cpp):
  // every setting of the four recorders and capture writers with the
  // channels' record flags and the recording switch; a write is refused
  // while the engine runs.
  void ExchangeSaveStreamSettings(ZarnTypes::TSaveStreamExchange& block);
  void ExchangeSaveImageSettings(ZarnTypes::TSaveImageExchange& block);
  // The Transform 2D page (zarn_doc_video_pane.cpp): read gives each
  // channel's picture flag and orientation; apply turns every flagged
  // channel to the block's code, also while playing.
  void ExchangeTransform2D(ZarnTypes::TTransform2DExchange& block);
  // View / Rotate and Reflect "Custom...": the Transform 2D sheet.
  void RunTransformSheet();
  // Tools "Options..." (the list sheet) or "More Options..." (the tree),
  // read-only while the engine runs; the sheet's result.
  int RunOptionsSheet(bool tree);
  // Lives around the modal loop of every sheet or dialog of the document: a
  // close asked for while one is up (the close waiter's timer fires inside
  // that loop) waits until the last has ended, since their pages and
  // controls read the document through pointers.
  class TModalScope {
   public:
    explicit TModalScope(CZarnDoc* doc);
    ~TModalScope();
    TModalScope(const TModalScope&) = delete;
    TModalScope& operator=(const TModalScope&) = delete;

   private:
    QPointer<CZarnDoc> m_pDoc;
  };
  // A sheet or dialog of the document is up.
  bool ModalUp() const { return m_nSheetsUp > 0; }
  int m_nSheetsUp = 0;
  bool m_bCloseAfterSheet = false;
  // What the controller pane shows and sets.
  std::int32_t ShownFrame(int channel) const;
  // A media file's frame period and duration in milliseconds, as its open
  // found them (0 when the file did not tell).
  double ChannelFramePeriodMs(int channel) const;
  double ChannelDurationMs(int channel) const;
  // The frame period in 100-ns units, 0 where it is not known.
  std::int64_t ChannelFramePeriod(int channel) const;
  bool ChannelStreaming(int channel) const;
  void SetPlaySpeed(std::int32_t speed);
  // The reader of a channel 0..3 (the controller pane's device exchange).
  ReadStream::CReadStream& ChannelReader(int channel);

  // ---- position and volume of media channels (zarn_doc_media.cpp)
  // Seeks a channel's media file or animation to position / maximum of its
  // duration: while the engine plays, the channel's session seeks; otherwise
  // the source is re-opened in place and shows the picture there. False,
  // with nothing changed, for a channel that has no position and, with
  // nothing playing, for the very end (position = maximum), which the media
  // graph does not seek to. A seek the engine's session cannot take because
  // it is ending (stopped, or every reading is over and every frame shown)
  // is kept and carried out as soon as it has ended (CarryOutHeldSeeks).
  bool SeekChannel(int channel, std::int32_t position, std::int32_t maximum);
  // The seeks kept while the session ended, each on the file it was made on
  // (the engine's session has ended).
  void CarryOutHeldSeeks();
  // Sets a media channel's volume to level / maximum (kept by its reader and
  // applied to a playing session); false for a channel without sound.
  bool SetChannelVolume(int channel, std::int32_t level, std::int32_t maximum);

  // ---- opening files into channels (zarn_doc_open.cpp)
  // "Open File To": asks for a file and opens it into the first channel
  // without a source (the primary one when all are taken).
  void OnFileOpenTo();
  // "Open File To" through the document manager's prompt.
  void OpenFileToThroughManager(DocManagerEx::CDocManagerEx& manager);
  // Opens a file into a channel with the remembered raw-YUV settings; on
  // success the frame shows the channel's panes and the controller pane is
  // refreshed. Failures are not reported here (CDocOpen::OpenSource and
  // OpenFile return the reason).
  bool OpenSource(const std::string& path, int channel);
  bool OpenSourceInChannel(const ZarnTypes::TOpenSourceArgs& args);
  // The opening part: the opens that return their result and reason.
  CDocOpen& Open() { return *m_pOpen; }
  // shell::IMediaDocument: OpenSource, reporting a file that cannot be opened.
  bool OpenInChannel(const std::string& path, int channel) override;
  // The loaders of each kind; each forwards to the opening part's (a seek
  // while stopped re-opens an MNG animation or a media-graph source in
  // place through LoadMngSource and LoadDShowSource).
  bool LoadBmpSource(const ZarnTypes::TOpenSourceArgs& args);
  bool LoadYuvSource(const ZarnTypes::TOpenSourceArgs& args);
  bool LoadJpegSource(const ZarnTypes::TOpenSourceArgs& args);
  bool LoadJpeg2000Source(const ZarnTypes::TOpenSourceArgs& args);
  bool LoadPngSource(const ZarnTypes::TOpenSourceArgs& args);
  bool LoadGifSource(const ZarnTypes::TOpenSourceArgs& args);
  bool LoadTiffSource(const ZarnTypes::TOpenSourceArgs& args);
  bool LoadMngSource(const ZarnTypes::TOpenSourceArgs& args, bool reopen);
  bool LoadDShowSource(const ZarnTypes::TOpenSourceArgs& args, const ZarnTypes::TDShowOpenOptions& options);
  bool OpenDvdSource(const std::string& path, std::int32_t extCode, int channel);
  // The one report of a failed open: "Can not open file" with what was
  // wrong with the path, or "Cannot open URL" with the address the user
  // gave (`url`, whose file `path` is); none when the open explained itself.
  static void ShowOpenFailure(const std::string& path, const std::string& url = {});
  // The report of an open's result: nothing when it was done or explained
  // itself, else the message above with the open's reason.
  static void ShowOpenFailure(const TOpenResult& result, const std::string& url = {});
  // Recounts the channels whose source is open.
  int CountOpenChannels();

  // ---- life and application defaults (zarn_doc_life.cpp)
  // Links the document to the application's records and copies the start
  // file values and the saved defaults; run once the views are linked.
  bool SetUpDocument();
  void ApplyStartParameters(const shell::TAppParams& params, const shell::TChannelParamsSet& set);
  void ApplySavedDefaults(const shell::TProgCfg& cfg, const std::array<shell::TChannelNaming, 4>& sequence,
                          const std::array<shell::TChannelNaming, 4>& images);
  // Writes the per-channel defaults back; bytes of the blocks that carry no
  // field keep what they held.
  void StoreSavedDefaults(shell::TProgCfg& cfg, std::array<shell::TChannelNaming, 4>& sequence,
                          std::array<shell::TChannelNaming, 4>& images) const;
  void CopyNamingPaths(const shell::TAppParams& params);
  // False while the engine plays.
  bool CanCloseFrame() const;
  // The document goes: the explorer forgets it and its defaults are stored.
  void OnCloseDocument();
  // "Close": closes the window, or stops the engine and closes once it has.
  void OnFileClose();
  bool CloseWaiting() const;
  // How often and how many times a close looks at the engine (20 ms, 250).
  void SetCloseWait(int intervalMs, int tries);

  // ---- comparison and document tools (zarn_doc_tools.cpp)
  // PSNR of channel 1 against channel 2, reported in a message box; returns
  // the outcome code (0 value, 1 identical, 2 sizes differ, 3 failed).
  int OnToolsPsnr();
  void TogglePip(int pane);
  void OnViewRefresh();
  // The options sheet of a document command (PIP options, properties, files
  // of type, sort by), owned by the controller pane; nothing while the
  // program has no page of the command's category.
  void RunDocumentSheet(UINT id);
  // The project file of "Save Project...": an XML declaration.
  static void WriteProjectXml(std::ostream& out);
  // "Close From...": closes the channels the user picks.
  void OnFileCloseFrom();
  // Closes one channel's source: records reset, picture back to 1 x 1.
  void CloseChannel(int channel);

  // ---- panes (zarn_doc_view.cpp)
  // Paste: the picture on the clipboard becomes the picture of the channel
  // a pane shows, as the source "Clipboard" + the application's next
  // clipboard number. False, with the channel as it was, when the clipboard
  // holds no picture, the channel plays or the picture cannot be taken.
  bool PasteFromClipboard(int pane);

  // ---- saving and capturing pictures (zarn_doc_save.cpp)
  // The picture in the format with the document's encoder settings.
  bool SaveImageByFormat(const std::string& path, std::int32_t format, const Dib::TDibSection& bitmap) const;
  // Save and Save As: a copy of a channel's picture, channel and format
  // chosen in the save prompt; nothing else of the document changes.
  void OnFileSaveCopy();
  // The prompt's answers taken back and the chosen channel's picture saved;
  // "Can not save image to file\n%s" on failure.
  bool OnSaveDocument(const std::string& path);
  // Save, Save As and Copy have something to work on: a channel has a source.
  bool CanSaveCopy() const;
  // Capture Image: each channel with a source and a capture switch set puts
  // its picture on the clipboard ("Send copy to Clipboard") and writes the
  // next numbered file ("Save copy to file"); the first failure stops with
  // "Can not capture image from the channel %d".
  void OnCaptureImage();
  // "Get" and the file of Capture Image: the channel's picture as its
  // writer's next numbered file (while playing, the shown frame's number).
  bool CaptureChannelImage(int channel);
  // "Save": the picture of channel 3 (writer 0) or 4 (writer 1) as file
  // `number` of that writer; with `composite` the pane's picture-in-picture
  // composite instead.
  bool SaveReferenceImage(int writer, std::int32_t number, bool composite);
  // The "Save" button of channel 2 or 3 (0-based): numbers it and saves.
  bool OnSaveReference(int channel);
  // The picture-in-picture composite of pane record `index` into a picture
  // the caller owns: main picture the channel `index` (0 or 1) with
  // `ownChannel`, else the channel pane `index` shows.
  bool BuildPipComposite(int index, bool ownChannel, Dib::TDibSection& composite) const;
  // Packed 24-bit rows (3 x width bytes each, bottom row first) as a BMP
  // file with rows padded to 4 bytes.
  bool WriteRgb24AsBmp(const std::uint8_t* bits, int width, int height, const std::string& path);
  // A decoded frame as "%06d.bmp" (the frame number) in the decoder folder.
  bool WriteDecodedFrameBmp(const std::uint8_t* bits, int width, int height, std::int32_t frameNumber);
  std::string DecodedFramePath(std::int32_t frameNumber) const;
  // The engine's owner: the engine's notices reach the document through it.
  Zarn::IEngineOwner& EngineOwner() { return *m_pEngineLink; }
  // The engine showed a decoded layer frame (pacing thread).
  void OnDecodedFrameShown(std::int32_t frameNumber, const std::uint8_t* yuv420, std::int32_t width,
                           std::int32_t height);
  // Channel 0's picture as a 24-bit BMP file.
  bool SavePrimaryPictureAsBmp(const std::string& path);
  // The capture writers from the saved settings (m_CaptureCfg, m_ImgNaming),
  // and their values back into records of that form (counter included).
  void LoadImageSavers();
  void StoreImageSavers(std::array<shell::TCaptureCfg, 4>& capture,
                        std::array<shell::TChannelNaming, 4>& images) const;
  // The capture writer of a channel 0..3 (kept with the settings blocks).
  SaveImage::CSaveImage& ImageSaver(int channel);
  const SaveImage::CSaveImage& ImageSaver(int channel) const;

  // ---- recording (zarn_doc_record.cpp; the work in document/doc_recording.h)
  // "Start / Stop recording": switches the document's recording and each
  // selected channel's recorder on (opened first, then the switch) or off
  // (paused; the files stay open until the session ends).
  void OnCaptureRecord();
  // One channel's part of the command (CDocRecording::SetChannelRecording).
  void SetChannelRecording(bool on, int channel);
  // The shown picture of the channel as frame `frameNumber` of its
  // recording (pacing thread).
  bool WriteRecordedFrame(int channel, std::int32_t frameNumber);
  // The recording part: the recorders, their writer and their numbers.
  CDocRecording& Recording() { return *m_pRecording; }
  const CDocRecording& Recording() const { return *m_pRecording; }

  // ---- the explorer pane
  // Describes the document or runs an action the explorer pane asks for.
  // False, with the request unanswered, for a request without its info
  // block, an unknown operation or an action the document does not take.
  bool OnExplorerRequest(ZarnTypes::TExplorerRequest& request) override;

  // ---- notices to the main frame
  void NotifyExplorer(std::int32_t code);
  void NotifyTabGroups();
  void NotifyOpenButton(std::int32_t commandId);

  // A channel's switches that the engine owns and its threads read live:
  // the play selection (bPlayEnable, taken when a session starts), the
  // replay selection and direction (bReplayEnable, bReverseReplay, read
  // while replaying), the record switch (bRecordChannel) and whether the
  // channel plays a media-graph or MNG source (bChannelStreaming, set by its
  // process; the loaders clear it when a channel opens). The document keeps
  // no copy: what the commands and pages set is what the engine reads.
  Zarn::TEngineChannel& EngineChannel(int channel) { return m_Engine.Channel(channel); }
  const Zarn::TEngineChannel& EngineChannel(int channel) const { return m_Engine.Channel(channel); }
  // The recording switch ("Start / Stop recording", m_bRecording) is the
  // engine's too, read live by its threads; the document keeps no copy.
  std::atomic<bool>& RecordingSwitch() { return m_Engine.m_bRecording; }
  const std::atomic<bool>& RecordingSwitch() const { return m_Engine.m_bRecording; }

  // ---- data model (members the engine, panes and option exchanges read)

  // The settings blocks, held through a pointer so that this header only
  // names their records.
  std::unique_ptr<TDocSettings> m_pSettings;

  // Identity.
  std::int32_t m_nDocKind = 1;
  std::int32_t m_nDocNumber = 0;
  std::int32_t m_nDocSerial = 0;
  std::string m_strDocName;
  std::string m_strDocTitle;
  bool m_bTitlePending = false;
  bool m_bSetUpDone = false;

  // The engine.
  // Linked to the document by m_pEngineLink (document/zarn_doc_engine.cpp).
  Zarn::CZarn m_Engine;

  // Video ports and the frames delivered into them.
  VideoPortHub::CVideoPortHub m_VideoPortHub;
  std::int32_t m_nPaneChannel[ZarnTypes::kPaneCount] = {0, 1, 2, 3};
  // Work pictures: [0] holds the print snapshot.
  VideoPort::TPicture m_WorkBitmap[2];

  // The info line's text. The engine owns it; this reads it from there.
  class TStatusText {
   public:
    explicit TStatusText(const Zarn::CZarn& engine) : m_Engine(engine) {}
    operator std::string() const { return m_Engine.StatusText(); }

   private:
    const Zarn::CZarn& m_Engine;
  };
  TStatusText m_strStatus{m_Engine};
  std::uint8_t m_bVideoInfo[2] = {};

  // Decoder start settings (start parameter keys).
  bool ch_bEnableDecoderOOV = false;
  std::string ch_sSysDirOOV, ch_sIniFileOOV, ch_sSrcDirOOV, ch_sOOVSFileIn, ch_sOOVSFileOut;
  bool ch_bEnableVideoOOV = true;
  bool ch_bEnableFtpSource = false;
  bool ch_bEnableDecoderH264 = false;
  std::string ch_sSysDirH264, ch_sIniFileH264, ch_sSrcFileH264;
  bool ch_bEnableVideoH264 = true;
  bool ch_bEnableSaveDecodedFramesYUV = false;
  bool ch_bEnableSaveDecodedFramesBmp = false;
  bool ch_bEnableProcess[4] = {true, true, false, false};
  bool ch_bEnableClientProcess[4] = {false, false, false, false};

  // Zoom.
  bool m_bSameZoomFactor = true;
  bool ch_bEnable2XImage = false;
  std::int32_t m_nPrevZoomMode = ZarnTypes::kDefaultZoomMode;
  std::int32_t m_nZoomMode = ZarnTypes::kDefaultZoomMode;
  float m_fZoomFactor[ZarnTypes::kPaneCount] = {1.0f, 1.0f, 1.0f, 1.0f};
  bool m_bHasPicture[ZarnTypes::kChannelCount] = {};

  // Channels.
  std::int32_t m_nOpenCount = 0;
  ZarnTypes::TMediaSource m_Source[ZarnTypes::kChannelCount];
  // Per channel, the picture its panes were last asked to repaint while a
  // session plays, with the number of its frame (PanePicture).
  struct TPanePicture {
    VideoPort::TPicture picture;
    std::uint64_t generation = 0;
    std::int32_t frameNumber = -1;
  };
  TPanePicture m_PanePicture[ZarnTypes::kChannelCount];
  // From a session's start until the window hears of its end: the panes
  // paint their pane pictures (the engine stops before the window knows).
  bool m_bPanesFollowSession = false;
  // The pane picture while it stands for the channel (see PanePicture).
  const TPanePicture* CurrentPanePicture(int channel) const;
  // A seek made while the session ended, per channel (SeekChannel).
  struct THeldSeek {
    bool bHeld = false;
    std::int32_t nPosition = 0;
    std::int32_t nMaximum = 0;
    std::string sPath;
  };
  THeldSeek m_HeldSeek[ZarnTypes::kChannelCount];
  ZarnTypes::TStreamFormat m_Format[ZarnTypes::kChannelCount];
  bool m_bNavigate[4] = {true, false, false, false};

  bool ch_bEnableDecoderMpeg2 = true;

  // Recording.
  // The recording part and what it reads of the document (made together
  // by MakeRecording; the context first, so that it outlives the part).
  std::unique_ptr<IRecordingContext> m_pRecordingContext;
  std::unique_ptr<CDocRecording> m_pRecording;
  std::unique_ptr<CDocRecording> MakeRecording();
  // The DVD control part and what it reads of the document (made together
  // by MakeDvd; the context first, so that it outlives the part).
  std::unique_ptr<IDvdContext> m_pDvdContext;
  std::unique_ptr<CDocDvd> m_pDvd;
  std::unique_ptr<CDocDvd> MakeDvd();
  // The opening part and what it reads of the document: one object serves
  // every context of the part (made together by MakeOpen; the contexts
  // first, so that they outlive the part).
  std::unique_ptr<IOpenChannelContext> m_pOpenContext;
  std::unique_ptr<CDocOpen> m_pOpen;
  std::unique_ptr<CDocOpen> MakeOpen();

  // Timing.
  std::int32_t ch_nDecoderCtrlPeriod = 33;
  std::int32_t ch_nDecoderRequestToStopPeriod = 2000;
  std::int32_t ch_nDecoderVideoOutPeriod = 33;
  std::int32_t ch_nDecoderVideoOutDelay = 1000;
  std::int32_t m_nSyncMode = 1;

  // Network role.
  std::int32_t ch_nDecoderID = 0;
  bool ch_bIsServerDecoder = false;
  bool ch_bIsClientDecoder = false;
  bool ch_bEnableSocketServClient = true;
  std::string ch_sIPAddressServer;
  std::string ch_sNetworkID_Server;
  std::array<std::string, 8> ch_sNetworkID_Client;
  std::array<std::string, 8> ch_sClientDir_Inp;
  std::array<std::string, 8> ch_sClientDir_Out;
  std::array<std::string, 8> ch_sIniFileH264_Client;
  std::array<std::string, 8> ch_sServer_ClientDir;

  // The application's records (set by the document set-up).
  shell::TAppParams* m_pAppParams = nullptr;
  shell::TChannelParamsSet* m_pParamsSet = nullptr;

  // FTP input settings.
  std::string m_strFtpSite, m_strFtpUser, m_strFtpPassword, m_strFtpFile;
  std::string ch_sFtpSiteAddr, ch_sFtpUserName, ch_sFtpPassword, ch_sRemoteFile, ch_sLocalFile;
  std::int32_t ch_nDelayFtpBuffer = 0;

  // What each channel's capture device reported of itself (its kind and
  // which of its parts it has), as the device's session found it.
  DVGraph::TDeviceFindings& DeviceFindings(int channel);
  const DVGraph::TDeviceFindings& DeviceFindings(int channel) const;

  // Frames the decoded-picture buffer is asked to hold (ch_nFramesCount_RQ).
  std::int32_t ch_nFramesCount_RQ = 600;

  CCallbackZarnDoc m_Callback{this};

  // ---- the scanner (zarn_doc_scanner.cpp; the page is opened by the
  // opening part)
  // "From Scanner or Camera...": a page from a scanner into the primary or
  // the assistant channel, as "ScanImage" + the application's next scan
  // number. Refused before any dialog while the engine plays; a failed or
  // cancelled acquisition leaves the channel as it was.
  void AcquireFromScanner();
  void RegisterScannerCommands();
  // The program's one acquirer (its worker serves every document).
  static Scanner::CWiaAcquirer& ScannerAcquirer();
  // OOV stream input: the stream buffer (its default header sizes the
  // decoder layer; the FTP input keeps the header it received) and the file
  // builder.
  std::unique_ptr<OOVStreamBuffer::COOVStreamBuffer> m_StreamBuffer;
  std::unique_ptr<OOVFileBuilder::COOVFileBuilder> m_FileBuilder;
  // ---- addresses as sources (zarn_doc_url.cpp)
  // "URL Media Source...": the Open URL dialog, then the address opened
  // into the chosen document and channel ("Cannot open URL" on failure).
  void OnFileOpenUrl();
  // Opens a file of an FTP, gopher, HTTP or HTTPS server into a channel of
  // this document; false, with the channel as it was, when it cannot.
  bool OpenUrlSource(const std::string& url, int channel);
  // The same open with its result: the reason of a refusal, or explained
  // when the user ended it.
  TOpenResult OpenUrl(const std::string& url, int channel);
  // A new document's open of an address (from OnOpenDocument): reported
  // with "Cannot open URL" when it fails.
  bool OpenUrlInNewDocument(const std::string& url, int channel);
  // Whether a channel's source can seek: not a file of a gopher server, nor
  // one of an HTTP server that sends only whole files (true for any other).
  bool UrlSourceSeeks(int channel) const;
  // The network part of an open of `url` (`open`, on a worker) while this
  // thread serves the windows: they go on painting, and a box naming the
  // address offers Cancel once the open takes a while. Cancel, closing the
  // box or a close of the document raise `stop` (and call `onCancel`),
  // which the open ends on. What `open` returned; false when cancelled
  // (the opening part's AddressOpenEnded tells it then).
  bool RunUrlOpen(const std::string& url, std::atomic<bool>& stop, const std::function<bool()>& open,
                  const std::function<void()>& onCancel = {});
  // ---- capture devices (zarn_doc_device.cpp)
  // A device chosen in the Open Media Device dialog (document/doc_open.h).
  using TDeviceOpenRecord = ZarnDoc::TDeviceOpenRecord;
  // File > Open > Media Device...
  void OnFileOpenDevice();
  // Opens a device into a channel of this document; an audio input is
  // found again by its name when the numbers moved. When the start-playing
  // switch of the device's kind is on, playing starts after the open, unless
  // mayStart is false (an audio input attached to a device that starts it).
  bool OpenDeviceSource(const TDeviceOpenRecord& record, int channel, bool mayStart = true);
  // What a device's session found about it (on the UI thread).
  bool OnDeviceKindNotice(int channel, const DVGraph::TDeviceFindings* findings);
  void RegisterDeviceCommands();
  // A capture device that sends no picture while it plays is told on the
  // controller's info line (after CStallWatch::kStallTime, until its next
  // picture): its channels are looked at every quarter second on the UI
  // thread while the document has one open.
  void WatchLiveSources();
  // Starts that look (a device opened, or playing starts).
  void StartLiveWatch();
  QTimer* m_pLiveWatchTimer = nullptr;
  // What each channel's device found of itself, and the watches of sources
  // that send no picture (document/doc_devices.h).
  std::unique_ptr<TDocDevices> m_pDevices;
  std::string m_strStallText;  // what the info line was given, to take it back
  // Likewise for sessions whose sound output stalled beyond repair (media
  // files, addresses, DVD titles): looked at by the same watch while the
  // document plays.
  std::string m_strSoundStallText;
  // ---- DVD volumes (zarn_doc_dvd.cpp; the control in document/doc_dvd.h)
  // File > Open > DVD: a DVD folder (or the drive) into channel 0.
  void OnFileOpenDvd();
  // The entry of every DVD request of channel 0..3 (CDocDvd::OnDvdRequest).
  void OnDvdRequest(int channel, ZarnTypes::TDvdRequest& request);
  // A DVD command to the DVD navigation channel (CDocDvd::SendDvdCommand);
  // its ok flag.
  bool SendDvdCommand(std::int32_t command);
  void RegisterDvdCommands();
  // The DVD control part: which channels play a DVD, the DVD requests and
  // commands, the navigation channels and the pane places of the sessions.
  CDocDvd& Dvd() { return *m_pDvd; }
  const CDocDvd& Dvd() const { return *m_pDvd; }
  // ---- Device settings pages (zarn_doc_reconfigure.cpp)
  // Re-opens the channel's capture device with its page nPage shown first
  // over the window (the capture format; a camcorder's decoder size). While
  // the engine plays it refuses with a message (true: answered). False for
  // a channel without a capture device or a failed re-open.
  bool ReconfigureDevice(int channel, std::int32_t nPage, void* pWindow);
  // A settings page of the channel's running session: true when it showed.
  bool ShowChannelPage(int channel, std::int32_t nPage, void* pWindow);
  // ---- controlling a playing DVD (zarn_doc_dvd_control.cpp)
  // The Navigate > DVD commands and the DVD toolbar's, with their update
  // handlers.
  void RegisterDvdControlCommands();
  // The DVD pages' block (topics 10..13; CDocDvd::ExchangeDvdSettings).
  void ExchangeDvdSettings(ZarnTypes::TDvdExchange& block);
  // The attribute text of kind 9 audio, 10 video, 11 subpicture, 12 DVD
  // text, 13 all three of a playing DVD channel; without an out string it
  // is shown in the "DVD attributes" box. Whether a text was obtained.
  bool GetDvdAttributesText(std::int32_t nChannel, std::int32_t nKind, std::string* pText);
  // Capture Image of a playing DVD channel: its picture as the next
  // capture file, a BMP.
  bool CaptureDvdPicture(int channel);
  // A pane's window is gone: the DVD sessions are not answered with it, and
  // the pane places are published again once it has gone.
  void DropDvdPane(const QObject* view);

 private:
  void RegisterCommands();
  void RegisterOpenCommands();
  void RegisterLifeCommands();
  void RegisterToolCommands();
  void RegisterOptionsCommands();
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool PutFrameInPort(int channel, ZarnTypes::TFrameBuffer& frame);
  void FillOpenedSource(const ZarnTypes::TOpenSourceArgs& args, ZarnTypes::TStreamType type,
                        std::int32_t width, std::int32_t height, ZarnTypes::TPixelFormat framePixelFormat,
                        bool read, bool picture);
  void OnCloseWaitTick();
  QTimer* m_pCloseTimer = nullptr;
  int m_nCloseWaitMs = 20;
  int m_nCloseMaxTries = 250;
  int m_nCloseTries = 0;
  bool m_bClosed = false;
  void RegisterViewCommands();
  void RegisterSaveCommands();
  void RegisterPlayCommands();
  void OnZoomPreset(std::int32_t mode);
  void OnZoomFit(std::int32_t mode);
  void OnTransform(std::int32_t orientation, bool absolute);
  QObject* MainWindow() const;

  platform::qt::CCmdTarget m_Commands;
  TDialogRunners m_Dialogs;
  // Window links, null until the set-up (and again once a window is gone).
  QPointer<ChildFrameSplitter::CChildFrameSplitter> m_pChildFrame;
  QPointer<ZarnControllerView::CZarnControllerView> m_pControllerView;
  std::array<QPointer<ZarnView::CZarnView>, ZarnTypes::kPaneCount> m_pPaneView;
  std::string m_strTitle;  // the title shown in the frame's tab
  bool m_bRegistered = false;
  // The engine's owner; the last member, so that it stops and joins the
  // engine's session before anything the session uses goes.
  std::unique_ptr<CZarnDocEngineLink> m_pEngineLink = std::make_unique<CZarnDocEngineLink>(this);
};

}  // namespace ZarnDoc
