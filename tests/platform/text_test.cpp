/*
 * Tests platform helpers: UTF-16 LE encoding, decoding and detection, whole-file reads and writes,
 * little- and big-endian byte codecs, the process-wide message sink behind ShowMessage, and path
 * conversion and splitting. Each test stands alone, and the file tests work inside a temporary
 * folder.
 */
#include "platform/text.h"
#include "platform/byte_order.h"
#include "platform/message_sink.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "tests/support/test_support.h"

TEST(Utf16, RoundTripsAsciiAccentsAndSurrogatePairs) {
  // The é takes two UTF-8 bytes and the emoji four, which must become a surrogate pair, so the
  // round trip covers one-, two- and four-byte sequences.
  const std::string text = "ch_sFtpFile = caf\xC3\xA9 \xF0\x9F\x8E\xA5";  // é and a non-BMP emoji
  const auto bytes = platform::EncodeUtf16Le(text);
  ASSERT_EQ(bytes.size() % 2, 0u);
  // ASCII 'c' encodes as 'c' followed by 0, the low byte first.
  EXPECT_EQ(bytes[0], 'c');
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(platform::DecodeUtf16Le(bytes.data(), bytes.size()), text);
}

TEST(Utf16, ByteOrderMarkIsSkippedNotDecoded) {
  // With the mark, the bytes start FF FE, and decoding drops it instead of emitting U+FEFF.
  const auto bytes = platform::EncodeUtf16Le("a=1", /*withBom=*/true);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);
  EXPECT_EQ(platform::DecodeUtf16Le(bytes.data(), bytes.size()), "a=1");
}

TEST(Utf16, BrokenInputBecomesReplacementCharacters) {
  // A lone high surrogate, then an odd trailing byte.
  const std::uint8_t bytes[] = {0x00, 0xD8, 'x', 0x00, 'y'};
  EXPECT_EQ(platform::DecodeUtf16Le(bytes, sizeof bytes), "\xEF\xBF\xBDx");
  // 0xFF never begins a valid UTF-8 sequence, so it becomes exactly one U+FFFD.
  EXPECT_EQ(platform::Utf8ToUtf16("\xFF"), std::u16string(1, u'\xFFFD'));
}

TEST(Utf16, DetectsEncodings) {
  using platform::TextEncoding;
  // Without a mark, ASCII text encoded as UTF-16 LE is still recognised as such, while the same
  // text as single bytes is EightBit.
  const auto le = platform::EncodeUtf16Le("ch_nDecoderID = 3\r\n");
  const auto bom = platform::EncodeUtf16Le("x", true);
  const std::string eight = "ch_nDecoderID = 3\r\n";
  // FE FF marks big-endian UTF-16.
  const std::uint8_t be[] = {0xFE, 0xFF, 0, 'x'};
  EXPECT_EQ(platform::DetectTextEncoding(le.data(), le.size()), TextEncoding::Utf16Le);
  EXPECT_EQ(platform::DetectTextEncoding(bom.data(), bom.size()), TextEncoding::Utf16LeBom);
  EXPECT_EQ(platform::DetectTextEncoding(be, sizeof be), TextEncoding::Utf16BeBom);
  EXPECT_EQ(platform::DetectTextEncoding(reinterpret_cast<const std::uint8_t*>(eight.data()), eight.size()),
            TextEncoding::EightBit);
  // A null pointer with length zero is reported as Empty, not read.
  EXPECT_EQ(platform::DetectTextEncoding(nullptr, 0), TextEncoding::Empty);
}

TEST(Files, WriteFileBytesReplacesWholeAndLeavesNothingOnFailure) {
  tovrin_test::TTempDir dir;
  const auto path = dir / "f.bin";
  const std::uint8_t a[] = {1, 2, 3};
  ASSERT_TRUE(platform::WriteFileBytes(path, a, sizeof a));
  std::vector<std::uint8_t> back;
  ASSERT_TRUE(platform::ReadFileBytes(path, back));
  EXPECT_EQ(back, std::vector<std::uint8_t>({1, 2, 3}));
  // A folder that does not exist: failure, and no stray temporary file.
  EXPECT_FALSE(platform::WriteFileBytes(dir / "missing" / "f.bin", a, sizeof a));
  // The failed write leaves no "missing" folder behind, so WriteFileBytes does not create parent
  // folders.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  // Reading a file that does not exist reports failure.
  EXPECT_FALSE(platform::ReadFileBytes(dir / "none.bin", back));
}

// A folder opens as a stream but has no length (it once asked for 2^63
// bytes), and a FIFO blocks a plain open until someone writes to it.
TEST(Files, ReadFileBytesRefusesFoldersAndFifos) {
  tovrin_test::TTempDir dir;
  std::filesystem::create_directory(dir / "d.gif");
  ASSERT_EQ(::mkfifo((dir / "p.gif").c_str(), 0600), 0);
  for (const char* name : {"d.gif", "p.gif"}) {
    SCOPED_TRACE(name);
    // The vector starts non-empty; only the failed return is checked.
    std::vector<std::uint8_t> back{7};
    EXPECT_FALSE(platform::ReadFileBytes(dir / name, back));
  }
}

