#pragma once
// The DVD session's core: its graph's elements and everything the media
// framework's threads and the navigator thread touch (dvd_core.cpp: the
// pictures, the sound and the DVD element's pads; dvd_navigator.cpp: the
// navigator thread; dvd_sink_watch.cpp: the watch for sinks and sound left
// behind).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gst/gst.h>
#include <gst/video/navigation.h>

#include "io/dshow/dshow_util.h"
#include "io/dshow/dvd/dvd_audio_hold.h"
#include "io/dshow/dvd/dvd_graph.h"
#include "io/dshow/dvd/dvd_ifo.h"
#include "io/dshow/dvd/dvd_state.h"
#include "io/dshow/elements/sample_grabber.h"
#include "io/dshow/files/frame_stream.h"
#include "io/dshow/sound_output.h"
#include "media/dib.h"
#include "media/frame_buffer.h"

namespace DShowMgr {

// Between two looks of the navigator thread at the navigator's position.
inline constexpr std::chrono::milliseconds kNavigatorWait{40};
// How long sinks are seen left behind by a flush before they are mended.
// Neither state passes by itself; the wait keeps a single look, or a
// pipeline slow on a busy machine in setting its sinks one by one, from
// being taken for one (mending that does no harm either).
inline constexpr std::chrono::milliseconds kSinksBehindWait{200};
// Samples of the first channel kept for RecentSound.
inline constexpr std::size_t kSoundKept = 9600;
// A still without a highlight this long after it began (and as often
// again, a few times) asks the DVD element for the highlight it may keep
// back (see NudgeForHighlight).
inline constexpr std::chrono::milliseconds kHighlightNudgeWait{300};
// The longest a streaming session holds back its opening pictures waiting
// for its menu's highlight (a menu without buttons never gets one; on a
// busy machine a menu's highlight came 1.4 s after its first picture). The
// pane shows the open's picture of the menu meanwhile.
inline constexpr std::chrono::milliseconds kOpeningHighlightWait{3000};
inline constexpr int kMostHighlightNudges = 10;

// Everything the media framework's threads and the navigator thread touch.
// Shared by the session and the navigator thread, so a session that gives
// a stuck graph up can leave it behind whole.
struct TDvdCore final : public SampleGrabberFilter::CGrabberSampleCB {
  GstElement* pPipeline = nullptr;
  GstElement* pSource = nullptr;
  GstElement* pOverlay = nullptr;
  GstElement* pVolume = nullptr;
  GstBus* pBus = nullptr;
  SampleGrabberFilter::CSampleGrabber* pGrabber = nullptr;
  SampleGrabberFilter::CNullRenderer* pRenderer = nullptr;
  bool bStreamMode = false;
  bool bRgb32 = false;
  std::string audioSinkName;
  CDvdCommandQueue queue;
  CDvdStateCell state;
  std::thread navigator;
  std::atomic<bool> bDetached{false};

  // The volume's information (read once before the navigator starts). The
  // core's own copy: a navigator left behind with a stuck graph outlives
  // the session.
  TDvdVolumeInfo info;
  const TDvdVolumeInfo* pInfo = nullptr;
  // The logical audio stream chosen, -1 the disc's own: set by the
  // navigator thread, read by the attribute texts.
  std::atomic<std::int32_t> nAudioStream{-1};
  // Navigator thread only.
  std::int32_t nLastTitle = -1;
  // When sinks left behind by a flush were first seen (none: not now), and
  // how they were left (a TLeftBehind).
  std::optional<std::chrono::steady_clock::time_point> sinksBehindSince;
  int eSinksBehind = 0;
  // The DVD element's own formats (registered at run time, so beyond the
  // enumeration's named values: kept as numbers).
  std::int32_t nTitleFormat = GST_FORMAT_UNDEFINED;
  std::int32_t nChapterFormat = GST_FORMAT_UNDEFINED;

