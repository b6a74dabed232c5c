// The MNG reader: libmng's display loop and callbacks, seeks, the memory
// budget and the chunk reader of recorded files.

#include "io/codecs/mng_reader.h"

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "io/codecs/codec_common.h"
#include "io/codecs/jpeg_mgr.h"
#include "io/codecs/mng_chunk_bytes.h"
#include "io/codecs/mng_lib.h"
#include "media/file_utils.h"
#include "media/frame_processor.h"
#include "media/pixel_format_name.h"
#include "platform/files.h"

using namespace ZarnTypes;

namespace MngMgr {

using detail::ChunkId;
using detail::Crc;
using detail::kMngSignature;
using detail::ReadBe32;
using detail::WriteBe32;

namespace {

// ScanChunks compares the first eight bytes with this to mark a JNG, which makes OnRefresh put the
// JPEG reader's picture in place of libmng's.
constexpr std::uint8_t kJngSignature[8] = {0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Errors of this reader's own (no libmng code).
constexpr std::int32_t kErrorSeekFailed = 904;
// Budget overruns are reported under libmng's own out-of-memory code, so callers see a single code
// for a read that ran out of memory.
constexpr std::int32_t kErrorBudget = MNG_OUTOFMEMORY;
// Longest sleep slice: stop and state changes are seen within it.
constexpr int kSleepSliceMs = 5;
// A DEFI is 2..28 bytes long; longer ones are passed on as they are.
constexpr std::uint32_t kMaxDefiLength = 64;

// DEFI chunks are the ones the chunk reader rewrites in the recorder's layout; a MEND ends
// ScanChunks' walk.
constexpr std::uint32_t kDefi = ChunkId('D', 'E', 'F', 'I');
constexpr std::uint32_t kMend = ChunkId('M', 'E', 'N', 'D');

// Chunks that show, copy, move, clip, magnify, discard or change stored
// objects, or repeat the stream: a file with any of them is read as it is.
constexpr std::uint32_t kObjectChunks[] = {
    ChunkId('S', 'H', 'O', 'W'), ChunkId('C', 'L', 'O', 'N'), ChunkId('M', 'O', 'V', 'E'),
    ChunkId('C', 'L', 'I', 'P'), ChunkId('P', 'A', 'S', 'T'), ChunkId('M', 'A', 'G', 'N'),
    ChunkId('D', 'I', 'S', 'C'), ChunkId('D', 'H', 'D', 'R'), ChunkId('P', 'R', 'O', 'M'),
    ChunkId('I', 'P', 'N', 'G'), ChunkId('P', 'P', 'L', 'T'), ChunkId('I', 'J', 'N', 'G'),
    ChunkId('D', 'R', 'O', 'P'), ChunkId('D', 'B', 'Y', 'K'), ChunkId('O', 'R', 'D', 'R'),
    ChunkId('L', 'O', 'O', 'P'), ChunkId('E', 'N', 'D', 'L'), ChunkId('e', 'X', 'P', 'I'),
    ChunkId('B', 'A', 'C', 'K'),
};

std::uint32_t TickCount() {
  using namespace std::chrono;
  // Steady-clock milliseconds cut to 32 bits: the count wraps after 2^32 ms, about 49.7 days.
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() & 0xFFFFFFFFu);
}

// The user data is the reader itself, handed to mng_initialize in StartRead.
CMngReader* Owner(mng_handle h) { return static_cast<CMngReader*>(mng_get_userdata(h)); }

}  // namespace

// ---------------------------------------------------------------------------
// libmng's memory: every block carries its size and its budget in a header
// of its own (libmng sometimes frees a block with another length than it
// asked for). The budget of the thread's running request is the one charged.

struct CMngReader::TBudget {
  // Set by StartRead before every read: the caller's budget, or the frame-size cap when none was
  // set.
  std::uint64_t nLimit = 0;
  std::atomic<std::uint64_t> nUsed{0};
  // The highest nUsed reached during the read; StartRead clears it, so PeakLibraryMemory reports
  // the last request only.
  std::atomic<std::uint64_t> nPeak{0};
  // Raised when an allocation was refused for the budget; StartRead then replaces libmng's own
  // out-of-memory reason with the budget message.
  std::atomic<bool> bExceeded{false};
};

namespace {

// The header is 16 bytes, so the block libmng gets starts 16 bytes into calloc's block and keeps
// calloc's alignment up to 16.
struct alignas(16) TBlockHeader {
  std::uint64_t nSize;
  CMngReader::TBudget* pBudget;
};
static_assert(sizeof(TBlockHeader) == 16);

// The budget charged by LibAlloc is the one whose TBudgetScope is open on this thread; with no
// scope open, allocations are made but charged to no budget.
thread_local CMngReader::TBudget* t_pBudget = nullptr;

class TBudgetScope {
 public:
  // The previous budget is saved and put back in the destructor, so scopes nest.
  explicit TBudgetScope(CMngReader::TBudget* pBudget) : m_pPrevious(t_pBudget) { t_pBudget = pBudget; }
  ~TBudgetScope() { t_pBudget = m_pPrevious; }
  TBudgetScope(const TBudgetScope&) = delete;
  TBudgetScope& operator=(const TBudgetScope&) = delete;

