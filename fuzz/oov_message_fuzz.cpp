// The OOV message reader: a peer chooses every byte of the stream and TCP
// chooses where it is cut. Input: byte 0 is the number of cuts (low three
// bits), the next bytes the sizes of the pieces (each byte + 1), the rest the
// stream. Checked on every input:
//   - every delivered message is a run of the stream, in order and without
//     overlap, with a valid magic, length and ProcId, and its ring slot holds
//     zeros after its length;
//   - the messages are the same whether the stream comes whole, in the
//     chosen pieces or one byte at a time;
//   - the reader never keeps more than 139 bytes between calls;
//   - it refuses the stream (too many bytes that form no message) at the
//     same point however the stream is cut, and delivers nothing after.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "io/oov/oov_messages.h"

namespace {

using OOVMessages::COOVMessageReader;

struct TRead {
  std::vector<std::vector<std::uint8_t>> messages;
  bool rejected = false;
};

void Check(bool ok) {
  if (!ok) std::abort();
}

// Feeds the stream in the given pieces (the rest in one piece).
TRead Read(const std::uint8_t* stream, std::size_t size, const std::vector<std::size_t>& pieces) {
  COOVMessageReader reader;
  TRead out;
  auto deliver = [&](const std::uint8_t* m, std::uint32_t n) {
    Check(n >= OOVMessages::kMessageMinLength && n <= OOVMessages::kMessageMaxLength);
    OOVMessages::TOovMessageSlot slot;
    slot.Assign(m, n);
    Check(slot.Magic() == OOVMessages::OOV_MESSAGE_MAGIC);
    Check(slot.Length() == n);
    Check(slot.ProcId() < OOVMessages::kMessageProcIdCount);
    Check(std::all_of(slot.bytes.begin() + n, slot.bytes.end(), [](std::uint8_t b) { return b == 0; }));
    out.messages.emplace_back(m, m + n);
  };
  std::size_t at = 0;
  for (std::size_t piece : pieces) {
    const std::size_t n = std::min(piece, size - at);
    reader.Feed(stream + at, n, deliver);
    at += n;
    Check(reader.Kept() <= COOVMessageReader::kMaxKept);
  }
  if (at < size) reader.Feed(stream + at, size - at, deliver);
  Check(reader.Kept() <= COOVMessageReader::kMaxKept);
  out.rejected = reader.Rejected();
  if (out.rejected) Check(reader.Kept() == 0);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t cuts = data[0] & 7u;
  if (size < 1 + cuts) return 0;
  std::vector<std::size_t> pieces;
  for (std::size_t i = 0; i < cuts; ++i) pieces.push_back(static_cast<std::size_t>(data[1 + i]) + 1);
  const std::uint8_t* stream = data + 1 + cuts;
  const std::size_t length = size - 1 - cuts;

  const TRead whole = Read(stream, length, {});
  // Each message is a run of the stream, after the one before it.
  const std::uint8_t* from = stream;
  const std::uint8_t* end = stream + length;
  for (const auto& m : whole.messages) {
    const std::uint8_t* found = std::search(from, end, m.begin(), m.end());
    Check(found != end);
    from = found + m.size();
  }
  const TRead cut = Read(stream, length, pieces);
  Check(cut.messages == whole.messages && cut.rejected == whole.rejected);
  const TRead bytes = Read(stream, length, std::vector<std::size_t>(length, 1));
  Check(bytes.messages == whole.messages && bytes.rejected == whole.rejected);
  return 0;
}
