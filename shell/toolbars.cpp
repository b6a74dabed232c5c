/*
 * Keeps each toolbar's buttons as a list of slots. Each slot remembers the command it was made
 * with, the command it carries now, whether the user hid it, its drop-down menu and an optional
 * image borrowed from another command. Changes to the slots end in RebuildButtons, which strips
 * the toolbar down to the customize button and inserts the permitted shown actions before it, with
 * separators between groups. It then reattaches drop-downs, reapplies images and calls the
 * ButtonsRebuilt hook. The subclasses take state records through ShowCommandState, compare them
 * with the last state they drew, and change a button's image or command only on a difference.
 */
#include "shell/toolbars.h"

#include <QAction>
#include <QActionEvent>
#include <QMenu>
#include <QToolButton>

#include <algorithm>
#include <optional>

#include "platform/byte_order.h"
#include "shell/command_ids.h"
#include "shell/icons.h"

namespace shell {

// Each of the four channels contributes one flag: whether the chosen byte of its group is
// non-zero.
UINT ChannelSetImageOf(const TChannelButtonState& state, TChannelButtonByte byte) {
  return ChannelSetImage(state.channel[0][byte] != 0, state.channel[1][byte] != 0,
                         state.channel[2][byte] != 0, state.channel[3][byte] != 0);
}

CCustomToolBar::CCustomToolBar(UINT id, const QString& caption, QWidget* parent)
    : QToolBar(caption, parent), m_id(id) {
  // The object name carries the id, e.g. id 5 gives ToolBar5, so toolbars with different ids get
  // different names.
  setObjectName(QString("ToolBar%1").arg(id));
  setToolButtonStyle(Qt::ToolButtonIconOnly);
}

QAction* CCustomToolBar::ActionOf(UINT command) const {
  // Command 0 marks a separator and never has an action; without a source, no command has one.
  return m_actionSource && command != 0 ? m_actionSource(command) : nullptr;
}

bool CCustomToolBar::Permitted(UINT id) const { return !m_permission || m_permission(id); }

CCustomToolBar::TSlot* CCustomToolBar::FindSlot(UINT id) {
  if (id == 0) return nullptr;
  auto it = std::find_if(m_slots.begin(), m_slots.end(), [id](const TSlot& s) { return s.base == id; });
  return it == m_slots.end() ? nullptr : &*it;
}

const CCustomToolBar::TSlot* CCustomToolBar::FindSlot(UINT id) const {
  return const_cast<CCustomToolBar*>(this)->FindSlot(id);
}

void CCustomToolBar::SetButtons(const std::vector<UINT>& ids) {
  m_slots.clear();
  for (UINT id : ids) m_slots.push_back({id, id, true});
  RebuildButtons();
}

bool CCustomToolBar::AddButton(UINT id) {
  // Rejects 0 (a separator), the all-ones id, an id already on the toolbar and an id without an
  // action.
  if (id == 0 || id == static_cast<UINT>(-1) || FindSlot(id) || !ActionOf(id)) return false;
  m_slots.push_back({id, id, true});
  RebuildButtons();
  return true;
}

std::vector<UINT> CCustomToolBar::Buttons() const {
  std::vector<UINT> out;
  for (const TSlot& s : m_slots) out.push_back(s.base);
  return out;
}

std::vector<UINT> CCustomToolBar::VisibleCommands() const {
  std::vector<UINT> out;
  // Reports the command each shown, permitted slot carries now, which can differ from Buttons()
  // after SetButtonCommand.
  for (const TSlot& s : m_slots)
    if (s.base != 0 && s.shown && Permitted(s.command)) out.push_back(s.command);
  return out;
}

bool CCustomToolBar::ShowButton(UINT id, bool show) {
  TSlot* s = FindSlot(id);
  if (!s) return false;
  if (s->shown != show) {
    s->shown = show;
    RebuildButtons();
  }
  return true;
}

bool CCustomToolBar::IsButtonShown(UINT id) const {
  const TSlot* s = FindSlot(id);
  return s && s->shown;
}

void CCustomToolBar::ResetButtons() {
  // The toolbar's own buttons, each with the command it was made with.
  for (TSlot& s : m_slots) {
    s.shown = true;
    s.command = s.base;
    s.image = 0;
  }
  RebuildButtons();
  emit ButtonsReset(m_id);
}

std::vector<UINT> CCustomToolBar::HiddenButtons() const {
  std::vector<UINT> out;
  for (const TSlot& s : m_slots)
    if (s.base != 0 && !s.shown) out.push_back(s.base);
  return out;
}

void CCustomToolBar::SetHiddenButtons(const std::vector<UINT>& ids) {
  for (TSlot& s : m_slots)
    if (s.base != 0) s.shown = std::find(ids.begin(), ids.end(), s.base) == ids.end();
  RebuildButtons();
}

void CCustomToolBar::RebuildButtons() {
  // Removes every button except the customize action, which stays last because every button is
  // inserted before it.
  for (QAction* a : actions())
    if (a != m_customizeButtonAction) removeAction(a);
  // Separators are owned here and deleted each time, so none survive from an earlier layout.
  for (QAction* sep : m_separators) delete sep;
  m_separators.clear();
  // A separator only between two groups of shown buttons.
  bool anyBefore = false, pendingSeparator = false;
  // For slots A, 0, B (hidden), 0, C this gives A, one separator, C. Each 0 only arms
  // pendingSeparator, and the next shown button spends it. A leading 0 arms nothing because
  // anyBefore is still false, and a trailing 0 never inserts.
  for (const TSlot& s : m_slots) {
    if (s.base == 0) {
      pendingSeparator = anyBefore;
      continue;
    }
    if (!s.shown || !Permitted(s.command)) continue;
    QAction* a = ActionOf(s.command);
    if (!a) continue;
    if (pendingSeparator) {
      auto* sep = new QAction(this);
      sep->setSeparator(true);
      m_separators.push_back(sep);
      insertAction(m_customizeButtonAction, sep);
      pendingSeparator = false;
    }
    insertAction(m_customizeButtonAction, a);
    anyBefore = true;
  }
  // Order matters: drop-downs and images go on the tool buttons the insertions just made, and the
  // hook runs last so it sees them.
  AttachDropDowns();
  ApplyButtonImages();
  ButtonsRebuilt();
}

// Qt makes a new tool button whenever an action is inserted again, so the
// drop-down menus go back onto the buttons after every new layout.
void CCustomToolBar::AttachDropDowns() {
  for (const TSlot& s : m_slots) {
    if (s.base == 0 || !s.dropDown) continue;
    // ButtonOf is null for hidden, non-permitted or absent buttons, so their menus wait in the
    // slot for a later layout.
    if (QToolButton* b = ButtonOf(s.base)) {
      b->setMenu(s.dropDown);
      b->setPopupMode(QToolButton::MenuButtonPopup);
    }
  }
}

bool CCustomToolBar::ReplaceButton(UINT id, QMenu* menu) {
  TSlot* s = FindSlot(id);
  if (!s) return false;
  // The old menu is detached from the button before deleteLater, so the button holds no menu that
  // is about to go; passing the same menu again keeps it.
  if (s->dropDown && s->dropDown != menu) {
    if (QToolButton* b = ButtonOf(id); b && b->menu() == s->dropDown) b->setMenu(nullptr);
    s->dropDown->deleteLater();
  }
  s->dropDown = menu;
  // Reparenting ties the menu's lifetime to the toolbar. Passing its own window flags keeps it a
  // popup, since setParent without them would reset them.
  if (menu && menu->parent() != this) menu->setParent(this, menu->windowFlags());
  // Without a menu the shown button loses its arrow; AttachDropDowns below skips slots that have
  // no menu.
  if (!menu) {
    if (QToolButton* b = ButtonOf(id)) {
      b->setMenu(nullptr);
      b->setPopupMode(QToolButton::DelayedPopup);
    }
  }
  AttachDropDowns();
  return true;
}

QMenu* CCustomToolBar::DropDownMenu(UINT id) const {
  const TSlot* s = FindSlot(id);
  return s ? s->dropDown.data() : nullptr;
}

QToolButton* CCustomToolBar::ButtonOf(UINT id) const {
  const TSlot* s = FindSlot(id);
  if (!s || !s->shown || !Permitted(s->command)) return nullptr;
  QAction* a = ActionOf(s->command);
  // The action must be on this toolbar now; widgetForAction then gives the tool button Qt made for
  // it.
  if (!a || !actions().contains(a)) return nullptr;
  return qobject_cast<QToolButton*>(widgetForAction(a));
}

void CCustomToolBar::EnableCustomizeButton(bool enable, QAction* customizeCommand, const QString& text,
                                           bool quickCustomize) {
  m_customizeCommand = customizeCommand;
  m_customizeText = text;
  m_bQuickCustomize = quickCustomize;
  if (!enable) {
    if (m_customizeButtonAction) {
      removeAction(m_customizeButtonAction);
      delete m_customizeButtonAction;  // the button goes with it
      m_customizeButtonAction = nullptr;
      m_customizeButton = nullptr;
    }
    return;
  }
  if (!m_customizeButton) {
    m_customizeButton = new QToolButton(this);
    m_customizeButton->setObjectName("CustomizeButton");
    m_customizeButton->setAutoRaise(true);
    m_customizeButton->setArrowType(Qt::DownArrow);
    m_customizeButton->setPopupMode(QToolButton::InstantPopup);
    // The down arrow is the button's own arrow type, so the menu indicator is hidden to avoid
    // drawing a second arrow.
    m_customizeButton->setStyleSheet("QToolButton::menu-indicator { image: none; width: 0px; }");
    m_customizeButton->setFixedWidth(14);
    auto* menu = new QMenu(m_customizeButton);
    menu->setObjectName("CustomizeMenu");
    // The menu is filled on each opening, so it shows the slots as they are at that moment.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { FillCustomizeMenu(menu); });
    m_customizeButton->setMenu(menu);
    m_customizeButtonAction = addWidget(m_customizeButton);
  }
  m_customizeButton->setToolTip(text);
  m_customizeButton->setAccessibleName(text);
}

void CCustomToolBar::FillCustomizeMenu(QMenu* menu) {
  menu->clear();
  // The submenu from an earlier opening is a child of this menu; it is deleted so repeated
  // openings do not accumulate submenus.
  for (QMenu* sub : menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) sub->deleteLater();
  if (m_bQuickCustomize) {
    QMenu* buttons = menu->addMenu(tr("Add or Remove Buttons"));
    buttons->setObjectName("AddOrRemoveButtons");
    for (const TSlot& s : m_slots) {
      // Permission is checked on the base command while the item shows the carried command's icon
      // and text; the item's data and toggle act on the base.
      if (s.base == 0 || !Permitted(s.base)) continue;
      QAction* command = ActionOf(s.command);
      if (!command) continue;
      QAction* item = buttons->addAction(command->icon(), command->text());
      item->setCheckable(true);
      item->setChecked(s.shown);
      item->setData(s.base);
      const UINT base = s.base;
      // Toggling an item hides or shows the button through ShowButton, which rebuilds the toolbar.
      connect(item, &QAction::toggled, this, [this, base](bool on) { ShowButton(base, on); });
    }
    buttons->addSeparator();
    QAction* reset = buttons->addAction(tr("Reset Toolbar"));
    reset->setObjectName("ResetToolbar");
    connect(reset, &QAction::triggered, this, [this] { ResetButtons(); });
  }
  // The frame's entries come after quick customisation and before the customize command, which
  // ends the menu.
  if (m_menuExtender) m_menuExtender(this, menu);
  if (m_customizeCommand) {
    menu->addSeparator();
    menu->addAction(m_customizeCommand);
  }
}

UINT CCustomToolBar::ButtonCommand(UINT id) const {
  const TSlot* s = FindSlot(id);
  return s ? s->command : 0;
}

bool CCustomToolBar::SetButtonCommand(UINT id, UINT command) {
  TSlot* s = FindSlot(id);
  if (!s || !ActionOf(command)) return false;
  if (s->command != command) {
    // The button takes the new command with that command's image. A command
    // without an image of its own keeps the image the button showed: a tool
    // button without an image would show the command's text instead, and
    // the toolbar would change its width. The tooltip names the command.
    const UINT shown = s->image ? s->image : s->command;
    s->command = command;
    // Take a button made with X, showing X's icon, switched to a command Y without an icon: shown
    // is X, and since X has an icon, image becomes X. Had Y an icon, or X none, image would be 0.
    s->image = HasCommandIcon(command) || !HasCommandIcon(shown) ? 0 : shown;
    RebuildButtons();
  }
  return true;
}

UINT CCustomToolBar::CommandAt(int position) const {
  // Positions count separators: for slots A, 0, B, position 1 is the separator and gives 0, and
  // position 2 gives B's carried command.
  if (position < 0 || position >= static_cast<int>(m_slots.size())) return 0;
  const TSlot& s = m_slots[static_cast<std::size_t>(position)];
  return s.base == 0 ? 0 : s.command;
}

bool CCustomToolBar::SetCommandAt(int position, UINT command) {
  if (CommandAt(position) == 0) return false;
  return SetButtonCommand(m_slots[static_cast<std::size_t>(position)].base, command);
}

// The command's action is shared with the menus: the image goes on this
// toolbar's tool button only. A tool button takes its action's image again
// whenever the action changes (enabled, checked, text), so the button keeps
// the state image through those changes here.
bool CCustomToolBar::SetButtonImage(UINT id, UINT image) {
  TSlot* s = FindSlot(id);
  if (!s || !HasCommandIcon(image) || !ActionOf(s->command)) return false;
  s->image = image;
  ApplyButtonImages();
  return true;
}

void CCustomToolBar::ApplyButtonImages() {
  for (const TSlot& s : m_slots) {
    if (s.base == 0) continue;
    QToolButton* b = ButtonOf(s.base);
    if (!b) continue;
    // Removing first keeps a single installation of the filter per button across rebuilds.
    b->removeEventFilter(this);
    b->installEventFilter(this);
    if (QAction* a = ActionOf(s.command))
      b->setIcon(s.image ? CommandIcon(s.image, iconSize().width()) : a->icon());
  }
}

bool CCustomToolBar::eventFilter(QObject* watched, QEvent* event) {
  // Only ActionChanged for the button's own default action matters, and only for a slot that has a
  // state image.
  if (event->type() == QEvent::ActionChanged) {
    auto* button = qobject_cast<QToolButton*>(watched);
    QAction* action = static_cast<QActionEvent*>(event)->action();
    if (button && button->defaultAction() == action) {
      for (const TSlot& s : m_slots) {
        if (s.base == 0 || s.image == 0 || ActionOf(s.command) != action) continue;
        // What the button does with a changed action, then its own image.
        button->setDefaultAction(action);
        button->setIcon(CommandIcon(s.image, iconSize().width()));
        // Consuming the event keeps the button from handling the change itself, which would put
        // the action's icon back.
        return true;
      }
    }
  }
  return QToolBar::eventFilter(watched, event);
}

QIcon CCustomToolBar::ButtonIcon(UINT id) const {
  const TSlot* s = FindSlot(id);
  if (!s) return {};
  if (s->image) return CommandIcon(s->image, iconSize().width());
  QAction* a = ActionOf(s->command);
  return a ? a->icon() : QIcon();
}

UINT CCustomToolBar::ButtonImage(UINT id) const {
  const TSlot* s = FindSlot(id);
  return s ? s->image : 0;
}

}  // namespace shell

