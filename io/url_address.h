#pragma once
// Addresses of media on the Internet or on this computer: which service an
// address names (FTP, gopher, HTTP, HTTPS, FILE) and its parts, as the Open
// URL dialog and the document's URL opens read them. Parsing is libcurl's
// URL API; no Qt.

#include <cstdint>
#include <string>

namespace UrlAddress {

// Service types of an address.
enum TServiceType : std::int32_t {
  INET_SERVICE_NONE = 0,
  INET_SERVICE_FTP = 1,
  INET_SERVICE_GOPHER = 2,
  INET_SERVICE_HTTP = 3,
  INET_SERVICE_UNKNOWN = 4096,  // a scheme of no service this program plays from
  INET_SERVICE_FILE = 4097,
  INET_SERVICE_HTTPS = 4107,
};

// Longest address of a network service, and of a FILE address or path.
inline constexpr std::size_t kMaxUrlLength = 2048;
inline constexpr std::size_t kMaxFilePathLength = 260;

struct TParsedUrl {
  std::int32_t serviceType = INET_SERVICE_NONE;
  std::string scheme;  // lower case; empty for a plain path
  std::string server;  // host name or address
  std::string object;  // the path, percent-decoded (FILE: the local path)
  std::string query;   // after "?", as written
  std::string user;
  std::uint16_t port = 0;  // the service's default when the address names none
  std::string error;       // why the address did not parse
};

// The scheme of an address as RFC 3986 writes it (a letter, then letters,
// digits, "+", "-" or ".", then ":"), lower case; empty when there is none.
std::string SchemeOf(const std::string& address);

// Parses an address. A plain absolute path is a FILE address; a scheme of
// another service parses with INET_SERVICE_UNKNOWN and no parts. False
// (with the reason in `error`) for anything else: no scheme and no absolute
// path, or an address of the five services libcurl cannot read.
bool ParseUrl(const std::string& address, TParsedUrl& parsed);

// Whether a path names something on a network server the media graph reads
// through its own sources (ftp, gopher, http and https addresses).
bool IsNetworkUrl(const std::string& path);

// The extension of an address's file (".avi"), from the decoded path alone:
// the query and fragment never count. Empty when there is none.
std::string UrlFileExtension(const TParsedUrl& parsed);

}  // namespace UrlAddress
