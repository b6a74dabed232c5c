#pragma once
// The document's DVD control part: which channels play a DVD now, the
// requests of the DVD sessions and of the document's DVD commands (the
// video window, the video rectangle and commands 3..26), which commands the
// discs allow, the pane input that goes to the DVD on show, the block of
// the DVD pages, the DVD navigation channels, and the pane places the DVD
// sessions ask for from their reader threads. It reaches its document only
// through IDvdContext; the document's DVD command handlers forward here.
//
// Threads: everything here runs on the UI thread, except OnDvdRequest for
// the video window (command 1) and AnswerVideoWindow, which a DVD session
// calls from its channel's reader thread: they read only the pane places
// the UI thread published (m_DvdPanes, under m_DvdPaneLock).

#include <cstdint>
#include <mutex>
#include <string>

#include "document/doc_channels.h"

namespace DShowMgr {
class IDvdControl;
}
namespace ZarnTypes {
struct TDvdExchange;
struct TDvdRequest;
struct TMediaSource;
}  // namespace ZarnTypes

namespace ZarnDoc {

// What the DVD control part needs of its document (channel 0..3 and pane
// 0..3, checked by the caller).
class IDvdContext {
 public:
  virtual ~IDvdContext() = default;
  // The channel's source record: whether it is open, its device category
  // (UI thread).
  virtual const ZarnTypes::TMediaSource& Source(int channel) const = 0;
  // The engine plays (any thread).
  virtual bool EngineRunning() const = 0;
  // The DVD facet of the channel reader's session: null while no DVD
  // session runs there (UI thread).
  virtual DShowMgr::IDvdControl* DvdSession(int channel) const = 0;
  // The channel a pane shows (UI thread).
  virtual std::int32_t PaneChannel(int pane) const = 0;
  // The pane's window and its client size; false while the pane has no
  // view (UI thread).
  virtual bool PaneClient(int pane, void** window, std::int32_t* width, std::int32_t* height) const = 0;
  // The caller runs on the document's (UI) thread (any thread).
  virtual bool OnUiThread() const = 0;
};

class CDocDvd {
 public:
  // `context` outlives the part.
  explicit CDocDvd(IDvdContext& context) : m_Context(context) {}
  CDocDvd(const CDocDvd&) = delete;
  CDocDvd& operator=(const CDocDvd&) = delete;

  // The channels that take DVD navigation (UI thread): the DVD commands go
  // to the first of them (channel 0 when none does). Set in the Channel
  // Selector, shown on the DVD toolbar; the primary channel by default.
  bool m_bDvdNavigate[ZarnTypes::kChannelCount] = {true, false, false, false};

  // A playing DVD channel: open with device category 6 while the engine
  // plays and its DVD session runs.
  bool IsPlayingDvdChannel(int channel) const;
  // Some channel is a playing DVD channel.
  bool HasPlayingDvdChannel() const;
  // Whether some playing DVD channel allows the command (codes 33..49).
  bool IsDvdCommandAllowed(std::int32_t code) const;

  // The entry of every DVD request of channel 0..3 (others are ignored):
  // command 1 answers the pane that shows the channel (ok stays clear when
  // none does; any thread); commands 2..26 go to the channel's playing DVD.
  void OnDvdRequest(int channel, ZarnTypes::TDvdRequest& request);
  // A DVD command to the first channel that takes DVD navigation (channel 0
  // when none does), when that channel plays a DVD; its ok flag.
  bool SendDvdCommand(std::int32_t command);
  // The DVD pages' block (topics 10..13): op 1 reads, op 4 carries out the
  // block's DVD command on its channel (picked when outside 0..3).
  void ExchangeDvdSettings(ZarnTypes::TDvdExchange& block);
  // The attribute text of kind 9 audio, 10 video, 11 subpicture, 12 DVD
  // text, 13 all three of a playing DVD channel: whether one was obtained.
  bool AttributesText(int channel, std::int32_t kind, std::string& text);
  // The channel's DVD writes its current picture as a BMP file at `path`:
  // whether it was written.
  bool SavePicture(int channel, const std::string& path);

  // A pane's input for the DVD of its channel: Enter and the arrows (13,
  // 37..40), and a mouse move or left-button release at a frame pixel.
  bool DvdPaneKey(int channel, std::int32_t key);
  bool DvdPaneMouse(int channel, bool activate, double x, double y);

  // Which pane shows each channel and its client size, as the UI thread
  // last saw them: what a DVD session's video-window request is answered
  // from in its reader thread. Published by the UI thread on every change.
  struct TDvdPanePlaces {
    void* window[ZarnTypes::kChannelCount] = {};
    std::int32_t width[ZarnTypes::kChannelCount] = {};
    std::int32_t height[ZarnTypes::kChannelCount] = {};
  };
  void PublishDvdPanes();
  // A pane's window is gone: no request is answered with it any more (the
  // document publishes the places again once the pane has gone).
  void DropDvdPane(const void* view);
  // Command 1: the pane that shows the channel and its client rectangle;
  // false, with the request unanswered, when no pane shows it (any thread).
  bool AnswerVideoWindow(int channel, ZarnTypes::TDvdRequest& request);

 private:
  IDvdContext& m_Context;
  std::mutex m_DvdPaneLock;
  TDvdPanePlaces m_DvdPanes;  // guarded by m_DvdPaneLock
};

}  // namespace ZarnDoc
