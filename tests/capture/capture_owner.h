#pragma once
// The owner of a capture session as the channel reader and the document
// build it: a request for a system device with its flags, volume and
// callback, recording the frame notices and the device-kind notice.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "io/dshow/capture/capture_graph.h"
#include "io/dshow/capture/capture_rules.h"
#include "io/dshow/dshow_mgr.h"
#include "io/media_request.h"
#include "tests/support/media_requests.h"

namespace capture_test {

struct TSeenFrame {
  ZarnTypes::TPixelFormat ePixelFormat{};
  std::int32_t nWidth = 0, nHeight = 0;
  std::uint32_t nCompression = 0;
  std::int64_t nFrameNumber = -1;
  std::vector<std::uint8_t> bytes;  // RGB: the DIB rows; YUV: the packed rows
};

class TOwner {
 public:
  std::atomic<bool> stop{false}, end{false}, sound{true};
  std::atomic<std::int32_t> volumeLevel{100}, volumeMaximum{100};
  std::string path, companion;
  ZarnTypes::TSourceParams params;
  ZarnTypes::TMediaRequest request;
  ZarnTypes::TFrameBuffer frame;
  ZarnTypes::TMediaResults results;

  TOwner() = default;
  TOwner(const TOwner&) = delete;
  ~TOwner() { ZarnTypes::FreeFrameBuffer(&frame); }

  void Build(const std::string& devicePath, std::int32_t nCategory, ZarnTypes::TSourcePurpose ePurpose,
             bool bCallback, ZarnTypes::TPixelFormat eWanted = ZarnTypes::TPixelFormat{0}) {
    path = devicePath;
    params = ZarnTypes::TSourceParams{};
    params.nSenderId = 42;
    params.eSenderKind = ZarnTypes::MEDIA_SENDER_DSHOW;
    params.ePurpose = ePurpose;
    params.pContext = this;
    params.pStopFlag = &stop;
    params.pEndFlag = &end;
    params.pSoundFlag = &sound;
    params.pVolumeLevel = &volumeLevel;
    params.pVolumeMaximum = &volumeMaximum;
    params.pCallback = bCallback ? &TOwner::Callback : nullptr;
    params.eGrabPixelFormat = eWanted;
    params.nWorkMode = 1;
    request = test_requests::ReadRequest(params, path, ePurpose, ZarnTypes::PF_RGB32);
    request.eSourceFormat = ZarnTypes::FF_SYSTEM_DEVICE;
    request.nDeviceCategory = nCategory;
    request.pFrameBuffer = &frame;
    request.pResults = &results;
  }
  // Asks for a recording into `file` in the graph's work mode, as the
  // 0-based channel nChannel; the flag on at once or later (record).
  void AskRecording(std::int32_t nWorkMode, const std::string& file, std::int32_t nChannel,
                    bool bNow = false) {
    output = file;
    record = bNow;
    block.pChannelSwitch = &channelSwitch;
    params.nWorkMode = nWorkMode;
    params.pRecordFlag = &record;
    params.pOutputFile = &output;
    params.pRecordingBlock = &block;
    params.nChannelIndex = nChannel;
  }
  std::atomic<bool> record{false};
  std::atomic<bool> channelSwitch{true};  // the channel takes part in the recording
  DVGraph::TCaptureRecordingBlock block;
  std::string output;

  void AttachAudio(const std::string& audioPath) {
    companion = audioPath;
    params.bAudioCompanion = true;
    params.pCompanionDevice = &companion;
  }

