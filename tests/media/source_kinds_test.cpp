// The table of source kinds against what the program decided before the
// table existed: the answers below were written down from the document's
// open and decode, the file dialog's preview, the channel reader's path and
// frame loop, the folder filters and the media-graph session as each
// decided for itself, not taken from the table.

#include "media/source_kinds.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "media/device_kinds.h"
#include "media/frame_buffer.h"

using namespace ZarnTypes;

namespace {

// Which way a kind's behaviour took, told by ways that only record it.
enum TWay { NO_WAY, WAY_MEDIA_GRAPH, WAY_MNG, WAY_RAW_YUV, WAY_DVD, WAY_BITMAP, WAY_STILL };

class CRecordedWays : public ISourceWays {
 public:
  TWay way = NO_WAY;
  const TSourceKind* kind = nullptr;
  bool MediaGraph(const TSourceKind& k) override { return Take(WAY_MEDIA_GRAPH, k); }
  bool Mng(const TSourceKind& k) override { return Take(WAY_MNG, k); }
  bool RawYuv(const TSourceKind& k) override { return Take(WAY_RAW_YUV, k); }
  bool DvdVolume(const TSourceKind& k) override { return Take(WAY_DVD, k); }
  bool Bitmap(const TSourceKind& k) override { return Take(WAY_BITMAP, k); }
  bool Still(const TSourceKind& k) override { return Take(WAY_STILL, k); }

