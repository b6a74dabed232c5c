// Files on loopback servers: the time from OK to the first frame of an AVI
// (a media-graph grab session, as "URL Media Source..." runs it) over HTTP,
// beside the framework's own HTTP source in a plain pipeline
//   souphttpsrc location=... ! decodebin ! videoconvert ! appsink
// and over FTP, beside the curl tool fetching the whole file
//   curl -s -o /dev/null ftp://...
// beside libcurl doing the same inside this process, beside the same
// session on the file on the local disk, and beside the bare graph
//   uridecodebin uri=... ! fakesink
// to its first buffer (and its end), over FTP (through the program's own
// network source) and on the local file: what the session itself adds.
// Each side runs once untimed first (the process's first graph loads the
// framework's plug-ins).
// Counters: <peer>_ms and vs_<peer> (ours over the peer's mean time), the
// medians median_ms, <peer>_median_ms and vs_<peer>_median, and load1 (the
// machine's load average over the last minute, at the end).
//
// The servers run for the program's life: python3's http.server and
// pyftpdlib on 127.0.0.1, started with the fixture and ended at exit.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench/run_beside.h"
#include "io/dshow/dshow_mgr.h"
#include "io/dshow/elements/sample_grabber.h"
#include "io/media_request.h"
#include "tests/support/media_requests.h"

extern char** environ;

using namespace ZarnTypes;

namespace {

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    auto path = std::filesystem::temp_directory_path() / "tovrin-url-bench";
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

// The AVI of the platform notes (50 frames of 320 x 240 with sound), made
// once per machine.
bool MakeFixture() {
  const std::filesystem::path file = Folder() / "clip.avi";
  if (std::filesystem::exists(file)) return true;
  const std::string part = (Folder() / "clip.part").string();
  const std::string command =
      "gst-launch-1.0 -q -e videotestsrc num-buffers=50 ! "
      "video/x-raw,format=I420,width=320,height=240,framerate=25/1 ! avenc_mpeg4 ! mpeg4videoparse ! "
      "avimux name=m ! filesink location=" +
      part +
      " audiotestsrc num-buffers=94 ! audio/x-raw,rate=48000,channels=2 ! audioconvert ! "
      "audio/x-raw,format=S16LE ! m. > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return false;
  std::filesystem::rename(part, file);
  return true;
}

// A server process, its port read from its start-up line; ended at exit.
struct TServer {
  pid_t pid = -1;
  int port = 0;
  TServer(const std::vector<std::string>& argv, const std::string& pattern) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    const std::regex re(pattern);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pid > 0 && port == 0 && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
      std::smatch m;
      if (std::regex_search(text, m, re)) port = std::stoi(m[1].str());
    }
    // What it logs from now on is read and dropped.
    out = fds[0];
    drain = std::thread([fd = out] {
      char buf[4096];
      while (::read(fd, buf, sizeof buf) > 0) {
      }
    });
  }
  ~TServer() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
    if (drain.joinable()) drain.join();
    if (out >= 0) ::close(out);
  }
  int out = -1;
  std::thread drain;
};

