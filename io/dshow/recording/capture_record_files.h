#pragma once
// Recording inside a capture graph: the files of a session's recording
// stretches and the switch that opens and closes them.
//
// Each stretch between switching on and off is its own file: the session's
// output file first, then the numbered files beside it (name_000.ext,
// name_001.ext, ...). The preview never stops for a switch; only the
// recording branch comes and goes. A session never writes over a file it did
// not create: an output file that exists already is refused (recording stays
// off), and the numbered names continue from the first free number. Only a
// file that this session created and that holds no frame is removed (as its
// stretch closes, and at the session's end a stretch left open); every
// closed stretch with frames is kept, whatever the order of the switches.
//
// Framework-free: the recording branch of the graph comes in through
// IRecordBranch, so the switch and teardown logic runs without GStreamer.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace DVGraph {

// Why a session recording from its start would refuse its output file: the
// file exists already, or none can be made there (the system's reason),
// each naming the file; empty when the file can be made.
std::string OutputFileRefusal(const std::string& path);

// The files of one session's stretches (not thread-safe; CRecordSwitch
// guards it).
class CRecordFiles {
 public:
  // The session's output file. False, with a message naming it, when the
  // path is empty or names a file that exists already.
  bool SetOutputFile(const std::string& path, std::string* pError);
  const std::string& OutputFile() const { return m_Output; }
  // The file the next stretch writes: the output file for the first, then
  // the first numbered name that is free and not used by this session.
  bool NextStretchPath(std::string& out, std::string* pError);
  // A stretch opened its file (this session created it).
  void StretchOpened(const std::string& path);
  // The open stretch closed with this many frames written; its file is
  // removed at once when it holds none.
  void StretchClosed(std::uint64_t nFrames);
  // The session's end: removes the files this session created that hold
  // no frame (and a stretch left open with no frame). Returns every file of
  // the session removed for that, also those removed as they closed.
  std::vector<std::string> Finish();
  // Every file this session created, in order.
  std::vector<std::string> CreatedFiles() const;
  // The files kept: created and holding frames.
  std::vector<std::string> KeptFiles() const;

 private:
  struct TStretch {
    std::string path;
    std::uint64_t nFrames = 0;
    bool bClosed = false;
    bool bRemoved = false;  // its empty file is gone
  };
  static void RemoveEmpty(TStretch& stretch);
  std::string m_Output;
  std::vector<TStretch> m_Stretches;
  int m_nNextNumber = 0;
};

// The recording branch of a running graph: starts a stretch into a file and
// ends it (the file closed and complete). Called with the switch's lock
// held, so one call at a time.
class IRecordBranch {
 public:
  virtual ~IRecordBranch() = default;
  // A new stretch into the path (the file created); false: nothing open.
  virtual bool StartStretch(const std::string& path) = 0;
  // The open stretch closed; pFrames the frames it wrote. False: the file
  // could not be completed (it is closed all the same).
  virtual bool StopStretch(std::uint64_t* pFrames) = 0;
  // The open stretch's file could not take what came (a full disk, a
  // file-size limit): the stop that follows closes it with the whole frames
  // it holds, without waiting for an end that cannot come.
  virtual void StretchFailed() {}
  // The name the open stretch's elements are under; empty when the branch
  // does not name them (then every stretch's word is the open one's).
  virtual std::string OpenStretchName() const { return {}; }
};

// The recording switch of one capture session: any thread. Whether
// recording is on follows what the branch really did, never the request.
class CRecordSwitch {
 public:
  explicit CRecordSwitch(IRecordBranch& branch) : m_Branch(branch) {}
  // The output file (before the first switch); false with a message when
  // it is refused.
  bool SetOutputFile(const std::string& path, std::string* pError);
  // Recording on or off. True when recording is now as asked; false with
  // a message when it is not (a failed start leaves recording off).
  bool SetRecording(bool bOn, std::string* pError);
  // Turns it over; the state after it through pOn.
  bool ToggleRecording(bool* pOn, std::string* pError);
  bool Recording() const;
  // The file of the stretch that records now; empty while recording is off.
  std::string RecordingPath() const;
  // The frames the stretch closed last holds (as its branch counted them).
  std::uint64_t LastStretchFrames() const;
  // Closes an open stretch and removes the empty files of this session.
  std::vector<std::string> Finish();
  std::vector<std::string> KeptFiles() const;
  std::vector<std::string> CreatedFiles() const;

 private:
  bool SetRecordingLocked(bool bOn, std::string* pError);
  IRecordBranch& m_Branch;
  mutable std::mutex m_Lock;
  CRecordFiles m_Files;
  bool m_bRecording = false;
  bool m_bFinished = false;
  std::uint64_t m_nLastFrames = 0;
};

}  // namespace DVGraph
