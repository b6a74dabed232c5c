// The session's FTP input against a loopback FTP server: the local copy of
// each stream, the consumer's view of the blocks, the texts of every
// failure (after which the channels go on playing), the stop, and the
// temporary files at the session's end.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "tests/engine/ftp_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace ftp_test;
using oov_test::TStreamWriter;

constexpr const char* kConnectedText = "Connection with Ftp site has been established";

// The whole file in one read (the copies run to 30 MB).
TBytes ReadLocal(const std::filesystem::path& path) {
  TBytes bytes;
  // A file that cannot be opened, such as a missing local copy or a link's absent target, gives
  // empty bytes rather than a failure, so callers compare it against an empty expectation.
  std::FILE* file = std::fopen(path.string().c_str(), "rb");
  if (!file) return bytes;
  std::error_code ec;
  bytes.resize(static_cast<std::size_t>(std::filesystem::file_size(path, ec)));
  // The buffer is sized from the file's reported length, then cut to what fread actually
  // delivered, so a file shorter than reported comes back with only its real bytes.
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  std::fclose(file);
  return bytes;
}

// ---- downloads

struct TDownloadCase {
  const char* name;
  const char* remote;
  std::function<TStreamWriter()> make;
  std::vector<std::string> texts;  // after the connection's text
  std::size_t wholeBlocks;         // the blocks written that the copy holds
  // False only for the empty remote file: the expected copy is then empty, and the byte-count and
  // header checks are skipped.
  bool headerKept = true;
};

// Each stream is built by its lambda when its test runs. The expected texts give each size word
// less four: Word(30000005) is read as block 30000001 and Word(3) as -1. A 100-byte block cut by
// 30 bytes ends after 70.
const TDownloadCase kDownloads[] = {
    {"header only", "header.oov", [] { return TStreamWriter().Header(64); }, {}, 0},
    {"blocks and a size 4 block",
     "blocks.oov",
     [] { return TStreamWriter().Header(64).Block(100).Block(5000).Block(0).Block(7); },
     {},
     3},
    {"many small blocks across the pieces",
     "small.oov",
     [] {
       // Three thousand blocks of 1 to 101 bytes from i * 37 % 101 + 1 (i = 100 gives 65), then
       // one final one-byte block, hence 3001 whole blocks.
       TStreamWriter w;
       w.Header(64);
       for (int i = 0; i < 3000; ++i) w.Block(static_cast<std::size_t>(i * 37 % 101 + 1));
       return w.Block(1);
     },
     {},
     3001},
    {"largest block accepted",
     "largest.oov",
     [] { return TStreamWriter().Header(64).Block(30000000).Block(10); },
     {},
     2},
    {"block above the largest",
     "too-big.oov",
     [] { return TStreamWriter().Header(64).Block(10).Word(30000005, 1000); },
     {"Size of data block 30000001 in the input OOV stream file is bigger than maximum allowed size "
      "30000000"},
     1},
    {"size word 3",
     "negative.oov",
     [] { return TStreamWriter().Header(64).Block(10).Word(3, 10); },
     {"Error: Size of data block -1 in the input OOV stream file is negative"},
     1},
    {"last block cut short",
     "cut.oov",
     [] { return TStreamWriter().Header(64).Block(10).Block(100).Cut(30); },
     {"Data block of size 100 in the input OOV stream file ends after 70 bytes; the block was not written"},
     1},
    {"header size 200",
     "header200.oov",
     [] { return TStreamWriter().Header(200).Block(10).Block(20); },
     {},
     2},
    {"remote name with a blank",
     "with blank.oov",
     [] { return TStreamWriter().Header(64).Block(10).Block(3); },
     {},
     2},
    {"empty remote file",
     "empty.oov",
     [] { return TStreamWriter(); },
     {"Can not read header of FTP stream file."},
     0,
     false},
};

// Each kDownloads entry runs as its own test on the session fixture, and GetParam hands the case
// in.
class FtpDownloadTest : public FtpSessionTest, public ::testing::WithParamInterface<TDownloadCase> {};

