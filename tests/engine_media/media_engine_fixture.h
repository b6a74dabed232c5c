#pragma once
// Media files played by the engine in tests: the document's channel reader
// with its real media-graph session, recording what reaches the engine, and
// an owner that keeps the pictures one channel shows.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <vector>

#include "document/engine/zarn.h"
#include "io/read_stream.h"
#include "tests/engine/engine_fixture.h"

namespace media_engine_test {

using namespace ZarnTypes;

// The source record of a media file the document has opened: loaded,
// streamed into 24-bit frames.
inline TMediaSource OpenedMediaFile(const std::filesystem::path& path, TFileFormat format, std::int32_t width,
                                    std::int32_t height) {
  TMediaSource source;
  source.bOpen = TRUE_;
  source.bLoaded = TRUE_;
  source.eState = SOURCE_STATE_LOADED;
  source.eFileFormat = format;
  source.eStreamType = TStreamType{FileFormatToStreamType(format)};
  source.eFramePixelFormat = PF_RGB24;
  source.nWidth = width;
  source.nHeight = height;
  source.sPath = path.string();
  return source;
}

// The document's channel reader with its real media-graph session. The
// owner callback is passed through a recorder that keeps the stream time of
// every frame the engine takes, in the order the engine numbers them.
class TRecordingReader final : public Zarn::IChannelReader {
 public:
  explicit TRecordingReader(int channel) : m_Reader(channel), m_Channel(&m_Reader) {}

  bool SetSource(int channel, const TMediaSource& source) override {
    return m_Channel.SetSource(channel, source);
  }
  void SetDelivery(const ReadStream::TReaderDelivery& delivery) override {
    m_Engine = delivery;
    ReadStream::TReaderDelivery through = delivery;
    through.pContext = this;
    through.pOwnerCallback = &TRecordingReader::OwnerCallback;
    m_Channel.SetDelivery(through);
  }
  bool Run() override {
    m_nRuns.fetch_add(1);
    const bool ran = m_Channel.Run();
    m_nRunsEnded.fetch_add(1);
    return ran;
  }
  void Pause() override { m_Channel.Pause(); }
  void Resume() override { m_Channel.Resume(); }
  void Stop() override { m_Channel.Stop(); }
  std::int32_t GetFirstFrame() const override { return m_Channel.GetFirstFrame(); }
  std::int32_t GetFrameLimit() const override { return m_Channel.GetFrameLimit(); }

  ReadStream::CReadStream& Reader() { return m_Reader; }
  // Stream time of the engine's frame k (-1 when it never came).
  double TimeOf(int k) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return k >= 0 && k < static_cast<int>(m_Times.size()) ? m_Times[static_cast<std::size_t>(k)] : -1.0;
  }
  std::vector<double> Times() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Times;
  }

  std::atomic<int> m_nRuns{0};
  std::atomic<int> m_nRunsEnded{0};

 private:
  static bool OwnerCallback(void* context, TMediaNotify code, const TMediaSender* sender,
                            ZarnTypes::TMediaNotice data) {
    auto* self = static_cast<TRecordingReader*>(context);
    if (code == MEDIA_NOTIFY_FRAME && data) {
      const auto* notice = data.Get<TMediaFrameNotice>();
      std::lock_guard<std::mutex> lock(self->m_Mutex);
      if (notice->pHeader) self->m_Times.push_back(notice->dTime);
    }
    return self->m_Engine.pOwnerCallback(self->m_Engine.pContext, code, sender, data);
  }

  ReadStream::CReadStream m_Reader;
  Zarn::CReadStreamChannel m_Channel;
  ReadStream::TReaderDelivery m_Engine;
  mutable std::mutex m_Mutex;
  std::vector<double> m_Times;
};

// A shown or replayed picture of the media channel, kept whole.
struct TKept {
  int frameNumber;
  VideoPort::TPicture picture;
};

class TMediaOwner : public engine_test::TTestOwner {
 public:
  int mediaChannel = 1;
  void FrameShown(int channel, std::int32_t frameNumber) override {
    engine_test::TTestOwner::FrameShown(channel, frameNumber);
    if (channel == mediaChannel) Keep(m_Shown, frameNumber);
  }
  void FrameReplayed(int channel, std::int32_t frameNumber) override {
    engine_test::TTestOwner::FrameReplayed(channel, frameNumber);
    if (channel == mediaChannel) Keep(m_Replayed, frameNumber);
  }
  std::vector<TKept> ShownMedia() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Shown;
  }
  std::vector<TKept> ReplayedMedia() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Replayed;
  }

 private:
  void Keep(std::vector<TKept>& list, std::int32_t frameNumber) {
    // The pacing thread reports right after it swapped the picture in; the
    // front picture is a reference no writer draws into again.
    VideoPort::TPicture picture = m_Ports.Port(mediaChannel).FrontBitmap();
    std::lock_guard<std::mutex> lock(m_Lock);
    list.push_back({frameNumber, picture});
  }
  mutable std::mutex m_Lock;
  std::vector<TKept> m_Shown;
  std::vector<TKept> m_Replayed;
};

}  // namespace media_engine_test
