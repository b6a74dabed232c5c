// The RGB -> YCbCr row kernels where their rounding is at stake.
//
// A component is floor((bias + three table entries) / 65,536): a kernel that
// reaches the sum any other way is exact only if it gets the sum itself, and
// the pixels that show it are those whose sum lies on a step of the floor
// (one below a multiple of 65,536, on it, one above). This file finds such
// pixels for every component of every coefficient set from tables of its
// own (the 16.16 entries from the coefficients in millionths, exact integer
// arithmetic), and holds every kernel family's rows to them, pixel by pixel
// and in chroma means over dense random 2 x 2 blocks around them.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "media/color_kernels.h"

namespace {

using ImageColorConversion::detail::ForwardKernelForm;
using ImageColorConversion::detail::ForwardKernelFormCount;
using ImageColorConversion::detail::ForwardKernelsOf;
using ImageColorConversion::detail::ForwardSetForCode;
using ImageColorConversion::detail::IsColorKernelSupported;
using ImageColorConversion::detail::TColorKernel;
using ImageColorConversion::detail::TForwardRowsFn;

// Coefficients in millionths from red, green and blue, by matrix-range code.
struct TCoefficients {
  std::int64_t y[3], cb[3], cr[3];
  std::int64_t yOffset, yMin, yMax, cOffset, cMin, cMax;
};

const TCoefficients kCodes[6] = {
    {{299000, 587000, 114000}, {-168736, -331264, 500000}, {500000, -418688, -81312}, 0, 0, 255, 128, 0, 255},
    {{280239, 550169, 106847},
     {-158149, -310479, 468627},
     {468627, -392417, -76210},
     16,
     16,
     255,
     136,
     16,
     255},
    {{256788, 504129, 97906},
     {-148223, -290993, 439216},
     {439216, -367788, -71427},
     16,
     16,
     235,
     128,
     16,
     240},
    {{212600, 715200, 72200}, {-114572, -385428, 500000}, {500000, -454153, -45847}, 0, 0, 255, 128, 0, 255},
    {{199260, 670325, 67670},
     {-107383, -361244, 468627},
     {468627, -425657, -42970},
     16,
     16,
     255,
     136,
     16,
     255},
    {{182586, 614231, 62007},
     {-100644, -338572, 439216},
     {439216, -398942, -40274},
     16,
     16,
     235,
     128,
     16,
     240},
};

// trunc(k x i x 65,536), k in millionths: exact.
std::int64_t Entry(std::int64_t micro, std::int64_t i) { return micro * i * 65536 / 1000000; }

struct TPixel {
  std::uint8_t b, g, r;
};

// The exact sums of the three components of a pixel, before the shift.
std::array<std::int64_t, 3> Sums(std::int32_t code, TPixel p) {
  const TCoefficients& k = kCodes[code - 1];
  const auto sum = [&](const std::int64_t* c, std::int64_t offset) {
    return offset * 65536 + 32768 + Entry(c[0], p.r) + Entry(c[1], p.g) + Entry(c[2], p.b);
  };
  return {sum(k.y, k.yOffset), sum(k.cb, k.cOffset), sum(k.cr, k.cOffset)};
}

// floor(v / 65,536) for any sign.
std::int64_t Floor16(std::int64_t v) { return v >= 0 ? v / 65536 : -((-v + 65535) / 65536); }

// Rounded, unclamped components.
std::array<std::int64_t, 3> Components(std::int32_t code, TPixel p) {
  const std::array<std::int64_t, 3> s = Sums(code, p);
  return {Floor16(s[0]), Floor16(s[1]), Floor16(s[2])};
}

std::uint8_t Clamp(std::int64_t v, std::int64_t lo, std::int64_t hi) {
  return static_cast<std::uint8_t>(std::min(hi, std::max(lo, v)));
}

// The sum's place against the floor's step: -1 one below a multiple of
// 65,536, 0 on it, 1 one above; anything else 2.
int StepPlace(std::int64_t sum) {
  const std::int64_t m = ((sum % 65536) + 65536) % 65536;
  return m == 65535 ? -1 : m <= 1 ? static_cast<int>(m) : 2;
}

// Pixels whose component sums lie on a step, for each component (0 Y, 1 Cb,
// 2 Cr): at most `perPlace` of each place (-1, 0, 1). The candidates are
// every red value of pseudo-random green and blue pairs, and the lines where
// two colours are equal (greys and their neighbours, where the full-range
// sets have their rare steps: Y of BT.601 0-255 lies on one only at R G B
// 0 0 250 and 250 250 0).
std::array<std::vector<TPixel>, 3> FindStepPixels(std::int32_t code, std::size_t perPlace,
                                                  std::uint32_t seed) {
  std::array<std::array<std::vector<TPixel>, 3>, 3> found;  // [component][place + 1]
  const auto consider = [&](TPixel p) {
    const std::array<std::int64_t, 3> s = Sums(code, p);
    for (int which = 0; which < 3; ++which) {
      const int place = StepPlace(s[which]);
      if (place != 2 && found[which][place + 1].size() < perPlace) {
        found[which][place + 1].push_back(p);
      }
    }
  };
  for (int v = 0; v < 256; ++v) {
    for (int w = 0; w < 256; ++w) {
      const auto a = static_cast<std::uint8_t>(v);
      const auto b = static_cast<std::uint8_t>(w);
      consider(TPixel{a, a, b});
      consider(TPixel{a, b, a});
      consider(TPixel{b, a, a});
    }
  }
  std::mt19937 rng(seed);
  for (int pair = 0; pair < 3000; ++pair) {
    const auto g = static_cast<std::uint8_t>(rng());
    const auto b = static_cast<std::uint8_t>(rng());
    for (int r = 0; r < 256; ++r) {
      consider(TPixel{b, g, static_cast<std::uint8_t>(r)});
    }
  }
  std::array<std::vector<TPixel>, 3> all;
  for (int which = 0; which < 3; ++which) {
    for (const auto& f : found[which]) {
      all[which].insert(all[which].end(), f.begin(), f.end());
    }
  }
  return all;
}

// The step pixels of a code (64 of each place at most), found once for all
// the families' tests.
const std::array<std::vector<TPixel>, 3>& StepPixels(std::int32_t code) {
  static std::array<std::array<std::vector<TPixel>, 3>, 6> found;
  static std::array<bool, 6> made{};
  if (!made[code - 1]) {
    found[code - 1] = FindStepPixels(code, 64, 1000u * code);
    made[code - 1] = true;
  }
  return found[code - 1];
}

// The forward rows of every form of one family, or a skip.
class ForwardRowsTest : public ::testing::TestWithParam<TColorKernel> {
 protected:
  void SetUp() override {
    if (!IsColorKernelSupported(GetParam())) {
      GTEST_SKIP() << "this processor has no kernel family " << static_cast<int>(GetParam());
    }
    for (std::int32_t form = 0; form < ForwardKernelFormCount(GetParam()); ++form) {
      m_forms.push_back(ForwardKernelForm(GetParam(), form).rows);
      ASSERT_NE(m_forms.back(), nullptr);
    }
  }

