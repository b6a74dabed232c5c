// Opening files into a document's channels: what each channel's port shows
// after a still or a raw YUV file opened, checked against pictures decoded by
// other means (Qt's readers, or the pattern a lossless file was made from),
// the records the open fills, and files that cannot be opened.

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "document/doc_open.h"
#include "document/doc_settings.h"
#include "document/zarn_doc.h"
#include "document_fixture.h"
#include "open_fixture.h"
#include "platform/message_sink.h"
#include "platform/qt/commands.h"
#include "shell/command_ids.h"
#include "shell/doc_manager.h"
#include "tests/support/media/raw_picture.h"
#include "tests/support/message_fixture.h"

using namespace ZarnTypes;
using open_test::MaxDifference;
using open_test::PortPicture;
using open_test::TRgbPicture;

namespace {

class OpenTest : public tovrin_test::TRecordedMessagesTest {
 protected:
  // SetUp prepares the document's ports before each test body runs, so a channel with nothing
  // opened in it already has a port to read; the tests read such a port as one pixel wide.
  void SetUp() override { open_test::PreparePorts(doc); }

  // Wraps OpenSourceInChannel and returns its result. A zero format, width and height leave the
  // choice to the document: the remembered-settings test below opens a raw YUV file this way and
  // gets the format from the settings.
  bool Open(const std::string& path, int channel, std::int32_t format = 0, int width = 0, int height = 0) {
    TOpenSourceArgs args;
    args.path = path;
    args.channel = channel;
    args.format = format;
    args.width = width;
    args.height = height;
    return doc.OpenSourceInChannel(args);
  }

  // Exactly one message was shown: "Can not open file" with the path, and
  // after it, on lines of their own, what the file's reader found wrong.
  ::testing::AssertionResult ReportedOnce(const std::string& path) const {
    const std::vector<std::string> texts = sink.Texts();
    // Any count other than one fails, and the failure lists every message in brackets, so empty or
    // multi-line messages are easy to see in the test output.
    if (texts.size() != 1) {
      auto result = ::testing::AssertionFailure() << texts.size() << " messages:";
      for (const std::string& t : texts) result << "\n[" << t << "]";
      return result;
    }
    const std::string head = "Can not open file\n " + path;
    // A prefix match alone is not enough. When the message goes on past the head, the next
    // character must be a newline. For example, a message about ".../a.png.bak" starts with the
    // head built for ".../a.png", but it fails here because '.' follows the head.
    if (texts[0].rfind(head, 0) != 0 || (texts[0].size() > head.size() && texts[0][head.size()] != '\n'))
      return ::testing::AssertionFailure() << "the message is [" << texts[0] << "]";
    return ::testing::AssertionSuccess();
  }

  int CountText(const std::string& text) const {
    int n = 0;
    for (const std::string& t : sink.Texts())
      if (t == text) ++n;
    return n;
  }

  // One document per fixture, built before SetUp and destroyed with the test, so channel records,
  // ports and open counts never carry over from one test to the next.
  ZarnDoc::CZarnDoc doc;
};

// A .bmp file of 1, 4 or 8 bits with a table of `colours` entries, of 16
// bits in 5-5-5 or of 32 bits; pixel (x, y from the top) is index(x, y) (16
// bits: the 5-5-5 value; 32 bits: 0xRRGGBB).
std::vector<std::uint8_t> MakeBmp(int width, int height, int bits, const std::vector<std::uint32_t>& colours,
                                  const std::function<std::uint32_t(int, int)>& value) {
  // Rows are padded to whole 32-bit words. At width 13: 32 bits give 52 bytes, 16 bits give 26
  // bytes padded to 28, 4 bits give 52 bits and so 8 bytes, and 1 bit gives 4 bytes.
  const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  // Only 1-, 4- and 8-bit files carry a colour table. Each entry takes four bytes, written by
  // put32 from 0xRRGGBB, so they land as blue, green, red and a zero byte.
  const std::size_t table = bits <= 8 ? colours.size() * 4 : 0;
  // The 14-byte file header and the 40-byte info header come before the table. With a 16-entry
  // table the pixels start at 14 + 40 + 64 = 118.
  const std::size_t offset = 14 + 40 + table;
  const std::size_t size = offset + stride * height;
  // The zero fill matters twice. Compression, image size and resolution stay 0, which is
  // uncompressed (for 16 bits, the 5-5-5 layout). And the index branch ORs pixels into bytes,
  // which needs the bytes to start at zero.
  std::vector<std::uint8_t> f(size, 0);
  auto put16 = [&f](std::size_t at, std::uint32_t v) {
    f[at] = v & 0xFF;
    f[at + 1] = (v >> 8) & 0xFF;
  };
  auto put32 = [&f](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = (v >> (8 * i)) & 0xFF;
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, static_cast<std::uint32_t>(size));
  put32(10, static_cast<std::uint32_t>(offset));
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width));
  // A positive height makes the rows bottom-up. That is why row y is stored at height - 1 - y
  // below.
  put32(22, static_cast<std::uint32_t>(height));
  put16(26, 1);
  put16(28, static_cast<std::uint32_t>(bits));
  // Number of colours used: the table's length for indexed files, and 0 for 16 and 32 bits, which
  // have no table.
  put32(46, bits <= 8 ? static_cast<std::uint32_t>(colours.size()) : 0);
  for (std::size_t i = 0; i < colours.size() && bits <= 8; ++i) put32(54 + 4 * i, colours[i]);
  for (int y = 0; y < height; ++y) {
    // With height 7, the top row (y = 0) goes to stored row 6 and the bottom row (y = 6) goes to
    // stored row 0.
    std::uint8_t* row = f.data() + offset + stride * static_cast<std::size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t v = value(x, y);
      // Each 32-bit pixel is written as blue, green, red; the fourth byte keeps its zero from the
      // fill.
      if (bits == 32) {
        row[4 * x] = v & 0xFF;
        row[4 * x + 1] = (v >> 8) & 0xFF;
        row[4 * x + 2] = (v >> 16) & 0xFF;
      } else if (bits == 16) {
        row[2 * x] = v & 0xFF;
        row[2 * x + 1] = (v >> 8) & 0xFF;
      } else {
        const int perByte = 8 / bits;
        // Several pixels share a byte, leftmost in the high bits. At 4 bits, x = 0 shifts by 4 and
        // x = 1 by 0, both into byte 0. At 1 bit, x = 0 shifts by 7 and x = 9 lands in byte 1 with
        // a shift of 6. The index must fit in `bits` bits, or it spills into its neighbours.
        row[x / perByte] |= static_cast<std::uint8_t>(v << ((perByte - 1 - x % perByte) * bits));
      }
    }
  }
  return f;
}

// ---------------------------------------------------------------------------
// Stills

struct TStillCase {
  // Used only in traces and in the file name, so every case writes its own file.
  const char* name;
  // The name ending the case's file. Several BMP cases share "a.bmp" and are kept apart by the
  // name prefix.
  const char* file;
  // The stream type the open must record in both the source record and the channel's format
  // record.
  std::int32_t streamType;
  // The frame pixel format a session sizes the channel's buffers by.
  std::int32_t framePixelFormat;
  // The largest difference allowed per colour channel between the port's picture and the
  // independently decoded one.
  int tolerance;
  // Writes the file; returns the picture it holds decoded independently, or
  // an empty picture when the tools to make it are missing.
  std::function<TRgbPicture(const std::filesystem::path&, int, int)> make;
};

// Saves through Qt and then reads the file back through Qt. The expectation is therefore what Qt
// decodes: for JPEG, the compressed pixels, not the pattern. A failed save is recorded as a
// failure, but a picture is still returned.
TRgbPicture QtSaved(const std::filesystem::path& file, const QImage& image, const char* format,
                    int quality = -1) {
  EXPECT_TRUE(image.save(QString::fromStdString(file.string()), format, quality));
  return open_test::FromImage(QImage(QString::fromStdString(file.string())));
}

