// The MNG writer: the chunks of the file, their compression (on worker
// threads where asked) and the writes that keep the file a whole MNG after
// every frame.

#include "io/codecs/mng_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>

#include "io/codecs/mng_chunk_bytes.h"
#include "media/frame_processor.h"
#include "media/pixel_format_name.h"

using namespace ZarnTypes;

namespace MngMgr {

using detail::Crc;
using detail::kMngSignature;

namespace {

// The writer's wait when the recorder had no frame, and in other states.
constexpr int kWriterIdleMs = 10;
constexpr int kWriterPausedMs = 100;
// Frames pulled after the stop before the writer stops draining.
constexpr std::int64_t kDrainLimit = 4096;

}  // namespace

// ---------------------------------------------------------------------------

bool CanWriteFormat(TPixelFormat ePixelFormat, std::int32_t nWidth, std::int32_t nHeight, int nChannel,
                    std::string* pMessage) {
  const auto refuse = [&](const std::string& why) {
    // Channels are named as the window names them, from 1.
    if (pMessage) *pMessage = "MNG recording of channel " + std::to_string(nChannel + 1) + ": " + why;
    return false;
  };
  if (ePixelFormat != PF_RGB24 && ePixelFormat != PF_RGB32)
    return refuse("its frames are " + PixelFormatKindName(ePixelFormat) +
                  ", not 24- or 32-bit RGB; nothing was recorded");
  if (nWidth <= 0 || nHeight <= 0 || nWidth > kMaxCanvasSide || nHeight > kMaxCanvasSide ||
      static_cast<std::int64_t>(nWidth) * nHeight * 4 > kMaxFrameBufferBytes)
    return refuse("its frame size " + std::to_string(nWidth) + " x " + std::to_string(nHeight) +
                  " cannot be written; nothing was recorded");
  return true;
}

void FrameToRows(const std::uint8_t* pFrame, std::int32_t nStride, TPixelFormat ePixelFormat,
                 std::int32_t nWidth, std::int32_t nHeight, std::uint8_t* pOut) {
  const int nStep = ePixelFormat == PF_RGB32 ? 4 : 3;
  const std::size_t nRowBytes = 1 + 3 * static_cast<std::size_t>(nWidth);
  for (std::int32_t y = 0; y < nHeight; ++y) {
    // The top row of the picture is the frame's last.
    const std::uint8_t* s = pFrame + static_cast<std::ptrdiff_t>(nHeight - 1 - y) * nStride;
    std::uint8_t* d = pOut + static_cast<std::size_t>(y) * nRowBytes;
    *d++ = 0;
    for (std::int32_t x = 0; x < nWidth; ++x, s += nStep, d += 3) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  }
}

// ---------------------------------------------------------------------------

CMngWriter::CMngWriter(TMngSession& session) : m_Session(session) { Reset(); }

CMngWriter::~CMngWriter() { Close(); }

void CMngWriter::Reset() {
  m_nWriterStep = MNG_WRITE_NONE;
  m_nFramesWritten = 0;
  m_nNextObjectId = -1;
  m_nMendAt = 0;
  m_nHeaderBytes = 0;
  m_Timing = TMngTiming{};
  m_HeaderTiming = TMngTiming{};
  m_bPeriodGiven = false;
  m_Learner = TPeriodLearner{};
  m_bFileRemoved = false;
}

void CMngWriter::Close() {
  if (m_nWriteFd >= 0) {
    ::close(m_nWriteFd);
    m_nWriteFd = -1;
  }
  FreeScanlineBuffer(&m_Rows);
  std::vector<std::uint8_t>().swap(m_Compressed);
  std::vector<std::uint8_t>().swap(m_FrameBytes);
}

// ---------------------------------------------------------------------------
// The file's bytes

namespace {

constexpr std::int64_t kPeriodUnitsPerSecond = 10'000'000;  // 100-ns units
// The longest frame period the header takes (longer ones are not a pace).
constexpr std::int64_t kLongestPeriod = 100 * kPeriodUnitsPerSecond;
// Chunks without data: length, type and CRC.
constexpr std::size_t kEmptyChunkBytes = 12;

void AppendBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  out.insert(out.end(), b, b + 4);
}

void AppendChunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t n) {
  AppendBe32(out, static_cast<std::uint32_t>(n));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (n > 0) out.insert(out.end(), data, data + n);
  AppendBe32(out, Crc(out.data() + start, 4 + n));
}

void AppendChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  AppendChunk(out, type, data.data(), data.size());
}

// The stream's end, and the chunk of the same size that takes its place
// once a frame follows: ancillary and private, without data, so that every
// reader passes over it.
std::array<std::uint8_t, kEmptyChunkBytes> EmptyChunk(const char* type) {
  std::vector<std::uint8_t> bytes;
  AppendChunk(bytes, type, nullptr, 0);
  std::array<std::uint8_t, kEmptyChunkBytes> out{};
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}
const std::array<std::uint8_t, kEmptyChunkBytes>& MendChunk() {
  static const auto chunk = EmptyChunk("MEND");
  return chunk;
}
const std::array<std::uint8_t, kEmptyChunkBytes>& FillChunk() {
  static const auto chunk = EmptyChunk(kFillChunkType);
  return chunk;
}

// The signature and the chunks before the first frame: MHDR (ticks per
// second; layer count, frame count and play time 0, "not given", so that
// the file is right however far it got), an empty SAVE, SEEK "start", TERM
// (show the last frame), and FRAM giving every frame the delay. Their
// length never depends on the values, so the header can be written again
// in place.
std::vector<std::uint8_t> HeaderBytes(std::int32_t nWidth, std::int32_t nHeight, const TMngTiming& timing) {
  std::vector<std::uint8_t> out(std::begin(kMngSignature), std::end(kMngSignature));
  std::vector<std::uint8_t> mhdr;
  for (const std::uint32_t v : {static_cast<std::uint32_t>(nWidth), static_cast<std::uint32_t>(nHeight),
                                timing.nTicksPerSecond, 0u, 0u, 0u, 7u})
    AppendBe32(mhdr, v);
  AppendChunk(out, "MHDR", mhdr);
  AppendChunk(out, "SAVE", nullptr, 0);
  const std::uint8_t start[] = {'s', 't', 'a', 'r', 't'};
  AppendChunk(out, "SEEK", start, sizeof start);
  const std::uint8_t term[] = {0};
  AppendChunk(out, "TERM", term, sizeof term);
  // Framing mode 1 (each image a frame), no name, then for every frame
  // that follows the interframe delay and, with its default values, the
  // timeout (none) and termination (deterministic): ImageMagick reads the
  // delay only when more follows it.
  std::vector<std::uint8_t> fram = {1, 0, 2, 2, 0, 0};
  AppendBe32(fram, timing.nDelayTicks);
  AppendBe32(fram, 0x7FFFFFFFu);
  AppendChunk(out, "FRAM", fram);
  return out;
}

