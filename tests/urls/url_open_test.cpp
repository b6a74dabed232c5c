// Opening files of loopback servers into a document's channels: an AVI over
// HTTP, FTP and gopher plays every frame beside a raw YUV channel; an FTP
// file seeks, a gopher file refuses seeks and plays on; addresses that
// cannot be opened are reported once and leave the channel as it was; a
// FILE address opens like its path; an open of a server that does not
// answer leaves the windows served, ends on the user's Cancel or a close,
// and is reported once the server's time is over.

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "document/child_frame.h"
#include "document/doc_open.h"
#include "document/doc_settings.h"
#include "document/zarn_doc.h"
#include "document/zarn_doc_url.h"
#include "io/dialogs/open_url_dlg.h"
#include "io/dshow/media_session.h"
#include "io/url_transfer.h"
#include "media/address_text.h"
#include "shell/command_ids.h"
#include "tests/document/document_fixture.h"
#include "tests/document/open_fixture.h"
#include "tests/document/seek_fixture.h"
#include "tests/support/media/counter_fixtures.h"
#include "tests/support/message_fixture.h"
#include "url_servers.h"

using namespace ZarnTypes;
using namespace tovrin_test_media;
using doc_test::RunUntil;
namespace pq = platform::qt;

namespace {

using seek_test::TPortWatcher;

class UrlOpenTest : public seek_test::TSeekDocumentTest {
 protected:
  static void SetUpTestSuite() {
    folder = new tovrin_test::TTempDir;
    avi = new TCounterFile(CounterFile(TCounterFormat::AVI_MPEG4));
    yuv = new TCounterFile(CounterFile(TCounterFormat::RAW_YUV));
    if (!avi->path.empty()) std::filesystem::copy_file(avi->path, *folder / "clip.avi");
    tovrin_test::WriteAll(*folder / "clip.mng", std::string("\x8aMNG\r\n\x1a\n", 8));
    http = url_test::StartHttpServer(folder->Path());
    scripts = new tovrin_test::TTempDir;
    rangeHttp = url_test::StartRangeHttpServer(folder->Path(), scripts->Path());
    ftp = url_test::StartFtpServer(folder->Path());
    gopher = new url_test::TGopherServer(folder->Path(), url_test::TGopherServer::SERVE);
    closing = new url_test::TGopherServer(folder->Path(), url_test::TGopherServer::CLOSE_AT_ONCE);
  }
  static void TearDownTestSuite() {
    delete closing;
    delete gopher;
    delete ftp;
    delete rangeHttp;
    delete scripts;
    delete http;
    delete yuv;
    delete avi;
    delete folder;
  }
  UrlOpenTest() {
    doc.m_bVideoInfo[0] = 0;
    app.state.startPlaying = {0, 0, 0, 0, 0, 0, 0};
  }
  ~UrlOpenTest() override { doc.Dialogs().openUrl = nullptr; }
  static std::string Url(const char* service, const std::string& name) {
    const std::string s = service;
    const int port = s == "http" ? http->Port() : s == "ftp" ? ftp->Port() : gopher->Port();
    return s + "://127.0.0.1:" + std::to_string(port) + (s == "gopher" ? "/9/" : "/") + name;
  }
  // The clip on a server that starts a file anywhere: the FTP server, or
  // the web server that sends byte ranges ("" when that one is not up).
  static std::string SeekableClipUrl(const std::string& service) {
    if (service != "http") return Url("ftp", "clip.avi");
    if (rangeHttp->Port() <= 0) return {};
    return "http://127.0.0.1:" + std::to_string(rangeHttp->Port()) + "/clip.avi";
  }
  void ServersUp() {
    ASSERT_FALSE(avi->path.empty());
    ASSERT_GT(http->Port(), 0) << http->Output();
    ASSERT_GT(ftp->Port(), 0) << ftp->Output();
  }
  // The raw YUV counter file in channel 1.
  void OpenYuv() {
    doc.Settings().m_YuvOpen.nFormat =
        ComposeYuvFileFormat(YUV_STD_BT601, YUV_LAYOUT_420_CENTRED, YUV_RANGE_16_235_240);
    doc.Settings().m_YuvOpen.nWidth = yuv->nWidth;
    doc.Settings().m_YuvOpen.nHeight = yuv->nHeight;
    ASSERT_TRUE(doc.OpenSource(yuv->path.string(), 0));
  }
  // "URL Media Source..." with the address typed into the dialog, into
  // this document's channel.
  void OpenThroughCommand(const std::string& address, int channel) {
    doc.Dialogs().openUrl = [address, channel](OpenURL::COpenURL& dialog) {
      dialog.AddressList()->setEditText(QString::fromStdString(address));
      dialog.ChannelList()->setCurrentIndex(dialog.ChannelList()->findData(channel));
      dialog.OnOK();
      return dialog.result();
    };
    ASSERT_TRUE(doc.OnCmdMsg(shell::ID_FILE_OPEN_URL, pq::TCmdCode::Command, nullptr));
  }

