/*
 * Drives the "Picture In Picture" options page against a test owner whose exchange block holds
 * four pane records, of which the page shows and edits the first two. Each test builds a page,
 * attaches the owner and calls Initialize. It then changes controls directly or through key and
 * focus events sent straight to them, and calls OnOK or the sheet's AcceptSheet. The owner keeps
 * every block written and counts repaint messages, while the fixture's sink collects the message
 * texts the page shows. The checks cover the fields written back, which controls are enabled, how
 * out-of-range or emptied numbers are refused, a silent owner, a read-only page and the sheet
 * layout.
 */
#include "options/opts_pict_in_pict.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "options/edit_numeric.h"
#include "options/zarn_options.h"
#include "tests/options/layout_check.h"
#include "tests/options/options_test_support.h"
#include "tests/support/message_fixture.h"

using namespace OptsPictInPict;
using namespace ZarnTypes;
using tovrin_test::TTestOwner;

namespace {

// The owner of the page's block that also counts its repaint requests.
class TPipOwner : public TTestOwner<TPictInPictExchange> {
 public:
  // The owner is built for the page's message id; its message map answers each repaint request
  // with 1 and counts it, so a test can assert that OnOK asked for exactly one repaint or none.
  TPipOwner() : TTestOwner<TPictInPictExchange>(platform::qt::WM_APP_OPTS_PIP) {
    auto* map = new platform::qt::TMessageMap(this);
    map->On(platform::qt::WM_APP_REPAINT_PANES, [this](platform::qt::WPARAM, platform::qt::LPARAM) {
      ++repaints;
      return platform::qt::LRESULT{1};
    });
  }
  // Number of repaint requests received so far; tests read it after OnOK or AcceptSheet.
  int repaints = 0;
};

// Every field is derived from the seed, so each pane differs and a value written back can be
// traced to its pane; seed 1 gives enabled 1, port 1, x 11, width 161 and last 4001.
TPipPaneRecord Record(int seed) {
  TPipPaneRecord r;
  r.enabled = static_cast<std::uint8_t>(seed % 2);
  r.optionsValue = 1000 + seed;
  r.port = seed % 4;
  r.placement = seed % 2;
  r.x = 10 + seed;
  r.y = 20 + seed;
  r.width = 160 + seed;
  r.height = 120 + seed;
  // sourceMode has the opposite parity to enabled, so seed 0 has crop mode on while the pane is
  // off.
  r.sourceMode = (seed + 1) % 2;
  r.cropX = 1 + seed;
  r.cropY = 2 + seed;
  r.cropWidth = 300 + seed;
  r.cropHeight = 200 + seed;
  r.last = 4000 + seed;
  return r;
}

// Sends a press and a release straight to the widget without an event loop; text carries the
// character a printable key inserts.
void Key(QWidget* target, int key, const QString& text = QString()) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &release);
}

// Only '-', digits and lowercase letters occur in the typed cases.
int KeyOf(char c) {
  if (c == '-') return Qt::Key_Minus;
  if (c >= '0' && c <= '9') return Qt::Key_0 + (c - '0');
  return Qt::Key_A + (c - 'a');
}

// What typing a text into an emptied number box leaves in it once the box
// has lost the focus.
QString Typed(CRangeEdit* box, const char* text) {
  // The selected old text is deleted first, so the typed characters replace the value instead of
  // adding to it.
  box->setFocus();
  box->findChild<QLineEdit*>()->selectAll();
  Key(box, Qt::Key_Delete);
  for (const char* p = text; *p; ++p) Key(box, KeyOf(*p), QString(QLatin1Char(*p)));
  // A FocusOut event is sent directly, so the box runs its leave handling without another widget
  // taking the focus.
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(box, &out);
  return box->findChild<QLineEdit*>()->text();
}

}  // namespace

// Each test starts with all four panes filled from Record; the sink inherited from the fixture
// holds the texts the page shows.
class PipPage : public tovrin_test::TRecordedMessagesTest {
 protected:
  TPipOwner owner;
  void SetUp() override {
    for (int pane = 0; pane < 4; ++pane) owner.values.panes[pane] = Record(pane);
  }
};

