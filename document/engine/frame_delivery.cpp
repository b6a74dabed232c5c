// Frame delivery: cached frames from the decoded-picture buffer into the
// channels' video ports, while playing (in order, freeing each scene once it
// was fully shown) and while paused (replay over the cached slots).

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "document/engine/zarn.h"
#include "media/color_kernels.h"
#include "media/dib.h"
#include "platform/message_sink.h"

namespace Zarn {

using namespace ZarnTypes;

namespace {

// Grows a bottom-up 32-bit conversion target to the picture's size.
bool PrepareRgb32(TFrameBuffer& target, std::int32_t width, std::int32_t height) {
  if (target.pBuffer && target.ePixelFormat == PF_RGB32 && target.nWidth == width && target.nHeight == height)
    return true;
  target.ePixelFormat = PF_RGB32;
  target.nWidth = width;
  target.nHeight = height;
  target.nRowAlignment = 4;
  target.nHeightAlignment = 1;
  return AllocFrameBuffer(&target) && target.pBuffer;
}

// The least bytes of 32-bit rows worth a band of their own: below it a
// thread's wake-up costs more than its share of the rows saves.
constexpr std::int64_t kLeastBandBytes = std::int64_t{512} << 10;

// Converts a picture's rows in bands shared out over the workers, each band
// starting at a multiple of `step` rows: convert(first, count) per band, all
// on this thread for a picture too small to gain. The bands' conversions
// write disjoint rows.
template <typename TConvert>
void ConvertInBands(CSliceWorkers& workers, std::int32_t height, std::int32_t step, std::int64_t bytes,
                    const TConvert& convert) {
  if (height <= 0) return;
  const std::int32_t steps = (height + step - 1) / step;
  const int parts = static_cast<int>(std::clamp<std::int64_t>(
      bytes / kLeastBandBytes, 1, std::min<std::int64_t>(workers.MaxParts(), steps)));
  if (parts <= 1) {
    convert(0, height);
    return;
  }
  // One reference for the part's closure: no allocation per step.
  const struct {
    const TConvert& convert;
    std::int32_t height, step, steps;
    int parts;
  } band{convert, height, step, steps, parts};
  const auto& b = band;
  workers.Run(parts, [&b](int part) {
    const std::int32_t first = b.step * static_cast<std::int32_t>(std::int64_t{b.steps} * part / b.parts);
    const std::int32_t end =
        std::min(b.height, b.step * static_cast<std::int32_t>(std::int64_t{b.steps} * (part + 1) / b.parts));
    b.convert(first, end - first);
  });
}

// 1-, 4- and 8-bit DIB rows through their colour table (a logical palette:
// version and count as 16-bit words, then red, green, blue, flags).
bool ExpandPalette(const std::uint8_t* bits, const TFrameBuffer& layout, const std::uint8_t* table,
                   std::int32_t tableSize, TFrameBuffer& target) {
  const int bpp = layout.nBitsPerPixel;
  std::uint32_t colours[256] = {};
  const int entries = std::min<int>(256, tableSize > 4 ? (tableSize - 4) / 4 : 0);
  for (int i = 0; i < entries; ++i) {
    const std::uint8_t* e = table + 4 + 4 * i;
    colours[i] = static_cast<std::uint32_t>(e[2]) | static_cast<std::uint32_t>(e[1]) << 8 |
                 static_cast<std::uint32_t>(e[0]) << 16;
  }
  for (int y = 0; y < layout.nHeight; ++y) {
    const std::uint8_t* row = bits + static_cast<std::size_t>(y) * layout.nStride;
    auto* out =
        reinterpret_cast<std::uint32_t*>(target.pBuffer + static_cast<std::size_t>(y) * target.nStride);
    for (int x = 0; x < layout.nWidth; ++x) {
      int index = 0;
      if (bpp == 8)
        index = row[x];
      else if (bpp == 4)
        index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
      else
        index = (row[x / 8] >> (7 - x % 8)) & 1;
      out[x] = colours[index];
    }
  }
  return true;
}

// 16-bit DIB rows (5-5-5) into 32 bits.
void Expand555(const std::uint8_t* bits, const TFrameBuffer& layout, TFrameBuffer& target) {
  for (int y = 0; y < layout.nHeight; ++y) {
    const std::uint8_t* row = bits + static_cast<std::size_t>(y) * layout.nStride;
    auto* out =
        reinterpret_cast<std::uint32_t*>(target.pBuffer + static_cast<std::size_t>(y) * target.nStride);
    for (int x = 0; x < layout.nWidth; ++x) {
      const std::uint32_t v =
          static_cast<std::uint32_t>(row[2 * x]) | static_cast<std::uint32_t>(row[2 * x + 1]) << 8;
      const std::uint32_t b = (v & 0x1F) << 3, g = ((v >> 5) & 0x1F) << 3, r = ((v >> 10) & 0x1F) << 3;
      out[x] = b | g << 8 | r << 16;
    }
  }
}

}  // namespace

// Converts a cached slot into the channel's port and asks for the panes to
// be repainted (or rescaled when the picture's size changed). Pacing thread.
// Converted formats go straight into the port's back picture; only a port
// turned by an orientation takes them through the channel's own picture.
bool CZarn::ShowSlot(int channel, const TVideoFrame& frame, bool shareRows, const std::uint64_t* seekAt,
                     bool* dropped) {
  if (dropped) *dropped = false;
  if (!m_pPorts || !frame.pData) return false;
  const std::int32_t format = m_Dpb.m_ePixelFormat[channel];
  const std::int32_t width = m_Dpb.m_nWidth[channel];
  const std::int32_t height = m_Dpb.m_nHeight[channel];
  // What the conversions read, reached through one reference: a converter
  // holding no more than the engine and that reference is kept inside the
  // std::function, so a shown frame allocates nothing.
  struct TSlotPicture {
    int channel;
    std::int32_t format, width, height;
    std::uint8_t* data;
    CSliceWorkers* workers;  // null: the rows are converted on this thread alone
  };
  const TSlotPicture slot{channel, format,      width,
                          height,  frame.pData, shareRows ? &m_ReplayWorkers : nullptr};
  const TSlotPicture& p = slot;
  std::function<bool(TFrameBuffer&)> convert;
  const ImageColorConversion::TDecodedPicture& picture = frame.picture;

  if (picture.pY) {
    // A decoder's own picture kept in the slot: its one conversion, straight
    // into the port's bottom-up rows.
    convert = [&p, &picture](TFrameBuffer& target) {
      if (picture.nWidth > p.width || picture.nHeight > p.height) return false;
      std::uint8_t* const last = target.pBuffer + static_cast<std::ptrdiff_t>(p.height - 1) * target.nStride;
      if (!p.workers)
        return ImageColorConversion::ConvertDecodedPicture(picture, last, -target.nStride, 4,
                                                           picture.nHeight);
      // Bands of whole chroma rows: each band is a picture of its own rows.
      const std::int32_t shiftY = picture.nChromaShiftY;
      std::atomic<bool> ok{true};
      ConvertInBands(*p.workers, picture.nHeight, shiftY ? 2 : 1, std::int64_t{p.width} * 4 * p.height,
                     [&](std::int32_t first, std::int32_t count) {
                       ImageColorConversion::TDecodedPicture band = picture;
                       const std::int32_t chromaFirst = first >> shiftY;
                       band.nHeight = count;
                       band.pY += static_cast<std::ptrdiff_t>(first) * picture.nYStride;
                       band.pCb += static_cast<std::ptrdiff_t>(chromaFirst) * picture.nCbStride;
                       if (band.pCr) band.pCr += static_cast<std::ptrdiff_t>(chromaFirst) * picture.nCrStride;
                       if (!ImageColorConversion::ConvertDecodedPicture(band, last - first * target.nStride,
                                                                        -target.nStride, 4, count))
                         ok.store(false);
                     });
      return ok.load();
    };
  } else if (format == PF_PACKED_24) {
    convert = [&p](TFrameBuffer& target) {
      if (target.nStride != p.width * 4) {
        for (int y = 0; y < p.height; ++y)
          Dib::CopyRgb24ToRgb32Flipped(
              p.data + static_cast<std::size_t>(y) * p.width * 3,
              target.pBuffer + static_cast<std::size_t>(p.height - 1 - y) * target.nStride, p.width, 1);
      } else {
        Dib::CopyRgb24ToRgb32Flipped(p.data, target.pBuffer, p.width, p.height);
      }
      return true;
    };
  } else if (format == PF_YUV420_709) {
    // BT.709 with luma 16-235 and chroma 16-240, each chroma sample shared
    // by its 2 x 2 block: the same conversion as the raw layout of that
    // matrix, range and (centred) siting, so the same bytes give the same
    // picture. The planes lie as for PF_YUV420_601 below.
    convert = [this, &p](TFrameBuffer& target) {
      ImageColorConversion::TPlanarPicture planes;
      planes.pY = p.data;
      planes.pCb = p.data + m_Dpb.m_nPlaneSize[p.channel];
      planes.pCr = planes.pCb + m_Dpb.m_nHalfPlane[p.channel] / 2;
      planes.nYStride = p.width;
      planes.nCbStride = planes.nCrStride = (p.width + 1) / 2;
      planes.nChromaColumns = (p.width + 1) / 2;
      planes.nChromaRows = (p.height + 1) / 2;
      planes.nSiting = 7;           // 4:2:0 centred
      planes.nMatrixRangeCode = 6;  // BT.709, 16-235 / 16-240
      std::uint8_t* const last = target.pBuffer + static_cast<std::ptrdiff_t>(p.height - 1) * target.nStride;
      if (!p.workers)
        return ImageColorConversion::ConvertPlanarPicture(planes, p.width, p.height, last, -target.nStride,
                                                          4);
      // Bands of row pairs: a pair shares its chroma row.
      std::atomic<bool> ok{true};
      ConvertInBands(*p.workers, p.height, 2, std::int64_t{p.width} * 4 * p.height,
                     [&](std::int32_t first, std::int32_t count) {
                       ImageColorConversion::TPlanarPicture band = planes;
                       band.pY += static_cast<std::ptrdiff_t>(first) * planes.nYStride;
                       band.pCb += static_cast<std::ptrdiff_t>(first / 2) * planes.nCbStride;
                       band.pCr += static_cast<std::ptrdiff_t>(first / 2) * planes.nCrStride;
                       band.nChromaRows = (count + 1) / 2;
                       if (!ImageColorConversion::ConvertPlanarPicture(
                               band, p.width, count, last - first * target.nStride, -target.nStride, 4))
                         ok.store(false);
                     });
      return ok.load();
    };
  } else if (format == PF_YUV420_601) {
    convert = [this, &p](TFrameBuffer& target) {
      const std::uint8_t* u = p.data + m_Dpb.m_nPlaneSize[p.channel];
      const std::uint8_t* v = u + m_Dpb.m_nHalfPlane[p.channel] / 2;
      if (!p.workers) {
        m_ColorConversion.ConvertYuv420ToRgb32Flip(p.data, u, v, target.pBuffer, p.width, p.height,
                                                   target.nStride);
        return true;
      }
      // Bands of row pairs: a pair shares its chroma row.
      ConvertInBands(*p.workers, p.height, 2, std::int64_t{p.width} * 4 * p.height,
                     [&](std::int32_t first, std::int32_t count) {
                       m_ColorConversion.ConvertYuv420ToRgb32FlipRows(p.data, u, v, target.pBuffer, p.width,
                                                                      p.height, target.nStride, first, count);
                     });
      return true;
    };
  } else if (format == PF_DIB_1 || format == PF_DIB_4 || format == PF_DIB_8) {
    convert = [this, &p](TFrameBuffer& target) {
      const std::int32_t tableSize = m_Dpb.m_nColourTableSize[p.channel];
      const std::uint8_t* table = p.data + m_Dpb.m_nFrameSize[p.channel] - tableSize;
      return ExpandPalette(p.data, m_Dpb.m_FrameRecord[p.channel], table, tableSize, target);
    };
  } else if (format == PF_DIB_16) {
    convert = [this, &p](TFrameBuffer& target) {
      Expand555(p.data, m_Dpb.m_FrameRecord[p.channel], target);
      return true;
    };
  } else if ((format >= PF_YCBCR_FIRST && format <= PF_YCBCR_LAST) || format == PF_YUY2) {
    convert = [this, &p](TFrameBuffer& target) {
      TYuvFrameBuffer yuv = m_Dpb.m_YuvFrameRecord[p.channel];
      yuv.pBuffer = p.data;
      if (p.format == PF_YUY2) {
        yuv.pCb = yuv.pCr = p.data;
      } else {
        yuv.pCb = p.data + yuv.nYSize;
        yuv.pCr = yuv.pCb + yuv.nCbSize;
      }
      if (!p.workers) return ConvertYuvToRgb(yuv, target);
      std::atomic<bool> ok{true};
      ConvertInBands(*p.workers, p.height, YuvToRgbRowStep(yuv.ePixelFormat),
                     std::int64_t{p.width} * 4 * p.height, [&](std::int32_t first, std::int32_t count) {
                       if (!ConvertYuvToRgbRows(yuv, target, first, count)) ok.store(false);
                     });
      return ok.load();
    };
  } else if (format == PF_RGB24) {
    // DIB rows, bottom-up like the port's picture: widened row by row with
    // the widest vector unit the processor has.
    convert = [this, &p](TFrameBuffer& target) {
      const TFrameBuffer& layout = m_Dpb.m_FrameRecord[p.channel];
      if (layout.nWidth != p.width || layout.nHeight != p.height || layout.nStride < p.width * 3)
        return false;
      const auto widen = ImageColorConversion::detail::WidenBgrRowKernel();
      const auto rows = [&](std::int32_t first, std::int32_t count) {
        for (std::int32_t y = first; y < first + count; ++y)
          widen(p.data + static_cast<std::size_t>(y) * layout.nStride,
                target.pBuffer + static_cast<std::size_t>(y) * target.nStride,
                static_cast<std::size_t>(p.width));
      };
      if (p.workers)
        ConvertInBands(*p.workers, p.height, 1, std::int64_t{p.width} * 4 * p.height, rows);
      else
        rows(0, p.height);
      return true;
    };
  } else if (format != PF_RGB32) {
    return false;
  }

  // The picture goes to the front only while no seek came since the step
  // began: looked at once the picture is drawn, under the channel's show
  // lock, which is then held until the swap. (Only this channel's steps,
  // one at a time under its step lock, take the show lock together with
  // the port's locks, so the order between them cannot deadlock.)
  TEngineChannel& state = m_Channel[channel];
  std::unique_lock<std::mutex> gate(state.showMutex, std::defer_lock);
  bool late = false;
  const auto wanted = [&state, &gate, &late, seekAt] {
    if (!seekAt) return true;
    // Taken by trying: where the picture is drawn straight into the port,
    // the port's lock is held here, while the swap below takes the port's
    // lock with this one held; a seek holds this one only for its count.
    while (!gate.try_lock()) std::this_thread::yield();
    if (state.nSeekAsked.load() == *seekAt) return true;
    gate.unlock();
    late = true;
    return false;
  };
  // The conversion and the look through one reference (no allocation).
  const struct {
    const std::function<bool(TFrameBuffer&)>& convert;
    const decltype(wanted)& stillWanted;
  } gatedParts{convert, wanted};
  const auto& g = gatedParts;
  const std::function<bool(TFrameBuffer&)> gated = [&g](TFrameBuffer& target) {
    return g.convert(target) && g.stillWanted();
  };

  bool sizeChanged = false;
  VideoPort::CVideoPort& port = m_pPorts->Port(channel);
  if (!convert || port.Orientation() != ORIENT_IDENTITY ||
      !port.WriteFrame(width, height, gated, &sizeChanged, frame.nFrameNumber)) {
    if (late) {
      if (dropped) *dropped = true;
      return true;
    }
    TFrameBuffer source{};
    TFrameBuffer* toPort = &source;
    if (convert) {
      TFrameBuffer& rgb = m_ChannelFrame[channel];
      if (!PrepareRgb32(rgb, width, height) || !convert(rgb)) return false;
      toPort = &rgb;
    } else {
      source = m_Dpb.m_FrameRecord[channel];
      source.pBuffer = frame.pData;
    }
    if (!wanted()) {
      if (dropped) *dropped = true;
      return true;
    }
    TVideoPortUpdate update{};
    update.nCommand = VPU_COPY_FRAME;
    update.nPortIndex = channel;
    update.pSourceFrame = toPort;
    update.bSwap = 1;
    update.nFrameNumber = frame.nFrameNumber;
    if (!m_pPorts->UpdatePort(update)) return false;
    sizeChanged = update.bSizeChanged != 0;
  }
  if (gate.owns_lock()) gate.unlock();
  // The counter names the frame before the panes are asked to paint it:
  // the update that paints the picture writes the counter with it, however
  // long this thread is held up after the request.
  m_Channel[channel].nShownFrame.store(frame.nFrameNumber);
  RequestUpdate(sizeChanged ? ENGINE_UPDATE_RESCALE_0 << channel : ENGINE_UPDATE_REPAINT_0 << channel);
  return true;
}

bool CZarn::DeliverChannelFrame(int channel, std::int32_t* shownCounter, bool stopping) {
  TEngineChannel& state = m_Channel[channel];
  std::lock_guard<std::mutex> step(state.stepMutex);  // no seek's flush meanwhile
  auto& scenes = m_Dpb.SceneQueue(channel);
  auto& frames = m_Dpb.FrameQueue(channel);
  std::unique_lock<std::mutex> lock(m_Dpb.HandOffLock(channel));
  if (!scenes.HasStorage() || !frames.HasStorage()) return false;
  TVideoSceneBuffer* scene = scenes.Peek(0);
  if (!scene || scene->nTaken >= scene->nStored || scene->nTaken >= scene->nFrames) {
    state.bChannelIdle.store(true);
    return true;
  }
  state.bChannelIdle.store(false);
  // A seek that waits for its flush (the seek worker waits for this lock):
  // what the buffer holds now is from before it and is taken unshown.
  std::uint64_t seekAt = 0;
  if (!SeekFlushed(channel, &seekAt)) stopping = true;
  const std::int32_t n = scene->nFrames;
  const std::int32_t first = scene->nFirstSlot;
  const std::int32_t slot = frames.Step(first, scene->nTaken);
  const TVideoFrame frame = *frames.SlotAt(slot);
  // The frame shown last, handed on again in the same stretch (a graph
  // that delivers its seek's target twice): shown once.
  if (state.bDeliveredAny && state.nLastDeliveredSeek == seekAt && state.nLastDelivered == frame.nFrameNumber)
    stopping = true;
  // A seek's first frame waiting to be shown while paused is shown (or, while
  // stopping, taken) now, or was before this one.
  state.bShowOnArrival.store(false);
  state.nLastCached.store(slot);
  state.nReplayTarget.store(slot);
  state.nFirstCached.store(frame.nFrameNumber > n - 1 ? frames.Step(first, scene->nStored) : first);

  // The slot belongs to the oldest scene, which only this thread frees; the
  // producer writes other slots meanwhile, so the conversion runs unlocked.
  lock.unlock();
  bool ok = true;
  // While stopping the frames are taken unshown: the counter stays on the
  // frame the pane shows. So is a frame whose picture a seek asked for
  // meanwhile dropped.
  bool dropped = false;
  if (!stopping) ok = ShowSlot(channel, frame, false, &seekAt, &dropped);
  if (!stopping && ok && !dropped) {
    state.bDeliveredAny = true;
    state.nLastDelivered = frame.nFrameNumber;
    state.nLastDeliveredSeek = seekAt;
  }
  if (!stopping && !dropped) {
    state.nShownFrame.store(frame.nFrameNumber);
    // A shown picture's repaint notice carries its counter (ShowSlot); a
    // frame that could not be shown, or the frame info, asks for it here.
    if (!ok || m_bFrameInfo.load()) RequestUpdate(ENGINE_UPDATE_COUNTERS);
    if (ok && m_pOwner) m_pOwner->FrameShown(channel, frame.nFrameNumber);
  }
  lock.lock();

  scene = scenes.Peek(0);
  if (scene && ++scene->nTaken >= n) {
    // Fully shown: free its slots and wake a producer waiting for room.
    frames.Release(std::min(n, frames.GetCapacity()));
    scenes.Release(1);
    m_Dpb.SignalFreeSpace(channel);
    if (scenes.IsEmpty()) state.bChannelIdle.store(true);
  }
  if (shownCounter) ++*shownCounter;
  return ok;
}

// A layer frame (planar 4:2:0 of the layer's size) into a channel's port.
bool CZarn::ShowLayerFrame(int channel, const std::uint8_t* data) {
  const std::int32_t width = m_Dpb.m_nLayerWidth;
  const std::int32_t height = m_Dpb.m_nLayerHeight;
  if (!m_pPorts || !data || width <= 0 || height <= 0 || channel < 0 || channel >= kEngineChannels)
    return false;
  // The planes and size through one reference (no allocation per frame).
  struct TLayerPicture {
    const std::uint8_t *y, *u, *v;
    std::int32_t width, height;
  };
  const TLayerPicture picture{data, data + m_Dpb.m_nLayerSize[3],
                              data + m_Dpb.m_nLayerSize[3] + m_Dpb.m_nLayerSize[3] / 4, width, height};
  const TLayerPicture& p = picture;
  const std::function<bool(TFrameBuffer&)> convert = [this, &p](TFrameBuffer& target) {
    m_ColorConversion.ConvertYuv420ToRgb32Flip(p.y, p.u, p.v, target.pBuffer, p.width, p.height,
                                               target.nStride);
    return true;
  };
  bool sizeChanged = false;
  VideoPort::CVideoPort& port = m_pPorts->Port(channel);
  if (port.Orientation() != ORIENT_IDENTITY || !port.WriteFrame(width, height, convert, &sizeChanged)) {
    TFrameBuffer& rgb = m_ChannelFrame[channel];
    if (!PrepareRgb32(rgb, width, height)) {
      ReportFault("Can not resize BGRA 32-bit buffer");
      return false;
    }
    convert(rgb);
    TVideoPortUpdate update{};
    update.nCommand = VPU_COPY_FRAME;
    update.nPortIndex = channel;
    update.pSourceFrame = &rgb;
    update.bSwap = 1;
    if (!m_pPorts->UpdatePort(update)) return false;
    sizeChanged = update.bSizeChanged != 0;
  }
  RequestUpdate(sizeChanged ? ENGINE_UPDATE_RESCALE_0 << channel : ENGINE_UPDATE_REPAINT_0 << channel);
  if (m_pOwner) m_pOwner->DecodedFrameShown(m_Channel[0].nShownFrame.load(), data, width, height);
  return true;
}

bool CZarn::DeliverLayerFrame() {
  auto& scenes = m_Dpb.LayerSceneQueue();
  auto& frames = m_Dpb.LayerFrameQueue();
  std::lock_guard<std::mutex> lock(m_Dpb.LayerLock());
  if (!scenes.HasStorage() || !frames.HasStorage()) return false;
  TVideoSceneBuffer* scene = scenes.Peek(0);
  if (!scene || scene->nTaken >= scene->nStored || scene->nTaken >= scene->nFrames) {
    m_bLayerIdle.store(true);
    return true;
  }
  m_bLayerIdle.store(false);
  const std::int32_t slot = frames.Step(scene->nFirstSlot, scene->nTaken);
  m_nLayerSlot.store(slot);
  if (!ShowLayerFrame(1, frames.SlotAt(slot)->pData)) {
    ReportFault("Video data were not processed");
    return false;
  }
  m_Channel[0].nShownFrame.fetch_add(1);
  m_Channel[1].nShownFrame.fetch_add(1);
  RequestUpdate(ENGINE_UPDATE_COUNTERS);
  if (++scene->nTaken >= scene->nFrames) {
    frames.Release(std::min(scene->nFrames, frames.GetCapacity()));
    scenes.Release(1);
    m_Dpb.SignalLayerFreeSpace();
    if (scenes.IsEmpty()) m_bLayerIdle.store(true);
  }
  return true;
}

bool CZarn::StepLayerFrame(bool forwards, int channel) {
  auto& frames = m_Dpb.LayerFrameQueue();
  std::lock_guard<std::mutex> lock(m_Dpb.LayerLock());
  const int step = forwards ? 1 : -1;
  const TVideoFrame* frame =
      frames.HasStorage() ? frames.SlotAt(frames.Step(m_nLayerSlot.load(), step)) : nullptr;
  if (!frame || !ShowLayerFrame(channel, frame->pData)) {
    ReportFault("Video data were not processed");
    return false;
  }
  m_nLayerSlot.store(frames.Step(m_nLayerSlot.load(), step));
  if (channel >= 0 && channel < kEngineChannels) m_Channel[channel].nShownFrame.fetch_add(step);
  RequestUpdate(ENGINE_UPDATE_COUNTERS);
  return true;
}

void CZarn::MarkSeekAsked(int channel) {
  TEngineChannel& state = m_Channel[channel];
  std::lock_guard<std::mutex> gate(state.showMutex);
  state.nSeekAsked.fetch_add(1);
}

bool CZarn::SeekFlushed(int channel, std::uint64_t* seekAt) {
  const TEngineChannel& state = m_Channel[channel];
  *seekAt = state.nSeekAsked.load();
  return state.nSeekFlushed.load() == *seekAt;
}

bool CZarn::ChannelCacheShown(int channel) {
  std::lock_guard<std::mutex> lock(m_Dpb.HandOffLock(channel));
  const TVideoSceneBuffer* scene = m_Dpb.SceneQueue(channel).Peek(0);
  const bool shown = !scene || scene->nTaken >= scene->nStored || scene->nTaken >= scene->nFrames;
  m_Channel[channel].bChannelIdle.store(shown);
  return shown;
}

bool CZarn::ReplayChannelFrame(int channel, int step) { return ReplayTo(channel, step, REPLAY_STEP); }

bool CZarn::GoToChannelFrame(int channel, bool first) {
  return ReplayTo(channel, 0, first ? REPLAY_FIRST : REPLAY_LAST);
}

bool CZarn::ReplaySlot(int channel, const std::function<std::int32_t()>& choose, bool* shown) {
  TEngineChannel& state = m_Channel[channel];
  if (shown) *shown = false;
  std::lock_guard<std::mutex> stepLock(state.stepMutex);
  // A seek waiting for its flush: the slots hold frames from before it.
  std::uint64_t seekAt = 0;
  if (!SeekFlushed(channel, &seekAt)) return true;
  TVideoFrame frame{};
  bool ok = false;
  bool dropped = false;
  {
    // Under the hand-off lock while the slot is converted: a producer that
    // keeps running cannot begin to rewrite it meanwhile. The message and
    // the owner's hook come after the lock is given back, so that a hook
    // may use the buffer.
    std::lock_guard<std::mutex> lock(m_Dpb.HandOffLock(channel));
    const std::int32_t target = choose();
    if (target < 0) return true;  // nothing cached yet
    state.nReplayTarget.store(target);
    frame = *m_Dpb.FrameQueue(channel).SlotAt(target);
    ok = ShowSlot(channel, frame, true, &seekAt, &dropped);
  }
  if (ok && dropped) return true;
  if (!ok) {
    ReportFault("Video data can not be processed");
    return false;
  }
  state.nShownFrame.store(frame.nFrameNumber);
  RequestUpdate(ENGINE_UPDATE_COUNTERS);
  if (m_pOwner) m_pOwner->FrameReplayed(channel, frame.nFrameNumber);
  if (shown) *shown = true;
  return true;
}

bool CZarn::ReplayTo(int channel, int step, TReplayGoal goal, bool* shown) {
  // The request, reached through one reference: the chooser is kept inside
  // the std::function, so a step allocates nothing.
  const struct {
    int channel;
    int step;
    TReplayGoal goal;
  } request{channel, step, goal};
  const auto& r = request;
  return ReplaySlot(
      channel,
      [this, &r]() -> std::int32_t {
        TEngineChannel& state = m_Channel[r.channel];
        auto& frames = m_Dpb.FrameQueue(r.channel);
        const std::int32_t size = frames.GetSize();
        if (size <= 0) return -1;
        if (r.goal == REPLAY_FIRST) {
          // The oldest frame held now: the producer may have stored frames since
          // the last one was shown.
          const std::int32_t oldest = m_Dpb.OldestStoredSlot(r.channel);
          if (oldest >= 0) state.nFirstCached.store(oldest);
          return oldest;
        }
        const std::int32_t from =
            r.goal == REPLAY_LAST ? state.nLastCached.load() : state.nReplayTarget.load();
        std::int32_t target = frames.Step(from, r.step);
        // Only slots that hold whole frames are shown; the others are passed
        // over (a slot no longer holding the last frame: the newest before it).
        const int direction = r.step != 0 ? r.step : (r.goal == REPLAY_LAST ? -1 : 1);
        int tries = 0;
        while (m_Dpb.SlotState(r.channel, target) != SLOT_STORED && ++tries < size)
          target = frames.Step(target, direction);
        return m_Dpb.SlotState(r.channel, target) == SLOT_STORED ? target : -1;
      },
      shown);
}

bool CZarn::ReplayToBest(int channel, const std::function<std::int64_t(const TVideoFrame&)>& score,
                         bool* shown) {
  auto& frames = m_Dpb.FrameQueue(channel);
  return ReplaySlot(
      channel,
      [&]() -> std::int32_t {
        std::int32_t best = -1;
        std::int64_t bestScore = kNotEligible;
        for (std::int32_t slot = 0; slot < frames.GetSize(); ++slot) {
          if (m_Dpb.SlotState(channel, slot) != SLOT_STORED) continue;
          const std::int64_t value = score(*frames.SlotAt(slot));
          if (value != kNotEligible && (best < 0 || value > bestScore)) {
            best = slot;
            bestScore = value;
          }
        }
        return best;  // -1: the channel's buffer does not hold it
      },
      shown);
}

bool CZarn::HeldSpan(int channel, const std::function<std::int64_t(const TVideoFrame&)>& key,
                     THeldSpan& span) {
  auto& frames = m_Dpb.FrameQueue(channel);
  std::lock_guard<std::mutex> lock(m_Dpb.HandOffLock(channel));
  span = THeldSpan{};
  for (std::int32_t slot = 0; slot < frames.GetSize(); ++slot) {
    if (m_Dpb.SlotState(channel, slot) != SLOT_STORED) continue;
    const TVideoFrame& frame = *frames.SlotAt(slot);
    const std::int64_t value = key(frame);
    if (!span.any || value < span.firstKey) {
      span.firstKey = value;
      span.first = frame.nFrameNumber;
    }
    if (!span.any || value > span.lastKey) {
      span.lastKey = value;
      span.last = frame.nFrameNumber;
    }
    span.any = true;
  }
  return span.any;
}

bool CZarn::ShownKey(int channel, const std::function<std::int64_t(const TVideoFrame&)>& key,
                     std::int64_t& value) {
  std::lock_guard<std::mutex> lock(m_Dpb.HandOffLock(channel));
  const std::int32_t slot = m_Channel[channel].nReplayTarget.load();
  const TVideoFrame* frame = m_Dpb.FrameQueue(channel).SlotAt(slot);
  if (!frame || m_Dpb.SlotState(channel, slot) != SLOT_STORED) return false;
  value = key(*frame);
  return true;
}

}  // namespace Zarn