  static tovrin_test::TTempDir* folder;
  static TCounterFile* avi;
  static TCounterFile* yuv;
  static url_test::TServerProcess* http;
  static tovrin_test::TTempDir* scripts;
  static url_test::TServerProcess* rangeHttp;
  static url_test::TServerProcess* ftp;
  static url_test::TGopherServer* gopher;
  static url_test::TGopherServer* closing;
};
tovrin_test::TTempDir* UrlOpenTest::folder = nullptr;
TCounterFile* UrlOpenTest::avi = nullptr;
TCounterFile* UrlOpenTest::yuv = nullptr;
url_test::TServerProcess* UrlOpenTest::http = nullptr;
tovrin_test::TTempDir* UrlOpenTest::scripts = nullptr;
url_test::TServerProcess* UrlOpenTest::rangeHttp = nullptr;
url_test::TServerProcess* UrlOpenTest::ftp = nullptr;
url_test::TGopherServer* UrlOpenTest::gopher = nullptr;
url_test::TGopherServer* UrlOpenTest::closing = nullptr;

struct TServiceCase {
  const char* service;
  std::int32_t category;
};

class UrlServiceTest : public UrlOpenTest, public ::testing::WithParamInterface<TServiceCase> {};

TEST_P(UrlServiceTest, AnAviOpensIntoChannelTwoAndPlaysEveryFrameBesideARawYuvChannel) {
  ServersUp();
  const TServiceCase c = GetParam();
  OpenYuv();
  const std::string url = Url(c.service, "clip.avi");
  ASSERT_TRUE(doc.OpenUrlSource(url, 1)) << url;
  const TMediaSource& source = doc.m_Source[1];
  EXPECT_TRUE(source.bOpen);
  EXPECT_EQ(source.eSourceCategory, c.category);
  EXPECT_EQ(source.eFileFormat, FF_AVI);
  EXPECT_EQ(source.sPath, url);
  EXPECT_EQ(source.nWidth, avi->nWidth);
  EXPECT_EQ(source.sDisplayPath, "127.0.0.1...clip.avi");
  EXPECT_EQ(doc.ChannelReader(1).Description().nSourceCategory, c.category);
  // The first frame, as the fixture's own decode has it.
  ASSERT_EQ(Shown(1), 0);
  const TReferenceFrames reference = DecodeWithFfmpeg(*avi);
  ASSERT_EQ(reference.frames.size(), static_cast<std::size_t>(kCounterFrames));
  const VideoPort::TPicture first = doc.m_VideoPortHub.Port(1).FrontBitmap();
  std::vector<std::uint8_t> bottomUp(static_cast<std::size_t>(first->Width()) * first->Height() * 4);
  for (int y = 0; y < first->Height(); ++y)
    std::memcpy(bottomUp.data() + static_cast<std::size_t>(first->Height() - 1 - y) * first->Width() * 4,
                first->RowFromTop(y), static_cast<std::size_t>(first->Width()) * 4);
  const TPictureDifference difference =
      ComparePictures(bottomUp.data(), 32, first->Width() * 4, reference, 0);
  EXPECT_LT(difference.dMean, 3.0);

  // Played beside the raw YUV channel: every frame of both, in order.
  doc.EngineChannel(1).bPlayEnable = true;
  TPortWatcher yuvSeen(doc, 0);
  TPortWatcher urlSeen(doc, 1);
  PlayOrPause();
  ASSERT_TRUE(doc.m_Engine.IsRunning());
  ASSERT_TRUE(RunUntil(
      [&] {
        const std::vector<int> a = urlSeen.Seen(), b = yuvSeen.Seen();
        return !a.empty() && a.back() == kCounterFrames - 1 && !b.empty() && b.back() == kCounterFrames - 1;
      },
      6000))
      << ::testing::PrintToString(urlSeen.Seen());
  std::vector<int> all(kCounterFrames);
  for (int i = 0; i < kCounterFrames; ++i) all[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(urlSeen.Seen(), all);
  EXPECT_EQ(yuvSeen.Seen(), all);
}

INSTANTIATE_TEST_SUITE_P(Services, UrlServiceTest,
                         ::testing::Values(TServiceCase{"http", 4}, TServiceCase{"ftp", 3},
                                           TServiceCase{"gopher", 5}),
                         [](const ::testing::TestParamInfo<TServiceCase>& info) {
                           return info.param.service;
                         });

// Seeks where the server starts a file anywhere: FTP, and HTTP from a
// server that sends byte ranges.
class UrlSeekTest : public UrlOpenTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UrlSeekTest, ASeekLandsOnTheFrameAskedForStoppedAndPlaying) {
  ServersUp();
  const std::string url = SeekableClipUrl(GetParam());
  ASSERT_FALSE(url.empty()) << rangeHttp->Output();
  ASSERT_TRUE(doc.OpenUrlSource(url, 0));
  ASSERT_EQ(Shown(0), 0);
  const std::int32_t category = doc.m_Source[0].eSourceCategory;
  // Stopped, 40 / 75 of the duration: frame 40, from the same source.
  ASSERT_TRUE(doc.SeekChannel(0, 40, kCounterFrames));
  EXPECT_EQ(Shown(0), 40);
  EXPECT_EQ(doc.m_Engine.m_Channel[0].nShownFrame.load(), 40);
  EXPECT_EQ(doc.m_Source[0].eSourceCategory, category);
  EXPECT_EQ(doc.m_Source[0].sDisplayPath, "127.0.0.1...clip.avi");
  EXPECT_EQ(doc.m_Source[0].sPath, url);
  // Paused while playing, 20 / 75: frame 20 shows, and the next follows it.
  PlayOrPause();
  ASSERT_TRUE(RunUntil([&] { return Shown(0) > 40; })) << Shown(0);
  PlayOrPause();
  ASSERT_TRUE(doc.m_Engine.IsPaused());
  ASSERT_TRUE(RunUntil([this] { return doc.m_Engine.ReplayRequestsDone(); }));
  TPortWatcher seen(doc, 0);
  ASSERT_TRUE(doc.SeekChannel(0, 20, kCounterFrames));
  EXPECT_TRUE(RunUntil([&] { return Shown(0) == 20; })) << Shown(0);
  // Playing on, 21 follows 20 (every picture watched: 21 may give way to
  // 22 between two looks).
  PlayOrPause();
  EXPECT_TRUE(RunUntil([&] { return Shown(0) > 20; })) << Shown(0);
  std::vector<int> all = seen.Seen();
  const auto at = std::find(all.begin(), all.end(), 20);
  ASSERT_NE(at, all.end()) << ::testing::PrintToString(all);
  ASSERT_NE(at + 1, all.end()) << ::testing::PrintToString(all);
  EXPECT_EQ(*(at + 1), 21) << ::testing::PrintToString(all);
}

// Seeks asked for one after another from the start of the play, while the
// demuxer may still be fetching the file's index from its end: each is
// taken, the last one's frame shows and the one after it follows, and the
// channel stops at once when asked (no seek is left waiting on the graph).
TEST_P(UrlSeekTest, QuickSeeksFromTheStartOfThePlayEachTakeAndTheLastLands) {
  ServersUp();
  const std::string url = SeekableClipUrl(GetParam());
  ASSERT_FALSE(url.empty()) << rangeHttp->Output();
  ASSERT_TRUE(doc.OpenUrlSource(url, 0));
  ASSERT_EQ(Shown(0), 0);
  doc.SetPlaySpeed(10);
  TPortWatcher seen(doc, 0);
  PlayOrPause();
  ASSERT_TRUE(doc.m_Engine.IsRunning());
  for (const int target : {10, 50, 30, 60, 20}) {
    ASSERT_TRUE(doc.SeekChannel(0, target, kCounterFrames)) << target;
    RunUntil([] { return false; }, 8);  // 40 ms
  }
  ASSERT_TRUE(doc.SeekChannel(0, 45, kCounterFrames));
  const auto shows45 = [&] {
    const std::vector<int> all = seen.Seen();
    return std::find(all.begin(), all.end(), 45) != all.end();
  };
  EXPECT_TRUE(RunUntil(shows45, 3000))
      << "shows " << Shown(0) << " after " << ::testing::PrintToString(seen.Seen());
  doc.SetPlaySpeed(100);
  EXPECT_TRUE(RunUntil([&] { return Shown(0) > 45; })) << Shown(0);
  const std::vector<int> all = seen.Seen();
  const auto at = std::find(all.begin(), all.end(), 45);
  ASSERT_NE(at, all.end()) << ::testing::PrintToString(all);
  ASSERT_NE(at + 1, all.end()) << ::testing::PrintToString(all);
  EXPECT_EQ(*(at + 1), 46) << ::testing::PrintToString(all);
  doc.m_Engine.StopPlaying();
  EXPECT_TRUE(RunUntil([this] { return !doc.m_Engine.IsRunning(); }, 600)) << "the session does not end";
}

INSTANTIATE_TEST_SUITE_P(Servers, UrlSeekTest, ::testing::Values("ftp", "http"));

// Running seeks of a file over HTTP (byte ranges) and FTP, made while the
// channel's reader streams and after it has read the file to its end (a
// tenth of the play speed and a cache for the whole file let it read ahead
// to the end while the picture is at its first frames), playing and
// paused: the frame asked for shows, the counter names it, and the frame
// after it follows.
struct TUrlEndCase {
  const char* service;
  bool readToEnd;
  bool paused;
};

class UrlSeekAfterReadEndTest : public UrlOpenTest, public ::testing::WithParamInterface<TUrlEndCase> {};

TEST_P(UrlSeekAfterReadEndTest, ASeekAnsweredTrueShowsTheFrameAskedForAndTheCounterNamesIt) {
  ServersUp();
  const TUrlEndCase c = GetParam();
  const std::string url = SeekableClipUrl(c.service);
  ASSERT_FALSE(url.empty()) << rangeHttp->Output();
  doc.m_Engine.m_Dpb.m_nFrameCapacity = kCounterFrames + 30;
  ASSERT_TRUE(doc.OpenUrlSource(url, 0));
  ASSERT_EQ(Shown(0), 0);
  doc.SetPlaySpeed(10);
  PlayOrPause();
  ASSERT_TRUE(doc.m_Engine.IsRunning());
  // The reader streams once its session has opened the address.
  ASSERT_TRUE(RunUntil([&] { return doc.ChannelStreaming(0); }));
  if (c.readToEnd) {
    ASSERT_TRUE(RunUntil([&] { return !doc.ChannelStreaming(0); }, 4000));
  }
  ASSERT_TRUE(doc.m_Engine.IsRunning());
  ASSERT_LT(Shown(0), 20) << "the picture is too far on to tell a seek from playing on";
  if (c.paused) {
    PlayOrPause();
    ASSERT_TRUE(doc.m_Engine.IsPaused());
    ASSERT_TRUE(RunUntil([this] { return doc.m_Engine.ReplayRequestsDone(); }));
  }
  TPortWatcher seen(doc, 0);
  ASSERT_TRUE(doc.SeekChannel(0, 40, kCounterFrames));
  // Every picture is watched (playing, 40 may give way to 41 between two
  // looks); paused, the picture and the counter stay on 40.
  const auto shows40 = [&] {
    const std::vector<int> all = seen.Seen();
    return std::find(all.begin(), all.end(), 40) != all.end();
  };
  EXPECT_TRUE(RunUntil(shows40, 3000))
      << "shows " << Shown(0) << ", counter " << doc.m_Engine.m_Channel[0].nShownFrame.load() << ", after "
      << ::testing::PrintToString(seen.Seen());
  if (c.paused) {
    EXPECT_TRUE(RunUntil([&] {
      return Shown(0) == 40 && doc.m_Engine.m_Channel[0].nShownFrame.load() == 40;
    })) << "shows "
        << Shown(0) << ", counter " << doc.m_Engine.m_Channel[0].nShownFrame.load();
  }
  if (c.paused) PlayOrPause();
  doc.SetPlaySpeed(100);
  ASSERT_TRUE(RunUntil([&] { return Shown(0) > 40; })) << Shown(0);
  // After the one picture on its way when the seek was asked for: 40, then 41.
  std::vector<int> all = seen.Seen();
  if (!all.empty() && all.front() < 20) all.erase(all.begin());
  ASSERT_GE(all.size(), 2u) << ::testing::PrintToString(seen.Seen());
  EXPECT_EQ(all[0], 40) << ::testing::PrintToString(seen.Seen());
  EXPECT_EQ(all[1], 41) << ::testing::PrintToString(seen.Seen());
}

INSTANTIATE_TEST_SUITE_P(Servers, UrlSeekAfterReadEndTest,
                         ::testing::Values(TUrlEndCase{"http", false, false},
                                           TUrlEndCase{"http", true, false}, TUrlEndCase{"http", true, true},
                                           TUrlEndCase{"ftp", false, false}, TUrlEndCase{"ftp", true, false},
                                           TUrlEndCase{"ftp", true, true}),
                         [](const ::testing::TestParamInfo<TUrlEndCase>& info) {
                           return std::string(info.param.service) +
                                  (info.param.readToEnd ? "_read_to_end" : "_streaming") +
                                  (info.param.paused ? "_paused" : "_running");
                         });

// Servers that send only whole files: gopher, and HTTP without byte ranges.
class UrlNoSeekTest : public UrlOpenTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UrlNoSeekTest, ASeekIsRefusedAndTheChannelPlaysOn) {
  ServersUp();
  ASSERT_TRUE(doc.OpenUrlSource(Url(GetParam(), "clip.avi"), 0));
  // Stopped: refused, the picture stays.
  EXPECT_FALSE(doc.SeekChannel(0, 40, kCounterFrames));
  EXPECT_EQ(Shown(0), 0);
  TPortWatcher seen(doc, 0);
  PlayOrPause();
  ASSERT_TRUE(RunUntil([&] { return Shown(0) >= 5; })) << Shown(0);
  // Playing: refused, and the frames go on in order to the last.
  EXPECT_FALSE(doc.SeekChannel(0, 60, kCounterFrames));
  EXPECT_TRUE(doc.m_Engine.IsRunning());
  ASSERT_TRUE(RunUntil([&] { return Shown(0) == kCounterFrames - 1; }, 6000)) << Shown(0);
  const std::vector<int> all = seen.Seen();
  for (std::size_t i = 1; i < all.size(); ++i)
    EXPECT_EQ(all[i], all[i - 1] + 1) << ::testing::PrintToString(all);
}

