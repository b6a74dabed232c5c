// The client and server roles against the test peer, a separate process on
// 127.0.0.1: every message type, messages merged and cut by TCP, full rings,
// bad headers, a peer that closes or trickles, and other threads using the
// rings while the receiving thread runs.

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "io/oov/oov_client.h"
#include "io/oov/oov_server.h"
#include "oov_test_support.h"
#include "platform/log.h"
#include "platform/message_sink.h"

namespace {

using namespace oov_test;
using OOVClient::COOVClient;
using OOVMessages::TOovMessageSlot;
using OOVServer::COOVServer;

// The fixture supplies m_log, whose captured lines the tests count and compare.
class OovRoleTest : public TQuietPeersTest {};

// These helpers build the peer's script arguments. Send writes bytes as hex pairs, the form the
// peer's send step parses.
std::vector<std::string> Steps(std::initializer_list<std::string> steps) { return steps; }
std::string Send(const TBytes& bytes) { return "send:" + Hex(bytes); }
std::string Pause(int ms) { return "pause:" + std::to_string(ms); }

// A message whose first payload word is a sequence number.
TBytes Numbered(std::uint32_t type, std::uint32_t procId, std::uint32_t sequence, std::uint32_t length = 28) {
  TBytes m = Message(type, procId, length);
  platform::StoreLE32(m.data() + 16, sequence);
  return m;
}

// The whole message is copied into the slot. For messages shorter than the slot, the test at 768
// shows the rest stays zero.
TOovMessageSlot SlotOf(const TBytes& message) {
  TOovMessageSlot slot;
  slot.Assign(message.data(), static_cast<std::uint32_t>(message.size()));
  return slot;
}

// A client role connected to the test peer, which listens and plays the
// server side's script.
struct TClientWithPeer {
  // owner records the deletions and stop requests the client hands to it. client stays null when
  // the setup fails.
  TFakeOwner owner;
  TPeerProcess peer;
  std::unique_ptr<COOVClient> client;

  // The peer listens on two free ports and reports them in its PORTS line. Any failure to read
  // them or to connect leaves client null. Ready then turns false, and the test fails on its
  // ASSERT instead of dereferencing null.
  explicit TClientWithPeer(const std::vector<std::string>& steps) : peer(WithMode("listen", steps)) {
    const auto ports = peer.WaitForLine("PORTS ");
    if (!ports) return;
    int p0 = 0, p1 = 0;
    if (std::sscanf(ports->c_str(), "%d %d", &p0, &p1) != 2) return;
    client =
        std::make_unique<COOVClient>(&owner, static_cast<std::uint16_t>(p0), static_cast<std::uint16_t>(p1));
    if (!client->ConnectSockets("127.0.0.1")) client.reset();
  }
  // The mode word has to be the first argument of the peer, before its steps.
  static std::vector<std::string> WithMode(const char* mode, const std::vector<std::string>& steps) {
    std::vector<std::string> all{mode};
    all.insert(all.end(), steps.begin(), steps.end());
    return all;
  }
  bool Ready() const { return client != nullptr; }

  // The tick's part for the client: receive, then handle the oldest queued
  // message of each of the records 2..5.
  void Step() {
    // Each Step handles at most one queued message per record, in order 2 to 5. A message for
    // record 5 is therefore handled after the earlier records' messages in the same call.
    client->ReceiveMessages();
    for (int i = 2; i <= 5; ++i) client->HandleMessage(i);
  }
};

// A server role listening on free ports, with the test peer connected to
// both and playing the client side's script.
struct TServerWithPeer {
  // The server is given ports 0. The ports it actually listens on are read back through ListenPort
  // and passed to the peer's connect mode.
  COOVServer server{0, 0};
  std::optional<TPeerProcess> peer;

