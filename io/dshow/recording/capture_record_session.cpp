// The capture session's recording inside its graph: the tees after the
// device's streams that the preview and the recording stretches share, and
// the stretches switched by the owner's record flag and by ToggleRecording.
// The preview never stops for a switch: only a stretch's own branch is
// added and removed. Every switch is carried out by the session's run loop,
// so the graph changes on one thread only.

#include <gst/gst.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "io/dshow/capture/capture_graph.h"
#include "io/dshow/dshow_mgr.h"
#include "io/dshow/recording/capture_record_gst.h"
#include "media/device_kinds.h"
#include "platform/message_sink.h"

namespace DVGraph {

using namespace ZarnTypes;

namespace {

// The channel's Windows Media profile id in the recording block, or null.
const std::uint8_t* ChannelProfileId(const ZarnTypes::TSourceParams& params) {
  if (!params.pRecordingBlock) return nullptr;
  return params.pRecordingBlock->wmProfileId.data();
}

}  // namespace

std::int32_t CDVGraph::PlanRecording() {
  m_RecordPlan = TCaptureRecordPlan{};
  const std::int32_t nMode = m_Params.nWorkMode;
  if (m_pRequest->ePurpose != ZarnTypes::SRC_STREAM)
    return nMode == kWorkModePreview ? kCaptureOk : kCaptureFail;
  const bool bCompanion = m_Findings.nKind == SDC_WEBCAM && m_pAudioDevice != nullptr;
  if (!PlanCaptureRecording(m_Findings.nKind, nMode, bCompanion, ChannelProfileId(m_Params), &m_RecordPlan))
    return kCaptureFail;
  if (!m_RecordPlan.note.empty()) SetRecordError(m_RecordPlan.note);
  if (m_RecordPlan.bDvTypeReplaced) {
    // Told once, when the session starts; the recording itself goes on.
    const std::int32_t nChannel = m_Params.pRecordingBlock ? m_Params.nChannelIndex : -1;
    platform::ShowMessage(DvTypeReplacedText(nChannel), {}, platform::MB_OK | platform::MB_ICONINFORMATION);
  }
  return kCaptureOk;
}

GstElement* CDVGraph::AddRecordTeeBefore(GstElement* pTarget, const char* pName) {
  GstElement* tee = gst_element_factory_make("tee", pName);
  if (!tee) return nullptr;
  gst_bin_add(GST_BIN(m_pPipeline), tee);
  if (!gst_element_link(tee, pTarget)) return nullptr;
  return tee;
}

bool CDVGraph::AddRecordSplit(GstElement** ppUpstream) {
  GstElement* tee = gst_element_factory_make("tee", "RecordSplit");
  GstElement* queue = gst_element_factory_make("queue", "PreviewQueue");
  if (!tee || !queue) {
    if (tee) gst_object_unref(gst_object_ref_sink(tee));
    if (queue) gst_object_unref(gst_object_ref_sink(queue));
    return false;
  }
  gst_bin_add_many(GST_BIN(m_pPipeline), tee, queue, nullptr);
  if (!gst_element_link(*ppUpstream, tee) || !gst_element_link(tee, queue)) return false;
  *ppUpstream = queue;
  m_pRecordVideoTee = tee;
  return true;
}

bool CDVGraph::AddSoundWithRecording(GstElement* pSource) {
  if (!m_RecordPlan.bAudio) return AddSoundBranch(pSource);
  GstElement* queue = gst_element_factory_make("queue", nullptr);
  if (!pSource || !queue) {
    if (queue) gst_object_unref(gst_object_ref_sink(queue));
    return false;
  }
  if (!GST_OBJECT_PARENT(pSource)) gst_bin_add(GST_BIN(m_pPipeline), pSource);
  gst_bin_add(GST_BIN(m_pPipeline), queue);
  GstElement* tee = AddRecordTeeBefore(queue, "SoundRecordSplit");
  if (!tee || !gst_element_link(pSource, tee)) return false;
  m_pRecordAudioTee = tee;
  return AddSoundBranch(queue);
}

bool CDVGraph::MakeRecordBranch() {
  if (!m_RecordPlan.bRecords) return true;
  std::vector<TRecordInput> inputs;
  if (m_RecordPlan.bVideo || m_RecordPlan.bDvVideo) {
    if (!m_pRecordVideoTee) return false;
    const ERecordStream eVideo = m_RecordPlan.bDvVideo        ? ERecordStream::DvVideo
                                 : m_RecordPlan.bWindowsMedia ? ERecordStream::WmvVideo
                                                              : ERecordStream::RawVideo;
    inputs.push_back({m_pRecordVideoTee, eVideo});
  }
  if (m_RecordPlan.bAudio) {
    if (!m_pRecordAudioTee) return false;
    inputs.push_back(
        {m_pRecordAudioTee, m_RecordPlan.bWindowsMedia ? ERecordStream::WmaAudio : ERecordStream::PcmAudio});
  }
  const ERecordContainer eContainer =
      m_RecordPlan.bWindowsMedia ? ERecordContainer::WindowsMedia : ERecordContainer::RawAvi;
  auto branch = std::make_unique<CRecordBranchGst>(m_pPipeline, inputs, eContainer);
  branch->SetFrameTally(&m_nRecordedFrames);
  if (m_RecordPlan.nAudioBitRate > 0) branch->SetAudioBitRate(m_RecordPlan.nAudioBitRate);
  m_pRecordBranch = std::move(branch);
  m_pRecordSwitch = std::make_unique<CRecordSwitch>(*m_pRecordBranch);
  // An output file that exists is refused: recording stays off, the
  // preview runs.
  std::string error;
  const std::string output = m_Params.pOutputFile ? *m_Params.pOutputFile : std::string();
  m_bOutputAccepted = m_pRecordSwitch->SetOutputFile(output, &error);
  if (!m_bOutputAccepted) SetRecordError(error);
  if (!m_RecordPlan.bAlwaysOn) {
    std::lock_guard lock(m_SwitchLock);
    m_bSwitching = true;
  }
  return true;
}

bool CDVGraph::SwitchRecording(bool bOn) {
  if (!m_bOutputAccepted) return false;  // the refusal is the session's error already
  std::string error;
  const bool bDone = m_pRecordSwitch->SetRecording(bOn, &error);
  if (!bDone) SetRecordError(error);
  m_bRecordingNow = m_pRecordSwitch->Recording();
  return bDone;
}

void CDVGraph::FollowRecordFlag() {
  if (!m_pRecordSwitch) return;
  if (m_RecordPlan.bAlwaysOn) {
    // Audio into ASF records the whole session, whatever the switch says.
    if (!m_bRecordAsked) {
      m_bRecordAsked = true;
      SwitchRecording(true);
    }
    return;
  }
  // A switch asked by ToggleRecording first.
  {
    std::unique_lock lock(m_SwitchLock);
    if (m_nSwitchServed < m_nSwitchAsked) {
      const std::uint64_t nTicket = m_nSwitchAsked;
      const bool bWanted = m_bSwitchWanted;
      const bool bHeld = m_bSwitchHeld;
      m_bSwitchHeld = false;
      lock.unlock();
      // The switch is newer than the owner's flag as it stands: only the
      // flag's later changes switch again.
      m_bRecordAsked = m_Params.pRecordFlag && m_Params.pRecordFlag->load();
      const bool bResult = SwitchRecording(bWanted);
      // A held switch was answered before the graph ran: nobody waits for
      // this result, so a start that failed is told here.
      if (bHeld && bWanted && !bResult) TellRecordingNotStarted();
      lock.lock();
      m_nSwitchServed = nTicket;
      m_bSwitchResult = bResult;
      m_SwitchDone.notify_all();
      return;
    }
  }
  // Then each change of the owner's flag is one switch; a refused or
  // failed one is not retried until the flag changes again, and a start
  // that failed is told (nobody waits for it).
  const bool bFlag = m_Params.pRecordFlag && m_Params.pRecordFlag->load();
  if (bFlag == m_bRecordAsked) return;
  m_bRecordAsked = bFlag;
  if (!SwitchRecording(bFlag) && bFlag) TellRecordingNotStarted();
}

namespace {

// A recording switched on that could not start, with the reason when there
// is one.
std::string RecordingNotStartedText(std::int32_t nChannel, const std::string& reason) {
  std::string text = nChannel >= 0 && nChannel < 4
                         ? "Recording channel " + std::to_string(nChannel + 1) + " could not start"
                         : std::string("The recording could not start");
  text += reason.empty() ? std::string(".") : ": " + reason;
  return text;
}

}  // namespace

void CDVGraph::TellRecordingNotStarted() {
  // The channel leaves the document's recording before the user hears why.
  if (m_Params.pRecordingBlock && m_Params.pRecordingBlock->pChannelSwitch)
    m_Params.pRecordingBlock->pChannelSwitch->store(false);
  platform::ShowMessage(
      RecordingNotStartedText(m_Params.pRecordingBlock ? m_Params.nChannelIndex : -1, RecordError()));
}

void CDVGraph::SetStartFailure(const std::string& reason) {
  std::lock_guard lock(m_RecordErrorLock);
  if (m_StartFailure.empty()) m_StartFailure = reason;
}

void CDVGraph::LeaveRecordingNeverStarted() {
  if (!m_Params.pRecordingBlock || !m_Params.pRecordingBlock->pChannelSwitch) return;
  // The recording the session was to make: the last switch asked (held
  // for the run loop, which never came or could not run the graph), else
  // the flag the session started with.
  bool bWanted = false;
  {
    std::lock_guard lock(m_SwitchLock);
    bWanted = m_nSwitchAsked > 0 ? m_bSwitchWanted : (m_Params.pRecordFlag && m_Params.pRecordFlag->load());
  }
  if (!bWanted) return;
  // A channel already out of the recording was told why then.
  bool bSelected = true;
  if (!m_Params.pRecordingBlock->pChannelSwitch->compare_exchange_strong(bSelected, false)) return;
  std::string reason;
  {
    std::lock_guard lock(m_RecordErrorLock);
    reason = m_StartFailure.empty() ? std::string("The capture session could not start.") : m_StartFailure;
  }
  platform::ShowMessage(RecordingNotStartedText(m_Params.nChannelIndex, reason));
}

bool CDVGraph::ToggleRecording(bool bOn) {
  std::unique_lock lock(m_SwitchLock);
  if (!m_bLoopStarted && !m_bSwitchesEnded) {
    // The graph is still being built: the switch is held for the run
    // loop's start, which takes it before the first frame.
    ++m_nSwitchAsked;
    m_bSwitchWanted = bOn;
    m_bSwitchHeld = true;
    return true;
  }
  if (!m_bSwitching) {
    lock.unlock();
    SetRecordError("The capture session does not switch recording.");
    return false;
  }
  const std::uint64_t nTicket = ++m_nSwitchAsked;
  m_bSwitchWanted = bOn;
  m_bSwitchHeld = false;  // this caller hears the result
  const bool bServed = m_SwitchDone.wait_for(lock, m_SwitchTimeout,
                                             [&] { return m_nSwitchServed >= nTicket || !m_bSwitching; });
  if (!bServed || m_nSwitchServed < nTicket) {
    lock.unlock();
    SetRecordError(bServed ? "The capture session ended before the recording switch."
                           : "The capture session did not take the recording switch in time.");
    return false;
  }
  return m_bSwitchResult;
}

void CDVGraph::FinishRecording() {
  {
    std::lock_guard lock(m_SwitchLock);
    m_bSwitching = false;
    m_bSwitchesEnded = true;
    m_SwitchDone.notify_all();
  }
  if (!m_pRecordSwitch) return;
  m_pRecordSwitch->Finish();
  m_bRecordingNow = false;
  m_RecordedFiles = m_pRecordSwitch->KeptFiles();
}

void CDVGraph::SetRecordError(const std::string& error) {
  std::lock_guard lock(m_RecordErrorLock);
  m_RecordError = error;
}

std::string CDVGraph::RecordError() const {
  std::lock_guard lock(m_RecordErrorLock);
  return m_RecordError;
}

namespace {

// The system's reason for a stretch's failure, as its element reported it:
// a file that could not take a write gives the system's own words.
std::string StretchFailureReason(const GError* error, const gchar* debug) {
  if (error && error->domain == GST_RESOURCE_ERROR && error->code == GST_RESOURCE_ERROR_NO_SPACE_LEFT)
    return std::strerror(ENOSPC);
  if (error && error->domain == GST_RESOURCE_ERROR && error->code == GST_RESOURCE_ERROR_WRITE && debug) {
    // "...: Error while writing to file descriptor 6: File too large"
    const std::string text(debug);
    const std::size_t line = text.rfind('\n');
    const std::string last = line == std::string::npos ? text : text.substr(line + 1);
    const std::size_t colon = last.rfind(": ");
    if (colon != std::string::npos && colon + 2 < last.size()) return last.substr(colon + 2);
  }
  std::string reason = error && error->message ? error->message : "an error of its file";
  while (!reason.empty() && reason.back() == '.') reason.pop_back();
  return reason;
}

}  // namespace

bool CDVGraph::TakeRecordingError(GstMessage* pMessage) {
  // A stretch's elements carry its bin's name in front of their own (the
  // bin may be gone by the time its error is read).
  std::string stretch;
  for (GstObject* object = GST_MESSAGE_SRC(pMessage); object && stretch.empty();
       object = GST_OBJECT_PARENT(object)) {
    const gchar* name = GST_OBJECT_NAME(object);
    if (name && g_str_has_prefix(name, kStretchBinPrefix)) stretch = name;
  }
  if (stretch.empty()) return false;
  const std::size_t nPrefix = std::strlen(kStretchBinPrefix);
  const std::size_t nDigits = stretch.find_first_not_of("0123456789", nPrefix);
  if (nDigits != std::string::npos) stretch.resize(nDigits);
  // A stretch that failed to start has said why already, naming its file;
  // one that fails while it records is told here, once (its elements each
  // report the failure; a closed stretch's late word is not the open one's).
  const std::string path = m_pRecordSwitch ? m_pRecordSwitch->RecordingPath() : std::string();
  if (path.empty()) return true;
  const std::string open = m_pRecordBranch ? m_pRecordBranch->OpenStretchName() : std::string();
  if (!open.empty() && open != stretch) return true;
  GError* error = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(pMessage, &error, &debug);
  const std::string reason = StretchFailureReason(error, debug);
  g_clear_error(&error);
  g_free(debug);
  // The stretch is closed at once with what its file holds: the file is
  // kept whole with its frames, and the recording is off.
  m_pRecordBranch->StretchFailed();
  const bool bCompleted = SwitchRecording(false);
  const std::vector<std::string> kept = m_pRecordSwitch->KeptFiles();
  const bool bKept = std::find(kept.begin(), kept.end(), path) != kept.end();
  const std::uint64_t nFrames = m_pRecordSwitch->LastStretchFrames();
  std::string text = "The recording into \"" + path + "\" stopped: " + reason + ". ";
  const std::string frames = std::to_string(nFrames) + (nFrames == 1 ? " frame" : " frames");
  if (!bKept)
    text += "It held no whole frame and is not kept.";
  else if (bCompleted)
    text += "The file keeps the " + frames + " recorded before.";
  else
    text += "The file could not be completed: it keeps what was written before.";
  if (m_Params.pRecordingBlock) {
    const std::int32_t nChannel = m_Params.nChannelIndex;
    if (nChannel >= 0 && nChannel < 4) text = "Channel " + std::to_string(nChannel + 1) + ": " + text;
  }
  SetRecordError(text);
  // Told here: the stretch's end is not told again as one without frames.
  m_bStretchOpen = false;
  // The channel leaves the document's recording (its record button off)
  // before the user hears why; the session and its preview go on.
  if (m_Params.pRecordingBlock && m_Params.pRecordingBlock->pChannelSwitch)
    m_Params.pRecordingBlock->pChannelSwitch->store(false);
  platform::ShowMessage(text);
  return true;
}

bool CDVGraph::StopGraph() {
  std::lock_guard lock(m_Lock);
  if (!m_pPipeline) return false;
  if (m_nState.load() == DShowMgr::GRAPH_STOPPED) return true;
  return SetStateLocked(GST_STATE_PAUSED, DShowMgr::GRAPH_STOPPED);
}

}  // namespace DVGraph
