/*
 * Tests command routing: the router asks a chain callback for targets in order, and the first
 * target with a handler for an id runs it. Update handlers set enabled, check, text and an
 * optional state record in a TCmdUI, and Execute consults them before running. The router keeps
 * one QAction per id that follows the update state, refreshes menus just before they show, and can
 * refresh its actions when the event loop goes idle. An idle notifier calls its handler in counted
 * phases.
 */
#include "platform/qt/commands.h"

#include <QAction>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <utility>
#include <vector>

using namespace platform::qt;

namespace {

// Registers a handler that logs "name:id", so a test can see which target of the chain ran a
// command.
struct TTarget : CCmdTarget {
  explicit TTarget(std::string n, std::vector<std::string>* log) : name(std::move(n)), log(log) {}
  void Handle(UINT id) {
    OnCommand(id, [this, id] { log->push_back(name + ":" + std::to_string(id)); });
  }
  std::string name;
  std::vector<std::string>* log;
};

}  // namespace

TEST(Commands, TheFirstTargetOfTheChainWithAHandlerRunsTheCommand) {
  std::vector<std::string> log;
  TTarget frame("frame", &log), doc("doc", &log), app("app", &log);
  frame.Handle(100);
  doc.Handle(100);
  doc.Handle(200);
  app.Handle(200);
  app.Handle(300);
  TCommandRouter router;
  // The chain comes from a callback each time, and the null entry is skipped, since commands still
  // reach doc and app.
  router.SetChain([&] { return std::vector<ICommandTarget*>{&frame, nullptr, &doc, &app}; });

  EXPECT_TRUE(router.Execute(100));
  EXPECT_TRUE(router.Execute(200));
  EXPECT_TRUE(router.Execute(300));
  EXPECT_FALSE(router.Execute(400));
  // 100 is handled by both frame and doc but only frame, first in the chain, ran it; 400 has no
  // handler, so Execute returned false and logged nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"frame:100", "doc:200", "app:300"}));
}

TEST(Commands, UpdateHandlersDecideTheStateAndDisabledCommandsNeverRun) {
  std::vector<std::string> log;
  TTarget frame("frame", &log), doc("doc", &log);
  bool allow = false;
  doc.Handle(10);
  // The update handler sits on frame while the command handler for 10 is on doc, so state and
  // command can come from different targets.
  frame.OnUpdate(10, [&](TCmdUI& ui) { ui.Enable(allow); });
  doc.Handle(11);  // no update handler anywhere: enabled because handled
  frame.OnUpdate(12, [](TCmdUI& ui) {
    ui.SetCheck(1);
    ui.SetText("Twelve");
  });  // no command
  TCommandRouter router;
  router.SetChain([&] { return std::vector<ICommandTarget*>{&frame, &doc}; });

  EXPECT_FALSE(router.Update(10).Enabled());
  // Execute checks the update state first: while disabled it returns false and doc's handler never
  // runs.
  EXPECT_FALSE(router.Execute(10));
  allow = true;
  EXPECT_TRUE(router.Update(10).Enabled());
  EXPECT_TRUE(router.Execute(10));
  // With no update handler anywhere, a command that has a handler is enabled.
  EXPECT_TRUE(router.Update(11).Enabled());
  EXPECT_FALSE(router.Update(99).Enabled()) << "a command nobody handles is disabled";
  // 12 has an update handler but no command handler, and it still reports enabled, with its check
  // and text.
  const TCmdUI twelve = router.Update(12);
  EXPECT_TRUE(twelve.Enabled());
  EXPECT_EQ(twelve.Check(), 1);
  EXPECT_EQ(twelve.Text(), "Twelve");
  EXPECT_EQ(log, (std::vector<std::string>{"doc:10"}));
}

// A handler's state record reaches the observer once per update, whoever
// asks (an update, an action's update, a command's own check); updates
// without a record, or answered by no handler, do not call it.
TEST(Commands, TheObserverSeesEveryUpdateThatCarriesAStateRecord) {
  std::vector<std::string> log;
  TTarget doc("doc", &log);
  doc.Handle(20);
  // SetState stores a std::any, which the observer reads back with any_cast.
  doc.OnUpdate(20, [](TCmdUI& ui) { ui.SetState(std::string("twenty")); });
  doc.Handle(21);
  doc.OnUpdate(21, [](TCmdUI& ui) { ui.Enable(false); });
  doc.Handle(22);  // no update handler
  TCommandRouter router;
  router.SetChain([&] { return std::vector<ICommandTarget*>{&doc}; });
  std::vector<std::pair<UINT, std::string>> seen;
  router.SetStateObserver([&](const TCmdUI& ui) {
    const auto* text = std::any_cast<std::string>(&ui.State());
    seen.emplace_back(ui.Id(), text ? *text : "?");
  });

  const TCmdUI ui = router.Update(20);
  ASSERT_NE(std::any_cast<std::string>(&ui.State()), nullptr);
  EXPECT_EQ(std::any_cast<std::string>(ui.State()), "twenty");
  EXPECT_EQ(seen, (std::vector<std::pair<UINT, std::string>>{{20, "twenty"}}));
  // 21 has an update handler that sets no state, 22 has none, and 23 has no handler at all, so
  // none of them calls the observer.
  router.Update(21);
  router.Update(22);
  router.Update(23);
  EXPECT_EQ(seen.size(), 1u);
  // Execute runs the update first, so the observer is called again.
  EXPECT_TRUE(router.Execute(20));  // checks the update state first
  EXPECT_EQ(seen.size(), 2u);
  seen.clear();
  router.Action(20);
  router.Action(21);
  // Each action is updated, but only id 20 carries a record, so only it reaches the observer.
  router.UpdateActions();
  EXPECT_EQ(seen, (std::vector<std::pair<UINT, std::string>>{{20, "twenty"}}));
}

