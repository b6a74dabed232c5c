#pragma once
// The kinds of source a channel opens, in one table: for each kind its name,
// the file-name extensions that name it (with the extension codes and the
// format each extension stands for), the formats its requests and channel
// records carry, the device categories it is opened under, how the document
// opens its first picture, how one picture of it is decoded (the engine's
// decode and the file dialog's preview), which way the channel reader plays
// it, its still codec, the media-graph session that runs it, the folder
// filters that list it and whether it starts playing once opened.
//
// Every place that asks "what kind of source is this?" (the document's open
// and decode, the file dialog's preview, the channel reader's path and
// frame loop, the folder navigation and the media-graph session) reads
// these rows instead of keeping a list of its own. A new kind is one more
// row.
//
// The table is constant; every function is stateless and may be called
// from any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "media/file_types.h"

namespace ZarnTypes {

// A run of format codes first..last.
struct TFormatRange {
  std::int32_t first = 0;
  std::int32_t last = -1;
};

struct TSourceKind;
struct TStreamFormat;  // media/media_source.h

// The parameter block a kind's channels keep in their stream format record
// (TStreamFormat::params): the stream types it is kept for, how many of
// its bytes are kept, and the text the channel's information shows of it.
struct TSourceParamBlock {
  std::span<const TFormatRange> streamTypes;
  std::size_t (*size)(std::int32_t streamType, std::int32_t subKind) = nullptr;
  std::string (*text)(std::int32_t streamType, const TStreamFormat& format) = nullptr;
};

// The ways a picture of a source is got. Each part that gets pictures (the
// document's open of a file's first picture, the engine's decode of one
// request, the file dialog's preview, the channel reader's frame loop)
// implements the ways it serves; a way it does not serve fails. A kind's
// row says which way each of its behaviours takes, so no part asks which
// kind it holds.
class ISourceWays {
 public:
  virtual ~ISourceWays() = default;
  // A media-graph session (files, addresses and devices).
  virtual bool MediaGraph(const TSourceKind& kind);
  // An MNG reader.
  virtual bool Mng(const TSourceKind& kind);
  // Raw YUV frames, in the layout the user gives.
  virtual bool RawYuv(const TSourceKind& kind);
  // The DVD volume the file belongs to.
  virtual bool DvdVolume(const TSourceKind& kind);
  // The program's own bitmap reader.
  virtual bool Bitmap(const TSourceKind& kind);
  // The kind's still codec (TSourceKind::eStillCodec).
  virtual bool Still(const TSourceKind& kind);
};

// Ways served by the functions set, each handed the kind (an unset one
// fails): for a part that serves a few ways from where it stands.
struct TSourceWayCalls final : public ISourceWays {
  using TCall = std::function<bool(const TSourceKind& kind)>;
  TCall mediaGraph, mng, rawYuv, dvdVolume, bitmap, still;

