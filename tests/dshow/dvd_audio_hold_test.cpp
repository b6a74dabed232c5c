// The hold of the chosen audio stream on the DVD element's own audio
// selector, fed by hand: the DVD element's stream selections reach the
// selector in the order the test gives, as they may after a seek or a cell
// change, when each stream's selection comes through its own queue.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gst/gst.h>

#include "io/dshow/dvd_audio_hold.h"

using DShowMgr::CDvdAudioHold;

namespace {

// The DVD element's audio selector: its type is registered when a DVD
// element is readied (no volume is opened for that).
GType DvdSelectorType() {
  static const GType type = [] {
    GstElement* dvd = gst_element_factory_make("rsndvdbin", nullptr);
    if (!dvd) return GType(0);
    gst_element_set_state(dvd, GST_STATE_READY);
    gst_element_set_state(dvd, GST_STATE_NULL);
    gst_object_unref(dvd);
    return g_type_from_name("RsnInputSelector");
  }();
  return type;
}

GstEvent* SelectPadEvent() {
  return gst_event_new_custom(
      GST_EVENT_CUSTOM_DOWNSTREAM,
      gst_structure_new("application/x-gst-dvd", "event", G_TYPE_STRING, "select-pad", nullptr));
}

// A selector with one input per stream, each fed by a pad named as the DVD
// element's demultiplexer names its streams ("audio_80" is substream 0),
// straight (a selection is taken before Select returns) or through a queue.
class DvdAudioHoldTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gst_init(nullptr, nullptr); }

  void SetUp() override {
    const GType type = DvdSelectorType();
    ASSERT_NE(type, GType(0)) << "the DVD element's audio selector is not available";
    m_pBin = gst_bin_new(nullptr);
    m_pSelector = GST_ELEMENT(g_object_new(type, nullptr));
    gst_bin_add(GST_BIN(m_pBin), m_pSelector);
  }

  void TearDown() override {
    gst_element_set_state(m_pBin, GST_STATE_NULL);
    for (GstPad* pad : m_Feeds) {
      gst_pad_set_active(pad, FALSE);
      if (GstPad* peer = gst_pad_get_peer(pad)) {
        gst_pad_unlink(pad, peer);
        gst_object_unref(peer);
      }
      gst_object_unref(pad);
    }
    if (m_pBin) gst_object_unref(m_pBin);
  }

  // Adds a stream; returns the selector's input it feeds.
  GstPad* AddStream(const char* pName, bool bThroughQueue = false) {
    GstPad* input = gst_element_request_pad_simple(m_pSelector, "sink_%u");
    GstPad* feed = gst_pad_new(pName, GST_PAD_SRC);
    m_Feeds.push_back(feed);
    GstPad* target = input;
    if (bThroughQueue) {
      GstElement* queue = gst_element_factory_make("queue", nullptr);
      gst_bin_add(GST_BIN(m_pBin), queue);
      GstPad* out = gst_element_get_static_pad(queue, "src");
      EXPECT_EQ(gst_pad_link(out, input), GST_PAD_LINK_OK);
      gst_object_unref(out);
      target = gst_element_get_static_pad(queue, "sink");
      gst_object_unref(target);  // the queue keeps it
    }
    EXPECT_EQ(gst_pad_link(feed, target), GST_PAD_LINK_OK);
    gst_object_unref(input);  // the selector keeps it
    return input;
  }

  void Start() {
    ASSERT_NE(gst_element_set_state(m_pBin, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    for (GstPad* feed : m_Feeds) {
      gst_pad_set_active(feed, TRUE);
      gchar* name = gst_pad_get_name(feed);
      gst_pad_push_event(feed, gst_event_new_stream_start(name));
      g_free(name);
      gst_pad_push_event(feed, gst_event_new_segment(&segment));
    }
  }

  // The DVD element selects the stream fed by the pad (the index of
  // AddStream).
  void Select(std::size_t nFeed) { gst_pad_push_event(m_Feeds.at(nFeed), SelectPadEvent()); }

  GstPad* Active() const {
    GstPad* pad = nullptr;
    g_object_get(m_pSelector, "active-pad", &pad, nullptr);
    if (pad) gst_object_unref(pad);  // the selector keeps it
    return pad;
  }

  GstElement* m_pBin = nullptr;
  GstElement* m_pSelector = nullptr;
  std::vector<GstPad*> m_Feeds;
};

TEST_F(DvdAudioHoldTest, InputsAreToldApartByTheDemultiplexersStreamId) {
  GstPad* ac3Second = AddStream("audio_81");
  GstPad* lpcmFourth = AddStream("audio_a3", true);
  GstPad* mpegEighth = AddStream("audio_c7", true);
  GstPad* dtsThird = AddStream("audio_8a");
  GstPad* subpicture = AddStream("subpicture_20");
  GstPad* noHex = AddStream("audio_zz");
  EXPECT_EQ(CDvdAudioHold::SubstreamOfInput(ac3Second), 1);
  EXPECT_EQ(CDvdAudioHold::SubstreamOfInput(lpcmFourth), 3);
  EXPECT_EQ(CDvdAudioHold::SubstreamOfInput(mpegEighth), 7);
  EXPECT_EQ(CDvdAudioHold::SubstreamOfInput(dtsThird), 2);
  EXPECT_EQ(CDvdAudioHold::SubstreamOfInput(subpicture), -1);
  EXPECT_EQ(CDvdAudioHold::SubstreamOfInput(noHex), -1);
  EXPECT_EQ(CDvdAudioHold::SubstreamOfInput(nullptr), -1);
}

// The DVD element's own choice (the first stream) reaches the selector
// after the chosen one's: the last selection wins unless the chosen stream
// is held.
TEST_F(DvdAudioHoldTest, TheNavigatorsLateSelectionDoesNotTakeTheHeldStreamOff) {
  GstPad* first = AddStream("audio_80");
  GstPad* second = AddStream("audio_81");
  Start();
  CDvdAudioHold hold;
  ASSERT_TRUE(hold.Attach(m_pSelector));
  Select(1);
  Select(0);
  EXPECT_EQ(Active(), first) << "the selector takes the last selection";
  EXPECT_EQ(hold.Requested(), 0);

  hold.Hold(1);
  EXPECT_EQ(Active(), second) << "the hold switches the selector itself";
  EXPECT_EQ(hold.Held(), 1);
  Select(1);
  Select(0);
  EXPECT_EQ(Active(), second) << "the late selection of the disc's stream was taken";
  EXPECT_EQ(hold.Requested(), 0);
  // Held again (as every look of the navigator does): nothing changes.
  hold.Hold(1);
  EXPECT_EQ(Active(), second);
}

TEST_F(DvdAudioHoldTest, LettingGoGivesTheDvdElementsLastChoiceBack) {
  GstPad* first = AddStream("audio_80");
  GstPad* second = AddStream("audio_81");
  GstPad* third = AddStream("audio_82");
  Start();
  CDvdAudioHold hold;
  ASSERT_TRUE(hold.Attach(m_pSelector));
  hold.Hold(1);
  EXPECT_EQ(Active(), second);
  // A menu: the DVD element picks its own stream while the hold is on.
  Select(2);
  Select(0);
  EXPECT_EQ(Active(), second);
  hold.Hold(-1);
  EXPECT_EQ(hold.Held(), -1);
  EXPECT_EQ(Active(), first) << "the menu's stream is not back";
  // Without a hold every selection is taken.
  Select(2);
  EXPECT_EQ(Active(), third);
  // Letting go twice does not move the selector again.
  hold.Hold(-1);
  EXPECT_EQ(Active(), third);
}

TEST_F(DvdAudioHoldTest, AStreamThatIsNotThereLeavesTheSelectorAsItIs) {
  GstPad* first = AddStream("audio_80");
  AddStream("audio_81");
  Start();
  CDvdAudioHold hold;
  ASSERT_TRUE(hold.Attach(m_pSelector));
  Select(0);
  ASSERT_EQ(Active(), first);
  hold.Hold(5);
  EXPECT_EQ(Active(), first);
}

TEST_F(DvdAudioHoldTest, InputsRequestedAfterTheAttachAreWatchedToo) {
  CDvdAudioHold hold;
  ASSERT_TRUE(hold.Attach(m_pSelector));
  EXPECT_FALSE(hold.Attach(m_pSelector)) << "attached twice";
  GstPad* first = AddStream("audio_80");
  GstPad* second = AddStream("audio_81");
  Start();
  hold.Hold(0);
  EXPECT_EQ(Active(), first);
  Select(1);
  EXPECT_EQ(Active(), first);
  EXPECT_EQ(hold.Requested(), 1);
  hold.Hold(-1);
  EXPECT_EQ(Active(), second);
}

TEST_F(DvdAudioHoldTest, OnlyASelectorCanBeHeld) {
  CDvdAudioHold hold;
  GstElement* queue = gst_element_factory_make("queue", nullptr);
  EXPECT_FALSE(hold.Attach(queue));
  EXPECT_FALSE(hold.Attach(nullptr));
  EXPECT_FALSE(hold.Attached());
  hold.Hold(1);  // nothing to hold: no effect
  EXPECT_EQ(hold.Held(), -1);
  gst_object_unref(gst_object_ref_sink(queue));
}

}  // namespace