 private:
  CMngReader::TBudget* m_pPrevious;
};

mng_ptr MNG_DECL LibAlloc(mng_size_t nLength) {
  CMngReader::TBudget* pBudget = t_pBudget;
  // nLength plus the header must fit in size_t, or calloc's size would wrap.
  if (nLength > std::numeric_limits<std::size_t>::max() - sizeof(TBlockHeader)) return nullptr;
  if (pBudget) {
    // The size is added first and checked after, so two allocations cannot both pass on the same
    // headroom; on an overrun it is taken back and the read is flagged. Example: limit 100, used
    // 90, request 20 gives 110 > 100, so used goes back to 90 and libmng gets null.
    const std::uint64_t nNow = pBudget->nUsed.fetch_add(nLength) + nLength;
    if (nNow > pBudget->nLimit) {
      pBudget->nUsed.fetch_sub(nLength);
      pBudget->bExceeded.store(true);
      return nullptr;
    }
    // On failure compare_exchange_weak reloads nPeak, so the loop ends once the peak is at least
    // nNow, even if another thread raised it meanwhile.
    std::uint64_t nPeak = pBudget->nPeak.load();
    while (nNow > nPeak && !pBudget->nPeak.compare_exchange_weak(nPeak, nNow)) {
    }
  }
  // The memory comes zeroed; a calloc failure takes the charge back without flagging the budget,
  // so it stays libmng's own out-of-memory error.
  void* pBlock = std::calloc(1, nLength + sizeof(TBlockHeader));
  if (!pBlock) {
    if (pBudget) pBudget->nUsed.fetch_sub(nLength);
    return nullptr;
  }
  auto* pHeader = static_cast<TBlockHeader*>(pBlock);
  pHeader->nSize = nLength;
  pHeader->pBudget = pBudget;
  return pHeader + 1;
}

// The size and the budget recorded at allocation are credited back, not libmng's length or the
// current thread's budget.
void MNG_DECL LibFree(mng_ptr pData, mng_size_t /*nLength: not always the length allocated*/) {
  if (!pData) return;
  auto* pHeader = static_cast<TBlockHeader*>(pData) - 1;
  if (pHeader->pBudget) pHeader->pBudget->nUsed.fetch_sub(pHeader->nSize);
  std::free(pHeader);
}

// The reader opens and closes the file itself; libmng's stream callbacks only agree.
mng_bool MNG_DECL LibOpenStream(mng_handle) { return MNG_TRUE; }
mng_bool MNG_DECL LibCloseStream(mng_handle) { return MNG_TRUE; }
// Without an owner the read fails; otherwise OnReadData reports how many bytes it gave.
mng_bool MNG_DECL LibReadData(mng_handle h, mng_ptr pBuffer, mng_uint32 nLength, mng_uint32p pRead) {
  CMngReader* self = Owner(h);
  if (!self) return MNG_FALSE;
  return self->OnReadData(pBuffer, nLength, pRead) ? MNG_TRUE : MNG_FALSE;
}
mng_bool MNG_DECL LibProcessHeader(mng_handle h, mng_uint32 nWidth, mng_uint32 nHeight) {
  CMngReader* self = Owner(h);
  return self && self->OnProcessHeader(nWidth, nHeight) ? MNG_TRUE : MNG_FALSE;
}
mng_ptr MNG_DECL LibGetCanvasLine(mng_handle h, mng_uint32 nLine) {
  CMngReader* self = Owner(h);
  return self ? self->OnGetCanvasLine(nLine) : nullptr;
}
// The changed rectangle is ignored: every refresh hands out the whole canvas.
mng_bool MNG_DECL LibRefresh(mng_handle h, mng_uint32, mng_uint32, mng_uint32, mng_uint32) {
  CMngReader* self = Owner(h);
  return self && self->OnRefresh() ? MNG_TRUE : MNG_FALSE;
}
mng_uint32 MNG_DECL LibGetTickCount(mng_handle) { return TickCount(); }
mng_bool MNG_DECL LibSetTimer(mng_handle h, mng_uint32 nMilliseconds) {
  CMngReader* self = Owner(h);
  return self && self->OnSetTimer(nMilliseconds) ? MNG_TRUE : MNG_FALSE;
}
// Returning false ends libmng's read; OnError keeps the message, unless an earlier reason is
// already recorded.
mng_bool MNG_DECL LibError(mng_handle h, mng_int32 nCode, mng_int8 nSeverity, mng_chunkid nChunk, mng_uint32,
                           mng_int32 nExtra1, mng_int32 nExtra2, mng_pchar pText) {
  CMngReader* self = Owner(h);
  if (self) self->OnError(nCode, nSeverity, nChunk, nExtra1, nExtra2, pText);
  return MNG_FALSE;  // the read ends
}

}  // namespace

// ---------------------------------------------------------------------------
// The file as libmng gets it. In the recorder's layout each DEFI's object
// id becomes 0 (with its CRC made again when it was right); everything else
// passes unchanged. Chunks are followed by their headers only, so the
// reader holds at most one DEFI at a time.

struct CMngReader::TChunkReader {
  std::FILE* pFile = nullptr;
  // Set from the recorder-layout finding; when false, every byte passes from the file unchanged.
  bool bRewrite = false;
  bool bSignatureDone = false;
  std::uint64_t nPassThrough = 0;  // bytes of the current chunk still to pass on unchanged
  // One chunk header, the longest DEFI kept here and its CRC: 8 + 64 + 4 = 76 bytes.
  std::array<std::uint8_t, 8 + kMaxDefiLength + 4> pending{};
  // nPending bytes are held; nPendingPos of them are already handed out.
  std::size_t nPending = 0;
  std::size_t nPendingPos = 0;
  // Raised by the first short read; nothing more is read from the file after it.
  bool bEnd = false;

  // The file is read to its end and nothing is left to hand out.
  bool AtEnd() const { return bEnd && nPendingPos >= nPending; }

  // The file and the rewrite choice stay: BeginSeek calls this after setting the file back to its
  // start, so the signature is passed through again.
  void Restart() {
    bSignatureDone = false;
    nPassThrough = 0;
    nPending = nPendingPos = 0;
    bEnd = false;
  }

  // Reads up to n bytes of the stream; returns how many (fewer only at the
  // end of the file).
  std::size_t Read(std::uint8_t* pOut, std::size_t n) {
    std::size_t nDone = 0;
    while (nDone < n) {
      // Held bytes go out first: the header of a chunk passed through, or a whole DEFI.
      if (nPendingPos < nPending) {
        const std::size_t k = std::min(n - nDone, nPending - nPendingPos);
        std::memcpy(pOut + nDone, pending.data() + nPendingPos, k);
        nPendingPos += k;
        nDone += k;
        continue;
      }
      if (bEnd) break;
      if (!bRewrite) {
        // Without rewriting, a read of 0 bytes (end of file or an error) ends the stream.
        const std::size_t k = std::fread(pOut + nDone, 1, n - nDone, pFile);
        nDone += k;
        if (k == 0) bEnd = true;
        continue;
      }
      if (!bSignatureDone) {
        // The eight signature bytes pass unchanged before the first chunk header.
        bSignatureDone = true;
        nPassThrough = 8;
      }
      if (nPassThrough > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(nPassThrough, n - nDone));
        // A short read inside a chunk ends the stream; the bytes read so far still go out.
        const std::size_t k = std::fread(pOut + nDone, 1, want, pFile);
        nDone += k;
        nPassThrough -= k;
        if (k < want) bEnd = true;
        continue;
      }
      // A chunk starts: its length and type.
      nPending = std::fread(pending.data(), 1, 8, pFile);
      nPendingPos = 0;
      if (nPending < 8) {
        bEnd = true;
        continue;
      }
      const std::uint32_t nLength = ReadBe32(pending.data());
      const std::uint32_t nType = ReadBe32(pending.data() + 4);
      // Example: a DEFI of length 4 is read whole, so pending holds 8 + 4 + 4 = 16 bytes, its CRC
      // at offset 12.
      if (nType == kDefi && nLength >= 2 && nLength <= kMaxDefiLength) {
        const std::size_t nRest = nLength + 4;
        const std::size_t k = std::fread(pending.data() + 8, 1, nRest, pFile);
        nPending += k;
        if (k < nRest) {
          bEnd = true;
          continue;
        }
        const std::uint32_t nStored = ReadBe32(pending.data() + 8 + nLength);
        // Only a DEFI whose CRC checks out gets object id 0 (its first two data bytes) and a new
        // CRC; a damaged one goes on unchanged, so libmng still finds the damage.
        if (Crc(pending.data() + 4, 4 + nLength) == nStored) {
          pending[8] = 0;
          pending[9] = 0;
          WriteBe32(pending.data() + 8 + nLength, Crc(pending.data() + 4, 4 + nLength));
        }
      } else {
        // The data and the 4-byte CRC; a length up to 2^32 - 1 plus 4 needs 64 bits.
        nPassThrough = static_cast<std::uint64_t>(nLength) + 4;
      }
    }
    return nDone;
  }
};

