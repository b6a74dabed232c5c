// A scanner's page through the acquirer into the finished picture, beside
// scanimage reading the same page from SANE's test backend with the same
// options: a 600 dpi colour scan of the backend's whole 200 x 200 mm area
// (4,724 x 4,724 pixels, 67 MB), in bands of at most 1,000 bytes, in the
// bands the backend gives (up to its pipe's 64 KiB), and in 1,000-byte
// bands from a device that offers a descriptor to wait on (the acquirer
// waits on it before each read, so that Cancel is seen while the device is
// slow; scanimage does not). The 1,000-byte cases also give scanimage's
// time for the page in the backend's own bands ("scanimage_own_bands_ms",
// and ours against it): every band is one read of the backend's pipe, so
// no reader of 1,000-byte bands comes near that time. A second run reads a
// slowed page and reports the longest wait between two progress reports
// the waiting thread saw; a third reads it behind the program's progress
// window and reports the longest gap of the UI thread's event loop and
// between two changes of the progress text.

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "bench/run_beside.h"
#include "io/dialogs/scanner_dialogs.h"
#include "io/scanner_acquirer.h"
#include "tests/support/media_requests.h"
#include "tests/support/scanner_wake.h"

namespace {

using TSettings = std::vector<std::pair<std::string, std::string>>;

// SANE's test backend only, in a configuration of the benchmark's own.
const std::filesystem::path& TestConfig() {
  static const std::filesystem::path dir = [] {
    const std::filesystem::path d =
        std::filesystem::temp_directory_path() / ("tovrin-scanner-bench-" + std::to_string(::getpid()));
    std::error_code ec;
    std::filesystem::create_directories(d, ec);
    std::filesystem::copy_file("/etc/sane.d/test.conf", d / "test.conf",
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return std::filesystem::path();
    std::ofstream(d / "dll.conf") << "test\n";
    ::setenv("SANE_CONFIG_DIR", d.c_str(), 1);
    return d;
  }();
  return dir;
}

// Chooses test:0, sets the options, waits on a condition variable and keeps
// the longest time between two progress reports.
class TBenchUi : public Scanner::IScannerUi {
 public:
  TSettings settings;
  double longestGapMs = 0;
  void WaitUntil(const std::function<bool()>& done) override {
    auto last = std::chrono::steady_clock::now();
    while (!done()) {
      m_wakes.WaitForWake(std::chrono::seconds(60));
      const auto now = std::chrono::steady_clock::now();
      if (m_progress) {
        longestGapMs = std::max(longestGapMs, std::chrono::duration<double, std::milli>(now - last).count());
      }
      last = now;
    }
  }
  void Wake() override { m_wakes.Wake(); }
  bool ChooseDevice(Scanner::CWiaAcquirer& acquirer, std::string& device) override {
    tovrin_test::SearchDevices(acquirer, *this);
    device = "test:0";
    return true;
  }
  bool EditSettings(Scanner::CWiaAcquirer& acquirer) override {
    for (const auto& [name, value] : settings)
      if (acquirer.SetOptionByName(name, value) != SANE_STATUS_GOOD) return false;
    return true;
  }
  void ShowProgress(Scanner::CWiaAcquirer&) override { m_progress = true; }
  void HideProgress() override { m_progress = false; }

 private:
  tovrin_test::TScannerWakes m_wakes;
  bool m_progress = false;
};

bool Acquire(Scanner::CWiaAcquirer& acquirer, Scanner::IScannerUi& ui, Scanner::TScanPicture& picture) {
  Scanner::TWiaBlock block;
  block.ePurpose = ZarnTypes::SRC_ACQUIRE;
  block.pImage = &picture;
  ZarnTypes::TMediaRequest request = test_requests::AcquireRequest(block);
  return acquirer.AcquireFromWiaDevice(request, ui);
}

// The page's options beyond mode, resolution and area, as the acquirer
// sets them and as scanimage takes them.
struct TBanding {
  const char* label;
  TSettings settings;
};
const TBanding kBandings[] = {
    {"1,000-byte bands", {{"read-limit", "yes"}, {"read-limit-size", "1000"}}},
    {"the backend's own bands", {}},
    {"1,000-byte bands, select descriptor",
     {{"read-limit", "yes"}, {"read-limit-size", "1000"}, {"select-fd", "yes"}}},
};

std::string Scanimage(const TSettings& settings) {
  std::string command = "SANE_CONFIG_DIR='" + TestConfig().string() +
                        "' scanimage -d test:0 --mode Color --resolution 600 -x 200 -y 200";
  for (const auto& [name, value] : settings) command += " --" + name + "=" + value;
  return command + " --format=pnm > /dev/null 2>&1";
}

void BM_ColourPage600Dpi(benchmark::State& state) {
  if (TestConfig().empty()) {
    state.SkipWithError("SANE's test backend is not installed");
    return;
  }
  const TBanding& banding = kBandings[state.range(0)];
  state.SetLabel(banding.label);
  Scanner::CWiaAcquirer acquirer;
  TBenchUi ui;
  ui.settings = {{"mode", "Color"}, {"resolution", "600"}, {"br-x", "200"}, {"br-y", "200"}};
  ui.settings.insert(ui.settings.end(), banding.settings.begin(), banding.settings.end());
  const std::string peer = Scanimage(banding.settings);
  bench_support::RunBeside(
      state,
      [&] {
        Scanner::TScanPicture picture;
        if (!Acquire(acquirer, ui, picture)) {
          std::fprintf(stderr, "%s\n", acquirer.FailureReason().c_str());
          return false;
        }
        return picture.nWidth == 4724 && picture.nHeight == 4724;
      },
      [&] {
        if (std::system(peer.c_str()) != 0) state.SkipWithError("scanimage failed");
      },
      "scanimage", "the acquisition failed");
  if (banding.settings.empty() || state.error_occurred()) return;
  // The same page read by scanimage in the backend's own bands.
  const std::string own = Scanimage({});
  double ms = 0;
  const int runs = 3;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(own.c_str()) != 0) state.SkipWithError("scanimage failed");
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["scanimage_own_bands_ms"] = ms / runs;
  state.counters["vs_scanimage_own_bands"] = state.counters["ms_per_frame"] / (ms / runs);
}
BENCHMARK(BM_ColourPage600Dpi)
    ->DenseRange(0, static_cast<int>(std::size(kBandings)) - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_ProgressGapsOfASlowPage(benchmark::State& state) {
  if (TestConfig().empty()) {
    state.SkipWithError("SANE's test backend is not installed");
    return;
  }
  Scanner::CWiaAcquirer acquirer;
  double longest = 0;
  for (auto _ : state) {
    TBenchUi ui;
    ui.settings = {{"resolution", "150"},
                   {"read-delay", "yes"},
                   {"read-delay-duration", "20000"},
                   {"read-limit", "yes"},
                   {"read-limit-size", "4096"}};
    Scanner::TScanPicture picture;
    if (!Acquire(acquirer, ui, picture)) {
      state.SkipWithError("the acquisition failed");
      return;
    }
    longest = std::max(longest, ui.longestGapMs);
  }
  state.counters["longest_progress_gap_ms"] = longest;
}
BENCHMARK(BM_ProgressGapsOfASlowPage)->Unit(benchmark::kMillisecond)->Iterations(2);

// The program's interface with the device and settings chosen.
class TQtBenchUi : public ScannerDialogs::CScannerUiQt {
 public:
  TSettings settings;
  bool ChooseDevice(Scanner::CWiaAcquirer& acquirer, std::string& device) override {
    acquirer.StartDeviceSearch();
    WaitUntil([&] { return acquirer.DeviceSearchDone(); });
    device = "test:0";
    return true;
  }
  bool EditSettings(Scanner::CWiaAcquirer& acquirer) override {
    for (const auto& [name, value] : settings)
      if (acquirer.SetOptionByName(name, value) != SANE_STATUS_GOOD) return false;
    return true;
  }
};

void BM_ProgressWindowOfASlowPage(benchmark::State& state) {
  if (TestConfig().empty()) {
    state.SkipWithError("SANE's test backend is not installed");
    return;
  }
  Scanner::CWiaAcquirer acquirer;
  double loopGap = 0;
  double textGap = 0;
  for (auto _ : state) {
    TQtBenchUi ui;
    ui.settings = {{"resolution", "150"},
                   {"read-delay", "yes"},
                   {"read-delay-duration", "20000"},
                   {"read-limit", "yes"},
                   {"read-limit-size", "4096"}};
    // The event loop's ticks and the progress text's changes while the
    // progress window shows.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = -1;
    qint64 lastText = -1;
    QString text;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      if (!ui.ProgressDialog()) {
        lastTick = -1;
        return;
      }
      const qint64 now = clock.elapsed();
      if (lastTick >= 0) loopGap = std::max(loopGap, double(now - lastTick));
      lastTick = now;
    });
    tick.start(1);
    ui.m_OnProgress = [&] {
      const QString shown = ui.ProgressDialog()->Status()->text();
      if (shown == text) return;
      const qint64 now = clock.elapsed();
      if (lastText >= 0) textGap = std::max(textGap, double(now - lastText));
      lastText = now;
      text = shown;
    };
    Scanner::TScanPicture picture;
    if (!Acquire(acquirer, ui, picture)) {
      state.SkipWithError("the acquisition failed");
      return;
    }
  }
  state.counters["longest_loop_gap_ms"] = loopGap;
  state.counters["longest_text_gap_ms"] = textGap;
}
BENCHMARK(BM_ProgressWindowOfASlowPage)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
