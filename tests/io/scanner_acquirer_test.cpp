// Acquiring pages from scanners: SANE's test backend against scanimage's
// pictures, the document feeder, Cancel, the device's failures, and a
// stand-in device whose sizes and transfers are wrong.

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "io/scanner_acquirer.h"
#include "platform/message_sink.h"
#include "tests/support/media_requests.h"
#include "tests/support/scanner_fixture.h"

using namespace ZarnTypes;
using Scanner::CWiaAcquirer;
using tovrin_test::TScanSettings;

namespace {

// The acquisition's interface without windows: picks a device, sets the
// options given, watches the progress and may act on it.
class TScriptUi : public Scanner::IScannerUi {
 public:
  std::string device = "test:0";
  TScanSettings settings;
  bool cancelDeviceList = false;
  bool cancelSettings = false;
  // Runs on the waiting (test) thread after each wake while the progress
  // window shows.
  std::function<void(CWiaAcquirer&)> onProgress;
  std::vector<Scanner::TScanDevice> devices;
  std::atomic<bool> progressShown{false};

  void WaitUntil(const std::function<bool()>& done) override {
    // done() is asked without the lock: it may ask the acquirer, which
    // wakes this interface.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool cancelled = false;
    while (!done()) {
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_cv.wait_until(lock, deadline, [&] { return m_wakes > 0; }) && !cancelled) {
          ADD_FAILURE() << "the acquisition did not finish in 30 s";
          cancelled = true;
          if (m_pAcquirer) m_pAcquirer.load()->RequestCancel();
        }
        m_wakes = 0;
      }
      if (m_pAcquirer && progressShown && onProgress) onProgress(*m_pAcquirer.load());
      if (cancelled && std::chrono::steady_clock::now() > deadline + std::chrono::seconds(30)) std::abort();
    }
  }
  // The worker wakes the interface right after each progress change it
  // makes: every state is seen here, however late the waiting thread runs.
  void Wake() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pAcquirer && progressShown) m_seen.push_back(m_pAcquirer.load()->Progress());
    ++m_wakes;
    m_cv.notify_all();
  }
  std::vector<Scanner::TProgress> Seen() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen;
  }
  bool ChooseDevice(CWiaAcquirer& acquirer, std::string& chosen) override {
    m_pAcquirer = &acquirer;
    acquirer.StartDeviceSearch();
    WaitUntil([&] { return acquirer.DeviceSearchDone(); });
    devices = acquirer.Devices();
    chosen = device;
    return !cancelDeviceList;
  }
  bool EditSettings(CWiaAcquirer& acquirer) override {
    for (const auto& [name, value] : settings)
      EXPECT_EQ(acquirer.SetOptionByName(name, value), SANE_STATUS_GOOD) << name << " = " << value;
    return !cancelSettings;
  }
  void ShowProgress(CWiaAcquirer& acquirer) override {
    m_pAcquirer = &acquirer;
    progressShown = true;
  }
  void HideProgress() override { progressShown = false; }

 private:
  std::atomic<CWiaAcquirer*> m_pAcquirer{nullptr};
  std::mutex m_mutex;
  std::vector<Scanner::TProgress> m_seen;
  std::condition_variable m_cv;
  int m_wakes = 0;
};

// A request for a page into `picture`.
struct TAcquisition {
  Scanner::TScanPicture picture;
  Scanner::TWiaBlock block;
  TMediaRequest request;
  TAcquisition() {
    block.ePurpose = SRC_ACQUIRE;
    block.pImage = &picture;
    request = test_requests::AcquireRequest(block);
  }
};

// Each test has an acquirer of its own: the test backend keeps the values
// of its options from one scan to the next until the library ends.
class ScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (tovrin_test::SaneTestConfig().empty()) GTEST_SKIP() << "SANE's test backend is not installed";
    m_acquirer = std::make_unique<CWiaAcquirer>();
    acquirer = m_acquirer.get();
  }
  std::unique_ptr<CWiaAcquirer> m_acquirer;
  CWiaAcquirer* acquirer = nullptr;
  platform::TRecordingMessageSink sink;
  platform::TScopedMessageSink scope{&sink};
};

// The sample of the acquired picture as the reference has it (depth 1:
// black 0, white 255).
std::uint32_t AsReference(const Scanner::TScanPicture& p, int x, int y, int c) {
  const std::uint32_t v = p.Sample(x, y, c);
  return p.nDepth == 1 ? (v ? 0u : 255u) : v;
}

void ExpectSamePicture(const Scanner::TScanPicture& picture,
                       const tovrin_test::TReferencePicture& reference) {
  ASSERT_EQ(picture.nWidth, reference.width);
  ASSERT_EQ(picture.nHeight, reference.height);
  ASSERT_EQ(picture.nChannels, reference.channels);
  int wrong = 0;
  for (int y = 0; y < reference.height && wrong < 5; ++y)
    for (int x = 0; x < reference.width && wrong < 5; ++x)
      for (int c = 0; c < reference.channels; ++c)
        if (AsReference(picture, x, y, c) != reference.At(x, y, c)) {
          ADD_FAILURE() << "sample " << c << " of (" << x << ", " << y
                        << "): " << AsReference(picture, x, y, c) << ", scanimage " << reference.At(x, y, c);
          ++wrong;
        }
}

}  // namespace

