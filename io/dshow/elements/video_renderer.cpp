/*
 * Wraps the graph's null renderer as the one renderer kind this platform offers, and holds its
 * display control: the video window, the destination rectangle and a callback that yields the last
 * picture. AddFirstRenderer runs the factories from RendererSearchOrder and keeps the first whose
 * AddToGraph succeeds and leaves display control held. FinalizeGraph later takes the element out
 * of the graph if its input pad was never linked. m_bDisplay gates most calls, and m_Lock guards
 * the window and rectangle. Release clears all state; AddToGraph calls it before storing new
 * state, and the destructor calls it too.
 */
#include "io/dshow/elements/video_renderer.h"

#include <gst/gst.h>

#include "io/dshow/elements/sample_grabber.h"
#include "io/dshow/gst_walk.h"

namespace DShowVideoRenderer {

namespace {

// The graph's first element made by the factory, with a reference; null
// when none.
GstElement* FindFilterByFactory(GstBin* pGraph, const char* pFactory) {
  GstElement* found = nullptr;
  DShowMgr::WalkGstIterator(gst_bin_iterate_all_by_element_factory_name(pGraph, pFactory),
                            [&](gpointer object) {
                              found = GST_ELEMENT(gst_object_ref(object));  // kept past the walk
                              // Returning false ends the walk, so only the first match is taken.
                              return false;
                            });
  return found;
}

}  // namespace

HResult FindConnectedPin(GstElement* pFilter, bool bInput, void** ppPad) {
  // Null arguments give kFail, which callers can tell apart from kNotFound.
  if (!pFilter || !ppPad) return kFail;
  *ppPad = nullptr;
  HResult hr = kNotFound;
  DShowMgr::WalkGstIterator(
      bInput ? gst_element_iterate_sink_pads(pFilter) : gst_element_iterate_src_pads(pFilter),
      [&](gpointer object) {
        GstPad* pad = GST_PAD(object);
        // Unlinked pads are skipped by returning true, which lets the walk go on to the next pad.
        if (!gst_pad_is_linked(pad)) return true;
        *ppPad = gst_object_ref(pad);
        hr = kOk;
        return false;
      });
  return hr;
}

CGrabberRenderer::CGrabberRenderer(TCurrentImage currentImage)
    : CDShowVideoRenderer(RENDERER_EVR), m_CurrentImage(std::move(currentImage)) {}

CGrabberRenderer::~CGrabberRenderer() { Release(); }

void CGrabberRenderer::Release() {
  // The flag is cleared first, so calls gated on it return early while the rest is torn down.
  m_bDisplay = false;
  {
    std::lock_guard lock(m_Lock);
    m_Window = TVideoWindow{};
  }
  // Drops the one reference m_pFilter owns; the bin keeps its own while the element stays added.
  if (m_pFilter) gst_object_unref(m_pFilter);
  m_pFilter = nullptr;
  m_pCreated.reset();
}

HResult CGrabberRenderer::AddToGraph(GstBin* pGraph, const TVideoWindow& window, bool bCreate) {
  if (!pGraph) return kFail;
  GstElement* filter = nullptr;
  std::unique_ptr<SampleGrabberFilter::CNullRenderer> created;
  if (bCreate) {
    created = std::make_unique<SampleGrabberFilter::CNullRenderer>(kFilterName);
    if (!created->Valid()) return kNoInterface;
    if (!gst_bin_add(pGraph, created->Element())) return kFail;
    // An extra reference for m_pFilter, separate from the bin's, released in Release.
    filter = GST_ELEMENT(gst_object_ref(created->Element()));
  } else {
    filter = FindFilterByFactory(pGraph, SampleGrabberFilter::kNullRendererFactoryName);
    // Nothing of the kind in the graph: the search's answer, nothing held.
    if (!filter) return kOk;
  }
  // Windowless on the window: the pictures go to the window's port, so the
  // set-up is keeping the window; the picture fills its client area.
  Release();
  m_pFilter = filter;
  m_pCreated = std::move(created);
  {
    std::lock_guard lock(m_Lock);
    m_Window = window;
    // The destination starts out as the whole client area until SetVideoPosition or
    // UpdateVideoWindow changes it.
    m_Position = window.client;
  }
  m_bDisplay = true;
  return kOk;
}

HResult CGrabberRenderer::FinalizeGraph(GstBin* pGraph) {
  if (!m_bDisplay) return kOk;
  void* pad = nullptr;
  HResult hr = FindConnectedPin(m_pFilter, true, &pad);
  // The input pad is linked, so the renderer stays in place and only the pad reference from the
  // search is dropped.
  if (hr == kOk) {
    gst_object_unref(GST_PAD(pad));
    return kOk;
  }
  // Only kNotFound (nothing linked) leads to removal; other results pass through unchanged.
  if (hr != kNotFound) return hr;
  // If the bin refuses the removal, the renderer keeps its element and display control.
  if (!pGraph || !gst_bin_remove(pGraph, m_pFilter)) return kFail;
  Release();
  return kOk;
}

HResult CGrabberRenderer::UpdateVideoWindow(const TVideoWindow& window, const ZarnTypes::TDvdRect* pRect) {
  if (!m_bDisplay) return kOk;
  {
    std::lock_guard lock(m_Lock);
    m_Window.client = window.client;
  }
  // With pRect null, the destination is the window's own client rectangle.
  return SetVideoPosition(pRect ? pRect : &window.client);
}

HResult CGrabberRenderer::Repaint(const TVideoWindow& window, void*) {
  if (!m_bDisplay) return kOk;
  // The pane repaints the port's picture.
  std::function<void()> repaint = window.repaint;
  if (!repaint) {
    std::lock_guard lock(m_Lock);
    repaint = m_Window.repaint;
  }
  if (repaint) repaint();
  return kOk;
}

HResult CGrabberRenderer::DisplayModeChanged() { return kOk; }

HResult CGrabberRenderer::SetVideoPosition(const ZarnTypes::TDvdRect* pRect) {
  if (!m_bDisplay || !pRect) return kFail;
  std::lock_guard lock(m_Lock);
  m_Position = *pRect;
  return kOk;
}

HResult CGrabberRenderer::GetVideoPosition(ZarnTypes::TDvdRect* pRect) {
  if (!m_bDisplay || !pRect) return kFail;
  std::lock_guard lock(m_Lock);
  *pRect = m_Position;
  return kOk;
}

HResult CGrabberRenderer::GetCurrentImage(Dib::TBitmapInfoHeader* pHeader, std::vector<std::uint8_t>* pBits) {
  // kFail also when there is no image callback, or when it returns false before the first picture.
  if (!m_bDisplay || !pHeader || !pBits || !m_CurrentImage) return kFail;
  return m_CurrentImage(pHeader, pBits) ? kOk : kFail;
}

std::vector<TRendererFactory> RendererSearchOrder(TCurrentImage currentImage) {
  // The one factory copies the image callback into each renderer it makes.
  return {[currentImage]() -> std::unique_ptr<CDShowVideoRenderer> {
    return std::make_unique<CGrabberRenderer>(currentImage);
  }};
}

std::unique_ptr<CDShowVideoRenderer> AddFirstRenderer(GstBin* pGraph, const TVideoWindow& window,
                                                      bool bCreate,
                                                      const std::vector<TRendererFactory>& order) {
  for (const TRendererFactory& make : order) {
    // An empty factory, or one that gives null, counts as a kind not offered.
    std::unique_ptr<CDShowVideoRenderer> renderer = make ? make() : nullptr;
    if (!renderer) continue;
    // A kOk from AddToGraph that holds nothing (no renderer found while not creating) is also
    // skipped; the dropped wrapper frees itself.
    if (renderer->AddToGraph(pGraph, window, bCreate) < 0 || !renderer->HasDisplayControl()) continue;
    return renderer;
  }
  // Null when every entry was skipped, and also for an empty order.
  return nullptr;
}

}  // namespace DShowVideoRenderer
