#pragma once
// Ours beside a peer in one benchmark: each iteration runs both once, in
// alternating order so that neither always finds the caches warm; the
// iteration's time is ours alone, and the counters give both means and
// their ratio ("<peer>_ms", "vs_<peer>"). Every iteration's milliseconds of
// both sides are kept, and their medians and the median of the iterations'
// own ratios come back to the caller, which a busy machine's stray slow
// runs do not move.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench_support {

// The middle value (the mean of the two middle ones for an even count); 0
// for none.
inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const std::size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
  const double upper = values[mid];
  if (values.size() % 2 != 0) return upper;
  return (*std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid)) + upper) / 2;
}

// The system's load average over the last minute; -1 when unknown.
inline double LoadAverage() {
  double load[1] = {0.0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// What RunBeside measured: the medians of both sides' iterations and of
// their ratios (ms; ratio ours / peer), the means, and the iterations
// counted (0 when none completed).
struct TBesideFigures {
  double oursMedianMs = 0;
  double peerMedianMs = 0;
  double ratioMedian = 0;
  double oursMeanMs = 0;
  double peerMeanMs = 0;
  std::int64_t runs = 0;
};

// `ours` answers false when it refused its work; the benchmark then ends
// with `refusal` as its error.
inline TBesideFigures RunBeside(benchmark::State& state, const std::function<bool()>& ours,
                                const std::function<void()>& peer, const std::string& peerName,
                                const char* refusal) {
  using TClock = std::chrono::steady_clock;
  std::vector<double> oursMs, peerMs, ratios;
  const auto timed = [](const auto& f) {
    const auto start = TClock::now();
    f();
    benchmark::ClobberMemory();
    return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
  };
  TBesideFigures figures;
  for (auto _ : state) {
    bool ok = true;
    double mine = 0;
    double theirs = 0;
    if (oursMs.size() % 2 == 0) {
      theirs = timed(peer);
      mine = timed([&] { ok = ours(); });
    } else {
      mine = timed([&] { ok = ours(); });
      theirs = timed(peer);
    }
    if (!ok) {
      state.SkipWithError(refusal);
      return figures;
    }
    state.SetIterationTime(mine * 1e-3);
    oursMs.push_back(mine);
    peerMs.push_back(theirs);
    ratios.push_back(theirs > 0 ? mine / theirs : 0);
  }
  if (oursMs.empty()) return figures;
  double oursSum = 0;
  double peerSum = 0;
  for (std::size_t i = 0; i < oursMs.size(); ++i) {
    oursSum += oursMs[i];
    peerSum += peerMs[i];
  }
  figures.runs = static_cast<std::int64_t>(oursMs.size());
  figures.oursMeanMs = oursSum / static_cast<double>(figures.runs);
  figures.peerMeanMs = peerSum / static_cast<double>(figures.runs);
  figures.oursMedianMs = Median(oursMs);
  figures.peerMedianMs = Median(peerMs);
  figures.ratioMedian = Median(ratios);
  state.counters["ms_per_frame"] = figures.oursMeanMs;
  state.counters[peerName + "_ms"] = figures.peerMeanMs;
  // The ratio is the median of the iterations' own ratios: each iteration
  // timed both sides under the same load, where a ratio of means lets a
  // burst of load on one side move the whole figure.
  state.counters["vs_" + peerName] = figures.ratioMedian;
  return figures;
}

}  // namespace bench_support
