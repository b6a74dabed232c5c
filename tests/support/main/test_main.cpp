// The test programs' main: GoogleTest's, and a program that dies names the
// test case it died in. A fatal signal (a crash, an abort, a failed check of
// the runtime, the end of a time limit) prints one line
//
//   [  FATAL   ] <program> (part <k> of <n>): signal <n> (<name>) in test <Suite.Case>
//
// and the stack of the thread it hit, then ends the program as the signal
// would have (the sanitizers' own handlers still report). A sanitizer that
// ends the program without a signal names the test the same way, and so does
// a program that outlives TOVRIN_TEST_TIME_LIMIT seconds (CTest sets it a
// little below its own limit, whose end no program can report). The test
// command's summary and its stress run quote that line.
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// The sanitizers' runtime, when the program has one: a function it calls
// before it ends the program.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

// What the handler writes, made before any signal can come: the handler
// only copies bytes (async-signal-safe).
char g_Program[256] = "test program";
char g_Part[64] = "";
char g_Running[1024] = "";  // "Suite.Case" while a test case runs
std::atomic<bool> g_bRunning{false};
std::atomic<bool> g_bNamed{false};
pid_t g_MainPid = 0;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE,  SIGILL,  SIGABRT,
                                 SIGTRAP, SIGSYS, SIGTERM, SIGXCPU, SIGALRM};
struct sigaction g_Previous[sizeof(kFatalSignals) / sizeof(kFatalSignals[0])];

void CopyText(char* to, std::size_t size, const char* from) {
  std::size_t n = 0;
  while (from[n] != '\0' && n + 1 < size) {
    to[n] = from[n];
    ++n;
  }
  to[n] = '\0';
}

void Put(const char* text) {
  const std::size_t n = std::strlen(text);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(STDERR_FILENO, text + done, n - done);
    if (w <= 0) return;
    done += static_cast<std::size_t>(w);
  }
}

void PutNumber(int value) {
  char digits[16];
  int n = 0;
  unsigned v = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && n < 15);
  char text[18];
  int k = 0;
  if (value < 0) text[k++] = '-';
  while (n > 0) text[k++] = digits[--n];
  text[k] = '\0';
  Put(text);
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    case SIGTERM: return "SIGTERM";
    case SIGXCPU: return "SIGXCPU";
    case SIGALRM: return "SIGALRM: the time limit of TOVRIN_TEST_TIME_LIMIT";
    default: return "a signal";
  }
}

// "[  FATAL   ] <program> (part k of n): <what> in test <name>" (or "outside
// the test cases").
void NameTheRunningTest(void (*what)(void* arg), void* arg) {
  if (g_bNamed.exchange(true)) return;
  Put("\n[  FATAL   ] ");
  Put(g_Program);
  Put(g_Part);
  Put(": ");
  what(arg);
  if (g_bRunning.load()) {
    Put(" in test ");
    Put(g_Running);
  } else {
    Put(" outside the test cases");
  }
  Put("\n");
}

struct TSignalSeen {
  int sig;
  const siginfo_t* info;
};

// The command line's first word of a process (from /proc), if readable.
void PutProgramOf(pid_t pid) {
  char path[48] = "/proc/";
  char digits[16];
  int n = 0;
  for (unsigned v = static_cast<unsigned>(pid); n == 0 || v != 0; v /= 10)
    digits[n++] = static_cast<char>('0' + v % 10);
  int k = 6;
  while (n > 0) path[k++] = digits[--n];
  const char* tail = "/cmdline";
  while (*tail != '\0') path[k++] = *tail++;
  path[k] = '\0';
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char text[256];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return;
  text[got] = '\0';
  Put(" (");
  Put(text);
  Put(")");
}

void PutSignal(void* arg) {
  const TSignalSeen& seen = *static_cast<const TSignalSeen*>(arg);
  Put("signal ");
  PutNumber(seen.sig);
  Put(" (");
  Put(SignalName(seen.sig));
  Put(")");
  // A signal that a process sent (not a fault of this one): which.
  if (seen.info != nullptr && seen.info->si_code <= 0 && seen.info->si_pid > 0) {
    if (seen.info->si_pid == ::getpid()) {
      Put(" sent by this program itself");
    } else {
      Put(" sent by process ");
      PutNumber(seen.info->si_pid);
      PutProgramOf(seen.info->si_pid);
    }
  }
}

void PutSanitizer(void*) { Put("a sanitizer's report (above)"); }

void OnFatalSignal(int sig, siginfo_t* info, void*) {
  // A child this program forked (a death test, a process the code under
  // test starts) dies as it would have: only the test program speaks.
  int index = 0;
  while (kFatalSignals[index] != sig) ++index;
  if (::getpid() == g_MainPid) {
    TSignalSeen seen{sig, info};
    NameTheRunningTest(PutSignal, &seen);
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    Put("The stack of the thread the signal came to:\n");
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
  }
  // The handler before this one (a sanitizer's, or the default) takes the
  // signal: a fault comes again when the instruction is retried, a signal
  // that was sent is sent again.
  ::sigaction(sig, &g_Previous[index], nullptr);
  const bool fault = info != nullptr && info->si_code > 0 &&
                     (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL);
  if (!fault) ::raise(sig);
}

void OnSanitizerDeath() {
  if (::getpid() == g_MainPid) NameTheRunningTest(PutSanitizer, nullptr);
}

// Keeps the name of the test case that runs.
class TRunningTestListener : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& info) override {
    g_bRunning.store(false);
    const std::string name = std::string(info.test_suite_name()) + "." + info.name();
    CopyText(g_Running, sizeof g_Running, name.c_str());
    g_bRunning.store(true);
  }
  void OnTestEnd(const ::testing::TestInfo&) override { g_bRunning.store(false); }
};

void InstallHandlers(const char* argv0) {
  const char* base = std::strrchr(argv0, '/');
  CopyText(g_Program, sizeof g_Program, base != nullptr ? base + 1 : argv0);
  const char* total = std::getenv("GTEST_TOTAL_SHARDS");
  const char* index = std::getenv("GTEST_SHARD_INDEX");
  if (total != nullptr && index != nullptr) {
    const std::string part = " (part " + std::to_string(std::atoi(index) + 1) + " of " + total + ")";
    CopyText(g_Part, sizeof g_Part, part.c_str());
  }
  g_MainPid = ::getpid();
  // A stack that overflowed still has room for the handler (this thread's;
  // a sanitizer may have given it one already).
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    static char alternate[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternate;
    stack.ss_size = sizeof alternate;
    ::sigaltstack(&stack, nullptr);
  }
  // backtrace() loads its unwinder on first use: not in the handler.
  void* frame[1];
  ::backtrace(frame, 1);
  for (std::size_t i = 0; i < sizeof(kFatalSignals) / sizeof(kFatalSignals[0]); ++i) {
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(kFatalSignals[i], &action, &g_Previous[i]);
  }
  if (const char* limit = std::getenv("TOVRIN_TEST_TIME_LIMIT")) {
    const int seconds = std::atoi(limit);
    if (seconds > 0) ::alarm(static_cast<unsigned>(seconds));
  }
  if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(OnSanitizerDeath);
}

}  // namespace

int main(int argc, char** argv) {
  // A death test's child started anew ends as its test expects, unnamed.
  bool deathTestChild = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strstr(argv[i], "internal_run_death_test") != nullptr) deathTestChild = true;
  }
  ::testing::InitGoogleMock(&argc, argv);
  if (!deathTestChild) {
    InstallHandlers(argv[0]);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TRunningTestListener);
  }
  return RUN_ALL_TESTS();
}
