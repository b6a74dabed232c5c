// Colour conversion of one 1920x1080 frame per iteration, on one thread,
// beside libyuv doing the same job in the same run.
//
// Every iteration runs both converters on the same input, in alternating
// order, each into its own output, and times each separately, so that both
// see the same machine load and cache state. The reported time is ours;
// the counters give ms per frame for both (means over the iterations) and
// vs_libyuv, the median over the iterations of ours / libyuv's. The peers: I420ToARGB for planar 4:2:0 input,
// YUY2ToARGB for packed input, ARGBToI420 for RGB to 4:2:0, each writing
// (or reading) its RGB rows bottom-up as the project's frames hold them;
// the like-for-like rows take the peer of the same planes, matrix and range
// (I444ToARGBMatrix, I422ToARGBMatrix, I420ToARGBMatrix with the BT.601,
// JPEG, BT.709 or full-range BT.709 constants) and carry their goal.
// The label names the vector unit of each side: ours the kernel family in
// use ("measured fastest": the family the converters chose by timing each
// on a row group at their first use; "chosen": the family the kernel
// argument forced; for RGB to YCbCr also the form of the family's kernels,
// "pixel lanes" or "permutes", where it has two), libyuv the widest rows its
// build has for the processor
// (the libyuv of Debian 12 has AVX2 rows for these conversions and none for
// AVX-512). The processor's name heads the run (its context) and the table
// printed after the run: every figure beside libyuv's with the ratio (the
// median of the iterations' own ratios), the goal where the row has one and
// both sides' kernels, then the time of each family on each conversion's
// row group as the choice measured it.
//
// "in cache": the same frames every iteration (input and output together
// fit the last-level cache). "from memory": each iteration takes the next
// of eight frame sets (about 90 MB per side), so input and output come from
// and go to memory as a playing engine's do. "band_in_core_cache": a 1920x32
// band converted again and again, which stays in the core's own cache: the
// kernels' arithmetic alone beside libyuv's.
//
//   tools/tovrin.sh bench color

#include <benchmark/benchmark.h>

#include <libyuv.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/color_kernel_context.h"
#include "bench/run_beside.h"
#include "media/color_conversion.h"
#include "media/color_kernels.h"
#include "media/file_types.h"

namespace {

using namespace ZarnTypes;
using ImageColorConversion::detail::TColorKernel;
using TConversion = ImageColorConversion::detail::TColorConversion;

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;

// A deterministic picture with gradients and noise.
void FillPattern(std::uint8_t* p, std::size_t n, std::uint32_t seed) {
  std::uint32_t s = seed;
  for (std::size_t i = 0; i < n; ++i) {
    s = s * 1664525u + 1013904223u;
    p[i] = static_cast<std::uint8_t>((i * 7 / 5) + (s >> 27));
  }
}

using TKernelArgument = bench_support::TColorKernelArgument;
using ImageColorConversion::detail::TKernelChoice;

// Kernel arguments: -1 the run's choice (measured, or TOVRIN_COLOR_KERNEL), 0 scalar, 1 AVX2,
// 2 AVX-512, 3 AVX-512 VBMI.
void KernelArgs(benchmark::internal::Benchmark* b, const std::vector<std::int64_t>& prefix) {
  for (std::int64_t kernel : {-1, 0, 1, 2, 3}) {
    std::vector<std::int64_t> args = prefix;
    args.push_back(kernel);
    b->Args(args);
  }
}

// The widest rows of libyuv for this processor (the libyuv of Debian 12
// has no AVX-512 rows for these conversions).
const char* LibyuvUnit() {
  if (libyuv::TestCpuFlag(libyuv::kCpuHasAVX2) != 0) return "AVX2";
  if (libyuv::TestCpuFlag(libyuv::kCpuHasSSSE3) != 0) return "SSSE3";
  return "C";
}

// The processor's name as the system gives it.
std::string ProcessorName() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) {
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        return line.substr(line.find_first_not_of(" \t", colon + 1));
      }
    }
  }
  return "unknown processor";
}

// Our side of a figure: the family, and whether it is the one measured
// fastest here.
std::string OurKernel(TConversion conversion, TKernelChoice choice) {
  namespace detail = ImageColorConversion::detail;
  const TColorKernel kernel = detail::ColorKernelFor(conversion, choice);
  std::string form;
  // RGB to YCbCr: which form of the family's kernels converts (the one
  // faster here).
  if (conversion == TConversion::RgbToYuv && detail::ForwardKernelFormCount(kernel) > 1) {
    for (std::int32_t i = 0; i < detail::ForwardKernelFormCount(kernel); ++i) {
      if (detail::ForwardKernelForm(kernel, i).rows == detail::ForwardKernelsOf(kernel).rows) {
        form = i == 0 ? " pixel lanes" : " permutes";
      }
    }
  }
  return std::string(ImageColorConversion::detail::ColorKernelName(kernel)) + form +
         (detail::ResolvedColorKernelChoice(choice).IsFamily() ? " (chosen)" : " (measured fastest)");
}

