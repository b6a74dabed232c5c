#pragma once
// The settings dialog of an element of a media graph (a capture device's
// element, its video inputs or its tuner): one row per value, an editor
// that keeps to the value's range, OK and Cancel. On OK every value that
// changed goes back through the page's apply function; the values the
// element refused are named in a message.
//
// CPropertyPageHostQt is the program's host of the media graph's settings
// pages: it runs this dialog, the capture-format dialog and the DV
// decoder's dialog modally over the window given (the active window
// without one). A document hands it (or a test's host) to the sessions
// whose pages it shows.

#include <QDialog>
#include <functional>
#include <vector>

#include "io/dshow/capture/capture_properties.h"

class QWidget;
class QLabel;

namespace ElementSettings {

class CElementSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  CElementSettingsDialog(const DVGraph::TElementSettings& settings, QWidget* parent = nullptr);

  // The values as the editors hold them now, in the page's order.
  std::vector<DVGraph::TElementSetting> Values() const;
  // Those that differ from the page's values.
  std::vector<DVGraph::TElementSetting> ChangedValues() const;
  // The editor of a value (a QSpinBox, QDoubleSpinBox, QCheckBox, QComboBox
  // or QLineEdit); null for a name the page does not have.
  QWidget* Editor(const std::string& name) const;

 private:
  DVGraph::TElementSettings m_Settings;
  std::vector<QWidget*> m_Editors;
};

class CPropertyPageHostQt final : public DVGraph::IPropertyPageHost {
 public:
  // How a dialog runs (tests answer it); the default runs it modally.
  using TRunner = std::function<int(QDialog& dialog)>;
  void SetRunner(TRunner run) { m_Run = std::move(run); }

  bool ShowElementSettings(const DVGraph::TElementSettings& settings, void* pParent,
                           const TApply& apply) override;
  bool ChooseCaptureFormat(const std::string& deviceName, const std::vector<DVGraph::TCaptureFormat>& formats,
                           std::int32_t* pChosen, void* pParent) override;
  bool ChooseDvResolution(std::int32_t* pResolution, std::int32_t nVideoSystem, void* pParent) override;

 private:
  int Run(QDialog& dialog);
  TRunner m_Run;
};

// The program's host: its dialogs, each run modally.
DVGraph::IPropertyPageHost& ProgramPropertyPageHost();

}  // namespace ElementSettings
