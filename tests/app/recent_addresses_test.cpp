// The recent-file list and addresses: an address opened into a new document
// is kept as the address it is, without its password, in the list and in
// the settings file, and its entry opens the address again; a path is kept
// made absolute; entries an earlier run left (a password, an address made
// into a path) are mended as they are read.

#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/command_ids.h"
#include "shell/main_frame.h"
#include "tests/app/app_test_support.h"

namespace {

// A document that opens whatever it is asked to and records it.
class TAddressRecordingDocument : public CPlaceholderDocument {
 public:
  using CPlaceholderDocument::CPlaceholderDocument;
  bool OnOpenDocument(const std::string& path) override {
    opened.push_back(path);
    return true;
  }
  static inline std::vector<std::string> opened;
};

class RecentAddressesTest : public TAppTest {
 protected:
  std::unique_ptr<CTovrinApp> MakeRecordingApp() {
    auto app = MakeApp();
    app->SetDocumentFactory(
        [](QWidget* parent) -> shell::IChildFrame* { return new TAddressRecordingDocument(parent); });
    return app;
  }
  std::string SettingsText() const {
    QFile file(Ini());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
  }
  static constexpr const char* kPassword = "Zq7secret";
};

TEST_F(RecentAddressesTest, AnAddressIsKeptWithoutItsPasswordAndItsEntryOpensTheAddress) {
  const std::string address = std::string("ftp://u:") + kPassword + "@127.0.0.1:2121/clip.avi";
  const std::string kept = "ftp://u@127.0.0.1:2121/clip.avi";
  TAddressRecordingDocument::opened.clear();
  {
    auto app = MakeRecordingApp();
    ASSERT_TRUE(app->InitInstance());
    ASSERT_TRUE(app->OpenDocumentFile(address));
    ASSERT_TRUE(app->OpenDocumentFile("clip.avi"));  // relative to the current folder
    ASSERT_TRUE(app->OpenDocumentFile("https://host.example/a.mpg"));
    EXPECT_EQ(TAddressRecordingDocument::opened,
              (std::vector<std::string>{address, "clip.avi", "https://host.example/a.mpg"}));
    EXPECT_EQ(app->RecentFiles(),
              (std::vector<std::string>{"https://host.example/a.mpg",
                                        std::filesystem::absolute("clip.avi").string(), kept}));
    app->ExitInstance();
  }
  const std::string settings = SettingsText();
  ASSERT_FALSE(settings.empty());
  EXPECT_EQ(settings.find(kPassword), std::string::npos) << settings;
  std::string third;
  ASSERT_TRUE(Store()->ReadStringValue("Software\\Halvane\\Tovrin\\Recent File List", "File3", third));
  EXPECT_EQ(third, kept);

  // The next run: the entry opens the address as it was kept.
  TAddressRecordingDocument::opened.clear();
  auto app = MakeRecordingApp();
  ASSERT_TRUE(app->InitInstance());
  ASSERT_EQ(app->RecentFiles().size(), 3u);
  ASSERT_TRUE(app->MainFrameWindow()->Router()->Execute(shell::ID_FILE_MRU_FILE1 + 2));
  EXPECT_EQ(TAddressRecordingDocument::opened, std::vector<std::string>{kept});
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();
  EXPECT_EQ(app->RecentFiles().front(), kept);
  app->ExitInstance();
}

TEST_F(RecentAddressesTest, EntriesOfAnEarlierRunLoseTheirPasswordAndBecomeAddressesAgain) {
  {
    auto store = Store();
    store->WriteStringValue("Software\\Halvane\\Tovrin\\Recent File List", "File1",
                            std::string("/home/me/ftp://u:") + kPassword + "@127.0.0.1:2121/clip.avi");
    store->WriteStringValue("Software\\Halvane\\Tovrin\\Recent File List", "File2",
                            std::string("http://u:") + kPassword + "@host/b.avi");
    store->WriteStringValue("Software\\Halvane\\Tovrin\\Recent File List", "File3", "/media/a:b@c.avi");
    ASSERT_TRUE(store->Flush());
  }
  auto app = MakeRecordingApp();
  ASSERT_TRUE(app->InitInstance());
  EXPECT_EQ(app->RecentFiles(), (std::vector<std::string>{"ftp://u@127.0.0.1:2121/clip.avi",
                                                          "http://u@host/b.avi", "/media/a:b@c.avi"}));
  app->ExitInstance();
  EXPECT_EQ(SettingsText().find(kPassword), std::string::npos) << SettingsText();
}

// The list holds the ten files opened last, newest first, each once: a
// file opened again moves to the front, the oldest falls off, and the next
// run reads the same list back.
TEST_F(RecentAddressesTest, TheTenFilesOpenedLastAreKeptNewestFirstEachOnce) {
  // Eleven files (one more than the list holds), then the fifth again.
  std::vector<std::string> names;
  for (int i = 1; i <= 11; ++i) names.push_back(std::filesystem::absolute("f" + std::to_string(i) + ".avi"));
  std::vector<std::string> expected = {names[4]};
  for (int i = 10; i >= 1; --i)
    if (i != 4) expected.push_back(names[static_cast<std::size_t>(i)]);
  ASSERT_EQ(expected.size(), 10u);
  {
    auto app = MakeRecordingApp();
    ASSERT_TRUE(app->InitInstance());
    for (const std::string& name : names) ASSERT_TRUE(app->OpenDocumentFile(name));
    ASSERT_TRUE(app->OpenDocumentFile(names[4]));
    EXPECT_EQ(app->RecentFiles(), expected);
    app->ExitInstance();
  }
  std::string eleventh;
  EXPECT_FALSE(Store()->ReadStringValue("Software\\Halvane\\Tovrin\\Recent File List", "File11", eleventh))
      << eleventh;
  auto app = MakeRecordingApp();
  ASSERT_TRUE(app->InitInstance());
  EXPECT_EQ(app->RecentFiles(), expected);
  app->ExitInstance();
}

}  // namespace
