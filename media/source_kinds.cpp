// The table of source kinds, and the extension codes answered from it.

#include "media/source_kinds.h"

#include <array>

#include "media/device_kinds.h"
#include "media/frame_buffer.h"
#include "media/media_source.h"
#include "media/stream_format_text.h"
#include "platform/text.h"

namespace ZarnTypes {

namespace {

using TExt = TSourceExtension;

// The ways the rows name.
bool ByMediaGraph(ISourceWays& ways, const TSourceKind& kind) { return ways.MediaGraph(kind); }
// Each forwarder only calls the matching virtual of ISourceWays. Its address also serves as a tag:
// IsVolumeFileExt, OpensInUserLayout, IsSessionFormat, ReadsAsBitmap and StillCodecOfFormat
// compare a row's open or picture pointer against these functions, so a row must use the forwarder
// of the way it takes.
bool ByMng(ISourceWays& ways, const TSourceKind& kind) { return ways.Mng(kind); }
bool ByRawYuv(ISourceWays& ways, const TSourceKind& kind) { return ways.RawYuv(kind); }
bool ByDvdVolume(ISourceWays& ways, const TSourceKind& kind) { return ways.DvdVolume(kind); }
bool ByBitmap(ISourceWays& ways, const TSourceKind& kind) { return ways.Bitmap(kind); }
bool ByStill(ISourceWays& ways, const TSourceKind& kind) { return ways.Still(kind); }
using TRange = TFormatRange;

// Extensions, formats and device categories of each kind.
constexpr TExt kVideoExtensions[] = {
    {FEXT_OOV, ".oov", FF_OOV},
    {FEXT_MPEG, ".mpeg", FF_MPEG2},
    {FEXT_MPG, ".mpg", FF_MPEG2},
    {FEXT_MP2, ".mp2", FF_MPEG2},
    {FEXT_MP4, ".mp4", FF_MPEG4},
    {FEXT_DV, ".dv", FF_DV},
    {FEXT_AVI, ".avi", FF_AVI},
    {FEXT_WMV, ".wmv", FF_WMV},
    {FEXT_ASF, ".asf", FF_ASF},
    {FEXT_FLV, ".flv", FF_FLV},
    {FEXT_SWF, ".swf", FF_SWF},
    {FEXT_MOV, ".mov", FF_MOV},
    // Matroska and WebM carry what MP4 carries (H.264, VP8/VP9, AV1, FFV1,
    // ...): they are taken as MPEG-4 files; a transport stream as MPEG-2.
    {FEXT_MKV, ".mkv", FF_MPEG4},
    {FEXT_WEBM, ".webm", FF_MPEG4},
    {FEXT_TS, ".ts", FF_MPEG2},
    {FEXT_M2TS, ".m2ts", FF_MPEG2},
};
// Each range covers every code from first to last inclusive. The check at 366 stops any other kind
// from claiming a code inside them. Because the row plays on open, the check at 428 also needs
// every code here to lie within FF_OOV..FF_WAV.
constexpr TRange kVideoFormats[] = {{FF_OOV, FF_OOV}, {FF_MPEG2, FF_MPEG4}, {FF_DV, FF_MOV}};

// Each extension maps to its own format, which must fall inside kAudioFormats for
// SourceKindOfFormat to lead back to this row.
constexpr TExt kAudioExtensions[] = {
    {FEXT_MP3, ".mp3", FF_MP3}, {FEXT_WMA, ".wma", FF_WMA}, {FEXT_WAV, ".wav", FF_WAV}};
// One range covers every code from FF_MP3 to FF_WAV, so any code between them belongs to the audio
// kind.
constexpr TRange kAudioFormats[] = {{FF_MP3, FF_WAV}};

// No extension names MPEG-1 (".mpg" is read as MPEG-2); a request that names
// it still gets its picture from a session, but no channel plays it.
constexpr TRange kMpeg1Formats[] = {{FF_MPEG1, FF_MPEG1}};

// ".264" has an extension code, but the H.264 row has no open way, so IsSupportedFileExt is false
// for it and OpenedFilePatterns leaves it out.
constexpr TExt kH264Extensions[] = {{FEXT_264, ".264", FF_H264}};
constexpr TRange kH264Formats[] = {{FF_H264, FF_H264}};

// MNG files are opened and decoded through the Mng way, and the reader plays them on
// READ_PATH_MNG.
constexpr TExt kMngExtensions[] = {{FEXT_MNG, ".mng", FF_MNG}};
constexpr TRange kMngFormats[] = {{FF_MNG, FF_MNG}};

// The extension stands for FF_YUV_RAW, which names no layout: the document
// puts the layout in before anything reads the file. The generic planar
// codes 46..52 are read like the layouts.
constexpr TExt kYuvExtensions[] = {{FEXT_YUV, ".yuv", FF_YUV_RAW}};
// The ".yuv" extension's format only needs to be in the extension row: FileExtCodeToFileFormat
// reads that row, while SourceKindOfFormat reads only this range.
constexpr TRange kYuvFormats[] = {{46, FF_YCBCR_LAST}};

// A DVD volume is opened through one of its files and plays as a device.
constexpr TExt kDvdExtensions[] = {
    {FEXT_IFO, ".ifo", FF_IFO}, {FEXT_BUP, ".bup", FF_BUP}, {FEXT_VOB, ".vob", FF_VOB}};
// The DVD row plays on open, so every code from FF_IFO to FF_VOB must also lie within
// FF_OOV..FF_WAV for the check at 428 to pass.
constexpr TRange kDvdFormats[] = {{FF_IFO, FF_VOB}};
// SourceKindOfDevice(SDC_DVD) finds the DVD row, so SessionGraphOf gives SESSION_GRAPH_DVD for a
// device of that category.
constexpr std::int32_t kDvdCategories[] = {SDC_DVD};

// Every device carries FF_SYSTEM_DEVICE; its category tells the kind
// (SourceKindOfDevice). Requests by format find this row for a DVD too.
constexpr TRange kDeviceFormats[] = {{FF_SYSTEM_DEVICE, FF_SYSTEM_DEVICE}};
// Both capture categories lead to the capture row and so to SESSION_GRAPH_CAPTURE.
constexpr std::int32_t kCaptureCategories[] = {SDC_AUDIO_INPUT, SDC_VIDEO_INPUT};

constexpr TExt kBmpExtensions[] = {{FEXT_BMP, ".bmp", FF_BMP}};
constexpr TRange kBmpFormats[] = {{FF_BMP, FF_BMP}};
constexpr TExt kGifExtensions[] = {{FEXT_GIF, ".gif", FF_GIF}};
constexpr TRange kGifFormats[] = {{FF_GIF, FF_GIF}};
constexpr TExt kJpegExtensions[] = {
    {FEXT_JPG, ".jpg", FF_JPEG}, {FEXT_JPEG, ".jpeg", FF_JPEG}, {FEXT_JFIF, ".jfif", FF_JPEG}};
// The JPEG extensions all map to FF_JPEG; FF_JPEG_GRAY belongs to the kind through this range and
// through its save entry only.
constexpr TRange kJpegFormats[] = {{FF_JPEG, FF_JPEG_GRAY}};
constexpr TExt kJpeg2000Extensions[] = {{FEXT_JP2, ".jp2", FF_JP2}, {FEXT_JPC, ".jpc", FF_JPC}};
constexpr TRange kJpeg2000Formats[] = {{FF_JP2, FF_JPC}};
constexpr TExt kPngExtensions[] = {{FEXT_PNG, ".png", FF_PNG}};
constexpr TRange kPngFormats[] = {{FF_PNG, FF_PNG}};
// Both spellings map to the same format, so FileExtCodeToFileFormat gives FF_TIFF for either.
constexpr TExt kTiffExtensions[] = {{FEXT_TIF, ".tif", FF_TIFF}, {FEXT_TIFF, ".tiff", FF_TIFF}};
constexpr TRange kTiffFormats[] = {{FF_TIFF, FF_TIFF}};

// Pictures whose extensions the program knows but does not read.
constexpr TExt kUnreadExtensions[] = {{FEXT_DIB, ".dib", FF_BMP},
                                      {FEXT_ICO, ".ico", FF_ICO},
                                      {FEXT_PGM, ".pgm", FF_PGM},
                                      {FEXT_J2C, ".j2c", 0}};
// ".dib" maps to FF_BMP, which SourceKindOfFormat finds in the BMP row.
// SourceKindOfExtension(FEXT_DIB), however, gives this row, whose open is null, so a .dib file is
// not opened. ".j2c" has format 0, so FileExtCodeToFileFormat gives 0 for it.
constexpr TRange kUnreadFormats[] = {{FF_PGM, FF_PGM}, {FF_ICO, FF_ICO}};

// The entries of the file dialogs' list of types, and the kinds' parts of
// its group entries (FLT_VIDEO, FLT_IMAGES, FLT_AUDIO, FLT_DVD, FLT_YUV) in
// the order each group lists them. The dotless "*mp4" and "*avi" are kept as
// the video group has always had them.
using TFilter = TFilterEntry;
using TGroup = TFilterGroupPart;

// The format of each entry is the one a file saved under it takes. Patterns may name extensions of
// other kinds ("*.vob" is a DVD extension).
constexpr TFilter kVideoFilters[] = {
    {FLT_AVI, "AVI - Audio Video Interlived (.avi)", "*.avi", FF_AVI},
    {FLT_MPEG2, "MPEG-2 - (.mpeg; .mpg; .mp2; .vob)", "*.mpeg;*.mpg;*.mp2;*.vob", FF_MPEG2},
    {FLT_MPEG4, "MPEG-4 - (.mp4)", "*.mp4", FF_MPEG4},
    {FLT_DV, "Digital Video - (.dv)", "*.dv", FF_DV},
    {FLT_WMV, "Windows Media Video (.wmv; .asf)", "*.wmv;*.asf", FF_WMV},
    {FLT_ASF, "Advanced System Format, Microsoft (.asf)", "*.asf", FF_ASF},
    {FLT_FLV, "Flash Video - (.flv)", "*.flv", FF_FLV},
    {FLT_SWF, "ShockWave Flash Format - (.swf)", "*.swf", FF_SWF},
    {FLT_MOV, "QuickTime Video - (.mov)", "*.mov", FF_MOV},
    {FLT_OOV, "OOV - (.oov)", "*.oov", FF_OOV},
};
// The video group takes places 1, 3 and 6 here. The DVD (2), YUV (4) and MNG (5) rows fill the
// gaps, which the check at 417 requires.
constexpr TGroup kVideoGroups[] = {
    {FLT_VIDEO, 1, "*.oov;*.mpeg;*.mpg;*.mp2"},
    {FLT_VIDEO, 3, "*mp4;*avi;*.dv;*.wmv;*.asf;*.flv;*.swf;*.mov"},
    {FLT_VIDEO, 6, "*.mkv;*.webm;*.ts;*.m2ts"},
};

constexpr TFilter kAudioFilters[] = {
    {FLT_MP3, "MP3 - MPEG-1 Audio Layer 3 (.mp3)", "*.mp3", FF_MP3},
    {FLT_WMA, "Windows Media Audio (.wma)", "*.wma", FF_WMA},
    {FLT_WAV, "WAV - Waveform Audio (.wav)", "*.wav", FF_WAV},
};
// Place 1 is the audio group's only part.
constexpr TGroup kAudioGroups[] = {{FLT_AUDIO, 1, "*.mp3;*.wma;*.wav"}};

constexpr TFilter kMngFilters[] = {
    {FLT_MNG, "MNG - Multiple-image Network Graphics (.mng)", "*.mng", FF_MNG}};
// Place 5 of the video group, between YUV's 4 and the video row's 6.
constexpr TGroup kMngGroups[] = {{FLT_VIDEO, 5, "*.mng"}};

// The YCbCr layouts' entries (FLT_YUV_FIRST..FLT_YUV_LAST) are made from
// the layouts (file_types.cpp), with the pattern of the YUV group.
constexpr TGroup kYuvGroups[] = {{FLT_VIDEO, 4, "*.yuv"}, {FLT_IMAGES, 7, "*.yuv"}, {FLT_YUV, 1, "*.yuv"}};

// The DVD row gives place 2 of the video group and the single part of FLT_DVD.
constexpr TGroup kDvdGroups[] = {{FLT_VIDEO, 2, "*.vob"}, {FLT_DVD, 1, "*.vob;*.ifo"}};

// A bitmap is saved in the depth its entry names.
constexpr const char* kBmpPattern = "*.bmp;*.dib";
// All entries share one pattern and differ only in the depth a saved file gets.
constexpr TFilter kBmpFilters[] = {
    {FLT_BMP, "BMP - Microsoft Bitmap (.bmp; .dib)", kBmpPattern, FF_BMP},
    {FLT_BMP_1BIT, "BMP - Monochrome Bitmap (.bmp; .dib)", kBmpPattern, FF_BMP_1BIT},
    {FLT_BMP_4BIT, "BMP - 4-bit / 16 Colors Bitmap (.bmp; .dib)", kBmpPattern, FF_BMP_4BIT},
    {FLT_BMP_8BIT, "BMP - 8-bit / 256-color Bitmap (.bmp; .dib)", kBmpPattern, FF_BMP_8BIT},
    {FLT_BMP_16BIT, "BMP - 16-bit Bitmap (.bmp; .dib)", kBmpPattern, FF_BMP_16BIT},
    {FLT_BMP_24BIT, "BMP - 24-bit Bitmap (.bmp; .dib)", kBmpPattern, FF_BMP_24BIT},
    {FLT_BMP_32BIT, "BMP - 32-bit Bitmap (.bmp; .dib)", kBmpPattern, FF_BMP_32BIT},
    {FLT_BMP_48BIT, "BMP - 48-bit Bitmap (.bmp; .dib)", kBmpPattern, FF_BMP_48BIT},
};
// Place 1 of the images group. JPEG, JPEG 2000, PNG, GIF, TIFF and YUV take places 2 through 7.
constexpr TGroup kBmpGroups[] = {{FLT_IMAGES, 1, kBmpPattern}};

constexpr TFilter kGifFilters[] = {{FLT_GIF, "GIF - Graphics Interchange Format (.gif)", "*.gif", FF_GIF}};
constexpr TGroup kGifGroups[] = {{FLT_IMAGES, 5, "*.gif"}};

// ".jpe" is offered although no extension code names it.
constexpr const char* kJpegPattern = "*.jpg;*.jpeg;*.jpe;*.jfif";
// Both entries share the pattern; the grayscale one saves as FF_JPEG_GRAY.
constexpr TFilter kJpegFilters[] = {
    {FLT_JPEG, "JPEG - JPEG/JFIF (.jpg; .jpeg; .jpe; .jfif)", kJpegPattern, FF_JPEG},
    {FLT_JPEG_GRAY, "JPEG - JPEG/JFIF Grayscale (.jpg; .jpeg; .jpe; .jfif)", kJpegPattern, FF_JPEG_GRAY},
};
constexpr TGroup kJpegGroups[] = {{FLT_IMAGES, 2, kJpegPattern}};

constexpr TFilter kJpeg2000Filters[] = {
    {FLT_JP2, "JP2 - JPEG-2000 JP2 (.jp2)", "*.jp2", FF_JP2},
    {FLT_JPC, "JPC - JPEG-2000 Code Stream (.jpc)", "*.jpc", FF_JPC},
};
constexpr TGroup kJpeg2000Groups[] = {{FLT_IMAGES, 3, "*.jp2;*.jpc"}};

constexpr TFilter kPngFilters[] = {{FLT_PNG, "PNG - Portable Network Graphics (.png)", "*.png", FF_PNG}};
constexpr TGroup kPngGroups[] = {{FLT_IMAGES, 4, "*.png"}};

constexpr TFilter kTiffFilters[] = {
    {FLT_TIFF, "TIFF - Tagged Image File Format (.tif; .tiff)", "*.tif;*.tiff", FF_TIFF}};
constexpr TGroup kTiffGroups[] = {{FLT_IMAGES, 6, "*.tif;*.tiff"}};

// ICO is offered in the list of types although its row has no open way.
constexpr TFilter kUnreadFilters[] = {{FLT_ICO, "ICO - Microsoft icon (.ico)", "*.ico", FF_ICO}};

// The parameter blocks of the kinds' channels.
std::size_t DeviceParamsSize(std::int32_t, std::int32_t subKind) {
  // The block is 8 bytes only for the default sub-kind; any other sub-kind of ST_SYSTEM_DEVICE
  // keeps 0 bytes.
  return subKind == TStreamFormat::kDefaultSubKind ? 8 : 0;
}
std::string DeviceParamsText(std::int32_t, const TStreamFormat& format) { return SystemDeviceText(format); }
constexpr TRange kDeviceParamTypes[] = {{ST_SYSTEM_DEVICE, ST_SYSTEM_DEVICE}};
// This block gives StreamParamsSize and StreamParamsText their answers for ST_SYSTEM_DEVICE.
constexpr TSourceParamBlock kDeviceParams{kDeviceParamTypes, DeviceParamsSize, DeviceParamsText};

// Of the video files, the timed containers keep their frame period and
// duration.
constexpr TRange kVideoParamTypes[] = {{ST_AVI, ST_ASF}};
// Every type in ST_AVI..ST_ASF keeps 16 bytes, whatever its sub-kind.
constexpr TSourceParamBlock kVideoParams{
    kVideoParamTypes, [](std::int32_t, std::int32_t) -> std::size_t { return 16; },
    [](std::int32_t, const TStreamFormat& f) { return PlayTimeText(f); }};

constexpr TRange kMngParamTypes[] = {{ST_MNG, ST_MNG}};
// MNG keeps 28 bytes.
constexpr TSourceParamBlock kMngParams{kMngParamTypes,
                                       [](std::int32_t, std::int32_t) -> std::size_t { return 28; },
                                       [](std::int32_t, const TStreamFormat& f) { return MngText(f); }};

// These stream types reuse the layout codes, so the text function is handed the type to tell which
// layout it describes.
constexpr TRange kYuvParamTypes[] = {{46, FF_YCBCR_LAST}};
// A YUV stream keeps the whole parameter area (TStreamFormat::kParamsSize).
constexpr TSourceParamBlock kYuvParams{
    kYuvParamTypes, [](std::int32_t, std::int32_t) -> std::size_t { return TStreamFormat::kParamsSize; },
    [](std::int32_t type, const TStreamFormat& f) { return YuvText(type, f); }};

constexpr TRange kBmpParamTypes[] = {{ST_BMP, ST_BMP_48BIT}};
// Every depth from ST_BMP to ST_BMP_48BIT keeps 20 bytes.
constexpr TSourceParamBlock kBmpParams{kBmpParamTypes,
                                       [](std::int32_t, std::int32_t) -> std::size_t { return 20; },
                                       [](std::int32_t, const TStreamFormat& f) { return BmpText(f); }};

constexpr TRange kGifParamTypes[] = {{ST_GIF, ST_GIF}};
// GIF keeps 20 bytes.
constexpr TSourceParamBlock kGifParams{kGifParamTypes,
                                       [](std::int32_t, std::int32_t) -> std::size_t { return 20; },
                                       [](std::int32_t, const TStreamFormat& f) { return GifText(f); }};

// The JPEG and JPEG 2000 types keep 8 bytes each; the text is shown for the
// type the still loaders store.
constexpr TRange kJpegParamTypes[] = {{ST_JPEG, ST_JPEG_GRAY}};
// ST_JPEG_GRAY keeps 8 bytes, but its text is empty: only ST_JPEG is described.
constexpr TSourceParamBlock kJpegParams{
    kJpegParamTypes, [](std::int32_t, std::int32_t) -> std::size_t { return 8; },
    [](std::int32_t type, const TStreamFormat& f) { return type == ST_JPEG ? JpegText(f) : std::string(); }};

constexpr TRange kJpeg2000ParamTypes[] = {{ST_JPEG2000, ST_JPC}};
constexpr TSourceParamBlock kJpeg2000Params{kJpeg2000ParamTypes,
                                            [](std::int32_t, std::int32_t) -> std::size_t { return 8; },
                                            [](std::int32_t type, const TStreamFormat& f) {
                                              // Every type in the range other than ST_JPEG2000
                                              // (ST_JPC among them) gets an empty text.
                                              return type == ST_JPEG2000 ? Jpeg2000Text(f) : std::string();
                                            }};

constexpr TRange kPngParamTypes[] = {{ST_PNG, ST_PNG}};
// PNG keeps 12 bytes.
constexpr TSourceParamBlock kPngParams{kPngParamTypes,
                                       [](std::int32_t, std::int32_t) -> std::size_t { return 12; },
                                       [](std::int32_t, const TStreamFormat& f) { return PngText(f); }};

constexpr TRange kTiffParamTypes[] = {{ST_TIFF, ST_TIFF}};
// TIFF keeps 24 bytes.
constexpr TSourceParamBlock kTiffParams{kTiffParamTypes,
                                        [](std::int32_t, std::int32_t) -> std::size_t { return 24; },
                                        [](std::int32_t, const TStreamFormat& f) { return TiffText(f); }};

// These are bit values. The raw YUV row ORs two of them, so IsListedIn is true for either filter.
constexpr std::int32_t kStreams = SOURCE_FOLDER_STREAMS;
constexpr std::int32_t kStills = SOURCE_FOLDER_STILLS;
constexpr std::int32_t kAudio = SOURCE_FOLDER_AUDIO;

// clang-format off
constexpr TSourceKind kKinds[] = {
  // kind                         name                       extensions           formats            devices
  //   open                      picture                   reader path            still codec           session graph           folders             plays on open
  //   file dialog entries, their group parts, parameter block, the text shown for no picture, a still's stream type and frame pixel format
  {SOURCE_KIND_VIDEO_FILE,     "Video file",              kVideoExtensions,    kVideoFormats,     {},
     ByMediaGraph,            ByMediaGraph,            READ_PATH_MEDIA_GRAPH, STILL_CODEC_NONE,     SESSION_GRAPH_FILE,     kStreams,           true,
     kVideoFilters, kVideoGroups, kVideoParams, nullptr, 0, 0},
  {SOURCE_KIND_AUDIO_FILE,     "Audio file",              kAudioExtensions,    kAudioFormats,     {},
     ByMediaGraph,            ByMediaGraph,            READ_PATH_MEDIA_GRAPH, STILL_CODEC_NONE,     SESSION_GRAPH_FILE,     kAudio,             true,
     kAudioFilters, kAudioGroups, {}, "Audio stream...", 0, 0},
  {SOURCE_KIND_MPEG1_STREAM,   "MPEG-1 stream",           {},                  kMpeg1Formats,     {},
     nullptr,                 ByMediaGraph,            READ_PATH_FRAME_LOOP,  STILL_CODEC_NONE,     SESSION_GRAPH_FILE,     0,                  true,
     {}, {}, {}, nullptr, 0, 0},
  {SOURCE_KIND_H264_STREAM,    "H.264 stream",            kH264Extensions,     kH264Formats,      {},
     nullptr,                 nullptr,                 READ_PATH_FRAME_LOOP,  STILL_CODEC_NONE,     SESSION_GRAPH_FILE,     0,                  true,
     {}, {}, {}, nullptr, 0, 0},
  {SOURCE_KIND_MNG,            "MNG animation",           kMngExtensions,      kMngFormats,       {},
     ByMng,                   ByMng,                   READ_PATH_MNG,         STILL_CODEC_NONE,     SESSION_GRAPH_FILE,     kStreams,           true,
     kMngFilters, kMngGroups, kMngParams, nullptr, 0, 0},
  {SOURCE_KIND_RAW_YUV,        "Raw YUV file",            kYuvExtensions,      kYuvFormats,       {},
     ByRawYuv,                ByRawYuv,                READ_PATH_FRAME_LOOP,  STILL_CODEC_NONE,     SESSION_GRAPH_FILE,     kStreams | kStills, false,
     {}, kYuvGroups, kYuvParams, nullptr, 0, 0},
  {SOURCE_KIND_DVD,            "DVD volume",              kDvdExtensions,      kDvdFormats,       kDvdCategories,
     ByDvdVolume,             nullptr,                 READ_PATH_FRAME_LOOP,  STILL_CODEC_NONE,     SESSION_GRAPH_DVD,      kStreams,           true,
     {}, kDvdGroups, {}, nullptr, 0, 0},
  {SOURCE_KIND_CAPTURE_DEVICE, "Capture device",          {},                  kDeviceFormats,    kCaptureCategories,
     nullptr,                 ByMediaGraph,            READ_PATH_MEDIA_GRAPH, STILL_CODEC_NONE,     SESSION_GRAPH_CAPTURE,  0,                  false,
     {}, {}, kDeviceParams, nullptr, 0, 0},
  {SOURCE_KIND_BMP,            "BMP picture",             kBmpExtensions,      kBmpFormats,       {},
     ByBitmap,                ByBitmap,                READ_PATH_FRAME_LOOP,  STILL_CODEC_BMP,      SESSION_GRAPH_FILE,     kStills,            false,
     kBmpFilters, kBmpGroups, kBmpParams, nullptr, 0, 0},
  {SOURCE_KIND_GIF,            "GIF picture",             kGifExtensions,      kGifFormats,       {},
     ByStill,                 ByStill,                 READ_PATH_FRAME_LOOP,  STILL_CODEC_GIF,      SESSION_GRAPH_FILE,     kStills,            false,
     kGifFilters, kGifGroups, kGifParams, nullptr, ST_GIF, PF_RGB32},
  {SOURCE_KIND_JPEG,           "JPEG picture",            kJpegExtensions,     kJpegFormats,      {},
     ByStill,                 ByStill,                 READ_PATH_FRAME_LOOP,  STILL_CODEC_JPEG,     SESSION_GRAPH_FILE,     kStills,            false,
     kJpegFilters, kJpegGroups, kJpegParams, nullptr, ST_JPEG, PF_RGB24},
  {SOURCE_KIND_JPEG2000,       "JPEG 2000 picture",       kJpeg2000Extensions, kJpeg2000Formats,  {},
     ByStill,                 ByStill,                 READ_PATH_FRAME_LOOP,  STILL_CODEC_JPEG2000, SESSION_GRAPH_FILE,     kStills,            false,
     kJpeg2000Filters, kJpeg2000Groups, kJpeg2000Params, nullptr, ST_JPEG2000, PF_RGB32},
  {SOURCE_KIND_PNG,            "PNG picture",             kPngExtensions,      kPngFormats,       {},
     ByStill,                 ByStill,                 READ_PATH_FRAME_LOOP,  STILL_CODEC_PNG,      SESSION_GRAPH_FILE,     kStills,            false,
     kPngFilters, kPngGroups, kPngParams, nullptr, ST_PNG, PF_RGB32},
  {SOURCE_KIND_TIFF,           "TIFF picture",            kTiffExtensions,     kTiffFormats,      {},
     ByStill,                 ByStill,                 READ_PATH_FRAME_LOOP,  STILL_CODEC_TIFF,     SESSION_GRAPH_FILE,     kStills,            false,
     kTiffFilters, kTiffGroups, kTiffParams, nullptr, ST_TIFF, PF_RGB32},
  {SOURCE_KIND_UNREAD_PICTURE, "Picture of an unread kind", kUnreadExtensions, kUnreadFormats,    {},
     nullptr,                 nullptr,                 READ_PATH_FRAME_LOOP,  STILL_CODEC_NONE,     SESSION_GRAPH_FILE,     0,                  false,
     kUnreadFilters, {}, {}, nullptr, 0, 0},
};
// clang-format on

constexpr bool KindsInCodeOrder() {
  // Starts at the first code and steps by one per row, so row i must hold code
  // SOURCE_KIND_VIDEO_FILE + i. SourceKind's direct index depends on that.
  std::int32_t expected = SOURCE_KIND_VIDEO_FILE;
  for (const TSourceKind& kind : kKinds)
    if (kind.eKind != expected++) return false;
  return true;
}
// Fails the build when a row is inserted out of code order.
static_assert(KindsInCodeOrder(), "kinds must be listed in the order of their codes");

// How many kinds list a code: `listed(kind, code)` counts it in one kind.
template <class TListed>
constexpr bool ListedOnce(std::int32_t first, std::int32_t last, bool required, TListed listed) {
  // For each code, the matches are summed over all rows. A code counted twice fails, even when
  // both matches are in one row. When `required` is set, a code counted in no row fails too.
  for (std::int32_t code = first; code <= last; ++code) {
    int found = 0;
    for (const TSourceKind& kind : kKinds) found += listed(kind, code);
    if (found > 1 || (required && found == 0)) return false;
  }
  return true;
}

// Counts rather than tests, so a row that lists one code twice makes ListedOnce fail.
constexpr int ListsExtension(const TSourceKind& kind, std::int32_t code) {
  int n = 0;
  for (const TSourceExtension& ext : kind.extensions) n += ext.code == code ? 1 : 0;
  return n;
}

// Counts the ranges holding the format, so overlapping ranges in one row also count twice.
constexpr int ListsFormat(const TSourceKind& kind, std::int32_t format) {
  int n = 0;
  for (const TFormatRange& range : kind.formats) n += format >= range.first && format <= range.last ? 1 : 0;
  return n;
}

// Adding an extension code without listing it in exactly one row fails the build.
static_assert(ListedOnce(FEXT_NONE + 1, FEXT_LAST, true, ListsExtension),
              "every extension code must name exactly one kind");
// This check is not required: a format may belong to no kind.
static_assert(ListedOnce(FF_FIRST, FF_LAST, false, ListsFormat), "a format must belong to one kind at most");

constexpr int ListsFilter(const TSourceKind& kind, std::int32_t filter) {
  int n = 0;
  for (const TFilterEntry& entry : kind.filters) n += entry.filter == filter ? 1 : 0;
  return n;
}

// Counts the parts a row gives one group at one place.
constexpr int ListsGroupPlace(const TSourceKind& kind, std::int32_t filter, std::int32_t place) {
  int n = 0;
  for (const TFilterGroupPart& part : kind.filterGroups)
    n += part.filter == filter && part.place == place ? 1 : 0;
  return n;
}

// Matches stream types against the parameter-block ranges, not the format ranges.
constexpr int ListsParamType(const TSourceKind& kind, std::int32_t type) {
  int n = 0;
  for (const TFormatRange& range : kind.params.streamTypes)
    n += type >= range.first && type <= range.last ? 1 : 0;
  return n;
}
// This keeps SourceKindOfParams unambiguous.
static_assert(ListedOnce(ST_FIRST, ST_LAST, false, ListsParamType),
              "a stream type's block must have one kind at most");
// A row with parameter ranges must set both functions. StreamParamsSize and StreamParamsText call
// them without a null test.
constexpr bool ParamsHaveTheirFunctions() {
  for (const TSourceKind& kind : kKinds)
    if (!kind.params.streamTypes.empty() && (kind.params.size == nullptr || kind.params.text == nullptr))
      return false;
  return true;
}
static_assert(ParamsHaveTheirFunctions(), "a kind that keeps a parameter block sizes it and tells its text");

// Every entry of one format has exactly one kind; a group's parts have
// places 1, 2, ... without gaps or twins.
static_assert(ListedOnce(FLT_YUV + 1, FLT_YUV_FIRST - 1, true, ListsFilter),
              "every format entry of the dialogs' list must be given by exactly one kind");
// Treats every code from FLT_VIDEO to FLT_YUV as a group. For the video group, places 1..6 are
// each found once, the loop stops at place 7, and no part holds 7 or higher. For the images group
// it stops at 8.
constexpr bool GroupPlacesAreARun() {
  for (std::int32_t group = FLT_VIDEO; group <= FLT_YUV; ++group) {
    std::int32_t place = 1;
    // Walks up from place 1 until a place has no part; a place with two parts fails at once.
    for (;; ++place) {
      int found = 0;
      for (const TSourceKind& kind : kKinds) found += ListsGroupPlace(kind, group, place);
      if (found > 1) return false;
      if (found == 0) break;
    }
    // Place still 1 means no row gave this group a part at place 1.
    if (place == 1) return false;  // a group lists something
    // After the loop, `place` is the first empty place. A part at or above it means a gap in the
    // run.
    for (const TSourceKind& kind : kKinds)
      for (const TFilterGroupPart& part : kind.filterGroups)
        if (part.filter == group && part.place >= place) return false;
  }
  return true;
}
static_assert(GroupPlacesAreARun(), "each group's parts must take the places 1..n once each");

// The kinds that start playing on open are those of the stream types
// FF_OOV..FF_WAV: video, MNG, DVD-file and audio streams.
constexpr bool PlayingKindsAreTheStreamRange() {
  // For each format a row lists, the row's bPlaysOnOpen must equal whether the format lies within
  // FF_OOV..FF_WAV. The MPEG-1 row plays, so FF_MPEG1 must lie inside that range. The capture row
  // does not, so FF_SYSTEM_DEVICE must lie outside it.
  for (std::int32_t format = FF_FIRST; format <= FF_LAST; ++format)
    for (const TSourceKind& kind : kKinds)
      if (ListsFormat(kind, format) && kind.bPlaysOnOpen != (format >= FF_OOV && format <= FF_WAV))
        return false;
  return true;
}
static_assert(PlayingKindsAreTheStreamRange(), "exactly the stream kinds start playing on open");

// Returns the first match in table order; the check at 364 makes it the only one. *pKind is
// written only on a match.
const TSourceExtension* FindExtension(std::int32_t code, const TSourceKind** pKind = nullptr) {
  for (const TSourceKind& kind : kKinds)
    for (const TSourceExtension& ext : kind.extensions)
      if (ext.code == code) {
        // The out parameter is optional: FileExtCodeToFileFormat passes none.
        if (pKind) *pKind = &kind;
        return &ext;
      }
  return nullptr;
}

}  // namespace

// Every default way fails, so a part overrides only the ways it serves.
bool ISourceWays::MediaGraph(const TSourceKind&) { return false; }
bool ISourceWays::Mng(const TSourceKind&) { return false; }
bool ISourceWays::RawYuv(const TSourceKind&) { return false; }
bool ISourceWays::DvdVolume(const TSourceKind&) { return false; }
bool ISourceWays::Bitmap(const TSourceKind&) { return false; }
bool ISourceWays::Still(const TSourceKind&) { return false; }

// True when any of the row's ranges holds the format.
bool TSourceKind::HasFormat(std::int32_t format) const { return ListsFormat(*this, format) > 0; }

// The span views the static table, so pointers taken from it stay valid for the whole run.
std::span<const TSourceKind> SourceKinds() { return kKinds; }

// Indexes by code minus the first code, which relies on the order checked at 339.
const TSourceKind& SourceKind(TSourceKindCode code) { return kKinds[code - SOURCE_KIND_VIDEO_FILE]; }

const TSourceKind* SourceKindOfExtension(std::int32_t extCode) {
  // Stays null when FindExtension finds no match; the ternary returns null in that case anyway.
  const TSourceKind* kind = nullptr;
  return FindExtension(extCode, &kind) ? kind : nullptr;
}

// Linear scan in table order; the check at 366 ensures at most one row matches.
const TSourceKind* SourceKindOfFormat(std::int32_t format) {
  for (const TSourceKind& kind : kKinds)
    if (kind.HasFormat(format)) return &kind;
  return nullptr;
}

const TSourceKind* SourceKindOfStreamType(std::int32_t streamType) {
  // A 0 from the conversion is taken as no format, so the result is null.
  const std::int32_t format = StreamTypeToFileFormat(streamType);
  return format != 0 ? SourceKindOfFormat(format) : nullptr;
}

// Returns the first row listing the category; SDC_DVD gives the DVD row.
const TSourceKind* SourceKindOfDevice(std::int32_t deviceCategory) {
  for (const TSourceKind& kind : kKinds)
    for (const std::int32_t category : kind.deviceCategories)
      if (category == deviceCategory) return &kind;
  return nullptr;
}

bool IsVolumeFileExt(std::int32_t extCode) {
  const TSourceKind* kind = SourceKindOfExtension(extCode);
  // Decided by the open way, so .ifo, .bup and .vob answer true and any other code false.
  return kind != nullptr && kind->open == ByDvdVolume;
}

// Only the raw YUV row opens through ByRawYuv.
bool OpensInUserLayout(const TSourceKind& kind) { return kind.open == ByRawYuv; }

bool IsSessionFormat(std::int32_t format) {
  const TSourceKind* kind = SourceKindOfFormat(format);
  // Decided by the open way. FF_MPEG1 and FF_SYSTEM_DEVICE belong to rows with no open way, so
  // both answer false even though they run through a session.
  return kind != nullptr && (kind->open == ByMediaGraph || kind->open == ByMng);
}

bool IsStillFormat(std::int32_t format) { return StillCodecOfFormat(format) != STILL_CODEC_NONE; }

// FF_BMP finds the BMP row and answers true. FF_ICO finds the unread row, whose picture way is
// null, and answers false.
bool ReadsAsBitmap(std::int32_t format) {
  const TSourceKind* kind = SourceKindOfFormat(format);
  return kind != nullptr && kind->picture == ByBitmap;
}

TStillCodec StillCodecOfFormat(std::int32_t format) {
  const TSourceKind* kind = SourceKindOfFormat(format);
  // Only rows whose picture way is ByStill or ByBitmap give their codec; every other row answers
  // STILL_CODEC_NONE.
  return kind && (kind->picture == ByStill || kind->picture == ByBitmap) ? kind->eStillCodec
                                                                         : STILL_CODEC_NONE;
}

bool PlaysOnOpen(std::int32_t streamType) {
  // Goes from stream type to format to row, so a type whose format has no kind answers false.
  const TSourceKind* kind = SourceKindOfStreamType(streamType);
  return kind != nullptr && kind->bPlaysOnOpen;
}

namespace {

// Searches the parameter ranges rather than the formats, because the blocks are keyed by stream
// types such as ST_AVI..ST_ASF.
const TSourceKind* SourceKindOfParams(std::int32_t streamType) {
  for (const TSourceKind& kind : kKinds)
    for (const TFormatRange& range : kind.params.streamTypes)
      if (streamType >= range.first && streamType <= range.last) return &kind;
  return nullptr;
}

}  // namespace

std::size_t StreamParamsSize(std::int32_t streamType, std::int32_t subKind) {
  const TSourceKind* kind = SourceKindOfParams(streamType);
  // A found row has non-empty ranges, so the check at 395 ensures `size` is set.
  return kind ? kind->params.size(streamType, subKind) : 0;
}

std::string StreamParamsText(const TStreamFormat& format) {
  const TSourceKind* kind = SourceKindOfParams(format.eStreamType);
  // The format record's own stream type selects both the block and the text.
  return kind ? kind->params.text(format.eStreamType, format) : std::string();
}

bool PlaysThroughMediaGraph(std::int32_t format) {
  const TSourceKind* kind = SourceKindOfFormat(format);
  // Decided by the read path, not the open way. FF_SYSTEM_DEVICE answers true through the capture
  // row, while FF_MPEG1 answers false because its row takes the frame loop.
  return kind != nullptr && kind->eReadPath == READ_PATH_MEDIA_GRAPH;
}

TReadPath ReadPathOfStreamType(std::int32_t streamType) {
  const TSourceKind* kind = SourceKindOfStreamType(streamType);
  // A type of no kind falls back to the frame loop.
  return kind ? kind->eReadPath : READ_PATH_FRAME_LOOP;
}

TSessionGraph SessionGraphOf(std::int32_t format, std::int32_t deviceCategory) {
  // Only FF_SYSTEM_DEVICE consults the category. Every other format, FF_VOB included, answers
  // SESSION_GRAPH_FILE.
  if (format != FF_SYSTEM_DEVICE) return SESSION_GRAPH_FILE;
  const TSourceKind* kind = SourceKindOfDevice(deviceCategory);
  // A category no row lists gives SESSION_GRAPH_NONE.
  return kind ? kind->eSessionGraph : SESSION_GRAPH_NONE;
}

std::string OpenedFilePatterns() {
  std::string patterns;
  // Walks extension codes in ascending order, not in table order.
  for (std::int32_t code = FEXT_NONE + 1; code <= FEXT_LAST; ++code) {
    const TSourceKind* kind = nullptr;
    const TSourceExtension* ext = FindExtension(code, &kind);
    // Skips extensions of rows with no open way (.264, .dib, .ico, .pgm, .j2c).
    if (!ext || kind->open == nullptr) continue;
    if (!patterns.empty()) patterns += ' ';
    patterns += '*';
    // The text already carries the dot, so FEXT_MP4 adds "*.mp4".
    patterns += ext->text;
  }
  return patterns;
}

// ---------------------------------------------------------------------------
// The extension functions of file_types.h, answered from the kinds' extensions.

std::int32_t GetFileExtCode(std::string_view extension) {
  // Matches whole texts with their dot, ignoring case: ".MP4" gives FEXT_MP4, while "mp4" gives
  // FEXT_NONE.
  if (extension.empty()) return FEXT_NONE;
  for (const TSourceKind& kind : kKinds)
    for (const TSourceExtension& ext : kind.extensions)
      if (platform::EqualsNoCase(extension, ext.text)) return ext.code;
  return FEXT_NONE;
}

bool IsSupportedFileExt(std::int32_t extCode) {
  const TSourceKind* kind = SourceKindOfExtension(extCode);
  // True only when the row has an open way, so ".264" and ".dib" answer false.
  return kind != nullptr && kind->open != nullptr;
}

std::int32_t FileExtCodeToFileFormat(std::int32_t extCode) {
  const TSourceExtension* ext = FindExtension(extCode);
  // ".mkv" gives FF_MPEG4 and ".j2c" gives 0; an unknown code also gives 0.
  return ext ? ext->format : 0;
}

bool IsMediaGraphFileExt(std::int32_t extCode) {
  const TSourceKind* kind = SourceKindOfExtension(extCode);
  // Only the video and audio rows open through ByMediaGraph.
  return kind != nullptr && kind->open == ByMediaGraph;
}

}  // namespace ZarnTypes