std::vector<TStillCase> StillCases() {
  // Sixteen fixed 0xRRGGBB colours for the indexed BMP cases; the 1-bit case takes only a slice of
  // them.
  const std::vector<std::uint32_t> sixteen = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF,
                                              0xFF00FF, 0xFFFFFF, 0x808080, 0x400000, 0x004000, 0x000040,
                                              0x123456, 0x654321, 0xABCDEF, 0xFEDCBA};
  std::vector<TStillCase> cases;
  // PNG is lossless, so the pattern that was written is the exact expectation and the tolerance is
  // 0.
  cases.push_back({"png", "a.png", 43, 28, 0, [](const std::filesystem::path& f, int w, int h) {
                     const TRgbPicture p = open_test::Pattern(w, h);
                     QtSaved(f, open_test::ToImage(p), "PNG");
                     return p;  // lossless: the pattern itself
                   }});
  // JPEG pictures in grey (three components all the same): Qt's reader
  // interpolates chroma where the program converts it as the raw layouts do,
  // so only a picture without colour edges compares the two (the JPEG
  // reader's own tests hold its colours to the raw layouts).
  const auto grey = [](int w, int h) {
    // Going to Grayscale8 and back to RGB32 makes red, green and blue equal in every pixel, as the
    // comment above requires.
    return open_test::ToImage(open_test::Pattern(w, h))
        .convertToFormat(QImage::Format_Grayscale8)
        .convertToFormat(QImage::Format_RGB32);
  };
  cases.push_back({"jpeg", "a.jpg", 37, 27, 2, [grey](const std::filesystem::path& f, int w, int h) {
                     return QtSaved(f, grey(w, h), "JPG", 90);
                   }});
  // The same JPEG path under a second extension, at a lower quality, so a second set of compressed
  // pixels is checked.
  cases.push_back({"jfif", "a.jfif", 37, 27, 2, [grey](const std::filesystem::path& f, int w, int h) {
                     return QtSaved(f, grey(w, h), "JPG", 75);
                   }});
  cases.push_back(
      {"bmp24", "a.bmp", 26, 27, 0, [](const std::filesystem::path& f, int w, int h) {
         // Qt writes 24-bit rows here. At width 13 each row holds 39 bytes padded to 40, so the
         // reader's row padding is exercised.
         return QtSaved(
             f, open_test::ToImage(open_test::Pattern(w, h)).convertToFormat(QImage::Format_RGB888), "BMP");
       }});
  // Written by MakeBmp because the pattern's 0xRRGGBB values go straight into 32-bit pixels, so
  // the pattern itself is the expectation.
  cases.push_back({"bmp32", "a.bmp", 26, 28, 0, [](const std::filesystem::path& f, int w, int h) {
                     const TRgbPicture p = open_test::Pattern(w, h);
                     tovrin_test::WriteAll(f,
                                           MakeBmp(w, h, 32, {}, [&p](int x, int y) { return p.At(x, y); }));
                     return p;
                   }});
  // One case each for 1, 4 and 8 bits, all with a colour table. The frame pixel format expected of
  // the session differs with the bit depth.
  for (int bits : {1, 4, 8}) {
    cases.push_back({bits == 1   ? "bmp1"
                     : bits == 4 ? "bmp4"
                                 : "bmp8",
                     "a.bmp", 26,
                     bits == 1   ? 22
                     : bits == 4 ? 24
                                 : 25,
                     0, [bits, sixteen](const std::filesystem::path& f, int w, int h) {
                       // Indices run over 2 colours for 1 bit and over 16 for 4 and 8 bits. The
                       // 8-bit file therefore has a 16-entry table and no index above 15.
                       const int count = bits == 1 ? 2 : 16;
                       // For 1 bit the table is entries 6 and 7 of `sixteen`; for 4 and 8 bits it
                       // is all sixteen.
                       const std::vector<std::uint32_t> table(sixteen.begin() + (bits == 1 ? 6 : 0),
                                                              sixteen.begin() + (bits == 1 ? 8 : 16));
                       tovrin_test::WriteAll(f, MakeBmp(w, h, bits, table, [count](int x, int y) {
                                               // A spread of indices: (x * 3 + y * 7) % count gives
                                               // 13 at x = 2, y = 1 with 16 colours, and 1 at x =
                                               // 1, y = 0 with 2 colours.
                                               return static_cast<std::uint32_t>((x * 3 + y * 7) % count);
                                             }));
                       // The file was written here by hand, so Qt's decoding of it serves as the
                       // independent expectation.
                       return open_test::FromImage(QImage(QString::fromStdString(f.string())));
                     }});
  }
  // Five-bit channels can be widened to eight bits in more than one way, so the program's colours
  // and Qt's may differ by a few steps; the tolerance is 8.
  cases.push_back({"bmp16", "a.bmp", 26, 26, 8, [](const std::filesystem::path& f, int w, int h) {
                     tovrin_test::WriteAll(
                         f, MakeBmp(w, h, 16, {}, [](int x, int y) {
                           // Masking with 0x7FFF keeps 15 bits, and the top bit stays 0. At x = 1,
                           // y = 0 the value 1237 (0x4D5) is red 1, green 6 and blue 21.
                           return static_cast<std::uint32_t>((x * 1237 + y * 4099) & 0x7FFF);
                         }));
                     return open_test::FromImage(QImage(QString::fromStdString(f.string())));
                   }});
  cases.push_back({"gif", "a.gif", 36, 28, 0, [](const std::filesystem::path& f, int w, int h) {
                     // An empty picture marks the case as missing: the test skips it instead of
                     // failing.
                     if (!open_test::HaveTool("ffmpeg")) return TRgbPicture{};
                     // The intermediate PPM is written in the same folder as the GIF.
                     const std::filesystem::path ppm = f.parent_path() / "gif-source.ppm";
                     open_test::WritePpm(ppm, open_test::Pattern(w, h));
                     if (!open_test::RunTool("ffmpeg -y -loglevel error -i " + tovrin_test::Quote(ppm) + " " +
                                             tovrin_test::Quote(f)))
                       return TRgbPicture{};
                     // Writing a GIF reduces the colours to a palette, so Qt's reading of the GIF
                     // is the expectation, not the pattern.
                     return open_test::FromImage(QImage(QString::fromStdString(f.string())));
                   }});
  cases.push_back({"tiff", "a.tif", 44, 28, 0, [](const std::filesystem::path& f, int w, int h) {
                     if (!open_test::HaveTool("ffmpeg")) return TRgbPicture{};
                     const TRgbPicture p = open_test::Pattern(w, h);
                     const std::filesystem::path ppm = f.parent_path() / "tiff-source.ppm";
                     open_test::WritePpm(ppm, p);
                     // `-pix_fmt rgb24` keeps the pattern's 8-bit RGB unchanged in the TIFF, so
                     // the pattern is the expectation.
                     if (!open_test::RunTool("ffmpeg -y -loglevel error -i " + tovrin_test::Quote(ppm) +
                                             " -pix_fmt rgb24 " + tovrin_test::Quote(f)))
                       return TRgbPicture{};
                     return p;
                   }});
  for (const char* file : {"a.jp2", "a.jpc"}) {
    cases.push_back(
        {file[3] == '2' ? "jp2" : "jpc", file, 40, 28, 0, [](const std::filesystem::path& f, int w, int h) {
           if (!open_test::HaveTool("opj_compress")) return TRgbPicture{};
           const TRgbPicture p = open_test::Pattern(w, h);
           const std::filesystem::path ppm = f.parent_path() / "j2k-source.ppm";
           open_test::WritePpm(ppm, p);
           // A code stream made as .j2k is the same bytes a .jpc holds.
           std::filesystem::path made = f;
           // The .j2k file made here is renamed to .jpc afterwards, so the document opens it under
           // the .jpc name.
           if (f.extension() == ".jpc") made.replace_extension(".j2k");
           if (!open_test::RunTool("opj_compress -n 2 -i " + tovrin_test::Quote(ppm) + " -o " +
                                   tovrin_test::Quote(made)))
             return TRgbPicture{};
           if (made != f) std::filesystem::rename(made, f);
           return p;  // lossless by default
         }});
  }
  return cases;
}