 private:
  bool Take(TWay taken, const TSourceKind& k) {
    EXPECT_EQ(way, NO_WAY) << "one behaviour takes one way";
    way = taken;
    kind = &k;
    return true;
  }
};

// The way a kind's open (or picture) takes, and that it is handed its own row.
TWay WayOf(const TSourceKind* kind, bool open) {
  if (!kind) return NO_WAY;
  CRecordedWays ways;
  const bool taken = open ? kind->OpenFirstPicture(ways) : kind->DecodePicture(ways);
  EXPECT_EQ(taken, ways.way != NO_WAY);
  if (taken) {
    EXPECT_EQ(ways.kind, kind);
  }
  return ways.way;
}

// What opened a file of an extension (the document's switch on the code).
enum TLoader { REFUSED, DSHOW, MNG, YUV, DVD, BMP, GIF, JPEG, JPEG2000, PNG, TIFF };

TLoader LoaderOfKind(const TSourceKind* kind) {
  switch (WayOf(kind, true)) {
    case WAY_MEDIA_GRAPH: return DSHOW;
    case WAY_MNG: return MNG;
    case WAY_RAW_YUV: return YUV;
    case WAY_DVD: return DVD;
    case WAY_BITMAP: return BMP;
    case WAY_STILL: break;
    default: return REFUSED;
  }
  switch (kind->eStillCodec) {
    case STILL_CODEC_GIF: return GIF;
    case STILL_CODEC_JPEG: return JPEG;
    case STILL_CODEC_JPEG2000: return JPEG2000;
    case STILL_CODEC_PNG: return PNG;
    case STILL_CODEC_TIFF: return TIFF;
    default: return REFUSED;
  }
}

// Folder filters as letters: S streams, P pictures (stills), A audio.
std::string FiltersOf(const TSourceKind* kind) {
  std::string s;
  if (kind && kind->IsListedIn(SOURCE_FOLDER_STREAMS)) s += 'S';
  if (kind && kind->IsListedIn(SOURCE_FOLDER_STILLS)) s += 'P';
  if (kind && kind->IsListedIn(SOURCE_FOLDER_AUDIO)) s += 'A';
  return s;
}

struct TExtCase {
  const char* text;
  std::int32_t code;
  std::int32_t format;
  TLoader loader;      // the document's open
  bool sequence;       // IsSupportedFileExt: the folder reader takes it
  bool mediaGraph;     // IsMediaGraphFileExt (the address open asks it too)
  const char* folder;  // the folder filters that list it
};

// Every extension the program knows.
const TExtCase kExtCases[] = {
    {".oov", FEXT_OOV, FF_OOV, DSHOW, true, true, "S"},
    {".mpeg", FEXT_MPEG, FF_MPEG2, DSHOW, true, true, "S"},
    {".mpg", FEXT_MPG, FF_MPEG2, DSHOW, true, true, "S"},
    {".mp2", FEXT_MP2, FF_MPEG2, DSHOW, true, true, "S"},
    {".mp4", FEXT_MP4, FF_MPEG4, DSHOW, true, true, "S"},
    {".264", FEXT_264, FF_H264, REFUSED, false, false, ""},
    {".dv", FEXT_DV, FF_DV, DSHOW, true, true, "S"},
    {".avi", FEXT_AVI, FF_AVI, DSHOW, true, true, "S"},
    {".wmv", FEXT_WMV, FF_WMV, DSHOW, true, true, "S"},
    {".asf", FEXT_ASF, FF_ASF, DSHOW, true, true, "S"},
    {".flv", FEXT_FLV, FF_FLV, DSHOW, true, true, "S"},
    {".swf", FEXT_SWF, FF_SWF, DSHOW, true, true, "S"},
    {".mov", FEXT_MOV, FF_MOV, DSHOW, true, true, "S"},
    {".mng", FEXT_MNG, FF_MNG, MNG, true, false, "S"},
    {".yuv", FEXT_YUV, FF_YUV_RAW, YUV, true, false, "SP"},
    {".ifo", FEXT_IFO, FF_IFO, DVD, true, false, "S"},
    {".bup", FEXT_BUP, FF_BUP, DVD, true, false, "S"},
    {".vob", FEXT_VOB, FF_VOB, DVD, true, false, "S"},
    {".mp3", FEXT_MP3, FF_MP3, DSHOW, true, true, "A"},
    {".wma", FEXT_WMA, FF_WMA, DSHOW, true, true, "A"},
    {".wav", FEXT_WAV, FF_WAV, DSHOW, true, true, "A"},
    {".bmp", FEXT_BMP, FF_BMP, BMP, true, false, "P"},
    {".dib", FEXT_DIB, FF_BMP, REFUSED, false, false, ""},
    {".ico", FEXT_ICO, FF_ICO, REFUSED, false, false, ""},
    {".pgm", FEXT_PGM, FF_PGM, REFUSED, false, false, ""},
    {".gif", FEXT_GIF, FF_GIF, GIF, true, false, "P"},
    {".jpg", FEXT_JPG, FF_JPEG, JPEG, true, false, "P"},
    {".jpeg", FEXT_JPEG, FF_JPEG, JPEG, true, false, "P"},
    {".jfif", FEXT_JFIF, FF_JPEG, JPEG, true, false, "P"},
    {".jp2", FEXT_JP2, FF_JP2, JPEG2000, true, false, "P"},
    {".jpc", FEXT_JPC, FF_JPC, JPEG2000, true, false, "P"},
    {".j2c", FEXT_J2C, 0, REFUSED, false, false, ""},
    {".png", FEXT_PNG, FF_PNG, PNG, true, false, "P"},
    {".tif", FEXT_TIF, FF_TIFF, TIFF, true, false, "P"},
    {".tiff", FEXT_TIFF, FF_TIFF, TIFF, true, false, "P"},
    {".mkv", FEXT_MKV, FF_MPEG4, DSHOW, true, true, "S"},
    {".webm", FEXT_WEBM, FF_MPEG4, DSHOW, true, true, "S"},
    {".ts", FEXT_TS, FF_MPEG2, DSHOW, true, true, "S"},
    {".m2ts", FEXT_M2TS, FF_MPEG2, DSHOW, true, true, "S"},
};

// How one picture of a format was decoded.
enum TDecode { NONE, SESSION, MNG_READER, BMP_HOLDER, LIBRARY, RAW_YUV };

// The engine's decode of one request, by source format.
TDecode OldDecode(std::int32_t f) {
  if ((f >= 2 && f <= 6) || (f >= 8 && f <= 14) || (f >= 19 && f <= 21)) return SESSION;
  if (f == 15) return MNG_READER;
  if (f == 27) return BMP_HOLDER;
  if (f == 37 || f == 38 || f == 39 || (f >= 41 && f <= 44)) return LIBRARY;
  if (f >= 46 && f <= 94) return RAW_YUV;
  return NONE;
}

// The file dialog's preview decode, by format.
TDecode OldPreview(std::int32_t f) {
  if (f == 37 || f == 38 || f == 39 || (f >= 41 && f <= 44)) return LIBRARY;
  if ((f >= 3 && f <= 6) || (f >= 8 && f <= 14) || (f >= 19 && f <= 21)) return SESSION;
  if (f == 15) return MNG_READER;
  return NONE;
}

// The codec each still format was read with (the decode, the preview and
// the channel reader's frame loop agreed on these).
TStillCodec OldCodec(std::int32_t f) {
  switch (f) {
    case 27: return STILL_CODEC_BMP;
    case 37: return STILL_CODEC_GIF;
    case 38:
    case 39: return STILL_CODEC_JPEG;
    case 41:
    case 42: return STILL_CODEC_JPEG2000;
    case 43: return STILL_CODEC_PNG;
    case 44: return STILL_CODEC_TIFF;
    default: return STILL_CODEC_NONE;
  }
}

// The channel reader's path, by stream type.
TReadPath OldReadPath(std::int32_t t) {
  if (t == 15) return READ_PATH_MNG;
  const std::set<std::int32_t> graph = {2, 3, 5, 6, 8, 9, 10, 11, 12, 13, 14, 19, 20, 21};
  return graph.count(t) ? READ_PATH_MEDIA_GRAPH : READ_PATH_FRAME_LOOP;
}

// The table's answer for the decode of a format.
TDecode DecodeOfKind(const TSourceKind* kind) {
  switch (WayOf(kind, false)) {
    case WAY_MEDIA_GRAPH: return SESSION;
    case WAY_MNG: return MNG_READER;
    case WAY_RAW_YUV: return RAW_YUV;
    case WAY_BITMAP: return BMP_HOLDER;
    case WAY_STILL: return kind->eStillCodec != STILL_CODEC_NONE ? LIBRARY : NONE;
    default: return NONE;
  }
}

// The preview takes the table's decode but for the bitmaps and raw frames
// (it shows those itself) and the devices (it shows files only).
TDecode PreviewOfKind(const TSourceKind* kind) {
  const TDecode decode = DecodeOfKind(kind);
  if (decode == BMP_HOLDER || decode == RAW_YUV) return NONE;
  if (decode == SESSION && !kind->deviceCategories.empty()) return NONE;
  return decode;
}

}  // namespace

