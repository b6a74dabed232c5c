/*
 * Copies an OOV stream from an FTP server into a local file through libcurl's multi interface, or
 * through the same callbacks from a recorded conversation. Run builds the address from the site
 * and the remote name, then alternates curl_multi_perform with curl_multi_poll until the transfer
 * ends or a stop is seen. HeaderCallback reads each server reply: 230 marks the login, and the
 * first 125 or 150 opens the local file. WriteCallback feeds every data piece to the framer and
 * writes whole blocks only. The per-run TTransfer, reached through libcurl's user pointer, carries
 * the flags from which EndReport picks the single closing text; TRunScope resets the shared
 * counters and wakes block waiters at the end.
 */
#include "io/oov/oov_stream_ftp.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/message_sink.h"

namespace OOVStream {

namespace {

// std::call_once lets only the first caller run curl_global_init; concurrent callers wait until it
// finishes, and later calls do nothing.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Writes every byte of the runs; false on a failure (errno kept).
bool WriteAll(int fd, const COovStreamFramer::TOutput& out, std::int64_t& written) {
  iovec parts[COovStreamFramer::TOutput::kMaxRuns];
  int count = 0;
  for (int i = 0; i < out.runs; ++i) {
    parts[count].iov_base = const_cast<std::uint8_t*>(out.run[i]);
    parts[count].iov_len = out.runLength[i];
    ++count;
  }
  iovec* next = parts;
  while (count > 0) {
    const ssize_t n = ::writev(fd, next, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Counted before the next try, so bytes written before a later failure still reach the
    // caller's total.
    written += n;
    // A partial writev is resumed where it stopped: with runs of 10 and 20 bytes and n = 15, the
    // first run is dropped and the second becomes 15 bytes starting 5 in.
    auto left = static_cast<std::size_t>(n);
    while (count > 0 && left >= next->iov_len) {
      left -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<std::uint8_t*>(next->iov_base) + left;
      next->iov_len -= left;
    }
  }
  return true;
}

// A text of the server's or the transfer's, with the password (should the
// server repeat it) left out.
std::string WithoutPassword(std::string text, const std::string& password) {
  // After each replacement the search resumes just past the "***", so the mask itself is never
  // searched; "PASS abcd" with password "abcd" becomes "PASS ***".
  if (password.size() < 3) return text;
  for (std::size_t at = text.find(password); at != std::string::npos; at = text.find(password, at + 3))
    text.replace(at, password.size(), "***");
  return text;
}

// The first three characters must all be digits: "230 Login ok" gives 230; "ok" or "2x0" gives 0,
// which matches no code tested below.
int ReplyCode(const std::string& line) {
  if (line.size() < 3) return 0;
  int code = 0;
  for (int i = 0; i < 3; ++i) {
    if (line[static_cast<std::size_t>(i)] < '0' || line[static_cast<std::size_t>(i)] > '9') return 0;
    code = code * 10 + (line[static_cast<std::size_t>(i)] - '0');
  }
  return code;
}

// curl_url() can return null, which Run checks before use; Get answers empty when a part is
// missing or cannot be read.
struct TCurlUrl {
  CURLU* url = curl_url();
  ~TCurlUrl() { curl_url_cleanup(url); }
  std::string Get(CURLUPart part) const {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text) return {};
    std::string result = text;
    curl_free(text);
    return result;
  }
};

// The remote name as a URL path: each segment encoded.
std::string EncodedPath(CURL* easy, const std::string& remote) {
  // Each segment is escaped on its own and the slashes are kept, so empty segments survive: "d/a
  // b" gives "/d/a%20b", "a//b" gives "/a//b", "/x" gives "//x".
  std::string path = "/";
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = remote.find('/', start);
    const std::string segment =
        remote.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!segment.empty()) {
      char* escaped = curl_easy_escape(easy, segment.c_str(), static_cast<int>(segment.size()));
      if (escaped) {
        path += escaped;
        curl_free(escaped);
      }
    }
    if (slash == std::string::npos) break;
    path += '/';
    start = slash + 1;
  }
  return path;
}

}  // namespace

// Lives on the stack of Run or Replay, so the callbacks that reach it through the user pointer run
// only while one of those is active.
struct COovFtpDownload::TTransfer {
  COovFtpDownload* self = nullptr;
  CURL* easy = nullptr;
  const TFtpDownloadSettings* settings = nullptr;
  TOovFileHeader* received = nullptr;
  COovStreamFramer framer;
  std::string lastReply;     // the server's last reply line
  bool loggedIn = false;     // the login was accepted
  bool dataStarted = false;  // the retrieval began (the local file is open)
  bool reported = false;     // the end was told already
  bool endedByUs = false;    // the transfer was ended on purpose
  char error[CURL_ERROR_SIZE] = {};
};

