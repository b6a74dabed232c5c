// The recording switch of a capture session without a media framework: the
// files of its stretches, what is kept and removed at the end, refusals of
// files it did not create, failed switches and switching from many threads.

#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "io/dshow/capture/media_format_log.h"
#include "io/dshow/recording/capture_record_files.h"

using DVGraph::CRecordSwitch;
using DVGraph::IRecordBranch;

namespace {

namespace fs = std::filesystem;

// A branch that writes a file per stretch, one line per frame it is told
// to have written, and can be told to fail.
class CFakeBranch final : public IRecordBranch {
 public:
  bool StartStretch(const std::string& path) override {
    ++nStarts;
    if (bFailStart) return false;
    std::ofstream(path, std::ios::binary) << "header\n";
    open = path;
    return true;
  }
  bool StopStretch(std::uint64_t* pFrames) override {
    ++nStops;
    if (open.empty()) return false;
    std::ofstream(open, std::ios::app) << std::string(nFramesPerStretch, 'f');
    *pFrames = nFramesPerStretch;
    open.clear();
    return !bFailStop;
  }
  std::string open;
  std::uint64_t nFramesPerStretch = 25;
  bool bFailStart = false;
  bool bFailStop = false;
  std::atomic<int> nStarts{0};
  std::atomic<int> nStops{0};
};

class RecordSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_Folder = fs::temp_directory_path() / ("tovrin_record_" + std::to_string(getpid()) + "_" + info->name());
    fs::remove_all(m_Folder);
    fs::create_directories(m_Folder);
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(m_Folder, error);
  }
  std::string Path(const std::string& name) const { return (m_Folder / name).string(); }
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_Folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path m_Folder;
};

// A sequence of switches ('+' on, '-' off) and the files left at the end.
struct TSwitchCase {
  const char* name;
  const char* switches;
  std::vector<std::string> kept;
};

class RecordSwitchSequence : public RecordSwitch, public ::testing::WithParamInterface<TSwitchCase> {};

