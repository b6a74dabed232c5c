// Addresses read into their parts: the service each names, the parts a
// connection needs, the file's extension, and the addresses that name
// nothing a server could send (no absolute path, a NUL in the path).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "io/url_address.h"

using namespace UrlAddress;

namespace {

struct TParseCase {
  const char* what;
  std::string address;
  bool parses;
  std::int32_t service;
  const char* server;
  const char* object;
  std::uint16_t port;
  const char* extension;
};

// The extension comes from the path, not from the query, and it keeps its case. An upper-case
// scheme still parses. Gopher's object keeps its leading type character. An unknown service still
// parses, with empty parts.
TEST(UrlAddressTest, EachAddressIsReadIntoTheServiceAndPartsItNames) {
  const TParseCase cases[] = {
      {"ftp with its port", "ftp://u:pw@127.0.0.1:2121/dir/clip.avi", true, INET_SERVICE_FTP, "127.0.0.1",
       "/dir/clip.avi", 2121, ".avi"},
      {"http's default port and a decoded path", "http://host/a%20b.MPG?x=1.wmv", true, INET_SERVICE_HTTP,
       "host", "/a b.MPG", 80, ".MPG"},
      {"https's default port", "HTTPS://host/x", true, INET_SERVICE_HTTPS, "host", "/x", 443, ""},
      {"gopher's default port", "gopher://host/9clip.mpeg", true, INET_SERVICE_GOPHER, "host", "/9clip.mpeg",
       70, ".mpeg"},
      {"a file: address names this computer", "file://localhost/home/a.avi", true, INET_SERVICE_FILE, "",
       "/home/a.avi", 0, ".avi"},
      {"a plain absolute path", "/home/me/b.mov", true, INET_SERVICE_FILE, "", "/home/me/b.mov", 0, ".mov"},
      // A name that only starts with a dot has no extension.
      {"a hidden file", "http://host/dir/.avi", true, INET_SERVICE_HTTP, "host", "/dir/.avi", 80, ""},
      {"a dot in a folder's name only", "ftp://host/v1.2/clip", true, INET_SERVICE_FTP, "host", "/v1.2/clip",
       21, ""},
      {"another service", "rtsp://host/a.avi", true, INET_SERVICE_UNKNOWN, "", "", 0, ""},
      {"a relative path", "clips/a.avi", false, INET_SERVICE_NONE, "", "", 0, ""},
      {"a path that starts with a backslash", "\\clips\\a.avi", false, INET_SERVICE_NONE, "", "", 0, ""},
      {"a NUL in the path", "http://host/a%00b.avi", false, INET_SERVICE_NONE, "", "", 0, ""},
      {"an empty address", "", false, INET_SERVICE_NONE, "", "", 0, ""},
  };
  for (const TParseCase& c : cases) {
    SCOPED_TRACE(c.what);
    TParsedUrl parsed;
    // Preset so that a case with an empty expected server, such as a file address, shows that
    // ParseUrl clears what was there.
    parsed.server = "stale";
    EXPECT_EQ(ParseUrl(c.address, parsed), c.parses) << parsed.error;
    EXPECT_EQ(parsed.serviceType, c.service);
    // An error text is set exactly when parsing fails.
    EXPECT_EQ(parsed.error.empty(), c.parses) << parsed.error;
    // The parts of a refused address are not checked.
    if (!c.parses) continue;
    EXPECT_EQ(parsed.server, c.server);
    EXPECT_EQ(parsed.object, c.object);
    EXPECT_EQ(parsed.port, c.port);
    EXPECT_EQ(UrlFileExtension(parsed), c.extension);
  }
}

TEST(UrlAddressTest, OnlyTheFourNetworkServicesAreReadFromAServer) {
  struct TCase {
    const char* address;
    const char* scheme;
    bool network;
  };
  const TCase cases[] = {
      {"ftp://h/a", "ftp", true},          {"Gopher://h/a", "gopher", true}, {"http://h/a", "http", true},
      {"https://h/a", "https", true},      {"file:///a", "file", false},     {"/home/ftp://h/a", "", false},
      {"svn+ssh://h/a", "svn+ssh", false}, {"1ftp://h/a", "", false},        {"ftp", "", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(SchemeOf(c.address), c.scheme);
    EXPECT_EQ(IsNetworkUrl(c.address), c.network);
  }
}

}  // namespace
