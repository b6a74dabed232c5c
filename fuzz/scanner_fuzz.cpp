// A scanner whose every answer comes from the input: the option count,
// each option's descriptor (type, size, capabilities, range, word and
// string lists), the values it reads back, the frame parameters of a page
// and the bands and statuses of its reads. One acquisition runs through the
// acquirer as the dialogs drive it: the device list, every option read and
// written back, then the scan and the picture made of it.
//
// The device here keeps to what libsane guarantees its callers: it never
// writes past the buffer it is given, a list is as long as it says when its
// count is one the acquirer may read, and its enumerations keep within the
// values their types can hold.

#include <fuzzer/FuzzedDataProvider.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "io/scanner_acquirer.h"
#include "io/scanner_picture.h"
#include "tests/support/scanner_wake.h"

namespace {

using namespace ZarnTypes;

// Lists longer than this are given only their count word (the acquirer must
// not read past it); shorter ones are given whole.
constexpr SANE_Int kWholeListEntries = 4096;

struct TOption {
  SANE_Option_Descriptor d{};
  std::string name, title, description;
  SANE_Range range{};
  std::vector<SANE_Word> words;
  std::vector<std::string> strings;
  std::vector<SANE_String_Const> stringPointers;
  std::vector<std::uint8_t> value;  // what a read answers
  SANE_Status readStatus = SANE_STATUS_GOOD;
};

struct TBand {
  SANE_Int length = 0;
  SANE_Status status = SANE_STATUS_GOOD;
};

struct TFrame {
  SANE_Status startStatus = SANE_STATUS_GOOD;
  SANE_Parameters parameters{};
  std::vector<TBand> bands;
};

SANE_Status AnyStatus(FuzzedDataProvider& in) {
  // Mostly good, so that scans get far.
  return in.ConsumeBool() ? SANE_STATUS_GOOD
                          : static_cast<SANE_Status>(in.ConsumeIntegralInRange<int>(0, 12));
}

class TFuzzBackend : public Scanner::IScannerBackend {
 public:
  // The device of the next acquisition, read from `in` (which lives until
  // that acquisition ends).
  void Load(FuzzedDataProvider& in) {
    m_pIn = &in;
    m_options.clear();
    m_frames.clear();
    m_nFrame = -1;
    m_nBand = 0;
    m_count = SANE_Option_Descriptor{};
    m_count.name = "";
    m_count.title = "Number of options";
    m_count.type = in.ConsumeIntegralInRange<int>(0, 3) == 0 ? SANE_TYPE_BOOL : SANE_TYPE_INT;
    m_count.size = sizeof(SANE_Word);
    m_count.cap = SANE_CAP_SOFT_DETECT;
    const int options = in.ConsumeIntegralInRange<int>(0, 10);
    m_options.resize(static_cast<std::size_t>(options));
    for (TOption& o : m_options) Describe(o);
    m_nCountValue = in.ConsumeBool() ? options + 1 : in.ConsumeIntegral<SANE_Int>();
    m_openStatus = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? AnyStatus(in) : SANE_STATUS_GOOD;
    const int frames = in.ConsumeIntegralInRange<int>(1, 5);
    for (int i = 0; i < frames; ++i) {
      TFrame f;
      f.startStatus = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? AnyStatus(in) : SANE_STATUS_GOOD;
      SANE_Parameters& p = f.parameters;
      p.format = static_cast<SANE_Frame>(in.ConsumeIntegralInRange<int>(0, 5));
      p.last_frame = in.ConsumeBool() ? SANE_TRUE : SANE_FALSE;
      p.depth = in.ConsumeBool() ? SANE_Int{8} : in.ConsumeIntegralInRange<SANE_Int>(-2, 17);
      p.pixels_per_line =
          in.ConsumeBool() ? in.ConsumeIntegralInRange<SANE_Int>(-2, 64) : in.ConsumeIntegral<SANE_Int>();
      p.lines =
          in.ConsumeBool() ? in.ConsumeIntegralInRange<SANE_Int>(-2, 64) : in.ConsumeIntegral<SANE_Int>();
      p.bytes_per_line =
          in.ConsumeBool() ? in.ConsumeIntegralInRange<SANE_Int>(-2, 200) : in.ConsumeIntegral<SANE_Int>();
      const int bands = in.ConsumeIntegralInRange<int>(0, 24);
      for (int b = 0; b < bands; ++b) {
        TBand band;
        band.length =
            in.ConsumeBool() ? in.ConsumeIntegralInRange<SANE_Int>(0, 4096) : in.ConsumeIntegral<SANE_Int>();
        band.status = in.ConsumeIntegralInRange<int>(0, 5) == 0 ? AnyStatus(in) : SANE_STATUS_GOOD;
        f.bands.push_back(band);
      }
      m_frames.push_back(std::move(f));
    }
  }

