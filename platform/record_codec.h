#pragma once
// The codec of the program's stored records. A record's fields are listed
// once, in a function templated on the codec, and that one list runs both
// ways: with a TRecordEncoder it writes the record's bytes, with a
// TRecordDecoder it reads them back. The owner of a record keeps its list
// beside its code, e.g.
//
//   template <class TCodec, class TRecord>
//   void CodeThing(TCodec& c, TRecord& r) {  // TRecord is const to encode
//     c.I32(0, r.nFirst);
//     c.Flag(4, r.bOn);
//   }
//
// Fields are little-endian at fixed offsets from the record's start; a flag
// is a byte, stored as 1 or 0 and read as set when non-zero. Encoding
// writes only the fields' own bytes: padding and reserved bytes keep what
// the block held. A field that does not lie wholly inside the block is
// neither written nor read.
//
// Records exchanged in memory (an option page's copy beside the owner's)
// are listed the same way with TCopyOut and TCopyIn: `copy(theirs, own)`
// and `copy.Flag(theirs, own)` copy a field one way or the other.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/byte_order.h"

namespace platform {

// Writes a record's fields into `size` bytes at `block`.
class TRecordEncoder {
 public:
  TRecordEncoder(std::uint8_t* block, std::size_t size) : m_block(block), m_size(size) {}
  template <std::size_t N>
  explicit TRecordEncoder(std::array<std::uint8_t, N>& block) : TRecordEncoder(block.data(), N) {}

  void U8(std::size_t at, std::uint8_t v) {
    if (Covers(at, 1)) m_block[at] = v;
  }
  void Flag(std::size_t at, bool v) { U8(at, v ? 1 : 0); }
  void U32(std::size_t at, std::uint32_t v) {
    if (Covers(at, 4)) StoreLE32(m_block + at, v);
  }
  void I32(std::size_t at, std::int32_t v) { U32(at, static_cast<std::uint32_t>(v)); }
  void U64(std::size_t at, std::uint64_t v) {
    if (Covers(at, 8)) StoreLE64(m_block + at, v);
  }
  void I64(std::size_t at, std::int64_t v) { U64(at, static_cast<std::uint64_t>(v)); }
  // A double by its bits, so that every stored value (NaNs too) returns.
  void F64(std::size_t at, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    U64(at, bits);
  }
  // A block carried as its bytes.
  template <std::size_t N>
  void Block(std::size_t at, const std::array<std::uint8_t, N>& b) {
    if (Covers(at, N)) std::memcpy(m_block + at, b.data(), N);
  }

 private:
  bool Covers(std::size_t at, std::size_t n) const { return n <= m_size && at <= m_size - n; }
  std::uint8_t* m_block;
  std::size_t m_size;
};

// Reads a record's fields from `size` bytes at `block`.
class TRecordDecoder {
 public:
  TRecordDecoder(const std::uint8_t* block, std::size_t size) : m_block(block), m_size(size) {}
  template <std::size_t N>
  explicit TRecordDecoder(const std::array<std::uint8_t, N>& block) : TRecordDecoder(block.data(), N) {}

  void U8(std::size_t at, std::uint8_t& v) {
    if (Covers(at, 1)) v = m_block[at];
  }
  void Flag(std::size_t at, bool& v) {
    if (Covers(at, 1)) v = m_block[at] != 0;
  }
  void U32(std::size_t at, std::uint32_t& v) {
    if (Covers(at, 4)) v = LoadLE32(m_block + at);
  }
  void I32(std::size_t at, std::int32_t& v) {
    if (Covers(at, 4)) v = static_cast<std::int32_t>(LoadLE32(m_block + at));
  }
  void U64(std::size_t at, std::uint64_t& v) {
    if (Covers(at, 8)) v = LoadLE64(m_block + at);
  }
  void I64(std::size_t at, std::int64_t& v) {
    if (Covers(at, 8)) v = static_cast<std::int64_t>(LoadLE64(m_block + at));
  }
  void F64(std::size_t at, double& v) {
    if (!Covers(at, 8)) return;
    const std::uint64_t bits = LoadLE64(m_block + at);
    std::memcpy(&v, &bits, sizeof v);
  }
  template <std::size_t N>
  void Block(std::size_t at, std::array<std::uint8_t, N>& b) {
    if (Covers(at, N)) std::memcpy(b.data(), m_block + at, N);
  }

 private:
  bool Covers(std::size_t at, std::size_t n) const { return n <= m_size && at <= m_size - n; }
  const std::uint8_t* m_block;
  std::size_t m_size;
};

// Copies each field of a list from the owner's record to theirs.
struct TCopyOut {
  template <class TTheirs, class TOwn>
  void operator()(TTheirs& theirs, const TOwn& own) const {
    theirs = own;
  }
  // A flag travels as 0 or 1.
  template <class TOwn>
  void Flag(std::uint8_t& theirs, const TOwn& own) const {
    theirs = own != 0 ? 1 : 0;
  }
};

// Copies each field of a list from their record to the owner's.
struct TCopyIn {
  template <class TTheirs, class TOwn>
  void operator()(const TTheirs& theirs, TOwn& own) const {
    own = theirs;
  }
  template <class TOwn>
  void Flag(const std::uint8_t& theirs, TOwn& own) const {
    own = theirs != 0 ? 1 : 0;
  }
};

}  // namespace platform
