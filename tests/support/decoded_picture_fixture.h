#pragma once
// A decoder's own 8-bit picture for tests: planes of values that differ from
// sample to sample (a linear congruential sequence), rows wider apart than
// they are long, and the record that describes them.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/color_conversion_planes.h"

namespace tovrin_test {

struct TDecodedPictureFixture {
  std::vector<std::uint8_t> y, cb, cr;
  ImageColorConversion::TDecodedPicture picture;

  // The decoder's memory given back: every sample overwritten.
  void Clear() {
    for (auto* plane : {&y, &cb, &cr}) plane->assign(plane->size(), 0);
  }
};

// `padding` bytes follow each row of every plane; `seed` carries the sequence
// from one picture to the next.
inline TDecodedPictureFixture MakeDecodedPicture(std::int32_t width, std::int32_t height, std::int32_t shiftX,
                                                 std::int32_t shiftY,
                                                 ImageColorConversion::TChromaPlanes chroma,
                                                 std::int32_t code, std::int32_t padding,
                                                 std::uint32_t& seed) {
  using ImageColorConversion::TChromaPlanes;
  const bool interleaved = chroma != TChromaPlanes::Separate;
  const std::int32_t columns = shiftX ? (width + 1) / 2 : width;
  const std::int32_t rows = shiftY ? (height + 1) / 2 : height;
  const std::int32_t chromaRow = interleaved ? 2 * columns : columns;
  TDecodedPictureFixture f;
  f.y.resize(static_cast<std::size_t>(width + padding) * static_cast<std::size_t>(height));
  f.cb.resize(static_cast<std::size_t>(chromaRow + padding) * static_cast<std::size_t>(rows));
  if (!interleaved) f.cr.resize(f.cb.size());
  for (auto* plane : {&f.y, &f.cb, &f.cr})
    for (std::uint8_t& b : *plane) {
      seed = seed * 1664525u + 1013904223u;
      b = static_cast<std::uint8_t>(seed >> 24);
    }
  ImageColorConversion::TDecodedPicture& p = f.picture;
  p.nWidth = width;
  p.nHeight = height;
  p.nChromaShiftX = shiftX;
  p.nChromaShiftY = shiftY;
  p.eChroma = chroma;
  p.pY = f.y.data();
  p.nYStride = width + padding;
  p.pCb = f.cb.data();
  p.nCbStride = chromaRow + padding;
  p.pCr = interleaved ? nullptr : f.cr.data();
  p.nCrStride = interleaved ? 0 : chromaRow + padding;
  p.nMatrixRangeCode = code;
  return f;
}

}  // namespace tovrin_test
