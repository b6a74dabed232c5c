#include "io/scanner_backend.h"

namespace Scanner {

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
