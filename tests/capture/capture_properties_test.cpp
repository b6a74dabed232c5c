// The settings pages of capture sessions on the test program's own devices:
// the values an element's page shows and a changed value reaching the
// running element, the device node's inputs, tuner and controls, the pages
// that do not exist, and the pages a re-open shows before its grab (the
// capture format kept in the channel's saved format, the DV decoder's size).

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "capture_owner.h"
#include "io/dshow/capture/capture_graph.h"
#include "io/dshow/capture/capture_properties.h"
#include "io/dshow/capture/capture_v4l2.h"
#include "io/dshow/media_type.h"
#include "media/device_kinds.h"
#include "test_devices.h"

using namespace ZarnTypes;
using namespace capture_test;
using namespace std::chrono_literals;
using DVGraph::TElementSetting;
using DVGraph::TElementSettings;

namespace {

// A host that records what each page showed and answers it as the test
// says, without any window.
class TScriptedHost final : public DVGraph::IPropertyPageHost {
 public:
  using TOnPage = std::function<void(const TElementSettings& settings, const TApply& apply)>;
  TOnPage onPage;
  std::vector<TElementSettings> pages;
  // The format page: the row to choose (-1: cancel).
  std::int32_t nFormatRow = -1;
  std::vector<DVGraph::TCaptureFormat> formatsShown;
  std::string deviceShown;
  int nFormatPages = 0;
  // The DV page: the resolution to choose (0: cancel).
  std::int32_t nDvChoice = 0;
  std::int32_t nDvShownResolution = 0;
  int nDvPages = 0;

  bool ShowElementSettings(const TElementSettings& settings, void*, const TApply& apply) override {
    pages.push_back(settings);
    if (onPage) onPage(settings, apply);
    return true;
  }
  bool ChooseCaptureFormat(const std::string& deviceName, const std::vector<DVGraph::TCaptureFormat>& formats,
                           std::int32_t* pChosen, void*) override {
    ++nFormatPages;
    deviceShown = deviceName;
    formatsShown = formats;
    if (nFormatRow < 0) return false;
    *pChosen = nFormatRow;
    return true;
  }
  bool ChooseDvResolution(std::int32_t* pResolution, std::int32_t, void*) override {
    ++nDvPages;
    nDvShownResolution = *pResolution;
    if (nDvChoice == 0) return false;
    *pResolution = nDvChoice;
    return true;
  }
};

const TElementSetting* Find(const TElementSettings& settings, const std::string& name) {
  for (const TElementSetting& s : settings.settings)
    if (s.name == name) return &s;
  return nullptr;
}

// A device node with two inputs (the second the tuner's), a tuner and two
// controls, answering for the test tuner's path only.
class TNode final : public DVGraph::IV4l2Device {
 public:
  bool Query(const std::string& path, DVGraph::TV4l2Facts* pFacts) override {
    if (path != TestDevices::kTunerPath || !pFacts) return false;
    *pFacts = DVGraph::TV4l2Facts{};
    pFacts->bTunerCapability = true;
    pFacts->nInputs = 2;
    pFacts->nTunerInput = 1;
    pFacts->nTunerAudioSet = 1;
    return true;
  }
  bool SelectInput(const std::string& path, std::int32_t nInput) override {
    std::lock_guard lock(m_Lock);
    if (path != TestDevices::kTunerPath || nInput < 0 || nInput > 1) return false;
    m_nInput = nInput;
    return true;
  }
  bool SetTvMode(const std::string& path, std::int32_t) override { return path == TestDevices::kTunerPath; }
  bool SelectAudio(const std::string& path, std::int32_t) override { return path == TestDevices::kTunerPath; }
  bool ListControls(const std::string& path, std::vector<TControl>* pControls) override {
    std::lock_guard lock(m_Lock);
    if (path != TestDevices::kTunerPath) return false;
    pControls->clear();
    TControl brightness;
    brightness.nId = 0x980900;
    brightness.nType = 1;
    brightness.name = "Brightness";
    brightness.nMaximum = 255;
    brightness.nValue = m_Controls[0x980900];
    TControl power;
    power.nId = 0x980918;
    power.nType = 3;
    power.name = "Power Line Frequency";
    power.nMaximum = 2;
    power.nValue = m_Controls[0x980918];
    power.menu = {{0, "Disabled"}, {1, "50 Hz"}, {2, "60 Hz"}};
    *pControls = {brightness, power};
    return true;
  }
  bool SetControl(const std::string& path, std::uint32_t nId, std::int32_t nValue) override {
    std::lock_guard lock(m_Lock);
    if (path != TestDevices::kTunerPath || !m_Controls.count(nId)) return false;
    m_Controls[nId] = nValue;
    return true;
  }
  bool ListInputs(const std::string& path, std::vector<TInput>* pInputs, std::int32_t* pCurrent) override {
    std::lock_guard lock(m_Lock);
    if (path != TestDevices::kTunerPath) return false;
    *pInputs = {{"Composite", false, 0}, {"Television", true, 0}};
    *pCurrent = m_nInput;
    return true;
  }
  bool GetFrequency(const std::string& path, std::int32_t nTuner, TFrequency* pFrequency) override {
    std::lock_guard lock(m_Lock);
    if (path != TestDevices::kTunerPath || nTuner != 0) return false;
    pFrequency->nValue = m_nFrequency;
    pFrequency->nLow = 700;
    pFrequency->nHigh = 14000;
    return true;
  }
  bool SetFrequency(const std::string& path, std::int32_t nTuner, std::uint32_t nValue) override {
    std::lock_guard lock(m_Lock);
    if (path != TestDevices::kTunerPath || nTuner != 0) return false;
    m_nFrequency = nValue;
    return true;
  }
  std::int32_t Input() {
    std::lock_guard lock(m_Lock);
    return m_nInput;
  }
  std::uint32_t Frequency() {
    std::lock_guard lock(m_Lock);
    return m_nFrequency;
  }
  std::int32_t Control(std::uint32_t nId) {
    std::lock_guard lock(m_Lock);
    return m_Controls[nId];
  }

