// The "Application Look" and "MDI Tabs" pages of the Customize sheet: what
// they show from the block their owner answers and what they write back.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "options/opts_app_look.h"
#include "options/opts_mdi_tabs.h"
#include "options/zarn_options.h"
#include "platform/qt/property_grid.h"
#include "tests/options/options_test_support.h"
#include "tests/support/message_fixture.h"

using namespace ZarnTypes;
using tovrin_test::TTestOwner;

namespace {

// --- application look ---------------------------------------------------------

class AppLookPage : public tovrin_test::TRecordedMessagesTest {
 protected:
  // The test owner answers the page's reads from values, keeps each block the page writes in
  // written, and stays silent when answer is false. Each test gets a new fixture, so each test
  // gets a new owner.
  TTestOwner<TAppLookExchange> owner{platform::qt::WM_APP_OPTS_APP_LOOK};
};

// --- MDI tabs -----------------------------------------------------------------

// The frame's first-start settings.
constexpr std::array<std::int32_t, 13> kFrameDefaults = {2, 1, 1, 5, 0, 0, 1, 1, 1, 0, 1, 1, 1};

class MDITabsPage : public tovrin_test::TRecordedMessagesTest {
 public:  // the table's steps act on the fixture
  // Every test starts from the frame's first-start settings, so a case that writes kFrameDefaults
  // back shows the page changed nothing it was not told to.
  MDITabsPage() { std::copy(kFrameDefaults.begin(), kFrameDefaults.end(), owner.values.settings); }

  // The page opened on the owner, as the sheet opens it.
  // A new page opened on the owner, shown as the sheet shows it.
  OptsMDITabs::COptsMDITabs& Open() {
    // Making a new page destroys the one an earlier Open made, so nothing taken from an earlier
    // page may be kept across calls.
    page = std::make_unique<OptsMDITabs::COptsMDITabs>();
    // The page gets its owner before Initialize reads the block from it, and it is sized and shown
    // first, as the sheet would show it. processEvents then runs the pending show and layout
    // events before any keys or clicks reach the editors.
    page->SetOwner(&owner);
    page->resize(500, 420);
    page->show();
    page->Initialize();
    QApplication::processEvents();
    return *page;
  }
  // Only for a page opened on an answering owner: a silent owner leaves Grid() null, as the last
  // test shows.
  platform::qt::CPropertyGrid& Grid() { return *page->Grid(); }

