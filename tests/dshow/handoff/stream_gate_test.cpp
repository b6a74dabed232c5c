// The pause gate of a media-graph session after a seek whose landing frame
// comes late: a paused or stopped session's seek that ended before its
// frame reached the grabber lets that one frame through the closed gate,
// and no other; a newer seek takes the pass back. Plain threads stand in
// for the streaming thread.

#include "io/dshow/files/frame_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace DShowMgr;
using namespace std::chrono_literals;

namespace {

std::future<bool> FrameAtGate(CStreamGate& gate) {
  return std::async(std::launch::async, [&gate] { return gate.Pass(nullptr); });
}

// The paused gate holds the next frame until Play (bOpen: it goes on) or
// the end of the session (it does not).
void ExpectNextFrameHeld(CStreamGate& gate, bool bOpen) {
  auto next = FrameAtGate(gate);
  EXPECT_NE(next.wait_for(300ms), std::future_status::ready) << "a second frame passed the paused gate";
  if (bOpen)
    gate.Open();
  else
    gate.Release();
  ASSERT_EQ(next.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(next.get(), bOpen);
}

// The seek ends paused before its frame came: the frame passes when it
// comes, the one after it waits at the closed gate until Play.
TEST(StreamGatePassNext, ALateLandingFramePassesTheClosedGateAndOnlyIt) {
  for (bool bFrameWaitsFirst : {false, true}) {
    SCOPED_TRACE(bFrameWaitsFirst ? "the frame waits at the gate when the pass is given"
                                  : "the frame comes after the pass was given");
    CStreamGate gate;
    gate.Close();
    std::future<bool> landing;
    if (bFrameWaitsFirst) {
      landing = FrameAtGate(gate);
      ASSERT_NE(landing.wait_for(200ms), std::future_status::ready) << "a closed gate let a frame through";
    }
    gate.PassNext();
    if (!bFrameWaitsFirst) landing = FrameAtGate(gate);
    ASSERT_EQ(landing.wait_for(5s), std::future_status::ready) << "the landing frame still waits";
    EXPECT_TRUE(landing.get());
    ExpectNextFrameHeld(gate, true);
  }
}

// The landing frame came while the paused seek was ending (after its
// landing was given up as slow, before the gate's flush ended): it passed
// as the seek's, and the pass given for it after all lets no second frame
// through. A stale frame that passed before the graph's flush is no
// landing: the pass is given, and used by the landing frame only.
TEST(StreamGatePassNext, ALandingThatCameAsTheSeekEndedLetsNoSecondFrameThrough) {
  enum class TLanding { BeforeThePass, AfterThePass, StaleFrameOnly };
  for (const TLanding eLanding :
       {TLanding::BeforeThePass, TLanding::AfterThePass, TLanding::StaleFrameOnly}) {
    SCOPED_TRACE(eLanding == TLanding::BeforeThePass  ? "the landing passed before the pass was given"
                 : eLanding == TLanding::AfterThePass ? "the landing passed after the pass was given"
                                                      : "only a stale frame passed during the seek");
    CStreamGate gate;
    gate.Close();
    gate.BeginFlush();
    if (eLanding == TLanding::StaleFrameOnly) {
      EXPECT_TRUE(FrameAtGate(gate).get());
    }
    gate.BeginStreamFlush();
    gate.EndStreamFlush();
    if (eLanding == TLanding::BeforeThePass) {
      EXPECT_TRUE(FrameAtGate(gate).get());
    }
    gate.PassNext();
    if (eLanding == TLanding::AfterThePass) {
      EXPECT_TRUE(FrameAtGate(gate).get());
    }
    gate.EndFlush();
    if (eLanding == TLanding::StaleFrameOnly) {
      auto landing = FrameAtGate(gate);
      ASSERT_EQ(landing.wait_for(5s), std::future_status::ready) << "the landing frame got no pass";
      EXPECT_TRUE(landing.get());
    }
    ExpectNextFrameHeld(gate, false);
  }
}

// A newer seek (its flush) takes back a pass not used yet: its own landing
// passes while it flushes, and after it the gate holds again.
TEST(StreamGatePassNext, ANewerSeekTakesBackAnUnusedPass) {
  CStreamGate gate;
  gate.Close();
  gate.PassNext();
  gate.BeginFlush();
  auto during = FrameAtGate(gate);
  ASSERT_EQ(during.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(during.get());
  gate.EndFlush();
  auto after = FrameAtGate(gate);
  EXPECT_NE(after.wait_for(300ms), std::future_status::ready) << "the pass outlived the newer seek";
  gate.Release();
  ASSERT_EQ(after.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(after.get());
}

// The graph's own flush (a seek that reaches the grabber as the graph's
// elements flush, which wait for the streaming thread) frees a frame
// waiting at the closed gate at once; the frame is stale and does not go on,
// nor does it use up the pass of the landing to come. After the flush the
// gate holds again.
TEST(StreamGateGraphFlush, AWaitingFrameIsFreedAtOnceAndDoesNotGoOn) {
  CStreamGate gate;
  gate.Close();
  gate.PassNext();
  gate.BeginStreamFlush();
  auto stale = FrameAtGate(gate);
  const bool bFreed = stale.wait_for(5s) == std::future_status::ready;
  if (!bFreed) gate.Release();  // the test ends either way
  ASSERT_TRUE(bFreed) << "the graph's flush left a frame waiting at the gate";
  EXPECT_FALSE(stale.get());
  gate.EndStreamFlush();
  // The pass is still there for the landing frame, and only for it.
  auto landing = FrameAtGate(gate);
  ASSERT_EQ(landing.wait_for(5s), std::future_status::ready) << "the landing frame lost its pass";
  EXPECT_TRUE(landing.get());
  auto next = FrameAtGate(gate);
  EXPECT_NE(next.wait_for(300ms), std::future_status::ready) << "the gate no longer holds after the flush";
  // A frame already waiting when the flush starts is freed too.
  gate.BeginStreamFlush();
  ASSERT_EQ(next.wait_for(5s), std::future_status::ready) << "the flush did not free the waiting frame";
  EXPECT_FALSE(next.get());
  gate.EndStreamFlush();
}

}  // namespace