  // Pictures: handed to the owner on the frame stream's thread once their
  // size is known (streaming only).
  CFrameStream frames;
  CFrameStream::TDeliver deliver;
  std::atomic<std::uint64_t> nFrames{0};
  std::atomic<bool> bLayoutSet{false};
  // Stopped: the picture shown holds; a picture still on its way from
  // before the stop is not handed on (the next Play starts the disc anew).
  // Set under holdLock, which a picture keeps from the look at bHeld until
  // it is counted: once Stop has set it, every picture of before the stop
  // has been handed on or counted.
  std::atomic<bool> bHeld{false};
  std::mutex holdLock;
  // The DVD element holds a still picture (its still-frame event reached the
  // overlay, in line with the pictures); a flush ends it.
  std::atomic<bool> bInStill{false};
  // The subpicture buffers and menu highlights the DVD element sent to the
  // overlay on its subpicture pad, and of those the ones the overlay had
  // taken in when the pad went idle again (a still's picture it redraws on
  // them is pushed by then): for a grab's choice of picture (see
  // kDvdGrabSubpictureWait) and the redraw below.
  std::atomic<std::uint64_t> nSubpictureSent{0};
  std::atomic<std::uint64_t> nSubpictureTaken{0};
  std::atomic<std::uint64_t> nHighlightsSent{0};
  std::atomic<std::uint64_t> nHighlightsTaken{0};
  // The last highlight sent, and how many subpicture buffers the overlay
  // had taken in before it; a flush forgets it. The overlay redraws a still's picture on
  // a highlight, not on subpicture data: data that comes in a still after
  // the highlight would stay undrawn (a menu without its buttons); and the
  // overlay does not keep a highlight that comes (out of band) before the
  // subpicture stream's format, which comes with the stream's first data (a
  // graph's first menu without its highlight). So the highlight is handed to
  // the overlay again once data after it is taken in.
  std::mutex highlightLock;
  GstEvent* pLastHighlight = nullptr;
  std::uint64_t nSubpictureBeforeHighlight = 0;
  // The session's opening pictures. The pane shows the picture the open
  // grabbed (a menu's with its highlight) until the session's pictures come,
  // and the session starts the menu again: its first pictures come before
  // the highlight (the pane would go back to the menu without it). So a
  // streaming session hands on and keeps no picture until one drawn after
  // the overlay took a highlight, or the DVD element plays a title, or
  // kOpeningHighlightWait after its first picture. The pictures come on the
  // one streaming thread that runs the overlay: the one being drawn while
  // the highlight was taken may lack it, the next one has it.
  std::atomic<bool> bOpening{true};
  std::atomic<std::uint64_t> nPicturesSeen{0};
  // The pictures seen when the overlay took its first highlight; 0 none yet.
  std::atomic<std::uint64_t> nSeenAtHighlight{0};
  std::atomic<std::uint64_t> nOpeningHeld{0};
  // Under holdLock: when the first picture came, and the newest picture
  // held back (handed on by the navigator thread when no picture follows).
  std::optional<std::chrono::steady_clock::time_point> firstPictureAt;
  std::vector<std::uint8_t> openingSample;
  // Navigator thread: the pictures seen at its last look.
  std::uint64_t nSeenAtLastLook = 0;
  // Whether a picture (the nth seen) still belongs to the held opening;
  // under holdLock.
  bool HoldsOpeningPicture(std::uint64_t n);
  // Navigator thread: ends the opening with the newest picture held back
  // once none follows it (see above).
  void EndOpening();
  // Keeps a picture and hands it to the owner; under holdLock.
  void HandOn(const std::uint8_t* pData, std::size_t nSize);
  // The grab has its picture: none after it is kept.
  std::atomic<bool> bGrabClosed{false};
  mutable std::mutex pictureLock;
  // The last picture as converted (top-down rows, a copy taken at the
  // frame's pace); made into a DIB only when asked for.
  std::vector<std::uint8_t> lastSample;
  std::size_t nLastStride = 0;
  std::int32_t nWidth = 0;
  std::int32_t nHeight = 0;

  // Sound.
  std::atomic<std::int32_t> nMillibel{kVolumeFull};
  std::atomic<bool> bMuted{false};
  mutable std::mutex soundLock;
  std::vector<std::int16_t> sound;
  std::int32_t nSoundRate = 0;
  std::uint64_t nSoundCarried = 0;  // samples kept so far, under soundLock
  // Holds the DVD element's audio selector on the chosen stream.
  CDvdAudioHold audioHold;
  // Shows the chosen subpicture stream, or hides subpictures.
  CDvdSubpictureHold subpictureHold;
  // The sound branch (audioconvert .. sink), kept to mend it; and the
  // running time of its newest buffer (-1 none yet), for the log.
  std::vector<GstElement*> soundBranch;
  std::atomic<std::int64_t> nLastSoundRunningTime{-1};
  // Navigator thread: the watch of the sound while a title plays; what
  // it found (any thread); a lost clock the bus told of, answered by the
  // navigator thread.
  CPlaybackWatch soundWatch;
  std::uint32_t nSoundRestarts = 0;
  std::atomic<bool> bSoundStalled{false};
  std::atomic<bool> bClockLost{false};
  // Errors of the sound branch (a copy of it, published once it is made),
  // weighed on the session thread; the navigator thread takes the output
  // up again.
  std::vector<GstElement*> soundBranchMade;
  std::atomic<bool> bSoundBranchMade{false};
  CSoundOutputFailure soundFailure;
  // Navigator thread: the still being watched for its highlight.
  bool bStillWatched = false;
  std::chrono::steady_clock::time_point stillSince{};
  int nHighlightNudges = 0;
  ~TDvdCore() override;

  // Every branch, seek and menu call of the DVD element flushes the graph:
  // pictures of before it that wait for the owner are dropped, and so is
  // one being written while it lasts, so the first picture the owner gets
  // after a command is one of the command's place.
  void FlushStarted() override;
  void Flushed() override { frames.EndStreamFlush(); }

