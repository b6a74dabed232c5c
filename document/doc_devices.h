#pragma once
// What the document keeps of its channels' capture devices: what each
// device's session found of itself (its kind and which of its parts it
// has), and the watches that tell a device that sends no picture while it
// plays. UI thread only.

#include <array>

#include "document/doc_channels.h"
#include "io/dshow/capture/capture_rules.h"

namespace ZarnDoc {

struct TDocDevices {
  DVGraph::TDeviceFindings m_DeviceFindings[ZarnTypes::kChannelCount] = {};
  std::array<DVGraph::CStallWatch, ZarnTypes::kChannelCount> m_StallWatch{};
};

}  // namespace ZarnDoc