  SANE_Status Init() override { return SANE_STATUS_GOOD; }
  FuzzedDataProvider& In() { return *m_pIn; }
  void Exit() override {}
  SANE_Status GetDevices(std::vector<Scanner::TScanDevice>& devices) override {
    devices = {{"fuzz", "Fuzz", "Any answer", "flatbed scanner"}};
    return SANE_STATUS_GOOD;
  }
  SANE_Status Open(const std::string&) override { return m_openStatus; }
  void Close() override {}
  const SANE_Option_Descriptor* GetOptionDescriptor(SANE_Int index) override {
    if (index == 0) return &m_count;
    if (index < 1 || index > static_cast<SANE_Int>(m_options.size())) return nullptr;
    return &m_options[static_cast<std::size_t>(index - 1)].d;
  }
  SANE_Status ControlOption(SANE_Int index, SANE_Action action, void* value, SANE_Int* info) override {
    if (info) *info = In().ConsumeIntegral<SANE_Int>();
    if (index == 0) {
      if (action != SANE_ACTION_GET_VALUE || !value) return SANE_STATUS_INVAL;
      std::memcpy(value, &m_nCountValue, sizeof m_nCountValue);
      return SANE_STATUS_GOOD;
    }
    if (index < 1 || index > static_cast<SANE_Int>(m_options.size())) return SANE_STATUS_INVAL;
    TOption& o = m_options[static_cast<std::size_t>(index - 1)];
    const std::size_t size = o.d.size > 0 ? static_cast<std::size_t>(o.d.size) : 0;
    if (action == SANE_ACTION_GET_VALUE) {
      // As a backend does: the option's size in bytes.
      if (!value) return SANE_STATUS_INVAL;
      if (o.d.type == SANE_TYPE_GROUP || o.d.type == SANE_TYPE_BUTTON) return SANE_STATUS_INVAL;
      if (o.readStatus == SANE_STATUS_GOOD) {
        auto* out = static_cast<std::uint8_t*>(value);
        for (std::size_t i = 0; i < size; ++i) out[i] = o.value.empty() ? 0 : o.value[i % o.value.size()];
      }
      return o.readStatus;
    }
    if (action == SANE_ACTION_SET_VALUE && o.d.type != SANE_TYPE_BUTTON && o.d.type != SANE_TYPE_GROUP) {
      if (!value) return SANE_STATUS_INVAL;
      // The backend takes the option's size from the buffer.
      const auto* in = static_cast<const std::uint8_t*>(value);
      o.value.assign(in, in + size);
    }
    return AnyStatus(In());
  }
  SANE_Status Start() override {
    if (m_nFrame + 1 >= static_cast<int>(m_frames.size())) return SANE_STATUS_NO_DOCS;
    ++m_nFrame;
    m_nBand = 0;
    return m_frames[static_cast<std::size_t>(m_nFrame)].startStatus;
  }
  SANE_Status GetParameters(SANE_Parameters& p) override {
    p = m_frames[static_cast<std::size_t>(std::max(0, m_nFrame))].parameters;
    return In().ConsumeIntegralInRange<int>(0, 31) == 0 ? AnyStatus(In()) : SANE_STATUS_GOOD;
  }
  SANE_Status Read(SANE_Byte* buffer, SANE_Int max, SANE_Int* length) override {
    const TFrame& f = m_frames[static_cast<std::size_t>(std::max(0, m_nFrame))];
    if (m_nBand >= f.bands.size()) {
      *length = 0;
      return SANE_STATUS_EOF;
    }
    const TBand& band = f.bands[m_nBand++];
    // Never past the buffer; the length told may still be anything.
    const SANE_Int written = std::clamp<SANE_Int>(band.length, 0, max);
    for (SANE_Int i = 0; i < written; ++i) buffer[i] = static_cast<SANE_Byte>(i * 13 + m_nBand);
    *length = band.length;
    return band.status;
  }
  void Cancel() override {}

