// The scanner's dialogs: "Open Camera of Scanner", the device list, the
// settings built from the device's options, and the progress window.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/zarn_doc.h"
#include "document_fixture.h"
#include "io/dialogs/scanner_dialogs.h"
#include "platform/message_sink.h"
#include "scanner_doc_fixture.h"
#include "tests/support/media_requests.h"
#include "tests/support/test_support.h"

using namespace ZarnTypes;
using OpenDeviceWia::COpenDeviceWia;
using ScannerDialogs::CScannerDeviceDlg;
using ScannerDialogs::CScannerSettingsDlg;

namespace {

// An acquisition that stops in the settings dialog, after `inspect` looked
// at it (or at the device list's choice).
class TInspectUi : public scanner_test::TScannerUi {
 public:
  // Passes no parent window, the device "test:0" and no extra settings to the fixture's ui, so
  // unless realDeviceList is set the device step starts the search, waits for it to finish and
  // hands on "test:0".
  TInspectUi() : TScannerUi(nullptr, "test:0", {}) {}
  // Called with the live acquirer once the settings step is reached; left empty, the step only
  // refuses.
  std::function<void(Scanner::CWiaAcquirer&)> inspect;
  // True shows the program's own device list dialog instead of the fixture's fixed choice, so a
  // test can drive that dialog.
  bool realDeviceList = false;
  bool ChooseDevice(Scanner::CWiaAcquirer& acquirer, std::string& device) override {
    return realDeviceList ? CScannerUiQt::ChooseDevice(acquirer, device)
                          : TScannerUi::ChooseDevice(acquirer, device);
  }
  // Answers false after the inspection, so every acquisition through this ui stops at the settings
  // step and never scans.
  bool EditSettings(Scanner::CWiaAcquirer& acquirer) override {
    if (inspect) inspect(acquirer);
    return false;
  }
};

// Runs the document's scanner acquirer with the given ui into a local picture. With a ui whose
// settings step answers false, the acquisition is expected to answer false and leave
// MEDIA_ERR_WIA_ACQUIRE in the request.
void RunAcquisition(Scanner::IScannerUi& ui) {
  Scanner::TScanPicture picture;
  Scanner::TWiaBlock block;
  block.ePurpose = SRC_ACQUIRE;
  // The block points at the local picture, which lives only until this function returns.
  block.pImage = &picture;
  TMediaRequest request = test_requests::AcquireRequest(block);
  EXPECT_FALSE(ZarnDoc::CZarnDoc::ScannerAcquirer().AcquireFromWiaDevice(request, ui));
  EXPECT_EQ(request.eError, MEDIA_ERR_WIA_ACQUIRE);
}

// Each test is skipped where SANE's test backend is not set up. Messages the program would show
// are caught by the recording sink, so a test can check that none appeared or that exactly one
// did.
class ScannerDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (tovrin_test::SaneTestConfig().empty()) GTEST_SKIP() << "SANE's test backend is not installed";
  }
  // Declared before the scope so the sink exists when the scope installs it and outlives it when
  // the scope is destroyed.
  platform::TRecordingMessageSink sink;
  platform::TScopedMessageSink scope{&sink};
};

}  // namespace

