// What a capture session records by the device's kind and the work mode
// (the refused combinations, the streams kept by a Windows Media profile),
// and the media-format log's listing of a device's formats with its pause
// after every ten.

#include <gtest/gtest.h>

#include <unistd.h>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "io/dshow/capture/capture_format_log.h"
#include "io/dshow/capture/media_format_log.h"
#include "io/dshow/dshow_util.h"
#include "io/dshow/recording/capture_record_plan.h"
#include "media/device_kinds.h"
#include "media/file_utils.h"

using DVGraph::PlanCaptureRecording;
using DVGraph::TCaptureRecordPlan;
using namespace ZarnTypes;

namespace {

// Streams of a plan as letters: V raw or Windows Media video, D DV video,
// A sound; then the container (avi / asf), "always" for a session that is
// never switched, "told" when a DV type 1 recording is written as type 2.
std::string Describe(const TCaptureRecordPlan& plan) {
  if (!plan.bRecords) return plan.note.empty() ? "none" : "none (" + plan.note + ")";
  std::string text;
  if (plan.bVideo) text += "V";
  if (plan.bDvVideo) text += "D";
  if (plan.bAudio) text += "A";
  text += plan.bWindowsMedia ? " asf" : " avi";
  if (plan.bAlwaysOn) text += " always";
  if (plan.bDvTypeReplaced) text += " told";
  return text;
}

struct TPlanCase {
  std::int32_t nKind;
  std::int32_t nMode;
  bool bCompanion;
  const char* expected;  // nullptr: the combination is refused
};

TEST(CaptureRecordPlan, KindByModeGivesTheStreamsTheDeviceFeedsOrRefuses) {
  const TPlanCase cases[] = {
      // Preview records nothing for every kind.
      {SDC_AUDIO_INPUT, 1, false, "none"},
      {SDC_DVCAM, 1, false, "none"},
      {SDC_WEBCAM, 1, true, "none"},
      {SDC_TV_TUNER, 1, false, "none"},
      // Audio inputs.
      {SDC_AUDIO_INPUT, 2, false, "A avi"},
      {SDC_AUDIO_INPUT, 6, false, nullptr},
      {SDC_AUDIO_INPUT, 10, false, nullptr},
      {SDC_AUDIO_INPUT, 11, false, "A asf always"},
      // DV camcorders: type 1 is written as type 2, and the user is told.
      {SDC_DVCAM, 2, false, "DA avi told"},
      {SDC_DVCAM, 6, false, "DA avi"},
      {SDC_DVCAM, 10, false, "VA asf"},
      {SDC_DVCAM, 11, false, nullptr},
      // Webcams, with and without the sound of another channel's device.
      {SDC_WEBCAM, 2, false, "V avi"},
      {SDC_WEBCAM, 6, false, "V avi"},
      {SDC_WEBCAM, 2, true, "VA avi"},
      {SDC_WEBCAM, 6, true, "VA avi"},
      {SDC_WEBCAM, 10, false, "V asf"},
      {SDC_WEBCAM, 10, true, "VA asf"},
      {SDC_WEBCAM, 11, false, nullptr},
      // TV tuners.
      {SDC_TV_TUNER, 2, false, "V avi"},
      {SDC_TV_TUNER, 6, false, "V avi"},
      {SDC_TV_TUNER, 10, false, "V asf"},
      {SDC_TV_TUNER, 11, false, nullptr},
      // Kinds that are no capture device, and modes that are none.
      {SDC_NONE, 1, false, nullptr},
      {SDC_VIDEO_INPUT, 2, false, nullptr},
      {SDC_DVD, 2, false, nullptr},
      {SDC_WEBCAM, 0, false, nullptr},
      {SDC_WEBCAM, 3, false, nullptr},
      {SDC_WEBCAM, 12, false, nullptr},
  };
  for (const TPlanCase& c : cases) {
    TCaptureRecordPlan plan;
    plan.note = "left from before";
    const bool bPlanned = PlanCaptureRecording(c.nKind, c.nMode, c.bCompanion, nullptr, &plan);
    const std::string where = "kind " + std::to_string(c.nKind) + " mode " + std::to_string(c.nMode) +
                              (c.bCompanion ? " with sound" : "");
    if (!c.expected) {
      EXPECT_FALSE(bPlanned) << where;
      continue;
    }
    ASSERT_TRUE(bPlanned) << where;
    EXPECT_EQ(Describe(plan), c.expected) << where;
  }
  EXPECT_FALSE(PlanCaptureRecording(SDC_WEBCAM, 2, false, nullptr, nullptr));
}

std::array<std::uint8_t, 16> IdOf(const char* pName) {
  for (const DShowMgr::TWmProfile& profile : DShowMgr::WmProfileTable())
    if (std::string(profile.pName) == pName) return profile.id;
  ADD_FAILURE() << "no profile " << pName;
  return {};
}

TEST(CaptureRecordPlan, TheChannelsProfileKeepsOnlyTheStreamsTheDeviceFeeds) {
  const std::array<std::uint8_t, 16> none{};
  std::array<std::uint8_t, 16> unknown{};
  unknown.fill(0x5A);
  const std::array<std::uint8_t, 16> videoOnly = IdOf("Video only for high quality (2 Mbps)");
  const std::array<std::uint8_t, 16> lan = IdOf("Video for local area network (768 Kbps)");
  const std::array<std::uint8_t, 16> broadband = IdOf("Video for broadband (340 Kbps)");
  const std::array<std::uint8_t, 16> audioOnly = IdOf("Audio for broadband (64 Kbps)");
  struct {
    std::int32_t nKind, nMode;
    bool bCompanion;
    const std::uint8_t* pId;
    const char* expected;
    const char* profile;
    std::int32_t nAudioRate;
  } cases[] = {
      // No profile chosen, or one the table does not know: the defaults.
      {SDC_WEBCAM, 10, true, none.data(), "VA asf", "Default video profile", 64000},
      {SDC_WEBCAM, 10, true, unknown.data(), "VA asf", "Default video profile", 64000},
      {SDC_AUDIO_INPUT, 11, false, none.data(), "A asf always", "Default audio profile", 64000},
      // The channel's own profile, pruned to what the device feeds.
      {SDC_WEBCAM, 10, true, videoOnly.data(), "V asf", "Video only for high quality (2 Mbps)", 0},
      {SDC_WEBCAM, 10, false, lan.data(), "V asf", "Video for local area network (768 Kbps)", 0},
      {SDC_DVCAM, 10, false, broadband.data(), "VA asf", "Video for broadband (340 Kbps)", 32000},
      {SDC_TV_TUNER, 10, false, broadband.data(), "V asf", "Video for broadband (340 Kbps)", 0},
      {SDC_AUDIO_INPUT, 11, false, lan.data(), "A asf always", "Video for local area network (768 Kbps)",
       64000},
      // A profile without the device's main stream records nothing.
      {SDC_WEBCAM, 10, true, audioOnly.data(), "none", "Audio for broadband (64 Kbps)", 0},
      {SDC_AUDIO_INPUT, 11, false, videoOnly.data(), "none", "Video only for high quality (2 Mbps)", 0},
  };
  for (const auto& c : cases) {
    TCaptureRecordPlan plan;
    ASSERT_TRUE(PlanCaptureRecording(c.nKind, c.nMode, c.bCompanion, c.pId, &plan)) << c.profile;
    const std::string described = Describe(plan);
    EXPECT_EQ(described.substr(0, described.find(" (")), c.expected) << c.profile << " kind " << c.nKind;
    EXPECT_EQ(plan.profileName, c.profile);
    EXPECT_EQ(plan.nAudioBitRate, c.nAudioRate) << c.profile << " kind " << c.nKind;
    // Why nothing is recorded names the profile.
    if (!plan.bRecords) {
      EXPECT_NE(plan.note.find(c.profile), std::string::npos) << plan.note;
    }
  }
}

TEST(CaptureRecordPlan, TheDvMessageNamesTheChannelAsTheWindowDoes) {
  const std::string text = DVGraph::DvTypeReplacedText(2);
  EXPECT_EQ(text.rfind("Channel 3: ", 0), 0u) << text;
  EXPECT_NE(text.find("type 2 AVI"), std::string::npos) << text;
}

// A raw YUY2 format of the listing.
DShowMgr::TMediaType Yuy2(std::int32_t nWidth) {
  DShowMgr::TMediaType type;
  type.majortype = DShowMgr::MEDIATYPE_Video;
  type.subtype = DShowMgr::MEDIASUBTYPE_YUY2;
  type.formattype = DShowMgr::FORMAT_VideoInfo;
  DShowMgr::TVideoInfoHeader vih{};
  vih.AvgTimePerFrame = 400000;
  vih.bmiHeader.fields.biSize = 40;
  vih.bmiHeader.fields.biWidth = nWidth;
  vih.bmiHeader.fields.biHeight = 240;
  vih.bmiHeader.fields.biPlanes = 1;
  vih.bmiHeader.fields.biBitCount = 16;
  vih.bmiHeader.fields.biCompression = DShowMgr::MakeFourcc('Y', 'U', 'Y', '2');
  type.format.resize(sizeof vih);
  std::memcpy(type.format.data(), &vih, sizeof vih);
  return type;
}

std::string ReadLog(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  // The log's text is ASCII: every second byte of its UTF-16LE is zero.
  std::string text;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) text += bytes[i];
  return text;
}

