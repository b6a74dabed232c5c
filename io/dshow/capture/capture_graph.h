#pragma once
// The capture-device graph: one session on one capture device (an audio
// input, a DV camcorder, a webcam or a TV tuner), run by the media-graph
// session manager for requests whose source is a system device, and for the
// detection of a device's kind.
//
// A session finds the device the request's path names among the platform's
// devices (video inputs by their path, audio inputs by "WaveInID:%d", their
// number in the stable order of NumberAudioInputs), finds out its kind,
// reports it to the owner (MEDIA_NOTIFY_DEVICE_KIND with a TDeviceFindings),
// builds its preview graph and runs it: a grab (purposes 3, 4 and 10) until
// the first frame, a stream (6) until the owner's stop flag, a detection (9)
// not at all.
//
// The preview graph of a video device is the device's own element, for a DV
// camcorder the DV demultiplexer and decoder at the resolution chosen, a caps
// filter with the size a stream asks for (checked against the device's own
// sizes first: a size it cannot give fails the build), the conversion into
// the grabbed format and the program's grabber and null renderer. An audio
// device, and the audio input a webcam takes its sound from, end in a volume
// and the system's sound output (or the one TOVRIN_AUDIO_SINK names).
//
// Streamed frames reach the owner in the format the session chose
// (CCaptureFrames): from the streaming thread while the owner keeps up and
// the graph does not record, else on a notification thread; the run loop
// sleeps on the graph's bus, woken by the streaming thread when a frame
// finds the owner stopped. A grab's frame is converted on the
// session's thread into the request's frame buffer, or handed to the
// owner's callback there. Control calls may come from any thread (through
// CCaptureControl); the graph is guarded by one lock that teardown takes.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "io/dshow/capture/capture_frames.h"
#include "io/dshow/capture/capture_properties.h"
#include "io/dshow/capture/capture_rules.h"
#include "io/dshow/recording/capture_record_files.h"
#include "io/dshow/recording/capture_record_plan.h"
#include "io/media_request.h"

struct _GstElement;
struct _GstBus;
struct _GstDevice;
struct _GstCaps;
struct _GstMessage;

namespace DShowMgr {
struct TMediaType;
}  // namespace DShowMgr

namespace SampleGrabberFilter {
class CSampleGrabber;
class CNullRenderer;
struct TGrabSample;
struct TConnectedMediaType;
}  // namespace SampleGrabberFilter

namespace DVGraph {

// Session results, as the platform's result codes: 0 success, negative
// failure.
inline constexpr std::int32_t kCaptureOk = 0;
inline constexpr std::int32_t kCaptureFail = static_cast<std::int32_t>(0x80004005u);        // E_FAIL
inline constexpr std::int32_t kCaptureUnexpected = static_cast<std::int32_t>(0x8000FFFFu);  // E_UNEXPECTED

// Capture work modes of the session's block.
inline constexpr std::int32_t kWorkModePreview = 1;
inline constexpr std::int32_t kWorkModeAviType1 = 2;
inline constexpr std::int32_t kWorkModeAviType2 = 6;
inline constexpr std::int32_t kWorkModeWmv = 10;
inline constexpr std::int32_t kWorkModeWma = 11;

// One device as the platform lists it (a reference held on the device).
struct TListedDevice {
  _GstDevice* pDevice = nullptr;
  std::int32_t nCategory = 0;  // 1 audio input, 2 video input
  std::string name;
  std::string description;
  std::string path;             // video: the device path; audio: "WaveInID:%d"
  std::int32_t nWaveInId = -1;  // audio: its number
};

// The platform's devices of the wanted categories: video inputs first in
// the platform's order, then audio inputs in the order of their numbers.
// Release with ReleaseDevices. Each of the platform's device providers is
// probed on a thread of its own, one probe at a time: searches running
// together share it and each gets its whole answer. A provider that has not
// answered within DeviceProbeTimeout of its probe's start (one can wait for
// ever for a service that does not answer) is named once in the log and
// left out, without a wait, until it answers. A provider that another one
// stands in for is left out; a device two providers list (the same video
// node, the same PipeWire sound node) is listed once, by the first.
std::vector<TListedDevice> CollectDevices(bool bVideo, bool bAudio);
void ReleaseDevices(std::vector<TListedDevice>& devices);

// How long a probe of a device provider is waited for (about 5 s; the
// bound of every device provider question, see device_probe.h); tests
// change it. How many searches wait for a probe at this moment.
void SetDeviceProbeTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds DeviceProbeTimeout();
int DeviceSearchesWaiting();

// How long a grab waits for its first frame (about 10 s); tests shorten it.
void SetGrabTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds GrabTimeout();

class CDVGraph final : public ICaptureControls {
 public:
  CDVGraph();
  ~CDVGraph() override;
  CDVGraph(const CDVGraph&) = delete;
  CDVGraph& operator=(const CDVGraph&) = delete;

