#pragma once
// The program's own media-graph source for files on network servers:
// "ftp", "gopher", "http" and "https" addresses (the framework has no
// source of the first two), read through the network transfer of
// io/url_transfer.h, so that a stop ends a wait on any server at once.
// Registered with the program's other elements, it handles those addresses
// for the decoding bin. An FTP file is seekable (its size is known and a
// transfer starts at any offset), an HTTP file when its server sends byte
// ranges: a demuxer then pulls the byte ranges it wants. A gopher server
// always sends the whole file, and so does an HTTP server without byte
// ranges: such a source says it cannot seek and refuses every seek but one
// back to the start it kept.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

typedef struct _GstElement GstElement;

namespace UrlSource {

inline constexpr const char* kUrlSourceFactoryName = "tovrinurlsrc";

// Registers the element (once per process); false when that failed.
bool RegisterUrlSource();

// The file's first bytes are kept as they are read: the readers that look
// at a file's start (the type finder, then the demuxer from the start
// again) get them without a new transfer, which costs a new connection
// and, on FTP, a login.
inline constexpr std::size_t kHeadLimit = 2u << 20;
// Bytes skipped by reading on rather than by starting a new transfer, when
// a reader asks for an offset a little ahead of the transfer's. (Within the
// kept start a transfer that continues it reads on over any gap: every
// byte it reads is kept.)
inline constexpr std::uint64_t kSkipAhead = 256 * 1024;
// The transfers a source reads one file with: one goes on through the file
// in order while the other serves the reads elsewhere (the type finder and
// the demuxer look at the file's end for its index), so that reading on
// after them costs no new transfer (on FTP a new session with its login).
inline constexpr std::size_t kTransfersPerFile = 2;

// What the source's reads need of a transfer of one file.
class IRangeTransfer {
 public:
  virtual ~IRangeTransfer() = default;
  // The file offset the next read starts at.
  virtual std::uint64_t Position() const = 0;
  // Up to `size` bytes from the position on: the count, 0 at the end of
  // the file, -1 on a failure or a stop.
  virtual std::int64_t Read(std::uint8_t* data, std::size_t size) = 0;
  // A new transfer from `offset` on; false when it could not start.
  virtual bool OpenAt(std::uint64_t offset) = 0;
  // Whether a transfer was started (one never opened has no position).
  virtual bool Started() const { return true; }
};

// How a fill ended.
enum class TFillEnd {
  FILLED,       // every byte asked for, or fewer at the end of the file
  END,          // nothing: the offset is at or past the end of the file
  FAILED,       // the transfer failed or was stopped
  CANNOT_MOVE,  // the server cannot start a transfer at the offset
};

// The reads of the source: a range of the file from the bytes kept of its
// start, the rest from one of the file's transfers (the one standing at the
// offset or a little before it reads on over the gap, else one is started
// anew at the offset, never the one that goes on with the kept start while
// another can go). The kept start grows only with bytes that continue it.
class CRangeReader {
 public:
  explicit CRangeReader(std::size_t nHeadLimit = kHeadLimit) : m_nHeadLimit(nHeadLimit) {}
  void Clear() {
    m_Head.clear();
    m_LastUse.clear();
    m_nUses = 0;
    m_nLast = 0;
  }
  const std::vector<std::uint8_t>& Head() const { return m_Head; }
  // Whether every byte from the file's start to the transfer's position
  // is kept: a reader may start again from offset 0.
  bool HeadReaches(const IRangeTransfer& transfer) const { return m_Head.size() >= transfer.Position(); }
  // Fills `data` with `length` bytes of the file from `offset`; *pFilled
  // tells how many (short only at the end of the file). bStartsAnywhere:
  // the server can start a transfer at any offset. The transfers are the
  // same ones, in the same order, at every call.
  TFillEnd Fill(std::span<IRangeTransfer* const> transfers, std::uint64_t offset, std::uint8_t* data,
                std::size_t length, bool bStartsAnywhere, std::size_t* pFilled);
  // The same with one transfer.
  TFillEnd Fill(IRangeTransfer& transfer, std::uint64_t offset, std::uint8_t* data, std::size_t length,
                bool bStartsAnywhere, std::size_t* pFilled) {
    IRangeTransfer* const one[] = {&transfer};
    return Fill(one, offset, data, length, bStartsAnywhere, pFilled);
  }
  // The index of the transfer the last fill read from (or started): the one
  // whose failure a failed fill reports.
  std::size_t LastTransfer() const { return m_nLast; }

 private:
  std::int64_t ReadOn(IRangeTransfer& transfer, std::uint8_t* data, std::size_t size);
  TFillEnd MoveTo(std::span<IRangeTransfer* const> transfers, std::uint64_t offset, bool bStartsAnywhere);
  void Use(std::size_t index);

  std::size_t m_nHeadLimit;
  std::vector<std::uint8_t> m_Head;      // the file's bytes from offset 0, as far as read
  std::vector<std::uint64_t> m_LastUse;  // per transfer: when it was read from last
  std::uint64_t m_nUses = 0;
  std::size_t m_nLast = 0;
};

// Stops every network source inside a bin: a transfer it waits on ends at
// once, and it starts none from now on (the graph is being torn down).
void InterruptUrlSources(GstElement* bin);

// Watches an owner's stop flag while a graph starts (its sources connect
// in the starting thread) and interrupts the bin's network sources once the
// flag is raised. No flag: nothing to watch.
class TStartWatch {
 public:
  TStartWatch(GstElement* bin, const std::atomic<bool>* stop);
  ~TStartWatch() { Finish(); }
  TStartWatch(const TStartWatch&) = delete;
  TStartWatch& operator=(const TStartWatch&) = delete;
  // The start is over: the watch ends.
  void Finish();

 private:
  static void OnSourceSetup(GstElement* decoder, GstElement* source, void* watch);

  std::mutex m_Mutex;
  std::condition_variable m_Wake;
  bool m_bDone = false;
  bool m_bStopped = false;
  std::vector<GstElement*> m_Sources;  // network sources made while starting (held)
  std::vector<std::pair<GstElement*, unsigned long>> m_Handlers;  // (held)
  std::thread m_Thread;
};

}  // namespace UrlSource
