/*
 * Splits an address into its service and parts. SchemeOf reads the scheme by hand first. A plain
 * absolute path then becomes a FILE address without libcurl, and a scheme of no known service
 * stops with only its scheme set. Every other address goes through one libcurl URL handle whose
 * parts are copied out as strings. IsNetworkUrl reuses the scheme mapping, and UrlFileExtension
 * works on the decoded path ParseUrl stores.
 */
#include "io/url_address.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace UrlAddress {

namespace {

// Lets the unique_ptr free the handle, so each early return of ParseUrl after curl_url() releases
// it.
struct TUrlHandleFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using TUrlHandle = std::unique_ptr<CURLU, TUrlHandleFree>;

// One part of a parsed address ("" when the address has none).
std::string Part(CURLU* url, CURLUPart what, unsigned flags = 0) {
  char* text = nullptr;
  // A part libcurl fails to give, or gives as null, comes back empty; text it did give is copied
  // and then freed with curl_free.
  if (curl_url_get(url, what, &text, flags) != CURLUE_OK || !text) return {};
  std::string part = text;
  curl_free(text);
  return part;
}

// Expects the lower-case scheme SchemeOf returns, so "HTTP:" maps here too; any other scheme gives
// INET_SERVICE_UNKNOWN.
std::int32_t ServiceOfScheme(const std::string& scheme) {
  if (scheme == "ftp") return INET_SERVICE_FTP;
  if (scheme == "gopher") return INET_SERVICE_GOPHER;
  if (scheme == "http") return INET_SERVICE_HTTP;
  if (scheme == "https") return INET_SERVICE_HTTPS;
  if (scheme == "file") return INET_SERVICE_FILE;
  return INET_SERVICE_UNKNOWN;
}

}  // namespace

std::string SchemeOf(const std::string& address) {
  // The first character must be a letter; a drive path such as "C:\x" still reads as scheme "c"
  // and so as an unknown service.
  if (address.empty() || !std::isalpha(static_cast<unsigned char>(address[0]))) return {};
  std::string scheme;
  for (char c : address) {
    if (c == ':') return scheme;
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return {};
    scheme += static_cast<char>(std::tolower(u));
  }
  return {};  // no colon: no scheme
}

bool ParseUrl(const std::string& address, TParsedUrl& parsed) {
  parsed = TParsedUrl{};
  if (address.empty()) {
    parsed.error = "The address is empty.";
    return false;
  }
  const std::string scheme = SchemeOf(address);
  if (scheme.empty()) {
    // A path of this computer as it is typed or browsed to.
    if (address[0] != '/') {
      parsed.error = "The address names no service and no absolute path.";
      return false;
    }
    parsed.serviceType = INET_SERVICE_FILE;
    parsed.object = address;
    return true;
  }
  parsed.scheme = scheme;
  parsed.serviceType = ServiceOfScheme(scheme);
  // An unknown service returns true with no parts, and libcurl never sees the address.
  if (parsed.serviceType == INET_SERVICE_UNKNOWN) return true;

  TUrlHandle url(curl_url());
  if (!url) {
    parsed.error = "Out of memory.";
    return false;
  }
  const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0);
  if (code != CURLUE_OK) {
    parsed.error = curl_url_strerror(code);
    // The scheme stays set, but the service goes back to none, so a failed parse never claims a
    // service.
    parsed.serviceType = INET_SERVICE_NONE;
    return false;
  }
  parsed.server = Part(url.get(), CURLUPART_HOST);
  parsed.object = Part(url.get(), CURLUPART_PATH, CURLU_URLDECODE);
  parsed.query = Part(url.get(), CURLUPART_QUERY);
  parsed.user = Part(url.get(), CURLUPART_USER, CURLU_URLDECODE);
  if (parsed.serviceType != INET_SERVICE_FILE) {
    const std::string port = Part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    unsigned value = 0;
    for (char c : port) value = value * 10 + static_cast<unsigned>(c - '0');
    parsed.port = static_cast<std::uint16_t>(std::min(value, 65535u));
  } else {
    parsed.server.clear();  // "localhost" names this computer
  }
  // A path with a NUL in it (%00) names nothing on any server (libcurl
  // does not decode one: the decoded path then comes back empty).
  std::string encoded = Part(url.get(), CURLUPART_PATH);
  for (char& c : encoded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (parsed.object.find('\0') != std::string::npos || encoded.find("%00") != std::string::npos) {
    parsed.error = "The address holds a NUL character.";
    parsed.serviceType = INET_SERVICE_NONE;
    return false;
  }
  return true;
}

bool IsNetworkUrl(const std::string& path) {
  // A plain path or an unknown scheme maps to no network service, and FILE addresses are excluded.
  const std::int32_t service = ServiceOfScheme(SchemeOf(path));
  return service == INET_SERVICE_FTP || service == INET_SERVICE_GOPHER || service == INET_SERVICE_HTTP ||
         service == INET_SERVICE_HTTPS;
}

std::string UrlFileExtension(const TParsedUrl& parsed) {
  // Only the first kMaxFilePathLength bytes count; "/v/clip.avi" gives ".avi", while ".profile" or
  // "/v/clip" give none.
  const std::string object = parsed.object.substr(0, kMaxFilePathLength);
  const std::size_t slash = object.find_last_of('/');
  const std::string name = slash == std::string::npos ? object : object.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot);
}

}  // namespace UrlAddress
