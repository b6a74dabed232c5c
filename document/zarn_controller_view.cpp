/*
 * Runs the controller column of a media document: per channel a time readout, a frame readout, a
 * position slider and a volume slider with a mute box, then a play speed slider, capture buttons
 * and an info box. Free functions format the readouts and decide from a source which controls it
 * enables. Updates come as messages: RequestUpdate posts at most one WM_APP_CONTROLLER_UPDATE of
 * each kind, and OnControllerUpdate runs UpdateCounters or RefreshAll, but only after
 * OnInitialUpdate. OnTimeTick polls each streaming channel through m_PositionQuery, and a slider
 * drag sets the channel's dragging flag, which holds the slider against ticks until release seeks.
 */
#include "document/zarn_controller_view.h"
#include "document/doc_recording.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMetaMethod>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "document/child_frame.h"
#include "document/command_ids.h"
#include "document/doc_settings.h"
#include "document/pane_messages.h"
#include "document/zarn_doc.h"
#include "document/zarn_view.h"
#include "media/device_kinds.h"

namespace ZarnControllerView {

namespace pq = platform::qt;
using namespace ZarnCommands;
using ZarnTypes::kChannelCount;

namespace {

// Position and volume sliders run 0..100; seeks and volume changes pass kSliderMax to the document
// as the scale.
constexpr int kSliderMin = 0;
constexpr int kSliderMax = 100;
// The play speed slider runs 10..100 and starts at its maximum.
constexpr int kSpeedMin = 10;
constexpr int kSpeedMax = 100;

const QColor kBackground(157, 172, 189);

// Output longer than 63 characters is cut by snprintf, which always ends the buffer with a
// terminator, so the string is at most 63 characters.
std::string Format(const char* format, auto... values) {
  char text[64];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// Stream types 3 to 21 inclusive count as media graph files; 2 and 22 do not.
bool IsMediaGraphFile(const ZarnTypes::TMediaSource& source) {
  return source.eStreamType >= 3 && source.eStreamType <= 21;
}

// An open media file: its readouts and slider follow the frame shown.
bool IsOpenMediaFile(const ZarnTypes::TMediaSource& source) {
  return source.bOpen && IsMediaGraphFile(source) && source.eSourceCategory == ZarnTypes::SOURCE_CAT_FILE;
}

}  // namespace

// ---------------------------------------------------------------------------
// What the pane shows

std::string FrameCountText(std::int32_t counter) { return Format("%d ", counter); }

// Example: counter 120 and 5 dropped give "120 (5 dropped) "; zero or negative drops give "120 ".
std::string FrameCountText(std::int32_t counter, std::int64_t dropped) {
  std::string text = FrameCountText(counter);
  if (dropped > 0) text += Format("(%lld dropped) ", static_cast<long long>(dropped));
  return text;
}

// Counts the shown frame as the (counter + 1)th and truncates: counter 74 at 40 ms gives 75 x 40 /
// 1000 = 3 seconds; counter 0 gives 0. The 64-bit product keeps large counters from overflowing.
std::int64_t CounterSeconds(std::int32_t counter, std::int32_t periodMs) {
  return (static_cast<std::int64_t>(counter) + 1) * periodMs / 1000;
}

// A frame of 0 or below, or a period that is not positive (NaN included, through the negated
// test), gives 0. Example: frame 3 at 33.366 ms rounds 100.098 to 100.
std::int64_t FrameTimeMs(std::int32_t frame, double periodMs) {
  if (frame <= 0 || !(periodMs > 0.0)) return 0;
  return std::llround(static_cast<double>(frame) * periodMs);
}

// The precision ".4" pads the integer with zeros: 125 seconds give "0002:05 ". Minutes beyond four
// digits are printed in full.
std::string CounterTimeText(std::int64_t seconds) {
  return Format("%.4lld:%.2lld ", static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
}

// Example: 3,725,400 ms gives m = 62, so hours 1, minutes 2, seconds 3725 - 3720 = 5, shown
// "01:02:05 "; the milliseconds are dropped.
std::string StreamTimeText(std::int64_t positionMs) {
  const std::int64_t m = positionMs / 60000;
  return Format("%02lld:%02lld:%02lld ", static_cast<long long>(m / 60),
                static_cast<long long>(m - 60 * (m / 60)),
                static_cast<long long>(positionMs / 1000 - 60 * m));
}

// Example: title 3, chapter 12 give "T03-C12 ".
std::string DvdTitleText(std::int32_t title, std::int32_t chapter) {
  return Format("T%02d-C%02d ", title, chapter);
}

std::string DvdTimeText(std::int32_t hours, std::int32_t minutes, std::int32_t seconds) {
  return Format("%02d:%02d:%02d ", hours, minutes, seconds);
}

// Truncates rather than rounds: range 0..100, position 250 of 1000 gives 25. A position past the
// duration clamps to the maximum. A duration of 0 or below gives 0, not the minimum.
int SliderPosition(int minimum, int maximum, std::int64_t position, std::int64_t duration) {
  if (duration <= 0) return 0;
  const double place =
      static_cast<double>(maximum - minimum) * static_cast<double>(position) / static_cast<double>(duration);
  return static_cast<int>(std::clamp(place, static_cast<double>(minimum), static_cast<double>(maximum)));
}

// Among system devices only a DVD seeks; other stream types must be media graph files of the file
// category.
bool CanSeek(const ZarnTypes::TMediaSource& source) {
  if (!source.bOpen) return false;
  if (source.eStreamType == ZarnTypes::ST_SYSTEM_DEVICE) return source.nDeviceKind == ZarnTypes::SDC_DVD;
  return IsMediaGraphFile(source) && source.eSourceCategory == ZarnTypes::SOURCE_CAT_FILE;
}

// Every open media graph stream counts as having sound, whatever its category; system devices only
// for the four kinds listed.
bool HasSound(const ZarnTypes::TMediaSource& source) {
  if (!source.bOpen) return false;
  if (IsMediaGraphFile(source)) return true;
  if (source.eStreamType != ZarnTypes::ST_SYSTEM_DEVICE) return false;
  const std::int32_t kind = source.nDeviceKind;
  return kind == ZarnTypes::SDC_AUDIO_INPUT || kind == ZarnTypes::SDC_DVCAM ||
         kind == ZarnTypes::SDC_TV_TUNER || kind == ZarnTypes::SDC_DVD;
}

// The range test guards the index into m_bHasPicture.
bool ChannelHasPicture(const ZarnDoc::CZarnDoc& document, int channel) {
  return channel >= 0 && channel < ZarnTypes::kChannelCount && document.m_bHasPicture[channel];
}

// By channel, each channel's three rows come together, all shown for channel 0 and for channels
// below openCount. Any other layout groups by kind: every readout row, then every position row,
// then every volume row. With openCount 0 the channel layout still shows all of channel 0, but the
// function layout shows only its readout. Either way the list holds three slots per channel,
// hidden ones included.
std::vector<TRowSlot> ArrangeRows(std::int32_t layout, int openCount) {
  std::vector<TRowSlot> rows;
  if (layout == LAYOUT_BY_CHANNEL) {
    for (int ch = 0; ch < kChannelCount; ++ch) {
      const bool shown = ch == 0 || ch < openCount;
      for (TRowKind kind : {ROW_READOUT, ROW_POSITION, ROW_VOLUME}) rows.push_back({kind, ch, shown});
    }
    return rows;
  }
  for (TRowKind kind : {ROW_READOUT, ROW_POSITION, ROW_VOLUME})
    for (int ch = 0; ch < kChannelCount; ++ch)
      rows.push_back({kind, ch, (kind == ROW_READOUT && ch == 0) || ch < openCount});
  return rows;
}

// ---------------------------------------------------------------------------
// The pane

CZarnControllerView::CZarnControllerView(ZarnDoc::CZarnDoc* document, QWidget* parent)
    : QFrame(parent), m_pDocument(document) {
  // Strong focus lets the pane take focus, and focusInEvent then emits Activated.
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
  // The same background colour fills the window, the input fields and the buttons.
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, kBackground);
  palette.setColor(QPalette::Base, kBackground);
  palette.setColor(QPalette::Button, kBackground);
  setPalette(palette);
  setMinimumWidth(15);

  // BuildForm must come first: it creates m_pInfo and the rows that UpdateStatus and
  // ArrangeControls use, and ArrangeControls already reads the document's sources.
  BuildForm();
  RegisterMessages();
  // The default clock query reads the channel's reader; callers test m_PositionQuery for null
  // before using it.
  m_PositionQuery = [this](int channel, TChannelClock& clock) { return ReaderClock(channel, clock); };

  // These handlers are reached through OnCmdMsg, which forwards to m_Commands.
  m_Commands.OnCommand(ID_CONTROLLER_MINIMIZE_RESTORE,
                       [this] { SendPaneCommand(ZarnTypes::PANE_CMD_COLLAPSE_CONTROLLER); });
  m_Commands.OnCommand(ID_CONTROLLER_CLOSE,
                       [this] { SendPaneCommand(ZarnTypes::PANE_CMD_TOGGLE_CONTROLLER); });
  // One command handler and one update handler per layout mode; the init-capture copies the mode
  // into each lambda.
  for (const auto& [id, mode] : {std::pair{ID_CONTROLLER_GROUP_BY_FUNCTION, LAYOUT_BY_FUNCTION},
                                 std::pair{ID_CONTROLLER_GROUP_BY_CHANNEL, LAYOUT_BY_CHANNEL}}) {
    m_Commands.OnCommand(id, [this, mode = mode] { SetLayoutMode(mode); });
    // Both layout commands are always enabled; the active layout is the checked one.
    m_Commands.OnUpdate(id, [this, mode = mode](pq::TCmdUI& ui) {
      ui.Enable(true);
      ui.SetCheck(m_nLayout == mode ? 1 : 0);
    });
  }
  UpdateStatus();
}

CZarnControllerView::~CZarnControllerView() = default;

void CZarnControllerView::BuildForm() {
  // Names each control "IDC_<id>" and records it for Control(id); a second control with the same
  // id replaces the first.
  auto remember = [this](int id, QWidget* w) {
    w->setObjectName(QString("IDC_%1").arg(id));
    m_Controls[id] = w;
  };
  auto* outer = new QVBoxLayout(this);
  // The column may be made lower than its controls: they are cut off at the
  // bottom rather than pushing the window's panes.
  outer->setSizeConstraint(QLayout::SetNoConstraint);
  outer->setContentsMargins(4, 2, 4, 4);
  outer->setSpacing(4);

  // "_" and "X" at the top right.
  auto* head = new QHBoxLayout;
  head->addStretch(1);
  auto* minimize = new QPushButton("_", this);
  auto* close = new QPushButton("X", this);
  // Fixed 18 x 18 and taking no focus, so a click on them does not move the keyboard focus.
  for (QPushButton* b : {minimize, close}) {
    b->setFixedSize(18, 18);
    b->setFocusPolicy(Qt::NoFocus);
    head->addWidget(b);
  }
  remember(IDC_MINIMIZE, minimize);
  remember(IDC_CLOSE, close);
  connect(minimize, &QPushButton::clicked, this,
          [this] { SendPaneCommand(ZarnTypes::PANE_CMD_COLLAPSE_CONTROLLER); });
  connect(close, &QPushButton::clicked, this,
          [this] { SendPaneCommand(ZarnTypes::PANE_CMD_TOGGLE_CONTROLLER); });
  outer->addLayout(head);

  // The per-channel rows: a label column, then the row's controls.
  m_pRows = new QGridLayout;
  m_pRows->setHorizontalSpacing(3);
  m_pRows->setVerticalSpacing(3);
  // The time readout ("0000:00 ") is the longer of the two.
  m_pRows->setColumnStretch(1, 5);
  m_pRows->setColumnStretch(2, 4);
  outer->addLayout(m_pRows);

  QPalette readoutPalette = palette();
  readoutPalette.setColor(QPalette::WindowText, Qt::white);
  // Readouts in a narrow fixed-pitch face, so nine digits fit a narrow column.
  QFont readoutFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // One point below the pane's own font, but never under 6 points.
  readoutFont.setPointSizeF(std::max(6.0, QFontInfo(font()).pointSizeF() - 1.0));
  for (int ch = 0; ch < kChannelCount; ++ch) {
    TChannelControls& c = m_Channel[static_cast<std::size_t>(ch)];
    const QString number = QString::number(ch + 1);
    // Both readouts start with nine zeros; the Ignored horizontal policy lets them shrink down to
    // 20 pixels when the column is narrow.
    for (QLabel** readout : {&c.time, &c.frames}) {
      *readout = new QLabel("000000000", this);
      (*readout)->setFrameStyle(QFrame::Box | QFrame::Plain);
      (*readout)->setLineWidth(1);
      (*readout)->setPalette(readoutPalette);
      (*readout)->setFont(readoutFont);
      (*readout)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      (*readout)->setMinimumWidth(20);
      (*readout)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    c.readoutLabel = new QLabel(number, this);
    c.positionLabel = new QLabel(number, this);
    c.position = new QSlider(Qt::Horizontal, this);
    c.volume = new QSlider(Qt::Horizontal, this);
    c.mute = new QCheckBox(number, this);
    for (QSlider* s : {c.position, c.volume}) {
      s->setRange(kSliderMin, kSliderMax);
      // Steps of 0 keep keys and clicks on the groove from moving the value; only a drag changes
      // it.
      s->setSingleStep(0);
      s->setPageStep(0);
      s->setTickPosition(QSlider::NoTicks);
      s->setMinimumWidth(20);
      s->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
      // Every slider starts disabled; RefreshAll enables it when the channel's source can seek or
      // has sound.
      s->setEnabled(false);
    }
    c.position->setValue(kSliderMin);
    c.volume->setValue(kSliderMax);
    c.mute->setEnabled(false);
    remember(IDC_TIME[ch], c.time);
    remember(IDC_FRAMES[ch], c.frames);
    remember(IDC_READOUT_LABEL[ch], c.readoutLabel);
    remember(IDC_POSITION[ch], c.position);
    remember(IDC_POSITION_LABEL[ch], c.positionLabel);
    remember(IDC_VOLUME[ch], c.volume);
    remember(IDC_MUTE[ch], c.mute);

    // A drag of the position slider holds it against the time tick; its
    // release seeks once. The volume acts while the slider moves and when it
    // is let go.
    connect(c.position, &QSlider::sliderPressed, this, [this, ch] { OnPositionTrack(ch); });
    // Each move calls OnPositionTrack again, but the place before the drag is recorded only on the
    // first call.
    connect(c.position, &QSlider::sliderMoved, this, [this, ch] { OnPositionTrack(ch); });
    connect(c.position, &QSlider::sliderReleased, this, [this, ch] { OnPositionEndTrack(ch); });
    // (sliderMoved comes before the slider's value follows: it carries the
    // new position itself.)
    connect(c.volume, &QSlider::sliderMoved, this, [this, ch](int position) { OnVolumeTrack(ch, position); });
    // The release passes the slider's final value, so the last position is applied even without a
    // final move.
    connect(c.volume, &QSlider::sliderReleased, this,
            [this, ch] { OnVolumeTrack(ch, m_Channel[static_cast<std::size_t>(ch)].volume->value()); });
    // clicked comes only from the user, so a tick set from code does not reach the reader.
    connect(c.mute, &QCheckBox::clicked, this, [this, ch] { OnMuteBox(ch); });
  }

  // Play speed.
  auto* speedRow = new QHBoxLayout;
  m_pSpeedLabel = new QLabel("Play", this);
  m_pSpeed = new QSlider(Qt::Horizontal, this);
  m_pSpeed->setRange(kSpeedMin, kSpeedMax);
  m_pSpeed->setSingleStep(0);
  m_pSpeed->setPageStep(0);
  m_pSpeed->setValue(kSpeedMax);
  m_pSpeed->setMinimumWidth(20);
  m_pSpeed->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  speedRow->addWidget(m_pSpeedLabel);
  speedRow->addWidget(m_pSpeed, 1);
  remember(IDC_SPEED_LABEL, m_pSpeedLabel);
  remember(IDC_SPEED, m_pSpeed);
  // valueChanged also fires on setValue from code, but not when the value does not change, which
  // is why OnInitialUpdate also calls SetPlaySpeed itself.
  connect(m_pSpeed, &QSlider::valueChanged, this, [this](int value) { m_pDocument->SetPlaySpeed(value); });
  outer->addSpacing(6);
  outer->addLayout(speedRow);

  // Capture buttons.
  auto* buttons = new QGridLayout;
  buttons->setSpacing(3);
  m_pGet[0] = new QPushButton("Get", this);
  m_pGet[1] = new QPushButton("Get", this);
  m_pSave[0] = new QPushButton("Save", this);
  m_pSave[1] = new QPushButton("Save", this);
  // "Get" emits channel indexes 0 and 1, "Save" 2 and 3.
  const int ids[4] = {IDC_GET_1, IDC_GET_2, IDC_SAVE_3, IDC_SAVE_4};
  QPushButton* all[4] = {m_pGet[0], m_pGet[1], m_pSave[0], m_pSave[1]};
  for (int i = 0; i < 4; ++i) {
    all[i]->setMinimumWidth(10);
    all[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Disabled until UpdateCaptureButtons finds a receiver and a picture.
    all[i]->setEnabled(false);
    // A 2 x 2 grid: i / 2 picks the row and i % 2 the column, so the Gets form the top row and the
    // Saves the bottom.
    buttons->addWidget(all[i], i / 2, i % 2);
    remember(ids[i], all[i]);
  }
  connect(m_pGet[0], &QPushButton::clicked, this, [this] { emit CaptureRequested(0); });
  connect(m_pGet[1], &QPushButton::clicked, this, [this] { emit CaptureRequested(1); });
  connect(m_pSave[0], &QPushButton::clicked, this, [this] { emit SaveReferenceRequested(2); });
  connect(m_pSave[1], &QPushButton::clicked, this, [this] { emit SaveReferenceRequested(3); });
  outer->addLayout(buttons);

  // The info box takes the rest of the column down to its bottom: a long
  // status text wraps inside it, and the column has no empty band below.
  m_pInfo = new QLabel("Info", this);
  m_pInfo->setWordWrap(true);
  m_pInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_pInfo->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  m_pInfo->setLineWidth(1);
  m_pInfo->setMargin(2);
  // Ignored both ways: a long text neither widens nor lengthens the column; stretch factor 1 gives
  // the box the height left over.
  m_pInfo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  remember(IDC_INFO, m_pInfo);
  outer->addWidget(m_pInfo, 1);

  ArrangeControls();
}

void CZarnControllerView::RegisterMessages() {
  // The map is parented to the pane, which owns it.
  m_pMessages = new pq::TMessageMap(this);
  // Answers the identify query with the controller role; a missing record still returns 1.
  m_pMessages->On(pq::WM_APP_IDENTIFY_VIEW, [](pq::WPARAM, pq::LPARAM lParam) -> pq::LRESULT {
    auto* record = pq::RecordOf<ZarnTypes::TIdentifyView>(lParam);
    if (!record) return 1;
    record->role = ZarnTypes::VIEW_ROLE_CONTROLLER;
    record->answered = 1;
    return 1;
  });
  m_pMessages->On(pq::WM_APP_ZOOM_SETTINGS, [this](pq::WPARAM, pq::LPARAM lParam) -> pq::LRESULT {
    if (auto* block = pq::RecordOf<ZarnTypes::TZoomExchange>(lParam))
      m_pDocument->ExchangeZoomSettings(*block);
    return 1;
  });
  // Asks each pane view's viewport to repaint; panes with no view are skipped.
  m_pMessages->On(pq::WM_APP_REPAINT_PANES, [this](pq::WPARAM, pq::LPARAM) -> pq::LRESULT {
    for (int pane = 0; pane < ZarnTypes::kPaneCount; ++pane)
      if (ZarnView::CZarnView* view = m_pDocument->PaneView(pane)) view->viewport()->update();
    return 1;
  });
  m_pMessages->On(pq::WM_APP_CONTROLLER_UPDATE, [this](pq::WPARAM what, pq::LPARAM) -> pq::LRESULT {
    OnControllerUpdate(what);
    return 1;
  });
  m_pMessages->On(pq::WM_APP_TIME_TICK, [this](pq::WPARAM, pq::LPARAM) -> pq::LRESULT {
    OnTimeTick();
    return 1;
  });
  m_pMessages->On(pq::WM_APP_CHANNEL_SLIDER, [this](pq::WPARAM channel, pq::LPARAM state) -> pq::LRESULT {
    OnChannelSlider(channel, state);
    return 1;
  });
  // The three device option messages share one handler on TDeviceModeExchange.
  for (UINT message : {pq::WM_APP_OPTS_DVCAM, pq::WM_APP_OPTS_WEBCAM, pq::WM_APP_OPTS_TVTUNER})
    m_pMessages->On(message, [this](pq::WPARAM, pq::LPARAM lParam) -> pq::LRESULT {
      if (auto* block = pq::RecordOf<TDeviceModeExchange>(lParam)) OnDeviceMode(*block);
      return 1;
    });
  m_pMessages->On(pq::WM_APP_OPTS_NAVIGATE, [this](pq::WPARAM, pq::LPARAM lParam) -> pq::LRESULT {
    if (auto* block = pq::RecordOf<ZarnTypes::TNavigateExchange>(lParam))
      m_pDocument->ExchangeChannelSelection(*block);
    return 1;
  });
  m_pMessages->On(pq::WM_APP_OPTS_REFERENCE_FRAMES, [this](pq::WPARAM, pq::LPARAM lParam) -> pq::LRESULT {
    if (auto* block = pq::RecordOf<ZarnTypes::TReferenceFramesExchange>(lParam))
      m_pDocument->ExchangeReferenceFrames(*block);
    return 1;
  });
  m_pMessages->On(pq::WM_APP_OPTS_VIDEO, [this](pq::WPARAM, pq::LPARAM lParam) -> pq::LRESULT {
    if (auto* block = pq::RecordOf<ZarnTypes::TVideoExchange>(lParam))
      m_pDocument->ExchangeVideoSettings(*block);
    return 1;
  });
  m_pMessages->On(pq::WM_APP_OPTS_PIP, [this](pq::WPARAM, pq::LPARAM lParam) -> pq::LRESULT {
    if (auto* block = pq::RecordOf<ZarnTypes::TPictInPictExchange>(lParam))
      m_pDocument->ExchangePipSettings(*block);
    return 1;
  });
  // The shared message of the document's pages, by topic: the document
  // says whether it knows the topic; only the block's answered flag tells
  // the page the result.
  m_pMessages->On(pq::WM_APP_OPTS_CATEGORY, [this](pq::WPARAM topic, pq::LPARAM lParam) -> pq::LRESULT {
    // A null block gives 0; otherwise the document's result for the topic is returned as the
    // message result.
    if (!lParam) return 0;
    return m_pDocument->OnOptsCategory(topic, lParam);
  });
  m_pMessages->On(pq::WM_APP_OPTS_DOC_STRINGS_1, [this](pq::WPARAM, pq::LPARAM lParam) -> pq::LRESULT {
    if (auto* block = pq::RecordOf<ZarnTypes::TOovSettingsExchange>(lParam))
      m_pDocument->ExchangeOovSettings(*block);
    return 1;
  });
  m_pMessages->On(pq::WM_APP_OPTS_DOC_STRINGS_2, [this](pq::WPARAM, pq::LPARAM lParam) -> pq::LRESULT {
    if (auto* block = pq::RecordOf<ZarnTypes::TH264SettingsExchange>(lParam))
      m_pDocument->ExchangeH264Settings(*block);
    return 1;
  });
  m_pMessages->On(pq::WM_APP_OPTS_DOC_STRINGS_3, [this](pq::WPARAM, pq::LPARAM lParam) -> pq::LRESULT {
    if (auto* block = pq::RecordOf<ZarnTypes::TDocStrings3Exchange>(lParam))
      m_pDocument->ExchangeThirdGroupSettings(*block);
    return 1;
  });
}

bool CZarnControllerView::OnCmdMsg(UINT id, pq::TCmdCode code, pq::TCmdUI* ui) {
  return m_Commands.OnCmdMsg(id, code, ui);
}

// An id never passed to remember gives null.
QWidget* CZarnControllerView::Control(int id) const {
  const auto it = m_Controls.find(id);
  return it == m_Controls.end() ? nullptr : it->second;
}

// Each accessor gives null for a channel outside the range.
QLabel* CZarnControllerView::TimeReadout(int channel) const {
  return channel >= 0 && channel < kChannelCount ? m_Channel[static_cast<std::size_t>(channel)].time
                                                 : nullptr;
}
QLabel* CZarnControllerView::FrameReadout(int channel) const {
  return channel >= 0 && channel < kChannelCount ? m_Channel[static_cast<std::size_t>(channel)].frames
                                                 : nullptr;
}
QSlider* CZarnControllerView::PositionSlider(int channel) const {
  return channel >= 0 && channel < kChannelCount ? m_Channel[static_cast<std::size_t>(channel)].position
                                                 : nullptr;
}
QSlider* CZarnControllerView::VolumeSlider(int channel) const {
  return channel >= 0 && channel < kChannelCount ? m_Channel[static_cast<std::size_t>(channel)].volume
                                                 : nullptr;
}
QCheckBox* CZarnControllerView::MuteBox(int channel) const {
  return channel >= 0 && channel < kChannelCount ? m_Channel[static_cast<std::size_t>(channel)].mute
                                                 : nullptr;
}

// shownSeconds -1 matches no real count, so the next UpdateCounters writes every time readout.
void CZarnControllerView::OnInitialUpdate() {
  for (TChannelControls& c : m_Channel) {
    c.position->setValue(kSliderMin);
    c.position->setEnabled(false);
    c.volume->setValue(kSliderMax);
    c.volume->setEnabled(false);
    c.mute->setEnabled(false);
    c.dragging = false;
    c.shownSeconds = -1;
  }
  m_pSpeed->setValue(kSpeedMax);
  // The engine's speed maximum is stored before the speed itself is set.
  m_pDocument->m_Engine.m_nSpeedMax.store(kSpeedMax);
  m_pDocument->SetPlaySpeed(kSpeedMax);
  UpdateCaptureButtons();
  ArrangeControls();
  UpdateStatus();
  // Set last: controller updates that arrive before this point clear their pending bit and do
  // nothing.
  m_bInitialised = true;
}

// Only the two update kinds are posted. Each has the bit 1 << what; fetch_or returns the bits set
// before, so a second request while one is pending posts nothing. When the post fails the bit is
// cleared again, so a later request can post.
void CZarnControllerView::RequestUpdate(pq::WPARAM what) {
  if (what != CONTROLLER_UPDATE_COUNTERS && what != CONTROLLER_UPDATE_ALL) return;
  const unsigned bit = 1u << what;
  if (m_nPendingUpdates.fetch_or(bit) & bit) return;  // one is already on its way
  if (!pq::PostAppMessage(this, pq::WM_APP_CONTROLLER_UPDATE, what, 0)) m_nPendingUpdates.fetch_and(~bit);
}

void CZarnControllerView::OnControllerUpdate(pq::WPARAM what) {
  // A request arriving from now on needs a message of its own.
  if (what == CONTROLLER_UPDATE_COUNTERS || what == CONTROLLER_UPDATE_ALL)
    m_nPendingUpdates.fetch_and(~(1u << what));
  if (!m_bInitialised) return;
  if (what == CONTROLLER_UPDATE_COUNTERS)
    UpdateCounters();
  else if (what == CONTROLLER_UPDATE_ALL)
    RefreshAll();
}

void CZarnControllerView::UpdateCounters() {
  // The decoder's output period is read once for all channels.
  const std::int32_t period = m_pDocument->ch_nDecoderVideoOutPeriod;
  for (int ch = 0; ch < kChannelCount; ++ch) {
    TChannelControls& c = m_Channel[static_cast<std::size_t>(ch)];
    // Open media files time their readouts by the frame shown and their duration.
    if (IsOpenMediaFile(m_pDocument->m_Source[ch])) {
      ShowMediaFilePlace(ch);
      continue;
    }
    // A DVD in title play shows where it is, not a count of pictures, and
    // with each picture: its chapter and time change with the picture, not
    // a tick later.
    if (m_pDocument->m_Source[ch].nDeviceCategory == ZarnTypes::SDC_DVD) {
      TChannelClock clock;
      // Only a streaming channel whose clock reports title play shows the DVD place here;
      // otherwise it falls through.
      if (m_PositionQuery && m_pDocument->ChannelStreaming(ch) && m_PositionQuery(ch, clock) &&
          ShowDvdPlace(ch, clock))
        continue;
      if (c.dvdPlace) continue;  // the place a tick wrote stands until the next tick
    }
    // Other sources show the shown frame's number and any frames the recorder dropped.
    const std::int32_t counter = m_pDocument->ShownFrame(ch);
    c.frames->setText(QString::fromStdString(FrameCountText(counter, RecorderDrops(ch))));
    // Every channel times its readout by the frame counter: a channel whose
    // source has no stream position gets no time tick, and its readout
    // would stand still while its frames play.
    const std::int64_t seconds = CounterSeconds(counter, period);
    // The time readout is rewritten only when the second changes.
    if (seconds == c.shownSeconds) continue;
    c.shownSeconds = seconds;
    c.time->setText(QString::fromStdString(CounterTimeText(seconds)));
  }
}

// A recorder that is not open counts no drops.
std::int64_t CZarnControllerView::RecorderDrops(int channel) const {
  const SaveStream::CSaveStream& recorder = m_pDocument->Recording().Recorder(channel);
  return recorder.IsOpen() ? recorder.FramesDropped() : 0;
}

// A clock is passed only from the time tick; other callers pass none.
void CZarnControllerView::ShowMediaFilePlace(int channel, const TChannelClock* clock) {
  TChannelControls& c = m_Channel[static_cast<std::size_t>(channel)];
  const std::int32_t frame = m_pDocument->ShownFrame(channel);
  c.frames->setText(QString::fromStdString(FrameCountText(frame, RecorderDrops(channel))));
  const double period = m_pDocument->ChannelFramePeriodMs(channel);
  // A duration the open did not keep is learnt as soon as the session streams.
  TChannelClock learnt;
  // The duration is learnt only when no clock was given, none is cached, the document knows none
  // and the channel streams. Clock durations count 10,000 to the millisecond: 600,000,000 gives
  // 60,000 ms.
  if (!clock && !(c.durationMs > 0.0) && !(m_pDocument->ChannelDurationMs(channel) > 0.0) &&
      m_PositionQuery && m_pDocument->ChannelStreaming(channel) && m_PositionQuery(channel, learnt) &&
      learnt.duration > 0)
    c.durationMs = static_cast<double>(learnt.duration) / 10000.0;
  // A learnt duration wins over the document's.
  const double duration = c.durationMs > 0.0 ? c.durationMs : m_pDocument->ChannelDurationMs(channel);
  if (period > 0.0) {
    // The time of the frame shown, and its share of the duration.
    const std::int64_t timeMs = FrameTimeMs(frame, period);
    c.time->setText(QString::fromStdString(StreamTimeText(timeMs)));
    // While the user drags, the time readout still follows the frame but the slider is left alone.
    if (c.dragging) return;
    if (duration > 0.0) {
      // The nearest place, so that a frame sought from the slider puts the
      // slider back where it was let go.
      const int span = c.position->maximum() - c.position->minimum();
      // Example: span 100, frame at 30,000 ms of 120,000 ms gives 25; rounded, then clamped to
      // 0..span.
      const double place = std::round(static_cast<double>(span) * static_cast<double>(timeMs) / duration);
      c.position->setValue(c.position->minimum() +
                           static_cast<int>(std::clamp(place, 0.0, static_cast<double>(span))));
    } else if (timeMs == 0) {
      c.position->setValue(c.position->minimum());
    }
    return;
  }
  // A file whose open did not tell its frame period: the first frame is at
  // the start; elsewhere the time tick tells where the session stands, and
  // between ticks (and after the session) the readout and the slider stay.
  if (clock) {
    c.time->setText(QString::fromStdString(StreamTimeText(clock->positionMs)));
    if (!c.dragging)
      c.position->setValue(
          SliderPosition(c.position->minimum(), c.position->maximum(), clock->position, clock->duration));
  } else if (frame == 0) {
    c.time->setText(QString::fromStdString(StreamTimeText(0)));
    if (!c.dragging) c.position->setValue(c.position->minimum());
  }
}

// Drops the cached duration, the shown second and the DVD flag, so the next source starts fresh;
// an out-of-range channel is ignored.
void CZarnControllerView::ForgetChannelPlace(int channel) {
  if (channel < 0 || channel >= kChannelCount) return;
  TChannelControls& c = m_Channel[static_cast<std::size_t>(channel)];
  c.durationMs = 0;
  c.shownSeconds = -1;
  c.dvdPlace = false;
}

void CZarnControllerView::RefreshAll() {
  for (int ch = 0; ch < kChannelCount; ++ch) {
    TChannelControls& c = m_Channel[static_cast<std::size_t>(ch)];
    const ZarnTypes::TMediaSource& source = m_pDocument->m_Source[ch];
    // A media file's slider stays at the frame shown (after a session, the
    // last frame shown; after an open, the first).
    if (IsOpenMediaFile(source))
      ShowMediaFilePlace(ch);
    else
      c.position->setValue(kSliderMin);
    // Seeking enables the position slider; sound enables both the volume slider and the mute box.
    c.position->setEnabled(CanSeek(source));
    const bool sound = HasSound(source);
    c.volume->setEnabled(sound);
    c.mute->setEnabled(sound);
  }
  // The readouts show the frames the channels show now (after an open, the
  // first; after a session, the last).
  UpdateCounters();
  // The capture buttons, the row layout and the info text follow the sources as they are now.
  UpdateCaptureButtons();
  ArrangeControls();
  UpdateStatus();
}

void CZarnControllerView::OnTimeTick() {
  // With no clock query there is nothing to tick.
  if (!m_PositionQuery) return;
  for (int ch = 0; ch < kChannelCount; ++ch) {
    TChannelControls& c = m_Channel[static_cast<std::size_t>(ch)];
    const ZarnTypes::TMediaSource& source = m_pDocument->m_Source[ch];
    // Closed, idle and dragged channels are skipped, so a tick never moves a slider under the
    // user.
    if (!source.bOpen || !m_pDocument->ChannelStreaming(ch) || c.dragging) continue;
    TChannelClock clock;
    if (!m_PositionQuery(ch, clock)) continue;
    if (IsOpenMediaFile(source)) {
      // The reader's position is where its decoding has got to, ahead of
      // the picture by the frames cached: the readouts follow the picture.
      if (clock.duration > 0) c.durationMs = static_cast<double>(clock.duration) / 10000.0;
      ShowMediaFilePlace(ch, &clock);
      continue;
    }
    // Other sources place the slider straight from the reader's position and duration.
    c.position->setValue(
        SliderPosition(c.position->minimum(), c.position->maximum(), clock.position, clock.duration));
    if (source.nDeviceCategory == ZarnTypes::SDC_DVD) {
      // A DVD in a menu leaves both readouts as they are.
      ShowDvdPlace(ch, clock);
    } else {
      c.time->setText(QString::fromStdString(StreamTimeText(clock.positionMs)));
    }
  }
}

bool CZarnControllerView::ShowDvdPlace(int channel, const TChannelClock& clock) {
  TChannelControls& c = m_Channel[static_cast<std::size_t>(channel)];
  // In a menu the readouts keep what they show, and the counter writes
  // them again.
  c.dvdPlace = clock.titlePlay;
  if (!clock.titlePlay) return false;
  c.frames->setText(QString::fromStdString(DvdTitleText(clock.title, clock.chapter)));
  c.time->setText(QString::fromStdString(DvdTimeText(clock.hours, clock.minutes, clock.seconds)));
  return true;
}

// False for a channel out of range or a reader that gives no progress, with the clock left
// untouched.
bool CZarnControllerView::ReaderClock(int channel, TChannelClock& clock) const {
  if (channel < 0 || channel >= kChannelCount) return false;
  ReadStream::CReadStream& reader = m_pDocument->ChannelReader(channel);
  DShowMgr::TMediaProgress progress;
  if (!reader.GetPositionAndDuration(&progress)) return false;
  clock.position = progress.nPosition;
  clock.duration = progress.nDuration;
  if (m_pDocument->m_Source[channel].nDeviceCategory == ZarnTypes::SDC_DVD) {
    DShowMgr::TMediaPosition location;
    // Title play needs both a position and one of the DVD location kind; the place fields are
    // filled only then.
    clock.titlePlay = reader.GetPosition(&location) && location.eKind == DShowMgr::MEDIA_POS_DVD_LOCATION;
    if (clock.titlePlay) {
      clock.title = location.nTitle;
      clock.chapter = location.nChapter;
      clock.hours = location.nHours;
      clock.minutes = location.nMinutes;
      clock.seconds = location.nSeconds;
    }
  } else {
    // Only non-DVD sources fill positionMs.
    clock.positionMs = reader.GetPositionMs();
  }
  return true;
}

void CZarnControllerView::OnPositionTrack(int channel) {
  TChannelControls& c = m_Channel[static_cast<std::size_t>(channel)];
  // The place before the drag is recorded once per drag, at the press or first move.
  if (!c.dragging) c.placeBeforeDrag = c.position->value();
  c.dragging = true;
}

void CZarnControllerView::OnPositionEndTrack(int channel) {
  TChannelControls& c = m_Channel[static_cast<std::size_t>(channel)];
  // A seek that fails while the channel plays leaves the slider where the
  // user put it until the next time tick. With nothing playing no tick
  // comes: the slider goes back to where the picture is.
  const bool bSought = m_pDocument->SeekChannel(channel, c.position->value(), kSliderMax);
  // Cleared after the seek, so that ShowMediaFilePlace below may move the slider again.
  c.dragging = false;
  if (bSought || m_pDocument->m_Engine.IsRunning()) return;
  c.position->setValue(c.placeBeforeDrag);
  // Only a file with a known frame period can place the slider from the frame shown; others keep
  // the restored place.
  if (IsOpenMediaFile(m_pDocument->m_Source[channel]) && m_pDocument->ChannelFramePeriodMs(channel) > 0.0)
    ShowMediaFilePlace(channel);
}

void CZarnControllerView::OnVolumeTrack(int channel, int position) {
  // The document gets the slider's scale along with the position.
  m_pDocument->SetChannelVolume(channel, position, kSliderMax);
}

void CZarnControllerView::OnMuteBox(int channel) {
  // Ticked: sound off.
  const bool ticked = m_Channel[static_cast<std::size_t>(channel)].mute->isChecked();
  m_pDocument->ChannelReader(channel).EnableSound(!ticked);
}

void CZarnControllerView::OnChannelSlider(pq::WPARAM channel, pq::LPARAM state) {
  // Channels at or above the channel count are ignored.
  if (channel >= static_cast<pq::WPARAM>(kChannelCount)) return;
  QSlider* slider = m_Channel[channel].position;
  // State 0 disables, 1 enables; any other value leaves the slider's enabled state alone.
  if (state == 0)
    slider->setEnabled(false);
  else if (state == 1)
    slider->setEnabled(true);
  // A media file's slider goes to the frame shown: its reader ends before
  // the frames it cached are shown, and an open shows the first frame.
  if (!IsOpenMediaFile(m_pDocument->m_Source[channel])) {
    slider->setValue(kSliderMin);
    return;
  }
  const int ch = static_cast<int>(channel);
  ShowMediaFilePlace(ch);
  // A file timed by its reader's position whose reader read it to its end
  // in this session stands at its end (where its picture is about to be).
  TChannelControls& c = m_Channel[channel];
  // Stops unless the file has no frame period, no drag is on, a frame other than the first is
  // shown and the engine's slot end flag is set.
  if (m_pDocument->ChannelFramePeriodMs(ch) > 0.0 || c.dragging || m_pDocument->ShownFrame(ch) == 0 ||
      !m_pDocument->m_Engine.m_Channel[ch].bSlotEnd.load())
    return;
  slider->setValue(slider->maximum());
  // With a duration known, the readout shows it, rounded to the millisecond.
  if (c.durationMs > 0.0) c.time->setText(QString::fromStdString(StreamTimeText(std::llround(c.durationMs))));
}

void CZarnControllerView::OnDeviceMode(TDeviceModeExchange& block) {
  // A channel outside 0..3 names no reader: the block stays unanswered.
  if (block.channel < 0 || block.channel >= kChannelCount) return;
  // Op 1 reports the reader's device category and work mode; ops other than 1 and 2 leave the
  // block unanswered.
  if (block.op == 1) {
    const ReadStream::CReadStream& reader = m_pDocument->ChannelReader(block.channel);
    block.deviceCategory = reader.Description().nDeviceCategory;
    block.workMode = reader.DeviceSettings().nCaptureWorkMode;
    block.answered = 1;
  } else if (block.op == 2) {
    // The reader takes its work mode when the document is set up; the
    // page's choice is acknowledged without being stored.
    block.answered = 1;
  }
}

// Looks only at methods this class declares itself (from methodOffset), and answers for the first
// signal of that name.
bool CZarnControllerView::HasReceiver(const char* signal) const {
  const QMetaObject* meta = metaObject();
  for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
    const QMetaMethod method = meta->method(i);
    if (method.methodType() == QMetaMethod::Signal && method.name() == signal)
      return isSignalConnected(method);
  }
  return false;
}

void CZarnControllerView::connectNotify(const QMetaMethod& signal) {
  QFrame::connectNotify(signal);
  // A new receiver of either capture signal can enable the buttons at once.
  if (signal.name() == "CaptureRequested" || signal.name() == "SaveReferenceRequested")
    UpdateCaptureButtons();
}

void CZarnControllerView::UpdateCaptureButtons() {
  const bool get = HasReceiver("CaptureRequested");
  const bool save = HasReceiver("SaveReferenceRequested");
  // "Get" captures channels 1 and 2, "Save" channels 3 and 4.
  for (int i = 0; i < 2; ++i) {
    // A button is enabled only when its signal has a receiver and its channel has a picture.
    m_pGet[i]->setEnabled(get && ChannelHasPicture(*m_pDocument, i));
    m_pSave[i]->setEnabled(save && ChannelHasPicture(*m_pDocument, i + 2));
  }
}

void CZarnControllerView::SetLayoutMode(std::int32_t layout) {
  // Unknown layout values are ignored.
  if (layout != LAYOUT_BY_CHANNEL && layout != LAYOUT_BY_FUNCTION) return;
  m_nLayout = layout;
  ArrangeControls();
  update();
}

void CZarnControllerView::ArrangeControls() {
  // openCount is the highest open channel plus one: with only channel 2 open it is 3, so the
  // channel layout also shows channels 0 and 1.
  int openCount = 0;
  for (int ch = 0; ch < kChannelCount; ++ch)
    if (m_pDocument->m_Source[ch].bOpen) openCount = ch + 1;

  // Every widget is taken out of the grid first, so rows are placed again from row 0 in the new
  // order; removeWidget keeps the widget alive.
  for (TChannelControls& c : m_Channel)
    for (QWidget* w : std::initializer_list<QWidget*>{c.readoutLabel, c.time, c.frames, c.positionLabel,
                                                      c.position, c.mute, c.volume})
      m_pRows->removeWidget(w);

  int row = 0;
  for (const TRowSlot& slot : ArrangeRows(m_nLayout, openCount)) {
    TChannelControls& c = m_Channel[static_cast<std::size_t>(slot.channel)];
    std::vector<QWidget*> widgets;
    switch (slot.kind) {
      case ROW_READOUT: widgets = {c.readoutLabel, c.time, c.frames}; break;
      case ROW_POSITION: widgets = {c.positionLabel, c.position}; break;
      case ROW_VOLUME: widgets = {c.mute, c.volume}; break;
    }
    // Hidden rows are not placed, so the grid keeps no empty rows.
    for (QWidget* w : widgets) w->setVisible(slot.shown);
    if (!slot.shown) continue;
    m_pRows->addWidget(widgets[0], row, 0);
    // Readout rows use all three columns; slider rows span columns 1 and 2 after their label.
    if (widgets.size() == 3) {
      m_pRows->addWidget(widgets[1], row, 1);
      m_pRows->addWidget(widgets[2], row, 2);
    } else {
      m_pRows->addWidget(widgets[1], row, 1, 1, 2);
    }
    ++row;
  }
}

void CZarnControllerView::UpdateStatus() {
  const std::string& status = m_pDocument->m_strStatus;
  // An empty status shows "Info".
  m_pInfo->setText(status.empty() ? QString("Info") : QString::fromStdString(status));
}

void CZarnControllerView::SendPaneCommand(std::int32_t command) {
  // Without a child frame the command goes nowhere.
  if (ChildFrameSplitter::CChildFrameSplitter* frame = m_pDocument->ChildFrame())
    pq::SendAppMessage(frame, pq::WM_APP_PANE_COMMAND, static_cast<pq::WPARAM>(command), 0);
}

void CZarnControllerView::contextMenuEvent(QContextMenuEvent* event) {
  // Focus and Activated come before the menu, so the pane is active while the menu is up.
  setFocus(Qt::OtherFocusReason);
  emit Activated(this);
  QMenu* menu = ZarnView::CreatePopupMenu(ZarnView::kControllerContextMenu, this);
  // When no shared menu is made, a local one offers the same commands, with the current layout
  // checked.
  if (!menu) {
    menu = new QMenu("PopUp Controller View", this);
    menu->addAction("Minimize / Restore Pane", this,
                    [this] { SendPaneCommand(ZarnTypes::PANE_CMD_COLLAPSE_CONTROLLER); });
    menu->addAction("Close Controller", this,
                    [this] { SendPaneCommand(ZarnTypes::PANE_CMD_TOGGLE_CONTROLLER); });
    menu->addSeparator();
    QAction* byFunction =
        menu->addAction("Group by Function", this, [this] { SetLayoutMode(LAYOUT_BY_FUNCTION); });
    QAction* byChannel =
        menu->addAction("Group by Channel", this, [this] { SetLayoutMode(LAYOUT_BY_CHANNEL); });
    byFunction->setCheckable(true);
    byChannel->setCheckable(true);
    byFunction->setChecked(m_nLayout == LAYOUT_BY_FUNCTION);
    byChannel->setChecked(m_nLayout == LAYOUT_BY_CHANNEL);
  }
  // The menu deletes itself when closed; popup shows it without waiting.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void CZarnControllerView::focusInEvent(QFocusEvent* event) {
  QFrame::focusInEvent(event);
  emit Activated(this);
}

void CZarnControllerView::mousePressEvent(QMouseEvent* event) {
  // Activated is emitted before the base class handles the press.
  emit Activated(this);
  QFrame::mousePressEvent(event);
}

}  // namespace ZarnControllerView
