#include "document/picture_image.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace ZarnView {

QImage PictureToImage(const Dib::TDibSection& picture, QImage reuse) {
  const int width = picture.Width();
  const int height = picture.Height();
  const int bits = picture.BitCount();
  if (width <= 0 || height <= 0 || (bits != 24 && bits != 32)) return {};
  if (picture.bits.size() < picture.Stride() * static_cast<std::size_t>(height)) return {};
  const bool reusable = !reuse.isNull() && reuse.isDetached() && reuse.width() == width &&
                        reuse.height() == height && reuse.format() == QImage::Format_RGB32;
  QImage image = reusable ? std::move(reuse) : QImage(width, height, QImage::Format_RGB32);
  if (image.isNull()) return {};
  if (bits == 32) {
    // A pane converts every new picture of a playing channel on the UI
    // thread: whole rows are copied and made opaque in one pass of words,
    // which the compiler turns into vector steps.
    for (int y = 0; y < height; ++y) {
      auto* dst = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
      std::memcpy(dst, picture.RowFromTop(y), static_cast<std::size_t>(width) * 4);
      for (int x = 0; x < width; ++x) dst[x] |= 0xFF000000u;
    }
    return image;
  }
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = picture.RowFromTop(y);
    auto* dst = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
    for (int x = 0; x < width; ++x, src += 3)
      dst[x] = 0xFF000000u | (std::uint32_t{src[2]} << 16) | (std::uint32_t{src[1]} << 8) | src[0];
  }
  return image;
}

}  // namespace ZarnView
