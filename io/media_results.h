#pragma once
// What a read leaves beside its picture: one record per kind of reader,
// kept with its type. The caller hands the record on to the channel's
// stream format record as the block that record keeps (ResultBlock), or
// asks for the record of the kind it knows it read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>

namespace JpegMgr {
// A JPEG read: the block's first two 32-bit fields.
struct TJpegReadInfo {
  std::int32_t nColorSpace = 0;  // TJpegColorSpaceCode of the file
  std::int32_t nPrecision = 0;   // bits per sample
};
}  // namespace JpegMgr

namespace Jpeg2000Mgr {
// A JPEG 2000 read: the block's first two 32-bit fields.
struct TJpeg2000ReadInfo {
  std::int32_t nPrecision = 0;       // bits per sample of component 0, as coded
  std::int32_t nComponentCount = 0;  // components of the decoded image
};
}  // namespace Jpeg2000Mgr

namespace PngMgr {
// A PNG read: the block's first three 32-bit fields.
struct TPngReadInfo {
  std::int32_t nColorType = 0;   // TPngColorCode of the file's own colour type
  std::int32_t nBitDepth = 0;    // the file's own bit depth
  std::int32_t nInterlaced = 0;  // 1 Adam7, 0 none
};
}  // namespace PngMgr

namespace GifMgr {
// Fields (32-bit) of the block that a GIF read fills.
inline constexpr std::size_t kResultImageCount = 0;          // images in the file
inline constexpr std::size_t kResultGlobalBitsPerPixel = 3;  // bits of the global colour map

// A GIF read: the images in the file and, when the file has a global
// colour map, its bits per pixel.
struct TGifReadResults {
  std::int32_t nImageCount = 0;
  std::optional<std::int32_t> nGlobalBitsPerPixel;
};
}  // namespace GifMgr

namespace TiffMgr {
// Fields (32-bit) of the block that a TIFF read fills, each only when the
// file has the tag.
inline constexpr std::size_t kResultColorCode = 1;  // from the photometric tag
inline constexpr std::size_t kResultSamplesPerPixel = 2;
inline constexpr std::size_t kResultBitsPerSample = 3;
inline constexpr std::size_t kResultCompression =
    5;  // 0 none .. 9 CCITT Fax 4 (both Deflate codes 6), 1 any other

// A TIFF read: the values of the tags the file has.
struct TTiffReadResults {
  std::optional<std::int32_t> nColorCode;
  std::optional<std::int32_t> nSamplesPerPixel;
  std::optional<std::int32_t> nBitsPerSample;
  std::optional<std::int32_t> nCompression;
};
}  // namespace TiffMgr

namespace DShowMgr {
// A one-shot grab of a file or a device, three doubles: the frame period
// and the duration in seconds (AVI, WMV and ASF files, and the period of a
// device; 0 for the others), then the index in its file of the frame
// grabbed (-1: none, as for a file without video).
struct TGrabResults {
  double dFramePeriod = 0.0;
  double dDuration = 0.0;
  double dFrameIndex = -1.0;
};
}  // namespace DShowMgr

namespace ZarnTypes {

// Size of the block the channel's stream format record keeps.
inline constexpr std::size_t kMediaResultBlockSize = 56;
using TMediaResultBlock = std::array<std::uint8_t, kMediaResultBlockSize>;

// The record of a read, by the reader that made it (none: nothing stored).
using TMediaResultRecord =
    std::variant<std::monostate, JpegMgr::TJpegReadInfo, Jpeg2000Mgr::TJpeg2000ReadInfo, PngMgr::TPngReadInfo,
                 GifMgr::TGifReadResults, TiffMgr::TTiffReadResults, DShowMgr::TGrabResults>;

struct TMediaResults {
  // The reader's record, in place of any record stored before.
  template <class TRecord>
  void Store(const TRecord& record) {
    m_Record = record;
  }
  // The record when it is of type TRecord; null otherwise.
  template <class TRecord>
  const TRecord* Get() const {
    return std::get_if<TRecord>(&m_Record);
  }
  bool Empty() const { return std::holds_alternative<std::monostate>(m_Record); }
  const TMediaResultRecord& Record() const { return m_Record; }

 private:
  TMediaResultRecord m_Record;
};

// The block the channel's stream format record keeps: the record's fields
// at their places, zeros elsewhere (a block of zeros for no record).
TMediaResultBlock ResultBlock(const TMediaResults& results);
// The 32-bit field of the block at `nField` (0..13).
std::int32_t ResultBlockField(const TMediaResultBlock& block, std::size_t nField);

// The grab record of the results; a record of zeros when they hold none
// (a block that no grab filled).
DShowMgr::TGrabResults GrabResultsOf(const TMediaResults& results);

}  // namespace ZarnTypes