  // Runs the body with each form's rows.
  template <typename F>
  void ForEachForm(F&& body) {
    for (std::size_t form = 0; form < m_forms.size(); ++form) {
      SCOPED_TRACE("form " + std::to_string(form) + " of kernel family " +
                   std::to_string(static_cast<int>(GetParam())));
      m_rows = m_forms[form];
      body();
      if (HasFatalFailure()) return;
    }
  }

  std::vector<TForwardRowsFn> m_forms;
  TForwardRowsFn m_rows = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Kernels, ForwardRowsTest,
                         ::testing::Values(TColorKernel::Avx2, TColorKernel::Avx512,
                                           TColorKernel::Avx512Vbmi),
                         [](const ::testing::TestParamInfo<TColorKernel>& info) {
                           switch (info.param) {
                             case TColorKernel::Avx2: return std::string("Avx2");
                             case TColorKernel::Avx512: return std::string("Avx512");
                             case TColorKernel::Avx512Vbmi: return std::string("Avx512Vbmi");
                             default: return std::string("Other");
                           }
                         });

// Rows of pixels in memory, 3 or 4 bytes each (the fourth byte is noise:
// it is not part of the pixel).
std::vector<std::uint8_t> PackRow(const std::vector<TPixel>& pixels, std::int32_t bytesPerPixel,
                                  std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> row(pixels.size() * static_cast<std::size_t>(bytesPerPixel));
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    std::uint8_t* p = row.data() + i * static_cast<std::size_t>(bytesPerPixel);
    p[0] = pixels[i].b;
    p[1] = pixels[i].g;
    p[2] = pixels[i].r;
    if (bytesPerPixel == 4) p[3] = static_cast<std::uint8_t>(rng());
  }
  return row;
}