// ---------------------------------------------------------------------------

CMngReader::CMngReader(TMngSession& session) : m_Session(session), m_pBudget(std::make_unique<TBudget>()) {
  Reset();
}

CMngReader::~CMngReader() { Close(); }

// The settings from SetMemoryBudget, SetPaced and SetStartDelay are not touched here, so they
// survive the Reset that precedes each read.
void CMngReader::Reset() {
  m_nTimer = 0;
  m_nCanvasWidth = m_nCanvasHeight = m_nCanvasStride = m_nCanvasBits = 0;
  // -1 so the first refresh makes it 0, the index of the first frame.
  m_nRefreshCount.store(-1);
  m_nRefreshTotal = 0;
  m_bDeliveryFailed = false;
  m_nFrameCount.store(0);
  m_nPositionMs.store(0);
  m_bHeaderSeen = false;
  m_CanvasHeader = Dib::TBitmapInfoHeader{};
  m_bSingleFrame = true;
  m_bInfoSent = false;
  m_nFramesDelivered.store(0);
  m_nSavedState.store(MNG_STATE_IDLE);
  m_bDeliver = true;
  m_nFileSize.store(0);
  m_nBytesRead.store(0);
  m_nSeekMode.store(MNG_SEEK_NONE);
  m_nSeekTargetFrame.store(-1);
  m_nSeekTargetByte.store(-1);
  m_bSeekPending.store(false);
  m_bSeeking.store(false);
  m_bMarkNextFrame.store(false);
  m_bRecorderLayout = false;
  m_bPlaybackCacheOff = false;
  m_bLibraryError = false;
  m_bJng = false;
  m_bJngTried = false;
}

// libmng is cleaned up inside this reader's budget scope, so anything it allocates while cleaning
// up is charged to the same budget.
void CMngReader::Close() {
  if (m_hMng) {
    TBudgetScope scope(m_pBudget.get());
    mng_handle h = static_cast<mng_handle>(m_hMng);
    mng_cleanup(&h);
    m_hMng = nullptr;
  }
  if (m_pFile) {
    // Read marks each stream it takes as owned, whether opened from the path or handed in.
    if (m_bOwnFile) std::fclose(m_pFile);
    m_pFile = nullptr;
  }
  m_pChunks.reset();
  FreeFrameBuffer(&m_Canvas);
  FreeFrameBuffer(&m_JngPicture);
  // The next read decodes its own JNG picture again.
  m_bJngTried = false;
}

std::uint64_t CMngReader::PeakLibraryMemory() const { return m_pBudget->nPeak.load(); }

// The first reason stays: libmng's error callback usually records it before the return code
// reaches noteCode, and later failures add nothing.
void CMngReader::Fail(std::int32_t nCode, std::string text) {
  if (m_bLibraryError) return;  // the first reason is the one reported
  m_bLibraryError = true;
  m_Session.error.nCode = nCode;
  m_Session.error.text = std::move(text);
}

// Sleeps in slices of at most 5 ms and returns false as soon as a stop or a seek is asked.
// Example: 12 ms sleeps 5, 5 and 2 ms.
bool CMngReader::SleepFor(int nMilliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMilliseconds);
  for (;;) {
    if (m_Session.StopRaised() || m_Session.bStopAsked.load() || m_bSeekPending.load()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return true;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(kSleepSliceMs)));
  }
}

// ---------------------------------------------------------------------------
// Reading

bool CMngReader::Read(TMediaRequest* pRequest, std::FILE* pFile, bool bPathNeeded) {
  // With no MNG parameter block, or with a needed path missing, the request fails before the
  // session begins: no error code, no message, and the stream it was given is closed.
  const auto* pParams = pRequest ? RequestBlock<TMngParams>(*pRequest, MEDIA_REQ_MNG) : nullptr;
  const bool bPath = pRequest && pRequest->pPath && !pRequest->pPath->empty();
  if (!pParams || (bPathNeeded && !bPath)) {
    if (pFile) std::fclose(pFile);
    if (pRequest) pRequest->bSuccess = false;
    return false;
  }
  TMediaRequest& request = *pRequest;
  // The session takes the request and its parameters first, because the callbacks reach both
  // through it.
  m_Session.Begin(request, *pParams);
  request.bSuccess = false;

  bool bResult = false;
  if (bPathNeeded) {
    // Only a regular file: a FIFO or a device never blocks the reader.
    pFile = platform::OpenRegularFileStream(*request.pPath);
    if (!pFile) {
      FailRequest(request, MEDIA_ERR_MNG_OPEN_INPUT);
      Fail(0, "The MNG file " + *request.pPath + " cannot be opened.");
    }
  } else if (!pFile) {
    FailRequest(request, MEDIA_ERR_MNG_OPEN_INPUT);
    Fail(0, "The MNG data cannot be read.");
  }
  if (pFile) {
    m_pFile = pFile;
    m_bOwnFile = true;
    std::int64_t nSize = 0;
    // The size bounds ScanChunks' walk, byte seeks and the JNG reading; when it cannot be found it
    // stays 0 and no chunk is scanned.
    if (FileUtils::GetStdioFileSize(pFile, nSize)) m_nFileSize.store(nSize);
    bResult = StartRead();
  }
  // Only a reason recorded through Fail is shown, once, in the MNG message box.
  if (!bResult && m_bLibraryError && !m_Session.error.text.empty()) {
    Codecs::TCallMessages messages;
    messages.AddError("MNG", m_Session.error.text);
    messages.Show();
  }
  if (bResult) SucceedRequest(request);
  // The owner's flags are raised on success and on failure alike, once the request got past its
  // parameters.
  m_Session.RaiseOwnerFlags();
  // The request's own frame buffer keeps its copy; the canvas, libmng's handle and the file are
  // freed.
  Close();
  return bResult;
}

