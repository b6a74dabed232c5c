#pragma once
// The OOV stream file: a header (64 bytes at least, its first word giving its
// size) followed by length-prefixed data blocks (a little-endian 32-bit size
// counting its own four bytes, then the payload). The payload is opaque here.
//
// Two readers share the rules and the texts of their verdicts:
//   - ReadOovHeader / ReadOovBlock pull from a byte source (a file, a
//     transfer), a read of n bytes at a time;
//   - COovStreamFramer takes bytes in whatever pieces they arrive and hands
//     out the header, then whole blocks only.
// Both read the same stream to the same verdict, wherever it is cut.
//
// COOVStreamBuffer is the document's stream buffer: the default header the
// decoder layer takes its frame size from, the page rings, the session's
// counters and the header received from the FTP stream.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "media/ring_queue.h"

namespace OOVStream {

inline constexpr std::uint32_t kHeaderSize = 64;       // the fixed part of a header
inline constexpr std::uint32_t kMaxHeaderSize = 1024;  // a larger size word is refused
inline constexpr std::int64_t kMaxBlockPayload = 30000000;
inline constexpr char kMagic[8] = {'Q', 'e', 'l', 'v', 'o', 'r', 'i', 'n'};

// The texts of the stream's faults.
inline constexpr const char* kTextBadHeader = "Can not read header of FTP stream file.";
inline constexpr const char* kTextNoBuffer = "Can not create buffer for FTP downloading";
// Each with its numbers (FormatVerdict).
inline constexpr const char* kTextNegativeBlock =
    "Error: Size of data block %lld in the input OOV stream file is negative";
inline constexpr const char* kTextBlockTooBig =
    "Size of data block %lld in the input OOV stream file is bigger than maximum allowed size %lld";
inline constexpr const char* kTextBlockCut =
    "Data block of size %lld in the input OOV stream file ends after %lld bytes; the block was not written";

// The 64 bytes of a header as they are in the file.
struct TOovFileHeader {
  std::uint8_t bytes[kHeaderSize] = {};

  std::uint32_t Word(std::size_t offset) const;
  void SetWord(std::size_t offset, std::uint32_t value);
  std::uint32_t HeaderSize() const { return Word(0); }
};

// The default header of the stream buffer: size 64, the magic, 100, 7, 10,
// 13, 16, then zeros (the words at 52 and 56 are the decoder layer's frame
// width and height).
TOovFileHeader DefaultOovHeader();

// How reading a stream ended (or that it has not ended yet).
enum class TOovVerdict {
  READING,         // more bytes are wanted
  ENDED,           // the stream ended at a block boundary, or after a block of size 4
  BAD_HEADER,      // kTextBadHeader
  NEGATIVE_BLOCK,  // kTextNegativeBlock (payload size)
  BLOCK_TOO_BIG,   // kTextBlockTooBig (payload size, maximum)
  BLOCK_CUT,       // kTextBlockCut (payload size, payload bytes received)
  NO_MEMORY,       // kTextNoBuffer: a block's memory could not be had
};

struct TOovResult {
  TOovVerdict verdict = TOovVerdict::READING;
  std::int64_t payloadSize = 0;  // of the block the verdict names
  std::int64_t received = 0;     // payload bytes of that block that arrived (BLOCK_CUT)
};

// The user's text of a verdict; empty for READING and ENDED.
std::string FormatVerdict(const TOovResult& result);

// The checks both readers make.
// True for a size word of a header that is read (64..1024).
bool IsAcceptedHeaderSize(std::uint32_t sizeWord);
// The verdict on a block's size word: READING when its payload is accepted.
TOovResult CheckBlockSize(std::uint32_t sizeWord);
inline std::int64_t PayloadOf(std::uint32_t sizeWord) {
  return static_cast<std::int64_t>(static_cast<std::int32_t>(sizeWord)) - 4;
}

// Reads n bytes at most; returns how many were read (fewer only at the end
// of the source, or on a failure, which the source remembers).
class IOovByteSource {
 public:
  virtual ~IOovByteSource() = default;
  virtual std::size_t Read(void* buffer, std::size_t n) = 0;
};

// A byte source over a stdio stream.
class COovFileSource final : public IOovByteSource {
 public:
  explicit COovFileSource(std::FILE* file) : m_pFile(file) {}
  std::size_t Read(void* buffer, std::size_t n) override;

