#include "pipewire_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "io/dshow/dshow_mgr.h"

namespace TestPipeWire {

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// Whether a program of that name is on PATH.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string candidate = folders.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Whether the child has ended. It is not reaped here: until End() reaps it,
// its process id stays its own, so End() never signals a process that got
// the id afterwards (another program's, or a thread of this one).
bool HasEnded(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Waits (bounded) until the path exists or the process has ended.
bool WaitForPath(const std::string& path, pid_t pid, std::chrono::milliseconds limit) {
  const auto end = TClock::now() + limit;
  while (TClock::now() < end) {
    if (std::filesystem::exists(path)) return true;
    if (HasEnded(pid)) return false;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

}  // namespace

pid_t Spawn(const std::vector<std::string>& args, int nReadyFd) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;  // -1 when it failed
  // The child: it ends with the process that started it, even one killed.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(127);
  if (nReadyFd >= 0) {
    // The descriptor the program writes its ready line to, kept open
    // through exec.
    if (nReadyFd != kReadyFd)
      dup2(nReadyFd, kReadyFd);
    else
      fcntl(kReadyFd, F_SETFD, 0);
  }
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, 1);
    dup2(null, 2);
  }
  execvp(argv[0], argv.data());
  _exit(127);
}

void End(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const auto end = TClock::now() + 3s;
  while (TClock::now() < end) {
    const pid_t reaped = waitpid(pid, nullptr, WNOHANG);
    if (reaped == pid || (reaped < 0 && errno == ECHILD)) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(5ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

bool CPrivatePipeWire::Fail(const std::string& error) {
  m_Error = error;
  return false;
}

bool CPrivatePipeWire::Start() {
  for (const char* program : {"dbus-daemon", "pipewire", "wireplumber"})
    if (!OnPath(program))
      return Fail(std::string("the private PipeWire needs '") + program +
                  "', which is not installed (tools/tovrin.sh deps installs it)");
  std::string pattern = (std::filesystem::temp_directory_path() / "tovrin-pw-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return Fail("no temporary folder for the private PipeWire");
  m_Folder = pattern;
  chmod(m_Folder.c_str(), 0700);
  // The programs started from here find GStreamer's registry where this
  // process found it, whatever HOME says.
  gst_init(nullptr, nullptr);
  setenv("XDG_CACHE_HOME", g_get_user_cache_dir(), 0);
  setenv("XDG_RUNTIME_DIR", m_Folder.c_str(), 1);
  setenv("HOME", m_Folder.c_str(), 1);
  const std::string bus = "unix:path=" + m_Folder + "/bus";
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  m_nBus = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus});
  if (m_nBus <= 0) return Fail("dbus-daemon could not be started");
  if (!WaitForPath(m_Folder + "/bus", m_nBus, 10s)) return Fail("dbus-daemon did not open the session bus");
  m_nPipeWire = Spawn({"pipewire"});
  if (m_nPipeWire <= 0) return Fail("pipewire could not be started");
  if (!WaitForPath(m_Folder + "/pipewire-0", m_nPipeWire, 10s))
    return Fail("pipewire did not open its socket within 10 s");
  m_nSessionManager = Spawn({"wireplumber"});
  if (m_nSessionManager <= 0) return Fail("wireplumber could not be started");
  if (!gst_element_factory_find("pipewiresink"))
    return Fail("GStreamer has no pipewiresink (package gstreamer1.0-pipewire)");
  return true;
}

CPrivatePipeWire::~CPrivatePipeWire() {
  End(m_nSessionManager);
  End(m_nPipeWire);
  End(m_nBus);
  std::error_code ignored;
  if (!m_Folder.empty()) std::filesystem::remove_all(m_Folder, ignored);
}

CPrivatePipeWire& Shared() {
  static CPrivatePipeWire* s_pPipeWire = [] {
    gst_init(nullptr, nullptr);
    static CPrivatePipeWire pipewire;
    pipewire.Start();
    return &pipewire;
  }();
  return *s_pPipeWire;
}

GstElement* MakeCameraPipeline(const TCameraSpec& spec, GstElement** ppSource) {
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* source = gst_element_factory_make("videotestsrc", nullptr);
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  GstElement* sink = gst_element_factory_make("pipewiresink", nullptr);
  if (!pipeline || !source || !filter || !sink) {
    for (GstElement* e : {pipeline, source, filter, sink})
      if (e) gst_object_unref(e);
    return nullptr;
  }
  GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, spec.format.c_str(), "width",
                                      G_TYPE_INT, spec.nWidth, "height", G_TYPE_INT, spec.nHeight,
                                      "framerate", GST_TYPE_FRACTION, spec.nRate, 1, nullptr);
  g_object_set(filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
  g_object_set(source, "is-live", TRUE, nullptr);
  gst_util_set_object_arg(G_OBJECT(source), "pattern", spec.pattern.c_str());
  GstStructure* props =
      gst_structure_new("props", "media.class", G_TYPE_STRING, "Video/Source", "node.name", G_TYPE_STRING,
                        spec.node.c_str(), "node.description", G_TYPE_STRING, spec.name.c_str(), nullptr);
  // The sink in its default mode: PipeWire's own clock drives the camera's
  // node, as a camera's device does, and each turn takes back a buffer its
  // client has given back. In "provide" mode the node turns only when the
  // sink sends a frame, and the sink sends only with a buffer back in hand:
  // once a client has held every buffer (a busy machine, a graph setting up
  // a branch) and given them back together, the sink waits for ever with
  // its buffers queued in PipeWire, one back per frame it can no longer send.
  gst_util_set_object_arg(G_OBJECT(sink), "mode", "default");
  g_object_set(sink, "stream-properties", props, nullptr);
  gst_structure_free(props);
  gst_bin_add_many(GST_BIN(pipeline), source, filter, sink, nullptr);
  if (!gst_element_link_many(source, filter, sink, nullptr)) {
    gst_object_unref(pipeline);
    return nullptr;
  }
  if (ppSource) *ppSource = source;
  return pipeline;
}

namespace {

// Whether PipeWire itself (pw-dump) holds a node of each of those names.
bool AllNodesRegistered(const std::vector<std::string>& wanted) {
  FILE* out = popen("pw-dump 2>/dev/null", "r");
  if (!out) return false;
  std::string dump;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) dump.append(buffer, n);
  pclose(out);
  for (const std::string& name : wanted)
    if (dump.find("\"node.description\": \"" + name + "\"") == std::string::npos) return false;
  return true;
}

}  // namespace

std::vector<std::string> WaitAllListed(const std::vector<std::string>& wanted,
                                       std::chrono::milliseconds limit) {
  const auto end = TClock::now() + limit;
  // The program's own listing is asked only once the cameras are
  // registered: GStreamer's PipeWire device provider (1.22 / PipeWire
  // 0.3.65) can crash in its probe while many nodes are coming up.
  while (!AllNodesRegistered(wanted)) {
    if (TClock::now() >= end) return {};
    std::this_thread::sleep_for(20ms);
  }
  do {
    DShowMgr::TDeviceListing listing;
    DShowMgr::TMediaDeviceList list = listing.Request(true, false);
    if (DShowMgr::ListMediaDevices(&list)) {
      std::vector<std::string> found;
      for (const std::string& name : wanted)
        for (std::size_t i = 0; i < listing.names.size() && i < listing.paths.size(); ++i)
          if (listing.names[i] == name) {
            found.push_back(listing.paths[i]);
            break;
          }
      if (found.size() == wanted.size()) return found;
    }
    std::this_thread::sleep_for(20ms);
  } while (TClock::now() < end);
  return {};
}

std::string WaitListed(const std::string& name, std::chrono::milliseconds limit) {
  const std::vector<std::string> paths = WaitAllListed({name}, limit);
  return paths.empty() ? std::string() : paths.front();
}

std::string CameraArgument(const TCameraSpec& spec) {
  return spec.name + "|" + spec.node + "|" + spec.format + "|" + std::to_string(spec.nWidth) + "|" +
         std::to_string(spec.nHeight) + "|" + std::to_string(spec.nRate) + "|" + spec.pattern;
}

bool ParseCameraArgument(const std::string& argument, TCameraSpec* pSpec) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = argument.find('|', start);
    fields.push_back(argument.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  if (fields.size() != 7) return false;
  const auto number = [](const std::string& text, int* pValue) {
    const char* end = text.data() + text.size();
    return !text.empty() && std::from_chars(text.data(), end, *pValue).ptr == end && *pValue > 0;
  };
  pSpec->name = fields[0];
  pSpec->node = fields[1];
  pSpec->format = fields[2];
  pSpec->pattern = fields[6];
  return !pSpec->name.empty() && !pSpec->node.empty() && number(fields[3], &pSpec->nWidth) &&
         number(fields[4], &pSpec->nHeight) && number(fields[5], &pSpec->nRate);
}

namespace {

// The device paths of those names in one listing of the program's own, in
// the names' order; empty unless it holds every one.
std::vector<std::string> ListedPaths(const std::vector<std::string>& names) {
  DShowMgr::TDeviceListing listing;
  DShowMgr::TMediaDeviceList list = listing.Request(true, false);
  if (!DShowMgr::ListMediaDevices(&list)) return {};
  std::vector<std::string> found;
  for (const std::string& name : names)
    for (std::size_t i = 0; i < listing.names.size() && i < listing.paths.size(); ++i)
      if (listing.names[i] == name) {
        found.push_back(listing.paths[i]);
        break;
      }
  if (found.size() != names.size()) found.clear();
  return found;
}

}  // namespace

CCamera::CCamera(std::vector<TCameraSpec> specs) : m_Specs(std::move(specs)) {
#ifdef TOVRIN_PIPEWIRE_CAMERA
  std::vector<std::string> args{TOVRIN_PIPEWIRE_CAMERA, kReadyArgument};
  for (TCameraSpec& spec : m_Specs) {
    if (spec.name.empty()) spec.name = FreshName("Tovrin Test Camera");
    if (spec.node.empty()) {
      spec.node = spec.name;
      for (char& c : spec.node) c = c == ' ' ? '-' : static_cast<char>(std::tolower(c));
    }
    args.push_back(CameraArgument(spec));
  }
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  m_nPid = Spawn(args, ends[1]);
  close(ends[1]);
  m_nReadyPipe = ends[0];
#endif
}

CCamera::~CCamera() {
  End(m_nPid);
  if (m_nReadyPipe >= 0) close(m_nReadyPipe);
}

bool CCamera::WaitReady(std::chrono::milliseconds limit) {
  if (m_bReady) return true;
  if (m_nReadyPipe < 0) return false;
  const auto start = TClock::now();
  const auto end = start + limit;
  std::string said;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - TClock::now());
    if (left.count() <= 0) return false;
    pollfd ready{m_nReadyPipe, POLLIN, 0};
    const int n = poll(&ready, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    char buffer[64];
    const ssize_t got = read(m_nReadyPipe, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // the program ended without being ready
    said.append(buffer, static_cast<std::size_t>(got));
    if (said.find(kReadyLine) != std::string::npos) break;
  }
  m_bReady = true;
  m_ReadyAfter = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start);
  return true;
}

