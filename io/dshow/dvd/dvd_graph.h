#pragma once
// The DVD session: plays a DVD-Video volume (a disc folder, its VIDEO_TS
// folder or the drive) in a channel. The volume is read by GStreamer's DVD
// element (rsndvdbin); its video and subpicture streams are joined by the
// subpicture overlay (dvdspu), so menus show their buttons and highlight,
// and end in the program's sample grabber and null renderer, from where the
// pictures reach the owner as a file's do; the sound goes through a volume
// to the audio output. The audio stream chosen (command 14) is held on the
// DVD element's audio selector (dvd_audio_hold.h). The volume's information
// files (titles, chapters, streams, prohibited operations) are read with
// libdvdread.
//
// Threads. Run is called by the channel's reader thread and keeps it in the
// session's bus loop until the session ends. Every call into the DVD
// element (menu commands, button moves, seeks, state changes, queries) is
// made by the session's own navigator thread, which takes them from a
// queue: a caller waits for its command at most kDvdCommandTimeout and
// never touches the graph itself. A command that does not come back in that
// time (the DVD element can loop for ever on a button whose command leads
// nowhere) answers "not carried out", marks the session failed and ends it;
// the graph and the stuck thread are then left behind, never waited for. A
// session that ends while a command runs waits for it at most that time.
// What other threads read of the session (title, chapter, time, domain,
// title length) is one snapshot, published whole.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/dshow/capture/capture_properties.h"
#include "io/dshow/dshow_util.h"
#include "io/dshow/dvd/dvd_ifo.h"
#include "io/dshow/dvd/dvd_state.h"
#include "io/media_request.h"
#include "media/dib.h"

typedef struct _GstElement GstElement;

namespace DShowVideoRenderer {
class CDShowVideoRenderer;
}

