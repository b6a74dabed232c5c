/*
 * Decides what the extended file dialog shows and records. It works out which destinations and
 * channels are listed, which filter entry a format or extension belongs to, and whether Options is
 * enabled. It also builds the information panel's text and writes the answers into its own copy of
 * the settings when OK is pressed. CFileDialogLogic holds that copy in m_settings, the offered
 * filter codes in m_codes and the selected list indexes. Init fills the destination and channel
 * lists the later calls index into. UpdateFileInfo and SelectFile follow the selected file,
 * OnTypeChange the filter and OnFileNameOK the OK press, while the two Exchange methods read or
 * write m_settings and m_currentFormat for the format pages.
 */
#include "shell/file_dialog_logic.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "media/file_types.h"
#include "media/frame_buffer.h"
#include "options/opts_file_format.h"

using namespace ZarnTypes;

namespace FileDialogEx {

namespace {

// printf-style formatting into a std::string: the first snprintf on a null buffer only measures,
// so "%d x %d" with 640 and 480 gives n = 9 and a 10-byte buffer for the text plus its terminator;
// a failed or empty result returns an empty string.
std::string Format(const char* fmt, auto... args) {
  const int n = std::snprintf(nullptr, 0, fmt, args...);
  if (n <= 0) return {};
  std::vector<char> out(static_cast<std::size_t>(n) + 1);
  std::snprintf(out.data(), out.size(), fmt, args...);
  return std::string(out.data(), static_cast<std::size_t>(n));
}

// Indexed by the channel's data value 0..3, which is also the index into channelAllowed and
// channelPaths.
const char* const kChannelNames[kDialogChannelCount] = {
    "Media channel 1, Primary", "Media Channel 2, Assistant", "Media Channel 3", "Media Channel 4"};

// The formats UpdateFileInfo sends to the preview's media loader; IsStillPreviewFormat lists those
// it decodes as a still and describes with DescribeStill.
bool IsMediaPreviewFormat(std::int32_t f) { return f == 3 || f == 5 || f == 6 || (f >= 8 && f <= 21); }
bool IsStillPreviewFormat(std::int32_t f) { return f == 27 || f == 37 || f == 38 || (f >= 41 && f <= 44); }

// Exchange fields are reached by byte offset from the header's address; memcpy avoids an unaligned
// or type-punned int access.
std::int32_t ReadInt(const TOptsExchangeHeader& header, std::size_t offset) {
  std::int32_t v = 0;
  std::memcpy(&v, reinterpret_cast<const std::uint8_t*>(&header) + offset, sizeof v);
  return v;
}
void WriteInt(TOptsExchangeHeader& header, std::size_t offset, std::int32_t v) {
  std::memcpy(reinterpret_cast<std::uint8_t*>(&header) + offset, &v, sizeof v);
}
// Block copies start at offset 8, the same place as the format int that ExchangeFormatBlock writes
// after them.
template <std::size_t N>
void ReadBytes(const TOptsExchangeHeader& header, std::array<std::uint8_t, N>& to) {
  std::memcpy(to.data(), reinterpret_cast<const std::uint8_t*>(&header) + 8, N);
}
template <std::size_t N>
void WriteBytes(TOptsExchangeHeader& header, const std::array<std::uint8_t, N>& from) {
  std::memcpy(reinterpret_cast<std::uint8_t*>(&header) + 8, from.data(), N);
}

// True when a file name's extension is one of a filter entry's patterns.
bool ExtensionMatchesFilter(const std::string& extension, std::int32_t filterCode) {
  // The pattern is split on ';' and each "*<ext>" piece is compared with the lowercased extension,
  // which carries its dot. For example, the pieces "*.jpg;*.jpeg" against ".JPG" match on the
  // first piece. A bare "*" or an empty piece never matches.
  const std::string pattern = GetFileFilterPattern(filterCode);
  if (pattern.empty() || extension.empty()) return false;
  std::string ext = extension;
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t start = 0;
  while (start <= pattern.size()) {
    std::size_t end = pattern.find(';', start);
    if (end == std::string::npos) end = pattern.size();
    const std::string one = pattern.substr(start, end - start);
    if (one.size() > 1 && one[0] == '*' && one.substr(1) == ext) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

// Every format accepted here has a nonzero category in FormatOptionsCategory, so an enabled
// Options button always leads to a page.
bool FormatHasOptionsButton(std::int32_t f) {
  return f == 37 || f == 38 || f == 39 || (f >= 41 && f <= 44) || IsYuvFileFormat(f);
}

// Returns 0 for any format without a page; OptionsCategory passes this straight to the caller in
// the save modes.
std::int32_t FormatOptionsCategory(std::int32_t f) {
  if (f == 37) return OPTCAT_GIF;
  if (f == 38 || f == 39) return OPTCAT_JPEG;
  if (f == 41 || f == 42) return OPTCAT_JPEG2000;
  if (f == 43) return OPTCAT_PNG;
  if (f == 44) return OPTCAT_TIFF;
  if (IsYuvFileFormat(f)) return OPTCAT_YUV;
  return 0;
}

// Type line of the information panel; an empty result makes UpdateFileInfo show the raw extension
// instead.
std::string FileTypeName(std::int32_t f) {
  switch (f) {
    case 5: return "Video MPEG";
    case 6: return "Video MPEG-4";
    case 7: return "H.264 video (ITU-T)";
    case 8: return "DV - Digital Video";
    case 9: return "AVI - Audio Video Interlived";
    case 10: return "WMV - Windows Media Video";
    case 11: return "ASF - Advanced Systems Format, Microsoft";
    case 12: return "FLV - Flash Video";
    case 13: return "SWF - ShockWave Flash Format";
    case 14: return "MOV - QuickTime Video";
    case 15: return "MNG - Multiple-image Network Graphics";
    case 16: return "DVD info file";
    case 17: return "DVD back up file";
    case 18: return "DVD video object file";
    case 19: return "MP3 - MPEG-1 Audio Layer 3";
    case 20: return "WMA - Windows Media Audio";
    case 21: return "WAV - Waveform Audio";
    case 22: return "PGM";
    case 27: return "BMP - Microsoft Bitmap";
    case 37: return "GIF - Graphics Interchange Format";
    case 38: return "JPEG";
    case 41: return "JPEG2000 JP2";
    case 42: return "JPEG2000 Code Stream";
    case 43: return "PNG - Portable Network Graphics";
    case 44: return "TIFF - Tagged Image File Format";
    case 45: return "Video YUV";
    default: return {};
  }
}

// Bits per pixel to a pixel-format code; an unlisted depth such as 12 falls back to 21.
// UpdateFileInfo passes 24 for every still except format 27, giving 27, the same code it sets
// directly for media previews.
std::int32_t PixelFormatForBits(std::int32_t bits) {
  switch (bits) {
    case 1: return 22;
    case 4: return 24;
    case 8: return 25;
    case 16: return 26;
    case 24: return 27;
    case 32: return 28;
    case 48: return 29;
    default: return 21;
  }
}

CFileDialogLogic::CFileDialogLogic(const TFileDialogSettings& settings, std::vector<std::int32_t> filterCodes)
    : m_settings(settings), m_codes(std::move(filterCodes)) {}

// Only the first call has effect. FillDestinations must run before FillChannels, because the
// channel list depends on the destination it settles. The scan for the saved channel must come
// after FillChannels, which resets the index to 0. Out-of-range YUV settings get the defaults 640
// x 480.
void CFileDialogLogic::Init() {
  if (m_initDone) return;
  m_initDone = true;
  const std::int32_t mode = Mode();
  m_detailsShown = IsOpenMode(mode);
  if (mode == FDM_OPEN) {
    m_settings.newDocAllowed = true;
    m_settings.activeDocAllowed = false;
  } else if (IsSaveMode(mode)) {
    m_settings.newDocAllowed = false;
    m_settings.activeDocAllowed = true;
  }
  FillDestinations();
  FillChannels();
  for (std::size_t i = 0; i < m_channels.size(); ++i)
    if (m_channels[i].data == m_settings.channel) m_channelIndex = static_cast<int>(i);
  // The open modes offer Options once a raw YUV file is selected (its page
  // sets the layout that file is read in); nothing is selected yet.
  m_optionsEnabled = false;
  if (IsSaveMode(mode)) {
    m_currentFormat = m_settings.format;
    EnableOptionsButton(m_settings.format);
  }
  // Repairs the remembered YUV layout so the YUV page and a raw-frame preview always start from a
  // YUV format and a positive size.
  if (!IsYuvFileFormat(m_settings.yuvFormat)) m_settings.yuvFormat = 70;
  if (m_settings.yuvWidth < 1) m_settings.yuvWidth = 640;
  if (m_settings.yuvHeight < 1) m_settings.yuvHeight = 480;
}

std::string CFileDialogLogic::LabelText() const {
  if (IsOpenMode(Mode())) return "Open to:";
  if (IsSaveMode(Mode())) return "Save from:";
  return {};
}

// The open modes get the taller area, which holds the information panel and the preview.
int CFileDialogLogic::AreaHeight() const { return IsOpenMode(Mode()) ? 190 : 52; }

// Lists "New document" (data 0) and "Active document" (data 1) as allowed. Only "Open to" with
// destination 1 pre-selects the active one; otherwise the first entry is chosen, and an empty list
// gives index -1.
void CFileDialogLogic::FillDestinations() {
  m_destinations.clear();
  if (m_settings.newDocAllowed) m_destinations.push_back({"New document", 0});
  if (m_settings.activeDocAllowed) m_destinations.push_back({"Active document", 1});
  const bool wantActive = Mode() == FDM_OPEN_TO && m_settings.activeDocAllowed && m_settings.destination == 1;
  m_destinationIndex = m_destinations.empty() ? -1 : 0;
  for (std::size_t i = 0; i < m_destinations.size(); ++i)
    if (wantActive && m_destinations[i].data == 1) m_destinationIndex = static_cast<int>(i);
  // The record follows what the list shows, so the channels match it.
  if (m_destinationIndex >= 0)
    m_settings.destination = m_destinations[static_cast<std::size_t>(m_destinationIndex)].data;
}

// The list is rebuilt every time, so it stays in step with a destination change. For example, with
// "Open to", destination 1 and channelAllowed {1,0,1,1}, it lists channels 1, 3 and 4 (data 0, 2,
// 3). In other modes it lists only channel 1, or nothing when that is disallowed, which leaves
// index -1.
void CFileDialogLogic::FillChannels() {
  m_channels.clear();
  // Channels 2..4 belong to the active document: "Open to" lists them while
  // that is the destination, "Save Image As" always; any other prompt offers
  // at most channel 1.
  const bool all = (Mode() == FDM_OPEN_TO && m_settings.destination == 1) || Mode() == FDM_SAVE_IMAGE_AS;
  for (int c = 0; c < kDialogChannelCount; ++c) {
    if (c > 0 && !all) break;
    if (m_settings.channelAllowed[static_cast<std::size_t>(c)]) m_channels.push_back({kChannelNames[c], c});
  }
  m_channelIndex = m_channels.empty() ? -1 : 0;
}

int CFileDialogLogic::FilterIndexForFormat(std::int32_t format) const {
  std::int32_t code = 0;
  if (format == 37)
    code = 30;
  else if (format == 38)
    code = 31;
  else if (format == 39)
    code = 32;
  else if (format >= 41 && format <= 44)
    code = format - 8;
  else if (IsYuvFileFormat(format))
    code = format - 16;
  else
    return -1;
  for (std::size_t i = 0; i < m_codes.size(); ++i)
    if (m_codes[i] == code) return static_cast<int>(i);
  return -1;
}

// Three passes, in order. The first is the entry whose code belongs to the extension's own format,
// with a raw YUV extension using the remembered yuvFormat. The second is the last entry with the
// same pattern text. The third is the first entry that lists the extension at all. Each pass also
// needs the entry to list the extension, and names shorter than two characters, such as "." or "",
// give -1.
int CFileDialogLogic::FilterIndexForExtension(const std::string& extension) const {
  if (extension.size() < 2) return -1;
  const std::int32_t f = FileExtCodeToFileFormat(GetFileExtCode(extension));
  const std::int32_t own = FileFormatToFileFilter(f == FF_YUV_RAW ? m_settings.yuvFormat : f);
  auto lists = [&](std::size_t i) { return ExtensionMatchesFilter(extension, m_codes[i]); };
  for (std::size_t i = 0; i < m_codes.size(); ++i)
    if (m_codes[i] == own && lists(i)) return static_cast<int>(i);
  const std::string pattern = GetFileFilterPattern(own);
  int found = -1;
  for (std::size_t i = 0; i < m_codes.size(); ++i)
    if (!pattern.empty() && GetFileFilterPattern(m_codes[i]) == pattern && lists(i))
      found = static_cast<int>(i);
  if (found >= 0) return found;
  for (std::size_t i = 0; i < m_codes.size(); ++i)
    if (lists(i)) return static_cast<int>(i);
  return -1;
}

// An index outside m_codes is read as filter code 0, and that code is converted like any other.
std::int32_t CFileDialogLogic::FilterFormat(int filterIndex) const {
  const std::int32_t code = filterIndex >= 0 && filterIndex < static_cast<int>(m_codes.size())
                                ? m_codes[static_cast<std::size_t>(filterIndex)]
                                : 0;
  return FileFilterToFileFormat(code);
}

void CFileDialogLogic::EnableOptionsButton(std::int32_t format) {
  m_optionsEnabled = FormatHasOptionsButton(format);
}

// An out-of-range index changes nothing. Only "Open to" rebuilds the channels, because only there
// does the destination decide which channels are listed.
void CFileDialogLogic::CloseUpDestination(int index) {
  if (index < 0 || index >= static_cast<int>(m_destinations.size())) return;
  m_destinationIndex = index;
  m_settings.destination = m_destinations[static_cast<std::size_t>(index)].data;
  if (Mode() == FDM_OPEN_TO) FillChannels();
}

// Only "Save Image As" suggests a name. It takes the stem of the chosen channel's stored path plus
// the default extension of the selected filter's format. For example, "/x/scan.bmp" gives "scan"
// followed by that extension. A channel with no stored path returns empty, leaving the name box as
// it is.
std::string CFileDialogLogic::CloseUpChannel(int index, int filterIndex) {
  if (index < 0 || index >= static_cast<int>(m_channels.size())) return {};
  m_channelIndex = index;
  if (Mode() != FDM_SAVE_IMAGE_AS) return {};
  const std::int32_t channel = m_channels[static_cast<std::size_t>(index)].data;
  const std::string& path = m_settings.channelPaths[static_cast<std::size_t>(channel)];
  const std::string title = std::filesystem::path(path).stem().string();
  if (title.empty()) return {};
  return title + GetDefaultExtension(FilterFormat(filterIndex));
}

// A new filter's format becomes the current one, and a YUV format is also remembered as the YUV
// layout. In the save modes the typed title gets the new default extension and Options follows the
// format. In the open modes only a YUV filter changes the settings, and it asks for the panel to
// be refreshed.
CFileDialogLogic::TTypeChange CFileDialogLogic::OnTypeChange(int filterIndex,
                                                             const std::string& currentFileTitle) {
  TTypeChange change;
  const std::int32_t f = FilterFormat(filterIndex);
  m_currentFormat = f;
  if (IsYuvFileFormat(f)) m_settings.yuvFormat = f;
  if (IsSaveMode(Mode())) {
    m_settings.format = f;
    if (!currentFileTitle.empty()) change.newName = currentFileTitle + GetDefaultExtension(f);
    EnableOptionsButton(m_settings.format);
  } else if (IsOpenMode(Mode()) && IsYuvFileFormat(f)) {
    m_settings.format = f;
    change.refreshInfo = true;
  }
  // In the open modes the selected file decides (SelectFile), not the type.
  return change;
}

// info[] meanings differ per format. For 43, the colour type in info[0] picks a channel count that
// is multiplied by info[1], so type 6 with 8 gives 32 bits per pixel. For 41 and 42, info[1]
// components times info[0] gives the bits, so 3 and 8 give 24. For 44 it is info[2] times info[3].
// Unlisted formats give an empty description.
std::string CFileDialogLogic::DescribeStill(std::int32_t f, const TStillInfo& in) const {
  std::string name;
  switch (f) {
    case 27:
      return Format("Width, Height:  %d x %d\n Bits per pixel:  %d\n Planes:  %d", in.width, in.height,
                    in.bmpBitsPerPixel, in.bmpPlanes);
    case 37:
      return Format(
          "Width, Height:  %d x %d\n Color space:  Color palette\n Bits per pixel:  %d\n Planes:  %d",
          in.width, in.height, in.info[3], 1);
    case 38:
      GetJpegColorSpaceName(in.info[0], name);
      return Format("Width, Height:  %d x %d\n Color space:  %s\n Bits per color:  %d", in.width, in.height,
                    name.c_str(), in.info[1]);
    case 41:
    case 42:
      return Format("Width, Height:  %d x %d\n Color components:  %d\n Bits per pixel:  %d\n Planes:  %d",
                    in.width, in.height, in.info[1], in.info[1] * in.info[0], 1);
    case 43: {
      GetPngColorTypeName(in.info[0], name);
      int channels = 0;
      switch (in.info[0]) {
        case 2: channels = 1; break;
        case 3: channels = 2; break;
        case 4: channels = 1; break;
        case 5: channels = 3; break;
        case 6: channels = 4; break;
        default: break;
      }
      return Format("Width, Height:  %d x %d\n Color space: %s\n Bits per pixel: %d\n Planes: %d", in.width,
                    in.height, name.c_str(), channels * in.info[1], 1);
    }
    case 44: {
      std::string compression;
      GetTiffPhotometricName(in.info[1], name);
      GetTiffCompressionName(in.info[5], compression);
      return Format(
          "Width, Height:  %d x %d\n Color space:  %s\n Bits per pixel:  %d\n Planes:  %d\n Compression:  %s",
          in.width, in.height, name.c_str(), in.info[2] * in.info[3], 1, compression.c_str());
    }
    default: return {};
  }
}

// SelectFile runs first, so the Options state follows even a path that no longer exists, which
// only clears the preview. The format is taken from the extension only in the open modes for a
// non-folder. With details hidden, the call returns before loading or changing the panel text.
// Every non-empty path returns true.
bool CFileDialogLogic::UpdateFileInfo(const std::string& path, IPreviewTarget& preview) {
  if (path.empty()) return false;
  std::error_code ec;
  const std::filesystem::path p(path);
  SelectFile(path);
  if (!std::filesystem::exists(p, ec)) {
    preview.Clear();
    return true;
  }
  const bool folder = std::filesystem::is_directory(p, ec);
  const std::string extension = p.extension().string();
  m_detailsText.clear();

  std::int32_t f = 0;
  if (IsOpenMode(Mode()) && !folder) f = FileExtCodeToFileFormat(GetFileExtCode(extension));
  if (!m_detailsShown) return true;

  bool ok = false;
  if (IsMediaPreviewFormat(f)) {
    ok = preview.LoadMedia(path, f);
    if (ok) {
      m_settings.pixelFormat = 27;
      m_settings.format = f;
    } else {
      // A source that cannot be read, or not within the preview's short
      // wait (a damaged file): the panel says so rather than nothing.
      m_detailsText = kCannotPreview;
    }
  } else if (IsStillPreviewFormat(f)) {
    TStillInfo info;
    ok = preview.LoadImage(path, f, info);
    if (ok) {
      m_settings.width = info.width;
      m_settings.height = info.height;
      m_settings.pixelFormat = PixelFormatForBits(f == 27 ? info.bmpBitsPerPixel : 24);
      m_settings.format = f;
    }
    // A failed load is still described, from a default TStillInfo, so the panel keeps its layout
    // lines.
    m_detailsText = DescribeStill(f, ok ? info : TStillInfo{});
  } else if (f == FF_YUV_RAW) {
    ok = preview.LoadYuvFrame(path, m_settings.yuvWidth, m_settings.yuvHeight, m_settings.yuvFormat);
    if (ok) {
      m_settings.format = m_settings.yuvFormat;
      m_settings.singleImage = m_settings.yuvSingleImage;
      m_settings.pixelFormat = FileFormatToPixelFormat(m_settings.yuvFormat);
      std::string name;
      if (!GetFileFormatName(m_settings.yuvFormat, name)) name.clear();
      m_detailsText =
          Format(" %s\n Width, Height:  %d x %d\n Bits per pixel:  %d\n Planes:  %d", name.c_str(),
                 m_settings.yuvWidth, m_settings.yuvHeight, GetYuvBitsPerPixel(m_settings.yuvFormat), 3);
    }
  } else {
    // Files with no preview reset the recorded format to 0, so an earlier preview's format does
    // not carry over.
    m_settings.format = 0;
  }

  std::string type;
  if (!folder) {
    type = FileTypeName(f);
    if (type.empty()) type = extension;
  }
  // The panel reads name, "Directory" or "File", the type, and the details gathered above; a
  // folder's type line stays empty.
  m_panelText = Format(" %s\n %s\n Type: %s\n %s", p.filename().string().c_str(),
                       folder ? "Directory" : "File", type.c_str(), m_detailsText.c_str());
  if (!ok) preview.Clear();
  return true;
}

// Options in the open modes is enabled only for an existing regular file whose extension code is
// FEXT_YUV, because the YUV page sets the layout that file is read in.
void CFileDialogLogic::SelectFile(const std::string& path) {
  if (!IsOpenMode(Mode())) return;
  std::error_code ec;
  const std::filesystem::path p(path);
  m_optionsEnabled = !path.empty() && std::filesystem::is_regular_file(p, ec) &&
                     GetFileExtCode(p.extension().string()) == FEXT_YUV;
}

// Only sender kind 16 is used; v must hold seven ints, in the order the text lists them.
void CFileDialogLogic::OnPreviewInfo(std::int32_t senderKind, const std::int32_t* v) {
  if (senderKind != 16 || !v) return;
  m_detailsText = Format(
      " Width, Height:  %d x %d\n Ticks per second:  %d\n Layers:  %d\n Frames:  %d\n Play time:  %d\n "
      "Simplicity "
      "profile:  %d",
      v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
}

// An empty path leaves the result at its defaults. In the save modes, a name whose extension the
// selected filter does not list moves to the filter that does list it. A name with no extension,
// or with a trailing dot such as "pic.", gets the type's extension and is still accepted. Any
// other foreign extension, for example "pic.txt", gets the extension appended plus a message, and
// the call returns before accept is set.
TAcceptResult CFileDialogLogic::OnFileNameOK(const std::string& path, int filterIndex) {
  TAcceptResult result;
  if (path.empty()) return result;
  const std::filesystem::path p(path);
  const std::string extension = p.extension().string();
  const std::int32_t f = FileExtCodeToFileFormat(GetFileExtCode(extension));

  std::int32_t code = filterIndex >= 0 && filterIndex < static_cast<int>(m_codes.size())
                          ? m_codes[static_cast<std::size_t>(filterIndex)]
                          : 0;
  if (IsSaveMode(Mode())) {
    // The selected filter decides the format, and the name says which one
    // it is: a name never ends in one format's extension with another's
    // data in it.
    const std::int32_t g = FilterFormat(filterIndex);
    if (g != 0 && !ExtensionMatchesFilter(extension, code)) {
      const int taken = FilterIndexForExtension(extension);
      if (taken >= 0) {
        result.filterIndex = taken;
        filterIndex = taken;
        code = m_codes[static_cast<std::size_t>(taken)];
      } else if (extension.empty() || extension == ".") {
        // No extension: the type's is added (a trailing dot is its start).
        const std::string stem = extension.empty() ? path : path.substr(0, path.size() - 1);
        result.correctedName = stem + GetDefaultExtension(g);
      } else {
        result.correctedName = path + GetDefaultExtension(g);
        result.message = "\"" + extension + "\" is not an extension of the file type \"" +
                         GetFileFilterLabel(code) +
                         "\".\nThe type's extension was added to the name: " + p.filename().string() +
                         GetDefaultExtension(g) + "\nSave again to save the file under this name.";
        return result;
      }
    }
  }
  // Only an open prompt remembers its filter for the next open prompt: a
  // save prompt's filter (the YUV one after the YUV page, say) must not make
  // the next File Open list only that kind of file.
  if (IsOpenMode(Mode())) m_settings.filterCode = code;
  // The chosen list entries are copied back last, so the caller sees what the lists showed when OK
  // was pressed.
  if (m_destinationIndex >= 0)
    m_settings.destination = m_destinations[static_cast<std::size_t>(m_destinationIndex)].data;
  if (m_channelIndex >= 0) m_settings.channel = m_channels[static_cast<std::size_t>(m_channelIndex)].data;

  // An open of a raw YUV or YUV-format file records the layout from the YUV page, not the
  // extension's own format.
  if (IsOpenMode(Mode())) {
    m_settings.format = f;
    if (f == FF_YUV_RAW || IsYuvFileFormat(f)) {
      m_settings.format = m_settings.yuvFormat;
      m_settings.singleImage = m_settings.yuvSingleImage;
      m_settings.width = m_settings.yuvWidth;
      m_settings.height = m_settings.yuvHeight;
    }
  } else if (IsSaveMode(Mode())) {
    m_settings.format = FilterFormat(filterIndex);
  }
  const std::int32_t fmt = m_settings.format;
  // Still formats are marked as single images. YUV formats keep the singleImage value set above,
  // and every other format is cleared to 0.
  if (fmt == 27 || fmt == 37 || fmt == 38 || fmt == 39 || (fmt >= 41 && fmt <= 44)) {
    m_settings.singleImage = 1;
  } else if (!IsYuvFileFormat(fmt)) {
    m_settings.singleImage = 0;
  }
  result.accept = true;
  return result;
}

// m_currentFormat is set before the page opens, so the page's first read reports the selected
// filter's format. The open modes always get the YUV page, since it is the only one that affects
// reading.
std::int32_t CFileDialogLogic::OptionsCategory(int filterIndex) {
  m_currentFormat = FilterFormat(filterIndex);
  if (IsOpenMode(Mode())) return OPTCAT_YUV;
  if (IsSaveMode(Mode())) return FormatOptionsCategory(m_currentFormat);
  return 0;
}

// A read fills the block from the remembered YUV layout, and the size is editable only in the open
// modes. A write stores width and height in both the current and the YUV fields, but takes a
// format only if it is YUV. Any other op is refused without marking the block answered.
bool CFileDialogLogic::ExchangeYuv(TYuvFormatExchange& block) {
  if (block.header.op == OPTS_XCHG_READ) {
    block.format = m_settings.yuvFormat;
    block.width = m_settings.yuvWidth;
    block.height = m_settings.yuvHeight;
    block.singleImage = m_settings.yuvSingleImage ? 1 : 0;
    block.sizeEditable = IsOpenMode(Mode()) ? 1 : 0;
  } else if (block.header.op == OPTS_XCHG_WRITE) {
    if (IsYuvFileFormat(block.format)) {
      m_currentFormat = block.format;
      m_settings.format = block.format;
      m_settings.yuvFormat = block.format;
    }
    m_settings.width = m_settings.yuvWidth = block.width;
    m_settings.height = m_settings.yuvHeight = block.height;
    m_settings.yuvSingleImage = block.singleImage != 0 ? 1 : 0;
  } else {
    return false;
  }
  block.header.answered = 1;
  return true;
}

// Reads write the current format at offset 8 after the block's bytes, so those four bytes always
// carry the format. On writes, the whole block is stored first and the format is then taken from
// the same offset. For JPEG, quality sits at offset 12 and a written format updates both the
// current and the recorded format.
bool CFileDialogLogic::ExchangeFormatBlock(UINT message, TOptsExchangeHeader& header) {
  using namespace platform::qt;
  const bool read = header.op == OPTS_XCHG_READ;
  if (!read && header.op != OPTS_XCHG_WRITE) return false;
  switch (message) {
    case WM_APP_OPTS_JPEG:
      if (read) {
        WriteInt(header, 8, m_currentFormat);
        WriteInt(header, 12, m_settings.jpegQuality);
      } else {
        m_currentFormat = m_settings.format = ReadInt(header, 8);
        m_settings.jpegQuality = ReadInt(header, 12);
      }
      break;
    case WM_APP_OPTS_JPEG2000:
      if (read)
        WriteBytes(header, m_settings.jpeg2000), WriteInt(header, 8, m_currentFormat);
      else
        ReadBytes(header, m_settings.jpeg2000), m_currentFormat = ReadInt(header, 8);
      break;
    case WM_APP_OPTS_PNG:
      if (read)
        WriteBytes(header, m_settings.png), WriteInt(header, 8, m_currentFormat);
      else
        ReadBytes(header, m_settings.png), m_currentFormat = ReadInt(header, 8);
      break;
    case WM_APP_OPTS_GIF:
      if (read)
        WriteBytes(header, m_settings.gif), WriteInt(header, 8, m_currentFormat);
      else
        ReadBytes(header, m_settings.gif), m_currentFormat = ReadInt(header, 8);
      break;
    case WM_APP_OPTS_TIFF:
      if (read)
        WriteBytes(header, m_settings.tiff), WriteInt(header, 8, m_currentFormat);
      else
        ReadBytes(header, m_settings.tiff), m_currentFormat = ReadInt(header, 8);
      break;
    default: return false;
  }
  // answered tells the sending page that its exchange was handled; unknown messages and ops return
  // false without setting it.
  header.answered = 1;
  return true;
}

}  // namespace FileDialogEx
