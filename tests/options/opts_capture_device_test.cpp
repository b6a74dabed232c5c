// The capture-device pages (DV camcorder, webcam, TV tuner) on a test
// owner: the work mode each shows and sends back, the channel of the
// primary and the assistant pages, a silent owner per family, and the
// pages in a read-only options tree.
#include <gtest/gtest.h>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTreeWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "options/opts_capture_device.h"
#include "options/opts_device_mode_exchange.h"
#include "options/opts_tree.h"
#include "platform/qt/app_messages.h"
#include "tests/options/options_test_support.h"

using namespace ZarnTypes;
using OptsCaptureDevice::COptsCaptureDevice;
using OptsTree::TDevicePageKind;

namespace {

// The controller pane's side of the exchange, for all three messages.
class TDeviceOwner : public QWidget {
 public:
  // Handles all three device messages with one handler. Each call stores the message and a copy of
  // the block before anything is written back, so `seen` shows what the page sent. A read takes
  // the mode at the low bit of the channel, 0 for the primary and 1 for an assistant. A silent
  // owner returns 0 and leaves answered clear.
  TDeviceOwner() : m_map(new platform::qt::TMessageMap(this)) {
    for (UINT message : {platform::qt::WM_APP_OPTS_DVCAM, platform::qt::WM_APP_OPTS_WEBCAM,
                         platform::qt::WM_APP_OPTS_TVTUNER})
      m_map->On(message,
                [this, message](platform::qt::WPARAM, platform::qt::LPARAM l) -> platform::qt::LRESULT {
                  auto& block = *OptsBlockOf<TDeviceModeExchange>(l);
                  seen.push_back({message, block});
                  if (!answer) return 0;
                  if (block.op == OPTS_XCHG_READ)
                    block.workMode = workMode[static_cast<std::size_t>(block.channel & 1)];
                  // Set for any operation, so a write is acknowledged without being stored beyond
                  // `seen`.
                  block.answered = 1;
                  return 1;
                });
  }
  struct TSeen {
    UINT message;
    TDeviceModeExchange block;
  };
  bool answer = true;
  std::array<std::int32_t, 2> workMode{1, 1};
  std::vector<TSeen> seen;

 private:
  platform::qt::TMessageMap* m_map;
};

// The order matters: messages and failTexts are indexed by the kind value itself.
constexpr TDevicePageKind kKinds[] = {OptsTree::DEVICE_PAGE_DVCAM, OptsTree::DEVICE_PAGE_WEBCAM,
                                      OptsTree::DEVICE_PAGE_TVTUNER};

class CaptureDevicePages : public tovrin_test::TRecordedMessagesTest {
 protected:
  // Creates the page straight from the factory, without a sheet. Owner and read-only mode are set
  // before Initialize because Initialize does the read. Clearing `seen` first puts that read at
  // index 0.
  std::unique_ptr<COptsCaptureDevice> Open(TDevicePageKind kind, bool primary, bool readOnly = false) {
    std::unique_ptr<COptsCaptureDevice> page(
        static_cast<COptsCaptureDevice*>(OptsCaptureDevice::CreateDevicePage(kind, primary)));
    page->SetOwner(&owner);
    page->SetReadOnly(readOnly);
    owner.seen.clear();
    page->Initialize();
    return page;
  }
  TDeviceOwner owner;
};

}  // namespace

