// Network transfers against loopback servers: an FTP file read whole and
// from an offset, a missing file, a gopher file read whole, and a stop
// asked for while the server sends nothing ends the wait at once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "io/url_transfer.h"
#include "tests/support/test_support.h"
#include "url_servers.h"

using UrlTransfer::CUrlTransfer;

namespace {

std::vector<std::uint8_t> ReadRest(CUrlTransfer& transfer) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buf[7001];  // an odd size: reads end anywhere in the data
  for (;;) {
    const std::int64_t n = transfer.Read(buf, sizeof buf);
    if (n <= 0) {
      EXPECT_EQ(n, 0) << transfer.Error();
      return bytes;
    }
    bytes.insert(bytes.end(), buf, buf + n);
  }
}

class UrlTransferTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new tovrin_test::TTempDir;
    // 1.5 MB of bytes that differ from place to place, beyond the buffer's limit.
    file = new std::vector<std::uint8_t>(1500000);
    for (std::size_t i = 0; i < file->size(); ++i)
      (*file)[i] = static_cast<std::uint8_t>((i * 131 + i / 251) & 0xFF);
    tovrin_test::WriteAll(*folder / "data.bin", *file);
    ftp = url_test::StartFtpServer(folder->Path());
  }
  static void TearDownTestSuite() {
    delete ftp;
    delete file;
    delete folder;
  }
  static std::string Ftp(const std::string& name) {
    return "ftp://127.0.0.1:" + std::to_string(ftp->Port()) + "/" + name;
  }

  static tovrin_test::TTempDir* folder;
  static std::vector<std::uint8_t>* file;
  static url_test::TServerProcess* ftp;
};
tovrin_test::TTempDir* UrlTransferTest::folder = nullptr;
std::vector<std::uint8_t>* UrlTransferTest::file = nullptr;
url_test::TServerProcess* UrlTransferTest::ftp = nullptr;

TEST_F(UrlTransferTest, AnFtpFileIsReadWholeAndFromAnyOffsetWithItsSize) {
  ASSERT_GT(ftp->Port(), 0) << ftp->Output();
  CUrlTransfer transfer;
  ASSERT_TRUE(transfer.Open(Ftp("data.bin"))) << transfer.Error();
  EXPECT_EQ(transfer.TotalSize(), static_cast<std::int64_t>(file->size()));
  EXPECT_EQ(ReadRest(transfer), *file);
  EXPECT_EQ(transfer.Position(), file->size());

  for (std::uint64_t offset : {std::uint64_t{100000}, std::uint64_t{1499999}, std::uint64_t{1}}) {
    ASSERT_TRUE(transfer.Open(Ftp("data.bin"), offset)) << transfer.Error();
    EXPECT_EQ(transfer.Position(), offset);
    // The size stays known from the whole read.
    EXPECT_EQ(transfer.TotalSize(), static_cast<std::int64_t>(file->size()));
    const std::vector<std::uint8_t> rest = ReadRest(transfer);
    EXPECT_TRUE(rest ==
                std::vector<std::uint8_t>(file->begin() + static_cast<std::ptrdiff_t>(offset), file->end()))
        << "from " << offset << ": " << rest.size() << " bytes";
  }
}

