// The record of the MNG request being served.

#include "io/codecs/mng_session.h"

#include "media/frame_processor.h"

using namespace ZarnTypes;

namespace MngMgr {

// The frame request is allocated before Reset runs, because Reset's ClearFrameRequest writes
// through pFrameRequest.
TMngSession::TMngSession() : pFrameRequest(std::make_unique<TDataFrame>()) { Reset(); }

TMngSession::~TMngSession() = default;

void TMngSession::Reset() {
  pRequest = nullptr;
  params = TMngParams{};
  ClearFrameRequest();
  sender = TMediaSender{};
  info = TMngStreamInfo{};
  nState.store(MNG_STATE_IDLE);
  bStopAsked.store(false);
  error = TMngError{};
}

void TMngSession::Begin(TMediaRequest& request, const TMngParams& block) {
  pRequest = &request;
  params = block;
  // Built from params after block is copied in, so the sender takes this request's values.
  sender = TMediaSender{params.nProcId, params.eSenderKind, params.ePurpose, params.pContext};
}

void TMngSession::ClearFrameRequest() {
  notice = TMediaFrameNotice{};
  *pFrameRequest = TDataFrame{};
  // Runs after the frame request is reassigned, which replaces pData; it then points at the
  // session's own notice.
  pFrameRequest->pData = reinterpret_cast<std::uint8_t*>(&notice);
}

// Either owner flag may be absent; only those given are raised.
void TMngSession::RaiseOwnerFlags() {
  if (params.pStopFlag) params.pStopFlag->store(true);
  if (params.pEndFlag) params.pEndFlag->store(true);
}

// False when the request gave no stop flag.
bool TMngSession::StopRaised() const { return params.pStopFlag && params.pStopFlag->load(); }

}  // namespace MngMgr
