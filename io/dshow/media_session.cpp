/*
 * Chooses how media sessions are made at run time: an atomically stored factory pointer, plus a
 * fallback session that fails every request. MakeMediaSession calls the installed factory and uses
 * the fallback when none is installed or the factory returns null.
 */
#include "io/dshow/media_session.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

using namespace ZarnTypes;

namespace DShowMgr {

namespace {

// Null until SetMediaSessionFactory stores one; being atomic, installing and making may run on
// different threads.
std::atomic<TMediaSessionFactory> g_pFactory{nullptr};

class CUnavailableSession final : public IMediaSession {
 public:
  bool Run(TMediaRequest* pRequest) override {
    // The exchange both marks the session busy and detects an overlapping Run, which gets the busy
    // code and leaves the flags alone.
    if (m_bBusy.exchange(true)) {
      if (pRequest) pRequest->eError = MEDIA_ERR_DSHOW_BUSY;
      return false;
    }
    if (pRequest) {
      if (TSourceParams* pParams = SourceParamsOf(*pRequest)) {
        // Enumeration requests leave the owner's flags untouched; any other purpose gets them
        // raised, so the owner sees the session as ended.
        if (pRequest->ePurpose != SRC_ENUM_DEVICES && pRequest->ePurpose != SRC_ENUM_WM_PROFILES) {
          if (pParams->pStopFlag) pParams->pStopFlag->store(true);
          if (pParams->pEndFlag) pParams->pEndFlag->store(true);
        }
      }
      pRequest->bSuccess = false;
      pRequest->eError = MEDIA_ERR_DSHOW_SESSION;
    }
    m_bBusy = false;
    return false;
  }
  bool IsBusy() const override { return m_bBusy.load(); }
  int Play() override { return 0; }
  int Stop() override { return 0; }
  int Pause() override { return 0; }
  TGraphState GetState() const override { return GRAPH_NONE; }
  bool GetPosition(TMediaPosition*) override { return false; }
  bool GetPositionAndDuration(TMediaProgress*) override { return false; }
  bool SeekToFraction(std::int32_t, std::int32_t) override { return false; }
  bool SetVolume(std::int32_t, std::int32_t) override { return false; }
  bool EnableSound(bool) override { return false; }
  double AppliedGain() const override { return -1.0; }

 private:
  std::atomic<bool> m_bBusy{false};
};

}  // namespace

std::int64_t GrabResultFrameIndex(const ZarnTypes::TMediaResults* pResults) {
  if (!pResults) return -1;
  const double index = ZarnTypes::GrabResultsOf(*pResults).dFrameIndex;
  // NaN, negatives and values above INT32_MAX give -1; otherwise the index is truncated, so 12.7
  // gives 12.
  if (!std::isfinite(index) || index < 0.0 || index > static_cast<double>(INT32_MAX)) return -1;
  return static_cast<std::int64_t>(index);
}

void SetMediaSessionFactory(TMediaSessionFactory pFactory) { g_pFactory.store(pFactory); }

std::unique_ptr<IMediaSession> MakeMediaSession() {
  const TMediaSessionFactory pFactory = g_pFactory.load();
  if (pFactory) {
    // A factory that returns null also falls through to the failing session.
    if (std::unique_ptr<IMediaSession> session = pFactory()) return session;
  }
  return MakeUnavailableSession();
}

std::unique_ptr<IMediaSession> MakeUnavailableSession() { return std::make_unique<CUnavailableSession>(); }

}  // namespace DShowMgr
