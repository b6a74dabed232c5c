#pragma once
// A private PipeWire for tests and benchmarks, and virtual cameras on it.
//
// CPrivatePipeWire starts a session bus, pipewire and wireplumber in a
// temporary folder of their own (mode 700) and points this process at them
// (XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS, HOME), so that the program's
// own device listing and its sessions see the cameras made on it. Each
// process it started is ended by its recorded id.
//
// GStreamer keeps its registry where this process has it (the processes
// started here would otherwise each scan every plugin into a registry of
// their own under the new HOME, which takes many seconds on a busy
// machine).
//
// A camera is a live test picture served to PipeWire as a video source:
// videotestsrc is-live=true ! capsfilter ! pipewiresink, its stream
// properties built as a structure (a description with blanks does not parse
// in pipeline syntax). The sink is in its default mode, its node driven by
// PipeWire's clock as a device's is (in "provide" mode it stops for good
// once a client has held all its buffers for a while). A camera that served a client, or was asked
// for a size it lacks, may give nothing to the next one: make a fresh
// camera for each use. The cameras' program says on a pipe when every
// camera it serves is ready (PipeWire has its node, so any listing made
// afterwards holds it): the tests wait for that, not for a time.

#include <gst/gst.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace TestPipeWire {

// Starts a program found on PATH with its output discarded, ended by the
// system when this process ends; -1 on failure. nReadyFd (when not -1) is
// given to it as its descriptor kReadyFd.
inline constexpr int kReadyFd = 3;
pid_t Spawn(const std::vector<std::string>& args, int nReadyFd = -1);
// Asks the process to end, kills it after 3 s, and reaps it; pid becomes -1.
void End(pid_t& pid);

class CPrivatePipeWire {
 public:
  CPrivatePipeWire() = default;
  CPrivatePipeWire(const CPrivatePipeWire&) = delete;
  CPrivatePipeWire& operator=(const CPrivatePipeWire&) = delete;
  ~CPrivatePipeWire();
  // Starts everything; false with Error() saying what failed.
  bool Start();
  const std::string& Error() const { return m_Error; }
  const std::string& Folder() const { return m_Folder; }

 private:
  bool Fail(const std::string& error);
  std::string m_Folder;
  std::string m_Error;
  pid_t m_nBus = -1;
  pid_t m_nPipeWire = -1;
  pid_t m_nSessionManager = -1;
};

// The test program's one private PipeWire, started at its first use and
// ended when the program exits. Error() is empty when it runs.
CPrivatePipeWire& Shared();

struct TCameraSpec {
  std::string name;  // node.description: the device's name in lists
  std::string node;  // node.name
  std::string format = "I420";
  int nWidth = 320;
  int nHeight = 240;
  int nRate = 25;
  std::string pattern = "colors";  // videotestsrc's pattern (a still picture)
};

// The camera's pipeline, not started. *ppSource (if asked) is the test
// source, for a probe that marks its frames; owned by the pipeline.
GstElement* MakeCameraPipeline(const TCameraSpec& spec, GstElement** ppSource = nullptr);

// The path of the device of that name as the program's own listing gives
// it, once listed (bounded by the limit); empty if it never is.
std::string WaitListed(const std::string& name, std::chrono::milliseconds limit = std::chrono::seconds(10));
// The paths of all those devices once one listing holds every one, in the
// names' order; empty if none does within the limit.
std::vector<std::string> WaitAllListed(const std::vector<std::string>& names,
                                       std::chrono::milliseconds limit = std::chrono::seconds(15));

// A camera as one argument of the camera program, and back:
// name|node|format|width|height|rate|pattern. The program's first argument
// may be kReadyArgument: it then writes kReadyLine to its descriptor
// kReadyFd once every camera it serves is ready, and closes it.
inline constexpr const char* kReadyArgument = "--say-ready";
inline constexpr const char* kReadyLine = "ready\n";
std::string CameraArgument(const TCameraSpec& spec);
bool ParseCameraArgument(const std::string& argument, TCameraSpec* pSpec);

// Cameras served by the tests' camera program (a process of their own:
// PipeWire does not deliver a camera's frames to a client in the process
// that provides it) while the object lives. A camera without a name gets a
// fresh one, and a node name made from it.
class CCamera {
 public:
  explicit CCamera(TCameraSpec spec) : CCamera(std::vector<TCameraSpec>{std::move(spec)}) {}
  explicit CCamera(std::vector<TCameraSpec> specs);
  CCamera(const CCamera&) = delete;
  CCamera& operator=(const CCamera&) = delete;
  ~CCamera();
  bool Started() const { return m_nPid > 0; }
  const TCameraSpec& Spec(std::size_t i = 0) const { return m_Specs[i]; }
  std::vector<std::string> Names() const;
  // Waits until the program says every camera is ready (false at once when
  // it ended without saying so; the limit only bounds a program that
  // hangs). Once it was ready, true at once.
  bool WaitReady(std::chrono::milliseconds limit = std::chrono::seconds(60));
  // How long the last WaitReady that succeeded waited.
  std::chrono::milliseconds ReadyAfter() const { return m_ReadyAfter; }
  // The first camera's device path once it is ready and listed; empty if
  // it never is.
  std::string WaitListed();
  // The paths of all the cameras, in their order, once they are ready and
  // one listing holds every one; empty if none does.
  std::vector<std::string> WaitAllListed();

 private:
  std::vector<TCameraSpec> m_Specs;
  pid_t m_nPid = -1;
  int m_nReadyPipe = -1;  // the reading end of the program's ready line
  bool m_bReady = false;
  std::chrono::milliseconds m_ReadyAfter{0};
};

// A camera served by another process (a program that builds it with
// MakeCameraPipeline), ended by its id.
class CCameraProcess {
 public:
  CCameraProcess(const std::vector<std::string>& args, std::string name);
  CCameraProcess(const CCameraProcess&) = delete;
  CCameraProcess& operator=(const CCameraProcess&) = delete;
  ~CCameraProcess() { End(m_nPid); }
  std::string WaitListed() const;

 private:
  pid_t m_nPid = -1;
  std::string m_Name;
};

// A name no earlier camera of this process had: "<base> <n>".
std::string FreshName(const std::string& base);

}  // namespace TestPipeWire
