/*
 * Builds the engine tests' fixtures: raw YUV files whose frame k carries k in eight luma stripes,
 * a decoder that reads k back from a port's 32-bit picture, and a file reader that pushes each
 * frame through the engine's frame callback. TTestOwner keeps its shown, replayed and round logs
 * under one mutex, and StateAfterEachRound joins them through the shown count each round stored.
 * EngineTest gives each test its own temporary folder and wires readers into the owner's config.
 * On destruction it stops the engine within a bounded wait, then removes the folder.
 */
#include "tests/engine/engine_fixture.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace engine_test {

using namespace ZarnTypes;

std::vector<std::uint8_t> CodedFrame(int k) {
  // The chroma planes keep 128 (neutral); only the first kYSize luma bytes are overwritten below.
  std::vector<std::uint8_t> frame(kFrameBytes, 128);
  // Column x belongs to stripe x/8 and gets 235 when bit x/8 of k is set, else 16; e.g. k = 5
  // lights stripes 0 and 2.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      frame[static_cast<std::size_t>(y * kWidth + x)] = (k >> (x / 8)) & 1 ? 235 : 16;
  return frame;
}

void WriteRawYuv(const std::filesystem::path& path, int count) {
  std::ofstream out(path, std::ios::binary);
  for (int k = 0; k < count; ++k) {
    const std::vector<std::uint8_t> frame = CodedFrame(k);
    out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
  }
}

int DecodePicture(const Dib::TDibSection& picture) {
  // Only a 64x16 picture at 32 bits per pixel can hold a coded frame; anything else gives -1.
  if (picture.Width() != kWidth || picture.Height() != kHeight || picture.BitCount() != 32) return -1;
  int k = 0;
  for (int stripe = 0; stripe < 8; ++stripe) {
    int bit = -1;
    // Top, middle and bottom rows must agree, so a picture mixed from two frames gives -1 instead
    // of a wrong number.
    for (int y : {0, kHeight / 2, kHeight - 1}) {
      // Reads 4 bytes per pixel, at a column inside the stripe and away from both of its edges.
      const std::uint8_t* px = picture.RowFromTop(y) + 4 * (stripe * 8 + 3);
      const int level = px[1];
      // The thresholds 200 and 40 split the coded 235 and 16 with room to spare; a level in
      // between counts as unreadable.
      const int b = level > 200 ? 1 : level < 40 ? 0 : -1;
      if (b < 0 || (bit >= 0 && b != bit)) return -1;
      bit = b;
    }
    k |= bit << stripe;
  }
  return k;
}

int DecodePort(VideoPortHub::CVideoPortHub& ports, int channel) {
  VideoPort::TPicture picture = ports.Port(channel).FrontBitmap();
  // A port with no picture decodes as -1.
  return picture ? DecodePicture(*picture) : -1;
}

TMediaFrameNotice CodedNotice(const std::uint8_t* frame) {
  TMediaFrameNotice notice;
  notice.ePixelFormat = TPixelFormat{kYuvFormat - 2};
  notice.nWidth = kWidth;
  notice.nHeight = kHeight;
  notice.nChromaWidth = kWidth / 2;
  notice.nChromaHeight = kHeight / 2;
  // Planes lie back to back in the buffer: for 64x16, Cb starts at 1024 and Cr at 1280.
  notice.pY = frame;
  notice.pCb = frame + kYSize;
  notice.pCr = frame + kYSize + kChromaSize;
  return notice;
}

TMediaSource YuvSource(const std::filesystem::path& path) {
  TMediaSource source;
  source.bOpen = TRUE_;
  source.bLoaded = TRUE_;
  source.eState = SOURCE_STATE_LOADED;
  source.eStreamType = TStreamType{kYuvFormat};
  source.eFileFormat = TFileFormat{kYuvFormat};
  source.eFramePixelFormat = TPixelFormat{kYuvFormat - 2};
  source.nWidth = kWidth;
  source.nHeight = kHeight;
  source.sPath = path.string();
  return source;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so it runs at least once even with a zero limit;
  // polling is every 1 ms.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool TFileReader::SetSource(int, const TMediaSource&) { return true; }

bool TFileReader::Run() {
  m_nRuns.fetch_add(1);
  m_nNiceness.store(getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))));
  // The guard counts the run as ended on every return, including the early false when the file
  // cannot be opened.
  struct TEnd {
    std::atomic<int>& ended;
    ~TEnd() { ended.fetch_add(1); }
  } end{m_nRunsEnded};
  std::FILE* file = std::fopen(m_Path.string().c_str(), "rb");
  if (!file) return false;
  std::vector<std::uint8_t> frame(kFrameBytes);
  TMediaFrameNotice notice = CodedNotice(frame.data());
  bool haveFrame = false;
  for (;;) {
    // In still mode only the first read happens; later rounds hand the same buffer again, which
    // the notice already points into.
    if (!m_bStill || !haveFrame) {
      // A short read, at end of file or on a partial frame, ends the source.
      if (std::fread(frame.data(), 1, frame.size(), file) != frame.size()) {
        if (m_Delivery.pEndFlag) m_Delivery.pEndFlag->store(true);
        if (m_bHoldAtEnd)
          while (!m_Delivery.pStopFlag->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        break;
      }
      haveFrame = true;
    }
    // A refused frame raises the stop flag but is still counted as delivered; the loop then leaves
    // at the check below.
    if (!m_Delivery.pFrameCallback(m_Delivery.eSenderKind, m_Delivery.ePurpose, m_Delivery.nProcId,
                                   m_Delivery.pContext, &notice)) {
      m_nRefused.fetch_add(1);
      m_Delivery.pStopFlag->store(true);
    }
    m_nDelivered.fetch_add(1);
    if (m_Delivery.pStopFlag->load() || m_Delivery.pEndFlag->load()) break;
  }
  std::fclose(file);
  return true;
}

