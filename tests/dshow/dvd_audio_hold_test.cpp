// The hold of the chosen audio stream on the DVD element's own
// demultiplexer and audio selector, fed by hand: the DVD source's stream
// choices reach the selector in the order the test gives, as they may after
// a seek or a cell change, when each stream's choice comes through its own
// queue.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gst/gst.h>

#include "io/dshow/dvd/dvd_audio_hold.h"

using DShowMgr::CDvdAudioHold;

namespace {

// The DVD element's parts: their types are registered when a DVD element
// is readied (no volume is opened for that).
GType DvdPartType(const char* pName) {
  static const bool readied = [] {
    GstElement* dvd = gst_element_factory_make("rsndvdbin", nullptr);
    if (!dvd) return false;
    gst_element_set_state(dvd, GST_STATE_READY);
    gst_element_set_state(dvd, GST_STATE_NULL);
    gst_object_unref(dvd);
    return true;
  }();
  return readied ? g_type_from_name(pName) : GType(0);
}

GstEvent* DvdEvent(GstStructure* s) { return gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM, s); }

// The stream layout the DVD source announces for a part of the disc: the
// substream of each logical audio stream.
GstEvent* LayoutEvent(const std::vector<int>& substreams) {
  GstStructure* s =
      gst_structure_new("application/x-gst-dvd", "event", G_TYPE_STRING, "dvd-lang-codes", "video-pal-format",
                        G_TYPE_BOOLEAN, TRUE, "video-widescreen", G_TYPE_BOOLEAN, FALSE, nullptr);
  for (std::size_t i = 0; i < substreams.size(); ++i) {
    const std::string n = "audio-" + std::to_string(i);
    gst_structure_set(s, (n + "-format").c_str(), G_TYPE_INT, 0, (n + "-stream").c_str(), G_TYPE_INT,
                      substreams[i], nullptr);
  }
  return DvdEvent(s);
}

// The DVD source choosing an audio substream: the demultiplexer sends the
// selection down that stream's branch.
GstEvent* ChooseEvent(int substream) {
  return DvdEvent(gst_structure_new("application/x-gst-dvd", "event", G_TYPE_STRING, "dvd-set-audio-track",
                                    "logical-id", G_TYPE_INT, substream, "physical-id", G_TYPE_INT, substream,
                                    nullptr));
}