INSTANTIATE_TEST_SUITE_P(Servers, UrlNoSeekTest, ::testing::Values("gopher", "http"));

// Every failure names the address and, on a second line, why.
TEST_F(UrlOpenTest, AnAddressThatCannotBeOpenedIsReportedOnceWithItsReasonAndTheChannelStaysAsItWas) {
  ServersUp();
  ASSERT_GT(rangeHttp->Port(), 0) << rangeHttp->Output();
  ASSERT_TRUE(doc.OpenUrlSource(Url("http", "clip.avi"), 0));
  const VideoPort::TPicture before = doc.m_VideoPortHub.Port(0).FrontBitmap();
  const std::string path = doc.m_Source[0].sPath;
  const std::array<std::string, 5> history = doc.Open().UrlHistory();
  const int refused = url_test::RefusedPort();
  ASSERT_GT(refused, 0);
  const std::string refusedText = "The server refused the connection (no server is listening there).";
  struct TCase {
    std::string address;
    std::string reason;
  };
  const TCase cases[] = {
      {Url("http", "clip.mng"), "Files of this kind are opened from this computer only, not from a server."},
      {Url("ftp", "none.avi"), "The server has no such file."},
      {Url("http", "none.avi"), "The server answered 404 File not found."},
      {"ftp://127.0.0.1:" + std::to_string(refused) + "/clip.avi", refusedText},
      {"http://127.0.0.1:" + std::to_string(refused) + "/clip.avi", refusedText},
      {"http://127.0.0.1:" + std::to_string(rangeHttp->Port()) + "/to-file/clip.avi",
       "The server sent the address on to a file: address, which is not followed (only ftp, http and https "
       "addresses are)."},
      {"gopher://127.0.0.1:" + std::to_string(closing->Port()) + "/9/clip.avi",
       "The server closed the connection before the file was sent."},
  };
  for (const TCase& c : cases) {
    sink.Clear();
    OpenThroughCommand(c.address, 0);
    EXPECT_EQ(sink.Texts(), std::vector<std::string>{"Cannot open URL\n " + c.address + "\n" + c.reason});
    EXPECT_EQ(doc.m_VideoPortHub.Port(0).FrontBitmap(), before) << c.address;
    EXPECT_EQ(doc.m_Source[0].sPath, path) << c.address;
    EXPECT_EQ(doc.m_Source[0].eSourceCategory, SOURCE_CAT_HTTP) << c.address;
    EXPECT_EQ(doc.Open().UrlHistory(), history) << c.address;
  }
}