TEST_F(OpenTest, EveryStillFormatShowsTheDecodedPictureAndFillsTheRecords) {
  const auto cases = StillCases();
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TStillCase& c = cases[i];
    SCOPED_TRACE(c.name);
    // Channels cycle 0 to 3, so later cases open into a channel that already holds an earlier
    // case's picture. Every record checked below must therefore have been replaced, not left over.
    const int channel = static_cast<int>(i % 4);
    const std::filesystem::path file = dir / (std::string(c.name) + "-" + c.file);
    // 13 x 7 is odd in both directions, which exercises row padding and odd-size handling in every
    // reader.
    const TRgbPicture expected = c.make(file, 13, 7);
    // A case whose tools are missing is noted and skipped; the other cases still run.
    if (expected.pixels.empty()) {
      missing.push_back(c.name);
      continue;
    }
    ASSERT_TRUE(Open(file.string(), channel));
    const TRgbPicture shown = PortPicture(doc, channel);
    ASSERT_EQ(shown.width, 13);
    ASSERT_EQ(shown.height, 7);
    EXPECT_LE(MaxDifference(shown, expected), c.tolerance);
    const TMediaSource& source = doc.m_Source[channel];
    EXPECT_TRUE(source.bOpen);
    EXPECT_EQ(source.eState, SOURCE_STATE_LOADED);
    EXPECT_EQ(source.eStreamType, c.streamType);
    EXPECT_EQ(source.eSourceCategory, SOURCE_CAT_FILE);
    EXPECT_EQ(source.sPath, file.string());
    EXPECT_EQ(source.nWidth, 13);
    EXPECT_EQ(source.nHeight, 7);
    EXPECT_EQ(source.nPictureCount, 1);
    EXPECT_TRUE(source.bRead);
    EXPECT_EQ(source.eFramePixelFormat, c.framePixelFormat);
    // The size the session's buffers take and the reader's own description of the channel must
    // agree on one pixel format.
    EXPECT_EQ(doc.ChannelReader(channel).Description().ePixelFormat, c.framePixelFormat);
    EXPECT_TRUE(doc.m_bHasPicture[channel]);
    EXPECT_EQ(doc.m_Format[channel].eStreamType, c.streamType);
  }
  // No case, successful or not, may show a message.
  EXPECT_TRUE(sink.Texts().empty());
  // The skip comes after the loop, so every case that could be made has been checked before the
  // test is marked skipped.
  if (!missing.empty())
    GTEST_SKIP() << missing.size() << " formats need ffmpeg or opj_compress to make their files";
}

TEST_F(OpenTest, APictureOpensIntoEachChannelAloneAndTheTitleNamesTheFirst) {
  const TRgbPicture picture = open_test::Pattern(6, 5);
  const std::string file = (dir / "Shot.PNG").string();  // the extension is matched without case
  ASSERT_TRUE(open_test::ToImage(picture).save(QString::fromStdString(file), "PNG"));
  // Opens from channel 3 down to 0. After each open, the channels below it have not been opened
  // yet, so they must still show the one-pixel-wide port.
  for (int channel = 3; channel >= 0; --channel) {
    ASSERT_TRUE(Open(file, channel));
    EXPECT_EQ(MaxDifference(PortPicture(doc, channel), picture), 0);
    for (int other = 0; other < channel; ++other) EXPECT_EQ(PortPicture(doc, other).width, 1) << other;
    // The count grows by one per channel: 1 after channel 3, and 4 after channel 0.
    EXPECT_EQ(doc.m_nOpenCount, 4 - channel);
  }
  // The title is checked once, after all four channels hold the same file.
  EXPECT_EQ(doc.m_strDocTitle, doc.DocName() + " | Shot.PNG | ...");
}

TEST_F(OpenTest, ASecondOpenReplacesThePictureAndTheRecordAndShowsItUpright) {
  const std::string first = (dir / "first.png").string();
  const std::string second = (dir / "second.bmp").string();
  ASSERT_TRUE(open_test::ToImage(open_test::Pattern(8, 4)).save(QString::fromStdString(first), "PNG"));
  const TRgbPicture wide =
      open_test::MakeRgbPicture(3, 9, [](int x, int y) { return 0x102030u * (x + y + 1); });
  ASSERT_TRUE(open_test::ToImage(wide)
                  .convertToFormat(QImage::Format_RGB888)
                  .save(QString::fromStdString(second), "BMP"));
  ASSERT_TRUE(Open(first, 0));
  // The pane is rotated so the second open can be seen to reset the orientation, not just the
  // picture.
  doc.TransformPane(0, ORIENT_ROTATE_RIGHT_90, false);
  ASSERT_EQ(doc.m_VideoPortHub.Port(0).Orientation(), ORIENT_ROTATE_RIGHT_90);
  ASSERT_TRUE(Open(second, 0));
  EXPECT_EQ(doc.m_VideoPortHub.Port(0).Orientation(), ORIENT_IDENTITY);
  EXPECT_EQ(MaxDifference(PortPicture(doc, 0), wide), 0);
  EXPECT_EQ(doc.m_Source[0].sPath, second);
  EXPECT_EQ(doc.m_Source[0].eStreamType, ST_BMP);
  // The second file is a 24-bit BMP, so the frame pixel format follows it rather than the first
  // file's PNG.
  EXPECT_EQ(doc.m_Source[0].eFramePixelFormat, 27);  // 24-bit rows
  // Both opens go into channel 0, so replacing one picture with another leaves the count at 1.
  EXPECT_EQ(doc.m_nOpenCount, 1);
}

// ---------------------------------------------------------------------------
// Raw YUV

// The colour of one sample triple, by the textbook equations (doubles).
std::uint32_t ReferenceRgb(int y, int cb, int cr, bool bt709, bool fullRange) {
  // U and V are centred on 128. For example, luma 16 with Cb = Cr = 128 in limited range gives Y =
  // 0 and U = V = 0, which is black.
  double Y = y, U = cb - 128.0, V = cr - 128.0;
  double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114;
  double yScale = 1.0, cScale = 1.0;
  if (!fullRange) {
    Y -= 16.0;
    // Limited range stretches luma 16..235 and chroma 16..240 to full scale. Luma 235 becomes 219
    // * 255 / 219 = 255, which is white.
    yScale = 255.0 / 219.0;
    cScale = 255.0 / 224.0;
  }
  const double kg = 1.0 - kr - kb;
  const double r = yScale * Y + cScale * 2.0 * (1.0 - kr) * V;
  const double b = yScale * Y + cScale * 2.0 * (1.0 - kb) * U;
  // Green is solved from the luma equation, with kg = 1 - kr - kb (0.587 for BT.601).
  const double g = yScale * Y - cScale * (2.0 * (1.0 - kb) * kb / kg * U + 2.0 * (1.0 - kr) * kr / kg * V);
  auto clamp = [](double v) {
    // Rounds to the nearest value and clamps to 0..255. For example, full-range BT.601 with Y =
    // 128, Cr = 255 and Cb = 128 gives red 128 + 2 * 0.701 * 127 ≈ 306, which is clamped to 255.
    return static_cast<std::uint32_t>(std::lround(std::min(255.0, std::max(0.0, v))));
  };
  return clamp(r) << 16 | clamp(g) << 8 | clamp(b);
}

struct TYuvCase {
  int standard;  // 0 BT.601, 1 BT.709
  int layout;    // 0 4:4:4, 3 4:2:2 centred, 6 4:2:0 centred
  int range;     // 0 full, 2 limited
  int width;
  int height;
};

// Planes as a raw file holds them: luma width x height, then Cb and Cr of
// ceil-halved sizes where subsampled.
struct TPlanes {
  int cw = 0, ch = 0;
  std::vector<std::uint8_t> y, cb, cr;
};

TPlanes MakePlanes(const TYuvCase& c, unsigned seed) {
  TPlanes p;
  // Chroma width is halved, rounding up, for every layout but 4:4:4. Width 9 gives 5 chroma
  // samples per row, and the last sample covers one pixel only.
  p.cw = c.layout == 0 ? c.width : (c.width + 1) / 2;
  // Only 4:2:0 (layout 6) halves the height: height 5 gives 3 chroma rows.
  p.ch = c.layout >= 4 ? (c.height + 1) / 2 : c.height;
  // The seed fixes the sample values, so a failure reproduces with the same frame.
  std::mt19937 random(seed);
  // Limited-range samples are drawn only inside 16..235 for luma and 16..240 for chroma.
  std::uniform_int_distribution<int> luma(c.range == 0 ? 0 : 16, c.range == 0 ? 255 : 235);
  std::uniform_int_distribution<int> chroma(c.range == 0 ? 0 : 16, c.range == 0 ? 255 : 240);
  for (int i = 0; i < c.width * c.height; ++i) p.y.push_back(static_cast<std::uint8_t>(luma(random)));
  for (int i = 0; i < p.cw * p.ch; ++i) {
    p.cb.push_back(static_cast<std::uint8_t>(chroma(random)));
    p.cr.push_back(static_cast<std::uint8_t>(chroma(random)));
  }
  return p;
}

