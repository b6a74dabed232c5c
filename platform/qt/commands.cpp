/*
 * Routes numbered commands to handlers along a chain of targets and keeps Qt actions in step with
 * them. A CCmdTarget holds id ranges paired with command handlers or update handlers. The router
 * asks each target in the chain, first for an update that fills a TCmdUI, then for a command.
 * Actions are created per id on demand, carry their id as a property, and are refreshed from
 * Update when triggered, when a watched menu opens, or when the event loop is about to wait and
 * enough time has passed. TIdleNotifier runs a handler in repeated passes at that same moment.
 */
#include "platform/qt/commands.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QString>
#include <QTimer>

namespace platform::qt {

// --- CCmdTarget -----------------------------------------------------------

bool CCmdTarget::OnCmdMsg(UINT id, TCmdCode code, TCmdUI* ui) {
  // Command runs the handler, and Query only asks whether one exists. Update needs a TCmdUI to
  // fill, so without one it fails.
  switch (code) {
    case TCmdCode::Command:
      if (const TRangeCommand* h = FindCommand(id)) {
        (*h)(id);
        return true;
      }
      return false;
    case TCmdCode::Query: return FindCommand(id) != nullptr;
    case TCmdCode::Update:
      if (!ui) return false;
      if (const TUpdate* h = FindUpdate(id)) {
        (*h)(*ui);
        return true;
      }
      return false;
  }
  return false;
}

void CCmdTarget::OnCommand(UINT id, TCommand handler) {
  // The handler without arguments is wrapped as a range handler for just [id, id], so both kinds
  // are looked up the same way.
  m_commands.push_back({{id, id}, [h = std::move(handler)](UINT) { h(); }});
}

void CCmdTarget::OnCommandRange(UINT first, UINT last, TRangeCommand handler) {
  m_commands.push_back({{first, last}, std::move(handler)});
}

void CCmdTarget::OnUpdate(UINT id, TUpdate handler) { m_updates.push_back({{id, id}, std::move(handler)}); }

void CCmdTarget::OnUpdateRange(UINT first, UINT last, TUpdate handler) {
  m_updates.push_back({{first, last}, std::move(handler)});
}

bool CCmdTarget::HasCommand(UINT id) const { return FindCommand(id) != nullptr; }
bool CCmdTarget::HasUpdate(UINT id) const { return FindUpdate(id) != nullptr; }

// The first entry that covers the id wins, as in a message map.
const CCmdTarget::TRangeCommand* CCmdTarget::FindCommand(UINT id) const {
  for (const auto& [range, handler] : m_commands)
    if (id >= range.first && id <= range.last) return &handler;
  return nullptr;
}

const CCmdTarget::TUpdate* CCmdTarget::FindUpdate(UINT id) const {
  for (const auto& [range, handler] : m_updates)
    if (id >= range.first && id <= range.last) return &handler;
  return nullptr;
}

// --- TCommandRouter -------------------------------------------------------

namespace {
const char* const kIdProperty = "tovrinCommandId";
}

TCommandRouter::TCommandRouter(QObject* parent) : QObject(parent) {}

TCommandRouter::~TCommandRouter() = default;

void TCommandRouter::SetChain(TChain chain) { m_chain = std::move(chain); }

std::vector<ICommandTarget*> TCommandRouter::Chain() const {
  std::vector<ICommandTarget*> chain;
  if (m_chain) chain = m_chain();
  // Targets that the chain function returns as null are dropped here, so the loops that use the
  // chain need no checks.
  std::erase(chain, nullptr);
  return chain;
}

TCmdUI TCommandRouter::Update(UINT id) const {
  TCmdUI ui(id);
  const std::vector<ICommandTarget*> chain = Chain();
  // The first target with an update handler decides the state; the observer hears of it only when
  // that handler set a state.
  for (ICommandTarget* t : chain)
    if (t->OnCmdMsg(id, TCmdCode::Update, &ui)) {
      if (m_stateObserver && ui.State().has_value()) m_stateObserver(ui);
      return ui;
    }
  // When no target has an update handler, the command is enabled exactly when some target has a
  // command handler for it.
  bool handled = false;
  for (ICommandTarget* t : chain)
    if (t->OnCmdMsg(id, TCmdCode::Query, nullptr)) {
      handled = true;
      break;
    }
  ui.Enable(handled);
  return ui;
}

bool TCommandRouter::Execute(UINT id) {
  bool handled = false;
  // A disabled or unhandled command runs nothing, but CommandRouted still fires, with handled
  // false.
  if (Update(id).Enabled()) {
    for (ICommandTarget* t : Chain())
      if (t->OnCmdMsg(id, TCmdCode::Command, nullptr)) {
        handled = true;
        break;
      }
  }
  emit CommandRouted(id, handled);
  return handled;
}

QAction* TCommandRouter::Action(UINT id) {
  if (QAction* a = FindAction(id)) return a;
  auto* a = new QAction(this);
  // The id is stored on the action so that IdOf can find it from a menu's list of actions. The
  // router is the action's parent, so the action lives as long as the router.
  a->setProperty(kIdProperty, static_cast<uint>(id));
  connect(a, &QAction::triggered, this, [this, id] {
    Execute(id);
    // The state may have changed with the command.
    if (QAction* act = FindAction(id)) Apply(act, Update(id));
  });
  m_actions[id] = a;
  return a;
}

QAction* TCommandRouter::FindAction(UINT id) const {
  auto it = m_actions.find(id);
  return it == m_actions.end() ? nullptr : it->second;
}

UINT TCommandRouter::IdOf(const QAction* action) const {
  // Actions this router did not create answer 0, which UpdateMenu takes as no command.
  if (!action || action->parent() != this) return 0;
  return action->property(kIdProperty).toUInt();
}

std::vector<UINT> TCommandRouter::Ids() const {
  std::vector<UINT> ids;
  ids.reserve(m_actions.size());
  for (const auto& [id, a] : m_actions) ids.push_back(id);
  return ids;
}

void TCommandRouter::Apply(QAction* action, const TCmdUI& ui) {
  // Each setter runs only when the value changes, so refreshing an unchanged state emits no change
  // signals.
  if (action->isEnabled() != ui.Enabled()) action->setEnabled(ui.Enabled());
  if (ui.Check()) {
    if (!action->isCheckable()) action->setCheckable(true);
    const bool on = *ui.Check() != 0;
    if (action->isChecked() != on) action->setChecked(on);
  } else if (action->isCheckable()) {
    action->setChecked(false);
    action->setCheckable(false);
  }
  if (ui.Text()) {
    const QString text = QString::fromStdString(*ui.Text());
    if (action->text() != text) action->setText(text);
  }
}

void TCommandRouter::UpdateActions() {
  for (const auto& [id, a] : m_actions) Apply(a, Update(id));
  m_lastIdleUpdate = std::chrono::steady_clock::now();
}

void TCommandRouter::UpdateMenu(QMenu* menu) {
  if (!menu) return;
  for (QAction* a : menu->actions()) {
    // Submenus are walked recursively, and the action that opens a submenu is not itself updated.
    if (QMenu* sub = a->menu()) {
      UpdateMenu(sub);
      continue;
    }
    if (UINT id = IdOf(a)) Apply(a, Update(id));
  }
}

void TCommandRouter::WatchMenu(QMenu* menu) {
  if (!menu) return;
  connect(menu, &QMenu::aboutToShow, this, [this, menu] { UpdateMenu(menu); });
}

void TCommandRouter::EnableIdleUpdates(std::chrono::milliseconds interval) {
  m_idleInterval = interval;
  if (!m_idleTimer) {
    m_idleTimer = new QTimer(this);
    m_idleTimer->setSingleShot(true);
    connect(m_idleTimer, &QTimer::timeout, this, [this] {
      UpdateActions();
      // The wait that follows this update is not news.
      m_timerJustUpdated = true;
    });
  }
  // A second call only changes the interval: the timer and the dispatcher connection are each made
  // once. The connection waits until the thread has a dispatcher.
  if (m_idleConnected) return;
  if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(thread())) {
    connect(d, &QAbstractEventDispatcher::aboutToBlock, this, &TCommandRouter::OnIdle);
    m_idleConnected = true;
  }
}