TEST_P(FtpDownloadTest, CopiesWholeBlocksAndTellsEachToTheConsumer) {
  const TDownloadCase& c = GetParam();
  const TStreamWriter writer = c.make();
  Put(c.remote, writer.Data());
  Config().sRemoteFile = c.remote;
  PlayChannel(true);
  // The consumer follows the download and the local file, expecting wholeBlocks blocks. It is
  // joined only after the copy ends, so its record of blocks and fault is final before the checks.
  TConsumer consumer(ftp.Download(), LocalFile(), c.wholeBlocks);
  ASSERT_TRUE(RunUntilCopyEnds());
  consumer.Join();

  // The expected copy is the header plus the first wholeBlocks blocks, so a rejected or cut block
  // and everything after it is absent.
  const TBytes expected = c.headerKept ? writer.Prefix(c.wholeBlocks) : TBytes{};
  ASSERT_TRUE(std::filesystem::exists(LocalFile()));
  const TBytes copy = ReadLocal(LocalFile());
  // Comparing with == inside EXPECT_TRUE keeps gtest from printing byte vectors of up to 30 MB;
  // the message gives only the two sizes.
  EXPECT_TRUE(copy == expected) << "the copy has " << copy.size() << " bytes, wanted " << expected.size();
  EXPECT_EQ(consumer.fault, "");
  EXPECT_EQ(consumer.blocks.size(), c.wholeBlocks);
  // std::equal walks the consumer's blocks against the start of the written ones, so this checks
  // the content and order of the blocks the consumer saw; their count is checked above.
  EXPECT_TRUE(std::equal(consumer.blocks.begin(), consumer.blocks.end(), writer.Blocks().begin()))
      << "the consumer saw other blocks, or in another order";
  EXPECT_EQ(ftp.Download().BlocksWritten(), static_cast<std::int64_t>(c.wholeBlocks));
  // The remote length is the whole remote file's size, even when the copy stopped at a bad block.
  EXPECT_EQ(ftp.Download().RemoteLength(), static_cast<std::int64_t>(writer.Data().size()));
  if (c.headerKept) {
    EXPECT_EQ(ftp.Download().BytesWritten(), static_cast<std::int64_t>(expected.size()));
    // Only the first 64 bytes of the received header are compared, also in the 200-byte header
    // case.
    EXPECT_TRUE(
        std::equal(buffer.m_ReceivedHeader.bytes, buffer.m_ReceivedHeader.bytes + 64, expected.begin()));
  }

  // The connection text comes first, then the case's own texts in order; any extra text fails the
  // equality.
  std::vector<std::string> texts = {kConnectedText};
  texts.insert(texts.end(), c.texts.begin(), c.texts.end());
  EXPECT_EQ(sink.Texts(), texts);
  // The channel plays on.
  EXPECT_TRUE(engine.IsRunning());
  EXPECT_TRUE(ftp.FtpConnected());
}