// --- the document's toolbars -------------------------------------------------

namespace {

using shell::TChannelButtonByte;
using shell::TChannelButtonState;

// A copy of a state record of kind T (the toolbar answers in it); nothing for
// a record of another kind.
template <class T>
std::optional<T> StateOf(const std::any& state) {
  // any_cast of a pointer yields null for another type, so a record of the wrong kind gives
  // nothing.
  if (const T* record = std::any_cast<T>(&state)) return *record;
  return std::nullopt;
}

std::array<std::uint8_t, 4> SetOf(const TChannelButtonState& state, TChannelButtonByte byte) {
  // Each channel's byte is normalised to 0 or 1, so any non-zero value compares equal to the last
  // drawn set.
  return {static_cast<std::uint8_t>(state.channel[0][byte] != 0),
          static_cast<std::uint8_t>(state.channel[1][byte] != 0),
          static_cast<std::uint8_t>(state.channel[2][byte] != 0),
          static_cast<std::uint8_t>(state.channel[3][byte] != 0)};
}

}  // namespace

namespace ToolBarNavigate {

void CToolBarNavigate::UpdateSourceListButton(shell::TChannelButtonState* state) {
  if (!state) return;
  const auto set = SetOf(*state, shell::CBS_SOURCE_LIST);
  // Skips only once a set was drawn and it is unchanged. A failed SetButtonImage leaves the cache
  // untouched, so the next call tries again.
  if (m_bSetShown && set == m_lastSet) return;
  if (!SetButtonImage(shell::ID_NAVIGATE_SOURCE_LIST,
                      shell::ChannelSetImageOf(*state, shell::CBS_SOURCE_LIST)))
    return;
  m_lastSet = set;
  m_bSetShown = true;
  state->answered = 1;
}

void CToolBarNavigate::ShowCommandState(UINT command, const std::any& state) {
  // Acts only when the record is a channel record and the command is the source-list one; anything
  // else changes nothing.
  if (auto s = StateOf<TChannelButtonState>(state); s && command == shell::ID_NAVIGATE_SOURCE_LIST)
    UpdateSourceListButton(&*s);
}

}  // namespace ToolBarNavigate

