/*
 * Turns a device kind and work mode into a recording plan: which streams a capture session
 * records, whether into AVI or Windows Media, and for Windows Media the profile's name and audio
 * bit rate. PlanCaptureRecording checks the kind first, returns the untouched plan for preview,
 * and for the Windows Media modes looks the profile up through ChooseProfile. It writes pPlan only
 * when it returns true. DvTypeReplacedText builds the message for a DV camcorder whose type 1
 * request is recorded as type 2.
 */
#include "io/dshow/recording/capture_record_plan.h"

#include <algorithm>
#include <cstring>

#include "io/dshow/dshow_util.h"
#include "media/device_kinds.h"

namespace DVGraph {

using namespace ZarnTypes;

// {AA980124-BF10-4E4F-9AFD-4329A7395CFF} and
// {C64CF5DA-DF45-40D3-8027-DE698D68DC66}, in their stored byte order.
const std::array<std::uint8_t, 16> kDefaultVideoProfileId = {0x24, 0x01, 0x98, 0xAA, 0x10, 0xBF, 0x4F, 0x4E,
                                                             0x9A, 0xFD, 0x43, 0x29, 0xA7, 0x39, 0x5C, 0xFF};
const std::array<std::uint8_t, 16> kDefaultAudioProfileId = {0xDA, 0xF5, 0x4C, 0xC6, 0x45, 0xDF, 0xD3, 0x40,
                                                             0x80, 0x27, 0xDE, 0x69, 0x8D, 0x68, 0xDC, 0x66};

namespace {

constexpr std::int32_t kPreview = 1, kAviType1 = 2, kAviType2 = 6, kWmv = 10, kWma = 11;

struct TProfileStreams {
  std::string name;
  bool bVideo = false;
  bool bAudio = false;
  std::int32_t nAudioBitRate = 0;
};

// The channel's profile from the built-in table; the default one (video
// with sound, or sound alone) for an empty id or one the table lacks.
TProfileStreams ChooseProfile(const std::uint8_t* pId, bool bAudioOnly) {
  const auto& table = DShowMgr::WmProfileTable();
  const bool bEmpty = !pId || std::all_of(pId, pId + 16, [](std::uint8_t b) { return b == 0; });
  // The id is compared as 16 raw bytes against each table entry in order, and the first match
  // wins.
  if (!bEmpty) {
    for (const DShowMgr::TWmProfile& profile : table)
      if (std::memcmp(profile.id.data(), pId, 16) == 0)
        return {profile.pName, profile.bVideo, profile.bAudio, profile.nAudioBitRate};
  }
  // Both fallbacks carry 64000 as their audio bit rate, which PlanCaptureRecording keeps only when
  // audio is recorded.
  if (bAudioOnly) return {"Default audio profile", false, true, 64000};
  return {"Default video profile", true, true, 64000};
}

}  // namespace

bool PlanCaptureRecording(std::int32_t nKind, std::int32_t nWorkMode, bool bAudioCompanion,
                          const std::uint8_t* pProfileId, TCaptureRecordPlan* pPlan) {
  if (!pPlan) return false;
  TCaptureRecordPlan plan;
  const bool bKnownKind =
      nKind == SDC_AUDIO_INPUT || nKind == SDC_DVCAM || nKind == SDC_WEBCAM || nKind == SDC_TV_TUNER;
  if (!bKnownKind) return false;
  // Preview is accepted for every known kind and hands back the default-constructed plan without
  // setting any field.
  if (nWorkMode == kPreview) {
    *pPlan = plan;
    return true;
  }
  // What the device feeds.
  const bool bFeedsVideo = nKind != SDC_AUDIO_INPUT;
  const bool bFeedsAudio =
      nKind == SDC_AUDIO_INPUT || nKind == SDC_DVCAM || (nKind == SDC_WEBCAM && bAudioCompanion);
  switch (nWorkMode) {
    case kAviType1:
    case kAviType2:
      // An audio input can record only with kAviType1; asking it for kAviType2 fails the whole
      // plan.
      if (nKind == SDC_AUDIO_INPUT && nWorkMode == kAviType2) return false;
      plan.bRecords = true;
      // A camcorder's picture goes in as DV video, so bVideo stays false for it. For example,
      // SDC_DVCAM with kAviType1 gives bDvVideo, bDvTypeReplaced and bAudio true, and bVideo
      // false.
      plan.bDvVideo = nKind == SDC_DVCAM;
      plan.bDvTypeReplaced = nKind == SDC_DVCAM && nWorkMode == kAviType1;
      plan.bVideo = bFeedsVideo && nKind != SDC_DVCAM;
      plan.bAudio = bFeedsAudio;
      break;
    case kWmv:
    case kWma: {
      // The mode must match the device: SDC_AUDIO_INPUT with kWmv compares true with false and is
      // refused.
      if ((nWorkMode == kWmv) != bFeedsVideo) return false;
      const TProfileStreams profile = ChooseProfile(pProfileId, !bFeedsVideo);
      plan.bRecords = true;
      plan.bWindowsMedia = true;
      plan.bAlwaysOn = nWorkMode == kWma;
      plan.profileName = profile.name;
      plan.bVideo = bFeedsVideo && profile.bVideo;
      plan.bAudio = bFeedsAudio && profile.bAudio;
      plan.nAudioBitRate = plan.bAudio ? profile.nAudioBitRate : 0;
      // A profile without the device's main stream records nothing.
      if (bFeedsVideo ? !plan.bVideo : !plan.bAudio) {
        plan.bRecords = false;
        plan.bVideo = plan.bAudio = false;
        plan.nAudioBitRate = 0;
        plan.note = "The Windows Media profile \"" + profile.name + "\" has no " +
                    (bFeedsVideo ? "video" : "audio") + " stream: nothing is recorded.";
      }
      break;
    }
    default: return false;
  }
  *pPlan = plan;
  return true;
}

std::string DvTypeReplacedText(std::int32_t nChannel) {
  // The channel is counted from zero in the code and from one in the text, so channel 0 reads
  // "Channel 1".
  return "Channel " + std::to_string(nChannel + 1) +
         ": a DV camcorder cannot be recorded into a type 1 AVI file here; it is recorded as a type 2 AVI "
         "file "
         "(DV video and PCM sound in streams of their own).";
}

}  // namespace DVGraph