TEST(ByteOrder, WriterAndReaderAgreeFieldByField) {
  std::vector<std::uint8_t> buf;
  platform::TByteWriter w(buf);
  w.U8(0xAB);
  w.U16(0x1234);
  w.I32(-2);
  w.U64(0x0102030405060708ull);
  w.F64(1.5);
  // 1 + 2 + 4 + 8 + 8 = 23 bytes, so fields are packed with no padding or length prefix.
  ASSERT_EQ(buf.size(), 1u + 2 + 4 + 8 + 8);
  // 0x1234 is stored as 34 12.
  EXPECT_EQ(buf[1], 0x34);  // little-endian
  EXPECT_EQ(buf[2], 0x12);
  platform::TByteReader r(buf.data(), buf.size());
  EXPECT_EQ(r.U8(), 0xAB);
  EXPECT_EQ(r.U16(), 0x1234);
  EXPECT_EQ(r.I32(), -2);
  EXPECT_EQ(r.U64(), 0x0102030405060708ull);
  EXPECT_EQ(r.F64(), 1.5);
  EXPECT_TRUE(r.Ok());
  // A read past the end returns 0 and clears Ok, so callers check Ok once after a run of reads.
  EXPECT_EQ(r.U32(), 0u);  // past the end
  EXPECT_FALSE(r.Ok());
}

// Big-endian fields: most significant byte first, each width read back
// from the bytes another width's store left (a swapped or shortened load
// reads another value).
TEST(ByteOrder, BigEndianLoadsReadTheMostSignificantByteFirst) {
  const std::uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  EXPECT_EQ(platform::LoadBE16(bytes), 0x1234u);
  EXPECT_EQ(platform::LoadBE16(bytes + 3), 0x789Au);
  EXPECT_EQ(platform::LoadBE32(bytes), 0x12345678u);
  // Loads need no alignment: from offset 1 the bytes 34 56 78 9A give 0x3456789A.
  EXPECT_EQ(platform::LoadBE32(bytes + 1), 0x3456789Au);
  std::uint8_t out[6] = {};
  platform::StoreBE32(out, 0xFEDCBA98u);
  platform::StoreBE16(out + 4, 0x8001u);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 6),
            (std::vector<std::uint8_t>{0xFE, 0xDC, 0xBA, 0x98, 0x80, 0x01}));
  EXPECT_EQ(platform::LoadBE16(out + 4), 0x8001u);
  // The big-endian bytes FE DC BA 98 read as little-endian give 0x98BADCFE, which shows the two
  // orders really differ.
  EXPECT_EQ(platform::LoadLE32(out), 0x98BADCFEu);
}

TEST(MessageSink, RecordsFromAnyThreadAndRestoresPrevious) {
  platform::TRecordingMessageSink sink;
  {
    platform::TScopedMessageSink scope(&sink);
    // The recording sink answers IDOK and keeps the text unchanged, newline included.
    EXPECT_EQ(platform::ShowMessage("Can not open file\n x"), platform::IDOK);
    // A call from another thread reaches the same installed sink, and its style is recorded
    // (checked below).
    std::thread([] { platform::ShowMessage("from worker", "", platform::MB_YESNO); }).join();
  }
  platform::TRecordingMessageSink other;
  // The first scope has ended, so "later" reaches only the new sink and never the earlier one.
  platform::TScopedMessageSink scope2(&other);
  platform::ShowMessage("later");
  EXPECT_EQ(sink.Texts(), (std::vector<std::string>{"Can not open file\n x", "from worker"}));
  EXPECT_EQ(other.Texts(), std::vector<std::string>{"later"});
  EXPECT_EQ(sink.Messages()[1].style, static_cast<std::uint32_t>(platform::MB_YESNO));
}

TEST(Paths, BackslashesBecomeNativeAndSplitKeepsDotAndSeparator) {
  // Backslashes become '/', the separator this test expects as native.
  EXPECT_EQ(platform::ToNativeSeparators("\\Tovrin\\Config_Ini"), "/Tovrin/Config_Ini");
  const auto s = platform::SplitPath("/v/cap.avi");
  // The folder keeps its trailing separator and the extension keeps its dot; a name with neither
  // gives both empty.
  EXPECT_EQ(s.folder, "/v/");
  EXPECT_EQ(s.name, "cap");
  EXPECT_EQ(s.extension, ".avi");
  const auto bare = platform::SplitPath("noext");
  EXPECT_EQ(bare.folder, "");
  EXPECT_EQ(bare.name, "noext");
  EXPECT_EQ(bare.extension, "");
}