// Every figure of the run, for the table printed after the run.
struct TFigure {
  std::string name;
  double ours = 0;
  double peer = 0;
  double ratio = 0;  // the median of the iterations' own ratios (vs_libyuv)
  double goal = 0;   // 0: none
  std::string kernels;
};
std::vector<TFigure>& Figures() {
  static std::vector<TFigure> figures;
  return figures;
}

void RunBeside(benchmark::State& state, const std::string& ourKernel, const std::function<bool()>& ours,
               const std::function<void()>& peer) {
  bench_support::RunBeside(state, ours, peer, "libyuv", "conversion refused");
  state.SetLabel("ours " + ourKernel + ", libyuv " + LibyuvUnit());
}

void RunBeside(benchmark::State& state, TKernelChoice choice, TConversion conversion,
               const std::function<bool()>& ours, const std::function<void()>& peer) {
  RunBeside(state, OurKernel(conversion, choice), ours, peer);
}

struct TI420 {
  std::vector<std::uint8_t> y = std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight);
  std::vector<std::uint8_t> u = std::vector<std::uint8_t>(std::size_t{kWidth / 2} * (kHeight / 2));
  std::vector<std::uint8_t> v = std::vector<std::uint8_t>(std::size_t{kWidth / 2} * (kHeight / 2));
  TI420() {
    FillPattern(y.data(), y.size(), 1);
    FillPattern(u.data(), u.size(), 2);
    FillPattern(v.data(), v.size(), 3);
  }
};

// Bottom-up, as the project writes: a negative height starts at the last row.
void LibyuvI420ToArgb(const TI420& in, std::vector<std::uint8_t>& out) {
  libyuv::I420ToARGB(in.y.data(), kWidth, in.u.data(), kWidth / 2, in.v.data(), kWidth / 2, out.data(),
                     kWidth * 4, kWidth, -kHeight);
}

// The decoder path: CImageColorConversion into a bottom-up 32-bit bitmap.
void BM_DecoderPathRgb32(benchmark::State& state) {
  const TKernelArgument kernel(state.range(0));
  if (!kernel.Ok()) {
    state.SkipWithError("kernel family not supported here");
    return;
  }
  TI420 in;
  std::vector<std::uint8_t> out(std::size_t{kWidth} * kHeight * 4);
  std::vector<std::uint8_t> peerOut(out.size());
  ImageColorConversion::CImageColorConversion converter;
  RunBeside(
      state, kernel.Choice(), TConversion::YuvToRgb,
      [&] {
        converter.ConvertYuv420ToRgb32Flip(in.y.data(), in.u.data(), in.v.data(), out.data(), kWidth, kHeight,
                                           kWidth * 4, kernel.Choice());
        return true;
      },
      [&] { LibyuvI420ToArgb(in, peerOut); });
}
BENCHMARK(BM_DecoderPathRgb32)
    ->Name("color/CImageColorConversion_Yuv420ToRgb32Flip/1920x1080")
    ->ArgName("kernel")
    ->Apply([](benchmark::internal::Benchmark* b) { KernelArgs(b, {}); })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// An allocated YUV frame of the pixel format (1920x1080 unless told),
// filled.
struct TYuv {
  TYuvFrameBuffer f;
  TYuv(TPixelFormat pf, std::int32_t widthAlignment, std::int32_t height = kHeight) {
    f.ePixelFormat = pf;
    f.nWidth = kWidth;
    f.nHeight = height;
    f.nWidthAlignment = widthAlignment;
    f.nHeightAlignment = 2;
    if (AllocYuvFrame(&f)) FillPattern(f.pBuffer, static_cast<std::size_t>(f.nTotalSize), 4);
  }
  ~TYuv() { FreeYuvFrame(&f); }
};

// An allocated bottom-up RGB frame (1920x1080 unless told), filled.
struct TRgb {
  TFrameBuffer f;
  explicit TRgb(TPixelFormat pf, std::int32_t height = kHeight) {
    f.ePixelFormat = pf;
    f.nWidth = kWidth;
    f.nHeight = height;
    f.nRowAlignment = 4;
    f.nHeightAlignment = 1;
    if (AllocFrameBuffer(&f)) FillPattern(f.pBuffer, static_cast<std::size_t>(f.nSize), 5);
  }
  ~TRgb() { FreeFrameBuffer(&f); }
};

TPixelFormat Layout(std::int64_t layout, std::int64_t range) {
  return static_cast<TPixelFormat>(ComposeYuvFileFormat(YUV_STD_BT601, static_cast<std::int32_t>(layout),
                                                        static_cast<std::int32_t>(range)) -
                                   2);
}

