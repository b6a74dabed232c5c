// The threads that share a large picture's conversion with a replay step.

#include "document/engine/slice_workers.h"

#include <algorithm>
#include <system_error>

namespace Zarn {

// A negative count becomes 0, so MaxParts is at least 1 and every part then runs on the caller.
CSliceWorkers::CSliceWorkers(int helpers) : m_nHelpers(std::max(0, helpers)) {}

// m_bQuit is set under m_Mutex so that no Loop misses it between its check and its wait.
CSliceWorkers::~CSliceWorkers() {
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bQuit = true;
  }
  m_Wake.notify_all();
  for (std::thread& thread : m_Threads) thread.join();
}

// With 0 or 1 cores reported this gives 0 helpers; with 8 it gives 3.
int CSliceWorkers::HelpersForThisMachine() {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores - 1, 0, 3);
}

bool CSliceWorkers::Start() {
  if (!m_Threads.empty()) return true;
  if (m_bStartFailed) return false;
  try {
    // Helpers take parts 1 to m_nHelpers; part 0 is always the caller's.
    for (int part = 1; part <= m_nHelpers; ++part) m_Threads.emplace_back([this, part] { Loop(part); });
  } catch (const std::system_error&) {
    // The threads that did start serve their parts; the others never come.
    m_bStartFailed = true;
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_bQuit = true;
    }
    m_Wake.notify_all();
    for (std::thread& thread : m_Threads) thread.join();
    m_Threads.clear();
    return false;
  }
  return true;
}

void CSliceWorkers::Run(int parts, const std::function<void(int)>& work) {
  parts = std::max(parts, 0);
  std::unique_lock<std::mutex> run(m_RunMutex, std::defer_lock);
  // Sharing needs at least two parts, m_RunMutex free (another Run holding it fails try_lock) and
  // started threads.
  const bool share = std::min(parts, MaxParts()) > 1 && run.try_lock() && Start();
  if (!share) {
    for (int part = 0; part < parts; ++part) work(part);
    return;
  }
  const int shared = std::min(parts, MaxParts());
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_pWork = &work;
    m_nParts = shared;
    // Only helper parts are counted: with 5 parts and 3 helpers, shared is 4, pending is 3, and
    // parts 0 and 4 run on the caller.
    m_nPending = shared - 1;
    ++m_nGeneration;
  }
  m_Wake.notify_all();
  work(0);
  // Parts beyond the threads' (more parts than threads) on the caller too.
  for (int part = shared; part < parts; ++part) work(part);
  std::unique_lock<std::mutex> lock(m_Mutex);
  m_Done.wait(lock, [this] { return m_nPending == 0; });
  m_pWork = nullptr;
}

void CSliceWorkers::Loop(int part) {
  std::uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(m_Mutex);
  for (;;) {
    m_Wake.wait(lock, [&] { return m_bQuit || m_nGeneration != seen; });
    if (m_bQuit) return;
    seen = m_nGeneration;
    // A helper whose part is past m_nParts skips this generation and leaves m_nPending alone.
    if (part >= m_nParts) continue;
    const std::function<void(int)>* work = m_pWork;
    lock.unlock();
    (*work)(part);
    lock.lock();
    // Only the last helper part to return wakes the waiting Run.
    if (--m_nPending == 0) m_Done.notify_one();
  }
}

}  // namespace Zarn
