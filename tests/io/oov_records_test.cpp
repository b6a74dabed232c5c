// The connection records and process slots: a reset by index brings one
// record back to its initial values, and every ring refuses a new entry when
// full instead of dropping its oldest.

#include <gtest/gtest.h>

#include <cstdint>

#include "io/oov/oov_client.h"
#include "io/oov/oov_master.h"
#include "io/oov/oov_server.h"
#include "oov_test_support.h"

namespace {

using namespace oov_test;
using OOVMessages::TOovMessageSlot;

// Builds a 28-byte CONSUME message for procId whose first payload word, at byte 16, holds the
// sequence number; Word(0) reads this word back in the ring tests below.
TOovMessageSlot Slot(std::uint32_t procId, std::uint32_t sequence) {
  TBytes m = Message(OOVMessages::OOV_MSG_CONSUME, procId);
  platform::StoreLE32(m.data() + 16, sequence);
  TOovMessageSlot s;
  s.Assign(m.data(), 28);
  return s;
}

// The first two VSDPB entries of a reset ring read -1.
void ExpectResetVsdpb(OOVRecords::TVsdpbRing& ring) {
  // A reset VSDPB ring keeps its capacity of 2 and has no entries. Both of its slots hold all-ones
  // in nValue and -1 in nTag, not zeros.
  EXPECT_EQ(ring.GetCapacity(), 2);
  EXPECT_EQ(ring.GetCount(), 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ring.SlotAt(i)->nValue, ~std::uint64_t{0}) << i;
    EXPECT_EQ(ring.SlotAt(i)->nTag, -1) << i;
  }
}

// Records 2 and 3 get the same non-initial values and one queued message and one VSDPB entry each.
// Only record 2 is reset, so any state shared between records would show up in record 3.
TEST(OovRecordsTest, AClientRecordResetByIndexGetsItsInitialValuesBackAndTheOthersKeepTheirs) {
  OOVClient::COOVClient client;
  for (int i : {2, 3}) {
    auto& r = client.Record(i);
    r.bConnected = true;
    r.sNames[1] = "/tmp/a";
    r.nState = 10;
    r.bFinish = true;
    r.bRestart = true;
    r.nTailA = 5;
    // The rings are filled before the reset so that the reset must empty them and not just start
    // on empty rings.
    ASSERT_TRUE(client.PushMessage(i, Slot(i, 1)));
    ASSERT_TRUE(client.PushVsdpb(i, 7, 8));
  }
  ASSERT_TRUE(client.ResetConnection(2));
  auto& r = client.Record(2);
  EXPECT_FALSE(r.bConnected.load());
  EXPECT_TRUE(r.sNames[1].empty());
  EXPECT_EQ(r.nState.load(), 0);
  EXPECT_FALSE(r.bFinish.load());
  EXPECT_FALSE(r.bRestart.load());
  // nTailA goes back to -1, not 0, so a check for zero would miss a reset record.
  EXPECT_EQ(r.nTailA, -1);
  EXPECT_EQ(client.MessageCount(2), 0);
  // The message ring keeps its capacity of 10. The loop checks SlotAt for 0 through 10, eleven
  // slots, against a default TOovMessageSlot's bytes, so none keeps old message bytes.
  EXPECT_EQ(r.messages.GetCapacity(), 10);
  for (int s = 0; s <= 10; ++s) EXPECT_EQ(r.messages.SlotAt(s)->bytes, TOovMessageSlot{}.bytes) << s;
  ExpectResetVsdpb(r.vsdpb);
  // Record 3 is another peer's: untouched.
  EXPECT_TRUE(client.Record(3).bRestart.load());
  EXPECT_EQ(client.MessageCount(3), 1);
  EXPECT_EQ(client.VsdpbCount(3), 1);
}

