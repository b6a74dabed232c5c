#pragma once
// The MNG reader and writer: plays MNG and JNG animations and writes MNG
// files through libmng. One object serves one request at a time and runs it
// synchronously in the caller's thread:
//
//   - reading (Run): a MEDIA_REQ_MNG request with purpose 3 or 4 (one frame)
//     or 6 (play the animation at its own timing). libmng draws each frame
//     into a bottom-up 24- or 32-bit canvas owned here (target pixel format
//     27 or 28); frames go to the owner callback with MEDIA_NOTIFY_FRAME,
//     the header values once before them with MEDIA_NOTIFY_STREAM_INFO.
//     Without a callback a one-frame request copies its frame into the
//     request's 32-bit frame buffer and the values into the block's info
//     record.
//   - writing (Write): purpose 5 pulls frames from the recorder through the
//     owner callback (MEDIA_NOTIFY_RECORD_FRAME) until the owner's stop flag
//     is raised and the recorder has nothing more, and writes MHDR (the
//     channel's ticks per second), SAVE, SEEK "start", TERM, FRAM (every
//     frame's delay), then per frame DEFI (object id = frame index modulo
//     65,536), IHDR, IDAT, IEND. The chunks are made here (zlib for the
//     image data and the CRCs) and written straight to the file.
//
//     The file on disk is a whole MNG after every frame: it is made new
//     (never an existing file), holds the header and MEND from the start,
//     and each frame goes after the MEND with a MEND of its own; only once
//     both are in the file the old MEND becomes a "fiLl" chunk of the same
//     size, which readers pass over. A write that fails (a full disk) cuts
//     the file back to its last whole frame and its MEND; a process killed
//     half-way leaves the whole frames and the MEND before the cut part.
//     The frame period is the channel's, handed over with the request, or
//     else learnt from the frames' times (the header is then written again
//     in place, at the same length); 30 frames per second when neither is
//     known. The header's layer count, frame count and play time stay 0
//     ("not given"), which is right at every cut. A file found removed when
//     the recording ends (its folder deleted) fails the job, naming it.
//
// Memory stays bounded while reading: libmng keeps no chunks, and every
// allocation it makes counts against a budget (the frame-size cap unless
// set lower); a file that needs more ends with a clear message. The reader
// never plays a file again from libmng's cache (a seek reads it anew from
// its start), so every file without a chunk that shows, copies or moves
// objects or repeats the stream (LOOP) is read with playback caching off:
// libmng keeps no frame of it. Files laid out as the recorder writes them
// (a DEFI before each image) would still make libmng keep every object:
// each DEFI is handed to libmng with object id 0, which reads the same
// pictures.
//
// Threads: Run and Write block the calling thread. Pause, Resume, Stop and
// SeekToFraction come from other threads while Run plays; they only change
// atomics (the state word, the seek targets and requests) that the display
// loop acts on between libmng calls: libmng itself is called from the
// running thread only.
//
// The work is split by concern behind this façade: the reader
// (io/codecs/mng_reader.h: libmng, the canvas, seeks, the memory budget),
// the writer (io/codecs/mng_writer.h: the chunks, their compression and the
// file) and the record of the running request they share
// (io/codecs/mng_session.h: the block, the state word, the stream
// information and the last error).
//
// No Qt here; messages go through platform::ShowMessage.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "io/codecs/mng_reader.h"
#include "io/codecs/mng_session.h"
#include "io/codecs/mng_writer.h"
#include "io/media_request.h"

namespace MngMgr {

// Runs a request of the file dialog's preview (MEDIA_REQ_MNG, purpose 4,
// with the preview's callback) on a reader of its own: the stream
// information once and the first frame go to the callback. Sets the
// request's success.
void RunPreviewRequest(ZarnTypes::TMediaRequest& request);

class CMngMgr {
 public:
  CMngMgr();
  ~CMngMgr();
  CMngMgr(const CMngMgr&) = delete;
  CMngMgr& operator=(const CMngMgr&) = delete;