  explicit TServerWithPeer(const std::vector<std::string>& steps) {
    if (!server.StartListening("127.0.0.1")) return;
    std::vector<std::string> all{"connect", std::to_string(server.ListenPort(0)),
                                 std::to_string(server.ListenPort(1))};
    all.insert(all.end(), steps.begin(), steps.end());
    peer.emplace(all);
    // AcceptPeers is polled until it reports both peers accepted. If that never happens, peer is
    // reset so that Ready returns false.
    if (!PollUntil([&] { return server.AcceptPeers(); }, [] {})) peer.reset();
  }
  bool Ready() const { return peer.has_value(); }
};

// Receiving and the message rings, the same for both roles.
struct TRole {
  std::function<bool()> ready;
  std::function<void()> receive;
  std::function<std::int32_t(std::int32_t)> count;
  std::function<bool(std::int32_t, TOovMessageSlot&)> peek;
  std::function<bool(std::int32_t)> pop;
  std::function<bool()> socketOpen;
  std::function<std::size_t()> kept;
  std::function<bool(std::int32_t, const TOovMessageSlot&)> push;
  std::function<std::uint64_t()> fullRingDrops;
  std::function<void()> endPeer;
  std::shared_ptr<void> keep;
};

// For the client, the socket watched is MessageSocket.
TRole ClientRole(const std::vector<std::string>& steps) {
  auto c = std::make_shared<TClientWithPeer>(steps);
  TRole r;
  r.keep = c;
  r.ready = [c] { return c->Ready(); };
  r.receive = [c] { c->client->ReceiveMessages(); };
  r.count = [c](std::int32_t i) { return c->client->MessageCount(i); };
  r.peek = [c](std::int32_t i, TOovMessageSlot& m) { return c->client->PeekMessage(i, m); };
  r.pop = [c](std::int32_t i) { return c->client->PopMessage(i); };
  r.socketOpen = [c] { return c->client->MessageSocket().IsOpen(); };
  r.kept = [c] { return c->client->KeptBytes(); };
  r.push = [c](std::int32_t i, const TOovMessageSlot& m) { return c->client->PushMessage(i, m); };
  r.fullRingDrops = [c] { return c->client->FullRingDrops(); };
  r.endPeer = [c] { c->peer.End(); };
  return r;
}

// For the server, the socket watched is PeerSocket(0). The test peer sends its script on its first
// connection.
TRole ServerRole(const std::vector<std::string>& steps) {
  auto s = std::make_shared<TServerWithPeer>(steps);
  TRole r;
  r.keep = s;
  r.ready = [s] { return s->Ready(); };
  r.receive = [s] { s->server.ReceiveMessages(); };
  r.count = [s](std::int32_t i) { return s->server.MessageCount(i); };
  r.peek = [s](std::int32_t i, TOovMessageSlot& m) { return s->server.PeekMessage(i, m); };
  r.pop = [s](std::int32_t i) { return s->server.PopMessage(i); };
  r.socketOpen = [s] { return s->server.PeerSocket(0).IsOpen(); };
  r.kept = [s] { return s->server.KeptBytes(); };
  r.push = [s](std::int32_t i, const TOovMessageSlot& m) { return s->server.PushMessage(i, m); };
  r.fullRingDrops = [s] { return s->server.FullRingDrops(); };
  r.endPeer = [s] { s->peer->End(); };
  return r;
}

// The queued messages of a record, oldest first, taken out of its ring.
std::vector<TOovMessageSlot> TakeAll(TRole& role, std::int32_t index) {
  std::vector<TOovMessageSlot> out;
  TOovMessageSlot m;
  while (role.peek(index, m)) {
    out.push_back(m);
    role.pop(index);
  }
  return out;
}

// Receives until record `index` holds `n` messages.
bool ReceiveUntil(TRole& role, std::int32_t index, std::int32_t n) {
  return PollUntil([&] { return role.count(index) >= n; }, [&] { role.receive(); });
}

// ---------------------------------------------------------------------------
// The client's handling of each message type.

// SESSION_STARTED for a record as it must look on the wire, written out.
std::string SessionStartedHex(int index) {
  char procId[9];
  std::snprintf(procId, sizeof procId, "%02x000000", index);
  return std::string("cccccccc") + "1c000000" + "06000000" + procId + std::string(24, '0');
}

// A single send carries four messages for records 2 to 5. The VSDPB push carries a 64-bit value at
// byte 16 and the tag word 0xFFFFFFFE at byte 24, which must come back as -2.
TEST_F(OovRoleTest, ClientHandlesEveryMessageTypeAndAnswersSessionStartedByteExact) {
  TBytes vsdpb = Message(OOVMessages::OOV_MSG_VSDPB_PUSH, 3);
  platform::StoreLE64(vsdpb.data() + 16, 0x1122334455667788ull);
  platform::StoreLE32(vsdpb.data() + 24, 0xFFFFFFFEu);  // -2
  TClientWithPeer c(
      Steps({Send(Join({Message(OOVMessages::OOV_MSG_START_SESSION, 2), vsdpb,
                        Message(OOVMessages::OOV_MSG_CONSUME, 4), Message(OOVMessages::OOV_MSG_STOP, 5)}))}));
  ASSERT_TRUE(c.Ready());
  // The names have to be set before the first Step, because handling START_SESSION for record 2
  // passes them to the owner's deletion.
  c.client->Record(2).sNames[1] = "/tmp/oov-first";
  c.client->Record(2).sNames[2] = "/tmp/oov-second";
  // STOP for record 5 is last in the stream, so once it has been received every earlier message
  // has been too. Because Step handles records 2 to 4 before 5, the first stop request means all
  // four were handled.
  ASSERT_TRUE(PollUntil([&] { return c.owner.stopRequests.load() == 1; }, [&] { c.Step(); }));

  const auto deletions = c.owner.Deletions();
  ASSERT_EQ(deletions.size(), 1u);
  EXPECT_EQ(deletions[0].nIndex, 2);
  EXPECT_EQ(deletions[0].sFirst, "/tmp/oov-first");
  EXPECT_EQ(deletions[0].sSecond, "/tmp/oov-second");
  // SESSION_STARTED for record 2, as it must look on the wire.
  EXPECT_EQ(Hex(c.peer.WaitForReceived(28)), SessionStartedHex(2));
  OOVRecords::TVsdpbEntry entry;
  ASSERT_TRUE(c.client->PopVsdpb(3, entry));
  EXPECT_EQ(entry.nValue, 0x1122334455667788ull);
  EXPECT_EQ(entry.nTag, -2);
  // A second pop fails, so the single push queued exactly one entry.
  EXPECT_FALSE(c.client->PopVsdpb(3, entry));
  EXPECT_TRUE(c.client->Record(5).bRestart.load());
  // Only the STOP's record sets bRestart. START_SESSION, VSDPB and CONSUME leave it false.
  for (int i : {2, 3, 4}) EXPECT_FALSE(c.client->Record(i).bRestart.load()) << i;
  for (int i = 2; i <= 5; ++i) EXPECT_EQ(c.client->MessageCount(i), 0) << i;
}

// There are three cases. In the normal case the session is answered. A record in state 10 is not
// answered. A deletion that fails is not answered and is logged once.
TEST_F(OovRoleTest, StartSessionIsAnsweredOnlyWhenTheFilesAreGoneAndTheRecordRuns) {
  struct TCase {
    const char* name;
    bool deletionFails;
    std::int32_t state;
    bool answered;
  };
  for (const TCase& t : {TCase{"deleted", false, 0, true}, TCase{"stopped record", false, 10, false},
                         TCase{"deletion failed", true, 0, false}}) {
    SCOPED_TRACE(t.name);
    // All cases share one fixture and its log, so the log is cleared at the start of each case.
    platform::ClearLogRepeats();
    m_log.Clear();
    // Record 2 is the case; record 3's answer afterwards shows that
    // everything before it was handled.
    TClientWithPeer c(Steps({Send(Join(
        {Message(OOVMessages::OOV_MSG_START_SESSION, 2), Message(OOVMessages::OOV_MSG_START_SESSION, 3)}))}));
    ASSERT_TRUE(c.Ready());
    // The state and the failing index must be set before any Step handles the START_SESSION for
    // record 2.
    c.client->Record(2).nState = t.state;
    if (t.deletionFails) c.owner.failIndex = 2;
    // Two deletions are counted even in the failing case, because the owner records the attempt
    // for record 2 as well.
    ASSERT_TRUE(PollUntil([&] { return c.owner.Deletions().size() == 2; }, [&] { c.Step(); }));
    const std::string expected =
        t.answered ? SessionStartedHex(2) + SessionStartedHex(3) : SessionStartedHex(3);
    // Half the hex length is the byte count: 56 bytes when both records answer, 28 when only
    // record 3 does.
    EXPECT_EQ(Hex(c.peer.WaitForReceived(expected.size() / 2)), expected);
    EXPECT_EQ(m_log.Count("Can not start new session"), t.deletionFails ? 1 : 0);
  }
}

// The pushes carry values 1000, 2000 and 3000 with tags 1 to 3. The ring holds two, so the third
// is refused and logged, and the log holds only that one line.
TEST_F(OovRoleTest, AThirdVsdpbPushIsLoggedWithTheRecordsNumberAndTheFirstTwoAreKept) {
  std::vector<TBytes> pushes;
  for (std::uint64_t v = 1; v <= 3; ++v) {
    TBytes m = Message(OOVMessages::OOV_MSG_VSDPB_PUSH, 2);
    platform::StoreLE64(m.data() + 16, v * 1000);
    platform::StoreLE32(m.data() + 24, static_cast<std::uint32_t>(v));
    pushes.push_back(m);
  }
  // Record 2's STOP behind the pushes shows when all three were handled.
  TClientWithPeer c(
      Steps({Send(Join({pushes[0], pushes[1], pushes[2], Message(OOVMessages::OOV_MSG_STOP, 2)}))}));
  ASSERT_TRUE(c.Ready());
  ASSERT_TRUE(PollUntil([&] { return c.owner.stopRequests.load() == 1; }, [&] { c.Step(); }));
  EXPECT_EQ(m_log.Lines(), std::vector<std::string>{"VSDPB buffer of Client ProcId = 2 is full"});
  OOVRecords::TVsdpbEntry e;
  for (std::uint64_t v = 1; v <= 2; ++v) {
    ASSERT_TRUE(c.client->PopVsdpb(2, e));
    EXPECT_EQ(e.nValue, v * 1000);
    EXPECT_EQ(e.nTag, static_cast<std::int32_t>(v));
  }
  EXPECT_FALSE(c.client->PopVsdpb(2, e));
}

// Type 99 is logged with its number and ProcId and then discarded. The SESSION_STARTED and STOP
// behind it for the same record are still handled, and STOP sets bRestart.
TEST_F(OovRoleTest, AMessageOfUnknownTypeIsDroppedAndTheNextOneHandled) {
  TClientWithPeer c(Steps({Send(Join({Message(99, 2), Message(OOVMessages::OOV_MSG_SESSION_STARTED, 2),
                                      Message(OOVMessages::OOV_MSG_STOP, 2)}))}));
  ASSERT_TRUE(c.Ready());
  ASSERT_TRUE(PollUntil([&] { return c.owner.stopRequests.load() == 1; }, [&] { c.Step(); }));
  EXPECT_TRUE(c.client->Record(2).bRestart.load());
  EXPECT_EQ(c.client->MessageCount(2), 0);
  EXPECT_EQ(m_log.Count("OOV client: message of unknown type 99 for ProcId = 2"), 1);
}

// The expected bytes are the short STOP message for ProcId 4: the magic, length 28, type 0x0a and
// ProcId 4, followed by three zero words.
TEST_F(OovRoleTest, ServerSendsStopByteExactAndReportsASendToAGonePeer) {
  TServerWithPeer s(Steps({}));
  ASSERT_TRUE(s.Ready());
  EXPECT_TRUE(s.server.SendStop(4));
  EXPECT_EQ(Hex(s.peer->WaitForReceived(28)), "cccccccc1c0000000a00000004000000" + std::string(24, '0'));
  s.peer->End();
  // Once the peer's reset has arrived, a send cannot go out.
  pollfd p{s.server.PeerSocket(0).Handle(), POLLIN, 0};
  // kWaitBound's count is used as poll's millisecond timeout. The wait ends once the peer's close
  // makes the socket readable.
  ASSERT_GT(::poll(&p, 1, static_cast<int>(kWaitBound.count())), 0);
  // SendStop is retried because the first send after the peer's close may still be accepted by the
  // local stack before the error shows.
  EXPECT_TRUE(PollUntil([&] { return !s.server.SendStop(4); }, [] {}));
  // And the connection is given up: the receive step closes it.
  EXPECT_TRUE(
      PollUntil([&] { return !s.server.PeerSocket(0).IsOpen(); }, [&] { s.server.ReceiveMessages(); }));
}

// The peer's close step shuts both connections and prints DONE first. The client's receive step
// must then close its socket, and a later SESSION_STARTED must report failure.
TEST_F(OovRoleTest, ClientReportsSessionStartedToAGonePeerAsNotSent) {
  TClientWithPeer c(Steps({"close"}));
  ASSERT_TRUE(c.Ready());
  ASSERT_TRUE(c.peer.WaitForLine("DONE").has_value());
  // The peer's end has closed; the client's receive step notices it.
  ASSERT_TRUE(PollUntil([&] { return !c.client->MessageSocket().IsOpen(); }, [&] { c.Step(); }));
  EXPECT_FALSE(c.client->SendSessionStarted(2));
}

// ---------------------------------------------------------------------------
// Receiving, for both roles.

class OovReceiveTest : public OovRoleTest, public ::testing::WithParamInterface<bool> {
 protected:
  // A parameter of true runs the client role and false runs the server role, matching the names
  // given at 720.
  TRole Role(const std::vector<std::string>& steps) {
    return GetParam() ? ClientRole(steps) : ServerRole(steps);
  }
};

INSTANTIATE_TEST_SUITE_P(Roles, OovReceiveTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Client" : "Server"; });

// A 28-byte and a 140-byte message for the same record arrive in one send. Both must be queued, in
// send order, with their full bytes.
TEST_P(OovReceiveTest, TwoMessagesInOneSendAreBothQueuedInOrder) {
  const TBytes a = Numbered(OOVMessages::OOV_MSG_CONSUME, 2, 1);
  const TBytes b = Numbered(OOVMessages::OOV_MSG_CONSUME, 2, 2, 140);
  TRole r = Role(Steps({Send(Join({a, b}))}));
  ASSERT_TRUE(r.ready());
  ASSERT_TRUE(ReceiveUntil(r, 2, 2));
  const auto queued = TakeAll(r, 2);
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].bytes, SlotOf(a).bytes);
  EXPECT_EQ(queued[1].bytes, SlotOf(b).bytes);
}

