// The explorer's tree over the application's own document registry: entries
// are found by number, so a rebuild after the registry moved its live
// entries forward lists the right documents in registry order.

#include <QApplication>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/tovrin_app.h"
#include "shell/explorer_pane.h"
#include "shell/explorer_request.h"

namespace {

// A document that describes itself with its title only.
class TDescribedDocument : public shell::IMediaDocument {
 public:
  explicit TDescribedDocument(CTovrinApp& app) : m_app(app) {
    app.RegisterDocument(this, m_number, m_serial);
  }
  ~TDescribedDocument() override { m_app.UnregisterDocument(m_number); }
  int Number() const override { return m_number; }
  std::string Title() const override { return "DM" + std::to_string(m_number); }
  bool SaveModified() override { return true; }
  bool OnOpenDocument(const std::string&) override { return false; }
  void StartPlaying() override {}
  bool IsPlaying() const override { return false; }
  bool OnCmdMsg(UINT, platform::qt::TCmdCode, platform::qt::TCmdUI*) override { return false; }
  bool OnExplorerRequest(ZarnTypes::TExplorerRequest& request) override {
    if (!request.pInfo || request.nOperation != ZarnTypes::EXPLORER_OP_DESCRIBE) return false;
    request.pInfo->sTitle = Title();
    request.bAnswered = true;
    return true;
  }

 private:
  CTovrinApp& m_app;
  std::int32_t m_number = 0;
  std::int32_t m_serial = 0;
};

QStringList DocumentTexts(const shell::CSolutionExplorer& explorer) {
  QStringList texts;
  const QTreeWidgetItem* root = explorer.RootItem();
  for (int i = 0; root && i < root->childCount(); ++i) texts << root->child(i)->text(0);
  return texts;
}

}  // namespace

TEST(ExplorerRegistry, ARebuildAfterTheRegistryCompactedListsTheLiveDocumentsInOrder) {
  CTovrinApp app;
  shell::SetTheApplication(&app);
  shell::CSolutionExplorer explorer({}, 3);
  std::vector<std::unique_ptr<TDescribedDocument>> documents;
  for (int i = 0; i < 140; ++i) documents.push_back(std::make_unique<TDescribedDocument>(app));
  // Close all but DM5, DM70 and DM140: 137 freed entries.
  for (auto& d : documents)
    if (d->Number() != 5 && d->Number() != 70 && d->Number() != 140) d.reset();
  ASSERT_TRUE(explorer.RebuildTree());
  EXPECT_EQ(DocumentTexts(explorer), (QStringList{"DM5", "DM70", "DM140"}));
  // The next document compacts the registry: the live entries move forward.
  documents.push_back(std::make_unique<TDescribedDocument>(app));
  ASSERT_EQ(app.FreedEntryCount(), 0);
  ASSERT_EQ(app.DocumentRegistry()[1].number, 70) << "moved forward";
  EXPECT_TRUE(explorer.RebuildTree());
  EXPECT_EQ(DocumentTexts(explorer), (QStringList{"DM5", "DM70", "DM140", "DM141"}));
  // Each live entry keeps the item of its own document.
  for (const auto& e : app.DocumentRegistry()) {
    if (e.number != -1) {
      ASSERT_NE(explorer.DocumentItem(e.number), nullptr) << e.number;
      EXPECT_EQ(e.treeItem, explorer.DocumentItem(e.number)) << e.number;
      EXPECT_EQ(explorer.DocumentItem(e.number)->text(0), QString("DM%1").arg(e.number));
    }
  }
  // Closing a document's entry clears its item; a notice for it then finds
  // nobody and changes nothing.
  platform::qt::TFrameNotice notice;
  notice.code = platform::qt::FRAME_REQ_EXPLORER_REMOVE_DOC;
  notice.document = 70;
  EXPECT_TRUE(explorer.OnExplorerNotice(notice));
  EXPECT_EQ(DocumentTexts(explorer), (QStringList{"DM5", "DM140", "DM141"}));
  EXPECT_EQ(app.DocumentRegistry()[1].treeItem, nullptr);
  documents.clear();
  shell::SetTheApplication(nullptr);
}
