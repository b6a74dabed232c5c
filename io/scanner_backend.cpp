#include "io/scanner_backend.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

std::atomic<int> g_nKeptDeferred{0};

// Whether code at `address` belongs to the SANE library or one of its
// backends (libsane.so.1, .../sane/libsane-<backend>.so.1).
bool InSaneLibrary(const void* address) {
  Dl_info info{};
  if (!::dladdr(address, &info) || !info.dli_fname) return false;
  const char* slash = std::strrchr(info.dli_fname, '/');
  return std::strncmp(slash ? slash + 1 : info.dli_fname, "libsane", 7) == 0;
}

}  // namespace

// SANE backends that read in a thread of their own switch that thread to
// asynchronous cancellation and cancel it when a scan ends or is
// cancelled. Stopped at an arbitrary instruction, the thread can leave a
// lock of the C library taken (its allocator's, or the loader's as the
// thread starts or ends); the backend's join then waits for ever on the
// acquirer's worker, as does any thread that needs that lock later (seen
// within about 1,600 cancelled scans of the test backend). Threads of the
// SANE libraries are kept at deferred cancellation: the reader stops at its
// next cancellation point (its pipe write, its delay). Every other caller
// gets what it asks for. Programs that link the acquirer export this
// definition (io/CMakeLists.txt), so the backends bind to it.
extern "C" int pthread_setcanceltype(int type, int* oldtype) {
  using TSetCancelType = int (*)(int, int*);
  static const auto real = reinterpret_cast<TSetCancelType>(::dlsym(RTLD_NEXT, "pthread_setcanceltype"));
  if (!real) return EINVAL;
  if (type == PTHREAD_CANCEL_ASYNCHRONOUS && InSaneLibrary(__builtin_return_address(0))) {
    g_nKeptDeferred.fetch_add(1, std::memory_order_relaxed);
    type = PTHREAD_CANCEL_DEFERRED;
  }
  return real(type, oldtype);
}

namespace Scanner {

int BackendThreadsKeptDeferred() { return g_nKeptDeferred.load(std::memory_order_relaxed); }

namespace {

class CSaneBackend final : public IScannerBackend {
 public:
  ~CSaneBackend() override { CSaneBackend::Close(); }
  SANE_Status Init() override {
    SANE_Int version = 0;
    return sane_init(&version, nullptr);
  }
  void Exit() override { sane_exit(); }
  SANE_Status GetDevices(std::vector<TScanDevice>& devices) override {
    devices.clear();
    const SANE_Device** list = nullptr;
    const SANE_Status status = sane_get_devices(&list, SANE_FALSE);
    if (status != SANE_STATUS_GOOD) return status;
    auto text = [](SANE_String_Const s) { return s ? std::string(s) : std::string(); };
    for (int i = 0; list && list[i]; ++i)
      devices.push_back(
          {text(list[i]->name), text(list[i]->vendor), text(list[i]->model), text(list[i]->type)});
    return status;
  }
  SANE_Status Open(const std::string& name) override {
    Close();
    return sane_open(name.c_str(), &m_hHandle);
  }
  void Close() override {
    if (m_hHandle) sane_close(m_hHandle);
    m_hHandle = nullptr;
  }
  const SANE_Option_Descriptor* GetOptionDescriptor(SANE_Int index) override {
    return m_hHandle ? sane_get_option_descriptor(m_hHandle, index) : nullptr;
  }
  SANE_Status ControlOption(SANE_Int index, SANE_Action action, void* value, SANE_Int* info) override {
    if (!m_hHandle) return SANE_STATUS_INVAL;
    return sane_control_option(m_hHandle, index, action, value, info);
  }
  SANE_Status Start() override { return m_hHandle ? sane_start(m_hHandle) : SANE_STATUS_INVAL; }
  SANE_Status GetParameters(SANE_Parameters& parameters) override {
    return m_hHandle ? sane_get_parameters(m_hHandle, &parameters) : SANE_STATUS_INVAL;
  }
  SANE_Status Read(SANE_Byte* buffer, SANE_Int maxLength, SANE_Int* length) override {
    *length = 0;
    return m_hHandle ? sane_read(m_hHandle, buffer, maxLength, length) : SANE_STATUS_INVAL;
  }
  void Cancel() override {
    if (m_hHandle) sane_cancel(m_hHandle);
  }
  SANE_Status GetSelectFd(SANE_Int* fd) override {
    return m_hHandle ? sane_get_select_fd(m_hHandle, fd) : SANE_STATUS_INVAL;
  }

 private:
  SANE_Handle m_hHandle = nullptr;
};

}  // namespace

std::unique_ptr<IScannerBackend> MakeSaneBackend() { return std::make_unique<CSaneBackend>(); }

}  // namespace Scanner
