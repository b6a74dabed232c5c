#include "io/url_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>

#include "io/url_address.h"
#include "media/address_text.h"

namespace UrlTransfer {

namespace {

constexpr int kPollMs = 5000;  // a wake-up ends a wait at once; this only bounds a quiet one
// While a transfer starts, libcurl sometimes takes a server's answer in the
// same read as the one before and then sets up the next step (an FTP data
// connection) only at its next call, waiting for a timer of its own (200
// ms) rather than the socket: the first waits of an open are kept short.
constexpr int kOpenStepMs = 1;
constexpr int kQuickOpenMs = 250;  // how long an open waits in short steps

std::atomic<int> g_nDefaultOpenTimeoutMs{CUrlTransfer::kDefaultOpenTimeoutMs};

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURLM* Multi(void* p) { return static_cast<CURLM*>(p); }
CURL* Easy(void* p) { return static_cast<CURL*>(p); }

}  // namespace

// ---------------------------------------------------------------------------
// The servers' answers

namespace {

// The longest reason phrase of a status that is kept.
constexpr std::size_t kMaxStatusText = 120;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// A decimal number of at most 18 digits (no sign); -1 for anything else.
std::int64_t Decimal(const std::string& text) {
  if (text.empty() || text.size() > 18) return -1;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The words of a list header value ("none, bytes"), trimmed, lower case.
bool ListHas(const std::string& value, const std::string& word) {
  std::size_t from = 0;
  while (from <= value.size()) {
    const std::size_t comma = value.find(',', from);
    const std::size_t end = comma == std::string::npos ? value.size() : comma;
    if (Trimmed(value.substr(from, end - from)) == word) return true;
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return false;
}

}  // namespace

void TAnswerHeaders::Take(const char* data, std::size_t size) {
  if (!data || size == 0) return;
  const std::string line(data, size);
  // A status line starts the next answer: what the one before said of
  // itself no longer holds.
  if (line.rfind("HTTP/", 0) == 0) {
    const std::size_t space = line.find(' ');
    const std::string rest = space == std::string::npos ? std::string() : Trimmed(line.substr(space + 1));
    const std::int64_t code = Decimal(rest.substr(0, 3));
    if (rest.size() < 3 || (rest.size() > 3 && rest[3] != ' ') || code < 100 || code > 999) return;
    *this = TAnswerHeaders{};
    status = static_cast<int>(code);
    // Shown to the user: printable, short, and without a password.
    // (Cut after the password is out: a cut address hides no password.)
    std::string phrase =
        AddressText::WithoutPassword(rest.size() > 4 ? Trimmed(rest.substr(4)) : std::string());
    if (phrase.size() > kMaxStatusText) phrase.resize(kMaxStatusText);
    for (char& c : phrase)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    statusText = phrase;
    return;
  }
  if (status == 0) return;  // an FTP reply, or a line before any answer
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) return;
  const std::string name = Lower(Trimmed(line.substr(0, colon)));
  const std::string value = Trimmed(line.substr(colon + 1));
  if (name == "accept-ranges") {
    ranges = ListHas(Lower(value), "bytes");
  } else if (name == "content-range") {
    // "bytes 100-199/1000" (or "bytes */1000" with a 416): the whole length.
    const std::string lower = Lower(value);
    const std::size_t slash = lower.rfind('/');
    if (lower.rfind("bytes", 0) == 0 && slash != std::string::npos)
      rangeTotal = Decimal(Trimmed(lower.substr(slash + 1)));
  } else if (name == "location") {
    locationScheme = UrlAddress::SchemeOf(value);
  }
}

std::int64_t TotalSizeOf(std::uint64_t start, std::int64_t transferLength, std::int64_t rangeTotal) {
  if (rangeTotal >= 0 && static_cast<std::uint64_t>(rangeTotal) >= start) return rangeTotal;
  if (start == 0 && transferLength >= 0) return transferLength;
  return -1;
}

std::string FailureText(int code, const TAnswerHeaders& answer) {
  // Only a code libcurl has is one of its codes.
  if (code <= CURLE_OK || code >= CURL_LAST)
    return "The transfer failed (code " + std::to_string(code) + ").";
  const auto result = static_cast<CURLcode>(code);
  switch (result) {
    case CURLE_HTTP_RETURNED_ERROR:
      // The reason is the server's own text, which may quote the address
      // asked for, password and all: shown without it.
      if (answer.status >= 400)
        return AddressText::WithoutPassword(
            "The server answered " + std::to_string(answer.status) +
            (answer.statusText.empty() ? std::string() : " " + answer.statusText) + ".");
      break;
    case CURLE_UNSUPPORTED_PROTOCOL:
      if (answer.status >= 300 && answer.status < 400 && !answer.locationScheme.empty())
        return "The server sent the address on to a " + answer.locationScheme +
               ": address, which is not followed (only ftp, http and https addresses are).";
      break;
    case CURLE_COULDNT_CONNECT: return "The server refused the connection (no server is listening there).";
    case CURLE_COULDNT_RESOLVE_HOST: return "The server's name is not known.";
    case CURLE_REMOTE_FILE_NOT_FOUND: return "The server has no such file.";
    case CURLE_LOGIN_DENIED: return "The server refused the login: it wants a valid user name and password.";
    case CURLE_OPERATION_TIMEDOUT: return "The server did not answer in time.";
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      // Which of these a server that hangs up at once gives is a matter of
      // timing: one reason for all.
      return "The server closed the connection before the file was sent.";
    case CURLE_TOO_MANY_REDIRECTS: return "The server sent the address on too many times.";
    default: break;
  }
  return curl_easy_strerror(result);
}

// ---------------------------------------------------------------------------

CUrlTransfer::CUrlTransfer() : m_nOpenTimeoutMs(g_nDefaultOpenTimeoutMs.load()) {
  GlobalInit();
  m_pMulti = curl_multi_init();
}

CUrlTransfer::~CUrlTransfer() {
  Close();
  if (m_pMulti) curl_multi_cleanup(Multi(m_pMulti));
}

void CUrlTransfer::SetDefaultOpenTimeout(int milliseconds) {
  g_nDefaultOpenTimeoutMs.store(std::max(1, milliseconds));
}

void CUrlTransfer::Close() {
  if (m_pEasy) {
    curl_multi_remove_handle(Multi(m_pMulti), Easy(m_pEasy));
    curl_easy_cleanup(Easy(m_pEasy));
    m_pEasy = nullptr;
  }
  m_Buffer.clear();
  m_nHead = 0;
  m_bDone = true;
  m_bPaused = false;
}

void CUrlTransfer::Interrupt() {
  m_bInterrupt.store(true);
  if (m_pMulti) curl_multi_wakeup(Multi(m_pMulti));
}

void CUrlTransfer::Resume() { m_bInterrupt.store(false); }

void CUrlTransfer::Fail(int code, const std::string& text) {
  m_nResult = code;
  m_Error = text;
}

std::size_t CUrlTransfer::WriteThunk(char* data, std::size_t size, std::size_t count, void* self) {
  return static_cast<CUrlTransfer*>(self)->OnData(data, size * count);
}

std::size_t CUrlTransfer::OnData(const char* data, std::size_t bytes) {
  // Full: libcurl keeps these bytes and hands them again once un-paused.
  if (m_Buffer.size() - m_nHead >= kBufferLimit) {
    m_bPaused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (m_nHead > 0 && m_nHead == m_Buffer.size()) {
    m_Buffer.clear();
    m_nHead = 0;
  }
  m_Buffer.insert(m_Buffer.end(), data, data + bytes);
  m_nReceived += bytes;
  return bytes;
}

std::size_t CUrlTransfer::HeaderThunk(char* data, std::size_t size, std::size_t count, void* self) {
  const std::size_t bytes = size * count;
  auto* transfer = static_cast<CUrlTransfer*>(self);
  transfer->m_Answer.Take(data, bytes);
  // Only the answer that brings the file counts (not a redirect's).
  const TAnswerHeaders& answer = transfer->m_Answer;
  if (answer.ranges && answer.status >= 200 && answer.status < 300) transfer->m_bRanges = true;
  return bytes;
}

void CUrlTransfer::TakeSize() {
  if (m_bSizeKnown || !m_pEasy) return;
  curl_off_t length = -1;
  if (curl_easy_getinfo(Easy(m_pEasy), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
  const std::int64_t total = TotalSizeOf(m_nStart, static_cast<std::int64_t>(length), m_Answer.rangeTotal);
  if (total >= 0) {
    m_nTotalSize = total;
    m_bSizeKnown = true;
  }
}

bool CUrlTransfer::Pump(int timeoutMs) {
  if (m_bInterrupt.load()) return false;
  CURLM* multi = Multi(m_pMulti);
  int running = 0;
  curl_multi_perform(multi, &running);
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
    if (msg->msg != CURLMSG_DONE || msg->easy_handle != Easy(m_pEasy)) continue;
    m_bDone = true;
    TakeSize();
    CURLcode result = msg->data.result;
    // A gopher server has no answer line: one that hangs up without a
    // byte ends the transfer "done" or failed depending on when its close
    // reaches us. Either way it sent no file.
    if (result == CURLE_OK && m_nReceived == 0 && UrlAddress::SchemeOf(m_Url) == "gopher")
      result = CURLE_GOT_NOTHING;
    if (result != CURLE_OK) Fail(static_cast<int>(result), FailureText(static_cast<int>(result), m_Answer));
  }
  if (m_Buffer.size() > m_nHead) TakeSize();
  if (!m_bDone && m_Buffer.size() == m_nHead) {
    // Not past libcurl's own next deadline (a step of it that waits on no
    // socket would otherwise sleep the whole time).
    long next = -1;
    curl_multi_timeout(multi, &next);
    const int wait = next >= 0 ? static_cast<int>(std::min<long>(next, timeoutMs)) : timeoutMs;
    if (wait > 0) curl_multi_poll(multi, nullptr, 0, wait, nullptr);
  }
  return !m_bInterrupt.load();
}

bool CUrlTransfer::Open(const std::string& url, std::uint64_t offset) {
  Close();
  m_Error.clear();
  m_nResult = 0;
  m_bStoppedFailure = false;
  if (!m_pMulti) {
    Fail(CURLE_OUT_OF_MEMORY, "The network library cannot start.");
    return false;
  }
  if (url != m_Url) {
    m_Url = url;
    m_bSizeKnown = false;
    m_nTotalSize = -1;
    // FTP servers start a file anywhere; an HTTP server says so in its
    // answer; gopher servers never do.
    m_bRanges = UrlAddress::SchemeOf(url) == "ftp";
  }
  CURL* easy = curl_easy_init();
  if (!easy) {
    Fail(CURLE_OUT_OF_MEMORY, "The network library cannot start.");
    return false;
  }
  m_pEasy = easy;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // Only the five services; a redirect may not lead anywhere else.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp,gopher,http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "ftp,http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Each transfer on a connection of its own: an FTP control connection
  // taken over from the transfer before sometimes holds the server's next
  // answer already read, and libcurl then waits for the socket instead of
  // taking it (seen as starts delayed by the whole wait).
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 20L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CUrlTransfer::WriteThunk);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CUrlTransfer::HeaderThunk);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  if (offset > 0) curl_easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset));
  m_nStart = offset;
  m_nPosition = offset;
  m_nReceived = 0;
  m_Answer = TAnswerHeaders{};
  m_bDone = false;
  if (curl_multi_add_handle(Multi(m_pMulti), easy) != CURLM_OK) {
    Fail(CURLE_FAILED_INIT, "The network library cannot start.");
    Close();
    return false;
  }
  // A server that never answers fails the open after a while, also when
  // nobody asks it to stop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nOpenTimeoutMs);
  while (!m_bDone && m_Buffer.size() == m_nHead) {
    // Rounded up: a part of a millisecond left is still waited for, so the
    // open never gives up before its time.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      Fail(CURLE_OPERATION_TIMEDOUT,
           "The server did not answer within " + std::to_string((m_nOpenTimeoutMs + 999) / 1000) + " s.");
      Close();
      return false;
    }
    const bool quick = m_nOpenTimeoutMs - left < kQuickOpenMs;
    if (!Pump(static_cast<int>(std::min<long long>(left, quick ? kOpenStepMs : kPollMs)))) {
      Fail(CURLE_ABORTED_BY_CALLBACK, "Stopped.");
      m_bStoppedFailure = true;
      return false;
    }
  }
  return m_nResult == 0;
}