TRgbPicture ReferencePicture(const TYuvCase& c, const TPlanes& p) {
  return open_test::MakeRgbPicture(c.width, c.height, [&](int x, int y) {
    // Centred siting: both pixels of a pair (and both rows of a 4:2:0 pair)
    // take the pair's own sample.
    const int cx = c.layout == 0 ? x : x / 2;
    const int cy = c.layout >= 4 ? y / 2 : y;
    // Chroma planes are cw samples wide, so a chroma row starts at cy * cw and not at a luma
    // offset.
    const std::size_t ci = static_cast<std::size_t>(cy) * p.cw + cx;
    return ReferenceRgb(p.y[static_cast<std::size_t>(y) * c.width + x], p.cb[ci], p.cr[ci], c.standard == 1,
                        c.range == 0);
  });
}

std::vector<std::uint8_t> FileBytes(const TPlanes& p) {
  // The planes are written in the order Y, Cb, Cr. Swapping the two chroma planes would swap blue
  // and red differences in the shown picture.
  std::vector<std::uint8_t> bytes = p.y;
  bytes.insert(bytes.end(), p.cb.begin(), p.cb.end());
  bytes.insert(bytes.end(), p.cr.begin(), p.cr.end());
  return bytes;
}

TEST_F(OpenTest, RawYuvLayoutsAndOddSizesShowTheFramesColours) {
  // The cases cover both standards, both ranges and all three layouts. They include odd widths (9,
  // 7 and 5), odd heights, and a 1 x 1 4:2:0 frame of three bytes.
  const TYuvCase cases[] = {
      {0, 0, 0, 8, 6},  {0, 6, 2, 16, 8}, {1, 6, 0, 9, 5}, {1, 3, 2, 7, 3},
      {0, 3, 0, 10, 4}, {1, 0, 2, 5, 5},  {0, 6, 0, 1, 1},
  };
  int channel = 0;
  for (const TYuvCase& c : cases) {
    const std::int32_t format = ComposeYuvFileFormat(c.standard, c.layout, c.range);
    SCOPED_TRACE("format " + std::to_string(format) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    // A different but repeatable seed for each case.
    const TPlanes planes = MakePlanes(c, static_cast<unsigned>(format * 31 + c.width));
    const std::filesystem::path file = dir / ("frame" + std::to_string(format) + ".yuv");
    tovrin_test::WriteAll(file, FileBytes(planes));
    ASSERT_TRUE(Open(file.string(), channel, format, c.width, c.height));
    const TRgbPicture shown = PortPicture(doc, channel);
    ASSERT_EQ(shown.width, c.width);
    ASSERT_EQ(shown.height, c.height);
    // The program converts in its own arithmetic while the reference uses doubles, so the results
    // may differ by up to 3.
    EXPECT_LE(MaxDifference(shown, ReferencePicture(c, planes)), 3);
    EXPECT_EQ(doc.m_Source[channel].eStreamType, format);
    // The session's frame pixel format is expected to be the file format minus 2. The video test
    // below uses the same offset when it converts a raw frame.
    EXPECT_EQ(doc.m_Source[channel].eFramePixelFormat, format - 2);
    EXPECT_EQ(doc.m_Source[channel].nPictureCount, 1);
    // Channels cycle, so several cases reopen a channel that already holds an earlier frame.
    channel = (channel + 1) % 4;
  }
}

TEST_F(OpenTest, ARawYuvFileWithoutAFormatUsesTheRememberedSettings) {
  doc.Settings().m_YuvOpen.nFormat = ComposeYuvFileFormat(1, 0, 2);
  doc.Settings().m_YuvOpen.nWidth = 5;
  // A 5 x 3 BT.709 4:4:4 limited-range frame is 45 bytes, exactly the planes written below.
  doc.Settings().m_YuvOpen.nHeight = 3;
  const TYuvCase c{1, 0, 2, 5, 3};
  const TPlanes planes = MakePlanes(c, 3);
  // The upper-case extension is still recognised as raw YUV.
  const std::filesystem::path file = dir / "remembered.YUV";
  tovrin_test::WriteAll(file, FileBytes(planes));
  // No format or size is given, so the open has to take them from the settings.
  ASSERT_TRUE(Open(file.string(), 1));
  EXPECT_LE(MaxDifference(PortPicture(doc, 1), ReferencePicture(c, planes)), 3);
  EXPECT_EQ(doc.m_Source[1].eFileFormat, doc.Settings().m_YuvOpen.nFormat);
}

TEST_F(OpenTest, ARawYuvFileNeedsAPlanarLayoutAndASize) {
  const std::filesystem::path file = dir / "frame.yuv";
  // 192 bytes of value 100, which is exactly one 8 x 8 4:4:4 frame of three full planes.
  tovrin_test::WriteAll(file, std::vector<std::uint8_t>(64 * 3, 100));
  // Each of these formats is refused as a raw YUV layout for this file, whatever its size.
  for (std::int32_t format : {std::int32_t{FF_YUV_RAW}, std::int32_t{FF_PNG}, 52, 95})
    EXPECT_FALSE(Open(file.string(), 0, format, 8, 8)) << format;
  EXPECT_FALSE(Open(file.string(), 0, ComposeYuvFileFormat(0, 0, 0), 0, 8));
  // A width of 0 or a negative height is refused even with a valid layout.
  EXPECT_FALSE(Open(file.string(), 0, ComposeYuvFileFormat(0, 0, 0), 8, -1));
  EXPECT_FALSE(doc.m_Source[0].bOpen);
  // After the refusals, channel 0 still shows the one-pixel-wide port of a channel with nothing
  // opened.
  EXPECT_EQ(PortPicture(doc, 0).width, 1);
  // The same file opens once the layout and size fit: 8 * 8 * 3 = 192 bytes.
  EXPECT_TRUE(Open(file.string(), 0, ComposeYuvFileFormat(0, 0, 0), 8, 8));
}

TEST_F(OpenTest, TheDefaultRawYuvSettingsAreBt601LimitedRange420At640x480) {
  // 640 x 480 4:2:0 frame of luma 16 and neutral chroma: black.
  std::vector<std::uint8_t> frame(640 * 480 * 3 / 2, 128);
  // The first 307200 bytes are the luma plane; the remaining 153600 bytes hold both chroma planes
  // at 128.
  std::fill_n(frame.begin(), 640 * 480, std::uint8_t{16});
  const std::filesystem::path file = dir / "black.yuv";
  tovrin_test::WriteAll(file, frame);
  // No format or size is given, so the document's defaults decide how the 460800 bytes are read.
  ASSERT_TRUE(Open(file.string(), 0));
  const TRgbPicture shown = PortPicture(doc, 0);
  ASSERT_EQ(shown.width, 640);
  ASSERT_EQ(shown.height, 480);
  // In limited range, luma 16 with neutral chroma gives 0 in every channel. Both corners are
  // checked, so a wrong size or plane split would show at one end.
  EXPECT_EQ(shown.At(0, 0), 0u);
  EXPECT_EQ(shown.At(639, 479), 0u);
  // The remembered format the default open records.
  EXPECT_EQ(doc.m_Source[0].eFileFormat, 70);
}

// ---------------------------------------------------------------------------
// Files that cannot be opened

TEST_F(OpenTest, AFileThatCannotBeOpenedIsReportedOnceAndLeavesTheChannelAsItWas) {
  const TRgbPicture good = open_test::Pattern(9, 4);
  const std::string goodFile = (dir / "good.png").string();
  ASSERT_TRUE(open_test::ToImage(good).save(QString::fromStdString(goodFile), "PNG"));
  // Other names below are given these PNG bytes, so their failures come from the extension or the
  // reader, not from damaged content.
  const std::vector<std::uint8_t> png = tovrin_test::ReadAll(goodFile);

  std::vector<std::string> bad;
  auto make = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    tovrin_test::WriteAll(dir / name, bytes);
    bad.push_back((dir / name).string());
  };
  make("truncated.png",
       std::vector<std::uint8_t>(png.begin(), png.begin() + static_cast<long>(png.size() / 2)));
  make("png-bytes.jpg", png);
  make("png-bytes.gif", png);
  make("png-bytes.tif", png);
  make("png-bytes.jp2", png);
  make("png-bytes.bmp", png);
  // An empty raw YUV file holds no frame.
  make("empty.yuv", {});
  make("refused.pgm", png);
  make("refused.264", png);
  make("refused.dib", png);
  make("refused.ico", png);
  make("refused.j2c", png);
  make("unknown.txt", png);
  make("no-extension", png);
  std::vector<std::uint8_t> noise(4096);
  std::mt19937 random(5);
  // A fixed seed, so the noise is the same on every run.
  for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
  make("noise.avi", noise);
  make("noise.mp3", noise);
  // Flash movies have no decoder in the media graph.
  const std::filesystem::path flash = dir / "flash.swf";
  // The Flash case is added only when ffmpeg is present and manages to make the file.
  if (open_test::HaveTool("ffmpeg") &&
      open_test::RunTool("ffmpeg -loglevel quiet -y -f lavfi -i testsrc=size=64x48:rate=10 -t 0.5 -c:v flv1 "
                         "-f swf " +
                         tovrin_test::Quote(flash)))
    bad.push_back(flash.string());
  make("damaged.mng", noise);
  make("not-yet.vob", png);
  // Folders under picture and YUV names must be refused like files that fail to read.
  std::filesystem::create_directory(dir / "folder.png");
  bad.push_back((dir / "folder.png").string());
  std::filesystem::create_directory(dir / "folder.yuv");
  bad.push_back((dir / "folder.yuv").string());
  bad.push_back((dir / "missing.png").string());

  // A good picture is opened and rotated first, so each failing open can be checked against a
  // channel that already holds a state.
  ASSERT_TRUE(Open(goodFile, 0));
  doc.TransformPane(0, ORIENT_ROTATE_RIGHT_90, false);
  const TRgbPicture before = PortPicture(doc, 0);
  const std::string title = doc.m_strDocTitle;
  for (const std::string& path : bad) {
    SCOPED_TRACE(path);
    // Cleared for each path, so ReportedOnce counts only the messages of that open.
    sink.Clear();
    EXPECT_FALSE(doc.OnOpenDocument(path));
    EXPECT_TRUE(ReportedOnce(path));
    EXPECT_EQ(MaxDifference(PortPicture(doc, 0), before), 0);
    // A failed open must not reset the rotation, unlike a successful one.
    EXPECT_EQ(doc.m_VideoPortHub.Port(0).Orientation(), ORIENT_ROTATE_RIGHT_90);
    EXPECT_EQ(doc.m_Source[0].sPath, goodFile);
    EXPECT_EQ(doc.m_Source[0].eStreamType, ST_PNG);
    EXPECT_EQ(doc.m_Source[0].nWidth, 9);
    EXPECT_TRUE(doc.m_bHasPicture[0]);
    // The title must stay as it was.
    EXPECT_EQ(doc.m_strDocTitle, title);
  }
}