TEST_F(PipPage, ShowsBothPanesAndWritesEveryFieldThenAsksForOneRepaint) {
  COptsPictInPict page;
  page.SetOwner(&owner);
  page.Initialize();
  ASSERT_TRUE(page.InitResult());
  for (int pane = 0; pane < 2; ++pane) {
    SCOPED_TRACE(pane);
    const TPipPaneControls& c = page.Pane(pane);
    const TPipPaneRecord want = Record(pane);
    EXPECT_EQ(c.enabled->isChecked(), want.enabled != 0);
    // The port box shows the stored port plus one, so a stored 0..3 appears as 1..4.
    EXPECT_EQ(c.port->Value(), want.port + 1);
    EXPECT_EQ(c.fromPicture->isChecked(), want.placement != 0);
    EXPECT_EQ(c.crop->isChecked(), want.sourceMode != 0);
    const int values[kPipNumberCount] = {want.x,     want.y,     want.width,     want.height,
                                         want.cropX, want.cropY, want.cropWidth, want.cropHeight};
    for (int i = 0; i < kPipNumberCount; ++i)
      EXPECT_EQ(c.numbers[static_cast<std::size_t>(i)]->Value(), values[i]);
  }
  // Reading and showing the values sends no repaint request.
  EXPECT_EQ(owner.repaints, 0);

  // primary: on, port 1, from the picture, crop; assistant: off, port 4
  const TPipPaneControls& p = page.Pane(0);
  p.enabled->setChecked(true);
  p.port->SetValue(1);
  p.fromPicture->setChecked(true);
  p.crop->setChecked(true);
  // The edits include both ends of the position range and a height of 0, to show that range ends
  // are written unchanged.
  const int edits[kPipNumberCount] = {-5000, 5000, 5000, 0, 0, 5000, 64, 48};
  for (int i = 0; i < kPipNumberCount; ++i) p.numbers[static_cast<std::size_t>(i)]->SetValue(edits[i]);
  const TPipPaneControls& a = page.Pane(1);
  a.enabled->setChecked(false);
  a.port->SetValue(4);
  a.fromPane->setChecked(true);
  // fromPane and entire select the other radio of each pair, so the assistant is written with
  // placement 0 and sourceMode 0.
  a.entire->setChecked(true);
  page.OnOK();

  // OnOK writes the block once and then asks for a single repaint.
  ASSERT_EQ(owner.written.size(), 1u);
  EXPECT_EQ(owner.repaints, 1);
  const TPictInPictExchange& w = owner.written[0];
  const TPipPaneRecord& r0 = w.panes[0];
  EXPECT_EQ(r0.enabled, 1);
  // The shown port 1 is written as 0, and below the shown port 4 as 3.
  EXPECT_EQ(r0.port, 0);
  EXPECT_EQ(r0.placement, 1);
  EXPECT_EQ(r0.sourceMode, 1);
  EXPECT_EQ(
      (std::vector<int>{r0.x, r0.y, r0.width, r0.height, r0.cropX, r0.cropY, r0.cropWidth, r0.cropHeight}),
      (std::vector<int>(edits, edits + kPipNumberCount)));
  EXPECT_EQ(w.panes[1].enabled, 0);
  EXPECT_EQ(w.panes[1].port, 3);
  EXPECT_EQ(w.panes[1].placement, 0);
  EXPECT_EQ(w.panes[1].sourceMode, 0);
  // the reserved words and records 3 and 4 come back byte for byte
  for (int pane = 0; pane < 2; ++pane) {
    // Fields without a control keep the values that were read.
    EXPECT_EQ(w.panes[pane].optionsValue, 1000 + pane);
    EXPECT_EQ(w.panes[pane].last, 4000 + pane);
  }
  for (int pane = 2; pane < 4; ++pane) {
    const TPipPaneRecord want = Record(pane);
    // Panes 2 and 3 are compared byte for byte with fresh records, so any change to them fails.
    EXPECT_EQ(std::memcmp(&w.panes[pane], &want, sizeof want), 0) << "pane " << pane;
  }
}

