#pragma once
// The scanner behind "From Scanner or Camera...": SANE's test backend with
// the program's own progress window; the device and its settings are
// chosen by the test.

#include <QDialog>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "io/dialogs/scanner_dialogs.h"
#include "tests/support/scanner_fixture.h"

namespace scanner_test {

// Every option a test may have changed, back to what the backend starts
// with (the program's acquirer lives on, and the backend keeps its values).
inline tovrin_test::TScanSettings Baseline() {
  return {{"mode", "Color"},
          {"three-pass", "no"},
          {"mode", "Gray"},
          {"depth", "8"},
          {"hand-scanner", "no"},
          {"source", "Flatbed"},
          {"read-limit", "no"},
          {"read-delay", "no"},
          {"select-fd", "no"},
          {"read-return-value", "Default"},
          {"test-picture", "Solid black"},
          {"resolution", "50"}};
}

// The program's dialogs, but the device list picks `device` and the
// settings dialog is the options given (after the baseline).
class TScannerUi : public ScannerDialogs::CScannerUiQt {
 public:
  explicit TScannerUi(QWidget* parent, std::string device, tovrin_test::TScanSettings settings)
      : CScannerUiQt(parent), m_device(std::move(device)), m_settings(std::move(settings)) {}
  bool ChooseDevice(Scanner::CWiaAcquirer& acquirer, std::string& device) override {
    acquirer.StartDeviceSearch();
    WaitUntil([&] { return acquirer.DeviceSearchDone(); });
    device = m_device;
    return true;
  }
  bool EditSettings(Scanner::CWiaAcquirer& acquirer) override {
    tovrin_test::TScanSettings all = Baseline();
    all.insert(all.end(), m_settings.begin(), m_settings.end());
    for (const auto& [name, value] : all)
      EXPECT_EQ(acquirer.SetOptionByName(name, value), SANE_STATUS_GOOD) << name << " = " << value;
    return true;
  }

 private:
  std::string m_device;
  tovrin_test::TScanSettings m_settings;
};

}  // namespace scanner_test
