// The DVD text block of a volume's VIDEO_TS.IFO, read from any bytes (the
// input is the whole information file). Checked on every input:
//   - a refused file leaves no strings; an accepted one has some;
//   - every string lies inside the input (no longer than it) and holds no
//     tab or zero byte (where texts end);
//   - the same bytes give the same answer twice.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "io/dshow/dvd/dvd_text.h"

namespace {
void Check(bool ok) {
  if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::pair<int, std::string>> strings = {{7, "stale"}};
  std::string why;
  const bool ok = DShowMgr::ParseDvdText(data, size, &strings, &why);
  Check(ok != strings.empty());
  Check(ok || !why.empty());
  for (const auto& [type, text] : strings) {
    Check(type >= 0 && type <= 255);
    Check(text.size() < size);
    Check(text.find('\t') == std::string::npos && text.find('\0') == std::string::npos);
  }
  std::vector<std::pair<int, std::string>> again;
  Check(DShowMgr::ParseDvdText(data, size, &again) == ok && again == strings);
  return 0;
}
