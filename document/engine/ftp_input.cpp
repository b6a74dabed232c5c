#include "document/engine/ftp_input.h"

#include <algorithm>

#include "platform/log.h"

namespace Zarn {

CFtpInput::CFtpInput(CZarn& engine, OOVStreamBuffer::COOVStreamBuffer& streamBuffer)
    : m_Engine(engine), m_StreamBuffer(streamBuffer) {
  m_Engine.SetStopNotice([this] { Stop(); });
}

CFtpInput::~CFtpInput() {
  m_Engine.SetStopNotice({});
  m_Download.RequestStop();
  if (m_Thread.joinable()) m_Thread.join();
}

bool CFtpInput::StartFtpInput(const TSessionConfig& config) {
  // One copy at a time: a copy of an earlier session has always been
  // joined by that session's end.
  if (m_Thread.joinable()) {
    m_Download.RequestStop();
    m_Thread.join();
  }
  // A stop asked for from here on reaches the copy through the engine's
  // notice; one asked before is seen by the engine's flag.
  m_Download.ClearStop();
  if (m_Engine.StopRequested()) return false;
  OOVStream::TFtpDownloadSettings settings;
  settings.site = config.sFtpSite;
  settings.user = config.sFtpUser;
  settings.password = config.sFtpPassword;
  settings.remoteFile = config.sRemoteFile;
  settings.localFile = config.sLocalFile;
  m_bFtpInputRunning.store(true);
  try {
    m_Thread = std::thread(&CFtpInput::FtpThreadProc, this, std::move(settings));
  } catch (...) {
    m_bFtpInputRunning.store(false);
    return true;  // the session goes on without the copy
  }
  // Until the copy stands, or the FTP thread has ended without it; a
  // period of 0 looks every millisecond.
  const std::int32_t period = std::max<std::int32_t>(config.nCtrlPeriod, 1);
  if (!m_Engine.SleepUnlessStopped(period)) return false;
  while (!m_Download.Connected() && m_bFtpInputRunning.load())
    if (!m_Engine.SleepUnlessStopped(period)) return false;
  // The copy's head start before the channels play.
  if (!m_Engine.SleepUnlessStopped(config.nDelayFtpBuffer)) return false;
  return !m_Engine.StopRequested();
}

void CFtpInput::FtpThreadProc(OOVStream::TFtpDownloadSettings settings) {
  m_Engine.m_ThreadTable[PROC_FTP].store(this);
  m_Download.Run(settings, &m_StreamBuffer.m_ReceivedHeader);
  m_Engine.m_ThreadTable[PROC_FTP].store(nullptr);
  m_bFtpInputRunning.store(false);
}

void CFtpInput::SessionTornDown() {
  m_Download.RequestStop();
  if (m_Thread.joinable()) m_Thread.join();
  DeleteTempFiles();
}

int CFtpInput::MakeTempFile(const std::string& stem, std::string* path) {
  return m_TempFiles.Make(m_Config.sSysDirOOV, stem, path);
}

bool CFtpInput::DeleteTempFiles() { return m_TempFiles.DeleteMade(); }

bool CFtpInput::DeleteClientTempFiles(const std::string& tmFolder, const std::string& yuFolder,
                                      const OOVStream::TReportText& log,
                                      const OOVStream::TRemoveFile& remove) {
  return OOVStream::DeleteFolderFiles(tmFolder, "*.tm*", log, remove) &&
         OOVStream::DeleteFolderFiles(yuFolder, "*.yu*", log, remove);
}

bool CFtpInput::DeleteClientTempFilesToLog(const std::string& tmFolder, const std::string& yuFolder,
                                           const OOVStream::TRemoveFile& remove) {
  return DeleteClientTempFiles(
      tmFolder, yuFolder, [](const std::string& text) { platform::LogLine("%s", text.c_str()); }, remove);
}

}  // namespace Zarn