TEST_F(ScannerDialogTest, TheSettingsShowEveryKindOfOptionAndFollowTheDevicesReloads) {
  // Used only for its settings step, which sets the backend's options back to the baseline first,
  // since the acquirer and the backend keep their values from earlier tests.
  scanner_test::TScannerUi baseline(nullptr, "test:0", {});
  TInspectUi ui;
  bool inspected = false;
  // An ASSERT failing inside this lambda leaves only the lambda. RunAcquisition still runs to its
  // end, and inspected has already been set.
  ui.inspect = [&](Scanner::CWiaAcquirer& acquirer) {
    inspected = true;
    baseline.EditSettings(acquirer);
    // The test options add the option kinds the checks below look for.
    ASSERT_EQ(acquirer.SetOptionByName("enable-test-options", "yes"), SANE_STATUS_GOOD);
    CScannerSettingsDlg dialog(acquirer, "test:0");
    const std::vector<Scanner::TScanOption>& options = dialog.Options();
    int groups = 0, boxes = 0, arrays = 0, disabled = 0, notSettable = 0, buttons = 0;
    for (const Scanner::TScanOption& o : options) {
      // Group entries get a group box, not a control of their own: they are counted and skipped.
      if (o.eType == SANE_TYPE_GROUP) {
        ++groups;
        continue;
      }
      QWidget* control = dialog.OptionWidget(o.name);
      ASSERT_NE(control, nullptr) << o.name;
      // An option without SANE_CAP_SOFT_SELECT cannot be set by the program.
      if (!(o.nCap & SANE_CAP_SOFT_SELECT)) ++notSettable;
      if (!control->isEnabled()) ++disabled;
      if (o.eType == SANE_TYPE_BUTTON) {
        ++buttons;
        EXPECT_NE(qobject_cast<QPushButton*>(control), nullptr) << o.name;
      } else if (o.Count() > 1) {
        ++arrays;
        auto* edit = qobject_cast<QLineEdit*>(control);
        ASSERT_NE(edit, nullptr) << o.name;
        EXPECT_TRUE(edit->isReadOnly()) << o.name;
        EXPECT_FALSE(edit->text().isEmpty()) << o.name;
      } else if (o.eType == SANE_TYPE_BOOL) {
        ++boxes;
        EXPECT_NE(qobject_cast<QCheckBox*>(control), nullptr) << o.name;
      } else if (o.eConstraint == SANE_CONSTRAINT_STRING_LIST || o.eConstraint == SANE_CONSTRAINT_WORD_LIST) {
        auto* combo = qobject_cast<QComboBox*>(control);
        ASSERT_NE(combo, nullptr) << o.name;
        EXPECT_EQ(combo->count(),
                  static_cast<int>(o.eConstraint == SANE_CONSTRAINT_STRING_LIST ? o.strings.size()
                                                                                : o.words.size()))
            << o.name;
        // A current entry is expected only where the option's value could be read.
        if (o.bValueRead) {
          EXPECT_GE(combo->currentIndex(), 0) << o.name;
        }
      } else if (o.eType == SANE_TYPE_INT && o.eConstraint == SANE_CONSTRAINT_RANGE) {
        auto* spin = qobject_cast<QSpinBox*>(control);
        ASSERT_NE(spin, nullptr) << o.name;
        EXPECT_EQ(spin->minimum(), o.nMin) << o.name;
        EXPECT_EQ(spin->maximum(), o.nMax) << o.name;
      } else if (o.eType == SANE_TYPE_FIXED) {
        EXPECT_NE(qobject_cast<QDoubleSpinBox*>(control), nullptr) << o.name;
      }
      // What cannot be set is shown, but disabled.
      if (!o.IsSettable() && o.Count() == 1 && o.eType != SANE_TYPE_BUTTON) {
        EXPECT_FALSE(control->isEnabled()) << o.name;
      }
    }
    // Totals for the backend with its test options on: 48 options besides the groups, and one
    // QGroupBox for each of the 8 groups.
    EXPECT_EQ(static_cast<int>(options.size()) - groups, 48);
    EXPECT_EQ(groups, 8);
    EXPECT_EQ(dialog.findChildren<QGroupBox*>().size(), 8);
    EXPECT_EQ(buttons, 2);
    EXPECT_EQ(arrays, 7);
    EXPECT_EQ(notSettable, 3);  // with the 8 groups, the 11 the device cannot have set
    // Disabled controls and check boxes are checked only as lower bounds.
    EXPECT_GE(disabled, 2);
    EXPECT_GE(boxes, 10);

    // Colour asks for every option again (three-pass becomes active) and
    // for the picture's parameters.
    QWidget* threePass = dialog.OptionWidget("three-pass");
    // The baseline leaves mode at Gray, where three-pass is not active and its control is
    // disabled.
    ASSERT_NE(threePass, nullptr);
    EXPECT_FALSE(threePass->isEnabled());
    auto* mode = qobject_cast<QComboBox*>(dialog.OptionWidget("mode"));
    ASSERT_NE(mode, nullptr);
    // Taken before the change, so the wait below sees a rebuild caused by it.
    const int rebuilds = dialog.RebuildCount();
    mode->setCurrentIndex(mode->findText("Color"));
    // setCurrentIndex does not emit activated, which Qt sends only for the user's choice, so the
    // signal the dialog reacts to is emitted by hand.
    emit mode->activated(mode->currentIndex());
    ASSERT_TRUE(doc_test::RunUntil([&] { return dialog.RebuildCount() > rebuilds; }));
    // After the rebuild the control is looked up again rather than used through the pointer taken
    // before it.
    ASSERT_NE(dialog.OptionWidget("three-pass"), nullptr);
    EXPECT_TRUE(dialog.OptionWidget("three-pass")->isEnabled());
    EXPECT_TRUE(dialog.ParametersLabel()->text().contains("colour"))
        << dialog.ParametersLabel()->text().toStdString();

    // A new resolution changes the picture's size: its parameters are read
    // again.
    auto* resolution = qobject_cast<QDoubleSpinBox*>(dialog.OptionWidget("resolution"));
    ASSERT_NE(resolution, nullptr);
    SANE_Parameters p{};
    resolution->setValue(100);
    // setValue does not emit editingFinished, so it is emitted by hand to make the dialog apply
    // the value.
    emit resolution->editingFinished();
    // The parameters are read straight from the acquirer, and the label must show that same width
    // followed by " x ".
    ASSERT_EQ(acquirer.Parameters(p), SANE_STATUS_GOOD);
    EXPECT_TRUE(dialog.ParametersLabel()->text().contains(QString::number(p.pixels_per_line) + " x "))
        << dialog.ParametersLabel()->text().toStdString();
    EXPECT_EQ(p.pixels_per_line, 314);
    // Turned off again because the acquirer lives on into the following tests.
    acquirer.SetOptionByName("enable-test-options", "no");
  };
  RunAcquisition(ui);
  EXPECT_TRUE(inspected);
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(ScannerDialogTest, TheDeviceListShowsTheDevicesFoundAndHandsOnTheChoice) {
  TInspectUi ui;
  // The program's device list is shown; the timer below plays the user.
  ui.realDeviceList = true;
  std::vector<std::string> names;
  QString statusWhileOpen;
  bool accepted = false;
  // The list is picked from once the search filled it.
  QTimer driver;
  QElapsedTimer clock;
  clock.start();
  // Every 5 ms the timer looks for the device list as the active modal widget. Started before
  // RunAcquisition, it acts while the dialog's own event loop runs.
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<CScannerDeviceDlg*>(QApplication::activeModalWidget());
    // If the list stays short for 10 s, the failure is recorded and the dialog rejected, so the
    // acquisition ends instead of hanging.
    if (dialog && clock.elapsed() > 10000) {
      ADD_FAILURE() << "the list did not fill in 10 s";
      driver.stop();
      dialog->reject();
      return;
    }
    // Nothing is done until the search has put both of the backend's devices in the list.
    if (!dialog || dialog->List()->topLevelItemCount() < 2) return;
    // Stopped first, so a later tick cannot pick or click a second time.
    driver.stop();
    for (int i = 0; i < dialog->List()->topLevelItemCount(); ++i)
      names.push_back(dialog->List()->topLevelItem(i)->text(0).toStdString());
    statusWhileOpen = dialog->Status()->text();
    EXPECT_EQ(dialog->List()->topLevelItem(0)->text(1), "Noname");
    // The second device is selected; accepted records whether OK is enabled once an entry is
    // chosen.
    dialog->List()->setCurrentItem(dialog->List()->topLevelItem(1));
    accepted = dialog->OkButton()->isEnabled();
    dialog->OkButton()->click();
  });
  driver.start(5);
  std::string chosen;
  // The ui's device at the settings step is the one the list handed on.
  ui.inspect = [&](Scanner::CWiaAcquirer&) { chosen = ui.Device(); };
  RunAcquisition(ui);
  // Stopped here as well, in case the dialog never appeared.
  driver.stop();
  EXPECT_EQ(names, (std::vector<std::string>{"test:0", "test:1"}));
  EXPECT_EQ(statusWhileOpen, "2 devices found.");
  EXPECT_TRUE(accepted);
  EXPECT_EQ(chosen, "test:1");
}

