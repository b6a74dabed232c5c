// The FTP download's texts over recorded conversations with a server: a
// reply of the server's that repeats the password is shown with the
// password left out, whatever the password's length; each download counts
// the blocks it wrote from none.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "io/oov/oov_stream_ftp.h"
#include "oov_stream_writer.h"
#include "tests/support/test_support.h"

namespace {

using OOVStream::COovFtpDownload;
using OOVStream::TFtpDownloadSettings;
using OOVStream::TFtpReplayEvent;

constexpr int kCurlReceiveError = 56;  // CURLE_RECV_ERROR

TFtpDownloadSettings Settings(const tovrin_test::TTempDir& dir, const std::string& localName) {
  TFtpDownloadSettings settings;
  settings.site = "ftp://127.0.0.1";
  settings.user = "viewer";
  settings.password = "s3cret";
  settings.remoteFile = "clip.oov";
  settings.localFile = (dir.Path() / localName).string();
  return settings;
}

// A server's conversation that sends the stream's bytes.
std::vector<TFtpReplayEvent> Sending(const oov_test::TStreamWriter& stream) {
  return {{true, "220 ready\r\n"},
          {true, "230 logged in\r\n"},
          {true, "150 opening the data connection\r\n"},
          {false, std::string(stream.Data().begin(), stream.Data().end())}};
}

TEST(OovFtpReplayTest, AReplyThatRepeatsThePasswordIsShownWithoutIt) {
  tovrin_test::TTempDir dir;
  // The shortest password that is left out, and a longer one.
  for (const std::string password : {"abc", "s3cret"}) {
    SCOPED_TRACE(password);
    TFtpDownloadSettings settings = Settings(dir, "clip.oov");
    settings.password = password;
    const std::vector<TFtpReplayEvent> events = {
        {true, "220 ready\r\n"},
        {true, "230 logged in\r\n"},
        {true, "421 closing the session of viewer/" + password + "\r\n"},
    };
    std::vector<std::string> texts;
    COovFtpDownload download;
    download.SetReport([&texts](const std::string& text) { texts.push_back(text); });
    download.Replay(settings, events, kCurlReceiveError);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].find(password), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("421 closing the session of viewer/***"), std::string::npos) << texts[0];
  }
}

TEST(OovFtpReplayTest, EachDownloadCountsItsOwnBlocks) {
  tovrin_test::TTempDir dir;
  COovFtpDownload download;
  std::vector<std::string> texts;
  download.SetReport([&texts](const std::string& text) { texts.push_back(text); });
  const oov_test::TStreamWriter three = oov_test::TStreamWriter().Header(64).Block(12).Block(34).Block(5);
  download.Replay(Settings(dir, "first.oov"), Sending(three), 0);
  EXPECT_EQ(download.BlocksWritten(), 3);
  const oov_test::TStreamWriter two = oov_test::TStreamWriter().Header(64).Block(7).Block(9);
  download.Replay(Settings(dir, "second.oov"), Sending(two), 0);
  EXPECT_EQ(download.BlocksWritten(), 2);
  EXPECT_EQ(download.BytesWritten(), static_cast<std::int64_t>(two.Data().size()));
  // Each download tells that the copy began, and nothing else.
  const std::string began = "Connection with Ftp site has been established";
  EXPECT_EQ(texts, (std::vector<std::string>{began, began}));
}

// The copy begins at the server's preliminary reply, 125 ("already open")
// as 150: the local file is made and the start is told before any data; a
// transfer that then brings nothing is told as a stream without a header.
TEST(OovFtpReplayTest, TheCopyBeginsAtEitherPreliminaryReply) {
  tovrin_test::TTempDir dir;
  for (const char* reply : {"125 data connection already open\r\n", "150 opening the data connection\r\n"}) {
    SCOPED_TRACE(reply);
    const TFtpDownloadSettings settings = Settings(dir, std::string(reply, 3) + ".oov");
    std::vector<std::string> texts;
    COovFtpDownload download;
    download.SetReport([&texts](const std::string& text) { texts.push_back(text); });
    download.Replay(settings, {{true, "220 ready\r\n"}, {true, "230 logged in\r\n"}, {true, reply}}, 0);
    EXPECT_EQ(texts, (std::vector<std::string>{OOVStream::kTextConnected, OOVStream::kTextBadHeader}));
    EXPECT_TRUE(std::filesystem::is_regular_file(settings.localFile));
    EXPECT_TRUE(download.Connected());
  }
}