// Parameter names may hold only letters, digits and underscores, so every other character becomes
// '_': "size word 3" becomes "size_word_3".
std::string CaseName(const char* text) {
  std::string name;
  for (const char* p = text; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Streams, FtpDownloadTest, ::testing::ValuesIn(kDownloads),
                         [](const ::testing::TestParamInfo<TDownloadCase>& info) {
                           return CaseName(info.param.name);
                         });

// ---- failures

struct TFailureCase {
  const char* name;
  // Runs after the fixture's working site and an existing remote file are set, so each case
  // differs from a good session in one setting.
  std::function<void(Zarn::TSessionConfig&)> set;
  std::string text;     // the one text shown
  bool prefix = false;  // the text is the start of what is shown
  bool copies = false;  // the copy is made after all
};

const TFailureCase kFailures[] = {
    {"missing remote file", [](Zarn::TSessionConfig& c) { c.sRemoteFile = "missing.oov"; },
     "Can not open internet file"},
    {"wrong password", [](Zarn::TSessionConfig& c) { c.sFtpPassword = "wrong"; }, "Access denied: 530"},
    {"site of another scheme",
     [](Zarn::TSessionConfig& c) {
       c.sFtpSite = "http://127.0.0.1:" + c.sFtpSite.substr(c.sFtpSite.rfind(':') + 1);
     },
     "IDS_INVALID_URL..."},
    {"bare site gets the scheme",
     [](Zarn::TSessionConfig& c) { c.sFtpSite = c.sFtpSite.substr(std::string("ftp://").size()); },
     kConnectedText, false, true},
    {"scheme alone", [](Zarn::TSessionConfig& c) { c.sFtpSite = "ftp://"; }, "IDS_INVALID_URL"},
    {"closed port",
     [](Zarn::TSessionConfig& c) { c.sFtpSite = "ftp://127.0.0.1:" + std::to_string(ClosedPort()); },
     "Failed to connect to 127.0.0.1 port ", true},
};

class FtpFailureTest : public FtpSessionTest, public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(FtpFailureTest, ShowsItsTextOnceAndThePlayGoesOn) {
  const TFailureCase& c = GetParam();
  const TStreamWriter writer = TStreamWriter().Header(64).Block(12).Block(34);
  Put("present.oov", writer.Data());
  Config().sRemoteFile = "present.oov";
  c.set(Config());
  // A local file with known content shows whether a failed session touched it; only the bare-site
  // case, which connects, replaces it with the remote stream.
  const TBytes old = {'o', 'l', 'd', ' ', 'b', 'y', 't', 'e', 's'};
  tovrin_test::WriteAll(LocalFile(), old);
  PlayChannel(true);
  ASSERT_TRUE(RunUntilCopyEnds());

  const std::vector<std::string> texts = sink.Texts();
  // Exactly one text is allowed; on a mismatch the message shows the first and the last.
  ASSERT_EQ(texts.size(), 1u) << (texts.empty() ? "" : texts[0] + " | " + texts.back());
  if (c.prefix)
    EXPECT_EQ(texts[0].rfind(c.text, 0), 0u) << texts[0];
  else
    EXPECT_EQ(texts[0], c.text);
  EXPECT_TRUE(ReadLocal(LocalFile()) == (c.copies ? writer.Data() : old)) << "the local file was touched";
  // FtpConnected is true only in the case that copied.
  EXPECT_EQ(ftp.FtpConnected(), c.copies);
  EXPECT_TRUE(engine.IsRunning());
  // The channel plays on after the failure: every one of its frames is shown.
  EXPECT_TRUE(engine_test::WaitFor([&] { return owner.ShownFrames(0).size() >= 20; }))
      << owner.ShownFrames(0).size() << " of the channel's 20 frames shown";
}

INSTANTIATE_TEST_SUITE_P(Cases, FtpFailureTest, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<TFailureCase>& info) {
                           return CaseName(info.param.name);
                         });

// ---- the local file: never through a link, only a regular file

struct TLocalFileCase {
  const char* name;
  // Puts what the case needs at `local` (beside it: the link's target).
  std::function<void(const std::filesystem::path& local, const std::filesystem::path& target)> make;
  // The exact reason expected after the quoted local path.
  const char* reason;
};

// None of these is written: a link is refused whether or not its target exists, a folder gives the
// system's own error text, and a FIFO is refused as not regular.
const TLocalFileCase kLocalFiles[] = {
    {"link to a file",
     [](const std::filesystem::path& local, const std::filesystem::path& target) {
       tovrin_test::WriteAll(target, std::string("the user's own bytes"));
       std::filesystem::create_symlink(target, local);
     },
     "it is a symbolic link"},
    {"link to nothing",
     [](const std::filesystem::path& local, const std::filesystem::path& target) {
       std::filesystem::create_symlink(target, local);
     },
     "it is a symbolic link"},
    {"folder",
     [](const std::filesystem::path& local, const std::filesystem::path&) {
       std::filesystem::create_directory(local);
     },
     "Is a directory"},
    {"FIFO",
     [](const std::filesystem::path& local, const std::filesystem::path&) {
       // ASSERT_EQ works here because the lambda returns void; a failure ends only the lambda, and
       // the test goes on.
       ASSERT_EQ(::mkfifo(local.c_str(), 0600), 0);
     },
     "it is not a regular file"},
};

class FtpLocalFileTest : public FtpSessionTest, public ::testing::WithParamInterface<TLocalFileCase> {};

