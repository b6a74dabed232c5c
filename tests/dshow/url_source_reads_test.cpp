// The reads of the network source over a transfer made at test time (a
// file in memory, sent in pieces as a network sends it): every byte a read
// hands out is the file's byte at its offset, also when the file's start is
// read again after reads elsewhere; a read is short only at the end of the
// file, and the last, partly filled piece is handed out; a server that can
// only send on is read on over a short gap and refused a move back.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "io/dshow/files/url_source.h"

using UrlSource::CRangeReader;
using UrlSource::TFillEnd;

namespace url_reads_test {

std::uint8_t ByteAt(std::uint64_t offset) { return static_cast<std::uint8_t>((offset * 2654435761u) >> 13); }

// A file of `size` bytes sent from any offset, at most `piece` bytes a read;
// `started`: opened at offset 0 already (as a source's first transfer is).
class TMemoryTransfer final : public UrlSource::IRangeTransfer {
 public:
  TMemoryTransfer(std::uint64_t size, std::size_t piece, bool started = true)
      : m_nSize(size), m_nPiece(piece), m_bStarted(started) {}
  std::uint64_t Position() const override { return m_nPosition; }
  bool Started() const override { return m_bStarted; }
  std::int64_t Read(std::uint8_t* data, std::size_t size) override {
    const std::uint64_t n =
        std::min<std::uint64_t>({size, m_nPiece, m_nSize - std::min(m_nSize, m_nPosition)});
    for (std::uint64_t i = 0; i < n; ++i) data[i] = ByteAt(m_nPosition + i);
    m_nPosition += n;
    bytesSent += n;
    return static_cast<std::int64_t>(n);
  }
  bool OpenAt(std::uint64_t offset) override {
    ++opens;
    m_bStarted = true;
    m_nPosition = offset;
    return true;
  }
  int opens = 0;
  std::uint64_t bytesSent = 0;

