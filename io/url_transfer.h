#pragma once
// Reading a file from a network server (FTP, gopher, HTTP, HTTPS) as a
// stream of bytes from any offset, on libcurl's multi interface: a reader
// waits in curl_multi_poll, and Interrupt() from any other thread wakes it
// at once, so stopping never waits on a silent server. No Qt.
//
// One object reads one address at a time on the thread that calls Open and
// Read; Interrupt, Resume and Interrupted may come from any thread.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace UrlTransfer {

// What the header lines of a server's answers say, taken line by line as
// they come: every answer of a redirect chain in turn, the last one counts.
// FTP servers send no such lines (libcurl hands their replies as headers
// too: they start no answer and set nothing).
struct TAnswerHeaders {
  int status = 0;                // the last HTTP answer's status, 0 before one
  std::string statusText;        // its reason phrase ("Not Found")
  bool ranges = false;           // it said it sends byte ranges
  std::int64_t rangeTotal = -1;  // the whole file's length its Content-Range gave, -1 none
  std::string locationScheme;    // the scheme of the address it sent on to (lower case)

  // One header line (with or without its line end).
  void Take(const char* data, std::size_t size);
};

// The whole file's length from what a transfer that started at `start`
// learnt: the length a Content-Range gave, else the transfer's own length
// when it started at the beginning (a resumed transfer's length is only
// the rest of the file). -1 when not known.
std::int64_t TotalSizeOf(std::uint64_t start, std::int64_t transferLength, std::int64_t rangeTotal);

// Why a transfer failed, in words, from libcurl's code and the answers.
std::string FailureText(int code, const TAnswerHeaders& answer);

class CUrlTransfer {
 public:
  CUrlTransfer();
  ~CUrlTransfer();
  CUrlTransfer(const CUrlTransfer&) = delete;
  CUrlTransfer& operator=(const CUrlTransfer&) = delete;

  // Starts reading the address from byte `offset` and waits for the first
  // bytes, the end of the file or a failure. False on failure (Error() says
  // why) or when interrupted.
  bool Open(const std::string& url, std::uint64_t offset = 0);
  // Up to `size` bytes from the current position: the count, 0 at the end
  // of the file, -1 on a failure or when interrupted (after Resume() a
  // read goes on where the interrupted one stopped).
  std::int64_t Read(std::uint8_t* data, std::size_t size);
  // Ends the transfer (the connection may be kept for the next Open).
  void Close();

  // Any thread: a waiting Open or Read returns at once, and so does every
  // later one until Resume().
  void Interrupt();
  void Resume();
  bool Interrupted() const { return m_bInterrupt.load(); }

  // The whole file's size in bytes, -1 while unknown (a gopher server never
  // tells it).
  std::int64_t TotalSize() const { return m_nTotalSize; }
  // The offset of the next byte Read gives.
  std::uint64_t Position() const { return m_nPosition; }
  // Whether a transfer was opened (and not closed since).
  bool Started() const { return m_pEasy != nullptr; }
  // Whether a transfer can start anywhere in the file: always on FTP, on
  // HTTP when the server said it sends byte ranges, never on gopher.
  bool CanStartAnywhere() const { return m_bRanges; }
  // Why the last Open or Read failed ("" when none did).
  const std::string& Error() const { return m_Error; }
  // libcurl's code of the last failure (0 when none).
  int ResultCode() const { return m_nResult; }
  // Whether the last Open or Read failed for another reason than a stop.
  bool Failed() const { return m_nResult != 0 && !m_bStoppedFailure; }

  // How long an open waits for the server's first bytes (15 s unless set).
  void SetOpenTimeout(int milliseconds) { m_nOpenTimeoutMs = milliseconds; }
  // The same for every transfer made from now on (the graph's sources).
  static void SetDefaultOpenTimeout(int milliseconds);
  static constexpr int kDefaultOpenTimeoutMs = 15000;

  // The bytes held before the reader asks for more: beyond this much the
  // transfer pauses until the reader has taken some.
  static constexpr std::size_t kBufferLimit = 1u << 20;

 private:
  static std::size_t WriteThunk(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t HeaderThunk(char* data, std::size_t size, std::size_t count, void* self);
  std::size_t OnData(const char* data, std::size_t bytes);
  // Lets libcurl work and waits at most `timeoutMs` for the network or a
  // wake-up. False once interrupted.
  bool Pump(int timeoutMs);
  void Fail(int code, const std::string& text);
  void TakeSize();

  void* m_pMulti = nullptr;  // CURLM*, for the object's whole life
  void* m_pEasy = nullptr;   // CURL* of the transfer under way
  std::vector<std::uint8_t> m_Buffer;
  std::size_t m_nHead = 0;  // first byte of m_Buffer not read yet
  bool m_bDone = true;
  bool m_bPaused = false;
  bool m_bSizeKnown = false;
  bool m_bRanges = false;
  TAnswerHeaders m_Answer;
  int m_nResult = 0;
  std::uint64_t m_nStart = 0;     // the offset the transfer began at
  std::uint64_t m_nPosition = 0;  // the next byte Read gives
  std::uint64_t m_nReceived = 0;  // bytes the server sent in this transfer
  std::int64_t m_nTotalSize = -1;
  bool m_bStoppedFailure = false;  // the last failure was only a stop
  int m_nOpenTimeoutMs;
  std::string m_Error;
  std::string m_Url;
  std::atomic<bool> m_bInterrupt{false};
};

}  // namespace UrlTransfer