// The stream's end block ends the copy on purpose: the blocks up to it are
// written, what follows is not, and nothing but the start is told.
TEST(OovFtpReplayTest, TheEndBlockEndsTheCopyWithoutAWord) {
  tovrin_test::TTempDir dir;
  const TFtpDownloadSettings settings = Settings(dir, "ended.oov");
  const oov_test::TStreamWriter stream = oov_test::TStreamWriter().Header(64).Block(12).Block(0).Block(5);
  std::vector<std::string> texts;
  COovFtpDownload download;
  download.SetReport([&texts](const std::string& text) { texts.push_back(text); });
  download.Replay(settings, Sending(stream), 0);
  EXPECT_EQ(texts, std::vector<std::string>{OOVStream::kTextConnected});
  EXPECT_EQ(download.BlocksWritten(), 2);
  const std::vector<std::uint8_t> kept = tovrin_test::ReadAll(settings.localFile);
  EXPECT_TRUE(kept == stream.Prefix(2)) << kept.size() << " bytes";
}

// The local file is a regular file or a new one: a FIFO, a folder or a
// link is refused with its name and the reason before a byte is written,
// and left as it was (a link's target untouched).
TEST(OovFtpReplayTest, ALocalFileThatIsNoRegularFileIsRefusedAndLeftAsItWas) {
  struct TCase {
    const char* name;
    std::function<void(const std::filesystem::path& local, const std::filesystem::path& target)> make;
    const char* reason;
    std::filesystem::file_type type;
  };
  const TCase cases[] = {
      {"FIFO",
       [](const std::filesystem::path& local, const std::filesystem::path&) {
         ASSERT_EQ(::mkfifo(local.c_str(), 0600), 0);
       },
       "it is not a regular file", std::filesystem::file_type::fifo},
      {"folder",
       [](const std::filesystem::path& local, const std::filesystem::path&) {
         std::filesystem::create_directory(local);
       },
       "Is a directory", std::filesystem::file_type::directory},
      {"link to a file",
       [](const std::filesystem::path& local, const std::filesystem::path& target) {
         tovrin_test::WriteAll(target, std::string("the user's own bytes"));
         std::filesystem::create_symlink(target, local);
       },
       "it is a symbolic link", std::filesystem::file_type::symlink},
  };
  const oov_test::TStreamWriter stream = oov_test::TStreamWriter().Header(64).Block(12).Block(5);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    tovrin_test::TTempDir dir;
    const TFtpDownloadSettings settings = Settings(dir, "local.oov");
    const std::filesystem::path target = dir.Path() / "target";
    c.make(settings.localFile, target);
    std::vector<std::string> texts;
    COovFtpDownload download;
    download.SetReport([&texts](const std::string& text) { texts.push_back(text); });
    download.Replay(settings, Sending(stream), 0);
    EXPECT_EQ(texts, std::vector<std::string>{"Can not open the local file \"" + settings.localFile +
                                              "\": " + c.reason});
    EXPECT_FALSE(download.Connected());
    EXPECT_EQ(download.BlocksWritten(), 0);
    EXPECT_EQ(download.BytesWritten(), 0);
    EXPECT_EQ(std::filesystem::symlink_status(settings.localFile).type(), c.type);
    if (std::filesystem::exists(target)) {
      const std::vector<std::uint8_t> kept = tovrin_test::ReadAll(target);
      EXPECT_EQ(std::string(kept.begin(), kept.end()), "the user's own bytes");
    }
  }
}

}  // namespace
