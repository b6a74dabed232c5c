#pragma once
// What a capture session records inside its graph, by the device's kind
// and the channel's work mode: the streams, the container and the Windows
// Media profile. Framework-free.
//
//   kind        preview  AVI type 1        AVI type 2         WMV (ASF)        WMA (ASF)
//   audio       yes      PCM               refused            refused          WMA, whole session
//   DV          yes      as type 2 (told)  DV video + PCM     WMV + WMA        refused
//   webcam      yes      raw (+ PCM)       raw (+ PCM)        WMV (+ WMA)      refused
//   TV tuner    yes      raw               raw                WMV              refused
//
// "(+ ...)" is the sound of the audio device another channel opened along
// with a webcam. A DV camcorder's interleaved stream cannot be written as a
// type 1 AVI file by this platform's muxers: such a channel records type 2
// (DV video and PCM sound in their own streams) and the user is told. A
// Windows Media profile keeps only the streams the device feeds; one with
// no stream of the device's main kind records nothing.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace DVGraph {

struct TCaptureRecordPlan {
  bool bRecords = false;           // a recording branch is built
  bool bAlwaysOn = false;          // audio into ASF: the whole session, never switched
  bool bVideo = false;             // raw or Windows Media video is recorded
  bool bDvVideo = false;           // DV video as the camcorder recorded it (AVI type 2)
  bool bAudio = false;             // sound is recorded
  bool bWindowsMedia = false;      // ASF, else AVI
  bool bDvTypeReplaced = false;    // AVI type 1 asked of a DV camcorder: type 2 is written
  std::int32_t nAudioBitRate = 0;  // Windows Media audio, bits per second
  std::string profileName;         // the Windows Media profile used; empty for AVI
  std::string note;                // why nothing is recorded although the mode records
};

// The channel's recording settings a channel reader hands its capture
// session (TSourceParams::pRecordingBlock).
struct TCaptureRecordingBlock {
  std::array<std::uint8_t, 16> wmProfileId{};  // the Windows Media profile; all zero: none chosen
  // The document's recording switch of the channel (null: none): a start
  // nobody waits for (one held for the session's start, or the switch the
  // session started with) that fails, or that a session which cannot start
  // at all never makes, takes the channel out of the recording here before
  // the reason is told.
  std::atomic<bool>* pChannelSwitch = nullptr;
};

// The profile id the Windows Media modes use when the channel names none:
// the video default for the video modes, the audio default for audio into
// ASF (16 bytes, as a GUID is stored).
extern const std::array<std::uint8_t, 16> kDefaultVideoProfileId;
extern const std::array<std::uint8_t, 16> kDefaultAudioProfileId;

// The plan of a session: false (nothing built) for a kind and mode that
// cannot go together. pProfileId: the channel's Windows Media profile id
// (null or all zero: the default).
bool PlanCaptureRecording(std::int32_t nKind, std::int32_t nWorkMode, bool bAudioCompanion,
                          const std::uint8_t* pProfileId, TCaptureRecordPlan* pPlan);

// The message that tells the user a DV camcorder's type 1 recording is
// written as type 2 (channel index 0..3, shown as 1..4).
std::string DvTypeReplacedText(std::int32_t nChannel);

}  // namespace DVGraph
