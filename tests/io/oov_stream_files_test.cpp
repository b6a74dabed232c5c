// Deleting temporary files by folder and mask: only matching files and links
// inside the folder go, never a link's target, a matching folder, a file
// beside the folder or the current folder's files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "io/oov/oov_stream_files.h"
#include "platform/message_sink.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using OOVStream::DeleteFilesByMask;
using OOVStream::DeleteFolderFiles;

// Every path below the folder (links not followed), relative to it.
std::set<std::string> Tree(const fs::path& root) {
  // The whole tree is compared as one set against the expected one, so a path deleted by mistake
  // and a path left by mistake both fail the same check; entries read like "oov/keep.txt".
  std::set<std::string> names;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    names.insert(fs::relative(it->path(), root).string());
  return names;
}

// The path may be relative, as in the current-folder test, where it lands in whatever folder is
// current.
void Touch(const fs::path& path) { tovrin_test::WriteAll(path, std::string("x")); }

// Each test starts from a fresh folder "oov" with files outside it that no deletion may touch, and
// collects every message text shown while the fixture lives.
class DeleteTempFilesTest : public ::testing::Test {
 protected:
  DeleteTempFilesTest() {
    fs::create_directories(dir / "oov");
    Touch(dir / "oov1.tmp");  // beside the folder, its name continuing the folder's
    Touch(dir / "target.tmp");
    fs::create_directories(dir / "elsewhere");
    Touch(dir / "elsewhere" / "inside.tmp");
  }
  // Members are built before the constructor's body runs, so the folder already exists when the
  // constructor fills it.
  tovrin_test::TTempDir dir;
  platform::TRecordingMessageSink sink;
  // Declared after the sink so the sink exists when it is installed; members are destroyed in
  // reverse order, so this scope is removed before the sink goes.
  platform::TScopedMessageSink scope{&sink};
};

struct TMaskCase {
  const char* name;
  std::vector<const char*> files;  // made in the folder "oov"
  const char* folderSuffix;        // appended to the folder's path
  std::set<std::string> left;      // what stays below the test's folder
};

class DeleteTempFilesMaskTest : public DeleteTempFilesTest,
                                public ::testing::WithParamInterface<TMaskCase> {};

// These are exactly the five paths the constructor makes. Each expected set starts from them, so a
// deletion that reaches outside "oov" shows up as a missing entry.
const std::set<std::string> kOutside = {"oov", "oov1.tmp", "target.tmp", "elsewhere", "elsewhere/inside.tmp"};

// The set is taken by value and returned extended, so kOutside itself never changes.
std::set<std::string> With(std::set<std::string> a, std::initializer_list<const char*> more) {
  for (const char* m : more) a.insert(m);
  return a;
}

// With the mask "*.tmp*", "b.tmp1" and "c.tmpx" go because anything may follow ".tmp", while
// "tmp.keep" stays because it has no ".tmp". The upper-case case shows that matching ignores
// letter case.
const TMaskCase kMaskCases[] = {
    {"folder without separator",
     {"a.tmp", "b.tmp1", "c.tmpx", "keep.txt", "tmp.keep"},
     "",
     With(kOutside, {"oov/keep.txt", "oov/tmp.keep"})},
    {"folder with separator", {"a.tmp", "b.tmp1", "keep.txt"}, "/", With(kOutside, {"oov/keep.txt"})},
    {"names in other case", {"A.TMP", "b.Tmp2", "C.tMp", "keep.TXT"}, "", With(kOutside, {"oov/keep.TXT"})},
    {"no match", {"keep.txt"}, "", With(kOutside, {"oov/keep.txt"})},
};

TEST_P(DeleteTempFilesMaskTest, DeletesTheFolderMatchesOnly) {
  const TMaskCase& c = GetParam();
  for (const char* name : c.files) Touch(dir / "oov" / name);
  EXPECT_TRUE(DeleteFolderFiles((dir / "oov").string() + c.folderSuffix, "*.tmp*"));
  EXPECT_EQ(Tree(dir.Path()), c.left);
  EXPECT_TRUE(sink.Texts().empty());
}

// Test names may hold only letters, digits and underscores, so "folder with separator" becomes
// "folder_with_separator".
INSTANTIATE_TEST_SUITE_P(Cases, DeleteTempFilesMaskTest, ::testing::ValuesIn(kMaskCases),
                         [](const ::testing::TestParamInfo<TMaskCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) name += std::isalnum(*p) ? *p : '_';
                           return name;
                         });

// The current folder is moved to "elsewhere", so an empty folder wrongly read as the current one
// would remove x.tmp and inside.tmp. It is restored before the checks run.
TEST_F(DeleteTempFilesTest, EmptyFolderDeletesNothingInTheCurrentFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(dir / "elsewhere");
  Touch("x.tmp");
  const bool done = DeleteFolderFiles("", "*.tmp*");
  fs::current_path(before);
  EXPECT_TRUE(done);
  EXPECT_TRUE(fs::exists(dir / "elsewhere" / "x.tmp"));
  EXPECT_TRUE(fs::exists(dir / "elsewhere" / "inside.tmp"));
}

// The matching folder "sub.tmp" and its contents stay. The three links go as links: target.tmp,
// elsewhere/inside.tmp and the dangling link's missing target are not reached.
TEST_F(DeleteTempFilesTest, MatchingFolderIsSkippedAndLinksGoWithoutTheirTargets) {
  fs::create_directories(dir / "oov" / "sub.tmp");
  Touch(dir / "oov" / "sub.tmp" / "deep.tmp");
  fs::create_symlink(dir / "target.tmp", dir / "oov" / "file-link.tmp");
  fs::create_directory_symlink(dir / "elsewhere", dir / "oov" / "folder-link.tmp");
  fs::create_symlink(dir / "missing", dir / "oov" / "dangling.tmp");
  Touch(dir / "oov" / "plain.tmp");
  EXPECT_TRUE(DeleteFolderFiles((dir / "oov").string(), "*.tmp*"));
  EXPECT_EQ(Tree(dir.Path()), With(kOutside, {"oov/sub.tmp", "oov/sub.tmp/deep.tmp"}));
  EXPECT_TRUE(sink.Texts().empty());
}