  // The whole session on the calling thread. pStateWord (may be null)
  // mirrors the graph state (TGraphState) for the session manager.
  std::int32_t Run(ZarnTypes::TMediaRequest* pRequest, std::atomic<std::int32_t>* pStateWord = nullptr);

  // ---- control (any thread) ----
  int Play() override;
  int Stop() override;
  int Pause() override;
  std::int32_t State() const override { return m_nState.load(); }
  // Volume level / scale (VolumeToMillibel); false without a sound branch.
  bool SetVolume(std::int32_t nLevel, std::int32_t nMaximum) override;
  // Off remembers the volume and mutes; on restores it.
  bool EnableSound(bool bOn) override;
  double AppliedGain() const override;

  // ---- what the session found and delivered ----
  const TDeviceFindings& Findings() const { return m_Findings; }
  std::int32_t DeviceKind() const { return m_Findings.nKind; }
  std::uint64_t FramesDelivered() const { return m_nFramesDelivered.load(); }
  std::uint64_t FramesHandedOver() const { return m_Frames.HandedOver(); }
  std::int64_t FrameDuration() const { return m_nFrameDuration.load(); }  // 100-ns units
  // Streamed frames lost on the way: dropped by the hand-off to a slow
  // owner, or lost by the device while the owner's call held its thread.
  std::uint64_t FramesDropped() const { return m_Frames.Dropped(); }
  std::uint64_t FramesLostByDevice() const { return m_Frames.DeviceLost(); }

  // ---- settings of a stream ----
  // The DV decoder's resolution and video system for a frame size (false,
  // nothing changed, for a size the decoder cannot give).
  bool ChooseDvResolution(std::int32_t nWidth, std::int32_t nHeight);
  // The chosen resolution into the decoder of the built graph.
  bool ApplyDvResolution();
  // The frame size of the decoder's resolution in the stream's system.
  bool GetDvFrameSize(std::int32_t* pWidth, std::int32_t* pHeight) const;
  std::int32_t DvResolution() const { return m_nDvResolution; }
  std::int32_t DvVideoSystem() const { return m_nDvVideoSystem; }
  // The request's size as the device's capture size: false when the device
  // does not offer it (nothing to do for a request without a size).
  bool SetCaptureFrameSize(const ZarnTypes::TMediaRequest& request);

  // ---- recording inside the graph ----
  // Whether the session records (a recording work mode it builds).
  bool Records() const { return m_pRecordSwitch != nullptr; }
  // The files the session's stretches wrote and kept, after the session.
  const std::vector<std::string>& RecordedFiles() const { return m_RecordedFiles; }
  // Why recording did not start or end cleanly (empty when it did; any
  // thread).
  std::string RecordError() const override;
  // The frames all stretches have written so far (any thread).
  std::uint64_t RecordedFrames() const { return m_nRecordedFrames.load(); }
  // Whether a stretch is being recorded now, as the session last switched
  // (any thread).
  bool RecordingNow() const { return m_bRecordingNow.load(); }

 private:
  friend class CGraphSampleCB;
  std::int32_t Prepare();
  std::int32_t FindDevice(std::int32_t nCategory, const std::string& path, _GstDevice** ppDevice);
  std::int32_t DetectVideoKind();
  std::int32_t DetectDevice();
  std::int32_t BuildGraph();
  bool AddSoundBranch(_GstElement* pSource);
  bool InsertGrabber(_GstElement* pUpstream);
  std::int32_t RunLoop();
  void TearDown();
  void OnSample(const SampleGrabberFilter::TGrabSample& sample);
  // The grabber's type as the owner gets the pictures: a device's YUV
  // pictures that the program converts itself come as rows of the grab
  // format. False without a type.
  bool GrabbedType(SampleGrabberFilter::TConnectedMediaType& type) const;
  // Converts the sample's YUV picture into m_PictureRows; false when it is
  // not one the program converts.
  bool ConvertDevicePicture(const SampleGrabberFilter::TGrabSample& sample);
  // A paced stream (a source that is not live): its next frames wait for
  // their time counted from now, the frame at nRunningTime just handed on.
  void PaceFromNow(std::int64_t nRunningTime);
  void DeliverGrab();
  bool CopyToRequestFrame();
  void SetState(std::int32_t nState);
  bool OwnerStopped() const;
  bool SetStateLocked(int nGstState, std::int32_t nState);