 private:
  std::mutex m_Lock;
  std::int32_t m_nInput = 0;
  std::uint32_t m_nFrequency = 3000;
  std::map<std::uint32_t, std::int32_t> m_Controls{{0x980900, 128}, {0x980918, 1}};
};

class CaptureProperties : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_Folder = std::filesystem::temp_directory_path() / ("tovrin_capture_props_" + std::to_string(getpid()));
    std::filesystem::create_directories(s_Folder);
    s_DvFile = TestDevices::MakeDvFile(s_Folder.string());
    setenv(DShowMgr::kAudioSinkVariable, TestDevices::kLevelSinkName, 1);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    std::filesystem::remove_all(s_Folder, ec);
  }
  void SetUp() override {
    ASSERT_FALSE(s_DvFile.empty()) << "the DV fixture could not be made";
    TestDevices::InstallDevices({TestDevices::WebCam(), TestDevices::DvCam(s_DvFile), TestDevices::Tuner(),
                                 TestDevices::AudioInput("Test Microphone A", 440)});
    DVGraph::SetV4l2Device(&m_Node);
    TestDevices::ResetLevel();
  }
  void TearDown() override {
    DVGraph::SetV4l2Device(nullptr);
    TestDevices::ClearDevices();
  }
  // Reads the page again through a host that only looks.
  TElementSettings ReadAgain(DShowMgr::CDShowMgr& session, std::int32_t nPage) {
    TScriptedHost look;
    const bool shown = session.ShowPropertyPages(nPage, nullptr, &look);
    return shown && !look.pages.empty() ? look.pages.front() : TElementSettings{};
  }
  // Waits (bounded) until the condition holds.
  static bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  TNode m_Node;
  TScriptedHost m_Host;
  static inline std::filesystem::path s_Folder;
  static inline std::string s_DvFile;
};