TEST_F(ScannerDialogTest, OpenCameraOfScannerOffersTheChannelsItIsGiven) {
  struct TCase {
    int channel;
    int entries;
    int selected;
  };
  // Channel -1 gives one entry with the first selected; 0 and 1 give two entries with that one
  // selected. m_nChannel is rewritten to the selected index, so -1 becomes 0.
  for (const TCase& c : {TCase{-1, 1, 0}, TCase{0, 2, 0}, TCase{1, 2, 1}}) {
    SCOPED_TRACE(c.channel);
    COpenDeviceWia dialog;
    dialog.m_nChannel = c.channel;
    EXPECT_TRUE(dialog.OnInitDialog());
    EXPECT_EQ(dialog.windowTitle(), "Open Camera of Scanner (WIA / TWAIN)");
    EXPECT_EQ(dialog.OpenToList()->count(), c.entries);
    EXPECT_EQ(dialog.OpenToList()->currentIndex(), c.selected);
    EXPECT_EQ(dialog.OpenToList()->itemText(0), "Primary channel of active document");
    EXPECT_EQ(dialog.m_nChannel, c.selected);
    EXPECT_EQ(dialog.InterfaceList()->count(), 1);
    EXPECT_EQ(dialog.InterfaceList()->currentText(), "SANE - Scanner Access Now Easy");
    EXPECT_EQ(dialog.MethodList()->currentText(), "Open single image to a Tovrin window.");
    // "Options..." has nothing behind it: not offered.
    EXPECT_FALSE(dialog.OptionsButton()->isEnabled());
  }
  // A fresh dialog, where choosing the second entry as the user would (index set, then activated
  // emitted) must set m_nChannel to 1.
  COpenDeviceWia dialog;
  dialog.OnInitDialog();
  dialog.OpenToList()->setCurrentIndex(1);
  emit dialog.OpenToList()->activated(1);
  EXPECT_EQ(dialog.m_nChannel, 1);
  EXPECT_EQ(dialog.OpenToList()->itemText(1), "Assistant channel of active document");
  // Without a request there is nothing to acquire into.
  dialog.AcquireButton()->click();
  // Exactly one message, the refusal, and the dialog is not accepted.
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{"Can not acquire image(s) from WIA device"});
  EXPECT_NE(dialog.result(), QDialog::Accepted);
}

