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

INSTANTIATE_TEST_SUITE_P(Servers, StalledServerTest,
                         ::testing::Values(TStallCase{"Silent", url_test::TGopherServer::SILENT, false},
                                           TStallCase{"StallsAfterTheFirstBytes",
                                                      url_test::TGopherServer::STALL, true}),
                         [](const ::testing::TestParamInfo<TStallCase>& info) { return info.param.name; });

}  // namespace