// The black of the test pattern in 24-bit RGB: every byte dark.
bool AllDark(const TSeenFrame& frame) {
  if (frame.bytes.empty()) return false;
  for (std::uint8_t b : frame.bytes)
    if (b > 24) return false;
  return true;
}

TEST_F(CaptureProperties, TheCameraPageShowsItsValuesAndAChangedPatternReachesTheFrames) {
  TOwner owner;
  owner.Build("test:webcam", SDC_VIDEO_INPUT, SRC_STREAM, true, PF_RGB24);
  DShowMgr::CDShowMgr session;
  TRunning running(session, owner);
  ASSERT_TRUE(owner.WaitFrames(2));
  ASSERT_FALSE(AllDark(owner.Frames().back()));

  std::int64_t nBlack = -1;
  m_Host.onPage = [&](const TElementSettings& settings, const DVGraph::IPropertyPageHost::TApply& apply) {
    const TElementSetting* pattern = Find(settings, "pattern");
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->eKind, DVGraph::SETTING_ENUM);
    for (const DVGraph::TSettingChoice& choice : pattern->choices)
      if (choice.name == "black") nBlack = choice.nValue;
    ASSERT_GE(nBlack, 0);
    EXPECT_NE(pattern->nValue, nBlack);
    // Ranges come with the values: an integer with its limits, a flag.
    const TElementSetting* speed = Find(settings, "horizontal-speed");
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->eKind, DVGraph::SETTING_INT);
    EXPECT_LT(speed->nMinimum, 0);
    EXPECT_GT(speed->nMaximum, 0);
    // A value outside its range is refused, not bent into it.
    TElementSetting beyond = *speed;
    beyond.nValue = speed->nMaximum + 1;
    EXPECT_FALSE(apply(beyond));
    TElementSetting black = *pattern;
    black.nValue = nBlack;
    EXPECT_TRUE(apply(black));
  };
  ASSERT_TRUE(session.ShowPropertyPages(DVGraph::PAGE_VIDEO_SOURCE, nullptr, &m_Host));
  ASSERT_EQ(m_Host.pages.size(), 1u);
  EXPECT_EQ(m_Host.pages[0].caption, "videotestsrc");
  EXPECT_EQ(Find(m_Host.pages[0], "name"), nullptr);

  // The element holds the value, and the frames after it show it.
  const TElementSettings again = ReadAgain(session, DVGraph::PAGE_VIDEO_SOURCE);
  ASSERT_NE(Find(again, "pattern"), nullptr);
  EXPECT_EQ(Find(again, "pattern")->nValue, nBlack);
  const std::size_t nSeen = owner.FrameCount();
  ASSERT_TRUE(owner.WaitFrames(nSeen + 3));
  EXPECT_TRUE(AllDark(owner.Frames().back()));
  owner.stop = true;
  EXPECT_TRUE(running.Join());
  // A page of a session that has ended shows nothing.
  EXPECT_FALSE(session.ShowPropertyPages(DVGraph::PAGE_VIDEO_SOURCE, nullptr, &m_Host));
  EXPECT_EQ(m_Host.pages.size(), 1u);
}

TEST_F(CaptureProperties, TheSoundPageOfAnAttachedMicrophoneTurnsItsVolumeDown) {
  TOwner owner;
  owner.Build("test:webcam", SDC_VIDEO_INPUT, SRC_STREAM, true, PF_RGB24);
  owner.AttachAudio(TestDevices::AudioInputPath("Test Microphone A"));
  DShowMgr::CDShowMgr session;
  TRunning running(session, owner);
  ASSERT_TRUE(owner.WaitFrames(2));
  ASSERT_TRUE(WaitUntil([] { return TestDevices::LastPeak() > 0.7; }));
  m_Host.onPage = [&](const TElementSettings& settings, const DVGraph::IPropertyPageHost::TApply& apply) {
    const TElementSetting* volume = Find(settings, "volume");
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->eKind, DVGraph::SETTING_DOUBLE);
    EXPECT_NEAR(volume->dValue, 0.8, 1e-9);
    TElementSetting quiet = *volume;
    quiet.dValue = 0.1;
    EXPECT_TRUE(apply(quiet));
  };
  ASSERT_TRUE(session.ShowPropertyPages(DVGraph::PAGE_AUDIO_SOURCE, nullptr, &m_Host));
  ASSERT_EQ(m_Host.pages.size(), 1u);
  EXPECT_EQ(m_Host.pages[0].caption, "audiotestsrc");
  // The sound that reaches the output is the quieter one.
  EXPECT_TRUE(WaitUntil([] { return TestDevices::LastPeak() < 0.15; }));
  owner.stop = true;
  EXPECT_TRUE(running.Join());
}

