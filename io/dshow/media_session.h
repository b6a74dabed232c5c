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

#include "io/dshow/dshow_util.h"
#include "io/media_request.h"

namespace DShowMgr {

class IMediaSession {
 public:
  virtual ~IMediaSession() = default;

  // Runs one session on a MEDIA_REQ_DSHOW_SOURCE request (see CDShowMgr).
  virtual bool Run(ZarnTypes::TMediaRequest* pRequest) = 0;
  virtual bool IsBusy() const = 0;

  // Control of the running session; see CDShowMgr.
  virtual int Play() = 0;
  virtual int Stop() = 0;
  virtual int Pause() = 0;
  virtual TGraphState GetState() const = 0;
  virtual bool GetPosition(TMediaPosition* pPosition) = 0;
  virtual bool GetPositionAndDuration(TMediaProgress* pProgress) = 0;
  virtual bool SeekToFraction(std::int32_t nNumerator, std::int32_t nDenominator) = 0;
  // A streaming run of a file is about to come (seeks until it starts are
  // where it starts), or does not come after all; see CDShowMgr.
  virtual void ExpectStream() {}
  virtual void CancelStream() {}
  virtual bool SetVolume(std::int32_t nLevel, std::int32_t nMaximum) = 0;
  virtual bool EnableSound(bool bOn) = 0;
  // The linear gain the sound output applies now (0 while muted; -1 without
  // a sound output).
  virtual double AppliedGain() const = 0;

  // DVD volumes: a session that plays one takes the document's DVD
  // requests (commands 2..26; ok set when carried out), tells which
  // commands the disc allows now, and takes the pane's keys (Enter and the
  // arrows) and mouse (frame pixels). Other sessions refuse them all.
  virtual bool HasDvdGraph() const { return false; }
  virtual bool DvdRequest(ZarnTypes::TDvdRequest& /*request*/) { return false; }
  virtual bool IsDvdCommandAllowed(std::int32_t /*code*/) const { return false; }
  virtual bool DvdKey(std::int32_t /*key*/) { return false; }
  virtual bool DvdMouse(bool /*activate*/, double /*x*/, double /*y*/) { return false; }

  // A settings page of the running session's graph (codes 1..8, shown
  // modally over the window): true when the dialog ran.
  virtual bool ShowPropertyPages(std::int32_t /*nPageCode*/, void* /*pWindow*/) { return false; }

  // Recording inside a capture device's graph: on or off while the session
  // runs; false, with the reason, when it is not as asked. Other sessions
  // refuse.
  virtual bool ToggleCaptureRecording(bool /*on*/, std::string* /*pError*/) { return false; }
};

// The result record of a one-shot grab of a file (TMediaRequest::pResults),
// three doubles: the frame period and the
// duration in seconds (AVI, WMV and ASF files; left as they are for the
// others), then the index in its file of the frame grabbed (-1: none, as
// for a file without video).
struct TGrabResults {
  double dFramePeriod = 0.0;
  double dDuration = 0.0;
  double dFrameIndex = -1.0;
};
static_assert(sizeof(TGrabResults) <= ZarnTypes::kMediaResultBlockSize);
// The frame index a grab left in its result block (-1: none).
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