bool CMngReader::ScanChunks() {
  // The chunk headers, once: which chunks the file has. The file is read
  // from its start again afterwards.
  std::uint8_t signature[8] = {};
  // A file shorter than the signature is neither MNG nor JNG; libmng then reports what it makes of
  // it.
  const bool bSignature = std::fread(signature, 1, 8, m_pFile) == 8;
  bool bMng = bSignature && std::memcmp(signature, kMngSignature, 8) == 0;
  m_bJng = bSignature && std::memcmp(signature, kJngSignature, 8) == 0;
  bool bDefi = false;
  bool bObjects = false;
  if (bMng) {
    const std::int64_t nSize = m_nFileSize.load();
    std::int64_t nPos = 8;
    std::uint8_t header[8];
    // Chunks are followed by their headers: each takes 12 + length bytes, so a chunk of length 28
    // at offset 8 moves nPos to 48. The walk stops at fewer than 12 bytes left, a failed read or a
    // failed seek.
    while (nPos + 12 <= nSize && std::fread(header, 1, 8, m_pFile) == 8) {
      const std::uint32_t nLength = ReadBe32(header);
      const std::uint32_t nType = ReadBe32(header + 4);
      if (nType == kDefi) bDefi = true;
      for (const std::uint32_t nObject : kObjectChunks)
        if (nType == nObject) bObjects = true;
      // One object chunk decides the file; a MEND ends the stream.
      if (bObjects || nType == kMend) break;
      nPos += 12 + static_cast<std::int64_t>(nLength);
      if (::fseeko(m_pFile, static_cast<off_t>(nPos), SEEK_SET) != 0) break;
    }
  }
  // The reader never plays a file again from a cache (a seek reads it from
  // its start): without chunks that show, copy or move objects or repeat
  // the stream, libmng need keep no frame.
  m_bPlaybackCacheOff = bMng && !bObjects;
  // The recorder's layout needs at least one DEFI and no object chunks.
  m_bRecorderLayout = m_bPlaybackCacheOff && bDefi;
  // The file goes back to its start for libmng; failing that, StartRead gives up.
  return ::fseeko(m_pFile, 0, SEEK_SET) == 0;
}

bool CMngReader::ApplyReadSettings() {
  mng_handle h = static_cast<mng_handle>(m_hMng);
  // White background, sRGB handling, no chunks kept and no suspension; a seek calls this again
  // after mng_reset, so the file is read under the same settings.
  bool ok = mng_set_srgb(h, MNG_TRUE) == MNG_NOERROR;
  ok = ok && mng_set_bgcolor(h, 0xFFFF, 0xFFFF, 0xFFFF) == MNG_NOERROR;
  ok = ok && mng_set_usebkgd(h, MNG_TRUE) == MNG_NOERROR;
  ok = ok && mng_set_storechunks(h, MNG_FALSE) == MNG_NOERROR;
  // Without suspension libmng never waits for more input; a file that ends early shows as
  // NEEDMOREDATA with the chunk reader at its end, which DisplayLoop's truncated check handles.
  ok = ok && mng_set_suspensionmode(h, MNG_FALSE) == MNG_NOERROR;
  ok = ok && mng_set_maxcanvassize(h, kMaxCanvasSide, kMaxCanvasSide) == MNG_NOERROR;
  if (m_bPlaybackCacheOff) ok = ok && mng_set_cacheplayback(h, MNG_FALSE) == MNG_NOERROR;
  return ok;
}

bool CMngReader::InstallCallbacks() {
  mng_handle h = static_cast<mng_handle>(m_hMng);
  bool ok = mng_setcb_openstream(h, LibOpenStream) == MNG_NOERROR;
  ok = ok && mng_setcb_closestream(h, LibCloseStream) == MNG_NOERROR;
  ok = ok && mng_setcb_errorproc(h, LibError) == MNG_NOERROR;
  ok = ok && mng_setcb_readdata(h, LibReadData) == MNG_NOERROR;
  ok = ok && mng_setcb_processheader(h, LibProcessHeader) == MNG_NOERROR;
  ok = ok && mng_setcb_getcanvasline(h, LibGetCanvasLine) == MNG_NOERROR;
  ok = ok && mng_setcb_refresh(h, LibRefresh) == MNG_NOERROR;
  ok = ok && mng_setcb_gettickcount(h, LibGetTickCount) == MNG_NOERROR;
  ok = ok && mng_setcb_settimer(h, LibSetTimer) == MNG_NOERROR;
  return ok;
}

bool CMngReader::StartRead() {
  // The one-frame purposes stop after the first frame delivered; the stream purpose plays until
  // its end, a stop or an error.
  switch (m_Session.params.ePurpose) {
    case SRC_GRAB_FRAME:
    case SRC_GRAB_FRAME_RGB24: m_bSingleFrame = true; break;
    case SRC_STREAM: m_bSingleFrame = false; break;
    default: Fail(0, "The MNG reader was asked for something it does not do."); return false;
  }
  if (!ScanChunks()) {
    Fail(0, "The MNG file cannot be read.");
    return false;
  }
  // Made after the scan, which left the file at its start.
  m_pChunks = std::make_unique<TChunkReader>();
  m_pChunks->pFile = m_pFile;
  m_pChunks->bRewrite = m_bRecorderLayout;

  // The counters are cleared so the peak and the overrun flag belong to this request.
  m_pBudget->nLimit = m_nBudgetLimit > 0 ? m_nBudgetLimit : static_cast<std::uint64_t>(kMaxFrameBufferBytes);
  m_pBudget->nUsed.store(0);
  m_pBudget->nPeak.store(0);
  m_pBudget->bExceeded.store(false);
  // The scope covers mng_initialize and the whole display loop, so every libmng allocation of this
  // read is charged.
  TBudgetScope scope(m_pBudget.get());
  m_hMng = mng_initialize(this, LibAlloc, LibFree, MNG_NULL);
  if (!m_hMng) {
    Fail(0, "The MNG library cannot start.");
    return false;
  }
  // DisplayLoop moves the state to running only from stopped.
  m_Session.nState.store(MNG_STATE_STOPPED);
  if (!ApplyReadSettings() || !InstallCallbacks()) {
    Fail(0, "The MNG library cannot be set up.");
    return false;
  }
  m_bDeliver = true;
  DisplayLoop();
  // libmng turns a refused allocation into its own out-of-memory error, already recorded; clearing
  // the flag lets the budget's reason replace it. The limit is shown in MiB (>> 20), so a 512 MiB
  // budget reads "512 MB".
  if (m_pBudget->bExceeded.load()) {
    m_bLibraryError = false;  // the budget is the reason, not libmng's "out of memory"
    Fail(kErrorBudget, "The MNG file needs more memory than a picture may take (" +
                           std::to_string(m_pBudget->nLimit >> 20) + " MB); it was not read to its end.");
  }
  if (m_bLibraryError) return false;
  // Stopped by the owner before anything came: no failure.
  if (m_nRefreshTotal > 0 || m_Session.StopRaised() || m_Session.bStopAsked.load()) return true;
  Fail(0, "The MNG file holds no picture.");
  return false;
}

namespace {
// The two codes after which libmng can be resumed.
bool Waiting(int rc) { return rc == MNG_NEEDMOREDATA || rc == MNG_NEEDTIMERWAIT; }
}  // namespace

