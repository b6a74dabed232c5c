// The playing commands of a media document, driven through their command
// ids on a document with generated raw YUV in its channels.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "document/command_ids.h"
#include "document/doc_dvd.h"
#include "document/zarn_controller_view.h"
#include "options/channel_selector.h"
#include "options/opts_reference_frames.h"
#include "options/zarn_options.h"
#include "shell/icons.h"
#include "shell/main_frame.h"
#include "shell/message_box_dlg.h"
#include "yuv_clip_fixture.h"

using namespace ZarnTypes;
using namespace clip_test;
using doc_test::RunUntil;
namespace pq = platform::qt;
namespace fs = std::filesystem;

namespace {

// Answers the skip prompts of a walk from a queue, recording their texts.
class TPromptAnswers {
 public:
  // One scripted reply to a prompt: the id of the button to click, and whether to tick the
  // prompt's "remember" check box before clicking.
  struct TAnswer {
    int button;
    bool remember = false;
  };
  // Answers are used front first, one per prompt. The timer only fires while an event loop runs,
  // which in these tests is the modal loop of the prompt itself. It stops when the object is
  // destroyed, so each answerer covers only the block it lives in.
  explicit TPromptAnswers(std::initializer_list<TAnswer> answers) : m_answers(answers) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      // Any other modal widget, or none, casts to null. Ticks with no message box showing do
      // nothing, and one box is answered per tick at most.
      auto* box = qobject_cast<MessageBoxDlg::CMessageBoxDlg*>(QApplication::activeModalWidget());
      if (!box) return;
      texts.push_back(box->Message().toStdString());
      captions.push_back(box->Caption().toStdString());
      // Once the queue is empty every further prompt gets Cancel. A walk that asks more often than
      // scripted is then ended rather than left waiting, and its extra prompts still land in
      // texts.
      const TAnswer answer = m_answers.empty() ? TAnswer{MessageBoxDlg::IDCANCEL} : m_answers.front();
      if (!m_answers.empty()) m_answers.pop_front();
      // The remember flag is applied only when the box has a check box. The tick must come before
      // the click, because the click closes the box.
      if (answer.remember && box->CheckBox()) box->CheckBox()->setChecked(true);
      box->Button(answer.button)->click();
    });
    m_timer.start(5);
  }
  // Message texts and captions of every prompt answered, in the order they appeared.
  std::vector<std::string> texts, captions;

 private:
  std::deque<TAnswer> m_answers;
  QTimer m_timer;
};

