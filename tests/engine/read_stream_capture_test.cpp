// A capture device's session is told, live, while the engine may hold its
// frame calls (a frame range is set): the session then never calls on the
// device's own thread, where a held call would lose the device's frames
// uncounted. A file's session needs no such word.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "io/dshow/media_session.h"
#include "io/media_request.h"
#include "io/read_stream.h"
#include "tests/support/stand_in_media_session.h"

namespace engine_test {
namespace {

using namespace ZarnTypes;

// What the stand-in session saw of the flag, and what it does while it runs.
struct TSeen {
  bool ran = false;
  const std::atomic<bool>* flag = nullptr;
  const void* recordingBlock = nullptr;
  std::int32_t channelIndex = -1;
  std::function<void(const std::atomic<bool>*)> during;
};
TSeen g_seen;

class CFlagSession final : public tovrin_test::CStandInMediaSession {
 public:
  bool Run(TMediaRequest* r) override {
    auto* params = r->pParams.Get<TSourceParams>();
    g_seen.ran = true;
    g_seen.flag = params ? params->pOwnerMayBlockFlag : nullptr;
    g_seen.recordingBlock = params ? params->pRecordingBlock : nullptr;
    g_seen.channelIndex = params ? params->nChannelIndex : -1;
    if (g_seen.during) g_seen.during(g_seen.flag);
    return r->bSuccess = true;
  }
};

struct TFlagSessionInstalled {
  TFlagSessionInstalled() {
    g_seen = TSeen{};
    DShowMgr::SetMediaSessionFactory(
        []() -> std::unique_ptr<DShowMgr::IMediaSession> { return std::make_unique<CFlagSession>(); });
  }
  ~TFlagSessionInstalled() { DShowMgr::SetMediaSessionFactory(nullptr); }
};

// A channel's reader over a capture device of `category` (0: a media file)
// whose session is the stand-in above; its stop and end flags are its own.
struct TStandInReader {
  std::atomic<bool> stop{false}, end{false};
  ReadStream::CReadStream reader;
  TStandInReader(int channel, std::int32_t category) : reader(channel) {
    ReadStream::TReaderSource source;
    source.eStreamType = category ? ST_SYSTEM_DEVICE : ST_AVI;
    source.nDeviceCategory = category;
    source.sPath = "device-or-file";
    reader.SetDescription(source);
    ReadStream::TReaderDelivery delivery;
    delivery.pStopFlag = &stop;
    delivery.pEndFlag = &end;
    reader.SetDelivery(delivery);
  }
};

TEST(ReadStreamCapture, ACaptureSessionIsToldLiveWhileAFrameRangeMayHoldItsFrameCalls) {
  const struct {
    const char* what;
    std::int32_t category;  // 0: a file
    bool told;
  } cases[] = {{"a DV camcorder", 1, true}, {"a webcam", 2, true}, {"a media file", 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFlagSessionInstalled installed;
    TStandInReader standIn(0, c.category);
    ReadStream::CReadStream& reader = standIn.reader;
    reader.SetFrameRange(0, 0);
    bool before = true, inRange = false, cleared = true, rangeAtStart = false;
    g_seen.during = [&](const std::atomic<bool>* flag) {
      if (!flag) return;
      before = flag->load();
      reader.SetFrameRange(5, 12);
      inRange = flag->load();
      reader.SetFrameRange(0, 0);
      cleared = flag->load();
    };
    reader.Run();
    ASSERT_TRUE(g_seen.ran);
    if (!c.told) {
      EXPECT_EQ(g_seen.flag, nullptr);
      continue;
    }
    ASSERT_NE(g_seen.flag, nullptr);
    EXPECT_FALSE(before) << "no range: the device's thread may call the owner";
    EXPECT_TRUE(inRange) << "a range set while the session runs";
    EXPECT_FALSE(cleared) << "the range taken off again";
    // A range set before the session starts is known from its first frame.
    reader.SetFrameRange(2, 4);
    g_seen.during = [&](const std::atomic<bool>* flag) { rangeAtStart = flag && flag->load(); };
    reader.Run();
    EXPECT_TRUE(rangeAtStart);
  }
}

// A capture session records with its channel's settings and names its
// channel in what it tells: each reader hands it its own channel.
TEST(ReadStreamCapture, ACaptureSessionLearnsTheChannelItsRecordingSettingsBelongTo) {
  for (int channel = 0; channel < 4; ++channel) {
    for (const std::int32_t category : {1, 2, 0}) {  // DV camcorder, webcam, a media file
      SCOPED_TRACE("channel " + std::to_string(channel + 1) + ", device category " +
                   std::to_string(category));
      TFlagSessionInstalled installed;
      TStandInReader standIn(channel, category);
      standIn.reader.Run();
      ASSERT_TRUE(g_seen.ran);
      if (category == 0) {
        EXPECT_EQ(g_seen.recordingBlock, nullptr) << "a file records nothing inside its graph";
        continue;
      }
      EXPECT_NE(g_seen.recordingBlock, nullptr);
      EXPECT_EQ(g_seen.channelIndex, channel);
    }
  }
}

}  // namespace
}  // namespace engine_test
