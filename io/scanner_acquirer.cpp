/*
 * Acquires pages from a scanner backend while every backend call runs on one worker thread that
 * takes jobs from a queue: Post queues a job, and Call queues one and blocks until it has run. The
 * caller blocks either in the UI's own wait loop or, with no UI, on the condition variable.
 * Acquire drives one request in order: choose a device, open it on the worker, edit the settings,
 * scan the pages on the worker, copy the picture into the caller's block, then close. The progress
 * stage and percent are atomics the UI reads and is woken for. The failure reason, device list and
 * scan result sit under m_Mutex. Option descriptors are copied with bounds, so a broken descriptor
 * is skipped rather than trusted.
 */
#include "io/scanner_acquirer.h"

#include <poll.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/message_sink.h"

namespace Scanner {

using namespace ZarnTypes;

namespace {

// Bytes one Read may fill; ReadPage treats any reported length past this as a device failure.
constexpr SANE_Int kReadBufferBytes = 64 * 1024;
// How long a wait for a slow device's data lasts before Cancel is looked at.
constexpr int kPollMs = 50;
// The most entries a constraint list may have, and the largest value an
// option may declare (in bytes); a descriptor past either is broken.
constexpr SANE_Int kMaxListEntries = 4096;
// 1 MiB bound used by SizeFits and by TScanOption::Count, which clamps an option to at most 262144
// four-byte words.
constexpr SANE_Int kMaxOptionBytes = 1 << 20;
// The most options a device is asked about (the count is its own word).
constexpr SANE_Int kMaxOptions = 4096;

// Each char goes through unsigned char, because std::tolower on a negative char is undefined.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Strips spaces and tabs at both ends, so "  12 \t" gives "12"; an all-blank or empty text gives
// "".
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A number of the C locale, whatever the user's locale says.
bool ParseNumber(const std::string& text, double& value) {
  // One leading '+' is skipped because from_chars refuses it, so "+1.5" gives 1.5. The whole
  // trimmed text must be consumed: "1.5x", "+" and "++1" all fail.
  const std::string t = Trim(text);
  if (t.empty()) return false;
  const char* begin = t.data() + (t[0] == '+' ? 1 : 0);
  const auto [end, ec] = std::from_chars(begin, t.data() + t.size(), value);
  return ec == std::errc() && end == t.data() + t.size();
}

// A value the option can hold in memory: some bytes, not past the bound.
bool SizeFits(const SANE_Option_Descriptor& d) { return d.size > 0 && d.size <= kMaxOptionBytes; }

// Whether the descriptor's type, unit and constraint kind are ones SANE
// defines. A descriptor with another number there is broken: the option is
// left alone (read as an enumeration, such a number is no value at all).
bool KindsKnown(const SANE_Option_Descriptor& d) {
  // The three fields are compared as plain numbers, so a value outside the SANE enumerations is
  // caught before any switch or cast relies on it.
  const int type = SaneNumber(d.type), unit = SaneNumber(d.unit), constraint = SaneNumber(d.constraint_type);
  return type >= SANE_TYPE_BOOL && type <= SANE_TYPE_GROUP && unit >= SANE_UNIT_NONE &&
         unit <= SANE_UNIT_MICROSECOND && constraint >= SANE_CONSTRAINT_NONE &&
         constraint <= SANE_CONSTRAINT_STRING_LIST;
}

// Copies the descriptor into an owned record: null strings become "", and the constraint data is
// copied so nothing points into backend memory afterwards. A range with a null pointer leaves the
// record's min, max and quant as they were constructed.
TScanOption DescribeOption(SANE_Int index, const SANE_Option_Descriptor& d) {
  TScanOption option;
  option.nIndex = index;
  option.name = d.name ? d.name : "";
  option.title = d.title ? d.title : "";
  option.description = d.desc ? d.desc : "";
  option.eType = d.type;
  option.eUnit = d.unit;
  option.nSize = d.size;
  option.nCap = d.cap;
  option.eConstraint = d.constraint_type;
  switch (d.constraint_type) {
    case SANE_CONSTRAINT_RANGE:
      if (d.constraint.range) {
        option.nMin = d.constraint.range->min;
        option.nMax = d.constraint.range->max;
        option.nQuant = d.constraint.range->quant;
      }
      break;
    case SANE_CONSTRAINT_WORD_LIST:
      // The first word counts the others: a negative or absurd count is a
      // broken descriptor, and its list is left empty (nothing past the
      // count word is read).
      if (d.constraint.word_list && d.constraint.word_list[0] > 0 &&
          d.constraint.word_list[0] <= kMaxListEntries)
        option.words.assign(d.constraint.word_list + 1,
                            d.constraint.word_list + 1 + d.constraint.word_list[0]);
      break;
    case SANE_CONSTRAINT_STRING_LIST:
      // Stops at the list's null entry, at a null list, or after kMaxListEntries strings, so an
      // unterminated list is cut at 4096 entries.
      for (int i = 0; d.constraint.string_list && d.constraint.string_list[i] && i < kMaxListEntries; ++i)
        option.strings.emplace_back(d.constraint.string_list[i]);
      break;
    default: break;
  }
  return option;
}

}  // namespace

// Only the reading, processing and transferring stages have a text; any other stage gives "". A
// negative percent prints as 0, and text past 255 chars is cut by snprintf.
std::string ProgressText(const TProgress& progress) {
  const char* format = progress.eStage == PROGRESS_READING        ? kReadingText
                       : progress.eStage == PROGRESS_PROCESSING   ? kProcessingText
                       : progress.eStage == PROGRESS_TRANSFERRING ? kTransferringText
                                                                  : nullptr;
  if (!format) return {};
  char text[256];
  std::snprintf(text, sizeof text, format, std::max(0, progress.nPercent));
  return text;
}

// String, button and group options count as one value. Other options count as their size in whole
// words, clamped to 1..262144: a size of 12 gives 3, and a size of 2 gives 0, which clamps to 1.
int TScanOption::Count() const {
  if (eType == SANE_TYPE_STRING || eType == SANE_TYPE_BUTTON || eType == SANE_TYPE_GROUP) return 1;
  return std::clamp<int>(nSize / static_cast<int>(sizeof(SANE_Word)), 1,
                         kMaxOptionBytes / static_cast<int>(sizeof(SANE_Word)));
}

// ---------------------------------------------------------------------------
// The worker

CWiaAcquirer::CWiaAcquirer(std::unique_ptr<IScannerBackend> backend)
    : m_pBackend(std::move(backend)), m_Thread([this] { Run(); }) {}

// The close-and-exit job is queued behind any pending jobs, and Run returns only once the queue is
// empty, so that job still runs before the join.
CWiaAcquirer::~CWiaAcquirer() {
  Post([this] {
    if (m_bOpen) m_pBackend->Close();
    m_bOpen = false;
    if (m_bInit) m_pBackend->Exit();
    m_bInit = false;
  });
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bStop = true;
  }
  m_Wake.notify_all();
  m_Thread.join();
}

