#pragma once
// The rules of a capture-device session that need no media framework: what a
// device's detection found, the kind it makes, the DV decoder's resolutions
// and video systems, the pixel formats a device is grabbed in, and the
// numbering of sound inputs. The capture graph (capture_graph.h) applies them
// to GStreamer devices.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "media/frame_buffer.h"

namespace DVGraph {

// What the detection of a device found, handed to the owner with
// MEDIA_NOTIFY_DEVICE_KIND (the notice's data points to this record). The
// document keeps it per channel as it came, and the "Graph" page's items
// are read from its fields by name.
struct TDeviceFindings {
  std::int32_t nKind = 0;             // TSysDevCtgr: 1 audio, 3 DV camcorder, 4 webcam, 5 TV tuner
  bool bVideoFound = false;           // the video device was found
  bool bFirstCrossbarPages = false;   // its input selector (crossbar) has settings pages
  bool bSecondCrossbarPages = false;  // a second selector upstream of the first has pages
  bool bTunerFound = false;           // a TV tuner feeds the device
  bool bAudioFound = false;           // the audio device (the one opened, or the companion) was found
};

// The kind of a video device: DV when it offers DV video (before anything
// else), TV tuner when a tuner feeds it, webcam otherwise.
std::int32_t VideoDeviceKind(bool bOffersDv, bool bHasTuner);

// DV decoder resolutions and video systems.
enum TDvResolution : std::int32_t {
  DV_RES_FULL = 1000,
  DV_RES_HALF = 1001,
  DV_RES_QUARTER = 1002,
  DV_RES_DC = 1003
};
enum TDvVideoSystem : std::int32_t { DV_SYSTEM_NTSC = 2000, DV_SYSTEM_PAL = 2001 };

// The resolution and video system a DV frame size asks for: 720, 360, 180 or
// 88 wide with the PAL height (576, 288, 144, 72) or the NTSC one (480, 240,
// 120, 60). False, with nothing changed, for any other size.
bool ChooseDvResolution(std::int32_t nWidth, std::int32_t nHeight, std::int32_t* pResolution,
                        std::int32_t* pVideoSystem);
// The frame size of a resolution in a video system; false (nothing changed)
// for a value the table does not know.
bool DvFrameSize(std::int32_t nResolution, std::int32_t nVideoSystem, std::int32_t* pWidth,
                 std::int32_t* pHeight);
// The decoder's picture reduction of a resolution (0 full, 1 half, 2 quarter;
// the DC size is the quarter picture scaled down); -1 for an unknown value.
std::int32_t DvLowres(std::int32_t nResolution);
// The video system of a DV stream by its full picture height (576 PAL).
std::int32_t DvVideoSystemOfHeight(std::int32_t nFullHeight);

// Grabbed pixel formats: the program's code of a raw video format name and
// the name of a code. Codes without a format of the media framework (and
// names the program does not know) give 0 and "".
ZarnTypes::TPixelFormat PixelFormatOfRaw(const std::string& format);
std::string RawFormatOf(ZarnTypes::TPixelFormat eFormat);
bool IsRgbCode(ZarnTypes::TPixelFormat eFormat);

// The format a session grabs in. Grabs (purposes 3 and 10) keep a 32-bit
// RGB device's format and take 24-bit RGB from any other; purpose 4 takes
// 24-bit RGB; a stream (6) takes the wanted format when the framework has
// it (YUYV as YUY2, which stores alike), and 24-bit RGB for a wanted code
// of 0. 0 for a format it cannot
// deliver (or another purpose): the session then fails. The frames always
// come in the format chosen here, and their notice names it.
ZarnTypes::TPixelFormat ChooseGrabFormat(std::int32_t nPurpose, ZarnTypes::TPixelFormat eWanted,
                                         ZarnTypes::TPixelFormat eNative);

// Sound inputs are numbered in a stable order: by the kind of device
// (provider), then by name, then by the platform's own id, whatever order
// the platform lists them in.
struct TAudioInputKey {
  std::string provider;
  std::string name;
  std::string id;
};
// The listed inputs' numbers: result[i] is the number of input i.
std::vector<std::int32_t> NumberAudioInputs(const std::vector<TAudioInputKey>& inputs);

// Finds a sound input again: the number when the input of that number still
// has the name; else the number of the first input of that name; -1 when no
// input has it. An empty name trusts the number (when it is listed).
std::int32_t FindAudioInput(const std::vector<std::string>& namesByNumber, std::int32_t nNumber,
                            const std::string& name);

// "WaveInID:%d" of a number, and the number of such a path (-1 when the path
// is not one).
std::string WaveInPath(std::int32_t nNumber);
std::int32_t WaveInNumber(const std::string& path);

// Watches the frames of a live source (a capture device) that plays: it is
// stalled once its frame count has stood still for the stall time while it
// played, and no longer stalled at its next frame. A look while it does not
// play (paused, stopped) ends the watch; the next play starts it afresh.
class CStallWatch {
 public:
  using TClock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kStallTime{2000};

  // One look at the source: whether it plays now and its frame count.
  // True when this look changed whether it is stalled.
  bool Look(bool bPlaying, std::int64_t nFrames, TClock::time_point now);
  bool Stalled() const { return m_bStalled; }

 private:
  bool m_bWatching = false;
  std::int64_t m_nFrames = 0;
  TClock::time_point m_LastChange{};
  bool m_bStalled = false;
};

// What the controller's info line says of the stalled channels (0-based,
// ascending): "Channel 2: ..." for one, "Channels 1, 3: ..." for several;
// empty for none.
std::string StalledChannelsText(const std::vector<int>& channels);

}  // namespace DVGraph
