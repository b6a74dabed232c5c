#pragma once
// An ASF (Windows Media) recording whose writing stopped part way (a full
// disk, a file-size limit): its muxer writes the header first with no sizes
// in it (no packet count, no duration) and fills them in only when it
// finishes, so a cut file gives players neither its length nor a way to
// seek, and its last packet may be cut. Putting it right keeps the whole
// packets up to the last one that ends a media object (a picture, a piece
// of sound), drops what follows (the file only shrinks) and writes the
// true sizes, packet count and durations into the header. The file stays
// without an index: players read it whole without one.
//
// Framework-free: the file is read and written with plain system calls.

#include <cstdint>
#include <string>

namespace DVGraph {

struct TCutAsfRepair {
  bool bRepaired = false;      // the header tells what the file holds now
  std::uint64_t nPackets = 0;  // the data packets kept
  std::uint64_t nFrames = 0;   // whole objects of the first video stream (of the first stream without one)
  std::string error;           // why it could not be put right
};

// Puts the cut ASF file at the path right, as above. A file without one
// whole object is left as it is (nFrames 0). Only a regular file is opened,
// never through a link.
TCutAsfRepair RepairCutAsf(const std::string& path);

}  // namespace DVGraph
