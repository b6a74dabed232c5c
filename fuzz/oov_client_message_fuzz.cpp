// The client decoder's handling of delivered OOV messages: a peer's byte
// stream cut into messages by the role's reader and queued into the rings
// of their records as the receive step does, or (when byte 0 says so) any
// 140-byte slots pushed straight into the rings, as another thread may;
// then every record's messages handled as the tick does. Input: byte 0 bit
// 7 picks the slots, bits 0-3 the records 2..5 whose session has stopped
// (state 10), bits 4-6 the record whose files cannot be deleted; byte 1 the
// records 0..7 marked connected (handled only when marked, as on the tick);
// the rest the stream. The client's message socket is a real loopback
// connection. Checked on every input:
//   - a handling takes exactly the oldest message of its record;
//   - START_SESSION asks the owner to delete that record's files and, when
//     they went and the record runs, answers SESSION_STARTED for the record,
//     byte-exact, and nothing else is ever sent;
//   - VSDPB_PUSH queues its two values while the ring has room (2), STOP
//     asks for the session's stop and sets the record's restart flag, every
//     other type changes nothing.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "io/oov/oov_client.h"
#include "platform/byte_order.h"
#include "platform/log.h"

namespace {

using OOVMessages::TOovMessageSlot;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

class TSilentLog : public platform::ILogSink {
 public:
  void Write(const std::string&) override {}
};

class TOwner : public OOVOwner::IOOVOwner {
 public:
  bool DeleteClientTempFiles(std::int32_t nIndex, const std::string& sFirst,
                             const std::string& sSecond) override {
    deletions.push_back(nIndex);
    Check(sFirst == "tm" + std::to_string(nIndex) && sSecond == "yu" + std::to_string(nIndex));
    return nIndex != failing;
  }
  void RequestSessionStop() override { ++stops; }
  std::vector<std::int32_t> deletions;
  std::int32_t failing = -1;
  int stops = 0;
};

TOwner g_owner;
std::unique_ptr<OOVClient::COOVClient> g_client;
int g_serverSide = -1;  // the server's end of the message connection

int Listener() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0)
    std::abort();
  return fd;
}

std::uint16_t PortOf(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

// Everything waiting on the server's side.
std::vector<std::uint8_t> Drain() {
  std::vector<std::uint8_t> out;
  std::uint8_t buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(g_serverSide, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::SilenceMessages();
  static TSilentLog log;
  platform::SetLogSink(&log);
  const int listeners[2] = {Listener(), Listener()};
  g_client = std::make_unique<OOVClient::COOVClient>(&g_owner, PortOf(listeners[0]), PortOf(listeners[1]));
  if (!g_client->ConnectSockets("127.0.0.1")) std::abort();
  g_serverSide = ::accept4(listeners[0], nullptr, nullptr, SOCK_CLOEXEC);
  if (g_serverSide < 0) std::abort();
  ::close(listeners[0]);
  ::close(listeners[1]);  // the second connection stays in its queue: unused here
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  OOVClient::COOVClient& client = *g_client;
  client.ResetAllConnections();
  g_owner.deletions.clear();
  g_owner.stops = 0;
  g_owner.failing = 2 + ((data[0] >> 4) & 7);
  for (std::int32_t i = 0; i < OOVRecords::kConnectionCount; ++i) {
    client.Record(i).sNames[1] = "tm" + std::to_string(i);
    client.Record(i).sNames[2] = "yu" + std::to_string(i);
    client.Record(i).bConnected.store(i < 8 && (data[1] >> i) & 1);
  }
  for (int i = 0; i < 4; ++i)
    if ((data[0] >> i) & 1) client.Record(2 + i).nState.store(OOVRecords::kStateStopped);
  const std::uint8_t* stream = data + 2;
  const std::size_t length = size - 2;

  // Delivery into the rings.
  if (data[0] & 0x80) {
    for (std::size_t at = 0; at + 1 + OOVMessages::kMessageMaxLength <= length;
         at += 1 + OOVMessages::kMessageMaxLength) {
      TOovMessageSlot slot;
      std::memcpy(slot.bytes.data(), stream + at + 1, OOVMessages::kMessageMaxLength);
      client.PushMessage(stream[at] % OOVRecords::kConnectionCount, slot);
    }
  } else {
    OOVMessages::COOVMessageReader reader;
    reader.Feed(stream, length, [&](const std::uint8_t* m, std::uint32_t n) {
      TOovMessageSlot slot;
      slot.Assign(m, n);
      client.PushMessage(static_cast<std::int32_t>(slot.ProcId()), slot);
    });
  }

  // Handling, as the tick does for connected records, with the expected
  // effects of each message.
  std::vector<std::uint8_t> expectedSent;
  std::vector<std::int32_t> expectedDeletions;
  std::vector<OOVRecords::TVsdpbEntry> expectedVsdpb[OOVRecords::kConnectionCount];
  int expectedStops = 0;
  for (std::int32_t i = 0; i < OOVRecords::kConnectionCount; ++i) {
    OOVRecords::TOovClientRecord& record = client.Record(i);
    if (!record.bConnected.load()) continue;
    std::int32_t queued = client.MessageCount(i);
    while (queued > 0) {
      TOovMessageSlot head;
      Check(client.PeekMessage(i, head));
      const std::int32_t vsdpb = client.VsdpbCount(i);
      Check(client.HandleMessage(i));
      Check(client.MessageCount(i) == --queued);
      switch (head.Type()) {
        case OOVMessages::OOV_MSG_START_SESSION:
          expectedDeletions.push_back(i);
          if (i != g_owner.failing && record.nState.load() != OOVRecords::kStateStopped) {
            const auto m = OOVMessages::MakeShortMessage(OOVMessages::OOV_MSG_SESSION_STARTED,
                                                         static_cast<std::uint32_t>(i));
            expectedSent.insert(expectedSent.end(), m.begin(), m.end());
          }
          break;
        case OOVMessages::OOV_MSG_VSDPB_PUSH:
          Check(client.VsdpbCount(i) == (vsdpb < 2 ? vsdpb + 1 : 2));
          if (vsdpb < 2)
            expectedVsdpb[i].push_back({head.U64At(16), static_cast<std::int32_t>(head.U32At(24))});
          break;
        case OOVMessages::OOV_MSG_STOP:
          ++expectedStops;
          Check(record.bRestart.load());
          break;
        default: Check(client.VsdpbCount(i) == vsdpb);
      }
    }
    Check(!client.HandleMessage(i));
    // The VSDPB ring holds the values of the first two pushes, in order.
    for (const OOVRecords::TVsdpbEntry& want : expectedVsdpb[i]) {
      OOVRecords::TVsdpbEntry got;
      Check(client.PopVsdpb(i, got) && got.nValue == want.nValue && got.nTag == want.nTag);
    }
    Check(client.VsdpbCount(i) == 0);
  }
  Check(g_owner.deletions == expectedDeletions);
  Check(g_owner.stops == expectedStops);
  // Every answer has reached the other side of the loopback by now.
  std::vector<std::uint8_t> sent = Drain();
  for (int round = 0; round < 100 && sent.size() < expectedSent.size(); ++round) {
    const std::vector<std::uint8_t> more = Drain();
    sent.insert(sent.end(), more.begin(), more.end());
    if (sent.size() < expectedSent.size()) {
      pollfd p{g_serverSide, POLLIN, 0};
      ::poll(&p, 1, 10);
    }
  }
  Check(sent == expectedSent);
  return 0;
}
