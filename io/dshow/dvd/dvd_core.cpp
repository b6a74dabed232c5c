// The DVD session's pictures (handed on, kept for the grab and the saved
// picture), its sound (kept for the checks of the stream that plays) and
// the branches joined to the DVD element's pads as they come.
#include "io/dshow/dvd/dvd_core.h"

#include <algorithm>
#include <cstring>

#include <gst/video/video-event.h>

#include "io/codecs/codec_common.h"
#include "io/dshow/files/decoded_picture.h"
#include "io/dshow/sound_output.h"

using namespace ZarnTypes;
using namespace SampleGrabberFilter;

namespace DShowMgr {

// Stops the frame stream first, then drops the references the core holds: the last highlight, the
// volume and sound branch elements taken in LinkPad, the bus and the pipeline. The grabber's
// callback is cleared before the grabber is deleted, so the grabber holds no pointer to this core
// as it goes.
TDvdCore::~TDvdCore() {
  frames.Stop();
  if (pLastHighlight) gst_event_unref(pLastHighlight);
  if (pVolume) gst_object_unref(pVolume);
  for (GstElement* e : soundBranch) gst_object_unref(e);
  if (pBus) gst_object_unref(pBus);
  if (pPipeline) gst_object_unref(pPipeline);
  if (pGrabber) pGrabber->SetCallback(nullptr);
  delete pGrabber;
  delete pRenderer;
}

// Starts the stream's flush, then drops the held opening picture under holdLock. A flush ends any
// still. The last highlight is forgotten under highlightLock, so SubpictureIdleProbe cannot hand
// the overlay a highlight of the old place again.
void TDvdCore::FlushStarted() {
  frames.BeginStreamFlush();
  {
    // A picture held back from before the flush is not handed on after it
    // (a writer waiting in the stream has been freed above).
    std::lock_guard hold(holdLock);
    openingSample.clear();
  }
  bInStill = false;
  std::lock_guard lock(highlightLock);
  if (pLastHighlight) gst_event_unref(pLastHighlight);
  // Nulled so that neither the idle probe nor the destructor unrefs it a second time.
  pLastHighlight = nullptr;
}

TGrabAnswer TDvdCore::SampleCB(const TGrabSample& sample, bool) {
  // holdLock is kept for the whole call, so the look at bHeld and the picture's count in
  // TakePicture happen with no Stop between them. Every path answers GRAB_PASS. A detached core, a
  // sample without data or a held session only skip the picture.
  std::lock_guard hold(holdLock);
  if (bDetached.load() || !sample.pData || bHeld.load()) return GRAB_PASS;
  // The decoder's pictures, with the overlay's subpictures drawn in, are
  // turned into RGB rows here with the program's own kernels, as a raw
  // file of the same bytes is.
  TFrameLease lease;
  if (!LeaseDecodedPicture(sample, &lease) || !lease.pPicture) return GRAB_PASS;
  const ImageColorConversion::TDecodedPicture& picture = *lease.pPicture;
  const std::int32_t nPixel = bRgb32 ? 4 : 3;
  // Rows are packed with no padding: a 720 by 576 picture in 24-bit makes rows of 2160 bytes and
  // 1,244,160 bytes in all.
  const std::size_t nRow = static_cast<std::size_t>(picture.nWidth) * static_cast<std::size_t>(nPixel);
  converted.resize(nRow * static_cast<std::size_t>(picture.nHeight));
  const bool bConverted = ImageColorConversion::ConvertDecodedPicture(
      picture, converted.data(), static_cast<std::ptrdiff_t>(nRow), nPixel, picture.nHeight);
  // The size is copied out because the picture is not read after its lease is released. The lease
  // is given back before the picture is taken, and also when the conversion fails.
  const std::int32_t nPictureWidth = picture.nWidth;
  const std::int32_t nPictureHeight = picture.nHeight;
  lease.pRelease(lease.pHandle);
  if (!bConverted) return GRAB_PASS;
  TakePicture(converted.data(), converted.size(), nPictureWidth, nPictureHeight);
  return GRAB_PASS;
}

void TDvdCore::TakePicture(const std::uint8_t* pData, std::size_t nSize, std::int32_t nPictureWidth,
                           std::int32_t nPictureHeight) {
  // Only the first picture of positive size sets the kept size and the stream's layout; a picture
  // of zero or negative size that comes before it is dropped. Width and height are written under
  // pictureLock because PictureDib, PictureSize and PictureToFrame read them there.
  if (!bLayoutSet.load()) {
    if (nPictureWidth <= 0 || nPictureHeight <= 0) return;
    {
      std::lock_guard lock(pictureLock);
      nWidth = nPictureWidth;
      nHeight = nPictureHeight;
    }
    const std::int32_t nPixel = bRgb32 ? 4 : 3;
    // For RGB32 at 720 wide, the layout has 32 bits per pixel and rows of 2880 bytes.
    frames.SetLayout(
        MakeFrameLayout(nPictureWidth, nPictureHeight, nPixel * 8, nPictureWidth * nPixel, nPixel));
    if (bStreamMode && deliver) frames.Start(bRgb32 ? PF_RGB32 : PF_RGB24, false, deliver);
    bLayoutSet = true;
  }
  // A grab keeps the newest picture until it has the one it waits for.
  if (!bStreamMode && bGrabClosed.load()) return;
  // fetch_add returns the count before this picture, so n is 1-based. While the opening holds,
  // each picture replaces the one held before it, so only the newest is kept for EndOpening;
  // nOpeningHeld counts how many were held.
  if (bStreamMode && HoldsOpeningPicture(nPicturesSeen.fetch_add(1) + 1)) {
    nOpeningHeld.fetch_add(1);
    openingSample.assign(pData, pData + nSize);
    return;
  }
  // A picture handed on clears any held one, so EndOpening never hands on a picture older than it.
  openingSample.clear();
  HandOn(pData, nSize);
}

void TDvdCore::HandOn(const std::uint8_t* pData, std::size_t nSize) {
  // n counts this picture. The stamp is 0-based at 25 pictures a second, so the third picture gets
  // index 2 and time 0.08 s. The stream is written only while it runs, but every picture is kept,
  // counted and published in the snapshot.
  const std::uint64_t n = nFrames.load() + 1;
  // The kept copy first, the owner after: the owner may show the picture
  // at once, and a saved picture (command 10) asked for on seeing it must
  // not be the one before.
  TGrabSample sample;
  sample.pData = pData;
  sample.nSize = nSize;
  KeepPicture(sample);
  if (bStreamMode && frames.Running()) {
    TFrameStamp stamp;
    stamp.nIndex = static_cast<std::int64_t>(n - 1);
    stamp.dTime = static_cast<double>(n - 1) / 25.0;
    frames.Write(pData, nSize, stamp);
  }
  nFrames.fetch_add(1);
  state.Update([n](TDvdSnapshot& s) { s.nFrames = n; });
}

void TDvdCore::EndOpening() {
  // Runs on the navigator thread. bStill is true when no picture came since the previous call
  // during the opening. bOpening is looked at again under holdLock because TakePicture may have
  // ended the opening meanwhile.
  if (!bOpening.load()) return;
  const std::uint64_t nSeen = nPicturesSeen.load();
  const bool bStill = nSeen == nSeenAtLastLook;
  nSeenAtLastLook = nSeen;
  std::lock_guard hold(holdLock);
  if (!bOpening.load() || openingSample.empty() || bDetached.load() || bHeld.load()) return;
  // No picture comes after the newest one held in a still (the overlay
  // draws a still with the highlights it holds, and again on a new one:
  // that picture is held too), or a wait that has lasted long enough. A
  // pause between pictures outside a still is no sign (a busy machine).
  const bool bHighlighted = nSeenAtHighlight.load() > 0 && bStill && bInStill.load();
  const bool bLong =
      firstPictureAt && std::chrono::steady_clock::now() - *firstPictureAt >= kOpeningHighlightWait;
  if (!bHighlighted && !bLong && state.Read().nTitle <= 0) return;
  // The opening ends here for good, and the held picture is handed on under holdLock like those of
  // TakePicture.
  bOpening = false;
  HandOn(openingSample.data(), openingSample.size());
  openingSample.clear();
}

// firstPictureAt is set by the opening's first picture. bDrawn asks for a picture past the one
// being drawn when the overlay took its first highlight: with nSeenAtHighlight at 5, picture 6 is
// still held and picture 7 ends the opening. Once ended, the opening never starts again, and the
// picture that ended it is handed on.
bool TDvdCore::HoldsOpeningPicture(std::uint64_t n) {
  if (!bOpening.load()) return false;
  const auto now = std::chrono::steady_clock::now();
  if (!firstPictureAt) firstPictureAt = now;
  const std::uint64_t nAtHighlight = nSeenAtHighlight.load();
  const bool bDrawn = nAtHighlight > 0 && n > nAtHighlight + 1;
  if (bDrawn || state.Read().nTitle > 0 || now - *firstPictureAt >= kOpeningHighlightWait) {
    bOpening = false;
    return false;
  }
  return true;
}

void TDvdCore::KeepPicture(const TGrabSample& sample) {
  // The stride is derived from the size: 1,244,160 bytes over 576 rows gives 2160. A sample with
  // less than a full row per line is not kept, and bytes past stride times height are dropped.
  // Nothing is kept before TakePicture has set the size.
  std::lock_guard lock(pictureLock);
  if (nWidth <= 0 || nHeight <= 0) return;
  const std::size_t nRow = static_cast<std::size_t>(nWidth) * (bRgb32 ? 4 : 3);
  const std::size_t nStride = sample.nSize / static_cast<std::size_t>(nHeight);
  if (nStride < nRow) return;
  lastSample.assign(sample.pData, sample.pData + nStride * static_cast<std::size_t>(nHeight));
  nLastStride = nStride;
}

bool TDvdCore::PictureDib(Dib::TBitmapInfoHeader* pHeader, std::vector<std::uint8_t>* pBits) const {
  // Source row y lands at row nHeight-1-y, which gives the bottom-up order that a DIB of positive
  // height stands for. Only the first three bytes of each pixel are copied, so RGB32 loses its
  // fourth byte. Row padding stays 0 from the assign.
  std::lock_guard lock(pictureLock);
  if (lastSample.empty() || nWidth <= 0 || nHeight <= 0) return false;
  const std::size_t nPixel = bRgb32 ? 4 : 3;
  const std::int32_t nDibStride = DibStride(nWidth, 24);
  pBits->assign(static_cast<std::size_t>(nDibStride) * nHeight, 0);
  for (std::int32_t y = 0; y < nHeight; ++y) {
    const std::uint8_t* s = lastSample.data() + static_cast<std::size_t>(y) * nLastStride;
    std::uint8_t* d = pBits->data() + static_cast<std::size_t>(nHeight - 1 - y) * nDibStride;
    for (std::int32_t x = 0; x < nWidth; ++x, s += nPixel, d += 3) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
  *pHeader = Dib::TBitmapInfoHeader{};
  pHeader->biSize = 40;
  pHeader->biWidth = nWidth;
  pHeader->biHeight = nHeight;
  pHeader->biPlanes = 1;
  pHeader->biBitCount = 24;
  pHeader->biSizeImage = static_cast<std::uint32_t>(pBits->size());
  return true;
}

bool TDvdCore::PictureSize(std::int32_t* pWidth, std::int32_t* pHeight) const {
  std::lock_guard lock(pictureLock);
  if (lastSample.empty() || nWidth <= 0 || nHeight <= 0) return false;
  *pWidth = nWidth;
  *pHeight = nHeight;
  return true;
}

bool TDvdCore::PictureToFrame(TFrameBuffer* pFrame) const {
  // The copy starts at the frame's last row and walks upward with a negative stride, so the
  // top-down source fills the frame bottom row first. Each 3- or 4-byte source pixel becomes 4
  // bytes.
  std::lock_guard lock(pictureLock);
  if (lastSample.empty() || nWidth <= 0 || nHeight <= 0) return false;
  if (!Codecs::PrepareFrame(pFrame, PF_RGB32, nWidth, nHeight, 0)) return false;
  const auto nDestStride = static_cast<std::ptrdiff_t>(pFrame->nStride);
  std::uint8_t* pLast = pFrame->pBuffer + (nHeight - 1) * nDestStride;
  const auto nPixels = static_cast<std::size_t>(nWidth);
  const auto nRows = static_cast<std::size_t>(nHeight);
  // The conversion's fourth byte is 0 already.
  return Dib::CopyPixelRows(lastSample.data(), static_cast<std::ptrdiff_t>(nLastStride), bRgb32 ? 4 : 3,
                            pLast, -nDestStride, 4, nPixels, nRows);
}

void TDvdCore::KeepSound(GstBuffer* buffer, GstPad* pad) {
  // The format is read from the pad's current caps for each buffer. Anything but S16LE with a
  // positive rate and channel count is not kept.
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) return;
  const GstStructure* s = gst_caps_get_structure(caps, 0);
  gint rate = 0;
  gint channels = 0;
  gst_structure_get_int(s, "rate", &rate);
  gst_structure_get_int(s, "channels", &channels);
  const char* format = gst_structure_get_string(s, "format");
  const bool bS16 = format && std::strcmp(format, "S16LE") == 0;
  gst_caps_unref(caps);
  if (!bS16 || channels <= 0 || rate <= 0) return;
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
  // The frame count is the byte size over 2 times the channels: 4096 bytes of stereo make 1024
  // frames. Only the first channel's sample of each frame is kept, read with memcpy because the
  // mapped bytes need not be aligned. nSoundCarried counts every frame taken, while sound is cut
  // back to the newest kSoundKept samples.
  const std::size_t nFrames16 = map.size / (2u * static_cast<std::size_t>(channels));
  std::lock_guard lock(soundLock);
  nSoundRate = rate;
  nSoundCarried += nFrames16;
  for (std::size_t i = 0; i < nFrames16; ++i) {
    std::int16_t v;
    std::memcpy(&v, map.data + i * 2u * static_cast<std::size_t>(channels), 2);
    sound.push_back(v);
  }
  if (sound.size() > kSoundKept) sound.erase(sound.begin(), sound.end() - kSoundKept);
  gst_buffer_unmap(buffer, &map);
}

GstPadProbeReturn TDvdCore::SoundProbe(GstPad* pad, GstPadProbeInfo* info, gpointer self) {
  // Sits on the volume's sink pad, after the capsfilter, so the buffers it sees are S16LE. It also
  // records each buffer's running time from the pad's sticky segment, but only for a time segment
  // and a buffer with a timestamp. The buffer always passes on.
  auto* core = static_cast<TDvdCore*>(self);
  if (!core->bDetached.load() && (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER)) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    core->KeepSound(buffer, pad);
    if (GstEvent* segment = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
      const GstSegment* pSegment = nullptr;
      gst_event_parse_segment(segment, &pSegment);
      if (pSegment && pSegment->format == GST_FORMAT_TIME && GST_BUFFER_PTS_IS_VALID(buffer)) {
        const guint64 nRunning =
            gst_segment_to_running_time(pSegment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
        if (nRunning != GST_CLOCK_TIME_NONE)
          core->nLastSoundRunningTime = static_cast<std::int64_t>(nRunning);
      }
      gst_event_unref(segment);
    }
  }
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn TDvdCore::StillProbe(GstPad*, GstPadProbeInfo* info, gpointer self) {
  // Only a still-frame custom event sets bInStill, to the value the event carries; any other event
  // leaves it as it is.
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  gboolean bStill = FALSE;
  if (event && GST_EVENT_TYPE(event) == GST_EVENT_CUSTOM_DOWNSTREAM &&
      gst_video_event_parse_still_frame(event, &bStill))
    static_cast<TDvdCore*>(self)->bInStill = bStill != FALSE;
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn TDvdCore::SubpictureSentProbe(GstPad*, GstPadProbeInfo* info, gpointer self) {
  // Buffers are only counted. A DVD highlight event is counted, kept with its own reference in
  // place of the one before, and tied to how many subpicture buffers the overlay had taken in so
  // far.
  auto* core = static_cast<TDvdCore*>(self);
  if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
    core->nSubpictureSent.fetch_add(1);
  } else if (GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info)) {
    const GstStructure* s = gst_event_get_structure(event);
    const char* what = s && gst_structure_has_name(s, "application/x-gst-dvd")
                           ? gst_structure_get_string(s, "event")
                           : nullptr;
    if (what && std::strcmp(what, "dvd-spu-highlight") == 0) {
      core->nHighlightsSent.fetch_add(1);
      std::lock_guard lock(core->highlightLock);
      gst_event_replace(&core->pLastHighlight, event);
      core->nSubpictureBeforeHighlight = core->nSubpictureTaken.load();
    }
  }
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn TDvdCore::SubpictureIdleProbe(GstPad*, GstPadProbeInfo*, gpointer self) {
  // When the pad is idle, everything it sent has returned from the overlay, so the sent count
  // stands for the taken count. Example: a highlight is kept with 3 taken, one more buffer makes 4
  // at idle, so the highlight is sent once more and the mark moves to 4. A later idle with no new
  // data sends nothing.
  auto* core = static_cast<TDvdCore*>(self);
  const std::uint64_t nTaken = core->nSubpictureSent.load();
  GstEvent* again = nullptr;
  {
    // Subpicture data taken in after the last highlight: the highlight
    // again, for the overlay to draw a still with both, and to keep a
    // highlight that came before the subpicture stream's first data.
    std::lock_guard lock(core->highlightLock);
    if (core->pLastHighlight && nTaken > core->nSubpictureBeforeHighlight) {
      again = gst_event_copy(core->pLastHighlight);
      core->nSubpictureBeforeHighlight = nTaken;
    }
  }
  // The copy is sent outside highlightLock. Sending hands the event over, so it is unreffed only
  // when the pad is missing.
  if (again) {
    GstPad* in = gst_element_get_static_pad(core->pOverlay, "subpicture");
    if (in) {
      gst_pad_send_event(in, again);
      gst_object_unref(in);
    } else {
      gst_event_unref(again);
    }
  }
  core->nSubpictureTaken = nTaken;
  const std::uint64_t nHighlights = core->nHighlightsSent.load();
  // Only the first idle after any highlight sets nSeenAtHighlight. The value is at least 1, so
  // that 0 keeps meaning none.
  if (nHighlights > 0 && core->nSeenAtHighlight.load() == 0)
    core->nSeenAtHighlight = std::max<std::uint64_t>(core->nPicturesSeen.load(), 1);
  core->nHighlightsTaken = nHighlights;
  return GST_PAD_PROBE_OK;
}

void TDvdCore::ApplyVolume() {
  if (!pVolume) return;
  // Muting leaves nMillibel as it is, so the next call after unmuting restores the level.
  const double gain = bMuted.load() ? 0.0 : MillibelToGain(nMillibel.load());
  g_object_set(pVolume, "volume", gain, nullptr);
}

void TDvdCore::PadAdded(GstElement*, GstPad* pad, gpointer self) {
  // The static handler for the pad-added signal; self is the core.
  static_cast<TDvdCore*>(self)->LinkPad(pad);
}

void TDvdCore::LinkPad(GstPad* pad) {
  gchar* name = gst_pad_get_name(pad);
  const std::string padName = name ? name : "";
  g_free(name);
  GstBin* bin = GST_BIN(pPipeline);
  GstPad* target = nullptr;
  // Pads are sorted by the start of their name. Video and subpicture pads go straight to the
  // overlay's pads.
  if (padName.rfind("video", 0) == 0) {
    target = gst_element_get_static_pad(pOverlay, "video");
  } else if (padName.rfind("subpicture", 0) == 0) {
    target = gst_element_get_static_pad(pOverlay, "subpicture");
    // The watch of the subpictures: the idle probe is called once the
    // overlay has returned from what the pad pushed into it.
    gst_pad_add_probe(
        pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
        &TDvdCore::SubpictureSentProbe, this, nullptr);
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_IDLE, &TDvdCore::SubpictureIdleProbe, this, nullptr);
  } else if (padName.rfind("audio", 0) == 0) {
    std::vector<GstElement*> chain;
    // The capsfilter makes the sound S16LE, the only format KeepSound keeps, before it reaches the
    // volume whose sink pad carries the sound probe. pVolume takes its own reference for
    // ApplyVolume.
    if (bStreamMode) {
      chain.push_back(gst_element_factory_make("audioconvert", nullptr));
      chain.push_back(gst_element_factory_make("audioresample", nullptr));
      GstElement* caps = gst_element_factory_make("capsfilter", nullptr);
      if (caps) {
        GstCaps* c = gst_caps_from_string("audio/x-raw,format=S16LE");
        g_object_set(caps, "caps", c, nullptr);
        gst_caps_unref(c);
      }
      chain.push_back(caps);
      GstElement* volume = gst_element_factory_make("volume", "Volume");
      chain.push_back(volume);
      GstElement* sink = MakeSoundSink(audioSinkName, nullptr);
      chain.push_back(sink);
      if (volume) {
        pVolume = GST_ELEMENT(gst_object_ref(volume));
        GstPad* in = gst_element_get_static_pad(volume, "sink");
        gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_BUFFER, &TDvdCore::SoundProbe, this, nullptr);
        gst_object_unref(in);
      }
    } else {
      // Without streaming, a fakesink takes the sound; it neither syncs to the clock nor waits to
      // preroll.
      GstElement* sink = gst_element_factory_make("fakesink", nullptr);
      if (sink) g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
      chain.push_back(sink);
    }
    // If any element could not be made, the ones that were made are sunk and released, nothing is
    // added, and the pad stays unlinked.
    for (GstElement* e : chain)
      if (!e) {
        for (GstElement* other : chain)
          if (other) gst_object_unref(gst_object_ref_sink(other));
        return;
      }
    for (GstElement* e : chain) gst_bin_add(bin, e);
    if (bStreamMode) {
      // Only the first branch made is published to soundBranchMade. The flag is raised after the
      // copy, so a reader that sees it finds the vector filled.
      for (GstElement* e : chain) soundBranch.push_back(GST_ELEMENT(gst_object_ref(e)));
      if (!bSoundBranchMade.load()) {
        soundBranchMade = soundBranch;
        bSoundBranchMade = true;
      }
    }
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) gst_element_link(chain[i], chain[i + 1]);
    // States are synced from the sink back to the first element, so each element takes the
    // pipeline's state before the one that feeds it.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) gst_element_sync_state_with_parent(*it);
    ApplyVolume();
    target = gst_element_get_static_pad(chain.front(), "sink");
  } else {
    // Streams nobody sees or hears.
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (!sink) return;
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(bin, sink);
    gst_element_sync_state_with_parent(sink);
    target = gst_element_get_static_pad(sink, "sink");
  }
  if (!target) return;
  // A target that is already linked, such as the overlay's video pad when a second video pad
  // comes, is left as it is, and the new pad stays unlinked.
  if (!gst_pad_is_linked(target)) gst_pad_link(pad, target);
  gst_object_unref(target);
}

}  // namespace DShowMgr
