#include "media/address_text.h"

#include <cctype>

namespace AddressText {

namespace {

bool IsSchemeChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '+' || c == '-' || c == '.';
}

// The span [first, last) of the password of the address whose scheme ends
// with the ':' at `colon`; first == last when it has none.
void PasswordSpan(const std::string& text, std::size_t colon, std::size_t& first, std::size_t& last) {
  first = last = colon;
  std::size_t at = colon + 1;
  if (at >= text.size() || text[at] != '/') return;
  while (at < text.size() && text[at] == '/') ++at;
  const std::size_t server = at;
  // The server part ends at the path's '/' (or the line's end). A '?' or
  // '#' does not end it here: a password may hold them raw (a malformed
  // address that still reaches a message), and whatever comes before the
  // last '@' is the user part's.
  std::size_t end = server;
  while (end < text.size() && text[end] != '/' && static_cast<unsigned char>(text[end]) >= 0x20) ++end;
  const std::size_t lastAt = text.rfind('@', end == 0 ? 0 : end - 1);
  if (lastAt == std::string::npos || lastAt < server) return;
  const std::size_t split = text.find(':', server);
  if (split == std::string::npos || split >= lastAt) return;
  first = split;
  last = lastAt;
}

// Whether the ':' at `colon` ends a scheme: a letter, then scheme characters.
bool EndsScheme(const std::string& text, std::size_t colon) {
  std::size_t start = colon;
  while (start > 0 && IsSchemeChar(text[start - 1])) --start;
  // The scheme is the longest run before the colon that begins with a letter.
  while (start < colon && !std::isalpha(static_cast<unsigned char>(text[start]))) ++start;
  return start < colon;
}

}  // namespace

std::string WithoutPassword(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t colon = text.find(':'); colon != std::string::npos; colon = text.find(':', colon + 1)) {
    if (colon < copied || !EndsScheme(text, colon)) continue;
    std::size_t first = 0, last = 0;
    PasswordSpan(text, colon, first, last);
    if (first == last) continue;
    out.append(text, copied, first - copied);
    copied = last;  // from the '@' on
    colon = last;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

bool HasPassword(const std::string& text) { return WithoutPassword(text) != text; }

}  // namespace AddressText
