#pragma once
// The sound output of every graph that plays sound (media files, addresses,
// DVD titles, capture devices with sound), and the watch that keeps it
// going.
//
// The output: TOVRIN_AUDIO_SINK names it when set. Otherwise, by how the
// graph seeks, as measured with PipeWire 0.3.65 and its PulseAudio server:
// - a graph sought while it plays (the DVD element seeks itself; capture
//   graphs do not seek) gets PipeWire's own sink where a PipeWire server
//   plays sound: the PulseAudio sink stalls after such seeks (its clock
//   jumps by about 30.7 million seconds when it uncorks, then stands still,
//   and both the picture and the sound sink wait on it for ever);
// - a graph paused for each seek (media files) gets the platform's choice
//   (autoaudiosink: the PulseAudio sink, ALSA, ...): PipeWire's own sink
//   never prerolls again after a seek made while paused (the graph stays
//   on its way to PLAYING, and nothing takes it up again). Its output
//   starts a new stream at each seek (READY and back before the flush),
//   which the PulseAudio sink needs: a stream of its that was flushed and
//   taken up again stops taking sound after a few seeks, or its clock
//   jumps and holds the pictures or runs them off to the end.
// Elsewhere the platform's choice.
//
// Whatever the output, a graph that plays sound answers a lost clock by
// going to PAUSED and back to PLAYING (a new clock is chosen then), and
// watches its sound while it plays: a sound output that takes nothing for a
// while, or a clock that jumps, is taken up again (the output to READY and
// back, then a flushing seek to where the graph stands). A stall that this
// does not repair within CPlaybackWatch::kReportAfter is reported.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _GstElement;
struct _GstMessage;

namespace DShowMgr {

// How a graph seeks.
enum TSoundSeeks {
  SOUND_SEEKS_PAUSED = 0,   // paused for each seek (media files, addresses)
  SOUND_SEEKS_RUNNING = 1,  // while it plays (DVD titles), or never (capture devices)
};
// The factory name of the sound output for a graph built now (see above).
std::string ChooseSoundSink(TSoundSeeks eSeeks);
// Makes an output of that factory (a silent one at the stream's pace when
// it cannot be made), synchronised to the clock, named pName (may be null).
_GstElement* MakeSoundSink(const std::string& factory, const char* pName);
// Whether a PipeWire server with a sound output answers now: one that does
// not answer within DeviceProbeBound (about 5 s) counts as none, and is not
// waited for again until it answers (see device_probe.h).
bool PipeWireSoundOutput();

// Tests: called with every sound output MakeSoundSink makes (null: none).
using TSoundSinkObserver = void (*)(_GstElement* pSink);
void SetSoundSinkObserver(TSoundSinkObserver pObserver);

// A pipeline meant to play (its target state PLAYING) is set PAUSED and
// PLAYING again, which picks a new clock; one meant to pause or stop is left.
void ReplayPipelineMeantToPlay(_GstElement* pPipeline);

// A lost clock (GST_MESSAGE_CLOCK_LOST of the pipeline's bus): the pipeline
// goes to PAUSED and back to PLAYING when it is meant to play, which picks a
// new clock. True when the message was one.
bool AnswerClockLost(_GstElement* pPipeline, _GstMessage* pMessage);

// Takes the sound output up again: to READY and back to the state of its
// graph. A pipeline meant to play is then set PAUSED and PLAYING again (the
// output that provided the clock lost it).
void RestartSoundSink(_GstElement* pPipeline, _GstElement* pSink);

// Whether a streaming thread is inside the sound output now (it holds
// the stream lock of the output's pad): an output that stalled holds it,
// one that gets no sound (a slow owner holds the graph back) does not.
bool SoundOutputBusy(_GstElement* pSink);

// The pipeline's clock now, in ns (-1 without one).
std::int64_t PipelineClockTime(_GstElement* pPipeline);

// A sound output that failed while its graph plays (a sound server dropped
// its stream: the output posts an error and refuses sound, and the
// elements that fed it stop with an error of their own): the session goes
// on, and the output is taken up again (READY and back, then a flushing
// seek to where the graph stands, which starts the stopped elements).
class CSoundOutputFailure {
 public:
  // Errors of the elements that fed a failed output come this soon.
  static constexpr std::chrono::seconds kEcho{2};
  // Bus thread: whether an error message is the sound branch's (one of
  // its elements, the output last, or an element inside one), or one that
  // follows it; either is taken here and does not end the session.
  bool TakeError(_GstMessage* pMessage, const std::vector<_GstElement*>& branch);
  // Whether the output waits to be taken up again; Repaired once it was.
  bool Pending() const { return m_bPending.load(); }
  void Repaired() { m_bPending = false; }
  // A new session.
  void Reset();

 private:
  std::atomic<bool> m_bPending{false};
  std::optional<std::chrono::steady_clock::time_point> m_FailedAt;  // bus thread
};

// The watch of a graph's sound while it plays. Framework-free: the graph
// looks (about every 100 ms) and does what the answer says.
class CPlaybackWatch {
 public:
  using TClock = std::chrono::steady_clock;
  // Sound that stopped this long while the graph plays is taken up again.
  static constexpr std::chrono::milliseconds kStallTime{600};
  // A stall not over this long after it began is reported.
  static constexpr std::chrono::milliseconds kReportAfter{2000};
  // At most one repair in this time.
  static constexpr std::chrono::milliseconds kRepairGap{700};
  // A graph on its way to PLAYING this long (a seek's landing included)
  // has stalled too.
  static constexpr std::chrono::milliseconds kSettleLimit{2000};
  // A clock that ran this much further than the time that passed jumped.
  static constexpr std::int64_t kClockJumpNs = 5'000'000'000;

  struct TLook {
    bool bPlaying = false;     // meant to play (not paused, stopped, at the end or in a still)
    bool bSettling = false;    // a seek or flush under way: no judgement, nothing forgotten
    std::uint64_t nSound = 0;  // sound buffers the output took so far
    std::int64_t nClock = -1;  // the pipeline's clock, ns (-1: none)
    bool bOutputBusy = true;   // a thread is inside the output (SoundOutputBusy): only then it stalled
  };
  enum TStep {
    WATCH_NOTHING = 0,
    WATCH_REPAIR = 1,  // take the sound output up again
  };
  TStep Look(const TLook& look, TClock::time_point now);
  // The sound has not come for kReportAfter while the graph played, and
  // repairs did not bring it back.
  bool Stalled() const { return m_bStalled; }
  std::uint32_t Repairs() const { return m_nRepairs; }

 private:
  bool m_bWatching = false;
  std::uint64_t m_nSound = 0;
  std::int64_t m_nClock = -1;
  TClock::time_point m_LastLook{};
  TClock::time_point m_SoundSeen{};
  bool m_bSettling = false;
  TClock::time_point m_SettlingSince{};
  TClock::time_point m_LastRepair{};
  bool m_bRepairing = false;          // repairs were made since the sound last came
  TClock::time_point m_StallSince{};  // the sound's last coming before the first of them
  bool m_bStalled = false;
  std::uint32_t m_nRepairs = 0;
};

// The text of the controller's info line for channels (0-based, ascending)
// whose playing graph stalled: "Channel 2: ..." for one, "Channels 1, 3:
// ..." for several; empty for none.
std::string SoundStallText(const std::vector<int>& channels);

}  // namespace DShowMgr