// The whole-frame converter from a 4:2:0 layout. Arguments: layout, range,
// output pixel format, kernel family. 4:2:0 cosited with the even pixel,
// 0-255, is the raw YUV clip the engine's replay step shows.
void BM_YuvToRgb(benchmark::State& state) {
  const TKernelArgument kernel(state.range(3));
  if (!kernel.Ok()) {
    state.SkipWithError("kernel family not supported here");
    return;
  }
  TYuv yuv(Layout(state.range(0), state.range(1)), 2);
  TRgb rgb(static_cast<TPixelFormat>(state.range(2)));
  if (yuv.f.pBuffer == nullptr || rgb.f.pBuffer == nullptr) {
    state.SkipWithError("allocation failed");
    return;
  }
  TI420 in;
  std::vector<std::uint8_t> peerOut(std::size_t{kWidth} * kHeight * 4);
  RunBeside(
      state, kernel.Choice(), TConversion::YuvToRgb,
      [&] { return ConvertYuvToRgb(yuv.f, rgb.f, kernel.Choice()); }, [&] { LibyuvI420ToArgb(in, peerOut); });
}
BENCHMARK(BM_YuvToRgb)
    ->Name("color/ConvertYuvToRgb/1920x1080")
    ->ArgNames({"layout", "range", "pf", "kernel"})
    ->Apply([](benchmark::internal::Benchmark* b) {
      KernelArgs(b, {YUV_LAYOUT_420_CENTRED, YUV_RANGE_16_235_240, PF_RGB32});
      b->Args({YUV_LAYOUT_420_CENTRED, YUV_RANGE_0_255, PF_RGB32, -1});
      b->Args({YUV_LAYOUT_420_CENTRED, YUV_RANGE_16_235_240, PF_RGB24, -1});
      b->Args({YUV_LAYOUT_420_COSITED_EVEN, YUV_RANGE_16_235_240, PF_RGB32, -1});
      b->Args({YUV_LAYOUT_420_COSITED_EVEN, YUV_RANGE_0_255, PF_RGB32, -1});
      b->Args({YUV_LAYOUT_444, YUV_RANGE_16_235_240, PF_RGB32, -1});
    })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The whole-frame converter from a 4:2:0 layout into 32-bit RGB with every
// frame from memory: eight frame sets per side, taken in turn. Arguments:
// layout, range, kernel family. 4:2:0 cosited with the even pixel, 0-255, is
// the raw YUV clip the engine's replay step shows.
void BM_YuvToRgbFromMemory(benchmark::State& state) {
  const TKernelArgument kernel(state.range(2));
  if (!kernel.Ok()) {
    state.SkipWithError("kernel family not supported here");
    return;
  }
  constexpr std::size_t kSets = 8;
  std::vector<std::unique_ptr<TYuv>> yuv;
  std::vector<std::unique_ptr<TRgb>> rgb;
  std::vector<std::unique_ptr<TI420>> in;
  std::vector<std::vector<std::uint8_t>> peerOut;
  for (std::size_t i = 0; i < kSets; ++i) {
    yuv.push_back(std::make_unique<TYuv>(Layout(state.range(0), state.range(1)), 2));
    rgb.push_back(std::make_unique<TRgb>(PF_RGB32));
    in.push_back(std::make_unique<TI420>());
    peerOut.emplace_back(std::size_t{kWidth} * kHeight * 4, std::uint8_t{1});
    if (yuv.back()->f.pBuffer == nullptr || rgb.back()->f.pBuffer == nullptr) {
      state.SkipWithError("allocation failed");
      return;
    }
  }
  std::size_t ours = 0;
  std::size_t peer = kSets / 2;
  RunBeside(
      state, kernel.Choice(), TConversion::YuvToRgb,
      [&] {
        const std::size_t i = ours++ % kSets;
        return ConvertYuvToRgb(yuv[i]->f, rgb[i]->f, kernel.Choice());
      },
      [&] {
        const std::size_t i = peer++ % kSets;
        LibyuvI420ToArgb(*in[i], peerOut[i]);
      });
}
BENCHMARK(BM_YuvToRgbFromMemory)
    ->Name("color/ConvertYuvToRgb_from_memory/1920x1080")
    ->ArgNames({"layout", "range", "kernel"})
    ->Apply([](benchmark::internal::Benchmark* b) {
      KernelArgs(b, {YUV_LAYOUT_420_CENTRED, YUV_RANGE_16_235_240});
      b->Args({YUV_LAYOUT_420_CENTRED, YUV_RANGE_0_255, -1});
      b->Args({YUV_LAYOUT_420_COSITED_EVEN, YUV_RANGE_0_255, -1});
    })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The whole-frame converter into 32-bit RGB beside libyuv's converter of