int CMngReader::DisplayLoop() {
  mng_handle h = static_cast<mng_handle>(m_hMng);
  // Records a libmng return code as the failure unless it is no error, a wait, or an earlier
  // reason exists.
  const auto noteCode = [this](int rc) {
    if (rc != MNG_NOERROR && !Waiting(rc) && !m_bLibraryError)
      Fail(rc, "The MNG file is damaged or cannot be decoded (libmng error " + std::to_string(rc) + ").");
  };
  // Every exit leaves the state stopped, so Pause and Resume find nothing to change afterwards.
  const auto finish = [this](int nResult) {
    m_Session.nState.store(MNG_STATE_STOPPED);
    return nResult;
  };
  {
    std::int32_t expected = MNG_STATE_STOPPED;
    // A Stop that came first also raised bStopAsked, which the loop checks.
    m_Session.nState.compare_exchange_strong(expected, MNG_STATE_RUNNING);
  }
  // The start delay applies only to a paced stream; it is spent in 5 ms slices so a stop ends it
  // at once.
  if (m_Session.params.ePurpose == SRC_STREAM && m_bPaced) {
    const auto end = std::chrono::steady_clock::now() + m_StartDelay;
    while (std::chrono::steady_clock::now() < end) {
      if (m_Session.StopRaised() || m_Session.bStopAsked.load()) return finish(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(kSleepSliceMs));
    }
  }
  // libmng asks for more data at the end of a file cut at a chunk's
  // boundary: without suspension there is none to come.
  const auto truncated = [this](int rc) {
    if (rc != MNG_NEEDMOREDATA || !m_pChunks->AtEnd()) return false;
    if (!(m_bSingleFrame && m_nFramesDelivered.load() > 0))
      Fail(MNG_UNEXPECTEDEOF, "The MNG file is truncated: it ends before its last chunk.");
    return true;
  };
  // The first call reads up to libmng's first wait and runs the header callback on the way.
  int rc = mng_readdisplay(h);
  // Any code other than a wait ends the loop here: an error is noted; MNG_NOERROR means the whole
  // file was read in this one call.
  if (!Waiting(rc)) {
    noteCode(rc);
    return finish(1);
  }
  if (truncated(rc)) return finish(0);
  // A seek the owner asked for through the parameters' flag before the start is taken now, once
  // the header has chosen the seek mode, and the flag is cleared.
  if (m_Session.params.pSeekFlag && m_Session.params.pSeekFlag->load() && m_Session.params.pSeekDenominator &&
      m_Session.params.pSeekDenominator->load() != 0) {
    m_Session.params.pSeekFlag->store(false);
    SeekToFraction(m_Session.params.pSeekNumerator ? m_Session.params.pSeekNumerator->load() : 0,
                   m_Session.params.pSeekDenominator->load());
  }
  // Without a header there is no canvas and nothing to play; StartRead then reports no picture
  // unless an error was recorded.
  if (!m_bHeaderSeen) return finish(1);
  if (!mng_status_reading(h)) return finish(0);
  for (;;) {
    // SeekToFraction only marks the request; the seek itself runs here, on the thread that calls
    // libmng.
    if (m_bSeekPending.exchange(false)) {
      rc = BeginSeek();
      if (rc == kErrorSeekFailed) {
        Fail(rc, "The MNG file cannot be read again from its start.");
        break;
      }
      if (!Waiting(rc) && rc != MNG_NOERROR) {
        noteCode(rc);
        break;
      }
      if (truncated(rc)) break;
    }
    const std::int32_t nState = m_Session.nState.load();
    // One-frame reads and seeks resume without waiting; a running stream waits the timer's time
    // when paced (at most 60 s) and none when not; a paused display is polled every 100 ms.
    int nWait = 100;
    if (m_bSingleFrame) {
      nWait = Waiting(rc) ? 0 : 100;
    } else if (nState == MNG_STATE_RUNNING) {
      if (rc == MNG_NEEDMOREDATA)
        nWait = 0;
      else if (rc == MNG_NEEDTIMERWAIT)
        nWait = m_bPaced ? static_cast<int>(std::min<std::uint32_t>(m_nTimer, 60000)) : 0;
      else
        nWait = 100;
    } else if (nState == MNG_STATE_SEEKING) {
      nWait = Waiting(rc) ? 0 : 100;
    }
    // SleepFor returns early on a stop or a new seek, which the checks below and the next round
    // pick up.
    if (nWait > 0) SleepFor(nWait);
    // The loop ends when libmng has stopped reading, a stop is asked, a one-frame read has its
    // frame or the state is stopped.
    if (!mng_status_reading(h) || m_Session.StopRaised() || m_Session.bStopAsked.load() ||
        (m_bSingleFrame && m_nFramesDelivered.load() > 0) || m_Session.nState.load() == MNG_STATE_STOPPED)
      break;
    const std::int32_t nNow = m_Session.nState.load();
    // A paused display is not resumed; the loop keeps polling until Resume or Stop.
    if (nNow == MNG_STATE_RUNNING || nNow == MNG_STATE_SEEKING) {
      rc = mng_display_resume(h);
      if (!Waiting(rc)) {
        noteCode(rc);
        break;
      }
      if (truncated(rc)) break;
    }
  }
  return finish(0);
}

int CMngReader::BeginSeek() {
  if (m_Session.nState.load() == MNG_STATE_SEEKING) return 1;
  // Seeking is marked before the state says so: a request that sees state
  // 6 finds the seek running.
  m_bSeeking.store(true);
  // The state before the seek is saved for EndSeek to restore.
  m_nSavedState.store(m_Session.nState.load());
  m_Session.nState.store(MNG_STATE_SEEKING);
  // Frames drawn on the way to the target are not delivered; the first one delivered after it is
  // marked as a discontinuity.
  m_bDeliver = false;
  m_bMarkNextFrame.store(true);
  // libmng's cache is never replayed: the file and the chunk reader start again from byte 0 with
  // the counters cleared, and libmng is reset and reads from the start.
  if (::fseeko(m_pFile, 0, SEEK_SET) != 0) return kErrorSeekFailed;
  m_pChunks->Restart();
  m_nBytesRead.store(0);
  m_nFramesDelivered.store(0);
  m_nRefreshCount.store(-1);
  mng_handle h = static_cast<mng_handle>(m_hMng);
  if (mng_reset(h) != MNG_NOERROR) return kErrorSeekFailed;
  if (!ApplyReadSettings()) return kErrorSeekFailed;
  return mng_readdisplay(h);
}

void CMngReader::EndSeek() {
  m_bDeliver = true;
  m_bSeeking.store(false);
  std::int32_t expected = MNG_STATE_SEEKING;
  // Only a running seek's state is replaced, so a Stop during the seek stays.
  m_Session.nState.compare_exchange_strong(expected, m_nSavedState.load());  // a stop meanwhile stays
}