// Fixture for a document whose channels are opened from generated raw YUV clips. It adds helpers
// to set the channel selections through the controller view, and to read the frame counter shown
// for a channel.
class PlayTest : public TClipDocumentTest<open_test::TSettingsApplication> {
 protected:
  // Sets which channels play, replay or walk through the Channel Selector's exchange.
  void Select(std::int32_t mode, std::initializer_list<int> channels) {
    // A write record for the Channel Selector exchange. The mode picks which of the channel's
    // selection bytes the handler takes.
    TNavigateExchange block;
    block.header.op = OPTS_XCHG_WRITE;
    block.mode = mode;
    for (int ch : channels) {
      // The channel's entry is addressed as consecutive bytes starting at its navigate byte.
      // Source list uses offset 0, play 1 and replay 2. Any other mode uses offset 4, past the
      // byte the read checks in ChannelSelectorModes call spare.
      std::uint8_t* bytes = &block.channel[ch].navigate;
      const int byte = mode == NAVIGATE_MODE_SOURCE_LIST ? 0
                       : mode == NAVIGATE_MODE_PLAY      ? 1
                       : mode == NAVIGATE_MODE_REPLAY    ? 2
                                                         : 4;
      // Only the listed channels get a 1. A second Select of the same mode replaces that mode's
      // selection, as OnlyWalkingFileChannelsMove shows when channel 0 stops moving.
      bytes[byte] = 1;
    }
    // The record is handed to the controller view's handler. The handler marks header.answered
    // when it takes the record; an unanswered record means the selection did not change.
    pq::SendAppRecord(doc.ControllerView(), pq::WM_APP_OPTS_NAVIGATE, 0, block);
    ASSERT_EQ(block.header.answered, 1);
  }
  // The frame counter label of a channel, as shown text. Later checks show it ends in a space,
  // e.g. "19 ".
  std::string Readout(int channel) {
    return doc.ControllerView()->FrameReadout(channel)->text().toStdString();
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Update rules

TEST_F(PlayTest, UpdateRulesFollowTheEngineState) {
  // All four channels hold a clip of 250 frames. That is long enough that the engine is still
  // running when it is paused and stopped below.
  for (int ch = 0; ch < 4; ++ch) ASSERT_TRUE(Open(ch, Clip(ClipName(ch), 250))) << ch;
  // Every channel plays, but only channel 0 walks the source list. The walking commands then have
  // a file channel to act on.
  Select(NAVIGATE_MODE_PLAY, {0, 1, 2, 3});
  Select(NAVIGATE_MODE_SOURCE_LIST, {0});

  // Expected enable state: stopped, playing, paused.
  struct TRule {
    UINT id;
    bool stopped, playing, paused;
  };
  const TRule rules[] = {
      {shell::ID_NAVIGATE_FIRST, true, false, false},
      {shell::ID_NAVIGATE_LAST, true, false, false},
      {shell::ID_NAVIGATE_NEXT, true, false, false},
      {shell::ID_NAVIGATE_PREVIOUS, true, false, false},
      {shell::ID_NAVIGATE_SOURCE_LIST, true, false, false},
      {shell::ID_NAVIGATE_START, true, false, true},
      {shell::ID_NAVIGATE_START_PAUSE, true, true, true},
      {shell::ID_NAVIGATE_PAUSE, true, true, true},
      {shell::ID_NAVIGATE_STOP, false, true, true},
      {shell::ID_NAVIGATE_ENABLE_PLAYING, true, false, false},
      {shell::ID_REPLAY_FIRST, false, false, true},
      {shell::ID_REPLAY_LAST, false, false, true},
      {shell::ID_REPLAY_NEXT, false, false, true},
      {shell::ID_REPLAY_PREVIOUS, false, false, true},
      {shell::ID_REPLAY_FORTH, false, false, true},
      {shell::ID_REPLAY_BACK, false, false, true},
      {shell::ID_REPLAY_PAUSE, false, false, true},
      {shell::ID_REPLAY_REVERSE, false, false, true},
      {shell::ID_REPLAY_ENABLE, false, false, true},
      {shell::ID_TOOLS_STATUS, true, true, true},
  };
  // The three states are sampled one after another and compared only at the end. Each mismatch
  // message then names the state and the command id.
  std::map<UINT, bool> stopped, playing, paused;
  for (const TRule& r : rules) stopped[r.id] = Enabled(r.id);

  // From stopped, Start/Pause starts playing; pressed again while running, it pauses.
  Run(shell::ID_NAVIGATE_START_PAUSE);
  ASSERT_TRUE(doc.m_Engine.IsRunning());
  for (const TRule& r : rules) playing[r.id] = Enabled(r.id);

  Run(shell::ID_NAVIGATE_START_PAUSE);  // pause
  ASSERT_TRUE(doc.m_Engine.IsPaused());
  for (const TRule& r : rules) paused[r.id] = Enabled(r.id);

  Run(shell::ID_NAVIGATE_STOP);
  // Stop takes effect asynchronously, so the loop waits until the engine reports it is no longer
  // running.
  ASSERT_TRUE(RunUntil([this] { return !doc.m_Engine.IsRunning(); }));
  for (const TRule& r : rules) {
    EXPECT_EQ(stopped[r.id], r.stopped) << "stopped, command " << r.id;
    EXPECT_EQ(playing[r.id], r.playing) << "playing, command " << r.id;
    EXPECT_EQ(paused[r.id], r.paused) << "paused, command " << r.id;
  }
  // After stopping, Stop is disabled again, matching the stopped column of its rule.
  EXPECT_FALSE(Enabled(shell::ID_NAVIGATE_STOP));
}

TEST_F(PlayTest, UpdateRulesFollowTheSourceCategories) {
  struct TCase {
    const char* what;
    // category0 is the primary channel (0) and category1 the assistant channel (1). -1 leaves that
    // channel without a source.
    std::int32_t category0, category1;  // -1: no source
    bool navigate0;
    // walk is the expected state of Next, sourceList of Navigate Source List, startPause of
    // Start/Pause, and enablePlaying of Enable Playing.
    bool walk, sourceList, startPause, enablePlaying;
  };
  const TCase cases[] = {
      {"no source", -1, -1, true, false, false, false, false},
      {"file in the walking primary", SOURCE_CAT_FILE, -1, true, true, true, true, true},
      {"file in a primary that does not walk", SOURCE_CAT_FILE, -1, false, false, true, true, true},
      {"file in the assistant only", -1, SOURCE_CAT_FILE, true, false, true, true, false},
      {"device in the primary", SOURCE_CAT_DEVICE, -1, true, false, false, true, true},
      {"URL in the primary", SOURCE_CAT_HTTP, -1, true, false, false, true, true},
      {"clipboard in the primary", SOURCE_CAT_CLIPBOARD, -1, true, false, false, true, true},
  };
  for (const TCase& c : cases) {
    const std::int32_t categories[2] = {c.category0, c.category1};
    for (int ch = 0; ch < 2; ++ch) {
      // Each case starts from a reset source. A loaded source is faked by setting its open,
      // loaded, state and category fields directly instead of opening a file.
      doc.m_Source[ch].Reset();
      if (categories[ch] < 0) continue;
      doc.m_Source[ch].bOpen = TRUE_;
      doc.m_Source[ch].bLoaded = TRUE_;
      doc.m_Source[ch].eState = SOURCE_STATE_LOADED;
      doc.m_Source[ch].eSourceCategory = static_cast<TSourceCategory>(categories[ch]);
    }
    // The open count is derived from the sources. Fields set by hand are not seen by the update
    // rules until it is recounted.
    doc.CountOpenChannels();  // as after every open
    // Whether the primary channel takes part in walking. With a file there, only this flag
    // separates the first two file cases.
    doc.m_bNavigate[0] = c.navigate0;
    EXPECT_EQ(Enabled(shell::ID_NAVIGATE_NEXT), c.walk) << c.what;
    EXPECT_EQ(Enabled(shell::ID_NAVIGATE_SOURCE_LIST), c.sourceList) << c.what;
    EXPECT_EQ(Enabled(shell::ID_NAVIGATE_START_PAUSE), c.startPause) << c.what;
    EXPECT_EQ(Enabled(shell::ID_NAVIGATE_ENABLE_PLAYING), c.enablePlaying) << c.what;
  }
}

// The toolbar buttons that show channel selections follow the document's
// flags whenever their commands are updated.
TEST(PlayToolbars, TheSelectionButtonsShowTheDocumentsFlags) {
  // A whole main frame is built with its toolbars, so the command router and toolbar buttons are
  // the real ones rather than the fixture's document alone.
  shell::TShellState state;
  shell::TProgCfg cfg;
  pq::CCmdTarget target;
  auto frame = std::make_unique<MainFrame::CMainFrame>(state, cfg, &target);
  ASSERT_TRUE(frame->LoadFrame());
  frame->show();
  QApplication::processEvents();
  // A QPointer to the child frame, which is deleted by hand before the main frame at the end.
  QPointer<ChildFrameSplitter::CChildFrameSplitter> child =
      static_cast<ChildFrameSplitter::CChildFrameSplitter*>(
          ChildFrameSplitter::CreateMediaDocumentFrame(nullptr));
  frame->AddChildFrame(child);
  QApplication::processEvents();
  ZarnDoc::CZarnDoc& doc = *child->MediaDocument();
  ASSERT_NE(frame->GoToolBar(), nullptr);

  const auto shown = [&](UINT id) {
    // Updating the command through the frame's router must report a state for it. The toolbar
    // button's icon is then taken from whichever toolbar shows the id.
    EXPECT_TRUE(frame->Router()->Update(id).State().has_value()) << id;
    // The toolbar button's image (the menu item keeps its own).
    for (shell::CCustomToolBar* bar : frame->AllToolbars())
      if (QToolButton* button = bar->ButtonOf(id)) return button->icon().pixmap(24).toImage();
    // No toolbar has a button for the id: the check fails and an empty image is compared instead.
    ADD_FAILURE() << "no toolbar shows " << id;
    return QImage();
  };
  // The image the command icon set holds for an image id, at the same 24-pixel size as the
  // button's pixmap.
  const auto image = [](UINT id) { return shell::CommandIcon(id, 24).pixmap(24).toImage(); };
  // Three different patterns across the four channels. A button showing the wrong selection, or a
  // fixed image, yields a different ChannelSetImage and fails the compare.
  const bool navigate[4] = {true, false, false, true}, play[4] = {false, true, true, false},
             replay[4] = {true, true, false, false};
  for (int ch = 0; ch < 4; ++ch) {
    doc.m_bNavigate[ch] = navigate[ch];
    doc.EngineChannel(ch).bPlayEnable = play[ch];
    doc.EngineChannel(ch).bReplayEnable = replay[ch];
    doc.EngineChannel(ch).bReverseReplay = false;
  }
  EXPECT_EQ(shown(shell::ID_NAVIGATE_SOURCE_LIST), image(shell::ChannelSetImage(true, false, false, true)));
  EXPECT_EQ(shown(shell::ID_NAVIGATE_ENABLE_PLAYING),
            image(shell::ChannelSetImage(false, true, true, false)));
  EXPECT_EQ(shown(shell::ID_REPLAY_ENABLE), image(shell::ChannelSetImage(true, true, false, false)));

  // The reverse button follows the assistant channel only.
  doc.EngineChannel(1).bReverseReplay = true;
  EXPECT_EQ(shown(shell::ID_REPLAY_REVERSE), image(shell::ID_REPLAY_REVERSE_ON_IMAGE));
  doc.EngineChannel(0).bReverseReplay = true;
  doc.EngineChannel(1).bReverseReplay = false;
  EXPECT_EQ(shown(shell::ID_REPLAY_REVERSE), image(shell::ID_REPLAY_REVERSE_OFF_IMAGE));

  // The child goes first, through the QPointer, then the main frame. Clearing the main window
  // afterwards leaves no pointer to the destroyed frame for later tests.
  delete child.data();
  frame.reset();
  shell::SetMainWindow(nullptr);
}

// ---------------------------------------------------------------------------
// Playing and replaying

TEST_F(PlayTest, TheControllerCountsThePlayedFramesOfEveryChannel) {
  // Twenty frames at a 5 ms output period play through in about 100 ms, short enough to run every
  // channel to its end.
  constexpr int kFrames = 20;
  doc.ch_nDecoderVideoOutPeriod = 5;
  // With the frame info switch on, the readouts are written from frame index and time.
  doc.m_bVideoInfo[0] = 1;  // "Enable frame index and time info"
  for (int ch = 0; ch < 4; ++ch) ASSERT_TRUE(Open(ch, Clip(ClipName(ch), kFrames))) << ch;
  Select(NAVIGATE_MODE_PLAY, {0, 1, 2, 3});
  Run(shell::ID_NAVIGATE_START_PAUSE);
  // Nothing stops the engine here. It stops by itself once every channel has played its last
  // frame.
  ASSERT_TRUE(RunUntil([this] { return !doc.m_Engine.IsRunning(); }));
  // The readout labels are updated from queued notices, so the event loop must run before they are
  // read.
  QApplication::processEvents();
  // The last frame shown is number N - 1: the readout counts from 0.
  for (int ch = 0; ch < 4; ++ch) {
    // The frame counter counts from 0. With kFrames = 20 the last frame is 19 and the label reads
    // "19 ".
    EXPECT_EQ(Readout(ch), std::to_string(kFrames - 1) + " ") << ch;
    EXPECT_EQ(PortFrame(doc, ch), kFrames - 1) << ch;
  }
  // (19 + 1) x 5 ms is 0 whole seconds.
  EXPECT_EQ(doc.ControllerView()->TimeReadout(0)->text().toStdString(), "0000:00 ");
}

// Frame info is off here. The counter must still follow the frame actually on screen, through
// playing, pausing, a replay step and playing on to the end.
TEST_F(PlayTest, TheFrameCounterFollowsThePictureWithoutTheFrameInfoSwitch) {
  constexpr int kFrames = 40;
  doc.ch_nDecoderVideoOutPeriod = 5;
  doc.m_bVideoInfo[0] = 0;
  ASSERT_TRUE(Open(0, Clip("c0.yuv", kFrames)));
  // Opening shows frame 0 before anything plays.
  EXPECT_EQ(Readout(0), "0 ");
  Run(shell::ID_NAVIGATE_START_PAUSE);
  // Frame 8 is waited for so that the pause comes after several frames are cached, leaving frames
  // behind for the replay step.
  ASSERT_TRUE(RunUntil([this] { return PortFrame(doc, 0) >= 8; }));
  Run(shell::ID_NAVIGATE_START_PAUSE);  // pause
  ASSERT_TRUE(RunUntil([this] { return doc.m_Engine.IsPaused(); }));
  // Once the pause has settled, the readout shows the frame on screen.
  ASSERT_TRUE(RunUntil([this] {
    const int shown = PortFrame(doc, 0);
    return shown >= 8 && Readout(0) == std::to_string(shown) + " ";
  })) << "shown "
      << PortFrame(doc, 0) << ", readout " << Readout(0);
  // A replay step back while paused. The readout must catch up with the new picture once the
  // engine reports its replay requests done.
  Run(shell::ID_REPLAY_PREVIOUS);
  ASSERT_TRUE(RunUntil([this] { return doc.m_Engine.ReplayRequestsDone(); }));
  ASSERT_TRUE(RunUntil([this] { return Readout(0) == std::to_string(PortFrame(doc, 0)) + " "; }))
      << "shown " << PortFrame(doc, 0) << ", readout " << Readout(0);
  // A third press of Start/Pause resumes from the paused frame and plays to the clip's end at
  // frame 39.
  Run(shell::ID_NAVIGATE_START_PAUSE);  // play to the end
  ASSERT_TRUE(RunUntil([this] { return !doc.m_Engine.IsRunning(); }));
  QApplication::processEvents();
  EXPECT_EQ(PortFrame(doc, 0), kFrames - 1);
  EXPECT_EQ(Readout(0), std::to_string(kFrames - 1) + " ");
}

TEST_F(PlayTest, ReplayCommandsMoveThePortsPictureWhilePaused) {
  // Builds a diagnostic string printed on failure: frame shown, replay target slot, cached slot
  // range, frames read, pending step and paused state.
  const auto ReplayState = [this] {
    const auto& c = doc.m_Engine.m_Channel[0];
    return "shown " + std::to_string(PortFrame(doc, 0)) + ", target slot " +
           std::to_string(c.nReplayTarget.load()) + ", cached slots " +
           std::to_string(c.nFirstCached.load()) + ".." + std::to_string(c.nLastCached.load()) +
           ", frames read " + std::to_string(c.nFrameCount.load()) + ", step pending " +
           std::to_string(doc.m_Engine.m_bStepNext.load()) + ", paused " +
           std::to_string(doc.m_Engine.IsPaused());
  };
  // 200 frames at 5 ms leave the engine still playing when the test pauses it at frame 12 or
  // later.
  doc.ch_nDecoderVideoOutPeriod = 5;
  doc.m_bVideoInfo[0] = 1;
  ASSERT_TRUE(Open(0, Clip("c0.yuv", 200)));
  Run(shell::ID_NAVIGATE_START_PAUSE);
  ASSERT_TRUE(RunUntil([this] { return PortFrame(doc, 0) >= 12; }));

  // While playing, a replay command does nothing.
  Run(shell::ID_REPLAY_NEXT);
  EXPECT_FALSE(doc.m_Engine.m_bStepNext.load());

  Run(shell::ID_NAVIGATE_START_PAUSE);
  ASSERT_TRUE(doc.m_Engine.IsPaused());
  // Waits until the port reports a frame number at all, so PortFrame below reads a real frame.
  ASSERT_TRUE(RunUntil([this] { return PortFrame(doc, 0) >= 0; }));
  // Replay First goes to the first cached frame. The check after it expects that to be frame 0.
  Run(shell::ID_REPLAY_FIRST);
  ASSERT_TRUE(RunUntil([this] { return doc.m_Engine.ReplayRequestsDone(); }));
  const int first = PortFrame(doc, 0);
  EXPECT_EQ(first, 0);
  Run(shell::ID_REPLAY_NEXT);
  // Each Replay Next moves on one frame and Replay Previous back one: first+1, first+2, then back
  // to first+1.
  ASSERT_TRUE(RunUntil([&] { return PortFrame(doc, 0) == first + 1; }));
  Run(shell::ID_REPLAY_NEXT);
  ASSERT_TRUE(RunUntil([&] { return PortFrame(doc, 0) == first + 2; })) << ReplayState();
  Run(shell::ID_REPLAY_PREVIOUS);
  ASSERT_TRUE(RunUntil([&] { return PortFrame(doc, 0) == first + 1; }));
  // Quick presses each move the picture, both ways: three steps on, then
  // on, back, back, on, on (one on in all), given before the pacing thread
  // took the first.
  for (int i = 0; i < 3; ++i) Run(shell::ID_REPLAY_NEXT);
  ASSERT_TRUE(RunUntil([this] { return doc.m_Engine.ReplayRequestsDone(); }));
  EXPECT_EQ(PortFrame(doc, 0), first + 4) << ReplayState();
  // Two on, two back, one more on nets +1, so first+4 ends at first+5.
  for (const UINT id : {shell::ID_REPLAY_NEXT, shell::ID_REPLAY_PREVIOUS, shell::ID_REPLAY_PREVIOUS,
                        shell::ID_REPLAY_NEXT, shell::ID_REPLAY_NEXT})
    Run(id);
  ASSERT_TRUE(RunUntil([this] { return doc.m_Engine.ReplayRequestsDone(); }));
  EXPECT_EQ(PortFrame(doc, 0), first + 5) << ReplayState();
  // Four steps back from first+5 give first+1.
  Run(shell::ID_REPLAY_PREVIOUS);
  Run(shell::ID_REPLAY_PREVIOUS);
  Run(shell::ID_REPLAY_PREVIOUS);
  Run(shell::ID_REPLAY_PREVIOUS);
  ASSERT_TRUE(RunUntil([&] { return PortFrame(doc, 0) == first + 1; })) << ReplayState();
  // The readout follows with the pacing thread's notice, which may come
  // after the picture.
  EXPECT_TRUE(RunUntil([&] { return Readout(0) == std::to_string(first + 1) + " "; }))
      << "readout " << Readout(0) << ", shown " << PortFrame(doc, 0);

  // Continuous replay stays on until another replay command; Pause replay
  // clears every request.
  Run(shell::ID_REPLAY_FORTH);
  EXPECT_TRUE(doc.m_Engine.m_bReplayForth.load());
  Run(shell::ID_REPLAY_BACK);
  EXPECT_FALSE(doc.m_Engine.m_bReplayForth.load());
  EXPECT_TRUE(doc.m_Engine.m_bReplayBack.load());
  // Pause Replay clears all six request flags: both single steps, both continuous directions, and
  // First and Last.
  Run(shell::ID_REPLAY_PAUSE);
  for (const std::atomic<bool>* flag :
       {&doc.m_Engine.m_bStepNext, &doc.m_Engine.m_bStepPrevious, &doc.m_Engine.m_bReplayForth,
        &doc.m_Engine.m_bReplayBack, &doc.m_Engine.m_bGoFirst, &doc.m_Engine.m_bGoLast})
    EXPECT_FALSE(flag->load());

  // Playing passed frame 12 before pausing, so the last cached frame is at least 12.
  Run(shell::ID_REPLAY_LAST);
  ASSERT_TRUE(RunUntil([this] { return doc.m_Engine.ReplayRequestsDone(); }));
  EXPECT_GE(PortFrame(doc, 0), 12);
}

TEST_F(PlayTest, ReverseReplayTogglesOnlyTheAssistant) {
  // Reverse Replay is toggled on the document's channel 1 settings and on the engine's atomic copy
  // together. Channels 0 and 2 keep false throughout.
  ASSERT_TRUE(Open(0, Clip("c0.yuv", 10)));
  Run(shell::ID_REPLAY_REVERSE);
  EXPECT_FALSE(doc.EngineChannel(0).bReverseReplay);
  EXPECT_TRUE(doc.EngineChannel(1).bReverseReplay);
  EXPECT_TRUE(doc.m_Engine.m_Channel[1].bReverseReplay.load());
  EXPECT_FALSE(doc.EngineChannel(2).bReverseReplay);
  Run(shell::ID_REPLAY_REVERSE);
  EXPECT_FALSE(doc.EngineChannel(1).bReverseReplay);
  EXPECT_FALSE(doc.m_Engine.m_Channel[1].bReverseReplay.load());
}

TEST_F(PlayTest, ReverseReplayIsOfferedWhilePausedWithAPrimaryOrAnAssistantSource) {
  struct TCase {
    // Each case opens a clip in its channel only and plays that channel alone.
    int channel;  // the one channel that holds a clip and plays
    bool reverse, enableReplay;
  };
  // Channel 0 offers reverse and replay enable while paused, channel 1 reverse only, and channel 2
  // neither.
  const TCase cases[] = {{0, true, true}, {1, true, false}, {2, false, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.channel);
    ASSERT_TRUE(Open(c.channel, Clip(ClipName(c.channel), 400)));
    Select(NAVIGATE_MODE_PLAY, {c.channel});
    EXPECT_FALSE(Enabled(shell::ID_REPLAY_REVERSE));  // stopped
    Run(shell::ID_NAVIGATE_START_PAUSE);
    ASSERT_TRUE(doc.m_Engine.IsRunning());
    EXPECT_FALSE(Enabled(shell::ID_REPLAY_REVERSE));  // playing, not paused
    Run(shell::ID_NAVIGATE_START_PAUSE);
    ASSERT_TRUE(doc.m_Engine.IsPaused());
    EXPECT_EQ(Enabled(shell::ID_REPLAY_REVERSE), c.reverse);
    EXPECT_EQ(Enabled(shell::ID_REPLAY_ENABLE), c.enableReplay);
    Run(shell::ID_NAVIGATE_STOP);
    ASSERT_TRUE(RunUntil([this] { return !doc.m_Engine.IsRunning(); }));
    // Closing and recounting leaves the next case with one open channel, the one it opens.
    doc.CloseChannel(c.channel);
    doc.CountOpenChannels();
  }
}

// Opening into any channel, including the playing one, is refused while the engine runs.
TEST_F(PlayTest, NothingOpensIntoADocumentWhilePlaying) {
  ASSERT_TRUE(Open(0, Clip("c0.yuv", 400)));
  const fs::path other = Clip("other.yuv", 3);
  Run(shell::ID_NAVIGATE_START_PAUSE);
  ASSERT_TRUE(doc.m_Engine.IsRunning());
  // The picture of channel 1's port is kept to show that the refused open drew nothing there.
  const VideoPort::TPicture before = doc.m_VideoPortHub.Port(1).FrontBitmap();
  EXPECT_FALSE(Open(1, other));
  EXPECT_FALSE(doc.m_Source[1].bOpen);
  EXPECT_EQ(doc.m_VideoPortHub.Port(1).FrontBitmap(), before);
  EXPECT_EQ(doc.m_nOpenCount, 1);
  // Nor into the playing channel itself.
  EXPECT_FALSE(Open(0, other));
  // The playing channel keeps its first source file.
  EXPECT_EQ(fs::path(doc.m_Source[0].sPath).filename(), "c0.yuv");

  // "Open File To" says why and asks for no file.
  int asked = 0;
  // The open-file dialog is replaced by a hook that counts calls. A count of zero means the
  // command refused before asking for a file.
  doc.Dialogs().openFile = [&](QWidget*) {
    ++asked;
    return other.string();
  };
  Run(shell::ID_FILE_OPEN_TO);
  // The hook is removed again, so it does not outlive the captured locals.
  doc.Dialogs().openFile = nullptr;
  EXPECT_EQ(asked, 0);
  // sink holds the texts of messages shown. The refusal shows exactly one.
  EXPECT_EQ(sink.Texts(),
            (std::vector<std::string>{"Stop currently played stream(s) before opening a new stream."}));
  EXPECT_FALSE(doc.m_Source[1].bOpen);
  EXPECT_TRUE(doc.m_Engine.IsRunning());
}

TEST_F(PlayTest, ReferenceFramesLimitWhatPlays) {
  doc.ch_nDecoderVideoOutPeriod = 5;
  doc.m_bVideoInfo[0] = 1;
  ASSERT_TRUE(Open(0, Clip("c0.yuv", 60)));
  // Start 5 and stop 10 for channel 0, and start 7 for channel 2. Stop frames left unset read back
  // as 0.
  TReferenceFramesExchange block;
  block.header.op = OPTS_XCHG_WRITE;
  block.startFrame[0] = 5;
  block.stopFrame[0] = 10;
  block.startFrame[2] = 7;
  pq::SendAppRecord(doc.ControllerView(), pq::WM_APP_OPTS_REFERENCE_FRAMES, 0, block);
  ASSERT_EQ(block.header.answered, 1);

  // A read returns the limits written, with 0 wherever none was set.
  TReferenceFramesExchange read;
  read.header.op = OPTS_XCHG_READ;
  pq::SendAppRecord(doc.ControllerView(), pq::WM_APP_OPTS_REFERENCE_FRAMES, 0, read);
  ASSERT_EQ(read.header.answered, 1);
  EXPECT_EQ((std::vector<std::int32_t>(read.startFrame, read.startFrame + 4)),
            (std::vector<std::int32_t>{5, 0, 7, 0}));
  EXPECT_EQ((std::vector<std::int32_t>(read.stopFrame, read.stopFrame + 4)),
            (std::vector<std::int32_t>{10, 0, 0, 0}));

  // Frames before the first are not shown; the channel holds at its limit.
  // The open's picture is taken before Play: on a busy machine the first
  // look after it may already find frame 5.
  std::vector<int> shown{PortFrame(doc, 0)};
  Run(shell::ID_NAVIGATE_START_PAUSE);
  ASSERT_TRUE(RunUntil([&] {
    const int k = PortFrame(doc, 0);
    // Only changes are kept, so the list holds each distinct frame seen in order. A frame number
    // below 0 is left out.
    if (k >= 0 && (shown.empty() || shown.back() != k)) shown.push_back(k);
    // A stop frame of 10 leaves 9 as the last frame shown.
    return k == 9;
  }));
  // RunUntil with a condition that never holds only spends its limit. Twenty such waits with a
  // limit of 1 give the engine time to pass frame 9 if it would.
  for (int k = 0; k < 20; ++k) RunUntil([] { return false; }, 1);
  EXPECT_EQ(PortFrame(doc, 0), 9);
  // The open showed frame 0; playing showed nothing before frame 5.
  ASSERT_GE(shown.size(), 2u);
  // The first entry is the open's own picture, frame 0. Every later one lies between the start
  // frame 5 and the last frame 9.
  EXPECT_EQ(shown.front(), 0);
  for (std::size_t i = 1; i < shown.size(); ++i) {
    EXPECT_GE(shown[i], 5) << i;
    EXPECT_LE(shown[i], 9) << i;
  }
  Run(shell::ID_NAVIGATE_STOP);
  ASSERT_TRUE(RunUntil([this] { return !doc.m_Engine.IsRunning(); }));
}

// ---------------------------------------------------------------------------
// Settings exchanges

TEST_F(PlayTest, ChannelSelectorModesChangeExactlyTheirFlags) {
  struct TCase {
    std::int32_t mode;
    bool navigate, play, replay, dvd;  // which of the four selections the mode writes
  };
  // Mode 30 reads and writes all four selections. Modes 31, 32, 33 and 38 each touch only one:
  // navigate, play, replay and DVD navigation.
  const TCase cases[] = {
      {30, true, true, true, true},    {31, true, false, false, false}, {32, false, true, false, false},
      {33, false, false, true, false}, {38, false, false, false, true},
  };
  for (const TCase& c : cases) {
    for (int ch = 0; ch < 4; ++ch) {
      // All selections are cleared before each mode, so a write's effect shows as exactly the
      // flags that turn true.
      doc.m_bNavigate[ch] = doc.EngineChannel(ch).bPlayEnable = doc.EngineChannel(ch).bReplayEnable =
          doc.Dvd().m_bDvdNavigate[ch] = false;
    }
    // A read fills only the mode's bytes.
    TNavigateExchange read;
    read.header.op = OPTS_XCHG_READ;
    read.mode = c.mode;
    // 0xEE is a marker. A byte the read fills becomes 0, because every flag is false, and a byte
    // left alone keeps the marker.
    for (TNavigateChannel& r : read.channel) r = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    pq::SendAppRecord(doc.ControllerView(), pq::WM_APP_OPTS_NAVIGATE, 0, read);
    ASSERT_EQ(read.header.answered, 1) << c.mode;
    EXPECT_EQ(read.channel[2].navigate, c.navigate ? 0 : 0xEE) << c.mode;
    EXPECT_EQ(read.channel[2].play, c.play ? 0 : 0xEE) << c.mode;
    EXPECT_EQ(read.channel[2].replay, c.replay ? 0 : 0xEE) << c.mode;
    EXPECT_EQ(read.channel[2].spare, 0xEE) << c.mode;
    EXPECT_EQ(read.channel[2].dvdNavigate, c.dvd ? 0 : 0xEE) << c.mode;

    // A write with every byte set changes only the mode's flags.
    TNavigateExchange write;
    write.header.op = OPTS_XCHG_WRITE;
    write.mode = c.mode;
    // Every byte is set to 1, but only the mode's selections may turn true.
    for (TNavigateChannel& r : write.channel) r = {1, 1, 1, 1, 1};
    pq::SendAppRecord(doc.ControllerView(), pq::WM_APP_OPTS_NAVIGATE, 0, write);
    ASSERT_EQ(write.header.answered, 1) << c.mode;
    for (int ch = 0; ch < 4; ++ch) {
      EXPECT_EQ(doc.m_bNavigate[ch], c.navigate) << c.mode;
      EXPECT_EQ(doc.EngineChannel(ch).bPlayEnable, c.play) << c.mode;
      EXPECT_EQ(doc.EngineChannel(ch).bReplayEnable, c.replay) << c.mode;
      EXPECT_EQ(doc.Dvd().m_bDvdNavigate[ch], c.dvd) << c.mode;
      // The engine's atomic replay flag must follow the document's replay selection.
      EXPECT_EQ(doc.m_Engine.m_Channel[ch].bReplayEnable.load(), c.replay) << c.mode;
    }
  }
  // Another mode or operation is not answered and changes nothing.
  for (std::int32_t mode : {34, 35, 36, 37, 0}) {
    TNavigateExchange write;
    write.header.op = OPTS_XCHG_WRITE;
    write.mode = mode;
    pq::SendAppRecord(doc.ControllerView(), pq::WM_APP_OPTS_NAVIGATE, 0, write);
    EXPECT_EQ(write.header.answered, 0) << mode;
    EXPECT_TRUE(doc.Dvd().m_bDvdNavigate[3]) << mode;
  }
  // An apply record is not answered, even with mode 30.
  TNavigateExchange action;
  action.header.op = OPTS_XCHG_APPLY;
  action.mode = 30;
  pq::SendAppRecord(doc.ControllerView(), pq::WM_APP_OPTS_NAVIGATE, 0, action);
  EXPECT_EQ(action.header.answered, 0);
}

// Each command opens the Channel Selector in its own mode over the
// controller pane; the dialog shows the document's flags of that mode, and
// OK takes the boxes back into them.
TEST_F(PlayTest, EachSelectorCommandShowsAndSetsItsOwnSelection) {
  // The selections: navigate, play, replay, DVD navigation.
  enum TSelection { NAVIGATE, PLAY, REPLAY, DVD };
  // The four per-channel flags of one selection, in channel order.
  const auto selection = [this](TSelection which) {
    std::vector<bool> flags;
    for (int ch = 0; ch < 4; ++ch)
      flags.push_back(which == NAVIGATE ? doc.m_bNavigate[ch]
                      : which == PLAY   ? static_cast<bool>(doc.EngineChannel(ch).bPlayEnable)
                      : which == REPLAY ? static_cast<bool>(doc.EngineChannel(ch).bReplayEnable)
                                        : doc.Dvd().m_bDvdNavigate[ch]);
    return flags;
  };
  struct TCase {
    UINT id;
    std::int32_t mode;
    const char* caption;
    TSelection flags;
  };
  // Each command with the dialog mode, caption and selection it must show.
  const TCase cases[] = {
      {shell::ID_TOOLS_STATUS, 30, "Media document status", NAVIGATE},
      {shell::ID_NAVIGATE_SOURCE_LIST, 31, "Navigate media source list", NAVIGATE},
      {shell::ID_NAVIGATE_ENABLE_PLAYING, 32, "Play media stream", PLAY},
      {shell::ID_REPLAY_ENABLE, 33, "Replay video from the cache buffer", REPLAY},
      {shell::ID_DVD_ENABLE_NAVIGATION, 38, "Navigate DVD media source", DVD},
  };
  for (const TCase& c : cases) {
    // Only channel 3 is chosen in every selection; the dialog moves the
    // choice of its first row to channel 2.
    for (int ch = 0; ch < 4; ++ch)
      doc.m_bNavigate[ch] = doc.EngineChannel(ch).bPlayEnable = doc.EngineChannel(ch).bReplayEnable =
          doc.Dvd().m_bDvdNavigate[ch] = ch == 2;
    std::int32_t mode = 0;
    std::string caption;
    std::vector<bool> shown;
    QWidget* parent = nullptr;
    QTimer timer;
    // The timer catches the modal dialog once, guarded by mode staying 0. It records the mode,
    // caption, parent and first-row boxes, clicks, then accepts.
    QObject::connect(&timer, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<OptsNavigate::COptsNavigate*>(QApplication::activeModalWidget());
      if (!dialog || mode != 0) return;
      mode = dialog->Mode();
      caption = dialog->windowTitle().toStdString();
      parent = dialog->parentWidget();
      for (int ch = 0; ch < 4; ++ch) shown.push_back(dialog->Box(0, ch)->isChecked());
      // The channel 1 box is clicked, and except for mode 38 the channel 2 box too. The expected
      // result is the same for every mode: only channel 1 chosen.
      dialog->Box(0, 1)->click();
      if (c.mode != 38) dialog->Box(0, 2)->click();
      dialog->accept();
    });
    timer.start(5);
    // Run returns only after the modal dialog closes. The timer fires inside the dialog's loop.
    Run(c.id);
    timer.stop();
    EXPECT_EQ(mode, c.mode) << c.id;
    EXPECT_EQ(caption, c.caption) << c.id;
    EXPECT_EQ(parent, doc.ControllerView()) << c.id;
    EXPECT_EQ(shown, (std::vector<bool>{false, false, true, false})) << c.id;
    EXPECT_EQ(selection(c.flags), (std::vector<bool>{false, true, false, false})) << c.id;
  }
}

TEST_F(PlayTest, SetReferenceFramesOpensTheirSheetOverTheControllerPane) {
  // Frames 3..8 for channel 0 and 4..9 for channel 1, so the sheet's edits have values to show.
  TReferenceFramesExchange block;
  block.header.op = OPTS_XCHG_WRITE;
  block.startFrame[0] = 3;
  block.stopFrame[0] = 8;
  block.startFrame[1] = 4;
  block.stopFrame[1] = 9;
  pq::SendAppRecord(doc.ControllerView(), pq::WM_APP_OPTS_REFERENCE_FRAMES, 0, block);
  ASSERT_EQ(block.header.answered, 1);

  std::int32_t category = 0, look = -1;
  QObject* owner = nullptr;
  std::vector<std::string> edits;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* sheet = qobject_cast<ZarnOptions::CZarnOptions*>(QApplication::activeModalWidget());
    // The sheet is handled once. category stays nonzero after the first tick.
    if (!sheet || category != 0) return;
    category = sheet->Category();
    look = sheet->Look();
    owner = sheet->OwnerWindow();
    // Only if the active page is the reference frames page are its edits read and the assistant
    // stop changed.
    if (auto* page = dynamic_cast<OptsReferenceFrames::COptsReferenceFrames*>(sheet->ActivePage())) {
      for (int id : {OptsReferenceFrames::IDC_PRIMARY_START, OptsReferenceFrames::IDC_PRIMARY_STOP,
                     OptsReferenceFrames::IDC_ASSISTANT_START, OptsReferenceFrames::IDC_ASSISTANT_STOP})
        edits.push_back(page->Edit(id)->text().toStdString());
      // The new assistant stop, 12, must reach channel 1's reader as its frame limit once the
      // sheet is accepted.
      page->Edit(OptsReferenceFrames::IDC_ASSISTANT_STOP)->setText("12");
    }
    sheet->AcceptSheet();
  });
  timer.start(5);
  Run(shell::ID_SET_REFERENCE_FRAMES);
  timer.stop();
  EXPECT_EQ(category, OPTCAT_REFERENCE_FRAMES);
  EXPECT_EQ(look, ZarnOptions::PropSheetLook_Tabs);
  EXPECT_EQ(owner, doc.ControllerView());
  EXPECT_EQ(edits, (std::vector<std::string>{"3", "8", "4", "9"}));
  EXPECT_EQ(doc.ChannelReader(1).GetFrameLimit(), 12);
  // Channel 0's limit is its unchanged stop frame, 8.
  EXPECT_EQ(doc.ChannelReader(0).GetFrameLimit(), 8);
}