TEST(Commands, RangeHandlersGetTheCommandIdAndTheFirstMatchingEntryWins) {
  CCmdTarget t;
  std::vector<UINT> seen;
  t.OnCommand(32803, [&] { seen.push_back(1); });
  // The range is inclusive, so 32800 and 32807 reach it with their own ids. The single handler for
  // 32803, registered first, wins over the range, and 32808 matches nothing.
  t.OnCommandRange(32800, 32807, [&](UINT id) { seen.push_back(id); });
  TCommandRouter router;
  router.SetChain([&] { return std::vector<ICommandTarget*>{&t}; });
  for (UINT id : {32800u, 32803u, 32807u, 32808u}) router.Execute(id);
  EXPECT_EQ(seen, (std::vector<UINT>{32800, 1, 32807}));
}

TEST(Commands, ActionsFollowTheUpdateStateAndTriggerTheirCommand) {
  CCmdTarget t;
  int runs = 0;
  bool on = false;
  t.OnCommand(5, [&] {
    ++runs;
    on = !on;
  });
  t.OnUpdate(5, [&](TCmdUI& ui) { ui.SetCheck(on ? 1 : 0); });
  TCommandRouter router;
  router.SetChain([&] { return std::vector<ICommandTarget*>{&t}; });

  QAction* a = router.Action(5);
  // Action returns the same QAction for an id, IdOf maps it back, and an action the router did not
  // make gives 0.
  EXPECT_EQ(router.Action(5), a) << "one action per command";
  EXPECT_EQ(router.IdOf(a), 5u);
  QAction foreign;
  EXPECT_EQ(router.IdOf(&foreign), 0u);
  // An action is made even for an id nobody handles; after an update it is disabled.
  QAction* orphan = router.Action(6);  // nobody handles 6

  router.UpdateActions();
  EXPECT_TRUE(a->isEnabled());
  // A SetCheck in the update handler makes the action checkable.
  EXPECT_TRUE(a->isCheckable());
  EXPECT_FALSE(a->isChecked());
  EXPECT_FALSE(orphan->isEnabled());

  a->trigger();
  EXPECT_EQ(runs, 1);
  // After running the command the router updates again, so the check follows the toggled flag.
  EXPECT_TRUE(a->isChecked()) << "the state is refreshed after the command";
  a->trigger();
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(a->isChecked());
}

TEST(Commands, AMenuIsUpdatedJustBeforeItShows) {
  CCmdTarget t;
  bool enabled = false;
  t.OnCommand(7, [] {});
  t.OnUpdate(7, [&](TCmdUI& ui) {
    ui.Enable(enabled);
    ui.SetText(enabled ? "On" : "Off");
  });
  TCommandRouter router;
  router.SetChain([&] { return std::vector<ICommandTarget*>{&t}; });
  QMenu menu;
  QMenu* sub = menu.addMenu("Sub");
  // The action sits in a submenu, yet updating or watching the top menu reaches it.
  sub->addAction(router.Action(7));
  router.WatchMenu(&menu);

  router.UpdateMenu(&menu);
  EXPECT_FALSE(router.Action(7)->isEnabled());
  EXPECT_EQ(router.Action(7)->text(), "Off");
  enabled = true;
  // Emitting aboutToShow on the watched menu runs the update, which picks up enabled = true.
  emit menu.aboutToShow();
  EXPECT_TRUE(router.Action(7)->isEnabled());
  EXPECT_EQ(router.Action(7)->text(), "On");
}

TEST(Commands, IdlePhasesCountUpUntilTheHandlerIsDone) {
  std::vector<LONG> counts;
  // The count restarts at 0 in each phase, and the second argument caps calls per phase at 3, even
  // though the handler would keep asking until 5.
  TIdleNotifier idle(
      [&](LONG c) {
        counts.push_back(c);
        return c < 5;
      },
      3);
  idle.RunIdlePhase();
  idle.RunIdlePhase();
  EXPECT_EQ(counts, (std::vector<LONG>{0, 1, 2, 0, 1, 2}));
}

TEST(Commands, StatesFollowWhenTheEventLoopGoesIdle) {
  CCmdTarget t;
  bool enabled = false;
  t.OnCommand(9, [] {});
  t.OnUpdate(9, [&](TCmdUI& ui) { ui.Enable(enabled); });
  TCommandRouter router;
  router.SetChain([&] { return std::vector<ICommandTarget*>{&t}; });
  QAction* a = router.Action(9);
  router.UpdateActions();
  ASSERT_FALSE(a->isEnabled());
  // With a zero interval, the router updates its actions whenever the loop goes idle.
  router.EnableIdleUpdates(std::chrono::milliseconds(0));
  enabled = true;
  // Let the loop wait once; nobody calls UpdateActions.
  QEventLoop loop;
  // The timer ends the loop after 10 ms, giving it time to go idle at least once.
  QTimer::singleShot(10, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_TRUE(a->isEnabled());
}