 private:
  std::FILE* m_pFile;
};

// Reads and checks a header: the size word (64..1024), then the rest of the
// declared header, whose first 64 bytes go to `header` and all of which go to
// `whole` when given. False for a short source, a size word outside the
// limits or a wrong magic.
bool ReadOovHeader(IOovByteSource& source, TOovFileHeader& header,
                   std::vector<std::uint8_t>* whole = nullptr);

// Reads the next block, size word included, into `block` (which grows to the
// largest block). READING: a whole block is in `block` (a block of size 4 is
// the last one: the stream ends after it); ENDED: the source ended before a
// whole size word; otherwise the fault. A block cut short is never handed out.
TOovResult ReadOovBlock(IOovByteSource& source, std::vector<std::uint8_t>& block);

// The incremental reader. Push bytes as they arrive: the header comes out
// once it is whole and checked, then runs of whole blocks; bytes of a block
// not yet complete are kept until it is. After a verdict other than READING
// further bytes are ignored. Finish tells the end of the stream.
class COovStreamFramer {
 public:
  // What one Push completed. The header (when it completed) comes first,
  // then the whole blocks, as up to three runs of contiguous bytes to be
  // written in this order; each pointer stays valid until the next Push.
  struct TOutput {
    static constexpr int kMaxRuns = 3;
    const std::uint8_t* run[kMaxRuns] = {};
    std::size_t runLength[kMaxRuns] = {};
    int runs = 0;
    bool headerDone = false;  // the header is complete (the first run holds it whole)
    std::int64_t blocks = 0;  // whole blocks in the runs (after the header)
    TOovResult result;        // READING, or the verdict the bytes reached
  };

  void Reset();
  // False once a verdict other than READING was reached (the output still
  // holds what was complete before it).
  bool Push(const std::uint8_t* data, std::size_t size, TOutput& out);
  // The end of the stream: ENDED at a block boundary (or after a size-4
  // block), BAD_HEADER inside the header, BLOCK_CUT inside a block's payload
  // (a size word cut short ends the stream as at a boundary).
  TOovResult Finish();

  const TOovFileHeader& Header() const { return m_Header; }
  TOovResult Result() const { return m_Result; }
  // The memory kept for a block that is not whole yet (bytes).
  std::size_t PendingCapacity() const { return m_Pending.capacity(); }

 private:
  enum class TPhase { HEADER, BLOCKS, DONE };
  // Completes the pending bytes (header or block) from data; returns the
  // bytes taken.
  std::size_t FillPending(const std::uint8_t* data, std::size_t size, std::size_t want);
  bool Grow(std::size_t want);
  void Fail(const TOovResult& result);

  TPhase m_Phase = TPhase::HEADER;
  TOovResult m_Result;
  TOovFileHeader m_Header;
  std::vector<std::uint8_t> m_Pending;  // bytes of the header or block being completed
  std::size_t m_nWant = 0;              // its whole size, when known (0: size word not yet whole)
  std::vector<std::uint8_t> m_Done;     // a completed pending header or block, handed out by the last Push
};

}  // namespace OOVStream

namespace OOVStreamBuffer {

// The document's stream buffer.
class COOVStreamBuffer {
 public:
  COOVStreamBuffer();
  ~COOVStreamBuffer();
  COOVStreamBuffer(const COOVStreamBuffer&) = delete;
  COOVStreamBuffer& operator=(const COOVStreamBuffer&) = delete;

  // The counters a session resets when it starts.
  void ResetCounters() {
    for (std::int32_t& counter : m_nCounter) counter = 0;
  }
  // The file of the stream; closed at the end of a session that delivers
  // the decoder layer.
  void CloseFile();

  std::int32_t m_nPageCapacity = 10;
  std::FILE* m_pFile = nullptr;
  std::string m_strName;
  OOVStream::TOovFileHeader m_DefaultHeader;
  RingQueuePageMem::CRingQueuePageMem m_PageRing[4];
  std::int32_t m_nValue = 0;
  const std::string* m_pSysDir = nullptr;  // the document's working folder
  std::string m_strText[6];
  std::int32_t m_nCounter[4] = {};
  std::uint8_t m_Area[64] = {};
  OOVStream::TOovFileHeader m_ReceivedHeader;  // the header read from the FTP stream (first word 0 before)
};

}  // namespace OOVStreamBuffer

namespace OOVCompressorLossless {
class COOVCompressorLossless {};
}  // namespace OOVCompressorLossless

namespace OOVFileBuilder {
class COOVFileBuilder {
 public:
  OOVCompressorLossless::COOVCompressorLossless m_Compressor;
  std::string m_strText[5];
};
}  // namespace OOVFileBuilder