TEST_F(ScannerDialogTest, TheProgressWindowShowsTheStageAndCancelsOnce) {
  ProgressDlgWia::CProgressDlg dialog;
  int cancels = 0;
  // Counts every cancel request the dialog emits.
  QObject::connect(&dialog, &ProgressDlgWia::CProgressDlg::cancelRequested, [&] { ++cancels; });
  dialog.show();
  struct TCase {
    Scanner::TProgress progress;
    const char* text;
    int maximum;
    int value;
  };
  // A percentage of -1 shows 0% with a maximum of 0, a busy bar; its value is then not checked.
  for (const TCase& c :
       {TCase{{Scanner::PROGRESS_READING, 42}, "Reading data from the device (42% complete)", 100, 42},
        TCase{{Scanner::PROGRESS_READING, -1}, "Reading data from the device (0% complete)", 0, -1},
        TCase{{Scanner::PROGRESS_PROCESSING, 100}, "Processing data (100% complete)", 100, 100},
        TCase{{Scanner::PROGRESS_TRANSFERRING, 7}, "Transferring data (7% complete)", 100, 7}}) {
    SCOPED_TRACE(c.text);
    dialog.SetProgress(c.progress);
    EXPECT_EQ(dialog.Status()->text(), c.text);
    EXPECT_EQ(dialog.Bar()->maximum(), c.maximum);  // 0: busy, the end unknown
    if (c.value >= 0) {
      EXPECT_EQ(dialog.Bar()->value(), c.value);
    }
  }
  EXPECT_EQ(dialog.CancelButton()->text(), "Cancel");
  // The first click asks to cancel: the button reads "Wait..." and Cancelled() is true.
  dialog.CancelButton()->click();
  EXPECT_EQ(dialog.CancelButton()->text(), "Wait...");
  EXPECT_TRUE(dialog.Cancelled());
  dialog.reject();  // Escape: still there until the acquisition ends
  // A second click emits no second request, so cancels stays at 1.
  dialog.CancelButton()->click();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(cancels, 1);
}