// There are 27 messages, each cut after byte k for k from 1 to 27, spread over records 2 to 5 by
// k%4. The 3 ms pause makes a separate receive for each piece likely. Each record gets at most 7
// messages, below the ring capacity of 10.
TEST_P(OovReceiveTest, AMessageCutAtEveryByteIsQueuedWholeOnce) {
  // Message k is sent in two pieces cut after byte k, with a pause between.
  std::vector<std::string> steps;
  std::vector<TBytes> sent;
  for (std::uint32_t k = 1; k < 28; ++k) {
    const TBytes m = Numbered(OOVMessages::OOV_MSG_CONSUME, 2 + k % 4, k);
    sent.push_back(m);
    steps.push_back(Send(TBytes(m.begin(), m.begin() + k)));
    steps.push_back(Pause(3));
    steps.push_back(Send(TBytes(m.begin() + k, m.end())));
  }
  TRole r = Role(steps);
  ASSERT_TRUE(r.ready());
  // got[i] collects record 2+i. The rings are drained on every step so that the totals can be
  // compared.
  std::vector<TOovMessageSlot> got[4];
  std::size_t total = 0;
  ASSERT_TRUE(PollUntil([&] { return total == sent.size(); },
                        [&] {
                          r.receive();
                          for (int i = 0; i < 4; ++i) {
                            auto more = TakeAll(r, 2 + i);
                            total += more.size();
                            got[i].insert(got[i].end(), more.begin(), more.end());
                          }
                        }));
  // Message k went to record 2+k%4, so the next unread entry of got[k%4] must equal it. For
  // example, k=5 is the second entry of record 3, after k=1.
  std::size_t next[4] = {};
  for (std::uint32_t k = 1; k < 28; ++k) {
    const int i = static_cast<int>(k % 4);
    ASSERT_LT(next[i], got[i].size());
    EXPECT_EQ(got[i][next[i]++].bytes, SlotOf(sent[k - 1]).bytes) << "cut after byte " << k;
  }
  // Once every piece has arrived, nothing partial may stay kept between calls.
  EXPECT_EQ(r.kept(), 0u);
}