// ---------------------------------------------------------------------------
// Pictures

struct TPictureCase {
  const char* name;
  TScanSettings settings;
  int channels;
  int depth;  // of the reference read
  TPixelFormat format;
};

TEST_F(ScannerTest, EveryKindOfPictureEqualsScanimagesInWholeReadsAndInSmallBands) {
  const TScanSettings common = {{"resolution", "40"}, {"test-picture", "Color pattern"}};
  const TPictureCase cases[] = {
      {"gray 1", {{"mode", "Gray"}, {"depth", "1"}}, 1, 8, PF_DIB_1},
      {"gray 8", {{"mode", "Gray"}, {"depth", "8"}}, 1, 8, PF_DIB_8},
      {"gray 16", {{"mode", "Gray"}, {"depth", "16"}}, 1, 16, PF_DIB_8},
      {"colour 8", {{"mode", "Color"}, {"depth", "8"}}, 3, 8, PF_RGB24},
      {"colour 16", {{"mode", "Color"}, {"depth", "16"}}, 3, 16, PF_DIB_48},
      {"three-pass",
       {{"mode", "Color"}, {"depth", "8"}, {"three-pass", "yes"}, {"three-pass-order", "GBR"}},
       3,
       8,
       PF_RGB24},
      {"hand scanner",
       {{"mode", "Color"}, {"three-pass", "no"}, {"mode", "Gray"}, {"depth", "8"}, {"hand-scanner", "yes"}},
       1,
       8,
       PF_DIB_8},
  };
  const TScanSettings bandings[] = {{{"read-limit", "no"}},
                                    {{"read-limit", "yes"}, {"read-limit-size", "1000"}}};
  for (const TPictureCase& pc : cases) {
    TScanSettings settings = pc.settings;
    settings.insert(settings.end(), common.begin(), common.end());
    const auto reference = tovrin_test::ScanimageReference("test:0", settings, pc.channels, pc.depth);
    ASSERT_TRUE(reference) << pc.name << ": scanimage made no picture";
    for (const TScanSettings& banding : bandings) {
      SCOPED_TRACE(std::string(pc.name) + (banding.size() == 1 ? "" : ", 1,000-byte bands"));
      TScriptUi ui;
      ui.settings = settings;
      ui.settings.insert(ui.settings.end(), banding.begin(), banding.end());
      TAcquisition a;
      ASSERT_TRUE(acquirer->AcquireFromWiaDevice(a.request, ui)) << acquirer->FailureReason();
      EXPECT_TRUE(a.request.bSuccess);
      EXPECT_EQ(a.request.eError, MEDIA_ERR_NONE);
      EXPECT_EQ(a.block.nPages, 1);
      EXPECT_EQ(a.picture.PixelFormat(), pc.format);
      ExpectSamePicture(a.picture, *reference);
      // The picture as a channel shows it: 8 bits a sample.
      std::vector<std::uint8_t> bytes;
      TFrameBuffer frame;
      ASSERT_TRUE(Scanner::ScanPictureToFrame(a.picture, bytes, frame));
      const int x = reference->width / 2, y = reference->height / 3;
      const std::uint8_t* pixel = bytes.data() +
                                  static_cast<std::size_t>(reference->height - 1 - y) * frame.nStride +
                                  4 * static_cast<std::size_t>(x);
      for (int c = 0; c < 3; ++c) {
        const std::uint32_t want = reference->At(x, y, pc.channels == 3 ? c : 0);
        EXPECT_EQ(pixel[2 - c], pc.depth == 16 ? want >> 8 : want) << "channel byte " << c;
      }
      EXPECT_TRUE(sink.Texts().empty());
    }
  }
}

TEST_F(ScannerTest, BlackAndWhiteAreNotInverted) {
  struct TCase {
    const char* picture;
    std::uint32_t bit;   // as the device sends it: 1 is black
    std::uint8_t shown;  // in the channel
  };
  for (const TCase& c : {TCase{"Solid black", 1, 0}, TCase{"Solid white", 0, 255}}) {
    SCOPED_TRACE(c.picture);
    TScriptUi ui;
    ui.settings = {{"mode", "Gray"}, {"depth", "1"}, {"resolution", "30"}, {"test-picture", c.picture}};
    TAcquisition a;
    ASSERT_TRUE(acquirer->AcquireFromWiaDevice(a.request, ui)) << acquirer->FailureReason();
    ASSERT_GT(a.picture.nWidth, 8);
    EXPECT_EQ(a.picture.Sample(0, 0, 0), c.bit);
    EXPECT_EQ(a.picture.Sample(a.picture.nWidth - 1, a.picture.nHeight - 1, 0), c.bit);
    std::vector<std::uint8_t> bytes;
    TFrameBuffer frame;
    ASSERT_TRUE(Scanner::ScanPictureToFrame(a.picture, bytes, frame));
    EXPECT_EQ(bytes[0], c.shown);
    EXPECT_EQ(bytes[bytes.size() - 2], c.shown);
  }
}