std::int64_t CUrlTransfer::Read(std::uint8_t* data, std::size_t size) {
  // A stop that ended the last read left the transfer itself whole: once
  // resumed, it reads on (and ends the file with success).
  if (m_bStoppedFailure && !m_bInterrupt.load()) {
    m_bStoppedFailure = false;
    m_nResult = 0;
    m_Error.clear();
  }
  if (!m_pEasy) return m_nResult == 0 ? 0 : -1;
  while (m_Buffer.size() == m_nHead) {
    if (m_bDone) return m_nResult == 0 ? 0 : -1;
    if (!Pump(kPollMs)) {
      if (m_nResult == 0) {
        Fail(CURLE_ABORTED_BY_CALLBACK, "Stopped.");
        m_bStoppedFailure = true;
      }
      return -1;
    }
  }
  const std::size_t count = std::min(size, m_Buffer.size() - m_nHead);
  std::memcpy(data, m_Buffer.data() + m_nHead, count);
  m_nHead += count;
  m_nPosition += count;
  if (m_nHead == m_Buffer.size()) {
    m_Buffer.clear();
    m_nHead = 0;
  }
  if (m_bPaused && m_Buffer.size() - m_nHead < kBufferLimit) {
    m_bPaused = false;
    curl_easy_pause(Easy(m_pEasy), CURLPAUSE_CONT);
  }
  return static_cast<std::int64_t>(count);
}

}  // namespace UrlTransfer