TEST_F(PlayTest, VideoSettingsAreReadAlwaysAndWrittenOnlyWhileStopped) {
  TVideoExchange read;
  read.header.op = OPTS_XCHG_READ;
  // frameRate is preset and comes back untouched. The read fills only period, sync mode and the
  // two info switches.
  read.frameRate = 77;
  pq::SendAppRecord(doc.ControllerView(), pq::WM_APP_OPTS_VIDEO, 0, read);
  ASSERT_EQ(read.header.answered, 1);
  EXPECT_EQ(read.frameRate, 77);  // the page's own
  EXPECT_EQ(read.period, 33);
  EXPECT_EQ(read.syncMode, 1);
  EXPECT_EQ(read.frameInfo, 0);
  EXPECT_EQ(read.fileNameInfo, 0);

  TVideoExchange write;
  write.header.op = OPTS_XCHG_WRITE;
  write.frameRate = 25;
  write.period = 40;
  write.syncMode = 2;
  write.frameInfo = 1;
  pq::SendAppRecord(doc.ControllerView(), pq::WM_APP_OPTS_VIDEO, 0, write);
  ASSERT_EQ(write.header.answered, 1);
  EXPECT_EQ(doc.ch_nDecoderVideoOutPeriod, 40);
  EXPECT_EQ(doc.m_nSyncMode, 2);
  EXPECT_EQ(doc.m_bVideoInfo[0], 1);

  // A period the pacing could not divide by keeps the old one.
  write.header.answered = 0;
  write.period = 0;
  pq::SendAppRecord(doc.ControllerView(), pq::WM_APP_OPTS_VIDEO, 0, write);
  EXPECT_EQ(doc.ch_nDecoderVideoOutPeriod, 40);

  // Once playing, the write goes unanswered and changes nothing, while a read is still answered.
  ASSERT_TRUE(Open(0, Clip("c0.yuv", 400)));
  Run(shell::ID_NAVIGATE_START_PAUSE);
  ASSERT_TRUE(doc.m_Engine.IsRunning());
  write.header.answered = 0;
  write.period = 20;
  pq::SendAppRecord(doc.ControllerView(), pq::WM_APP_OPTS_VIDEO, 0, write);
  EXPECT_EQ(write.header.answered, 0);
  EXPECT_EQ(doc.ch_nDecoderVideoOutPeriod, 40);
  read.header.answered = 0;
  pq::SendAppRecord(doc.ControllerView(), pq::WM_APP_OPTS_VIDEO, 0, read);
  EXPECT_EQ(read.header.answered, 1);
}