TEST_F(CaptureDevicePages, EachFamilyShowsItsModeAndSendsItBack) {
  struct Case {
    TDevicePageKind kind;
    std::int32_t mode;
    int checked;  // the only enabled radio
    std::int32_t sent;
  };
  // DV maps mode 6 to the third radio, while webcam and tuner put mode 6 on the second. An unknown
  // mode (7, or 0 for the tuner) checks radio 0 and sends 1 back, not the mode read.
  const Case cases[] = {
      {OptsTree::DEVICE_PAGE_DVCAM, 1, 0, 1},   {OptsTree::DEVICE_PAGE_DVCAM, 2, 1, 2},
      {OptsTree::DEVICE_PAGE_DVCAM, 6, 2, 6},   {OptsTree::DEVICE_PAGE_DVCAM, 7, 0, 1},
      {OptsTree::DEVICE_PAGE_WEBCAM, 1, 0, 1},  {OptsTree::DEVICE_PAGE_WEBCAM, 2, 1, 2},
      {OptsTree::DEVICE_PAGE_WEBCAM, 6, 1, 6},  {OptsTree::DEVICE_PAGE_WEBCAM, 7, 0, 1},
      {OptsTree::DEVICE_PAGE_TVTUNER, 1, 0, 1}, {OptsTree::DEVICE_PAGE_TVTUNER, 2, 1, 2},
      {OptsTree::DEVICE_PAGE_TVTUNER, 6, 1, 6}, {OptsTree::DEVICE_PAGE_TVTUNER, 0, 0, 1},
  };
  const UINT messages[] = {platform::qt::WM_APP_OPTS_DVCAM, platform::qt::WM_APP_OPTS_WEBCAM,
                           platform::qt::WM_APP_OPTS_TVTUNER};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " mode " + std::to_string(c.mode));
    // Both slots get the mode, although only the primary's slot is read here.
    owner.workMode = {c.mode, c.mode};
    auto page = Open(c.kind, true);
    ASSERT_TRUE(page->InitResult());
    ASSERT_EQ(owner.seen.size(), 1u);
    EXPECT_EQ(owner.seen[0].message, messages[c.kind]);
    EXPECT_EQ(owner.seen[0].block.op, OPTS_XCHG_READ);
    EXPECT_EQ(owner.seen[0].block.channel, 0);
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(page->m_radios[static_cast<std::size_t>(r)]->isChecked(), r == c.checked) << "radio " << r;
      EXPECT_EQ(page->m_radios[static_cast<std::size_t>(r)]->isEnabled(), r == c.checked) << "radio " << r;
    }
    // OnOK sends exactly one write, carrying the mode of the checked radio.
    page->OnOK();
    ASSERT_EQ(owner.seen.size(), 2u);
    EXPECT_EQ(owner.seen[1].block.op, OPTS_XCHG_WRITE);
    EXPECT_EQ(owner.seen[1].block.workMode, c.sent);
  }
  // None of these reads or writes may put up a message text.
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(CaptureDevicePages, TextsAndChannelsOfPrimaryAndAssistantPages) {
  struct Texts {
    TDevicePageKind kind;
    const char* caption;
    const char* second;
    bool thirdShown;
  };
  const Texts texts[] = {
      {OptsTree::DEVICE_PAGE_DVCAM, "DV Camcoder::Primary Channel", "Previeiw and save to Type 1 AVI file",
       true},
      {OptsTree::DEVICE_PAGE_WEBCAM, "WebCam::Primary Channel", "Previeiw and save to AVI file", false},
      {OptsTree::DEVICE_PAGE_TVTUNER, "TV Tuner::Primary Channel", "Previeiw and save to AVI file", false},
  };
  for (const Texts& t : texts) {
    SCOPED_TRACE(t.caption);
    auto primary = Open(t.kind, true);
    EXPECT_EQ(primary->Label().toStdString(), t.caption);
    EXPECT_EQ(primary->m_pChannel->text().toStdString(), "Primary channel");
    EXPECT_EQ(primary->m_pGroup->title().toStdString(), "Work mode");
    EXPECT_EQ(primary->m_radios[0]->text().toStdString(), "Previiew");
    EXPECT_EQ(primary->m_radios[1]->text().toStdString(), t.second);
    EXPECT_EQ(primary->m_radios[2]->text().toStdString(), "Previiew and save to Type 2 AVI file");
    EXPECT_EQ(primary->m_radios[2]->isVisibleTo(primary.get()), t.thirdShown);
    // Every assistant page reads and writes channel index 1.
    owner.workMode = {1, 2};
    for (int pass = 2; pass <= 4; ++pass) {
      auto assistant = Open(t.kind, false);
      EXPECT_EQ(assistant->m_pChannel->text().toStdString(), "Assistant channel");
      EXPECT_TRUE(assistant->m_radios[1]->isChecked());
      assistant->OnOK();
      ASSERT_EQ(owner.seen.size(), 2u);
      EXPECT_EQ(owner.seen[0].block.channel, 1);
      EXPECT_EQ(owner.seen[1].block.channel, 1);
      EXPECT_EQ(owner.seen[1].block.workMode, 2);
    }
    owner.workMode = {1, 1};
  }
}