// The DVD element's demultiplexer and audio selector, the demultiplexer's
// audio streams linked straight to the selector (each selection is taken
// before Announce or Choose returns, in the order the test gives, as the
// element's queues may deliver them), fed by the test as the DVD source
// feeds them.
class DvdAudioHoldTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gst_init(nullptr, nullptr); }

  void SetUp() override {
    const GType demuxType = DvdPartType("RsnDVDDemux");
    const GType selectorType = DvdPartType("RsnInputSelector");
    ASSERT_NE(demuxType, GType(0)) << "the DVD element's demultiplexer is not available";
    ASSERT_NE(selectorType, GType(0)) << "the DVD element's audio selector is not available";
    m_pBin = gst_bin_new(nullptr);
    m_pDemux = GST_ELEMENT(g_object_new(demuxType, nullptr));
    m_pSelector = GST_ELEMENT(g_object_new(selectorType, nullptr));
    gst_bin_add_many(GST_BIN(m_pBin), m_pDemux, m_pSelector, nullptr);
    g_signal_connect(m_pDemux, "pad-added", G_CALLBACK(&DvdAudioHoldTest::StreamAdded), m_pSelector);
    m_pFeed = gst_pad_new("src", GST_PAD_SRC);
    GstPad* in = gst_element_get_static_pad(m_pDemux, "sink");
    ASSERT_EQ(gst_pad_link(m_pFeed, in), GST_PAD_LINK_OK);
    gst_object_unref(in);
  }

  void TearDown() override {
    if (m_pBin) gst_element_set_state(m_pBin, GST_STATE_NULL);
    if (m_pFeed) {
      gst_pad_set_active(m_pFeed, FALSE);
      if (GstPad* peer = gst_pad_get_peer(m_pFeed)) {
        gst_pad_unlink(m_pFeed, peer);
        gst_object_unref(peer);
      }
      gst_object_unref(m_pFeed);
    }
    if (m_pBin) gst_object_unref(m_pBin);
  }

  static void StreamAdded(GstElement*, GstPad* pad, gpointer selector) {
    gchar* name = gst_pad_get_name(pad);
    const bool bAudio = g_str_has_prefix(name, "audio_");
    g_free(name);
    if (!bAudio) return;
    GstPad* input = gst_element_request_pad_simple(GST_ELEMENT(selector), "sink_%u");
    gst_pad_link(pad, input);
    gst_object_unref(input);
  }

  void Start() {
    ASSERT_NE(gst_element_set_state(m_pBin, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    gst_pad_set_active(m_pFeed, TRUE);
    gst_pad_push_event(m_pFeed, gst_event_new_stream_start("dvd"));
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    gst_pad_push_event(m_pFeed, gst_event_new_segment(&segment));
  }

  void Announce(const std::vector<int>& substreams) { gst_pad_push_event(m_pFeed, LayoutEvent(substreams)); }
  void Choose(int substream) { gst_pad_push_event(m_pFeed, ChooseEvent(substream)); }
  // The source's next data (too short to be a pack: the demultiplexer only
  // keeps it).
  void Feed() { gst_pad_push(m_pFeed, gst_buffer_new_wrapped(g_malloc0(16), 16)); }

  // The substream of the selector's active input; -1 when none is active.
  int Playing() const {
    GstPad* pad = nullptr;
    g_object_get(m_pSelector, "active-pad", &pad, nullptr);
    const int substream = pad ? CDvdAudioHold::SubstreamOfInput(pad) : -1;
    if (pad) gst_object_unref(pad);
    return substream;
  }

  GstElement* m_pBin = nullptr;
  GstElement* m_pDemux = nullptr;
  GstElement* m_pSelector = nullptr;
  GstPad* m_pFeed = nullptr;
};

// A source pad named as the demultiplexer names its streams, and the
// substream an input fed by it (straight or through queues) is told to be.
struct TInputCase {
  const char* name;
  int queues;
  int substream;
};

TEST(DvdAudioHoldInputTest, InputsAreToldApartByTheDemultiplexersStreamId) {
  gst_init(nullptr, nullptr);
  const TInputCase cases[] = {
      {"audio_80", 0, 0}, {"audio_81", 1, 1},  {"audio_8a", 0, 2},       {"audio_a3", 2, 3},
      {"audio_c7", 1, 7}, {"audio_zz", 0, -1}, {"subpicture_20", 1, -1}, {"video_e0", 0, -1},
  };
  for (const TInputCase& c : cases) {
    SCOPED_TRACE(c.name);
    GstElement* bin = gst_bin_new(nullptr);
    GstElement* last = gst_element_factory_make("identity", nullptr);
    gst_bin_add(GST_BIN(bin), last);
    GstPad* input = gst_element_get_static_pad(last, "sink");
    GstPad* feed = gst_pad_new(c.name, GST_PAD_SRC);
    GstPad* target = GST_PAD(gst_object_ref(input));
    for (int i = 0; i < c.queues; ++i) {
      GstElement* queue = gst_element_factory_make("queue", nullptr);
      gst_bin_add(GST_BIN(bin), queue);
      GstPad* out = gst_element_get_static_pad(queue, "src");
      EXPECT_EQ(gst_pad_link(out, target), GST_PAD_LINK_OK);
      gst_object_unref(out);
      gst_object_unref(target);
      target = gst_element_get_static_pad(queue, "sink");
    }
    EXPECT_EQ(gst_pad_link(feed, target), GST_PAD_LINK_OK);
    EXPECT_EQ(CDvdAudioHold::SubstreamOfInput(input), c.substream);
    gst_pad_unlink(feed, target);
    gst_object_unref(target);
    gst_object_unref(feed);
    gst_object_unref(input);
    gst_object_unref(bin);
  }
  EXPECT_EQ(CDvdAudioHold::SubstreamOfInput(nullptr), -1);
}

// After a seek the navigator's own choice (the disc's first stream) and the
// user's reach the selector in either order.
TEST_F(DvdAudioHoldTest, TheNavigatorsLateChoiceDoesNotTakeTheHeldStreamOff) {
  CDvdAudioHold hold;
  ASSERT_TRUE(hold.Attach(m_pDemux, m_pSelector));
  Start();
  Announce({0, 1});
  Choose(1);
  Choose(0);
  EXPECT_EQ(Playing(), 0) << "the selector takes the last choice";
  EXPECT_EQ(hold.HeldSubstream(), -1);

  hold.Hold(1);
  EXPECT_EQ(hold.HeldSubstream(), 1);
  EXPECT_EQ(Playing(), 0) << "the hold switches in line with the stream's data, not at once";
  Choose(1);
  EXPECT_EQ(Playing(), 1);
  Choose(0);
  EXPECT_EQ(Playing(), 1) << "the late choice of the disc's stream was taken";
  // The next cell: the navigator's choice first this time.
  Announce({0, 1});
  Choose(0);
  Choose(1);
  EXPECT_EQ(Playing(), 1);
}

// A menu has its own streams: the hold does not keep them off, and is back
// in the title.
TEST_F(DvdAudioHoldTest, AMenuWithoutTheHeldStreamHasItsOwnSound) {
  CDvdAudioHold hold;
  ASSERT_TRUE(hold.Attach(m_pDemux, m_pSelector));
  Start();
  Announce({0, 1});
  hold.Hold(1);
  Choose(1);
  ASSERT_EQ(Playing(), 1);
  Announce({0});
  EXPECT_EQ(hold.HeldSubstream(), -1);
  Choose(0);
  EXPECT_EQ(Playing(), 0) << "the menu's stream was kept off";
  Announce({0, 1});
  EXPECT_EQ(hold.HeldSubstream(), 1);
  Choose(1);
  Choose(0);
  EXPECT_EQ(Playing(), 1);
  // Let go: the DVD element's choices are taken again.
  hold.Hold(-1);
  EXPECT_EQ(hold.Held(), -1);
  Choose(0);
  EXPECT_EQ(Playing(), 0);
}

// The held stream is a logical one: its substream follows the layout.
TEST_F(DvdAudioHoldTest, TheHeldStreamIsFoundByItsSubstreamInTheLayout) {
  CDvdAudioHold hold;
  ASSERT_TRUE(hold.Attach(m_pDemux, m_pSelector));
  Start();
  Announce({1, 0, 2});
  hold.Hold(1);
  EXPECT_EQ(hold.HeldSubstream(), 0);
  Choose(0);
  Choose(2);
  Choose(1);
  EXPECT_EQ(Playing(), 0);
  hold.Hold(2);
  EXPECT_EQ(hold.HeldSubstream(), 2);
  Choose(2);
  Choose(0);
  EXPECT_EQ(Playing(), 2);
  hold.Hold(8);  // no such stream on a DVD: nothing held
  EXPECT_EQ(hold.Held(), -1);
}

// The DVD element's own choice of another stream becomes the held one's
// where it reaches the demultiplexer (not dropped: the selection then comes
// down the held stream's branch in line with its data), and a choice of the
// user is handed over the same way without any from the DVD element, in
// front of the data that comes next.
TEST_F(DvdAudioHoldTest, TheDvdElementsChoiceIsRewrittenToTheHeldStream) {
  CDvdAudioHold hold;
  ASSERT_TRUE(hold.Attach(m_pDemux, m_pSelector));
  Start();
  Announce({1, 0, 2});
  Choose(2);
  ASSERT_EQ(Playing(), 2);
  hold.Hold(1);  // substream 0
  EXPECT_TRUE(hold.Apply());
  EXPECT_EQ(Playing(), 2) << "handed over before the data it goes in front of";
  Feed();
  EXPECT_EQ(Playing(), 0) << "the user's choice was not handed over";
  Choose(2);
  EXPECT_EQ(Playing(), 0);
  EXPECT_EQ(hold.Rewritten(), 1u);
  hold.Hold(2);
  Choose(0);
  EXPECT_EQ(Playing(), 2) << "the DVD element's choice was not rewritten";
  EXPECT_EQ(hold.Rewritten(), 2u);
  // Nothing held: nothing handed over, nothing rewritten.
  hold.Hold(-1);
  EXPECT_FALSE(hold.Apply());
  Feed();
  Choose(0);
  EXPECT_EQ(Playing(), 1);
  EXPECT_EQ(hold.Rewritten(), 2u);
}

TEST_F(DvdAudioHoldTest, OnlyTheDvdElementsPartsCanBeWatched) {
  CDvdAudioHold hold;
  GstElement* queue = gst_element_factory_make("queue", nullptr);
  EXPECT_FALSE(hold.Attach(m_pDemux, queue)) << "a queue is no selector";
  EXPECT_FALSE(hold.Attach(nullptr, m_pSelector));
  EXPECT_FALSE(hold.Attached());
  EXPECT_TRUE(hold.Attach(m_pDemux, m_pSelector));
  EXPECT_FALSE(hold.Attach(m_pDemux, m_pSelector)) << "watched twice";
  EXPECT_TRUE(hold.Attached());
  gst_object_unref(gst_object_ref_sink(queue));
}

}  // namespace