// Each page belongs to its own device's element, whatever other sources the
// graph holds (a PipeWire source names itself both a sound and a video
// source): a camera whose element holds a sound source of its own, with a
// microphone attached whose element holds a video source of its own, shows
// the camera's picture source on the video page and the microphone's sound
// source on the sound page.
TEST_F(CaptureProperties, EachPageShowsItsOwnDevicesElement) {
  TestDevices::TTestDevice camera = TestDevices::WebCam("Test Sounding WebCam", "test:soundingcam");
  camera.element += " audiotestsrc is-live=true volume=0.3 ! fakesink sync=false";
  TestDevices::TTestDevice microphone = TestDevices::AudioInput("Test Seeing Microphone", 440);
  microphone.element += " videotestsrc is-live=true horizontal-speed=5 ! fakesink sync=false";
  TestDevices::InstallDevices({camera, microphone});
  TOwner owner;
  owner.Build("test:soundingcam", SDC_VIDEO_INPUT, SRC_STREAM, true, PF_RGB24);
  owner.AttachAudio(TestDevices::AudioInputPath("Test Seeing Microphone"));
  DShowMgr::CDShowMgr session;
  TRunning running(session, owner);
  ASSERT_TRUE(owner.WaitFrames(2));
  const TElementSettings sound = ReadAgain(session, DVGraph::PAGE_AUDIO_SOURCE);
  EXPECT_EQ(sound.caption, "audiotestsrc");
  ASSERT_NE(Find(sound, "volume"), nullptr);
  EXPECT_NEAR(Find(sound, "volume")->dValue, 0.8, 1e-9) << "the sound page shows the camera's sound source";
  const TElementSettings video = ReadAgain(session, DVGraph::PAGE_VIDEO_SOURCE);
  EXPECT_EQ(video.caption, "videotestsrc");
  ASSERT_NE(Find(video, "horizontal-speed"), nullptr);
  EXPECT_EQ(Find(video, "horizontal-speed")->nValue, 0)
      << "the video page shows the microphone's picture source";
  owner.stop = true;
  EXPECT_TRUE(running.Join());
}

TEST_F(CaptureProperties, PagesASessionDoesNotHaveAnswerFalseWithoutADialog) {
  const struct {
    const char* path;
    std::int32_t nCategory;
    std::vector<std::int32_t> pages;
  } cases[] = {
      // A camera: no sound, no node (inputs, tuner), no renderer page; page
      // 4 never; the format only while the device is re-opened.
      {"test:webcam", SDC_VIDEO_INPUT, {0, 1, 3, 4, 5, 6, 7, 8, 9, -1}},
      // A microphone: no video, inputs or tuner.
      {"", SDC_AUDIO_INPUT, {2, 3, 4, 5, 6}},
  };
  const std::string microphone = TestDevices::AudioInputPath("Test Microphone A");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nCategory);
    TOwner owner;
    owner.Build(c.nCategory == SDC_AUDIO_INPUT ? microphone : c.path, c.nCategory, SRC_STREAM, true,
                PF_RGB24);
    DShowMgr::CDShowMgr session;
    TRunning running(session, owner);
    if (c.nCategory == SDC_AUDIO_INPUT)
      ASSERT_TRUE(WaitUntil([] { return TestDevices::SoundBuffers() > 0; }));
    else
      ASSERT_TRUE(owner.WaitFrames(1));
    for (std::int32_t nPage : c.pages)
      EXPECT_FALSE(session.ShowPropertyPages(nPage, nullptr, &m_Host)) << nPage;
    EXPECT_TRUE(m_Host.pages.empty());
    EXPECT_EQ(m_Host.nFormatPages, 0);
    owner.stop = true;
    EXPECT_TRUE(running.Join());
  }
  // No session at all.
  DShowMgr::CDShowMgr idle;
  EXPECT_FALSE(idle.ShowPropertyPages(DVGraph::PAGE_VIDEO_SOURCE, nullptr, &m_Host));
  EXPECT_TRUE(m_Host.pages.empty());
}