// Writes all of `size` bytes at `offset`, going on after interruptions and
// short writes; false with errno set otherwise.
bool WriteAllAt(int fd, const std::uint8_t* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t written = ::pwrite(fd, data, size, offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {
      errno = EIO;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
    offset += written;
  }
  return true;
}

// The file back to `size` bytes; errno is kept for the report.
void CutBack(int fd, off_t size) {
  const int saved = errno;
  while (::ftruncate(fd, size) != 0 && errno == EINTR) {
  }
  errno = saved;
}

std::string SystemReason(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

}  // namespace

TMngTiming TimingOfPeriod(std::int64_t nPeriod) {
  constexpr std::int64_t kSecond = kPeriodUnitsPerSecond;
  if (nPeriod <= 0 || nPeriod > kLongestPeriod) return {};
  const std::int64_t nRate = (kSecond + nPeriod / 2) / nPeriod;  // frames per second, rounded
  if (nRate >= 1) {
    // A whole rate: its period within a unit of the one given.
    if (std::llabs(kSecond - nRate * nPeriod) <= nRate) return {static_cast<std::uint32_t>(nRate), 1};
    // 1000/1001 of a whole rate (29.97, 23.976, 59.94 frames per second).
    const std::int64_t nWhole = (kSecond * 1001 + 500 * nPeriod) / (1000 * nPeriod);
    if (nWhole >= 1 && std::llabs(kSecond * 1001 - nWhole * 1000 * nPeriod) <= nWhole * 1000)
      return {static_cast<std::uint32_t>(nWhole * 1000), 1001};
  }
  const std::int64_t nCommon = std::gcd(kSecond, nPeriod);
  return {static_cast<std::uint32_t>(kSecond / nCommon), static_cast<std::uint32_t>(nPeriod / nCommon)};
}

std::int64_t CMngWriter::TPeriodLearner::Take(const TMediaFrameNotice& frame) {
  if (!std::isfinite(frame.dTime) || frame.dTime < 0.0 || frame.dTime > 1e9) return 0;
  if (!bFirst) {
    bFirst = true;
    dFirstTime = frame.dTime;
    nFirstNumber = frame.nFrameNumber;
    return 0;
  }
  const std::int64_t nFrames = frame.nFrameNumber - nFirstNumber;
  const double dSpan = frame.dTime - dFirstTime;
  if (nFrames <= 0 || !(dSpan > 0.0)) return 0;
  const double dPeriod = dSpan * static_cast<double>(kPeriodUnitsPerSecond) / static_cast<double>(nFrames);
  if (!(dPeriod >= 1.0) || dPeriod > static_cast<double>(kLongestPeriod)) return 0;
  nLastPeriod = std::llround(dPeriod);
  return nLastPeriod;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// One deflate state per thread, kept from frame to frame: setting one up
// and ending it for every frame (what compress2 does) takes and frees some
// 270 KB each time, which the allocator gives back to the system and has to
// fault in again. A reset state compresses exactly as a new one.
class CDeflater {
 public:
  CDeflater() { m_bOk = deflateInit(&m_Stream, 9) == Z_OK; }
  ~CDeflater() {
    if (m_bOk) deflateEnd(&m_Stream);
  }
  CDeflater(const CDeflater&) = delete;
  CDeflater& operator=(const CDeflater&) = delete;

  // Compresses nIn bytes into out (room for nOut bytes); nOut becomes the
  // compressed size. False when they do not fit or zlib refuses.
  bool Compress(const std::uint8_t* pIn, std::size_t nIn, std::uint8_t* pOut, std::size_t& nOut) {
    constexpr std::size_t kMost = std::numeric_limits<uInt>::max();
    if (!m_bOk || nIn > kMost || deflateReset(&m_Stream) != Z_OK) return false;
    m_Stream.next_in = const_cast<Bytef*>(pIn);
    m_Stream.avail_in = static_cast<uInt>(nIn);
    m_Stream.next_out = pOut;
    m_Stream.avail_out = static_cast<uInt>(std::min(nOut, kMost));
    if (deflate(&m_Stream, Z_FINISH) != Z_STREAM_END) return false;
    nOut = static_cast<std::size_t>(m_Stream.total_out);
    return true;
  }

 private:
  z_stream m_Stream{};
  bool m_bOk = false;
};

// Frames compressed on worker threads, written in the order they came.
class CCompressPool {
 public:
  struct TJob {
    std::int64_t nSequence = 0;
    std::vector<std::uint8_t> rows;
    std::vector<std::uint8_t> out;
    bool bReady = false;  // rows filled, waiting for a worker
    bool bDone = false;   // compressed
    bool bOk = false;
  };

  CCompressPool(int nWorkers, std::size_t nRowBytes) {
    const int nSlots = nWorkers * 2;
    for (int i = 0; i < nSlots; ++i) {
      auto job = std::make_unique<TJob>();
      job->rows.resize(nRowBytes);
      m_Free.push_back(job.get());
      m_Jobs.push_back(std::move(job));
    }
    for (int i = 0; i < nWorkers; ++i) m_Threads.emplace_back([this] { Work(); });
  }
  ~CCompressPool() {
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_bQuit = true;
    }
    m_WorkCv.notify_all();
    for (std::thread& t : m_Threads) t.join();
  }

  // A free job (waits for the oldest to be written when none is free:
  // the caller writes finished jobs with TakeFinished before asking).
  TJob* FreeJob() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Free.empty()) return nullptr;
    TJob* job = m_Free.front();
    m_Free.pop_front();
    return job;
  }
  void Submit(TJob* job, std::int64_t nSequence) {
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      job->nSequence = nSequence;
      job->bReady = true;
      job->bDone = false;
      m_Order.push_back(job);
      m_Queue.push_back(job);
    }
    m_WorkCv.notify_one();
  }
  bool Pending() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return !m_Order.empty();
  }
  // The oldest job once compressed (waits when bWait), else null.
  TJob* Oldest(bool bWait) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (m_Order.empty()) return nullptr;
    if (bWait) m_DoneCv.wait(lock, [this] { return m_Order.front()->bDone; });
    if (!m_Order.front()->bDone) return nullptr;
    TJob* job = m_Order.front();
    m_Order.pop_front();
    return job;
  }
  void Release(TJob* job) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    job->bReady = job->bDone = false;
    m_Free.push_back(job);
  }

  std::function<bool(const std::vector<std::uint8_t>&, std::vector<std::uint8_t>&)> compress;

 private:
  void Work() {
    for (;;) {
      TJob* job = nullptr;
      {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_WorkCv.wait(lock, [this] { return m_bQuit || !m_Queue.empty(); });
        if (m_Queue.empty()) return;
        job = m_Queue.front();
        m_Queue.pop_front();
      }
      const bool bOk = compress(job->rows, job->out);
      {
        std::lock_guard<std::mutex> lock(m_Mutex);
        job->bOk = bOk;
        job->bDone = true;
      }
      m_DoneCv.notify_all();
    }
  }

  std::mutex m_Mutex;
  std::condition_variable m_WorkCv;
  std::condition_variable m_DoneCv;
  bool m_bQuit = false;
  std::vector<std::unique_ptr<TJob>> m_Jobs;
  std::deque<TJob*> m_Free;
  std::deque<TJob*> m_Queue;  // waiting for a worker
  std::deque<TJob*> m_Order;  // submitted, in sequence order, until written
  std::vector<std::thread> m_Threads;
};

}  // namespace

