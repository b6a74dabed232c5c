/*
 * Implements the OOV stream rules declared alongside: header and block size checks, the pull
 * readers over a byte source, and the incremental framer that turns arbitrary byte pieces into a
 * checked header followed by whole blocks. Both readers go through IsAcceptedHeaderSize,
 * CheckBlockSize and the magic comparison, so they agree on every verdict. The framer keeps one
 * partial unit in m_Pending and hands out completed units either as pointers into the caller's
 * piece or into m_Done, which is why each Push invalidates the previous output. Reset must precede
 * reuse after a verdict.
 */
#include "io/oov/oov_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace OOVStream {

// Little-endian; the four bytes must lie inside the 64 fixed bytes, so offset 60 reads bytes
// 60..63 while offset 61 gives 0.
std::uint32_t TOovFileHeader::Word(std::size_t offset) const {
  if (offset + 4 > kHeaderSize) return 0;
  return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// Out-of-range offsets are ignored, matching Word.
void TOovFileHeader::SetWord(std::size_t offset, std::uint32_t value) {
  if (offset + 4 > kHeaderSize) return;
  for (int i = 0; i < 4; ++i)
    bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Bytes not set here stay zero from the member initializer.
TOovFileHeader DefaultOovHeader() {
  TOovFileHeader header;
  header.SetWord(0, kHeaderSize);
  std::memcpy(header.bytes + 4, kMagic, sizeof kMagic);
  header.SetWord(12, 100);
  header.SetWord(16, 7);
  header.SetWord(20, 10);
  header.SetWord(24, 13);
  header.SetWord(28, 16);
  return header;
}

namespace {

std::uint32_t WordAt(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Callers pass at least 12 readable bytes; both readers check only after the size word has
// admitted at least 64.
bool HasMagic(const std::uint8_t* header) { return std::memcmp(header + 4, kMagic, sizeof kMagic) == 0; }

// Output longer than 255 characters is cut by snprintf.
std::string Format(const char* pattern, long long a, long long b = 0) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

}  // namespace

std::string FormatVerdict(const TOovResult& result) {
  switch (result.verdict) {
    case TOovVerdict::READING:
    case TOovVerdict::ENDED: return {};
    case TOovVerdict::BAD_HEADER: return kTextBadHeader;
    case TOovVerdict::NEGATIVE_BLOCK: return Format(kTextNegativeBlock, result.payloadSize);
    case TOovVerdict::BLOCK_TOO_BIG: return Format(kTextBlockTooBig, result.payloadSize, kMaxBlockPayload);
    case TOovVerdict::BLOCK_CUT: return Format(kTextBlockCut, result.payloadSize, result.received);
    case TOovVerdict::NO_MEMORY: return kTextNoBuffer;
  }
  return {};
}

bool IsAcceptedHeaderSize(std::uint32_t sizeWord) {
  return sizeWord >= kHeaderSize && sizeWord <= kMaxHeaderSize;
}

// PayloadOf reads the word as signed: 0xFFFFFFFF gives -5 and 0..3 give negatives
// (NEGATIVE_BLOCK), 4 gives an empty payload, 30000005 gives 30000001 (BLOCK_TOO_BIG).
TOovResult CheckBlockSize(std::uint32_t sizeWord) {
  TOovResult result;
  result.payloadSize = PayloadOf(sizeWord);
  if (result.payloadSize < 0)
    result.verdict = TOovVerdict::NEGATIVE_BLOCK;
  else if (result.payloadSize > kMaxBlockPayload)
    result.verdict = TOovVerdict::BLOCK_TOO_BIG;
  return result;
}

std::size_t COovFileSource::Read(void* buffer, std::size_t n) {
  // A null file or zero count returns 0 without calling fread.
  if (!m_pFile || n == 0) return 0;
  return std::fread(buffer, 1, n, m_pFile);
}

bool ReadOovHeader(IOovByteSource& source, TOovFileHeader& header, std::vector<std::uint8_t>* whole) {
  std::uint8_t work[kMaxHeaderSize];
  if (source.Read(work, 4) != 4) return false;
  const std::uint32_t size = WordAt(work);
  // The 1024 upper bound is what keeps the next read inside work.
  if (!IsAcceptedHeaderSize(size)) return false;
  if (source.Read(work + 4, size - 4) != size - 4) return false;
  // The magic is checked only once the whole declared header has been read.
  if (!HasMagic(work)) return false;
  std::memcpy(header.bytes, work, kHeaderSize);
  if (whole) whole->assign(work, work + size);
  return true;
}

TOovResult ReadOovBlock(IOovByteSource& source, std::vector<std::uint8_t>& block) {
  std::uint8_t word[4];
  TOovResult result;
  block.clear();
  // Zero to three bytes left all count as a clean end.
  if (source.Read(word, 4) != 4) {
    result.verdict = TOovVerdict::ENDED;
    return result;
  }
  const std::uint32_t sizeWord = WordAt(word);
  result = CheckBlockSize(sizeWord);
  if (result.verdict != TOovVerdict::READING) return result;
  const auto payload = static_cast<std::size_t>(result.payloadSize);
  // The block vector keeps its capacity across calls, so it grows to the largest block seen.
  try {
    block.resize(4 + payload);
  } catch (const std::bad_alloc&) {
    block.clear();
    result.verdict = TOovVerdict::NO_MEMORY;
    return result;
  }
  std::memcpy(block.data(), word, 4);
  // An empty payload skips the read entirely.
  const std::size_t got = payload ? source.Read(block.data() + 4, payload) : 0;
  if (got != payload) {
    // A partial block is discarded so callers never see it; received keeps how much payload
    // arrived.
    block.clear();
    result.verdict = TOovVerdict::BLOCK_CUT;
    result.received = static_cast<std::int64_t>(got);
  }
  return result;
}

void COovStreamFramer::Reset() {
  m_Phase = TPhase::HEADER;
  m_Result = {};
  m_Header = {};
  // Clearing m_Done also invalidates pointers from the last Push.
  m_Pending.clear();
  m_nWant = 0;
  m_Done.clear();
}

// m_nWant is left as it was; only Reset clears it.
void COovStreamFramer::Fail(const TOovResult& result) {
  m_Result = result;
  m_Phase = TPhase::DONE;
  m_Pending.clear();
}

// Reserving the whole unit up front keeps FillPending's insert within capacity, so allocation
// failure surfaces here as NO_MEMORY.
bool COovStreamFramer::Grow(std::size_t want) {
  if (m_Pending.capacity() >= want) return true;
  try {
    m_Pending.reserve(want);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Takes only what the unit still lacks: with want 4, one byte pending and 10 offered, it takes 3.
std::size_t COovStreamFramer::FillPending(const std::uint8_t* data, std::size_t size, std::size_t want) {
  const std::size_t take = std::min(size, want - m_Pending.size());
  m_Pending.insert(m_Pending.end(), data, data + take);
  return take;
}

bool COovStreamFramer::Push(const std::uint8_t* data, std::size_t size, TOutput& out) {
  out = TOutput{};
  // Runs from the previous Push may point into m_Done, which is released here.
  m_Done.clear();
  std::size_t pos = 0;
  // Adds bytes to the runs, joining a run that they continue.
  auto addRun = [&](const std::uint8_t* p, std::size_t n) {
    // Units taken straight from the piece sit back to back, so they merge into one run.
    if (out.runs > 0 && out.run[out.runs - 1] + out.runLength[out.runs - 1] == p) {
      out.runLength[out.runs - 1] += n;
      return;
    }
    out.run[out.runs] = p;
    out.runLength[out.runs] = n;
    ++out.runs;
  };
  // A unit (the header or a block) is whole at p: check it and hand it out.
  auto unitDone = [&](const std::uint8_t* p, std::size_t n) {
    if (m_Phase == TPhase::HEADER) {
      if (!HasMagic(p)) {
        Fail({TOovVerdict::BAD_HEADER});
        return;
      }
      std::memcpy(m_Header.bytes, p, kHeaderSize);
      out.headerDone = true;
      addRun(p, n);
      m_Phase = TPhase::BLOCKS;
      return;
    }
    addRun(p, n);
    ++out.blocks;
    // Bytes after the terminating block are ignored.
    if (n == 4) {  // an empty block is the last one
      m_Phase = TPhase::DONE;
      m_Result.verdict = TOovVerdict::ENDED;
    }
  };
  // The unit's whole size from its size word, or 0 after a fault.
  auto unitSize = [&](std::uint32_t sizeWord) -> std::size_t {
    if (m_Phase == TPhase::HEADER) {
      if (IsAcceptedHeaderSize(sizeWord)) return sizeWord;
      Fail({TOovVerdict::BAD_HEADER});
      return 0;
    }
    const TOovResult check = CheckBlockSize(sizeWord);
    if (check.verdict != TOovVerdict::READING) {
      Fail(check);
      return 0;
    }
    return static_cast<std::size_t>(4 + check.payloadSize);
  };

  while (pos < size && m_Phase != TPhase::DONE) {
    // Fast path: nothing pending and a whole size word available in the piece.
    if (m_Pending.empty() && size - pos >= 4) {
      // Straight from the piece while the unit is whole in it.
      const std::size_t whole = unitSize(WordAt(data + pos));
      if (whole == 0) break;
      if (size - pos >= whole) {
        unitDone(data + pos, whole);
        pos += whole;
        continue;
      }
      // The unit spills past the piece, so its bytes fall through to the pending path.
      m_nWant = whole;
    }
    // Completing a unit across pieces.
    if (m_Pending.size() < 4) {
      if (!Grow(4)) {
        Fail({TOovVerdict::NO_MEMORY});
        break;
      }
      pos += FillPending(data + pos, size - pos, 4);
      if (m_Pending.size() < 4) break;
      // Reached when the size word itself completes; a size word completed in an earlier Push
      // leaves m_nWant set and skips this.
      m_nWant = unitSize(WordAt(m_Pending.data()));
      if (m_nWant == 0) break;
    }
    if (!Grow(m_nWant)) {
      Fail({TOovVerdict::NO_MEMORY});
      break;
    }
    pos += FillPending(data + pos, size - pos, m_nWant);
    // Example: a 64-byte header arriving as 10 then 60 bytes is kept 10 long after the first Push,
    // completed by 54 bytes of the second, leaving 6 bytes for the next unit.
    if (m_Pending.size() < m_nWant) break;
    // Swapping hands the completed unit to m_Done without copying and leaves m_Pending empty for
    // the next unit.
    m_Done.swap(m_Pending);
    m_Pending.clear();
    m_nWant = 0;
    unitDone(m_Done.data(), m_Done.size());
  }
  // ENDED also yields false, and a Push after any verdict just returns it.
  out.result = m_Phase == TPhase::DONE ? m_Result : TOovResult{};
  return out.result.verdict == TOovVerdict::READING;
}

TOovResult COovStreamFramer::Finish() {
  if (m_Phase == TPhase::HEADER) {
    Fail({TOovVerdict::BAD_HEADER});
  } else if (m_Phase == TPhase::BLOCKS) {
    TOovResult result{TOovVerdict::ENDED};
    // Fewer than four pending bytes means only a size word was cut, which counts as a boundary;
    // four or more means m_nWant is known, e.g. size word 104 with 50 bytes pending gives payload
    // 100, received 46.
    if (m_Pending.size() >= 4) {
      result.verdict = TOovVerdict::BLOCK_CUT;
      result.payloadSize = static_cast<std::int64_t>(m_nWant) - 4;
      result.received = static_cast<std::int64_t>(m_Pending.size()) - 4;
    }
    Fail(result);
  }
  return m_Result;
}

}  // namespace OOVStream

namespace OOVStreamBuffer {

COOVStreamBuffer::COOVStreamBuffer() : m_DefaultHeader(OOVStream::DefaultOovHeader()) {
  // m_nPageCapacity is already 10 here from its member initializer.
  for (RingQueuePageMem::CRingQueuePageMem& ring : m_PageRing) ring.Allocate(m_nPageCapacity);
}

COOVStreamBuffer::~COOVStreamBuffer() { CloseFile(); }

void COOVStreamBuffer::CloseFile() {
  // The pointer is nulled so a second call or the destructor does not close it again.
  if (m_pFile) std::fclose(m_pFile);
  m_pFile = nullptr;
}

}  // namespace OOVStreamBuffer