namespace DShowMgr {

// How long a caller waits for a command of the navigator thread (3 s
// unless set otherwise, for every session of the process).
std::chrono::milliseconds DvdCommandTimeout();
void SetDvdCommandTimeout(std::chrono::milliseconds timeout);
// The name of each session's navigator thread, as a debugger's thread list
// shows it (and as a test that holds GStreamer's own threads tells it from
// theirs).
inline constexpr const char* kDvdNavigatorThreadName = "tovrin-dvd-nav";
// How many graphs were left behind so far because a command was stuck in
// their DVD element when they closed (they live on with the process).
std::size_t AbandonedDvdGraphs();
// How long a grab waits for the volume's first picture.
inline constexpr std::chrono::milliseconds kDvdGrabTimeout{10000};
// A grab takes the volume's picture as a user sees it when the disc opens:
// a menu is a still, shown with its buttons' subpicture and highlight, and
// the overlay draws the still's picture again with each of them that comes
// after the still began. The grab keeps the newest picture until the
// still began, the subpicture data and the highlight sent to the overlay
// have been taken in (its redraw, if any, has passed by then), and no new
// picture came between two looks; a still without them this long after it
// began (a menu without buttons), or a title (a volume that starts with
// one) that shows no still this long after the first picture, gives the
// newest picture then; a menu's still is waited for as long as the grab
// waits.
inline constexpr std::chrono::milliseconds kDvdGrabSubpictureWait{1000};
inline constexpr std::chrono::milliseconds kDvdGrabStillWait{2000};

// The caption of the box that tells why a volume could not be played.
inline constexpr const char* kDvdRenderFailedCaption = "Failed to render DVD playback graph";
// The box shown when the platform has no DVD element or no decoder for a
// DVD's pictures.
inline constexpr const char* kNoDvdDecoder =
    "Cannot locate a DVD decoder, either software or hardware-based, on this computer.";

// Makes GStreamer ready for DVD graphs, once per process (later calls wait
// for the first and return at once): the program's own elements
// registered, the graph's plug-ins loaded, and one DVD element of no volume
// readied, so that the types of its parts exist before any graph is readied
// (the DVD element registers one of them without a guard). Every session
// calls it before it builds its graph; false when GStreamer cannot start.
bool PrepareDvdElements();

// Whether the platform can play a DVD's pictures: the DVD element, its
// subpicture overlay and a decoder of MPEG-2 video that may be picked.
bool DvdDecoderPresent();

// What the volume's streams lack on this platform, as lines of the warning
// shown before a volume plays ("* 1 out of 3 DVD-Video streams failed to
// render properly" and the kinds that fail); empty when nothing does. An
// audio format no decoder takes plays without sound.
std::string DvdRenderStatus(const TDvdVolumeInfo& info);
// The caption of that warning and its question.
inline constexpr const char* kDvdRenderWarningCaption = "Warning";
inline constexpr const char* kDvdRenderQuestion = "\n\nDo you still want to continue?";

// Keys of the pane that go to the DVD's menus.
enum TDvdKey : std::int32_t {
  DVD_KEY_ENTER = 13,
  DVD_KEY_LEFT = 37,
  DVD_KEY_UP = 38,
  DVD_KEY_RIGHT = 39,
  DVD_KEY_DOWN = 40
};

struct TDvdCore;

// How the DVD graph's sinks stand after a flush. Every branch and seek of
// the DVD element flushes the graph: the sinks lose their state, the
// pipeline goes back to PAUSED until they hold the new first picture and
// sound, then on to PLAYING. A flush that reaches the sinks while the
// pipeline is on its way to PLAYING after the flush before can be lost on
// the pipeline, and nothing moves again (the streaming threads wait on a
// sink holding its first buffer, the DVD element's queue fills, a menu's
// highlight never comes).
enum TDvdSinksLeft {
  DVD_SINKS_NONE_LEFT,
  // The pipeline is PLAYING while sinks stay PAUSED (the flush came just as
  // it ended its way to PLAYING).
  DVD_SINKS_LEFT_BY_PLAYING_PIPELINE,
  // The pipeline, on its way to PLAYING, set the other sinks PLAYING but
  // passed over one that has its first buffer: it still counts that sink
  // busy with the flush and waits for a report that came before.
  DVD_SINKS_PASSED_OVER,
  // The pipeline, on its way to PLAYING (the first preroll too) or back to
  // PAUSED after a flush on the way to PLAYING again, has every sink settled
  // PAUSED with its first buffer and still waits for word of one of them.
  DVD_SINKS_PREROLLED_UNSEEN
};

// Which of these the pipeline (meant to play) is in now; the sinks left
// PAUSED go to pLeft, each with a reference the caller drops (none unless
// the answer is one of the three). Sinks inside bins count.
TDvdSinksLeft DvdSinksLeftBehind(GstElement* pPipeline, std::vector<GstElement*>* pLeft);

// Does what a PLAYING pipeline whose sinks were left PAUSED missed: back to
// PAUSED and on to PLAYING, the running time starting anew as the flush
// meant (its first buffers are at running time 0).
void RestartDvdSinks(GstElement* pPipeline);

// Mends what DvdSinksLeftBehind found (pLeft its sinks). Left by a playing
// pipeline: RestartDvdSinks. Passed over: the sinks are set PLAYING
// themselves (the pipeline gave them the new base time on its way).
// Prerolled unseen: each sink's word that it holds its first buffer is
// given again (at running time 0, as the flush meant), and the pipeline
// goes on to PLAYING. A pipeline busy on its way to a state cannot be set
// to a state again: the state asked for only becomes its next goal, and a
// second one cancels the step it had scheduled, so that nothing moves.
void MendDvdSinks(GstElement* pPipeline, TDvdSinksLeft eLeft, const std::vector<GstElement*>& left);

// The stand of a pipeline, one line per element (bins' children
// indented): its state, pending and target state, and its pads that are
// blocked, flushing or at their end, each with the running time of its
// segment's position; for the log of a graph that stopped moving.
std::string DescribeDvdPipeline(GstElement* pPipeline);

class CDvdGraph {
 public:
  CDvdGraph();
  ~CDvdGraph();
  CDvdGraph(const CDvdGraph&) = delete;
  CDvdGraph& operator=(const CDvdGraph&) = delete;

  // Checks the request (tag, parameter block, purpose 3, 4, 10 grab or 6
  // stream), asks the owner for the video window and builds and starts the
  // graph. A volume that cannot be played shows the DVD element's reason in
  // a box titled kDvdRenderFailedCaption. On success the request's device
  // kind becomes 6 unless its category is 6 already.
  bool Open(ZarnTypes::TMediaRequest* pRequest);
  // The bus loop (the caller's thread) until the owner stops the session,
  // the volume ends or fails, a grab has its picture, or a command got
  // stuck. True when the session ended normally (a grab: with a picture).
  bool RunLoop();
  // Ends the graph (the reader thread, after RunLoop): no picture reaches
  // the owner and no command is taken from then on. A graph whose command
  // got stuck is left behind. Also done by the destructor.
  void Close();

  // ---- control (any thread) ----
  int Play();
  int Stop();
  int Pause();
  bool GetPosition(TMediaPosition* pPosition) const;
  bool GetProgress(TMediaProgress* pProgress) const;
  bool SeekToFraction(std::int32_t nNumerator, std::int32_t nDenominator);
  bool SetVolume(std::int32_t nLevel, std::int32_t nMaximum);
  bool SetAudioVolume(std::int32_t nMillibel);
  bool EnableSound(bool bOn);
  double AppliedGain() const;
  // The title's sound stopped and taking its output up again did not bring
  // it back (see CPlaybackWatch).
  bool SoundStalled() const;

