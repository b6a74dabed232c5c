#pragma once
// Acquiring a picture from a scanner. The acquirer answers a MEDIA_REQ_WIA
// request: the user picks a device and sets what it offers, the page (or,
// from a document feeder, every page until the feeder is empty) is read
// while a progress window shows how far it got, and the first page is
// handed to the caller's picture.
//
// Every scanner call runs on one worker thread the acquirer owns. The
// thread that asks (the UI thread) waits only through the user interface's
// WaitUntil, which keeps handling its events; the worker wakes it when
// something it waits on changed. Cancel is a flag: the worker stops the
// device itself at its next band, since a stop from another thread can end
// a read early with what looks like the end of the page.

#include <sane/sane.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "io/media_request.h"
#include "io/scanner_backend.h"
#include "io/scanner_picture.h"

namespace Scanner {

// Texts the acquisition shows.
inline constexpr const char* kReadingText = "Reading data from the device (%d%% complete)";
inline constexpr const char* kProcessingText = "Processing data (%d%% complete)";
inline constexpr const char* kTransferringText = "Transferring data (%d%% complete)";
inline constexpr const char* kAcquireFailedText =
    "Unable to retrieve image from device. Verify the device is properly connected and try again.";
inline constexpr const char* kNoRequestText = "Can not acquire image(s) from WIA device";

// What the progress window shows: the stage (one of the three texts above)
// and the percentage, -1 while it cannot be told (a hand scanner).
enum TProgressStage : std::int32_t {
  PROGRESS_NONE = 0,
  PROGRESS_READING = 4527,
  PROGRESS_PROCESSING = 4528,
  PROGRESS_TRANSFERRING = 4529,
};
struct TProgress {
  TProgressStage eStage = PROGRESS_NONE;
  std::int32_t nPercent = 0;
};
// The stage's text with the percentage ("" for none); an unknown
// percentage reads as 0.
std::string ProgressText(const TProgress& progress);

// The parameter block of a MEDIA_REQ_WIA request.
struct TWiaBlock {
  std::int32_t nSenderId = 0;
  std::int32_t nReserved = 0;
  ZarnTypes::TMediaSenderKind eSenderKind = ZarnTypes::MEDIA_SENDER_NONE;
  ZarnTypes::TSourcePurpose ePurpose{};  // SRC_ACQUIRE acquires; anything else does nothing
  void* pContext = nullptr;
  std::int32_t nPages = 0;         // out: pages read (a feeder gives several)
  TScanPicture* pImage = nullptr;  // out: the first page
};

// An option of the open device as the settings dialog shows it: its
// descriptor and, when it can be read, its value(s).
struct TScanOption {
  SANE_Int nIndex = 0;
  std::string name, title, description;
  SANE_Value_Type eType = SANE_TYPE_BOOL;
  SANE_Unit eUnit = SANE_UNIT_NONE;
  SANE_Int nSize = 0;
  SANE_Int nCap = 0;
  SANE_Constraint_Type eConstraint = SANE_CONSTRAINT_NONE;
  SANE_Word nMin = 0, nMax = 0, nQuant = 0;  // a range
  std::vector<SANE_Word> words;              // a word list
  std::vector<std::string> strings;          // a string list
  bool bValueRead = false;
  std::vector<SANE_Word> values;  // bool, int, fixed: one word per element
  std::string text;               // string

  bool IsActive() const { return SANE_OPTION_IS_ACTIVE(nCap); }
  bool IsSettable() const { return SANE_OPTION_IS_SETTABLE(nCap) && IsActive(); }
  // Number of values (1 for a single value; more for an array).
  int Count() const;
};

class CWiaAcquirer;

// The acquisition's user interface: the program's dialogs, or a test's.
class IScannerUi {
 public:
  virtual ~IScannerUi() = default;
  // Runs the interface's events until done() answers true; done() is asked
  // again after each Wake.
  virtual void WaitUntil(const std::function<bool()>& done) = 0;
  // Any thread: something the interface waits on or shows has changed.
  virtual void Wake() = 0;
  // The device list (the acquirer searches while it shows): false when
  // the user cancelled, else the chosen device's name.
  virtual bool ChooseDevice(CWiaAcquirer& acquirer, std::string& device) = 0;
  // The open device's settings: false when the user cancelled.
  virtual bool EditSettings(CWiaAcquirer& acquirer) = 0;
  // The progress window, from the scan's start to its end; it reads the
  // acquirer's Progress on Wake and calls RequestCancel for Cancel.
  virtual void ShowProgress(CWiaAcquirer& acquirer) = 0;
  virtual void HideProgress() = 0;
};

class CWiaAcquirer {
 public:
  explicit CWiaAcquirer(std::unique_ptr<IScannerBackend> backend = MakeSaneBackend());
  ~CWiaAcquirer();
  CWiaAcquirer(const CWiaAcquirer&) = delete;
  CWiaAcquirer& operator=(const CWiaAcquirer&) = delete;