// A DVD volume is a folder or drive of this computer: an address of a DVD
// file is refused without a word to its server (nor a look at the local
// drive).
TEST_F(UrlOpenTest, AnAddressOfADvdFileIsRefusedWithoutAskingTheServer) {
  url_test::TGopherServer server(folder->Path(), url_test::TGopherServer::SERVE);
  for (const char* name : {"VIDEO_TS/VTS_01_1.VOB", "VIDEO_TS/VIDEO_TS.IFO", "VIDEO_TS/VIDEO_TS.bup"}) {
    sink.Clear();
    const std::string address = "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/" + name;
    OpenThroughCommand(address, 0);
    EXPECT_EQ(sink.Texts(), std::vector<std::string>{
                                "Cannot open URL\n " + address +
                                "\nA DVD volume must be a folder or drive of this computer, not a file "
                                "of a server."});
    EXPECT_FALSE(doc.m_Source[0].bOpen) << name;
  }
  EXPECT_EQ(server.Connections(), 0);
}

TEST_F(UrlOpenTest, AFileAddressOpensLikeItsPathAndGoesIntoTheHistory) {
  ServersUp();
  const std::string local = (*folder / "clip.avi").string();
  OpenThroughCommand("file://" + local, 0);
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();
  const TMediaSource& source = doc.m_Source[0];
  EXPECT_TRUE(source.bOpen);
  EXPECT_EQ(source.sPath, local);
  EXPECT_EQ(source.eSourceCategory, SOURCE_CAT_FILE);
  EXPECT_EQ(source.sDisplayPath, "clip.avi");
  EXPECT_EQ(Shown(0), 0);
  EXPECT_EQ(doc.Open().UrlHistory()[0], "file://" + local);

  // An address opened through the command goes first too.
  OpenThroughCommand(Url("http", "clip.avi"), 0);
  EXPECT_EQ(doc.m_Source[0].eSourceCategory, SOURCE_CAT_HTTP);
  EXPECT_EQ(doc.Open().UrlHistory()[0], Url("http", "clip.avi"));
  EXPECT_EQ(doc.Open().UrlHistory()[1], "file://" + local);
}