// Pane 0 starts off and in whole-picture mode; each expected vector lists the check box, the port,
// the four radios and then the eight numbers in x, y, width, height, crop order.
TEST_F(PipPage, EnablingFollowsTheCheckBoxAndTheCropRadio) {
  owner.values.panes[0].enabled = 0;
  owner.values.panes[0].sourceMode = 0;
  COptsPictInPict page;
  page.SetOwner(&owner);
  page.Initialize();
  const TPipPaneControls& c = page.Pane(0);
  auto enabledSet = [&c] {
    std::vector<bool> on{c.enabled->isEnabled(),     c.port->isEnabled(),   c.fromPane->isEnabled(),
                         c.fromPicture->isEnabled(), c.entire->isEnabled(), c.crop->isEnabled()};
    for (CRangeEdit* box : c.numbers) on.push_back(box->isEnabled());
    return on;
  };
  using V = std::vector<bool>;
  // With the pane off, only its check box is enabled.
  EXPECT_EQ(enabledSet(), (V{true, false, false, false, false, false, false, false, false, false, false,
                             false, false, false}));
  // Turning the pane on enables everything except the four crop numbers.
  c.enabled->click();
  EXPECT_EQ(enabledSet(),
            (V{true, true, true, true, true, true, true, true, true, true, false, false, false, false}));
  // Crop mode enables all fourteen controls.
  c.crop->click();
  EXPECT_EQ(enabledSet(), V(14, true));
  c.entire->click();
  EXPECT_EQ(enabledSet(),
            (V{true, true, true, true, true, true, true, true, true, true, false, false, false, false}));
  // Crop mode is chosen again before the pane is turned off, so the check shows that turning off
  // disables everything whatever the mode.
  c.crop->click();
  c.enabled->click();
  EXPECT_EQ(enabledSet(), (V{true, false, false, false, false, false, false, false, false, false, false,
                             false, false, false}));
  // the assistant pane is not touched by the primary's controls
  EXPECT_TRUE(page.Pane(1).port->isEnabled());
}

// Each number as the user leaves it: what the box then shows, whether the
// page can be left, and the message that keeps it shown. Nothing typed is
// corrected behind the user's back: an emptied box stays empty (it never
// turns into 0 or the range's end) and is refused with the range message.
TEST_F(PipPage, NumbersOutsideTheirRangeOrEmptyAreRefusedWithTheRangeMessage) {
  struct Case {
    int pane;
    int number;  // -1: the port
    const char* typed;
    const char* shown;
    const char* message;  // "" accepted
  };
  // Each case types into one box of a pane that is switched on and in crop mode; out-of-range,
  // empty and lone-minus texts stay as typed and are refused, while a letter is dropped by the
  // box.
  const Case cases[] = {
      {0, -1, "5", "5", "Please enter an integer between 1 and 4."},
      {0, -1, "", "", "Please enter an integer between 1 and 4."},
      {0, -1, "4", "4", ""},
      {0, PIP_X, "", "", "Please enter an integer between -5000 and 5000."},
      {1, PIP_X, "-6000", "-6000", "Please enter an integer between -5000 and 5000."},
      {0, PIP_X, "-5000", "-5000", ""},
      {0, PIP_HEIGHT, "", "", "Please enter an integer between 0 and 5000."},
      {1, PIP_HEIGHT, "-", "-", "Please enter an integer between 0 and 5000."},
      {0, PIP_WIDTH, "-1", "-1", "Please enter an integer between 0 and 5000."},
      {0, PIP_WIDTH, "5001", "5001", "Please enter an integer between 0 and 5000."},
      {0, PIP_WIDTH, "5000", "5000", ""},
      {0, PIP_CROP_X, "", "", "Please enter an integer between 0 and 5000."},
      {0, PIP_CROP_HEIGHT, "12a", "12", ""},  // a letter cannot be typed
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.typed) + " in number " + std::to_string(k.number) + " of pane " +
                 std::to_string(k.pane));
    sink.Clear();
    // All records are restored first because each case changes enabled and sourceMode of its own
    // pane.
    for (int pane = 0; pane < 4; ++pane) owner.values.panes[pane] = Record(pane);
    owner.values.panes[k.pane].enabled = 1;
    owner.values.panes[k.pane].sourceMode = 1;
    COptsPictInPict page;
    page.SetOwner(&owner);
    page.Initialize();
    // The page is shown so that setFocus and focusWidget act on its boxes.
    page.show();
    const TPipPaneControls& c = page.Pane(k.pane);
    CRangeEdit* box = k.number < 0 ? c.port : c.numbers[static_cast<std::size_t>(k.number)];
    const std::int32_t before = box->Value();
    EXPECT_EQ(Typed(box, k.typed).toStdString(), k.shown);
    // Leaving the box does not change Value(); only OnOK takes the typed text.
    EXPECT_EQ(box->Value(), before) << "leaving the box takes nothing";
    const bool accepted = std::string(k.message).empty();
    // OnKillActive decides whether the page may be left; for a refused text it returns false and
    // shows the range message.
    EXPECT_EQ(page.OnKillActive(), accepted);
    if (accepted) {
      EXPECT_TRUE(sink.Texts().empty());
      page.OnOK();
      ASSERT_EQ(owner.written.size(), 1u);
      const TPipPaneRecord& r = owner.written[0].panes[k.pane];
      const std::int32_t written[kPipNumberCount] = {r.x,     r.y,     r.width,     r.height,
                                                     r.cropX, r.cropY, r.cropWidth, r.cropHeight};
      // The port is written one lower than shown, so the shown number is compared with port + 1.
      EXPECT_EQ(k.number < 0 ? r.port + 1 : written[k.number], std::stoi(k.shown));
    } else {
      EXPECT_EQ(sink.Texts(), std::vector<std::string>{k.message});
      QWidget* focus = page.focusWidget();
      // The focus may land on the box itself or on its inner line edit.
      EXPECT_TRUE(focus == box || box->isAncestorOf(focus)) << "the refused number gets the focus";
      EXPECT_EQ(box->Value(), before);
    }
    // Cleared so that an accepted case's write is again the only one in the list.
    owner.written.clear();
  }
}

