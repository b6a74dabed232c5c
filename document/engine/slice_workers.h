#pragma once
// A few threads kept to share one piece of work that a waiting user sees the
// end of (a replay step's conversion of a large picture): the work is split
// into parts, the caller runs the first and the threads the others at once,
// and the call returns when every part has.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Zarn {

class CSliceWorkers {
 public:
  // `helpers` threads besides the caller (0: every part runs on the
  // caller). The threads start at the first Run that needs them.
  explicit CSliceWorkers(int helpers);
  ~CSliceWorkers();  // ends the threads; no Run may be under way
  CSliceWorkers(const CSliceWorkers&) = delete;
  CSliceWorkers& operator=(const CSliceWorkers&) = delete;

  // The most parts one Run shares out: the helpers and the caller.
  int MaxParts() const { return m_nHelpers + 1; }

  // Runs work(0) .. work(parts - 1), each once; work(0) on the calling
  // thread. Returns when every part has returned. A caller that finds
  // another caller's parts under way, or threads that could not be started,
  // runs every part itself: no caller waits for another's work. The work
  // must not throw.
  void Run(int parts, const std::function<void(int)>& work);

  // The helpers for this processor: one per core beside the caller, at most
  // three (a picture's rows are shared by four at most: more threads give a
  // conversion that is bound by memory no more speed).
  static int HelpersForThisMachine();

 private:
  void Loop(int part);
  bool Start();  // under m_RunMutex

  const int m_nHelpers;
  std::mutex m_RunMutex;  // one Run at a time shares the threads out
  std::mutex m_Mutex;
  std::condition_variable m_Wake;                     // a new generation of parts, or the end
  std::condition_variable m_Done;                     // the last helper part returned
  const std::function<void(int)>* m_pWork = nullptr;  // under m_Mutex
  int m_nParts = 0;                                   // under m_Mutex
  int m_nPending = 0;                                 // helper parts not yet returned
  std::uint64_t m_nGeneration = 0;                    // under m_Mutex
  bool m_bQuit = false;                               // under m_Mutex
  bool m_bStartFailed = false;                        // under m_RunMutex
  std::vector<std::thread> m_Threads;                 // under m_RunMutex
};

}  // namespace Zarn