TEST_F(ScannerTest, TheHandScannersHeightIsFoundFromTheData) {
  TScriptUi ui;
  ui.settings = {{"mode", "Gray"}, {"hand-scanner", "yes"}, {"resolution", "40"}};
  TAcquisition a;
  ASSERT_TRUE(acquirer->AcquireFromWiaDevice(a.request, ui)) << acquirer->FailureReason();
  ASSERT_GT(a.picture.nHeight, 0);
  EXPECT_EQ(static_cast<std::int64_t>(a.picture.bytes.size()), a.picture.nStride * a.picture.nHeight);
  // While it read, the percentage could not be told.
  bool unknown = false;
  for (const Scanner::TProgress& p : ui.Seen())
    unknown = unknown || (p.eStage == Scanner::PROGRESS_READING && p.nPercent < 0);
  EXPECT_TRUE(unknown);
}

TEST_F(ScannerTest, TheFeederIsReadUntilEmptyAndTheFirstPageIsKept) {
  TScriptUi ui;
  ui.settings = {
      {"source", "Automatic Document Feeder"}, {"resolution", "20"}, {"test-picture", "Color pattern"}};
  TAcquisition a;
  ASSERT_TRUE(acquirer->AcquireFromWiaDevice(a.request, ui)) << acquirer->FailureReason();
  EXPECT_EQ(a.block.nPages, 10);
  const auto reference = tovrin_test::ScanimageReference(
      "test:0", {{"resolution", "20"}, {"test-picture", "Color pattern"}}, 1, 8);
  ASSERT_TRUE(reference);
  ExpectSamePicture(a.picture, *reference);
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(ScannerTest, TheDeviceListHasBothTestDevices) {
  TScriptUi ui;
  ui.cancelDeviceList = true;
  TAcquisition a;
  EXPECT_FALSE(acquirer->AcquireFromWiaDevice(a.request, ui));
  std::vector<std::string> names;
  for (const auto& d : ui.devices) names.push_back(d.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"test:0", "test:1"}));
}

// ---------------------------------------------------------------------------
// Cancel, failures, a second acquisition

TEST_F(ScannerTest, CancelDuringASlowScanLoadsNothingAndSaysNothing) {
  TScriptUi ui;
  // 278,480 bytes that come 64 KiB at a time, 100 ms apart.
  ui.settings = {
      {"resolution", "150"}, {"read-delay", "yes"}, {"read-delay-duration", "100000"}, {"select-fd", "yes"}};
  int highest = 0;
  ui.onProgress = [&](CWiaAcquirer& acq) {
    const Scanner::TProgress p = acq.Progress();
    highest = std::max(highest, p.nPercent);
    if (p.eStage == Scanner::PROGRESS_READING && p.nPercent > 0) acq.RequestCancel();
  };
  TAcquisition a;
  a.picture.nWidth = 7;  // what the caller had
  EXPECT_FALSE(acquirer->AcquireFromWiaDevice(a.request, ui));
  EXPECT_FALSE(a.request.bSuccess);
  EXPECT_EQ(a.request.eError, MEDIA_ERR_WIA_ACQUIRE);
  EXPECT_EQ(a.picture.nWidth, 7);
  EXPECT_TRUE(a.picture.bytes.empty());
  EXPECT_TRUE(sink.Texts().empty());
  EXPECT_LT(highest, 100);  // it stopped before the end of the page
  EXPECT_EQ(acquirer->FailureReason(), "");
}

// The test backend's reader asks for asynchronous cancellation as it
// starts; stopped inside the C library it could leave a lock taken for
// ever. Its request is kept at deferred cancellation; the program's own
// threads get what they ask for.
TEST_F(ScannerTest, TheBackendsReaderStaysAtDeferredCancellationAndOtherThreadsDoNot) {
  const int before = Scanner::BackendThreadsKeptDeferred();
  TScriptUi ui;
  ui.settings = {{"resolution", "20"}};
  TAcquisition a;
  ASSERT_TRUE(acquirer->AcquireFromWiaDevice(a.request, ui)) << acquirer->FailureReason();
  const int kept = Scanner::BackendThreadsKeptDeferred();
  EXPECT_GT(kept, before);
  int asked = -1;
  int previous = -1;
  std::thread([&] {
    ASSERT_EQ(pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, &asked), 0);
    ASSERT_EQ(pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &previous), 0);
  }).join();
  EXPECT_EQ(asked, PTHREAD_CANCEL_DEFERRED);
  EXPECT_EQ(previous, PTHREAD_CANCEL_ASYNCHRONOUS);
  EXPECT_EQ(Scanner::BackendThreadsKeptDeferred(), kept);
}