// The injected remover returns 0 or an errno. It refuses only b.tmp, so exactly two tries (a.tmp,
// then b.tmp) with c.tmp left show that the files are taken in name order and that the first
// failure stops the deletion.
TEST_F(DeleteTempFilesTest, FailedRemovalIsToldWithItsPathAndStops) {
  for (const char* name : {"a.tmp", "b.tmp", "c.tmp"}) Touch(dir / "oov" / name);
  std::vector<std::string> tried;
  const std::string refused = (dir / "oov").string() + "/b.tmp";
  auto remove = [&](const std::string& path) {
    tried.push_back(path);
    if (path == refused) return EACCES;
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
  };
  EXPECT_FALSE(DeleteFilesByMask((dir / "oov").string() + "/*.tmp*", {}, remove));
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{"Can not remove file \n" + refused});
  EXPECT_EQ(tried.size(), 2u) << "the deletion goes on after a failure";
  EXPECT_TRUE(fs::exists(dir / "oov" / "c.tmp"));

  // With a report function the text goes there instead of a box.
  sink.Clear();
  tried.clear();
  std::vector<std::string> logged;
  EXPECT_FALSE(DeleteFolderFiles((dir / "oov").string(), "*.tmp*",
                                 [&](const std::string& text) { logged.push_back(text); }, remove));
  EXPECT_EQ(logged, std::vector<std::string>{"Can not remove file \n" + refused});
  EXPECT_TRUE(sink.Texts().empty());
}

// ---- the session's own temporary files

// Only the files the session made go: the folder's other files stay
// whatever their names, and so does a file that took the name of one made
// (after that one was deleted by someone else).
TEST_F(DeleteTempFilesTest, TheSessionDeletesOnlyTheFilesItMade) {
  // "session-abc.tmp" shares the stem of files made here, yet it must survive. Deletion therefore
  // follows the remembered list, not a name pattern.
  const fs::path folder = dir / "oov";
  for (const char* name : {"notes.tmp.txt", "report.tmpl", "keep.tmp", "session-abc.tmp"})
    Touch(folder / name);
  OOVStream::CSessionTempFiles files;
  std::vector<std::string> made;
  for (const char* stem : {"session", "session", "layer"}) {
    std::string path;
    const int fd = files.Make(folder.string(), stem, &path);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(::write(fd, "y", 1), 1);
    ::close(fd);
    EXPECT_EQ(fs::path(path).parent_path(), folder);
    made.push_back(path);
  }
  EXPECT_EQ(files.Made(), made);
  // Two calls with the same stem still give two distinct paths.
  EXPECT_NE(made[0], made[1]);
  // The third one's name taken by another file (moved over it): that file
  // is not the session's.
  Touch(folder / "the user's");
  fs::rename(folder / "the user's", made[2]);

  // The file renamed onto made[2] stays, so the session tells its own files apart by more than
  // their path.
  EXPECT_TRUE(files.DeleteMade());
  EXPECT_FALSE(fs::exists(made[0]));
  EXPECT_FALSE(fs::exists(made[1]));
  EXPECT_TRUE(fs::exists(made[2]));
  for (const char* name : {"notes.tmp.txt", "report.tmpl", "keep.tmp", "session-abc.tmp"})
    EXPECT_TRUE(fs::exists(folder / name)) << name;
  EXPECT_TRUE(files.Made().empty());
  EXPECT_TRUE(sink.Texts().empty());
  // Nothing is remembered twice.
  fs::remove(made[2]);
  Touch(made[0]);
  // The list was cleared, so a new file at made[0] is no longer the session's.
  EXPECT_TRUE(files.DeleteMade());
  EXPECT_TRUE(fs::exists(made[0]));
}

// An empty folder and a missing one both give -1 and record nothing; the missing one sets errno to
// ENOENT.
TEST_F(DeleteTempFilesTest, TheSessionsFilesAreMadeNewAndNeverInAnEmptyFolder) {
  OOVStream::CSessionTempFiles files;
  errno = 0;
  EXPECT_EQ(files.Make("", "session"), -1);
  EXPECT_TRUE(files.Made().empty());
  EXPECT_EQ(files.Make((dir / "missing").string(), "session"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(files.Made().empty());
}

TEST_F(DeleteTempFilesTest, AFileOfTheSessionThatCannotBeRemovedIsToldAndKeptForTheNextCall) {
  OOVStream::CSessionTempFiles files;
  std::string first, second;
  ::close(files.Make((dir / "oov").string(), "a", &first));
  ::close(files.Make((dir / "oov").string(), "b", &second));
  std::vector<std::string> told;
  auto refuse = [](const std::string&) { return EBUSY; };
  // Every removal is refused, yet only one text comes. The first failure stops the call, and both
  // paths stay listed in the order made, so the next call with the default remover deletes them
  // both.
  EXPECT_FALSE(files.DeleteMade([&](const std::string& text) { told.push_back(text); }, refuse));
  EXPECT_EQ(told, std::vector<std::string>{"Can not remove file \n" + first});
  EXPECT_EQ(files.Made(), (std::vector<std::string>{first, second}));
  EXPECT_TRUE(files.DeleteMade());
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
}

}  // namespace
