/*
 * Tests the message box dialog: the button sets, default and escape ids that BuildButtonSet
 * derives from a style word, the key that RememberKey makes from a help id or the text, and a
 * running box's keys, countdown, remembered answers, layout, icon and sound. Most cases build a
 * CMessageBoxDlg and queue their actions with WhenShown, so the actions run inside DoModal's loop,
 * and then check what DoModal returns. The fixture gives each test a profile store on a file in a
 * fresh temporary directory and registers it with SetProfileStore. Restart swaps that store for a
 * new one on the same file, so a later read goes through a fresh store.
 */
#include "shell/message_box_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "platform/qt/settings_store.h"
#include "tests/support/test_support.h"

using namespace MessageBoxDlg;

namespace {

// Collects the ids of the set's buttons in the order the set holds them, so a whole set is
// compared with one EXPECT_EQ.
std::vector<int> Ids(const TButtonSet& set) {
  std::vector<int> ids;
  for (const tagMSGBOXBTN& b : set.buttons) ids.push_back(b.id);
  return ids;
}

// Maps each button's captionId through LoadCaption, giving the texts with their & mnemonic
// markers, as the expected vectors spell them.
std::vector<QString> Captions(const TButtonSet& set) {
  std::vector<QString> out;
  for (const tagMSGBOXBTN& b : set.buttons) out.push_back(LoadCaption(b.captionId));
  return out;
}

// Runs `action` on the box once its modal loop has started.
void WhenShown(CMessageBoxDlg& box, std::function<void()> action) {
  // A zero-delay single shot fires only once an event loop runs, which here is DoModal's; with the
  // box as context object, Qt drops the action if the box is destroyed first.
  QTimer::singleShot(0, &box, std::move(action));
}

// Only a key press is sent, with no release; sendEvent delivers it synchronously, so its effect
// can be checked on the very next line.
void PressKey(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, mods);
  QApplication::sendEvent(w, &press);
}

class MessageBoxTest : public ::testing::Test {
 protected:
  // dir is declared before store, so it already exists when Ini() builds the path here; the store
  // is registered before any box in the test body is built.
  MessageBoxTest() : store(std::make_unique<platform::qt::CRegistryAccess>(Ini())) {
    SetProfileStore(store.get());
  }
  // The destructor body runs before the members are destroyed, so the store is still alive when it
  // is released.
  ~MessageBoxTest() override { ReleaseProfileStore(store.get()); }
  QString Ini() const { return QString::fromStdString((dir / "profile.ini").string()); }
  // A new store on the same file: what the next run of the program sees.
  void Restart() {
    // Release comes first: the assignment below destroys the old store, and the new one is
    // registered only once it exists.
    ReleaseProfileStore(store.get());
    store = std::make_unique<platform::qt::CRegistryAccess>(Ini());
    SetProfileStore(store.get());
  }
  // Declared before store so the temporary directory outlives the store built on its file.
  tovrin_test::TTempDir dir;
  std::unique_ptr<platform::qt::CRegistryAccess> store;
};

}  // namespace