  ZarnTypes::TMediaRequest* m_pRequest = nullptr;
  ZarnTypes::TSourceParams m_Params{};
  ZarnTypes::TMediaSender m_Sender{};
  std::atomic<std::int32_t>* m_pStateWord = nullptr;
  TDeviceFindings m_Findings{};
  _GstDevice* m_pVideoDevice = nullptr;
  _GstDevice* m_pAudioDevice = nullptr;
  std::string m_DevicePath;
  bool m_bGrabMode = false;
  bool m_bSoundOn = false;
  ZarnTypes::TPixelFormat m_eNative{};
  ZarnTypes::TPixelFormat m_eGrab{};
  std::int32_t m_nDvResolution = DV_RES_HALF;
  std::int32_t m_nDvVideoSystem = DV_SYSTEM_NTSC;
  std::int32_t m_nCaptureWidth = 0;  // a stream's size, 0: the device's own
  std::int32_t m_nCaptureHeight = 0;

  // The graph; the lock guards it against the control calls.
  mutable std::mutex m_Lock;
  _GstElement* m_pPipeline = nullptr;
  _GstElement* m_pVolume = nullptr;
  _GstElement* m_pDvDecoder = nullptr;
  _GstBus* m_pBus = nullptr;
  SampleGrabberFilter::CSampleGrabber* m_pGrabber = nullptr;
  SampleGrabberFilter::CNullRenderer* m_pNullRenderer = nullptr;
  class CGraphSampleCB* m_pCallback = nullptr;
  std::atomic<std::int32_t> m_nState{0};
  std::int32_t m_nVolume = 0;            // millibel, the level last set
  std::int32_t m_nRememberedVolume = 0;  // while muted
  bool m_bMuted = false;

  // Frames.
  CCaptureFrames m_Frames;
  std::mutex m_FramesLock;  // starting the stream's frames (streaming thread) against teardown
  std::atomic<std::uint64_t> m_nFramesDelivered{0};
  std::atomic<std::int64_t> m_nFrameDuration{0};
  std::atomic<std::int64_t> m_nFirstTime{-1};
  _GstElement* m_pPace = nullptr;  // the clock sync before the grabber of a source that is not live
  std::atomic<bool> m_bPaceSet{false};
  std::atomic<bool> m_bSizeMismatch{false};
  std::atomic<bool> m_bGrabTaken{false};
  std::atomic<bool> m_bGrabReady{false};
  std::vector<std::uint8_t> m_GrabRows;  // the grab's frame, top-down, tight rows
  // A device's YUV pictures go through the program's conversion (its
  // converter passes them through): the latest one converted, top-down rows
  // of the grab format, written and read on the streaming thread only.
  bool m_bOwnConversion = false;
  std::vector<std::uint8_t> m_PictureRows;
  std::int32_t m_nGrabWidth = 0;
  std::int32_t m_nGrabHeight = 0;
  ZarnTypes::TPixelFormat m_eGrabbed{};
  Dib::TBitmapInfoHeader m_GrabHeader{};
  std::vector<std::uint8_t> m_GrabDib;

  // Recording inside the graph: the stretches' branch on the tees after the
  // device's streams, switched by the owner's record flag and by
  // ToggleRecording from the run loop; the media-format log and the
  // capture-format memory of the session.
 public:
  // Recording on or off from any thread: carried out by the session's run
  // loop; true when recording is then as asked. Before the run loop starts
  // the switch is held for its start (true at once). False, with
  // RecordError saying why, for a session that cannot switch (a preview,
  // audio into ASF, which records the whole session) or when the switch
  // failed.
  bool ToggleRecording(bool bOn) override;
  // How long ToggleRecording waits for the run loop.
  void SetSwitchTimeout(std::chrono::milliseconds timeout) { m_SwitchTimeout = timeout; }
  // Stops the running graph (state stopped); false without one.
  bool StopGraph();
  // The format the device was set to from the channel's saved record (a
  // webcam), as caps text; empty when none was applied.
  std::string AppliedCaptureFormat() const;

