#include "io/dshow/recording/cut_asf.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "io/dshow/recording/cut_file.h"

namespace DVGraph {

namespace {

using namespace CutFile;
using TGuid = std::array<std::uint8_t, 16>;

// The objects' identifiers, as the file stores them.
constexpr TGuid kHeaderObject = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr TGuid kFileProperties = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                   0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr TGuid kStreamProperties = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                     0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr TGuid kVideoMedia = {0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11,
                               0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
constexpr TGuid kDataObject = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                               0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr TGuid kSimpleIndex = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11,
                                0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};

bool Is(const std::uint8_t* p, const TGuid& guid) { return std::memcmp(p, guid.data(), guid.size()) == 0; }

// The header is a few kilobytes, a packet a few (at most 64 KB as muxers
// write them); anything far larger is not one.
constexpr std::uint64_t kLargestHeader = 1u << 20;
constexpr std::uint32_t kLargestPacket = 1u << 20;
constexpr std::uint64_t kObjectHead = 24;  // identifier and size
constexpr std::uint64_t kFilePropertiesSize = 104;
constexpr std::uint64_t kStreamPropertiesSize = 78;
constexpr std::uint64_t kDataHead = 50;  // the data object's own fields
// Where the file properties' fields are.
constexpr std::uint64_t kFileSizeAt = 40, kPacketCountAt = 56, kPlayDurationAt = 64, kSendDurationAt = 72,
                        kPrerollAt = 80, kFlagsAt = 88, kMinPacketAt = 92, kMaxPacketAt = 96;
constexpr std::uint32_t kBroadcast = 0x01;  // sizes and durations not known
// Where the data object's fields are.
constexpr std::uint64_t kDataSizeAt = 16, kDataPacketsAt = 40;
constexpr std::uint64_t kHundredNsPerMs = 10000;

// A packet's fields: a reader of sized fields that fails past the end.
class CFields {
 public:
  CFields(const std::uint8_t* p, std::size_t nSize) : m_p(p), m_nEnd(nSize) {}
  bool Byte(std::uint32_t& value) { return Sized(1, value); }
  // A field of the length a two-bit type names: none, byte, word, double word.
  bool Typed(unsigned type, std::uint32_t& value) {
    static constexpr std::size_t kSizes[] = {0, 1, 2, 4};
    return Sized(kSizes[type & 3], value);
  }
  bool Sized(std::size_t nBytes, std::uint32_t& value) {
    if (nBytes > m_nEnd - m_nPos) return false;
    value = 0;
    for (std::size_t i = 0; i < nBytes; ++i) value |= static_cast<std::uint32_t>(m_p[m_nPos + i]) << (8 * i);
    m_nPos += nBytes;
    return true;
  }
  const std::uint8_t* Take(std::size_t nBytes) {
    if (nBytes > m_nEnd - m_nPos) return nullptr;
    const std::uint8_t* p = m_p + m_nPos;
    m_nPos += nBytes;
    return p;
  }
  std::size_t Pos() const { return m_nPos; }
  // The payload data ends before the padding.
  bool EndAt(std::size_t nEnd) {
    if (nEnd < m_nPos || nEnd > m_nEnd) return false;
    m_nEnd = nEnd;
    return true;
  }
  std::size_t Left() const { return m_nEnd - m_nPos; }

