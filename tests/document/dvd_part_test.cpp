// The document's DVD control part on a context of the test's own: which
// channel a DVD command goes to, which channels count as playing a DVD,
// what enables a DVD command, the channel the DVD pages are given, and the
// pane places the video-window requests are answered from. The sessions
// are stand-ins that record what reached them.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "document/doc_dvd.h"
#include "io/dshow/media_session.h"
#include "io/media_request.h"
#include "media/media_source.h"
#include "options/opts_dvd_exchange.h"

using namespace ZarnTypes;

namespace {

// A DVD session's control that answers as told and counts what reached it.
class CStandInDvd final : public DShowMgr::IDvdControl {
 public:
  bool DvdRequest(TDvdRequest& request) override {
    commands.push_back(request.nCommand);
    request.bOk = true;
    return true;
  }
  bool IsDvdCommandAllowed(std::int32_t code) const override {
    for (std::int32_t c : allowed)
      if (c == code) return true;
    return false;
  }
  bool DvdKey(std::int32_t key) override {
    keys.push_back(key);
    return true;
  }
  bool DvdMouse(bool, double, double) override {
    ++mouse;
    return true;
  }
  std::vector<std::int32_t> commands;
  std::vector<std::int32_t> keys;
  std::vector<std::int32_t> allowed;
  int mouse = 0;
};

class CTestContext final : public ZarnDoc::IDvdContext {
 public:
  const TMediaSource& Source(int channel) const override { return sources[channel]; }
  bool EngineRunning() const override { return running; }
  DShowMgr::IDvdControl* DvdSession(int channel) const override {
    return hasSession[channel] ? const_cast<CStandInDvd*>(&dvd[channel]) : nullptr;
  }
  std::int32_t PaneChannel(int pane) const override { return paneChannel[pane]; }
  bool PaneClient(int pane, void** window, std::int32_t* width, std::int32_t* height) const override {
    if (!paneWindow[pane]) return false;
    *window = paneWindow[pane];
    *width = 100 + pane;
    *height = 50 + pane;
    return true;
  }
  bool OnUiThread() const override { return std::this_thread::get_id() == uiThread; }

  // Channel `channel` plays a DVD: open with device category 6, its session
  // running.
  void PlayDvd(int channel) {
    sources[channel].bOpen = true;
    sources[channel].nDeviceCategory = 6;
    hasSession[channel] = true;
  }

