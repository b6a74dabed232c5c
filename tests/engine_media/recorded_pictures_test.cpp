// A media file played by the engine while its channel records: the frames
// the recorders are handed are DIB rows of the file's pictures (the
// decoder's own pictures converted for them), every frame, upright, in the
// colours of an independent decode.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "document/engine/zarn.h"
#include "io/dshow/media_session.h"
#include "io/read_stream.h"
#include "platform/message_sink.h"
#include "tests/dshow/dshow_fixtures.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine_media/media_engine_fixture.h"

namespace {

using namespace ZarnTypes;
using engine_test::WaitFor;

struct TPushed {
  std::int64_t nFrameNumber = -1;
  int nBits = 0;
  int nStride = 0;
  bool bPicture = false;  // the notice still carried a decoder's picture
  std::vector<std::uint8_t> rows;
};

// Keeps a copy of every frame pushed to the recorders.
class TRecordedOwner : public engine_test::TTestOwner {
 public:
  void PushRecordedFrame(int channel, int, const TMediaFrameNotice& frame) override {
    if (channel != 0) return;
    TPushed pushed;
    pushed.nFrameNumber = frame.nFrameNumber;
    pushed.nBits = frame.pHeader ? frame.pHeader->biBitCount : 0;
    pushed.nStride = frame.pFrameRecord ? frame.pFrameRecord->nStride : 0;
    pushed.bPicture = frame.pDecodedPicture != nullptr;
    if (frame.pRgbData && frame.nRgbSize > 0)
      pushed.rows.assign(frame.pRgbData, frame.pRgbData + frame.nRgbSize);
    std::lock_guard lock(m_Lock);
    m_Pushed.push_back(std::move(pushed));
  }
  std::vector<TPushed> Pushed() {
    std::lock_guard lock(m_Lock);
    return m_Pushed;
  }

 private:
  std::mutex m_Lock;
  std::vector<TPushed> m_Pushed;
};

TEST(RecordedPictures, TheRecordersGetEveryFrameAsUprightRowsInTheFilesColours) {
  const std::filesystem::path clip = dshow_test::Fixture("test.mp4");
  if (clip.empty()) GTEST_SKIP() << "cannot make test.mp4 on this machine";
  DShowMgr::UseMediaGraph();
  platform::TRecordingMessageSink messages;
  platform::TScopedMessageSink scope(&messages);

  TRecordedOwner owner;
  owner.m_Config.nCtrlPeriod = 1;
  owner.m_Config.nVideoOutPeriod = 1;
  owner.m_Config.nVideoOutDelay = 0;
  ReadStream::CReadStream stream(0);
  Zarn::CReadStreamChannel reader(&stream);
  TMediaSource& source = owner.m_Config.source[0];
  source = media_engine_test::OpenedMediaFile(clip, TFileFormat{FF_MPEG4}, dshow_test::kWidth,
                                              dshow_test::kHeight);
  owner.m_pReader[0] = &reader;

  Zarn::CZarn engine(&owner, &owner.m_Ports);
  engine.m_Channel[0].bRecordChannel.store(true);
  engine.m_bRecording.store(true);
  ASSERT_TRUE(engine.StartPlaying());
  const bool ended = WaitFor([&] { return !engine.IsRunning(); }, std::chrono::seconds(60));
  if (!ended) engine.StopPlaying();
  engine.Shutdown();
  ASSERT_TRUE(ended) << "the session did not end";
  EXPECT_TRUE(messages.Texts().empty());

  const std::vector<dshow_test::TDecodedFrame> decoded = dshow_test::DecodeFramesAsConverted(clip);
  ASSERT_EQ(decoded.size(), static_cast<std::size_t>(dshow_test::kFrames));
  const std::vector<TPushed> pushed = owner.Pushed();
  ASSERT_EQ(pushed.size(), static_cast<std::size_t>(dshow_test::kFrames));
  for (std::size_t k = 0; k < pushed.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    const TPushed& p = pushed[k];
    EXPECT_FALSE(p.bPicture);
    ASSERT_EQ(p.nFrameNumber, static_cast<std::int64_t>(k));
    ASSERT_EQ(p.nBits, 24);
    ASSERT_GE(p.nStride, dshow_test::kWidth * 3);
    ASSERT_GE(p.rows.size(), static_cast<std::size_t>(p.nStride) * dshow_test::kHeight);
    // The independent decode's colours, within the converters' rounding
    // and chroma placement (as for the frames shown).
    EXPECT_LE(dshow_test::MaxDifferenceAwayFromEdges(p.rows.data(), 24, p.nStride, decoded[k]), 12);
  }
}

}  // namespace