COovFtpDownload::COovFtpDownload() = default;

COovFtpDownload::~COovFtpDownload() { CloseLocalFile(); }

void COovFtpDownload::CloseLocalFile() {
  if (m_nLocalFile >= 0) ::close(m_nLocalFile);
  m_nLocalFile = -1;
}

// The flag is set before the wake-up so the loop sees it when curl_multi_poll returns; the mutex
// keeps Run from clearing and freeing the multi handle during the call.
void COovFtpDownload::RequestStop() {
  m_bStop.store(true);
  std::lock_guard<std::mutex> lock(m_MultiMutex);
  if (m_pMulti) curl_multi_wakeup(static_cast<CURLM*>(m_pMulti));
}

std::int64_t COovFtpDownload::BlocksWritten() const {
  std::lock_guard<std::mutex> lock(m_CountMutex);
  return m_nBlocks;
}

std::int64_t COovFtpDownload::WaitForBlocks(std::int64_t blocks, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(m_CountMutex);
  // The predicate guards against spurious wake-ups; m_bOver ends the wait as soon as a run is
  // over, whatever the count.
  m_CountChanged.wait_for(lock, limit, [&] { return m_nBlocks > blocks || m_bOver; });
  return m_nBlocks;
}

void COovFtpDownload::AddBlocks(std::int64_t blocks) {
  if (blocks == 0) return;
  {
    std::lock_guard<std::mutex> lock(m_CountMutex);
    m_nBlocks += blocks;
  }
  m_CountChanged.notify_all();
}

void COovFtpDownload::Over(bool over) {
  {
    std::lock_guard<std::mutex> lock(m_CountMutex);
    // Only the start of a run (over false) zeroes the count; the end keeps it for readers and just
    // wakes them.
    if (!over) m_nBlocks = 0;
    m_bOver = over;
  }
  m_CountChanged.notify_all();
}

void COovFtpDownload::Report(const std::string& text) {
  if (m_Report)
    m_Report(text);
  else
    platform::ShowMessage(text);
}

bool COovFtpDownload::OpenLocalFile(TTransfer& transfer) {
  CloseLocalFile();
  const std::string& path = transfer.settings->localFile;
  std::string reason;
  if (path.empty()) {
    reason = std::strerror(ENOENT);
  } else {
    // Never through a link, and only a regular file (or a new one): opened
    // without following the last name and without truncating, checked, and
    // only then emptied. Non-blocking, so that a FIFO cannot hold the open.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    struct stat info {};
    if (fd < 0) {
      reason = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
    } else if (::fstat(fd, &info) != 0) {
      reason = std::strerror(errno);
      ::close(fd);
    } else if (!S_ISREG(info.st_mode)) {
      reason = "it is not a regular file";
      ::close(fd);
    } else if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, 0) != 0) {
      reason = std::strerror(errno);
      ::close(fd);
    } else {
      m_nLocalFile = fd;
    }
  }
  if (m_nLocalFile < 0) {
    Report("Can not open the local file \"" + path + "\": " + reason);
    return false;
  }
  return true;
}

std::size_t COovFtpDownload::HeaderCallback(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<TTransfer*>(user);
  COovFtpDownload& self = *transfer.self;
  // Returning anything other than `bytes` makes libcurl abort the transfer; the returns of 0 below
  // use this.
  const std::size_t bytes = size * count;
  std::string line(data, bytes);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.empty()) return bytes;
  transfer.lastReply = line;
  const int code = ReplyCode(line);
  if (code == 230) transfer.loggedIn = true;
  // Only the first preliminary reply opens the file; a later 125 or 150 in the same run does not
  // truncate it again. The length is -1 when libcurl does not know it.
  if ((code == 125 || code == 150) && !transfer.dataStarted) {
    transfer.dataStarted = true;
    curl_off_t length = -1;
    if (!transfer.easy ||
        curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
      length = -1;
    self.m_nRemoteLength.store(length);
    if (!self.OpenLocalFile(transfer)) {
      transfer.reported = true;
      return 0;
    }
    self.Report(kTextConnected);
    self.m_bConnected.store(true);
  }
  return bytes;
}

