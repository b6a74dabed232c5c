#include "io/dshow/recording/capture_record_avi.h"

#include <unistd.h>

#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "io/dshow/recording/cut_file.h"

namespace DVGraph {

namespace {

using namespace CutFile;

constexpr std::uint32_t kHasIndex = 0x10;      // AVIF_HASINDEX
constexpr std::uint32_t kMustUseIndex = 0x20;  // AVIF_MUSTUSEINDEX
constexpr std::uint32_t kKeyFrame = 0x10;      // AVIIF_KEYFRAME
// The header list is a few kilobytes; anything far larger is not one.
constexpr std::uint32_t kLargestHeader = 1u << 20;

using TFourCc = std::array<char, 4>;

bool Is(const TFourCc& id, const char* text) { return std::memcmp(id.data(), text, 4) == 0; }

struct TChunkHead {
  TFourCc id{};
  std::uint32_t nSize = 0;
};

bool ReadChunkHead(int fd, std::uint64_t offset, TChunkHead& head) {
  std::uint8_t bytes[8];
  if (!ReadAt(fd, offset, bytes, sizeof bytes)) return false;
  std::memcpy(head.id.data(), bytes, 4);
  head.nSize = Le32(bytes + 4);
  return true;
}

// A chunk id as the muxer writes them: four printable characters.
bool Printable(const TFourCc& id) {
  for (char c : id)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

// The stream a data chunk ("00db", "01wb", ...) belongs to, or -1.
int StreamOf(const TFourCc& id) {
  if (id[0] < '0' || id[0] > '9' || id[1] < '0' || id[1] > '9') return -1;
  return (id[0] - '0') * 10 + (id[1] - '0');
}

struct TEntry {
  TFourCc id{};
  std::uint64_t nOffset = 0;  // of the chunk's head in the file
  std::uint32_t nSize = 0;
};

}  // namespace

TCutAviRepair RepairCutAvi(const std::string& path) {
  TCutAviRepair result;
  const CRepairFile file(path);
  if (!file.IsOpen()) {
    result.error = file.Error();
    return result;
  }
  const int fd = file.Fd();
  const std::uint64_t nFileSize = file.Size();
  std::uint8_t riff[12];
  if (!ReadAt(fd, 0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "AVI ", 4) != 0) {
    result.error = "it holds no AVI header";
    return result;
  }

  // The header list and the start of the data list.
  std::uint64_t nPos = 12;
  std::vector<std::uint8_t> header;  // the header list's contents
  std::uint64_t nHeaderData = 0;     // where they are in the file
  std::uint64_t nMovi = 0;           // the data list's head
  while (nPos + 12 <= nFileSize) {
    TChunkHead head;
    TFourCc type{};
    if (!ReadChunkHead(fd, nPos, head) || !ReadAt(fd, nPos + 8, type.data(), 4)) break;
    if (Is(head.id, "LIST") && Is(type, "movi")) {
      nMovi = nPos;
      break;
    }
    if (Is(head.id, "LIST") && Is(type, "hdrl")) {
      if (head.nSize < 4 || head.nSize > kLargestHeader || nPos + 8 + head.nSize > nFileSize) break;
      header.resize(head.nSize - 4);
      nHeaderData = nPos + 12;
      if (!ReadAt(fd, nHeaderData, header.data(), header.size())) break;
    }
    nPos += 8 + static_cast<std::uint64_t>(head.nSize) + (head.nSize & 1);
  }
  if (header.empty() || nMovi == 0) {
    result.error = "its header was not written whole";
    return result;
  }

  // Every whole chunk of the data list; the first one cut (or not a chunk
  // at all) ends it.
  std::vector<TEntry> entries;
  std::map<int, std::uint64_t> chunks, bytes;  // by stream
  std::uint64_t nEnd = nMovi + 12;
  while (nEnd + 8 <= nFileSize) {
    TChunkHead head;
    if (!ReadChunkHead(fd, nEnd, head) || !Printable(head.id)) break;
    // The muxer's own index: the list was complete and ends here.
    if (Is(head.id, "idx1")) break;
    // The next part of a large file: its parts' own indexes tell where its
    // frames are, and a repair of the first part alone would cut the later
    // ones off. Such a file is left as it was written.
    if (Is(head.id, "RIFF")) {
      result.nFrames = chunks.count(0) ? chunks[0] : 0;  // at least these: the file is kept
      result.error = "it is made of several parts";
      return result;
    }
    const std::uint64_t nNext = nEnd + 8 + head.nSize + (head.nSize & 1);
    if (nNext > nFileSize) break;
    if (const int nStream = StreamOf(head.id); nStream >= 0 && head.id[2] != 'i') {
      entries.push_back({head.id, nEnd, head.nSize});
      ++chunks[nStream];
      bytes[nStream] += head.nSize;
    }
    nEnd = nNext;
  }
  result.nFrames = chunks.count(0) ? chunks[0] : 0;
  if (result.nFrames == 0) {
    result.error = "it holds no whole frame";
    return result;
  }
  if (nEnd > std::numeric_limits<std::uint32_t>::max()) {
    result.error = "it is too large for its header";
    return result;
  }
  if (nEnd < nFileSize) {
    // A file only gets shorter here.
    if (ftruncate(fd, static_cast<off_t>(nEnd)) != 0) {
      result.error = SystemReason("the cut frame cannot be taken off");
      return result;
    }
  }

  // The header's counts: the main header's frames (those of the first
  // video stream), each stream's length, and the extended header's frames.
  std::uint64_t nTotalFrames = 0;
  std::uint64_t nAviHeader = 0;  // offset of the main header's data in the file
  std::vector<std::pair<std::uint64_t, std::uint32_t>> writes;  // offset, value
  std::vector<std::uint64_t> totals;                            // the extended header's frame counts
  {
    int nStream = 0;
    bool bVideoSeen = false;
    // Walks a list's chunks in header[from, to).
    const auto walk = [&](auto&& self, std::size_t from, std::size_t to) -> void {
      std::size_t p = from;
      while (p + 8 <= to) {
        TFourCc id{};
        std::memcpy(id.data(), &header[p], 4);
        const std::uint32_t nSize = Le32(&header[p + 4]);
        const std::size_t nData = p + 8;
        if (nSize > to - nData) return;
        if (Is(id, "LIST") && nSize >= 4) {
          self(self, nData + 4, nData + nSize);
        } else if (Is(id, "avih") && nSize >= 24) {
          nAviHeader = nHeaderData + nData;
        } else if (Is(id, "strh") && nSize >= 48) {
          const std::uint8_t* strh = &header[nData];
          const bool bVideo = std::memcmp(strh, "vids", 4) == 0;
          const std::uint32_t nSampleSize = Le32(strh + 44);
          std::uint64_t nLength = chunks.count(nStream) ? chunks[nStream] : 0;
          if (!bVideo && nSampleSize > 0) nLength = (bytes.count(nStream) ? bytes[nStream] : 0) / nSampleSize;
          if (bVideo && !bVideoSeen) {
            bVideoSeen = true;
            nTotalFrames = nLength;
          }
          writes.push_back({nHeaderData + nData + 32, static_cast<std::uint32_t>(nLength)});
          ++nStream;
        } else if (Is(id, "dmlh") && nSize >= 4) {
          totals.push_back(nHeaderData + nData);
        }
        p = nData + nSize + (nSize & 1);
      }
    };
    walk(walk, 0, header.size());
  }
  if (nAviHeader == 0) {
    result.error = "its main header is missing";
    return result;
  }
  // The index, when there is room for it: every data chunk a key frame
  // (raw and DV pictures and PCM sound all are), offsets from the data
  // list's type.
  std::vector<std::uint8_t> index(8 + 16 * entries.size());
  std::memcpy(index.data(), "idx1", 4);
  PutLe32(&index[4], static_cast<std::uint32_t>(16 * entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::uint8_t* e = &index[8 + 16 * i];
    std::memcpy(e, entries[i].id.data(), 4);
    PutLe32(e + 4, kKeyFrame);
    PutLe32(e + 8, static_cast<std::uint32_t>(entries[i].nOffset - (nMovi + 8)));
    PutLe32(e + 12, entries[i].nSize);
  }
  std::uint64_t nFinal = nEnd;
  if (nEnd + index.size() <= std::numeric_limits<std::uint32_t>::max() &&
      WriteAt(fd, nEnd, index.data(), index.size())) {
    result.bIndexed = true;
    nFinal = nEnd + index.size();
  } else if (ftruncate(fd, static_cast<off_t>(nEnd)) != 0) {
    // The part of the index that fitted cannot be taken off again.
    result.error = SystemReason("the index could not be written");
    return result;
  }

  std::uint8_t avih[16];
  if (!ReadAt(fd, nAviHeader, avih, sizeof avih)) {
    result.error = SystemReason("the main header cannot be read");
    return result;
  }
  std::uint32_t nFlags = Le32(avih + 12) & ~(kHasIndex | kMustUseIndex);
  if (result.bIndexed) nFlags |= kHasIndex;
  bool bWritten = WriteLe32(fd, 4, static_cast<std::uint32_t>(nFinal - 8)) &&
                  WriteLe32(fd, nMovi + 4, static_cast<std::uint32_t>(nEnd - nMovi - 8)) &&
                  WriteLe32(fd, nAviHeader + 12, nFlags) &&
                  WriteLe32(fd, nAviHeader + 16, static_cast<std::uint32_t>(nTotalFrames));
  for (const auto& [offset, value] : writes) bWritten = bWritten && WriteLe32(fd, offset, value);
  for (const std::uint64_t offset : totals)
    bWritten = bWritten && WriteLe32(fd, offset, static_cast<std::uint32_t>(nTotalFrames));
  if (!bWritten) {
    result.error = SystemReason("the header could not be written");
    return result;
  }
  result.bRepaired = true;
  return result;
}

}  // namespace DVGraph
