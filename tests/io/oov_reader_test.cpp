// The message reader on its own: the same messages however the stream is
// cut, and a bounded number of bytes kept between calls.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "io/oov/oov_messages.h"
#include "oov_test_support.h"

namespace {

using namespace oov_test;
using OOVMessages::COOVMessageReader;

// Feeds the stream in pieces of the given sizes (the rest in one piece) and
// returns the messages delivered, each as its bytes.
std::vector<TBytes> Read(const TBytes& stream, const std::vector<std::size_t>& pieces,
                         std::size_t* maxKept = nullptr) {
  COOVMessageReader reader;
  std::vector<TBytes> out;
  auto deliver = [&](const std::uint8_t* m, std::uint32_t n) { out.emplace_back(m, m + n); };
  std::size_t at = 0;
  std::size_t kept = 0;
  for (std::size_t size : pieces) {
    if (at >= stream.size()) break;
    const std::size_t n = std::min(size, stream.size() - at);
    reader.Feed(stream.data() + at, n, deliver);
    at += n;
    kept = std::max(kept, reader.Kept());
  }
  if (at < stream.size()) reader.Feed(stream.data() + at, stream.size() - at, deliver);
  if (maxKept) *maxKept = std::max(kept, reader.Kept());
  return out;
}

TEST(OovReaderTest, EveryCutOfTheStreamGivesTheSameMessages) {
  const TBytes a = Message(OOVMessages::OOV_MSG_CONSUME, 2, 140);
  const TBytes b = Message(OOVMessages::OOV_MSG_STOP, 63);
  const TBytes junk = {0xCC, 0xCC, 0x01, 0xCC, 0xCC, 0xCC, 0xCC, 0xFF, 0, 0, 0};
  const TBytes stream = Join({junk, a, Message(9, 64), b, junk});
  const std::vector<TBytes> whole = Read(stream, {stream.size()});
  ASSERT_EQ(whole, (std::vector<TBytes>{a, b}));
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(Read(stream, {cut}), whole);
  }
  std::size_t maxKept = 0;
  EXPECT_EQ(Read(stream, std::vector<std::size_t>(stream.size(), 1), &maxKept), whole);
  EXPECT_EQ(maxKept, 139u);  // the 140-byte message, one byte short
}

TEST(OovReaderTest, GarbageKeepsAtMostTheStartOfAPossibleMessage) {
  // Magic words with lengths in range but never completed, then garbage.
  TBytes stream;
  for (int i = 0; i < 50; ++i) {
    const TBytes m = Message(9, 2, 28 + (i * 37) % 113);
    stream.insert(stream.end(), m.begin(), m.begin() + 20);
  }
  stream.insert(stream.end(), 5000, 0xCC);
  std::size_t maxKept = 0;
  Read(stream, std::vector<std::size_t>(stream.size() / 7 + 1, 7), &maxKept);
  EXPECT_LE(maxKept, COOVMessageReader::kMaxKept);
}

TEST(OovReaderTest, TheKeptLengthIsTheUnfinishedMessagesOwn) {
  COOVMessageReader reader;
  const TBytes m = Message(9, 2, 100);
  auto none = [](const std::uint8_t*, std::uint32_t) { ADD_FAILURE() << "delivered too early"; };
  reader.Feed(m.data(), 6, none);
  EXPECT_EQ(reader.Kept(), 6u);
  EXPECT_EQ(reader.KeptLength(), 0u);  // not known yet
  reader.Feed(m.data() + 6, 50, none);
  EXPECT_EQ(reader.Kept(), 56u);
  EXPECT_EQ(reader.KeptLength(), 100u);
}

TEST(OovReaderTest, AShortMessageIsMagicLengthTypeProcIdAndThreeZeroWords) {
  const auto m = OOVMessages::MakeShortMessage(OOVMessages::OOV_MSG_STOP, 5);
  EXPECT_EQ(Hex(TBytes(m.begin(), m.end())), "cccccccc1c0000000a00000005000000" + std::string(24, '0'));
}

}  // namespace
