#pragma once
// Row kernels of the YCbCr <-> RGB converters (internal to the colour
// conversion; tests include it to run every kernel family against the table
// formula).
//
// A kernel converts a run of pixel pairs of one or two rows that take the
// same chroma values: for each chroma value pair (Cb, Cr) the three terms
//   blue  = rounding + blueFromCb[Cb]
//   green = rounding + greenSign x (greenFromCb[Cb] + greenFromCr[Cr])
//   red   = rounding + redFromCr[Cr]
// and for each pixel component = clamp((luma[Y] + term) >> 16) to 0..255,
// written as blue, green, red (and 0 for 32-bit pixels). Pixel 2i of the run
// takes value i of the "even" values, pixel 2i + 1 value i of the "odd"
// values (the same arrays when the pair shares its chroma).
//
// The scalar kernels look the entries up in the tables. The SIMD kernels
// compute them from an exact integer rule per table instead:
//   entry(x) = s x sign(x) x (n |x| + ((f |x|) >> 16)),
// x being the index minus the table's offset and s the coefficient's sign;
// every rule is checked against all 256 entries of its table when it is
// made, so both give the same bits. The AVX-512 kernels take a rule's whole
// part in 16-bit multipliers of x and 8 x, and its fraction as a signed
// 16-bit multiplier, or the chroma rules in their scaled form (TScaledRule)
// where the set has it (color_kernels_inverse512.inc); a set whose rules do
// not fit those forms goes through the tables there.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ImageColorConversion::detail {

// The exact integer form of one 16.16 coefficient table (its magnitude).
struct TTermRule {
  std::int32_t n = 0;  // whole part of |coefficient| x 65,536
  std::int32_t f = 0;  // 16-bit multiplier of the fraction's floor
};

// A chroma rule in the scaled form the AVX-512 kernels take where it gives
// every entry of its table (checked for every index when the set is made):
//   magnitude rule(x) = a (s x) + floor(s x g / 65,536) + (x < 0),
// s = 2^shift (the set's scaledShift), a and g signed words.
struct TScaledRule {
  std::int32_t a = 0;
  std::int32_t g = 0;
};

// One complete inverse coefficient set.
struct TInverseSet {
  std::int32_t lumaOffset = 0;    // luma index offset (0 or 16)
  std::int32_t chromaOffset = 0;  // chroma index offset (128 or 136); also the neutral chroma
  std::int32_t rounding = 0;      // added before the shift: 32,768, or 0 for the decoder path
  std::int32_t greenSign = 1;     // +1: green tables hold negative entries; -1: positive ones
  const std::int32_t* luma = nullptr;
  const std::int32_t* blueFromCb = nullptr;
  const std::int32_t* greenFromCb = nullptr;
  const std::int32_t* greenFromCr = nullptr;
  const std::int32_t* redFromCr = nullptr;
  const std::uint8_t* clamp = nullptr;  // valid for indices -384..639
  // Rules of the five tables: luma, blue and red with their own sign, the
  // two green tables as magnitudes that are subtracted. The luma rule's n
  // lies in 65,536..98,303.
  TTermRule lumaRule, blueRule, greenCbRule, greenCrRule, redRule;
  // The four chroma rules in the scaled form with s = 2^scaledShift; 0: the
  // set has no such form (a set whose rules change must clear it).
  std::int32_t scaledShift = 0;
  TScaledRule blueScaled, greenCbScaled, greenCrScaled, redScaled;
};

// The chroma values of a run of pixel pairs: pair i takes value i of the
// even arrays for its even pixel and of the odd arrays for its odd pixel
// (the same arrays when the pair shares its chroma). With oddMeans the odd
// arrays are not read: the odd pixel of pair i takes the floor mean of
// values i and i + 1 of the even arrays (samples cosited with the even
// pixels), so the even arrays hold one value more. With perPixel every
// pixel has a value of its own: pixel p takes value p of the even arrays
// (so pair i takes values 2i and 2i + 1), and the odd arrays are not read.
struct TPairValues {
  const std::uint8_t* cbEven = nullptr;
  const std::uint8_t* crEven = nullptr;
  const std::uint8_t* cbOdd = nullptr;
  const std::uint8_t* crOdd = nullptr;
  bool oddMeans = false;
  bool perPixel = false;
};