// Connections to a loopback port the kernel holds established (whether or
// not the server process ever takes them).
int EstablishedTo(int port) {
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);
  int count = 0;
  char local[64] = {}, remote[64] = {};
  unsigned state = 0;
  while (std::getline(tcp, line)) {
    if (std::sscanf(line.c_str(), "%*d: %63s %63s %x", local, remote, &state) != 3) continue;
    const std::string r = remote;
    const std::size_t colon = r.find(':');
    if (state == 1 && colon != std::string::npos && std::stoi(r.substr(colon + 1), nullptr, 16) == port)
      ++count;
  }
  return count;
}

TEST_F(UrlOpenTest, StoppingWhileTheFtpServerStallsEndsWithinASecond) {
  ServersUp();
  // A server of this test's own, paused once the file is open.
  std::unique_ptr<url_test::TServerProcess> server(url_test::StartFtpServer(folder->Path()));
  ASSERT_GT(server->Port(), 0) << server->Output();
  ASSERT_TRUE(doc.OpenUrlSource("ftp://127.0.0.1:" + std::to_string(server->Port()) + "/clip.avi", 0));
  ASSERT_TRUE(RunUntil([&] { return EstablishedTo(server->Port()) == 0; }));
  ASSERT_EQ(::kill(server->Pid(), SIGSTOP), 0);
  PlayOrPause();
  ASSERT_TRUE(doc.m_Engine.IsRunning());
  // The session's connection is up, and the server says nothing.
  ASSERT_TRUE(RunUntil([&] { return EstablishedTo(server->Port()) > 0; }));
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(doc.OnCmdMsg(shell::ID_NAVIGATE_STOP, pq::TCmdCode::Command, nullptr));
  ASSERT_TRUE(RunUntil([&] { return !doc.m_Engine.IsRunning(); }));
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
  ::kill(server->Pid(), SIGCONT);
  EXPECT_LT(took, 1000) << "the stop took " << took << " ms";
  // The channel keeps its picture.
  EXPECT_EQ(Shown(0), 0);
}

