#pragma once
// A stand-in for a media-graph session: tests derive from it and give Run;
// every other operation does nothing and reports no position, volume or
// state.

#include "io/dshow/media_session.h"

namespace tovrin_test {

class CStandInMediaSession : public DShowMgr::IMediaSession {
 public:
  bool IsBusy() const override { return false; }
  int Play() override { return 0; }
  int Stop() override { return 0; }
  int Pause() override { return 0; }
  DShowMgr::TGraphState GetState() const override { return DShowMgr::GRAPH_NONE; }
  bool GetPosition(DShowMgr::TMediaPosition*) override { return false; }
  bool GetPositionAndDuration(DShowMgr::TMediaProgress*) override { return false; }
  bool SeekToFraction(std::int32_t, std::int32_t) override { return false; }
  bool SetVolume(std::int32_t, std::int32_t) override { return false; }
  bool EnableSound(bool) override { return false; }
  double AppliedGain() const override { return -1.0; }
};

}  // namespace tovrin_test
