// The settings dialogs of media-graph elements: the element settings page
// built from a page's values, the capture-format list, the DV decoder's
// sizes, and the host that runs them and applies what changed.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <map>

#include "io/dialogs/capture_format_dialog.h"
#include "io/dialogs/dv_decoder_dialog.h"
#include "io/dialogs/element_settings_dialog.h"
#include "io/dshow/capture/capture_rules.h"

using DVGraph::TElementSetting;
using DVGraph::TElementSettings;

namespace {

// One value of each kind the dialog edits: integer, double, bool, enum, string, plus a second
// integer whose range does not fit a spin box, which the first test shows gets a line edit
// instead.
TElementSettings SamplePage() {
  TElementSettings page;
  page.nPage = 2;
  page.caption = "v4l2src";
  TElementSetting brightness;
  brightness.name = "brightness";
  brightness.label = "Brightness";
  brightness.eKind = DVGraph::SETTING_INT;
  brightness.nMinimum = -100;
  brightness.nMaximum = 100;
  brightness.nValue = 10;
  TElementSetting hue;
  hue.name = "hue";
  hue.eKind = DVGraph::SETTING_DOUBLE;
  hue.dMinimum = -1.0;
  hue.dMaximum = 1.0;
  hue.dValue = 0.25;
  TElementSetting live;
  live.name = "is-live";
  live.eKind = DVGraph::SETTING_BOOL;
  live.nValue = 1;
  TElementSetting norm;
  norm.name = "norm";
  norm.eKind = DVGraph::SETTING_ENUM;
  // An enum pairs each number with a text: the combo box shows the texts, the page holds the
  // number, so nValue 4 puts "PAL" up and choosing "NTSC" later reports 9.
  norm.choices = {{0, "NONE"}, {4, "PAL"}, {9, "NTSC"}};
  norm.nValue = 4;
  TElementSetting device;
  device.name = "device";
  device.eKind = DVGraph::SETTING_STRING;
  device.text = "/dev/video0";
  TElementSetting offset;
  offset.name = "offset";
  offset.eKind = DVGraph::SETTING_INT;
  offset.nMinimum = 0;
  offset.nMaximum = std::int64_t{1} << 40;  // beyond a spin box
  // 2^33 is 8589934592, so the line edit has to show exactly that decimal text.
  offset.nValue = std::int64_t{1} << 33;
  page.settings = {brightness, hue, live, norm, device, offset};
  return page;
}

// Editor(name) gives the widget built for one setting, or null for a name the page lacks; each
// qobject_cast checks the widget's class for the setting's kind, and the title is the caption with
// " Properties" appended.
TEST(ElementSettingsDialog, EachValueGetsAnEditorOfItsKindKeptToItsRange) {
  const TElementSettings page = SamplePage();
  ElementSettings::CElementSettingsDialog dialog(page);
  EXPECT_EQ(dialog.windowTitle(), "v4l2src Properties");
  auto* brightness = qobject_cast<QSpinBox*>(dialog.Editor("brightness"));
  ASSERT_NE(brightness, nullptr);
  EXPECT_EQ(brightness->minimum(), -100);
  EXPECT_EQ(brightness->maximum(), 100);
  EXPECT_EQ(brightness->value(), 10);
  auto* hue = qobject_cast<QDoubleSpinBox*>(dialog.Editor("hue"));
  ASSERT_NE(hue, nullptr);
  EXPECT_DOUBLE_EQ(hue->minimum(), -1.0);
  EXPECT_DOUBLE_EQ(hue->maximum(), 1.0);
  EXPECT_DOUBLE_EQ(hue->value(), 0.25);
  auto* live = qobject_cast<QCheckBox*>(dialog.Editor("is-live"));
  ASSERT_NE(live, nullptr);
  EXPECT_TRUE(live->isChecked());
  auto* norm = qobject_cast<QComboBox*>(dialog.Editor("norm"));
  ASSERT_NE(norm, nullptr);
  ASSERT_EQ(norm->count(), 3);
  EXPECT_EQ(norm->currentText(), "PAL");
  auto* device = qobject_cast<QLineEdit*>(dialog.Editor("device"));
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->text(), "/dev/video0");
  auto* offset = qobject_cast<QLineEdit*>(dialog.Editor("offset"));
  ASSERT_NE(offset, nullptr);
  EXPECT_EQ(offset->text(), QString::number(std::int64_t{1} << 33));
  EXPECT_EQ(dialog.Editor("missing"), nullptr);
  // Out-of-range typing stays inside the range.
  brightness->setValue(500);
  EXPECT_EQ(brightness->value(), 100);
  // Untouched, nothing changed.
  brightness->setValue(10);
  EXPECT_TRUE(dialog.ChangedValues().empty());
}