bool CMngReader::SeekToFraction(std::int32_t nNumerator, std::int32_t nDenominator) {
  // While a seek runs, for d 0 or for n equal to d, nothing is asked; only the next frame is
  // marked.
  const bool bCarriedOut = !(m_bSeeking.load() || nDenominator == 0 || nNumerator == nDenominator);
  if (!bCarriedOut) {
    m_bMarkNextFrame.store(true);
    return true;
  }
  const std::int32_t nMode = m_nSeekMode.load();
  // Before the header the seek mode is unknown, so the seek is refused.
  if (nMode == MNG_SEEK_NONE) {
    m_bMarkNextFrame.store(true);
    return false;
  }
  float fraction = static_cast<float>(nNumerator) / static_cast<float>(nDenominator);
  if (!(fraction >= 0.0f)) fraction = 0.0f;  // a negative share (or NaN) is the start
  if (fraction > 1.0f) fraction = 1.0f;
  if (nMode == MNG_SEEK_BY_FRAME) {
    // Example: 3 / 4 of 200 frames gives target 150; the seek ends at the refresh of index 150. By
    // byte, 3 / 4 of 1,000,000 bytes ends it once 750,000 bytes reached libmng.
    m_nSeekTargetFrame.store(static_cast<std::int64_t>(static_cast<float>(m_nFrameCount.load()) * fraction));
  } else {
    m_nSeekTargetByte.store(static_cast<std::int64_t>(static_cast<float>(m_nFileSize.load()) * fraction));
  }
  m_bSeekPending.store(true);
  return true;
}

// --- callbacks --------------------------------------------------------------

bool CMngReader::OnReadData(void* pBuffer, std::uint32_t nLength, std::uint32_t* pRead) {
  // The read never fails: a short count tells libmng the file has ended.
  const std::size_t nGot = m_pChunks ? m_pChunks->Read(static_cast<std::uint8_t*>(pBuffer), nLength) : 0;
  if (pRead) *pRead = static_cast<std::uint32_t>(nGot);
  const std::int64_t nTotal =
      m_nBytesRead.fetch_add(static_cast<std::int64_t>(nGot)) + static_cast<std::int64_t>(nGot);
  // A byte seek ends as soon as the bytes handed to libmng reach the target, so frames drawn after
  // that are delivered.
  if (m_bSeeking.load() && m_nSeekMode.load() == MNG_SEEK_BY_BYTE && nTotal >= m_nSeekTargetByte.load())
    EndSeek();
  return true;
}

bool CMngReader::PrepareCanvas(std::int32_t nWidth, std::int32_t nHeight) {
  const TPixelFormat eFormat = m_Session.pRequest->ePixelFormat;
  // The canvas is reused when its storage already has this format, size and alignment, as after a
  // seek's reset; otherwise it is allocated anew.
  if (!(m_Canvas.pBuffer && m_Canvas.ePixelFormat == eFormat && m_Canvas.nWidth == nWidth &&
        m_Canvas.nHeight == nHeight && m_Canvas.nRowAlignment == 4 && m_Canvas.nHeightAlignment == 1)) {
    FreeFrameBuffer(&m_Canvas);
    m_Canvas.ePixelFormat = eFormat;
    m_Canvas.nWidth = nWidth;
    m_Canvas.nHeight = nHeight;
    m_Canvas.nRowAlignment = 4;
    m_Canvas.nHeightAlignment = 1;
    if (!AllocFrameBuffer(&m_Canvas) || !m_Canvas.pBuffer) {
      FreeFrameBuffer(&m_Canvas);
      return false;
    }
  }
  // A 40-byte bitmap header describing the canvas goes out with every frame notice.
  m_CanvasHeader = Dib::TBitmapInfoHeader{};
  m_CanvasHeader.biSize = 40;
  m_CanvasHeader.biWidth = nWidth;
  m_CanvasHeader.biHeight = nHeight;
  m_CanvasHeader.biPlanes = 1;
  m_CanvasHeader.biBitCount = static_cast<std::uint16_t>(m_Canvas.nBitsPerPixel);
  m_CanvasHeader.biCompression = Dib::BI_RGB;
  m_CanvasHeader.biSizeImage = static_cast<std::uint32_t>(m_Canvas.nSize);
  return true;
}

// Called by libmng once it knows the picture's size, and again after each seek's reset.
bool CMngReader::OnProcessHeader(std::uint32_t nWidth, std::uint32_t nHeight) {
  if (nWidth == 0 || nHeight == 0 || nWidth > static_cast<std::uint32_t>(kMaxCanvasSide) ||
      nHeight > static_cast<std::uint32_t>(kMaxCanvasSide)) {
    Fail(kMngErrorImageTooLarge, "The MNG picture's size " + std::to_string(nWidth) + " x " +
                                     std::to_string(nHeight) + " is outside 1 .. " +
                                     std::to_string(kMaxCanvasSide) + " pixels a side.");
    return false;
  }
  const TPixelFormat eTarget = m_Session.pRequest->ePixelFormat;
  std::uint32_t nStyle = 0;
  std::int64_t nBytesPerPixel = 0;
  if (eTarget == PF_RGB24) {
    nStyle = MNG_CANVAS_BGR8;
    nBytesPerPixel = 3;
  } else if (eTarget == PF_RGB32) {
    nStyle = MNG_CANVAS_BGRA8;
    nBytesPerPixel = 4;
  } else {
    Fail(0, "The MNG reader cannot deliver its pictures as " + PixelFormatKindName(eTarget) +
                ", only as 24- or 32-bit RGB.");
    return false;
  }
  // Rows are padded to 4 bytes: width 10 at 3 bytes is 30, rounded up to 32. The canvas must fit
  // both the frame-size cap and the read's budget.
  const std::int64_t nStride = ((static_cast<std::int64_t>(nWidth) * nBytesPerPixel + 3) / 4) * 4;
  if (nStride * static_cast<std::int64_t>(nHeight) > kMaxFrameBufferBytes ||
      static_cast<std::uint64_t>(nStride * static_cast<std::int64_t>(nHeight)) > m_pBudget->nLimit) {
    Fail(kMngErrorImageTooLarge, "The MNG picture of " + std::to_string(nWidth) + " x " +
                                     std::to_string(nHeight) + " pixels is larger than a picture may be.");
    return false;
  }
  if (!PrepareCanvas(static_cast<std::int32_t>(nWidth), static_cast<std::int32_t>(nHeight))) {
    Fail(kErrorBudget, "There is not enough memory for the MNG picture of " + std::to_string(nWidth) + " x " +
                           std::to_string(nHeight) + " pixels.");
    return false;
  }
  mng_handle h = static_cast<mng_handle>(m_hMng);
  // Blue-first styles give the layout of the program's 24- and 32-bit frames; OnGetCanvasLine
  // supplies the bottom-up order.
  if (mng_set_canvasstyle(h, nStyle) != MNG_NOERROR) return false;
  m_nCanvasWidth = static_cast<std::int32_t>(nWidth);
  m_nCanvasHeight = static_cast<std::int32_t>(nHeight);
  m_nCanvasStride = m_Canvas.nStride;
  m_nCanvasBits = m_Canvas.nBitsPerPixel;
  // libmng's unsigned values are capped at the largest int32 for the stream information.
  const auto clampInt = [](mng_uint32 v) {
    return static_cast<std::int32_t>(std::min<mng_uint32>(v, std::numeric_limits<std::int32_t>::max()));
  };
  m_Session.info.nWidth = m_nCanvasWidth;
  m_Session.info.nHeight = m_nCanvasHeight;
  m_Session.info.nTicksPerSecond = clampInt(mng_get_ticks(h));
  m_Session.info.nLayerCount = clampInt(mng_get_layercount(h));
  m_Session.info.nFrameCount = clampInt(mng_get_framecount(h));
  m_Session.info.nPlayTime = clampInt(mng_get_playtime(h));
  m_Session.info.nSimplicity = clampInt(mng_get_simplicity(h));
  m_nFrameCount.store(m_Session.info.nFrameCount);
  // A header that counts frames is sought by frame, otherwise by byte.
  m_nSeekMode.store(m_Session.info.nFrameCount != 0 ? MNG_SEEK_BY_FRAME : MNG_SEEK_BY_BYTE);
  // A one-frame 32-bit request without a callback gets its own frame buffer prepared now, for
  // DeliverFrame to copy the canvas into.
  if (m_Session.params.ePurpose == SRC_GRAB_FRAME && !m_Session.params.pCallback && eTarget == PF_RGB32 &&
      m_Session.pRequest->pFrameBuffer) {
    TFrameBuffer& frame = *m_Session.pRequest->pFrameBuffer;
    if (!Codecs::PrepareFrame(&frame, PF_RGB32, m_nCanvasWidth, m_nCanvasHeight)) {
      Fail(kErrorBudget, "There is not enough memory for the MNG picture.");
      return false;
    }
    m_Session.pRequest->nWidth = m_nCanvasWidth;
    m_Session.pRequest->nHeight = m_nCanvasHeight;
  }
  m_bHeaderSeen = true;
  return true;
}