TEST_F(OpenTest, AnUnreadableJpegIsReportedInOneMessageThatSaysWhy) {
  const std::string made = (dir / "made.jpg").string();
  ASSERT_TRUE(open_test::ToImage(open_test::Pattern(64, 48)).save(QString::fromStdString(made), "JPG", 90));
  const std::vector<std::uint8_t> jpeg = tovrin_test::ReadAll(made);
  const std::string png = (dir / "made.png").string();
  ASSERT_TRUE(open_test::ToImage(open_test::Pattern(8, 8)).save(QString::fromStdString(png), "PNG"));
  struct TCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;  // a part of the reader's explanation
  };
  // An empty reason matches any message, because find("") returns 0, so those cases only require a
  // single message.
  const TCase cases[] = {
      {"png-bytes.jpg", tovrin_test::ReadAll(png), "Not a JPEG file"},
      {"empty.jpg", {}, ""},
      {"header-only.jpeg", std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + 2), ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / c.name).string();
    tovrin_test::WriteAll(path, c.bytes);
    sink.Clear();
    EXPECT_FALSE(doc.OnOpenDocument(path));
    ASSERT_TRUE(ReportedOnce(path));
    EXPECT_NE(sink.Texts()[0].find(c.reason), std::string::npos) << sink.Texts()[0];
    // After each failed open, no source is open in channel 0.
    EXPECT_FALSE(doc.m_Source[0].bOpen);
  }
  // A name the reader cannot open at all: the message says it once, with
  // what is wrong with the path.
  std::filesystem::create_directory(dir / "folder.jpg");
  const std::pair<std::string, std::string> names[] = {
      {(dir / "folder.jpg").string(), "It is a folder, not a file."},
      {(dir / "missing.jpg").string(), std::strerror(ENOENT)},
  };
  for (const auto& [path, reason] : names) {
    SCOPED_TRACE(path);
    sink.Clear();
    EXPECT_FALSE(doc.OnOpenDocument(path));
    // The whole message is compared here, so the reason must be the only line after the path.
    EXPECT_EQ(sink.Texts(), (std::vector<std::string>{"Can not open file\n " + path + "\n" + reason}));
  }
  // A file the reader only warns about still opens; its warning is shown
  // once, and no "Can not open file" follows.
  const std::string cut = (dir / "cut.jpg").string();
  // Two thirds of a valid JPEG: the reader warns about the missing data but still gives a picture.
  tovrin_test::WriteAll(cut, std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() * 2 / 3));
  sink.Clear();
  EXPECT_TRUE(doc.OnOpenDocument(cut));
  EXPECT_EQ(doc.m_Source[0].sPath, cut);
  // The warning is the only message shown.
  ASSERT_EQ(sink.Texts().size(), 1u);
  EXPECT_EQ(sink.Texts()[0].find("Can not open file"), std::string::npos) << sink.Texts()[0];
}

