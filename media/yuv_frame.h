#pragma once
// YCbCr frame buffers and raw YUV files.
//
// A TYuvFrameBuffer holds planar 4:4:4, 4:2:2 or 4:2:0 YCbCr in three planes
// (Y, then Cb, then Cr, each top row first) or packed YUY2 (Y0 Cb Y1 Cr) in
// one. Every component lays its frames out with AllocYuvFrame or
// LayoutYuvFrame so that plane sizes and positions agree everywhere.
//
// A raw YUV file has no header: frames follow one another, each the
// picture's rows without padding (see YuvFileFrameBytes below).
//
// Sizes are computed in checked 64-bit arithmetic and refused above
// kMaxFrameBufferBytes.

#include <cstdint>
#include <filesystem>

#include "media/file_types.h"
#include "media/frame_buffer.h"

namespace ZarnTypes {

// A YCbCr frame. Cleared as a whole before a producer fills pixel format,
// width, height and the two alignments; the rest is derived. The record owns
// `pBuffer` when AllocYuvFrame made it (FreeYuvFrame releases it).
struct TYuvFrameBuffer {
  TPixelFormat ePixelFormat = TPixelFormat{0};  // 42..44, 48..50, 51..92 planar; PF_YUY2 packed
  std::int32_t nWidth = 0;                      // picture size in pixels
  std::int32_t nHeight = 0;
  std::int32_t nAlignedWidth = 0;  // rounded up to the alignments (derived)
  std::int32_t nAlignedHeight = 0;
  std::int32_t nTotalSize = 0;  // Y size + 2 x chroma size
  std::int32_t nYSize = 0;      // aligned width x aligned height
  std::int32_t nCbSize = 0;     // Y size / chroma divisor
  std::int32_t nCrSize = 0;
  std::int32_t nPlane4Size = 0;      // always 0: no layout has a fourth plane
  std::int32_t nWidthAlignment = 0;  // powers of two set by the producer: 1, 2, 4 or 16
  std::int32_t nHeightAlignment = 0;
  std::uint8_t bFlag1 = 0;              // kept cleared
  std::uint8_t bFlag2 = 0;              // kept cleared; cleared again by the layout functions
  std::int32_t nPlaneCount = 0;         // 3 planar, 1 YUY2
  std::int32_t nChromaDivisor = 0;      // 1 (4:4:4), 2 (4:2:2, YUY2), 4 (4:2:0)
  std::int32_t nBitsPerPixel = 0;       // 24, 16 or 12
  std::int32_t nBitsPerSample[3] = {};  // 8 each
  std::int32_t nPlane4Flag = 0;         // 0
  std::int32_t nReserved[5] = {};       // kept cleared
  std::uint8_t* pBuffer = nullptr;      // the frame bytes (the Y plane first)
  std::uint8_t* pCb = nullptr;          // buffer + Y size (YUY2: the buffer)
  std::uint8_t* pCr = nullptr;          // Cb + Cb size (YUY2: the buffer)
  std::uint8_t* pPlane4 = nullptr;      // never set
};

// Chroma divisor of a pixel format a TYuvFrameBuffer can hold (1, 2 or 4);
// 0 for every refused format (45..47, 93, and all values outside 42..94
// other than the planar layouts and PF_YUY2).
std::int32_t GetYuvChromaDivisor(TPixelFormat ePixelFormat);

// Lays the frame out from its pixel format, width, height and alignments and
// gives it a buffer of the total size; a buffer of equal size is kept with
// its contents. Refused with nothing changed: null record, a pixel format
// without a layout, width or height <= 0, an alignment that is not a positive
// power of two, or a size above kMaxFrameBufferBytes. When a new buffer cannot
// be had the record holds none (buffer, plane pointers and total size 0).
bool AllocYuvFrame(TYuvFrameBuffer* pFrame);

// The same checks and sizes for a buffer the caller owns: stores the total
// size, aligned width and height, plane count, plane sizes, bits per sample
// and flags, and for planar formats the Cb and Cr pointers from `pBuffer`.
// It stores neither divisor nor bits per pixel, and for YUY2 no plane
// pointers.
bool LayoutYuvFrame(TYuvFrameBuffer* pFrame);

// Frees the buffer and clears the whole record.
void FreeYuvFrame(TYuvFrameBuffer* pFrame);

// Reads nYCount bytes into pY, then nChromaCount bytes into pCb and into pCr,
// from the start of the file. A file that cannot be opened shows
// "Can not open YUV input file <path> " and fails; a read error fails
// silently. A file shorter than the three counts leaves the unread rest of
// the destinations as it was and succeeds.
bool ReadYuvFrame(const std::filesystem::path& path, std::int64_t nYCount, std::int64_t nChromaCount,
                  std::uint8_t* pY, std::uint8_t* pCb, std::uint8_t* pCr);

// Reads the first frame of a raw YUV file into one new block of its
// picture rows (Y, Cb, Cr, as the file holds them) and points the three out
// pointers at its planes. The chroma sampling comes from the code: 47 and
// 50 give 4:4:4, 48 and 51 4:2:2, 49 and 52 4:2:0, and the layouts 53..94
// their own; every other code is refused. The block is cleared before reading, so a short file
// leaves zeros behind. From the moment the block exists the caller owns it
// (also when the read fails) and releases it with std::free(*ppY); on a
// refusal the out pointers are null.
bool LoadRawYuvFile(const std::filesystem::path& path, std::int32_t nWidth, std::int32_t nHeight,
                    std::int32_t eFileFormat, std::uint8_t** ppY, std::uint8_t** ppCb, std::uint8_t** ppCr);

// The rows of a raw YUV file.
//
// A file frame holds the picture's rows only, without the frame's alignment
// padding, as other tools write raw video: a planar frame its Y plane
// (width x height bytes), then its Cb and its Cr plane (each its columns x
// rows, halves rounded up: a 9 x 5 4:2:0 frame is 45 + 15 + 15 bytes). A
// packed YUY2 row holds whole pixel pairs (Y0 Cb Y1 Cr): an odd width takes
// the pair of its last pixel whole, 4 x ((width + 1) / 2) bytes a row, and
// the luma sample past the picture is written as the frame holds it and
// read back to the same place. Reading spreads the rows over the frame's
// padded rows; the padding then repeats the last sample (the last pixel
// pair of a YUY2 row) of its row and the last row of its plane.

// Bytes one frame of the record's layout takes in a raw YUV file; 0 for a
// record that is not laid out, or whose rows are too narrow or too few for
// its picture (an odd YUY2 width aligned to 1, 4:2:0 rows aligned to 1).
std::int64_t YuvFileFrameBytes(const TYuvFrameBuffer& frame);

// Bytes one frame of a planar layout (53..94) of width x height takes in a
// raw YUV file; 0 for any other code or a size that is not positive.
std::int64_t YuvPictureFileFrameBytes(std::int32_t eFileFormat, std::int32_t nWidth, std::int32_t nHeight);

// True when the record's file frame and its own layout are the same bytes
// (no padding: an even picture, or 4:4:4 aligned to 1): a frame then moves
// between file and memory in one piece.
bool YuvFileRowsAreFrameRows(const TYuvFrameBuffer& frame);

// Copies the picture's rows of a frame laid out as `layout` (planes one
// behind the other from `pFrame`) to `pFile`, YuvFileFrameBytes(layout)
// bytes. False, with nothing copied, when the layout has no file frame.
bool PackYuvFileFrame(const TYuvFrameBuffer& layout, const std::uint8_t* pFrame, std::uint8_t* pFile);

// Spreads a file frame held at the start of `pFrame` (YuvFileFrameBytes
// bytes of it) over the rows of `layout` in place (`pFrame` holds the
// layout's total size) and fills the padding. False, with nothing moved,
// when the layout has no file frame.
bool SpreadYuvFileFrame(const TYuvFrameBuffer& layout, std::uint8_t* pFrame);

// Reads the first frame of a raw YUV file into the record's buffer, its
// rows spread over the frame's rows. False when the record has no laid-out
// buffer or no file frame, the file cannot be opened or the read fails. A
// shorter file fills what it holds, leaves the rest of the buffer as it was
// and still succeeds; the padding is filled only after a whole frame.
// `pBytesRead`, when given, receives the bytes taken from the file.
bool ReadYuvFrameFile(const std::filesystem::path& path, TYuvFrameBuffer* pFrame,
                      std::int64_t* pBytesRead = nullptr);

// Writes the record's picture rows as the whole file, through a temporary
// file: false, with no file left and an existing file of that name
// unchanged, when the record has no file frame, the file cannot be
// created, or a write or the closing fails.
bool WriteYuvFrameFile(const std::filesystem::path& path, const TYuvFrameBuffer* pFrame);

// Properties of the YUV pixel formats.

// 1 none, 2 BT.601, 3 BT.709.
std::int32_t GetYuvColorStandard(TPixelFormat ePixelFormat);
// 1 none, 2 0-255, 3 16-255, 4 16-235/240; 0 outside 41..107.
std::int32_t GetYuvRangeCode(TPixelFormat ePixelFormat);
// 1..3 BT.601 by range, 4..6 BT.709 by range; 0 when the format has no matrix.
std::int32_t GetYuvMatrixRangeCode(TPixelFormat ePixelFormat);
// 1 4:4:4; 2, 3, 4 4:2:2 cosited even, cosited odd, centred; 5, 6, 7 4:2:0 likewise; 0 unknown.
std::int32_t GetYuvSubsamplingSiting(TPixelFormat ePixelFormat);
// 1 none, 2 4:4:4, 3 4:2:2, 4 4:2:0; 0 unknown.
std::int32_t GetYuvSamplingCode(TPixelFormat ePixelFormat);
// 1 none, 2 all sites, 3 cosited even, 4 cosited odd, 5 centred; 0 outside 41..107.
std::int32_t GetYuvSitingCode(TPixelFormat ePixelFormat);

}  // namespace ZarnTypes