// The stream is long, short, long, with ProcIds 3, 2, 3. The short message's slot is 140 bytes:
// its first 28 bytes must match, and the other 112 must be zero and hold none of the following
// long message's bytes.
TEST_P(OovReceiveTest, A140ByteMessageFillsItsSlotAndA28ByteOneLeavesZerosAfterIt) {
  const TBytes shortOne = Numbered(OOVMessages::OOV_MSG_CONSUME, 2, 1);
  const TBytes longOne = Numbered(OOVMessages::OOV_MSG_CONSUME, 3, 2, 140);
  // The long message right behind the short one, in the same send: its bytes
  // follow the short one's in the receive buffer.
  TRole r = Role(Steps({Send(Join({longOne, shortOne, longOne}))}));
  ASSERT_TRUE(r.ready());
  ASSERT_TRUE(ReceiveUntil(r, 3, 2));
  ASSERT_EQ(r.count(2), 1);
  TOovMessageSlot slot;
  ASSERT_TRUE(r.peek(3, slot));
  EXPECT_EQ(TBytes(slot.bytes.begin(), slot.bytes.end()), longOne);
  ASSERT_TRUE(r.peek(2, slot));
  EXPECT_EQ(TBytes(slot.bytes.begin(), slot.bytes.begin() + 28), shortOne);
  EXPECT_EQ(TBytes(slot.bytes.begin() + 28, slot.bytes.end()), TBytes(112, 0));
}

