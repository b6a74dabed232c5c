#pragma once
// The scanner's dialogs: "Open Camera of Scanner" (where the picture goes,
// and "Acquire"), the device list, the settings of the chosen device built
// from what the device describes, and the progress window with Cancel;
// and CScannerUiQt, which runs them for the acquirer.

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "io/media_request.h"
#include "io/scanner_acquirer.h"

class QComboBox;
class QEventLoop;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTreeWidget;

namespace ScannerDialogs {

// The device list: name, vendor, model and type of every scanner found.
// The list shows while the search runs (network scanners can take
// seconds); OK needs a device.
class CScannerDeviceDlg : public QDialog {
  Q_OBJECT
 public:
  CScannerDeviceDlg(Scanner::CWiaAcquirer& acquirer, QWidget* parent = nullptr);
  // Shows what the search found so far; called when the acquirer wakes.
  void Refresh();
  std::string Device() const;
  QTreeWidget* List() const { return m_pList; }
  QLabel* Status() const { return m_pStatus; }
  QPushButton* OkButton() const { return m_pOk; }

 private:
  Scanner::CWiaAcquirer& m_Acquirer;
  QTreeWidget* m_pList = nullptr;
  QLabel* m_pStatus = nullptr;
  QPushButton* m_pOk = nullptr;
  bool m_bFilled = false;
};

// The settings of the open device, built from its option descriptors:
// groups as boxes; bool, int, fixed and string options with their
// constraints and units; buttons; options that are inactive or cannot be
// set are shown disabled, arrays read-only. After a change the device asks
// for, every option (or the picture's parameters) is read again.
class CScannerSettingsDlg : public QDialog {
  Q_OBJECT
 public:
  CScannerSettingsDlg(Scanner::CWiaAcquirer& acquirer, const QString& device, QWidget* parent = nullptr);
  // Reads every option again and rebuilds the controls.
  void Rebuild();
  const std::vector<Scanner::TScanOption>& Options() const { return m_Options; }
  // The control of the option named `name`, or null.
  QWidget* OptionWidget(const std::string& name) const;
  QLabel* ParametersLabel() const { return m_pParameters; }
  int RebuildCount() const { return m_nRebuilds; }

 private:
  QWidget* MakeControl(const Scanner::TScanOption& option);
  void Apply(const Scanner::TScanOption& option);
  void RefreshParameters();

  Scanner::CWiaAcquirer& m_Acquirer;
  QScrollArea* m_pScroll = nullptr;
  QLabel* m_pParameters = nullptr;
  QLabel* m_pNote = nullptr;
  std::vector<Scanner::TScanOption> m_Options;
  std::map<std::string, QWidget*> m_Widgets;
  int m_nRebuilds = 0;
  bool m_bRebuildPending = false;
};

}  // namespace ScannerDialogs

namespace ProgressDlgWia {

// "Progress": the stage's text and a bar (0..100; busy while the
// percentage is unknown). Cancel asks once and changes to "Wait..."; the
// window stays until the acquisition ends.
class CProgressDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CProgressDlg(QWidget* parent = nullptr);
  void SetProgress(const Scanner::TProgress& progress);
  bool Cancelled() const { return m_nCancelled > 0; }
  QProgressBar* Bar() const { return m_pBar; }
  QLabel* Status() const { return m_pStatus; }
  QPushButton* CancelButton() const { return m_pCancel; }
  // Escape and the window's close button mean Cancel, not closing.
  void reject() override;

 signals:
  void cancelRequested();

 private:
  void OnCancel();
  QProgressBar* m_pBar = nullptr;
  QLabel* m_pStatus = nullptr;
  QPushButton* m_pCancel = nullptr;
  int m_nCancelled = 0;
};

}  // namespace ProgressDlgWia

namespace ScannerDialogs {

// The acquirer's interface through the dialogs above. Waits run a local
// event loop; wakes from the worker arrive as one posted event at a time.
class CScannerUiQt : public QObject, public Scanner::IScannerUi {
  Q_OBJECT
 public:
  explicit CScannerUiQt(QWidget* parent = nullptr);
  ~CScannerUiQt() override;
  void WaitUntil(const std::function<bool()>& done) override;
  void Wake() override;
  bool ChooseDevice(Scanner::CWiaAcquirer& acquirer, std::string& device) override;
  bool EditSettings(Scanner::CWiaAcquirer& acquirer) override;
  void ShowProgress(Scanner::CWiaAcquirer& acquirer) override;
  void HideProgress() override;
  // The progress window while it shows.
  ProgressDlgWia::CProgressDlg* ProgressDialog() const { return m_pProgress; }
  // Called after the progress window showed a new state (tests watch it).
  std::function<void()> m_OnProgress;
  QWidget* ParentWidget() const { return m_pParent; }
  // The device chosen in the device list.
  const std::string& Device() const { return m_strDevice; }

 signals:
  void woken();

 private:
  void OnWake();
  QPointer<QWidget> m_pParent;
  Scanner::CWiaAcquirer* m_pAcquirer = nullptr;
  QPointer<ProgressDlgWia::CProgressDlg> m_pProgress;
  std::atomic<bool> m_bPending{false};
  std::string m_strDevice;
  std::vector<std::pair<const std::function<bool()>*, QEventLoop*>> m_Waits;
};

}  // namespace ScannerDialogs

namespace OpenDeviceWia {

// "Open Camera of Scanner (WIA / TWAIN)": the device interface, the acquire
// method, the channel the picture opens to and "Acquire", which runs the
// acquisition of the request and closes the dialog with OK whatever came of
// it (the caller reads the request's success flag).
class COpenDeviceWia : public QDialog {
  Q_OBJECT
 public:
  explicit COpenDeviceWia(QWidget* parent = nullptr);
  // Fills the lists from the channel choice; runs when the dialog first
  // shows.
  bool OnInitDialog();
  void OnAcquire();
  void OnOpenToCloseUp(int index);

  // In: negative offers the primary channel only, 1 preselects the
  // assistant channel. Out: 0 primary, 1 assistant.
  int m_nChannel = 0;
  ZarnTypes::TMediaRequest* m_pRequest = nullptr;
  // The acquirer and interface "Acquire" uses; without them the dialog
  // makes its own.
  Scanner::CWiaAcquirer* m_pAcquirer = nullptr;
  Scanner::IScannerUi* m_pUi = nullptr;

  QComboBox* InterfaceList() const { return m_pInterface; }
  QComboBox* MethodList() const { return m_pMethod; }
  QComboBox* OpenToList() const { return m_pOpenTo; }
  QPushButton* AcquireButton() const { return m_pAcquire; }
  QPushButton* OptionsButton() const { return m_pOptions; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QComboBox* m_pInterface = nullptr;
  QComboBox* m_pMethod = nullptr;
  QComboBox* m_pOpenTo = nullptr;
  QPushButton* m_pAcquire = nullptr;
  QPushButton* m_pOptions = nullptr;
  bool m_bInitialised = false;
};

}  // namespace OpenDeviceWia
