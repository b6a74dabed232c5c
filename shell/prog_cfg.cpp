/*
 * Maps the program configuration TProgCfg to a block of kProgCfgSize bytes and back. One field
 * list, driven by Code, runs with an encoder to write the block and with a decoder to read it, so
 * both directions share the same offsets. Decoding lays the given bytes over the current
 * configuration's own encoding and puts back any picture-in-picture record whose coordinates are
 * out of range. The map of field bytes is worked out once by encoding, and recorder equality is
 * judged on encoded bytes too.
 */
#include "shell/prog_cfg.h"

#include <cstring>

#include "platform/byte_order.h"
#include "platform/record_codec.h"

namespace shell {
namespace {

using platform::TRecordDecoder;
using platform::TRecordEncoder;

// The block's field list, run both ways by the record codec: `c` encodes
// (the records are const) or decodes. Offsets are the fields' own.
template <class TCodec, class TCfg>
void CodeDocManager(TCodec& c, std::size_t b, TCfg& d) {
  // Offsets 9 to 11 and 25 to 27 are not coded: encoding leaves them zero and decoding ignores
  // them.
  c.I32(b + 0, d.format);
  c.I32(b + 4, d.pixelFormat);
  c.U8(b + 8, d.singleImage);
  c.I32(b + 12, d.width);
  c.I32(b + 16, d.height);
  c.I32(b + 20, d.yuvFormat);
  c.U8(b + 24, d.yuvSingleImage);
  c.I32(b + 28, d.yuvWidth);
  c.I32(b + 32, d.yuvHeight);
  c.I32(b + 36, d.jpegQuality);
  c.Block(b + 40, d.png);
  c.Block(b + 68, d.gif);
  c.Block(b + 100, d.tiff);
}

template <class TCodec, class TCfg>
void CodeRecorder(TCodec& c, std::size_t b, TCfg& r) {
  // Bytes 2 to 7 and 73 to 75 lie between fields and stay zero in an encoded record; the doubles
  // start at 24 and the 64-bit counts at 48, on 8-byte boundaries of the record.
  c.U8(b + 0, r.enabled);
  c.U8(b + 1, r.singleFile);
  c.I32(b + 8, r.clipDigits);
  c.I32(b + 12, r.frameDigits);
  c.I32(b + 16, r.samplingMethod);
  c.F64(b + 24, r.timeBegin);
  c.F64(b + 32, r.timeEnd);
  c.F64(b + 40, r.timeStep);
  c.I64(b + 48, r.sampleBegin);
  c.I64(b + 56, r.sampleEnd);
  c.I64(b + 64, r.sampleStep);
  c.U8(b + 72, r.addSuffix);
  c.I32(b + 76, r.format);
  c.I32(b + 80, r.jpegQuality);
  c.Block(b + 84, r.jpeg2000);
  c.Block(b + 120, r.png);
  c.Block(b + 148, r.gif);
  c.Block(b + 180, r.tiff);
  c.Block(b + 216, r.avi);
  c.Block(b + 232, r.windowsMedia);
  c.U8(b + 280, r.pipEnabled);
  c.U8(b + 281, r.primaryAsShown);
}

template <class TCodec, class TCfg>
void CodeCapture(TCodec& c, std::size_t b, TCfg& k) {
  c.U8(b + 0, k.copyToClipboard);
  c.U8(b + 1, k.saveToFile);
  c.I32(b + 4, k.nextClipIndex);
  c.I32(b + 8, k.clipDigits);
  c.I32(b + 12, k.frameDigits);
  c.U8(b + 16, k.addSuffix);
  c.I32(b + 20, k.format);
  c.U8(b + 24, k.documentFlag);
}

template <class TCodec, class TCfg>
void CodeImageSave(TCodec& c, std::size_t b, TCfg& s) {
  c.I32(b + 0, s.documentValue);
  c.I32(b + 4, s.yuvFormat);
  c.U8(b + 8, s.yuvSingleImage);
  c.I32(b + 12, s.yuvWidth);
  c.I32(b + 16, s.yuvHeight);
  c.I32(b + 20, s.jpegQuality);
  c.Block(b + 24, s.jpeg2000);
  c.Block(b + 60, s.png);
  c.Block(b + 88, s.gif);
  c.Block(b + 120, s.tiff);
}

template <class TCodec, class TCfg>
void Code(TCodec& c, TCfg& p) {
  using namespace progcfg;
  c.U8(kSavedMarker, p.savedMarker);
  c.U32(kOptionFlags, p.optionFlags);
  c.U32(kOptionResetMask, p.optionResetMask);
  CodeDocManager(c, kDocManager, p.docManager);
  // Repeated records sit at a fixed stride, so channel 2's sorting value lands at kChannelFiles +
  // 8 * 2 + 4 = kChannelFiles + 20, and recorder 3 starts at kRecorder + 3 * kRecorderSize.
  for (std::size_t i = 0; i < 4; ++i) {
    c.I32(kChannelFiles + 8 * i, p.channelFiles[i].filesOfType);
    c.I32(kChannelFiles + 8 * i + 4, p.channelFiles[i].sorting);
  }
  c.U8(kRecordingOn, p.recordingOn);
  for (std::size_t i = 0; i < 4; ++i) CodeRecorder(c, kRecorder + kRecorderSize * i, p.recorder[i]);
  for (std::size_t i = 0; i < 4; ++i) CodeCapture(c, kCapture + kCaptureSize * i, p.capture[i]);
  for (std::size_t i = 0; i < 4; ++i) c.Block(kVideoPane + 28 * i, p.videoPane[i]);
  for (std::size_t i = 0; i < 4; ++i) c.Block(kPictureInPicture + 56 * i, p.pictureInPicture[i]);
  CodeImageSave(c, kImageSave, p.imageSave);
  for (std::size_t i = 0; i < kMdiTabSettingCount; ++i) c.I32(kMdiTabs + 4 * i, p.mdiTabs[i]);
  c.U8(kResetChildWindows, p.resetChildWindows);
  c.U8(kMdiTabsChanged, p.mdiTabsChanged);
  c.I32(kLookId, p.lookId);
  c.U8(kLookChanged, p.lookChanged);
  c.I32(kToolbarImageStyle, p.toolbarImageStyle);
  for (std::size_t i = 0; i < kStartPlayingSwitchCount; ++i) c.U8(kStartPlaying + i, p.startPlaying[i]);
}

// The field map: which bytes a block's encoding writes.
std::vector<bool> BuildFieldMap() {
  // Encode a block whose every field byte is non-zero by setting all fields
  // to all-ones: reserved bytes stay zero.
  TProgCfg ones;
  // The map depends on every field re-encoding to non-zero bytes once it has been decoded from
  // 0xFF bytes.
  std::vector<std::uint8_t> bytes(kProgCfgSize, 0xFF);
  DecodeProgCfg(bytes.data(), bytes.size(), ones);
  const std::vector<std::uint8_t> enc = EncodeProgCfg(ones);
  std::vector<bool> map(kProgCfgSize);
  for (std::size_t i = 0; i < kProgCfgSize; ++i) map[i] = enc[i] != 0;
  return map;
}

}  // namespace

// Each side becomes recorder[0] of an otherwise default configuration and the two full blocks are
// compared, so only coded fields count, and each field compares by its stored bytes rather than by
// its C++ value.
bool TRecorderCfg::operator==(const TRecorderCfg& o) const {
  return EncodeProgCfg([&] {
           TProgCfg a;
           a.recorder[0] = *this;
           return a;
         }()) == EncodeProgCfg([&] {
           TProgCfg b;
           b.recorder[0] = o;
           return b;
         }());
}

// The buffer starts all zero, so bytes that no field covers are zero in every encoding.
std::vector<std::uint8_t> EncodeProgCfg(const TProgCfg& cfg) {
  std::vector<std::uint8_t> out(kProgCfgSize, 0);
  TRecordEncoder c(out.data(), out.size());
  Code(c, cfg);
  return out;
}

bool PipRecordInRange(const TBlock<56>& record) {
  // The inset's place and size (16..31) and its source rectangle (36..51).
  for (std::size_t at : {16u, 20u, 24u, 28u, 36u, 40u, 44u, 48u}) {
    const auto v = static_cast<std::int32_t>(platform::LoadLE32(record.data() + at));
    if (v < -kPipCoordinateLimit || v > kPipCoordinateLimit) return false;
  }
  return true;
}

bool DecodeProgCfg(const std::uint8_t* data, std::size_t size, TProgCfg& cfg) {
  // A block longer than kProgCfgSize, or a null pointer with a non-zero size, is refused and cfg
  // stays as it was; size 0 just decodes cfg's own encoding again.
  if (size > kProgCfgSize || (!data && size)) return false;
  // A shorter block fills the beginning byte by byte: the bytes it does not
  // reach keep what `cfg` held, even inside a field it covers only in part.
  std::vector<std::uint8_t> bytes = EncodeProgCfg(cfg);
  if (size) std::memcpy(bytes.data(), data, size);
  // Decoding into a copy keeps the earlier records in cfg for the range check below, and cfg
  // changes in one assignment.
  TProgCfg read = cfg;
  TRecordDecoder c(bytes.data(), bytes.size());
  Code(c, read);
  // Records whose numbers no pane could hold keep what `cfg` held.
  for (std::size_t i = 0; i < read.pictureInPicture.size(); ++i)
    if (!PipRecordInRange(read.pictureInPicture[i])) read.pictureInPicture[i] = cfg.pictureInPicture[i];
  cfg = read;
  return true;
}

bool IsProgCfgFieldByte(std::size_t offset) {
  // The map is built on the first call and kept; offsets at or past its size are not field bytes.
  static const std::vector<bool> map = BuildFieldMap();
  return offset < map.size() && map[offset];
}

}  // namespace shell