TEST(SourceKinds, EveryExtensionKeepsItsCodeFormatOpenAndFolderFilters) {
  std::set<std::int32_t> seen;
  for (const TExtCase& c : kExtCases) {
    SCOPED_TRACE(c.text);
    seen.insert(c.code);
    EXPECT_EQ(GetFileExtCode(c.text), c.code);
    std::string upper = c.text;
    for (char& ch : upper) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    EXPECT_EQ(GetFileExtCode(upper), c.code);
    EXPECT_EQ(FileExtCodeToFileFormat(c.code), c.format);
    const TSourceKind* kind = SourceKindOfExtension(c.code);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(LoaderOfKind(kind), c.loader);
    EXPECT_EQ(IsSupportedFileExt(c.code), c.sequence);
    EXPECT_EQ(IsMediaGraphFileExt(c.code), c.mediaGraph);
    EXPECT_EQ(FiltersOf(kind), c.folder);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(FEXT_LAST - FEXT_NONE));
  for (const char* unknown : {"", ".", ".jpgx", "jpg", ".tga", ".mka"}) {
    EXPECT_EQ(GetFileExtCode(unknown), FEXT_NONE) << unknown;
  }
  // The "Open File To" dialog's filter listed these, in this order.
  EXPECT_EQ(
      OpenedFilePatterns(),
      "*.oov *.mpeg *.mpg *.mp2 *.mp4 *.dv *.avi *.wmv *.asf *.flv *.swf *.mov *.mng *.yuv *.ifo *.bup *.vob "
      "*.mp3 *.wma *.wav *.bmp *.gif *.jpg *.jpeg *.jfif *.jp2 *.jpc *.png *.tif *.tiff *.mkv *.webm *.ts "
      "*.m2ts");
  for (std::int32_t code : {-1, 0, std::int32_t{FEXT_NONE}, FEXT_LAST + 1}) {
    EXPECT_EQ(SourceKindOfExtension(code), nullptr) << code;
    EXPECT_FALSE(IsSupportedFileExt(code)) << code;
    EXPECT_EQ(FileExtCodeToFileFormat(code), 0) << code;
  }
}