bool COovFtpDownload::TakeData(TTransfer& transfer, const std::uint8_t* data, std::size_t size) {
  COovStreamFramer::TOutput out;
  transfer.framer.Push(data, size, out);
  // The framer holds back cut pieces, so each output carries only a finished header and whole
  // blocks.
  if (out.headerDone && transfer.received) *transfer.received = transfer.framer.Header();
  if (out.runs > 0) {
    std::int64_t written = 0;
    const bool ok = WriteAll(m_nLocalFile, out, written);
    // errno is saved at once, before the byte counter and Report can run.
    const int error = errno;
    m_nBytesWritten.fetch_add(written);
    if (!ok) {
      Report("Can not write the local file \"" + transfer.settings->localFile +
             "\": " + std::strerror(error));
      transfer.reported = true;
      return false;
    }
    AddBlocks(out.blocks);
  }
  switch (out.result.verdict) {
    case TOovVerdict::READING: break;
    // An end seen by the framer stops the transfer without a report; endedByUs makes EndReport
    // ignore the write error libcurl returns for it.
    case TOovVerdict::ENDED: transfer.endedByUs = true; return false;
    default:
      Report(FormatVerdict(out.result));
      transfer.reported = true;
      return false;
  }
  // The stop is looked at after the whole blocks of every piece.
  if (m_bStop.load()) {
    transfer.endedByUs = true;
    return false;
  }
  return true;
}

std::size_t COovFtpDownload::WriteCallback(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<TTransfer*>(user);
  COovFtpDownload& self = *transfer.self;
  const std::size_t bytes = size * count;
  // Data with no 125 or 150 before it opens the file here, so the first piece still has somewhere
  // to go.
  if (!transfer.dataStarted) {  // a server that skipped the preliminary reply
    transfer.dataStarted = true;
    if (!self.OpenLocalFile(transfer)) {
      transfer.reported = true;
      return 0;
    }
    self.Report(kTextConnected);
    self.m_bConnected.store(true);
  }
  if (!self.TakeData(transfer, reinterpret_cast<const std::uint8_t*>(data), bytes)) return 0;
  return bytes;
}

void COovFtpDownload::Run(const TFtpDownloadSettings& settings, TOovFileHeader* receivedHeader) {
  TRunScope scope(*this);

  GlobalInit();
  TTransfer transfer;
  transfer.self = this;
  transfer.settings = &settings;
  transfer.received = receivedHeader;
  CURL* easy = curl_easy_init();
  // A multi handle is made only when the easy handle exists; THandles frees multi, then easy,
  // after the handle has left the multi at the end of Run.
  CURLM* multi = easy ? curl_multi_init() : nullptr;
  struct THandles {
    CURL* easy;
    CURLM* multi;
    ~THandles() {
      if (multi) curl_multi_cleanup(multi);
      if (easy) curl_easy_cleanup(easy);
    }
  } handles{easy, multi};
  if (!easy || !multi) {
    Report(kTextNoSession);
    return;
  }
  transfer.easy = easy;

  // The site: a URL, or a bare host that gets "ftp://" (only when the first
  // parse missed a scheme: "ftp://" alone must not become a host "ftp").
  TCurlUrl url;
  if (!url.url) {
    Report(kTextNoSession);
    return;
  }
  CURLUcode parsed = curl_url_set(url.url, CURLUPART_URL, settings.site.c_str(), 0);
  if (parsed == CURLUE_UNSUPPORTED_SCHEME || parsed == CURLUE_BAD_SCHEME)
    parsed = curl_url_set(url.url, CURLUPART_URL, ("ftp://" + settings.site).c_str(), 0);
  if (parsed != CURLUE_OK) {
    Report(kTextBadUrl);
    return;
  }
  // Any scheme other than ftp, or an address with no host, is refused before anything is sent.
  if (url.Get(CURLUPART_SCHEME) != "ftp" || url.Get(CURLUPART_HOST).empty()) {
    Report(kTextNotFtpUrl);
    return;
  }
  // The remote file names the object; the site's own path, credentials,
  // query and fragment take no part.
  for (CURLUPart part :
       {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY, CURLUPART_FRAGMENT})
    curl_url_set(url.url, part, nullptr, 0);
  curl_url_set(url.url, CURLUPART_PATH, EncodedPath(easy, settings.remoteFile).c_str(), 0);
  const std::string address = url.Get(CURLUPART_URL);

  curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
  // NOSIGNAL stops libcurl from using signals, which a program with several threads needs.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_USERNAME, settings.user.c_str());
  curl_easy_setopt(easy, CURLOPT_PASSWORD, settings.password.c_str());
  // "-" asks for active mode on the default address. NOCWD below sends the whole path in one
  // command without changing folders.
  curl_easy_setopt(easy, CURLOPT_FTPPORT, "-");
  curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, 0L);
  curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  // The buffer lives in `transfer`, which is destroyed after `handles`, so it outlives the easy
  // handle.
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &COovFtpDownload::HeaderCallback);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &COovFtpDownload::WriteCallback);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);

  if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
    Report(kTextNoSession);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_MultiMutex);
    // Published only after the handle has joined the multi, so a stop's wake-up reaches a live
    // transfer.
    m_pMulti = multi;
  }
  bool stopped = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  for (;;) {
    // Checked before every step, so a stop made while the thread waited in poll ends the loop on
    // the next pass.
    if (m_bStop.load()) {
      stopped = true;
      break;
    }
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        result = message->data.result;
        done = true;
      }
    }
    if (done || running == 0) break;
    // The wait lasts at most 1000 ms; curl_multi_wakeup from RequestStop ends it early.
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  {
    // Cleared before the handle is removed and freed, so RequestStop cannot wake a freed multi.
    std::lock_guard<std::mutex> lock(m_MultiMutex);
    m_pMulti = nullptr;
  }
  curl_multi_remove_handle(multi, easy);

  EndReport(transfer, stopped, done, result);
}