// Twelve messages go to record 2, whose ring holds 10, so sequences 11 and 12 are dropped. Both
// drops together give a single log line. The marker for record 3 comes last in the stream and
// shows that all twelve were received.
TEST_P(OovReceiveTest, TheEleventhMessageOfARecordIsDroppedAndLoggedOnceWithoutABox) {
  std::vector<TBytes> parts;
  for (std::uint32_t n = 1; n <= 12; ++n) parts.push_back(Numbered(OOVMessages::OOV_MSG_CONSUME, 2, n));
  TBytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  const TBytes marker = Numbered(OOVMessages::OOV_MSG_CONSUME, 3, 99);
  all.insert(all.end(), marker.begin(), marker.end());
  TRole r = Role(Steps({Send(all)}));
  ASSERT_TRUE(r.ready());
  ASSERT_TRUE(ReceiveUntil(r, 3, 1));
  const auto queued = TakeAll(r, 2);
  ASSERT_EQ(queued.size(), 10u);
  for (std::uint32_t n = 1; n <= 10; ++n) EXPECT_EQ(queued[n - 1].Word(0), n);
  EXPECT_EQ(m_log.Count("Message buffer of Client ProcId = 2 is full"), 1);
  EXPECT_EQ(m_log.Lines().size(), 1u);
}