bool CMngWriter::Write(TMediaRequest* pRequest) {
  const auto* pParams = pRequest ? RequestBlock<TMngParams>(*pRequest, MEDIA_REQ_MNG) : nullptr;
  const int nGivenFile = pParams ? pParams->nOutputFile : -1;
  if (!pParams || !pRequest->pOutputPath || pRequest->pOutputPath->empty()) {
    if (nGivenFile >= 0 && pParams) ::close(nGivenFile);
    if (pRequest) pRequest->bSuccess = false;
    return false;
  }
  TMediaRequest& request = *pRequest;
  m_Session.Begin(request, *pParams);
  request.bSuccess = false;
  const int nChannel =
      m_Session.params.nProcId >= 45 && m_Session.params.nProcId <= 48 ? m_Session.params.nProcId - 45 : 0;
  const std::string channel = "MNG recording of channel " + std::to_string(nChannel + 1);
  bool bResult = false;
  std::string message;
  int fd = nGivenFile;
  if (m_Session.params.ePurpose != SRC_WRITE_STREAM) {
    message = "The MNG writer was asked for something it does not do.";
  } else if (!CanWriteFormat(request.ePixelFormat, request.nWidth, request.nHeight, nChannel, &message)) {
    // Refused before any chunk: no file is made.
  } else {
    const std::string& path = *request.pOutputPath;
    // Only a file made for this recording: an existing one is never opened
    // (nor followed through a link).
    if (fd < 0) {
      do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      } while (fd < 0 && errno == EINTR);
    }
    struct stat info {};
    int nOpenError = fd < 0 ? errno : 0;
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
      nOpenError = EINVAL;
      ::close(fd);
      fd = -1;
    }
    if (fd < 0) {
      FailRequest(request, MEDIA_ERR_MNG_CREATE_OUTPUT);
      message = channel + ": the file " + path + " cannot be created: " + SystemReason(nOpenError);
    } else {
      m_nWriteFd = fd;
      fd = -1;
      m_Session.nState.store(MNG_STATE_STOPPED);
      m_Session.info.nWidth = request.nWidth;
      m_Session.info.nHeight = request.nHeight;
      m_Session.info.nSimplicity = 7;
      m_bPeriodGiven = m_Session.params.nFramePeriod > 0;
      m_Timing = TimingOfPeriod(m_Session.params.nFramePeriod);
      m_Session.info.nTicksPerSecond = static_cast<std::int32_t>(m_Timing.nTicksPerSecond);
      bResult = WriterLoop();
      bResult = FinishFile() && bResult;
      if (!bResult) {
        const std::string why = m_Session.error.text.empty() ? std::string(".") : ": " + m_Session.error.text;
        message = channel + ": the file " + path;
        if (m_bFileRemoved)
          message += " was removed while it was recorded: its " + std::to_string(m_nFramesWritten) +
                     " frames are lost" + why;
        else if (m_nHeaderBytes == 0)
          message += " was not made" + why;
        else
          message += " is incomplete (" + std::to_string(m_nFramesWritten) + " frames written)" + why;
      }
    }
  }
  if (fd >= 0) ::close(fd);  // a descriptor given for a request refused before its file
  // The recorder that runs the job reports a failure (LastError).
  if (!bResult && !message.empty()) m_Session.error.text = message;
  if (bResult) {
    SucceedRequest(request);
  } else if (request.eError == MEDIA_ERR_NONE) {
    request.bSuccess = false;
  }
  m_Session.RaiseOwnerFlags();
  Close();
  return bResult;
}