std::string Where(std::int32_t code, std::int32_t bytesPerPixel, std::size_t i, TPixel p) {
  return "code " + std::to_string(code) + ", " + std::to_string(bytesPerPixel) + "-byte pixels, pixel " +
         std::to_string(i) + " (R " + std::to_string(p.r) + " G " + std::to_string(p.g) + " B " +
         std::to_string(p.b) + ")";
}

// The family converts with one of its forms, the same one at every call (the
// choice is measured once).
TEST_P(ForwardRowsTest, TheFamilyConvertsWithOneOfItsFormsEveryTime) {
  const TForwardRowsFn chosen = ForwardKernelsOf(GetParam()).rows;
  EXPECT_NE(std::find(m_forms.begin(), m_forms.end(), chosen), m_forms.end());
  EXPECT_EQ(ForwardKernelsOf(GetParam()).rows, chosen);
}

// 4:4:4 rows of step pixels: every pixel's Y, Cb and Cr are the tables'.
TEST_P(ForwardRowsTest, PixelsOnTheRoundingStepsOfEveryComponentGetTheTablesValues) {
  ForEachForm([&] {
    for (std::int32_t code = 1; code <= 6; ++code) {
      std::vector<TPixel> pixels;
      const std::array<std::vector<TPixel>, 3>& step = StepPixels(code);
      for (int which = 0; which < 3; ++which) {
        // Not every set's sums reach every place, but each component has
        // pixels on its steps.
        ASSERT_GE(step[which].size(), 24u) << "code " << code << ", component " << which;
        pixels.insert(pixels.end(), step[which].begin(), step[which].end());
      }
      const TCoefficients& k = kCodes[code - 1];
      for (std::int32_t bpp : {3, 4}) {
        const std::vector<std::uint8_t> row = PackRow(pixels, bpp, 7u * code);
        const auto n = static_cast<std::int32_t>(pixels.size());
        std::vector<std::uint8_t> y(pixels.size()), cb(pixels.size()), cr(pixels.size());
        const std::uint8_t* rgb[1] = {row.data()};
        std::uint8_t* yRows[1] = {y.data()};
        const std::int32_t done =
            m_rows(ForwardSetForCode(code), 1, rgb, bpp, yRows, cb.data(), cr.data(), n);
        ASSERT_GE(done, n - 63);
        for (std::int32_t i = 0; i < done; ++i) {
          const std::array<std::int64_t, 3> c = Components(code, pixels[i]);
          ASSERT_EQ(y[i], Clamp(c[0], k.yMin, k.yMax)) << Where(code, bpp, i, pixels[i]);
          ASSERT_EQ(cb[i], Clamp(c[1], k.cMin, k.cMax)) << Where(code, bpp, i, pixels[i]);
          ASSERT_EQ(cr[i], Clamp(c[2], k.cMin, k.cMax)) << Where(code, bpp, i, pixels[i]);
        }
      }
    }
  });
}