// The event loop is about to wait: bring the actions up to date, or, when the
// last update is too recent, make sure one runs when the interval is over.
void TCommandRouter::OnIdle() {
  // The timer's own update is followed by an aboutToBlock; skipping that one keeps it from
  // starting another update or timer.
  if (m_timerJustUpdated) {
    m_timerJustUpdated = false;
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastIdleUpdate);
  if (since >= m_idleInterval) {
    UpdateActions();
  } else if (!m_idleTimer->isActive()) {
    m_idleTimer->start(m_idleInterval - since);
  }
}

// --- TIdleNotifier --------------------------------------------------------

TIdleNotifier::TIdleNotifier(THandler handler, int maxPasses, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)), m_maxPasses(maxPasses) {
  if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(thread()))
    connect(d, &QAbstractEventDispatcher::aboutToBlock, this, &TIdleNotifier::RunIdlePhase);
}

void TIdleNotifier::RunIdlePhase() {
  // m_inside keeps a handler that runs a nested event loop from starting another idle phase inside
  // the first one.
  if (m_inside || !m_handler) return;
  m_inside = true;
  // Passes are numbered from 0. The phase ends at the first pass whose handler returns false, and
  // after at most m_maxPasses passes.
  for (LONG count = 0; count < m_maxPasses; ++count)
    if (!m_handler(count)) break;
  m_inside = false;
}

}  // namespace platform::qt
