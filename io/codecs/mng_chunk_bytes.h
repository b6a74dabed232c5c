#pragma once
// The bytes of MNG chunks as the reader and the writer both handle them
// (internal to io/codecs/mng_*): the signature, chunk type codes, big-endian
// words and the chunk CRC.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace MngMgr::detail {

inline constexpr std::uint8_t kMngSignature[8] = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

constexpr std::uint32_t ChunkId(char a, char b, char c, char d) {
  return (static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) << 24) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 8) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(d));
}

inline std::uint32_t ReadBe32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

inline void WriteBe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// The CRC of a chunk's type and data (zlib's CRC-32), of any length.
inline std::uint32_t Crc(const std::uint8_t* p, std::size_t n) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (n > 0) {
    const uInt step = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
    crc = crc32(crc, p, step);
    p += step;
    n -= step;
  }
  return static_cast<std::uint32_t>(crc);
}

}  // namespace MngMgr::detail