void* CMngReader::OnGetCanvasLine(std::uint32_t nLine) {
  if (!m_Canvas.pBuffer || nLine >= static_cast<std::uint32_t>(m_nCanvasHeight)) return nullptr;
  return m_Canvas.pBuffer +
         static_cast<std::ptrdiff_t>(m_nCanvasHeight - 1 - static_cast<std::int32_t>(nLine)) *
             m_nCanvasStride;
}

bool CMngReader::OnRefresh() {
  // The frame's index since the start or the last seek's rewind.
  const std::int64_t nCount = m_nRefreshCount.fetch_add(1) + 1;
  ++m_nRefreshTotal;
  // A frame seek ends on the refresh that reaches its target, so that very frame is delivered.
  if (m_bSeeking.load() && m_nSeekMode.load() == MNG_SEEK_BY_FRAME && nCount >= m_nSeekTargetFrame.load())
    EndSeek();
  // The animation's time of this frame, the delays of the frames before it,
  // as libmng keeps it. The timer's waits do not add up to it: libmng
  // shortens each by the time the frame took, down to 1 ms when the player
  // runs late.
  m_nPositionMs.store(static_cast<std::int64_t>(mng_get_currentplaytime(static_cast<mng_handle>(m_hMng))));
  // The JPEG reader's picture is put in before the frame goes out.
  if (m_bJng) ShowOwnJngPicture();
  // A delivery refused (a stop raised, or a second frame of a one-frame read) is recorded; the
  // refresh still tells libmng to go on.
  if (m_bDeliver && !DeliverFrame()) m_bDeliveryFailed = true;
  return true;
}

// A JNG of 8-bit colour samples without alpha and without colour-space
// chunks: its JPEG stream (the JDAT chunks in order) is decoded by the JPEG
// reader, which converts the samples with the program's own conversion
// (BT.601, 0-255, centred chroma), as the file's raw YUV twin and a JPEG
// still of the same samples are; the picture then replaces the one libmng
// drew into the canvas (its colour bytes; a 32-bit canvas keeps its fourth
// byte). Decoded at the first refresh, once libmng has read the stream
// without error. Any other JNG keeps libmng's picture.
void CMngReader::ShowOwnJngPicture() {
  if (!m_bJngTried) {
    m_bJngTried = true;
    const std::int64_t nSize = m_nFileSize.load();
    // The file position is saved and restored, so libmng's reading goes on from where it was.
    const off_t nWhere = ::ftello(m_pFile);
    std::vector<std::uint8_t> bytes;
    // The whole file is read only when its size is known, above 16 bytes and within the frame-size
    // cap; otherwise the byte list stays empty and libmng's picture is kept.
    if (nSize > 16 && nSize <= kMaxFrameBufferBytes && nWhere >= 0 && ::fseeko(m_pFile, 0, SEEK_SET) == 0) {
      bytes.resize(static_cast<std::size_t>(nSize));
      bytes.resize(std::fread(bytes.data(), 1, bytes.size(), m_pFile));
    }
    if (nWhere >= 0) ::fseeko(m_pFile, nWhere, SEEK_SET);
    std::vector<std::uint8_t> jpeg;
    bool bTaken = false;
    // Chunks are walked from just after the signature.
    std::size_t at = 8;
    while (at + 12 <= bytes.size()) {
      const std::uint32_t nLength = ReadBe32(bytes.data() + at);
      const std::uint32_t nType = ReadBe32(bytes.data() + at + 4);
      // A chunk claiming more bytes than remain ends the walk, with libmng's picture kept.
      if (nLength > bytes.size() - at - 12) {
        bTaken = false;
        break;
      }
      const std::uint8_t* data = bytes.data() + at + 8;
      if (nType == ChunkId('J', 'H', 'D', 'R')) {
        // Width, height, colour type 10 (colour), 8-bit samples, no alpha.
        bTaken = nLength >= 16 && static_cast<std::int32_t>(ReadBe32(data)) == m_nCanvasWidth &&
                 static_cast<std::int32_t>(ReadBe32(data + 4)) == m_nCanvasHeight && data[8] == 10 &&
                 data[9] == 8 && data[12] == 0;
      } else if (nType == ChunkId('J', 'D', 'A', 'T')) {
        // The JDAT chunks' data are joined in file order into one JPEG stream.
        jpeg.insert(jpeg.end(), data, data + nLength);
      } else if (nType == ChunkId('g', 'A', 'M', 'A') || nType == ChunkId('c', 'H', 'R', 'M') ||
                 nType == ChunkId('s', 'R', 'G', 'B') || nType == ChunkId('i', 'C', 'C', 'P') ||
                 nType == ChunkId('J', 'D', 'A', 'A') || nType == ChunkId('I', 'D', 'A', 'T')) {
        bTaken = false;  // colour management or alpha: libmng's own picture
        break;
      } else if (nType == ChunkId('I', 'E', 'N', 'D')) {
        break;
      }
      at += 12 + static_cast<std::size_t>(nLength);
    }
    // A decoding failure or a picture of another size frees it, leaving libmng's; because
    // m_bJngTried is set, the decoding is tried once per read.
    if (bTaken && !jpeg.empty()) {
      TMediaRequest request{};
      request.ePixelFormat = PF_RGB24;
      request.pFrameBuffer = &m_JngPicture;
      JpegMgr::CJpegMgr manager;
      if (!manager.ReadJpegMemory(jpeg.data(), jpeg.size(), request) ||
          m_JngPicture.nWidth != m_nCanvasWidth || m_JngPicture.nHeight != m_nCanvasHeight)
        FreeFrameBuffer(&m_JngPicture);
    }
  }
  // Later refreshes reuse the picture decoded at the first.
  if (!m_JngPicture.pBuffer || !m_Canvas.pBuffer || m_JngPicture.nWidth != m_nCanvasWidth ||
      m_JngPicture.nHeight != m_nCanvasHeight)
    return;
  // 3 or 4 bytes per canvas pixel; only the three colour bytes are copied, so a 32-bit canvas
  // keeps its fourth. Both pictures are bottom-up, so row y matches row y.
  const int nCanvasBytes = m_nCanvasBits / 8;
  for (std::int32_t y = 0; y < m_nCanvasHeight; ++y) {
    const std::uint8_t* s = m_JngPicture.pBuffer + static_cast<std::ptrdiff_t>(y) * m_JngPicture.nStride;
    std::uint8_t* d = m_Canvas.pBuffer + static_cast<std::ptrdiff_t>(y) * m_Canvas.nStride;
    for (std::int32_t x = 0; x < m_nCanvasWidth; ++x, s += 3, d += nCanvasBytes) std::memcpy(d, s, 3);
  }
}

