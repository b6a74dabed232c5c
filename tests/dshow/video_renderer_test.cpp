// The video renderer wrappers: search order, joining a graph, leaving it,
// the display control's rectangle and picture.
#include "io/dshow/elements/video_renderer.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include "io/dshow/elements/sample_grabber.h"
#include "io/dshow/gst_walk.h"

using namespace DShowVideoRenderer;
using ZarnTypes::TDvdRect;

namespace {

// Equal only when all four edges match.
bool SameRect(const TDvdRect& a, const TDvdRect& b) {
  return a.nLeft == b.nLeft && a.nTop == b.nTop && a.nRight == b.nRight && a.nBottom == b.nBottom;
}

// Every window shares one non-null handle, a static int, and its client area starts at the origin.
// For example, Window(320, 240) gives {0, 0, 320, 240}.
TVideoWindow Window(std::int32_t width, std::int32_t height) {
  static int handle = 0;
  TVideoWindow window;
  window.pHandle = &handle;
  window.client = TDvdRect{0, 0, width, height};
  return window;
}

// A picture source: a 2 x 1 picture with a given first byte.
TCurrentImage Picture(bool* pAsked) {
  // Sets *pAsked, so a test can tell whether the renderer forwarded the call. The 8 bytes are one
  // 24-bit row of two pixels (6 bytes) padded to a 4-byte multiple.
  return [pAsked](Dib::TBitmapInfoHeader* header, std::vector<std::uint8_t>* bits) {
    *pAsked = true;
    header->biWidth = 2;
    header->biHeight = 1;
    header->biBitCount = 24;
    bits->assign(8, 0);
    (*bits)[0] = 77;
    return true;
  };
}

// Initialises GStreamer before the first pipeline is made. The floating pipeline is sunk, so the
// destructor's unref frees it.
struct TGraph {
  TGraph() {
    gst_init(nullptr, nullptr);
    bin = GST_BIN(gst_object_ref_sink(gst_pipeline_new("graph")));
  }
  ~TGraph() { gst_object_unref(bin); }
  // Counts each element the walk visits; the callback returns true for every one of them.
  int Count() const {
    int n = 0;
    DShowMgr::WalkGstIterator(gst_bin_iterate_elements(bin), [&](gpointer) {
      ++n;
      return true;
    });
    return n;
  }
  GstBin* bin = nullptr;
};

}  // namespace

// With false and an empty bin, no renderer is found and none is created. The calls still give kOk,
// but nothing is held and the bin stays empty.
TEST(VideoRendererTest, WithoutCreatingAGraphWithoutTheRendererGivesOkAndHoldsNothing) {
  TGraph graph;
  bool asked = false;
  CGrabberRenderer renderer(Picture(&asked));
  EXPECT_EQ(renderer.AddToGraph(graph.bin, Window(320, 240), false), kOk);
  EXPECT_FALSE(renderer.HasDisplayControl());
  EXPECT_EQ(renderer.GetFilter(), nullptr);
  // Without a display control the rectangle and the picture are refused,
  // the other calls do nothing.
  TDvdRect rect{1, 2, 3, 4};
  EXPECT_EQ(renderer.SetVideoPosition(&rect), kFail);
  EXPECT_EQ(renderer.GetVideoPosition(&rect), kFail);
  Dib::TBitmapInfoHeader header{};
  std::vector<std::uint8_t> bits;
  EXPECT_EQ(renderer.GetCurrentImage(&header, &bits), kFail);
  EXPECT_FALSE(asked);
  // Updating the window without a display control still gives kOk and leaves the graph alone.
  EXPECT_EQ(renderer.UpdateVideoWindow(Window(10, 10), nullptr), kOk);
  EXPECT_EQ(renderer.FinalizeGraph(graph.bin), kOk);
  EXPECT_EQ(graph.Count(), 0);
}

// A null renderer is placed in the bin before AddToGraph, and the call with false then finds and
// holds that element instead of creating one.
TEST(VideoRendererTest, FoundInTheGraphItIsHeldAndGivesThePictureOnScreen) {
  TGraph graph;
  SampleGrabberFilter::CNullRenderer placed("Placed");
  ASSERT_TRUE(placed.Valid());
  ASSERT_TRUE(gst_bin_add(graph.bin, placed.Element()));
  bool asked = false;
  CGrabberRenderer renderer(Picture(&asked));
  ASSERT_EQ(renderer.AddToGraph(graph.bin, Window(720, 576), false), kOk);
  EXPECT_TRUE(renderer.HasDisplayControl());
  EXPECT_EQ(renderer.GetFilter(), placed.Element());
  EXPECT_EQ(renderer.Kind(), RENDERER_EVR);
  Dib::TBitmapInfoHeader header{};
  std::vector<std::uint8_t> bits;
  ASSERT_EQ(renderer.GetCurrentImage(&header, &bits), kOk);
  EXPECT_TRUE(asked);
  EXPECT_EQ(header.biWidth, 2);
  ASSERT_FALSE(bits.empty());
  EXPECT_EQ(bits[0], 77);
}

