// Recording while playing, beside playing alone, in one run:
//
//  * One channel of 1920 x 1080 4:2:0 raw YUV from the page cache, played
//    by the engine as fast as the settings allow (period 0), without a
//    recording and while recording every shown frame into one raw YUV file
//    of the same layout (in the temporary folder, so into the page cache):
//    frames shown per second and CPU milliseconds per frame. The recorded
//    play converts each shown 32-bit picture back to 4:2:0 and appends it.
//    Peer on the same clip, the same round trip into a raw YUV file:
//      ffmpeg -f rawvideo -pix_fmt yuv420p -s 1920x1080 -i f.yuv
//             -vf format=bgra,format=yuv420p -f rawvideo out.yuv
//
// Counters: fps, cpu_ms_per_frame, and for the recorded play the bytes
// recorded per frame.
//
// Picture files, beside ffmpeg writing the same frames in the same format
// at the same compression level, both pinned to the same processor
// (taskset), on natural-looking 1080p pictures (1/f value noise with fine
// grain: flat test patterns compress far better than camera pictures):
//
//  * encode/<format>: one writer's CPU milliseconds per frame and frames
//    per second, against `ffmpeg -threads 1 ... -f image2` (PNG at levels
//    9 and 1 with the same row filters, JPEG at quality 80 against the
//    MJPEG encoder's nearest quantizer, GIF with a palette of each frame's
//    own colours, TIFF LZW, JPEG 2000) and the bytes of each frame.
//  * play/png/threads:N: one 1080p channel at 25 frames per second
//    recorded to PNG (level 9) by N writer threads; the frames shown per
//    second and the process's CPU per frame, the pacing thread's waits for
//    the writers, the peak resident memory; beside ffmpeg writing the
//    same clip as PNG files with its own threads on the same processors.
//  * record/mng: 1080p frames into one MNG file through the recorder's
//    single-file writer (its frame pipeline and writer thread), beside
//    ffmpeg writing one APNG file at the same level without row filters.
//
// ffmpeg's picture-file runs are long enough that its start and set-up (a
// run of one frame) are under 5 % of a run; its cost of a frame is its whole
// run's per frame.

#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/color_kernel_context.h"
#include "bench/raw_yuv_clip.h"
#include "document/engine/zarn.h"
#include "document/record_writer.h"
#include "document/video_port.h"
#include "io/codecs/save_picture.h"
#include "io/codecs/save_stream.h"
#include "io/read_stream.h"
#include "platform/message_sink.h"

using namespace ZarnTypes;

namespace {

using bench_support::CpuSeconds;
using bench_support::kClipFormat;
using bench_support::kClipFrameBytes;
using bench_support::kClipFrames;

const bench_support::TRawYuvClip& Fixture() {
  static const bench_support::TRawYuvClip clip("tovrin-record-bench-");
  return clip;
}

// An owner with the document's reader, ports and recording writer, no UI.
class TBenchOwner : public Zarn::IEngineOwner {
 public:
  TBenchOwner() {
    m_Ports.ResetAll();
    m_Config.nCtrlPeriod = 1;
    m_Config.nVideoOutPeriod = 0;
    m_Config.nVideoOutDelay = 0;
    m_Config.source[0] = Fixture().Source();
  }
  void GetSessionConfig(Zarn::TSessionConfig& config) override { config = m_Config; }
  Zarn::IChannelReader* ChannelReader(int channel) override { return channel == 0 ? &m_Adapter : nullptr; }
  void PostEngineUpdate() override {}
  void PostTimeTick() override {}
  void PostChannelSlider(int) override {}
  void PostSessionEnded() override {}
  void FrameShown(int channel, std::int32_t frameNumber) override {
    if (m_pWriter) m_pWriter->FrameShown(channel, frameNumber);
    m_nShown.fetch_add(1, std::memory_order_relaxed);
  }
  void PrepareRecorders() override {
    if (m_pWriter) m_pWriter->PrepareRecorders();
  }
  void CloseRecorders() override {
    if (m_pWriter && !m_pWriter->CloseRecorders()) m_bCloseFailed.store(true);
  }