namespace {

// Shows a window as the user gets it and lets its layout settle.
void ShowSettled(QWidget& window) {
  // Five passes of the event loop let the show, layout and resize events run before any size is
  // read.
  window.show();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// What a shown window cuts off: a list box entry wider than the box's text
// field and its open list, a label, button or check box narrower than its text, a list
// column narrower than its entries, a page that scrolls across, a window
// larger than the screen's room.
std::vector<std::string> CutTexts(QWidget& window) {
  // Returns one description per cut text; tests compare it with an empty vector, so a failure
  // prints every cut.
  std::vector<std::string> cut;
  const auto name = [](const QString& text) { return "\"" + text.toStdString() + "\""; };
  for (QComboBox* combo : window.findChildren<QComboBox*>()) {
    if (!combo->isVisibleTo(&window)) continue;
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    // The width is that of the box's text field as the style draws it, without the arrow, not the
    // box's whole width.
    const QRect field =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    // An entry wider than the box's field (where the screen has no room
    // for it) is seen whole in the open list.
    int listWidth = -1;
    // The popup is opened at most once per box, and only when an entry is wider than the field;
    // listWidth -1 means not yet measured.
    for (int i = 0; i < combo->count(); ++i) {
      const int needed = combo->fontMetrics().horizontalAdvance(combo->itemText(i));
      if (needed <= field.width()) continue;
      if (listWidth < 0) {
        combo->showPopup();
        QApplication::processEvents();
        listWidth = combo->view()->viewport()->width();
        combo->hidePopup();
        QApplication::processEvents();
      }
      // For example, an entry needing 150 px in a 120 px field counts as whole with a 180 px open
      // list, and as cut with a 140 px one.
      if (needed > listWidth)
        cut.push_back("list entry " + name(combo->itemText(i)) + ": " + std::to_string(needed) + " > " +
                      std::to_string(field.width()) + " and its list's " + std::to_string(listWidth));
    }
  }
  for (QLabel* label : window.findChildren<QLabel*>()) {
    // Word-wrapped labels break their text instead of cutting it, and empty ones have nothing to
    // cut: both are skipped.
    if (!label->isVisibleTo(&window) || label->wordWrap() || label->text().isEmpty()) continue;
    if (label->width() < label->sizeHint().width())
      cut.push_back("label " + name(label->text()) + ": " + std::to_string(label->width()) + " < " +
                    std::to_string(label->sizeHint().width()));
  }
  for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
    if (!button->isVisibleTo(&window) || button->text().isEmpty()) continue;
    // Buttons and check boxes are held to their minimum size hint, labels to their size hint.
    if (button->width() < button->minimumSizeHint().width())
      cut.push_back("button " + name(button->text()) + ": " + std::to_string(button->width()) + " < " +
                    std::to_string(button->minimumSizeHint().width()));
  }
  // Every column of every top-level entry is checked, visible or not, against the text's advance
  // alone.
  for (QTreeWidget* tree : window.findChildren<QTreeWidget*>()) {
    for (int c = 0; c < tree->columnCount(); ++c)
      for (int r = 0; r < tree->topLevelItemCount(); ++r) {
        const QString text = tree->topLevelItem(r)->text(c);
        if (tree->columnWidth(c) < tree->fontMetrics().horizontalAdvance(text))
          cut.push_back("column entry " + name(text));
      }
  }
  for (QScrollArea* area : window.findChildren<QScrollArea*>()) {
    if (!area->isVisibleTo(&window) || !area->widget()) continue;
    // A page counts as cut when its horizontal scroll bar shows or its content is wider than the
    // viewport.
    if (area->horizontalScrollBar()->isVisibleTo(&window) ||
        area->widget()->width() > area->viewport()->width())
      cut.push_back("the page scrolls across: " + std::to_string(area->widget()->width()) + " > " +
                    std::to_string(area->viewport()->width()));
  }
  // The whole frame, title and border included, must fit the room its own screen leaves free.
  const QRect room = window.screen()->availableGeometry();
  if (window.frameGeometry().width() > room.width() || window.frameGeometry().height() > room.height())
    cut.push_back("the window is larger than the screen");
  return cut;
}

// For a person to look at: each window's picture in the folder that
// TOVRIN_DIALOG_PICTURES names.
void KeepPicture(QWidget& window, const char* name) {
  // Without the folder nothing is saved. With QT_SCALE_FACTOR 2 the file is, for example,
  // scanner-open-x2.png; an unset scale is written as 1.
  const QString folder = qEnvironmentVariable("TOVRIN_DIALOG_PICTURES");
  if (folder.isEmpty()) return;
  const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
  window.grab().save(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral("-x") + scale +
                     QStringLiteral(".png"));
}

}  // namespace