TEST_F(ScannerTest, ACancelledDialogIsNothingAcquiredWithoutAMessage) {
  for (const bool list : {true, false}) {
    TScriptUi ui;
    ui.cancelDeviceList = list;
    ui.cancelSettings = !list;
    TAcquisition a;
    EXPECT_FALSE(acquirer->AcquireFromWiaDevice(a.request, ui));
    EXPECT_EQ(a.request.eError, MEDIA_ERR_WIA_ACQUIRE);
    EXPECT_FALSE(ui.progressShown);
    EXPECT_TRUE(a.picture.bytes.empty());
  }
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(ScannerTest, ADeviceFailureIsReportedOnceAndLoadsNothing) {
  for (const char* code :
       {"SANE_STATUS_JAMMED", "SANE_STATUS_IO_ERROR", "SANE_STATUS_NO_DOCS", "SANE_STATUS_COVER_OPEN"}) {
    SCOPED_TRACE(code);
    sink.Clear();
    TScriptUi ui;
    // A page larger than the pipe the backend writes into: the backend's
    // reader is blocked in its write when the failure stops it.
    ui.settings = {{"resolution", "100"}, {"select-fd", "yes"}, {"read-return-value", code}};
    TAcquisition a;
    a.picture.nWidth = 7;
    EXPECT_FALSE(acquirer->AcquireFromWiaDevice(a.request, ui));
    EXPECT_FALSE(a.request.bSuccess);
    EXPECT_EQ(a.request.eError, MEDIA_ERR_WIA_ACQUIRE);
    EXPECT_EQ(a.picture.nWidth, 7);
    EXPECT_EQ(sink.Texts(), std::vector<std::string>{Scanner::kAcquireFailedText});
  }
}

TEST_F(ScannerTest, ASecondAcquisitionWhileOneRunsIsBusyAndLeavesTheFirstAlone) {
  TScriptUi ui;
  ui.settings = {{"resolution", "20"},
                 {"read-limit", "yes"},
                 {"read-limit-size", "500"},
                 {"read-delay", "yes"},
                 {"read-delay-duration", "5000"}};
  TAcquisition second;
  bool asked = false;
  ui.onProgress = [&](CWiaAcquirer& acq) {
    if (asked) return;
    asked = true;
    TScriptUi other;
    EXPECT_FALSE(acq.AcquireFromWiaDevice(second.request, other));
    EXPECT_TRUE(other.devices.empty());  // its dialogs never showed
  };
  TAcquisition first;
  EXPECT_TRUE(acquirer->AcquireFromWiaDevice(first.request, ui)) << acquirer->FailureReason();
  ASSERT_TRUE(asked);
  EXPECT_EQ(second.request.eError, MEDIA_ERR_WIA_BUSY);
  EXPECT_FALSE(second.request.bSuccess);
  EXPECT_TRUE(second.picture.bytes.empty());
  EXPECT_GT(first.picture.nWidth, 0);
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(ScannerTest, OnlyTheAcquirePurposeOfAnImageRequestAcquires) {
  TScriptUi ui;
  TAcquisition a;
  a.block.ePurpose = TSourcePurpose{7};
  EXPECT_FALSE(acquirer->AcquireFromWiaDevice(a.request, ui));
  EXPECT_EQ(a.request.eError, MEDIA_ERR_WIA_ACQUIRE);
  EXPECT_TRUE(ui.devices.empty());
  TAcquisition b;
  b.request.eTag = MEDIA_REQ_DSHOW_SOURCE;
  EXPECT_FALSE(acquirer->AcquireFromWiaDevice(b.request, ui));
  EXPECT_EQ(b.request.eError, MEDIA_ERR_WIA_ACQUIRE);
  EXPECT_TRUE(ui.devices.empty());
}

// ---------------------------------------------------------------------------
// A device that misbehaves

namespace {

// One gray or colour page (or three colour frames) with the parameters
// given, sent in bands of `band` bytes; `data` bytes per frame before EOF.
class TStandInBackend : public Scanner::IScannerBackend {
 public:
  std::vector<SANE_Parameters> frames;
  std::vector<std::int64_t> data;  // bytes sent per frame
  int band = 7;
  SANE_Status openStatus = SANE_STATUS_GOOD;
  // A second option, when set.
  std::optional<SANE_Option_Descriptor> option;

  SANE_Status Init() override { return SANE_STATUS_GOOD; }
  void Exit() override {}
  SANE_Status GetDevices(std::vector<Scanner::TScanDevice>& devices) override {
    devices = {{"stand-in", "Tests", "Misbehaving", "flatbed scanner"}};
    return SANE_STATUS_GOOD;
  }
  SANE_Status Open(const std::string&) override { return openStatus; }
  void Close() override {}
  const SANE_Option_Descriptor* GetOptionDescriptor(SANE_Int index) override {
    static SANE_Option_Descriptor count = {"",
                                           "Number of options",
                                           "",
                                           SANE_TYPE_INT,
                                           SANE_UNIT_NONE,
                                           sizeof(SANE_Word),
                                           SANE_CAP_SOFT_DETECT,
                                           SANE_CONSTRAINT_NONE,
                                           {}};
    if (index == 1 && option) return &*option;
    return index == 0 ? &count : nullptr;
  }
  SANE_Status ControlOption(SANE_Int index, SANE_Action action, void* value, SANE_Int*) override {
    if (index != 0 || action != SANE_ACTION_GET_VALUE) return SANE_STATUS_INVAL;
    *static_cast<SANE_Word*>(value) = option ? 2 : 1;
    return SANE_STATUS_GOOD;
  }
  SANE_Status Start() override {
    if (m_frame + 1 >= static_cast<int>(frames.size())) return SANE_STATUS_NO_DOCS;
    ++m_frame;
    m_sent = 0;
    return SANE_STATUS_GOOD;
  }
  SANE_Status GetParameters(SANE_Parameters& p) override {
    p = frames[static_cast<std::size_t>(std::max(0, m_frame))];
    return SANE_STATUS_GOOD;
  }
  SANE_Status Read(SANE_Byte* buffer, SANE_Int max, SANE_Int* length) override {
    const std::int64_t left = data[static_cast<std::size_t>(m_frame)] - m_sent;
    if (left <= 0) return SANE_STATUS_EOF;
    const auto n = static_cast<SANE_Int>(std::min<std::int64_t>({left, band, max}));
    for (SANE_Int i = 0; i < n; ++i) buffer[i] = static_cast<SANE_Byte>((m_sent + i) * 7 + m_frame);
    m_sent += n;
    *length = n;
    return SANE_STATUS_GOOD;
  }
  void Cancel() override {}

 private:
  int m_frame = -1;
  std::int64_t m_sent = 0;
};

// The frame format is taken as a backend's number, which may name no format
// the enumeration knows: it is put in as the backend's bytes would be.
SANE_Parameters Params(int format, int width, int lines, int bytesPerLine, int depth = 8, bool last = true) {
  SANE_Parameters p{};
  static_assert(sizeof p.format == sizeof format);
  std::memcpy(&p.format, &format, sizeof format);
  p.last_frame = last ? SANE_TRUE : SANE_FALSE;
  p.pixels_per_line = width;
  p.lines = lines;
  p.bytes_per_line = bytesPerLine;
  p.depth = depth;
  return p;
}

}  // namespace

// A word list's first word counts the words after it: a count that is not
// positive, or past what a list may hold (4096 words), leaves the option's
// list empty (nothing past the count word is read).
// The options the settings dialog is given for a device whose second option
// is the descriptor (the scan itself is cancelled there).
std::vector<Scanner::TScanOption> ListedOptions(const SANE_Option_Descriptor& d) {
  auto backend = std::make_unique<TStandInBackend>();
  backend->option = d;
  CWiaAcquirer acquirer(std::move(backend));
  struct TOptionsUi : TScriptUi {
    std::vector<Scanner::TScanOption> options;
    bool EditSettings(CWiaAcquirer& a) override {
      options = a.Options();
      return false;
    }
  } ui;
  ui.device = "stand-in";
  TAcquisition a;
  EXPECT_FALSE(acquirer.AcquireFromWiaDevice(a.request, ui));
  return ui.options;
}

TEST(ScannerStandInTest, AWordListIsReadAsFarAsItsCountAllowsOnly) {
  struct TCase {
    SANE_Word count;
    std::size_t read;
  };
  const TCase cases[] = {{3, 3},         {1, 1},    {4096, 4096}, {0, 0},         {-1, 0},           {-40, 0},
                         {INT32_MIN, 0}, {4097, 0}, {1 << 20, 0}, {INT32_MAX, 0}, {INT32_MAX - 1, 0}};
  platform::TRecordingMessageSink sink;
  platform::TScopedMessageSink scope(&sink);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.count);
    // The count word and as many words as a list may hold: a read past
    // them is one past the allocation, which the sanitizer reports.
    std::vector<SANE_Word> list(1 + 4096);
    for (std::size_t i = 1; i < list.size(); ++i) list[i] = static_cast<SANE_Word>(i * 100);
    list[0] = c.count;
    const SANE_Word* words = list.data();
    SANE_Option_Descriptor d{};
    d.name = "resolution";
    d.title = "Resolution";
    d.desc = "";
    d.type = SANE_TYPE_INT;
    d.unit = SANE_UNIT_DPI;
    d.size = sizeof(SANE_Word);
    d.cap = SANE_CAP_SOFT_DETECT;
    d.constraint_type = SANE_CONSTRAINT_WORD_LIST;
    d.constraint.word_list = words;
    const std::vector<Scanner::TScanOption> options = ListedOptions(d);
    const Scanner::TScanOption* resolution = nullptr;
    for (const Scanner::TScanOption& o : options)
      if (o.name == "resolution") resolution = &o;
    ASSERT_NE(resolution, nullptr);
    EXPECT_EQ(resolution->words, std::vector<SANE_Word>(words + 1, words + 1 + c.read));
  }
}

