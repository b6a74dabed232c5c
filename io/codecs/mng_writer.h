#pragma once
// The MNG writer: the chunks of a recorded MNG made by hand (zlib for the
// image data and the CRCs) and written straight to the file, so that the
// file on disk is a whole MNG after every frame, with the frames compressed
// on worker threads where asked. CMngMgr runs it for write requests
// (purpose 5); see io/codecs/mng_mgr.h for the file's layout.
//
// Threads: Write blocks the calling thread, which pulls the frames through
// the owner callback and alone writes the file; the compression workers it
// starts only compress rows handed to them and end before Write returns.
// Only the session's state word and stop flag change from outside while it
// runs (io/codecs/mng_session.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/codecs/mng_session.h"
#include "media/frame_buffer.h"

namespace MngMgr {

// Writer steps.
enum TMngWriterStep : std::int32_t {
  MNG_WRITE_NONE = 0,
  MNG_WRITE_START = 1,
  MNG_WRITE_FRAMES = 2,
  MNG_WRITE_FINISH = 3,
  MNG_WRITE_DONE = 4,
};

// The header's pace: ticks per second and the ticks of each frame.
struct TMngTiming {
  std::uint32_t nTicksPerSecond = 30;
  std::uint32_t nDelayTicks = 1;
};
// The pace of a frame period in 100-ns units: a whole rate as that many
// ticks a frame of 1 (25 frames per second: 25, 1), 1000/1001 of one as
// ticks of a thousandth (29.97: 30000, 1001), any other period exactly
// (33 ms: 1000, 33); 30 frames per second for 0, a negative period or one
// of more than 100 seconds.
TMngTiming TimingOfPeriod(std::int64_t nPeriod);

// The chunk that takes the place of the end chunk once a frame follows it:
// ancillary, private, no data.
inline constexpr char kFillChunkType[5] = "fiLl";

// Whether frames of this layout and size can be written: 24- and 32-bit
// RGB (27, 28) of 1..10,000 pixels a side within the frame-size cap.
// Otherwise false with a message naming channel nChannel (0..3) as the
// window does, "channel 1" .. "channel 4".
bool CanWriteFormat(ZarnTypes::TPixelFormat ePixelFormat, std::int32_t nWidth, std::int32_t nHeight,
                    int nChannel, std::string* pMessage);

// The rows of one frame as an MNG image holds them: each row a filter byte
// 0 and red, green, blue per pixel, the top row first. The source is a
// bottom-up frame of format 27 (blue, green, red) or 28 (blue, green, red,
// a fourth byte dropped) with the given stride. pOut holds
// (1 + 3 x width) x height bytes.
void FrameToRows(const std::uint8_t* pFrame, std::int32_t nStride, ZarnTypes::TPixelFormat ePixelFormat,
                 std::int32_t nWidth, std::int32_t nHeight, std::uint8_t* pOut);

class CMngWriter {
 public:
  explicit CMngWriter(TMngSession& session);
  ~CMngWriter();
  CMngWriter(const CMngWriter&) = delete;
  CMngWriter& operator=(const CMngWriter&) = delete;

  // Serves a write request whose busy flag the caller has set
  // (CMngMgr::Write): true when every frame and the closing chunk were
  // written and the file is still there; the reason of a failure is in the
  // session's error. Raises the owner's flags and closes at the end, once
  // the request got past its tag and output path.
  bool Write(ZarnTypes::TMediaRequest* pRequest);

  // Closes the file and frees the buffers.
  void Close();
  // Back to the state after construction (not while a request runs).
  void Reset();

  std::int64_t FramesWritten() const { return m_nFramesWritten; }

 private:
  // The frame period from the frames' times: the first timed frame and the
  // period over the span to the latest one.
  struct TPeriodLearner {
    bool bFirst = false;
    double dFirstTime = 0.0;
    std::int64_t nFirstNumber = 0;
    std::int64_t nLastPeriod = 0;  // 0: none yet
    // Takes a frame; the period so far in 100-ns units, 0 when none.
    std::int64_t Take(const ZarnTypes::TMediaFrameNotice& frame);
  };

  bool WriterLoop();
  bool WriteHeader();
  bool RewriteHeader();
  bool WriteFrameChunks(const std::uint8_t* pCompressed, std::size_t nCompressed);
  void TakeFrameTime(const ZarnTypes::TMediaFrameNotice& frame);
  bool FinishFile();
  void NoteWriteError(const char* what);
  bool CompressRows(const std::uint8_t* pRows, std::size_t nRows, std::vector<std::uint8_t>& out) const;

  TMngSession& m_Session;

  // --- The running thread's (the compression workers get copies of rows) ---
  std::int32_t m_nWriterStep = MNG_WRITE_NONE;
  std::int64_t m_nFramesWritten = 0;  // read by others after Write
  std::int64_t m_nNextObjectId = -1;
  ZarnTypes::TScanlineBuffer m_Rows;
  std::vector<std::uint8_t> m_Compressed;

  // The file written.
  int m_nWriteFd = -1;
  std::int64_t m_nMendAt = 0;      // where the file's MEND starts
  std::size_t m_nHeaderBytes = 0;  // signature and header chunks
  TMngTiming m_Timing;             // the pace the header should give
  TMngTiming m_HeaderTiming;       // the pace it gives
  bool m_bPeriodGiven = false;
  TPeriodLearner m_Learner;
  bool m_bFileRemoved = false;
  std::vector<std::uint8_t> m_FrameBytes;  // a frame's chunks and MEND
};

}  // namespace MngMgr