// Waits for a job or the stop flag and returns only when no job is left. Each job runs outside the
// lock, so it may Post or take m_Mutex itself.
void CWiaAcquirer::Run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(m_Mutex);
      m_Wake.wait(lock, [this] { return m_bStop || !m_Jobs.empty(); });
      if (m_Jobs.empty()) return;
      job = std::move(m_Jobs.front());
      m_Jobs.pop_front();
    }
    job();
  }
}

// notify_all, because Call's waiters without a UI wait on the same condition variable as the
// worker.
void CWiaAcquirer::Post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Jobs.push_back(std::move(job));
  }
  m_Wake.notify_all();
}

// Must not be called from the worker itself: it would wait for a job queued behind the one
// running. done is shared so the queued closure keeps it alive, and it is set under m_Mutex so a
// waiter on m_Wake cannot miss the wake. With a UI, WakeUi nudges the UI's WaitUntil loop instead.
void CWiaAcquirer::Call(const std::function<void()>& job) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  Post([this, job, done] {
    job();
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      done->store(true);
    }
    m_Wake.notify_all();
    WakeUi();
  });
  IScannerUi* ui = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_UiMutex);
    ui = m_pUi;
  }
  if (ui) {
    ui->WaitUntil([&done] { return done->load(); });
  } else {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Wake.wait(lock, [&done] { return done->load(); });
  }
}

