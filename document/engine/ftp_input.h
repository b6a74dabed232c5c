#pragma once
// The session's FTP input and its temporary files.
//
// With the FTP source switched on, the session thread starts the FTP thread
// (thread-table entry 36), which copies the OOV stream from the FTP site
// into the local file while the channels play; the session waits until the
// copy has connected or the FTP thread has ended (a stop ends the wait), then
// gives the copy the buffering delay. A stop of the session ends the copy at
// once; the session's end stops it and joins the FTP thread before the
// session's temporary files are deleted, so that no copy outlives its
// session. The session's temporary files are those made through
// MakeTempFile in the working folder: only they go, never another file of
// that folder, whatever its name (a user's "notes.tmp.txt" stays).
//
// The owner (the document, or a test's owner) forwards the engine's
// StartFtpInput and SessionTornDown here and hands over every session's
// settings with Configure when it gives them to the engine.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "document/engine/zarn.h"
#include "io/oov/oov_stream.h"
#include "io/oov/oov_stream_files.h"
#include "io/oov/oov_stream_ftp.h"

namespace Zarn {

class CFtpInput {
 public:
  // Asks the engine to tell every stop to the copy.
  CFtpInput(CZarn& engine, OOVStreamBuffer::COOVStreamBuffer& streamBuffer);
  // Stops the copy and joins the FTP thread.
  ~CFtpInput();
  CFtpInput(const CFtpInput&) = delete;
  CFtpInput& operator=(const CFtpInput&) = delete;

  // UI thread, while no session runs: the settings of the next session.
  void Configure(const TSessionConfig& config) { m_Config = config; }

  // Session thread (IEngineOwner::StartFtpInput). False when the session's
  // stop came during the wait.
  bool StartFtpInput(const TSessionConfig& config);
  // Session thread, after every other thread of the session was joined
  // (IEngineOwner::SessionTornDown): ends the copy, joins the FTP thread
  // and deletes the working folder's temporary files.
  void SessionTornDown();
  // Any thread: ends the copy at once.
  void Stop() { m_Download.RequestStop(); }

  // Any thread while a session runs: a new temporary file of the session in
  // the working folder ("<stem>-XXXXXX.tmp"), deleted at the session's end.
  // Its descriptor (the caller's to close) and path; -1 when the folder is
  // empty or the file cannot be made.
  int MakeTempFile(const std::string& stem, std::string* path = nullptr);
  // Deletes the temporary files the session made (and only those).
  bool DeleteTempFiles();
  // The session's temporary files not deleted yet.
  std::vector<std::string> TempFiles() const { return m_TempFiles.Made(); }
  // A client decoder's temporary files when its server starts a new
  // session: "*.tm*" in the first folder, then, when that went well, "*.yu*"
  // in the second. An empty folder deletes nothing. Texts go to `log` (null:
  // message boxes); `remove` removes one file (null: unlink).
  static bool DeleteClientTempFiles(const std::string& tmFolder, const std::string& yuFolder,
                                    const OOVStream::TReportText& log = {},
                                    const OOVStream::TRemoveFile& remove = {});

  // The same for the OOV client's owner request (a peer's START_SESSION):
  // the texts go to the diagnostic log, never a message box.
  static bool DeleteClientTempFilesToLog(const std::string& tmFolder, const std::string& yuFolder,
                                         const OOVStream::TRemoveFile& remove = {});

  bool FtpInputRunning() const { return m_bFtpInputRunning.load(); }
  bool FtpConnected() const { return m_Download.Connected(); }
  // The copy: its block count (and the consumer's wait), the bytes written,
  // the remote length.
  OOVStream::COovFtpDownload& Download() { return m_Download; }

 private:
  void FtpThreadProc(OOVStream::TFtpDownloadSettings settings);

  CZarn& m_Engine;
  OOVStreamBuffer::COOVStreamBuffer& m_StreamBuffer;
  TSessionConfig m_Config;  // UI thread while idle, then the session thread
  OOVStream::COovFtpDownload m_Download;
  std::thread m_Thread;  // the session thread's
  OOVStream::CSessionTempFiles m_TempFiles;
  std::atomic<bool> m_bFtpInputRunning{false};
};

}  // namespace Zarn