  std::array<TMediaSource, kChannelCount> sources{};
  bool running = true;
  std::array<bool, kChannelCount> hasSession{};
  std::array<CStandInDvd, kChannelCount> dvd{};
  std::array<std::int32_t, kPaneCount> paneChannel{0, 1, 2, 3};
  std::array<void*, kPaneCount> paneWindow{};
  std::thread::id uiThread = std::this_thread::get_id();
};

// The part over the context with the channels that take DVD navigation and
// those that play a DVD.
void SetUpChannels(ZarnDoc::CDocDvd& dvd, CTestContext& context,
                   const std::array<bool, kChannelCount>& navigate,
                   const std::array<bool, kChannelCount>& playing) {
  for (int ch = 0; ch < kChannelCount; ++ch) {
    dvd.m_bDvdNavigate[ch] = navigate[ch];
    if (playing[ch]) context.PlayDvd(ch);
  }
}

// The channel whose stand-in took the last command (-1: none).
int CommandedChannel(const CTestContext& context) {
  for (int ch = 0; ch < kChannelCount; ++ch)
    if (!context.dvd[ch].commands.empty()) return ch;
  return -1;
}

// Only a channel that is open with device category 6 while the engine plays
// and whose session runs a DVD is a playing DVD channel; nothing reaches the
// session of any other, and a request of a channel outside 0..3 or of a
// command outside 2..26 reaches none.
TEST(DvdPartTest, RequestsReachOnlyAPlayingDvdChannel) {
  const struct {
    const char* what;
    bool open, dvdCategory, running, session, playing;
  } cases[] = {
      {"a playing DVD", true, true, true, true, true},
      {"a closed channel", false, true, true, true, false},
      {"another device", true, false, true, true, false},
      {"the engine stopped", true, true, false, true, false},
      {"no DVD session", true, true, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CTestContext context;
    ZarnDoc::CDocDvd dvd(context);
    context.sources[1].bOpen = c.open;
    context.sources[1].nDeviceCategory = c.dvdCategory ? 6 : 2;
    context.running = c.running;
    context.hasSession[1] = c.session;
    context.dvd[1].allowed = {38};
    EXPECT_EQ(dvd.IsPlayingDvdChannel(1), c.playing);
    EXPECT_EQ(dvd.HasPlayingDvdChannel(), c.playing);
    EXPECT_EQ(dvd.IsDvdCommandAllowed(38), c.playing);
    TDvdRequest request;
    request.nCommand = DVD_CMD_NEXT_CHAPTER;
    dvd.OnDvdRequest(1, request);
    EXPECT_EQ(request.bOk, c.playing);
    EXPECT_EQ(dvd.DvdPaneKey(1, 13), c.playing);
    EXPECT_EQ(dvd.DvdPaneMouse(1, true, 1.0, 2.0), c.playing);
    EXPECT_EQ(context.dvd[1].commands.size(), c.playing ? 1u : 0u);
    EXPECT_EQ(context.dvd[1].keys.size(), c.playing ? 1u : 0u);
    EXPECT_EQ(context.dvd[1].mouse, c.playing ? 1 : 0);
  }
  CTestContext context;
  ZarnDoc::CDocDvd dvd(context);
  for (int ch = 0; ch < kChannelCount; ++ch) context.PlayDvd(ch);
  for (std::int32_t command : {DVD_CMD_VIDEO_WINDOW - 1, DVD_CMD_ALL_TEXTS + 1}) {
    TDvdRequest request;
    request.nCommand = command;
    dvd.OnDvdRequest(0, request);
    EXPECT_FALSE(request.bOk) << command;
  }
  for (int channel : {-1, kChannelCount}) {
    TDvdRequest request;
    request.nCommand = DVD_CMD_NEXT_CHAPTER;
    dvd.OnDvdRequest(channel, request);
    EXPECT_FALSE(request.bOk) << channel;
  }
  EXPECT_EQ(CommandedChannel(context), -1);
}

// A DVD command goes to the first channel that takes DVD navigation
// (channel 0 when none does), and only when that channel plays a DVD; its
// enabling follows the first playing DVD channel that allows it, which need
// not be the same channel.
TEST(DvdPartTest, CommandsGoToTheNavigationChannelAndEnablingFollowsAnyPlayingDvd) {
  const struct {
    const char* what;
    std::array<bool, kChannelCount> navigate;
    std::array<bool, kChannelCount> playing;
    int target;  // -1: nothing is sent
  } cases[] = {
      {"none navigates: channel 1", {false, false, false, false}, {true, false, true, false}, 0},
      {"none navigates, channel 1 plays no DVD",
       {false, false, false, false},
       {false, true, true, false},
       -1},
      {"channel 4 navigates", {false, false, false, true}, {true, false, true, true}, 3},
      {"channels 3 and 4 navigate", {false, false, true, true}, {false, false, true, true}, 2},
      {"the navigating channel plays no DVD", {false, true, false, false}, {true, false, true, false}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CTestContext context;
    ZarnDoc::CDocDvd dvd(context);
    SetUpChannels(dvd, context, c.navigate, c.playing);
    EXPECT_EQ(dvd.SendDvdCommand(DVD_CMD_ROOT_MENU), c.target >= 0);
    EXPECT_EQ(CommandedChannel(context), c.target);
  }
  // Channels 3 and 4 play, only channel 4 navigates and only channel 3's
  // disc allows the next chapter: the command is enabled and goes to 4.
  CTestContext context;
  ZarnDoc::CDocDvd dvd(context);
  context.PlayDvd(2);
  context.PlayDvd(3);
  context.dvd[2].allowed = {34};
  dvd.m_bDvdNavigate[0] = false;
  dvd.m_bDvdNavigate[3] = true;
  EXPECT_TRUE(dvd.IsDvdCommandAllowed(34));
  EXPECT_FALSE(dvd.IsDvdCommandAllowed(33));
  EXPECT_TRUE(dvd.SendDvdCommand(DVD_CMD_NEXT_CHAPTER));
  EXPECT_EQ(CommandedChannel(context), 3);
}

// The DVD pages' block: a read that leaves the channel to the document gets
// the first playing DVD channel that navigates, else the first playing one,
// with every channel's source and whether it plays a DVD; with no DVD
// nothing is answered. A command for a channel the page chose goes there.
TEST(DvdPartTest, PagesGetTheNavigatingElseTheFirstDvdChannel) {
  const struct {
    const char* what;
    std::array<bool, kChannelCount> navigate;
    std::array<bool, kChannelCount> playing;
    std::int32_t chosen;  // DVD_CHANNEL_ANY: none, nothing answered
  } cases[] = {
      {"no DVD", {true, false, false, false}, {false, false, false, false}, DVD_CHANNEL_ANY},
      {"the navigating channel", {false, false, true, false}, {false, true, true, false}, 2},
      {"a navigating channel without a DVD", {true, false, false, false}, {false, true, false, true}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CTestContext context;
    ZarnDoc::CDocDvd dvd(context);
    SetUpChannels(dvd, context, c.navigate, c.playing);
    TDvdExchange block;
    block.header.op = OPTS_DVD_READ;
    block.code = DVD_CMD_ANGLE_LIST;
    dvd.ExchangeDvdSettings(block);
    EXPECT_EQ(block.channel, c.chosen);
    EXPECT_EQ(block.header.answered != 0, c.chosen != DVD_CHANNEL_ANY);
    EXPECT_EQ(CommandedChannel(context), c.chosen);
    if (c.chosen == DVD_CHANNEL_ANY) continue;
    for (int ch = 0; ch < kChannelCount; ++ch) {
      EXPECT_EQ(block.sources[ch], &context.sources[ch]) << ch;
      EXPECT_EQ(block.present[ch] != 0, c.playing[ch]) << ch;
    }
  }
  CTestContext context;
  ZarnDoc::CDocDvd dvd(context);
  context.PlayDvd(0);
  context.PlayDvd(3);
  TDvdExchange block;
  block.header.op = OPTS_DVD_COMMAND;
  block.code = DVD_CMD_SELECT_ANGLE;
  block.channel = 3;
  dvd.ExchangeDvdSettings(block);
  EXPECT_TRUE(block.header.answered);
  EXPECT_EQ(context.dvd[3].commands, std::vector<std::int32_t>{DVD_CMD_SELECT_ANGLE});
  EXPECT_TRUE(context.dvd[0].commands.empty());
}

// The video window: on the UI thread the panes are read as they are now; a
// reader thread gets the places the UI thread published last; a channel
// that no pane shows and a pane that went are not answered.
TEST(DvdPartTest, VideoWindowComesFromThePublishedPanePlaces) {
  CTestContext context;
  ZarnDoc::CDocDvd dvd(context);
  int panes[kPaneCount] = {};
  for (int pane = 0; pane < kPaneCount; ++pane) context.paneWindow[pane] = &panes[pane];
  context.paneChannel = {0, 2, 2, 3};  // no pane shows channel 2 (index 1)
  auto ask = [&dvd](int channel, bool fromReader) {
    TDvdRequest request;
    request.nCommand = DVD_CMD_VIDEO_WINDOW;
    if (fromReader) {
      std::thread reader([&] { dvd.OnDvdRequest(channel, request); });
      reader.join();
    } else {
      dvd.OnDvdRequest(channel, request);
    }
    return request;
  };
  const TDvdRequest first = ask(2, false);
  ASSERT_TRUE(first.bOk);
  EXPECT_EQ(first.pWindow, ZarnTypes::WindowHandleOf(&panes[1]));
  EXPECT_EQ(first.rect.nRight, 101);
  EXPECT_EQ(first.rect.nBottom, 51);
  EXPECT_FALSE(ask(1, false).bOk);
  EXPECT_FALSE(ask(1, true).bOk);
  // Pane 2 shows channel 2 (index 1) from now on: a reader thread sees it
  // only once the UI thread has published it.
  context.paneChannel[1] = 1;
  EXPECT_FALSE(ask(1, true).bOk);
  dvd.PublishDvdPanes();
  const TDvdRequest moved = ask(1, true);
  ASSERT_TRUE(moved.bOk);
  EXPECT_EQ(moved.pWindow, ZarnTypes::WindowHandleOf(&panes[1]));
  // Pane 4 goes: channel 4 is not answered with it any more.
  ASSERT_TRUE(ask(3, true).bOk);
  dvd.DropDvdPane(&panes[3]);
  EXPECT_FALSE(ask(3, true).bOk);
}

}  // namespace