// Converts nCount pixels of each of nRows (1 or 2) rows that take the same
// chroma values: luma from pY[row], nBytesPerPixel (3 or 4) bytes per pixel
// into pOut[row]. Reads exactly (nCount + 1) / 2 values of each array (one
// more of each even array with oddMeans, none of the odd ones; with
// perPixel nCount values of each even array and none of the odd ones) and
// nCount luma bytes per row, and writes exactly nCount pixels per row.
using TPairRowsFn = void (*)(const TInverseSet& set, const TPairValues& values, const std::uint8_t* const* pY,
                             std::uint8_t* const* pOut, std::int32_t nRows, std::int32_t nCount,
                             std::int32_t nBytesPerPixel);

// Splits nPairs whole YUY2 groups (Y0 Cb Y1 Cr) into luma, Cb and Cr.
using TYuy2SplitFn = void (*)(const std::uint8_t* pRow, std::int32_t nPairs, std::uint8_t* pY,
                              std::uint8_t* pCb, std::uint8_t* pCr);

// Converts the first pixels of one YUY2 row (groups Y0 Cb Y1 Cr, both
// pixels of a group taking its Cb and Cr) straight into nBytesPerPixel (3 or
// 4) bytes per pixel at pOut, and answers how many: an even number, at most
// nCount & ~1. Reads only the groups of those pixels; the caller converts the
// rest.
using TYuy2RowFn = std::int32_t (*)(const TInverseSet& set, const std::uint8_t* pRow, std::uint8_t* pOut,
                                    std::int32_t nCount, std::int32_t nBytesPerPixel);

struct TInverseKernels {
  TYuy2SplitFn yuy2Split = nullptr;
  TPairRowsFn pairRows = nullptr;
  TYuy2RowFn yuy2Row = nullptr;  // null: every pixel goes through yuy2Split and pairRows
  // pairRows with the whole lines of 4-byte pixels written past the caches
  // (non-temporal stores), for rows that are not in a cache anyway; null:
  // pairRows. The caller fences (FenceStreamedRows) before handing the rows on.
  TPairRowsFn pairRowsStreaming = nullptr;
};

// ---------------------------------------------------------------------------
// RGB -> YCbCr.
//
// A forward component (Y, Cb or Cr) of a pixel is
//   floor((bias + tR[R] + tG[G] + tB[B]) / 65,536)
// over three tables with entry(c) = s x (n c + ((f c) >> 16)), s the sign of
// the coefficient (every rule is checked against all 256 entries of its
// table). The SIMD kernels take s x n as a 16-bit multiplier `a` plus, where
// s x n does not fit 16 signed bits, 65,536 x c: that part adds c after the
// shift. The signed sum of the fraction parts is the same for every matrix:
//   Y:  + fB + fG + fR      Cb: + fB - fG - fR      Cr: - fB - fG + fR
// and the whole parts past 16 bits fall on G for Y, on B for Cb and on R for
// Cr (both or neither of the chroma ones).

// One forward component.
struct TForwardTerms {
  std::int16_t aB = 0, aG = 0, aR = 0;   // s x n, less 65,536 where it adds c after the shift
  std::uint16_t fB = 0, fG = 0, fR = 0;  // fraction multipliers
  std::int32_t bias = 0;                 // offset x 65,536 + 32,768
  std::uint8_t lo = 0, hi = 255;         // clamp of the written value
};

// One complete forward coefficient set.
struct TForwardSet {
  TForwardTerms y, cb, cr;
  bool wideChroma = false;  // Cb adds B and Cr adds R after the shift
};

// Converts pixels [0, n) of one RGB row (sampling-siting code 1..4) or of two
// rows (5..7) into Y and the chroma samples they own, and answers n: a
// multiple of the kernel's step, at most nCount. pRgb[i] is row i's first
// pixel (nBytesPerPixel 3 or 4: blue, green, red); pY[i] its luma row. The
// chroma rows get samples [0, n) (4:4:4) or [0, n / 2) (4:2:2 and 4:2:0);
// pCb and pCr may be null, and only luma is written. Two rows may be the same
// row. Reads and writes nothing beyond those n pixels and samples; the
// caller converts the rest.
using TForwardRowsFn = std::int32_t (*)(const TForwardSet& set, std::int32_t siting,
                                        const std::uint8_t* const* pRgb, std::int32_t nBytesPerPixel,
                                        std::uint8_t* const* pY, std::uint8_t* pCb, std::uint8_t* pCr,
                                        std::int32_t nCount);

struct TForwardKernels {
  TForwardRowsFn rows = nullptr;  // null: the caller converts every pixel
};