bool CMngWriter::CompressRows(const std::uint8_t* pRows, std::size_t nRows,
                              std::vector<std::uint8_t>& out) const {
  const std::size_t nBound =
      std::max<std::size_t>(compressBound(static_cast<uLong>(nRows)), nRows + nRows / 1000 + 20);
  if (out.size() < nBound) out.resize(nBound);
  thread_local CDeflater deflater;
  std::size_t nOut = out.size();
  if (!deflater.Compress(pRows, nRows, out.data(), nOut)) return false;
  out.resize(nOut);
  return true;
}

void CMngWriter::NoteWriteError(const char* what) {
  const int error = errno;
  if (m_Session.error.text.empty()) m_Session.error.text = std::string(what) + ": " + SystemReason(error);
}

bool CMngWriter::WriteHeader() {
  std::vector<std::uint8_t> bytes = HeaderBytes(m_Session.info.nWidth, m_Session.info.nHeight, m_Timing);
  const std::size_t nHeaderBytes = bytes.size();
  const auto& mend = MendChunk();
  bytes.insert(bytes.end(), mend.begin(), mend.end());
  if (!WriteAllAt(m_nWriteFd, bytes.data(), bytes.size(), 0)) {
    NoteWriteError("the file's header could not be written");
    CutBack(m_nWriteFd, 0);
    return false;
  }
  m_nHeaderBytes = nHeaderBytes;
  m_nMendAt = static_cast<off_t>(m_nHeaderBytes);
  m_HeaderTiming = m_Timing;
  return true;
}

bool CMngWriter::RewriteHeader() {
  if (m_nHeaderBytes == 0 || (m_Timing.nTicksPerSecond == m_HeaderTiming.nTicksPerSecond &&
                              m_Timing.nDelayTicks == m_HeaderTiming.nDelayTicks))
    return true;
  // The same length in place: one write, the file stays whole.
  const std::vector<std::uint8_t> bytes =
      HeaderBytes(m_Session.info.nWidth, m_Session.info.nHeight, m_Timing);
  if (bytes.size() != m_nHeaderBytes || !WriteAllAt(m_nWriteFd, bytes.data(), bytes.size(), 0)) {
    NoteWriteError("the file's frame rate could not be written");
    return false;
  }
  m_HeaderTiming = m_Timing;
  m_Session.info.nTicksPerSecond = static_cast<std::int32_t>(m_Timing.nTicksPerSecond);
  return true;
}

bool CMngWriter::WriteFrameChunks(const std::uint8_t* pCompressed, std::size_t nCompressed) {
  if (nCompressed > 0x7FFFFFFFu) return false;
  ++m_nNextObjectId;
  // Object ids are 16 bits: they wrap, and every frame is still its own.
  const auto nId = static_cast<std::uint16_t>(m_nNextObjectId & 0xFFFF);
  std::vector<std::uint8_t>& out = m_FrameBytes;
  out.clear();
  const std::uint8_t defi[12] = {static_cast<std::uint8_t>(nId >> 8), static_cast<std::uint8_t>(nId), 0, 1};
  AppendChunk(out, "DEFI", defi, sizeof defi);
  std::vector<std::uint8_t> ihdr;
  AppendBe32(ihdr, static_cast<std::uint32_t>(m_Session.info.nWidth));
  AppendBe32(ihdr, static_cast<std::uint32_t>(m_Session.info.nHeight));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  AppendChunk(out, "IHDR", ihdr);
  AppendChunk(out, "IDAT", pCompressed, nCompressed);
  AppendChunk(out, "IEND", nullptr, 0);
  const auto& mend = MendChunk();
  out.insert(out.end(), mend.begin(), mend.end());
  // The frame and a new end go after the present end, which stays until
  // they are whole: cut short (a full disk, a kill), the file still ends at
  // the last whole frame. Only then the old end gives way to a chunk every
  // reader passes over.
  const off_t nAfterEnd = m_nMendAt + static_cast<off_t>(kEmptyChunkBytes);
  if (!WriteAllAt(m_nWriteFd, out.data(), out.size(), nAfterEnd)) {
    NoteWriteError("a frame could not be written");
    CutBack(m_nWriteFd, nAfterEnd);
    return false;
  }
  const auto& fill = FillChunk();
  if (!WriteAllAt(m_nWriteFd, fill.data(), fill.size(), m_nMendAt)) {
    NoteWriteError("a frame could not be written");
    CutBack(m_nWriteFd, nAfterEnd);
    return false;
  }
  m_nMendAt = nAfterEnd + static_cast<off_t>(out.size() - kEmptyChunkBytes);
  ++m_nFramesWritten;
  return true;
}