COovFtpDownload::TRunScope::TRunScope(COovFtpDownload& self) : m_Self(self) {
  self.m_bConnected.store(false);
  self.m_nRemoteLength.store(0);
  self.m_nBytesWritten.store(0);
  // Running is set before Over(false), and at the end cleared before Over(true), so a waiter woken
  // by the end already sees Running false.
  self.m_bRunning.store(true);
  self.Over(false);
}

COovFtpDownload::TRunScope::~TRunScope() {
  m_Self.m_bRunning.store(false);
  m_Self.Over(true);
}

void COovFtpDownload::EndReport(TTransfer& transfer, bool stopped, bool done, int code) {
  const auto result = static_cast<CURLcode>(code);
  // A stop, a failure already reported, or an end the code chose itself gets no further text; each
  // run tells at most one.
  if (stopped || transfer.reported || transfer.endedByUs) return;
  if (!done) {
    Report(kTextNoException);
    return;
  }
  if (result == CURLE_OK) {
    // The stream ended: a header or block cut short is told.
    if (!transfer.dataStarted) {  // nothing was retrieved
      Report(kTextBadHeader);
      return;
    }
    // Finish tells of a header or block cut off by the end of the stream; an empty text means the
    // stream ended whole.
    const std::string text = FormatVerdict(transfer.framer.Finish());
    if (!text.empty()) Report(text);
    return;
  }
  // After a login, these three errors before any data mean the remote file could not be opened.
  if (!transfer.dataStarted && transfer.loggedIn &&
      (result == CURLE_REMOTE_FILE_NOT_FOUND || result == CURLE_FTP_COULDNT_RETR_FILE ||
       result == CURLE_REMOTE_ACCESS_DENIED)) {
    Report(kTextCannotOpenRemote);
    return;
  }
  if (!transfer.loggedIn) {
    // Before the data connection the transfer's own text tells the cause.
    Report(transfer.error[0] ? WithoutPassword(transfer.error, transfer.settings->password)
                             : std::string(kTextNoException));
    return;
  }
  // From the port step on, the error buffer keeps a stale active-mode text:
  // the failure's name and the server's last reply tell the cause.
  const char* name = curl_easy_strerror(result);
  if (!name || !*name) {
    Report(transfer.dataStarted ? kTextNoReadCause : kTextNoException);
    return;
  }
  Report(transfer.lastReply.empty()
             ? std::string(name)
             : std::string(name) + " (" + WithoutPassword(transfer.lastReply, transfer.settings->password) +
                   ")");
}

void COovFtpDownload::Replay(const TFtpDownloadSettings& settings, const std::vector<TFtpReplayEvent>& events,
                             int result, TOovFileHeader* receivedHeader) {
  TRunScope scope(*this);
  TTransfer transfer;
  transfer.self = this;
  transfer.settings = &settings;
  transfer.received = receivedHeader;
  for (const TFtpReplayEvent& event : events) {
    // The bytes are handed over as libcurl does: in a buffer of their own.
    std::vector<char> bytes(event.bytes.begin(), event.bytes.end());
    const std::size_t taken = event.reply ? HeaderCallback(bytes.data(), 1, bytes.size(), &transfer)
                                          : WriteCallback(bytes.data(), 1, bytes.size(), &transfer);
    // A refused event ends the replay like libcurl ends a transfer: with CURLE_WRITE_ERROR, which
    // EndReport ignores when the refusal was already reported.
    if (taken != bytes.size()) {
      result = CURLE_WRITE_ERROR;
      break;
    }
  }
  EndReport(transfer, m_bStop.load(), true, result);
}

}  // namespace OOVStream