// ---------------------------------------------------------------------------
// Servers that do not answer: each accepts the connection and reads the
// request, and then says nothing (an FTP client waits for a greeting that
// never comes).

std::string SilentUrl(const std::string& service, int port) {
  return service + "://127.0.0.1:" + std::to_string(port) +
         (service == "gopher" ? "/9/clip.avi" : "/clip.avi");
}

// The open's box among the windows, when it shows.
QProgressDialog* OpenBox() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QProgressDialog*>(widget); box && box->isVisible()) return box;
  return nullptr;
}

// A timer of the window's thread that counts its ticks while an open runs
// and, once the open waits on the server and its box shows, does `act`.
class TOpenWatcher {
 public:
  TOpenWatcher(const url_test::TGopherServer& server, std::function<void(QProgressDialog*)> act)
      : m_Server(server), m_Act(std::move(act)) {
    QObject::connect(&m_Timer, &QTimer::timeout, [this] {
      ++m_nTicks;
      if (m_bActed || !m_Server.Connected()) return;
      QProgressDialog* box = OpenBox();
      if (!box && m_bNeedsBox) return;
      m_nTicksBefore = m_nTicks;
      m_bActed = true;
      m_Asked = std::chrono::steady_clock::now();
      m_Act(box);
    });
    m_Timer.start(10);
  }
  // Acts once the server has the connection, box or none.
  void ActWithoutBox() { m_bNeedsBox = false; }
  bool Acted() const { return m_bActed; }
  int TicksBefore() const { return m_nTicksBefore; }
  int Ticks() const { return m_nTicks; }
  long long MsSinceAct() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_Asked)
        .count();
  }

 private:
  const url_test::TGopherServer& m_Server;
  std::function<void(QProgressDialog*)> m_Act;
  QTimer m_Timer;
  bool m_bNeedsBox = true;
  bool m_bActed = false;
  int m_nTicks = 0;
  int m_nTicksBefore = 0;
  std::chrono::steady_clock::time_point m_Asked;
};

// A failure that never comes: an open that ignored its end would fail
// after this, not after the usual 15 s.
class TOpenTimeout {
 public:
  // An open the user ended comes to its end well before this time-out
  // would have ended it: within half of it (an end that waits for the
  // time-out fails; a busy machine's thread hand-overs still pass).
  static constexpr long long kEndedOpenMs = 2500;
  explicit TOpenTimeout(int ms) { UrlTransfer::CUrlTransfer::SetDefaultOpenTimeout(ms); }
  ~TOpenTimeout() {
    UrlTransfer::CUrlTransfer::SetDefaultOpenTimeout(UrlTransfer::CUrlTransfer::kDefaultOpenTimeoutMs);
  }
};

enum class TEnd { CANCEL_BUTTON, CLOSE_BOX, ESCAPE_KEY };

struct TEndCase {
  const char* name;
  const char* service;
  TEnd how;
};

class UrlOpenEndTest : public UrlOpenTest, public ::testing::WithParamInterface<TEndCase> {};

TEST_P(UrlOpenEndTest, TheWindowsAreServedWhileASilentServerIsAskedAndTheUserEndsTheOpenAtOnce) {
  const TEndCase c = GetParam();
  OpenYuv();
  const VideoPort::TPicture before = doc.m_VideoPortHub.Port(0).FrontBitmap();
  const std::array<std::string, 5> history = doc.Open().UrlHistory();
  TOpenTimeout timeout(2 * TOpenTimeout::kEndedOpenMs);
  url_test::TGopherServer silent(folder->Path(), url_test::TGopherServer::SILENT);
  const std::string url = SilentUrl(c.service, silent.Port());
  TOpenWatcher watcher(silent, [&](QProgressDialog* box) {
    switch (c.how) {
      case TEnd::CANCEL_BUTTON:
        if (auto* button = box->findChild<QPushButton*>()) button->click();
        break;
      case TEnd::CLOSE_BOX: box->close(); break;
      case TEnd::ESCAPE_KEY: {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(box, &escape);
        break;
      }
    }
  });
  OpenThroughCommand(url, 0);
  const long long took = watcher.MsSinceAct();
  ASSERT_TRUE(watcher.Acted()) << "the open ended before its box showed";
  // The window's own timer ran while the open waited on the server: before
  // the tick that found the box too (a busy machine's timer fires less
  // often than asked, so no count of ticks stands for a time).
  EXPECT_GE(watcher.TicksBefore(), 2);
  EXPECT_LT(took, TOpenTimeout::kEndedOpenMs) << "the open went on for " << took << " ms after it was ended";
  EXPECT_EQ(OpenBox(), nullptr);
  // Ended by the user: no report, and the channel and history as they were.
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();
  EXPECT_EQ(doc.m_VideoPortHub.Port(0).FrontBitmap(), before);
  EXPECT_EQ(doc.m_Source[0].sPath, yuv->path.string());
  EXPECT_EQ(doc.Open().UrlHistory(), history);
}