TEST(MessageBoxButtons, SetsDefaultsAndEscapes) {
  struct TCase {
    std::uint32_t style;
    std::vector<int> ids;
    int def;
    int esc;
  };
  // Each row holds a style word, the expected ids in order, defaultId and escapeId; an escapeId of
  // -1 marks a set with no escape button, as for styles 2 and 7. For example style 3 gives ids 6,
  // 7, 2, with 6 as the default and 2 as the escape.
  const std::vector<TCase> cases = {
      {0, {1}, 1, 1},
      {12, {1}, 1, 1},
      {1, {1, 2}, 1, 2},
      {2, {3, 4, 5}, 3, -1},
      {3, {6, 7, 2}, 6, 2},
      {3 | MBX_YES_TO_ALL | MBX_NO_TO_ALL, {6, 14, 7, 15, 2}, 6, 2},
      {4 | MBX_NO_TO_ALL, {6, 7, 15}, 6, -1},
      {5, {4, 2}, 4, 2},
      {6, {2, 10, 11}, 2, 2},
      {7, {11, 3}, 11, -1},
      {8, {16, 17, 2}, 16, 2},
      {9, {5, 18, 2}, 5, 2},
      {1 | MBX_YES_TO_ALL, {1, 2}, 1, 2},  // all-buttons only in the Yes/No sets
      {0 | 0x4000, {1, 9}, 1, 1},
      {8 | 0x200, {16, 17, 2}, 2, 2},  // third button is the default
      {1 | 0x200, {1, 2}, 1, 2},       // two buttons keep the set's default
      {1 | 0x4000 | 0x200, {1, 2, 9}, 9, 2},
      {3 | 0x600, {6, 7, 2}, 6, 2},  // unknown default bits: the first
  };
  for (const TCase& c : cases) {
    // Prints the style in hex, so a failing row can be told apart from the others in the loop.
    SCOPED_TRACE(testing::Message() << std::hex << c.style);
    const TButtonSet set = BuildButtonSet(c.style);
    EXPECT_EQ(Ids(set), c.ids);
    EXPECT_EQ(set.defaultId, c.def);
    EXPECT_EQ(set.escapeId, c.esc);
  }
  // A few sets' captions check LoadCaption's texts; the YES_TO_ALL/NO_TO_ALL case shows each
  // all-button placed right after its single one.
  EXPECT_EQ(Captions(BuildButtonSet(8)), (std::vector<QString>{"&Skip", "Skip &all", "&Cancel"}));
  EXPECT_EQ(Captions(BuildButtonSet(6)), (std::vector<QString>{"&Cancel", "&Retry", "&Continue"}));
  EXPECT_EQ(Captions(BuildButtonSet(4 | MBX_YES_TO_ALL | MBX_NO_TO_ALL)),
            (std::vector<QString>{"&Yes", "Yes to &all", "&No", "No to a&ll"}));
  EXPECT_EQ(Captions(BuildButtonSet(9 | 0x4000)),
            (std::vector<QString>{"&Ignore", "Ignore &all", "&Cancel", "&Help"}));
  EXPECT_EQ(LoadCaption(IDS_MBX_DONT_SHOW_AGAIN), "Don't display this &message again.");
  EXPECT_EQ(LoadCaption(IDS_MBX_DONT_ASK_AGAIN), "Don't ask this &question again.");
  // An id with no caption gives an empty string rather than an error.
  EXPECT_EQ(LoadCaption(1), "");
}

TEST(MessageBoxKey, HelpIdOrTheWrappingWeightedSumOfTheText) {
  // A nonzero help id wins: the key is that id in decimal, whatever the text.
  EXPECT_EQ(RememberKey("anything", 1234), "1234");
  EXPECT_EQ(RememberKey("A", 0), "0");      // the first character has weight 0
  EXPECT_EQ(RememberKey("AB", 0), "66");    // 0*65 + 1*66
  EXPECT_EQ(RememberKey("abc", 0), "296");  // 98 + 2*99
  // The sum wraps at 32 bits and prints signed: 70,000 characters U+FFFF
  // sum to 65535 * (0 + ... + 69999) = 160,558,456,275,000, which is
  // 3,988,815,928 modulo 2^32, printed as -306,151,368.
  EXPECT_EQ(RememberKey(QString(70000, QChar(0xFFFF)), 0), "-306151368");
  // The help id is printed as a signed 32-bit value too, so 0xFFFFFFFF becomes -1.
  EXPECT_EQ(RememberKey("x", 0xFFFFFFFFu), "-1");
  // The same text always gives the same key, and a help id gives a key different from the text's
  // sum.
  EXPECT_EQ(RememberKey("Same text", 0), RememberKey("Same text", 0));
  EXPECT_NE(RememberKey("Same text", 7), RememberKey("Same text", 0));
}

