// The built program, started headless on a DVD volume whose information
// files are damaged: it refuses the volume with the reason and runs on.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/dvd_fixture.h"
#include "tests/support/program_process.h"

namespace {

using namespace std::chrono_literals;

// Bounds a hang only (a sanitizer build of the program takes seconds to
// start); the waits end on what they wait for.
constexpr std::chrono::milliseconds kBound = 60s;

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
    test_support::TProgramProcess program(TOVRIN_PROGRAM_PATH,
                                          {(dvd_test::Disc() / "VIDEO_TS" / "VIDEO_TS.IFO").string(),
                                           (disc / "VIDEO_TS" / "VIDEO_TS.IFO").string()},
                                          home, home / "output", {"TOVRIN_AUDIO_SINK=fakesink"});
    ASSERT_TRUE(program.Started());
    EXPECT_TRUE(program.WaitOutput("refused: Damaged DVD information files: ", kBound)) << program.Output();
    // Time for the refusal's box and the good volume's session to settle.
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(program.Running()) << "status " << program.Status() << "\n" << program.Output();
  }
}

}  // namespace
