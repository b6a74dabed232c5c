// Feeds arbitrary bytes to the OOV stream readers as a stream: the pull
// reader over the whole input, and the incremental framer over the same
// bytes cut into pieces in several ways. Only the header and whole blocks
// may come out, each block's size word equal to its length; every way of
// cutting must hand out the same bytes and reach the same verdict and text
// as the pull reader.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "io/oov/oov_stream.h"

namespace {

using namespace OOVStream;
using TBytes = std::vector<std::uint8_t>;

class TMemorySource final : public IOovByteSource {
 public:
  TMemorySource(const std::uint8_t* data, std::size_t size) : m_pData(data), m_nSize(size) {}
  std::size_t Read(void* buffer, std::size_t n) override {
    const std::size_t take = n < m_nSize - m_nPos ? n : m_nSize - m_nPos;
    if (take) std::memcpy(buffer, m_pData + m_nPos, take);
    m_nPos += take;
    return take;
  }

 private:
  const std::uint8_t* m_pData;
  std::size_t m_nSize;
  std::size_t m_nPos = 0;
};

struct TRead {
  std::string text;
  TBytes out;  // header and whole blocks, as one stream
};

std::uint32_t WordAt(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

TRead Pull(const std::uint8_t* data, std::size_t size) {
  TRead read;
  TMemorySource source(data, size);
  TOovFileHeader header;
  TBytes whole;
  if (!ReadOovHeader(source, header, &whole)) {
    read.text = FormatVerdict({TOovVerdict::BAD_HEADER});
    return read;
  }
  if (std::memcmp(header.bytes, whole.data(), kHeaderSize) != 0) __builtin_trap();
  read.out = whole;
  for (;;) {
    TBytes block;
    const TOovResult result = ReadOovBlock(source, block);
    if (result.verdict != TOovVerdict::READING) {
      read.text = FormatVerdict(result);
      break;
    }
    if (block.size() < 4 || WordAt(block.data()) != block.size()) __builtin_trap();
    read.out.insert(read.out.end(), block.begin(), block.end());
    if (block.size() == 4) break;
  }
  return read;
}

// The framer over pieces of `step` bytes (0: the whole input at once).
TRead Framed(const std::uint8_t* data, std::size_t size, std::size_t step) {
  TRead read;
  COovStreamFramer framer;
  bool header = false;
  bool reading = true;
  for (std::size_t pos = 0; reading && (pos < size || pos == 0);) {
    const std::size_t n = step == 0 || size - pos < step ? size - pos : step;
    COovStreamFramer::TOutput out;
    reading = framer.Push(data + pos, n, out);
    pos += n;
    std::size_t firstRunSkip = 0;
    if (out.headerDone) {
      if (header || out.runs == 0) __builtin_trap();
      header = true;
      const std::uint32_t headerSize = WordAt(out.run[0]);
      if (!IsAcceptedHeaderSize(headerSize) || out.runLength[0] < headerSize ||
          std::memcmp(out.run[0] + 4, kMagic, sizeof kMagic) != 0)
        __builtin_trap();
      firstRunSkip = headerSize;
    }
    // Every run after the header is a sequence of whole blocks.
    std::int64_t blocks = 0;
    for (int r = 0; r < out.runs; ++r) {
      if (!header && out.runLength[r] > 0) __builtin_trap();
      for (std::size_t at = r == 0 ? firstRunSkip : 0; at < out.runLength[r];) {
        if (out.runLength[r] - at < 4) __builtin_trap();
        const std::uint32_t blockSize = WordAt(out.run[r] + at);
        if (blockSize < 4 || blockSize > out.runLength[r] - at) __builtin_trap();
        at += blockSize;
        ++blocks;
      }
      read.out.insert(read.out.end(), out.run[r], out.run[r] + out.runLength[r]);
    }
    if (blocks != out.blocks) __builtin_trap();
    if (!reading) read.text = FormatVerdict(out.result);
    if (size == 0) break;
  }
  if (reading) read.text = FormatVerdict(framer.Finish());
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::SilenceMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TRead pulled = Pull(data, size);
  for (std::size_t step :
       {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{64}, std::size_t{101}}) {
    if (step == 1 && size > 4096) continue;
    const TRead framed = Framed(data, size, step);
    if (framed.text != pulled.text || framed.out != pulled.out) __builtin_trap();
  }
  return 0;
}
