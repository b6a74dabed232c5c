#pragma once
// The records the explorer pane and the properties pane exchange with media
// documents: the pane asks a document to describe itself or to run an action
// on itself, and a document that shows itself in the properties pane sends
// the request it is serving along with its properties notice.

#include <array>
#include <cstdint>
#include <string>

#include "media/media_source.h"
#include "platform/qt/app_messages.h"

namespace ZarnTypes {

inline constexpr std::size_t kExplorerChannelCount = 4;

enum TExplorerOperation : std::int32_t {
  EXPLORER_OP_DESCRIBE = 1,
  EXPLORER_OP_ACTION = 2,
};

enum TExplorerAction : std::int32_t {
  EXPLORER_ACT_ACTIVATE = 1,     // bring the document's window forward
  EXPLORER_ACT_FILE_OPEN = 3,    // the application's File Open
  EXPLORER_ACT_OPEN_TO = 4,      // "Open File To" into this document
  EXPLORER_ACT_CLOSE = 5,        // close the document's window
  EXPLORER_ACT_CLOSE_FROM = 6,   // "Close From..."
  EXPLORER_ACT_COPY = 7,         // Copy of the first pane
  EXPLORER_ACT_PASTE = 8,        // the clipboard's picture into channel 0
  EXPLORER_ACT_COPY_FROM = 9,    // not served by documents
  EXPLORER_ACT_PASTE_TO = 10,    // not served by documents
  EXPLORER_ACT_PROPERTIES = 12,  // describe, then show the document in the properties pane
};

// The description a document gives of itself, and the action asked. The
// strings are copies; the sources belong to the document and are read only
// while the request is served.
struct TExplorerDocInfo {
  std::string sTitle;
  // Per channel: a device's or DVD's display name, else the source's path.
  std::array<std::string, kExplorerChannelCount> sChannelPath;
  std::array<const TMediaSource*, kExplorerChannelCount> pSource{};
  std::int32_t nAction = 0;    // TExplorerAction
  std::int32_t nChannel = -1;  // the selected channel item 0..3; -1 for the document item
};

// The identity of the document an explorer request names (its registry
// entry's kind, number and serial).
struct TExplorerDocIdentity {
  std::int32_t nKind = 0;
  std::int32_t nNumber = 0;
  std::int32_t nSerial = 0;
};

struct TExplorerRequest {
  std::int32_t nOperation = 0;  // TExplorerOperation
  bool bAnswered = false;
  TExplorerDocIdentity identity;
  TExplorerDocInfo* pInfo = nullptr;
};

// The block the properties notice points at as its document field.
inline constexpr std::array<std::int32_t, 4> kPropertiesNoticeBlock = {1, 256, 1, 1};

// The properties notice (WM_APP_FRAME_NOTIFY 12): its document field points
// at a copy of kPropertiesNoticeBlock, its payload at the whole request the
// document is serving.
inline platform::qt::TFrameNotice MakePropertiesNotice(const std::array<std::int32_t, 4>& block,
                                                       TExplorerRequest& request) {
  platform::qt::TFrameNotice notice;
  notice.operation = platform::qt::APP_OP_WRITE;
  notice.code = platform::qt::FRAME_REQ_SHOW_PROPERTIES;
  notice.document = reinterpret_cast<std::intptr_t>(block.data());
  notice.payload = &request;
  return notice;
}

inline const std::int32_t* PropertiesNoticeBlock(const platform::qt::TFrameNotice& notice) {
  return reinterpret_cast<const std::int32_t*>(notice.document);
}

inline TExplorerRequest* PropertiesNoticeRequest(const platform::qt::TFrameNotice& notice) {
  return static_cast<TExplorerRequest*>(notice.payload);
}

}  // namespace ZarnTypes
