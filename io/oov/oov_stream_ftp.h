#pragma once
// Copies an OOV stream file from an FTP site into a local file, block by
// block, and tells a waiting consumer of every new block.
//
// Run carries one download out in the calling thread (libcurl's multi
// interface: the thread waits in curl_multi_poll and RequestStop wakes it,
// so a stop ends the copy at once, also while the server says nothing).
// The local file gets the header, then whole blocks only, each written with
// write() before it is counted, so that another process reading the file
// sees every block it was told of. A block cut short (by the end of the
// stream or by the stop) is never written.
//
// Every failure is reported once through the report function (a message
// box by default) and ends the download; the bytes copied so far stay.
//
// The local file is never reached through a symbolic link, and only a
// regular file (or a new one) is written: anything else is refused with its
// name and the reason, and left as it is.
//
// Threads: Run on one thread at a time; RequestStop, ClearStop, the state
// getters and WaitForBlocks from any thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "io/oov/oov_stream.h"

namespace OOVStream {

inline constexpr const char* kTextNoSession = "FTP internet session can not be started";
inline constexpr const char* kTextBadUrl = "IDS_INVALID_URL";
inline constexpr const char* kTextNotFtpUrl = "IDS_INVALID_URL...";
inline constexpr const char* kTextNoException = " Something is wrong...IDS_EXCEPTION ";
inline constexpr const char* kTextCannotOpenRemote = "Can not open internet file";
inline constexpr const char* kTextNoReadCause =
    "FTP file was not closed. Explanation of cause is unavailable";
inline constexpr const char* kTextConnected = "Connection with Ftp site has been established";

// One event of a transfer as libcurl hands it over: a reply line of the
// server (with its line end) or a piece of the file's data.
struct TFtpReplayEvent {
  bool reply = false;
  std::string bytes;
};

struct TFtpDownloadSettings {
  std::string site;  // "ftp://host[:port]", or a bare host[:port]
  std::string user;
  std::string password;
  std::string remoteFile;  // relative to the login folder
  std::string localFile;
};

class COovFtpDownload {
 public:
  COovFtpDownload();
  ~COovFtpDownload();
  COovFtpDownload(const COovFtpDownload&) = delete;
  COovFtpDownload& operator=(const COovFtpDownload&) = delete;

  // Where the texts go (null: message boxes). Set while no download runs.
  void SetReport(std::function<void(const std::string&)> report) { m_Report = std::move(report); }

  // Runs one download to its end (stream end, failure or stop). The header
  // read from the stream goes to `receivedHeader` when given.
  void Run(const TFtpDownloadSettings& settings, TOovFileHeader* receivedHeader = nullptr);

  // Runs what Run does with a server's replies and data, and the report at
  // its end, over a recorded conversation instead of a network: the events
  // in order, then the end with `result` (a CURLcode), or with a write error
  // as soon as an event is refused (as libcurl ends a transfer then).
  void Replay(const TFtpDownloadSettings& settings, const std::vector<TFtpReplayEvent>& events, int result,
              TOovFileHeader* receivedHeader = nullptr);

  // Ends a running download at once, and one that starts later, until ClearStop.
  void RequestStop();
  void ClearStop() { m_bStop.store(false); }
  bool StopRequested() const { return m_bStop.load(); }

  // The local file is open and the copy begins (set until the next Run).
  bool Connected() const { return m_bConnected.load(); }
  // Run is between its start and its end.
  bool Running() const { return m_bRunning.load(); }
  std::int64_t RemoteLength() const { return m_nRemoteLength.load(); }  // -1: unknown
  std::int64_t BytesWritten() const { return m_nBytesWritten.load(); }
  std::int64_t BlocksWritten() const;

  // Waits until more than `blocks` blocks were written, the download is over
  // or the time is up; returns the count then.
  std::int64_t WaitForBlocks(std::int64_t blocks, std::chrono::milliseconds limit);

  // The local file of the last download stays open for its consumer until the
  // next download or the object's end.
  void CloseLocalFile();

 private:
  struct TTransfer;
  // Run's state from its start to its end.
  class TRunScope {
   public:
    explicit TRunScope(COovFtpDownload& self);
    ~TRunScope();
    TRunScope(const TRunScope&) = delete;
    TRunScope& operator=(const TRunScope&) = delete;

   private:
    COovFtpDownload& m_Self;
  };
  // The one text that tells how a transfer that was not stopped ended.
  void EndReport(TTransfer& transfer, bool stopped, bool done, int result);
  static std::size_t HeaderCallback(char* data, std::size_t size, std::size_t count, void* user);
  static std::size_t WriteCallback(char* data, std::size_t size, std::size_t count, void* user);
  bool OpenLocalFile(TTransfer& transfer);
  bool TakeData(TTransfer& transfer, const std::uint8_t* data, std::size_t size);
  void Report(const std::string& text);
  void AddBlocks(std::int64_t blocks);
  void Over(bool over);

  std::function<void(const std::string&)> m_Report;
  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bConnected{false};
  std::atomic<bool> m_bRunning{false};
  std::atomic<std::int64_t> m_nRemoteLength{0};
  std::atomic<std::int64_t> m_nBytesWritten{0};
  int m_nLocalFile = -1;  // the Run thread's
  // The multi handle of the transfer in progress, for the stop's wake-up.
  std::mutex m_MultiMutex;
  void* m_pMulti = nullptr;
  // The block count, for the consumer's wait.
  mutable std::mutex m_CountMutex;
  std::condition_variable m_CountChanged;
  std::int64_t m_nBlocks = 0;
  bool m_bOver = true;
};

}  // namespace OOVStream
