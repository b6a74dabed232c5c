#pragma once
// Keeps the DVD element's audio selector on the stream the user chose.
//
// The DVD element picks an audio stream by sending a "select-pad" event
// down the chosen stream's own branch; each stream reaches the selector
// through its own queue of the element's multiqueue. The navigator's own
// choice (made again at every seek and cell) and the user's (a key press
// just after) therefore can reach the selector in either order, and when
// the navigator's comes last the disc's stream plays on: the DVD element
// believes the chosen one is on and ignores every further key press for it.
//
// While a stream is held, the selector is switched to it directly and every
// selection of another stream is dropped before the selector sees it; when
// the hold is let go (a menu, no stream chosen) the stream the DVD element
// asked for last is put back.

#include <cstdint>
#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

namespace DShowMgr {

class CDvdAudioHold {
 public:
  CDvdAudioHold();
  ~CDvdAudioHold();
  CDvdAudioHold(const CDvdAudioHold&) = delete;
  CDvdAudioHold& operator=(const CDvdAudioHold&) = delete;

  // Watches the selector's input pads, those there now and those to come.
  // False when it is no selector (no "active-pad").
  bool Attach(GstElement* pSelector);
  bool Attached() const;
  // Holds the selector on the audio substream (0..7) from now on; a
  // negative value lets the DVD element choose again. May be called again
  // with the same substream: the selector is switched back if anything
  // moved it in between.
  void Hold(std::int32_t nSubstream);
  std::int32_t Held() const;
  // The substream the DVD element asked for last; -1 before it asked.
  std::int32_t Requested() const;

  // The audio substream that reaches an input pad of the selector (through
  // any queues between), from the demultiplexer's pad name ("audio_81" is
  // substream 1); -1 when it is no audio stream of the DVD.
  static std::int32_t SubstreamOfInput(GstPad* pInput);

  struct TState;

 private:
  std::shared_ptr<TState> m_pState;
};

}  // namespace DShowMgr