// The coefficient set of the whole-frame converters for a matrix-range code
// 1..6 (GetYuvMatrixRangeCode).
const TInverseSet& InverseSetForCode(std::int32_t code);

// The forward coefficient set for a matrix-range code 1..6.
const TForwardSet& ForwardSetForCode(std::int32_t code);

// The kernel families. Scalar runs everywhere; Avx2, Avx512 (F and BW) and
// Avx512Vbmi (F, BW and VBMI) only where the processor has them. The
// kernels of Avx512Vbmi also use VNNI; without it that family converts with
// the Avx512 kernels.
enum class TColorKernel { Scalar = 0, Avx2 = 1, Avx512 = 2, Avx512Vbmi = 3 };

bool IsColorKernelSupported(TColorKernel kernel);

// Which family a conversion takes: the process's choice (the default value:
// ProcessColorKernelChoice), the family measured fastest for each
// conversion, or one family for every conversion. Each call takes its own,
// so conversions with different choices may run at once on different
// threads without touching one another.
class TKernelChoice {
 public:
  constexpr TKernelChoice() = default;
  static constexpr TKernelChoice Measured() { return TKernelChoice(kMeasured); }
  static constexpr TKernelChoice Family(TColorKernel kernel) {
    return TKernelChoice(static_cast<std::int32_t>(kernel));
  }

  constexpr bool IsProcess() const { return m_value == kProcess; }
  constexpr bool IsMeasured() const { return m_value == kMeasured; }
  constexpr bool IsFamily() const { return m_value >= 0; }
  // The family of a Family choice.
  constexpr TColorKernel Kernel() const { return static_cast<TColorKernel>(m_value); }

  constexpr bool operator==(const TKernelChoice&) const = default;

 private:
  static constexpr std::int32_t kProcess = -2;
  static constexpr std::int32_t kMeasured = -1;
  explicit constexpr TKernelChoice(std::int32_t value) : m_value(value) {}
  std::int32_t m_value = kProcess;
};

// Whether the processor has AVX-512 VNNI.
bool CpuHasAvx512Vnni();

// The conversions whose kernel family is chosen on the machine they run on.
enum class TColorConversion {
  YuvToRgb = 0,     // planar YCbCr to RGB (both converters)
  Yuy2ToRgb = 1,    // packed YUY2 to RGB
  RgbToYuv = 2,     // RGB to planar YCbCr
  SquaredDiff = 3,  // squared differences of pictures (PSNR)
};
constexpr int kColorConversionCount = 4;

// The family a conversion uses under a choice: the chosen family (the
// Scalar one where the processor lacks it), or the one that converted the
// conversion's row group fastest on this processor. The families are timed
// at the first call that needs them (of this or of any function below that
// answers kernels or times), once per process, thread-safely.
TColorKernel ColorKernelFor(TColorConversion conversion, TKernelChoice choice = {});

// The measured time of a family on the conversion's row group, in ns per
// pixel; negative where the processor lacks the family or the family has no
// kernel of its own for the conversion.
double MeasuredColorKernelTime(TColorConversion conversion, TColorKernel kernel);

// The family of planar YCbCr to RGB (ColorKernelFor(YuvToRgb, choice)).
TColorKernel GetColorKernel(TKernelChoice choice = {});

// The environment variable that chooses the family for a whole run (tests
// and benchmarks on each family without a change to them): a family's name
// (ColorKernelName: "scalar", "avx2", "avx512", "avx512vbmi") or "measured".
// Read once, at the first call of any function here that answers kernels,
// families or times; it makes the process's choice, which every call that
// gives no choice of its own takes. A text that names no family, or a family
// the processor lacks, is reported on the error stream and the measured
// families serve.
inline constexpr char kColorKernelVariable[] = "TOVRIN_COLOR_KERNEL";

// The process's choice: the environment's family, or the measured families.
// Never the default TKernelChoice; the same value for the whole run.
TKernelChoice ProcessColorKernelChoice();

// The choice a call makes: its own, or the process's where it gives none (a
// family the processor lacks is the Scalar one). Never the default value.
TKernelChoice ResolvedColorKernelChoice(TKernelChoice choice);

// A family's name as kColorKernelVariable takes it.
const char* ColorKernelName(TColorKernel kernel);

// The choice a name makes as kColorKernelVariable takes it: a family's name
// or "measured". False, with *pChoice unchanged and the reason in *pError
// (when given), for any other text or a family the processor lacks.
bool ColorKernelChoiceNamed(const std::string& name, TKernelChoice* pChoice, std::string* pError);