void CMngWriter::TakeFrameTime(const TMediaFrameNotice& frame) {
  // A period handed over is the channel's own; otherwise the frames' own
  // times give it, first after two frames, then over all of them at the end.
  if (m_bPeriodGiven) return;
  const bool bFirstEstimate = m_Learner.nLastPeriod == 0;
  const std::int64_t nPeriod = m_Learner.Take(frame);
  if (nPeriod > 0 && bFirstEstimate) {
    m_Timing = TimingOfPeriod(nPeriod);
    RewriteHeader();
  }
}

bool CMngWriter::FinishFile() {
  if (m_nWriteFd < 0) return true;
  bool bOk = true;
  if (!m_bPeriodGiven && m_Learner.nLastPeriod > 0) {
    m_Timing = TimingOfPeriod(m_Learner.nLastPeriod);
    bOk = RewriteHeader();
  }
  // The folder (or the file) may have gone while the recording ran: the
  // frames written went nowhere.
  struct stat info {};
  const bool bStat = ::fstat(m_nWriteFd, &info) == 0;
  if (bStat && info.st_nlink == 0) {
    m_bFileRemoved = true;
    bOk = false;
  } else if (bStat && m_nHeaderBytes == 0 && m_Session.pRequest && m_Session.pRequest->pOutputPath) {
    // Not even the header went in: the empty file made for the recording
    // is no MNG and goes again (only while the name is still this file).
    struct stat named {};
    const std::string& path = *m_Session.pRequest->pOutputPath;
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == info.st_dev && named.st_ino == info.st_ino)
      ::unlink(path.c_str());
  }
  const int fd = m_nWriteFd;
  m_nWriteFd = -1;
  if (::close(fd) != 0 && !m_bFileRemoved) {
    NoteWriteError("the file could not be closed");
    bOk = false;
  }
  return bOk;
}