TEST_P(FtpLocalFileTest, IsRefusedWithItsNameAndReasonAndLeftAsItWas) {
  const TLocalFileCase& c = GetParam();
  Put("present.oov", TStreamWriter().Header(64).Block(12).Data());
  Config().sRemoteFile = "present.oov";
  const std::filesystem::path target = m_Dir / "target";
  c.make(LocalFile(), target);
  // Recorded so the link-to-nothing case shows that the session did not create the target through
  // the link.
  const bool hadTarget = std::filesystem::exists(target);
  const TBytes before = ReadLocal(target);
  // symlink_status does not follow a link, so the kind recorded is that of the link, folder or
  // FIFO itself.
  const auto kind = std::filesystem::symlink_status(LocalFile()).type();
  PlayChannel(true);
  ASSERT_TRUE(RunUntilCopyEnds());
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{"Can not open the local file \"" + LocalFile().string() +
                                                   "\": " + c.reason});
  EXPECT_EQ(std::filesystem::symlink_status(LocalFile()).type(), kind);
  EXPECT_EQ(std::filesystem::exists(target), hadTarget);
  EXPECT_TRUE(ReadLocal(target) == before) << "the link's target was written";
  EXPECT_FALSE(ftp.FtpConnected());
  EXPECT_TRUE(engine.IsRunning());
}

INSTANTIATE_TEST_SUITE_P(Cases, FtpLocalFileTest, ::testing::ValuesIn(kLocalFiles),
                         [](const ::testing::TestParamInfo<TLocalFileCase>& info) {
                           return CaseName(info.param.name);
                         });

// A regular file of the user's is emptied and takes the copy.
TEST_F(FtpSessionTest, AnExistingRegularLocalFileTakesTheCopyWhole) {
  const TStreamWriter writer = TStreamWriter().Header(64).Block(3);
  Put("short.oov", writer.Data());
  Config().sRemoteFile = "short.oov";
  // 5000 bytes, longer than the short copy, so the equality below holds only if the file was
  // emptied first and not overwritten in place.
  tovrin_test::WriteAll(LocalFile(), TBytes(5000, 'x'));
  PlayChannel(true);
  ASSERT_TRUE(RunUntilCopyEnds());
  EXPECT_TRUE(ReadLocal(LocalFile()) == writer.Data());
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{kConnectedText});
}

// ---- a slow server: the stop, a crash, the end of the sources

// 1,600 blocks of 1001 bytes through a data connection of 16 KiB/s: about
// 100 s for the whole, so that the stop or the crash comes in the middle,
// and a copy that only ends with the stream keeps the session far beyond
// the tests' limits.
TStreamWriter SlowStream() {
  TStreamWriter w;
  w.Header(64);
  for (int i = 0; i < 1600; ++i) w.Block(997);
  return w;
}

// The local copy is the header and whole blocks of the stream, in order.
void ExpectWholeBlocks(const TBytes& copy, const TStreamWriter& writer, std::size_t atLeast) {
  // Counts up to the smallest number of blocks whose prefix is at least as long as the copy; a
  // copy ending inside a block gets a longer prefix and fails the equality.
  std::size_t blocks = 0;
  while (blocks <= writer.Blocks().size() && writer.Prefix(blocks).size() < copy.size()) ++blocks;
  EXPECT_TRUE(copy == writer.Prefix(blocks))
      << "the copy (" << copy.size() << " bytes) is no run of whole blocks";
  // The copy must hold at least the blocks already seen before the stop or crash.
  EXPECT_GE(blocks, atLeast);
  // Fewer than all blocks shows the copy was ended early rather than completed.
  EXPECT_LT(blocks, writer.Blocks().size()) << "the copy was not cut short";
}

class FtpSlowServerTest : public FtpSessionTest {
 protected:
  // Members are initialised before this body, so m_Slow already serves m_Dir/slow, created by
  // Made, when the stream file is written into it.
  FtpSlowServerTest() {
    tovrin_test::WriteAll(m_Dir / "slow" / "slow.oov", m_Writer.Data());
    Config().sFtpSite = m_Slow.Site();
    Config().sRemoteFile = "slow.oov";
    EXPECT_TRUE(m_Slow.Started());
  }
  // Returns its argument, so the folder can be created inside m_Slow's member initialiser, before
  // the server starts.
  static std::filesystem::path Made(const std::filesystem::path& root) {
    std::filesystem::create_directories(root);
    return root;
  }
  // Waits until the copy has told `blocks` blocks.
  bool WaitForBlocks(std::int64_t blocks) {
    return engine_test::WaitFor([&] { return ftp.Download().BlocksWritten() >= blocks; },
                                std::chrono::seconds(20));
  }
  TStreamWriter m_Writer = SlowStream();
  TFtpServer m_Slow{Made(m_Dir / "slow"), 16384};
};

