/*
 * Passes captured frames from the streaming thread to the owner's deliver callback, either
 * directly on that thread or through a hand-off that a notification thread drains. Start checks
 * the format, works out the row sizes and the DIB header, sizes the hand-off and starts the
 * thread. Write copies a frame into a slot, turning RGB rows bottom-up with 4-byte padding.
 * WriteInPlace and WriteLease pass the graph's own rows without a copy. Stop waits for a direct
 * call in progress before the hand-off stops and the thread joins. CCaptureControl forwards to
 * attached controls under a lock and returns -1, 0 or false when none are attached.
 */
#include "io/dshow/capture/capture_frames.h"

#include <chrono>
#include <cstring>

#include "io/dshow/capture/capture_rules.h"

using namespace ZarnTypes;

namespace DVGraph {

namespace {
// The notification thread sleeps until a frame is queued or the hand-off
// stops (Stop wakes it at once); the step only bounds each wait.
constexpr auto kWaitStep = std::chrono::seconds(1);

// The first character lands in the lowest byte, so FourCC('Y','U','Y','2') keeps 'Y' in bits 0 to
// 7.
constexpr std::uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24;
}

// Bytes of a pixel and the compression code of a grabbed format.
bool FormatLayout(TPixelFormat eFormat, std::int32_t* pBits, std::uint32_t* pCompression) {
  switch (eFormat) {
    case PF_RGB24: *pBits = 24, *pCompression = Dib::BI_RGB; return true;
    case PF_RGB32: *pBits = 32, *pCompression = Dib::BI_RGB; return true;
    case PF_AYUV: *pBits = 32, *pCompression = FourCC('A', 'Y', 'U', 'V'); return true;
    case PF_YUY2: *pBits = 16, *pCompression = FourCC('Y', 'U', 'Y', '2'); return true;
    case PF_UYVY: *pBits = 16, *pCompression = FourCC('U', 'Y', 'V', 'Y'); return true;
    case PF_YVYU: *pBits = 16, *pCompression = FourCC('Y', 'V', 'Y', 'U'); return true;
    default: return false;
  }
}
}  // namespace

bool CCaptureFrames::Start(TPixelFormat eFormat, std::int32_t nWidth, std::int32_t nHeight,
                           std::int32_t nSourceStride, TDeliver deliver) {
  // Ends any running session first, so the thread and the hand-off can be set up again.
  Stop();
  std::int32_t nBits = 0;
  std::uint32_t nCompression = 0;
  if (!FormatLayout(eFormat, &nBits, &nCompression) || nWidth <= 0 || nHeight <= 0 || nWidth > 16384 ||
      nHeight > 16384 || !deliver)
    return false;
  // For 16-bit formats, a width of 641 is refused while 640 passes.
  if (nBits == 16 && (nWidth & 1) != 0) return false;  // pairs of pixels share their chroma
  m_eFormat = eFormat;
  m_nWidth = nWidth;
  m_nHeight = nHeight;
  // For RGB24 at width 641 the row bytes come to 1923, and the destination stride is padded to
  // 1924.
  m_nRowBytes = static_cast<std::size_t>(nWidth) * static_cast<std::size_t>(nBits / 8);
  // A stride of zero or less means the source rows are packed with no gap.
  m_nSourceStride = nSourceStride > 0 ? static_cast<std::size_t>(nSourceStride) : m_nRowBytes;
  if (m_nSourceStride < m_nRowBytes) return false;
  // RGB frames go on as DIB rows (padded to 4 bytes), YUV rows packed.
  m_nDestStride = IsRgbCode(eFormat) ? (m_nRowBytes + 3) / 4 * 4 : m_nRowBytes;
  m_nFrameBytes = m_nDestStride * static_cast<std::size_t>(nHeight);
  m_Header = Dib::TBitmapInfoHeader{};
  m_Header.biWidth = nWidth;
  m_Header.biHeight = nHeight;
  m_Header.biBitCount = static_cast<std::uint16_t>(nBits);
  m_Header.biCompression = nCompression;
  m_Header.biSizeImage = static_cast<std::uint32_t>(m_nFrameBytes);
  m_Deliver = std::move(deliver);
  m_Handoff.SetWriterPolicy(DShowMgr::CFrameHandoff::WRITER_DROPS_OLDEST);
  // Each hand-off slot holds exactly one destination frame of m_nFrameBytes.
  if (!m_Handoff.Configure(m_nFrameBytes)) return false;
  m_nWritten = 0;
  m_nHandedOver = 0;
  m_nDirect = 0;
  m_nDeviceLost = 0;
  m_bSequenceSeen = false;
  m_bSequenceTrusted = false;
  m_bOwnerKeepsUp = true;
  {
    std::lock_guard lock(m_DirectLock);
    m_bStopping = false;
  }
  m_bQuit = false;
  try {
    m_Thread = std::thread([this] { ThreadLoop(); });
  } catch (...) {
    return false;
  }
  // m_bRunning is set only once the thread exists; Stop at the start left it false for every
  // failed return.
  m_bRunning = true;
  return true;
}