// Each bad case is made by a function, so every test run gets fresh bytes.
struct TBadHeader {
  const char* name;
  std::function<TBytes()> make;
};

class OovBadHeaderTest : public OovRoleTest,
                         public ::testing::WithParamInterface<std::tuple<bool, TBadHeader>> {};

TBytes WithWord(TBytes m, std::size_t offset, std::uint32_t value) {
  platform::StoreLE32(m.data() + offset, value);
  return m;
}

// The cases are a changed magic, lengths just below 28 and just above 140, an all-ones length,
// ProcId 64, a magic alone, and stray bytes. In StrayBytes, 01 CC CC followed by the good magic
// gives candidate lengths such as 0x001CCCCC that must be rejected before the true magic at offset
// 3 is found.
const TBadHeader kBadHeaders[] = {
    {"BadMagic", [] { return WithWord(Message(9, 2), 0, 0xCCCCCCCDu); }},
    {"Length27", [] { return WithWord(Message(9, 2), 4, 27); }},
    {"Length141", [] { return WithWord(Message(9, 2, 140), 4, 141); }},
    {"LengthAllOnes", [] { return WithWord(Message(9, 2), 4, 0xFFFFFFFFu); }},
    {"ProcId64", [] { return Message(9, 64); }},
    {"LoneMagic", [] { return TBytes(4, 0xCC); }},
    {"StrayBytes",
     [] {
       return TBytes{0x01, 0xCC, 0xCC};
     }},
};