// Through the sheet: OK with an emptied height keeps the sheet open and
// writes nothing; once a height is typed, OK writes it.
TEST_F(PipPage, SheetStaysOpenOnAnEmptiedHeightAndWritesNothing) {
  // Pane 0 is switched on so its height box can be edited and is checked.
  owner.values.panes[0].enabled = 1;
  auto sheet = std::make_unique<ZarnOptions::CZarnOptions>("Options", &owner, OPTCAT_PIP);
  auto* page = dynamic_cast<COptsPictInPict*>(sheet->Pages()[0]);
  ASSERT_NE(page, nullptr);
  sheet->show();
  sheet->OnInitDialog();
  CRangeEdit* height = page->Pane(0).numbers[PIP_HEIGHT];
  // The text is cleared without any key or focus event, so only the sheet's accept can catch it.
  height->findChild<QLineEdit*>()->clear();
  // The refusal leaves the sheet visible with result 0 and sends neither the block nor a repaint.
  sheet->AcceptSheet();
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->result(), 0);
  EXPECT_TRUE(owner.written.empty());
  EXPECT_EQ(owner.repaints, 0);
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{"Please enter an integer between 0 and 5000."});
  EXPECT_EQ(height->findChild<QLineEdit*>()->text(), "") << "the box is not filled in for the user";
  // A screenshot is saved only when the environment variable names a folder.
  const char* folder = std::getenv("TOVRIN_SHOT_DIR");
  if (folder) {
    EXPECT_TRUE(sheet->grab().save(QString::fromLocal8Bit(folder) + "/pip_emptied_height.png", "PNG"));
  }

  // Once a height is set, the same AcceptSheet writes once and repaints once.
  height->findChild<QLineEdit*>()->setText("90");
  sheet->AcceptSheet();
  ASSERT_EQ(owner.written.size(), 1u);
  EXPECT_EQ(owner.written[0].panes[0].height, 90);
  EXPECT_EQ(owner.repaints, 1);
}

// A number of a disabled pane that holds no number keeps the value it had:
// the user cannot reach it to correct it.
TEST_F(PipPage, ADisabledEmptiedNumberKeepsItsValue) {
  COptsPictInPict page;
  page.SetOwner(&owner);
  page.Initialize();
  const TPipPaneControls& c = page.Pane(0);
  // The box is emptied while the pane is on, then the pane is turned off so the box becomes
  // disabled.
  c.enabled->setChecked(true);
  c.numbers[PIP_Y]->findChild<QLineEdit*>()->clear();
  c.enabled->setChecked(false);
  // The disabled empty box does not stop the page from being left, and OnOK writes the value that
  // was read for it.
  EXPECT_TRUE(page.OnKillActive());
  page.OnOK();
  ASSERT_EQ(owner.written.size(), 1u);
  EXPECT_EQ(owner.written[0].panes[0].y, Record(0).y);
  EXPECT_TRUE(sink.Texts().empty());
}

// The arrows step within the range from the number shown, and from the
// value when the box holds none.
TEST_F(PipPage, ArrowsStepWithinTheRange) {
  COptsPictInPict page;
  page.SetOwner(&owner);
  page.Initialize();
  CRangeEdit* port = page.Pane(1).port;
  // From 4 a step up stays at 4 and five steps down stop at 1, the ends of the range.
  port->SetValue(4);
  port->stepBy(1);
  EXPECT_EQ(port->text(), "4");
  port->stepBy(-5);
  EXPECT_EQ(port->text(), "1");
  // A shown 9, outside 1..4, steps down to 3, so the expected result treats the shown number as 4
  // before the step.
  port->findChild<QLineEdit*>()->setText("9");
  port->stepBy(-1);
  EXPECT_EQ(port->text(), "3");
  port->SetValue(2);
  // The box is emptied while its value is 2, so the step starts from Value() and gives 3.
  port->findChild<QLineEdit*>()->clear();
  port->stepBy(1);
  EXPECT_EQ(port->text(), "3");
}

