#pragma once
// OOV control messages: the wire format, the ring slot a received message is
// kept in, and the reader that cuts a TCP byte stream into whole messages.
//
// On the wire a message is little-endian 32-bit words:
//   0 magic (OOV_MESSAGE_MAGIC), 4 length (28..140, the whole message),
//   8 type (TOovMessageType), 12 ProcId (record index 0..63),
//   16.. up to 31 payload words.
// Every field is read and written through platform/byte_order.h.
//
// The reader keeps the bytes of an unfinished message between calls, so a
// message that TCP cut anywhere is delivered once it is whole, and several
// messages that arrived in one receive are all delivered, in order. A wrong
// magic or a length outside 28..140 drops bytes one at a time up to the next
// magic word; a ProcId outside 0..63 drops that message only (its length is
// known). What the reader delivers depends only on the bytes, never on where
// the stream was cut, and it keeps at most 139 bytes between calls.
//
// A peer that lost the framing finds it again within a message or two; one
// whose bytes since the last valid message pass kResyncAllowance sends no
// messages at all, and the reader refuses the rest of its stream (Rejected):
// the role then closes that connection.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/byte_order.h"

namespace OOVMessages {

inline constexpr std::uint32_t OOV_MESSAGE_MAGIC = 0xCCCCCCCCu;

enum TOovMessageType : std::uint32_t {
  OOV_MSG_START_SESSION = 2,
  OOV_MSG_SESSION_STARTED = 6,
  OOV_MSG_VSDPB_PUSH = 7,
  OOV_MSG_CONSUME = 9,
  OOV_MSG_STOP = 10,
};

inline constexpr std::uint32_t kMessageMinLength = 28;
inline constexpr std::uint32_t kMessageMaxLength = 140;
inline constexpr std::uint32_t kMessageWords = kMessageMaxLength / 4;  // 35
inline constexpr std::uint32_t kMessageProcIdCount = 64;               // ProcId 0..63

// Field offsets.
inline constexpr std::size_t kOffMagic = 0;
inline constexpr std::size_t kOffLength = 4;
inline constexpr std::size_t kOffType = 8;
inline constexpr std::size_t kOffProcId = 12;
inline constexpr std::size_t kOffPayload = 16;

// One slot of a message ring: the message's own `length` bytes, then zeros.
struct TOovMessageSlot {
  std::array<std::uint8_t, kMessageMaxLength> bytes{};

  std::uint32_t Magic() const { return platform::LoadLE32(bytes.data() + kOffMagic); }
  std::uint32_t Length() const { return platform::LoadLE32(bytes.data() + kOffLength); }
  std::uint32_t Type() const { return platform::LoadLE32(bytes.data() + kOffType); }
  std::uint32_t ProcId() const { return platform::LoadLE32(bytes.data() + kOffProcId); }
  // The payload word n (0..30).
  std::uint32_t Word(std::size_t n) const { return platform::LoadLE32(bytes.data() + kOffPayload + 4 * n); }
  std::uint64_t U64At(std::size_t offset) const { return platform::LoadLE64(bytes.data() + offset); }
  std::uint32_t U32At(std::size_t offset) const { return platform::LoadLE32(bytes.data() + offset); }

  // Fills the slot from a whole message of `length` (28..140) bytes.
  void Assign(const std::uint8_t* message, std::uint32_t length) {
    std::memcpy(bytes.data(), message, length);
    std::memset(bytes.data() + length, 0, kMessageMaxLength - length);
  }
  void Clear() { bytes.fill(0); }
};

// The 28-byte message {magic, 28, type, ProcId, 0, 0, 0}.
std::array<std::uint8_t, kMessageMinLength> MakeShortMessage(std::uint32_t type, std::uint32_t procId);

// Cuts a byte stream into whole, valid messages (see the file's comment).
class COOVMessageReader {
 public:
  // Bytes one receive may add (the role's receive step reads up to this much
  // per call, so that one peer cannot hold the thread that receives).
  static constexpr std::size_t kChunkBytes = 16 * 1024;
  static constexpr std::size_t kMaxKept = kMessageMaxLength - 1;
  // Bytes that form no valid message, in a row, before the stream is
  // refused: room for a few messages' worth of garbage between two good ones.
  static constexpr std::uint64_t kResyncAllowance = 4 * kMessageMaxLength;

