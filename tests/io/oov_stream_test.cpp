// The OOV stream readers: the pull reader over a file and the incremental
// framer fed in pieces cut at every byte position must hand out the same
// header and whole blocks and reach the same verdict and text.

#include "io/oov/oov_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/io/oov_stream_writer.h"
#include "tests/support/test_support.h"

namespace {

using namespace OOVStream;
using oov_test::TBytes;
using oov_test::TStreamWriter;

// What a reader made of a stream.
struct TRead {
  std::string text;  // the verdict's text (empty: ended well)
  TBytes header;     // the whole header as handed out (empty: refused)
  // Each block whole, its four-byte size word included, in the order handed out.
  std::vector<TBytes> blocks;
  // Both readers must match the expected read in all three fields. The text also gathers any extra
  // complaint the helpers append, so a failed side check fails the comparison as well.
  bool operator==(const TRead& other) const {
    return text == other.text && header == other.header && blocks == other.blocks;
  }
};

// Prints sizes only, never contents, since one case holds a block of 30,000,004 bytes. A read with
// blocks of 14 and 5 bytes and no text prints as text "", header 64 bytes, blocks [14 5 ].
std::string Describe(const TRead& read) {
  std::string s =
      "text \"" + read.text + "\", header " + std::to_string(read.header.size()) + " bytes, blocks [";
  for (const TBytes& block : read.blocks) s += std::to_string(block.size()) + " ";
  return s + "]";
}

TRead ReadThroughFile(const std::filesystem::path& path) {
  TRead read;
  // Opened in binary mode because the stream is raw little-endian words and block bytes.
  std::FILE* file = std::fopen(path.string().c_str(), "rb");
  if (!file) {
    // No case expects this text, so a fixture that cannot be opened fails the comparison instead
    // of passing as an empty read.
    read.text = "fixture not readable";
    return read;
  }
  COovFileSource source(file);
  TOovFileHeader header;
  TBytes whole;
  // On refusal the header field stays empty and the text is the bad-header verdict; a refused
  // header from the framer must give the same pair.
  if (!ReadOovHeader(source, header, &whole)) {
    read.text = FormatVerdict({TOovVerdict::BAD_HEADER});
  } else {
    // whole is the header at its declared size, for example 200 bytes for a size word of 200,
    // while header keeps only the fixed part.
    read.header = whole;
    // The 64 bytes of the header are the first 64 of the whole one.
    if (!std::equal(header.bytes, header.bytes + kHeaderSize, whole.begin()))
      read.text = "header copy differs";
    // Reads blocks until the reader gives a verdict other than READING, or until the size-4 block
    // that ends the stream.
    for (;;) {
      TBytes block;
      const TOovResult result = ReadOovBlock(source, block);
      if (result.verdict != TOovVerdict::READING) {
        read.text = FormatVerdict(result);
        break;
      }
      read.blocks.push_back(block);
      // A size word of 4 is an empty block that closes the stream. For Block(5), Block(0),
      // Block(6) the blocks kept are the 9-byte and 4-byte ones, and the 10-byte block is never
      // read.
      if (block.size() == 4) break;
    }
  }
  std::fclose(file);
  return read;
}

// Splits what the framer handed out back into the header and blocks; every
// block's size word must equal its length.
TRead ReadThroughFramer(const TBytes& data, const std::vector<std::size_t>& cuts) {
  TRead read;
  COovStreamFramer framer;
  TBytes out;
  // Sum of the block counts the framer reports itself, checked at the end against the blocks split
  // out of its bytes.
  std::int64_t blocks = 0;
  // Set by the first header report; a second report, or one after block bytes were handed out, is
  // recorded as an error in the text.
  bool headerDone = false;
  std::size_t begin = 0;
  bool reading = true;
  // Makes cuts.size() + 1 pieces: piece i runs from the previous cut to cuts[i], and the last runs
  // to the end. For 100 bytes and cuts {30, 70} the pieces are [0,30), [30,70) and [70,100). A cut
  // at 0 or at data.size() makes an empty piece. The loop stops at the first Push that returns
  // false.
  for (std::size_t i = 0; i <= cuts.size() && reading; ++i) {
    const std::size_t end = i < cuts.size() ? cuts[i] : data.size();
    COovStreamFramer::TOutput piece;
    reading = framer.Push(data.data() + begin, end - begin, piece);
    if (piece.headerDone) {
      if (headerDone || !out.empty()) read.text = "header handed out twice or after blocks";
      headerDone = true;
    }
    // A piece can hand out several runs; joining them in order gives the header and blocks back to
    // back in out.
    for (int r = 0; r < piece.runs; ++r)
      out.insert(out.end(), piece.run[r], piece.run[r] + piece.runLength[r]);
    blocks += piece.blocks;
    // Push returning false means the verdict arrived with this piece, so its result is formatted
    // here and not by Finish.
    if (!reading) read.text += FormatVerdict(piece.result);
    begin = end;
  }
  // Finish decides only when every byte was pushed without a verdict, as for a stream ending
  // between blocks or inside a size word.
  if (reading) read.text += FormatVerdict(framer.Finish());
  std::size_t pos = 0;
  if (headerDone) {
    // The header's first word is its declared size, read little-endian; fewer than 4 bytes count
    // as size 0.
    std::uint32_t size =
        out.size() < 4 ? 0 : out[0] | out[1] << 8 | out[2] << 16 | static_cast<std::uint32_t>(out[3]) << 24;
    // Clamping keeps the assign below within out while the complaint still fails the comparison.
    if (size > out.size()) {
      read.text += "the header handed out is shorter than its size word";
      size = static_cast<std::uint32_t>(out.size());
    }
    read.header.assign(out.begin(), out.begin() + size);
    // The framer's fixed 64-byte header must equal the start of what it handed out.
    if (!std::equal(framer.Header().bytes, framer.Header().bytes + kHeaderSize, out.begin()))
      read.text += "header copy differs";
    pos = size;
  }
  // Splits the rest into blocks by their little-endian size words. A size below 4, or a block
  // running past the end, stops the split and leaves pos short of out.size().
  while (pos + 4 <= out.size()) {
    const std::uint32_t size =
        out[pos] | out[pos + 1] << 8 | out[pos + 2] << 16 | static_cast<std::uint32_t>(out[pos + 3]) << 24;
    if (size < 4 || pos + size > out.size()) break;
    read.blocks.emplace_back(out.begin() + static_cast<std::ptrdiff_t>(pos),
                             out.begin() + static_cast<std::ptrdiff_t>(pos + size));
    pos += size;
  }
  // Leftover bytes mean the framer handed out part of a block, which an expected read never
  // contains.
  if (pos != out.size()) read.text += " | bytes handed out that are no whole block";
  if (blocks != static_cast<std::int64_t>(read.blocks.size())) read.text += " | block count differs";
  return read;
}

// One stream written with TStreamWriter, together with what both readers must make of it.
struct TStreamCase {
  const char* name;
  std::function<TStreamWriter()> make;
  const char* text;         // the verdict's text
  bool headerAccepted;      // the header is handed out
  std::size_t wholeBlocks;  // the first blocks written that come out
};

// The largest payload accepted. A block of kBig payload bytes has size word 30,000,004, while a
// size word of kBig + 5 means a payload of 30,000,001, one byte too many.
constexpr std::size_t kBig = 30000000;

// Verdict texts give the payload, which is the size word minus 4 read as signed: size word 3 gives
// -1, 0xFFFFFFFF gives -1 - 4 = -5, and 0x80000000 gives -2147483648 - 4. Block(50) has 50 payload
// bytes and Cut(10) leaves 40 of them. A stream that ends inside a size word ends without any
// text.
const TStreamCase kCases[] = {
    {"header only", [] { return TStreamWriter().Header(64); }, "", true, 0},
    {"header and blocks", [] { return TStreamWriter().Header(64).Block(10).Block(1).Block(300).Block(2); },
     "", true, 4},
    {"header size 63 refused", [] { return TStreamWriter().Header(63).Block(10); },
     "Can not read header of FTP stream file.", false, 0},
    {"header size 1024", [] { return TStreamWriter().Header(1024).Block(5).Block(6); }, "", true, 2},
    {"header size 1025 refused", [] { return TStreamWriter().Header(1025).Block(5); },
     "Can not read header of FTP stream file.", false, 0},
    {"header size 200: blocks from offset 200", [] { return TStreamWriter().Header(200).Block(7).Block(9); },
     "", true, 2},
    {"one wrong magic byte", [] { return TStreamWriter().Header(64, false).Block(3); },
     "Can not read header of FTP stream file.", false, 0},
    {"shorter than a header", [] { return TStreamWriter().Header(64, true, 40); },
     "Can not read header of FTP stream file.", false, 0},
    {"header cut short of its declared size", [] { return TStreamWriter().Header(200, true, 150); },
     "Can not read header of FTP stream file.", false, 0},
    {"size word 3", [] { return TStreamWriter().Header(64).Block(5).Word(3, 10); },
     "Error: Size of data block -1 in the input OOV stream file is negative", true, 1},
    {"size word 4 is the last block", [] { return TStreamWriter().Header(64).Block(5).Block(0).Block(6); },
     "", true, 2},
    {"size word 0xFFFFFFFF", [] { return TStreamWriter().Header(64).Word(0xFFFFFFFFu, 8); },
     "Error: Size of data block -5 in the input OOV stream file is negative", true, 0},
    {"size word 0x80000000 in 64 bits",
     [] { return TStreamWriter().Header(64).Block(1).Word(0x80000000u, 8); },
     "Error: Size of data block -2147483652 in the input OOV stream file is negative", true, 1},
    {"size word 30,000,004 accepted", [] { return TStreamWriter().Header(64).Block(kBig).Block(3); }, "",
     true, 2},
    {"size word 30,000,005 refused", [] { return TStreamWriter().Header(64).Block(8).Word(kBig + 5, 100); },
     "Size of data block 30000001 in the input OOV stream file is bigger than maximum allowed size 30000000",
     true, 1},
    {"stream ends inside a block", [] { return TStreamWriter().Header(64).Block(8).Block(50).Cut(10); },
     "Data block of size 50 in the input OOV stream file ends after 40 bytes; the block was not written",
     true, 1},
    {"stream ends right after a size word", [] { return TStreamWriter().Header(64).Block(8).Word(20); },
     "Data block of size 16 in the input OOV stream file ends after 0 bytes; the block was not written", true,
     1},
    {"stream ends inside a size word", [] { return TStreamWriter().Header(64).Block(8).Word(20).Cut(2); }, "",
     true, 1},
};

class OovStreamReadTest : public ::testing::TestWithParam<TStreamCase> {};

TEST_P(OovStreamReadTest, FileAndFramerAgreeAtEveryCut) {
  const TStreamCase& c = GetParam();
  const TStreamWriter writer = c.make();
  const TBytes& data = writer.Data();
  TRead expected;
  expected.text = c.text;
  // A refused header leaves the expected header empty, which is what both readers leave.
  if (c.headerAccepted) expected.header = writer.HeaderBytes();
  // Bytes written with Word are not among Blocks, so wholeBlocks counts only Block calls, for
  // example 1 for Block(8) followed by a stray size word.
  expected.blocks.assign(writer.Blocks().begin(),
                         writer.Blocks().begin() + static_cast<std::ptrdiff_t>(c.wholeBlocks));

  tovrin_test::TTempDir dir;
  tovrin_test::WriteAll(dir / "s.oov", data);
  const TRead fromFile = ReadThroughFile(dir / "s.oov");
  EXPECT_TRUE(fromFile == expected) << "file: " << Describe(fromFile) << "\nwanted: " << Describe(expected);

  // Every cut into two pieces (around the header, the block starts and the
  // end when the stream is large), byte by byte, and random pieces.
  std::vector<std::size_t> positions;
  // Streams of up to 8192 bytes get a cut at every position, 0 and data.size() included; only the
  // 30,000,004-byte case is larger.
  if (data.size() <= 8192) {
    for (std::size_t p = 0; p <= data.size(); ++p) positions.push_back(p);
  } else {
    // Inside the first size word, the middle of the large block and just
    // before the end.
    for (std::size_t p : {std::size_t{66}, data.size() / 2, data.size() - 5}) positions.push_back(p);
  }
  // Stops at the first failing cut so that one fault does not repeat for every position.
  for (std::size_t p : positions) {
    const TRead framed = ReadThroughFramer(data, {p});
    if (!(framed == expected)) {
      ADD_FAILURE() << "cut at " << p << ": " << Describe(framed) << "\nwanted: " << Describe(expected);
      break;
    }
  }
  // Pushes every byte as its own piece: one cut between each pair of neighbouring bytes.
  if (data.size() <= 8192) {
    std::vector<std::size_t> every;
    for (std::size_t p = 1; p < data.size(); ++p) every.push_back(p);
    const TRead framed = ReadThroughFramer(data, every);
    EXPECT_TRUE(framed == expected) << "byte by byte: " << Describe(framed);
  }
  // A fixed seed gives the same random pieces on every run, so a failing round can be repeated.
  std::mt19937 random(7);
  // Twenty rounds for small streams, and one for the large case, since each large round pushes
  // about 30 MB.
  for (int round = 0; round < (data.size() <= 8192 ? 20 : 1); ++round) {
    std::vector<std::size_t> cuts;
    for (std::size_t p = 0; p < data.size();) {
      // Steps of 1 to 16384 bytes; a step that reaches the end adds no cut, so the last piece runs
      // to the end.
      p += 1 + random() % 16384;
      if (p < data.size()) cuts.push_back(p);
    }
    const TRead framed = ReadThroughFramer(data, cuts);
    if (!(framed == expected)) {
      ADD_FAILURE() << "random pieces, round " << round << ": " << Describe(framed);
      break;
    }
  }
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_';
// "size word 3" becomes size_word_3.
INSTANTIATE_TEST_SUITE_P(Cases, OovStreamReadTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TStreamCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST(OovStreamFramerTest, KeepsOnlyAsMuchAsTheLargestBlockPending) {
  // Small blocks fed byte by byte never need more than the largest of them.
  TStreamWriter writer;
  writer.Header(64);
  // Payloads cycle through 100, 200, … 700, so the largest block is 704 bytes with its size word;
  // the bound allows twice that, 1408 bytes.
  for (int i = 0; i < 50; ++i) writer.Block(static_cast<std::size_t>(i % 7 + 1) * 100);
  COovStreamFramer framer;
  COovStreamFramer::TOutput out;
  std::int64_t blocks = 0;
  for (std::uint8_t byte : writer.Data()) {
    // Each single byte must be accepted, and each Push reports its own finished blocks, which are
    // summed here.
    ASSERT_TRUE(framer.Push(&byte, 1, out));
    blocks += out.blocks;
  }
  EXPECT_EQ(blocks, 50);
  EXPECT_LE(framer.PendingCapacity(), 2u * (700 + 4));
}

TEST(OovStreamBufferTest, DefaultHeaderAndPageRings) {
  OOVStreamBuffer::COOVStreamBuffer buffer;
  const TOovFileHeader& h = buffer.m_DefaultHeader;
  // The default header declares the minimal size 64 and follows the layout TStreamWriter writes:
  // magic at offset 4, five words from offset 12, then zeros up to 64.
  EXPECT_EQ(h.Word(0), 64u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.bytes + 4), 8), "Qelvorin");
  const std::uint32_t values[] = {100, 7, 10, 13, 16};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(h.Word(12 + 4 * static_cast<std::size_t>(i)), values[i]) << i;
  for (std::size_t offset = 32; offset < 64; offset += 4) EXPECT_EQ(h.Word(offset), 0u) << offset;
  // Each page ring has room for 10 entries.
  for (const auto& ring : buffer.m_PageRing) EXPECT_EQ(ring.Ring().GetCapacity(), 10);
  // Before anything arrives, the received header reads a size word of 0.
  EXPECT_EQ(buffer.m_ReceivedHeader.Word(0), 0u);
  // The default header is a stream header the reader accepts.
  tovrin_test::TTempDir dir;
  // Written alone as a file, the default header must come back whole from the file reader.
  tovrin_test::WriteAll(dir / "h.oov", TBytes(h.bytes, h.bytes + 64));
  EXPECT_EQ(ReadThroughFile(dir / "h.oov").header, TBytes(h.bytes, h.bytes + 64));
}

}  // namespace