TEST_F(PipPage, SilentOwnerGetsTheTextsAndNoRepaint) {
  // With answer false the read fails: InitResult is false, and both the read and the write failure
  // texts appear.
  owner.answer = false;
  {
    COptsPictInPict page;
    page.SetOwner(&owner);
    page.Initialize();
    EXPECT_FALSE(page.InitResult());
    page.OnOK();
  }
  ASSERT_EQ(sink.Texts().size(), 2u);
  EXPECT_EQ(sink.Texts()[0], "Configuration data for 'Picture In Picture' operation are not available");
  EXPECT_EQ(sink.Texts()[1], "Configuration data for 'Picture In Picture' operation can not be set");
  // After a failed read OnOK sends no write request, so ops holds the read alone.
  EXPECT_EQ(owner.ops, (std::vector<std::int32_t>{OPTS_XCHG_READ}));
  owner.answer = true;
  COptsPictInPict page;
  page.SetOwner(&owner);
  page.Initialize();
  // A write refused after a good read adds a third text and produces no repaint.
  owner.answer = false;
  page.OnOK();
  ASSERT_EQ(sink.Texts().size(), 3u);
  EXPECT_EQ(owner.repaints, 0);
}

TEST_F(PipPage, ReadOnlySheetLeavesThePageEditableAndWriting) {
  COptsPictInPict page;
  page.SetOwner(&owner);
  // SetReadOnly before Initialize still leaves the page enabled, and OnOK still writes and
  // repaints.
  page.SetReadOnly(true);
  page.Initialize();
  EXPECT_TRUE(page.isEnabled());
  page.Pane(1).enabled->setChecked(true);
  page.OnOK();
  ASSERT_EQ(owner.written.size(), 1u);
  EXPECT_EQ(owner.written[0].panes[1].enabled, 1);
  EXPECT_EQ(owner.repaints, 1);
}

TEST_F(PipPage, SheetShowsEveryTextAndNumberWhole) {
  auto sheet = std::make_unique<ZarnOptions::CZarnOptions>("Options", &owner, OPTCAT_PIP);
  ASSERT_EQ(sheet->Pages().size(), 1u);
  auto* page = dynamic_cast<COptsPictInPict*>(sheet->Pages()[0]);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Label().toStdString(), "Picture In Picture");
  sheet->show();
  // The sheet is sized to its hint and events are processed, so the layout has run before any
  // geometry is read.
  sheet->resize(sheet->sizeHint());
  QApplication::processEvents();
  sheet->OnInitDialog();
  QApplication::processEvents();
  EXPECT_EQ(tovrin_test::TextsThatDoNotFit(sheet.get()), std::vector<std::string>{});
  for (int pane = 0; pane < 2; ++pane) {
    const TPipPaneControls& c = page->Pane(pane);
    for (std::size_t i = 0; i < c.numbers.size(); ++i) {
      CRangeEdit* box = c.numbers[i];
      // Each number box must be wide enough for "-5000", the widest text in its range.
      const int textWidth = box->fontMetrics().horizontalAdvance("-5000");
      EXPECT_GE(box->findChild<QLineEdit*>()->width(), textWidth) << box->objectName().toStdString();
      // each label sits just left of its box, on the same row
      EXPECT_LT(c.labels[i]->geometry().right(), box->geometry().left());
      EXPECT_LT(box->geometry().left() - c.labels[i]->geometry().right(), 20);
      // Centres are compared in 4-pixel bands, so a label and its box count as one row when both
      // centres fall into the same band.
      EXPECT_EQ(c.labels[i]->geometry().center().y() / 4, box->geometry().center().y() / 4);
    }
  }
  // both panes are laid out alike
  for (std::size_t i = 0; i < kPipNumberCount; ++i) {
    // Geometries are relative to each pane's group, so equal rectangles mean both groups place
    // their boxes alike.
    EXPECT_EQ(page->Pane(0).numbers[i]->geometry(), page->Pane(1).numbers[i]->geometry());
  }
  EXPECT_EQ(page->Pane(0).group->width(), page->Pane(1).group->width());
}