namespace ToolBarGo {

void CToolBarGo::UpdatePlayButton(bool running, bool paused) {
  const auto r = static_cast<std::uint8_t>(running), p = static_cast<std::uint8_t>(paused);
  if (!m_bPlayRefresh && r == m_lastRunning && p == m_lastPaused) return;
  // Running and not paused gives ID_NAVIGATE_PAUSE; paused or stopped gives
  // ID_NAVIGATE_START_PAUSE.
  const UINT command = running && !paused ? shell::ID_NAVIGATE_PAUSE : shell::ID_NAVIGATE_START_PAUSE;
  if (!SetButtonCommand(shell::ID_NAVIGATE_START_PAUSE, command)) return;
  // The button then shows the carried command's own image, replacing any image SetButtonCommand
  // kept.
  if (!SetButtonImage(shell::ID_NAVIGATE_START_PAUSE, command)) return;
  m_lastRunning = r;
  m_lastPaused = p;
  m_bPlayRefresh = !isVisible();
}

void CToolBarGo::UpdateEnablePlayingButton(shell::TChannelButtonState* state) {
  if (!state) return;
  const auto set = SetOf(*state, shell::CBS_PLAYING);
  if (!m_bChannelRefresh && set == m_lastSet) return;
  if (!SetButtonImage(shell::ID_NAVIGATE_ENABLE_PLAYING,
                      shell::ChannelSetImageOf(*state, shell::CBS_PLAYING)))
    return;
  m_lastSet = set;
  m_bChannelRefresh = !isVisible();
  state->answered = 1;
}

void CToolBarGo::ShowCommandState(UINT command, const std::any& state) {
  if (command == shell::ID_NAVIGATE_START_PAUSE || command == shell::ID_NAVIGATE_PAUSE) {
    // The play button answers to both commands, because the slot made with ID_NAVIGATE_START_PAUSE
    // may be carrying ID_NAVIGATE_PAUSE.
    if (auto s = StateOf<shell::TPlayButtonState>(state)) UpdatePlayButton(s->running != 0, s->paused != 0);
  } else if (command == shell::ID_NAVIGATE_ENABLE_PLAYING) {
    if (auto s = StateOf<TChannelButtonState>(state)) UpdateEnablePlayingButton(&*s);
  }
}

}  // namespace ToolBarGo