 private:
  std::uint64_t m_nSize;
  std::size_t m_nPiece;
  bool m_bStarted;
  std::uint64_t m_nPosition = 0;
};

// One read: what it handed out, checked against the file.
struct TRead {
  TFillEnd end;
  std::size_t filled;
  std::string wrong;  // the first wrong byte, described; empty when none
};

TRead ReadWith(CRangeReader& reader, std::span<UrlSource::IRangeTransfer* const> transfers,
               std::uint64_t offset, std::size_t length, bool anywhere = true) {
  std::vector<std::uint8_t> data(length, 0xEE);
  TRead read{};
  read.end = reader.Fill(transfers, offset, data.data(), length, anywhere, &read.filled);
  for (std::size_t i = 0; i < read.filled; ++i)
    if (data[i] != ByteAt(offset + i)) {
      read.wrong = "byte " + std::to_string(offset + i) + " reads " + std::to_string(data[i]) + ", not " +
                   std::to_string(ByteAt(offset + i));
      break;
    }
  return read;
}

TRead ReadAt(CRangeReader& reader, TMemoryTransfer& transfer, std::uint64_t offset, std::size_t length,
             bool anywhere = true) {
  UrlSource::IRangeTransfer* const one[] = {&transfer};
  return ReadWith(reader, one, offset, length, anywhere);
}

struct TEndCase {
  const char* name;
  std::uint64_t size;
  std::size_t block;
  std::size_t piece;
};

class UrlSourceEndTest : public ::testing::TestWithParam<TEndCase> {};

TEST_P(UrlSourceEndTest, BlocksReadInTurnAreWholeButTheLastWhichHoldsTheRestOfTheFile) {
  const TEndCase c = GetParam();
  TMemoryTransfer transfer(c.size, c.piece);
  CRangeReader reader(4096);
  std::uint64_t offset = 0;
  while (offset < c.size) {
    const TRead read = ReadAt(reader, transfer, offset, c.block);
    ASSERT_EQ(read.end, TFillEnd::FILLED) << "at " << offset;
    ASSERT_EQ(read.filled, std::min<std::uint64_t>(c.block, c.size - offset)) << "at " << offset;
    ASSERT_TRUE(read.wrong.empty()) << read.wrong;
    offset += read.filled;
  }
  EXPECT_EQ(offset, c.size);
  // Past the end: nothing, and the end told.
  const TRead after = ReadAt(reader, transfer, c.size, c.block);
  EXPECT_EQ(after.end, TFillEnd::END);
  EXPECT_EQ(after.filled, 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, UrlSourceEndTest,
                         ::testing::Values(TEndCase{"last_block_short", 10'000, 4096, 1500},
                                           TEndCase{"last_block_one_byte", 8193, 4096, 4096},
                                           TEndCase{"whole_blocks", 8192, 4096, 700},
                                           TEndCase{"file_shorter_than_a_block", 100, 4096, 64},
                                           TEndCase{"file_beyond_the_kept_start", 70'001, 16'384, 5000}),
                         [](const ::testing::TestParamInfo<TEndCase>& info) { return info.param.name; });

TEST(UrlSourceReadsTest, TheFilesStartReadAgainAfterReadsElsewhereIsTheFilesOwn) {
  TMemoryTransfer transfer(600'000, 3000);
  CRangeReader reader(64 * 1024);
  // The type finder looks at the start; the demuxer then reads the end (an
  // index) and a place in the middle, both by new transfers, and the start
  // again.
  EXPECT_TRUE(ReadAt(reader, transfer, 0, 1000).wrong.empty());
  const int opensBefore = transfer.opens;
  for (const std::uint64_t offset : {590'000u, 300'000u, 301'000u}) {
    const TRead read = ReadAt(reader, transfer, offset, 5000);
    EXPECT_EQ(read.filled, 5000u);
    EXPECT_TRUE(read.wrong.empty()) << read.wrong;
  }
  EXPECT_GT(transfer.opens, opensBefore);
  const TRead start = ReadAt(reader, transfer, 0, 64 * 1024);
  EXPECT_EQ(start.filled, 64u * 1024);
  EXPECT_TRUE(start.wrong.empty()) << start.wrong;
  // The kept start holds only the file's first bytes.
  const std::vector<std::uint8_t>& head = reader.Head();
  for (std::size_t i = 0; i < head.size(); ++i) ASSERT_EQ(head[i], ByteAt(i)) << "kept byte " << i;
}

TEST(UrlSourceReadsTest, TheKeptStartIsReadAgainWithoutANewTransfer) {
  TMemoryTransfer transfer(200'000, 4096);
  CRangeReader reader(32 * 1024);
  EXPECT_TRUE(ReadAt(reader, transfer, 0, 32 * 1024).wrong.empty());
  EXPECT_TRUE(ReadAt(reader, transfer, 32 * 1024, 8192).wrong.empty());
  const int opens = transfer.opens;
  const TRead again = ReadAt(reader, transfer, 100, 20'000);
  EXPECT_EQ(again.filled, 20'000u);
  EXPECT_TRUE(again.wrong.empty()) << again.wrong;
  EXPECT_EQ(transfer.opens, opens);
}

TEST(UrlSourceReadsTest, AServerThatOnlySendsOnIsReadOnOverAShortGapAndRefusedAMoveBack) {
  TMemoryTransfer transfer(1'000'000, 8192);
  CRangeReader reader(1024);
  EXPECT_EQ(ReadAt(reader, transfer, 0, 4096, false).end, TFillEnd::FILLED);
  // A short gap ahead is read over.
  const TRead ahead = ReadAt(reader, transfer, 4096 + 100'000, 4096, false);
  EXPECT_EQ(ahead.end, TFillEnd::FILLED);
  EXPECT_TRUE(ahead.wrong.empty()) << ahead.wrong;
  EXPECT_EQ(transfer.opens, 0);
  // Back past the kept start, or far ahead: refused, nothing handed out.
  EXPECT_EQ(ReadAt(reader, transfer, 50'000, 4096, false).end, TFillEnd::CANNOT_MOVE);
  EXPECT_EQ(ReadAt(reader, transfer, 900'000, 4096, false).end, TFillEnd::CANNOT_MOVE);
  EXPECT_EQ(transfer.opens, 0);
}

TEST(UrlSourceReadsTest, ReadsAtRandomPlacesHandOutTheFilesBytesShortOnlyAtItsEnd) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 random(seed);
    const std::uint64_t size = 1000 + random() % 400'000;
    TMemoryTransfer transfer(size, 1 + random() % 9000);
    CRangeReader reader(1 + random() % 100'000);
    for (int i = 0; i < 60; ++i) {
      // Mostly on from the last read, sometimes anywhere.
      const std::uint64_t offset = random() % (size + 2000);
      const std::size_t length = 1 + random() % 70'000;
      const TRead read = ReadAt(reader, transfer, offset, length);
      ASSERT_TRUE(read.wrong.empty()) << "seed " << seed << ": " << read.wrong;
      const std::uint64_t expected = offset >= size ? 0 : std::min<std::uint64_t>(length, size - offset);
      ASSERT_EQ(read.filled, expected) << "seed " << seed << " at " << offset;
      ASSERT_EQ(read.end, expected > 0 ? TFillEnd::FILLED : TFillEnd::END) << "seed " << seed;
    }
  }
}

// A source reads with two transfers: the first goes on through the file,
// A read that hands out every byte asked for, each the file's own.
::testing::AssertionResult ReadsWhole(CRangeReader& reader,
                                      std::span<UrlSource::IRangeTransfer* const> transfers,
                                      std::uint64_t offset, std::size_t length) {
  const TRead read = ReadWith(reader, transfers, offset, length);
  if (read.filled != length)
    return ::testing::AssertionFailure() << "at " << offset << ": " << read.filled << " of " << length;
  if (!read.wrong.empty()) return ::testing::AssertionFailure() << read.wrong;
  return ::testing::AssertionSuccess();
}

// the second serves the looks elsewhere. The reads as a type finder and a
// demuxer make them: the start, tags at the end, the index near the end,
// then the data from the start on.
std::vector<std::pair<std::uint64_t, std::size_t>> DemuxerReads(std::uint64_t size) {
  return {{0, 4096},           {size - 128, 128}, {size - 32, 32}, {0, 65'536},
          {size - 9000, 9000}, {65'536, 20'000},  {85'536, 4096}};
}

TEST(UrlSourceReadsTest, ReadingOnAfterLooksAtTheFilesEndStartsNoNewTransferOfTheReadingOn) {
  // A file larger than the kept start: the looks at the end cost the
  // second transfer one start each at most, the reading on none (a single
  // transfer would be started again at the start's end, and then at every
  // look after it).
  const std::uint64_t size = 8'000'000;
  TMemoryTransfer first(size, 4096);
  TMemoryTransfer second(size, 4096, false);
  UrlSource::IRangeTransfer* const both[] = {&first, &second};
  CRangeReader reader(1'000'000);
  for (const auto& [offset, length] : DemuxerReads(size))
    ASSERT_TRUE(ReadsWhole(reader, both, offset, length));
  // On through the file in blocks.
  for (std::uint64_t offset = 89'632; offset < 3'000'000; offset += 32'768)
    ASSERT_TRUE(ReadsWhole(reader, both, offset, 32'768));
  EXPECT_EQ(first.opens, 0);
  EXPECT_GE(second.opens, 1);
  EXPECT_LE(second.opens, 3);
  // Nothing read twice over but the short looks: about the 3 MB read.
  EXPECT_LT(first.bytesSent, 3'100'000u);
}

TEST(UrlSourceReadsTest, AFileTheKeptStartHoldsIsReadWithOneTransferInAnyOrder) {
  // A file no larger than the kept start: reading on to a look at its end
  // keeps every byte, so nothing needs a second transfer (on FTP, a second
  // login).
  const std::uint64_t size = 1'500'000;
  TMemoryTransfer first(size, 4096);
  TMemoryTransfer second(size, 4096, false);
  UrlSource::IRangeTransfer* const both[] = {&first, &second};
  CRangeReader reader(2'000'000);
  for (const auto& [offset, length] : DemuxerReads(size))
    ASSERT_TRUE(ReadsWhole(reader, both, offset, length));
  for (std::uint64_t offset = 0; offset < size; offset += 50'000)
    ASSERT_TRUE(ReadsWhole(reader, both, offset, std::min<std::uint64_t>(50'000, size - offset)));
  EXPECT_EQ(first.opens, 0);
  EXPECT_EQ(second.opens, 0);
  EXPECT_FALSE(second.Started());
  EXPECT_EQ(first.bytesSent, size);
}

TEST(UrlSourceReadsTest, ReadsAtRandomPlacesWithTwoTransfersHandOutTheFilesBytes) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 random(seed);
    const std::uint64_t size = 1000 + random() % 900'000;
    TMemoryTransfer first(size, 1 + random() % 9000);
    TMemoryTransfer second(size, 1 + random() % 9000, false);
    UrlSource::IRangeTransfer* const both[] = {&first, &second};
    CRangeReader reader(1 + random() % 300'000);
    for (int i = 0; i < 60; ++i) {
      const std::uint64_t offset = random() % (size + 2000);
      const std::size_t length = 1 + random() % 70'000;
      const TRead read = ReadWith(reader, both, offset, length);
      ASSERT_TRUE(read.wrong.empty()) << "seed " << seed << ": " << read.wrong;
      const std::uint64_t expected = offset >= size ? 0 : std::min<std::uint64_t>(length, size - offset);
      ASSERT_EQ(read.filled, expected) << "seed " << seed << " at " << offset;
      ASSERT_EQ(read.end, expected > 0 ? TFillEnd::FILLED : TFillEnd::END) << "seed " << seed;
    }
    const std::vector<std::uint8_t>& head = reader.Head();
    for (std::size_t i = 0; i < head.size(); ++i) ASSERT_EQ(head[i], ByteAt(i)) << "seed " << seed;
  }
}

// Reads that go alternately to two places far apart, after a third: each
// place keeps the transfer that reads there, and the one started anew is
// always the one read from longest ago (the other goes on where the next
// read wants it). Counted: the transfers opened.
TEST(UrlSourceReadsTest, ANewTransferTakesTheOneReadFromLongestAgo) {
  const std::uint64_t size = 9'000'000;
  TMemoryTransfer first(size, 4096);
  TMemoryTransfer second(size, 4096, false);
  UrlSource::IRangeTransfer* const both[] = {&first, &second};
  CRangeReader reader(1024);
  ASSERT_TRUE(ReadsWhole(reader, both, 0, 1024));  // the kept start is full
  // One place, then two others; the first place is left behind.
  ASSERT_TRUE(ReadsWhole(reader, both, 1'000'000, 4096));
  std::uint64_t at[2] = {4'000'000, 7'000'000};
  for (std::uint64_t& offset : at) {
    ASSERT_TRUE(ReadsWhole(reader, both, offset, 4096));
    offset += 4096;
  }
  EXPECT_EQ(first.opens + second.opens, 3);
  // Alternately on at both places: no transfer opened again.
  for (int round = 0; round < 10; ++round)
    for (std::uint64_t& offset : at) {
      ASSERT_TRUE(ReadsWhole(reader, both, offset, 4096)) << "round " << round;
      offset += 4096;
    }
  EXPECT_EQ(first.opens + second.opens, 3) << "a transfer that was read from last was moved away";
}

}  // namespace url_reads_test
