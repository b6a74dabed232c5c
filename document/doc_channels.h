#pragma once
// How many channels and panes a media document has: the document's header
// and its parts size their per-channel and per-pane records by these.

namespace ZarnTypes {

inline constexpr int kChannelCount = 4;
inline constexpr int kPaneCount = 4;

}  // namespace ZarnTypes