// A descriptor whose type, unit or constraint kind is a number SANE does not
// define is broken: the option is not listed (it is never read as one of
// the enumerations, which such a number is no value of), and the good one
// beside it in the same place is.
TEST(ScannerStandInTest, AnOptionOfAnUnknownKindIsLeftOutAndAKnownOneListed) {
  struct TCase {
    const char* field;
    int number;
    bool listed;
  };
  const TCase cases[] = {{"type", SANE_TYPE_GROUP, true},
                         {"type", SANE_TYPE_GROUP + 1, false},
                         {"type", -1, false},
                         {"unit", SANE_UNIT_MICROSECOND, true},
                         {"unit", 99, false},
                         {"constraint", SANE_CONSTRAINT_STRING_LIST, true},
                         {"constraint", SANE_CONSTRAINT_STRING_LIST + 1, false},
                         {"constraint", INT32_MIN, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.number));
    SANE_Option_Descriptor d{};
    d.name = "mode";
    d.title = "Mode";
    d.desc = "";
    d.type = SANE_TYPE_INT;
    d.unit = SANE_UNIT_NONE;
    d.size = sizeof(SANE_Word);
    d.cap = SANE_CAP_SOFT_DETECT;
    d.constraint_type = SANE_CONSTRAINT_NONE;
    // Written as the device writes them: the number, whatever it is.
    void* field = std::string(c.field) == "type"   ? static_cast<void*>(&d.type)
                  : std::string(c.field) == "unit" ? static_cast<void*>(&d.unit)
                                                   : static_cast<void*>(&d.constraint_type);
    std::memcpy(field, &c.number, sizeof c.number);
    const char* strings[] = {"Color", nullptr};
    if (std::string(c.field) == "constraint" && c.listed) d.constraint.string_list = strings;
    const std::vector<Scanner::TScanOption> options = ListedOptions(d);
    const bool listed = std::any_of(options.begin(), options.end(),
                                    [](const Scanner::TScanOption& o) { return o.name == "mode"; });
    EXPECT_EQ(listed, c.listed);
  }
}