  // Read requests (purposes 3, 4, 6). True when the display ran without a
  // libmng error and brought at least one frame (or was stopped before);
  // false otherwise, with the reason shown once and kept (LastError). A
  // request on a busy object: error 38, false, the running one untouched.
  // A file that cannot be opened: error 17. Whenever the request got past
  // its tag and path, the owner's stop and end flags are raised at the end.
  bool Run(ZarnTypes::TMediaRequest* pRequest);
  // The same from bytes in memory instead of the request's path (the fuzz
  // target); the request needs no path.
  bool RunMemory(ZarnTypes::TMediaRequest* pRequest, const std::uint8_t* pData, std::size_t nSize);

  // Write requests (purpose 5, op 3): true when every frame and the closing
  // chunk were written and the file is still there. A layout the writer
  // cannot write is refused before the file is made; a file that cannot be
  // made (an existing one is never opened): error 34. A failure is not
  // shown here: its reason, naming the channel (1..4), the file and the
  // system's reason where there is one, is in LastError for the recorder to
  // report.
  bool Write(ZarnTypes::TMediaRequest* pRequest);

  // Freezes a running display: 0 (state 3) when it ran, 1 otherwise.
  int Pause();
  // Resumes a paused display (state 3 -> 2): true when it was paused. A
  // stopped display stays stopped.
  bool Resume();
  // Stops a running display: state 1; the loop ends at its next check.
  void Stop();
  // Asks the running display to seek to n / d: by frame when the header
  // counts frames, else by byte. Nothing (true) while a seek runs, for d 0
  // or n equal to d; false before the header. The next frame delivered
  // after the call is marked as a discontinuity either way.
  bool SeekToFraction(std::int32_t nNumerator, std::int32_t nDenominator);

  // Frees the file, the canvas and the writer's buffers and libmng's handle.
  void Close();
  // Back to the state after construction (not while a request runs).
  void Reset();

  bool IsBusy() const { return m_Session.bBusy.load(); }
  std::int32_t GetState() const { return m_Session.nState.load(); }
  std::int32_t GetSeekMode() const { return m_Reader.GetSeekMode(); }
  // Frames refreshed since the start or the last seek's rewind, minus one
  // (the index of the frame shown); -1 before the first.
  std::int64_t GetFrameNumber() const { return m_Reader.GetFrameNumber(); }
  std::int64_t GetFrameCount() const { return m_Reader.GetFrameCount(); }
  // The animation's time of the frame shown, in milliseconds: the sum of
  // the delays of the frames before it (0 before the first).
  std::int64_t GetPositionMs() const { return m_Reader.GetPositionMs(); }
  std::int64_t GetBytesRead() const { return m_Reader.GetBytesRead(); }
  std::int64_t GetFileSize() const { return m_Reader.GetFileSize(); }
  std::int64_t FramesDelivered() const { return m_Reader.FramesDelivered(); }
  std::int64_t FramesWritten() const { return m_Writer.FramesWritten(); }
  const TMngStreamInfo& StreamInfo() const { return m_Session.info; }
  const TMngError& LastError() const { return m_Session.error; }
  // Whether the last read used the bounded layout (object ids rewritten).
  bool ReadAsRecorderLayout() const { return m_Reader.ReadAsRecorderLayout(); }
  // Whether the last read ran with libmng's playback cache off.
  bool ReadWithoutPlaybackCache() const { return m_Reader.ReadWithoutPlaybackCache(); }

  // The most bytes libmng may hold at once while reading (0: the frame-size
  // cap). Set before Run.
  void SetMemoryBudget(std::uint64_t nBytes) { m_Reader.SetMemoryBudget(nBytes); }
  // Playing at the animation's own timing (the default), or with no wait
  // between frames and none before the first: for decoding a whole file as
  // fast as it goes (benchmarks, checks of long files). Set before Run.
  void SetPaced(bool bPaced) { m_Reader.SetPaced(bPaced); }
  // How long a paced stream waits before its first frame (500 ms).
  void SetStartDelay(std::chrono::milliseconds delay) { m_Reader.SetStartDelay(delay); }

  // The largest amount libmng held during the last request.
  std::uint64_t PeakLibraryMemory() const { return m_Reader.PeakLibraryMemory(); }

 private:
  // Takes the busy flag and serves a read request on the reader.
  bool RunRequest(ZarnTypes::TMediaRequest* pRequest, std::FILE* pFile, bool bPathNeeded);

  TMngSession m_Session;  // first: the reader and the writer hold it
  CMngReader m_Reader;
  CMngWriter m_Writer;
};

}  // namespace MngMgr