TEST_F(FtpSlowServerTest, StopEndsTheCopyAndTheSessionAtOnce) {
  PlayChannel(true);
  ASSERT_TRUE(engine.StartPlaying());
  // Two blocks told puts the stop in the middle of the transfer.
  ASSERT_TRUE(WaitForBlocks(2));
  engine.StopPlaying();
  // A copy the stop does not reach keeps the session for seconds.
  EXPECT_TRUE(WaitForSessionEnd(std::chrono::seconds(10)));
  EXPECT_FALSE(ftp.FtpInputRunning());
  // The session's slot for the FTP thread is empty once the copy has ended.
  EXPECT_EQ(engine.m_ThreadTable[Zarn::PROC_FTP].load(), nullptr);
  ExpectWholeBlocks(ReadLocal(LocalFile()), m_Writer, 2);
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{kConnectedText});
  // A single retrieval shows the stop did not make the session try the download again.
  EXPECT_EQ(m_Slow.Retrievals(), 1);
}

// A consumer waiting for the next block is woken by the block, long before
// the bound of its wait.
TEST_F(FtpSlowServerTest, AWaitingConsumerWakesOnEachBlockNotAtItsBound) {
  PlayChannel(true);
  ASSERT_TRUE(engine.StartPlaying());
  ASSERT_TRUE(WaitForBlocks(1));
  for (int round = 0; round < 3; ++round) {
    const std::int64_t seen = ftp.Download().BlocksWritten();
    const auto start = std::chrono::steady_clock::now();
    // Waits from the count just read. A return above seen shows a block arrived, and the time
    // waited shows the wait ended on that block.
    const std::int64_t now = ftp.Download().WaitForBlocks(seen, std::chrono::seconds(20));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GT(now, seen);
    // A block comes about every 60 ms.
    EXPECT_LT(waited, std::chrono::seconds(10)) << "the wait ended at its bound, not on the block";
  }
  engine.StopPlaying();
  EXPECT_TRUE(WaitForSessionEnd());
}

TEST_F(FtpSlowServerTest, CrashedServerShowsTheFailureAndTheLastReply) {
  PlayChannel(true);
  ASSERT_TRUE(engine.StartPlaying());
  ASSERT_TRUE(WaitForBlocks(2));
  // SIGKILL during the transfer drops the server's connections without a further reply.
  m_Slow.Kill();
  ASSERT_TRUE(engine_test::WaitFor([&] { return !ftp.FtpInputRunning(); }, std::chrono::seconds(20)));
  const std::vector<std::string> texts = sink.Texts();
  // The connection text and one failure text, nothing more.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], kConnectedText);
  // The failure's name and the server's last reply (the data flowed, so the
  // transfer's error buffer holds a stale text of the port step).
  const std::string reply = " (125 Data connection already open. Transfer starting.)";
  // Either failure name is accepted, but both must end with the same last reply.
  EXPECT_TRUE(texts[1] == "Failure when receiving data from the peer" + reply ||
              texts[1] == "Transferred a partial file" + reply)
      << texts[1];
  EXPECT_EQ(texts[1].find("inet_ntop"), std::string::npos);
  // Even after the crash, the copy holds only whole blocks, at least the two seen before the kill.
  ExpectWholeBlocks(ReadLocal(LocalFile()), m_Writer, 2);
  EXPECT_TRUE(engine.IsRunning());
}

TEST_F(FtpSlowServerTest, SourcesEndingStopAndJoinTheCopy) {
  PlayChannel(false, 3);
  ASSERT_TRUE(engine.StartPlaying());
  // The channel's three frames end the session while the copy runs.
  ASSERT_TRUE(WaitForSessionEnd(std::chrono::seconds(10)));
  EXPECT_FALSE(ftp.FtpInputRunning());
  EXPECT_EQ(engine.m_ThreadTable[Zarn::PROC_FTP].load(), nullptr);
  const TBytes copy = ReadLocal(LocalFile());
  const std::int64_t told = ftp.Download().BlocksWritten();
  // The local file holds exactly the header and the blocks the download reported, with no partial
  // block after them.
  EXPECT_TRUE(copy == m_Writer.Prefix(static_cast<std::size_t>(told)));
  // Fewer than the stream's 1600 blocks: the end of the sources stopped the copy before it
  // finished.
  EXPECT_LT(told, 1600);
}