  bool MediaGraph(const TSourceKind& kind) override { return mediaGraph && mediaGraph(kind); }
  bool Mng(const TSourceKind& kind) override { return mng && mng(kind); }
  bool RawYuv(const TSourceKind& kind) override { return rawYuv && rawYuv(kind); }
  bool DvdVolume(const TSourceKind& kind) override { return dvdVolume && dvdVolume(kind); }
  bool Bitmap(const TSourceKind& kind) override { return bitmap && bitmap(kind); }
  bool Still(const TSourceKind& kind) override { return still && still(kind); }
};

// One behaviour of a kind: the way it takes, for `ways`.
using TSourceWay = bool (*)(ISourceWays& ways, const TSourceKind& kind);

// How the channel reader plays a stream type.
enum TReadPath : std::int32_t {
  READ_PATH_FRAME_LOOP = 1,   // stills, sequences, raw YUV (and every unknown type)
  READ_PATH_MEDIA_GRAPH = 2,  // files and devices played by a media-graph session
  READ_PATH_MNG = 3,          // MNG/JNG animations
};

// The codec that reads a still format.
enum TStillCodec : std::int32_t {
  STILL_CODEC_NONE = 0,
  STILL_CODEC_BMP = 1,  // the program's own bitmap reader
  STILL_CODEC_GIF = 2,
  STILL_CODEC_JPEG = 3,
  STILL_CODEC_JPEG2000 = 4,
  STILL_CODEC_PNG = 5,
  STILL_CODEC_TIFF = 6,
};

// The graph a media-graph session builds for a request.
enum TSessionGraph : std::int32_t {
  SESSION_GRAPH_NONE = 0,     // a device of a category no graph serves: the session fails
  SESSION_GRAPH_FILE = 1,     // a file (or an address) decoded by the file graph
  SESSION_GRAPH_DVD = 2,      // a DVD volume
  SESSION_GRAPH_CAPTURE = 3,  // an audio or video capture device
};

// The folder filters ("Files of type") that list a kind's files.
inline constexpr std::int32_t SOURCE_FOLDER_STREAMS = 1;  // stream and video files
inline constexpr std::int32_t SOURCE_FOLDER_STILLS = 2;   // raw YUV and still images
inline constexpr std::int32_t SOURCE_FOLDER_AUDIO = 4;    // audio files

enum TSourceKindCode : std::int32_t {
  SOURCE_KIND_VIDEO_FILE = 1,
  SOURCE_KIND_AUDIO_FILE = 2,
  SOURCE_KIND_MPEG1_STREAM = 3,
  SOURCE_KIND_H264_STREAM = 4,
  SOURCE_KIND_MNG = 5,
  SOURCE_KIND_RAW_YUV = 6,
  SOURCE_KIND_DVD = 7,
  SOURCE_KIND_CAPTURE_DEVICE = 8,
  SOURCE_KIND_BMP = 9,
  SOURCE_KIND_GIF = 10,
  SOURCE_KIND_JPEG = 11,
  SOURCE_KIND_JPEG2000 = 12,
  SOURCE_KIND_PNG = 13,
  SOURCE_KIND_TIFF = 14,
  SOURCE_KIND_UNREAD_PICTURE = 15,
};

// One extension of a kind: its code, its text (with the dot, lower case) and
// the format it stands for (0 for none).
struct TSourceExtension {
  std::int32_t code = 0;  // TFileExtCode
  const char* text = nullptr;
  std::int32_t format = 0;  // TFileFormat
};

// One entry a kind gives the file dialogs' list of types: its code
// (TFileFilter), its label, its name patterns and the format a file saved
// under it takes (0 for none).
struct TFilterEntry {
  std::int32_t filter = 0;
  const char* label = nullptr;
  const char* pattern = nullptr;
  std::int32_t format = 0;
};

// A kind's part of a group entry of that list ("All video files", ...): its
// patterns and their place among the other kinds' parts.
struct TFilterGroupPart {
  std::int32_t filter = 0;  // the group's TFileFilter
  std::int32_t place = 0;
  const char* pattern = nullptr;
};

struct TSourceKind {
  TSourceKindCode eKind;
  const char* pName;
  std::span<const TSourceExtension> extensions;
  std::span<const TFormatRange> formats;           // TFileFormat; stream types follow the formats
  std::span<const std::int32_t> deviceCategories;  // TSysDevCtgr, for the kinds opened as devices
  // Opens the first picture of a file of the kind (the document's open);
  // null: the extension is known, but such files are not opened (devices
  // are chosen among the devices, never by a file's name).
  TSourceWay open;
  // Decodes one picture of a request in one of the kind's formats (the
  // engine's decode, the preview, the frame loop); null: the request fails.
  TSourceWay picture;
  TReadPath eReadPath;
  TStillCodec eStillCodec;
  TSessionGraph eSessionGraph;
  std::int32_t nFolderFilters;  // SOURCE_FOLDER_* bits
  bool bPlaysOnOpen;            // a stream that starts playing once opened, when the user's switch says so
  std::span<const TFilterEntry> filters;           // its entries of the file dialogs' list of types
  std::span<const TFilterGroupPart> filterGroups;  // its parts of the group entries
  // The parameter block its channels keep (no stream types: none).
  TSourceParamBlock params;
  // What a channel of the kind shows in place of a picture its source does
  // not give (null: the common "No video data is available").
  const char* pNoPictureText;
  // What a still opened through its codec is kept as: the channel's stream
  // type and the frame pixel format (0 for the kinds opened otherwise).
  std::int32_t nStillStreamType;
  std::int32_t nStillPixelFormat;