TEST(ScannerStandInTest, AWrongOrCutTransferIsRefusedAndAGoodOneIsTaken) {
  struct TCase {
    const char* name;
    std::vector<SANE_Parameters> frames;
    std::vector<std::int64_t> data;
    bool good;
  };
  const std::int64_t kHuge = std::int64_t{1} << 31;
  const TCase cases[] = {
      {"a whole page in odd bands", {Params(SANE_FRAME_GRAY, 10, 6, 12)}, {72}, true},
      {"a page of unknown height in whole rows", {Params(SANE_FRAME_GRAY, 10, -1, 10)}, {50}, true},
      {"three colour frames",
       {Params(SANE_FRAME_RED, 4, 3, 4, 8, false), Params(SANE_FRAME_GREEN, 4, 3, 4, 8, false),
        Params(SANE_FRAME_BLUE, 4, 3, 4)},
       {12, 12, 12},
       true},
      {"EOF before the last row", {Params(SANE_FRAME_GRAY, 10, 6, 10)}, {55}, false},
      {"EOF inside a row of unknown height", {Params(SANE_FRAME_GRAY, 10, -1, 10)}, {55}, false},
      {"nothing at all of unknown height", {Params(SANE_FRAME_GRAY, 10, -1, 10)}, {0}, false},
      {"more data than announced", {Params(SANE_FRAME_GRAY, 10, 6, 10)}, {70}, false},
      {"a row too short for its width", {Params(SANE_FRAME_GRAY, 10, 6, 9)}, {54}, false},
      {"a colour row too short", {Params(SANE_FRAME_RGB, 10, 2, 29)}, {58}, false},
      {"a 16-bit row too short", {Params(SANE_FRAME_GRAY, 10, 2, 19, 16)}, {38}, false},
      {"a black-and-white row too short", {Params(SANE_FRAME_GRAY, 17, 2, 2, 1)}, {4}, false},
      {"width 0", {Params(SANE_FRAME_GRAY, 0, 6, 10)}, {60}, false},
      // Rows come, but a height of 0 is no height (-1 is the unknown one).
      {"height 0", {Params(SANE_FRAME_GRAY, 10, 0, 10)}, {60}, false},
      {"a negative width", {Params(SANE_FRAME_GRAY, -10, 6, 10)}, {60}, false},
      {"depth 4", {Params(SANE_FRAME_GRAY, 10, 6, 10, 4)}, {60}, false},
      {"colour at depth 1", {Params(SANE_FRAME_RGB, 8, 2, 3, 1)}, {6}, false},
      {"a size past the cap", {Params(SANE_FRAME_GRAY, 65536, 32768, 65536)}, {kHuge}, false},
      // Rows, their length and three planes: a product past 64 bits.
      {"sizes whose product passes 64 bits",
       {Params(SANE_FRAME_RED, 1 << 30, INT32_MAX, INT32_MAX, 8, false)},
       {kHuge},
       false},
      {"colour frames of different sizes",
       {Params(SANE_FRAME_RED, 4, 3, 4, 8, false), Params(SANE_FRAME_GREEN, 5, 3, 5, 8, false),
        Params(SANE_FRAME_BLUE, 4, 3, 4)},
       {12, 15, 12},
       false},
      {"a colour sent twice",
       {Params(SANE_FRAME_RED, 4, 3, 4, 8, false), Params(SANE_FRAME_RED, 4, 3, 4, 8, false),
        Params(SANE_FRAME_BLUE, 4, 3, 4)},
       {12, 12, 12},
       false},
      {"colour frames that stop after two",
       {Params(SANE_FRAME_RED, 4, 3, 4, 8, false), Params(SANE_FRAME_GREEN, 4, 3, 4, 8, false)},
       {12, 12},
       false},
  };
  platform::TRecordingMessageSink sink;
  platform::TScopedMessageSink scope(&sink);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    sink.Clear();
    auto backend = std::make_unique<TStandInBackend>();
    backend->frames = c.frames;
    backend->data = c.data;
    CWiaAcquirer acquirer(std::move(backend));
    TScriptUi ui;
    ui.device = "stand-in";
    TAcquisition a;
    a.picture.nWidth = 7;
    EXPECT_EQ(acquirer.AcquireFromWiaDevice(a.request, ui), c.good) << acquirer.FailureReason();
    if (c.good) {
      EXPECT_TRUE(sink.Texts().empty());
      const SANE_Parameters& p = c.frames.front();
      ASSERT_EQ(a.picture.nWidth, p.pixels_per_line);
      ASSERT_EQ(a.picture.nHeight, p.lines > 0 ? p.lines : c.data[0] / p.bytes_per_line);
      // Each sample is where its band put it (padding left out).
      const bool three = c.frames.size() == 3;
      for (int y = 0; y < a.picture.nHeight; ++y)
        for (int x = 0; x < a.picture.nWidth; ++x)
          for (int ch = 0; ch < (three ? 3 : 1); ++ch) {
            const int frame = three ? ch : 0;
            const std::int64_t offset = std::int64_t{y} * p.bytes_per_line + x;
            ASSERT_EQ(a.picture.Sample(x, y, ch), static_cast<std::uint8_t>(offset * 7 + frame))
                << x << ", " << y << ", " << ch;
          }
    } else {
      EXPECT_EQ(a.request.eError, MEDIA_ERR_WIA_ACQUIRE);
      EXPECT_EQ(a.picture.nWidth, 7);
      EXPECT_EQ(sink.Texts(), std::vector<std::string>{Scanner::kAcquireFailedText});
    }
  }
}

