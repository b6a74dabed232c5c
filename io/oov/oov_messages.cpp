/*
 * Builds the fixed 28-byte message and reads the header of a partly received one; every field goes
 * through the little-endian helpers.
 */
#include "io/oov/oov_messages.h"

namespace OOVMessages {

std::array<std::uint8_t, kMessageMinLength> MakeShortMessage(std::uint32_t type, std::uint32_t procId) {
  std::array<std::uint8_t, kMessageMinLength> m{};
  platform::StoreLE32(m.data() + kOffMagic, OOV_MESSAGE_MAGIC);
  platform::StoreLE32(m.data() + kOffLength, kMessageMinLength);
  platform::StoreLE32(m.data() + kOffType, type);
  platform::StoreLE32(m.data() + kOffProcId, procId);
  return m;  // the three payload words stay 0
}

std::uint32_t COOVMessageReader::KeptLength() const {
  // With fewer than 8 kept bytes, e.g. 6, the magic may be there but the length word is not yet
  // whole, so the length is unknown.
  if (m_nKept < 8 || platform::LoadLE32(m_Buffer.data()) != OOV_MESSAGE_MAGIC) return 0;
  return platform::LoadLE32(m_Buffer.data() + kOffLength);
}

}  // namespace OOVMessages