void CCaptureFrames::Stop() {
  // Setting this first makes Write, WriteInPlace and WriteLease refuse new frames while Stop runs.
  m_bQuit = true;
  {
    std::unique_lock lock(m_DirectLock);
    m_bStopping = true;
    // A call the streaming thread is making ends first, unless this is
    // that call's own thread.
    if (m_DirectThread != std::this_thread::get_id())
      m_DirectDone.wait(lock, [this] { return !m_bDirectCall; });
  }
  // Wakes the notification thread from its wait so the join below does not block for up to
  // kWaitStep.
  m_Handoff.Stop();
  if (m_Thread.joinable()) m_Thread.join();
  m_bRunning = false;
}

// Counts frames the device numbered but never delivered. A negative number means the device gives
// none. For example, after 10, a frame numbered 13 adds 2 lost frames if the gap is plausible.
void CCaptureFrames::CountDeviceSequence(std::int64_t nSequence, double dTime) {
  if (nSequence < 0) {
    m_bSequenceSeen = false;
    m_bSequenceTrusted = false;
    return;
  }
  const auto startAfresh = [&] {
    m_bSequenceSeen = true;
    m_bSequenceTrusted = false;
    m_nFirstSequence = nSequence;
    m_nLastSequence = nSequence;
    m_dFirstSequenceTime = dTime;
  };
  // A number that repeats or goes back restarts the count instead of adding a negative gap.
  if (!m_bSequenceSeen || nSequence <= m_nLastSequence) {
    startAfresh();
    return;
  }
  const std::int64_t nMissing = nSequence - m_nLastSequence - 1;
  if (nMissing == 0) {
    m_bSequenceTrusted = true;
    m_nLastSequence = nSequence;
    return;
  }
  // A device cannot number more frames than it had the time to make (a
  // little leeway for a rate a bit off its nominal one and for frames that
  // waited in its buffers before the first one came).
  bool bPlausible = m_bSequenceTrusted;
  if (m_dFramePeriod > 0.0) {
    const double dFrames = (dTime - m_dFirstSequenceTime) / m_dFramePeriod;
    bPlausible = static_cast<double>(nSequence - m_nFirstSequence) <= dFrames * 1.05 + 4.0;
  }
  if (!bPlausible) {
    startAfresh();
    return;
  }
  m_nDeviceLost.fetch_add(static_cast<std::uint64_t>(nMissing));
  m_nLastSequence = nSequence;
}

// A direct call needs direct calls enabled, an owner that has kept up and cannot block, no Stop
// under way and nothing queued. Otherwise a direct frame would overtake queued ones.
bool CCaptureFrames::BeginDirect() {
  if (!m_bDirectAllowed.load() || !m_bOwnerKeepsUp.load() || OwnerMayBlock()) return false;
  std::lock_guard lock(m_DirectLock);
  if (m_bStopping || !m_Handoff.IsIdle()) return false;
  m_bDirectCall = true;
  m_DirectThread = std::this_thread::get_id();
  return true;
}

void CCaptureFrames::EndDirect(std::chrono::steady_clock::duration took) {
  // A slow owner sends later frames through the hand-off until ThreadLoop sees a quick delivery
  // again.
  if (took > m_DirectBudget) m_bOwnerKeepsUp = false;  // the next frames go through the hand-off
  m_nDirect.fetch_add(1);
  // Notified under the lock: a Stop that sees the call ended may let the
  // frames go at once, and nothing here touches them after the unlock.
  std::lock_guard lock(m_DirectLock);
  m_bDirectCall = false;
  m_DirectThread = std::thread::id();
  m_DirectDone.notify_all();
}