TEST_F(MessageBoxTest, SkipSetWithTickedBoxReturnsSkipAllAndReportsChecked) {
  const QString text = "Can not open file\n\nx\n\nSkip inaccessible file(s) and continue a search?";
  CMessageBoxDlg box(nullptr, text, "Media source list", 0x01000018);
  WhenShown(box, [&] {
    ASSERT_NE(box.CheckBox(), nullptr);
    EXPECT_EQ(box.CheckBox()->text(), "Don't display this &message again.");
    EXPECT_FALSE(box.CheckBox()->isChecked());
    box.CheckBox()->setChecked(true);
    // Skip all ends the modal loop; m_bChecked is read only after DoModal returns, so the tick has
    // to be kept past the close.
    box.Button(IDSKIPALL)->click();
  });
  EXPECT_EQ(box.DoModal(), IDSKIPALL);
  EXPECT_TRUE(box.m_bChecked);
  EXPECT_EQ(box.windowTitle(), "Media source list");
  // Not remembered unless asked to: nothing under the key of this text.
  Restart();
  // Without m_bRemember, the key made from this text and help id 0 has no value in the file.
  EXPECT_FALSE(store->ValueExists(kProfileKey, RememberKey(text, 0)));
}

TEST_F(MessageBoxTest, EscapeUsesTheEscapeButtonOrDoesNothingWithoutOne) {
  // MBX_CHECKED starts the box ticked; Escape ends the box with the set's escape id, Cancel, and
  // the tick is kept.
  CMessageBoxDlg box(nullptr, "m", "c", 8 | MBX_DONT_SHOW_AGAIN | MBX_CHECKED);
  WhenShown(box, [&] {
    EXPECT_TRUE(box.CheckBox()->isChecked());
    PressKey(&box, Qt::Key_Escape);
  });
  EXPECT_EQ(box.DoModal(), IDCANCEL);
  EXPECT_TRUE(box.m_bChecked);

  // Style 4 has no escape button: the title bar has no close button, and both Escape and close()
  // are ignored until a button is clicked.
  CMessageBoxDlg yesNo(nullptr, "m", "c", 4);
  WhenShown(yesNo, [&] {
    EXPECT_FALSE(yesNo.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    PressKey(&yesNo, Qt::Key_Escape);
    yesNo.close();
    EXPECT_TRUE(yesNo.isVisible());  // neither Escape nor Close ends it
    yesNo.Button(IDNO)->click();
  });
  EXPECT_EQ(yesNo.DoModal(), IDNO);
}

TEST_F(MessageBoxTest, EnterPressesTheDefaultButtonAndHelpLeavesTheBoxOpen) {
  CMessageBoxDlg box(nullptr, "m", "", 3 | 0x100 | 0x4000);  // default: the second button, No
  WhenShown(box, [&] {
    EXPECT_TRUE(box.Button(IDNO)->isDefault());
    // Help does not end the loop: the box stays visible, and Return then presses the default
    // button.
    box.Button(IDHELP)->click();
    EXPECT_TRUE(box.isVisible());
    PressKey(&box, Qt::Key_Return);
  });
  EXPECT_EQ(box.DoModal(), IDNO);
  EXPECT_FALSE(box.windowTitle().isEmpty());  // the application's name
}

TEST_F(MessageBoxTest, CountdownWithoutLockPressesTheDefaultButton) {
  CMessageBoxDlg box(nullptr, "m", "c", 0);
  // The countdown is set before DoModal; each OnTimer call stands for one second, so the test
  // drives the count by hand instead of waiting.
  box.m_nCountdown = 5;
  std::vector<QString> captions;
  WhenShown(box, [&] {
    EXPECT_EQ(box.Button(IDOK)->text(), "&Ok");
    EXPECT_TRUE(box.CountdownRunning());
    // After each tick the caption shows the seconds left: 5 - 1 = 4 after the first tick, down to
    // 1 after the fourth.
    for (int i = 0; i < 4; ++i) {
      box.OnTimer();
      captions.push_back(box.Button(IDOK)->text());
    }
    EXPECT_TRUE(box.isVisible());
    box.OnTimer();  // the fifth second ends the box
  });
  EXPECT_EQ(box.DoModal(), IDOK);
  EXPECT_EQ(captions, (std::vector<QString>{"&Ok = 4", "&Ok = 3", "&Ok = 2", "&Ok = 1"}));
}

TEST_F(MessageBoxTest, LockedCountdownDisablesEverythingThenWaitsForAPress) {
  CMessageBoxDlg box(nullptr, "m", "c", 1 | MBX_DONT_ASK_AGAIN);
  box.m_nCountdown = 5;
  // With the lock, the buttons and the check box start disabled, Escape and close() are ignored,
  // and a finished count re-enables everything and drops the caption suffix instead of pressing
  // the default.
  box.m_bLockButtons = true;
  WhenShown(box, [&] {
    EXPECT_FALSE(box.Button(IDOK)->isEnabled());
    EXPECT_FALSE(box.Button(IDCANCEL)->isEnabled());
    EXPECT_FALSE(box.CheckBox()->isEnabled());
    EXPECT_EQ(box.CheckBox()->text(), "Don't ask this &question again.");
    PressKey(&box, Qt::Key_Escape);
    box.close();
    for (int i = 0; i < 5; ++i) box.OnTimer();
    EXPECT_TRUE(box.isVisible());  // the box waits for a press
    EXPECT_TRUE(box.Button(IDOK)->isEnabled());
    EXPECT_TRUE(box.CheckBox()->isEnabled());
    EXPECT_EQ(box.Button(IDOK)->text(), "&Ok");
    EXPECT_FALSE(box.CountdownRunning());
    // Once the lock is gone, Escape reaches the set's escape id, Cancel.
    PressKey(&box, Qt::Key_Escape);
  });
  EXPECT_EQ(box.DoModal(), IDCANCEL);
}

TEST_F(MessageBoxTest, RememberedAnswerSurvivesARestartAndSkipsTheBox) {
  const QString text = "Skip inaccessible file(s)?";
  {
    CMessageBoxDlg box(nullptr, text, "c", 8 | MBX_DONT_SHOW_AGAIN);
    // m_bRemember together with a ticked box stores the answer under RememberKey(text, 0).
    box.m_bRemember = true;
    WhenShown(box, [&] {
      box.CheckBox()->setChecked(true);
      box.Button(IDSKIP)->click();
    });
    EXPECT_EQ(box.DoModal(), IDSKIP);
  }
  Restart();
  std::int32_t stored = 0;
  ASSERT_TRUE(store->ReadIntValue(kProfileKey, RememberKey(text, 0), stored));
  EXPECT_EQ(stored, IDSKIP);
  {
    CMessageBoxDlg again(nullptr, text, "other caption", 8 | MBX_DONT_SHOW_AGAIN);
    again.m_bRemember = true;
    bool shown = false;
    // If the stored answer lets DoModal return without a loop, the timer action only runs at
    // processEvents below, where it finds the box hidden.
    WhenShown(again, [&] { shown = again.isVisible(); });
    EXPECT_EQ(again.DoModal(), IDSKIP);
    QApplication::processEvents();
    EXPECT_FALSE(shown);
  }
  {
    // Without the remember flag, or with another text, the box shows.
    CMessageBoxDlg other(nullptr, text + "!", "c", 8 | MBX_DONT_SHOW_AGAIN);
    // The text differs by one character, so its key differs and no stored answer is found.
    other.m_bRemember = true;
    WhenShown(other, [&] { other.Button(IDCANCEL)->click(); });
    EXPECT_EQ(other.DoModal(), IDCANCEL);
  }
}

TEST_F(MessageBoxTest, UncheckedOrNoCheckBoxStyleStoresNothing) {
  {
    CMessageBoxDlg box(nullptr, "t", "c", 8 | MBX_DONT_SHOW_AGAIN);
    box.m_bRemember = true;
    // The box is left unticked, so the answer is not stored even though m_bRemember is set.
    WhenShown(box, [&] { box.Button(IDSKIP)->click(); });
    EXPECT_EQ(box.DoModal(), IDSKIP);
  }
  {
    // The fifth argument is the help id; style 8 alone has no check box, so nothing can be ticked
    // and nothing is stored under "77".
    CMessageBoxDlg box(nullptr, "t", "c", 8, 77);
    box.m_bRemember = true;
    WhenShown(box, [&] { box.Button(IDSKIP)->click(); });
    EXPECT_EQ(box.DoModal(), IDSKIP);
    EXPECT_EQ(box.CheckBox(), nullptr);
  }
  EXPECT_FALSE(store->ValueExists(kProfileKey, RememberKey("t", 0)));
  EXPECT_FALSE(store->ValueExists(kProfileKey, "77"));
}

TEST_F(MessageBoxTest, HelpIdKeysTheAnswerWhateverTheText) {
  // An answer written beforehand under the help id's key makes DoModal return it without showing
  // the box, for a text never seen.
  ASSERT_TRUE(store->WriteIntValue(kProfileKey, "4242", IDNO));
  CMessageBoxDlg box(nullptr, "first wording", "c", 4 | MBX_DONT_ASK_AGAIN, 4242);
  box.m_bRemember = true;
  EXPECT_EQ(box.DoModal(), IDNO);
  // A stored answer that the set lacks is still returned as stored.
  ASSERT_TRUE(store->WriteIntValue(kProfileKey, "4243", IDSKIPALL));
  CMessageBoxDlg other(nullptr, "second wording", "c", 1 | MBX_DONT_ASK_AGAIN, 4243);
  other.m_bRemember = true;
  EXPECT_EQ(other.DoModal(), IDSKIPALL);
}

TEST_F(MessageBoxTest, TextAlignmentIconAndRightButtons) {
  const QString wide = "A message wide enough that a single button cannot fill the row of buttons";
  CMessageBoxDlg box(nullptr, wide, "c", 0x10 | 0x80000 | MBX_RIGHT_BUTTONS | MBX_NO_SOUND);
  // OnInitDialog is called directly, so the label, icon and buttons exist before show(), without a
  // modal loop.
  box.OnInitDialog();
  EXPECT_TRUE(box.TextLabel()->alignment().testFlag(Qt::AlignRight));
  EXPECT_FALSE(box.m_hIcon.isNull());
  box.show();
  const QRect right = box.Button(IDOK)->geometry();
  const int rightWidth = box.width();
  box.hide();

  CMessageBoxDlg plain(nullptr, wide, "c", 0x0);
  plain.OnInitDialog();
  EXPECT_TRUE(plain.m_hIcon.isNull());
  EXPECT_TRUE(plain.TextLabel()->alignment().testFlag(Qt::AlignLeft));
  plain.show();
  const QRect centred = plain.Button(IDOK)->geometry();
  const int plainWidth = plain.width();
  plain.hide();

  // Without the right-buttons flag, the lone OK button sits at the middle of the box, within 2
  // pixels.
  EXPECT_LE(std::abs(centred.center().x() - plainWidth / 2), 2);
  EXPECT_GT(right.left(), rightWidth / 2);  // at the right edge, not centred
  // The right-placed button ends at least 20 pixels nearer its box's right edge than the centred
  // one does.
  EXPECT_LE(rightWidth - right.right(), plainWidth - centred.right() - 20);
}

TEST_F(MessageBoxTest, TheIconIsDrawnInItsOwnColoursNotGreyed) {
  CMessageBoxDlg box(nullptr, "Can not open file", "c", MBX_ICONHAND | MBX_NO_SOUND);
  box.OnInitDialog();
  box.show();
  QApplication::processEvents();
  ASSERT_NE(box.IconLabel(), nullptr);
  // grab() renders the label as it is shown on screen, so a greyed icon would appear in these
  // pixels.
  const QImage shown = box.IconLabel()->grab().toImage();
  box.hide();
  // The stop sign is red: a greyed one has no saturated pixel left.
  int coloured = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x)
      coloured += QColor(shown.pixel(x, y)).hsvSaturation() > 120 ? 1 : 0;
  // The reference is the icon itself at 32x32, counting only pixels that are saturated above 120
  // and mostly opaque, so transparent padding is not counted.
  const QImage icon = box.m_hIcon.pixmap(32, 32).toImage();
  int iconColoured = 0;
  for (int y = 0; y < icon.height(); ++y)
    for (int x = 0; x < icon.width(); ++x)
      iconColoured +=
          QColor::fromRgba(icon.pixel(x, y)).hsvSaturation() > 120 && qAlpha(icon.pixel(x, y)) > 200;
  ASSERT_GT(iconColoured, 20) << "the style's stop icon has colour";
  // The label has to keep at least half as many coloured pixels as the icon's own pixmap.
  EXPECT_GT(coloured, iconColoured / 2);
}

