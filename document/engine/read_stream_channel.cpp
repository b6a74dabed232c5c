// The engine's adapter over the document's channel reader.

#include "document/engine/engine_owner.h"

namespace Zarn {

using ZarnTypes::TMediaSource;

// Each method forwards to m_pReader when it is set. With no reader, SetSource and Run return false
// and the other calls do nothing.
bool CReadStreamChannel::SetSource(int channel, const TMediaSource& source) {
  return m_pReader && m_pReader->SetSource(channel, source);
}
void CReadStreamChannel::SetDelivery(const ReadStream::TReaderDelivery& delivery) {
  if (m_pReader) m_pReader->SetDelivery(delivery);
}
bool CReadStreamChannel::Run() { return m_pReader && m_pReader->Run(); }
void CReadStreamChannel::ExpectRun() {
  if (m_pReader) m_pReader->ExpectRun();
}
void CReadStreamChannel::CancelRun() {
  if (m_pReader) m_pReader->CancelRun();
}
void CReadStreamChannel::Pause() {
  if (m_pReader) m_pReader->Pause();
}
void CReadStreamChannel::Resume() {
  if (m_pReader) m_pReader->Resume();
}
void CReadStreamChannel::Stop() {
  if (m_pReader) m_pReader->Stop();
}
// With no reader, both frame queries return 0, so the first frame and the limit come out equal.
std::int32_t CReadStreamChannel::GetFirstFrame() const { return m_pReader ? m_pReader->GetFirstFrame() : 0; }
std::int32_t CReadStreamChannel::GetFrameLimit() const { return m_pReader ? m_pReader->GetFrameLimit() : 0; }

}  // namespace Zarn