TEST(ScannerStandInTest, ABusyDeviceIsReportedOnce) {
  platform::TRecordingMessageSink sink;
  platform::TScopedMessageSink scope(&sink);
  auto backend = std::make_unique<TStandInBackend>();
  backend->openStatus = SANE_STATUS_DEVICE_BUSY;
  CWiaAcquirer acquirer(std::move(backend));
  TScriptUi ui;
  ui.device = "stand-in";
  TAcquisition a;
  EXPECT_FALSE(acquirer.AcquireFromWiaDevice(a.request, ui));
  EXPECT_EQ(a.request.eError, MEDIA_ERR_WIA_ACQUIRE);
  EXPECT_FALSE(ui.progressShown);
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{Scanner::kAcquireFailedText});
}

// The page's frames one step at a time: a frame that cannot belong to the
// page is refused when it begins, with the reason the failure names.
TEST(ScanAssemblerTest, AFrameThatCannotBelongToThePageIsRefusedWithItsReason) {
  struct TStep {
    SANE_Parameters parameters;
    std::size_t bytes;  // sent before the frame ends
  };
  struct TCase {
    const char* name;
    std::vector<TStep> steps;
    const char* reason;  // of the last step's refusal; null: the page is made
  };
  const SANE_Parameters red = Params(SANE_FRAME_RED, 4, 3, 4, 8, false);
  const SANE_Parameters green = Params(SANE_FRAME_GREEN, 4, 3, 4, 8, false);
  // A device that does not say the blue frame is the last.
  const SANE_Parameters blue = Params(SANE_FRAME_BLUE, 4, 3, 4, 8, false);
  const TCase cases[] = {
      {"three colour frames make the page", {{red, 12}, {green, 12}, {blue, 12}}, nullptr},
      {"a fourth colour frame", {{red, 12}, {green, 12}, {blue, 12}, {red, 12}}, "too many frames"},
      {"a colour sent twice", {{red, 12}, {red, 12}}, "a colour sent twice"},
      {"a whole picture after a colour frame",
       {{red, 12}, {Params(SANE_FRAME_GRAY, 4, 3, 4), 12}},
       "a further frame after a whole picture"},
      {"a frame after a whole picture",
       {{Params(SANE_FRAME_GRAY, 4, 3, 4), 12}, {green, 12}},
       "a further frame after a whole picture"},
      {"a fourth colour frame after frames of unknown height",
       {{Params(SANE_FRAME_RED, 4, -1, 4, 8, false), 12},
        {Params(SANE_FRAME_GREEN, 4, -1, 4, 8, false), 12},
        {Params(SANE_FRAME_BLUE, 4, -1, 4, 8, false), 12},
        {Params(SANE_FRAME_GREEN, 4, -1, 4, 8, false), 12}},
       "too many frames"},
      // The device's numbers at the ends of their range.
      {"height 0", {{Params(SANE_FRAME_GRAY, 10, 0, 10), 60}}, "height 0"},
      {"height -2", {{Params(SANE_FRAME_GRAY, 10, -2, 10), 60}}, "height -2"},
      {"the lowest height", {{Params(SANE_FRAME_GRAY, 10, INT32_MIN, 10), 60}}, "height -2147483648"},
      {"the lowest width", {{Params(SANE_FRAME_GRAY, INT32_MIN, 6, 10), 60}}, "width -2147483648"},
      {"a row of the lowest length",
       {{Params(SANE_FRAME_GRAY, 10, 6, INT32_MIN), 60}},
       "a row of -2147483648 bytes cannot hold 10 pixels"},
      {"the highest depth",
       {{Params(SANE_FRAME_GRAY, 10, 6, 10, INT32_MAX), 60}},
       "unsupported depth 2147483647"},
      {"the highest width, row and height",
       {{Params(SANE_FRAME_GRAY, INT32_MAX, INT32_MAX, INT32_MAX), 60}},
       "picture too large"},
      {"the highest row of unknown height",
       {{Params(SANE_FRAME_RED, 4, -1, INT32_MAX, 8, false), 60}},
       "picture too large"},
      {"a frame of unknown format", {{Params(99, 10, 6, 10), 60}}, "unknown frame format 99"},
      {"the unknown height", {{Params(SANE_FRAME_GRAY, 10, -1, 10), 60}}, nullptr},
  };
  const std::vector<std::uint8_t> band(64, 7);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scanner::CScanAssembler assembler;
    bool refused = false;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const TStep& step = c.steps[i];
      if (!assembler.BeginFrame(step.parameters)) {
        EXPECT_EQ(i + 1, c.steps.size()) << "frame " << i << " refused: " << assembler.Reason();
        refused = true;
        break;
      }
      ASSERT_TRUE(assembler.Append(band.data(), step.bytes)) << assembler.Reason();
      ASSERT_TRUE(assembler.EndFrame()) << assembler.Reason();
      // A page that is made is complete only after its last frame.
      if (!c.reason) {
        EXPECT_EQ(assembler.PageComplete(), i + 1 == c.steps.size()) << "frame " << i;
      }
    }
    if (c.reason) {
      EXPECT_TRUE(refused);
      EXPECT_EQ(assembler.Reason(), c.reason);
    } else {
      Scanner::TScanPicture picture;
      EXPECT_TRUE(assembler.TakePicture(picture)) << assembler.Reason();
      EXPECT_GT(picture.nHeight, 0);
    }
  }
}