// The text is broken where half the screen width plus 100 pixels makes it
// break, not at Qt's own preferred width.
TEST_F(MessageBoxTest, TextBreaksOnlyPastHalfTheScreenWidthPlus100) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  // For example, on a 1920-pixel-wide screen lines may reach 1060 pixels before they break.
  const int widest = screen->geometry().width() / 2 + 100;
  struct TCase {
    QString text;
    std::uint32_t icon;
  };
  const TCase cases[] = {
      {"Closing in five seconds.", 0},
      {"Closing in five seconds.", MBX_ICONEXCLAMATION},
      {"Can not open file\n\n/home/me/clip.avi\n\nSkip inaccessible file(s) and continue a search?",
       MBX_ICONHAND},
      {QString("A long message of many words ").repeated(12), MBX_ICONQUESTION},
      {"Can not open file\n\n/home/me/" + QString("a_folder_with_a_long_name/").repeated(12) + "clip.avi",
       MBX_ICONHAND},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    CMessageBoxDlg box(nullptr, c.text, "c", c.icon | MBX_NO_SOUND);
    box.OnInitDialog();
    box.show();
    QApplication::processEvents();
    QLabel* label = box.TextLabel();
    const QFontMetrics fm(label->font());
    int lines = 0;
    for (const QString& line : c.text.split('\n')) {
      // Lines that fit the width stay whole; a longer one wraps.
      const int w = fm.horizontalAdvance(line);
      lines += w == 0 ? 1 : (w + widest - 1) / widest;
      // Lines within 200 pixels of the limit are not checked either way.
      if (w < widest - 200) {
        EXPECT_GE(label->width(), w) << "a line that fits is not broken";
      }
    }
    EXPECT_LE(label->width(), widest);
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "no line is cut off";
    // One extra line spacing is allowed on top of the estimated line count.
    EXPECT_LE(label->height(), (lines + 1) * fm.lineSpacing()) << "no more lines than the width makes";
    // Short texts, under 40 characters, must stay on a single line.
    if (c.text.size() < 40) {
      EXPECT_LT(label->height(), 2 * fm.lineSpacing()) << "one line";
    }
    EXPECT_LE(box.width(), screen->geometry().width());
    box.hide();
  }
}

TEST_F(MessageBoxTest, TheBoxPlaysItsIconsSoundAndTheDefaultOneWithoutAnIcon) {
  std::vector<std::uint32_t> played;
  // Each row pairs a style with the bits the beep hook receives during OnInitDialog: the style's
  // icon bits, 0x00 when there are none, and nothing at all with MBX_NO_SOUND.
  const std::pair<std::uint32_t, std::vector<std::uint32_t>> cases[] = {
      {0x00, {0x00}},
      {MBX_ICONHAND | 1, {0x10}},
      {MBX_ICONQUESTION, {0x20}},
      {MBX_ICONASTERISK | MBX_DONT_SHOW_AGAIN, {0x40}},
      {0x50, {0x50}},  // no icon for it, its sound all the same
      {MBX_ICONHAND | MBX_NO_SOUND, {}},
      {MBX_NO_SOUND, {}},
  };
  for (const auto& [style, expected] : cases) {
    played.clear();
    CMessageBoxDlg box(nullptr, "text", "c", style);
    // The hook is set before OnInitDialog, the call in which the sound is played.
    box.SetBeepHook([&](std::uint32_t bits) { played.push_back(bits); });
    box.OnInitDialog();
    EXPECT_EQ(played, expected) << std::hex << style;
  }
}