// The server record reset mirrors the client's. The master's reset works on a process slot, and
// index 41 is within the master's range.
TEST(OovRecordsTest, AServerRecordAndAProcessSlotResetByIndex) {
  OOVServer::COOVServer server;
  server.Record(4).bConnected = true;
  server.Record(4).nState = 7;
  ASSERT_TRUE(server.PushMessage(4, Slot(4, 1)));
  ASSERT_TRUE(server.ResetConnection(4));
  EXPECT_FALSE(server.Record(4).bConnected.load());
  EXPECT_EQ(server.Record(4).nState.load(), 0);
  EXPECT_EQ(server.MessageCount(4), 0);
  ExpectResetVsdpb(server.Record(4).vsdpb);

  OOVMaster::COOVMaster master;
  auto& slot = master.Slot(41);
  slot.bActive = true;
  slot.bStop = true;
  slot.nStopWord = 1;
  slot.bEnd = true;
  slot.nStartCount = 1;
  ASSERT_TRUE(master.PushVsdpb(41, 1, 2));
  ASSERT_TRUE(master.ResetConnection(41));
  EXPECT_FALSE(slot.bActive.load());
  EXPECT_FALSE(slot.bStop.load());
  EXPECT_EQ(slot.nStopWord.load(), 0);
  EXPECT_FALSE(slot.bEnd.load());
  EXPECT_EQ(slot.nStartCount.load(), 0);
  ExpectResetVsdpb(slot.vsdpb);
}

// Each message ring takes 10 entries and each VSDPB ring 2. The next push returns false, and the
// head still carries sequence 1, so nothing was dropped from the front to make room.
TEST(OovRecordsTest, FullRingsRefuseTheNewEntryAndKeepTheOldest) {
  OOVClient::COOVClient client;
  OOVServer::COOVServer server;
  OOVMaster::COOVMaster master;
  for (std::uint32_t n = 1; n <= 10; ++n) {
    ASSERT_TRUE(client.PushMessage(5, Slot(5, n)));
    ASSERT_TRUE(server.PushMessage(5, Slot(5, n)));
  }
  EXPECT_FALSE(client.PushMessage(5, Slot(5, 11)));
  EXPECT_FALSE(server.PushMessage(5, Slot(5, 11)));
  TOovMessageSlot head;
  ASSERT_TRUE(client.PeekMessage(5, head));
  EXPECT_EQ(head.Word(0), 1u);
  ASSERT_TRUE(server.PeekMessage(5, head));
  EXPECT_EQ(head.Word(0), 1u);

  // The VSDPB entries use values 1 and 2, so the popped value shows which end was kept.
  for (std::uint64_t v = 1; v <= 2; ++v) {
    ASSERT_TRUE(client.PushVsdpb(5, v, 0));
    ASSERT_TRUE(master.PushVsdpb(5, v, 0));
  }
  EXPECT_FALSE(client.PushVsdpb(5, 3, 0));
  EXPECT_FALSE(master.PushVsdpb(5, 3, 0));
  OOVRecords::TVsdpbEntry e;
  ASSERT_TRUE(master.PopVsdpb(5, e));
  EXPECT_EQ(e.nValue, 1u);
  ASSERT_TRUE(client.PopVsdpb(5, e));
  EXPECT_EQ(e.nValue, 1u);
}

// The client and server refuse -1 and 64, and the master refuses -1 and 49. Every call returns
// false and does not touch memory outside the records.
TEST(OovRecordsTest, IndicesOutsideTheRecordsAreRefused) {
  OOVClient::COOVClient client;
  OOVServer::COOVServer server;
  OOVMaster::COOVMaster master;
  for (int i : {-1, 64}) {
    EXPECT_FALSE(client.ResetConnection(i));
    EXPECT_FALSE(client.PushMessage(i, Slot(0, 1)));
    EXPECT_FALSE(client.HandleMessage(i));
    EXPECT_FALSE(client.PushVsdpb(i, 1, 1));
    EXPECT_FALSE(server.ResetConnection(i));
    EXPECT_FALSE(server.PushMessage(i, Slot(0, 1)));
  }
  for (int i : {-1, 49}) {
    EXPECT_FALSE(master.ResetConnection(i));
    EXPECT_FALSE(master.PushVsdpb(i, 1, 1));
  }
}

}  // namespace
