// The file dialog's filter entries, pinned character for character: the
// labels and name patterns the dialogs show are made from the source kinds'
// rows, and a change of the rows must not change a single entry.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "media/file_types.h"
#include "media/source_kinds.h"

namespace {

using namespace ZarnTypes;

// One pinned row: a filter code and the exact label and pattern the lookups must return for it,
// compared character for character.
struct TPinnedFilter {
  // Filter code handed to GetFileFilterLabel and GetFileFilterPattern; the rows run 1 to 78, and
  // their count is tied to FLT_FIRST..FLT_LAST by the static_assert in the test.
  std::int32_t filter;
  // Full dialog text, so spacing, capitals and punctuation all count: "16-255" and "16-235-240"
  // rows differ only there.
  const char* label;
  // Semicolon-separated name patterns with no spaces, e.g. "*.bmp;*.dib" for each BMP row.
  const char* pattern;
};

// clang-format off
constexpr TPinnedFilter kPinned[] = {
    {1, "All files", "*.*"},
    {2, "All video files", "*.oov;*.mpeg;*.mpg;*.mp2;*.vob;*mp4;*avi;*.dv;*.wmv;*.asf;*.flv;*.swf;*.mov;*.yuv;*.mng;*.mkv;*.webm;*.ts;*.m2ts"},
    {3, "All graphics files", "*.bmp;*.dib;*.jpg;*.jpeg;*.jpe;*.jfif;*.jp2;*.jpc;*.png;*.gif;*.tif;*.tiff;*.yuv"},
    {4, "All audio files", "*.mp3;*.wma;*.wav"},
    {5, "All DVD files", "*.vob;*.ifo"},
    {6, "All YUV files", "*.yuv"},
    {7, "AVI - Audio Video Interlived (.avi)", "*.avi"},
    {8, "MPEG-2 - (.mpeg; .mpg; .mp2; .vob)", "*.mpeg;*.mpg;*.mp2;*.vob"},
    {9, "MPEG-4 - (.mp4)", "*.mp4"},
    {10, "Digital Video - (.dv)", "*.dv"},
    {11, "Windows Media Video (.wmv; .asf)", "*.wmv;*.asf"},
    {12, "Advanced System Format, Microsoft (.asf)", "*.asf"},
    {13, "Flash Video - (.flv)", "*.flv"},
    {14, "ShockWave Flash Format - (.swf)", "*.swf"},
    {15, "QuickTime Video - (.mov)", "*.mov"},
    {16, "OOV - (.oov)", "*.oov"},
    {17, "MNG - Multiple-image Network Graphics (.mng)", "*.mng"},
    {18, "MP3 - MPEG-1 Audio Layer 3 (.mp3)", "*.mp3"},
    {19, "Windows Media Audio (.wma)", "*.wma"},
    {20, "WAV - Waveform Audio (.wav)", "*.wav"},
    {21, "BMP - Microsoft Bitmap (.bmp; .dib)", "*.bmp;*.dib"},
    {22, "BMP - Monochrome Bitmap (.bmp; .dib)", "*.bmp;*.dib"},
    {23, "BMP - 4-bit / 16 Colors Bitmap (.bmp; .dib)", "*.bmp;*.dib"},
    {24, "BMP - 8-bit / 256-color Bitmap (.bmp; .dib)", "*.bmp;*.dib"},
    {25, "BMP - 16-bit Bitmap (.bmp; .dib)", "*.bmp;*.dib"},
    {26, "BMP - 24-bit Bitmap (.bmp; .dib)", "*.bmp;*.dib"},
    {27, "BMP - 32-bit Bitmap (.bmp; .dib)", "*.bmp;*.dib"},
    {28, "BMP - 48-bit Bitmap (.bmp; .dib)", "*.bmp;*.dib"},
    {29, "ICO - Microsoft icon (.ico)", "*.ico"},
    {30, "GIF - Graphics Interchange Format (.gif)", "*.gif"},
    {31, "JPEG - JPEG/JFIF (.jpg; .jpeg; .jpe; .jfif)", "*.jpg;*.jpeg;*.jpe;*.jfif"},
    {32, "JPEG - JPEG/JFIF Grayscale (.jpg; .jpeg; .jpe; .jfif)", "*.jpg;*.jpeg;*.jpe;*.jfif"},
    {33, "JP2 - JPEG-2000 JP2 (.jp2)", "*.jp2"},
    {34, "JPC - JPEG-2000 Code Stream (.jpc)", "*.jpc"},
    {35, "PNG - Portable Network Graphics (.png)", "*.png"},
    {36, "TIFF - Tagged Image File Format (.tif; .tiff)", "*.tif;*.tiff"},
    {37, "YCbCr 444 ITU601 8bit 0-255 (.yuv)", "*.yuv"},
    {38, "YCbCr 444 ITU601 8bit 16-255 (.yuv)", "*.yuv"},
    {39, "YCbCr 444 ITU601 8bit 16-235-240 (.yuv)", "*.yuv"},
    {40, "YCbCr 422 ITU601 8bit 0-255 CosEven (.yuv)", "*.yuv"},
    {41, "YCbCr 422 ITU601 8bit 16-255 CosEven (.yuv)", "*.yuv"},
    {42, "YCbCr 422 ITU601 8bit 16-235-240 CosEven (.yuv)", "*.yuv"},
    {43, "YCbCr 422 ITU601 8bit 0-255 CosOdd (.yuv)", "*.yuv"},
    {44, "YCbCr 422 ITU601 8bit 16-255 CosOdd (.yuv)", "*.yuv"},
    {45, "YCbCr 422 ITU601 8bit 16-235-240 CosOdd (.yuv)", "*.yuv"},
    {46, "YCbCr 422 ITU601 8bit 0-255 Center (.yuv)", "*.yuv"},
    {47, "YCbCr 422 ITU601 8bit 16-255 Center (.yuv)", "*.yuv"},
    {48, "YCbCr 422 ITU601 8bit 16-235-240 Center (.yuv)", "*.yuv"},
    {49, "YCbCr 420 ITU601 8bit 0-255 CosEven (.yuv)", "*.yuv"},
    {50, "YCbCr 420 ITU601 8bit 16-255 CosEven (.yuv)", "*.yuv"},
    {51, "YCbCr 420 ITU601 8bit 16-235-240 CosEven (.yuv)", "*.yuv"},
    {52, "YCbCr 420 ITU601 8bit 0-255 CosOdd (.yuv)", "*.yuv"},
    {53, "YCbCr 420 ITU601 8bit 16-255 CosOdd (.yuv)", "*.yuv"},
    {54, "YCbCr 420 ITU601 8bit 16-235-240 CosOdd (.yuv)", "*.yuv"},
    {55, "YCbCr 420 ITU601 8bit 0-255 Center (.yuv)", "*.yuv"},
    {56, "YCbCr 420 ITU601 8bit 16-255 Center (.yuv)", "*.yuv"},
    {57, "YCbCr 420 ITU601 8bit 16-235-240 Center (.yuv)", "*.yuv"},
    {58, "YCbCr 444 ITU709 8bit 0-255 (.yuv)", "*.yuv"},
    {59, "YCbCr 444 ITU709 8bit 16-255 (.yuv)", "*.yuv"},
    {60, "YCbCr 444 ITU709 8bit 16-235-240 (.yuv)", "*.yuv"},
    {61, "YCbCr 422 ITU709 8bit 0-255 CosEven (.yuv)", "*.yuv"},
    {62, "YCbCr 422 ITU709 8bit 16-255 CosEven (.yuv)", "*.yuv"},
    {63, "YCbCr 422 ITU709 8bit 16-235-240 CosEven (.yuv)", "*.yuv"},
    {64, "YCbCr 422 ITU709 8bit 0-255 CosOdd (.yuv)", "*.yuv"},
    {65, "YCbCr 422 ITU709 8bit 16-255 CosOdd (.yuv)", "*.yuv"},
    {66, "YCbCr 422 ITU709 8bit 16-235-240 CosOdd (.yuv)", "*.yuv"},
    {67, "YCbCr 422 ITU709 8bit 0-255 Center (.yuv)", "*.yuv"},
    {68, "YCbCr 422 ITU709 8bit 16-255 Center (.yuv)", "*.yuv"},
    {69, "YCbCr 422 ITU709 8bit 16-235-240 Center (.yuv)", "*.yuv"},
    {70, "YCbCr 420 ITU709 8bit 0-255 CosEven (.yuv)", "*.yuv"},
    {71, "YCbCr 420 ITU709 8bit 16-255 CosEven (.yuv)", "*.yuv"},
    {72, "YCbCr 420 ITU709 8bit 16-235-240 CosEven (.yuv)", "*.yuv"},
    {73, "YCbCr 420 ITU709 8bit 0-255 CosOdd (.yuv)", "*.yuv"},
    {74, "YCbCr 420 ITU709 8bit 16-255 CosOdd (.yuv)", "*.yuv"},
    {75, "YCbCr 420 ITU709 8bit 16-235-240 CosOdd (.yuv)", "*.yuv"},
    {76, "YCbCr 420 ITU709 8bit 0-255 Center (.yuv)", "*.yuv"},
    {77, "YCbCr 420 ITU709 8bit 16-255 Center (.yuv)", "*.yuv"},
    {78, "YCbCr 420 ITU709 8bit 16-235-240 Center (.yuv)", "*.yuv"},
};
// clang-format on

TEST(FileFilterEntries, EveryEntryKeepsItsLabelAndPattern) {
  // Ties the table to the enum at compile time: one row for each code from FLT_FIRST to FLT_LAST.
  // With the 78 rows here this holds only while FLT_LAST - FLT_FIRST is 77, so adding a filter
  // code without a row stops the build.
  static_assert(sizeof kPinned / sizeof kPinned[0] == FLT_LAST - FLT_FIRST + 1);
  for (const TPinnedFilter& pinned : kPinned) {
    // Puts the filter code into every failure message, so a broken entry is reported by its code
    // and not only by the mismatching text.
    SCOPED_TRACE(pinned.filter);
    // The lookup must give back exactly the pinned label; a change in any of the source kinds'
    // rows that alters wording shows here.
    EXPECT_EQ(GetFileFilterLabel(pinned.filter), pinned.label);
    // The pattern is checked in the same way as the label, so a reordered or added extension in a
    // row also fails.
    EXPECT_EQ(GetFileFilterPattern(pinned.filter), pinned.pattern);
  }
  // Codes outside the entries have neither.
  for (const std::int32_t filter : {FLT_FIRST - 1, FLT_LAST + 1, -1, 1000}) {
    // The codes just below FLT_FIRST and just above FLT_LAST test both edges of the entries, and
    // -1 and 1000 test values far outside them. Each must give an empty label and, on the next
    // line, an empty pattern, rather than a neighbouring entry.
    EXPECT_EQ(GetFileFilterLabel(filter), "") << filter;
    EXPECT_EQ(GetFileFilterPattern(filter), "") << filter;
  }
}

// The open dialog's list holds 34 of the 39 known extensions. It leaves out exactly .264, .dib,
// .ico, .pgm and .j2c, the codes that the supported-extension test in file_types_test.cpp treats
// as unsupported, so a change to that set must change this string too.
TEST(FileFilterEntries, OpenDialogListsTheOpenedExtensionsInCodeOrder) {
  // Parts here are separated by single spaces, unlike the semicolons of the filter patterns, and
  // there is neither a leading nor a trailing space.
  EXPECT_EQ(OpenedFilePatterns(),
            "*.oov *.mpeg *.mpg *.mp2 *.mp4 *.dv *.avi *.wmv *.asf *.flv *.swf *.mov *.mng *.yuv *.ifo *.bup "
            "*.vob *.mp3 *.wma *.wav *.bmp *.gif *.jpg *.jpeg *.jfif *.jp2 *.jpc *.png *.tif *.tiff *.mkv "
            "*.webm *.ts *.m2ts");
}

}  // namespace