// The families a choice uses, for benchmark reports: each conversion's
// family and how it was chosen, e.g. "yuv-rgb avx2, yuy2-rgb avx2, rgb-yuv
// avx512, squared-diff avx2 (measured fastest)" or "... (chosen)".
std::string DescribeColorKernels(TKernelChoice choice = {});

// The least size of a frame of 32-bit rows that the converters write past the
// caches (pairRowsStreaming) when they did not just write its rows: the
// core's own (second-level) cache, at least 4 MB (4 MB where the system
// does not tell the cache's size). The last-level cache is shared with the
// package's other cores (and a virtual machine's with other machines): what
// it keeps of a picture written a frame earlier is not to be counted on,
// however large the size the system gives for it.
std::int64_t StreamedFrameBytes();

// Orders the rows written by pairRowsStreaming before every later store
// (a store fence), so that a thread handed the rows afterwards sees them.
void FenceStreamedRows();

// The kernels of a conversion's family under a choice, and of one family
// (the Scalar kernels where the processor lacks it).
const TInverseKernels& InverseKernels(TColorConversion conversion, TKernelChoice choice = {});
const TInverseKernels& InverseKernelsOf(TColorKernel kernel);
const TForwardKernels& ForwardKernels(TKernelChoice choice = {});  // of RgbToYuv
const TForwardKernels& ForwardKernelsOf(TColorKernel kernel);

// A family may have more than one form of its forward kernels (the AVX-512
// VBMI family with VNNI has two); ForwardKernelsOf answers the one that
// converted a row group faster on this processor, measured at the family's
// first use. The forms of a family, 0 .. count - 1 (one: ForwardKernelsOf),
// so that each can be held to the tables.
std::int32_t ForwardKernelFormCount(TColorKernel kernel);
const TForwardKernels& ForwardKernelForm(TColorKernel kernel, std::int32_t form);

// ---------------------------------------------------------------------------
// Comparison of pictures.

// The sum of the squared differences of the first three bytes (blue, green,
// red) of `pixels` 4-byte pixels of a and b; the fourth bytes do not count.
// Reads exactly 4 x pixels bytes of each.
using TSquaredDiffBgrxFn = std::uint64_t (*)(const std::uint8_t* a, const std::uint8_t* b,
                                             std::size_t pixels);

// The kernel of the family of SquaredDiff under a choice (the Scalar family
// compares 16 bytes at a time where the build targets SSE2, as every x86-64
// build does).
TSquaredDiffBgrxFn SquaredDiffBgrxKernel(TKernelChoice choice = {});

// The same sum, one byte at a time: what every kernel is held to.
std::uint64_t SquaredDiffBgrxReference(const std::uint8_t* a, const std::uint8_t* b, std::size_t pixels);

// ---------------------------------------------------------------------------
// 24-bit pixels into 32 bits.

// Writes `pixels` 4-byte pixels (blue, green, red, 0) at pTarget from as
// many 3-byte pixels at pSource; reads exactly 3 x pixels bytes and writes
// exactly 4 x pixels. The two may not overlap.
using TWidenBgrRowFn = void (*)(const std::uint8_t* pSource, std::uint8_t* pTarget, std::size_t pixels);

// The kernel: AVX2 wherever the processor has it, unless the choice is Scalar.
TWidenBgrRowFn WidenBgrRowKernel(TKernelChoice choice = {});

// The same, one pixel at a time: what the kernel is held to.
void WidenBgrRowReference(const std::uint8_t* pSource, std::uint8_t* pTarget, std::size_t pixels);

// 32-bit pixels into 24 bits: writes `pixels` 3-byte pixels at pTarget from
// the first three bytes of as many 4-byte pixels at pSource; reads exactly
// 4 x pixels bytes and writes exactly 3 x pixels. The two may not overlap.
using TNarrowBgrxRowFn = void (*)(const std::uint8_t* pSource, std::uint8_t* pTarget, std::size_t pixels);

// The kernel: AVX2 wherever the processor has it, unless the choice is Scalar.
TNarrowBgrxRowFn NarrowBgrxRowKernel(TKernelChoice choice = {});

// The same, one pixel at a time: what the kernel is held to.
void NarrowBgrxRowReference(const std::uint8_t* pSource, std::uint8_t* pTarget, std::size_t pixels);

}  // namespace ImageColorConversion::detail
