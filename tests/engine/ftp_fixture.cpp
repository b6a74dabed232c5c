/*
 * Test fixtures for sessions that read their input over FTP. The whole suite shares one loopback
 * server whose root folder name carries the process id; each test gets its own folder, whose name
 * adds a counter, and an engine whose FTP source is set up in the constructor. SetUpTestSuite must
 * run before any fixture is built, because the constructor reads s_pServer's site. A test calls
 * PlayChannel before RunUntilCopyEnds, and the destructor ends the session with BoundedShutdown
 * before it deletes the folder. TConsumer runs on its own thread and checks that the local copy
 * holds every block the download has told of.
 */
#include "tests/engine/ftp_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/test_support.h"

namespace ftp_test {

// Null outside a suite run; SetUpTestSuite sets both and TearDownTestSuite deletes and clears
// them.
TFtpServer* FtpSessionTest::s_pServer = nullptr;
std::filesystem::path* FtpSessionTest::s_pRoot = nullptr;

// The thread starts in the body, after every member it uses is built, because m_Thread is declared
// last.
TConsumer::TConsumer(OOVStream::COovFtpDownload& download, std::filesystem::path path, std::size_t expected)
    : m_Download(download), m_Path(std::move(path)), m_nExpected(expected) {
  m_Thread = std::thread(&TConsumer::Run, this);
}

// Ends when m_nExpected blocks are read, on the first fault, or after 30 s, so a stuck download
// cannot hang Join.
void TConsumer::Run() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::FILE* file = nullptr;
  std::int64_t seen = 0;
  while (blocks.size() < m_nExpected && fault.empty()) {
    if (std::chrono::steady_clock::now() > deadline) {
      fault = "not every block was told within 30 s";
      break;
    }
    // Returns how many blocks have been told so far; a value no greater than seen means nothing
    // new arrived within 50 ms.
    const std::int64_t told = m_Download.WaitForBlocks(seen, std::chrono::milliseconds(50));
    if (told <= seen) {
      // No copy runs yet (or any more): look again shortly.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    // The file is opened only when the first block is told, and its header must already be
    // readable at that moment.
    if (!file) {
      file = std::fopen(m_Path.string().c_str(), "rb");
      OOVStream::TOovFileHeader first;
      if (!file) {
        fault = "a block was told before the local file existed";
        break;
      }
      OOVStream::COovFileSource source(file);
      if (!OOVStream::ReadOovHeader(source, first, &header)) {
        fault = "a block was told before the header was in the file";
        break;
      }
    }
    // Clears the end-of-file flag left by the last read at the old end, so reads go on now that
    // the file has grown.
    std::clearerr(file);
    OOVStream::COovFileSource source(file);
    // Reads exactly told minus seen blocks: with seen 2 and told 5 it reads blocks 2, 3 and 4. A
    // break here also ends the outer loop through fault.
    for (; seen < told; ++seen) {
      TBytes block;
      const OOVStream::TOovResult result = OOVStream::ReadOovBlock(source, block);
      if (result.verdict != OOVStream::TOovVerdict::READING) {
        fault = "block " + std::to_string(seen) + " was told but is not whole in the file";
        break;
      }
      blocks.push_back(block);
    }
  }
  if (file) std::fclose(file);
}

void FtpSessionTest::SetUpTestSuite() {
  s_pRoot = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                      ("tovrin-ftp-root-" + std::to_string(::getpid())));
  std::filesystem::create_directories(*s_pRoot);
  s_pServer = new TFtpServer(*s_pRoot);
}

void FtpSessionTest::TearDownTestSuite() {
  delete s_pServer;
  s_pServer = nullptr;
  std::error_code ec;
  // The error_code overload reports a failed removal instead of throwing from teardown.
  std::filesystem::remove_all(*s_pRoot, ec);
  delete s_pRoot;
  s_pRoot = nullptr;
}

std::filesystem::path FtpSessionTest::ServerRoot() { return *s_pRoot; }

void FtpSessionTest::Put(const std::string& name, const TBytes& bytes) {
  tovrin_test::WriteAll(*s_pRoot / name, bytes);
}

FtpSessionTest::FtpSessionTest() {
  // Gives each fixture in the process its own folder, so files of a test that failed never reach
  // the next one.
  static std::atomic<int> counter{0};
  m_Dir = std::filesystem::temp_directory_path() /
          ("tovrin-ftp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)));
  std::filesystem::create_directories(m_Dir);
  owner.m_pFtp = &ftp;
  engine.SetStreamBuffer(&buffer);
  // Every source is reset, so only the one that PlayChannel sets can play.
  for (auto& source : owner.m_Config.source) source = ZarnTypes::TMediaSource{};
  Zarn::TSessionConfig& config = owner.m_Config;
  config.bFtpSource = true;
  config.sFtpSite = s_pServer->Site();
  config.sFtpUser = kUser;
  config.sFtpPassword = kPassword;
  config.sLocalFile = LocalFile().string();
  config.nDelayFtpBuffer = 0;
  // EXPECT rather than ASSERT, since a constructor cannot return early through ASSERT.
  EXPECT_TRUE(s_pServer->Started()) << "the loopback FTP server did not start";
}

void FtpSessionTest::PlayChannel(bool hold, int frames) {
  const std::filesystem::path path = m_Dir / "channel0.yuv";
  engine_test::WriteRawYuv(path, frames);
  owner.m_Config.source[0] = engine_test::YuvSource(path);
  m_pReader = std::make_unique<engine_test::TFileReader>(path, false, hold);
  owner.m_pReader[0] = m_pReader.get();
  // Only channel 0 plays.
  const bool enable[4] = {true, false, false, false};
  engine.SetPlayChannels(enable);
}

bool FtpSessionTest::RunUntilCopyEnds() {
  // Frames of an earlier session say nothing of this one.
  owner.ClearShown();
  if (!engine.StartPlaying()) return false;
  // The channel's process starts after the session's FTP step: once frames
  // are shown, the FTP thread has begun (or the step is over).
  if (!engine_test::WaitFor([&] { return !owner.ShownFrames(0).empty(); }, std::chrono::seconds(20)))
    return false;
  // The FTP thread may run longer than the channel; it gets up to 30 s to finish.
  return engine_test::WaitFor([&] { return !ftp.FtpInputRunning(); }, std::chrono::seconds(30));
}

bool FtpSessionTest::WaitForSessionEnd(std::chrono::milliseconds limit) {
  return engine_test::WaitFor([&] { return !engine.IsRunning(); }, limit);
}

// Waits 15 s after the stop, then forces the reader and the FTP input to stop and waits 10 s more.
// A session still running by then cannot be destroyed, so the process aborts.
void FtpSessionTest::BoundedShutdown() {
  engine.StopPlaying();
  if (!WaitForSessionEnd()) {
    ADD_FAILURE() << "the session did not end within 15 s of the stop";
    if (m_pReader) m_pReader->ForceStop();
    ftp.Stop();
    if (!WaitForSessionEnd(std::chrono::seconds(10))) {
      std::fprintf(stderr, "the session hangs after its stop; giving up\n");
      std::abort();
    }
  }
  engine.Shutdown();
}

FtpSessionTest::~FtpSessionTest() {
  BoundedShutdown();
  std::error_code ec;
  std::filesystem::remove_all(m_Dir, ec);
}

}  // namespace ftp_test