  // Only a press is sent. sendEvent delivers it synchronously, so the list has already moved when
  // Key returns.
  void Key(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
  }
  // The user picks `text` in the list of property `id`, with the keyboard.
  void Pick(int id, const QString& text) {
    // An ASSERT inside a void helper returns only from the helper, so the calling case goes on
    // after a failure here.
    ASSERT_TRUE(Grid().Select(id));
    QComboBox* list = Grid().ListEditor();
    // findText returns -1 for a text the list lacks. The assertion prints the text, so the failure
    // names the missing entry.
    const int want = list->findText(text);
    ASSERT_GE(want, 0) << text.toStdString();
    // Each arrow press moves the list one entry toward the wanted index; going from index 0 to 2
    // takes two Down presses. The guard of ten stops a list that does not move, and the final
    // assertion then fails instead of the loop running on.
    for (int guard = 0; list->currentIndex() != want && guard < 10; ++guard)
      Key(list, list->currentIndex() < want ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(list->currentText(), text);
  }
  // The user turns a boolean property over.
  void Toggle(int id) {
    ASSERT_TRUE(Grid().Select(id));
    // The click goes to the editor of the property that Select just made current, so Select must
    // have succeeded first.
    Grid().BooleanEditor()->click();
  }
  const TMDITabsExchange& Written() {
    // OnOK is what writes, and exactly one block is expected per OK. When none arrived, a static
    // empty block is returned so the caller's comparisons fail instead of reading from an empty
    // vector. The returned reference stays valid only until written changes.
    page->OnOK();
    EXPECT_EQ(owner.written.size(), 1u);
    static const TMDITabsExchange none{};
    return owner.written.empty() ? none : owner.written.back();
  }
  // Copies the fixed 13-entry array into a vector, so EXPECT_EQ can compare it with a case's
  // expectation and print both on failure.
  std::vector<std::int32_t> Settings(const TMDITabsExchange& block) {
    return std::vector<std::int32_t>(block.settings, block.settings + 13);
  }

  // Declared before page, so page is destroyed first and never outlives the owner it was given.
  TTestOwner<TMDITabsExchange> owner{platform::qt::WM_APP_OPTS_MDI_TABS};
  std::unique_ptr<OptsMDITabs::COptsMDITabs> page;
};

}  // namespace

TEST_F(AppLookPage, ListsTheThirteenLooksWithTheirCodes) {
  OptsAppLook::COptsAppLook page;
  page.SetOwner(&owner);
  // The stored code 13 must be one of the listed looks. The list's order is not the codes' order,
  // and each entry's item data carries its code.
  owner.values.lookCode = 13;
  page.Initialize();
  ASSERT_TRUE(page.InitResult());
  // Pairs of shown text and item data, in list order: the codes run 13, 12, 3, 2, 1, then 6 to 9,
  // then 5, 4, 10 and 11.
  const std::vector<std::pair<std::string, int>> want = {{"Tovrin 2012 : White Night", 13},
                                                         {"Tovrin 2012 : Silver Blue", 12},
                                                         {"Windows 7", 3},
                                                         {"Windows Vista / XP", 2},
                                                         {"Windows 2000", 1},
                                                         {"MSO 2007 : Blue", 6},
                                                         {"MSO 2007 : Black", 7},
                                                         {"MSO 2007 : Silver", 8},
                                                         {"MSO 2007 : Aqua", 9},
                                                         {"MSO 2003", 5},
                                                         {"MSO XP", 4},
                                                         {"MSVS 2008", 10},
                                                         {"MSVS 2005", 11}};
  std::vector<std::pair<std::string, int>> listed;
  for (int i = 0; i < page.LookCombo()->count(); ++i)
    listed.emplace_back(page.LookCombo()->itemText(i).toStdString(), page.LookCombo()->itemData(i).toInt());
  EXPECT_EQ(listed, want);
  // The list is not editable, so only one of these looks can be chosen.
  EXPECT_FALSE(page.LookCombo()->isEditable());
  EXPECT_EQ(page.ResetBox()->text().toStdString(),
            "Reset the settings of the application look to the default values when the application exits");
}

TEST_F(AppLookPage, OpensOnTheStoredLookAndWritesTheChosenOneWithItsChangedMark) {
  // Each row holds the stored code and reset byte the owner hands out, the edit made, the look the
  // list opens on, and the code, changed mark and reset byte the page writes.
  struct TCase {
    const char* name;
    std::int32_t stored;
    std::uint8_t reset;
    std::function<void(OptsAppLook::COptsAppLook&)> edit;
    const char* opensOn;
    std::int32_t written;
    std::uint8_t changed;
    std::uint8_t resetWritten;
  };
  const auto none = [](OptsAppLook::COptsAppLook&) {};
  const auto choose = [](const char* text) {
    return [text](OptsAppLook::COptsAppLook& p) {
      p.LookCombo()->setCurrentIndex(p.LookCombo()->findText(text));
    };
  };
  // Codes 0 and 14 are not listed, so the page opens on the first look and writes its code 13, a
  // change from what was stored. With no selection the page writes code 3: that is no change from
  // a stored 3 but is one from a stored 5. Choosing the stored look again leaves the mark at 0.
  // The reset byte follows the box alone and never sets the changed mark.
  const TCase cases[] = {
      {"code 4 unchanged", 4, 0, none, "MSO XP", 4, 0, 0},
      {"code 0 opens on the first look", 0, 0, none, "Tovrin 2012 : White Night", 13, 1, 0},
      {"code 14 opens on the first look", 14, 1, none, "Tovrin 2012 : White Night", 13, 1, 1},
      {"MSVS 2005 chosen", 13, 0, choose("MSVS 2005"), "Tovrin 2012 : White Night", 11, 1, 0},
      {"MSVS 2008 chosen", 11, 0, choose("MSVS 2008"), "MSVS 2005", 10, 1, 0},
      {"the same look chosen again", 6, 0, choose("MSO 2007 : Blue"), "MSO 2007 : Blue", 6, 0, 0},
      {"no selection", 3, 0, [](OptsAppLook::COptsAppLook& p) { p.LookCombo()->setCurrentIndex(-1); },
       "Windows 7", 3, 0, 0},
      {"no selection from another look", 5, 0,
       [](OptsAppLook::COptsAppLook& p) { p.LookCombo()->setCurrentIndex(-1); }, "MSO 2003", 3, 1, 0},
      {"reset at exit asked for", 13, 0, [](OptsAppLook::COptsAppLook& p) { p.ResetBox()->click(); },
       "Tovrin 2012 : White Night", 13, 0, 1},
      {"reset at exit taken back", 2, 1, [](OptsAppLook::COptsAppLook& p) { p.ResetBox()->click(); },
       "Windows Vista / XP", 2, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The owner outlives the cases, so its written list and block are cleared each time; otherwise
    // the size check would count earlier cases' writes.
    owner.written.clear();
    owner.values = TAppLookExchange{};
    owner.values.lookCode = c.stored;
    owner.values.resetLayoutAtExit = c.reset;
    owner.values.lookChanged = 1;  // the page's mark is its own
    // A new page per case, built on the prepared block, so no selection or box state carries over
    // from the case before.
    OptsAppLook::COptsAppLook page;
    page.SetOwner(&owner);
    page.Initialize();
    ASSERT_TRUE(page.InitResult());
    EXPECT_EQ(page.LookCombo()->currentText().toStdString(), c.opensOn);
    EXPECT_EQ(page.ResetBox()->isChecked(), c.reset != 0);
    c.edit(page);
    // Whatever the edit, OnOK must send exactly one block, and that block carries the write op.
    page.OnOK();
    ASSERT_EQ(owner.written.size(), 1u);
    EXPECT_EQ(owner.written[0].header.op, OPTS_XCHG_WRITE);
    EXPECT_EQ(owner.written[0].lookCode, c.written);
    EXPECT_EQ(owner.written[0].lookChanged, c.changed);
    EXPECT_EQ(owner.written[0].resetLayoutAtExit, c.resetWritten);
  }
  // None of the cases makes the page show a message.
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(AppLookPage, WritesAlsoFromAReadOnlySheetAndReportsASilentOwner) {
  owner.values.lookCode = 7;
  ZarnOptions::CZarnOptions sheet("Options: Customize", &owner, OPTCAT_CUSTOMIZE);
  // The sheet is read-only, yet the page stays enabled and still writes on the sheet's OK.
  sheet.SetReadOnly(true);
  sheet.OnInitDialog();
  auto* page = static_cast<OptsAppLook::COptsAppLook*>(sheet.Page(OptsPage::PAGE_APP_LOOK));
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(sheet.ActivePage(), page) << "the sheet opens on the look";
  EXPECT_TRUE(page->ReadOnly());
  EXPECT_TRUE(page->isEnabled());
  // The stored code 7 differs from MSO 2003 (code 5), so the write carries the changed mark.
  page->LookCombo()->setCurrentIndex(page->LookCombo()->findText("MSO 2003"));
  sheet.AcceptSheet();
  ASSERT_EQ(owner.written.size(), 1u);
  EXPECT_EQ(owner.written[0].lookCode, 5);
  EXPECT_EQ(owner.written[0].lookChanged, 1);

  // From here the owner answers nothing. The read fails and InitResult is false; OnOK still tries
  // to write and reports that failure as well. The two texts make up the whole list, since the
  // first half of the test showed none.
  owner.answer = false;
  OptsAppLook::COptsAppLook silent;
  silent.SetOwner(&owner);
  silent.Initialize();
  EXPECT_FALSE(silent.InitResult());
  silent.OnOK();
  EXPECT_EQ(sink.Texts(),
            (std::vector<std::string>{"Configuration data about application look are not available.",
                                      "Configuration data about application look can not be set"}));
}

TEST_F(MDITabsPage, ShowsTheThirteenSettingsByNameWithTheirTexts) {
  // Values that are not the plain ones: a tab mode of 7, a style of 9, a
  // boolean of 2, a border of 12.
  const std::int32_t values[13] = {7, 1, 0, 9, 2, 1, 0, 1, 0, 12, 1, 0, 1};
  // Tab mode 7 shows as the standard tabs and style 9 shows no text. A boolean of 2 shows False.
  // Border 12 shows as it is, though the spin editor stops at 10. Any tab mode other than 0 leaves
  // all thirteen properties enabled.
  std::copy(values, values + 13, owner.values.settings);
  Open();
  ASSERT_NE(page->Grid(), nullptr);
  std::vector<std::string> names;
  // DataIds gives the properties in grid order, and the names are checked in that order.
  for (int id : Grid().DataIds()) names.push_back(Grid().Name(id).toStdString());
  EXPECT_EQ(names, (std::vector<std::string>{
                       "Enable MDI Tabs", "Tabs on top", "Active tab \"Close\" button", "MDI Tabs style",
                       "Tabs auto-color", "Tab icons", "Tabs document menu", "Drag tabs", "Context Menu",
                       "Border Size", "No optimize MDI child redraw", "Flat Frame", "Custom Tooltips"}));
  EXPECT_EQ(Grid().Description(2).toStdString(), "Show \"Close\" button on the active tab right side");
  EXPECT_EQ(Grid().Options(0), OptsMDITabs::TabModeTexts());
  EXPECT_EQ(Grid().Options(3), (QStringList{"VS.NET", "OneNote", "VS-2005"}));
  EXPECT_EQ(Grid().Kind(9), platform::qt::TPropertyKind::Integer);
  const std::vector<std::string> texts = {"MDI Tabs (Standard)",
                                          "True",
                                          "False",
                                          "",
                                          "False",
                                          "True",
                                          "False",
                                          "True",
                                          "False",
                                          "12",
                                          "True",
                                          "False",
                                          "True"};
  for (int id = 0; id < 13; ++id) EXPECT_EQ(Grid().ValueText(id).toStdString(), texts[id]) << id;
  for (int id = 0; id < 13; ++id) EXPECT_TRUE(Grid().IsPropertyEnabled(id)) << id;
  EXPECT_EQ(page->findChild<QLabel*>("IDC_1632")->text().toStdString(), "Set parameters for MDI Tabs");

  // Each known value's text.
  const std::pair<std::int32_t, const char*> modes[] = {
      {0, "None"}, {1, "MDI Tabs (Standard)"}, {2, "MDI Tabbed Groups"}};
  for (const auto& [mode, text] : modes) {
    // These pages are only initialized, never shown, and their grids still give the value texts.
    OptsMDITabs::COptsMDITabs again;
    // Setting style to 3 + mode checks that style codes 3, 4 and 5 show the first, second and
    // third style texts.
    owner.values.settings[0] = mode;
    owner.values.settings[3] = 3 + mode;
    again.SetOwner(&owner);
    again.Initialize();
    EXPECT_EQ(again.Grid()->ValueText(0).toStdString(), text);
    EXPECT_EQ(again.Grid()->ValueText(3), OptsMDITabs::TabStyleTexts()[mode]);
  }
}

TEST_F(MDITabsPage, EdgeCases) {
  struct TCase {
    const char* name;
    std::function<void(MDITabsPage&)> setUp;
    std::function<void(MDITabsPage&)> edit;
    std::array<std::int32_t, 13> written;
    std::uint8_t tabModeChanged;
    std::uint8_t settingsChanged;
  };
  // with copies the array it is given and overrides only the listed entries, so a case states just
  // what differs from the defaults.
  auto with = [](std::array<std::int32_t, 13> s,
                 std::initializer_list<std::pair<int, std::int32_t>> changes) {
    for (const auto& [i, v] : changes) s[static_cast<std::size_t>(i)] = v;
    return s;
  };
  const auto noTabs = [](MDITabsPage& t) { t.owner.values.settings[0] = 0; };
  const auto nothing = [](MDITabsPage&) {};
  // In these rows, tabModeChanged is 1 when the written mode differs from the one read, or when
  // the read block already held the mark. settingsChanged is 1 whenever an edit was made. Turning
  // every boolean over flips the defaults 1,1,0,0,1,1,1,1,1,1 into their opposites and leaves mode
  // 2 and style 5 as they were.
  const std::vector<TCase> cases = {
      {"OK without a change writes the values read", nothing, nothing, kFrameDefaults, 0, 0},
      {"a mark the frame still holds is handed back",
       [](MDITabsPage& t) { t.owner.values.tabModeChanged = 1; }, nothing, kFrameDefaults, 1, 0},
      {"without tabs the other twelve are disabled; tabbed groups enable them at once", noTabs,
       [](MDITabsPage& t) {
         for (int id = 1; id < 13; ++id) EXPECT_FALSE(t.Grid().IsPropertyEnabled(id)) << id;
         EXPECT_TRUE(t.Grid().IsPropertyEnabled(0));
         // A disabled property cannot be selected, so its editor cannot be reached.
         EXPECT_FALSE(t.Grid().Select(5));
         t.Pick(0, "MDI Tabbed Groups");
         for (int id = 1; id < 13; ++id) EXPECT_TRUE(t.Grid().IsPropertyEnabled(id)) << id;
       },
       kFrameDefaults, 1, 1},
      {"no tabs chosen disables the twelve at once", nothing,
       [](MDITabsPage& t) {
         t.Pick(0, "None");
         for (int id = 1; id < 13; ++id) EXPECT_FALSE(t.Grid().IsPropertyEnabled(id)) << id;
       },
       with(kFrameDefaults, {{0, 0}}), 1, 1},
      {"a border beyond 10 by the spin stores 10", [](MDITabsPage& t) { t.owner.values.settings[9] = 9; },
       [](MDITabsPage& t) {
         ASSERT_TRUE(t.Grid().Select(9));
         // The border starts at 9: the first step reaches 10, the next two stop there, and 10 is
         // written.
         for (int i = 0; i < 3; ++i) t.Grid().IntegerEditor()->stepUp();
       },
       with(kFrameDefaults, {{9, 10}}), 0, 1},
      {"the tab mode changed and then the tab icons keep the mark", nothing,
       [](MDITabsPage& t) {
         t.Pick(0, "MDI Tabs (Standard)");
         t.Toggle(5);
       },
       with(kFrameDefaults, {{0, 1}, {5, 1}}), 1, 1},
      {"from no tabs to tabs and then the style and the border keep the mark", noTabs,
       [](MDITabsPage& t) {
         t.Pick(0, "MDI Tabbed Groups");
         // OneNote is the second style text and is stored as code 4. The border then steps from
         // its default 0 to 1.
         t.Pick(3, "OneNote");
         ASSERT_TRUE(t.Grid().Select(9));
         t.Grid().IntegerEditor()->stepUp();
       },
       with(kFrameDefaults, {{3, 4}, {9, 1}}), 1, 1},
      {"the tab mode changed and back is no change of mode", nothing,
       [](MDITabsPage& t) {
         // The mode goes from 2 to 0 and back to 2, so what is written equals what was read. Only
         // settingsChanged is set, by these picks and by the toggle of custom tooltips.
         t.Pick(0, "None");
         t.Pick(0, "MDI Tabbed Groups");
         t.Toggle(12);
       },
       with(kFrameDefaults, {{12, 0}}), 0, 1},
      {"every boolean turned over",
       nothing,
       [](MDITabsPage& t) {
         for (int id : {1, 2, 4, 5, 6, 7, 8, 10, 11, 12}) t.Toggle(id);
       },
       {2, 0, 0, 5, 1, 1, 0, 0, 0, 0, 0, 0, 0},
       0,
       1},
      {"a style of its own is kept until one is picked",
       [](MDITabsPage& t) { t.owner.values.settings[3] = 9; }, [](MDITabsPage& t) { t.Toggle(1); },
       with(kFrameDefaults, {{1, 0}, {3, 9}}), 0, 1},
  };
  // Each case starts from a fresh block holding the frame defaults and from an empty written list.
  // setUp then alters the block before Open reads it. settingsChanged is set to 1 after setUp, so
  // that read value never decides the written mark.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    owner.values = TMDITabsExchange{};
    std::copy(kFrameDefaults.begin(), kFrameDefaults.end(), owner.values.settings);
    owner.written.clear();
    c.setUp(*this);
    owner.values.settingsChanged = 1;  // the page's mark is its own
    Open();
    ASSERT_NE(page->Grid(), nullptr);
    c.edit(*this);
    // Written calls OnOK and checks that exactly one block came back.
    const TMDITabsExchange& w = Written();
    EXPECT_EQ(w.header.op, OPTS_XCHG_WRITE);
    EXPECT_EQ(Settings(w), std::vector<std::int32_t>(c.written.begin(), c.written.end()));
    EXPECT_EQ(w.tabModeChanged, c.tabModeChanged);
    EXPECT_EQ(w.settingsChanged, c.settingsChanged);
  }
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(MDITabsPage, WritesAlsoFromAReadOnlySheetAndReportsASilentOwner) {
  // Tab icons start on, so the click makes the page write 0.
  owner.values.settings[5] = 1;
  ZarnOptions::CZarnOptions sheet("Options: Customize", &owner, OPTCAT_CUSTOMIZE);
  sheet.SetReadOnly(true);
  sheet.OnInitDialog();
  auto* tabs = static_cast<OptsMDITabs::COptsMDITabs*>(sheet.Page(OptsPage::PAGE_MDI_TABS));
  ASSERT_NE(tabs, nullptr);
  // The page is made active through its index among the sheet's pages, and it must be initialized
  // after that.
  for (std::size_t i = 0; i < sheet.Pages().size(); ++i)
    if (sheet.Pages()[i] == tabs) sheet.SetActivePage(static_cast<int>(i));
  ASSERT_TRUE(tabs->Initialized());
  EXPECT_TRUE(tabs->ReadOnly());
  EXPECT_TRUE(tabs->isEnabled());
  ASSERT_TRUE(tabs->Grid()->Select(5));
  tabs->Grid()->BooleanEditor()->click();
  // Only the block that AcceptSheet writes is counted.
  owner.written.clear();
  sheet.AcceptSheet();
  ASSERT_EQ(owner.written.size(), 1u);
  EXPECT_EQ(owner.written[0].settings[5], 0);
  EXPECT_EQ(owner.written[0].settingsChanged, 1);
  // Texts from the sheet part are dropped, so the silent owner's two texts are the whole list.
  sink.Clear();

  owner.answer = false;
  OptsMDITabs::COptsMDITabs silent;
  silent.SetOwner(&owner);
  silent.Initialize();
  EXPECT_FALSE(silent.InitResult());
  // Without the settings no grid is built, and OnOK can only report that the data can not be set.
  EXPECT_EQ(silent.Grid(), nullptr) << "no grid without the settings";
  silent.OnOK();
  EXPECT_EQ(sink.Texts(), (std::vector<std::string>{"Configuration data for a MDI tabs are not available.",
                                                    "Configuration data for MDI tabs can not be set"}));
}
