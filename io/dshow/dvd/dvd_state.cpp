/*
 * Groups the DVD session's framework-free parts: command rules by domain and prohibited mask, the
 * published state cell, the command queue, and helpers for volume folders, stream names, chapters
 * and time codes. The cell and the queue each guard their data with one mutex. Both wake waiters
 * through condition variables, notified after that mutex is released. Each queued job carries a
 * shared ticket, so a caller that gives up leaves it alive for the navigator to finish. Times are
 * in 100-ns units.
 */
#include "io/dshow/dvd/dvd_state.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <utility>

namespace DShowMgr {

bool IsDvdCommandAllowed(std::int32_t nCode, std::int32_t nDomain, std::uint32_t nProhibited) {
  const bool bPlayDomain = nDomain == DVD_DOMAIN_VIDEO_MANAGER_MENU || nDomain == DVD_DOMAIN_TITLE_SET_MENU ||
                           nDomain == DVD_DOMAIN_TITLE;
  const bool bNotFirstPlay = nDomain != DVD_DOMAIN_FIRST_PLAY;
  // A set bit in nProhibited forbids; for example, in the title domain with mask 0x80, code 34 is
  // refused while 33 is allowed.
  auto clear = [nProhibited](std::uint32_t flag) { return (nProhibited & flag) == 0; };
  switch (nCode) {
    case 33: return bPlayDomain && clear(DVD_UOP_PREV_CHAPTER);
    case 34: return bPlayDomain && clear(DVD_UOP_NEXT_CHAPTER);
    case 37: return bNotFirstPlay && clear(DVD_UOP_TITLE_MENU);
    case 38: return bNotFirstPlay && clear(DVD_UOP_ROOT_MENU);
    case 39: return bNotFirstPlay && clear(DVD_UOP_SUBPICTURE_MENU);
    case 40: return bNotFirstPlay && clear(DVD_UOP_AUDIO_MENU);
    case 41: return bNotFirstPlay && clear(DVD_UOP_ANGLE_MENU);
    case 42: return bNotFirstPlay && clear(DVD_UOP_CHAPTER_MENU);
    // Resume is allowed only from a menu or the stop domain, never while a title plays.
    case 43:
      return (nDomain == DVD_DOMAIN_VIDEO_MANAGER_MENU || nDomain == DVD_DOMAIN_TITLE_SET_MENU ||
              nDomain == DVD_DOMAIN_STOP) &&
             clear(DVD_UOP_RESUME);
    case 44:
    case 45:
    case 46:
    case 47: return bNotFirstPlay && clear(DVD_UOP_SELECT_AUDIO);
    case 48: return bNotFirstPlay && clear(DVD_UOP_SELECT_SUBPICTURE);
    case 49: return bNotFirstPlay && clear(DVD_UOP_SELECT_ANGLE);
    default: return false;  // 35, 36 and every other code
  }
}

// ---------------------------------------------------------------------------

TDvdSnapshot CDvdStateCell::Read() const {
  std::lock_guard lock(m_Lock);
  return m_Snapshot;
}

void CDvdStateCell::Update(const std::function<void(TDvdSnapshot&)>& change) {
  {
    std::lock_guard lock(m_Lock);
    change(m_Snapshot);
    // The version rises under the lock on every Update, even when the change altered nothing, so
    // readers can tell publications apart.
    ++m_Snapshot.nVersion;
  }
  m_Changed.notify_all();
}

bool CDvdStateCell::WaitFor(const std::function<bool(const TDvdSnapshot&)>& test,
                            std::chrono::milliseconds timeout, TDvdSnapshot* pLast) const {
  std::unique_lock lock(m_Lock);
  // The test runs before any waiting, so an already met condition returns at once; *pLast is
  // copied under the lock even on time-out.
  const bool bMet = m_Changed.wait_for(lock, timeout, [&] { return test(m_Snapshot); });
  if (pLast) *pLast = m_Snapshot;
  return bMet;
}

// ---------------------------------------------------------------------------

void CDvdCommandQueue::Finish(TTicket& ticket, TResult eResult) {
  {
    std::lock_guard lock(ticket.lock);
    ticket.bFinished = true;
    ticket.eResult = eResult;
  }
  ticket.done.notify_all();
}

CDvdCommandQueue::TResult CDvdCommandQueue::Call(TJob job, std::chrono::milliseconds timeout) {
  // The ticket is shared with the queued entry, so a caller that times out and returns leaves it
  // alive for Finish.
  auto ticket = std::make_shared<TTicket>();
  {
    std::lock_guard lock(m_Lock);
    // An empty job is refused like a closed queue, since RunOne would otherwise call an empty
    // function.
    if (m_bClosed || !job) return JOB_REFUSED;
    m_Jobs.push_back(TEntry{std::move(job), ticket});
  }
  m_Queued.notify_one();
  std::unique_lock lock(ticket->lock);
  if (!ticket->done.wait_for(lock, timeout, [&] { return ticket->bFinished; })) return JOB_TIMED_OUT;
  return ticket->eResult;
}

bool CDvdCommandQueue::RunOne(std::chrono::milliseconds wait) {
  TEntry entry;
  {
    std::unique_lock lock(m_Lock);
    m_Queued.wait_for(lock, wait, [this] { return m_bClosed || !m_Jobs.empty(); });
    // A time-out with the queue still open returns true, so the navigator's loop keeps polling;
    // only closed and empty returns false.
    if (m_Jobs.empty()) return !m_bClosed;
    entry = std::move(m_Jobs.front());
    m_Jobs.pop_front();
    m_bRunning = true;
    m_RunningSince = std::chrono::steady_clock::now();
  }
  // The job runs outside m_Lock, so Call, Closed and Stuck are not blocked while it runs.
  const bool bOk = entry.job();
  {
    std::lock_guard lock(m_Lock);
    m_bRunning = false;
  }
  // Idle waiters are woken before the caller's ticket is finished, so WaitIdle can return before
  // Call does.
  m_Idle.notify_all();
  Finish(*entry.ticket, bOk ? JOB_DONE : JOB_FAILED);
  return true;
}

void CDvdCommandQueue::Close() {
  std::deque<TEntry> left;
  {
    std::lock_guard lock(m_Lock);
    m_bClosed = true;
    // Jobs are taken out under the lock and refused outside it, so a running job is not
    // interrupted and nothing is left for RunOne.
    left.swap(m_Jobs);
  }
  m_Queued.notify_all();
  for (TEntry& entry : left) Finish(*entry.ticket, JOB_REFUSED);
}

bool CDvdCommandQueue::Closed() const {
  std::lock_guard lock(m_Lock);
  return m_bClosed;
}

bool CDvdCommandQueue::Stuck(std::chrono::milliseconds limit) const {
  std::lock_guard lock(m_Lock);
  return m_bRunning && std::chrono::steady_clock::now() - m_RunningSince > limit;
}

bool CDvdCommandQueue::WaitIdle(std::chrono::milliseconds limit) const {
  std::unique_lock lock(m_Lock);
  return m_Idle.wait_for(lock, limit, [this] { return !m_bRunning; });
}

// ---------------------------------------------------------------------------

namespace {

struct TLanguage {
  const char* pCode;
  const char* pName;
};
constexpr TLanguage kLanguages[] = {
#include "io/dvd_language_names.inc"
};

}  // namespace

std::string DvdVolumeFolder(const std::string& path) {
  if (path.empty()) return "/dev/dvd";
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  std::string ext;
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // For example, "/media/VIDEO_TS/VTS_01_0.VOB" gives "/media/VIDEO_TS"; "/a.ifo" gives "/" and
  // "a.ifo" gives ".". A dot before the last slash is no extension.
  if (ext == "ifo" || ext == "bup" || ext == "vob") {
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
  }
  return path;
}

std::string DvdLanguageName(const std::string& code) {
  if (code.size() != 2) return {};
  std::string lower = code;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The binary search needs kLanguages sorted by code in ascending order.
  const auto at =
      std::lower_bound(std::begin(kLanguages), std::end(kLanguages), lower,
                       [](const TLanguage& l, const std::string& c) { return c.compare(l.pCode) > 0; });
  return at != std::end(kLanguages) && lower == at->pCode ? at->pName : std::string();
}

std::string DvdStreamName(const std::string& languageCode, std::int32_t nIndex, const char* pUnnamed) {
  std::string name = DvdLanguageName(languageCode);
  if (!name.empty()) return name;
  name = pUnnamed ? pUnnamed : "Track %d";
  // Only the first "%d" is replaced; with index 0 and "Audio track %d" the name is "Audio track
  // 1".
  if (const std::size_t at = name.find("%d"); at != std::string::npos)
    name.replace(at, 2, std::to_string(nIndex + 1));
  return name;
}

std::int32_t DvdChapterAt(std::int64_t nTime, const std::vector<std::int64_t>& chapterStarts) {
  if (chapterStarts.empty()) return 0;
  const auto after = std::upper_bound(chapterStarts.begin(), chapterStarts.end(), nTime);
  const auto nBefore = std::distance(chapterStarts.begin(), after);
  // With starts {0, 600000000, 1200000000} and nTime 700000000, two starts are not after it,
  // giving chapter 2; a time before the first start still gives 1.
  return static_cast<std::int32_t>(std::max<std::ptrdiff_t>(1, nBefore));
}

std::int32_t DvdChapterOfPicture(std::int64_t nTime, const std::vector<std::int64_t>& chapterStarts,
                                 std::int32_t nFramesPerSecond) {
  // At 25 frames per second one frame is 400000 units, so a picture at 599700000 counts as
  // 600100000, inside a chapter starting at 600000000.
  const std::int64_t nFrame = nFramesPerSecond > 0 ? 10000000 / nFramesPerSecond : 0;
  return DvdChapterAt(nTime + nFrame, chapterStarts);
}

TDvdTimeCode DvdTimeCodeOf(std::int64_t nTime, std::int32_t nFramesPerSecond) {
  TDvdTimeCode code;
  if (nTime < 0) nTime = 0;
  const std::int64_t nSeconds = nTime / 10000000;
  code.nHours = static_cast<std::int32_t>(nSeconds / 3600);
  code.nMinutes = static_cast<std::int32_t>(nSeconds / 60 % 60);
  code.nSeconds = static_cast<std::int32_t>(nSeconds % 60);
  if (nFramesPerSecond > 0)
    code.nFrames = static_cast<std::int32_t>(nTime % 10000000 * nFramesPerSecond / 10000000);
  return code;
}

}  // namespace DShowMgr