TEST(CaptureFormatListing, TheListingPausesAfterEveryTenFormats) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tovrin_format_listing_" + std::to_string(getpid()) + ".log"))
                               .string();
  for (const std::size_t nFormats : {std::size_t{0}, std::size_t{9}, std::size_t{10}, std::size_t{25}}) {
    std::filesystem::remove(path);
    TLogTextFile log;
    log.sPath = path;
    ASSERT_TRUE(log.Open());
    std::vector<DShowMgr::TMediaType> formats;
    for (std::size_t i = 0; i < nFormats; ++i) formats.push_back(Yuy2(static_cast<std::int32_t>(2 * i + 2)));
    std::vector<std::size_t> pausedAfter;
    ASSERT_TRUE(DVGraph::LogStreamCapabilities(&log, Yuy2(320), formats, [&] {
      // The formats before the pause are in the log when the user is asked.
      std::fflush(log.pStream);
      const std::string text = ReadLog(path);
      std::size_t shown = 0;
      for (std::size_t at = text.find("--- Format No. "); at != std::string::npos;
           at = text.find("--- Format No. ", at + 1))
        ++shown;
      pausedAfter.push_back(shown);
    }));
    log.Close();
    std::vector<std::size_t> expected;
    for (std::size_t n = 10; n <= nFormats; n += 10) expected.push_back(n);
    EXPECT_EQ(pausedAfter, expected) << nFormats << " formats";
    const std::string text = ReadLog(path);
    EXPECT_EQ(
        text.rfind("\n\n=== nNumberOfCapabilities= " + std::to_string(nFormats) +
                       "   nSizeVideoStreamConfigCap= 128\n\n\n ------- The current or preferred output "
                       "format--------- \nMajorType= MEDIATYPE_Video\n",
                   0),
        0u)
        << text.substr(0, 200);
    if (nFormats > 0) {
      const std::string last = "\n--- Format No. " + std::to_string(nFormats - 1) + "  ----\nMajorType= ";
      EXPECT_NE(text.find(last), std::string::npos);
      EXPECT_NE(text.find("Width, pixels: " + std::to_string(2 * nFormats) + "\n"), std::string::npos);
    }
  }
  // Without an open log nothing is listed and nobody is asked.
  TLogTextFile closed;
  bool bAsked = false;
  EXPECT_FALSE(DVGraph::LogStreamCapabilities(
      &closed, Yuy2(320), std::vector<DShowMgr::TMediaType>(25, Yuy2(8)), [&] { bAsked = true; }));
  EXPECT_FALSE(bAsked);
  std::filesystem::remove(path);
}

}  // namespace
