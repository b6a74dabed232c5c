// Addresses as the program shows, logs and stores them: the password goes,
// the user name and everything else stay, and text that is no address
// (local paths above all) is left as it is.

#include <gtest/gtest.h>

#include <string>

#include "media/address_text.h"

namespace {

struct TCase {
  const char* text;
  const char* shown;
};

TEST(AddressText, ThePasswordOfEveryAddressGoesAndTheRestStays) {
  const TCase cases[] = {
      {"ftp://u:p@127.0.0.1:2121/clip.avi", "ftp://u@127.0.0.1:2121/clip.avi"},
      {"http://user:se:cr:et@host/a.mpg?x=1#f", "http://user@host/a.mpg?x=1#f"},
      // Everything up to the server's last '@' belongs to the user part.
      {"ftp://u:p@ss@host/clip.avi", "ftp://u@host/clip.avi"},
      {"https://:only@host/", "https://@host/"},
      {"ftp:/u:p@host/x.avi", "ftp:/u@host/x.avi"},
      {"FTP:///u:p@host/x.avi", "FTP:///u@host/x.avi"},
      // Percent-encoded characters are the password's too.
      {"ftp://u%3Ax:p%40q@host/", "ftp://u%3Ax@host/"},
      // Addresses inside a longer text (a message, a path an earlier run made).
      {"/home/me/ftp://u:p@127.0.0.1:2121/clip.avi", "/home/me/ftp://u@127.0.0.1:2121/clip.avi"},
      {"Opening ftp://a:b@h/1.avi and http://c:d@i/2.avi now",
       "Opening ftp://a@h/1.avi and http://c@i/2.avi now"},
      {"rtsp://u:p@camera/stream", "rtsp://u@camera/stream"},
      // A raw '#' or '?' in the password (malformed, but it reaches boxes).
      {"http://alice:Hunter2#x@host/a.mpg", "http://alice@host/a.mpg"},
      {"ftp://bob:FtpPassw?rd@127.0.0.1:2121/clip.oov", "ftp://bob@127.0.0.1:2121/clip.oov"},
      {"http://alice:a#b?c@d@host", "http://alice@host"},
      {"ftp://bob:?#@host/x?y#z", "ftp://bob@host/x?y#z"},
      {"Cannot open URL\nhttp://alice:Hun#ter2@host:8080\nNot found",
       "Cannot open URL\nhttp://alice@host:8080\nNot found"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(AddressText::WithoutPassword(c.text), c.shown) << c.text;
    EXPECT_TRUE(AddressText::HasPassword(c.text)) << c.text;
    EXPECT_FALSE(AddressText::HasPassword(c.shown)) << c.shown;
  }
}

TEST(AddressText, TextWithoutAPasswordIsLeftAsItIs) {
  const char* const texts[] = {
      "",
      "ftp://u@127.0.0.1:2121/clip.avi",
      "http://host:8080/clip.avi",
      "http://host/a:b@c/clip.avi",  // an '@' of the path, not of the server part
      "http://host/?q=a:b@c",
      "/home/me/a:b@c.avi",
      "C:\\clips\\u:p@x.avi",
      "mailto:u:p@host",  // no server part
      "ftp://u:p",        // no '@': a server and a port, as a parser takes it
      "Can not open file\n /media/clip.avi",
  };
  for (const char* text : texts) {
    EXPECT_EQ(AddressText::WithoutPassword(text), text) << text;
    EXPECT_FALSE(AddressText::HasPassword(text)) << text;
  }
}

}  // namespace