 private:
  std::int32_t PlanRecording();
  bool AddRecordSplit(_GstElement** ppUpstream);
  _GstElement* AddRecordTeeBefore(_GstElement* pTarget, const char* pName);
  bool AddSoundWithRecording(_GstElement* pSource);
  bool MakeRecordBranch();
  void FollowRecordFlag();
  void FinishRecording();
  bool SwitchRecording(bool bOn);
  bool TakeRecordingError(_GstMessage* pMessage);
  void SetRecordError(const std::string& error);
  // A start of recording nobody waited for failed: the user is told why.
  void TellRecordingNotStarted();
  // Why a streaming session could not start (the first reason found; any
  // thread), and, for one that ended without ever running, the recording
  // it was to make (held for its start, or from its start): the channel
  // leaves the document's recording and the user is told why, once.
  void SetStartFailure(const std::string& reason);
  void LeaveRecordingNeverStarted();
  std::string m_StartFailure;  // under m_RecordErrorLock
  void ApplySavedFormat(_GstElement* pSource, _GstElement** ppUpstream);
  void LogSessionStart();
  // The device's formats; the current one is pCurrent, else the first.
  void LogDeviceFormats(const DShowMgr::TMediaType* pCurrent = nullptr);
  void LogNegotiatedFormat();
  // A stretch that ended without a frame is told when it ends (its file
  // holds nothing and is not kept).
  void NoteStretchEnd();
  bool m_bStretchOpen = false;  // as NoteStretchEnd last saw it
  TCaptureRecordPlan m_RecordPlan;
  _GstElement* m_pRecordVideoTee = nullptr;  // owned by the pipeline
  _GstElement* m_pRecordAudioTee = nullptr;
  std::unique_ptr<IRecordBranch> m_pRecordBranch;
  std::unique_ptr<CRecordSwitch> m_pRecordSwitch;
  bool m_bRecordAsked = false;
  bool m_bOutputAccepted = false;
  std::vector<std::string> m_RecordedFiles;
  mutable std::mutex m_RecordErrorLock;
  std::string m_RecordError;
  std::atomic<std::uint64_t> m_nRecordedFrames{0};
  std::atomic<bool> m_bRecordingNow{false};
  // Switches asked by ToggleRecording, carried out by the run loop.
  std::mutex m_SwitchLock;
  std::condition_variable m_SwitchDone;
  std::uint64_t m_nSwitchAsked = 0;
  std::uint64_t m_nSwitchServed = 0;
  bool m_bSwitchWanted = false;
  bool m_bSwitchResult = false;
  bool m_bSwitching = false;      // the run loop takes switches
  bool m_bLoopStarted = false;    // before it, a switch is held for the loop's start
  bool m_bSwitchesEnded = false;  // the session's recording is finished
  bool m_bSwitchHeld = false;     // the switch asked was answered without waiting
  std::chrono::milliseconds m_SwitchTimeout{10000};
  std::string m_SavedFormatText;              // the saved format applied, as caps text
  _GstElement* m_pFormatSource = nullptr;     // the device's element (the pipeline owns it)
  ZarnTypes::TLogTextFile* m_pLog = nullptr;  // the session's log, when it is open
  bool m_bNegotiatedLogged = false;

  // Settings pages: the elements' and the device node's values (any
  // thread, under the graph's lock), and the pages a purpose-10 session
  // shows before it grabs: the capture format (stored back into the
  // channel's saved video format by a webcam's session) or the DV decoder's
  // resolution.
 public:
  bool ReadPageSettings(std::int32_t nPage, TElementSettings* pSettings) override;
  bool ApplyPageSetting(std::int32_t nPage, const TElementSetting& setting) override;
  // The format chosen on the format page; whether one was.
  const TCaptureFormat& AppliedFormat() const { return m_AppliedFormat; }
  bool FormatChosen() const { return m_bFormatChosen; }

 private:
  _GstElement* PageElement(std::int32_t nPage) const;
  // The name of the element the device of the sound or the video page made
  // in the graph (nullptr: the graph has no such device).
  const char* DeviceElementName(bool bSound) const;
  bool ShowConfigPage();
  bool ChangeCaptureFormat(IPropertyPageHost* pHost, void* pWindow);
  bool QueryDvDecoder(IPropertyPageHost* pHost, void* pWindow);
  void AddChosenFormat(_GstCaps* pCaps) const;
  bool StoreChosenFormats();
  TCaptureFormat m_AppliedFormat;
  bool m_bFormatChosen = false;
  // The media-format log after the capture format page.
  void LogAfterFormatPage(bool bChosen);

  // Waking the run loop from the streaming thread (the owner stopped, the
  // stream cannot be carried): a message on the bus, once per session.
 private:
  void WakeRunLoop();
  std::atomic<bool> m_bRunLoopWoken{false};
};

}  // namespace DVGraph
