#pragma once
// The tests' own writer of OOV stream files: a header of any declared size
// (right or wrong magic), blocks with any size word, raw bytes; it keeps the
// header and every block it wrote apart, so that a test can name what a
// reader must hand out.

#include <cstdint>
#include <cstring>
#include <vector>

namespace oov_test {

using TBytes = std::vector<std::uint8_t>;

inline void PutWord(TBytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

class TStreamWriter {
 public:
  // A header whose size word is `size`, with `length` bytes in all (the
  // declared size unless told otherwise); one magic byte wrong when asked.
  TStreamWriter& Header(std::uint32_t size, bool rightMagic = true, std::size_t length = SIZE_MAX) {
    if (length == SIZE_MAX) length = size;
    TBytes header;
    PutWord(header, size);
    const char magic[8] = {'Q', 'e', 'l', 'v', 'o', 'r', 'i', 'n'};
    header.insert(header.end(), magic, magic + 8);
    if (!rightMagic) header[9] ^= 0x20;
    for (std::uint32_t v : {100u, 7u, 10u, 13u, 16u}) PutWord(header, v);
    while (header.size() < length) header.push_back(static_cast<std::uint8_t>(header.size() * 7 + 1));
    header.resize(length);
    m_Header = header;
    Append(header);
    return *this;
  }
  // A block of `payload` bytes (its size word payload + 4), each block's
  // bytes its own.
  TStreamWriter& Block(std::size_t payload) {
    TBytes block;
    PutWord(block, static_cast<std::uint32_t>(payload + 4));
    block.resize(4 + payload);
    // A pattern of 251 bytes (prime, so no block looks like another shifted
    // by a word), starting at the block's own phase, copied along.
    const auto seed = static_cast<std::uint8_t>(m_Blocks.size() * 31 + 5);
    const std::size_t first = payload < 251 ? payload : 251;
    for (std::size_t i = 0; i < first; ++i) block[4 + i] = static_cast<std::uint8_t>(seed + i * 13);
    for (std::size_t done = first; done < payload;) {  // done stays a whole number of periods
      const std::size_t n = done < payload - done ? done : payload - done;
      std::memcpy(block.data() + 4 + done, block.data() + 4, n);
      done += n;
    }
    m_Blocks.push_back(block);
    Append(block);
    return *this;
  }
  // A size word of any value, then `payload` bytes, not counted as a block.
  TStreamWriter& Word(std::uint32_t sizeWord, std::size_t payload = 0) {
    TBytes raw;
    PutWord(raw, sizeWord);
    raw.resize(4 + payload, 0x5a);
    Append(raw);
    return *this;
  }
  // Ends the stream `bytes` before its end (a last block cut short).
  TStreamWriter& Cut(std::size_t bytes) {
    m_Data.resize(m_Data.size() - bytes);
    return *this;
  }

  const TBytes& Data() const { return m_Data; }
  const TBytes& HeaderBytes() const { return m_Header; }
  const std::vector<TBytes>& Blocks() const { return m_Blocks; }
  // The header and the first `count` blocks, as one file.
  TBytes Prefix(std::size_t count) const {
    TBytes out = m_Header;
    for (std::size_t i = 0; i < count && i < m_Blocks.size(); ++i)
      out.insert(out.end(), m_Blocks[i].begin(), m_Blocks[i].end());
    return out;
  }

 private:
  void Append(const TBytes& bytes) { m_Data.insert(m_Data.end(), bytes.begin(), bytes.end()); }
  TBytes m_Data;
  TBytes m_Header;
  std::vector<TBytes> m_Blocks;
};

}  // namespace oov_test
