// Recording, the document's side: the "Start / Stop recording" command,
// what the recording part (document/doc_recording.h) reads of the
// document, and the engine's recording notices handed to that part.

#include "document/doc_recording.h"
#include "document/doc_settings.h"
#include "document/zarn_doc.h"

namespace ZarnDoc {

using namespace ZarnTypes;

// ---------------------------------------------------------------------------
// What the recording part reads of the document

namespace {

class CRecordingContext : public IRecordingContext {
 public:
  explicit CRecordingContext(CZarnDoc& doc) : m_Doc(doc) {}
  const TMediaSource& Source(int channel) const override { return m_Doc.m_Source[channel]; }
  ReadStream::CReadStream& Reader(int channel) override { return m_Doc.ChannelReader(channel); }
  std::int64_t MediaFramePeriod(int channel) const override { return m_Doc.ChannelFramePeriod(channel); }
  std::int32_t VideoOutPeriodMs() const override { return m_Doc.ch_nDecoderVideoOutPeriod; }
  const TPictInPict& Pip(int pane) const override { return m_Doc.Settings().m_Pip[pane]; }
  const TVideoPaneSettings& VideoPane(int channel) const override {
    return m_Doc.Settings().m_VideoPane[channel];
  }
  std::int32_t PaneChannel(int pane) const override { return m_Doc.m_nPaneChannel[pane]; }

 private:
  CZarnDoc& m_Doc;
};

}  // namespace

std::unique_ptr<CDocRecording> CZarnDoc::MakeRecording() {
  m_pRecordingContext = std::make_unique<CRecordingContext>(*this);
  return std::make_unique<CDocRecording>(m_Engine, m_VideoPortHub, *m_pRecordingContext);
}

// ---------------------------------------------------------------------------
// "Start / Stop recording"

void CZarnDoc::OnCaptureRecord() {
  if (!RecordingSwitch()) {
    // Each recorder is open (or, before the session thread has prepared
    // the recorders, asked of the preparation) before the switch lets the
    // engine's frames in.
    for (int ch = 0; ch < kChannelCount; ++ch) SetChannelRecording(true, ch);
    RecordingSwitch().store(true);
  } else {
    // The switch goes first: no frame is written once the recorders pause.
    RecordingSwitch().store(false);
    for (int ch = 0; ch < kChannelCount; ++ch) SetChannelRecording(false, ch);
  }
}

void CZarnDoc::SetChannelRecording(bool on, int channel) { m_pRecording->SetChannelRecording(on, channel); }

bool CZarnDoc::WriteRecordedFrame(int channel, std::int32_t frameNumber) {
  return m_pRecording->WriteRecordedFrame(channel, frameNumber);
}

// ---------------------------------------------------------------------------
// The engine's recording notices

void CZarnDocEngineLink::FrameShown(int channel, std::int32_t frameNumber) {
  m_pDocument->Recording().Writer().FrameShown(channel, frameNumber);
}

void CZarnDocEngineLink::PrepareRecorders() { m_pDocument->Recording().Writer().PrepareRecorders(); }

void CZarnDocEngineLink::CloseRecorders() {
  // A recorder whose file could not be closed has shown why.
  m_pDocument->Recording().Writer().CloseRecorders();
}

}  // namespace ZarnDoc