TEST_F(CaptureProperties, TheTunersInputsTunerAndControlsGoToItsDeviceNode) {
  TOwner owner;
  owner.Build(TestDevices::kTunerPath, SDC_VIDEO_INPUT, SRC_STREAM, true, PF_RGB24);
  DShowMgr::CDShowMgr session;
  TRunning running(session, owner);
  ASSERT_TRUE(owner.WaitFrames(1));
  ASSERT_EQ(m_Node.Input(), 1);  // set up for TV

  struct TChange {
    std::int32_t nPage;
    std::string name;
    std::int64_t nValue;
    bool bTaken;
  };
  const TChange changes[] = {
      {DVGraph::PAGE_VIDEO_INPUTS, "input", 0, true},
      {DVGraph::PAGE_TV_TUNER, "frequency", 5000, true},
      {DVGraph::PAGE_TV_TUNER, "frequency", 20000, false},  // beyond the tuner's range
      {DVGraph::PAGE_TV_TUNER, "input", 1, true},
      {DVGraph::PAGE_VIDEO_SOURCE, "control:" + std::to_string(0x980900), 200, true},
      {DVGraph::PAGE_VIDEO_SOURCE, "control:" + std::to_string(0x980918), 2, true},
      {DVGraph::PAGE_VIDEO_SOURCE, "control:" + std::to_string(0x980900), 300, false},
  };
  for (const TChange& change : changes) {
    SCOPED_TRACE(change.name + " " + std::to_string(change.nValue));
    m_Host.pages.clear();
    bool taken = !change.bTaken;
    m_Host.onPage = [&](const TElementSettings& settings, const DVGraph::IPropertyPageHost::TApply& apply) {
      const TElementSetting* setting = Find(settings, change.name);
      ASSERT_NE(setting, nullptr);
      TElementSetting changed = *setting;
      changed.nValue = change.nValue;
      taken = apply(changed);
    };
    ASSERT_TRUE(session.ShowPropertyPages(change.nPage, nullptr, &m_Host));
    EXPECT_EQ(taken, change.bTaken);
  }
  EXPECT_EQ(m_Node.Input(), 1);
  EXPECT_EQ(m_Node.Frequency(), 5000u);
  EXPECT_EQ(m_Node.Control(0x980900), 200);
  EXPECT_EQ(m_Node.Control(0x980918), 2);

  // What the pages showed last: the inputs by name with the current one,
  // the frequency with the tuner's range.
  const TElementSettings inputs = ReadAgain(session, DVGraph::PAGE_VIDEO_INPUTS);
  ASSERT_NE(Find(inputs, "input"), nullptr);
  EXPECT_EQ(Find(inputs, "input")->nValue, 1);
  ASSERT_EQ(Find(inputs, "input")->choices.size(), 2u);
  EXPECT_EQ(Find(inputs, "input")->choices[1].name, "Television");
  const TElementSettings tuner = ReadAgain(session, DVGraph::PAGE_TV_TUNER);
  ASSERT_NE(Find(tuner, "frequency"), nullptr);
  EXPECT_EQ(Find(tuner, "frequency")->nValue, 5000);
  EXPECT_EQ(Find(tuner, "frequency")->nMinimum, 700);
  EXPECT_EQ(Find(tuner, "frequency")->nMaximum, 14000);
  owner.stop = true;
  EXPECT_TRUE(running.Join());
}