TEST(SourceKinds, EveryFormatIsDecodedPreviewedAndReadAsBefore) {
  for (std::int32_t f = -2; f <= FF_LAST + 3; ++f) {
    SCOPED_TRACE("format " + std::to_string(f));
    const TSourceKind* kind = SourceKindOfFormat(f);
    EXPECT_EQ(DecodeOfKind(kind), OldDecode(f));
    EXPECT_EQ(PreviewOfKind(kind), OldPreview(f));
    EXPECT_EQ(StillCodecOfFormat(f), OldCodec(f));
  }
  // The extension's format of a raw file names no layout: nothing reads it.
  EXPECT_EQ(SourceKindOfFormat(FF_YUV_RAW), nullptr);
}

TEST(SourceKinds, EveryStreamTypeTakesTheReaderPathItTookBefore) {
  for (std::int32_t t = -3; t <= 200; ++t) EXPECT_EQ(ReadPathOfStreamType(t), OldReadPath(t)) << t;
}

TEST(SourceKinds, TheSessionGraphFollowsTheDeviceCategoryAndEveryOtherRequestIsAFile) {
  struct {
    std::int32_t category;
    TSessionGraph graph;
  } const devices[] = {
      {SDC_NONE, SESSION_GRAPH_NONE},
      {SDC_AUDIO_INPUT, SESSION_GRAPH_CAPTURE},
      {SDC_VIDEO_INPUT, SESSION_GRAPH_CAPTURE},
      {SDC_DVCAM, SESSION_GRAPH_NONE},
      {SDC_WEBCAM, SESSION_GRAPH_NONE},
      {SDC_TV_TUNER, SESSION_GRAPH_NONE},
      {SDC_DVD, SESSION_GRAPH_DVD},
      {7, SESSION_GRAPH_NONE},
      {-1, SESSION_GRAPH_NONE},
  };
  for (const auto& d : devices) {
    EXPECT_EQ(SessionGraphOf(FF_SYSTEM_DEVICE, d.category), d.graph) << d.category;
    // A file is a file whatever category the request carries.
    EXPECT_EQ(SessionGraphOf(FF_AVI, d.category), SESSION_GRAPH_FILE) << d.category;
    EXPECT_EQ(SessionGraphOf(FF_PNG, d.category), SESSION_GRAPH_FILE) << d.category;
  }
  EXPECT_EQ(SourceKindOfDevice(SDC_DVD)->eKind, SOURCE_KIND_DVD);
  EXPECT_EQ(SourceKindOfDevice(SDC_VIDEO_INPUT)->eKind, SOURCE_KIND_CAPTURE_DEVICE);
  EXPECT_EQ(SourceKindOfDevice(SDC_WEBCAM), nullptr);
}

TEST(SourceKinds, KindsAreListedOnceByCodeWithNamesAndOneKindPerFormat) {
  std::set<std::string> names;
  std::int32_t code = SOURCE_KIND_VIDEO_FILE;
  for (const TSourceKind& kind : SourceKinds()) {
    EXPECT_EQ(kind.eKind, code++);
    ASSERT_NE(kind.pName, nullptr);
    EXPECT_TRUE(names.insert(kind.pName).second) << kind.pName;
    for (const TSourceExtension& ext : kind.extensions) EXPECT_EQ(SourceKindOfExtension(ext.code), &kind);
    // Only stills carry a codec, and a kind whose pictures come from its
    // codec is opened, and kept, as that codec's still.
    const TWay open = WayOf(&kind, true);
    EXPECT_EQ(kind.eStillCodec != STILL_CODEC_NONE, open == WAY_STILL || open == WAY_BITMAP) << kind.pName;
    EXPECT_EQ(open == WAY_STILL, kind.nStillStreamType != 0 && kind.nStillPixelFormat != 0) << kind.pName;
  }
  EXPECT_EQ(code, SOURCE_KIND_UNREAD_PICTURE + 1);
  // The audio files are told apart from the video files (the document shows
  // "Audio stream..." for them).
  for (std::int32_t f : {FF_MP3, FF_WMA, FF_WAV})
    EXPECT_EQ(SourceKindOfFormat(f)->eKind, SOURCE_KIND_AUDIO_FILE);
  EXPECT_EQ(SourceKindOfFormat(FF_AVI)->eKind, SOURCE_KIND_VIDEO_FILE);
}