// A media file that cannot be opened says why on the lines after the path:
// the system's reason for a name that is not there, a folder under a media
// name (readers open only regular files), a file the media framework
// cannot tell the kind of, a file cut short before its index, a Flash
// movie, for which the media framework has no reader, a name of a kind the
// program does not read, damaged stills and an empty raw YUV file.
TEST_F(OpenTest, AMediaFileThatCannotBeOpenedSaysWhy) {
  // The test skips without ffmpeg.
  if (!open_test::HaveTool("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  const std::filesystem::path whole = dir / "whole.mp4";
  ASSERT_TRUE(
      open_test::RunTool("ffmpeg -loglevel quiet -y -f lavfi -i testsrc=size=64x48:rate=10 -t 1 "
                         "-c:v mpeg4 " +
                         tovrin_test::Quote(whole)));
  const std::vector<std::uint8_t> mp4 = tovrin_test::ReadAll(whole);
  ASSERT_GT(mp4.size(), 1000u);
  // The index (moov) comes last: half the file has every header but it.
  tovrin_test::WriteAll(dir / "truncated.mp4", std::vector<std::uint8_t>(mp4.begin(), mp4.begin() + 600));
  tovrin_test::WriteAll(dir / "text.mp4", std::string("hello\n"));
  tovrin_test::WriteAll(dir / "notes.xyz", std::string("hello\n"));
  // The same text under an unknown extension and under no extension tests the name-based refusals.
  tovrin_test::WriteAll(dir / "notes", std::string("hello\n"));
  tovrin_test::WriteAll(dir / "drawing.svg", std::string("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect"));
  // A PNG signature followed by text, so the file looks like a PNG and then fails to decode.
  tovrin_test::WriteAll(dir / "damaged.png", std::string("\x89PNG\r\n\x1a\nnot a picture"));
  std::filesystem::create_directory(dir / "folder.mp4");
  tovrin_test::WriteAll(dir / "empty.yuv", std::string());
  ASSERT_TRUE(
      open_test::RunTool("ffmpeg -loglevel quiet -y -f lavfi -i testsrc=size=64x48:rate=10 -t 0.5 "
                         "-c:v flv1 -f swf " +
                         tovrin_test::Quote(dir / "flash.swf")));
  // The whole file is opened first into channel 0; each failure below targets channel 1.
  ASSERT_TRUE(Open(whole.string(), 0)) << "the whole file opens";
  struct TCase {
    const char* name;
    std::string reason;  // the line after the path begins with it
  } const cases[] = {
      {"missing.mp4", std::strerror(ENOENT)},
      {"folder.mp4", "It is a folder, not a file."},
      {"text.mp4", "It is not a media file"},
      {"truncated.mp4", "It is damaged or incomplete"},
      {"flash.swf", "No decoder is installed for its stream"},
      // A kind the program does not read, told by the name; a still whose
      // library refuses it without a message box (the JPEG reader says why
      // itself).
      {"notes.xyz", "Files ending in \".xyz\" are not opened."},
      {"drawing.svg", "Files ending in \".svg\" are not opened."},
      {"notes", "Its name has no extension"},
      {"missing.xyz", std::strerror(ENOENT)},
      // A raw YUV file of no bytes holds no frame of any layout.
      {"empty.yuv", "The file is empty (0 bytes)"},
      {"damaged.png", "It is damaged, or it is not the kind of file its extension says."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / c.name).string();
    sink.Clear();
    EXPECT_FALSE(doc.OpenInChannel(path, 1));
    ASSERT_TRUE(ReportedOnce(path));
    const std::string head = "Can not open file\n " + path + "\n";
    const std::string text = sink.Texts()[0];
    // Guards the substring below: a message no longer than the head has no reason line to check.
    if (text.size() <= head.size()) {
      ADD_FAILURE() << "no reason: " << text;
      continue;
    }
    const std::string reason = text.substr(head.size());
    // The reason must start the line. Trailing detail after it is allowed, but a second line is
    // not.
    EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
    EXPECT_EQ(reason.find('\n'), std::string::npos) << "one reason line: " << reason;
    // No failed open leaves channel 1 open.
    EXPECT_FALSE(doc.m_Source[1].bOpen);
  }
}

// A file opened into a channel while the document plays is refused, and
// the message says why (it once gave only the path).
TEST_F(OpenTest, AnOpenWhileTheDocumentPlaysSaysToStopFirst) {
  const std::string clip = (dir / "clip.yuv").string();
  // Thirty 640 x 480 4:2:0 frames, so playback has more than one frame to run through.
  tovrin_test::WriteAll(clip, std::vector<std::uint8_t>(640 * 480 * 3 / 2 * 30, 90));
  ASSERT_TRUE(Open(clip, 0));
  const std::string still = (dir / "still.yuv").string();
  // A single frame of the same default size, opened into another channel while the first plays.
  tovrin_test::WriteAll(still, std::vector<std::uint8_t>(640 * 480 * 3 / 2, 30));
  // The output period is set before playback starts.
  doc.ch_nDecoderVideoOutPeriod = 40;
  ASSERT_TRUE(doc.m_Engine.StartPlaying());
  sink.Clear();
  EXPECT_FALSE(doc.OpenInChannel(still, 1));
  doc.m_Engine.StopPlaying();
  // Playback is stopped and waited for before any assertion, so a failed assertion cannot leave
  // the engine running after the test.
  EXPECT_TRUE(doc_test::RunUntil([this] { return !doc.m_Engine.IsRunning(); }));
  ASSERT_TRUE(ReportedOnce(still));
  EXPECT_EQ(sink.Texts()[0], "Can not open file\n " + still +
                                 "\nStop currently played stream(s) before opening a new stream.");
  EXPECT_FALSE(doc.m_Source[1].bOpen);
}

TEST_F(OpenTest, RequestsOfFormatsWithoutADecoderFailQuietly) {
  const std::string path = (dir / "x.bin").string();
  tovrin_test::WriteAll(path, std::vector<std::uint8_t>(64, 1));
  // Formats the decoder has no reader for, including values far out of any range, both large and
  // negative.
  for (std::int32_t format : {1, 7, 16, 22, 36, 40, 45, 95, 1000, -3}) {
    SCOPED_TRACE(format);
    TFrameBuffer frame;
    TMediaRequest request;
    request.eOp = MEDIA_OP_READ;
    request.eSourceFormat = TFileFormat{format};
    request.ePixelFormat = PF_RGB32;
    request.pPath = &path;
    request.pFrameBuffer = &frame;
    // bSuccess starts true so the test can see that Decode sets it to false.
    request.bSuccess = true;
    doc.Open().Decode(request);
    EXPECT_FALSE(request.bSuccess);
    // A refused request leaves the caller's frame without a buffer.
    EXPECT_EQ(frame.pBuffer, nullptr);
  }
  // These refusals show no message.
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(OpenTest, DecodingAPngRequestFillsTheCallersFrame) {
  const TRgbPicture picture = open_test::Pattern(5, 3);
  const std::string path = (dir / "r.png").string();
  ASSERT_TRUE(open_test::ToImage(picture).save(QString::fromStdString(path), "PNG"));
  TFrameBuffer frame;
  ASSERT_TRUE(open_test::DecodeStill(doc.Open(), path, FF_PNG, &frame));
  ASSERT_NE(frame.pBuffer, nullptr);
  EXPECT_EQ(frame.nWidth, 5);
  EXPECT_EQ(frame.nHeight, 3);
  // The first pixel must be the pattern's top-left pixel.
  EXPECT_EQ(open_test::TopLeftOfFrame(frame), picture.At(0, 0));
  // The caller owns the decoded buffer and frees it.
  FreeFrameBuffer(&frame);
}

TEST_F(OpenTest, DecodingABmpRequestGivesTheCallerAFrameOfItsOwn) {
  // Two pictures of one size, so that the image holder would reuse its storage.
  const TRgbPicture pictures[2] = {
      open_test::Pattern(6, 5), open_test::MakeRgbPicture(6, 5, [](int x, int y) {
        // Each channel stays under 256, so nothing carries between channels. At x = 5, y = 4: red
        // 0x20 + 0x50 + 0x2C = 0x9C, green 0x30 + 0x2D = 0x5D, blue 0x40 + 5 + 0x14 = 0x59.
        return static_cast<std::uint32_t>(0x203040 + x * 0x100901 + y * 0x0B0005);
      })};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const TRgbPicture& picture = pictures[round];
    std::string name = "r";
    name += std::to_string(round) + ".bmp";
    const std::string path = (dir / name).string();
    ASSERT_TRUE(open_test::ToImage(picture)
                    .convertToFormat(QImage::Format_RGB888)
                    .save(QString::fromStdString(path), "BMP"));
    TFrameBuffer frame;
    TMediaRequest request;
    request.eOp = MEDIA_OP_READ;
    request.eSourceFormat = FF_BMP;
    request.ePixelFormat = PF_RGB32;
    request.pPath = &path;
    request.pFrameBuffer = &frame;
    doc.Open().Decode(request);
    ASSERT_TRUE(request.bSuccess);
    ASSERT_NE(frame.pBuffer, nullptr);
    ASSERT_EQ(frame.nWidth, 6);
    ASSERT_EQ(frame.nHeight, 5);
    const int bytesPerPixel = frame.nBitsPerPixel / 8;
    // At least three bytes per pixel, so bytes 0 to 2 below are inside the pixel.
    ASSERT_GE(bytesPerPixel, 3);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        // Frame rows are stored bottom-up: picture row y is frame row 4 - y of 5 rows.
        const std::uint8_t* p = frame.pBuffer + static_cast<std::size_t>(4 - y) * frame.nStride +
                                static_cast<std::size_t>(x) * bytesPerPixel;
        // Bytes are in the order blue, green, red, and are reassembled as 0xRRGGBB to compare with
        // the picture.
        EXPECT_EQ((std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]), picture.At(x, y))
            << x << "," << y;
      }
    // The caller frees what it was given; the document's next decode and its
    // own clean-up are not touched by that.
    FreeFrameBuffer(&frame);
  }
}

// ---------------------------------------------------------------------------
// "Open File To"