TEST_F(CaptureProperties, AValueAppliedAfterTheSessionEndedReachesNoGraph) {
  TOwner owner;
  owner.Build("test:webcam", SDC_VIDEO_INPUT, SRC_STREAM, true, PF_RGB24);
  DShowMgr::CDShowMgr session;
  auto running = std::make_unique<TRunning>(session, owner);
  ASSERT_TRUE(owner.WaitFrames(1));
  bool applied = true;
  // The session ends while its dialog shows: OK then changes nothing.
  m_Host.onPage = [&](const TElementSettings& settings, const DVGraph::IPropertyPageHost::TApply& apply) {
    owner.stop = true;
    EXPECT_TRUE(running->Join());
    const TElementSetting* speed = Find(settings, "horizontal-speed");
    ASSERT_NE(speed, nullptr);
    TElementSetting changed = *speed;
    changed.nValue = 3;
    applied = apply(changed);
  };
  EXPECT_TRUE(session.ShowPropertyPages(DVGraph::PAGE_VIDEO_SOURCE, nullptr, &m_Host));
  EXPECT_FALSE(applied);
}

// A grab that re-opens a device with a page first (purpose 10).
struct TReopen {
  TOwner owner;
  DVGraph::TDeviceConfigRecord config;
  TMediaFormatRecord video{};
  TMediaFormatRecord audio{};
  TReopen(const std::string& path, TSourcePurpose ePurpose, std::int32_t nPage,
          DVGraph::IPropertyPageHost* pHost) {
    owner.Build(path, SDC_VIDEO_INPUT, ePurpose, false);
    Fill(&video, 0x5a);
    Fill(&audio, 0x3c);
    owner.params.pVideoFormatRecord = &video;
    owner.params.pAudioFormatRecord = &audio;
    config.nPage = nPage;
    config.pHost = pHost;
    if (nPage > 0) {
      owner.params.eExtensionTag = MEDIA_REQ_DEVICE_CONFIG;
      owner.params.pExtension = &config;
    }
  }
  // Every byte of the record set to one value, so that any write shows.
  static void Fill(TMediaFormatRecord* pRecord, std::uint8_t nByte) {
    std::memset(static_cast<void*>(pRecord), nByte, sizeof *pRecord);
  }
  static bool Holds(const TMediaFormatRecord& record, std::uint8_t nByte) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&record);
    for (std::size_t i = 0; i < sizeof record; ++i)
      if (p[i] != nByte) return false;
    return true;
  }
  bool VideoUntouched() const { return Holds(video, 0x5a); }
  bool AudioUntouched() const { return Holds(audio, 0x3c); }
};

TEST_F(CaptureProperties, AFormatChosenWhileReopeningIsGrabbedAndKeptForTheChannel) {
  m_Host.nFormatRow = 1;
  TReopen reopen("test:webcam", SRC_GRAB_FRAME_CONFIG, DVGraph::PAGE_CAPTURE_FORMAT, &m_Host);
  DShowMgr::CDShowMgr session;
  ASSERT_TRUE(session.Run(&reopen.owner.request));
  // The page listed the camera's formats, in its order.
  EXPECT_EQ(m_Host.nFormatPages, 1);
  EXPECT_EQ(m_Host.deviceShown, "Test WebCam");
  const std::vector<DVGraph::TCaptureFormat> offered = {{320, 240, "YUY2", 30, 1}, {640, 480, "YUY2", 30, 1}};
  EXPECT_EQ(m_Host.formatsShown, offered);
  // The grab is in the format chosen...
  EXPECT_EQ(reopen.owner.frame.nWidth, 640);
  EXPECT_EQ(reopen.owner.frame.nHeight, 480);
  // ...and the channel's saved video format is it; its sound's is not touched.
  const TMediaFormatRecord& r = reopen.video;
  EXPECT_TRUE(r.majortype == DShowMgr::MEDIATYPE_Video);
  EXPECT_TRUE(r.subtype == DShowMgr::MEDIASUBTYPE_YUY2);
  EXPECT_TRUE(r.formattype == DShowMgr::FORMAT_VideoInfo);
  EXPECT_EQ(r.vih.bmi.biWidth, 640);
  EXPECT_EQ(r.vih.bmi.biHeight, 480);
  EXPECT_EQ(r.vih.AvgTimePerFrame, 333333);
  DShowMgr::TMediaType type;
  type.format.resize(sizeof(DShowMgr::TVideoInfoHeader));
  EXPECT_TRUE(DShowMgr::RecordToMediaType(r, &type));
  EXPECT_TRUE(reopen.AudioUntouched());
}