TTestOwner::TTestOwner() {
  m_Ports.ResetAll();
  m_Config.nCtrlPeriod = 1;
  m_Config.nVideoOutPeriod = 1;
  m_Config.nVideoOutDelay = 0;
}

void TTestOwner::FrameShown(int channel, std::int32_t frameNumber) {
  // The hook runs before the picture is decoded and noted, so a hook that blocks delays the
  // record.
  if (m_OnShown) m_OnShown(channel, frameNumber);
  m_nPacingNiceness.store(getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))));
  // Decoding happens outside the mutex, so the lock is held only for the append.
  const int picture = PictureOf(channel);
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_Shown.push_back({channel, frameNumber, picture, std::chrono::steady_clock::now()});
}

void TTestOwner::FrameReplayed(int channel, std::int32_t frameNumber) {
  const int picture = DecodePort(m_Ports, channel);
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Replayed.push_back({channel, frameNumber, picture});
  }
  // The hook runs after the lock is released, so it can call Replayed() without deadlocking on the
  // non-recursive mutex.
  if (m_OnReplayed) m_OnReplayed();
}

// Example: with shown (0,5),(1,3),(0,6) and rounds whose shownBefore are 2 and 3, the result is
// {0:5,1:3} then {0:6,1:3}.
std::vector<std::map<int, int>> StateAfterEachRound(const TTestOwner& owner) {
  const std::vector<TShown> shown = owner.Shown();
  std::vector<std::map<int, int>> states;
  std::map<int, int> last;
  std::size_t next = 0;
  for (const TRound& round : owner.Rounds()) {
    for (; next < round.shownBefore && next < shown.size(); ++next)
      last[shown[next].channel] = shown[next].frameNumber;
    states.push_back(last);
  }
  return states;
}

std::vector<int> TTestOwner::ShownFrames(int channel) const {
  std::vector<int> frames;
  for (const TShown& shown : Shown())
    if (shown.channel == channel) frames.push_back(shown.frameNumber);
  return frames;
}

EngineTest::EngineTest() {
  // The pid keeps folders apart across test processes, and the static counter keeps them apart
  // within one process.
  static std::atomic<int> counter{0};
  m_Dir = std::filesystem::temp_directory_path() /
          ("tovrin-engine-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)));
  std::filesystem::create_directories(m_Dir);
  for (int ch = 0; ch < 4; ++ch) owner.m_Config.source[ch] = TMediaSource{};
}

void EngineTest::BoundedShutdown() {
  // A stop that never reaches a thread fails here within seconds, with a
  // message, instead of hanging the test program until CTest's time-out.
  engine.StopPlaying();
  if (!WaitFor([&] { return !engine.IsRunning(); }, std::chrono::seconds(10))) {
    ADD_FAILURE() << "the session did not end within 10 s of the stop";
    // ForceStop does nothing for a reader that was never given a delivery.
    for (const auto& reader : m_Readers) reader->ForceStop();
    if (!WaitFor([&] { return !engine.IsRunning(); }, std::chrono::seconds(5))) {
      std::fprintf(stderr, "the engine's session hangs after its stop; giving up\n");
      std::abort();
    }
  }
  engine.Shutdown();
}

EngineTest::~EngineTest() {
  // The session ends before the folder its readers may still have open is removed.
  BoundedShutdown();
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(m_Dir, ec);
}

TFileReader& EngineTest::OpenYuv(int channel, int frames, bool holdAtEnd) {
  const std::filesystem::path path = File("channel" + std::to_string(channel) + ".yuv");
  WriteRawYuv(path, frames);
  owner.m_Config.source[channel] = YuvSource(path);
  // m_Readers owns the reader; the owner's raw pointer stays valid as long as the fixture lives.
  m_Readers.push_back(std::make_unique<TFileReader>(path, false, holdAtEnd));
  owner.m_pReader[channel] = m_Readers.back().get();
  return *m_Readers.back();
}

void EngineTest::PlayChannels(std::initializer_list<int> channels) {
  bool enable[4] = {};
  for (int ch : channels) enable[ch] = true;
  engine.SetPlayChannels(enable);
}

}  // namespace engine_test