// Two rows of random pixels with step pixels strewn among them, through
// every subsampled siting: the luma rows and the chroma samples (means of
// the rounded, unclamped values) are the tables'.
TEST_P(ForwardRowsTest, RandomBlocksAroundRoundingStepsGetTheTablesMeansInEverySiting) {
  ForEachForm([&] {
    constexpr std::int32_t kWidth = 1024;
    for (std::int32_t code = 1; code <= 6; ++code) {
      std::vector<TPixel> step;
      for (const std::vector<TPixel>& s : StepPixels(code)) {
        step.insert(step.end(), s.begin(), s.end());
      }
      const TCoefficients& k = kCodes[code - 1];
      std::mt19937 rng(31u * code);
      for (int round = 0; round < 4; ++round) {
        std::vector<TPixel> rows[2];
        for (auto& r : rows) {
          r.resize(kWidth);
          for (TPixel& p : r) {
            p = rng() % 4 == 0 ? step[rng() % step.size()]
                               : TPixel{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                                        static_cast<std::uint8_t>(rng())};
          }
        }
        for (std::int32_t siting = 2; siting <= 7; ++siting) {
          for (std::int32_t bpp : {3, 4}) {
            const std::vector<std::uint8_t> packed[2] = {PackRow(rows[0], bpp, 5u),
                                                         PackRow(rows[1], bpp, 6u)};
            std::vector<std::uint8_t> y0(kWidth), y1(kWidth), cb(kWidth / 2), cr(kWidth / 2);
            const std::uint8_t* rgb[2] = {packed[0].data(), packed[1].data()};
            std::uint8_t* yRows[2] = {y0.data(), y1.data()};
            const std::int32_t done =
                m_rows(ForwardSetForCode(code), siting, rgb, bpp, yRows, cb.data(), cr.data(), kWidth);
            ASSERT_EQ(done, kWidth);
            const bool twoRows = siting >= 5;
            for (std::int32_t x = 0; x < kWidth; ++x) {
              ASSERT_EQ(y0[x], Clamp(Components(code, rows[0][x])[0], k.yMin, k.yMax))
                  << Where(code, bpp, x, rows[0][x]);
              if (twoRows) {
                ASSERT_EQ(y1[x], Clamp(Components(code, rows[1][x])[0], k.yMin, k.yMax))
                    << Where(code, bpp, x, rows[1][x]);
              }
            }
            for (std::int32_t s = 0; s < kWidth / 2; ++s) {
              const auto a = Components(code, rows[0][2 * s]);
              const auto b = Components(code, rows[0][2 * s + 1]);
              const auto d = Components(code, rows[1][2 * s]);
              const auto e = Components(code, rows[1][2 * s + 1]);
              for (int c = 1; c <= 2; ++c) {
                std::int64_t want = 0;
                switch (siting) {
                  case 2: want = a[c]; break;
                  case 3: want = b[c]; break;
                  case 4: want = (a[c] + b[c]) >> 1; break;
                  case 5: want = (a[c] + d[c]) >> 1; break;
                  case 6: want = (b[c] + e[c]) >> 1; break;
                  default: want = (a[c] + b[c] + d[c] + e[c]) >> 2; break;
                }
                const std::uint8_t got = c == 1 ? cb[s] : cr[s];
                ASSERT_EQ(got, Clamp(want, k.cMin, k.cMax))
                    << "siting " << siting << ", " << (c == 1 ? "Cb" : "Cr") << " sample " << s << " of "
                    << Where(code, bpp, 2 * s, rows[0][2 * s]);
              }
            }
          }
        }
      }
    }
  });
}

// Every RGB triple through every coefficient set, 4:4:4 rows of 32- and
// 24-bit pixels: about 200 million reference components. Too long for the
// suite; run in an optimised build with --gtest_also_run_disabled_tests.
TEST_P(ForwardRowsTest, DISABLED_EveryRgbTripleGetsTheTablesComponents) {
  ForEachForm([&] {
    constexpr std::int32_t kRow = 65536;  // one red value's green and blue pairs
    std::vector<TPixel> pixels(kRow);
    std::vector<std::uint8_t> y(kRow), cb(kRow), cr(kRow);
    for (std::int32_t code = 1; code <= 6; ++code) {
      const TCoefficients& k = kCodes[code - 1];
      for (std::int32_t bpp : {3, 4}) {
        for (std::int32_t r = 0; r < 256; ++r) {
          for (std::int32_t i = 0; i < kRow; ++i) {
            pixels[i] = TPixel{static_cast<std::uint8_t>(i & 255), static_cast<std::uint8_t>(i >> 8),
                               static_cast<std::uint8_t>(r)};
          }
          const std::vector<std::uint8_t> row = PackRow(pixels, bpp, static_cast<std::uint32_t>(r));
          const std::uint8_t* rgb[1] = {row.data()};
          std::uint8_t* yRows[1] = {y.data()};
          ASSERT_EQ(m_rows(ForwardSetForCode(code), 1, rgb, bpp, yRows, cb.data(), cr.data(), kRow), kRow);
          for (std::int32_t i = 0; i < kRow; ++i) {
            const std::array<std::int64_t, 3> c = Components(code, pixels[i]);
            if (y[i] != Clamp(c[0], k.yMin, k.yMax) || cb[i] != Clamp(c[1], k.cMin, k.cMax) ||
                cr[i] != Clamp(c[2], k.cMin, k.cMax)) {
              FAIL() << Where(code, bpp, static_cast<std::size_t>(i), pixels[i]);
            }
          }
        }
      }
    }
  });
}

}  // namespace