bool CCaptureFrames::OwnerReady() const {
  return m_bDirectAllowed.load() && m_bOwnerKeepsUp.load() && !OwnerMayBlock() && m_Handoff.IsIdle();
}

// The last row needs only its row bytes, not a full stride. At height 480, stride 2048 and 1920
// row bytes, that is 2048*479+1920 bytes.
bool CCaptureFrames::Holds(std::size_t nBytes) const {
  return nBytes >= m_nSourceStride * static_cast<std::size_t>(m_nHeight - 1) + m_nRowBytes;
}

// Rows with a gap can go on unchanged only for RGB, where Notify passes the stride along; YUV must
// be packed.
bool CCaptureFrames::GoesOnAsItLies(std::size_t nBytes) const {
  return Holds(nBytes) && (IsRgbCode(m_eFormat) || m_nSourceStride == m_nRowBytes);
}

bool CCaptureFrames::Write(const std::uint8_t* pData, std::size_t nSize, double dTime) {
  if (!pData || !m_bRunning.load() || m_bQuit.load()) return false;
  if (!Holds(nSize)) return false;
  std::uint8_t* pSlot = m_Handoff.BeginWrite();
  if (!pSlot) return false;
  const bool bFlip = IsRgbCode(m_eFormat);
  // RGB source row y goes to destination row height-1-y, giving a bottom-up DIB.
  for (std::int32_t y = 0; y < m_nHeight; ++y) {
    const std::size_t nDestRow =
        bFlip ? static_cast<std::size_t>(m_nHeight - 1 - y) : static_cast<std::size_t>(y);
    std::uint8_t* pDest = pSlot + nDestRow * m_nDestStride;
    std::memcpy(pDest, pData + static_cast<std::size_t>(y) * m_nSourceStride, m_nRowBytes);
    if (m_nDestStride > m_nRowBytes) std::memset(pDest + m_nRowBytes, 0, m_nDestStride - m_nRowBytes);
  }
  // fetch_add returns the value before the increment, so the first frame gets number 0.
  const std::uint64_t nNumber = m_nWritten.fetch_add(1);
  if (BeginDirect()) {
    // The owner reads the slot now; it is free again afterwards.
    const auto start = std::chrono::steady_clock::now();
    Notify(pSlot, m_nFrameBytes, false, dTime);
    // The slot was used only for the direct call and goes back unqueued.
    m_Handoff.AbortWrite();
    EndDirect(std::chrono::steady_clock::now() - start);
    return true;
  }
  m_Handoff.CommitWrite(m_nFrameBytes, dTime, static_cast<std::int64_t>(nNumber));
  return true;
}

bool CCaptureFrames::WriteInPlace(const std::uint8_t* pData, std::size_t nSize, double dTime) {
  // False leaves the frame with the caller. Nothing is counted, and no buffer is touched.
  if (!pData || !m_bRunning.load() || m_bQuit.load() || !GoesOnAsItLies(nSize) || !BeginDirect())
    return false;
  m_nWritten.fetch_add(1);
  const auto start = std::chrono::steady_clock::now();
  Notify(pData, nSize, true, dTime);
  EndDirect(std::chrono::steady_clock::now() - start);
  return true;
}

bool CCaptureFrames::WriteLease(const DShowMgr::TFrameLease& lease, double dTime) {
  // Leases that carry a picture, or rows that cannot go on as they lie, are refused.
  const bool bTaken =
      lease.pData && !lease.pPicture && m_bRunning.load() && !m_bQuit.load() && GoesOnAsItLies(lease.nBytes);
  if (!bTaken) {
    // Refused before it reached the hand-off: given back here.
    if (lease.pRelease) lease.pRelease(lease.pHandle);
    return false;
  }
  const std::uint64_t nNumber = m_nWritten.fetch_add(1);
  // The hand-off releases the lease itself when it cannot queue it.
  return m_Handoff.CommitLease(lease, dTime, static_cast<std::int64_t>(nNumber));
}