// Four of the six values change here; brightness, device and the untouched rest must not come
// back.
TEST(ElementSettingsDialog, OnlyTheValuesThatChangedComeBack) {
  const TElementSettings page = SamplePage();
  ElementSettings::CElementSettingsDialog dialog(page);
  qobject_cast<QCheckBox*>(dialog.Editor("is-live"))->setChecked(false);
  auto* norm = qobject_cast<QComboBox*>(dialog.Editor("norm"));
  norm->setCurrentIndex(norm->findText("NTSC"));
  qobject_cast<QDoubleSpinBox*>(dialog.Editor("hue"))->setValue(-0.5);
  qobject_cast<QLineEdit*>(dialog.Editor("offset"))->setText(QString::number(std::int64_t{1} << 34));
  const std::vector<TElementSetting> changed = dialog.ChangedValues();
  std::map<std::string, TElementSetting> byName;
  // Keyed by name, so the check does not depend on the order ChangedValues returns them in.
  for (const TElementSetting& s : changed) byName[s.name] = s;
  ASSERT_EQ(byName.size(), 4u);
  EXPECT_EQ(byName["is-live"].nValue, 0);
  EXPECT_EQ(byName["norm"].nValue, 9);
  EXPECT_DOUBLE_EQ(byName["hue"].dValue, -0.5);
  EXPECT_EQ(byName["offset"].nValue, std::int64_t{1} << 34);
  // Text that is not a number changes nothing.
  qobject_cast<QLineEdit*>(dialog.Editor("offset"))->setText("many");
  EXPECT_EQ(dialog.ChangedValues().size(), 3u);
}