  // Where the next receive may write, and how much: after the kept bytes.
  std::uint8_t* ReceiveSpace() { return m_Buffer.data() + m_nKept; }
  static constexpr std::size_t ReceiveSpaceSize() { return kChunkBytes; }

  // Takes `n` bytes that a receive wrote into ReceiveSpace() and calls
  // `deliver(const std::uint8_t* message, std::uint32_t length)` for every
  // whole valid message, in order; the pointer is valid during the call only.
  template <class F>
  void Commit(std::size_t n, F&& deliver) {
    if (m_bRejected) return;
    const std::size_t end = m_nKept + n;
    std::size_t p = 0;
    const std::uint8_t* b = m_Buffer.data();
    while (end - p >= 4) {
      if (m_nJunkRun > kResyncAllowance) {
        m_bRejected = true;
        m_nKept = 0;
        return;
      }
      if (platform::LoadLE32(b + p) != OOV_MESSAGE_MAGIC) {
        ++p;  // resynchronise: look for the next magic word
        ++m_nDroppedBytes;
        ++m_nJunkRun;
        continue;
      }
      if (end - p < 8) break;
      const std::uint32_t length = platform::LoadLE32(b + p + kOffLength);
      if (length < kMessageMinLength || length > kMessageMaxLength) {
        ++p;
        ++m_nDroppedBytes;
        ++m_nJunkRun;
        continue;
      }
      if (end - p < length) break;
      if (platform::LoadLE32(b + p + kOffProcId) >= kMessageProcIdCount) {
        ++m_nDroppedMessages;
        m_nJunkRun += length;
      } else {
        m_nJunkRun = 0;
        deliver(b + p, length);
      }
      p += length;
    }
    if (m_nJunkRun > kResyncAllowance) {
      m_bRejected = true;
      m_nKept = 0;
      return;
    }
    m_nKept = end - p;
    if (m_nKept > 0 && p > 0) std::memmove(m_Buffer.data(), b + p, m_nKept);
  }

  // Copies `n` bytes in (in pieces of at most kChunkBytes) and commits them.
  template <class F>
  void Feed(const std::uint8_t* data, std::size_t n, F&& deliver) {
    while (n > 0) {
      const std::size_t take = n < kChunkBytes ? n : kChunkBytes;
      std::memcpy(ReceiveSpace(), data, take);
      Commit(take, deliver);
      data += take;
      n -= take;
    }
  }

  // Bytes of an unfinished message kept for the next call (0..139).
  std::size_t Kept() const { return m_nKept; }
  // The declared length of the unfinished message, 0 while it is not known.
  std::uint32_t KeptLength() const;
  std::uint64_t DroppedBytes() const { return m_nDroppedBytes; }
  std::uint64_t DroppedMessages() const { return m_nDroppedMessages; }
  // The stream passed kResyncAllowance: nothing more is taken until Reset.
  bool Rejected() const { return m_bRejected; }
  // Bytes forming no valid message since the last valid one.
  std::uint64_t JunkRun() const { return m_nJunkRun; }
  // Forgets the kept bytes and the refusal (a new connection).
  void Reset() {
    m_nKept = 0;
    m_nJunkRun = 0;
    m_bRejected = false;
  }

 private:
  std::array<std::uint8_t, kMaxKept + kChunkBytes> m_Buffer{};
  std::size_t m_nKept = 0;
  std::uint64_t m_nDroppedBytes = 0;
  std::uint64_t m_nDroppedMessages = 0;
  std::uint64_t m_nJunkRun = 0;
  bool m_bRejected = false;
};

}  // namespace OOVMessages