bool CMngWriter::WriterLoop() {
  m_Session.nState.store(MNG_STATE_RUNNING);
  const TMediaRequest& request = *m_Session.pRequest;
  const TPixelFormat eFormat = request.ePixelFormat;
  const std::int32_t nWidth = request.nWidth;
  const std::int32_t nHeight = request.nHeight;
  const std::int32_t nBits = eFormat == PF_RGB32 ? 32 : 24;
  const std::int64_t nFrameStride = ((static_cast<std::int64_t>(nWidth) * nBits + 31) / 32) * 4;
  const std::int64_t nFrameBytes = nFrameStride * nHeight;

  m_Rows = TScanlineBuffer{};
  m_Rows.nColorCode = 5;
  m_Rows.nBitDepth = 8;
  m_Rows.nWidth = nWidth;
  m_Rows.nHeight = nHeight;
  if (!AllocScanlineBuffer(&m_Rows) || !m_Rows.pBuffer) {
    m_Session.error.text = "there is not enough memory for the rows of a frame";
    m_Session.nState.store(MNG_STATE_STOPPED);
    return false;
  }
  const std::size_t nRowBytes = static_cast<std::size_t>(m_Rows.nSize);

  m_nWriterStep = MNG_WRITE_START;
  bool bOk = WriteHeader();
  m_nWriterStep = bOk ? MNG_WRITE_FRAMES : MNG_WRITE_DONE;

  const int nWorkers = std::clamp(m_Session.params.nCompressionWorkers, 1, 8);
  std::unique_ptr<CCompressPool> pool;
  if (nWorkers > 1 && bOk) {
    pool = std::make_unique<CCompressPool>(nWorkers, nRowBytes);
    pool->compress = [this](const std::vector<std::uint8_t>& rows, std::vector<std::uint8_t>& out) {
      return CompressRows(rows.data(), rows.size(), out);
    };
  }
  std::int64_t nLost = 0;
  std::int64_t nSequence = 0;
  // A frame that could not be written (a full disk, a file-size limit) ends
  // the recording at once: the file keeps its whole frames, and the
  // recorder says so now rather than when the recording is stopped.
  bool bWriteFailed = !bOk;
  const auto writeJob = [&](CCompressPool::TJob* job) {
    if (bOk && !(job->bOk && WriteFrameChunks(job->out.data(), job->out.size()))) {
      bOk = false;
      bWriteFailed = true;
      if (m_Session.error.text.empty()) m_Session.error.text = "a frame could not be compressed";
      m_nWriterStep = MNG_WRITE_DONE;
    }
    if (!bOk) ++nLost;
    pool->Release(job);
  };
  const auto writeFinished = [&](bool bWaitAll) {
    while (CCompressPool::TJob* job = pool->Oldest(bWaitAll)) writeJob(job);
  };

  bool bStopSeen = false;
  std::int64_t nAfterStop = 0;
  for (;;) {
    if (bWriteFailed) break;
    if (!bStopSeen && m_Session.StopRaised()) bStopSeen = true;
    const std::int32_t nState = m_Session.nState.load();
    if (nState != MNG_STATE_RUNNING || !m_Session.params.pCallback) {
      if (bStopSeen) break;
      std::this_thread::sleep_for(
          std::chrono::milliseconds(nState == MNG_STATE_RUNNING ? kWriterIdleMs : kWriterPausedMs));
      continue;
    }
    m_Session.ClearFrameRequest();
    const bool bGot = m_Session.params.pCallback(m_Session.params.pContext, MEDIA_NOTIFY_RECORD_FRAME,
                                                 &m_Session.sender, m_Session.pFrameRequest.get());
    if (!bGot) {
      if (bStopSeen) break;
      if (pool) writeFinished(false);
      std::this_thread::sleep_for(std::chrono::milliseconds(kWriterIdleMs));
      continue;
    }
    if (bStopSeen && ++nAfterStop > kDrainLimit) {
      ++nLost;
      if (m_Session.error.text.empty())
        m_Session.error.text = "the recorder still gave frames long after the stop";
      bOk = false;
      break;
    }
    const TMediaFrameNotice& frame = m_Session.notice;
    const bool bFits = frame.ePixelFormat == eFormat && frame.nWidth == nWidth && frame.nHeight == nHeight &&
                       frame.pRgbData && frame.nRgbSize >= nFrameBytes;
    if (!bOk || !bFits) {
      ++nLost;
      if (bFits == false && m_Session.error.text.empty())
        m_Session.error.text = "frames of another size or layout than the recording's were left out";
      bOk = false;
      continue;
    }
    TakeFrameTime(frame);
    if (!pool) {
      // The frame's slot is given back as soon as its rows are made.
      FrameToRows(frame.pRgbData, static_cast<std::int32_t>(nFrameStride), eFormat, nWidth, nHeight,
                  m_Rows.pBuffer);
      if (!CompressRows(m_Rows.pBuffer, nRowBytes, m_Compressed) ||
          !WriteFrameChunks(m_Compressed.data(), m_Compressed.size())) {
        bOk = false;
        bWriteFailed = true;
        ++nLost;
        if (m_Session.error.text.empty()) m_Session.error.text = "a frame could not be compressed";
        m_nWriterStep = MNG_WRITE_DONE;
      }
      continue;
    }
    CCompressPool::TJob* job = pool->FreeJob();
    while (!job) {
      writeFinished(false);
      job = pool->FreeJob();
      if (!job) {
        if (CCompressPool::TJob* oldest = pool->Oldest(true)) writeJob(oldest);
        job = pool->FreeJob();
      }
    }
    FrameToRows(frame.pRgbData, static_cast<std::int32_t>(nFrameStride), eFormat, nWidth, nHeight,
                job->rows.data());
    pool->Submit(job, nSequence++);
    writeFinished(false);
  }
  if (pool) writeFinished(true);
  pool.reset();

  // Every whole frame already ends in the file's end chunk.
  m_nWriterStep = MNG_WRITE_DONE;
  if (nLost > 0 && m_Session.error.text.empty())
    m_Session.error.text = std::to_string(nLost) + " frames were lost";
  m_Session.nState.store(MNG_STATE_STOPPED);
  return bOk && nLost == 0;
}

}  // namespace MngMgr