// the same planes, matrix and range: I444ToARGBMatrix, I422ToARGBMatrix or
// I420ToARGBMatrix with the BT.601 (kYuvI601Constants, kYuvJPEGConstants
// for 0-255) or BT.709 (kYuvH709Constants, kYuvF709Constants) constants,
// both reading the same frame's planes. In cache (the same frames every
// iteration) or from memory (eight frame sets per side, taken in turn).
// Arguments: layout, range, standard, from memory (0 or 1). The counter
// "goal" is the ratio ours / libyuv this row is to reach.
const libyuv::YuvConstants* LibyuvMatrix(std::int64_t standard, std::int64_t range) {
  const bool full = range == YUV_RANGE_0_255;
  if (standard == YUV_STD_BT709) return full ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants;
  return full ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
}

// The peer of a layout on a frame's planes, bottom-up into `out`.
void LibyuvPlanarToArgb(const TYuvFrameBuffer& f, std::int64_t layout, const libyuv::YuvConstants* matrix,
                        std::uint8_t* out) {
  const std::int32_t chromaStride = layout == YUV_LAYOUT_444 ? f.nAlignedWidth : f.nAlignedWidth / 2;
  const auto convert = layout == YUV_LAYOUT_444           ? libyuv::I444ToARGBMatrix
                       : layout <= YUV_LAYOUT_422_CENTRED ? libyuv::I422ToARGBMatrix
                                                          : libyuv::I420ToARGBMatrix;
  convert(f.pBuffer, f.nAlignedWidth, f.pCb, chromaStride, f.pCr, chromaStride, out, kWidth * 4, matrix,
          kWidth, -kHeight);
}

void BM_YuvToRgbLikeForLike(benchmark::State& state) {
  const std::int64_t layout = state.range(0);
  const std::int64_t range = state.range(1);
  const std::int64_t standard = state.range(2);
  const std::size_t sets = state.range(3) != 0 ? 8 : 1;
  const TPixelFormat format = static_cast<TPixelFormat>(
      ComposeYuvFileFormat(static_cast<std::int32_t>(standard), static_cast<std::int32_t>(layout),
                           static_cast<std::int32_t>(range)) -
      2);
  std::vector<std::unique_ptr<TYuv>> yuv;
  std::vector<std::unique_ptr<TRgb>> rgb;
  std::vector<std::vector<std::uint8_t>> peerOut;
  for (std::size_t i = 0; i < sets; ++i) {
    yuv.push_back(std::make_unique<TYuv>(format, 2));
    rgb.push_back(std::make_unique<TRgb>(PF_RGB32));
    peerOut.emplace_back(std::size_t{kWidth} * kHeight * 4, std::uint8_t{1});
    if (yuv.back()->f.pBuffer == nullptr || rgb.back()->f.pBuffer == nullptr) {
      state.SkipWithError("allocation failed");
      return;
    }
  }
  const libyuv::YuvConstants* matrix = LibyuvMatrix(standard, range);
  std::size_t ours = 0;
  std::size_t peer = sets / 2;
  RunBeside(
      state, TKernelChoice{}, TConversion::YuvToRgb,
      [&] {
        const std::size_t i = ours++ % sets;
        return ConvertYuvToRgb(yuv[i]->f, rgb[i]->f);
      },
      [&] {
        const std::size_t i = peer++ % sets;
        LibyuvPlanarToArgb(yuv[i]->f, layout, matrix, peerOut[i].data());
      });
  // 4:2:0 is to be no slower than libyuv; the others within a tenth.
  state.counters["goal"] = layout >= YUV_LAYOUT_420_COSITED_EVEN ? 1.0 : 1.1;
}
BENCHMARK(BM_YuvToRgbLikeForLike)
    ->Name("color/ConvertYuvToRgb_like_for_like/1920x1080")
    ->ArgNames({"layout", "range", "std", "from_memory"})
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (std::int64_t memory : {0, 1}) {
        b->Args({YUV_LAYOUT_444, YUV_RANGE_16_235_240, YUV_STD_BT601, memory});
        b->Args({YUV_LAYOUT_444, YUV_RANGE_0_255, YUV_STD_BT601, memory});
        b->Args({YUV_LAYOUT_444, YUV_RANGE_16_235_240, YUV_STD_BT709, memory});
        b->Args({YUV_LAYOUT_444, YUV_RANGE_0_255, YUV_STD_BT709, memory});
        b->Args({YUV_LAYOUT_422_COSITED_EVEN, YUV_RANGE_16_235_240, YUV_STD_BT601, memory});
        b->Args({YUV_LAYOUT_422_COSITED_EVEN, YUV_RANGE_0_255, YUV_STD_BT601, memory});
        b->Args({YUV_LAYOUT_422_COSITED_EVEN, YUV_RANGE_16_235_240, YUV_STD_BT709, memory});
        b->Args({YUV_LAYOUT_422_CENTRED, YUV_RANGE_16_235_240, YUV_STD_BT601, memory});
        b->Args({YUV_LAYOUT_422_CENTRED, YUV_RANGE_0_255, YUV_STD_BT601, memory});
        b->Args({YUV_LAYOUT_420_COSITED_EVEN, YUV_RANGE_16_235_240, YUV_STD_BT601, memory});
        b->Args({YUV_LAYOUT_420_COSITED_EVEN, YUV_RANGE_0_255, YUV_STD_BT601, memory});
      }
    })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Packed YUY2 to 32-bit RGB, beside libyuv's YUY2ToARGB, in cache. Argument:
// kernel family.
void BM_Yuy2ToRgb32(benchmark::State& state) {
  const TKernelArgument kernel(state.range(0));
  if (!kernel.Ok()) {
    state.SkipWithError("kernel family not supported here");
    return;
  }
  TYuv yuv(PF_YUY2, 4);
  TRgb rgb(PF_RGB32);
  if (yuv.f.pBuffer == nullptr || rgb.f.pBuffer == nullptr) {
    state.SkipWithError("allocation failed");
    return;
  }
  std::vector<std::uint8_t> peerOut(std::size_t{kWidth} * kHeight * 4);
  RunBeside(
      state, kernel.Choice(), TConversion::Yuy2ToRgb,
      [&] { return ConvertYuvToRgb(yuv.f, rgb.f, kernel.Choice()); },
      [&] { libyuv::YUY2ToARGB(yuv.f.pBuffer, kWidth * 2, peerOut.data(), kWidth * 4, kWidth, -kHeight); });
}
BENCHMARK(BM_Yuy2ToRgb32)
    ->Name("color/ConvertYuvToRgb_YUY2/1920x1080")
    ->ArgName("kernel")
    ->Apply([](benchmark::internal::Benchmark* b) { KernelArgs(b, {}); })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same with every frame from memory, as a capture device's frames come