 private:
  const std::uint8_t* m_p;
  std::size_t m_nEnd;
  std::size_t m_nPos = 0;
};

// A media object (a picture, a piece of sound) as far as the packets hold it.
struct TObjectPart {
  std::uint32_t nSize = 0;
  std::uint32_t nHeld = 0;
};

// What the packets read so far hold.
struct TPacketWalk {
  std::map<std::uint64_t, TObjectPart> open;  // by stream and object number
  std::map<int, std::uint64_t> whole;         // whole objects by stream
  std::uint32_t nLastPts = 0;                 // of the latest whole object, ms
  std::uint32_t nPtsStep = 0;                 // between the counted stream's last two
  std::uint32_t nCountedPts = 0;
  bool bAnyPts = false;
  int nCounted = -1;  // the stream whose objects are the frames
};

void ObjectEnded(TPacketWalk& walk, int nStream, std::uint32_t nPts, bool bHasPts) {
  ++walk.whole[nStream];
  if (!bHasPts) return;
  if (nStream == walk.nCounted) {
    if (walk.whole[nStream] > 1 && nPts > walk.nCountedPts) walk.nPtsStep = nPts - walk.nCountedPts;
    walk.nCountedPts = nPts;
  }
  walk.nLastPts = walk.bAnyPts ? std::max(walk.nLastPts, nPts) : nPts;
  walk.bAnyPts = true;
}

// Reads one packet; true when it is one, with *pEnded set when an object
// ended in it and *pSendMs its send time.
bool ReadPacket(const std::uint8_t* p, std::size_t nSize, TPacketWalk& walk, bool* pEnded,
                std::uint32_t* pSendMs) {
  CFields f(p, nSize);
  std::uint32_t flags = 0;
  if (!f.Byte(flags)) return false;
  if (flags & 0x80) {
    // Error correction data of the length the flags give; nothing else is
    // written by a muxer.
    if ((flags & 0x60) != 0 || (flags & 0x10) != 0 || !f.Take(flags & 0x0F)) return false;
    if (!f.Byte(flags)) return false;
  }
  const std::uint32_t lengthTypes = flags;
  std::uint32_t properties = 0, nLength = 0, nSequence = 0, nPadding = 0, nSend = 0, nDuration = 0;
  if (!f.Byte(properties) || !f.Typed(lengthTypes >> 5, nLength) || !f.Typed(lengthTypes >> 1, nSequence) ||
      !f.Typed(lengthTypes >> 3, nPadding) || !f.Sized(4, nSend) || !f.Sized(2, nDuration))
    return false;
  if ((properties >> 6 & 3) != 1) return false;  // a stream number is a byte
  // A packet shorter than the file's size is padded to it.
  const std::size_t nUsed = (lengthTypes >> 5 & 3) != 0 ? nLength : nSize;
  if (nUsed > nSize || nPadding > nUsed || !f.EndAt(nUsed - nPadding)) return false;
  const bool bMultiple = (lengthTypes & 1) != 0;
  std::uint32_t nPayloads = 1, payloadLengthType = 0;
  if (bMultiple) {
    std::uint32_t payloadFlags = 0;
    if (!f.Byte(payloadFlags)) return false;
    nPayloads = payloadFlags & 0x3F;
    payloadLengthType = payloadFlags >> 6;
    if (nPayloads == 0 || payloadLengthType == 0) return false;
  }
  bool bEnded = false;
  for (std::uint32_t i = 0; i < nPayloads; ++i) {
    std::uint32_t stream = 0, nObject = 0, nOffset = 0, nReplicated = 0;
    if (!f.Byte(stream) || !f.Typed(properties >> 4, nObject) || !f.Typed(properties >> 2, nOffset) ||
        !f.Typed(properties, nReplicated))
      return false;
    const std::uint8_t* pReplicated = f.Take(nReplicated);
    if (!pReplicated) return false;
    std::uint32_t nData = 0;
    if (bMultiple) {
      if (!f.Typed(payloadLengthType, nData)) return false;
    } else {
      nData = static_cast<std::uint32_t>(f.Left());
    }
    const int nStream = static_cast<int>(stream & 0x7F);
    if (nReplicated == 1) {
      // Several small objects, each whole, behind a byte of its length; the
      // offset field is their presentation time.
      std::uint32_t nDelta = pReplicated[0];
      const std::uint8_t* pData = f.Take(nData);
      if (!pData) return false;
      std::uint32_t nPts = nOffset;
      for (std::size_t k = 0; k < nData;) {
        const std::size_t nPiece = pData[k];
        if (nPiece > nData - k - 1) return false;
        k += 1 + nPiece;
        ObjectEnded(walk, nStream, nPts, true);
        nPts += nDelta;
        bEnded = true;
      }
      continue;
    }
    if (!f.Take(nData)) return false;
    if (nReplicated < 8) continue;  // no object size: nothing to tell of it
    const std::uint32_t nObjectSize = Le32(pReplicated);
    const std::uint32_t nPts = Le32(pReplicated + 4);
    const std::uint64_t key = static_cast<std::uint64_t>(nStream) << 32 | nObject;
    TObjectPart& part = walk.open[key];
    if (nOffset == 0 || part.nSize != nObjectSize) part = TObjectPart{nObjectSize, 0};
    if (nOffset != part.nHeld) continue;  // a part missing before this one
    part.nHeld += nData;
    if (part.nHeld >= part.nSize) {
      walk.open.erase(key);
      ObjectEnded(walk, nStream, nPts, true);
      bEnded = true;
    }
  }
  *pEnded = bEnded;
  *pSendMs = nSend;
  return true;
}

}  // namespace

TCutAsfRepair RepairCutAsf(const std::string& path) {
  TCutAsfRepair result;
  const CRepairFile file(path);
  if (!file.IsOpen()) {
    result.error = file.Error();
    return result;
  }
  const int fd = file.Fd();
  const std::uint64_t nFileSize = file.Size();
  std::uint8_t head[30];
  if (!ReadAt(fd, 0, head, sizeof head) || !Is(head, kHeaderObject)) {
    result.error = "it holds no ASF header";
    return result;
  }
  const std::uint64_t nHeaderSize = Le64(head + 16);
  if (nHeaderSize < sizeof head || nHeaderSize > kLargestHeader || nHeaderSize + kDataHead > nFileSize) {
    result.error = "its header was not written whole";
    return result;
  }
  std::vector<std::uint8_t> header(nHeaderSize);
  if (!ReadAt(fd, 0, header.data(), header.size())) {
    result.error = SystemReason("its header cannot be read");
    return result;
  }
  // The file's properties and the streams.
  std::uint64_t nProperties = 0;
  int nFirstVideo = -1, nFirstStream = -1;
  for (std::uint64_t p = sizeof head; p + kObjectHead <= nHeaderSize;) {
    const std::uint64_t nSize = Le64(&header[p + 16]);
    if (nSize < kObjectHead || nSize > nHeaderSize - p) break;
    if (Is(&header[p], kFileProperties) && nSize >= kFilePropertiesSize) nProperties = p;
    if (Is(&header[p], kStreamProperties) && nSize >= kStreamPropertiesSize) {
      const int nStream = header[p + 72] & 0x7F;
      if (nFirstStream < 0) nFirstStream = nStream;
      if (nFirstVideo < 0 && Is(&header[p + 24], kVideoMedia)) nFirstVideo = nStream;
    }
    p += nSize;
  }
  if (nProperties == 0) {
    result.error = "its header has no file properties";
    return result;
  }
  const std::uint8_t* properties = &header[nProperties];
  const std::uint32_t nPacketSize = Le32(properties + kMaxPacketAt);
  if (nPacketSize == 0 || Le32(properties + kMinPacketAt) != nPacketSize) {
    result.error = "its packets are not all of one size";
    return result;
  }
  if (nPacketSize > kLargestPacket) {
    result.error = "its packets are larger than a muxer writes them";
    return result;
  }
  std::uint8_t data[kDataHead];
  if (!ReadAt(fd, nHeaderSize, data, sizeof data) || !Is(data, kDataObject)) {
    result.error = "its data was not begun";
    return result;
  }
  // A file its muxer finished has its sizes already (and an index after
  // its packets, which must stay).
  const bool bFinished = Le64(properties + kFileSizeAt) == nFileSize && Le64(data + kDataPacketsAt) > 0;
  const std::uint64_t nFirstPacket = nHeaderSize + kDataHead;
  std::uint64_t nPackets = (nFileSize - nFirstPacket) / nPacketSize;
  if (bFinished) nPackets = std::min(nPackets, Le64(data + kDataPacketsAt));

  // Every whole packet up to the first that is not one; kept up to the last
  // in which an object ends.
  TPacketWalk walk;
  walk.nCounted = nFirstVideo >= 0 ? nFirstVideo : nFirstStream;
  std::vector<std::uint8_t> packet(nPacketSize);
  std::uint64_t nKept = 0;
  std::uint32_t nKeptSend = 0;
  for (std::uint64_t i = 0; i < nPackets; ++i) {
    if (!ReadAt(fd, nFirstPacket + i * nPacketSize, packet.data(), packet.size())) break;
    if (Is(packet.data(), kSimpleIndex)) break;
    bool bEnded = false;
    std::uint32_t nSend = 0;
    if (!ReadPacket(packet.data(), packet.size(), walk, &bEnded, &nSend)) break;
    if (walk.nCounted < 0 && !walk.whole.empty()) walk.nCounted = walk.whole.begin()->first;
    if (!bEnded) continue;
    // The counted stream is known from the first object that ended on.
    nKept = i + 1;
    nKeptSend = nSend;
    const auto counted = walk.whole.find(walk.nCounted);
    result.nFrames = counted == walk.whole.end() ? 0 : counted->second;
  }
  result.nPackets = nKept;
  if (nKept == 0) {
    result.error = "it holds no whole frame";
    return result;
  }
  if (bFinished) {
    result.bRepaired = true;
    return result;
  }
  const std::uint64_t nEnd = nFirstPacket + nKept * nPacketSize;
  if (nEnd < nFileSize && ftruncate(fd, static_cast<off_t>(nEnd)) != 0) {
    // A file only gets shorter here.
    result.error = SystemReason("the cut packets cannot be taken off");
    return result;
  }
  // The durations count from the start of the stream, with its preroll;
  // the last object lasts as long as the step before it.
  const std::uint64_t nPreroll = Le64(properties + kPrerollAt);
  const std::uint64_t nPlayMs =
      walk.bAnyPts ? static_cast<std::uint64_t>(walk.nLastPts) + walk.nPtsStep : nKeptSend + nPreroll;
  const std::uint32_t nFlags = Le32(properties + kFlagsAt) & ~kBroadcast;
  const bool bWritten = WriteLe64(fd, nProperties + kFileSizeAt, nEnd) &&
                        WriteLe64(fd, nProperties + kPacketCountAt, nKept) &&
                        WriteLe64(fd, nProperties + kPlayDurationAt, nPlayMs * kHundredNsPerMs) &&
                        WriteLe64(fd, nProperties + kSendDurationAt, nKeptSend * kHundredNsPerMs) &&
                        WriteLe32(fd, nProperties + kFlagsAt, nFlags) &&
                        WriteLe64(fd, nHeaderSize + kDataSizeAt, kDataHead + nKept * nPacketSize) &&
                        WriteLe64(fd, nHeaderSize + kDataPacketsAt, nKept);
  if (!bWritten) {
    result.error = SystemReason("the header could not be written");
    return result;
  }
  result.bRepaired = true;
  return result;
}

}  // namespace DVGraph
