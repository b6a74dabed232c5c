// Drives the network source's reads with arbitrary input: the file's size,
// the kept start's limit, how many bytes the server sends a read, whether
// it can start anywhere and when it fails, then a run of reads at offsets
// and of lengths taken from the input (on from the last read, back, into
// the kept start, past the end). Every byte a read hands out must be the
// file's byte at its offset, the kept start must hold only the file's first
// bytes, a read is short only at the end of the file, and nothing may read
// or write out of bounds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/dshow/files/url_source.h"

namespace {

std::uint8_t ByteAt(std::uint64_t offset) { return static_cast<std::uint8_t>((offset * 2654435761u) >> 13); }

class TBytes {
 public:
  TBytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  bool More() const { return m_pos < m_size; }
  std::uint32_t U8() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  std::uint32_t U16() { return U8() | (U8() << 8); }
  std::uint32_t U24() { return U16() | (U8() << 16); }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
};

// A file in memory sent in pieces; reads fail from a given count on.
class TFuzzTransfer final : public UrlSource::IRangeTransfer {
 public:
  TFuzzTransfer(std::uint64_t size, std::size_t piece, int failAfter)
      : m_nSize(size), m_nPiece(piece), m_nFailAfter(failAfter) {}
  std::uint64_t Position() const override { return m_nPosition; }
  std::int64_t Read(std::uint8_t* data, std::size_t size) override {
    if (m_nFailAfter >= 0 && m_nReads++ >= m_nFailAfter) return -1;
    const std::uint64_t n =
        std::min<std::uint64_t>({size, m_nPiece, m_nSize - std::min(m_nSize, m_nPosition)});
    for (std::uint64_t i = 0; i < n; ++i) data[i] = ByteAt(m_nPosition + i);
    m_nPosition += n;
    return static_cast<std::int64_t>(n);
  }
  bool OpenAt(std::uint64_t offset) override {
    m_nPosition = offset;
    return true;
  }

 private:
  std::uint64_t m_nSize;
  std::size_t m_nPiece;
  int m_nFailAfter;
  int m_nReads = 0;
  std::uint64_t m_nPosition = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TBytes in(data, size);
  const std::uint64_t fileSize = in.U24();
  const std::size_t headLimit = 1 + in.U16() * 8;
  const std::size_t piece = 1 + in.U16();
  const std::uint32_t flags = in.U8();
  const bool anywhere = (flags & 1) == 0;
  const int failAfter = (flags & 2) != 0 ? static_cast<int>(in.U8()) : -1;
  TFuzzTransfer transfer(fileSize, piece, failAfter);
  UrlSource::CRangeReader reader(headLimit);
  std::vector<std::uint8_t> buffer;
  std::uint64_t last = 0;
  std::size_t headChecked = 0;
  for (int reads = 0; reads < 64 && in.More(); ++reads) {
    const std::uint32_t how = in.U8();
    std::uint64_t offset = 0;
    switch (how & 3) {
      case 0: offset = last; break;                            // on from the last read
      case 1: offset = in.U16(); break;                        // near the start
      case 2: offset = in.U24(); break;                        // anywhere, past the end too
      case 3: offset = last + in.U16() % (256 * 1024); break;  // a gap ahead
    }
    const std::size_t length = 1 + in.U16() % 65536;
    buffer.assign(length, 0xEE);
    std::size_t filled = 0;
    const UrlSource::TFillEnd end = reader.Fill(transfer, offset, buffer.data(), length, anywhere, &filled);
    if (filled > length) __builtin_trap();
    for (std::size_t i = 0; i < filled; ++i)
      if (buffer[i] != ByteAt(offset + i)) __builtin_trap();  // a byte not the file's
    const std::uint64_t rest = offset >= fileSize ? 0 : fileSize - offset;
    if (end == UrlSource::TFillEnd::FILLED && filled != std::min<std::uint64_t>(length, rest))
      __builtin_trap();  // short before the end, or a partly filled last piece lost
    if (end == UrlSource::TFillEnd::END && (filled != 0 || (rest > 0 && failAfter < 0 && anywhere)))
      __builtin_trap();  // the end told inside the file
    // The kept start only grows: its new bytes are looked at.
    const std::vector<std::uint8_t>& head = reader.Head();
    if (head.size() > headLimit || head.size() > fileSize || head.size() < headChecked) __builtin_trap();
    for (; headChecked < head.size(); ++headChecked)
      if (head[headChecked] != ByteAt(headChecked)) __builtin_trap();  // the kept start fed from elsewhere
    if (end == UrlSource::TFillEnd::FILLED) last = offset + filled;
  }
  return 0;
}
