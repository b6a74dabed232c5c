// Entering and leaving full screen on the offscreen main window with one
// media document (pane layout, zoom and pointer through the document's
// frame), beside what Qt itself costs on the same window: showFullScreen,
// then showNormal with restoreGeometry and restoreState.
//
// Counters: "ms_per_frame" (here: per enter and leave), "qt_ms" for the
// peer, and "vs_qt", their ratio. Goal: within 1.5x.

#include <QApplication>
#include <QByteArray>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "document/child_frame.h"
#include "run_beside.h"
#include "shell/main_frame.h"

namespace {

void BM_EnterAndLeaveFullScreenBesideQt(benchmark::State& state) {
  shell::TShellState shellState;
  shell::TProgCfg cfg;
  platform::qt::CCmdTarget target;
  auto frame = std::make_unique<MainFrame::CMainFrame>(shellState, cfg, &target);
  if (!frame->LoadFrame()) {
    state.SkipWithError("the main window could not be made");
    return;
  }
  frame->resize(700, 500);
  frame->show();
  QApplication::processEvents();
  auto* child = ChildFrameSplitter::CreateMediaDocumentFrame(nullptr);
  frame->AddChildFrame(child);
  QApplication::processEvents();
  MainFrame::CMainFrame* w = frame.get();
  const auto ours = [w] {
    w->FullScreenCommand();
    QApplication::processEvents();
    const bool entered = w->isFullScreen();
    w->FullScreenCommand();
    QApplication::processEvents();
    return entered && !w->isFullScreen();
  };
  const auto qt = [w] {
    const QByteArray geometry = w->saveGeometry();
    const QByteArray bars = w->saveState();
    w->showFullScreen();
    QApplication::processEvents();
    w->showNormal();
    w->restoreGeometry(geometry);
    w->restoreState(bars);
    QApplication::processEvents();
  };
  bench_support::RunBeside(state, ours, qt, "qt", "full screen was not entered and left");
  frame.reset();
}
BENCHMARK(BM_EnterAndLeaveFullScreenBesideQt)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
