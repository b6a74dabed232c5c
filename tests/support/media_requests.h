#pragma once
// The media requests the tests and benchmarks hand to sessions, codec
// managers, writers and the scanner: one builder per kind of operation,
// each putting its block under the tag that names the block's type. A
// caller adds what its case needs (frame buffer, result block, device
// category, size) to the request it gets back.

#include <string>
#include <type_traits>

#include "io/media_request.h"

namespace test_requests {

// The tag each parameter block travels under.
template <class TBlock>
constexpr ZarnTypes::TMediaRequestTag BlockTag() {
  using namespace ZarnTypes;
  if constexpr (std::is_same_v<TBlock, TSourceParams>) return MEDIA_REQ_DSHOW_SOURCE;
  if constexpr (std::is_same_v<TBlock, MngMgr::TMngParams>) return MEDIA_REQ_MNG;
  if constexpr (std::is_same_v<TBlock, WmWriter::TWmJobParams>) return MEDIA_REQ_WM_JOB;
  if constexpr (std::is_same_v<TBlock, Scanner::TWiaBlock>) return MEDIA_REQ_WIA;
  if constexpr (std::is_same_v<TBlock, PngMgr::TPngWriteParams>) return MEDIA_REQ_PNG;
  if constexpr (std::is_same_v<TBlock, TTiffWriteParams>) return MEDIA_REQ_TIFF;
  if constexpr (std::is_same_v<TBlock, TJpeg2000Settings>) return MEDIA_REQ_JPEG2000;
  return MEDIA_REQ_NONE;
}

// A request of operation `op` carrying `block` under its tag.
template <class TBlock>
ZarnTypes::TMediaRequest BlockRequest(ZarnTypes::TMediaRequestOp op, TBlock& block) {
  ZarnTypes::TMediaRequest request;
  request.eOp = op;
  static_assert(BlockTag<TBlock>() != ZarnTypes::MEDIA_REQ_NONE, "a block of a request");
  request.eTag = BlockTag<TBlock>();
  request.pParams = &block;
  return request;
}

// A read of `path` (a file, folder, device or address) for `purpose`, its
// pictures wanted in `pixel`: a media-graph session (TSourceParams) or an
// MNG reader (TMngParams).
template <class TBlock>
ZarnTypes::TMediaRequest ReadRequest(TBlock& block, const std::string& path,
                                     ZarnTypes::TSourcePurpose purpose, ZarnTypes::TPixelFormat pixel) {
  ZarnTypes::TMediaRequest request = BlockRequest(ZarnTypes::MEDIA_OP_READ, block);
  request.ePurpose = purpose;
  request.ePixelFormat = pixel;
  request.pPath = &path;
  return request;
}

// A recording job (Windows Media or MNG) of width x height frames in
// `pixel`, written into `output` (none: the block names it).
template <class TBlock>
ZarnTypes::TMediaRequest JobRequest(TBlock& block, const std::string* output, ZarnTypes::TPixelFormat pixel,
                                    std::int32_t width, std::int32_t height) {
  ZarnTypes::TMediaRequest request = BlockRequest(ZarnTypes::MEDIA_OP_RUN_JOB, block);
  request.ePurpose = ZarnTypes::SRC_WRITE_STREAM;
  request.ePixelFormat = pixel;
  request.pOutputPath = output;
  request.nWidth = width;
  request.nHeight = height;
  return request;
}

// One still written to `path` from `frame` with the writer's settings block.
template <class TBlock>
ZarnTypes::TMediaRequest StillWriteRequest(TBlock& block, const std::string& path,
                                           ZarnTypes::TFrameBuffer* frame) {
  ZarnTypes::TMediaRequest request = BlockRequest(ZarnTypes::MEDIA_OP_WRITE_STILL, block);
  request.pPath = &path;
  request.pFrameBuffer = frame;
  return request;
}

// An acquisition from a scanner or camera into the block's picture.
inline ZarnTypes::TMediaRequest AcquireRequest(Scanner::TWiaBlock& block) {
  ZarnTypes::TMediaRequest request = BlockRequest(ZarnTypes::MEDIA_OP_READ, block);
  request.ePurpose = ZarnTypes::SRC_ACQUIRE;
  return request;
}

}  // namespace test_requests