  // Waits (bounded) until at least n frames came.
  bool WaitFrames(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(m_Lock);
    return m_Changed.wait_for(lock, timeout, [&] { return m_nCount >= n; });
  }
  std::size_t FrameCount() {
    std::lock_guard lock(m_Lock);
    return m_nCount;
  }
  std::vector<TSeenFrame> Frames() {
    std::lock_guard lock(m_Lock);
    return m_Frames;
  }
  // When each frame reached the owner, and its time in the stream.
  struct TArrival {
    std::chrono::steady_clock::time_point when;
    double dTime = 0.0;
  };
  std::vector<TArrival> Arrivals() {
    std::lock_guard lock(m_Lock);
    return m_Arrivals;
  }
  std::vector<DVGraph::TDeviceFindings> KindNotices() {
    std::lock_guard lock(m_Lock);
    return m_Kinds;
  }

 private:
  static bool Callback(void* pContext, ZarnTypes::TMediaNotify eCode, const ZarnTypes::TMediaSender*,
                       ZarnTypes::TMediaNotice pData) {
    auto* self = static_cast<TOwner*>(pContext);
    std::lock_guard lock(self->m_Lock);
    if (eCode == ZarnTypes::MEDIA_NOTIFY_DEVICE_KIND) {
      self->m_Kinds.push_back(*pData.Get<DVGraph::TDeviceFindings>());
    } else if (eCode == ZarnTypes::MEDIA_NOTIFY_FRAME) {
      const auto& notice = *pData.Get<ZarnTypes::TMediaFrameNotice>();
      self->m_Arrivals.push_back({std::chrono::steady_clock::now(), notice.dTime});
      TSeenFrame seen;
      seen.ePixelFormat = notice.ePixelFormat;
      seen.nWidth = notice.nWidth;
      seen.nHeight = notice.nHeight;
      seen.nCompression = notice.pHeader ? notice.pHeader->biCompression : 0xffffffffu;
      seen.nFrameNumber = notice.nFrameNumber;
      if (notice.pRgbData)
        seen.bytes.assign(notice.pRgbData, notice.pRgbData + notice.nRgbSize);
      else if (notice.pY)
        seen.bytes.assign(notice.pY, notice.pY + notice.nYuy2Size);
      ++self->m_nCount;
      if (self->m_Frames.size() < 8)
        self->m_Frames.push_back(std::move(seen));
      else
        self->m_Frames.back() = std::move(seen);
    }
    self->m_Changed.notify_all();
    return true;
  }

  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::vector<TSeenFrame> m_Frames;
  std::size_t m_nCount = 0;
  std::vector<TArrival> m_Arrivals;
  std::vector<DVGraph::TDeviceFindings> m_Kinds;
};

// A session of its own on a thread: Run, then the result.
class TRunning {
 public:
  TRunning(DShowMgr::CDShowMgr& session, TOwner& owner)
      : m_pOwner(&owner), m_Thread([this, &session, &owner] {
          m_bResult = session.Run(&owner.request);
          m_bDone = true;
        }) {}
  // A test that ends early (a failed assertion) stops the session first.
  ~TRunning() {
    if (!m_Thread.joinable()) return;
    m_pOwner->stop = true;
    m_Thread.join();
  }
  bool Join() {
    m_Thread.join();
    return m_bResult;
  }
  bool Done() const { return m_bDone.load(); }

 private:
  TOwner* m_pOwner;
  std::atomic<bool> m_bDone{false};
  bool m_bResult = false;
  std::thread m_Thread;
};

// A capture graph's session on its own thread; the test stops it (bounded
// by the session's own stop), or it ends by itself.
class TSession {
 public:
  TSession(TOwner& owner, DVGraph::CDVGraph& graph)
      : m_Owner(owner), m_Thread([this, &graph] {
          m_nResult = graph.Run(&m_Owner.request);
          m_bDone = true;
        }) {}
  ~TSession() { Stop(); }
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;
  std::int32_t Stop() {
    if (m_Thread.joinable()) {
      m_Owner.stop = true;
      m_Thread.join();
    }
    return m_nResult;
  }
  bool Done() const { return m_bDone.load(); }

 private:
  TOwner& m_Owner;
  std::atomic<bool> m_bDone{false};
  std::int32_t m_nResult = -1;
  std::thread m_Thread;
};

}  // namespace capture_test