namespace ToolBarReplay {

void CToolBarReplay::UpdateReverseButton(shell::TChannelButtonState* state) {
  if (!state) return;
  // The button follows the assistant channel.
  const auto reverse = static_cast<std::uint8_t>(state->channel[1][shell::CBS_REVERSE] != 0);
  if (m_bReverseShown && reverse == m_lastReverse) return;
  if (!SetButtonImage(shell::ID_REPLAY_REVERSE,
                      reverse ? shell::ID_REPLAY_REVERSE_ON_IMAGE : shell::ID_REPLAY_REVERSE_OFF_IMAGE))
    return;
  m_lastReverse = reverse;
  m_bReverseShown = true;
  state->answered = 1;
}

void CToolBarReplay::UpdateEnableReplayButton(shell::TChannelButtonState* state) {
  if (!state) return;
  const auto set = SetOf(*state, shell::CBS_REPLAY);
  if (m_bSetShown && set == m_lastSet) return;
  if (!SetButtonImage(shell::ID_REPLAY_ENABLE, shell::ChannelSetImageOf(*state, shell::CBS_REPLAY))) return;
  m_lastSet = set;
  m_bSetShown = true;
  state->answered = 1;
}

void CToolBarReplay::ShowCommandState(UINT command, const std::any& state) {
  // Both replay buttons take channel records, so a record of another kind is dropped before the
  // command is examined.
  auto s = StateOf<TChannelButtonState>(state);
  if (!s) return;
  if (command == shell::ID_REPLAY_REVERSE)
    UpdateReverseButton(&*s);
  else if (command == shell::ID_REPLAY_ENABLE)
    UpdateEnableReplayButton(&*s);
}

}  // namespace ToolBarReplay