TEST_F(CaptureProperties, TheSavedFormatIsUntouchedUnlessAFormatIsChosenOnAWebcamsReopen) {
  const struct {
    const char* what;
    const char* path;
    TSourcePurpose ePurpose;
    std::int32_t nPage;
    std::int32_t nRow;
    bool bGrabbed;
    std::int32_t nWidth;
  } cases[] = {
      {"cancelled page", "test:webcam", SRC_GRAB_FRAME_CONFIG, DVGraph::PAGE_CAPTURE_FORMAT, -1, true, 320},
      {"plain grab", "test:webcam", SRC_GRAB_FRAME, DVGraph::PAGE_CAPTURE_FORMAT, 1, true, 320},
      {"element page before the graph", "test:webcam", SRC_GRAB_FRAME_CONFIG, DVGraph::PAGE_VIDEO_SOURCE, 1,
       false, 0},
      {"no page record", "test:webcam", SRC_GRAB_FRAME_CONFIG, 0, 1, false, 0},
      {"a tuner's format", TestDevices::kTunerPath, SRC_GRAB_FRAME_CONFIG, DVGraph::PAGE_CAPTURE_FORMAT, 0,
       true, 320},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_Host.nFormatRow = c.nRow;
    TReopen reopen(c.path, c.ePurpose, c.nPage, &m_Host);
    DShowMgr::CDShowMgr session;
    EXPECT_EQ(session.Run(&reopen.owner.request), c.bGrabbed);
    if (c.bGrabbed) {
      EXPECT_EQ(reopen.owner.frame.nWidth, c.nWidth);
    }
    EXPECT_TRUE(reopen.VideoUntouched());
    EXPECT_TRUE(reopen.AudioUntouched());
  }
  // Only the re-opens that reached their format page showed it.
  EXPECT_EQ(m_Host.nFormatPages, 2);
}

TEST_F(CaptureProperties, TheCamcordersReopenShowsTheDecodersSizes) {
  const struct {
    std::int32_t nChoice;  // 0: cancelled
    std::int32_t nWidth, nHeight;
  } cases[] = {{DVGraph::DV_RES_QUARTER, 180, 144},
               {DVGraph::DV_RES_FULL, 720, 576},
               {0, 360, 288}};  // the decoder's own size stays
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nChoice);
    m_Host.nDvChoice = c.nChoice;
    TReopen reopen("test:dv", SRC_GRAB_FRAME_CONFIG, DVGraph::PAGE_CAPTURE_FORMAT, &m_Host);
    DShowMgr::CDShowMgr session;
    ASSERT_TRUE(session.Run(&reopen.owner.request));
    EXPECT_EQ(m_Host.nDvShownResolution, DVGraph::DV_RES_HALF);
    EXPECT_EQ(reopen.owner.frame.nWidth, c.nWidth);
    EXPECT_EQ(reopen.owner.frame.nHeight, c.nHeight);
    EXPECT_TRUE(reopen.VideoUntouched());
  }
  EXPECT_EQ(m_Host.nDvPages, 3);
  EXPECT_EQ(m_Host.nFormatPages, 0);
}

}  // namespace