// A frame of known height takes no byte past its rows: the first one past
// them is refused as it comes, not when the frame ends.
TEST(ScanAssemblerTest, DataPastTheAnnouncedRowsIsRefusedWhenItComes) {
  Scanner::CScanAssembler assembler;
  ASSERT_TRUE(assembler.BeginFrame(Params(SANE_FRAME_GRAY, 10, 6, 10)));
  const std::vector<std::uint8_t> band(60, 7);
  ASSERT_TRUE(assembler.Append(band.data(), 60)) << assembler.Reason();
  EXPECT_FALSE(assembler.Append(band.data(), 1));
  EXPECT_EQ(assembler.Reason(), "more data than the frame announced");
}

// Colour frames of unknown height: each learns its height at its end, and
// one that ends at another height than the first does not make a page.
TEST(ScanAssemblerTest, ColourFramesOfUnknownHeightMustEndAtTheSameHeight) {
  struct TCase {
    const char* name;
    std::size_t green;  // the green frame's bytes (red and blue have 12: 3 rows)
    bool made;
  };
  const TCase cases[] = {{"the same height", 12, true}, {"a row less", 8, false}, {"a row more", 16, false}};
  const std::vector<std::uint8_t> band(16, 7);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scanner::CScanAssembler assembler;
    const std::pair<SANE_Frame, std::size_t> frames[] = {
        {SANE_FRAME_RED, 12}, {SANE_FRAME_GREEN, c.green}, {SANE_FRAME_BLUE, 12}};
    bool ended = true;
    for (const auto& [format, bytes] : frames) {
      ASSERT_TRUE(assembler.BeginFrame(Params(format, 4, -1, 4, 8, format == SANE_FRAME_BLUE)))
          << assembler.Reason();
      ASSERT_TRUE(assembler.Append(band.data(), bytes)) << assembler.Reason();
      ended = assembler.EndFrame();
      if (!ended) break;
    }
    EXPECT_EQ(ended, c.made) << assembler.Reason();
    EXPECT_EQ(assembler.Reason(), c.made ? "" : "the colour frames differ in height");
    Scanner::TScanPicture picture;
    EXPECT_EQ(assembler.TakePicture(picture), c.made) << assembler.Reason();
    EXPECT_EQ(picture.nHeight, c.made ? 3 : 0);
  }
}
