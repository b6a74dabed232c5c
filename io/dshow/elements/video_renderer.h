#pragma once
// Video renderer wrappers. The DVD session shows its pictures through a
// renderer behind one interface: it tries the kinds it knows in order and
// then talks to whichever it got. This platform has one kind, the program's
// null renderer fed by the sample grabber; the pictures reach the channel's
// port, where the pane scales them. The wrapper's display control keeps the
// video window, the destination rectangle and the way to the picture shown
// last (highlight included). Results are HRESULT-style codes: 0 done,
// negative a failure.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "io/media_request.h"
#include "media/dib.h"

struct _GstElement;
struct _GstBin;

namespace SampleGrabberFilter {
class CNullRenderer;
}

namespace DShowVideoRenderer {

using HResult = std::int32_t;
inline constexpr HResult kOk = 0;
inline constexpr HResult kFail = static_cast<HResult>(0x80004005u);          // E_FAIL
inline constexpr HResult kNotConnected = static_cast<HResult>(0x80040209u);  // VFW_E_NOT_CONNECTED
inline constexpr HResult kNotFound = static_cast<HResult>(0x80040216u);      // VFW_E_NOT_FOUND
inline constexpr HResult kNoInterface = static_cast<HResult>(0x80004002u);   // E_NOINTERFACE

// The renderer kinds; the kind decides how a picture from GetCurrentImage
// is written: 1 and 2 hand out a packed DIB, 3 a header and separate bits.
enum TRendererKind : std::int32_t { RENDERER_VMR7 = 1, RENDERER_VMR9 = 2, RENDERER_EVR = 3 };

// The window a renderer draws in: the pane's handle and its client
// rectangle as the owner answered them (the session never reads a widget),
// and how to ask the pane to repaint (may be empty).
struct TVideoWindow {
  void* pHandle = nullptr;
  ZarnTypes::TDvdRect client;
  std::function<void()> repaint;
};

// The picture shown last as bottom-up DIB rows; false before the first.
using TCurrentImage = std::function<bool(Dib::TBitmapInfoHeader*, std::vector<std::uint8_t>*)>;

class CDShowVideoRenderer {
 public:
  virtual ~CDShowVideoRenderer() = default;
  CDShowVideoRenderer(const CDShowVideoRenderer&) = delete;
  CDShowVideoRenderer& operator=(const CDShowVideoRenderer&) = delete;

  TRendererKind Kind() const { return m_eKind; }

  // True while the display control is held.
  virtual bool HasDisplayControl() const = 0;
  // Puts the renderer into the graph (bCreate) or finds the one there, and
  // sets it up on the window. A graph holding none when bCreate is not set:
  // kOk, and nothing is held.
  virtual HResult AddToGraph(_GstBin* pGraph, const TVideoWindow& window, bool bCreate) = 0;
  // Takes the renderer out of the graph again when nothing was connected to
  // it, and lets its display control go.
  virtual HResult FinalizeGraph(_GstBin* pGraph) = 0;
  // The destination rectangle; without one, the window's client rectangle.
  virtual HResult UpdateVideoWindow(const TVideoWindow& window, const ZarnTypes::TDvdRect* pRect) = 0;
  virtual HResult Repaint(const TVideoWindow& window, void* pDeviceContext) = 0;
  virtual HResult DisplayModeChanged() = 0;
  // kFail without a rectangle (and without a display control).
  virtual HResult SetVideoPosition(const ZarnTypes::TDvdRect* pRect) = 0;
  virtual HResult GetVideoPosition(ZarnTypes::TDvdRect* pRect) = 0;
  // A copy of the picture on screen: header and bottom-up bits.
  virtual HResult GetCurrentImage(Dib::TBitmapInfoHeader* pHeader, std::vector<std::uint8_t>* pBits) = 0;
  // The renderer element held (no reference added); null when none.
  virtual _GstElement* GetFilter() const = 0;

 protected:
  explicit CDShowVideoRenderer(TRendererKind eKind) : m_eKind(eKind) {}

 private:
  TRendererKind m_eKind;
};

// The renderer of this platform: the program's null renderer after the
// sample grabber. Its "class id" is the null renderer's element factory;
// created, it is added to the graph under kFilterName.
class CGrabberRenderer final : public CDShowVideoRenderer {
 public:
  static constexpr const char* kFilterName = "Video Renderer";

  explicit CGrabberRenderer(TCurrentImage currentImage);
  ~CGrabberRenderer() override;

  bool HasDisplayControl() const override { return m_bDisplay.load(); }
  HResult AddToGraph(_GstBin* pGraph, const TVideoWindow& window, bool bCreate) override;
  HResult FinalizeGraph(_GstBin* pGraph) override;
  HResult UpdateVideoWindow(const TVideoWindow& window, const ZarnTypes::TDvdRect* pRect) override;
  HResult Repaint(const TVideoWindow& window, void* pDeviceContext) override;
  HResult DisplayModeChanged() override;
  HResult SetVideoPosition(const ZarnTypes::TDvdRect* pRect) override;
  HResult GetVideoPosition(ZarnTypes::TDvdRect* pRect) override;
  HResult GetCurrentImage(Dib::TBitmapInfoHeader* pHeader, std::vector<std::uint8_t>* pBits) override;
  _GstElement* GetFilter() const override { return m_pFilter; }

 private:
  void Release();

  TCurrentImage m_CurrentImage;
  _GstElement* m_pFilter = nullptr;  // one reference held
  std::unique_ptr<SampleGrabberFilter::CNullRenderer> m_pCreated;
  // The display control. The rectangle may be set from any thread while
  // the session reads it.
  std::atomic<bool> m_bDisplay{false};
  mutable std::mutex m_Lock;
  TVideoWindow m_Window;
  ZarnTypes::TDvdRect m_Position;
};

// One entry of the search order: makes the wrapper of a kind, or null when
// the platform does not offer that kind.
using TRendererFactory = std::function<std::unique_ptr<CDShowVideoRenderer>()>;

// The kinds this platform offers, in the order a graph tries them.
std::vector<TRendererFactory> RendererSearchOrder(TCurrentImage currentImage);

// Tries the kinds in order: a kind not offered, or whose AddToGraph fails,
// is dropped and the next tried. The first that was added; null when none
// could be.
std::unique_ptr<CDShowVideoRenderer> AddFirstRenderer(_GstBin* pGraph, const TVideoWindow& window,
                                                      bool bCreate,
                                                      const std::vector<TRendererFactory>& order);

// The first pin of the element with the direction (true: input) that is
// linked: kOk with a reference in *ppPad; kNotFound when none.
HResult FindConnectedPin(_GstElement* pFilter, bool bInput, void** ppPad);

}  // namespace DShowVideoRenderer
