#include "io/dshow/recording/capture_record_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "media/file_utils.h"

namespace DVGraph {

namespace {

bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path(path), error) || error.value() == EACCES;
}

// Why a file cannot be made at the path: the system's reason, or empty when
// it can (the probe is made with O_EXCL, so nothing is ever replaced, and
// taken away again).
std::string WhyNotCreatable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  ::unlink(path.c_str());
  return {};
}

// A stretch's file refused, with the system's reason when there is one.
std::string CouldNotStart(const std::string& path, const std::string& reason) {
  return "The recording into \"" + path + "\" could not start" + (reason.empty() ? "." : ": " + reason + ".");
}

// Why a session cannot take the path as its output file: none is set, or
// the file exists already; empty when it can.
std::string OutputFileProblem(const std::string& path) {
  if (path.empty()) return "No output file is set for the recording.";
  if (Exists(path)) return "The file \"" + path + "\" exists already: it is not written over.";
  return {};
}

}  // namespace

std::string OutputFileRefusal(const std::string& path) {
  if (std::string problem = OutputFileProblem(path); !problem.empty()) return problem;
  if (const std::string reason = WhyNotCreatable(path); !reason.empty()) return CouldNotStart(path, reason);
  return {};
}

bool CRecordFiles::SetOutputFile(const std::string& path, std::string* pError) {
  if (std::string problem = OutputFileProblem(path); !problem.empty()) {
    if (pError) *pError = std::move(problem);
    return false;
  }
  m_Output = path;
  m_nNextNumber = 0;
  return true;
}

bool CRecordFiles::NextStretchPath(std::string& out, std::string* pError) {
  if (m_Output.empty()) {
    if (pError) *pError = "No output file is set for the recording.";
    return false;
  }
  auto used = [this](const std::string& path) {
    return std::any_of(m_Stretches.begin(), m_Stretches.end(),
                       [&](const TStretch& stretch) { return stretch.path == path; });
  };
  if (m_Stretches.empty() && !Exists(m_Output)) {
    out = m_Output;
    return true;
  }
  // Numbered names: the first one neither on disk nor used by this session.
  for (int n = m_nNextNumber; n < 1000000; ++n) {
    std::string candidate;
    if (!FileUtils::MakeNumberedPath(m_Output, candidate, n)) break;
    candidate = std::filesystem::path(candidate).lexically_normal().string();  // one separator
    if (used(candidate) || Exists(candidate)) continue;
    m_nNextNumber = n + 1;
    out = candidate;
    return true;
  }
  if (pError) *pError = "No free numbered file name is left beside \"" + m_Output + "\".";
  return false;
}

void CRecordFiles::StretchOpened(const std::string& path) { m_Stretches.push_back(TStretch{path, 0, false}); }

void CRecordFiles::StretchClosed(std::uint64_t nFrames) {
  if (m_Stretches.empty() || m_Stretches.back().bClosed) return;
  TStretch& stretch = m_Stretches.back();
  stretch.nFrames = nFrames;
  stretch.bClosed = true;
  // A stretch that got no frame leaves no file behind: it goes as it closes,
  // not only when the session ends (the user is told it is not kept).
  if (nFrames == 0) RemoveEmpty(stretch);
}

void CRecordFiles::RemoveEmpty(TStretch& stretch) {
  if (stretch.bRemoved) return;
  std::error_code error;
  stretch.bRemoved = std::filesystem::remove(std::filesystem::path(stretch.path), error);
}

std::vector<std::string> CRecordFiles::Finish() {
  std::vector<std::string> removed;
  for (TStretch& stretch : m_Stretches) {
    if (stretch.nFrames != 0) continue;
    RemoveEmpty(stretch);
    if (stretch.bRemoved) removed.push_back(stretch.path);
  }
  return removed;
}

std::vector<std::string> CRecordFiles::CreatedFiles() const {
  std::vector<std::string> files;
  for (const TStretch& stretch : m_Stretches) files.push_back(stretch.path);
  return files;
}

std::vector<std::string> CRecordFiles::KeptFiles() const {
  std::vector<std::string> files;
  for (const TStretch& stretch : m_Stretches)
    if (stretch.nFrames != 0) files.push_back(stretch.path);
  return files;
}

bool CRecordSwitch::SetOutputFile(const std::string& path, std::string* pError) {
  std::lock_guard lock(m_Lock);
  if (m_bRecording || m_bFinished) {
    if (pError) *pError = "The output file cannot change while recording.";
    return false;
  }
  return m_Files.SetOutputFile(path, pError);
}

bool CRecordSwitch::SetRecordingLocked(bool bOn, std::string* pError) {
  if (bOn == m_bRecording) return true;
  if (bOn) {
    if (m_bFinished) {
      if (pError) *pError = "The capture session has ended.";
      return false;
    }
    std::string path;
    if (!m_Files.NextStretchPath(path, pError)) return false;
    // A file that cannot be made is refused here, with the system's reason,
    // before the media framework tries (its own report may not say why).
    if (const std::string reason = WhyNotCreatable(path); !reason.empty()) {
      if (pError) *pError = CouldNotStart(path, reason);
      return false;
    }
    if (!m_Branch.StartStretch(path)) {
      if (pError) *pError = CouldNotStart(path, Exists(path) ? std::string() : WhyNotCreatable(path));
      // A file the failed start left behind is this session's own.
      if (Exists(path)) {
        m_Files.StretchOpened(path);
        m_Files.StretchClosed(0);
      }
      return false;
    }
    m_Files.StretchOpened(path);
    m_bRecording = true;
    return true;
  }
  std::uint64_t nFrames = 0;
  const bool bClosed = m_Branch.StopStretch(&nFrames);
  // The branch is gone either way: recording is off.
  m_Files.StretchClosed(nFrames);
  m_nLastFrames = nFrames;
  m_bRecording = false;
  if (!bClosed && pError) *pError = "The recorded file could not be completed.";
  return bClosed;
}

bool CRecordSwitch::SetRecording(bool bOn, std::string* pError) {
  std::lock_guard lock(m_Lock);
  return SetRecordingLocked(bOn, pError);
}

bool CRecordSwitch::ToggleRecording(bool* pOn, std::string* pError) {
  std::lock_guard lock(m_Lock);
  const bool bResult = SetRecordingLocked(!m_bRecording, pError);
  if (pOn) *pOn = m_bRecording;
  return bResult;
}

bool CRecordSwitch::Recording() const {
  std::lock_guard lock(m_Lock);
  return m_bRecording;
}

std::string CRecordSwitch::RecordingPath() const {
  std::lock_guard lock(m_Lock);
  const std::vector<std::string> files = m_Files.CreatedFiles();
  return m_bRecording && !files.empty() ? files.back() : std::string();
}

std::uint64_t CRecordSwitch::LastStretchFrames() const {
  std::lock_guard lock(m_Lock);
  return m_nLastFrames;
}

std::vector<std::string> CRecordSwitch::Finish() {
  std::lock_guard lock(m_Lock);
  if (m_bRecording) SetRecordingLocked(false, nullptr);
  m_bFinished = true;
  return m_Files.Finish();
}

std::vector<std::string> CRecordSwitch::KeptFiles() const {
  std::lock_guard lock(m_Lock);
  return m_Files.KeptFiles();
}

std::vector<std::string> CRecordSwitch::CreatedFiles() const {
  std::lock_guard lock(m_Lock);
  return m_Files.CreatedFiles();
}

}  // namespace DVGraph