// A stop ends a read; once resumed, the transfer reads on from where it
// stood and ends the file with success (a graph's source is stopped and
// resumed around every flush).
TEST_F(UrlTransferTest, AReadStoppedAndResumedGoesOnToTheEndOfTheFile) {
  ASSERT_GT(ftp->Port(), 0) << ftp->Output();
  CUrlTransfer transfer;
  ASSERT_TRUE(transfer.Open(Ftp("data.bin"))) << transfer.Error();
  // Stopped: what had come is still read, then the reads fail.
  transfer.Interrupt();
  std::vector<std::uint8_t> bytes;
  std::uint8_t buf[4096];
  std::int64_t n = 0;
  while ((n = transfer.Read(buf, sizeof buf)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  EXPECT_EQ(n, -1);
  // The failed read says why (a read that fails with no reason is taken
  // for the end of the file).
  EXPECT_EQ(transfer.Error(), "Stopped.");
  EXPECT_NE(transfer.ResultCode(), 0);
  ASSERT_LT(bytes.size(), file->size());
  EXPECT_EQ(transfer.Position(), bytes.size());
  transfer.Resume();
  const std::vector<std::uint8_t> rest = ReadRest(transfer);
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  EXPECT_TRUE(bytes == *file) << bytes.size() << " bytes";
  EXPECT_EQ(transfer.ResultCode(), 0) << transfer.Error();
}

TEST_F(UrlTransferTest, AMissingFtpFileFailsWithTheServersReason) {
  ASSERT_GT(ftp->Port(), 0) << ftp->Output();
  CUrlTransfer transfer;
  EXPECT_FALSE(transfer.Open(Ftp("none.avi")));
  EXPECT_EQ(transfer.ResultCode(), 78);  // the remote file is not there
  EXPECT_FALSE(transfer.Error().empty());
  std::uint8_t byte = 0;
  EXPECT_EQ(transfer.Read(&byte, 1), -1);
}

TEST_F(UrlTransferTest, AGopherFileIsReadWholeWithNoSize) {
  url_test::TGopherServer gopher(folder->Path(), url_test::TGopherServer::SERVE);
  CUrlTransfer transfer;
  ASSERT_TRUE(transfer.Open("gopher://127.0.0.1:" + std::to_string(gopher.Port()) + "/9data.bin"))
      << transfer.Error();
  EXPECT_EQ(transfer.TotalSize(), -1);
  EXPECT_EQ(ReadRest(transfer), *file);
}

// A gopher server that hangs up without sending a byte, before or after
// reading the request: the open fails with the same reason, whichever way
// the close reaches the client (a clean end after the request read used to
// pass for an empty file).
TEST_F(UrlTransferTest, AGopherServerThatHangsUpWithoutAByteFailsTheOpen) {
  for (const auto mode :
       {url_test::TGopherServer::CLOSE_AT_ONCE, url_test::TGopherServer::CLOSE_AFTER_REQUEST}) {
    url_test::TGopherServer server(folder->Path(), mode);
    CUrlTransfer transfer;
    EXPECT_FALSE(transfer.Open("gopher://127.0.0.1:" + std::to_string(server.Port()) + "/9data.bin")) << mode;
    EXPECT_EQ(transfer.Error(), "The server closed the connection before the file was sent.") << mode;
    std::uint8_t byte = 0;
    EXPECT_EQ(transfer.Read(&byte, 1), -1) << mode;
  }
}

TEST_F(UrlTransferTest, AnOpenOfAServerThatNeverAnswersFailsAfterItsTime) {
  auto silent = std::make_unique<url_test::TGopherServer>(folder->Path(), url_test::TGopherServer::SILENT);
  const std::string url = "gopher://127.0.0.1:" + std::to_string(silent->Port()) + "/9data.bin";
  CUrlTransfer transfer;
  transfer.SetOpenTimeout(300);
  const auto start = std::chrono::steady_clock::now();
  std::future<bool> opened = std::async(std::launch::async, [&] { return transfer.Open(url); });
  // Bounded here too: a server that goes away ends an open that would not.
  const bool ended = opened.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  silent.reset();
  EXPECT_TRUE(ended) << "the open still waits";
  EXPECT_FALSE(opened.get());
  EXPECT_FALSE(transfer.Interrupted());
  EXPECT_EQ(transfer.Error(), "The server did not answer within 1 s.");
  EXPECT_GE(took, 300);
  EXPECT_LT(took, 5000);
}

// A stop asked for from another thread while the transfer waits on a
// server that sends nothing: the wait ends at once (the transfer's own
// look at a quiet connection comes only every few seconds).
struct TStallCase {
  const char* name;
  url_test::TGopherServer::TMode mode;
  bool opens;  // the first bytes come, then the server falls silent
};

class StalledServerTest : public UrlTransferTest, public ::testing::WithParamInterface<TStallCase> {};

TEST_P(StalledServerTest, AStopEndsTheWaitAtOnce) {
  const TStallCase c = GetParam();
  auto server = std::make_unique<url_test::TGopherServer>(folder->Path(), c.mode, 20000);
  const std::string url = "gopher://127.0.0.1:" + std::to_string(server->Port()) + "/9data.bin";
  CUrlTransfer transfer;
  std::atomic<int> result{2};
  std::atomic<bool> waiting{false};
  std::thread reader([&] {
    if (c.opens) {
      if (!transfer.Open(url)) {
        result = -2;
        return;
      }
      std::vector<std::uint8_t> got(20000);
      std::size_t have = 0;
      while (have < got.size()) {
        const std::int64_t n = transfer.Read(got.data() + have, got.size() - have);
        if (n <= 0) {
          result = -3;
          return;
        }
        have += static_cast<std::size_t>(n);
      }
      waiting = true;
      std::uint8_t more[16];
      result = static_cast<int>(transfer.Read(more, sizeof more));
    } else {
      waiting = true;
      result = transfer.Open(url) ? 1 : -1;
    }
  });
  // The reader is waiting on the server: its request is in, nothing comes.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((!waiting || server->Requests() == 0) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(waiting && server->Requests() > 0);
  EXPECT_EQ(result.load(), 2) << "the transfer ended without a stop";
  const auto asked = std::chrono::steady_clock::now();
  transfer.Interrupt();
  // The reader ends on the stop, or (failing) once the server is gone.
  const auto bound = asked + std::chrono::seconds(5);
  while (result.load() == 2 && std::chrono::steady_clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
  server.reset();
  reader.join();
  EXPECT_EQ(result.load(), -1);
  EXPECT_TRUE(transfer.Interrupted());
  EXPECT_LT(took.count(), 1000) << "a stop took " << took.count() << " ms";
}

// A transfer that starts inside the file is told only the rest's length:
// the whole file's size comes from the server's Content-Range, or stays
// unknown until a transfer from the start; the rest read is the file's tail.
TEST_F(UrlTransferTest, ATransferFromAnOffsetNeverTakesTheRestsLengthForTheWholeFile) {
  ASSERT_GT(ftp->Port(), 0) << ftp->Output();
  tovrin_test::TTempDir scripts;
  std::unique_ptr<url_test::TServerProcess> http(
      url_test::StartRangeHttpServer(folder->Path(), scripts.Path()));
  ASSERT_GT(http->Port(), 0) << http->Output();
  const auto whole = static_cast<std::int64_t>(file->size());
  struct TCase {
    const char* what;
    std::string url;
    std::int64_t total;  // what the resumed open knows of the whole size
  };
  const TCase cases[] = {
      {"HTTP with byte ranges", "http://127.0.0.1:" + std::to_string(http->Port()) + "/data.bin", whole},
      {"FTP", Ftp("data.bin"), -1},
  };
  constexpr std::uint64_t kOffset = 400000;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    CUrlTransfer transfer;
    ASSERT_TRUE(transfer.Open(c.url, kOffset)) << transfer.Error();
    EXPECT_EQ(transfer.TotalSize(), c.total);
    const std::vector<std::uint8_t> rest = ReadRest(transfer);
    EXPECT_TRUE(rest == std::vector<std::uint8_t>(file->begin() + kOffset, file->end())) << rest.size();
    EXPECT_EQ(transfer.TotalSize(), c.total);
    EXPECT_EQ(transfer.Position(), file->size());
    if (c.total < 0) {
      // Read from the start, the size is known, and stays so for the next
      // transfer from an offset.
      ASSERT_TRUE(transfer.Open(c.url)) << transfer.Error();
      EXPECT_EQ(transfer.TotalSize(), whole);
      ASSERT_TRUE(transfer.Open(c.url, kOffset)) << transfer.Error();
      EXPECT_EQ(transfer.TotalSize(), whole);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, StalledServerTest,
                         ::testing::Values(TStallCase{"Silent", url_test::TGopherServer::SILENT, false},
                                           TStallCase{"StallsAfterTheFirstBytes",
                                                      url_test::TGopherServer::STALL, true}),
                         [](const ::testing::TestParamInfo<TStallCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The servers' answers, line by line

struct TAnswerCase {
  const char* what;
  std::vector<std::string> lines;
  int status;
  const char* statusText;
  bool ranges;
  std::int64_t rangeTotal;
  const char* locationScheme;
};

TEST(UrlAnswer, EachAnswerOfAChainSaysItsOwnAndTheLastCounts) {
  const TAnswerCase cases[] = {
      {"a plain answer", {"HTTP/1.0 200 OK\r\n", "Content-Length: 5\r\n", "\r\n"}, 200, "OK", false, -1, ""},
      {"byte ranges",
       {"HTTP/1.1 206 Partial Content\r\n", "accept-ranges:  Bytes \r\n",
        "Content-Range: bytes 10-19/4000\r\n"},
       206,
       "Partial Content",
       true,
       4000,
       ""},
      {"a list of range units",
       {"HTTP/1.1 200 OK\r\n", "Accept-Ranges: none, bytes\r\n"},
       200,
       "OK",
       true,
       -1,
       ""},
      {"no byte ranges", {"HTTP/1.1 200 OK\r\n", "Accept-Ranges: none\r\n"}, 200, "OK", false, -1, ""},
      {"a unit that only contains the word",
       {"HTTP/1.1 200 OK\r\n", "Accept-Ranges: nobytes\r\n"},
       200,
       "OK",
       false,
       -1,
       ""},
      {"what a redirect said does not hold for the next answer",
       {"HTTP/1.1 302 Found\r\n", "Accept-Ranges: bytes\r\n", "Content-Range: bytes */9\r\n",
        "Location: https://elsewhere/x.avi\r\n", "\r\n", "HTTP/1.1 200 OK\r\n"},
       200,
       "OK",
       false,
       -1,
       ""},
      {"a redirect to a file: address",
       {"HTTP/1.1 301 Moved\r\n", "Location:  FILE:///etc/passwd\r\n"},
       301,
       "Moved",
       false,
       -1,
       "file"},
      {"a length of every digit",
       {"HTTP/1.1 206 Partial\r\n", "Content-Range: bytes 0-9/1234567890\r\n"},
       206,
       "Partial",
       false,
       1234567890,
       ""},
      {"a range unknown length",
       {"HTTP/1.1 206 Partial\r\n", "Content-Range: bytes 0-9/*\r\n"},
       206,
       "Partial",
       false,
       -1,
       ""},
      {"FTP replies", {"220 ready\r\n", "213 4000\r\n", "Accept-Ranges: bytes\r\n"}, 0, "", false, -1, ""},
      {"a broken status line", {"HTTP/1.1 2x0 OK\r\n", "Accept-Ranges: bytes\r\n"}, 0, "", false, -1, ""},
      {"a reason phrase with an address",
       {"HTTP/1.1 404 see ftp://u:secret@host/x\r\n"},
       404,
       "see ftp://u@host/x",
       false,
       -1,
       ""},
  };
  for (const TAnswerCase& c : cases) {
    SCOPED_TRACE(c.what);
    UrlTransfer::TAnswerHeaders answer;
    for (const std::string& line : c.lines) answer.Take(line.data(), line.size());
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.statusText, c.statusText);
    EXPECT_EQ(answer.ranges, c.ranges);
    EXPECT_EQ(answer.rangeTotal, c.rangeTotal);
    EXPECT_EQ(answer.locationScheme, c.locationScheme);
  }
}

// The failure text quotes the server's reason, which a server may make of
// the address asked for: whatever the reason holds, no password is shown
// (the reason as taken from the status line is already without it; one set
// any other way, or one that only makes an address beside the words around
// it, is not).
TEST(UrlAnswer, TheFailureTextNeverShowsAPassword) {
  UrlTransfer::TAnswerHeaders answer;
  answer.status = 404;
  answer.statusText = "see ftp://u:secret@host/x";
  const int httpError = 22;  // libcurl's CURLE_HTTP_RETURNED_ERROR
  EXPECT_EQ(UrlTransfer::FailureText(httpError, answer), "The server answered 404 see ftp://u@host/x.");
}

TEST(UrlAnswer, TheWholeLengthComesFromTheRangeOrAWholeTransferOnly) {
  struct TCase {
    std::uint64_t start;
    std::int64_t length, rangeTotal, total;
  };
  const TCase cases[] = {
      {0, 5000, -1, 5000},   // a transfer of the whole file
      {1000, 4000, -1, -1},  // the rest of a file of unknown length
      {1000, 4000, 5000, 5000}, {0, 5000, 5000, 5000},
      {0, -1, -1, -1},          {9000, 0, 5000, -1},  // a range past the end is no length of this file
  };
  for (const TCase& c : cases)
    EXPECT_EQ(UrlTransfer::TotalSizeOf(c.start, c.length, c.rangeTotal), c.total)
        << c.start << " " << c.length << " " << c.rangeTotal;
}

}  // namespace