// Test names and failure messages show the case name and not the bytes of the struct.
void PrintTo(const TBadHeader& h, std::ostream* os) { *os << h.name; }

// The test names combine role and case, for example Client_BadMagic.
INSTANTIATE_TEST_SUITE_P(Cases, OovBadHeaderTest,
                         ::testing::Combine(::testing::Values(true, false), ::testing::ValuesIn(kBadHeaders)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Client" : "Server") + "_" +
                                  std::get<1>(info.param).name;
                         });

// The bad bytes are sent directly before a 60-byte good message for record 3. Only that message
// may be queued anywhere; none of the bad bytes may turn into a message for any record.
TEST_P(OovBadHeaderTest, TheNextGoodMessageIsFoundAndQueued) {
  const TBytes good = Numbered(OOVMessages::OOV_MSG_CONSUME, 3, 7, 60);
  const TBytes bad = std::get<1>(GetParam()).make();
  const std::vector<std::string> steps = Steps({Send(Join({bad, good}))});
  TRole r = std::get<0>(GetParam()) ? ClientRole(steps) : ServerRole(steps);
  ASSERT_TRUE(r.ready());
  ASSERT_TRUE(ReceiveUntil(r, 3, 1));
  const auto queued = TakeAll(r, 3);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].bytes, SlotOf(good).bytes);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(r.count(i), 0) << i;  // 3 was taken out above
}

// A whole message arrives, then 10 bytes of a 40-byte one, then the peer closes. The whole message
// is queued, and the cut one is logged as too small. The peer's leaving is logged once. The extra
// receives after the socket is closed must add no lines, and nothing may stay kept.
TEST_P(OovReceiveTest, APeerThatClosesMidMessageIsLoggedOnceAndItsSocketClosed) {
  const TBytes good = Numbered(OOVMessages::OOV_MSG_CONSUME, 2, 1);
  const TBytes cut = Numbered(OOVMessages::OOV_MSG_CONSUME, 2, 2, 40);
  TRole r = Role(Steps({Send(Join({good, TBytes(cut.begin(), cut.begin() + 10)})), "close"}));
  ASSERT_TRUE(r.ready());
  ASSERT_TRUE(PollUntil([&] { return !r.socketOpen(); }, [&] { r.receive(); }));
  for (int i = 0; i < 5; ++i) r.receive();  // nothing more to notice
  EXPECT_EQ(r.count(2), 1);
  EXPECT_EQ(m_log.Count("Data received are too small: Received=10  !=  Length=40"), 1);
  EXPECT_EQ(m_log.Count(GetParam() ? "OOV client: the peer left" : "OOV server: the peer left"), 1);
  EXPECT_EQ(m_log.Lines().size(), 2u);
  EXPECT_EQ(r.kept(), 0u);
}