bool CMngReader::OnSetTimer(std::uint32_t nMilliseconds) {
  // The wait libmng asks for; DisplayLoop sleeps for it while a paced stream runs.
  m_nTimer = nMilliseconds;
  return true;
}

bool CMngReader::OnError(std::int32_t nCode, std::int32_t /*nSeverity*/, std::uint32_t nChunk,
                         std::int32_t nExtra1, std::int32_t nExtra2, const char* pText) {
  std::string text = "The MNG file is damaged or cannot be decoded";
  if (pText && *pText) text += ": " + std::string(pText);
  text += " (libmng error " + std::to_string(nCode);
  // The chunk's four bytes are named only when each is printable ASCII: IHDR gives " in chunk
  // IHDR".
  if (nChunk != 0) {
    char name[5] = {static_cast<char>(nChunk >> 24), static_cast<char>(nChunk >> 16),
                    static_cast<char>(nChunk >> 8), static_cast<char>(nChunk), 0};
    bool bPrintable = true;
    for (int i = 0; i < 4; ++i)
      if (name[i] < 0x20 || name[i] > 0x7E) bPrintable = false;
    if (bPrintable) text += std::string(" in chunk ") + name;
  }
  // The two extra values are appended only when either is non-zero, as ", a/b".
  if (nExtra1 != 0 || nExtra2 != 0) text += ", " + std::to_string(nExtra1) + "/" + std::to_string(nExtra2);
  text += ").";
  Fail(nCode, std::move(text));
  return false;
}

bool CMngReader::DeliverFrame() {
  // After the owner's stop nothing more is delivered; OnRefresh records the refusal.
  if (m_Session.StopRaised()) return false;
  if (m_Session.params.pCallback) {
    if (m_bSingleFrame && m_nFramesDelivered.load() > 0) return false;
    // The stream information goes to the callback once per read, before the first frame.
    if (!m_bInfoSent) {
      m_bInfoSent = true;
      TStreamInfoValues values = {m_Session.info.nWidth,          m_Session.info.nHeight,
                                  m_Session.info.nTicksPerSecond, m_Session.info.nLayerCount,
                                  m_Session.info.nFrameCount,     m_Session.info.nPlayTime,
                                  m_Session.info.nSimplicity};
      m_Session.params.pCallback(m_Session.params.pContext, MEDIA_NOTIFY_STREAM_INFO, &m_Session.sender,
                                 &values);
    }
    m_Session.notice = TMediaFrameNotice{};
    m_Session.notice.ePixelFormat = m_nCanvasBits == 32 ? PF_RGB32 : PF_RGB24;
    m_Session.notice.nWidth = m_nCanvasWidth;
    m_Session.notice.nHeight = m_nCanvasHeight;
    // The canvas itself is handed out, not a copy: libmng draws the next frames into the same
    // memory.
    m_Session.notice.pRgbData = m_Canvas.pBuffer;
    m_Session.notice.nRgbSize = m_Canvas.nSize;
    m_Session.notice.pHeader = &m_CanvasHeader;
    m_Session.notice.pFrameRecord = &m_Canvas;
    m_Session.notice.nFrameNumber = std::max<std::int64_t>(0, m_nRefreshCount.load());
    m_Session.notice.bFileIndex = true;
    // Reading the mark clears it, so only the first frame after a seek request carries it.
    m_Session.notice.bDiscontinuity = m_bMarkNextFrame.exchange(false);
    m_Session.params.pCallback(m_Session.params.pContext, MEDIA_NOTIFY_FRAME, &m_Session.sender,
                               &m_Session.notice);
  } else {
    // Only a one-frame request whose frame buffer OnProcessHeader prepared as 32-bit at the
    // canvas's size is filled.
    if (m_Session.params.ePurpose == SRC_GRAB_FRAME && m_Session.pRequest->pFrameBuffer) {
      TFrameBuffer& frame = *m_Session.pRequest->pFrameBuffer;
      if (frame.pBuffer && frame.ePixelFormat == PF_RGB32 && frame.nWidth == m_nCanvasWidth &&
          frame.nHeight == m_nCanvasHeight) {
        for (std::int32_t y = 0; y < m_nCanvasHeight; ++y) {
          const std::uint8_t* s = m_Canvas.pBuffer + static_cast<std::ptrdiff_t>(y) * m_Canvas.nStride;
          std::uint8_t* d = frame.pBuffer + static_cast<std::ptrdiff_t>(y) * frame.nStride;
          if (m_nCanvasBits == 32) {
            std::memcpy(d, s, static_cast<std::size_t>(m_nCanvasWidth) * 4);
          } else {
            // From a 24-bit canvas each pixel gets a fourth byte of 0xFF.
            for (std::int32_t x = 0; x < m_nCanvasWidth; ++x, s += 3, d += 4) {
              d[0] = s[0];
              d[1] = s[1];
              d[2] = s[2];
              d[3] = 0xFF;
            }
          }
        }
        Codecs::DescribeFrame(*m_Session.pRequest, frame);
      }
    }
    // The info record gets seven int32 values in the order of the stream information.
    if (m_Session.params.eInfoTag == MEDIA_REQ_MNG_PARAMS && m_Session.params.pInfo) {
      const std::int32_t values[7] = {m_Session.info.nWidth,          m_Session.info.nHeight,
                                      m_Session.info.nTicksPerSecond, m_Session.info.nLayerCount,
                                      m_Session.info.nFrameCount,     m_Session.info.nPlayTime,
                                      m_Session.info.nSimplicity};
      std::memcpy(m_Session.params.pInfo, values, sizeof values);
    }
  }
  // Every frame that reaches here counts, whether or not anything was copied; a one-frame read
  // ends once this is above 0.
  m_nFramesDelivered.fetch_add(1);
  return true;
}

}  // namespace MngMgr