  bool HasFormat(std::int32_t format) const;
  // Runs the kind's open or picture with `ways`; false when it has none.
  bool OpenFirstPicture(ISourceWays& ways) const { return open != nullptr && open(ways, *this); }
  bool DecodePicture(ISourceWays& ways) const { return picture != nullptr && picture(ways, *this); }
  bool IsListedIn(std::int32_t folderFilter) const { return (nFolderFilters & folderFilter) != 0; }
};

// Every kind, in the order of TSourceKindCode.
std::span<const TSourceKind> SourceKinds();
// The row of a kind.
const TSourceKind& SourceKind(TSourceKindCode code);

// The kind an extension code names; null for FEXT_NONE and unknown codes.
const TSourceKind* SourceKindOfExtension(std::int32_t extCode);
// The kind whose requests carry a format; null for a format of no kind
// (FF_YUV_RAW among them: a raw file without a layout is no picture yet).
const TSourceKind* SourceKindOfFormat(std::int32_t format);
// The kind of a channel's stream type (by the format it stands for).
const TSourceKind* SourceKindOfStreamType(std::int32_t streamType);
// The kind opened as a device of a category; null for other categories.
const TSourceKind* SourceKindOfDevice(std::int32_t deviceCategory);

// Whether files of an extension name the volume they belong to (a DVD's
// .ifo, .bup and .vob): they are opened as that volume, from this computer.
bool IsVolumeFileExt(std::int32_t extCode);
// Whether the first picture of a kind's file is opened in a frame layout
// the user gives (raw YUV): the document checks the layout against the
// file first and remembers it for the next file.
bool OpensInUserLayout(const TSourceKind& kind);
// Whether a format's files are read by a session of their own (a media
// graph or an MNG reader) rather than decoded from the file at once.
bool IsSessionFormat(std::int32_t format);

// Whether a format's files hold one picture each, read from the file by a
// still codec (the bitmaps among them).
bool IsStillFormat(std::int32_t format);
// Whether a format's pictures are read by the program's own bitmap reader.
bool ReadsAsBitmap(std::int32_t format);

// The codec that decodes a still format; STILL_CODEC_NONE for any format
// that is no still of this program's (the unnamed bitmap depths, ICO, PGM,
// FF_JPEG2000, everything else).
TStillCodec StillCodecOfFormat(std::int32_t format);

// Whether a channel's stream type starts playing once it is opened (when
// the user's start-playing switch of its kind is on): video, MNG, DVD-file
// and audio streams; never stills, raw YUV or devices.
bool PlaysOnOpen(std::int32_t streamType);

// The bytes of the parameter block kept for a stream type (and the record's
// sub-kind): 0 for a type no kind keeps one for.
std::size_t StreamParamsSize(std::int32_t streamType, std::int32_t subKind);
// The text of a format record's parameter block, by its stream type: empty
// for a type no kind describes.
std::string StreamParamsText(const TStreamFormat& format);

// Whether a channel plays a format's sources through a media-graph session.
bool PlaysThroughMediaGraph(std::int32_t format);

// The path the channel reader takes for a stream type (the frame loop for a
// type of no kind).
TReadPath ReadPathOfStreamType(std::int32_t streamType);

// The graph a media-graph session builds for a request of `format`: a
// device by its category, anything else as a file.
TSessionGraph SessionGraphOf(std::int32_t format, std::int32_t deviceCategory);

// The name patterns of the extensions of every kind the document opens, in
// the order of their codes ("*.oov *.mpeg ... *.tiff"), for a file dialog.
std::string OpenedFilePatterns();

}  // namespace ZarnTypes
