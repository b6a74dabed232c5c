#pragma once
// A media-graph session as its owners see it: run one request, and steer the
// running session from other threads. The session manager on GStreamer
// (CDShowMgr, library tovrin_dshow) installs itself as the factory of these
// sessions; a program that does not link it, and the builds without the
// media framework, get sessions that fail every request with the session
// code, so that code which only may play media files (the channel reader)
// needs no media framework to build, link or run.

#include <cstdint>
#include <memory>
#include <string>

#include "io/dshow/dshow_util.h"
#include "io/media_request.h"

namespace DVGraph {
class IPropertyPageHost;
}

namespace DShowMgr {

// The DVD facet of a session: present (IMediaSession::Dvd) only while the
// session plays a DVD volume. The document's DVD requests and the pane's
// input reach the running DVD session through it. Its calls come from the
// UI thread while the session runs in the channel's reader thread; a call
// that comes after the session has ended is refused (false), so a facet
// pointer taken a moment before stays safe to call for the life of the
// session object.
class IDvdControl {
 public:
  // Required. Commands 2 (the video rectangle) and 3..26 of the document
  // (TDvdRequest); the request's ok flag is set when carried out.
  virtual bool DvdRequest(ZarnTypes::TDvdRequest& request) = 0;
  // Required. Whether the disc allows the command now (codes 33..49).
  virtual bool IsDvdCommandAllowed(std::int32_t code) const = 0;
  // Required. The pane's keys: Enter and the arrows (13, 37..40).
  virtual bool DvdKey(std::int32_t key) = 0;
  // Required. The pane's mouse at a frame pixel: a move selects, a
  // left-button release (activate) activates the button there.
  virtual bool DvdMouse(bool activate, double x, double y) = 0;

 protected:
  ~IDvdControl() = default;
};

// The capture-recording facet of a session: present
// (IMediaSession::CaptureRecording) only while a capture device's graph
// runs in the session. Called from the UI thread.
class ICaptureRecording {
 public:
  // Required. Recording inside the capture device's graph on or off while
  // the session runs; false, with the reason, when it is not as asked.
  virtual bool ToggleCaptureRecording(bool on, std::string* pError) = 0;

 protected:
  ~ICaptureRecording() = default;
};

// A media session. Methods marked required are pure; optional ones have a
// default that tells the owner the session does not do it (nothing done,
// false, or a null facet). Run runs in the owner's thread (a channel's
// reader thread, or the UI thread for a one-shot grab) and returns when the
// session has ended; every other method may be called from any thread
// while it runs, and before or after it.
class IMediaSession {
 public:
  virtual ~IMediaSession() = default;

  // Required. Runs one session on a MEDIA_REQ_DSHOW_SOURCE request (see
  // CDShowMgr); the outcome is also in the request.
  virtual bool Run(ZarnTypes::TMediaRequest* pRequest) = 0;
  // Required. Run is under way.
  virtual bool IsBusy() const = 0;

  // Required. Control of the running session; see CDShowMgr. Play, Stop
  // and Pause return 0 when done or when there was nothing to do, -1 on
  // failure.
  virtual int Play() = 0;
  virtual int Stop() = 0;
  virtual int Pause() = 0;
  virtual TGraphState GetState() const = 0;
  virtual bool GetPosition(TMediaPosition* pPosition) = 0;
  virtual bool GetPositionAndDuration(TMediaProgress* pProgress) = 0;
  virtual bool SeekToFraction(std::int32_t nNumerator, std::int32_t nDenominator) = 0;
  // Optional (default: nothing). A streaming run of a file is about to come
  // (seeks until it starts are where it starts), or does not come after
  // all; see CDShowMgr. Called by the owner before Run.
  virtual void ExpectStream() {}
  virtual void CancelStream() {}
  // Required. Sound of the running session.
  virtual bool SetVolume(std::int32_t nLevel, std::int32_t nMaximum) = 0;
  virtual bool EnableSound(bool bOn) = 0;
  // Required. The linear gain the sound output applies now (0 while muted;
  // -1 without a sound output).
  virtual double AppliedGain() const = 0;
  // Optional (default: false). The running session plays, but its sound
  // (or, with it, its pictures) stopped and could not be started again:
  // the owner tells the user. Over once it plays again, or is stopped.
  virtual bool PlaybackStalled() const { return false; }

  // Optional (default: false). A settings page of the running session's
  // graph (codes 1..8, shown by the caller's host modally over the window;
  // UI thread): true when the dialog ran. Without a host nothing shows.
  virtual bool ShowPropertyPages(std::int32_t /*nPageCode*/, void* /*pWindow*/,
                                 DVGraph::IPropertyPageHost* /*pHost*/) {
    return false;
  }

  // Optional facets (default: null, the session has none). The DVD control
  // of a session that plays a DVD volume now, and the recording switch of a
  // capture device's graph that runs now; null at any other time. A facet
  // lives as long as the session object.
  virtual IDvdControl* Dvd() { return nullptr; }
  virtual const IDvdControl* Dvd() const { return nullptr; }
  virtual ICaptureRecording* CaptureRecording() { return nullptr; }
};

// The frame index a grab left in its results (TGrabResults; -1: none).
std::int64_t GrabResultFrameIndex(const ZarnTypes::TMediaResults* pResults);

using TMediaSessionFactory = std::unique_ptr<IMediaSession> (*)();

// Installs the factory of media-graph sessions (null: sessions that fail).
void SetMediaSessionFactory(TMediaSessionFactory pFactory);
// A new session of the installed kind.
std::unique_ptr<IMediaSession> MakeMediaSession();
// A session that fails every request: error 36 while one runs, else error
// 15, with the owner's stop and end flags set as a failed session sets them.
std::unique_ptr<IMediaSession> MakeUnavailableSession();

// Installs the media-graph sessions of tovrin_dshow (GStreamer, or the
// failing ones of a build without it). Programs that play media files call
// it once at start-up; linking CDShowMgr into a program installs it too.
void UseMediaGraph();

}  // namespace DShowMgr
