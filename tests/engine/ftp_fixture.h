#pragma once
// A session with the FTP input: an engine whose owner forwards the FTP steps
// to a CFtpInput, a playing raw YUV channel, a loopback FTP server shared by
// the tests of a program, and a consumer that reads the local copy block by
// block as the copy tells of them.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "document/engine/ftp_input.h"
#include "platform/message_sink.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/ftp_server.h"
#include "tests/io/oov_stream_writer.h"

namespace ftp_test {

using oov_test::TBytes;

class TFtpOwner : public engine_test::TTestOwner {
 public:
  Zarn::CFtpInput* m_pFtp = nullptr;
  void GetSessionConfig(Zarn::TSessionConfig& config) override {
    TTestOwner::GetSessionConfig(config);
    m_pFtp->Configure(config);
  }
  bool StartFtpInput(const Zarn::TSessionConfig& config) override { return m_pFtp->StartFtpInput(config); }
  void SessionTornDown() override { m_pFtp->SessionTornDown(); }
};

// Reads the local copy as blocks are told: every block told must be whole
// in the file at that moment.
class TConsumer {
 public:
  TConsumer(OOVStream::COovFtpDownload& download, std::filesystem::path path, std::size_t expected);
  ~TConsumer() { Join(); }
  void Join() {
    if (m_Thread.joinable()) m_Thread.join();
  }
  std::vector<TBytes> blocks;  // after Join
  TBytes header;
  std::string fault;

 private:
  void Run();
  OOVStream::COovFtpDownload& m_Download;
  std::filesystem::path m_Path;
  std::size_t m_nExpected;
  std::thread m_Thread;
};

class FtpSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  FtpSessionTest();
  ~FtpSessionTest() override;

  // A file of the shared server's folder.
  static void Put(const std::string& name, const TBytes& bytes);
  static std::filesystem::path ServerRoot();
  static TFtpServer& Server() { return *s_pServer; }
  // A channel that plays until the stop (hold) or to its end.
  void PlayChannel(bool hold, int frames = 20);
  // Starts the session and waits until its channel shows frames and the
  // FTP thread has ended; false when either does not happen in time.
  bool RunUntilCopyEnds();
  bool WaitForSessionEnd(std::chrono::milliseconds limit = std::chrono::seconds(15));
  // Stops the session and joins it; a session that does not end fails.
  void BoundedShutdown();
  std::filesystem::path LocalFile() const { return m_Dir / "copy.oov"; }
  Zarn::TSessionConfig& Config() { return owner.m_Config; }

  std::filesystem::path m_Dir;
  platform::TRecordingMessageSink sink;
  platform::TScopedMessageSink scope{&sink};
  TFtpOwner owner;
  Zarn::CZarn engine{&owner, &owner.m_Ports};
  OOVStreamBuffer::COOVStreamBuffer buffer;
  Zarn::CFtpInput ftp{engine, buffer};
  std::unique_ptr<engine_test::TFileReader> m_pReader;

 private:
  static TFtpServer* s_pServer;
  static std::filesystem::path* s_pRoot;
};

}  // namespace ftp_test