namespace ToolBarCapture {

void CToolBarCapture::UpdateRecordButton(shell::TCaptureButtonState* state) {
  if (!state) return;
  std::array<std::uint8_t, 4> selection{};
  for (std::size_t ch = 0; ch < 4; ++ch)
    selection[ch] = static_cast<std::uint8_t>(state->channel[ch][0] != 0);
  const auto running = static_cast<std::uint8_t>(state->running != 0);
  const auto recorder = static_cast<std::uint8_t>(state->recorder != 0);
  if (m_bRecordShown && running == m_lastRunning && recorder == m_lastRecorder &&
      selection == m_lastSelection)
    return;
  const bool anySelected =
      std::any_of(selection.begin(), selection.end(), [](std::uint8_t b) { return b != 0; });
  // For example, selection {0,1,0,0} with recorder on and running off gives kRecordArmed and the
  // armed image. With no channel selected the state is plain, whatever running says.
  m_nRecordState = anySelected && recorder ? (running ? kRecordRunning : kRecordArmed) : kRecordPlain;
  const UINT image = m_nRecordState == kRecordRunning ? shell::ID_CAPTURE_RECORD_RUNNING
                     : m_nRecordState == kRecordArmed ? shell::ID_CAPTURE_RECORD_ARMED
                                                      : shell::ID_CAPTURE_RECORD_IDLE;
  if (!SetButtonImage(shell::ID_CAPTURE_RECORD, image)) return;
  m_lastRunning = running;
  m_lastRecorder = recorder;
  m_lastSelection = selection;
  m_bRecordShown = true;
  state->answered = 1;
}

void CToolBarCapture::UpdateCaptureButton(shell::TCaptureButtonState* state) {
  if (!state) return;
  // Byte 1 of the first two channels' groups is the image-capture flag; channels 3 and 4 are not
  // consulted.
  const std::array<std::uint8_t, 2> flags{static_cast<std::uint8_t>(state->channel[0][1] != 0),
                                          static_cast<std::uint8_t>(state->channel[1][1] != 0)};
  if (m_bCaptureShown && flags == m_lastCapture) return;
  // Flags {1,0} give kCaptureFirst, {0,1} kCaptureSecond, {1,1} kCaptureBoth and {0,0}
  // kCaptureNone.
  m_nCaptureState = flags[0] && flags[1] ? kCaptureBoth
                    : flags[0]           ? kCaptureFirst
                    : flags[1]           ? kCaptureSecond
                                         : kCaptureNone;
  const UINT image = m_nCaptureState == kCaptureBoth     ? shell::ID_CAPTURE_IMAGE_BOTH
                     : m_nCaptureState == kCaptureFirst  ? shell::ID_CAPTURE_IMAGE_FIRST
                     : m_nCaptureState == kCaptureSecond ? shell::ID_CAPTURE_IMAGE_SECOND
                                                         : shell::ID_CAPTURE_IMAGE_NONE;
  if (!SetButtonImage(shell::ID_CAPTURE_IMAGE, image)) return;
  m_lastCapture = flags;
  m_bCaptureShown = true;
  state->answered = 1;
}

void CToolBarCapture::ShowCommandState(UINT command, const std::any& state) {
  auto s = StateOf<shell::TCaptureButtonState>(state);
  if (!s) return;
  if (command == shell::ID_CAPTURE_RECORD)
    UpdateRecordButton(&*s);
  else if (command == shell::ID_CAPTURE_IMAGE)
    UpdateCaptureButton(&*s);
}

}  // namespace ToolBarCapture

