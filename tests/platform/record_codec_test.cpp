// The record codec: one field list run both ways, little-endian fields at
// their offsets, padding left as the block held it, nothing written or read
// past the block's end.

#include "platform/record_codec.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>

namespace {

struct TSample {
  bool bOn = false;
  std::uint8_t nByte = 0;
  std::int32_t nSigned = 0;
  std::uint32_t nUnsigned = 0;
  std::int64_t nWide = 0;
  double fValue = 0;
  std::array<std::uint8_t, 3> carried{};
};

auto Fields(const TSample& s) {
  std::uint64_t bits;
  std::memcpy(&bits, &s.fValue, sizeof bits);
  return std::tuple(s.bOn, s.nByte, s.nSigned, s.nUnsigned, s.nWide, bits, s.carried);
}

constexpr std::size_t kSampleSize = 36;

// 0 flag, 1 byte, 2..3 padding, 4 int32, 8 uint32, 12..15 padding, 16
// int64, 24 double, 32..34 carried bytes, 35 padding.
template <class TCodec, class TRecord>
void CodeSample(TCodec& c, TRecord& r) {
  c.Flag(0, r.bOn);
  c.U8(1, r.nByte);
  c.I32(4, r.nSigned);
  c.U32(8, r.nUnsigned);
  c.I64(16, r.nWide);
  c.F64(24, r.fValue);
  c.Block(32, r.carried);
}

TSample Distinct() {
  TSample s;
  s.bOn = true;
  s.nByte = 0x9C;
  s.nSigned = -0x12345678;
  s.nUnsigned = 0xA1B2C3D4u;
  s.nWide = static_cast<std::int64_t>(0x8877665544332211ull);
  s.fValue = -2.5;
  s.carried = {0xE1, 0xE2, 0xE3};
  return s;
}

const std::array<std::uint8_t, kSampleSize> kDistinctOver5A = {
    0x01, 0x9C, 0x5A, 0x5A,                          // flag, byte, padding
    0x88, 0xA9, 0xCB, 0xED,                          // -0x12345678
    0xD4, 0xC3, 0xB2, 0xA1,                          // 0xA1B2C3D4
    0x5A, 0x5A, 0x5A, 0x5A,                          // padding
    0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,  // 0x8877665544332211
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0,  // -2.5
    0xE1, 0xE2, 0xE3, 0x5A};

}  // namespace

TEST(RecordCodec, OneFieldListEncodesAtItsOffsetsAndDecodesBack) {
  std::array<std::uint8_t, kSampleSize> b;
  b.fill(0x5A);
  const TSample values = Distinct();
  platform::TRecordEncoder enc(b);
  CodeSample(enc, values);
  EXPECT_EQ(b, kDistinctOver5A);

  TSample back;
  platform::TRecordDecoder dec(kDistinctOver5A);
  CodeSample(dec, back);
  EXPECT_EQ(Fields(back), Fields(values));
}

TEST(RecordCodec, FlagsStoreOneAndReadAnyNonZeroAsSet) {
  std::array<std::uint8_t, kSampleSize> b{};
  for (const int stored : {0x01, 0x02, 0x80, 0xFF}) {
    b[0] = static_cast<std::uint8_t>(stored);
    TSample s;
    platform::TRecordDecoder dec(b);
    CodeSample(dec, s);
    EXPECT_TRUE(s.bOn) << stored;
    platform::TRecordEncoder enc(b);
    CodeSample(enc, s);
    EXPECT_EQ(b[0], 1);
  }
  b[0] = 0;
  TSample s;
  s.bOn = true;
  platform::TRecordDecoder dec(b);
  CodeSample(dec, s);
  EXPECT_FALSE(s.bOn);
}

// A double travels by its bits, so a stored NaN with a payload returns.
TEST(RecordCodec, DoublesKeepTheirBits) {
  const std::uint64_t bits = 0x7FF4000000C0FFEEull;
  TSample s;
  std::memcpy(&s.fValue, &bits, sizeof bits);
  ASSERT_TRUE(std::isnan(s.fValue));
  std::array<std::uint8_t, kSampleSize> b{};
  platform::TRecordEncoder enc(b);
  CodeSample(enc, s);
  TSample back;
  platform::TRecordDecoder dec(b);
  CodeSample(dec, back);
  EXPECT_EQ(Fields(back), Fields(s));
}

// A block shorter than the list: the fields it holds whole are coded, a
// field it holds only in part is neither written nor read, and nothing past
// its end is touched.
TEST(RecordCodec, FieldsPastTheBlocksEndAreLeftAlone) {
  // 24 bytes end just after the 64-bit value, 28 inside the double.
  for (const std::size_t size : {std::size_t{24}, std::size_t{28}}) {
    SCOPED_TRACE(size);
    std::array<std::uint8_t, kSampleSize + 4> buffer;
    buffer.fill(0x5A);
    platform::TRecordEncoder enc(buffer.data(), size);
    const TSample values = Distinct();
    CodeSample(enc, values);
    for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(buffer[i], kDistinctOver5A[i]) << i;
    for (std::size_t i = 24; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0x5A) << i;

    TSample read;
    read.fValue = 7.0;
    read.carried = {1, 2, 3};
    platform::TRecordDecoder dec(kDistinctOver5A.data(), size);
    CodeSample(dec, read);
    EXPECT_EQ(read.nWide, values.nWide);
    EXPECT_EQ(read.fValue, 7.0);
    EXPECT_EQ(read.carried, (std::array<std::uint8_t, 3>{1, 2, 3}));
  }

  // An offset beyond the block does not wrap around.
  std::array<std::uint8_t, 4> tiny{};
  platform::TRecordEncoder far(tiny);
  far.I32(static_cast<std::size_t>(-2), -1);
  far.U64(0, 1);
  EXPECT_EQ(tiny, (std::array<std::uint8_t, 4>{}));
}

TEST(RecordCodec, CopiesRunAFieldListEitherWay) {
  struct TTheirs {
    std::int32_t n = 0;
    std::uint8_t flag = 0;
  };
  struct TOwn {
    std::int32_t n = 0;
    std::int32_t flag = 0;
  };
  auto each = [](TTheirs& t, TOwn& o, const auto& copy) {
    copy(t.n, o.n);
    copy.Flag(t.flag, o.flag);
  };
  TTheirs t;
  TOwn o{42, 7};
  each(t, o, platform::TCopyOut{});
  EXPECT_EQ(t.n, 42);
  EXPECT_EQ(t.flag, 1);
  t = {-3, 9};
  each(t, o, platform::TCopyIn{});
  EXPECT_EQ(o.n, -3);
  EXPECT_EQ(o.flag, 1);
  t.flag = 0;
  each(t, o, platform::TCopyIn{});
  EXPECT_EQ(o.flag, 0);
}