// Holds m_UiMutex so Acquire cannot clear the UI pointer between the check and the Wake.
void CWiaAcquirer::WakeUi() {
  std::lock_guard<std::mutex> lock(m_UiMutex);
  if (m_pUi) m_pUi->Wake();
}

// A failed Init is retried on the next call; once it succeeds it is not repeated until the
// destructor's Exit.
bool CWiaAcquirer::EnsureInit() {
  if (!m_bInit) m_bInit = m_pBackend->Init() == SANE_STATUS_GOOD;
  return m_bInit;
}

// Both values are always stored, but the UI is woken only when the stage or the percent actually
// changed.
void CWiaAcquirer::SetProgress(TProgressStage stage, int percent) {
  const bool changed = m_nStage.exchange(stage) != stage;
  if (m_nPercent.exchange(percent) != percent || changed) WakeUi();
}

TProgress CWiaAcquirer::Progress() const {
  TProgress progress;
  progress.eStage = static_cast<TProgressStage>(m_nStage.load());
  progress.nPercent = m_nPercent.load();
  return progress;
}

// Keeps the first reason only, so a follow-on failure cannot hide its cause; Acquire clears the
// reason at the start of each request.
void CWiaAcquirer::SetFailure(const std::string& reason) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  if (m_strFailure.empty()) m_strFailure = reason;
}

std::string CWiaAcquirer::FailureReason() const {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_strFailure;
}

// ---------------------------------------------------------------------------
// Devices and options

void CWiaAcquirer::StartDeviceSearch() {
  {
    // Cleared before the job is queued, so DeviceSearchDone reads false until this search's job
    // finishes, even when an earlier search already finished.
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bSearchDone = false;
    m_Devices.clear();
  }
  // When Init fails, the search still ends as done, with an empty device list.
  Post([this] {
    std::vector<TScanDevice> devices;
    if (EnsureInit()) m_pBackend->GetDevices(devices);
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_Devices = std::move(devices);
      m_bSearchDone = true;
    }
    WakeUi();
  });
}

bool CWiaAcquirer::DeviceSearchDone() const {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_bSearchDone;
}

std::vector<TScanDevice> CWiaAcquirer::Devices() const {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_Devices;
}

