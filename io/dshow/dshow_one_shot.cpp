// The one-shot sessions (device and profile lists, device detection): each
// runs a session manager made for the call, with a cleared block whose
// context is the caller and whose callback does nothing. The same in every
// build; without the media framework the session manager answers them.

#include <string>

#include "io/dshow/dshow_mgr.h"

using namespace ZarnTypes;

namespace DShowMgr {

namespace {
// Op 1, the media-graph tag, the purpose, and the caller's list (when the
// purpose fills one) as the block's extension.
bool RunOneShot(void* pCaller, TSourcePurpose ePurpose, TExtensionRecord pExtension, TMediaRequest& request) {
  TSourceParams params;
  params.ePurpose = ePurpose;
  params.pContext = pCaller;
  params.pCallback = &IgnoreMediaNotify;
  params.pExtension = pExtension;
  request.eOp = MEDIA_OP_READ;
  request.ePurpose = ePurpose;
  request.eTag = MEDIA_REQ_DSHOW_SOURCE;
  request.pParams = &params;
  CDShowMgr session;
  return session.Run(&request);
}
}  // namespace

bool EnumMediaDevices(void* pCaller, TMediaDeviceList* pList) {
  TMediaRequest request;
  return RunOneShot(pCaller, SRC_ENUM_DEVICES, pList, request);
}

bool EnumWindowsMediaProfiles(void* pCaller, TWmProfileList* pList) {
  TMediaRequest request;
  return RunOneShot(pCaller, SRC_ENUM_WM_PROFILES, pList, request);
}

bool DetectMediaDeviceKind(void* pCaller, const std::string& path, std::int32_t nDeviceCategory,
                           std::int32_t* pDeviceKind) {
  TMediaRequest request;
  request.pPath = &path;
  request.nDeviceCategory = nDeviceCategory;
  request.nDeviceKind = pDeviceKind ? *pDeviceKind : 0;
  const bool bOk = RunOneShot(pCaller, SRC_DETECT_DEVICE, nullptr, request);
  if (bOk && pDeviceKind) *pDeviceKind = request.nDeviceKind;
  return bOk;
}

}  // namespace DShowMgr
