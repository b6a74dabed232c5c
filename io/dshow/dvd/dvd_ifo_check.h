#pragma once
// Whether a DVD-Video volume's information files can be handed to the DVD
// element. libdvdread trusts much of what the tables say (counts, numbers
// of title sets, chains, programs and cells, sectors), and tables whose
// headers are intact but whose contents are wrong can make it, or the
// navigator built on it, read past its buffers or free a block twice: the
// whole process would end. So the tables are first read in a child process
// the way the DVD element reads them (the volume's table and every title
// set, with their menus) and checked against each other; a child that dies
// or does not finish, or a table that fails a check, refuses the volume
// with the reason. Only a volume that passed is played.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace DShowMgr {

enum TDvdVolumeCheck {
  // The tables are whole and agree with each other.
  DVD_VOLUME_GOOD,
  // libdvdread refuses the path itself (no volume there, or its main
  // information file is unreadable): the DVD element says so in its words.
  DVD_VOLUME_NONE,
  // The tables are damaged: the volume must not be played.
  DVD_VOLUME_DAMAGED
};

// Reads and checks the volume's information files in this process. Only
// for a process that may end (the child of CheckDvdVolumeApart, a fuzz
// target's child); the reason of a refusal goes to *pReason.
TDvdVolumeCheck CheckDvdVolume(const std::string& folder, std::string* pReason);

// A reading of a volume's tables that may end the process it runs in; the
// reason of a refusal goes to its argument.
using TDvdVolumeReading = std::function<TDvdVolumeCheck(std::string*)>;

// Runs the reading in a child process and hands its answer back. A child
// that ends by a signal, ends without an answer or does not answer within
// `bound` (tried twice: it may have been made while another thread held a
// lock it needs) makes the volume damaged, with that as the reason.
TDvdVolumeCheck ReadVolumeApart(const TDvdVolumeReading& read, std::string* pReason,
                                std::chrono::milliseconds bound);

// CheckDvdVolume in a process of its own (the program tovrin-dvd-check,
// else a child of this one), and the program's own reading of the tables
// (ReadDvdVolumeInfo) after it. A process that ends by a signal or does not
// answer within `bound` makes the volume damaged. (libdvdread can take
// seconds over tables whose sizes are garbage.)
// The answer for an unchanged volume is kept, so a volume is read apart
// once per change of its files.
// Callers that ask for the same folder while its reading is under way (the
// channels of a window opening one volume together) wait for that one
// answer.
TDvdVolumeCheck CheckDvdVolumeApart(const std::string& folder, std::string* pReason,
                                    std::chrono::milliseconds bound = std::chrono::milliseconds(15000));
// How many readings apart this process has started so far.
std::uint32_t DvdVolumeReadingsStarted();

}  // namespace DShowMgr