TEST_F(OpenTest, OpenFileToFillsTheFirstFreeChannelAndTellsTheShell) {
  // A local document with its own settings application and main window, so recent files and
  // notices are recorded for this test alone.
  open_test::TSettingsApplication app;
  doc_test::TRecordingMainWindow main;
  ZarnDoc::CZarnDoc document;
  open_test::PreparePorts(document);
  const std::string a = (dir / "a.png").string();
  const std::string b = (dir / "b.png").string();
  ASSERT_TRUE(open_test::ToImage(open_test::Pattern(4, 4)).save(QString::fromStdString(a), "PNG"));
  ASSERT_TRUE(open_test::ToImage(open_test::Pattern(6, 2)).save(QString::fromStdString(b), "PNG"));
  std::vector<std::string> answers = {a, b, ""};
  std::size_t asked = 0;
  // Each call to the dialog takes the next answer. The empty third answer acts as a cancelled
  // dialog.
  document.Dialogs().openFile = [&](QWidget*) { return answers[asked++]; };

  document.OnFileOpenTo();
  document.OnFileOpenTo();
  document.OnFileOpenTo();  // cancelled

  // All three calls asked the dialog once each.
  EXPECT_EQ(asked, 3u);
  EXPECT_EQ(document.m_Source[0].sPath, a);
  EXPECT_EQ(document.m_Source[1].sPath, b);
  EXPECT_FALSE(document.m_Source[2].bOpen);
  // Only the two opened files join the recent list; the cancel adds nothing.
  EXPECT_EQ(app.recent, (std::vector<std::string>{a, b}));
  // The notices each successful open sends, expected twice for the two opens and not at all for
  // the cancel.
  const std::vector<std::pair<int, int>> perOpen = {{10, 36928}, {13, 36929}, {2, 57601}};
  std::vector<std::pair<int, int>> expected = perOpen;
  expected.insert(expected.end(), perOpen.begin(), perOpen.end());
  EXPECT_EQ(main.notices, expected);
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(OpenTest, OpenFileToReportsAFileThatCannotBeOpened) {
  const std::string bad = (dir / "bad.png").string();
  tovrin_test::WriteAll(bad, std::string("not a picture"));
  // Every dialog call returns the unreadable file.
  doc.Dialogs().openFile = [&](QWidget*) { return bad; };
  doc.OnFileOpenTo();
  // The hook captures `bad` by reference, so it is cleared before the local string goes away.
  doc.Dialogs().openFile = nullptr;
  EXPECT_TRUE(ReportedOnce(bad));
  EXPECT_FALSE(doc.m_Source[0].bOpen);
  // The channel keeps the one-pixel-wide port of an empty channel.
  EXPECT_EQ(PortPicture(doc, 0).width, 1);
}

TEST_F(OpenTest, AnOpenedDocumentShowsTheChannelInItsWindow) {
  doc_test::TRecordingMainWindow main;
  doc_test::TDocumentWindow window;
  // A new document is announced once, then updated with the title it takes
  // once its panes exist.
  EXPECT_EQ(main.notices, (std::vector<std::pair<int, int>>{{10, 36925}, {13, 36929}, {10, 36928}}));
  // Only the notices sent by the open are compared below.
  main.notices.clear();
  const std::string file = (dir / "w.png").string();
  const TRgbPicture picture = open_test::Pattern(40, 30);
  ASSERT_TRUE(open_test::ToImage(picture).save(QString::fromStdString(file), "PNG"));
  ASSERT_TRUE(window.Doc().OnOpenDocument(file));
  EXPECT_EQ(MaxDifference(PortPicture(window.Doc(), 0), picture), 0);
  // The window's title names the document and the file in the first channel.
  EXPECT_EQ(window.frame->windowTitle().toStdString(), window.Doc().DocName() + " | w.png |||");
  EXPECT_EQ(main.notices, (std::vector<std::pair<int, int>>{{10, 36928}, {13, 36929}}));
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(OpenTest, AFileOpenedIntoAnotherChannelOfANewWindowUpdatesItsExplorerEntry) {
  DocManagerEx::CDocManagerEx manager;
  DocManagerEx::SetTheDocManager(&manager);
  // Set so the document opens the file into channel 2 rather than channel 0.
  manager.Settings().extended = true;
  manager.Settings().mode = FDM_OPEN;
  manager.Settings().channel = 2;
  doc_test::TRecordingMainWindow main;
  {
    doc_test::TDocumentWindow window;
    main.notices.clear();
    const std::string file = (dir / "c3.png").string();
    const TRgbPicture picture = open_test::Pattern(8, 6);
    ASSERT_TRUE(open_test::ToImage(picture).save(QString::fromStdString(file), "PNG"));
    ASSERT_TRUE(window.Doc().OnOpenDocument(file));
    EXPECT_EQ(MaxDifference(PortPicture(window.Doc(), 2), picture), 0);
    // Channel 0 stays closed, so the file went only to the channel the settings named.
    EXPECT_FALSE(window.Doc().m_Source[0].bOpen);
    // Announced once when the window was made; the open updates that entry.
    EXPECT_EQ(main.notices, (std::vector<std::pair<int, int>>{{10, 36928}, {13, 36929}}));
  }
  // The global manager is cleared before the local manager is destroyed.
  DocManagerEx::SetTheDocManager(nullptr);
  EXPECT_TRUE(sink.Texts().empty());
}

}  // namespace

// ---------------------------------------------------------------------------
// Media-graph files

#if defined(TOVRIN_HAVE_MEDIA_GRAPH)
// Full allocation stacks, so that the one block glib's library constructor
// keeps for the process is recognised by its suppression (_dl_init) in the
// leak report.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0:malloc_context_size=8"; }
#endif

namespace {

#if defined(TOVRIN_HAVE_MEDIA_GRAPH)
TEST_F(OpenTest, AVideoFileShowsItsFirstFrameAndAnAudioFileItsPlaceholder) {
  // The test skips unless both tools are present.
  if (!open_test::HaveTool("gst-launch-1.0") || !open_test::HaveTool("ffmpeg"))
    GTEST_SKIP() << "needs gst-launch-1.0 and ffmpeg";
  const std::filesystem::path video = dir / "clip.avi";
  const std::filesystem::path audio = dir / "tone.wav";
  // Five 96 x 64 MPEG-4 frames in an AVI.
  ASSERT_TRUE(
      open_test::RunTool("gst-launch-1.0 -q -e videotestsrc num-buffers=5 ! "
                         "video/x-raw,format=I420,width=96,height=64,framerate=25/1 ! "
                         "avenc_mpeg4 ! mpeg4videoparse ! avimux ! filesink location=" +
                         tovrin_test::Quote(video)));
  // Twenty buffers of stereo 16-bit audio at 48 kHz in a WAV.
  ASSERT_TRUE(open_test::RunTool(
      "gst-launch-1.0 -q -e audiotestsrc num-buffers=20 ! audio/x-raw,rate=48000,channels=2 ! audioconvert ! "
      "audio/x-raw,format=S16LE ! wavenc ! filesink location=" +
      tovrin_test::Quote(audio)));
  // The first frame's bytes decoded by ffmpeg (the decoder GStreamer's libav
  // elements share), shown as the raw layout that matches the stream shows
  // them: MPEG-4 in AVI names no siting, matrix or range (cosited with the
  // even columns, BT.601 video range at this size).
  const auto planes = tovrin_test::RunCapture("ffmpeg -loglevel error -i " + tovrin_test::Quote(video) +
                                              " -frames:v 1 -f rawvideo -");
  ASSERT_TRUE(planes.has_value());
  const tovrin_test_media::TRawPicture raw = tovrin_test_media::RawFilePicture(
      *planes,
      TPixelFormat{ComposeYuvFileFormat(YUV_STD_BT601, YUV_LAYOUT_420_COSITED_EVEN, YUV_RANGE_16_235_240) -
                   2},
      96, 64, PF_RGB32);
  // An empty result means the captured bytes did not form one 96 x 64 4:2:0 frame.
  ASSERT_FALSE(raw.rows.empty()) << "the decoded frame is not one 96 x 64 4:2:0 frame";
  const TRgbPicture reference = open_test::MakeRgbPicture(96, 64, [&raw](int x, int y) {
    // The reference rows come bottom-up with four bytes per pixel, in blue, green, red order.
    const std::uint8_t* p = raw.rows.data() + static_cast<std::size_t>(63 - y) * raw.nStride + 4 * x;
    return static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
  });

  ASSERT_TRUE(Open(video.string(), 1));
  const TRgbPicture shown = PortPicture(doc, 1);
  ASSERT_EQ(shown.width, 96);
  ASSERT_EQ(shown.height, 64);
  // The port must match the reference exactly.
  EXPECT_EQ(open_test::MaxDifference(shown, reference), 0);
  EXPECT_EQ(doc.m_Source[1].eStreamType, ST_AVI);
  EXPECT_EQ(doc.m_Source[1].eFramePixelFormat, 27);  // a media file's frames come as 24-bit rows
  EXPECT_EQ(doc.ChannelReader(1).Description().ePixelFormat, 27);
  EXPECT_EQ(doc.m_Source[1].nWidth, 96);
  EXPECT_EQ(doc.m_Source[1].nPictureCount, 1);
  EXPECT_TRUE(doc.m_bHasPicture[1]);

  // A file without pictures: a 1 x 1 source, no picture, and a placeholder.
  ASSERT_TRUE(Open(audio.string(), 2));
  EXPECT_EQ(doc.m_Source[2].eStreamType, ST_WAV);
  EXPECT_EQ(doc.m_Source[2].eFramePixelFormat, 27);
  EXPECT_EQ(doc.m_Source[2].nWidth, 1);
  EXPECT_EQ(doc.m_Source[2].nHeight, 1);
  EXPECT_EQ(doc.m_Source[2].nPictureCount, 0);
  EXPECT_FALSE(doc.m_bHasPicture[2]);
  const TRgbPicture placeholder = PortPicture(doc, 2);
  // A 300 x 100 placeholder picture.
  ASSERT_EQ(placeholder.width, 300);
  ASSERT_EQ(placeholder.height, 100);
  int lit = 0;
  for (std::uint32_t c : placeholder.pixels) lit += c != 0 ? 1 : 0;
  // More than 40 non-black pixels count as text being drawn.
  EXPECT_GT(lit, 40);  // the text, light on black
  // The bottom-right corner is black.
  EXPECT_EQ(placeholder.At(299, 99), 0u);
  EXPECT_TRUE(sink.Texts().empty());
}

// PSNR over red, green and blue of two pictures of one size.
double PicturePsnr(const TRgbPicture& a, const TRgbPicture& b) {
  double sum = 0.0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    for (int shift : {0, 8, 16}) {
      const double d = static_cast<double>((a.pixels[i] >> shift) & 0xFF) -
                       static_cast<double>((b.pixels[i] >> shift) & 0xFF);
      sum += d * d;
    }
  // The mean squared error is floored at 1e-9, so equal pictures give about 138 dB instead of
  // dividing by zero. A difference of 1 in every sample gives 10 * log10(65025) ≈ 48 dB.
  return 10.0 * std::log10(255.0 * 255.0 / std::max(sum / (a.pixels.size() * 3.0), 1e-9));
}

TEST_F(OpenTest, AReOpenShowsThePictureAtTheReadersStoredPositionAndAFreshOpenTheFirst) {
  if (!open_test::HaveTool("gst-launch-1.0") || !open_test::HaveTool("ffmpeg"))
    GTEST_SKIP() << "needs gst-launch-1.0 and ffmpeg";
  // Two seconds of a moving ball, every frame a key frame.
  const std::filesystem::path video = dir / "ball.avi";
  // jpegenc codes each frame on its own, so every frame is a key frame. Twenty frames at 10/1 last
  // two seconds.
  ASSERT_TRUE(
      open_test::RunTool("gst-launch-1.0 -q -e videotestsrc num-buffers=20 pattern=ball ! "
                         "video/x-raw,format=I420,width=96,height=64,framerate=10/1 ! jpegenc ! "
                         "avimux ! filesink location=" +
                         tovrin_test::Quote(video)));
  const auto raw = tovrin_test::RunCapture("ffmpeg -loglevel error -i " + tovrin_test::Quote(video) +
                                           " -f rawvideo -pix_fmt rgb24 -");
  ASSERT_TRUE(raw.has_value());
  // 96 * 64 * 3 = 18432 bytes per decoded frame.
  constexpr std::size_t frameBytes = 96u * 64u * 3u;
  // The capture must hold all 20 frames, 368640 bytes.
  ASSERT_EQ(raw->size(), 20 * frameBytes);
  auto reference = [&raw](int index) {
    return open_test::MakeRgbPicture(96, 64, [&raw, index](int x, int y) {
      const std::uint8_t* p = raw->data() + frameBytes * index + (static_cast<std::size_t>(y) * 96 + x) * 3;
      // Rows are top-down here, in red, green, blue order.
      return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
    });
  };
  const TRgbPicture first = reference(0), middle = reference(10);
  // Below 25 dB between frame 0 and frame 10 means they differ enough for a wrong position to be
  // caught.
  ASSERT_LT(PicturePsnr(first, middle), 25.0);  // the ball moved

  ASSERT_TRUE(Open(video.string(), 1));
  // Above 30 dB counts as the same picture, allowing for decoder differences.
  EXPECT_GT(PicturePsnr(PortPicture(doc, 1), first), 30.0);

  // Half way through, as the position slider leaves it.
  ReadStream::CReadStream& reader = doc.ChannelReader(1);
  // Asks for the position half way through (1 of 2), which should land near frame 10.
  reader.SetSeekRequest(1, 2);
  TOpenSourceArgs args;
  args.path = video.string();
  args.channel = 1;
  args.format = FF_AVI;
  // A reopen keeps the reader's stored position instead of starting over.
  TDShowOpenOptions reopen;
  reopen.reopen = true;
  ASSERT_TRUE(doc.Open().LoadMediaGraph(args, reopen));
  EXPECT_GT(PicturePsnr(PortPicture(doc, 1), middle), 30.0);
  EXPECT_EQ(doc.m_Source[1].eStreamType, ST_AVI);

  // A fresh open starts at the beginning and forgets the stored position.
  reader.SetSeekRequest(1, 2);
  ASSERT_TRUE(Open(video.string(), 1));
  EXPECT_GT(PicturePsnr(PortPicture(doc, 1), first), 30.0);
  // The fresh open cleared the stored request and its numerator.
  EXPECT_FALSE(reader.m_bSeekRequest.load());
  EXPECT_EQ(reader.m_nSeekNumerator.load(), 0);

  // An open that fails leaves the channel's position as it was.
  std::vector<std::uint8_t> noise(4096);
  std::mt19937 random(9);
  for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
  tovrin_test::WriteAll(dir / "noise.avi", noise);
  // A distinct position (3 of 4), so the unchanged values can be told apart.
  reader.SetSeekRequest(3, 4);
  EXPECT_FALSE(Open((dir / "noise.avi").string(), 1));
  EXPECT_TRUE(reader.m_bSeekRequest.load());
  EXPECT_EQ(reader.m_nSeekNumerator.load(), 3);
  EXPECT_EQ(reader.m_nSeekDenominator.load(), 4);
  // The picture from the fresh open stays on the port.
  EXPECT_GT(PicturePsnr(PortPicture(doc, 1), first), 30.0);
}

TEST_F(OpenTest, AnOpenedAudioOrVideoFileStartsPlayingWhenTheOptionSaysSo) {
  // The test skips without gst-launch-1.0.
  if (!open_test::HaveTool("gst-launch-1.0")) GTEST_SKIP() << "needs gst-launch-1.0";
  const std::filesystem::path audio = dir / "start.wav";
  ASSERT_TRUE(open_test::RunTool(
      "gst-launch-1.0 -q -e audiotestsrc num-buffers=10 ! audio/x-raw,rate=48000,channels=2 ! audioconvert ! "
      "audio/x-raw,format=S16LE ! wavenc ! filesink location=" +
      tovrin_test::Quote(audio)));
  const std::string still = (dir / "still.png").string();
  ASSERT_TRUE(open_test::ToImage(open_test::Pattern(4, 4)).save(QString::fromStdString(still), "PNG"));

  open_test::TSettingsApplication app;
  doc_test::TRecordingMainWindow main;
  // The main window's commands: count "Start / Pause - Replay".
  int starts = 0;
  platform::qt::CCmdTarget target;
  target.OnCommand(shell::ID_NAVIGATE_START_PAUSE, [&starts] { ++starts; });
  // The update handler reports the command as enabled.
  target.OnUpdate(shell::ID_NAVIGATE_START_PAUSE, [](platform::qt::TCmdUI& ui) { ui.Enable(true); });
  auto* router = new platform::qt::TCommandRouter(&main.window);
  // The router's chain holds only this target, so the count sees every dispatch.
  router->SetChain([&target] { return std::vector<platform::qt::ICommandTarget*>{&target}; });

  ZarnDoc::CZarnDoc document;
  open_test::PreparePorts(document);
  // The option is off for the first audio open.
  app.state.startPlaying[0] = 0;
  ASSERT_TRUE(document.OnOpenDocument(audio.string()));
  // The option is on, but the file opened next is a still, which must not start playing.
  app.state.startPlaying[0] = 1;
  ASSERT_TRUE(document.OnOpenDocument(still));
  // Runs any posted events, so a wrongly started command would be counted before the check.
  QApplication::processEvents();
  EXPECT_EQ(starts, 0);  // option off, then a still
  ASSERT_TRUE(document.OnOpenDocument(audio.string()));
  // The start arrives through the event loop, so the test waits for it.
  EXPECT_TRUE(doc_test::RunUntil([&starts] { return starts == 1; }));
  QApplication::processEvents();
  // Another round of events must not send a second start.
  EXPECT_EQ(starts, 1);
}
#endif

}  // namespace
