/*
 * Packs and unpacks fixed-width integers and doubles one byte at a time with shifts, so the bytes
 * come out the same whatever the host's own byte order. TByteWriter appends to a vector the caller
 * owns and only keeps a reference to it, so the vector must outlive the writer. TByteReader points
 * into a buffer the caller keeps alive and walks it with a position that Take advances. Every
 * typed read goes through Take, so after one short read every later read fails too, even one that
 * would fit.
 */
#pragma once
// Little-endian serialisation, field by field, for every byte that reaches a
// file or the network. Readers are bounds-checked: reading past the end sets
// a sticky failure and yields zeros. Big-endian loads and stores for the
// formats that keep their numbers most significant byte first (a DVD's
// tables).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace platform {

inline void StoreLE16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void StoreLE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void StoreLE64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// The bytes are promoted to int before the shift, so p[1] << 8 keeps its bits: {0x34, 0x12} gives
// 0x1234.
inline std::uint16_t LoadLE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
// Builds the value from the last byte down: {0x78, 0x56, 0x34, 0x12} passes through 0x12, 0x1234
// and 0x123456 and ends at 0x12345678.
inline std::uint32_t LoadLE32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
inline std::uint64_t LoadLE64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

inline void StoreBE16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
inline void StoreBE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}
inline std::uint16_t LoadBE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
// Here the first byte ends up most significant: {0x12, 0x34, 0x56, 0x78} gives 0x12345678, the
// reverse of LoadLE32.
inline std::uint32_t LoadBE32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | p[i];
  return v;
}

class TByteWriter {
 public:
  explicit TByteWriter(std::vector<std::uint8_t>& out) : m_out(out) {}
  void U8(std::uint8_t v) { m_out.push_back(v); }
  void U16(std::uint16_t v) {
    Grow(2, [&](std::uint8_t* p) { StoreLE16(p, v); });
  }
  void U32(std::uint32_t v) {
    Grow(4, [&](std::uint8_t* p) { StoreLE32(p, v); });
  }
  void U64(std::uint64_t v) {
    Grow(8, [&](std::uint8_t* p) { StoreLE64(p, v); });
  }
  void I16(std::int16_t v) { U16(static_cast<std::uint16_t>(v)); }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void I64(std::int64_t v) { U64(static_cast<std::uint64_t>(v)); }
  // The double's bit pattern is copied with memcpy rather than converted, so F64 on the reader
  // gets back the same bits in a little-endian 64-bit field.
  void F64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    U64(bits);
  }
  void Bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    m_out.insert(m_out.end(), p, p + n);
  }
  void Zeros(std::size_t n) { m_out.insert(m_out.end(), n, 0); }
  // Overwrites a 32-bit field already written at offset (for sizes known late).
  void PatchU32(std::size_t offset, std::uint32_t v) { StoreLE32(m_out.data() + offset, v); }
  std::size_t Size() const { return m_out.size(); }

 private:
  template <class F>
  void Grow(std::size_t n, F store) {
    // Resizes first and then stores into the new tail in place; the data pointer is taken after
    // the resize because the resize may move the buffer.
    const std::size_t at = m_out.size();
    m_out.resize(at + n);
    store(m_out.data() + at);
  }
  std::vector<std::uint8_t>& m_out;
};

class TByteReader {
 public:
  TByteReader(const void* data, std::size_t size)
      : m_data(static_cast<const std::uint8_t*>(data)), m_size(size) {}
  std::uint8_t U8() {
    const std::uint8_t* p = Take(1);
    return p ? p[0] : 0;
  }
  std::uint16_t U16() {
    const std::uint8_t* p = Take(2);
    return p ? LoadLE16(p) : 0;
  }
  std::uint32_t U32() {
    const std::uint8_t* p = Take(4);
    return p ? LoadLE32(p) : 0;
  }
  std::uint64_t U64() {
    const std::uint8_t* p = Take(8);
    return p ? LoadLE64(p) : 0;
  }
  std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  std::int64_t I64() { return static_cast<std::int64_t>(U64()); }
  double F64() {
    std::uint64_t bits = U64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // A failed read leaves out untouched, and memcpy is skipped for zero bytes.
  bool Bytes(void* out, std::size_t n) {
    const std::uint8_t* p = Take(n);
    if (!p) return false;
    if (n) std::memcpy(out, p, n);
    return true;
  }
  bool Skip(std::size_t n) { return Take(n) != nullptr; }
  // Seeking to exactly the end (pos == m_size) is allowed, and any read of one byte or more then
  // fails; a seek past the end fails the reader as well.
  bool Seek(std::size_t pos) {
    if (pos > m_size) {
      m_ok = false;
      return false;
    }
    m_pos = pos;
    return true;
  }
  std::size_t Position() const { return m_pos; }
  std::size_t Remaining() const { return m_size - m_pos; }
  bool Ok() const { return m_ok; }

 private:
  const std::uint8_t* Take(std::size_t n) {
    // Comparing n with the bytes left, instead of m_pos + n with m_size, cannot overflow for a
    // huge n, because m_pos never passes m_size. Once m_ok is false, every call fails.
    if (!m_ok || n > m_size - m_pos) {
      m_ok = false;
      return nullptr;
    }
    const std::uint8_t* p = m_data + m_pos;
    m_pos += n;
    return p;
  }
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
  bool m_ok = true;
};

}  // namespace platform
