#pragma once
// The scanner calls the acquirer makes, as one small interface: the SANE
// library behind it in the program, a stand-in in tests that need a device
// that misbehaves. One object serves one device at a time; every call is
// made from the acquirer's worker thread (backends need not be
// thread-safe).

#include <sane/sane.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Scanner {

// The number a device sent in a field of one of SANE's enumerations (a
// frame format, an option's type, unit or constraint kind): any number,
// which is no value of the enumeration until it was checked.
template <class E>
int SaneNumber(const E& field) {
  static_assert(sizeof(E) == sizeof(int));
  int number = 0;
  std::memcpy(&number, &field, sizeof number);
  return number;
}

// One entry of the device list.
struct TScanDevice {
  std::string name;  // what Open takes, e.g. "test:0"
  std::string vendor;
  std::string model;
  std::string type;
};

class IScannerBackend {
 public:
  virtual ~IScannerBackend() = default;
  virtual SANE_Status Init() = 0;
  virtual void Exit() = 0;
  virtual SANE_Status GetDevices(std::vector<TScanDevice>& devices) = 0;
  // Opens the one device this object serves; Close ends it.
  virtual SANE_Status Open(const std::string& name) = 0;
  virtual void Close() = 0;
  // Null for an index past the last option; valid until the next call.
  virtual const SANE_Option_Descriptor* GetOptionDescriptor(SANE_Int index) = 0;
  virtual SANE_Status ControlOption(SANE_Int index, SANE_Action action, void* value, SANE_Int* info) = 0;
  virtual SANE_Status Start() = 0;
  virtual SANE_Status GetParameters(SANE_Parameters& parameters) = 0;
  virtual SANE_Status Read(SANE_Byte* buffer, SANE_Int maxLength, SANE_Int* length) = 0;
  virtual void Cancel() = 0;
  // A descriptor that becomes readable when Read has data, for a device
  // that offers one (SANE_STATUS_UNSUPPORTED otherwise).
  virtual SANE_Status GetSelectFd(SANE_Int* fd) {
    (void)fd;
    return SANE_STATUS_UNSUPPORTED;
  }
};

// The SANE library (libsane): its configured backends.
std::unique_ptr<IScannerBackend> MakeSaneBackend();

// How many times a thread of the SANE library asked for asynchronous
// cancellation and was kept at deferred cancellation instead (see
// scanner_backend.cpp).
int BackendThreadsKeptDeferred();

}  // namespace Scanner
