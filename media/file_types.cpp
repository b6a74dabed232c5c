/*
 * Maps the program's file-format, stream-type and file-filter codes to their display texts,
 * default extensions and to each other, and names codes found in YCbCr, PNG, JPEG and TIFF picture
 * information. Format facts sit in one table indexed directly by format code, built and checked at
 * compile time. Stream types that share a number with a format read their text from that table,
 * and the rest come from a short list. Filter rows are looked up in order: the all-files entry,
 * the group entries whose patterns are joined from the source kinds, the kinds' own entries, and
 * finally the YCbCr entries computed from the format texts.
 */
#include "media/file_types.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "media/source_kinds.h"

namespace ZarnTypes {
namespace {

// Given as the name whenever a format or stream type has no text, so callers get a printable name
// even when the lookup returns false.
constexpr const char* kUnknownStreamType = "Unknown stream type";

// ---------------------------------------------------------------------------
// Texts of the 42 YCbCr layouts, 53..94 in code order. The filter label of a
// layout adds " (.yuv)".

constexpr std::int32_t kYuvLayoutCount = FF_YCBCR_LAST - FF_YCBCR_FIRST + 1;
// A filter label needs the longest text, the " (.yuv)" suffix and a terminator; Append reserves
// the terminator byte and AllLabelsComplete fails the build if a label is cut.
constexpr std::size_t kYuvTextSize = 48;  // longest label is 46 characters

using TYuvText = std::array<char, kYuvTextSize>;

// Indexed by format minus FF_YCBCR_FIRST; YuvTextsMatchTheirCodes proves at compile time that each
// entry equals the text composed from the code's decomposed parts.
constexpr const char* kYuvFormatTexts[kYuvLayoutCount] = {
    "YCbCr 444 ITU601 8bit 0-255",               // 53
    "YCbCr 444 ITU601 8bit 16-255",              // 54
    "YCbCr 444 ITU601 8bit 16-235-240",          // 55
    "YCbCr 422 ITU601 8bit 0-255 CosEven",       // 56
    "YCbCr 422 ITU601 8bit 16-255 CosEven",      // 57
    "YCbCr 422 ITU601 8bit 16-235-240 CosEven",  // 58
    "YCbCr 422 ITU601 8bit 0-255 CosOdd",        // 59
    "YCbCr 422 ITU601 8bit 16-255 CosOdd",       // 60
    "YCbCr 422 ITU601 8bit 16-235-240 CosOdd",   // 61
    "YCbCr 422 ITU601 8bit 0-255 Center",        // 62
    "YCbCr 422 ITU601 8bit 16-255 Center",       // 63
    "YCbCr 422 ITU601 8bit 16-235-240 Center",   // 64
    "YCbCr 420 ITU601 8bit 0-255 CosEven",       // 65
    "YCbCr 420 ITU601 8bit 16-255 CosEven",      // 66
    "YCbCr 420 ITU601 8bit 16-235-240 CosEven",  // 67
    "YCbCr 420 ITU601 8bit 0-255 CosOdd",        // 68
    "YCbCr 420 ITU601 8bit 16-255 CosOdd",       // 69
    "YCbCr 420 ITU601 8bit 16-235-240 CosOdd",   // 70
    "YCbCr 420 ITU601 8bit 0-255 Center",        // 71
    "YCbCr 420 ITU601 8bit 16-255 Center",       // 72
    "YCbCr 420 ITU601 8bit 16-235-240 Center",   // 73
    "YCbCr 444 ITU709 8bit 0-255",               // 74
    "YCbCr 444 ITU709 8bit 16-255",              // 75
    "YCbCr 444 ITU709 8bit 16-235-240",          // 76
    "YCbCr 422 ITU709 8bit 0-255 CosEven",       // 77
    "YCbCr 422 ITU709 8bit 16-255 CosEven",      // 78
    "YCbCr 422 ITU709 8bit 16-235-240 CosEven",  // 79
    "YCbCr 422 ITU709 8bit 0-255 CosOdd",        // 80
    "YCbCr 422 ITU709 8bit 16-255 CosOdd",       // 81
    "YCbCr 422 ITU709 8bit 16-235-240 CosOdd",   // 82
    "YCbCr 422 ITU709 8bit 0-255 Center",        // 83
    "YCbCr 422 ITU709 8bit 16-255 Center",       // 84
    "YCbCr 422 ITU709 8bit 16-235-240 Center",   // 85
    "YCbCr 420 ITU709 8bit 0-255 CosEven",       // 86
    "YCbCr 420 ITU709 8bit 16-255 CosEven",      // 87
    "YCbCr 420 ITU709 8bit 16-235-240 CosEven",  // 88
    "YCbCr 420 ITU709 8bit 0-255 CosOdd",        // 89
    "YCbCr 420 ITU709 8bit 16-255 CosOdd",       // 90
    "YCbCr 420 ITU709 8bit 16-235-240 CosOdd",   // 91
    "YCbCr 420 ITU709 8bit 0-255 Center",        // 92
    "YCbCr 420 ITU709 8bit 16-255 Center",       // 93
    "YCbCr 420 ITU709 8bit 16-235-240 Center",   // 94
};

// Each text spells its code's parts: "YCbCr " sampling " ITU" standard
// " 8bit " range, then the siting of a 4:2:2 or 4:2:0 layout.
constexpr const char* kYuvSampling[YUV_LAYOUT_COUNT] = {"444", "422", "422", "422", "420", "420", "420"};
// Indexed by the layout part, like kYuvSampling: layout 0 (4:4:4) adds no siting, and each of the
// 4:2:2 and 4:2:0 runs gives CosEven, CosOdd and Center in that order.
constexpr const char* kYuvSiting[YUV_LAYOUT_COUNT] = {"",         " CosEven", " CosOdd", " Center",
                                                      " CosEven", " CosOdd",  " Center"};
// Indexed by the standard part of a decomposed code.
constexpr const char* kYuvStandard[YUV_STD_COUNT] = {"601", "709"};
// Indexed by the range part of a decomposed code.
constexpr const char* kYuvRange[YUV_RANGE_COUNT] = {"0-255", "16-255", "16-235-240"};

// Appends while room is left; a cut text is caught by the checks below.
constexpr void Append(TYuvText& text, std::size_t& length, const char* part) {
  // Stops copying once only the terminator byte is left, so the buffer is never overrun; the rest
  // of the part is silently dropped.
  for (; *part != '\0' && length + 1 < text.size(); ++part) text[length++] = *part;
  // Terminates even when nothing was copied, so an empty part still leaves a valid string.
  text[length] = '\0';
}

// Builds the text of a YCbCr code from its parts; the success flag of the decomposition is not
// checked, so it must only be given codes in FF_YCBCR_FIRST..FF_YCBCR_LAST. For 58 the parts give
// "422", "601", "16-235-240" and " CosEven", which spell the table's entry for 58.
constexpr TYuvText ComposeYuvText(std::int32_t format) {
  TYuvLayout parts;
  DecomposeYuvFileFormat(format, parts);
  TYuvText text{};
  std::size_t length = 0;
  Append(text, length, "YCbCr ");
  Append(text, length, kYuvSampling[parts.layout]);
  Append(text, length, " ITU");
  Append(text, length, kYuvStandard[parts.standard]);
  Append(text, length, " 8bit ");
  Append(text, length, kYuvRange[parts.range]);
  Append(text, length, kYuvSiting[parts.layout]);
  return text;
}

// Compares all 42 codes; any mismatch between the text table and the decomposition makes the
// static_assert below fail the build.
constexpr bool YuvTextsMatchTheirCodes() {
  for (std::int32_t format = FF_YCBCR_FIRST; format <= FF_YCBCR_LAST; ++format) {
    const TYuvText composed = ComposeYuvText(format);
    if (std::string_view(composed.data()) != kYuvFormatTexts[format - FF_YCBCR_FIRST]) return false;
  }
  return true;
}
static_assert(YuvTextsMatchTheirCodes(), "a YCbCr text does not spell its code");

// Each label is the format text followed by " (.yuv)", in the same order as kYuvFormatTexts, so
// label i belongs to format FF_YCBCR_FIRST + i.
constexpr std::array<TYuvText, kYuvLayoutCount> BuildYuvFilterLabels() {
  std::array<TYuvText, kYuvLayoutCount> labels{};
  for (std::size_t i = 0; i < labels.size(); ++i) {
    std::size_t length = 0;
    Append(labels[i], length, kYuvFormatTexts[i]);
    Append(labels[i], length, " (.yuv)");
  }
  return labels;
}

// Computed once at compile time; FindFilterRow hands out pointers into these buffers.
constexpr std::array<TYuvText, kYuvLayoutCount> kYuvFilterLabels = BuildYuvFilterLabels();

// A label cut short by Append would lose the end of its suffix, so checking that every label ends
// with " (.yuv)" catches a buffer that is too small.
constexpr bool AllLabelsComplete() {
  constexpr std::string_view suffix = " (.yuv)";
  for (const TYuvText& label : kYuvFilterLabels) {
    if (!std::string_view(label.data()).ends_with(suffix)) return false;
  }
  return true;
}
static_assert(AllLabelsComplete(), "YCbCr label buffer too small");

// ---------------------------------------------------------------------------
// Formats, indexed by code 0..96 (row 0 unused).

struct TFormatRow {
  const char* text;         // nullptr: no text
  const char* extension;    // "" : none
  std::int32_t streamType;  // FileFormatToStreamType
  bool image;               // IsImageFileFormat
  bool page;                // HasFormatOptionsPage
};

// One row per code from 0 to FF_LAST so a code indexes its row directly.
constexpr std::size_t kFormatRows = FF_LAST + 1;

constexpr std::array<TFormatRow, kFormatRows> BuildFormatTable() {
  std::array<TFormatRow, kFormatRows> t{};
  // Every code not set below keeps no text, no extension, stream type 0 and both flags false.
  for (TFormatRow& row : t) row = {nullptr, "", 0, false, false};

  t[FF_NULL_STREAM] = {"Null stream", "", ST_NULL_STREAM, false, false};
  t[FF_SYSTEM_DEVICE] = {"System device", "", ST_SYSTEM_DEVICE, false, false};
  t[FF_OOV] = {"OOV - Object Oriented Video", ".oov", ST_OOV, false, false};
  t[FF_MPEG1] = {"MPEG-1 Motion Pictures Expert Group", ".mpg", ST_MPEG1, false, false};
  t[FF_MPEG2] = {"MPEG-2 Motion Pictures Expert Group", ".mpg", ST_MPEG2, false, false};
  t[FF_MPEG4] = {"MPEG-4 Motion Pictures Expert Group", ".mp4", ST_MPEG4, false, false};
  t[FF_H264] = {"H.264 video (ITU-T)", ".264", ST_H264, false, false};
  t[FF_DV] = {"DV - Digital Video", ".dv", ST_DV, false, false};
  t[FF_AVI] = {"AVI - Audio Video Interlived", ".avi", ST_AVI, false, true};
  t[FF_WMV] = {"WMV - Windows Media Video", ".wmv", ST_WMV, false, true};
  t[FF_ASF] = {"ASF - Advanced Systems Format, Microsoft", ".asf", ST_ASF, false, false};
  t[FF_FLV] = {"FLV - Flash Video", ".flv", ST_FLV, false, false};
  t[FF_SWF] = {"SWF - ShockWave Flash Format", ".swf", ST_SWF, false, false};
  t[FF_MOV] = {"MOV - QuickTime Video", ".mov", ST_MOV, false, false};
  t[FF_MNG] = {"MNG - Multiple-image Network Graphics", ".mng", ST_MNG, false, false};
  t[FF_IFO] = {"IFO - DVD info file", ".ifo", ST_IFO, false, false};
  t[FF_BUP] = {"BUP - DVD back up file", ".bup", ST_BUP, false, false};
  t[FF_VOB] = {"VOB - DVD Video Object file", ".vob", ST_VOB, false, false};
  t[FF_MP3] = {"MP3 - MPEG-1 Audio Layer 3", ".mp3", ST_MP3, false, false};
  t[FF_WMA] = {"WMA - Windows Media Audio", ".wma", ST_WMA, false, true};
  t[FF_WAV] = {"WAV - Waveform Audio", ".wav", ST_WAV, false, false};
  t[FF_PGM] = {nullptr, "", 0, false, false};
  // Codes 23..26 get no text but a stream type one below their number, the same shift
  // StreamTypeToFileFormat undoes.
  for (std::int32_t f = 23; f <= 26; ++f) t[f] = {nullptr, "", f - 1, false, false};
  // The generic bitmap has a text but no default extension; the depth-specific rows carry ".bmp".
  t[FF_BMP] = {"BMP - Microsoft Bitmap", "", ST_BMP, true, false};
  t[FF_BMP_1BIT] = {"BMP - 1-bit Bitmap / Monochrome", ".bmp", ST_BMP_1BIT, true, false};
  t[FF_BMP_2BIT] = {nullptr, "", ST_BMP_2BIT, true, false};
  t[FF_BMP_4BIT] = {"BMP - 4-bit bitmap / 16 Colors", ".bmp", ST_BMP_4BIT, true, false};
  t[FF_BMP_8BIT] = {"BMP - 8-bit Bitmap / 256-colors", ".bmp", ST_BMP_8BIT, true, false};
  t[FF_BMP_16BIT] = {"BMP - 16-bit Bitmap", ".bmp", ST_BMP_16BIT, true, false};
  t[FF_BMP_24BIT] = {"BMP - 24-bit Bitmap", ".bmp", ST_BMP_24BIT, true, false};
  t[FF_BMP_32BIT] = {"BMP - 32-bit Bitmap", ".bmp", ST_BMP_32BIT, true, false};
  t[FF_BMP_48BIT] = {"BMP - 48-bit Bitmap", ".bmp", ST_BMP_48BIT, true, false};
  t[FF_ICO] = {"ICO - Microsoft icon", ".ico", ST_ICO, false, false};
  t[FF_GIF] = {"GIF - Graphics Interchange Format", ".gif", ST_GIF, true, true};
  t[FF_JPEG] = {"JPEG - JPEG/JFIF", ".jpg", ST_JPEG_JFIF, true, true};
  t[FF_JPEG_GRAY] = {"JPEG - JPEG/JFIF Grayscale", ".jpg", ST_JPEG_GRAY, true, true};
  t[FF_JPEG2000] = {nullptr, "", ST_JPEG2000, false, false};
  t[FF_JP2] = {"JP2 - JPEG-2000 JP2", ".jp2", ST_JP2, true, true};
  t[FF_JPC] = {"JPC - JPEG-2000 Code Stream", ".jpc", ST_JPC, true, true};
  t[FF_PNG] = {"PNG - Portable Network Graphics", ".png", ST_PNG, true, true};
  t[FF_TIFF] = {"TIFF - Tagged Image File Format", ".tif", ST_TIFF, true, true};
  // FF_YUV_RAW and the generic planar codes 46..52: no text, extension or type.
  for (std::int32_t f = FF_YCBCR_FIRST; f <= FF_YCBCR_LAST; ++f) {
    // YCbCr formats use their own code as stream type and all have an options page, which is what
    // lets StreamTypeText read their text straight from this table.
    t[f] = {kYuvFormatTexts[f - FF_YCBCR_FIRST], ".yuv", f, false, true};
  }
  // Clipboard and WIA device have texts but stream type 0, so FileFormatToStreamType gives 0 for
  // them.
  t[FF_CLIPBOARD] = {"Clipbard", "", 0, false, false};
  t[FF_WIA_DEVICE] = {"WIA device", "", 0, false, false};
  return t;
}

constexpr std::array<TFormatRow, kFormatRows> kFormats = BuildFormatTable();

// Null for codes outside FF_FIRST..FF_LAST; callers treat null as "unknown".
const TFormatRow* FindFormatRow(std::int32_t format) {
  if (format < FF_FIRST || format > FF_LAST) return nullptr;
  return &kFormats[static_cast<std::size_t>(format)];
}

// ---------------------------------------------------------------------------
// Stream-type texts where they differ from the format of the same number
// (22..45, 95, 96); elsewhere a stream type reads as its format.

struct TStreamTextRow {
  std::int32_t streamType;
  const char* text;
};

// Searched linearly by StreamTypeText; ST_JPEG and ST_JPEG_JFIF share one text.
constexpr TStreamTextRow kStreamTexts[] = {
    {ST_BMP, "BMP - Microsoft Bitmap"},
    {ST_BMP_1BIT, "BMP - 1-bit Bitmap / Monochrome"},
    {ST_BMP_2BIT, "BMP - 2-bit Bitmap"},
    {ST_BMP_4BIT, "BMP - 4-bit bitmap / 16 Colors"},
    {ST_BMP_8BIT, "BMP - 8-bit Bitmap / 256-colors"},
    {ST_BMP_16BIT, "BMP - 16-bit Bitmap"},
    {ST_BMP_24BIT, "BMP - 24-bit Bitmap"},
    {ST_BMP_32BIT, "BMP - 32-bit Bitmap"},
    {ST_BMP_48BIT, "BMP - 48-bit Bitmap"},
    {ST_ICO, "ICO - Microsoft icon"},
    {ST_GIF, "GIF - Graphics Interchange Format"},
    {ST_JPEG, "JPEG - JPEG/JFIF"},
    {ST_JPEG_JFIF, "JPEG - JPEG/JFIF"},
    {ST_JPEG_GRAY, "JPEG - JPEG/JFIF Grayscale"},
    {ST_JPEG2000, "JPEG-2000"},
    {ST_JP2, "JP2 - JPEG-2000 JP2"},
    {ST_JPC, "JPC - JPEG-2000 Code Stream"},
    {ST_PNG, "PNG - Portable Network Graphics"},
    {ST_TIFF, "TIFF - Tagged Image File Format"},
    {ST_PGM, "PGM - Portable Graymap"},
    {ST_CLIPBOARD, "Clipbard"},
    {ST_WIA_DEVICE, "WIA device"},
};

// Stream types that share number and text with their format.
constexpr bool SharesFormatText(std::int32_t code) {
  // For these codes the stream type number equals the format number, so kFormats can be indexed by
  // the stream type.
  return (code >= ST_NULL_STREAM && code <= ST_WAV) || IsYuvFileFormat(code);
}

const char* StreamTypeText(std::int32_t streamType) {
  // Indexing is in bounds because SharesFormatText only admits codes that are also format rows;
  // the text may still be null.
  if (SharesFormatText(streamType)) return kFormats[static_cast<std::size_t>(streamType)].text;
  for (const TStreamTextRow& row : kStreamTexts) {
    if (row.streamType == streamType) return row.text;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Filter entries FLT_ALL .. FLT_TIFF; the YCbCr entries are computed.

struct TFilterRow {
  std::string label;
  std::string pattern;
  std::int32_t format = 0;
};

// The group entries: "All files" names every file; the others list the
// patterns the kinds give them (TSourceKind::filterGroups), in place order.
struct TFilterGroup {
  std::int32_t filter;
  const char* label;
};
constexpr TFilterGroup kFilterGroups[] = {
    {FLT_VIDEO, "All video files"}, {FLT_IMAGES, "All graphics files"}, {FLT_AUDIO, "All audio files"},
    {FLT_DVD, "All DVD files"},     {FLT_YUV, "All YUV files"},
};
static_assert(sizeof kFilterGroups / sizeof kFilterGroups[0] == FLT_YUV - FLT_ALL, "one row per group entry");

// Joins parts by place 1, 2, 3 and so on, scanning every kind for each place; the first place with
// no part ends the list, so a gap drops all later places. Of two parts with the same group and
// place, the one seen last wins. A group with no place-1 part gets an empty pattern.
std::string GroupPattern(std::int32_t group) {
  std::string pattern;
  for (std::int32_t place = 1;; ++place) {
    const char* part = nullptr;
    for (const TSourceKind& kind : SourceKinds())
      for (const TFilterGroupPart& p : kind.filterGroups)
        if (p.filter == group && p.place == place) part = p.pattern;
    if (part == nullptr) return pattern;
    if (!pattern.empty()) pattern += ';';
    pattern += part;
  }
}

// Returns the first matching entry in SourceKinds() order; the pointer refers to the kind's own
// entry.
const TFilterEntry* FindFilterEntry(std::int32_t filter) {
  for (const TSourceKind& kind : SourceKinds())
    for (const TFilterEntry& entry : kind.filters)
      if (entry.filter == filter) return &entry;
  return nullptr;
}

// Adding this to a YCbCr filter code gives its format code, and FileFormatToFileFilter subtracts
// it to go back.
constexpr std::int32_t kYuvFilterToFormat = std::int32_t{FF_YCBCR_FIRST} - std::int32_t{FLT_YUV_FIRST};  // 16

// The filter row of a code: a group's, a kind's, or computed for the YCbCr
// entries.
bool FindFilterRow(std::int32_t filter, TFilterRow& row) {
  // The order of checks decides precedence: a kind entry using a YCbCr filter code would be found
  // before the computed row.
  if (filter == FLT_ALL) {
    row = {"All files", "*.*", 0};
    return true;
  }
  for (const TFilterGroup& group : kFilterGroups)
    if (group.filter == filter) {
      // Group rows carry format 0, so FileFilterToFileFormat gives 0 for them.
      row = {group.label, GroupPattern(filter), 0};
      return true;
    }
  if (const TFilterEntry* entry = FindFilterEntry(filter)) {
    row = {entry->label, entry->pattern, entry->format};
    return true;
  }
  if (filter >= FLT_YUV_FIRST && filter <= FLT_YUV_LAST) {
    // Every YCbCr filter shares the YUV group's pattern; only the label and format differ.
    row = {kYuvFilterLabels[static_cast<std::size_t>(filter - FLT_YUV_FIRST)].data(), GroupPattern(FLT_YUV),
           filter + kYuvFilterToFormat};
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Information codes: a contiguous run of texts starting at `first`.

struct TInfoTable {
  std::int32_t first;
  const char* const* texts;
  std::int32_t count;
};

// Indexed from code 2, as GetYuvRangeName builds its table.
constexpr const char* kYuvRangeTexts[] = {
    " Luma[0-255]  Chroma[0-255] ",
    " Luma[16-255] Chroma[16-255] ",
    " Luma[16-235] Chroma[16-240] ",
};
constexpr const char* kYuvSamplingTexts[] = {" 4:4:4 ", " 4:2:2 ", " 4:2:0 "};
constexpr const char* kYuvSitingTexts[] = {
    " Cosited luma and chromas, all sites ",
    " Cosited luma and chromas, even sites ",
    " Cosited luma and chromas, odd sites ",
    " Centered chromas between luma",
};
// Indexed from code 0; codes 0 and 1 both read "No info".
constexpr const char* kPngColorTypeTexts[] = {"No info", "No info", "Gray", "Gray+A",
                                              "Palette", "RGB",     "RGB+A"};
// Indexed from code 1 by GetJpegColorSpaceName, so code 0 is unnamed.
constexpr const char* kJpegColorSpaceTexts[] = {"Unknown", "Gray", "RGB", "YCbCr", "CMYK", "YCCK"};
constexpr const char* kTiffPhotometricTexts[] = {
    "No info", "Gray",         "Gray+A",  "Palette", "RGB",         "RGB+A",
    "YCbCr",   "CIE Lab 1976", "ICC Lab", "ITU Lab", "CIE Log2(L)", "CIE Log2(L) (u',v')",
};
constexpr const char* kTiffCompressionTexts[] = {
    "No info",  "No info", "LZW",         "Packbits",    "JPEG",
    "JPEG2000", "ZIP",     "Huffman RLE", "CCITT Fax 3", "CCITT Fax 4",
};

// Takes the count from the array's own size so a table cannot claim more texts than it holds.
template <std::size_t N>
constexpr TInfoTable MakeInfoTable(std::int32_t first, const char* const (&texts)[N]) {
  return {first, texts, static_cast<std::int32_t>(N)};
}

// Covers codes first..first + count - 1; for the JPEG table (first 1, six texts) code 6 is named
// "YCCK" and code 7 returns false with `name` left as it was.
bool InfoName(const TInfoTable& table, std::int32_t code, std::string& name) {
  if (code < table.first || code - table.first >= table.count) return false;
  name = table.texts[code - table.first];
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------

std::string GetDefaultExtension(std::int32_t format) {
  // Empty both for unknown codes and for formats without a default extension.
  const TFormatRow* row = FindFormatRow(format);
  return row != nullptr ? std::string(row->extension) : std::string();
}

// On failure `name` still receives kUnknownStreamType, so it is always written.
bool GetFileFormatName(std::int32_t format, std::string& name) {
  const TFormatRow* row = FindFormatRow(format);
  if (row == nullptr || row->text == nullptr) {
    name = kUnknownStreamType;
    return false;
  }
  name = row->text;
  return true;
}

// Like GetFileFormatName, `name` is always written, with kUnknownStreamType on failure.
bool GetStreamTypeName(std::int32_t streamType, std::string& name) {
  const char* text = StreamTypeText(streamType);
  if (text == nullptr) {
    name = kUnknownStreamType;
    return false;
  }
  name = text;
  return true;
}

std::int32_t FileFormatToStreamType(std::int32_t format) {
  const TFormatRow* row = FindFormatRow(format);
  // 0 for unknown codes and for formats whose row carries no stream type.
  return row != nullptr ? row->streamType : 0;
}

std::int32_t StreamTypeToFileFormat(std::int32_t streamType) {
  // Stream types 22..ST_GIF sit one below their format code, so stream type 22 gives format 23;
  // this is checked before the shared-number ranges.
  if (streamType >= 22 && streamType <= ST_GIF) return streamType + 1;
  // Shared-number codes and ST_JPEG_JFIF..ST_TIFF keep their number; anything else gives 0.
  if (SharesFormatText(streamType) || (streamType >= ST_JPEG_JFIF && streamType <= ST_TIFF)) {
    return streamType;
  }
  return 0;
}

std::int32_t FileFilterToFileFormat(std::int32_t filter) {
  TFilterRow row{};
  // 0 for unknown filters and for group and all-files rows, whose format is 0.
  return FindFilterRow(filter, row) ? row.format : 0;
}

std::int32_t FileFormatToFileFilter(std::int32_t format) {
  // Zero and negative codes have no filter.
  if (format <= 0) return 0;
  if (IsYuvFileFormat(format)) return format - kYuvFilterToFormat;
  // Returns the lowest filter code below FLT_YUV_FIRST whose kind entry names the format, so a
  // format listed under two filters maps to the first.
  for (std::int32_t filter = FLT_FIRST; filter < FLT_YUV_FIRST; ++filter) {
    const TFilterEntry* entry = FindFilterEntry(filter);
    if (entry != nullptr && entry->format == format) return filter;
  }
  return 0;
}

std::string GetFileFilterPattern(std::int32_t filter) {
  TFilterRow row{};
  // Empty string for an unknown filter, the same as for a group whose kinds list no parts.
  return FindFilterRow(filter, row) ? row.pattern : std::string();
}

std::string GetFileFilterLabel(std::int32_t filter) {
  TFilterRow row{};
  // Empty string for an unknown filter.
  return FindFilterRow(filter, row) ? row.label : std::string();
}

bool IsImageFileFormat(std::int32_t format) {
  const TFormatRow* row = FindFormatRow(format);
  // False for unknown codes as well as for non-image formats.
  return row != nullptr && row->image;
}

bool HasFormatOptionsPage(std::int32_t format) {
  const TFormatRow* row = FindFormatRow(format);
  // False for unknown codes as well as for formats without a page.
  return row != nullptr && row->page;
}

std::int32_t GetYuvBitsPerPixel(std::int32_t format) {
  TYuvLayout parts;
  // 0 when the code does not decompose as a YCbCr format.
  return DecomposeYuvFileFormat(format, parts) ? parts.bitsPerPixel : 0;
}

bool GetYuvRangeName(std::int32_t code, std::string& name) {
  return InfoName(MakeInfoTable(2, kYuvRangeTexts), code, name);
}

bool GetYuvSamplingName(std::int32_t code, std::string& name) {
  return InfoName(MakeInfoTable(2, kYuvSamplingTexts), code, name);
}

bool GetYuvSitingName(std::int32_t code, std::string& name) {
  return InfoName(MakeInfoTable(2, kYuvSitingTexts), code, name);
}

bool GetPngColorTypeName(std::int32_t code, std::string& name) {
  return InfoName(MakeInfoTable(0, kPngColorTypeTexts), code, name);
}

bool GetJpegColorSpaceName(std::int32_t code, std::string& name) {
  return InfoName(MakeInfoTable(1, kJpegColorSpaceTexts), code, name);
}

bool GetTiffPhotometricName(std::int32_t code, std::string& name) {
  return InfoName(MakeInfoTable(0, kTiffPhotometricTexts), code, name);
}

bool GetTiffCompressionName(std::int32_t code, std::string& name) {
  return InfoName(MakeInfoTable(0, kTiffCompressionTexts), code, name);
}

}  // namespace ZarnTypes
