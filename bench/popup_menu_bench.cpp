// Opening menus of the main window with the popup rules applied (the
// "Tools" and "&Window" popups of the menu bar and the Standard toolbar's
// Open drop-down, each shown and closed), beside showing plain menus with
// the same items and no rules. Counters: "plain_ms", the plain menus' time
// for the same openings; "vs_plain", the ratio. Runs headless.

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/run_beside.h"
#include "platform/qt/commands.h"
#include "shell/command_ids.h"
#include "shell/main_frame.h"

namespace {

// Shows a menu and closes it again, with everything its showing asks for.
void OpenAndClose(QMenu* menu) {
  menu->popup(QPoint(40, 40));
  QApplication::processEvents();
  menu->hide();
  QApplication::processEvents();
}

// A plain menu with the items (texts and separators) of another.
std::unique_ptr<QMenu> PlainCopy(const QMenu* source) {
  auto copy = std::make_unique<QMenu>();
  for (const QAction* a : source->actions()) {
    if (a->isSeparator())
      copy->addSeparator();
    else
      copy->addAction(a->icon(), a->text());
  }
  return copy;
}

void BM_PopupMenusBesidePlainMenus(benchmark::State& state) {
  shell::TShellState shellState;
  shell::TProgCfg cfg;
  platform::qt::CCmdTarget app;
  MainFrame::CMainFrame frame(shellState, cfg, &app);
  if (!frame.LoadFrame()) {
    state.SkipWithError("the main window could not be made");
    return;
  }
  frame.show();
  QApplication::processEvents();
  const std::vector<QMenu*> ours = {
      frame.PopupMenu("Tools"), frame.PopupMenu("Window"),
      frame.ToolBar(shell::ID_VIEW_TOOLBAR_STANDARD)->DropDownMenu(shell::ID_FILE_OPEN)};
  for (QMenu* m : ours)
    if (!m) {
      state.SkipWithError("a menu is missing");
      return;
    }
  std::vector<std::unique_ptr<QMenu>> plain;
  for (QMenu* m : ours) plain.push_back(PlainCopy(m));
  bench_support::RunBeside(
      state,
      [&] {
        for (QMenu* m : ours) OpenAndClose(m);
        return true;
      },
      [&] {
        for (auto& m : plain) OpenAndClose(m.get());
      },
      "plain", "");
}

BENCHMARK(BM_PopupMenusBesidePlainMenus)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication qtApp(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