INSTANTIATE_TEST_SUITE_P(Ends, UrlOpenEndTest,
                         ::testing::Values(TEndCase{"FtpCancel", "ftp", TEnd::CANCEL_BUTTON},
                                           TEndCase{"HttpCancel", "http", TEnd::CANCEL_BUTTON},
                                           TEndCase{"GopherCancel", "gopher", TEnd::CANCEL_BUTTON},
                                           TEndCase{"FtpBoxClosed", "ftp", TEnd::CLOSE_BOX},
                                           TEndCase{"FtpEscape", "ftp", TEnd::ESCAPE_KEY}),
                         [](const ::testing::TestParamInfo<TEndCase>& info) { return info.param.name; });

class UrlOpenTimeoutTest : public UrlOpenTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UrlOpenTimeoutTest, ASilentServerIsReportedOnceItsTimeIsOverWithTheWindowsServedMeanwhile) {
  OpenYuv();
  const VideoPort::TPicture before = doc.m_VideoPortHub.Port(0).FrontBitmap();
  TOpenTimeout timeout(300);
  url_test::TGopherServer silent(folder->Path(), url_test::TGopherServer::SILENT);
  const std::string url = SilentUrl(GetParam(), silent.Port());
  TOpenWatcher watcher(silent, [](QProgressDialog*) {});
  watcher.ActWithoutBox();
  OpenThroughCommand(url, 0);
  ASSERT_TRUE(watcher.Acted());
  // Ticks came after the server had the connection, before the open ended
  // (more than one; a busy machine's timer fires less often than asked, so
  // no count of ticks stands for a time).
  EXPECT_GE(watcher.Ticks() - watcher.TicksBefore(), 2);
  EXPECT_EQ(sink.Texts(),
            std::vector<std::string>{"Cannot open URL\n " + url + "\nThe server did not answer within 1 s."});
  // One wait for the server, not one for each look of the decoding bin
  // (nor, over HTTP, another after the question whether it sends parts).
  EXPECT_EQ(silent.Connections(), 1);
  EXPECT_EQ(doc.m_VideoPortHub.Port(0).FrontBitmap(), before);
  EXPECT_EQ(doc.m_Source[0].sPath, yuv->path.string());
}

INSTANTIATE_TEST_SUITE_P(Services, UrlOpenTimeoutTest, ::testing::Values("ftp", "http", "gopher"));

TEST_F(UrlOpenTest, ClosingTheDocumentEndsItsOpenAndThenClosesIt) {
  auto* other = new doc_test::TDocumentWindow;
  QPointer<ChildFrameSplitter::CChildFrameSplitter> frame = other->frame;
  ZarnDoc::CZarnDoc& target = other->Doc();
  TOpenTimeout timeout(2 * TOpenTimeout::kEndedOpenMs);
  url_test::TGopherServer silent(folder->Path(), url_test::TGopherServer::SILENT);
  TOpenWatcher watcher(silent, [&](QProgressDialog*) { target.OnFileClose(); });
  watcher.ActWithoutBox();
  EXPECT_FALSE(target.OpenUrlSource(SilentUrl("ftp", silent.Port()), 0));
  const long long took = watcher.MsSinceAct();
  ASSERT_TRUE(watcher.Acted());
  EXPECT_LT(took, TOpenTimeout::kEndedOpenMs) << "the open went on for " << took << " ms after the close";
  ASSERT_FALSE(frame.isNull()) << "closed under the open";
  EXPECT_TRUE(target.Open().AddressOpenEnded());
  // The close asked for comes once the open is over.
  EXPECT_TRUE(RunUntil([&] { return frame.isNull(); }));
  delete other;
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();
}

// The FTP sessions a server's log opened from `from` on.
int FtpSessionsIn(const std::string& log, std::size_t from) {
  int count = 0;
  for (std::size_t at = log.find("FTP session opened", from); at != std::string::npos;
       at = log.find("FTP session opened", at + 1))
    ++count;
  return count;
}

// Each open connects once: the source's start, its starts and stops while
// the decoding bin looks at it, and the reads of the file's start again
// share one transfer.
TEST_F(UrlOpenTest, AnOpenConnectsToTheServerOnce) {
  ServersUp();
  const int before = gopher->Connections();
  ASSERT_TRUE(doc.OpenUrlSource(Url("gopher", "clip.avi"), 0));
  EXPECT_EQ(gopher->Connections() - before, 1);
  EXPECT_EQ(Shown(0), 0);

  // FTP: the server's log from here to a session of the test's own after
  // the open (whose lines come after every line of the open's sessions).
  const std::size_t from = ftp->Log().size();
  ASSERT_TRUE(doc.OpenUrlSource(Url("ftp", "clip.avi"), 1));
  EXPECT_EQ(Shown(1), 0);
  tovrin_test::WriteAll(*folder / "marker.bin", std::string("marker"));
  UrlTransfer::CUrlTransfer marker;
  ASSERT_TRUE(marker.Open(Url("ftp", "marker.bin"))) << marker.Error();
  marker.Close();
  ASSERT_TRUE(RunUntil([&] { return ftp->Log().find("marker.bin", from) != std::string::npos; }));
  const std::string log = ftp->Log();
  EXPECT_EQ(FtpSessionsIn(log.substr(0, log.find("marker.bin", from)), from), 2) << log.substr(from);
}

