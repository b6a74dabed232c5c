// The explorer's tree rebuilt from a registry of 200 documents (1,000
// items) through their describe requests, beside filling a plain
// QTreeWidget with the same 1,000 texts and images. Goal: within 2x
// ("vs_plain_tree" at most 2).

#include <QApplication>
#include <QFont>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/run_beside.h"
#include "shell/application.h"
#include "shell/document_template.h"
#include "shell/explorer_pane.h"
#include "tests/document/settings_application.h"

namespace {

// Each registered document gives the explorer one item with four channel items under it, so 200
// documents yield 1,000 items below the root, and the rebuild check below expects exactly this
// many children of the root.
constexpr int kDocuments = 200;

// A document with two open channels of four.
class TBenchDocument : public shell::IMediaDocument {
 public:
  // Channels 0 and 2 are open and get a path, while 1 and 3 stay closed with an empty path; for
  // example, document 7's channel 2 gets the path ending in "document7_2.png".
  explicit TBenchDocument(int number) : m_number(number) {
    for (int ch = 0; ch < 4; ++ch) {
      m_sources[ch].bOpen = ch % 2 == 0 ? 1 : 0;
      m_sources[ch].sPath =
          ch % 2 == 0 ? "/media/clips/document" + std::to_string(number) + "_" + std::to_string(ch) + ".png"
                      : std::string();
    }
  }
  int Number() const override { return m_number; }
  std::string Title() const override { return "DM" + std::to_string(m_number); }
  bool SaveModified() override { return true; }
  bool OnOpenDocument(const std::string&) override { return false; }
  void StartPlaying() override {}
  bool IsPlaying() const override { return false; }
  bool OnCmdMsg(UINT, platform::qt::TCmdCode, platform::qt::TCmdUI*) override { return false; }
  // Without pInfo it answers nothing and returns false; otherwise it fills the title in the same
  // text the plain tree builds by hand, so both trees show the same strings.
  bool OnExplorerRequest(ZarnTypes::TExplorerRequest& request) override {
    if (!request.pInfo) return false;
    request.pInfo->sTitle =
        "DM" + std::to_string(m_number) + " | document" + std::to_string(m_number) + " |||";
    for (std::size_t ch = 0; ch < 4; ++ch) {
      request.pInfo->sChannelPath[ch] = m_sources[ch].sPath;
      // The pointer aims into m_sources, so it stays valid only while this document lives; the
      // vector of documents outlives both trees here.
      request.pInfo->pSource[ch] = &m_sources[ch];
    }
    request.bAnswered = true;
    return true;
  }
  // ch must be 0..3; it indexes the array after a cast to size_t.
  const ZarnTypes::TMediaSource& Source(int ch) const { return m_sources[static_cast<std::size_t>(ch)]; }

 private:
  int m_number;
  std::array<ZarnTypes::TMediaSource, 4> m_sources;
};

void BM_ExplorerRebuildBesidePlainTree(benchmark::State& state) {
  open_test::TSettingsApplication app;
  app.keepRegistry = true;
  // Each document sits behind a unique_ptr, so the raw pointers handed to RegisterDocument keep
  // their address when the vector grows.
  std::vector<std::unique_ptr<TBenchDocument>> documents;
  for (int i = 1; i <= kDocuments; ++i) {
    documents.push_back(std::make_unique<TBenchDocument>(i));
    std::int32_t number = 0, serial = 0;
    app.RegisterDocument(documents.back().get(), number, serial);
  }
  shell::CSolutionExplorer explorer({}, 3);
  // Both widgets get the same size and are shown, so each pays for layout and painting on equal
  // terms.
  explorer.resize(260, 600);
  explorer.show();
  QTreeWidget plain;
  plain.resize(260, 600);
  plain.show();
  // The peer: the same texts and images, made by hand.
  const QIcon images[] = {shell::CSolutionExplorer::TreeImage(0, true),
                          shell::CSolutionExplorer::TreeImage(2, true),
                          shell::CSolutionExplorer::TreeImage(3, true)};
  // Each call clears the tree and builds it again from nothing, mirroring one full rebuild of the
  // explorer.
  const auto fillPlain = [&] {
    plain.clear();
    auto* root = new QTreeWidgetItem(&plain, QStringList{QStringLiteral("Tovrin")});
    QFont bold = root->font(0);
    bold.setBold(true);
    root->setFont(0, bold);
    root->setIcon(0, images[0]);
    for (const auto& d : documents) {
      auto* item = new QTreeWidgetItem(
          root, QStringList{QString::fromStdString("DM" + std::to_string(d->Number()) + " | document" +
                                                   std::to_string(d->Number()) + " |||")});
      item->setIcon(0, images[0]);
      item->setData(0, Qt::UserRole, d->Number());
      for (int ch = 0; ch < 4; ++ch) {
        auto* channel = new QTreeWidgetItem(item, QStringList{QString::fromStdString(d->Source(ch).sPath)});
        // Open channels take images[2] and closed ones images[1]; for example, channel 0 is open
        // and takes TreeImage(3), while channel 1 is closed and takes TreeImage(2).
        channel->setIcon(0, images[d->Source(ch).bOpen ? 2 : 1]);
        channel->setData(0, Qt::UserRole, d->Number());
      }
      item->setExpanded(true);
    }
    root->setExpanded(true);
    // Pending events are handled inside the timed work, as in the explorer's lambda, so both sides
    // include the same layout and paint work.
    QApplication::processEvents();
  };
  bench_support::RunBeside(
      state,
      [&] {
        const bool ok = explorer.RebuildTree();
        QApplication::processEvents();
        // A run counts as good only if the rebuild reports success, a root exists and it holds
        // exactly kDocuments children.
        return ok && explorer.RootItem() && explorer.RootItem()->childCount() == kDocuments;
      },
      fillPlain, "plain_tree", "the explorer's rebuild did not list every document");
}
BENCHMARK(BM_ExplorerRebuildBesidePlainTree)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform is the default only when the caller has not chosen one, so the
  // benchmark runs without a display.
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The QApplication must exist before any benchmark builds its widgets.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