// The 28-byte message arrives one byte per send, 2 ms apart, and the peer then stays connected. A
// receive that waits for more data would block, so the receives run on another thread under a time
// bound.
TEST_P(OovReceiveTest, APeerSendingOneByteAtATimeNeverBlocksAReceiveStep) {
  const TBytes m = Numbered(OOVMessages::OOV_MSG_CONSUME, 2, 5);
  std::vector<std::string> steps;
  for (std::uint8_t b : m) {
    steps.push_back(Send(TBytes{b}));
    steps.push_back(Pause(2));
  }
  TRole r = Role(steps);  // the peer stays connected afterwards, silent
  ASSERT_TRUE(r.ready());
  auto receiving = std::async(std::launch::async, [&] {
    const bool queued = ReceiveUntil(r, 2, 1);
    // Nothing more arrives: each of these must come back at once.
    for (int i = 0; i < 20; ++i) r.receive();
    return queued;
  });
  // If the bound passes, ending the peer makes a blocked receive return. The wait is needed
  // because the task uses r by reference.
  if (receiving.wait_for(kWaitBound) != std::future_status::ready) {
    // A receive hangs: end the peer so that it returns, then fail.
    r.endPeer();
    receiving.wait();
    FAIL() << "a receive step blocked";
  }
  EXPECT_TRUE(receiving.get());
  TOovMessageSlot slot;
  ASSERT_TRUE(r.peek(2, slot));
  EXPECT_EQ(slot.bytes, SlotOf(m).bytes);
}

// The receiving thread runs while two others use the rings: a consumer that checks per-record
// order, and a thread that pushes to and pops from records 10 to 20, which receive nothing.
TEST_P(OovReceiveTest, OtherThreadsUseTheRingsWhileTheReceivingThreadRuns) {
  // 200 messages over the records 2..5, in sends of 10; a consumer thread
  // pops the rings as they fill, another pushes and pops records 10..20.
  std::vector<std::string> steps;
  TBytes batch;
  for (std::uint32_t n = 1; n <= 200; ++n) {
    // Lengths run from 28 to 140: n=28 gives 28+4*28=140, and n=29 wraps to 28. Each record
    // receives sequences in rising order.
    const TBytes m = Numbered(OOVMessages::OOV_MSG_CONSUME, 2 + n % 4, n, 28 + 4 * (n % 29));
    batch.insert(batch.end(), m.begin(), m.end());
    if (n % 10 == 0) {
      steps.push_back(Send(batch));
      steps.push_back(Pause(1));
      batch.clear();
    }
  }
  TRole r = Role(steps);
  ASSERT_TRUE(r.ready());
  std::atomic<bool> stop{false};
  std::atomic<int> popped{0};
  std::atomic<bool> inOrder{true};
  std::thread consumer([&] {
    std::uint32_t last[4] = {};
    TOovMessageSlot m;
    while (!stop.load()) {
      for (int i = 0; i < 4; ++i)
        while (r.peek(2 + i, m)) {
          // Within one record, sequences only grow, so a value not above the last one means
          // reordering or a message taken twice.
          if (m.Word(0) <= last[i]) inOrder = false;
          last[i] = m.Word(0);
          r.pop(2 + i);
          ++popped;
        }
      std::this_thread::yield();
    }
  });
  std::atomic<int> churned{0};
  std::thread churn([&] {
    const TOovMessageSlot filler = SlotOf(Message(OOVMessages::OOV_MSG_CONSUME, 10));
    while (!stop.load()) {
      for (int i = 10; i <= 20; ++i)
        if (r.push(i, filler) && r.pop(i)) ++churned;
      std::this_thread::yield();
    }
  });
  // A message that finds its ring full is dropped and counted: together
  // with what the consumer took, every message is accounted for.
  // The churning thread has had its turn, too.
  const bool all = PollUntil(
      [&] { return popped.load() + static_cast<int>(r.fullRingDrops()) >= 200 && churned.load() > 0; },
      [&] { r.receive(); });
  // The stop flag must be set before the joins, because both threads loop until they see it.
  stop = true;
  consumer.join();
  churn.join();
  EXPECT_TRUE(all);
  EXPECT_EQ(popped.load() + static_cast<int>(r.fullRingDrops()), 200);
  EXPECT_TRUE(inOrder.load());
  EXPECT_GT(churned.load(), 0);
  for (int i = 10; i <= 20; ++i) EXPECT_EQ(r.count(i), 0) << i;
}

}  // namespace