std::vector<std::string> CCamera::WaitAllListed() {
  if (!Started() || !WaitReady()) return {};
  // PipeWire holds every camera's node now: a listing finds them (it is
  // asked again only should the platform's listing itself fail).
  const auto end = TClock::now() + 10s;
  do {
    std::vector<std::string> paths = ListedPaths(Names());
    if (!paths.empty()) return paths;
    std::this_thread::sleep_for(20ms);
  } while (TClock::now() < end);
  return {};
}

std::string CCamera::WaitListed() {
  const std::vector<std::string> paths = WaitAllListed();
  return paths.empty() ? std::string() : paths.front();
}

std::vector<std::string> CCamera::Names() const {
  std::vector<std::string> names;
  for (const TCameraSpec& spec : m_Specs) names.push_back(spec.name);
  return names;
}

CCameraProcess::CCameraProcess(const std::vector<std::string>& args, std::string name)
    : m_nPid(Spawn(args)), m_Name(std::move(name)) {}

std::string CCameraProcess::WaitListed() const {
  if (m_nPid <= 0) return {};
  return TestPipeWire::WaitListed(m_Name);
}

std::string FreshName(const std::string& base) {
  static std::atomic<int> s_nNext{1};
  return base + " " + std::to_string(getpid()) + "-" + std::to_string(s_nNext++);
}

}  // namespace TestPipeWire