TEST_P(RecordSwitchSequence, EachStretchIsItsOwnFileAndEveryClosedStretchIsKept) {
  const TSwitchCase& c = GetParam();
  CFakeBranch branch;
  CRecordSwitch recording(branch);
  std::string error;
  ASSERT_TRUE(recording.SetOutputFile(Path("cap.avi"), &error)) << error;
  for (const char* p = c.switches; *p; ++p) {
    bool bOn = false;
    ASSERT_TRUE(recording.ToggleRecording(&bOn, &error)) << error;
    EXPECT_EQ(bOn, *p == '+');
    EXPECT_EQ(recording.Recording(), *p == '+');
  }
  recording.Finish();
  EXPECT_EQ(Listing(), c.kept);
  EXPECT_FALSE(recording.Recording());
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, RecordSwitchSequence,
    ::testing::Values(TSwitchCase{"NeverOn", "", {}}, TSwitchCase{"OnOff", "+-", {"cap.avi"}},
                      TSwitchCase{"ThreeStretches", "+-+-+-", {"cap.avi", "cap_000.avi", "cap_001.avi"}},
                      // The session ends while recording: the open stretch is closed and kept.
                      TSwitchCase{"EndsRecording", "+-+", {"cap.avi", "cap_000.avi"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordSwitch, AnEmptyStretchIsRemovedAsItClosesAndNothingWithFramesIs) {
  CFakeBranch branch;
  CRecordSwitch recording(branch);
  std::string error;
  ASSERT_TRUE(recording.SetOutputFile(Path("cap.avi"), &error));
  branch.nFramesPerStretch = 1;  // the first stretch writes a single frame
  ASSERT_TRUE(recording.SetRecording(true, &error));
  ASSERT_TRUE(recording.SetRecording(false, &error));
  branch.nFramesPerStretch = 0;  // the second stretch writes no frame
  ASSERT_TRUE(recording.SetRecording(true, &error));
  ASSERT_TRUE(recording.SetRecording(false, &error));
  EXPECT_EQ(recording.CreatedFiles(), (std::vector<std::string>{Path("cap.avi"), Path("cap_000.avi")}));
  // Gone as the stretch closed: the user is told at once that it is not kept.
  EXPECT_EQ(Listing(), std::vector<std::string>{"cap.avi"});
  // A later stretch takes the next number, not the removed file's.
  ASSERT_TRUE(recording.SetRecording(true, &error));
  ASSERT_TRUE(recording.SetRecording(false, &error));
  EXPECT_EQ(recording.CreatedFiles().back(), Path("cap_001.avi"));
  const std::vector<std::string> removed = recording.Finish();
  EXPECT_EQ(removed, (std::vector<std::string>{Path("cap_000.avi"), Path("cap_001.avi")}));
  EXPECT_EQ(Listing(), std::vector<std::string>{"cap.avi"});
}

TEST_F(RecordSwitch, ASecondSessionWithTheSameNamesLosesNoFile) {
  {
    CFakeBranch branch;
    CRecordSwitch recording(branch);
    std::string error;
    ASSERT_TRUE(recording.SetOutputFile(Path("cap.avi"), &error));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(recording.ToggleRecording(nullptr, &error));
    recording.Finish();
  }
  std::map<std::string, std::uintmax_t> before;
  for (const std::string& name : Listing()) before[name] = fs::file_size(m_Folder / name);
  ASSERT_EQ(before.size(), 2u);

  // The output file exists: refused with its name, recording stays off.
  CFakeBranch branch;
  CRecordSwitch recording(branch);
  std::string error;
  EXPECT_FALSE(recording.SetOutputFile(Path("cap.avi"), &error));
  EXPECT_NE(error.find(Path("cap.avi")), std::string::npos) << error;
  error.clear();
  EXPECT_FALSE(recording.SetRecording(true, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(recording.Recording());
  EXPECT_EQ(branch.nStarts.load(), 0);
  recording.Finish();
  for (const auto& [name, size] : before) EXPECT_EQ(fs::file_size(m_Folder / name), size) << name;
  EXPECT_EQ(Listing().size(), before.size());
}

TEST_F(RecordSwitch, NumberedNamesContinueFromTheFirstFreeNumber) {
  // Files of someone else beside a new output file.
  std::ofstream(Path("cap_000.avi")) << "theirs";
  std::ofstream(Path("cap_002.avi")) << "theirs too";
  CFakeBranch branch;
  CRecordSwitch recording(branch);
  std::string error;
  ASSERT_TRUE(recording.SetOutputFile(Path("cap.avi"), &error)) << error;
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(recording.ToggleRecording(nullptr, &error)) << error;
  recording.Finish();
  EXPECT_EQ(recording.KeptFiles(),
            (std::vector<std::string>{Path("cap.avi"), Path("cap_001.avi"), Path("cap_003.avi")}));
  std::ifstream theirs(Path("cap_000.avi"));
  std::string text;
  theirs >> text;
  EXPECT_EQ(text, "theirs");
  EXPECT_EQ(fs::file_size(Path("cap_002.avi")), 10u);
}

TEST_F(RecordSwitch, AnOutputFileIsRefusedBeforeTheStartWithTheReasonASwitchGives) {
  std::ofstream(Path("theirs.avi")) << "theirs";
  const std::string missing = Path("missing/cap.avi");
  const struct {
    const char* what;
    std::string path;
    std::string refusal;
  } cases[] = {
      {"no file", "", "No output file is set for the recording."},
      {"a file that exists", Path("theirs.avi"),
       "The file \"" + Path("theirs.avi") + "\" exists already: it is not written over."},
      {"a folder that is missing", missing,
       "The recording into \"" + missing + "\" could not start: " + std::strerror(ENOENT) + "."},
      {"a file that can be made", Path("cap.avi"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DVGraph::OutputFileRefusal(c.path), c.refusal);
  }
  // Nothing is left of the probes, and the file that was there is as it was.
  EXPECT_EQ(Listing(), std::vector<std::string>{"theirs.avi"});
  EXPECT_EQ(fs::file_size(Path("theirs.avi")), 6u);

  // A session's switch refuses the file it cannot make in the same words.
  CFakeBranch branch;
  CRecordSwitch recording(branch);
  std::string error;
  ASSERT_TRUE(recording.SetOutputFile(missing, &error)) << error;
  bool bOn = true;
  EXPECT_FALSE(recording.ToggleRecording(&bOn, &error));
  EXPECT_EQ(error, DVGraph::OutputFileRefusal(missing));
  EXPECT_EQ(branch.nStarts.load(), 0);
}

TEST_F(RecordSwitch, RecordingFollowsWhatTheBranchDid) {
  CFakeBranch branch;
  CRecordSwitch recording(branch);
  std::string error;
  ASSERT_TRUE(recording.SetOutputFile(Path("cap.avi"), &error));
  branch.bFailStart = true;
  bool bOn = true;
  EXPECT_FALSE(recording.ToggleRecording(&bOn, &error));
  EXPECT_FALSE(bOn);
  EXPECT_FALSE(recording.Recording());
  EXPECT_NE(error.find("could not start"), std::string::npos) << error;

  // A stop whose file could not be completed still leaves recording off,
  // and the stretch's frames are kept.
  branch.bFailStart = false;
  ASSERT_TRUE(recording.ToggleRecording(&bOn, &error));
  EXPECT_TRUE(bOn);
  branch.bFailStop = true;
  error.clear();
  EXPECT_FALSE(recording.ToggleRecording(&bOn, &error));
  EXPECT_FALSE(bOn);
  EXPECT_FALSE(recording.Recording());
  EXPECT_FALSE(error.empty());
  recording.Finish();
  EXPECT_EQ(Listing(), std::vector<std::string>{"cap.avi"});
  // Switching after the end does nothing.
  EXPECT_FALSE(recording.SetRecording(true, &error));
  EXPECT_EQ(branch.nStarts.load(), 2);
}

TEST_F(RecordSwitch, SwitchesFromManyThreadsPairUpAndLoseNoFile) {
  CFakeBranch branch;
  CRecordSwitch recording(branch);
  std::string error;
  ASSERT_TRUE(recording.SetOutputFile(Path("cap.avi"), &error));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        std::string message;
        recording.ToggleRecording(nullptr, &message);
        (void)recording.Recording();
      }
    });
  for (std::thread& thread : threads) thread.join();
  // 100 toggles: 50 stretches, each opened and closed once.
  EXPECT_FALSE(recording.Recording());
  EXPECT_EQ(branch.nStarts.load(), 50);
  EXPECT_EQ(branch.nStops.load(), 50);
  recording.Finish();
  EXPECT_EQ(Listing().size(), 50u);
  EXPECT_EQ(recording.KeptFiles().size(), 50u);
}

}  // namespace

namespace {

TEST(RecordLogTime, ATimeWithoutCalendarFormGivesUnknownNotAnError) {
  // Far past the years a calendar date holds.
  const std::time_t tooLate = std::numeric_limits<std::time_t>::max();
  std::string text;
  EXPECT_NO_THROW(text = DShowMgr::FormatLogTime(tooLate));
  EXPECT_EQ(text, "unknown");
  EXPECT_NE(DShowMgr::LogSessionHeader(tooLate).find("Start unknown ==="), std::string::npos);
  // An ordinary time keeps its local form.
  EXPECT_EQ(DShowMgr::FormatLogTime(0).size(), std::string("1970-01-01   00:00:00").size());
}

}  // namespace