// The DV write text is worded differently from the other two families'. Rows are indexed by kind
// in kKinds order.
TEST_F(CaptureDevicePages, SilentOwnerAndReadOnlyPage) {
  const std::pair<const char*, const char*> failTexts[] = {
      {"Configuration data for DV camcoder are not available",
       "Configuration data for DV camcoder cannot be set"},
      {"Configuration data for webcam are not available", "Configuration data for webcam can not be set"},
      {"Configuration data for TV tuner are not available", "Configuration data for TV tuner can not be set"},
  };
  for (TDevicePageKind kind : kKinds) {
    SCOPED_TRACE(kind);
    owner.answer = false;
    // With no answer the read fails. OnOK then sends no write, as `seen` stays at one, but still
    // reports the write failure after the read failure.
    auto page = Open(kind, true);
    EXPECT_FALSE(page->InitResult());
    page->OnOK();
    EXPECT_EQ(owner.seen.size(), 1u);
    EXPECT_EQ(sink.Texts(), (std::vector<std::string>{failTexts[kind].first, failTexts[kind].second}));
    sink.Clear();
    // The owner answers the read but not the write.
    owner.answer = true;
    // The read is answered and the write is not, so only the write failure is reported.
    page = Open(kind, true);
    owner.answer = false;
    page->OnOK();
    EXPECT_EQ(sink.Texts(), std::vector<std::string>{failTexts[kind].second});
    sink.Clear();
    owner.answer = true;
    // Read-only: shown disabled, nothing sent.
    page = Open(kind, false, true);
    EXPECT_FALSE(page->isEnabled());
    page->OnOK();
    EXPECT_EQ(owner.seen.size(), 1u);
    EXPECT_TRUE(sink.Texts().empty());
  }
}

TEST_F(CaptureDevicePages, AReadOnlyTreeDisablesEveryDevicePageAndSendsNothing) {
  // The tree builds its device pages through this factory. The previous one goes back only after
  // the tree's scope ends, so the tree is destroyed first.
  const OptsTree::TDevicePageFactory previous =
      OptsTree::RegisterDevicePageFactory(&OptsCaptureDevice::CreateDevicePage);
  {
    OptsTree::COptsTree tree("More Options", &owner);
    tree.SetReadOnly(true);
    tree.OnInitDialog();
    std::vector<COptsCaptureDevice*> pages;
    for (int i = 0; i < tree.PageCount(); ++i)
      if (auto* page = dynamic_cast<COptsCaptureDevice*>(tree.Page(i))) pages.push_back(page);
    // The tree must hold 12 capture-device pages. Each one's hand-made Initialize adds exactly one
    // read.
    ASSERT_EQ(pages.size(), 12u);
    owner.seen.clear();
    for (COptsCaptureDevice* page : pages) {
      page->Initialize();
      EXPECT_TRUE(page->ReadOnly());
      EXPECT_FALSE(page->isEnabled());
    }
    const std::size_t reads = owner.seen.size();
    EXPECT_EQ(reads, 12u);
    // Accepting a read-only tree adds no message, and every block recorded is a read.
    tree.AcceptSheet();
    EXPECT_EQ(owner.seen.size(), reads);
    for (const auto& s : owner.seen) EXPECT_EQ(s.block.op, OPTS_XCHG_READ);
  }
  OptsTree::RegisterDevicePageFactory(previous);
}