TEST(SourceKinds, StillsAreKeptAsTheStreamTypeAndPixelFormatTheirLoadersKeptThemAs) {
  struct {
    std::int32_t ext;
    std::int32_t streamType;
    std::int32_t pixelFormat;
  } const stills[] = {
      {FEXT_JPG, ST_JPEG, PF_RGB24},
      {FEXT_JP2, ST_JPEG2000, PF_RGB32},
      {FEXT_JPC, ST_JPEG2000, PF_RGB32},
      {FEXT_PNG, ST_PNG, PF_RGB32},
      {FEXT_GIF, ST_GIF, PF_RGB32},
      {FEXT_TIF, ST_TIFF, PF_RGB32},
      {FEXT_BMP, 0, 0},  // the bitmap reader keeps its own
  };
  for (const auto& still : stills) {
    const TSourceKind* kind = SourceKindOfExtension(still.ext);
    ASSERT_NE(kind, nullptr) << still.ext;
    EXPECT_EQ(kind->nStillStreamType, still.streamType) << kind->pName;
    EXPECT_EQ(kind->nStillPixelFormat, still.pixelFormat) << kind->pName;
  }
}

TEST(SourceKinds, VolumesLayoutsAndSessionsAreToldByTheWayAKindOpens) {
  for (std::int32_t code = FEXT_NONE; code <= FEXT_LAST + 1; ++code) {
    const TSourceKind* kind = SourceKindOfExtension(code);
    const TWay open = WayOf(kind, true);
    EXPECT_EQ(IsVolumeFileExt(code), open == WAY_DVD) << code;
    if (kind) {
      EXPECT_EQ(OpensInUserLayout(*kind), open == WAY_RAW_YUV) << code;
    }
  }
  EXPECT_TRUE(IsVolumeFileExt(FEXT_VOB));
  EXPECT_FALSE(IsVolumeFileExt(FEXT_MPG));
  for (std::int32_t f = -1; f <= FF_LAST + 1; ++f) {
    const TWay open = WayOf(SourceKindOfFormat(f), true);
    EXPECT_EQ(IsSessionFormat(f), open == WAY_MEDIA_GRAPH || open == WAY_MNG) << f;
  }
  // Devices and MPEG-1 streams are no files the document opens by name.
  EXPECT_FALSE(IsSessionFormat(FF_SYSTEM_DEVICE));
  EXPECT_FALSE(IsSessionFormat(FF_MPEG1));
  EXPECT_TRUE(IsSessionFormat(FF_MNG));
  EXPECT_TRUE(IsSessionFormat(FF_WAV));
}

TEST(SourceKinds, OnlyAudioFilesSayWhatTheyAreInPlaceOfAPicture) {
  for (std::int32_t f = FF_FIRST; f <= FF_LAST; ++f) {
    const TSourceKind* kind = SourceKindOfFormat(f);
    if (!kind) continue;
    const bool audio = f == FF_MP3 || f == FF_WMA || f == FF_WAV;
    EXPECT_EQ(kind->pNoPictureText ? std::string(kind->pNoPictureText) : std::string(),
              audio ? "Audio stream..." : "")
        << f;
  }
}

TEST(SourceKinds, TheFormatsAChannelPlaysThroughAMediaGraphAreTheGraphsStreamTypes) {
  // The media graph plays video files, audio files and devices; MPEG-1,
  // H.264 streams, MNG, DVD files, stills and raw frames are played otherwise.
  const std::set<std::int32_t> graph = {2, 3, 5, 6, 8, 9, 10, 11, 12, 13, 14, 19, 20, 21};
  for (std::int32_t f = -1; f <= FF_LAST + 2; ++f)
    EXPECT_EQ(PlaysThroughMediaGraph(f), graph.count(f) == 1) << f;
}
