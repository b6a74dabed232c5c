#pragma once
// Keeps the DVD element's audio selector on the stream the user chose.
//
// The DVD element picks an audio stream by sending a "select-pad" event
// down the chosen stream's own branch, in line with its data; each stream
// reaches the selector through its own queue of the element's multiqueue.
// The navigator's own choice (made again at every seek and cell) and the
// user's (a key press just after) therefore can reach the selector in
// either order, and when the navigator's comes last the disc's stream plays
// on: the DVD element believes the chosen one is on and ignores every
// further key press for it.
//
// While a stream is held, the DVD element's own choices of a stream are
// rewritten to the held one where they reach the demultiplexer, which then
// sends the one selection down the held stream's branch, in line with its
// data; a choice of the user is handed to the demultiplexer the same way,
// between the data it has and the data to come. A selection of another
// stream that still reaches the selector (one sent before the hold) is
// dropped there. Which substream
// the held (logical) stream is, and whether the part of the disc being read
// has it at all (a menu has its own streams, never held), follows the
// stream layout the DVD element announces to its demultiplexer.

#include <cstdint>
#include <memory>
#include <string>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

namespace DShowMgr {

class CDvdAudioHold {
 public:
  CDvdAudioHold();
  ~CDvdAudioHold();
  CDvdAudioHold(const CDvdAudioHold&) = delete;
  CDvdAudioHold& operator=(const CDvdAudioHold&) = delete;

  // Watches the DVD element's demultiplexer (its stream layout) and audio
  // selector (the selections reaching its inputs, those there now and those
  // to come). False when they are not those elements or already watched.
  bool Attach(GstElement* pDemultiplexer, GstElement* pSelector);
  bool Attached() const;
  // Holds the logical audio stream (0..7) from now on; a negative value
  // lets the DVD element choose again.
  void Hold(std::int32_t nStream);
  std::int32_t Held() const;
  // The substream of the held stream in the part of the disc being read;
  // -1 when nothing is held or that part has no such stream.
  std::int32_t HeldSubstream() const;
  // Hands the held stream's selection to the demultiplexer in front of its
  // next data (never waiting for the streaming thread); false when nothing
  // is held or the part of the disc being read has no such stream.
  bool Apply();
  // How many of the DVD element's own choices were rewritten so far.
  std::uint32_t Rewritten() const;
  // For the log of sound that stopped: the selector's active input, the
  // buffers of each audio substream out of the demultiplexer, into the
  // selector and out of it (with the running time of the newest), and the
  // last selections, stream layouts and flushes, with their times.
  std::string Describe() const;
  // The sound came: the counts of Describe's "since" start again.
  void MarkSoundCame();

  // The audio substream that reaches an input pad of the selector (through
  // any queues between), from the demultiplexer's pad name ("audio_81" is
  // substream 1); -1 when it is no audio stream of the DVD.
  static std::int32_t SubstreamOfInput(GstPad* pInput);

  struct TState;

 private:
  std::shared_ptr<TState> m_pState;
};

// Shows the subpicture stream the user chose, or hides subpictures.
//
// The DVD element shows only the subpictures the navigator's own state
// asks for (on most discs none but the forced ones) and offers no way to
// change that state. It announces its choice to its demultiplexer with a
// "dvd-set-subpicture-track" event (stream and forced-only flag), sent
// again at every branch, seek and cell; the demultiplexer switches its
// subpicture selector and passes the flag on to the overlay. While a choice
// is held, that event is rewritten where it reaches the demultiplexer: its
// stream becomes the held one (where the part of the disc being read has
// it, after the stream layout the DVD element announces) and forced-only
// the opposite of "shown". A choice of the user is handed to the
// demultiplexer the same way, in line with its data. Each stream reaches the
// subpicture selector through a queue of its own, so a selection the DVD
// element sent before the choice can reach the selector after the chosen
// one's: while a choice is held, a selection of another substream than the
// one in force is dropped there.
class CDvdSubpictureHold {
 public:
  CDvdSubpictureHold();
  ~CDvdSubpictureHold();
  CDvdSubpictureHold(const CDvdSubpictureHold&) = delete;
  CDvdSubpictureHold& operator=(const CDvdSubpictureHold&) = delete;

  // Watches the DVD element's demultiplexer, and where given its subpicture
  // selector (the selections reaching it) and (for the log) the overlay's
  // inputs; false when it is not one or one is watched already.
  bool Attach(GstElement* pDemultiplexer, GstElement* pSelector = nullptr, GstElement* pOverlay = nullptr);
  bool Attached() const;
  // Holds the logical stream (0..31; -1 keeps the stream the disc chose)
  // and whether subpictures are shown, from now on.
  void Hold(std::int32_t nStream, bool bShown);
  // Lets the DVD element choose again.
  void Release();
  bool Held() const;
  // Hands the held choice to the demultiplexer in front of its next data
  // (never waiting for the streaming thread); false when nothing is held or
  // there is no stream to show yet (the held one is not in the part of the
  // disc being read and the DVD element has not chosen one).
  bool Apply();
  // The logical stream and display state in force (after any rewriting);
  // -1 and false before the DVD element chose.
  std::int32_t Current() const;
  bool Shown() const;
  // Whether the part of the disc being read has logical stream n.
  bool HasStream(std::int32_t nStream) const;
  // For the log of a choice that did not show: the held and the applied
  // choice, the stream layout, the selector's active input, and the last
  // choices, selections, flushes and display states at the demultiplexer,
  // the selector and the overlay, with their times.
  std::string Describe() const;

  // The subpicture substream (0..31) that reaches an input pad of the
  // selector (through any queues between), from the demultiplexer's pad
  // name ("subpicture_21" is substream 1); -1 when it is none.
  static std::int32_t SubstreamOfInput(GstPad* pInput);

  struct TState;

 private:
  std::shared_ptr<TState> m_pState;
};

}  // namespace DShowMgr
