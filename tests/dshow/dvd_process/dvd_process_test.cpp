// The built program, started headless on a DVD volume whose information
// files are damaged: it refuses the volume with the reason and runs on.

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

#include <gtest/gtest.h>

#include "tests/support/dvd_fixture.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// Bounds a hang only (a sanitizer build of the program takes seconds to
// start); the waits end on what they wait for.
constexpr std::chrono::milliseconds kBound = 60s;

class CProgram {
 public:
  CProgram(const std::filesystem::path& home, const std::vector<std::string>& args)
      : m_Output(home / "output") {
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
    env.push_back("TOVRIN_AUDIO_SINK=fakesink");
    std::vector<std::string> all{TOVRIN_PROGRAM_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, m_Output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&m_pid, TOVRIN_PROGRAM_PATH, &actions, nullptr, argv.data(), envp.data()) != 0)
      m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~CProgram() {
    if (m_pid > 0 && Running()) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  bool Started() const { return m_pid > 0; }
  // Still running (reaps it when it has ended).
  bool Running() {
    if (m_bEnded) return false;
    const pid_t done = waitpid(m_pid, &m_nStatus, WNOHANG);
    if (done == m_pid) m_bEnded = true;
    return !m_bEnded;
  }
  int Status() const { return m_nStatus; }
  std::string Output() const {
    std::ifstream in(m_Output, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Waits until the output holds the text or the program ended.
  bool WaitOutput(const std::string& text) {
    const auto deadline = TClock::now() + kBound;
    while (TClock::now() < deadline) {
      if (Output().find(text) != std::string::npos) return true;
      if (!Running()) return Output().find(text) != std::string::npos;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

 private:
  std::filesystem::path m_Output;
  pid_t m_pid = -1;
  int m_nStatus = 0;
  bool m_bEnded = false;
};

TEST(DvdProcessTest, DamagedVolumeIsRefusedAndTheProgramRunsOn) {
  const dvd_test::TDamage damages[] = {dvd_test::DAMAGE_TITLE_SET_PAST_COUNT, dvd_test::DAMAGE_CELL_PAST_VOB};
  for (const dvd_test::TDamage damage : damages) {
    SCOPED_TRACE(dvd_test::DamageName(damage));
    const std::filesystem::path disc = dvd_test::DamagedDisc(damage);
    ASSERT_FALSE(disc.empty()) << "the test disc could not be authored";
    const std::filesystem::path home =
        dvd_test::WorkFolder() / (std::string("home-") + dvd_test::DamageName(damage));
    std::filesystem::create_directories(home);
    // A good volume first, the damaged one into the next channel.
    CProgram program(home, {(dvd_test::Disc() / "VIDEO_TS" / "VIDEO_TS.IFO").string(),
                            (disc / "VIDEO_TS" / "VIDEO_TS.IFO").string()});
    ASSERT_TRUE(program.Started());
    EXPECT_TRUE(program.WaitOutput("refused: Damaged DVD information files: ")) << program.Output();
    // Time for the refusal's box and the good volume's session to settle.
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(program.Running()) << "status " << program.Status() << "\n" << program.Output();
  }
}

}  // namespace