  // Runs the acquisition of a MEDIA_REQ_WIA request with purpose
  // SRC_ACQUIRE through the interface. True, with the request's success
  // flag, when a page reached the block's picture. Error 39 (and nothing
  // else touched) while an acquisition runs already; error 18 when it
  // failed (after the failure text once) or the user cancelled (silent).
  bool AcquireFromWiaDevice(ZarnTypes::TMediaRequest& request, IScannerUi& ui);
  bool IsBusy() const { return m_bBusy; }
  // Why the last acquisition failed ("" after success or a cancel).
  std::string FailureReason() const;

  // For the dialogs, during an acquisition (UI thread).
  // The device search: started once per dialog; the list when it is done.
  void StartDeviceSearch();
  bool DeviceSearchDone() const;
  std::vector<TScanDevice> Devices() const;
  // The open device's options, read again.
  std::vector<TScanOption> Options();
  // Sets option `index` from option.values / option.text (a button takes
  // neither); `info` gets the device's answer (SANE_INFO_* bits).
  SANE_Status SetOption(SANE_Int index, const TScanOption& option, SANE_Int* info = nullptr);
  // The same by the option's name, the value as text: "yes"/"no" for a
  // bool, a number for int and fixed (a comma list for an array), or the
  // string.
  SANE_Status SetOptionByName(const std::string& name, const std::string& value, SANE_Int* info = nullptr);
  SANE_Status Parameters(SANE_Parameters& parameters);
  TProgress Progress() const;
  void RequestCancel() { m_bCancel = true; }
  bool CancelRequested() const { return m_bCancel; }

 private:
  enum TScanResult { SCAN_OK, SCAN_FAILED, SCAN_CANCELLED };
  bool Acquire(TWiaBlock& block, IScannerUi& ui);
  // Worker side.
  void Run();
  void Post(std::function<void()> job);
  // Runs job on the worker and waits (through the interface while there
  // is one).
  void Call(const std::function<void()>& job);
  void WakeUi();
  bool EnsureInit();
  void ScanPages(TWiaBlock& block);
  TScanResult ReadPage(CScanAssembler& assembler);
  bool FeederSelected();
  void SetProgress(TProgressStage stage, int percent);
  void SetFailure(const std::string& reason);

  std::unique_ptr<IScannerBackend> m_pBackend;
  bool m_bInit = false;  // worker only
  bool m_bOpen = false;  // worker only
  bool m_bBusy = false;  // UI thread only
  std::atomic<bool> m_bCancel{false};
  std::atomic<std::int32_t> m_nStage{PROGRESS_NONE};
  std::atomic<std::int32_t> m_nPercent{0};

  // The interface the worker wakes; Wake is called under this lock only,
  // so the interface may ask the acquirer anything while it waits.
  std::mutex m_UiMutex;
  IScannerUi* m_pUi = nullptr;

  mutable std::mutex m_Mutex;  // guards what follows
  std::condition_variable m_Wake;
  std::deque<std::function<void()>> m_Jobs;
  bool m_bStop = false;
  bool m_bSearchDone = false;
  std::vector<TScanDevice> m_Devices;
  std::string m_strFailure;
  TScanResult m_eResult = SCAN_OK;
  std::vector<std::uint8_t> m_ReadBuffer;  // worker only

  std::thread m_Thread;  // last: starts once everything above exists
};

}  // namespace Scanner