namespace ToolBarDvd {

void CToolBarDvd::UpdateNavigationButton(shell::TChannelButtonState* state) {
  if (!state) return;
  const auto set = SetOf(*state, shell::CBS_DVD_NAVIGATION);
  if (m_bSetShown && set == m_lastSet) return;
  if (!SetButtonImage(shell::ID_DVD_ENABLE_NAVIGATION,
                      shell::ChannelSetImageOf(*state, shell::CBS_DVD_NAVIGATION)))
    return;
  m_lastSet = set;
  m_bSetShown = true;
  state->answered = 1;
}

void CToolBarDvd::ShowCommandState(UINT command, const std::any& state) {
  if (auto s = StateOf<TChannelButtonState>(state); s && command == shell::ID_DVD_ENABLE_NAVIGATION)
    UpdateNavigationButton(&*s);
}

}  // namespace ToolBarDvd

namespace ToolBarZoom {

QSize CMenuButtonZoom::OnCalculateSize(QSize size, bool horizontal) const {
  if (horizontal && size.width() < m_nMinWidth) size.setWidth(m_nMinWidth);
  return size;
}

std::vector<std::uint8_t> CMenuButtonZoom::Serialize() const {
  // The minimum width goes in bytes 0 to 3 and the extra value in bytes 4 to 7, both
  // little-endian; negative values keep their bit pattern through the cast.
  std::vector<std::uint8_t> out(kSavedSize);
  platform::StoreLE32(out.data(), static_cast<std::uint32_t>(m_nMinWidth));
  platform::StoreLE32(out.data() + 4, static_cast<std::uint32_t>(m_nExtra));
  return out;
}

bool CMenuButtonZoom::Load(const std::vector<std::uint8_t>& bytes) {
  // Both values are reset before answering false, so a short buffer never leaves earlier values in
  // place.
  if (bytes.size() < kSavedSize) {
    SetValues(0, 0);
    return false;
  }
  SetValues(static_cast<std::int32_t>(platform::LoadLE32(bytes.data())),
            static_cast<std::int32_t>(platform::LoadLE32(bytes.data() + 4)));
  return true;
}

CToolBarZoom::CToolBarZoom(UINT id, const QString& caption, QWidget* parent)
    : CCustomToolBar(id, caption, parent) {
  connect(this, &QToolBar::orientationChanged, this, [this] { ApplyZoomButtonSize(); });
}

void CToolBarZoom::ApplyZoomButtonSize() {
  QToolButton* b = ButtonOf(shell::ID_ZOOM_100);
  if (!b) return;
  const bool horizontal = orientation() == Qt::Horizontal;
  // Starting from a zero size, the calculation yields the saved minimum width when horizontal and
  // 0 when vertical; std::max clamps a negative saved width to 0.
  b->setMinimumWidth(std::max(0, m_zoomButton.OnCalculateSize(QSize(0, 0), horizontal).width()));
}

}  // namespace ToolBarZoom
