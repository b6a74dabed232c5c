#pragma once
// An AVI recording whose writing stopped part way (a full disk, a file-size
// limit): the muxer never got to finish it, so its header still gives the
// sizes it wrote at the start and its last chunk may be cut. Putting it
// right keeps every whole chunk, drops the cut one (the file only shrinks),
// writes the true sizes and counts into the header and adds the index when
// there is room for it (without it the file is still read whole). A file
// of several parts (a large one: its muxer starts a new part past about
// 1 GB) is left as it was written.
//
// Framework-free: the file is read and written with plain system calls.

#include <cstdint>
#include <string>

namespace DVGraph {

struct TCutAviRepair {
  bool bRepaired = false;     // the file is a complete AVI file now
  bool bIndexed = false;      // it has its index
  std::uint64_t nFrames = 0;  // whole chunks of the first stream (its frames)
  std::string error;          // why it could not be put right
};

// Puts the cut AVI file at the path right, as above. A file without one
// whole chunk is left as it is (nFrames 0). Only a regular file is opened,
// never through a link.
TCutAviRepair RepairCutAvi(const std::string& path);

}  // namespace DVGraph