 private:
  void Describe(TOption& o) {
    static const char* const kNames[] = {SANE_NAME_SCAN_SOURCE,
                                         SANE_NAME_SCAN_MODE,
                                         SANE_NAME_SCAN_RESOLUTION,
                                         SANE_NAME_BIT_DEPTH,
                                         "",
                                         nullptr};
    const int pick = In().ConsumeIntegralInRange<int>(0, 6);
    const bool named = pick < 6 && kNames[pick];
    o.name = named ? kNames[pick] : In().ConsumeRandomLengthString(24);
    o.title = In().ConsumeRandomLengthString(48);
    o.description = In().ConsumeRandomLengthString(64);
    o.d.name = pick == 5 ? nullptr : o.name.c_str();
    o.d.title = In().ConsumeBool() ? o.title.c_str() : nullptr;
    o.d.desc = In().ConsumeBool() ? o.description.c_str() : nullptr;
    o.d.type = static_cast<SANE_Value_Type>(In().ConsumeIntegralInRange<int>(0, 6));
    o.d.unit = static_cast<SANE_Unit>(In().ConsumeIntegralInRange<int>(0, 7));
    o.d.size =
        In().ConsumeBool() ? In().ConsumeIntegralInRange<SANE_Int>(-4, 64) : In().ConsumeIntegral<SANE_Int>();
    o.d.cap =
        In().ConsumeBool() ? SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT : In().ConsumeIntegral<SANE_Int>();
    o.d.constraint_type = static_cast<SANE_Constraint_Type>(In().ConsumeIntegralInRange<int>(0, 3));
    switch (o.d.constraint_type) {
      case SANE_CONSTRAINT_RANGE:
        o.range.min = In().ConsumeIntegral<SANE_Word>();
        o.range.max = In().ConsumeIntegral<SANE_Word>();
        o.range.quant = In().ConsumeIntegral<SANE_Word>();
        o.d.constraint.range = In().ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : &o.range;
        break;
      case SANE_CONSTRAINT_WORD_LIST: {
        const SANE_Word count = In().ConsumeBool() ? In().ConsumeIntegralInRange<SANE_Word>(-2, 8)
                                                   : In().ConsumeIntegral<SANE_Word>();
        const std::size_t entries =
            count > 0 && count <= kWholeListEntries ? static_cast<std::size_t>(count) : std::size_t{0};
        o.words.assign(entries + 1, 0);
        o.words[0] = count;
        for (std::size_t i = 1; i <= std::min<std::size_t>(entries, 16); ++i)
          o.words[i] = In().ConsumeIntegral<SANE_Word>();
        o.d.constraint.word_list = In().ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : o.words.data();
        break;
      }
      case SANE_CONSTRAINT_STRING_LIST: {
        const int count = In().ConsumeIntegralInRange<int>(0, 6);
        for (int i = 0; i < count; ++i) o.strings.push_back(In().ConsumeRandomLengthString(32));
        for (const std::string& s : o.strings) o.stringPointers.push_back(s.c_str());
        o.stringPointers.push_back(nullptr);
        o.d.constraint.string_list =
            In().ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : o.stringPointers.data();
        break;
      }
      default: break;
    }
    const std::size_t bytes = In().ConsumeIntegralInRange<std::size_t>(0, 32);
    o.value = In().ConsumeBytes<std::uint8_t>(bytes);
    o.readStatus = In().ConsumeIntegralInRange<int>(0, 7) == 0 ? AnyStatus(In()) : SANE_STATUS_GOOD;
  }