// Option 0 must be an INT holding the option count. Options 1 to min(count, 4096) are described,
// those with unknown kinds are skipped entirely, and every other option is listed even when its
// value could not be read. With no open device the list is empty.
std::vector<TScanOption> CWiaAcquirer::Options() {
  std::vector<TScanOption> options;
  Call([&] {
    if (!m_bOpen) return;
    SANE_Int count = 0;
    const SANE_Option_Descriptor* first = m_pBackend->GetOptionDescriptor(0);
    if (!first || !KindsKnown(*first) || first->type != SANE_TYPE_INT ||
        m_pBackend->ControlOption(0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
      return;
    for (SANE_Int i = 1; i < std::min(count, kMaxOptions); ++i) {
      const SANE_Option_Descriptor* d = m_pBackend->GetOptionDescriptor(i);
      if (!d || !KindsKnown(*d)) continue;
      TScanOption option = DescribeOption(i, *d);
      // A value is read only for active, software-readable, bounded options that are neither
      // groups nor buttons.
      const bool readable = option.IsActive() && (d->cap & SANE_CAP_SOFT_DETECT) && SizeFits(*d) &&
                            d->type != SANE_TYPE_GROUP && d->type != SANE_TYPE_BUTTON;
      if (readable) {
        // Two spare zero words follow the declared size: size 10 gives 2 + 2 = 4 words (16 bytes),
        // so an odd size or an unterminated string stays inside the buffer.
        std::vector<SANE_Word> words(static_cast<std::size_t>(d->size) / sizeof(SANE_Word) + 2, 0);
        if (m_pBackend->ControlOption(i, SANE_ACTION_GET_VALUE, words.data(), nullptr) == SANE_STATUS_GOOD) {
          option.bValueRead = true;
          if (d->type == SANE_TYPE_STRING) {
            const char* text = reinterpret_cast<const char*>(words.data());
            // strnlen is bounded by the declared size, so a string without a terminator ends at
            // that size.
            option.text.assign(text, strnlen(text, static_cast<std::size_t>(d->size)));
          } else {
            // Cuts the spare words off, keeping only Count words.
            words.resize(static_cast<std::size_t>(option.Count()));
            option.values = std::move(words);
          }
        }
      }
      options.push_back(std::move(option));
    }
  });
  return options;
}

// Answers INVAL unless a device is open and the descriptor is known, settable and active; a group
// option stays INVAL. info receives the backend's info word, or 0 when the backend was not called.
SANE_Status CWiaAcquirer::SetOption(SANE_Int index, const TScanOption& option, SANE_Int* info) {
  SANE_Status status = SANE_STATUS_INVAL;
  SANE_Int answer = 0;
  Call([&] {
    const SANE_Option_Descriptor* d = m_bOpen ? m_pBackend->GetOptionDescriptor(index) : nullptr;
    if (!d || !KindsKnown(*d) || !SANE_OPTION_IS_SETTABLE(d->cap) || !SANE_OPTION_IS_ACTIVE(d->cap)) return;
    // A button is pressed by setting it with no value.
    if (d->type == SANE_TYPE_BUTTON) {
      status = m_pBackend->ControlOption(index, SANE_ACTION_SET_VALUE, nullptr, &answer);
    } else if (d->type == SANE_TYPE_STRING) {
      if (!SizeFits(*d)) return;
      // Fills a buffer of the declared size, copying at most size − 1 chars so a NUL always ends
      // it: with size 8, "abcdefghij" is sent as "abcdefg".
      std::vector<char> text(static_cast<std::size_t>(d->size), '\0');
      std::memcpy(text.data(), option.text.data(), std::min(option.text.size(), text.size() - 1));
      status = m_pBackend->ControlOption(index, SANE_ACTION_SET_VALUE, text.data(), &answer);
    } else if (d->type != SANE_TYPE_GROUP) {
      if (d->size > kMaxOptionBytes) return;
      const std::size_t count =
          std::max<std::size_t>(1, static_cast<std::size_t>(d->size) / sizeof(SANE_Word));
      // The caller must supply exactly the option's word count; a size of 12 needs 3 values.
      if (option.values.size() != count) return;
      // The device reads the option's whole size, a size that is not a
      // number of words included.
      std::vector<SANE_Word> words = option.values;
      // Pads up to the next whole word: size 10 gives count 2 and a padded length of 3 words, so
      // the device's 10-byte read stays inside 12 bytes.
      words.resize(std::max(count, (static_cast<std::size_t>(std::max(d->size, 0)) + sizeof(SANE_Word) - 1) /
                                       sizeof(SANE_Word)),
                   0);
      status = m_pBackend->ControlOption(index, SANE_ACTION_SET_VALUE, words.data(), &answer);
    }
  });
  if (info) *info = answer;
  return status;
}

// Looks the name up in a fresh Options() list, which costs one worker round trip, and converts the
// text by the option's type. Other types, such as buttons, go to SetOption as listed. An unknown
// name answers INVAL.
SANE_Status CWiaAcquirer::SetOptionByName(const std::string& name, const std::string& value, SANE_Int* info) {
  for (const TScanOption& option : Options()) {
    if (option.name != name) continue;
    TScanOption wanted = option;
    if (option.eType == SANE_TYPE_STRING) {
      wanted.text = value;
    } else if (option.eType == SANE_TYPE_BOOL) {
      // Case and surrounding blanks are ignored; only yes/no, true/false and 1/0 are accepted.
      const std::string v = Lower(Trim(value));
      if (v != "yes" && v != "no" && v != "true" && v != "false" && v != "1" && v != "0")
        return SANE_STATUS_INVAL;
      wanted.values.assign(1, (v == "yes" || v == "true" || v == "1") ? SANE_TRUE : SANE_FALSE);
    } else if (option.eType == SANE_TYPE_INT || option.eType == SANE_TYPE_FIXED) {
      wanted.values.clear();
      std::size_t start = 0;
      // Splits the text at commas. An empty item, as in "1,,2" or a trailing comma, fails
      // ParseNumber and makes the whole value INVAL.
      while (start <= value.size()) {
        const std::size_t comma = value.find(',', start);
        double number = 0;
        if (!ParseNumber(value.substr(start, comma - start), number)) return SANE_STATUS_INVAL;
        // A number the option's word cannot hold is refused, not wrapped
        // (a fixed-point word holds 16 bits before its point).
        const double limit = option.eType == SANE_TYPE_FIXED ? 32767.0 : 2147483647.0;
        // Written as a negated range test so that NaN is refused too.
        if (!(number >= -limit && number <= limit)) return SANE_STATUS_INVAL;
        // An INT value truncates toward zero ("2.9" gives 2); a FIXED value goes through SANE_FIX.
        wanted.values.push_back(option.eType == SANE_TYPE_FIXED ? SANE_FIX(number)
                                                                : static_cast<SANE_Word>(number));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      // A single number fills every word: "5" for a 3-word option gives {5, 5, 5}. Any other
      // mismatched count is refused by SetOption.
      if (wanted.values.size() == 1 && option.Count() > 1)
        wanted.values.assign(static_cast<std::size_t>(option.Count()), wanted.values.front());
    }
    return SetOption(option.nIndex, wanted, info);
  }
  return SANE_STATUS_INVAL;
}

// Without an open device the parameters stay zeroed and INVAL is answered.
SANE_Status CWiaAcquirer::Parameters(SANE_Parameters& parameters) {
  SANE_Status status = SANE_STATUS_INVAL;
  parameters = SANE_Parameters{};
  Call([&] {
    if (m_bOpen) status = m_pBackend->GetParameters(parameters);
  });
  return status;
}

// ---------------------------------------------------------------------------
// The scan

bool CWiaAcquirer::FeederSelected() {
  // Runs on the worker, from ScanPages. It checks the first active string option named as the scan
  // source and answers true when its lowercased value contains "feeder" or "adf"; the buffer has
  // one extra NUL so the text always ends.
  SANE_Int count = 0;
  if (m_pBackend->ControlOption(0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return false;
  for (SANE_Int i = 1; i < std::min(count, kMaxOptions); ++i) {
    const SANE_Option_Descriptor* d = m_pBackend->GetOptionDescriptor(i);
    if (!d || !d->name || std::strcmp(d->name, SANE_NAME_SCAN_SOURCE) != 0 || !KindsKnown(*d) ||
        d->type != SANE_TYPE_STRING || !SizeFits(*d) || !SANE_OPTION_IS_ACTIVE(d->cap))
      continue;
    std::vector<char> text(static_cast<std::size_t>(d->size) + 1, '\0');
    if (m_pBackend->ControlOption(i, SANE_ACTION_GET_VALUE, text.data(), nullptr) != SANE_STATUS_GOOD)
      return false;
    const std::string source = Lower(text.data());
    return source.find("feeder") != std::string::npos || source.find("adf") != std::string::npos;
  }
  return false;
}

// A page may take several frames, as with a three-pass colour device. Every frame after the first
// needs its own Start, until the assembler reports the page complete.
CWiaAcquirer::TScanResult CWiaAcquirer::ReadPage(CScanAssembler& assembler) {
  assembler.Reset();
  // The buffer is allocated once and reused for every read of every page.
  if (m_ReadBuffer.size() != static_cast<std::size_t>(kReadBufferBytes))
    m_ReadBuffer.assign(static_cast<std::size_t>(kReadBufferBytes), 0);
  for (bool firstFrame = true;; firstFrame = false) {
    if (!firstFrame) {
      // The next colour of a three-pass page.
      if (m_bCancel) return SCAN_CANCELLED;
      const SANE_Status status = m_pBackend->Start();
      if (status != SANE_STATUS_GOOD) {
        SetFailure(std::string("start of the next frame: ") + sane_strstatus(status));
        return SCAN_FAILED;
      }
    }
    SANE_Parameters parameters{};
    const SANE_Status status = m_pBackend->GetParameters(parameters);
    if (status != SANE_STATUS_GOOD) {
      SetFailure(std::string("parameters: ") + sane_strstatus(status));
      return SCAN_FAILED;
    }
    if (!assembler.BeginFrame(parameters)) {
      SetFailure(assembler.Reason());
      return SCAN_FAILED;
    }
    SetProgress(PROGRESS_READING, assembler.Percent());
    // A device that tells when data is there is asked before each read, so
    // that Cancel is seen while it is slow.
    SANE_Int fd = -1;
    // A device without a select fd is simply read, and each Read may block until data comes.
    if (m_pBackend->GetSelectFd(&fd) != SANE_STATUS_GOOD) fd = -1;
    for (;;) {
      // Only this thread stops the device: the read that follows then
      // answers CANCELLED and nothing of the page is kept.
      if (m_bCancel) return SCAN_CANCELLED;
      if (fd >= 0) {
        pollfd ready{fd, POLLIN, 0};
        const int answer = ::poll(&ready, 1, kPollMs);
        // A timeout or an interrupting signal goes back to the cancel check; any other poll error
        // falls through to Read.
        if (answer == 0 || (answer < 0 && errno == EINTR)) continue;
      }
      SANE_Int length = 0;
      const SANE_Status read = m_pBackend->Read(m_ReadBuffer.data(), kReadBufferBytes, &length);
      if (length < 0 || length > kReadBufferBytes) {
        SetFailure("the device answered a read of " + std::to_string(length) + " bytes");
        return SCAN_FAILED;
      }
      // Data is appended before the status is looked at, so a last chunk delivered together with
      // EOF is kept.
      if (length > 0 && (read == SANE_STATUS_GOOD || read == SANE_STATUS_EOF) &&
          !assembler.Append(m_ReadBuffer.data(), static_cast<std::size_t>(length))) {
        SetFailure(assembler.Reason());
        return SCAN_FAILED;
      }
      if (read == SANE_STATUS_GOOD) {
        SetProgress(PROGRESS_READING, assembler.Percent());
        continue;
      }
      if (read == SANE_STATUS_EOF) break;
      // CANCELLED without this side's cancel flag is reported as a failure.
      if (read == SANE_STATUS_CANCELLED && m_bCancel) return SCAN_CANCELLED;
      SetFailure(std::string("read: ") + sane_strstatus(read));
      return SCAN_FAILED;
    }
    if (!assembler.EndFrame()) {
      SetFailure(assembler.Reason());
      return SCAN_FAILED;
    }
    if (assembler.PageComplete()) return SCAN_OK;
  }
}

// Only the first page's picture is kept, while pages counts every page. Without a feeder one page
// is read; with a feeder, a NO_DOCS start after at least one page ends normally, but on the first
// page it is a failure.
void CWiaAcquirer::ScanPages(TWiaBlock& block) {
  const bool feeder = FeederSelected();
  CScanAssembler assembler;
  TScanResult result = SCAN_OK;
  std::int32_t pages = 0;
  TScanPicture first;
  for (;;) {
    if (m_bCancel) {
      result = SCAN_CANCELLED;
      break;
    }
    SetProgress(PROGRESS_READING, 0);
    const SANE_Status status = m_pBackend->Start();
    if (status == SANE_STATUS_NO_DOCS && pages > 0) break;  // the feeder is empty
    if (status != SANE_STATUS_GOOD) {
      SetFailure(std::string("start: ") + sane_strstatus(status));
      result = SCAN_FAILED;
      break;
    }
    result = ReadPage(assembler);
    if (result != SCAN_OK) break;
    SetProgress(PROGRESS_PROCESSING, 0);
    TScanPicture picture;
    if (!assembler.TakePicture(picture)) {
      SetFailure(assembler.Reason());
      result = SCAN_FAILED;
      break;
    }
    if (pages == 0) first = std::move(picture);
    ++pages;
    SetProgress(PROGRESS_PROCESSING, 100);
    if (!feeder) break;
  }
  // Ends the scan (after the last page as after a failure or a cancel).
  m_pBackend->Cancel();
  if (result == SCAN_OK) {
    block.nPages = pages;
    if (block.pImage) *block.pImage = std::move(first);
  }
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_eResult = result;
}

// ---------------------------------------------------------------------------
// The request

bool CWiaAcquirer::Acquire(TWiaBlock& block, IScannerUi& ui) {
  {
    // Clears this request's failure and result so they cannot carry over from the previous
    // request.
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_strFailure.clear();
    m_eResult = SCAN_OK;
  }
  {
    std::lock_guard<std::mutex> lock(m_UiMutex);
    m_pUi = &ui;
  }
  m_bCancel = false;
  m_nStage = PROGRESS_NONE;
  m_nPercent = 0;
  bool ok = false;
  bool failed = false;
  std::string device;
  if (ui.ChooseDevice(*this, device)) {
    SANE_Status status = SANE_STATUS_IO_ERROR;
    // Opens on the worker; status stays IO_ERROR when Init fails, so that case is reported as a
    // failed open.
    Call([&] {
      if (!EnsureInit()) return;
      status = m_pBackend->Open(device);
      m_bOpen = status == SANE_STATUS_GOOD;
    });
    if (status != SANE_STATUS_GOOD) {
      SetFailure("open " + device + ": " + sane_strstatus(status));
      failed = true;
    } else {
      if (ui.EditSettings(*this)) {
        // Cleared again so that a cancel raised during the settings step does not stop the scan.
        m_bCancel = false;
        ui.ShowProgress(*this);
        TScanPicture picture;
        // The worker fills a local copy that points at a local picture; the caller's block is
        // written only after a successful scan, back on this thread.
        TWiaBlock out = block;
        out.pImage = &picture;
        Call([&] { ScanPages(out); });
        TScanResult result;
        {
          std::lock_guard<std::mutex> lock(m_Mutex);
          result = m_eResult;
        }
        if (result == SCAN_OK) {
          SetProgress(PROGRESS_TRANSFERRING, 0);
          block.nPages = out.nPages;
          if (block.pImage) *block.pImage = std::move(picture);
          SetProgress(PROGRESS_TRANSFERRING, 100);
          // A scan succeeds for the caller only if the block came with an image slot.
          ok = block.pImage != nullptr;
        }
        // A cancel counts as neither success nor failure, so no message is shown for it.
        failed = result == SCAN_FAILED;
        ui.HideProgress();
      }
      // The device is closed whether the settings were accepted or declined.
      Call([&] {
        m_pBackend->Close();
        m_bOpen = false;
      });
    }
  }
  {
    // Later Calls and WakeUi calls no longer reach this UI once the request ends.
    std::lock_guard<std::mutex> lock(m_UiMutex);
    m_pUi = nullptr;
  }
  // Shown only for a failure, not after a cancel or a declined dialog.
  if (failed) platform::ShowMessage(kAcquireFailedText);
  return ok;
}

// A request arriving while another runs is refused as busy. The request's block must be a WIA
// block for SRC_ACQUIRE; any other request fails with the acquire error.
bool CWiaAcquirer::AcquireFromWiaDevice(TMediaRequest& request, IScannerUi& ui) {
  if (m_bBusy) return FailRequest(request, MEDIA_ERR_WIA_BUSY);
  m_bBusy = true;
  bool ok = false;
  if (auto* block = RequestBlock<TWiaBlock>(request, MEDIA_REQ_WIA); block && block->ePurpose == SRC_ACQUIRE)
    ok = Acquire(*block, ui);
  m_bBusy = false;
  return ok ? SucceedRequest(request) : FailRequest(request, MEDIA_ERR_WIA_ACQUIRE);
}

}  // namespace Scanner
