#include "io/url_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>

#include "io/url_address.h"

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
  return bytes;
}

std::size_t CUrlTransfer::HeaderThunk(char* data, std::size_t size, std::size_t count, void* self) {
  const std::size_t bytes = size * count;
  // "Accept-Ranges: bytes" (names and values are case-insensitive).
  std::string line(data, bytes);
  for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (line.rfind("accept-ranges:", 0) == 0 && line.find("bytes") != std::string::npos)
    static_cast<CUrlTransfer*>(self)->m_bRanges = true;
  return bytes;
}

void CUrlTransfer::TakeSize() {
  if (m_bSizeKnown || !m_pEasy) return;
  curl_off_t length = -1;
  if (curl_easy_getinfo(Easy(m_pEasy), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
    return;
  // Only a transfer from the start tells the whole size for certain.
  if (m_nStart == 0) {
    m_nTotalSize = static_cast<std::int64_t>(length);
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
    const CURLcode result = msg->data.result;
    if (result != CURLE_OK) {
      std::string text = curl_easy_strerror(result);
      // An HTTP server's status says more (an FTP connection's last answer
      // is only its goodbye).
      long reply = 0;
      if (UrlAddress::SchemeOf(m_Url).rfind("http", 0) == 0 &&
          curl_easy_getinfo(Easy(m_pEasy), CURLINFO_RESPONSE_CODE, &reply) == CURLE_OK && reply >= 400)
        text += " (the server answered " + std::to_string(reply) + ")";
      Fail(static_cast<int>(result), text);
    }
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