TEST_F(FtpSlowServerTest, NextSessionStartsOneCopyAfterTheLastEnded) {
  PlayChannel(true);
  ASSERT_TRUE(engine.StartPlaying());
  ASSERT_TRUE(WaitForBlocks(1));
  engine.StopPlaying();
  ASSERT_TRUE(WaitForSessionEnd());
  // No copy outlives its session.
  EXPECT_FALSE(ftp.FtpInputRunning());
  // Both the session's FTP input and the download itself are idle before the next session starts.
  EXPECT_FALSE(ftp.Download().Running());

  // The next session copies another stream from the fast server into the
  // same local file.
  const TStreamWriter next = TStreamWriter().Header(64).Block(5).Block(6).Block(7);
  Put("next.oov", next.Data());
  // Server() is the fixture's fast server; the second session must reach it, not the slow one.
  Config().sFtpSite = Server().Site();
  Config().sRemoteFile = "next.oov";
  // Clears the first session's texts, so the check below sees only the second session's.
  sink.Clear();
  ASSERT_TRUE(RunUntilCopyEnds());
  BoundedShutdown();
  EXPECT_TRUE(ReadLocal(LocalFile()) == next.Data());
  // Still one retrieval: the slow server got no request from the second session.
  EXPECT_EQ(m_Slow.Retrievals(), 1);
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{kConnectedText});
}

TEST_F(FtpSessionTest, StopDuringASilentGreetingEndsTheSession) {
  TSilentServer silent;
  ASSERT_GT(silent.Port(), 0);
  Config().sFtpSite = "ftp://127.0.0.1:" + std::to_string(silent.Port());
  Config().sRemoteFile = "x.oov";
  PlayChannel(true);
  ASSERT_TRUE(engine.StartPlaying());
  // The input is running, but the silent server never greets, so the stop lands during that wait.
  ASSERT_TRUE(engine_test::WaitFor([&] { return ftp.FtpInputRunning(); }));
  engine.StopPlaying();
  EXPECT_TRUE(WaitForSessionEnd(std::chrono::seconds(10)));
  EXPECT_FALSE(ftp.FtpInputRunning());
  EXPECT_TRUE(owner.ShownFrames(0).empty())
      << "the channels started though the session was stopped while waiting";
  EXPECT_TRUE(sink.Texts().empty());
  // With no greeting, the local file is never created.
  EXPECT_FALSE(std::filesystem::exists(LocalFile()));
}

// The channels start only once the copy stands: a server that never
// greets keeps them waiting, however many periods pass.
TEST_F(FtpSessionTest, ChannelsWaitWhileTheCopyIsNotConnected) {
  TSilentServer silent;
  ASSERT_GT(silent.Port(), 0);
  Config().sFtpSite = "ftp://127.0.0.1:" + std::to_string(silent.Port());
  Config().sRemoteFile = "x.oov";
  // A short control period, so many of the session's waits pass during the sleep below.
  Config().nCtrlPeriod = 2;
  PlayChannel(true);
  ASSERT_TRUE(engine.StartPlaying());
  ASSERT_TRUE(engine_test::WaitFor([&] { return ftp.FtpInputRunning(); }));
  // Some hundred periods of the session's wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_TRUE(ftp.FtpInputRunning());
  EXPECT_FALSE(ftp.FtpConnected());
  // The reader counts its runs; zero means no channel began reading.
  EXPECT_EQ(m_pReader->m_nRuns.load(), 0) << "a channel started before the copy stood";
  engine.StopPlaying();
  EXPECT_TRUE(WaitForSessionEnd(std::chrono::seconds(10)));
}