  FuzzedDataProvider* m_pIn = nullptr;
  SANE_Option_Descriptor m_count{};
  SANE_Int m_nCountValue = 0;
  SANE_Status m_openStatus = SANE_STATUS_GOOD;
  std::vector<TOption> m_options;
  std::vector<TFrame> m_frames;
  int m_nFrame = -1;
  std::size_t m_nBand = 0;
};

// The dialogs without windows: the device listed, every option read and
// written back as read, the text forms of the settings dialog tried, then
// the scan.
class TFuzzUi : public Scanner::IScannerUi {
 public:
  explicit TFuzzUi(std::vector<std::string> texts) : m_texts(std::move(texts)) {}
  void WaitUntil(const std::function<bool()>& done) override {
    while (!done()) m_wakes.WaitForWake();
  }
  void Wake() override { m_wakes.Wake(); }
  bool ChooseDevice(Scanner::CWiaAcquirer& acquirer, std::string& device) override {
    tovrin_test::SearchDevices(acquirer, *this);
    const auto devices = acquirer.Devices();
    if (devices.empty()) return false;
    device = devices.front().name;
    return true;
  }
  bool EditSettings(Scanner::CWiaAcquirer& acquirer) override {
    std::size_t next = 0;
    for (const Scanner::TScanOption& option : acquirer.Options()) {
      // What the dialog shows of it.
      (void)option.Count();
      (void)option.IsSettable();
      if (option.bValueRead) acquirer.SetOption(option.nIndex, option);
      if (next < m_texts.size()) acquirer.SetOptionByName(option.name, m_texts[next++]);
    }
    SANE_Parameters parameters{};
    acquirer.Parameters(parameters);
    return true;
  }
  void ShowProgress(Scanner::CWiaAcquirer&) override {}
  void HideProgress() override {}

 private:
  std::vector<std::string> m_texts;
  tovrin_test::TScannerWakes m_wakes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::SilenceMessages();
  FuzzedDataProvider in(data, size);
  std::vector<std::string> texts;
  const int count = in.ConsumeIntegralInRange<int>(0, 4);
  for (int i = 0; i < count; ++i) texts.push_back(in.ConsumeRandomLengthString(24));
  // One acquirer (and its worker thread) for the whole run, as the
  // program keeps one: each input is a new device behind it.
  static TFuzzBackend* backend = nullptr;
  static Scanner::CWiaAcquirer* acquirerOfRun = [] {
    auto own = std::make_unique<TFuzzBackend>();
    backend = own.get();
    return new Scanner::CWiaAcquirer(std::move(own));
  }();
  Scanner::CWiaAcquirer& acquirer = *acquirerOfRun;
  backend->Load(in);
  TFuzzUi ui(std::move(texts));
  Scanner::TScanPicture picture;
  Scanner::TWiaBlock block;
  block.ePurpose = SRC_ACQUIRE;
  block.pImage = &picture;
  TMediaRequest request;
  request.eOp = MEDIA_OP_READ;
  request.ePurpose = SRC_ACQUIRE;
  request.eTag = MEDIA_REQ_WIA;
  request.pParams = &block;
  if (acquirer.AcquireFromWiaDevice(request, ui)) {
    // The page as the video port takes it.
    std::vector<std::uint8_t> bytes;
    TFrameBuffer frame{};
    if (Scanner::ScanPictureToFrame(picture, bytes, frame) &&
        frame.nSize != static_cast<std::int32_t>(bytes.size()))
      __builtin_trap();
    (void)picture.PixelFormat();
  }
  return 0;
}
