#pragma once
// FTP servers for the tests, on 127.0.0.1 with a free port, started and
// ended by the test: pyftpdlib (/usr/bin/python3, which has the package,
// whatever python3 comes first on the PATH) serving a folder, optionally
// throttled, and a silent server that takes connections and never answers.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace ftp_test {

inline constexpr const char* kUser = "tovrin";
inline constexpr const char* kPassword = "s3cret";

class TFtpServer {
 public:
  // Serves `root` to kUser / kPassword. writeLimit > 0: bytes per second of
  // the data connections. Every retrieval is noted in a log beside the root.
  explicit TFtpServer(const std::filesystem::path& root, int writeLimit = 0);
  ~TFtpServer();
  TFtpServer(const TFtpServer&) = delete;
  TFtpServer& operator=(const TFtpServer&) = delete;

  bool Started() const { return m_nPort > 0; }
  int Port() const { return m_nPort; }
  std::string Site() const { return "ftp://127.0.0.1:" + std::to_string(m_nPort); }
  // Ends the server at once (SIGKILL), as a crash would.
  void Kill();
  // How many retrievals the server began.
  int Retrievals() const;

 private:
  std::filesystem::path m_Log;
  pid_t m_nPid = -1;
  int m_nPort = 0;
};

// A listening socket nobody answers on: connections complete and then hear
// nothing.
class TSilentServer {
 public:
  TSilentServer();
  ~TSilentServer();
  TSilentServer(const TSilentServer&) = delete;
  TSilentServer& operator=(const TSilentServer&) = delete;
  int Port() const { return m_nPort; }

 private:
  int m_nSocket = -1;
  int m_nPort = 0;
};

// A port nothing listens on (bound once, then closed).
int ClosedPort();

}  // namespace ftp_test