// ---------------------------------------------------------------------------
// Walking the media-source list

class WalkTest : public PlayTest {
 protected:
  // A folder of raw YUV clips and unreadable stills, in listing order.
  fs::path Folder(const std::vector<std::string>& names) {
    // All clips go into one folder under the fixture's directory.
    const fs::path folder = dir / "list";
    fs::create_directories(folder);
    for (const std::string& name : names) {
      if (fs::path(name).extension() == ".yuv") {
        // Names ending in .yuv get a two-frame clip. Every other name gets plain text, which fails
        // to open as a picture.
        WriteClip(folder / name, 2);
      } else {
        std::ofstream(folder / name) << "not a picture";
      }
    }
    return folder;
  }
  // The file name of a channel's source, without the folder.
  std::string Channel(int ch) { return fs::path(doc.m_Source[ch].sPath).filename().string(); }
};

// From b, Next gives c and then wraps to a; Previous from a wraps to c; First and Last give a and
// c.
TEST_F(WalkTest, NextGoesRoundTheFolderAndASingleFileStays) {
  const fs::path folder = Folder({"a.yuv", "b.yuv", "c.yuv"});
  ASSERT_TRUE(Open(0, folder / "b.yuv"));
  Run(shell::ID_NAVIGATE_NEXT);
  EXPECT_EQ(Channel(0), "c.yuv");
  Run(shell::ID_NAVIGATE_NEXT);
  EXPECT_EQ(Channel(0), "a.yuv");
  Run(shell::ID_NAVIGATE_PREVIOUS);
  EXPECT_EQ(Channel(0), "c.yuv");
  Run(shell::ID_NAVIGATE_FIRST);
  EXPECT_EQ(Channel(0), "a.yuv");
  Run(shell::ID_NAVIGATE_LAST);
  EXPECT_EQ(Channel(0), "c.yuv");

  // A folder with a single clip: Next stays on it and shows no message.
  const fs::path single = dir / "single";
  fs::create_directories(single);
  WriteClip(single / "only.yuv", 2);
  ASSERT_TRUE(Open(0, single / "only.yuv"));
  Run(shell::ID_NAVIGATE_NEXT);
  EXPECT_EQ(Channel(0), "only.yuv");
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(WalkTest, AFileThatCannotBeOpenedAsksToSkipIt) {
  const fs::path folder = Folder({"a.yuv", "b.png", "c.yuv"});
  ASSERT_TRUE(Open(0, folder / "a.yuv"));
  {
    TPromptAnswers answers({TPromptAnswers::TAnswer{MessageBoxDlg::IDSKIP}});
    Run(shell::ID_NAVIGATE_NEXT);
    // Exactly one prompt, for b.png, whose text names the file and whose caption is the list's.
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_EQ(answers.texts[0], "Can not open file\n\n" + (folder / "b.png").string() +
                                    "\n\nSkip inaccessible file(s) and continue a search?");
    EXPECT_EQ(answers.captions[0], "Media source list");
  }
  EXPECT_EQ(Channel(0), "c.yuv");
  // A plain Skip does not store the choice in the option flags.
  EXPECT_EQ(app.cfg.optionFlags, 0u);

  // Cancel ends the walk where it was.
  Run(shell::ID_NAVIGATE_FIRST);
  ASSERT_EQ(Channel(0), "a.yuv");
  {
    TPromptAnswers answers({TPromptAnswers::TAnswer{MessageBoxDlg::IDCANCEL}});
    // Called directly so its result can be checked. Cancel makes it return false and leaves
    // channel 0 where it was.
    EXPECT_FALSE(doc.NavigateSourceList(4));
    EXPECT_EQ(answers.texts.size(), 1u);
  }
  EXPECT_EQ(Channel(0), "a.yuv");
}

TEST_F(WalkTest, AWalkEndsByUpdatingTheExplorerAndACancelledOneDoesNot) {
  // Records the notices sent to the main window while it lives.
  doc_test::TRecordingMainWindow main;
  const fs::path folder = Folder({"a.yuv", "b.png", "c.yuv"});
  ASSERT_TRUE(Open(0, folder / "a.yuv"));
  // The explorer update notice the walk must send last when it ends on a file.
  const std::pair<int, int> update{pq::FRAME_NOTIFY_EXPLORER, pq::FRAME_REQ_EXPLORER_UPDATE_DOC};
  main.notices.clear();
  {
    TPromptAnswers answers({TPromptAnswers::TAnswer{MessageBoxDlg::IDSKIP}});
    Run(shell::ID_NAVIGATE_NEXT);
  }
  ASSERT_EQ(Channel(0), "c.yuv");
  ASSERT_FALSE(main.notices.empty());
  EXPECT_EQ(main.notices.back(), update);

  Run(shell::ID_NAVIGATE_FIRST);
  ASSERT_EQ(Channel(0), "a.yuv");
  main.notices.clear();
  {
    TPromptAnswers answers({TPromptAnswers::TAnswer{MessageBoxDlg::IDCANCEL}});
    Run(shell::ID_NAVIGATE_NEXT);
  }
  // A walk ended by Cancel sends no explorer update at all.
  EXPECT_EQ(std::count(main.notices.begin(), main.notices.end(), update), 0);
}

TEST_F(WalkTest, SkipAllAsksOnceAndFirstMovesOnToTheNextReadableFile) {
  // From d, First reaches a.png. Skip All passes a.png and b.png with one prompt and stops at
  // c.yuv.
  const fs::path folder = Folder({"a.png", "b.png", "c.yuv", "d.yuv"});
  ASSERT_TRUE(Open(0, folder / "d.yuv"));
  {
    TPromptAnswers answers({TPromptAnswers::TAnswer{MessageBoxDlg::IDSKIPALL}});
    Run(shell::ID_NAVIGATE_FIRST);
    EXPECT_EQ(answers.texts.size(), 1u);
  }
  EXPECT_EQ(Channel(0), "c.yuv");
  // Skip All is not stored in the option flags either.
  EXPECT_EQ(app.cfg.optionFlags, 0u);
}

// Last reaches d.png. Skipping it moves back to c.yuv, the last readable file.
TEST_F(WalkTest, LastWithAnUnreadableLastFileMovesBackToTheLastReadableOne) {
  const fs::path folder = Folder({"a.yuv", "b.yuv", "c.yuv", "d.png"});
  ASSERT_TRUE(Open(0, folder / "a.yuv"));
  {
    TPromptAnswers answers({TPromptAnswers::TAnswer{MessageBoxDlg::IDSKIP}});
    Run(shell::ID_NAVIGATE_LAST);
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_NE(answers.texts[0].find((folder / "d.png").string()), std::string::npos);
  }
  EXPECT_EQ(Channel(0), "c.yuv");
}

TEST_F(WalkTest, NamesThatDifferOnlyInCaseAreDifferentFiles) {
  // A.yuv and a.yuv are two entries, so Next alternates between them.
  const fs::path folder = Folder({"A.yuv", "a.yuv"});
  ASSERT_TRUE(Open(0, folder / "A.yuv"));
  Run(shell::ID_NAVIGATE_NEXT);
  EXPECT_EQ(Channel(0), "a.yuv");
  Run(shell::ID_NAVIGATE_NEXT);
  EXPECT_EQ(Channel(0), "A.yuv");
}

TEST_F(WalkTest, RememberedSkipsAreStoredAndThenSkipWithoutAsking) {
  const fs::path folder = Folder({"a.yuv", "b.png", "c.png", "d.yuv"});
  ASSERT_TRUE(Open(0, folder / "a.yuv"));
  {
    // Skip with remember ticked stores bit 1 in the option flags. Both b.png and c.png are then
    // skipped on one prompt.
    TPromptAnswers answers({TPromptAnswers::TAnswer{MessageBoxDlg::IDSKIP, true}});
    Run(shell::ID_NAVIGATE_NEXT);
    EXPECT_EQ(answers.texts.size(), 1u);
  }
  EXPECT_EQ(Channel(0), "d.yuv");
  EXPECT_EQ(app.cfg.optionFlags & 1u, 1u);
  {
    // With no answers any prompt would be cancelled and recorded. An empty list shows Previous
    // skipped c.png and b.png without asking.
    TPromptAnswers answers{};
    Run(shell::ID_NAVIGATE_PREVIOUS);
    EXPECT_TRUE(answers.texts.empty());
  }
  EXPECT_EQ(Channel(0), "a.yuv");
}

TEST_F(WalkTest, AFolderWhoseFilesAllFailEndsTheWalk) {
  const fs::path folder = Folder({"a.yuv", "b.png", "c.png"});
  ASSERT_TRUE(Open(0, folder / "a.yuv"));
  // With a.yuv deleted, nothing in the folder can be opened, though channel 0 still names a.yuv.
  fs::remove(folder / "a.yuv");

  // Asked about each file: b.png and c.png once each. A walk that went round
  // again would ask on; the answers run out after six and cancel it.
  {
    TPromptAnswers answers(
        {TPromptAnswers::TAnswer{MessageBoxDlg::IDSKIP}, TPromptAnswers::TAnswer{MessageBoxDlg::IDSKIP},
         TPromptAnswers::TAnswer{MessageBoxDlg::IDSKIP}, TPromptAnswers::TAnswer{MessageBoxDlg::IDSKIP},
         TPromptAnswers::TAnswer{MessageBoxDlg::IDSKIP}, TPromptAnswers::TAnswer{MessageBoxDlg::IDSKIP}});
    // The walk returns true even though no file opened, and channel 0 keeps a.yuv.
    EXPECT_TRUE(doc.NavigateSourceList(4));
    EXPECT_EQ(answers.texts.size(), 2u);
  }
  EXPECT_EQ(Channel(0), "a.yuv");

  // Skipped without asking there is nothing to count: a walk still going
  // after five seconds finds b.png readable and ends there, which a walk that
  // ended by itself never sees.
  app.cfg.optionFlags = 1;
  const fs::path readable = dir / "readable.png";
  // A readable PNG is written outside the folder, ready to be moved in under the name b.png.
  ASSERT_TRUE(
      open_test::ToImage(open_test::Pattern(4, 4)).save(QString::fromStdString(readable.string()), "PNG"));
  std::mutex mutex;
  std::condition_variable ended;
  bool walking = true;
  // Waits up to five seconds for the walk to end. If it is still going, the thread moves the
  // readable PNG in as b.png, so a walk going round would stop there.
  std::thread rescue([&] {
    std::unique_lock lock(mutex);
    if (!ended.wait_for(lock, std::chrono::seconds(5), [&] { return !walking; })) {
      std::error_code ec;
      // The error_code overload keeps a failed rename from throwing on the helper thread.
      fs::rename(readable, folder / "b.png", ec);
    }
  });
  TPromptAnswers none{};
  const bool walked = doc.NavigateSourceList(4);
  {
    std::lock_guard lock(mutex);
    // walking is set under the mutex, so the waiting thread's predicate sees the change before
    // notify wakes it.
    walking = false;
  }
  ended.notify_all();
  rescue.join();
  EXPECT_TRUE(walked);
  EXPECT_TRUE(none.texts.empty());
  // Channel 0 still on a.yuv means the walk ended by itself before any rename.
  EXPECT_EQ(Channel(0), "a.yuv") << "the walk went round the folder until a file became readable";
}

TEST_F(WalkTest, OnlyWalkingFileChannelsMove) {
  const fs::path folder = Folder({"a.yuv", "b.yuv"});
  // Channels 0–2 all open a.yuv and all walk. Channel 2's category is then changed to device, so
  // only channels 0 and 1 move on Next.
  for (int ch = 0; ch < 3; ++ch) ASSERT_TRUE(Open(ch, folder / "a.yuv"));
  Select(NAVIGATE_MODE_SOURCE_LIST, {0, 1, 2});
  doc.m_Source[2].eSourceCategory = SOURCE_CAT_DEVICE;  // as a device would be
  Run(shell::ID_NAVIGATE_NEXT);
  EXPECT_EQ(Channel(0), "b.yuv");
  EXPECT_EQ(Channel(1), "b.yuv");
  EXPECT_EQ(Channel(2), "a.yuv");
  // Now only channel 1 walks. Channel 0 stays on b.yuv while channel 1 wraps to a.yuv.
  Select(NAVIGATE_MODE_SOURCE_LIST, {1});
  Run(shell::ID_NAVIGATE_NEXT);
  EXPECT_EQ(Channel(0), "b.yuv");
  EXPECT_EQ(Channel(1), "a.yuv");
}
