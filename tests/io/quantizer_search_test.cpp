// The octree quantizer's nearest-colour mapping against a scan of the
// whole palette in its order (smallest sum of absolute differences, the
// first such entry on a tie): every pixel of random pictures, and of
// pictures whose colours come in runs, gets exactly the scan's entry, with
// palettes that hold repeated entries and entries at equal distances.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "io/codecs/quantizer.h"
#include "media/dib.h"

namespace {

using Dib::TPalette;
using Dib::TPaletteEntry;

// The entry a scan of the whole palette picks for a colour.
std::size_t ScanNearest(const TPalette& palette, int r, int g, int b) {
  std::size_t best = 0;
  int bestDistance = std::numeric_limits<int>::max();
  for (std::size_t i = 0; i < palette.entries.size(); ++i) {
    const TPaletteEntry& c = palette.entries[i];
    const int d = std::abs(r - c.peRed) + std::abs(g - c.peGreen) + std::abs(b - c.peBlue);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

Dib::TDibPtr RandomPicture(std::mt19937& random, int width, int height, int run) {
  Dib::TDibPtr picture = Dib::CreateDibSectionEx(width, height, 32);
  std::uniform_int_distribution<int> sample(0, 255);
  std::uint8_t colour[3] = {};
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = picture->RowFromTop(y);
    for (int x = 0; x < width; ++x) {
      if ((y * width + x) % run == 0)
        for (std::uint8_t& c : colour) c = static_cast<std::uint8_t>(sample(random));
      row[4 * x] = colour[0];
      row[4 * x + 1] = colour[1];
      row[4 * x + 2] = colour[2];
    }
  }
  return picture;
}

TEST(QuantizerSearch, EveryPixelGetsTheEntryAFullScanPicks) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> sample(0, 255);
  std::uniform_int_distribution<int> coarse(0, 3);
  struct TCase {
    int colours;
    bool coarseEntries;  // few distinct values: many entries at equal distances, repeats
    int run;             // pixels of one colour in a row
  };
  const TCase cases[] = {{256, false, 1}, {256, true, 1}, {16, false, 3}, {2, true, 1}, {255, false, 40}};
  for (const TCase& c : cases) {
    TPalette palette{0x300, {}};
    for (int i = 0; i < c.colours; ++i) {
      const auto value = [&] {
        return static_cast<std::uint8_t>(c.coarseEntries ? coarse(random) * 85 : sample(random));
      };
      palette.entries.push_back(TPaletteEntry{value(), value(), value(), 0});
    }
    const Dib::TDibPtr picture = RandomPicture(random, 203, 61, c.run);
    const Dib::TDibPtr mapped = Dib::CreateDibSectionPal(203, 61, 8, &palette);
    ASSERT_TRUE(mapped);
    Quantizer::CQuantizer quantizer;
    ASSERT_TRUE(quantizer.MapToPalette(*picture, *mapped, &palette));
    int wrong = 0;
    for (int y = 0; y < 61; ++y)
      for (int x = 0; x < 203; ++x) {
        const std::uint8_t* p = picture->RowFromTop(y) + 4 * x;
        wrong += mapped->RowFromTop(y)[x] != ScanNearest(palette, p[2], p[1], p[0]);
      }
    EXPECT_EQ(wrong, 0) << c.colours << " colours, run " << c.run;
  }
}

}  // namespace