// ---------------------------------------------------------------------------
// Passwords: an address's password opens its file, and is shown, logged
// and kept nowhere.

class UrlPasswordTest : public UrlOpenTest {
 protected:
  static constexpr const char* kPassword = "Zq7secret";
  void SetUp() override {
    ServersUp();
    server.reset(url_test::StartFtpServer(folder->Path(), "viewer", kPassword));
    ASSERT_GT(server->Port(), 0) << server->Output();
  }
  std::string Address(const std::string& userPart, const std::string& name = "clip.avi") const {
    return "ftp://" + userPart + "127.0.0.1:" + std::to_string(server->Port()) + "/" + name;
  }
  std::unique_ptr<url_test::TServerProcess> server;
};

TEST_F(UrlPasswordTest, TheHistoryKeepsTheAddressWithoutItsPasswordAndItsEntryIsRefusedWithTheReason) {
  const std::string withPassword = Address(std::string("viewer:") + kPassword + "@");
  const std::string kept = Address("viewer@");
  OpenThroughCommand(withPassword, 0);
  ASSERT_TRUE(sink.Texts().empty()) << sink.Texts().front();
  ASSERT_TRUE(doc.m_Source[0].bOpen);
  EXPECT_EQ(Shown(0), 0);
  // The channel reads its file with the password; the history has none.
  EXPECT_EQ(doc.m_Source[0].sPath, withPassword);
  EXPECT_EQ(doc.Open().UrlHistory()[0], kept);
  for (const std::string& entry : doc.Open().UrlHistory())
    EXPECT_EQ(entry.find(kPassword), std::string::npos);

  // The entry chosen from the dialog's list opens the address as kept: the
  // server wants the password, and the box says so.
  doc.Dialogs().openUrl = [](OpenURL::COpenURL& dialog) {
    dialog.AddressList()->setCurrentIndex(0);
    dialog.OnOK();
    return dialog.result();
  };
  ASSERT_TRUE(doc.OnCmdMsg(shell::ID_FILE_OPEN_URL, pq::TCmdCode::Command, nullptr));
  EXPECT_EQ(sink.Texts(),
            std::vector<std::string>{"Cannot open URL\n " + kept +
                                     "\nThe server refused the login: it wants a valid user name "
                                     "and password."});
  EXPECT_EQ(doc.m_Source[0].sPath, withPassword);
}

// The boxes and the log name the address without its password, whatever
// the failure.
TEST_F(UrlPasswordTest, FailuresShowAndLogTheAddressWithoutItsPassword) {
  const int refused = url_test::RefusedPort();
  const std::string secret = std::string("viewer:") + kPassword + "@";
  struct TCase {
    std::string address;
    std::string reason;
  };
  const TCase cases[] = {
      {Address("viewer:wrong" + std::string(kPassword) + "@"),
       "The server refused the login: it wants a valid user name and password."},
      {Address(secret, "none.avi"), "The server has no such file."},
      {"ftp://" + secret + "127.0.0.1:" + std::to_string(refused) + "/clip.avi",
       "The server refused the connection (no server is listening there)."},
      {"http://" + secret + "127.0.0.1:" + std::to_string(http->Port()) + "/none.avi",
       "The server answered 404 File not found."},
  };
  for (const TCase& c : cases) {
    sink.Clear();
    testing::internal::CaptureStderr();
    OpenThroughCommand(c.address, 0);
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string shown = AddressText::WithoutPassword(c.address);
    ASSERT_NE(shown, c.address);
    EXPECT_EQ(sink.Texts(), std::vector<std::string>{"Cannot open URL\n " + shown + "\n" + c.reason});
    EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
  }
  // The box of a slow open.
  const std::unique_ptr<QProgressDialog> box = ZarnDoc::MakeUrlOpenBox(Address(secret), nullptr);
  EXPECT_TRUE(box->labelText().contains(QString::fromStdString(Address("viewer@"))))
      << box->labelText().toStdString();
  EXPECT_FALSE(box->labelText().contains(kPassword));
}

// A new document of an address (the command line, a recent entry): its
// title and the failure box keep the password out too.
TEST_F(UrlPasswordTest, ANewDocumentsOpenShowsNoPassword) {
  doc_test::TDocumentWindow other;
  const std::string withPassword = Address(std::string("viewer:") + kPassword + "@");
  ASSERT_TRUE(other.Doc().OnOpenDocument(withPassword));
  EXPECT_EQ(other.Doc().m_Source[0].sPath, withPassword);
  EXPECT_EQ(other.Doc().m_Source[0].sDisplayPath.find(kPassword), std::string::npos);
  EXPECT_EQ(other.Doc().Title().find(kPassword), std::string::npos) << other.Doc().Title();
  doc_test::TDocumentWindow third;
  sink.Clear();
  EXPECT_FALSE(third.Doc().OnOpenDocument(Address("viewer@")));
  EXPECT_EQ(sink.Texts(),
            std::vector<std::string>{"Cannot open URL\n " + Address("viewer@") +
                                     "\nThe server refused the login: it wants a valid user name "
                                     "and password."});
}

}  // namespace

// Full allocation stacks, so that the one block glib's library constructor
// keeps for the process is recognised by its suppression (_dl_init) in the
// leak report.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0:malloc_context_size=8"; }