  Zarn::TSessionConfig m_Config;
  VideoPortHub::CVideoPortHub m_Ports;
  ReadStream::CReadStream m_Reader{0};
  Zarn::CReadStreamChannel m_Adapter{&m_Reader};
  RecordWriter::CRecordWriter* m_pWriter = nullptr;
  std::atomic<std::int64_t> m_nShown{0};
  std::atomic<bool> m_bCloseFailed{false};
};

void PlayOneChannel(benchmark::State& state, bool record) {
  platform::TRecordingMessageSink sink;
  platform::TScopedMessageSink scope(&sink);
  TBenchOwner owner;
  Zarn::CZarn engine(&owner, &owner.m_Ports);
  SaveStream::CSaveStream recorder(0);
  recorder.SetOutputFileFormat(kClipFormat);
  recorder.m_bSingleFile = true;
  recorder.m_sOutputFolder = Fixture().Folder().string();
  recorder.m_sPrefix = "recorded";
  recorder.m_sExtension = ".yuv";
  RecordWriter::CRecordWriter writer(engine, owner.m_Ports, {&recorder, nullptr, nullptr, nullptr}, {});
  if (record) {
    owner.m_pWriter = &writer;
    engine.m_Channel[0].bRecordChannel.store(true);
    engine.m_bRecording.store(true);
  }
  const bool first[4] = {true, false, false, false};
  engine.SetPlayChannels(first);

  std::int64_t frames = 0, written = 0;
  double cpu = 0, wall = 0;
  std::int32_t session = 0;
  for (auto _ : state) {
    RecordWriter::TRecordStart start;
    start.bPrepare[0] = record;
    start.nSession = ++session;
    start.settings[0] = RecordWriter::SettingsOfRecorder(recorder);
    writer.SetSessionStart(start);
    const std::int64_t before = owner.m_nShown.load();
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    if (!engine.StartPlaying()) state.SkipWithError("no session");
    while (engine.IsRunning()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += CpuSeconds() - cpu0;
    frames += owner.m_nShown.load() - before;
    written += writer.FramesWritten(0);
    if (record) {
      std::error_code ec;
      std::filesystem::remove(recorder.m_sSingleFileName, ec);
    }
  }
  if (frames != static_cast<std::int64_t>(state.iterations()) * kClipFrames)
    state.SkipWithError("frames lost");
  if (record && (written != frames || owner.m_bCloseFailed.load() || !sink.Texts().empty()))
    state.SkipWithError("the recording lost frames");
  state.counters["fps"] = static_cast<double>(frames) / wall;
  state.counters["cpu_ms_per_frame"] = 1000.0 * cpu / static_cast<double>(frames);
  if (record) state.counters["bytes_per_frame"] = static_cast<double>(kClipFrameBytes);
}

void BM_EnginePlayOneChannel1080p(benchmark::State& state) { PlayOneChannel(state, false); }
BENCHMARK(BM_EnginePlayOneChannel1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_EnginePlayOneChannel1080pRecordingRawYuv(benchmark::State& state) { PlayOneChannel(state, true); }
BENCHMARK(BM_EnginePlayOneChannel1080pRecordingRawYuv)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The peer: ffmpeg reads the same clip, converts each frame to BGRA and back
// to 4:2:0 and writes the frames to a raw YUV file in the temporary folder.
void BM_PeerFfmpegRecordRawYuv1080p(benchmark::State& state) {
  const std::string out = (Fixture().Folder() / "peer.yuv").string();
  const std::string command = "ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt yuv420p -s 1920x1080 -i '" +
                              Fixture().Clip() + "' -vf format=bgra,format=yuv420p -f rawvideo '" + out +
                              "' >/dev/null 2>&1";
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += CpuSeconds(RUSAGE_CHILDREN) - cpu0;
    if (rc != 0) {
      state.SkipWithError("peer failed (is ffmpeg installed?)");
      return;
    }
  }
  std::error_code ec;
  std::filesystem::remove(out, ec);
  const double frames = static_cast<double>(state.iterations()) * kClipFrames;
  state.counters["fps"] = frames / wall;
  state.counters["cpu_ms_per_frame"] = 1000.0 * cpu / frames;
}
BENCHMARK(BM_PeerFfmpegRecordRawYuv1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---------------------------------------------------------------------------
// Picture files beside ffmpeg

constexpr int kWidth = bench_support::kClipWidth;
constexpr int kHeight = bench_support::kClipHeight;
// The processor both sides of an encoder comparison run on: the last one
// this process may use (-1 when it cannot tell).
int EncodeCore() {
  cpu_set_t allowed{};
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
  for (int core = CPU_SETSIZE - 1; core >= 0; --core)
    if (CPU_ISSET(core, &allowed)) return core;
  return -1;
}

// A bottom-up 32-bit 1080p picture of 1/f value noise (luma, smoother
// chroma) with a grain of +-2, different for every seed.
Dib::TDibPtr NaturalPicture(std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<float> luma(static_cast<std::size_t>(kWidth) * kHeight, 0.0f);
  std::vector<float> chroma(luma.size(), 0.0f);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int octave = 0; octave < 7; ++octave) {
    const int cell = 256 >> octave;
    const int gw = kWidth / cell + 2;
    const int gh = kHeight / cell + 2;
    std::vector<float> grid(static_cast<std::size_t>(gw) * gh);
    for (float& v : grid) v = unit(random);
    const float amplitude = 60.0f / static_cast<float>(1 << octave);
    for (int y = 0; y < kHeight; ++y) {
      const float fy = static_cast<float>(y) / cell;
      const int y0 = static_cast<int>(fy);
      const float ty = fy - y0;
      for (int x = 0; x < kWidth; ++x) {
        const float fx = static_cast<float>(x) / cell;
        const int x0 = static_cast<int>(fx);
        const float tx = fx - x0;
        const float a = grid[static_cast<std::size_t>(y0) * gw + x0];
        const float b = grid[static_cast<std::size_t>(y0) * gw + x0 + 1];
        const float c = grid[static_cast<std::size_t>(y0 + 1) * gw + x0];
        const float d = grid[static_cast<std::size_t>(y0 + 1) * gw + x0 + 1];
        const float v = (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
        luma[static_cast<std::size_t>(y) * kWidth + x] += v * amplitude;
        if (octave < 3) chroma[static_cast<std::size_t>(y) * kWidth + x] += v * amplitude * 0.5f;
      }
    }
  }
  std::uniform_int_distribution<int> grain(-2, 2);
  Dib::TDibPtr picture = Dib::CreateDibSectionEx(kWidth, kHeight, 32);
  const auto clamp = [](float v) {
    return static_cast<std::uint8_t>(std::lround(std::fmin(255.0f, std::fmax(0.0f, v))));
  };
  for (int y = 0; y < kHeight; ++y) {
    std::uint8_t* row = picture->RowFromTop(y);
    for (int x = 0; x < kWidth; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * kWidth + x;
      const float l = 128.0f + luma[i];
      const float u = chroma[i];
      row[4 * x + 0] = clamp(l + u + static_cast<float>(grain(random)));
      row[4 * x + 1] = clamp(l + static_cast<float>(grain(random)));
      row[4 * x + 2] = clamp(l - u + static_cast<float>(grain(random)));
      row[4 * x + 3] = 0;
    }
  }
  return picture;
}

constexpr int kDistinctPictures = 4;
constexpr int kNaturalClipFrames = 100;

// The natural pictures, as the recording writer gets them, as ffmpeg's
// raw input (blue, green, red, unused: bgr0, top row first), and as a
// 4:2:0 clip the engine plays.
class TNaturalFixture {
 public:
  TNaturalFixture() : m_folder(platform::MakeTempFolder("tovrin-record-natural-")) {
    for (std::uint32_t i = 0; i < kDistinctPictures; ++i) m_pictures.push_back(NaturalPicture(i + 1));
    m_bgra = (m_folder / "pictures.bgra").string();
    m_clip = (m_folder / "clip_1920x1080_420.yuv").string();
    std::FILE* bgra = std::fopen(m_bgra.c_str(), "wb");
    std::FILE* clip = std::fopen(m_clip.c_str(), "wb");
    if (!bgra || !clip) std::abort();
    std::vector<std::uint8_t> yuv(bench_support::kClipFrameBytes);
    for (int n = 0; n < kNaturalClipFrames; ++n) {
      const Dib::TDibSection& picture = *m_pictures[static_cast<std::size_t>(n % kDistinctPictures)];
      if (n < kDistinctPictures)
        for (int y = 0; y < kHeight; ++y)
          if (std::fwrite(picture.RowFromTop(y), 1, std::size_t{kWidth} * 4, bgra) != std::size_t{kWidth} * 4)
            std::abort();
      std::uint8_t* planeY = yuv.data();
      std::uint8_t* planeU = planeY + std::size_t{kWidth} * kHeight;
      std::uint8_t* planeV = planeU + std::size_t{kWidth} * kHeight / 4;
      // Bottom-up rows: a negative height turns them over.
      libyuv::ARGBToI420(picture.bits.data() + (kHeight - 1) * picture.Stride(),
                         -static_cast<int>(picture.Stride()), planeY, kWidth, planeU, kWidth / 2, planeV,
                         kWidth / 2, kWidth, kHeight);
      if (std::fwrite(yuv.data(), 1, yuv.size(), clip) != yuv.size()) std::abort();
    }
    if (std::fclose(bgra) != 0 || std::fclose(clip) != 0) std::abort();
  }
  ~TNaturalFixture() {
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
  }
  TNaturalFixture(const TNaturalFixture&) = delete;
  TNaturalFixture& operator=(const TNaturalFixture&) = delete;

  const Dib::TDibSection& Picture(int i) const { return *m_pictures[static_cast<std::size_t>(i)]; }
  const std::string& Bgra() const { return m_bgra; }
  const std::string& Clip() const { return m_clip; }
  const std::filesystem::path& Folder() const { return m_folder; }
  ZarnTypes::TMediaSource Source() const {
    ZarnTypes::TMediaSource source = Fixture().Source();
    source.sPath = m_clip;
    return source;
  }

 private:
  std::filesystem::path m_folder;
  std::vector<Dib::TDibPtr> m_pictures;
  std::string m_bgra;
  std::string m_clip;
};

const TNaturalFixture& Natural() {
  static const TNaturalFixture fixture;
  return fixture;
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs `command` in the shell: false when it failed.
bool RunPeer(const std::string& command, double& cpu, double& wall) {
  const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = std::system(command.c_str());
  wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  cpu += CpuSeconds(RUSAGE_CHILDREN) - cpu0;
  return rc == 0;
}

std::uintmax_t FolderBytes(const std::filesystem::path& folder) {
  std::uintmax_t bytes = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) bytes += entry.file_size(ec);
  return bytes;
}

bool HasTaskset() { return std::system("command -v taskset >/dev/null 2>&1") == 0; }

std::string Pinned(const std::string& cores) { return HasTaskset() ? "taskset -c " + cores + " " : ""; }

struct TEncodeCase {
  std::int32_t format;
  const char* extension;
  std::function<void(ZarnTypes::TEncoderSettings&)> settings;
  const char* peerArgs;  // ffmpeg's output options
};

// Our writer and ffmpeg, each writing every natural picture twice as files
// of the format, on the processor EncodeCore() names.
void EncodeBeside(benchmark::State& state, const TEncodeCase& c) {
  const TNaturalFixture& fixture = Natural();
  const std::filesystem::path ours = fixture.Folder() / "ours";
  const std::filesystem::path peer = fixture.Folder() / "peer";
  constexpr int kRounds = 4;
  const int frames = kRounds * kDistinctPictures;
  ZarnTypes::TEncoderSettings settings;
  if (c.settings) c.settings(settings);

  cpu_set_t before{};
  sched_getaffinity(0, sizeof before, &before);
  const int core = EncodeCore();
  cpu_set_t one{};
  CPU_ZERO(&one);
  if (core >= 0) CPU_SET(core, &one);
  const bool pinned = core >= 0 && sched_setaffinity(0, sizeof one, &one) == 0;

  SavePicture::CPictureEncoders encoders;
  double cpu = 0, wall = 0, peerCpu = 0, peerWall = 0;
  std::uintmax_t bytes = 0;
  std::int64_t written = 0;
  // ffmpeg writes `count` frames: numbered files, or one file it rewrites
  // for each frame (the same encode and write without filling the disk).
  const auto command = [&](int count, bool numbered) {
    const std::string output = numbered ? (peer / "%03d").string() : (peer / "last").string();
    return (pinned ? Pinned(std::to_string(core)) : std::string()) +
           "ffmpeg -v error -nostdin -y -threads 1 -f rawvideo -pix_fmt bgr0 -s 1920x1080 -stream_loop -1 -i "
           "'" +
           fixture.Bgra() + "' -frames:v " + std::to_string(count) + " " + c.peerArgs + " -f image2" +
           (numbered ? "" : " -update 1") + " '" + output + c.extension + "' >/dev/null 2>&1";
  };
  const auto freshFolder = [](const std::filesystem::path& folder) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  };
  // ffmpeg's start and set-up (a run of one frame) and its files' size (a
  // run as long as ours); its timed runs are long enough that the start is
  // under 5 % of each, so its cost of a frame is the whole run's, with
  // nothing subtracted (a difference of two runs can even come out
  // negative on a busy machine).
  double startCpu = 0, startWall = 0, probeCpu = 0, probeWall = 0;
  freshFolder(peer);
  bool peerRuns = RunPeer(command(1, false), startCpu, startWall);
  freshFolder(peer);
  peerRuns = peerRuns && RunPeer(command(frames, true), probeCpu, probeWall);
  if (!peerRuns) state.SkipWithError("the peer failed (is ffmpeg installed?)");
  const std::uintmax_t peerBytes = FolderBytes(peer);
  const double frameWall = std::max((probeWall - startWall) / (frames - 1), 1e-4);
  constexpr double kStartShare = 0.04;  // aimed below 5 %: the estimate is rough
  const int peerFrames = static_cast<int>(
      std::clamp(std::ceil(startWall * (1 - kStartShare) / kStartShare / frameWall), double(frames), 5000.0));
  for (auto _ : state) {  // none when the peer failed
    freshFolder(ours);
    freshFolder(peer);
    const double cpu0 = ThreadCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (int n = 0; n < frames; ++n) {
      const std::string path = (ours / std::to_string(n)).string() + c.extension;
      written += encoders.Save(path, c.format, fixture.Picture(n % kDistinctPictures), settings);
    }
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += ThreadCpuSeconds() - cpu0;
    bytes += FolderBytes(ours);
    if (!RunPeer(command(peerFrames, false), peerCpu, peerWall)) {
      state.SkipWithError("the peer failed (is ffmpeg installed?)");
      break;
    }
  }
  if (pinned) sched_setaffinity(0, sizeof before, &before);
  if (written != static_cast<std::int64_t>(state.iterations()) * frames)
    state.SkipWithError("a frame was not written");
  const double n = static_cast<double>(state.iterations()) * frames;
  const double peerN = static_cast<double>(state.iterations()) * peerFrames;
  state.counters["cpu_ms_per_frame"] = 1000.0 * cpu / n;
  state.counters["ffmpeg_cpu_ms_per_frame"] = 1000.0 * peerCpu / peerN;
  state.counters["vs_ffmpeg_cpu"] = (cpu / n) / (peerCpu / peerN);
  state.counters["fps"] = n / wall;
  state.counters["ffmpeg_fps"] = peerN / peerWall;
  state.counters["vs_ffmpeg_fps"] = (n / wall) / (peerN / peerWall);
  state.counters["ffmpeg_frames"] = peerFrames;
  // The start's share of ffmpeg's timed runs (kept under 5 %).
  state.counters["ffmpeg_start_share"] = startWall / (peerWall / static_cast<double>(state.iterations()));
  state.counters["bytes_per_frame"] = static_cast<double>(bytes) / n;
  state.counters["ffmpeg_bytes_per_frame"] = static_cast<double>(peerBytes) / frames;
}

void BM_EncodePng9(benchmark::State& state) {
  EncodeBeside(state, {FF_PNG, ".png", [](TEncoderSettings& s) { s.png.nCompressionLevel = 9; },
                       "-c:v png -pix_fmt rgb24 -compression_level 9 -pred none"});
}
BENCHMARK(BM_EncodePng9)->Name("encode/png/level:9")->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_EncodePng1(benchmark::State& state) {
  EncodeBeside(state, {FF_PNG, ".png", [](TEncoderSettings& s) { s.png.nCompressionLevel = 1; },
                       "-c:v png -pix_fmt rgb24 -compression_level 1 -pred up"});
}
BENCHMARK(BM_EncodePng1)->Name("encode/png/level:1")->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_EncodeJpeg(benchmark::State& state) {
  // libjpeg quality 80 against the MJPEG encoder at its finest quantizer
  // (-q:v 2), whose files come nearest in size.
  EncodeBeside(state, {FF_JPEG, ".jpg", nullptr, "-c:v mjpeg -pix_fmt yuvj420p -q:v 2"});
}
BENCHMARK(BM_EncodeJpeg)->Name("encode/jpeg/quality:80")->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_EncodeGif(benchmark::State& state) {
  // Every file a whole picture: ffmpeg's GIF encoder otherwise writes only
  // what changed since the frame before, over a transparent rest.
  EncodeBeside(state,
               {FF_GIF, ".gif", nullptr,
                "-filter_complex "
                "'split[a][b];[a]palettegen=stats_mode=single:max_colors=256[p];[b][p]paletteuse=new=1:"
                "dither=none' -gifflags -offsetting-transdiff"});
}
BENCHMARK(BM_EncodeGif)->Name("encode/gif/256")->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_EncodeTiff(benchmark::State& state) {
  EncodeBeside(state, {FF_TIFF, ".tif", nullptr, "-c:v tiff -pix_fmt rgb24 -compression_algo lzw"});
}
BENCHMARK(BM_EncodeTiff)->Name("encode/tiff/lzw")->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_EncodeJpeg2000(benchmark::State& state) {
  EncodeBeside(state, {FF_JP2, ".jp2", nullptr, "-c:v libopenjpeg -pix_fmt rgb24"});
}
BENCHMARK(BM_EncodeJpeg2000)->Name("encode/jpeg2000")->Unit(benchmark::kMillisecond)->Iterations(1);

// One 1080p channel played at 25 frames per second while it is recorded:
// separate PNG files through `threads` writers, or one MNG file.
void PlayRecording(benchmark::State& state, std::int32_t format, bool singleFile, int threads,
                   const std::string& peerArgs, const std::string& peerOutput) {
  platform::TRecordingMessageSink sink;
  platform::TScopedMessageSink scope(&sink);
  const TNaturalFixture& fixture = Natural();
  TBenchOwner owner;
  owner.m_Config.source[0] = fixture.Source();
  owner.m_Config.nVideoOutPeriod = 40;
  Zarn::CZarn engine(&owner, &owner.m_Ports);
  const std::filesystem::path out = fixture.Folder() / "recorded";
  SaveStream::CSaveStream recorder(0);
  recorder.SetOutputFileFormat(format);
  recorder.m_bSingleFile = singleFile;
  recorder.m_sOutputFolder = out.string();
  recorder.m_sPrefix = "recorded";
  recorder.m_sExtension = format == FF_PNG ? ".png" : ".mng";
  RecordWriter::TPoolConfig pool;
  pool.nThreads = std::max(threads, 1);
  RecordWriter::CRecordWriter writer(engine, owner.m_Ports, {&recorder, nullptr, nullptr, nullptr}, pool);
  owner.m_pWriter = &writer;
  engine.m_Channel[0].bRecordChannel.store(true);
  engine.m_bRecording.store(true);
  const bool first[4] = {true, false, false, false};
  engine.SetPlayChannels(first);

  std::int64_t frames = 0;
  double cpu = 0, wall = 0, peerCpu = 0, peerWall = 0;
  std::int32_t session = 0;
  const std::string cores = "0-" + std::to_string(std::max(1u, std::thread::hardware_concurrency()) - 1);
  const std::string command =
      Pinned(cores) + "ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt yuv420p -s 1920x1080 -i '" +
      fixture.Clip() + "' " + peerArgs + " '" + (out / peerOutput).string() + "' >/dev/null 2>&1";
  for (auto _ : state) {
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    RecordWriter::TRecordStart start;
    start.bPrepare[0] = true;
    start.nSession = ++session;
    start.settings[0] = RecordWriter::SettingsOfRecorder(recorder);
    writer.SetSessionStart(start);
    const std::int64_t before = owner.m_nShown.load();
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    if (!engine.StartPlaying()) state.SkipWithError("no session");
    while (engine.IsRunning()) std::this_thread::sleep_for(std::chrono::microseconds(500));
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += CpuSeconds() - cpu0;
    frames += owner.m_nShown.load() - before;
    if (!singleFile && writer.FramesWritten(0) != kNaturalClipFrames) state.SkipWithError("frames lost");
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    if (!RunPeer(command, peerCpu, peerWall)) {
      state.SkipWithError("the peer failed (is ffmpeg installed?)");
      break;
    }
  }
  std::filesystem::remove_all(out);
  if (owner.m_bCloseFailed.load() || !sink.Texts().empty()) {
    for (const std::string& text : sink.Texts()) std::fprintf(stderr, "%s\n", text.c_str());
    state.SkipWithError("the recording failed");
  }
  const double n = static_cast<double>(frames);
  const double peerFrames = static_cast<double>(state.iterations()) * kNaturalClipFrames;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["fps"] = n / wall;
  state.counters["ffmpeg_fps"] = peerFrames / peerWall;
  state.counters["vs_ffmpeg_fps"] = (n / wall) / (peerFrames / peerWall);
  state.counters["cpu_ms_per_frame"] = 1000.0 * cpu / n;
  state.counters["ffmpeg_cpu_ms_per_frame"] = 1000.0 * peerCpu / peerFrames;
  state.counters["vs_ffmpeg_cpu"] = (cpu / n) / (peerCpu / peerFrames);
  state.counters["pacing_waits"] = static_cast<double>(writer.PoolWaits());
  state.counters["frames_in_flight_max"] = writer.MaxFramesInFlight();
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_PlayRecordingPng(benchmark::State& state) {
  PlayRecording(state, FF_PNG, false, static_cast<int>(state.range(0)),
                "-c:v png -pix_fmt rgb24 -compression_level 9 -pred none -f image2", "%05d.png");
}
BENCHMARK(BM_PlayRecordingPng)
    ->Name("play/png/level:9/threads")
    ->Arg(2)
    ->Arg(4)
    ->Arg(6)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The recorder's single-file MNG writer: a recorder opened on a 1080p
// 32-bit channel takes every natural picture through its frame pipeline
// (blocking, as for a file source) and its writer thread writes one MNG
// file; the process's CPU per frame and frames per second, beside ffmpeg
// writing the same frames as one APNG file at level 9 without row filters.
struct TMngEngine {
  SaveStream::CSaveStream* recorder = nullptr;
  std::atomic<bool> stop{false};
  std::atomic<bool> finish{false};
  std::atomic<bool> pause{false};
  static bool Callback(void* context, TMediaNotify code, const TMediaSender* sender,
                       ZarnTypes::TMediaNotice data) {
    auto* engine = static_cast<TMngEngine*>(context);
    if (code == MEDIA_NOTIFY_JOB_COUNT) return true;
    if (code == MEDIA_NOTIFY_THREAD_STARTED) return data != nullptr;
    if (code == MEDIA_NOTIFY_RECORD_FRAME && engine->recorder)
      return engine->recorder->PullFrame(sender, data.Get<TDataFrame>());
    return false;
  }
};

void BM_RecordMng(benchmark::State& state) {
  platform::TRecordingMessageSink sink;
  platform::TScopedMessageSink scope(&sink);
  const TNaturalFixture& fixture = Natural();
  constexpr int kFrames = 24;
  const std::filesystem::path out = fixture.Folder() / "mng";
  double cpu = 0, wall = 0, peerCpu = 0, peerWall = 0, oneCpu = 0, oneWall = 0;
  std::uintmax_t bytes = 0;
  const std::string cores = "0-" + std::to_string(std::max(1u, std::thread::hardware_concurrency()) - 1);
  const auto command = [&](int count) {
    return Pinned(cores) +
           "ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt bgr0 -s 1920x1080 -stream_loop " +
           std::to_string(kFrames / kDistinctPictures) + " -i '" + fixture.Bgra() + "' -frames:v " +
           std::to_string(count) + " -c:v apng -pix_fmt rgb24 -compression_level 9 -pred none -f apng '" +
           (out / "peer.apng").string() + "' >/dev/null 2>&1";
  };
  for (auto _ : state) {
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    TMngEngine engine;
    SaveStream::CSaveStream recorder(0);
    recorder.m_bSingleFile = true;
    recorder.SetOutputFileFormat(FF_MNG);
    recorder.m_sSingleFileName = (out / "take.mng").string();
    recorder.m_Session = SaveStream::MakeSession(0, &engine, &engine.stop, &engine.finish, &engine.pause,
                                                 &TMngEngine::Callback, kWidth, kHeight, PF_RGB32);
    recorder.HandOverSessionSettings(false);
    engine.recorder = &recorder;
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    bool ok = recorder.Open();
    for (int n = 0; ok && n < kFrames; ++n) {
      const Dib::TDibSection& picture = fixture.Picture(n % kDistinctPictures);
      TMediaFrameNotice notice;
      notice.ePixelFormat = PF_RGB32;
      notice.nWidth = kWidth;
      notice.nHeight = kHeight;
      notice.pRgbData = picture.bits.data();
      notice.nRgbSize = static_cast<std::int32_t>(picture.bits.size());
      notice.nFrameNumber = n + 1;
      ok = recorder.PushFrame(Zarn::PROC_CHANNEL_FIRST, &notice);
    }
    engine.finish.store(true);
    ok = recorder.Close() && ok;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += CpuSeconds() - cpu0;
    bytes += std::filesystem::file_size(out / "take.mng");
    if (!ok) {
      state.SkipWithError("the recorder failed");
      break;
    }
    if (!RunPeer(command(1), oneCpu, oneWall) || !RunPeer(command(kFrames), peerCpu, peerWall)) {
      state.SkipWithError("the peer failed (is ffmpeg installed?)");
      break;
    }
  }
  std::filesystem::remove_all(out);
  for (const std::string& text : sink.Texts()) std::fprintf(stderr, "%s\n", text.c_str());
  const double n = static_cast<double>(state.iterations()) * kFrames;
  const double peerN = static_cast<double>(state.iterations()) * (kFrames - 1);
  peerCpu -= oneCpu;
  peerWall -= oneWall;
  state.counters["cpu_ms_per_frame"] = 1000.0 * cpu / n;
  state.counters["ffmpeg_cpu_ms_per_frame"] = 1000.0 * peerCpu / peerN;
  state.counters["vs_ffmpeg_cpu"] = (cpu / n) / (peerCpu / peerN);
  state.counters["fps"] = n / wall;
  state.counters["ffmpeg_fps"] = peerN / peerWall;
  state.counters["vs_ffmpeg_fps"] = (n / wall) / (peerN / peerWall);
  state.counters["bytes_per_frame"] = static_cast<double>(bytes) / n;
}
BENCHMARK(BM_RecordMng)->Name("record/mng")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  bench_support::AddColorKernelContext();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
