#pragma once
// The built program in a process of its own, started by a test with a home
// folder of its own, headless, its output (standard output and error) in a
// file; ended by its process id when the test is done with it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace test_support {

class TProgramProcess {
 public:
  // `extraEnvironment` entries are "NAME=value"; HOME, XDG_* and the Qt
  // platform of the test's own environment are left out.
  TProgramProcess(const std::string& program, const std::vector<std::string>& args,
                  const std::filesystem::path& home, const std::filesystem::path& output,
                  const std::vector<std::string>& extraEnvironment = {})
      : m_Output(output) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0 ||
          entry.rfind("QT_QPA_PLATFORM=", 0) == 0)
        continue;
      env.push_back(entry);
    }
    env.push_back("HOME=" + home.string());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TProgramProcess() { End(); }
  TProgramProcess(const TProgramProcess&) = delete;
  TProgramProcess& operator=(const TProgramProcess&) = delete;

  bool Started() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }
  // The process ended by itself (it is reaped then).
  bool Exited() {
    if (m_bEnded || m_pid <= 0) return true;
    if (::waitpid(m_pid, &m_nStatus, WNOHANG) == m_pid) m_bEnded = true;
    return m_bEnded;
  }
  bool Running() { return !Exited(); }
  // The wait status of a process that ended by itself.
  int Status() const { return m_nStatus; }
  void End() {
    if (m_bEnded || m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, &m_nStatus, 0);
    m_bEnded = true;
  }
  std::string Output() const {
    std::ifstream in(m_Output, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Waits until the output holds the text, the program ended or the bound
  // passed; true when the output holds it.
  bool WaitOutput(const std::string& text, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      if (Output().find(text) != std::string::npos) return true;
      if (Exited() || std::chrono::steady_clock::now() >= deadline)
        return Output().find(text) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  std::filesystem::path m_Output;
  pid_t m_pid = -1;
  int m_nStatus = 0;
  bool m_bEnded = false;
};

}  // namespace test_support