// SetRunner takes the place of running a dialog: the runner receives every dialog the host shows,
// including a message box, and its return value serves as the dialog's result.
TEST(ElementSettingsDialog, TheHostAppliesChangesOnOkNamesRefusalsAndAppliesNothingOnCancel) {
  ElementSettings::CPropertyPageHostQt host;
  const TElementSettings page = SamplePage();
  struct {
    const char* what;
    bool bAccept;
    bool bRefuseNorm;
    std::vector<std::string> applied;
    bool bMessage;
  } cases[] = {
      {"ok", true, false, {"brightness", "norm"}, false},
      {"cancel", false, false, {}, false},
      {"a refused value", true, true, {"brightness", "norm"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> applied;
    QString message;
    bool shownVisible = false;
    // A QMessageBox reaching the runner is the host's report of a refusal; its text is kept so the
    // case can check it. Anything else must be the settings dialog.
    host.SetRunner([&](QDialog& dialog) {
      if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
        message = box->text();
        return int(QMessageBox::Ok);
      }
      auto& settings = dynamic_cast<ElementSettings::CElementSettingsDialog&>(dialog);
      // Showing the dialog and reading isVisible checks that the dialog the runner is given can
      // really be shown before it is edited.
      settings.show();
      shownVisible = settings.isVisible();
      // Two changes, brightness to -20 and norm to "NONE" (number 0). These are the only names the
      // apply callback should see, in page order.
      qobject_cast<QSpinBox*>(settings.Editor("brightness"))->setValue(-20);
      auto* norm = qobject_cast<QComboBox*>(settings.Editor("norm"));
      norm->setCurrentIndex(norm->findText("NONE"));
      settings.hide();
      return c.bAccept ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    // The callback is called once for each changed value, and its result says whether that value
    // was taken. Cancel calls it for nothing. The host returns true in all three cases.
    EXPECT_TRUE(host.ShowElementSettings(page, nullptr, [&](const TElementSetting& s) {
      applied.push_back(s.name);
      if (s.name == "brightness") {
        EXPECT_EQ(s.nValue, -20);
      }
      if (s.name == "norm") {
        EXPECT_EQ(s.nValue, 0);
      }
      // Refusing norm must bring up a message that names norm and leaves out the accepted
      // brightness. Brightness is still applied, because each value is handled on its own.
      return !(c.bRefuseNorm && s.name == "norm");
    }));
    EXPECT_TRUE(shownVisible);
    EXPECT_EQ(applied, c.applied);
    EXPECT_EQ(!message.isEmpty(), c.bMessage);
    if (c.bMessage) {
      EXPECT_TRUE(message.contains("norm"));
      EXPECT_FALSE(message.contains("Brightness"));
    }
  }
}

// Each format is width, height, subtype, then the frame rate as a numerator over a denominator.
// 30000/1001 is about 29.97 and 30/1 is 30, which are the texts expected in the last column.
TEST(CaptureFormatDialog, ListsTheFormatsWithTheCurrentOneChosen) {
  const std::vector<DVGraph::TCaptureFormat> formats = {
      {320, 240, "YUY2", 30, 1}, {640, 480, "YUY2", 30, 1}, {1280, 720, "NV12", 30000, 1001}};
  ElementSettings::CCaptureFormatDialog dialog("Test WebCam", formats, 1);
  QTableWidget* table = dialog.Table();
  ASSERT_EQ(table->rowCount(), 3);
  ASSERT_EQ(table->columnCount(), 4);
  EXPECT_EQ(table->item(2, 0)->text(), "1280");
  EXPECT_EQ(table->item(2, 1)->text(), "720");
  EXPECT_EQ(table->item(2, 2)->text(), "NV12");
  EXPECT_EQ(table->item(2, 3)->text(), "29.97");
  EXPECT_EQ(table->item(0, 3)->text(), "30");
  EXPECT_EQ(dialog.Chosen(), 1);
  dialog.Choose(2);
  EXPECT_EQ(dialog.Chosen(), 2);
  // No current format: the first is offered.
  ElementSettings::CCaptureFormatDialog fresh("Test WebCam", formats, -1);
  EXPECT_EQ(fresh.Chosen(), 0);

  // Through the host: OK gives the row chosen, Cancel nothing.
  ElementSettings::CPropertyPageHostQt host;
  for (const bool accept : {true, false}) {
    host.SetRunner([&](QDialog& shown) {
      dynamic_cast<ElementSettings::CCaptureFormatDialog&>(shown).Choose(2);
      return accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    std::int32_t chosen = 0;
    // ChooseCaptureFormat writes the chosen row only when the dialog is accepted. After Cancel,
    // chosen keeps its 0 and the call returns false.
    EXPECT_EQ(host.ChooseCaptureFormat("Test WebCam", formats, &chosen, nullptr), accept);
    EXPECT_EQ(chosen, accept ? 2 : 0);
  }
}

// The size labels follow the video system: PAL gives 720 x 576 full and 88 x 72 DC, NTSC gives 720
// x 480 and 88 x 60. Resolution reports whichever radio button is checked.
TEST(DvDecoderDialog, OffersTheFourSizesOfTheVideoSystem) {
  const struct {
    std::int32_t nSystem;
    const char* full;
    const char* dc;
  } cases[] = {{DVGraph::DV_SYSTEM_PAL, "Full (720 x 576)", "DC (88 x 72)"},
               {DVGraph::DV_SYSTEM_NTSC, "Full (720 x 480)", "DC (88 x 60)"}};
  for (const auto& c : cases) {
    ElementSettings::CDvDecoderDialog dialog(DVGraph::DV_RES_QUARTER, c.nSystem);
    EXPECT_EQ(dialog.Choice(DVGraph::DV_RES_FULL)->text(), c.full);
    EXPECT_EQ(dialog.Choice(DVGraph::DV_RES_DC)->text(), c.dc);
    EXPECT_TRUE(dialog.Choice(DVGraph::DV_RES_QUARTER)->isChecked());
    EXPECT_EQ(dialog.Resolution(), DVGraph::DV_RES_QUARTER);
    dialog.Choice(DVGraph::DV_RES_DC)->setChecked(true);
    EXPECT_EQ(dialog.Resolution(), DVGraph::DV_RES_DC);
  }
  ElementSettings::CPropertyPageHostQt host;
  host.SetRunner([](QDialog& shown) {
    dynamic_cast<ElementSettings::CDvDecoderDialog&>(shown).Choice(DVGraph::DV_RES_FULL)->setChecked(true);
    return int(QDialog::Accepted);
  });
  // The value starts at HALF so the test can see the accepted FULL replace it.
  std::int32_t resolution = DVGraph::DV_RES_HALF;
  EXPECT_TRUE(host.ChooseDvResolution(&resolution, DVGraph::DV_SYSTEM_PAL, nullptr));
  EXPECT_EQ(resolution, DVGraph::DV_RES_FULL);
}

}  // namespace