TServer& Http() {
  static TServer server({"/usr/bin/python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                         "--directory", Folder().string()},
                        "Serving HTTP on 127\\.0\\.0\\.1 port ([0-9]+)");
  return server;
}

TServer& Ftp() {
  static TServer server(
      {"/usr/bin/python3", "-u", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", "0", "-d", Folder().string()},
      "starting FTP server on 127\\.0\\.0\\.1:([0-9]+)");
  return server;
}

// A grab session on an address, as an open runs it: true once the first
// frame came.
bool FirstFrame(const std::string& url) {
  std::atomic<bool> stop{false}, end{false};
  TSourceParams params;
  params.eSenderKind = MEDIA_SENDER_DSHOW;
  params.ePurpose = SRC_GRAB_FRAME;
  params.pStopFlag = &stop;
  params.pEndFlag = &end;
  params.eGrabPixelFormat = PF_RGB32;
  TFrameBuffer frame;
  TMediaResults results;
  TMediaRequest request = test_requests::ReadRequest(params, url, SRC_GRAB_FRAME, PF_RGB32);
  request.eSourceFormat = FF_AVI;
  request.pFrameBuffer = &frame;
  request.pResults = &results;
  DShowMgr::CDShowMgr session;
  const bool ok = session.Run(&request) && frame.pBuffer != nullptr;
  FreeFrameBuffer(&frame);
  return ok;
}

// The framework's own HTTP source to the first frame.
bool PeerHttpFirstFrame(const std::string& url) {
  const std::string description = "souphttpsrc location=" + url +
                                  " ! decodebin ! videoconvert ! video/x-raw,format=BGRx ! appsink name=out "
                                  "sync=false";
  GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
  if (!pipeline) return false;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND);
  const bool ok = sample != nullptr;
  if (sample) gst_sample_unref(sample);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return ok;
}

// The bare graph to its first buffer (the sink's preroll), then to its end.
bool PeerBareGraph(const std::string& uri) {
  SampleGrabberFilter::RegisterElements();  // the program's network source
  const std::string description = "uridecodebin uri=" + uri + " ! fakesink";
  GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
  if (!pipeline) return false;
  gst_element_set_state(pipeline, GST_STATE_PAUSED);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* msg = gst_bus_timed_pop_filtered(
      bus, 10 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
  const bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ASYNC_DONE;
  if (msg) gst_message_unref(msg);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
  return ok;
}

// Ours beside the peer, each run once untimed first. Beside the means, the
// medians of both sides and their ratio (median_ms, <peer>_median_ms,
// vs_<peer>_median), which a busy machine's stray slow runs do not move,
// and the machine's load over the last minute (load1).
void Beside(benchmark::State& state, const std::function<bool()>& ours, const std::function<bool()>& peer,
            const std::string& peerName) {
  if (!ours() || !peer()) return state.SkipWithError("the session or its peer failed before timing");
  bool peerOk = true;
  const bench_support::TBesideFigures figures = bench_support::RunBeside(
      state, ours, [&] { peerOk = peer() && peerOk; }, peerName, "the session failed");
  if (!peerOk) state.SkipWithError("the peer failed");
  if (figures.runs == 0) return;
  state.counters["median_ms"] = figures.oursMedianMs;
  state.counters[peerName + "_median_ms"] = figures.peerMedianMs;
  if (figures.peerMedianMs > 0)
    state.counters["vs_" + peerName + "_median"] = figures.oursMedianMs / figures.peerMedianMs;
  const double load = bench_support::LoadAverage();
  if (load >= 0) state.counters["load1"] = load;
}

std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// libcurl fetching the whole file, as the curl tool does.
bool PeerCurlFetch(const std::string& url) {
  CURL* easy = curl_easy_init();
  if (!easy) return false;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Discard);
  const bool ok = curl_easy_perform(easy) == CURLE_OK;
  curl_easy_cleanup(easy);
  return ok;
}

// The curl tool fetching the whole file into nothing: true when it
// succeeded.
bool PeerCurlTool(const std::string& url) {
  const char* args[] = {"/usr/bin/curl", "-s", "-o", "/dev/null", url.c_str(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, const_cast<char**>(args), environ) != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_FirstFrameOverHttp(benchmark::State& state) {
  if (!MakeFixture() || Http().port == 0) return state.SkipWithError("no fixture or no HTTP server");
  gst_init(nullptr, nullptr);
  const std::string url = "http://127.0.0.1:" + std::to_string(Http().port) + "/clip.avi";
  Beside(
      state, [&] { return FirstFrame(url); }, [&] { return PeerHttpFirstFrame(url); }, "souphttpsrc");
}

std::string FtpUrl() { return "ftp://127.0.0.1:" + std::to_string(Ftp().port) + "/clip.avi"; }

// Over FTP beside a peer.
void FirstFrameOverFtp(benchmark::State& state, const std::function<bool()>& peer, const char* peerName) {
  if (!MakeFixture() || Ftp().port == 0) return state.SkipWithError("no fixture or no FTP server");
  gst_init(nullptr, nullptr);
  const std::string url = FtpUrl();
  Beside(
      state, [&] { return FirstFrame(url); }, peer, peerName);
}

void BM_FirstFrameOverFtp(benchmark::State& state) {
  FirstFrameOverFtp(
      state, [] { return PeerCurlTool(FtpUrl()); }, "curl");
}

void BM_FirstFrameOverFtpBesideLibcurl(benchmark::State& state) {
  FirstFrameOverFtp(
      state, [] { return PeerCurlFetch(FtpUrl()); }, "libcurl");
}

// The same session on the same file on the local disk: what the network
// adds to an open.
std::string LocalFile() { return (Folder() / "clip.avi").string(); }

void BM_FirstFrameOverFtpBesideLocalFile(benchmark::State& state) {
  FirstFrameOverFtp(
      state, [] { return FirstFrame(LocalFile()); }, "local_file");
}

void BM_FirstFrameOverFtpBesideBareGraph(benchmark::State& state) {
  FirstFrameOverFtp(
      state, [] { return PeerBareGraph(FtpUrl()); }, "bare_graph");
}

void BM_FirstFrameOfLocalFileBesideBareGraph(benchmark::State& state) {
  if (!MakeFixture()) return state.SkipWithError("no fixture");
  gst_init(nullptr, nullptr);
  gchar* uri = gst_filename_to_uri(LocalFile().c_str(), nullptr);
  const std::string fileUri = uri ? uri : "";
  g_free(uri);
  Beside(
      state, [] { return FirstFrame(LocalFile()); }, [&] { return PeerBareGraph(fileUri); }, "bare_graph");
}

}  // namespace

BENCHMARK(BM_FirstFrameOverHttp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_FirstFrameOverFtp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_FirstFrameOverFtpBesideLibcurl)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_FirstFrameOverFtpBesideLocalFile)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);
BENCHMARK(BM_FirstFrameOverFtpBesideBareGraph)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);
BENCHMARK(BM_FirstFrameOfLocalFileBesideBareGraph)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);

BENCHMARK_MAIN();