void CCaptureFrames::Notify(const std::uint8_t* pData, std::size_t nBytes, bool bGraphRows, double dTime) {
  TMediaFrameNotice notice;
  notice.ePixelFormat = m_eFormat;
  notice.nWidth = m_nWidth;
  notice.nHeight = m_nHeight;
  notice.pHeader = &m_Header;
  notice.dTime = dTime;
  // The number counts deliveries so far, not frames written, so frames dropped by the hand-off
  // leave no gap.
  notice.nFrameNumber = static_cast<std::int64_t>(m_nHandedOver.load());
  if (IsRgbCode(m_eFormat)) {
    notice.pRgbData = pData;
    notice.nRgbSize = static_cast<std::int32_t>(nBytes);
    if (bGraphRows) {
      // The graph's own rows, top-down.
      notice.nTopDownStride = static_cast<std::int32_t>(m_nSourceStride);
      notice.nTopDownPixelBytes = m_Header.biBitCount / 8;
    }
  } else {
    notice.pY = pData;
    // Graph buffers may be larger than a packed frame, so the size given for YUV is capped at
    // m_nFrameBytes.
    const std::size_t nPacked = nBytes < m_nFrameBytes ? nBytes : m_nFrameBytes;
    notice.nYSize = static_cast<std::int32_t>(nPacked);
    notice.nYuy2Size = static_cast<std::int32_t>(nPacked);
  }
  m_Deliver(notice);
  // Counted after the callback returns, so the next notice gets the next number.
  m_nHandedOver.fetch_add(1);
}

void CCaptureFrames::ThreadLoop() {
  while (!m_bQuit.load()) {
    bool bQuick = false;
    const auto result = m_Handoff.WaitAndConsume(kWaitStep, [&](const DShowMgr::THandoffFrame& frame) {
      const auto start = std::chrono::steady_clock::now();
      Notify(frame.pData, frame.nBytes, frame.bLeased, frame.dTime);
      // Measures each delivery against the same budget that EndDirect uses.
      bQuick = std::chrono::steady_clock::now() - start <= m_DirectBudget;
    });
    // Any other result, such as the step running out, just loops and checks m_bQuit again.
    if (result == DShowMgr::CFrameHandoff::WAIT_STOPPED) break;
    // A quick call: the streaming thread calls the owner again once nothing
    // is queued for it (it looks before every call).
    if (result == DShowMgr::CFrameHandoff::WAIT_FRAME && bQuick) m_bOwnerKeepsUp = true;
  }
}

// ---------------------------------------------------------------------------

void CCaptureControl::Attach(ICaptureControls* pControls) {
  // Attach takes the same lock as every forwarded call, so controls are never swapped mid-call.
  std::lock_guard lock(m_Lock);
  m_pControls = pControls;
}

bool CCaptureControl::Attached() const {
  std::lock_guard lock(m_Lock);
  return m_pControls != nullptr;
}

int CCaptureControl::Play() {
  std::lock_guard lock(m_Lock);
  // Returns -1 when no controls are attached, as Stop and Pause do.
  return m_pControls ? m_pControls->Play() : -1;
}

int CCaptureControl::Stop() {
  std::lock_guard lock(m_Lock);
  return m_pControls ? m_pControls->Stop() : -1;
}

int CCaptureControl::Pause() {
  std::lock_guard lock(m_Lock);
  return m_pControls ? m_pControls->Pause() : -1;
}

std::int32_t CCaptureControl::State() const {
  std::lock_guard lock(m_Lock);
  // 0 stands for the state when no controls are attached.
  return m_pControls ? m_pControls->State() : 0;
}

bool CCaptureControl::SetVolume(std::int32_t nLevel, std::int32_t nMaximum) {
  std::lock_guard lock(m_Lock);
  return m_pControls && m_pControls->SetVolume(nLevel, nMaximum);
}

bool CCaptureControl::EnableSound(bool bOn) {
  std::lock_guard lock(m_Lock);
  return m_pControls && m_pControls->EnableSound(bOn);
}

double CCaptureControl::AppliedGain() const {
  std::lock_guard lock(m_Lock);
  // -1.0 means no controls are attached, not a gain.
  return m_pControls ? m_pControls->AppliedGain() : -1.0;
}

bool CCaptureControl::ReadPageSettings(std::int32_t nPage, TElementSettings* pSettings) {
  std::lock_guard lock(m_Lock);
  return m_pControls && m_pControls->ReadPageSettings(nPage, pSettings);
}

bool CCaptureControl::ApplyPageSetting(std::int32_t nPage, const TElementSetting& setting) {
  std::lock_guard lock(m_Lock);
  return m_pControls && m_pControls->ApplyPageSetting(nPage, setting);
}

}  // namespace DVGraph