  // Converts the picture and takes it (TakePicture).
  SampleGrabberFilter::TGrabAnswer SampleCB(const SampleGrabberFilter::TGrabSample& sample, bool) override;
  // Takes a picture of top-down rows of the session's pixel size (no
  // padding): the first sets the frames' layout; held back in the opening,
  // or handed on. Under holdLock.
  void TakePicture(const std::uint8_t* pData, std::size_t nSize, std::int32_t nPictureWidth,
                   std::int32_t nPictureHeight);
  // Under holdLock: the newest picture converted, reused from one to the next.
  std::vector<std::uint8_t> converted;

  // Keeps the converted picture, for the grab and command 10.
  void KeepPicture(const SampleGrabberFilter::TGrabSample& sample);

  // The kept picture as bottom-up 24-bit DIB rows; false before the first.
  bool PictureDib(Dib::TBitmapInfoHeader* pHeader, std::vector<std::uint8_t>* pBits) const;

  // The kept picture's size; false before the first.
  bool PictureSize(std::int32_t* pWidth, std::int32_t* pHeight) const;

  // The kept picture into a 32-bit frame, bottom row first (blue, green,
  // red, 0), reusing the frame's storage where it fits.
  bool PictureToFrame(ZarnTypes::TFrameBuffer* pFrame) const;
  void KeepSound(GstBuffer* buffer, GstPad* pad);
  static GstPadProbeReturn SoundProbe(GstPad* pad, GstPadProbeInfo* info, gpointer self);

  // The DVD element's still-frame events on their way to the overlay.
  static GstPadProbeReturn StillProbe(GstPad*, GstPadProbeInfo* info, gpointer self);
  // The DVD element's subpicture pad: a buffer or a highlight sent, and the
  // pad idle again.
  static GstPadProbeReturn SubpictureSentProbe(GstPad*, GstPadProbeInfo* info, gpointer self);
  static GstPadProbeReturn SubpictureIdleProbe(GstPad*, GstPadProbeInfo* info, gpointer self);
  void ApplyVolume();

  // ---- pads of the DVD element ----
  static void PadAdded(GstElement*, GstPad* pad, gpointer self);
  void LinkPad(GstPad* pad);

  // ---- navigator thread ----
  bool SendUpstream(GstEvent* event);
  bool SendToSource(GstEvent* event);
  bool SendCommand(GstNavigationCommand command);
  bool SendKey(const char* key);
  bool SeekTo(std::int32_t nFormat, std::int64_t value);
  std::int64_t Query(std::int32_t nFormat, bool bDuration);

  // Hands the chosen audio stream to the DVD element once, in line with
  // its data. From then on the hold rewrites the DVD element's own choices
  // (made again at every seek, branch and cell) to the chosen stream, so
  // nothing is sent again. Before the demultiplexer knows the title's
  // streams, the navigator is asked for the stream by its key.
  void SelectChosenAudio(std::int32_t nTitle);

  // The current angle and the angle count, as the DVD element tells them.
  bool QueryAngles(std::uint32_t* pCurrent, std::uint32_t* pCount);

  // Whether the DVD element takes a command now (it offers activation only
  // while a menu's button is highlighted); -1 when it does not say.
  int CommandOffered(GstNavigationCommand command);
  // Activates the highlighted button. The DVD element answers an
  // activation it had no button for as handled: with no button offered the
  // activation is not sent and fails.
  bool ActivateButton();

  // Steps through the angles to the one asked for (1-based). The DVD
  // element switches without a flush, so the pictures of the old angle
  // already on their way would still be shown: a changed angle is sought
  // again at the picture's own time, whose flush drops them (as every other
  // move of the disc does), and the new angle plays on from there.
  bool SelectAngle(std::uint32_t nAngle);
  const TDvdTitleInfo* TitleInfo(std::int32_t nTitle) const;

  // Reads where the navigator and the picture are and publishes it.
  void Refresh();

  // ---- sinks left behind by a flush ----
  using TLeftBehind = TDvdSinksLeft;

  // Mends sinks seen left behind the same way over kSinksBehindWait
  // (MendDvdSinks); a sink passed over and set PLAYING itself is taken up
  // again by the pipeline at the next flush.
  void MendSinksLeftBehind();

  // A lost clock is answered (PAUSED and PLAYING again). Sound that stops
  // in a title that plays (whether or not pictures go on: a stalled sound
  // output holds the clock, and the pictures with it), or a clock that
  // jumps: the sound output is taken up again, the held stream selected
  // again and the title sought to where it stands; the stand of the branch
  // is logged.
  void WatchSound();
  // The DVD element makes a menu's highlight on its clock's thread and
  // wakes its streaming thread, waiting in the menu's still, to send it; a
  // highlight made just as the still begins finds that thread not yet
  // waiting, and the wake-up is lost: the highlight stays in the DVD
  // element and the menu shows its buttons without it. The DVD element
  // sends a highlight it holds whenever it takes a navigation event, so a
  // still that has had no highlight for a while is sent a key it does
  // nothing else with (a few times, as a menu's highlight may come late),
  // when the DVD element offers to activate a button (it has made a
  // highlight).
  void NudgeForHighlight();
  void NavigatorLoop();
};

}  // namespace DShowMgr