  // Command 2: keeps the pane's rectangle (the pane scales the picture).
  bool SetVideoRect(ZarnTypes::TDvdRequest& request);
  // Commands 3..26; sets the request's ok flag when carried out.
  bool Command(ZarnTypes::TDvdRequest& request);
  // Codes 33..49 of the document's update handlers.
  bool IsCommandAllowed(std::int32_t nCode) const;
  // Pane input: Enter and the arrows (TDvdKey), a mouse move and a left
  // button release at a point of the frame (pixels of the DVD picture).
  bool HandleKey(std::int32_t nKey);
  bool SelectAtPosition(double x, double y);
  bool ActivateAtPosition(double x, double y);

  TDvdSnapshot Snapshot() const;
  // The graph's stand (DescribeDvdPipeline) after the published state and
  // the count of pictures; for the log of a session that stopped moving.
  std::string Describe() const;
  // The renderer the graph got; null before the build or when none could
  // be added.
  DShowVideoRenderer::CDShowVideoRenderer* VideoRenderer() const { return m_pVideoRenderer.get(); }
  const TDvdVolumeInfo& VolumeInfo() const { return m_Info; }
  const std::string& VolumeFolder() const { return m_Folder; }
  bool Failed() const;
  // The picture shown last as bottom-up 24-bit DIB rows; false before the
  // first.
  bool CurrentImage(Dib::TBitmapInfoHeader* pHeader, std::vector<std::uint8_t>* pBits) const;
  // Sound as it leaves the audio branch (before the volume): the newest
  // samples of the first channel and their rate; for checking the stream
  // that plays.
  bool RecentSound(std::vector<std::int16_t>* pSamples, std::int32_t* pRate) const;
  // How many of the newest samples RecentSound keeps.
  static std::size_t SoundKept();
  // Samples of the first channel the sound branch has carried so far.
  std::uint64_t SoundSamplesCarried() const;
  // Waits until the published state satisfies the test.
  bool WaitForState(const std::function<bool(const TDvdSnapshot&)>& test,
                    std::chrono::milliseconds timeout) const;
  // Waits until a picture newer than the one counted in nAfter was seen.
  bool WaitForFrame(std::uint64_t nAfter, std::chrono::milliseconds timeout) const;
  // Waits until no picture waits for the owner (each handed on, or dropped
  // by a flush or for an owner too slow to take it).
  bool WaitPicturesHandedOn(std::chrono::milliseconds timeout) const;

  // Settings pages 7 (the video renderer) and 8 (the DVD element), read and
  // applied on the navigator thread; false for other pages.
  bool ReadPageSettings(std::int32_t nPage, DVGraph::TElementSettings* pSettings);
  bool ApplyPageSetting(std::int32_t nPage, const DVGraph::TElementSetting& setting);

 private:
  bool BuildGraph();
  bool StartGraph();
  // Runs a job on the navigator thread; the answer or false after the
  // time-out (the session is then marked failed).
  bool Navigate(std::function<bool(TDvdCore&)> job);
  bool FillTitleList(ZarnTypes::TDvdRequest& request);
  bool FillStreamList(ZarnTypes::TDvdRequest& request, bool bAudio);
  bool SavePicture(ZarnTypes::TDvdRequest& request);
  // Commands 22..26: the attribute texts of the streams on show and the
  // volume's DVD text into the request's string.
  bool AttributeText(ZarnTypes::TDvdRequest& request) const;
  const TDvdTitleInfo* CurrentTitleInfo() const;
  // Whether the grab has the picture it waits for (see kDvdGrabStillWait).
  bool GrabHasItsPicture(std::chrono::steady_clock::time_point now);
  void FinishGrab(bool bPicture);

  ZarnTypes::TMediaRequest* m_pRequest = nullptr;
  ZarnTypes::TSourceParams m_Params{};
  ZarnTypes::TMediaSender m_Sender{};
  bool m_bGrabMode = true;
  std::string m_Folder;
  TDvdVolumeInfo m_Info;
  ZarnTypes::TDvdRect m_VideoRect;
  void* m_pVideoWindow = nullptr;
  std::shared_ptr<TDvdCore> m_pCore;
  std::atomic<bool> m_bClosed{false};
  // A grab: when its first picture and its still's picture came.
  std::optional<std::chrono::steady_clock::time_point> m_FirstPicture;
  std::optional<std::chrono::steady_clock::time_point> m_StillPicture;
  // The pictures seen at the last look that found the still composed.
  std::uint64_t m_nComposedPictures = 0;
  // The renderer the graph got (made at build time, kept to the end).
  std::unique_ptr<DShowVideoRenderer::CDShowVideoRenderer> m_pVideoRenderer;
};

}  // namespace DShowMgr