TEST(VideoRendererTest, TheDestinationIsTheRectangleGivenOrElseTheWindowsClientArea) {
  TGraph graph;
  bool asked = false;
  CGrabberRenderer renderer(Picture(&asked));
  // With true the renderer is created, and its first destination is the whole client area, 640 x
  // 480.
  ASSERT_EQ(renderer.AddToGraph(graph.bin, Window(640, 480), true), kOk);
  TDvdRect rect;
  ASSERT_EQ(renderer.GetVideoPosition(&rect), kOk);
  EXPECT_TRUE(SameRect(rect, TDvdRect{0, 0, 640, 480}));
  const TDvdRect inner{10, 20, 110, 220};
  EXPECT_EQ(renderer.UpdateVideoWindow(Window(800, 600), &inner), kOk);
  ASSERT_EQ(renderer.GetVideoPosition(&rect), kOk);
  EXPECT_TRUE(SameRect(rect, inner));
  // No rectangle: the window's client rectangle.
  EXPECT_EQ(renderer.UpdateVideoWindow(Window(1024, 768), nullptr), kOk);
  ASSERT_EQ(renderer.GetVideoPosition(&rect), kOk);
  EXPECT_TRUE(SameRect(rect, TDvdRect{0, 0, 1024, 768}));
  // A null rectangle is refused even though a display control is held.
  EXPECT_EQ(renderer.SetVideoPosition(nullptr), kFail);
  // Repaint asks the window's pane.
  int repaints = 0;
  TVideoWindow window = Window(1, 1);
  window.repaint = [&repaints] { ++repaints; };
  EXPECT_EQ(renderer.Repaint(window, nullptr), kOk);
  EXPECT_EQ(repaints, 1);
}

// The first block links a test source to the created renderer, so finalizing keeps it and the bin
// holds two elements. The second leaves the renderer unlinked, so finalizing removes it and drops
// the filter, leaving the bin empty.
TEST(VideoRendererTest, FinalizingKeepsAConnectedRendererAndRemovesAnUnconnectedOne) {
  bool asked = false;
  {
    TGraph graph;
    CGrabberRenderer renderer(Picture(&asked));
    ASSERT_EQ(renderer.AddToGraph(graph.bin, Window(64, 64), true), kOk);
    ASSERT_EQ(graph.Count(), 1);
    GstElement* source = gst_element_factory_make("videotestsrc", nullptr);
    ASSERT_NE(source, nullptr);
    gst_bin_add(graph.bin, source);
    ASSERT_TRUE(gst_element_link(source, renderer.GetFilter()));
    EXPECT_EQ(renderer.FinalizeGraph(graph.bin), kOk);
    EXPECT_TRUE(renderer.HasDisplayControl());
    EXPECT_EQ(graph.Count(), 2);
  }
  TGraph graph;
  CGrabberRenderer renderer(Picture(&asked));
  ASSERT_EQ(renderer.AddToGraph(graph.bin, Window(64, 64), true), kOk);
  EXPECT_EQ(renderer.FinalizeGraph(graph.bin), kOk);
  EXPECT_FALSE(renderer.HasDisplayControl());
  EXPECT_EQ(renderer.GetFilter(), nullptr);
  EXPECT_EQ(graph.Count(), 0);
}

// The first factory offers nothing. The second makes a grabber renderer, which with false finds no
// placed renderer and fails, so the search gives null after trying both. With true the second one
// creates its element and is returned.
TEST(VideoRendererTest, TheSearchTakesTheFirstKindThatCanBeAddedAndNoneGivesNull) {
  TGraph graph;
  bool asked = false;
  int tried = 0;
  // A kind the platform does not offer, one that cannot be added (no
  // renderer placed in the graph), then this platform's kind created.
  std::vector<TRendererFactory> order = {[&tried]() -> std::unique_ptr<CDShowVideoRenderer> {
                                           ++tried;
                                           return nullptr;
                                         },
                                         [&]() -> std::unique_ptr<CDShowVideoRenderer> {
                                           ++tried;
                                           return std::make_unique<CGrabberRenderer>(Picture(&asked));
                                         }};
  EXPECT_EQ(AddFirstRenderer(graph.bin, Window(8, 8), false, order), nullptr);
  EXPECT_EQ(tried, 2);
  tried = 0;
  std::unique_ptr<CDShowVideoRenderer> renderer = AddFirstRenderer(graph.bin, Window(8, 8), true, order);
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(tried, 2);
  EXPECT_TRUE(renderer->HasDisplayControl());
  // The platform's order offers one kind, the grabber-fed one.
  const std::vector<TRendererFactory> platform = RendererSearchOrder(Picture(&asked));
  ASSERT_EQ(platform.size(), 1u);
  EXPECT_EQ(platform[0]()->Kind(), RENDERER_EVR);
}