// to the engine: eight frame sets per side, taken in turn. Argument: kernel
// family.
void BM_Yuy2ToRgb32FromMemory(benchmark::State& state) {
  const TKernelArgument kernel(state.range(0));
  if (!kernel.Ok()) {
    state.SkipWithError("kernel family not supported here");
    return;
  }
  constexpr std::size_t kSets = 8;
  std::vector<std::unique_ptr<TYuv>> yuv;
  std::vector<std::unique_ptr<TRgb>> rgb;
  std::vector<std::vector<std::uint8_t>> peerOut;
  for (std::size_t i = 0; i < kSets; ++i) {
    yuv.push_back(std::make_unique<TYuv>(PF_YUY2, 4));
    rgb.push_back(std::make_unique<TRgb>(PF_RGB32));
    peerOut.emplace_back(std::size_t{kWidth} * kHeight * 4, std::uint8_t{1});
    if (yuv.back()->f.pBuffer == nullptr || rgb.back()->f.pBuffer == nullptr) {
      state.SkipWithError("allocation failed");
      return;
    }
  }
  std::size_t ours = 0;
  std::size_t peer = kSets / 2;
  RunBeside(
      state, kernel.Choice(), TConversion::Yuy2ToRgb,
      [&] {
        const std::size_t i = ours++ % kSets;
        return ConvertYuvToRgb(yuv[i]->f, rgb[i]->f, kernel.Choice());
      },
      [&] {
        const std::size_t i = peer++ % kSets;
        libyuv::YUY2ToARGB(yuv[i]->f.pBuffer, kWidth * 2, peerOut[i].data(), kWidth * 4, kWidth, -kHeight);
      });
}
BENCHMARK(BM_Yuy2ToRgb32FromMemory)
    ->Name("color/ConvertYuvToRgb_YUY2_from_memory/1920x1080")
    ->ArgName("kernel")
    ->Arg(-1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// RGB to a YUV layout (saving and recording), beside libyuv's ARGBToI420
// (the 4:2:0 peer for every layout). Arguments: layout, RGB pixel format,
// kernel family (-1 best, 0 the tables alone).
void BM_RgbToYuv(benchmark::State& state) {
  const TKernelArgument kernel(state.range(2));
  if (!kernel.Ok()) {
    state.SkipWithError("kernel family not supported here");
    return;
  }
  TYuv yuv(Layout(state.range(0), YUV_RANGE_16_235_240), 2);
  TRgb rgb(static_cast<TPixelFormat>(state.range(1)));
  if (yuv.f.pBuffer == nullptr || rgb.f.pBuffer == nullptr) {
    state.SkipWithError("allocation failed");
    return;
  }
  TRgb argb(PF_RGB32);
  std::vector<std::uint8_t> peerY(std::size_t{kWidth} * kHeight);
  std::vector<std::uint8_t> peerU(peerY.size() / 4);
  std::vector<std::uint8_t> peerV(peerY.size() / 4);
  RunBeside(
      state, kernel.Choice(), TConversion::RgbToYuv,
      [&] { return ConvertRgbToYuv(rgb.f, yuv.f, kernel.Choice()); },
      [&] {
        libyuv::ARGBToI420(argb.f.pBuffer, kWidth * 4, peerY.data(), kWidth, peerU.data(), kWidth / 2,
                           peerV.data(), kWidth / 2, kWidth, -kHeight);
      });
}
BENCHMARK(BM_RgbToYuv)
    ->Name("color/ConvertRgbToYuv/1920x1080")
    ->ArgNames({"layout", "pf", "kernel"})
    ->Apply([](benchmark::internal::Benchmark* b) {
      KernelArgs(b, {YUV_LAYOUT_420_CENTRED, PF_RGB32});
      b->Args({YUV_LAYOUT_420_COSITED_EVEN, PF_RGB32, -1});
      b->Args({YUV_LAYOUT_420_CENTRED, PF_RGB24, -1});
      b->Args({YUV_LAYOUT_422_CENTRED, PF_RGB32, -1});
      b->Args({YUV_LAYOUT_444, PF_RGB32, -1});
    })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// RGB32 to 4:2:0 centred 16-235/240 with every frame from memory, as a
// recording takes its frames: eight frame sets per side, taken in turn,
// beside ARGBToI420. Argument: kernel family.
void BM_RgbToYuvFromMemory(benchmark::State& state) {
  const TKernelArgument kernel(state.range(0));
  if (!kernel.Ok()) {
    state.SkipWithError("kernel family not supported here");
    return;
  }
  constexpr std::size_t kSets = 8;
  std::vector<std::unique_ptr<TYuv>> yuv;
  std::vector<std::unique_ptr<TRgb>> rgb;
  std::vector<std::unique_ptr<TRgb>> argb;
  std::vector<std::vector<std::uint8_t>> peerPlanes;
  for (std::size_t i = 0; i < kSets; ++i) {
    yuv.push_back(std::make_unique<TYuv>(Layout(YUV_LAYOUT_420_CENTRED, YUV_RANGE_16_235_240), 2));
    rgb.push_back(std::make_unique<TRgb>(PF_RGB32));
    argb.push_back(std::make_unique<TRgb>(PF_RGB32));
    peerPlanes.emplace_back(std::size_t{kWidth} * kHeight * 3 / 2, std::uint8_t{1});
    if (yuv.back()->f.pBuffer == nullptr || rgb.back()->f.pBuffer == nullptr ||
        argb.back()->f.pBuffer == nullptr) {
      state.SkipWithError("allocation failed");
      return;
    }
  }
  std::size_t ours = 0;
  std::size_t peer = kSets / 2;
  RunBeside(
      state, kernel.Choice(), TConversion::RgbToYuv,
      [&] {
        const std::size_t i = ours++ % kSets;
        return ConvertRgbToYuv(rgb[i]->f, yuv[i]->f, kernel.Choice());
      },
      [&] {
        const std::size_t i = peer++ % kSets;
        std::uint8_t* planes = peerPlanes[i].data();
        const std::size_t luma = std::size_t{kWidth} * kHeight;
        libyuv::ARGBToI420(argb[i]->f.pBuffer, kWidth * 4, planes, kWidth, planes + luma, kWidth / 2,
                           planes + luma + luma / 4, kWidth / 2, kWidth, -kHeight);
      });
}
BENCHMARK(BM_RgbToYuvFromMemory)
    ->Name("color/ConvertRgbToYuv_from_memory/1920x1080")
    ->ArgName("kernel")
    ->Apply([](benchmark::internal::Benchmark* b) { KernelArgs(b, {}); })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same conversions on a 1920x32 band, converted again and again: input
// and output (about 340 kB a side) stay in the core's own second-level
// cache, so the figure is the kernels' arithmetic beside libyuv's without
// the frame's traffic to the shared cache. Arguments: conversion (0 RGB32 to
// 4:2:0 centred 16-235/240 beside ARGBToI420, 1 YUY2 to RGB32 beside
// YUY2ToARGB, 2 4:2:0 centred 16-235/240 to RGB32 beside I420ToARGB, 3
// 4:4:4 16-235/240 to RGB32 beside I444ToARGBMatrix, 4 4:2:2 cosited even
// 16-235/240 to RGB32 beside I422ToARGBMatrix), kernel family.
constexpr std::int32_t kBandHeight = 32;

void BM_Band(benchmark::State& state) {
  const TKernelArgument kernel(state.range(1));
  if (!kernel.Ok()) {
    state.SkipWithError("kernel family not supported here");
    return;
  }
  if (state.range(0) == 0) {
    TYuv yuv(Layout(YUV_LAYOUT_420_CENTRED, YUV_RANGE_16_235_240), 2, kBandHeight);
    TRgb rgb(PF_RGB32, kBandHeight);
    if (yuv.f.pBuffer == nullptr || rgb.f.pBuffer == nullptr) {
      state.SkipWithError("allocation failed");
      return;
    }
    std::vector<std::uint8_t> peerY(std::size_t{kWidth} * kBandHeight);
    std::vector<std::uint8_t> peerU(peerY.size() / 4);
    std::vector<std::uint8_t> peerV(peerY.size() / 4);
    RunBeside(
        state, kernel.Choice(), TConversion::RgbToYuv,
        [&] { return ConvertRgbToYuv(rgb.f, yuv.f, kernel.Choice()); },
        [&] {
          libyuv::ARGBToI420(rgb.f.pBuffer, kWidth * 4, peerY.data(), kWidth, peerU.data(), kWidth / 2,
                             peerV.data(), kWidth / 2, kWidth, -kBandHeight);
        });
  } else if (state.range(0) == 3 || state.range(0) == 4) {
    const std::int64_t layout = state.range(0) == 3 ? YUV_LAYOUT_444 : YUV_LAYOUT_422_COSITED_EVEN;
    TYuv yuv(Layout(layout, YUV_RANGE_16_235_240), 2, kBandHeight);
    TRgb rgb(PF_RGB32, kBandHeight);
    if (yuv.f.pBuffer == nullptr || rgb.f.pBuffer == nullptr) {
      state.SkipWithError("allocation failed");
      return;
    }
    std::vector<std::uint8_t> peerOut(std::size_t{kWidth} * kBandHeight * 4);
    const std::int32_t chromaStride = layout == YUV_LAYOUT_444 ? kWidth : kWidth / 2;
    const auto convert = layout == YUV_LAYOUT_444 ? libyuv::I444ToARGBMatrix : libyuv::I422ToARGBMatrix;
    RunBeside(
        state, kernel.Choice(), TConversion::YuvToRgb,
        [&] { return ConvertYuvToRgb(yuv.f, rgb.f, kernel.Choice()); },
        [&] {
          convert(yuv.f.pBuffer, kWidth, yuv.f.pCb, chromaStride, yuv.f.pCr, chromaStride, peerOut.data(),
                  kWidth * 4, &libyuv::kYuvI601Constants, kWidth, -kBandHeight);
        });
  } else if (state.range(0) == 2) {
    TYuv yuv(Layout(YUV_LAYOUT_420_CENTRED, YUV_RANGE_16_235_240), 2, kBandHeight);
    TRgb rgb(PF_RGB32, kBandHeight);
    if (yuv.f.pBuffer == nullptr || rgb.f.pBuffer == nullptr) {
      state.SkipWithError("allocation failed");
      return;
    }
    std::vector<std::uint8_t> peerOut(std::size_t{kWidth} * kBandHeight * 4);
    RunBeside(
        state, kernel.Choice(), TConversion::YuvToRgb,
        [&] { return ConvertYuvToRgb(yuv.f, rgb.f, kernel.Choice()); },
        [&] {
          libyuv::I420ToARGB(yuv.f.pBuffer, kWidth, yuv.f.pCb, kWidth / 2, yuv.f.pCr, kWidth / 2,
                             peerOut.data(), kWidth * 4, kWidth, -kBandHeight);
        });
  } else {
    TYuv yuv(PF_YUY2, 4, kBandHeight);
    TRgb rgb(PF_RGB32, kBandHeight);
    if (yuv.f.pBuffer == nullptr || rgb.f.pBuffer == nullptr) {
      state.SkipWithError("allocation failed");
      return;
    }
    std::vector<std::uint8_t> peerOut(std::size_t{kWidth} * kBandHeight * 4);
    RunBeside(
        state, kernel.Choice(), TConversion::Yuy2ToRgb,
        [&] { return ConvertYuvToRgb(yuv.f, rgb.f, kernel.Choice()); },
        [&] {
          libyuv::YUY2ToARGB(yuv.f.pBuffer, kWidth * 2, peerOut.data(), kWidth * 4, kWidth, -kBandHeight);
        });
  }
}
BENCHMARK(BM_Band)
    ->Name("color/band_in_core_cache/1920x32")
    ->ArgNames({"conversion", "kernel"})
    ->Args({0, -1})
    ->Args({0, 2})
    ->Args({0, 3})
    ->Args({1, -1})
    ->Args({2, -1})
    ->Args({3, -1})
    ->Args({4, -1})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// 24-bit DIB rows widened to 32 bits, row by row as a media file's frame
// goes into its port, beside libyuv's RGB24ToARGB over the same rows (which
// writes 255 in the fourth byte where ours writes 0).
void BM_WidenBgrRows(benchmark::State& state) {
  const TKernelArgument kernel(state.range(0));
  if (!kernel.Ok()) {
    state.SkipWithError("kernel family not supported here");
    return;
  }
  TRgb bgr(PF_RGB24);
  TRgb bgrx(PF_RGB32);
  std::vector<std::uint8_t> peerOut(std::size_t{kWidth} * kHeight * 4);
  const auto widen = ImageColorConversion::detail::WidenBgrRowKernel(kernel.Choice());
  RunBeside(
      state,
      // The row copy is AVX2 wherever the processor has it, unless the
      // tables are chosen.
      !ImageColorConversion::detail::IsColorKernelSupported(TColorKernel::Avx2) ||
              ImageColorConversion::detail::ResolvedColorKernelChoice(kernel.Choice()) ==
                  TKernelChoice::Family(TColorKernel::Scalar)
          ? std::string("plain loop")
          : std::string("AVX2"),
      [&] {
        for (std::int32_t y = 0; y < kHeight; ++y)
          widen(bgr.f.pBuffer + std::size_t{static_cast<std::uint32_t>(y)} * bgr.f.nStride,
                bgrx.f.pBuffer + std::size_t{static_cast<std::uint32_t>(y)} * bgrx.f.nStride, kWidth);
        return true;
      },
      [&] {
        libyuv::RGB24ToARGB(bgr.f.pBuffer, bgr.f.nStride, peerOut.data(), kWidth * 4, kWidth, kHeight);
      });
}
BENCHMARK(BM_WidenBgrRows)
    ->Name("color/WidenBgrRows/1920x1080")
    ->ArgName("kernel")
    ->Args({-1})
    ->Args({0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// After the run: every figure beside libyuv's with the ratio and the kernels
// of both sides, under the processor's name, and the time of each family on
// each conversion's row group as the choice measured it.
void PrintTable() {
  std::printf("\nColour conversion, one 1920x1080 frame (medians where repeated), on %s\n",
              ProcessorName().c_str());
  std::printf("%-72s %9s %9s %7s %6s  %s\n", "figure", "ours ms", "libyuv ms", "ratio", "goal", "kernels");
  for (const TFigure& f : Figures()) {
    const std::string goal = f.goal > 0 ? std::to_string(f.goal).substr(0, 3) + "x" : "";
    std::printf("%-72s %9.4f %9.4f %6.2fx %6s  %s\n", f.name.c_str(), f.ours, f.peer, f.ratio, goal.c_str(),
                f.kernels.c_str());
  }
  std::printf("\nFamilies timed on one row group (ns per pixel; the least is chosen):\n");
  const struct {
    TConversion conversion;
    const char* name;
  } conversions[] = {{TConversion::YuvToRgb, "planar YCbCr to RGB"},
                     {TConversion::Yuy2ToRgb, "YUY2 to RGB"},
                     {TConversion::RgbToYuv, "RGB to planar YCbCr"},
                     {TConversion::SquaredDiff, "squared differences"}};
  for (const auto& c : conversions) {
    std::printf("  %-22s", c.name);
    for (TColorKernel k :
         {TColorKernel::Scalar, TColorKernel::Avx2, TColorKernel::Avx512, TColorKernel::Avx512Vbmi}) {
      const double ns = ImageColorConversion::detail::MeasuredColorKernelTime(c.conversion, k);
      if (ns >= 0) std::printf("  %s %.3f", ImageColorConversion::detail::ColorKernelName(k), ns);
    }
    std::printf("  -> %s\n",
                ImageColorConversion::detail::ColorKernelName(
                    ImageColorConversion::detail::ColorKernelFor(c.conversion, TKernelChoice::Measured())));
  }
}

// The console's report, and each run's figures kept for the table.
class TTableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto ours = run.counters.find("ms_per_frame");
      const auto peer = run.counters.find("libyuv_ms");
      const auto ratio = run.counters.find("vs_libyuv");
      if (run.error_occurred || ours == run.counters.end() || peer == run.counters.end() ||
          ratio == run.counters.end()) {
        continue;
      }
      const auto goal = run.counters.find("goal");
      const double goalValue = goal != run.counters.end() ? goal->second.value : 0.0;
      // With repetitions, the median of each figure; else each run.
      if (run.run_type == Run::RT_Iteration && run.repetitions <= 1) {
        Figures().push_back(TFigure{run.benchmark_name(), ours->second, peer->second, ratio->second,
                                    goalValue, run.report_label});
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        Figures().push_back(TFigure{run.run_name.str(), ours->second, peer->second, ratio->second, goalValue,
                                    run.report_label});
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::AddCustomContext("processor", ProcessorName());
  bench_support::AddColorKernelContext();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TTableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintTable();
  return 0;
}