TEST_F(FtpSessionTest, StopDuringTheBufferDelayEndsTheSession) {
  Put("delayed.oov", TStreamWriter().Header(64).Block(8).Data());
  Config().sRemoteFile = "delayed.oov";
  Config().nDelayFtpBuffer = 600000;  // ten minutes of head start
  PlayChannel(true);
  ASSERT_TRUE(engine.StartPlaying());
  // Stopping once connected puts the stop inside the buffer delay, before any channel starts.
  ASSERT_TRUE(engine_test::WaitFor([&] { return ftp.FtpConnected(); }));
  engine.StopPlaying();
  EXPECT_TRUE(WaitForSessionEnd(std::chrono::seconds(10)));
  // No frame shown: the stop ended the delay without the channels starting.
  EXPECT_TRUE(owner.ShownFrames(0).empty());
}

// ---- temporary files

// The session's end deletes the temporary files the session made, and
// nothing else of its working folder, whatever the names: a copy that went
// well, one the server refused and one whose server died all end so.
TEST_F(FtpSlowServerTest, SessionEndDeletesTheSessionsOwnTempFilesOnly) {
  const std::filesystem::path work = m_Dir / "work";
  std::filesystem::create_directories(work);
  // User files whose names contain tmp-like parts (.tmp, .tmpl, .TMP1); each must survive every
  // case unchanged.
  const char* const userFiles[] = {"notes.tmp.txt", "report.tmpl", "keep.tmp", "a.TMP1"};
  for (const char* name : userFiles) tovrin_test::WriteAll(work / name, std::string("the user's ") + name);
  // The session's working folder, where MakeTempFile puts the files it makes.
  Config().sSysDirOOV = work.string();
  Put("ends.oov", TStreamWriter().Header(64).Block(10).Data());

  struct TCase {
    const char* name;
    std::function<void()> set;     // the session's site and file
    std::function<void()> during;  // once the session runs
  };
  // The slow server is killed in the last case, so the two fast-server cases must run before it.
  const TCase cases[] = {
      {"copy",
       [&] {
         Config().sFtpSite = Server().Site();
         Config().sRemoteFile = "ends.oov";
       },
       [&] { EXPECT_TRUE(engine_test::WaitFor([&] { return !ftp.FtpInputRunning(); })); }},
      {"refused",
       [&] {
         Config().sFtpSite = Server().Site();
         Config().sRemoteFile = "missing.oov";
       },
       [&] { EXPECT_TRUE(engine_test::WaitFor([&] { return !ftp.FtpInputRunning(); })); }},
      {"server died",
       [&] {
         Config().sFtpSite = m_Slow.Site();
         Config().sRemoteFile = "slow.oov";
       },
       [&] {
         ASSERT_TRUE(WaitForBlocks(1));
         m_Slow.Kill();
         EXPECT_TRUE(engine_test::WaitFor([&] { return !ftp.FtpInputRunning(); }, std::chrono::seconds(20)));
       }},
  };
  PlayChannel(true);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    // Clears the previous round's frames, so the wait below needs frames from this session.
    owner.ClearShown();
    ASSERT_TRUE(engine.StartPlaying());
    // Shown frames mean the session is playing before its temporary files are made.
    ASSERT_TRUE(
        engine_test::WaitFor([&] { return !owner.ShownFrames(0).empty(); }, std::chrono::seconds(20)));
    std::vector<std::string> made;
    for (const char* stem : {"layer5", "notes"}) {
      std::string path;
      // One stem, "notes", matches a user file's start, so deletion must follow what the session
      // made, not how names look.
      const int fd = ftp.MakeTempFile(stem, &path);
      ASSERT_GE(fd, 0) << std::strerror(errno);
      ::close(fd);
      EXPECT_EQ(std::filesystem::path(path).parent_path(), work);
      made.push_back(path);
    }
    c.during();
    engine.StopPlaying();
    ASSERT_TRUE(WaitForSessionEnd());
    for (const std::string& path : made) EXPECT_FALSE(std::filesystem::exists(path)) << path;
    for (const char* name : userFiles) {
      EXPECT_TRUE(std::filesystem::exists(work / name)) << name;
      const std::string text = std::string("the user's ") + name;
      EXPECT_EQ(tovrin_test::ReadAll(work / name), TBytes(text.begin(), text.end())) << name;
    }
    // The count equals the user files alone, so nothing else was left in the folder.
    EXPECT_EQ(tovrin_test::EntryCount(work), std::size(userFiles));
    // The session's own list of temporary files is emptied as well.
    EXPECT_TRUE(ftp.TempFiles().empty());
    for (const std::string& text : sink.Texts())
      EXPECT_EQ(text.find("Can not remove file"), std::string::npos);
  }
}

