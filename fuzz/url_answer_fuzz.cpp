// Feeds arbitrary server answers to the address source's answer handling:
// header lines one by one as libcurl hands them (every answer of a redirect
// chain in turn), the file's length reckoned from what a transfer from some
// offset learnt, the failure text made of them, and the password left out
// of the addresses the lines name. Checked on every input: a status only
// from a status line, nothing said before one, the whole length never taken
// from a resumed transfer's own length, a failure always worded, and no
// password left in a shown address (redacting twice changes nothing more).
//
// Input: 8 bytes offset, 8 bytes transfer length (big-endian), 1 byte
// libcurl result code, then the header lines, each ending in '\n'.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "io/url_transfer.h"
#include "media/address_text.h"

namespace {

std::uint64_t Big64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

void CheckRedaction(const std::string& text) {
  const std::string shown = AddressText::WithoutPassword(text);
  if (shown.size() > text.size()) __builtin_trap();
  if (AddressText::WithoutPassword(shown) != shown) __builtin_trap();
  if (AddressText::HasPassword(shown)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::SilenceMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 17) return 0;
  const std::uint64_t start = Big64(data);
  const auto length = static_cast<std::int64_t>(Big64(data + 8));
  const int code = data[16];
  const std::string text(reinterpret_cast<const char*>(data + 17), size - 17);

  UrlTransfer::TAnswerHeaders answer;
  bool statusSeen = false;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(from, end - from);
    answer.Take(line.data(), line.size());
    statusSeen = statusSeen || line.rfind("HTTP/", 0) == 0;
    if (answer.status != 0 && (answer.status < 100 || answer.status > 999)) __builtin_trap();
    if (answer.status != 0 && !statusSeen) __builtin_trap();
    if (answer.status == 0 && (answer.ranges || answer.rangeTotal != -1 || !answer.locationScheme.empty() ||
                               !answer.statusText.empty()))
      __builtin_trap();
    if (answer.rangeTotal < -1) __builtin_trap();
    CheckRedaction(line);
    from = end;
  }
  // Empty calls change nothing.
  const UrlTransfer::TAnswerHeaders before = answer;
  answer.Take(nullptr, 0);
  answer.Take(text.data(), 0);
  if (answer.status != before.status || answer.ranges != before.ranges ||
      answer.rangeTotal != before.rangeTotal)
    __builtin_trap();

  const std::int64_t total = UrlTransfer::TotalSizeOf(start, length, answer.rangeTotal);
  if (total < -1) __builtin_trap();
  if (answer.rangeTotal >= 0 && static_cast<std::uint64_t>(answer.rangeTotal) >= start) {
    if (total != answer.rangeTotal) __builtin_trap();
  } else if (start != 0) {
    // A resumed transfer's length is only the rest of the file.
    if (total != -1) __builtin_trap();
  } else if (total != (length >= 0 ? length : -1)) {
    __builtin_trap();
  }

  const std::string why = UrlTransfer::FailureText(code, answer);
  if (why.empty()) __builtin_trap();
  if (AddressText::HasPassword(why)) __builtin_trap();
  CheckRedaction(text);
  return 0;
}