// Every scanner window, filled as SANE's test backend fills it (its two
// devices, its options with the test options on), shows its texts whole
// on the screen it opens on. Run by the next test on the screen the windows
// are made for (TOVRIN_TEST_SCREEN set), at each of its scales.
TEST_F(ScannerDialogTest, EveryScannerWindowShowsItsTextsWhole) {
  // The parent test sets TOVRIN_TEST_SCREEN for the child program it starts; a plain run skips
  // this test.
  if (qEnvironmentVariableIsEmpty("TOVRIN_TEST_SCREEN")) GTEST_SKIP() << "run on its screen by the next test";
  {
    // Each window lives in its own block, so it is destroyed before the next one is shown.
    COpenDeviceWia dialog;
    // Channel 1 fills the target list with both of its entries.
    dialog.m_nChannel = 1;
    ShowSettled(dialog);
    KeepPicture(dialog, "scanner-open");
    EXPECT_EQ(CutTexts(dialog), std::vector<std::string>{});
  }
  {
    ProgressDlgWia::CProgressDlg dialog;
    // A known, full stage, so the status text has its final length.
    dialog.SetProgress({Scanner::PROGRESS_TRANSFERRING, 100});
    ShowSettled(dialog);
    KeepPicture(dialog, "scanner-progress");
    EXPECT_EQ(CutTexts(dialog), std::vector<std::string>{});
  }
  TInspectUi ui;
  bool inspected = false;
  ui.inspect = [&](Scanner::CWiaAcquirer& acquirer) {
    inspected = true;
    {
      // Built directly rather than through the ui, so the search is started and the event loop
      // pumped for up to 10 s before Refresh fills the list.
      CScannerDeviceDlg dialog(acquirer);
      acquirer.StartDeviceSearch();
      QElapsedTimer clock;
      clock.start();
      while (!acquirer.DeviceSearchDone() && clock.elapsed() < 10000) QApplication::processEvents();
      ASSERT_TRUE(acquirer.DeviceSearchDone());
      dialog.Refresh();
      ShowSettled(dialog);
      KeepPicture(dialog, "scanner-devices");
      EXPECT_EQ(dialog.List()->topLevelItemCount(), 2);
      EXPECT_EQ(CutTexts(dialog), std::vector<std::string>{});
    }
    ASSERT_EQ(acquirer.SetOptionByName("enable-test-options", "yes"), SANE_STATUS_GOOD);
    CScannerSettingsDlg dialog(acquirer, "test:0");
    ShowSettled(dialog);
    KeepPicture(dialog, "scanner-settings");
    int lists = 0;
    // Only boxes with more than one entry count, so the cut check below meets at least three real
    // lists.
    for (QComboBox* combo : dialog.findChildren<QComboBox*>()) lists += combo->count() > 1 ? 1 : 0;
    EXPECT_GE(lists, 3);
    EXPECT_EQ(CutTexts(dialog), std::vector<std::string>{});
    // Turned off again, as in the settings test.
    acquirer.SetOptionByName("enable-test-options", "no");
  };
  RunAcquisition(ui);
  EXPECT_TRUE(inspected);
}

// The windows are made for a 1280 x 800 screen, at scale 1 and at scale 2
// (a 640 x 400 room): the test above runs in a program of its own on such
// a screen at each scale.
TEST_F(ScannerDialogTest, EveryScannerWindowFitsA1280By800ScreenAtScale1And2) {
  tovrin_test::TTempDir folder;
  const std::string screen = (folder / "screen.json").string();
  // One screen, 1280 x 800 at 96 dpi, described for Qt's offscreen platform to read.
  tovrin_test::WriteAll(screen, std::string(R"({"screens":[{"name":"tovrin","x":0,"y":0,"width":1280,)"
                                            R"("height":800,"logicalDpi":96,"logicalWidth":338,)"
                                            R"("logicalHeight":211}]})"));
  // Each scale runs in a program of its own, since the platform and scale are chosen when a
  // program starts.
  for (const char* scale : {"1", "2"}) {
    SCOPED_TRACE(std::string("scale ") + scale);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", QString::fromStdString("offscreen:configfile=" + screen));
    env.insert("QT_SCALE_FACTOR", scale);
    env.insert("TOVRIN_TEST_SCREEN", "1280x800");
    // The whole of the one test, whatever part of the program this one is.
    for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_OUTPUT", "GTEST_FILTER"})
      env.remove(name);
    // GTEST_OUTPUT is among the removed names, so the child writes no report over the parent's.
    QProcess child;
    child.setProcessEnvironment(env);
    // Merged channels put the child's error output into the text read below.
    child.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=ScannerDialogTest.EveryScannerWindowShowsItsTextsWhole"});
    // A start of the program and four windows: far within the bound.
    const bool ended = child.waitForFinished(180000);
    // On a timeout the child is killed and waited for before its output is read.
    if (!ended) {
      child.kill();
      child.waitForFinished(10000);
    }
    const std::string output = child.readAll().toStdString();
    ASSERT_TRUE(ended) << output;
    // A softer bound than the wait's 180 s: nearing it means the child ran far slower than it
    // should.
    EXPECT_LT(clock.elapsed(), 90000) << "ended on its own, well before the bound";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    // The summary line proves the test ran and passed; a skipped or filtered-out test also exits
    // with 0.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  }
}
