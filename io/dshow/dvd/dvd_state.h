#pragma once
// The parts of a DVD session that need no media framework: the state the
// session publishes for other threads (one snapshot, replaced whole), the
// queue through which callers hand commands to the session's navigator
// thread and wait for them with a time-out, the rules of which commands the
// navigator's domain and its prohibited operations allow, the names of the
// stream languages and the chapter that a time inside a title falls in.
//
// Threads: the session's loop thread publishes snapshots; the navigator
// thread runs queued jobs; any thread reads snapshots and queues jobs. All
// shared values are guarded here, so ThreadSanitizer can check the hand-off
// with plain threads.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace DShowMgr {

// The navigator's domain.
enum TDvdDomain : std::int32_t {
  DVD_DOMAIN_FIRST_PLAY = 1,
  DVD_DOMAIN_VIDEO_MANAGER_MENU = 2,
  DVD_DOMAIN_TITLE_SET_MENU = 3,
  DVD_DOMAIN_TITLE = 4,
  DVD_DOMAIN_STOP = 5,
};

// State of the DVD session: 0 not built, 6 built or stopped, 2 playing,
// 3 paused.
enum TDvdState : std::int32_t {
  DVD_STATE_NONE = 0,
  DVD_STATE_PLAYING = 2,
  DVD_STATE_PAUSED = 3,
  DVD_STATE_BUILT = 6
};

// User operations a disc may prohibit (a set bit forbids).
enum TDvdUserOperation : std::uint32_t {
  DVD_UOP_PREV_CHAPTER = 0x40,
  DVD_UOP_NEXT_CHAPTER = 0x80,
  DVD_UOP_TITLE_MENU = 0x400,
  DVD_UOP_ROOT_MENU = 0x800,
  DVD_UOP_SUBPICTURE_MENU = 0x1000,
  DVD_UOP_AUDIO_MENU = 0x2000,
  DVD_UOP_ANGLE_MENU = 0x4000,
  DVD_UOP_CHAPTER_MENU = 0x8000,
  DVD_UOP_RESUME = 0x10000,
  DVD_UOP_SELECT_AUDIO = 0x100000,
  DVD_UOP_SELECT_SUBPICTURE = 0x200000,
  DVD_UOP_SELECT_ANGLE = 0x400000,
};

// Whether a command of the document's DVD update handlers (codes 33..49) is
// allowed in a domain under a mask of prohibited operations.
bool IsDvdCommandAllowed(std::int32_t nCode, std::int32_t nDomain, std::uint32_t nProhibited);

// Everything other threads read of a running DVD session, published whole.
struct TDvdSnapshot {
  std::int32_t nState = DVD_STATE_NONE;
  std::int32_t nDomain = DVD_DOMAIN_FIRST_PLAY;
  std::int32_t nTitle = 0;        // 0 in a menu
  std::int32_t nChapter = 0;      // of the picture shown (from its time)
  std::int64_t nTime = 0;         // time of the picture in its title, 100-ns units
  std::int64_t nTitleLength = 0;  // 100-ns units; 0 while unknown
  std::uint32_t nProhibited = 0xffffffffu;
  bool bInMenu = false;
  bool bStill = true;
  bool bFailed = false;        // a command never came back: the session is given up
  std::uint64_t nFrames = 0;   // pictures seen by the session
  std::uint64_t nVersion = 0;  // raised by every publication
};

class CDvdStateCell {
 public:
  TDvdSnapshot Read() const;
  // Changes the snapshot in place (under the lock) and publishes it.
  void Update(const std::function<void(TDvdSnapshot&)>& change);
  // Waits until the snapshot satisfies the test or the time is up; the
  // snapshot last seen goes to *pLast.
  bool WaitFor(const std::function<bool(const TDvdSnapshot&)>& test, std::chrono::milliseconds timeout,
               TDvdSnapshot* pLast = nullptr) const;

 private:
  mutable std::mutex m_Lock;
  mutable std::condition_variable m_Changed;
  TDvdSnapshot m_Snapshot;
};

// Commands for the navigator thread. A caller queues a job and waits for it
// at most the time-out it gives; a job that has not come back by then is
// answered as timed out and the caller goes on (the job may still run, or
// never end: it must not touch the caller's memory). Jobs run one at a time
// in the order queued.
class CDvdCommandQueue {
 public:
  enum TResult { JOB_DONE, JOB_FAILED, JOB_TIMED_OUT, JOB_REFUSED };
  using TJob = std::function<bool()>;

  // Queues a job and waits for its answer.
  TResult Call(TJob job, std::chrono::milliseconds timeout);
  // Navigator thread: runs the next job, waiting for one at most `wait`.
  // False once the queue is closed and nothing is left to run.
  bool RunOne(std::chrono::milliseconds wait);
  // Refuses new jobs; jobs still queued are answered refused. RunOne then
  // returns false.
  void Close();
  bool Closed() const;
  // Whether a job has been running for longer than `limit`.
  bool Stuck(std::chrono::milliseconds limit) const;
  // Waits at most `limit` for no job to be running; true once none is.
  bool WaitIdle(std::chrono::milliseconds limit) const;

 private:
  struct TTicket {
    std::mutex lock;
    std::condition_variable done;
    bool bFinished = false;
    TResult eResult = JOB_REFUSED;
  };
  struct TEntry {
    TJob job;
    std::shared_ptr<TTicket> ticket;
  };
  static void Finish(TTicket& ticket, TResult eResult);

  mutable std::mutex m_Lock;
  std::condition_variable m_Queued;
  mutable std::condition_variable m_Idle;
  std::deque<TEntry> m_Jobs;
  bool m_bClosed = false;
  bool m_bRunning = false;
  std::chrono::steady_clock::time_point m_RunningSince{};
};

// The folder a DVD path stands for: an information, backup or video object
// file (.ifo, .bup, .vob) opens the folder it lies in; no path is the drive
// "/dev/dvd"; any other path is the volume itself.
std::string DvdVolumeFolder(const std::string& path);

// The English name of an ISO 639-1 language code ("en" -> "English"); empty
// for a code the table does not know.
std::string DvdLanguageName(const std::string& code);
// The name of stream i (0-based) of a list: the language's name, or, when
// the stream has no known language, the unnamed stream's text ("Audio track
// %d") with its "%d" replaced by i + 1.
std::string DvdStreamName(const std::string& languageCode, std::int32_t nIndex, const char* pUnnamed);

// The chapter (1-based) a time falls in, from the chapters' start times
// (100-ns units, ascending, the first 0); 0 without chapters.
std::int32_t DvdChapterAt(std::int64_t nTime, const std::vector<std::int64_t>& chapterStarts);
// The chapter of a picture shown at nTime of its title: the first picture
// of a chapter may be timed up to a frame (of nFramesPerSecond) before the
// chapter's start.
std::int32_t DvdChapterOfPicture(std::int64_t nTime, const std::vector<std::int64_t>& chapterStarts,
                                 std::int32_t nFramesPerSecond);

// Hours, minutes, seconds and frames of a time in 100-ns units at a frame
// rate (frames per second, 25 or 30).
struct TDvdTimeCode {
  std::int32_t nHours = 0;
  std::int32_t nMinutes = 0;
  std::int32_t nSeconds = 0;
  std::int32_t nFrames = 0;
};
TDvdTimeCode DvdTimeCodeOf(std::int64_t nTime, std::int32_t nFramesPerSecond);

}  // namespace DShowMgr
