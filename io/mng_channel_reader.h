#pragma once
// The MNG path of a channel reader: MNG and JNG animations, played at their
// own timing by the reader's MNG player, which delivers the frames through
// the engine's owner callback. It pauses, resumes, stops, seeks (by frame
// when the header counts frames, else by byte) and tells its position; it
// has no sound.
//
// Threads:
//   - Run, on the channel's reader thread, builds the player's request on
//     its own stack and runs the player there; the player reads the
//     channel's stop, end and pause flags and its seek request through
//     pointers into the channel's state while it plays;
//   - the controls (UI thread, the engine's session thread) go to the
//     player, which takes its own locks;
//   - the frame buffer of the request belongs to the reader thread.

#include <cstdint>

#include "io/channel_reader.h"
#include "io/codecs/mng_mgr.h"

namespace ReadStream {

class CMngChannelReader final : public IPathReader {
 public:
  explicit CMngChannelReader(TChannelState& state);
  ~CMngChannelReader() override;
  CMngChannelReader(const CMngChannelReader&) = delete;
  CMngChannelReader& operator=(const CMngChannelReader&) = delete;

  // The reader's MNG player (state, position; for the document and tests).
  MngMgr::CMngMgr& Player() { return m_Mng; }

  // Reader thread: plays the animation; the seek fraction reads 0 of 1
  // afterwards.
  bool Run() override;

  void Pause() override;
  void Resume() override;
  void Stop() override;
  // Frames, or bytes when the header counts no frames; a player without a
  // header leaves the record as it is.
  bool GetPositionAndDuration(DShowMgr::TMediaProgress* pProgress) override;
  // The animation's time of the frame shown (0 before one).
  std::int64_t GetPositionMs() override;
  // Stream time 0.
  bool GetPosition(DShowMgr::TMediaPosition* pPosition) override;
  bool Seek(std::int32_t nNumerator, std::int32_t nDenominator) override;

 private:
  TChannelState& m_State;

  // Reader thread: the frame buffer of the player's request.
  ZarnTypes::TFrameBuffer m_FrameBuffer{};

  // Run on the reader thread; paused, resumed, stopped, sought and asked for
  // its position from any thread (its own locks).
  MngMgr::CMngMgr m_Mng;
};

}  // namespace ReadStream