TEST(FtpClientTempFilesTest, DeletesTheClientFoldersFilesAndLogsFailures) {
  tovrin_test::TTempDir dir;
  std::filesystem::create_directories(dir / "tm");
  std::filesystem::create_directories(dir / "yu");
  // The first folder gets .tm, .tmp and .yuv files and the second .yuv, .YU2 and .tm; the checks
  // below show which of each go.
  for (const char* name : {"a.tm", "b.tmp", "c.yuv"})
    tovrin_test::WriteAll(dir / "tm" / name, std::string("x"));
  for (const char* name : {"d.yuv", "e.YU2", "f.tm"})
    tovrin_test::WriteAll(dir / "yu" / name, std::string("x"));
  platform::TRecordingMessageSink sink;
  platform::TScopedMessageSink scope(&sink);
  std::vector<std::string> log;
  auto logText = [&](const std::string& text) { log.push_back(text); };

  // The second folder is given with a trailing slash, the first without, and both are handled.
  EXPECT_TRUE(
      Zarn::CFtpInput::DeleteClientTempFiles((dir / "tm").string(), (dir / "yu").string() + "/", logText));
  // The first folder loses its .tm and .tmp files and the second its .yuv and .YU2 files; each
  // keeps only the other kind.
  EXPECT_EQ(tovrin_test::EntryCount(dir / "tm"), 1u);  // c.yuv
  EXPECT_TRUE(std::filesystem::exists(dir / "tm" / "c.yuv"));
  EXPECT_EQ(tovrin_test::EntryCount(dir / "yu"), 1u);  // f.tm
  EXPECT_TRUE(std::filesystem::exists(dir / "yu" / "f.tm"));
  EXPECT_TRUE(log.empty());

  // Empty folders name nothing: nothing of the current folder goes.
  const std::filesystem::path before = std::filesystem::current_path();
  // The current folder is the one holding c.yuv, so a deletion resolved against it would show.
  std::filesystem::current_path(dir / "tm");
  const bool emptyDone = Zarn::CFtpInput::DeleteClientTempFiles("", "", logText);
  // Restored right after the call, so the checks below cannot leave the process in the test
  // folder.
  std::filesystem::current_path(before);
  EXPECT_TRUE(emptyDone);
  EXPECT_TRUE(std::filesystem::exists(dir / "tm" / "c.yuv"));

  // A failure is logged, not shown, and the second folder is left alone.
  tovrin_test::WriteAll(dir / "tm" / "g.tm", std::string("x"));
  // Every removal fails with EBUSY.
  auto refuse = [](const std::string&) { return EBUSY; };
  EXPECT_FALSE(
      Zarn::CFtpInput::DeleteClientTempFiles((dir / "tm").string(), (dir / "yu").string(), logText, refuse));
  // A single entry: the message, a newline, then the full path of g.tm; c.yuv was never a
  // candidate.
  EXPECT_EQ(log, std::vector<std::string>{"Can not remove file \n" + (dir / "tm").string() + "/g.tm"});
  // Nothing reaches the message sink; the failure goes only to the log callback.
  EXPECT_TRUE(sink.Texts().empty());

  // The OOV client's request: into the diagnostic log.
  platform::TRecordingLogSink diagnostics;
  platform::TScopedLogSink logScope(&diagnostics);
  platform::ClearLogRepeats();
  // The same refusal through the variant that writes to the diagnostic log instead of a callback.
  EXPECT_FALSE(
      Zarn::CFtpInput::DeleteClientTempFilesToLog((dir / "tm").string(), (dir / "yu").string(), refuse));
  EXPECT_EQ(diagnostics.Lines(),
            std::vector<std::string>{"Can not remove file \n" + (dir / "tm").string() + "/g.tm"});
  // The diagnostic variant shows nothing to the user either.
  EXPECT_TRUE(sink.Texts().empty());
}

}  // namespace
