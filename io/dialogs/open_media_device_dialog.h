#pragma once
// The "Open Media Device" dialog: the user picks a capture device (an audio
// input, or a video input: DV camcorder, webcam, TV tuner), the document it
// opens into and the channel, and for a webcam optionally an audio input
// that another channel of the same document opens and whose sound goes with
// the video. The dialog opens nothing itself.
//
// The devices come from a device source (the platform's list, or any list a
// test gives): the list once per fill, and the kind of a video device when
// it is first selected (once per fill). "Browse..." runs the same dialog as
// a picker of audio inputs, moved 50 pixels right and down.

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace OpenDevice {

// One device of the list.
struct TDeviceEntry {
  std::string name;
  std::string description;
  std::string path;             // video devices
  std::int32_t nWaveInId = -1;  // audio inputs
  std::int32_t nCategory = 0;   // 1 audio input, 2 video input
};

class IDeviceSource {
 public:
  virtual ~IDeviceSource() = default;
  // The devices of the wanted categories; false when none can be listed.
  virtual bool Enumerate(bool bVideo, bool bAudio, std::vector<TDeviceEntry>* pDevices) = 0;
  // The kind of the video device at the path (3, 4 or 5); false when it
  // cannot be told.
  virtual bool Detect(const std::string& path, std::int32_t* pKind) = 0;
};

class COpenDevice : public QDialog {
  Q_OBJECT
 public:
  COpenDevice(IDeviceSource& source, QWidget* parent = nullptr);

  // ---- inputs (before the dialog shows) ----
  void SetPickerMode(bool bPicker) { m_bPicker = bPicker; }
  void SetDocumentChoice(int nChoice) { m_nDocumentChoice = nChoice; }  // 0 new, 1 active document
  void SetDocumentAvailable(int nChoice, bool bAvailable);
  void SetChannelAvailable(int nChannel, bool bAvailable);
  // How "Browse..." runs its picker (tests answer it; the default runs it
  // modally): true when the picker was accepted.
  void SetPickerRunner(std::function<bool(COpenDevice& picker)> run) { m_RunPicker = std::move(run); }

  // Fills the controls (done when the dialog first shows).
  void Initialise();

  // ---- outputs (valid after OK) ----
  bool Accepted() const { return m_bAccepted; }
  int SelectedIndex() const { return m_nSelectedIndex; }
  const TDeviceEntry* SelectedDevice() const;
  std::int32_t SelectedKind() const { return m_nKind; }
  std::int32_t SelectedCategory() const { return m_nCategory; }
  int DocumentChoice() const { return m_nDocumentChoice; }
  int Channel() const { return m_nChannel; }
  bool Attach() const { return m_bAttach; }
  const std::string& AttachedName() const { return m_AttachedName; }
  std::int32_t AttachedWaveInId() const { return m_nAttachedWaveInId; }
  int AttachedChannel() const { return m_nAttachedChannel; }
  int AttachedIndex() const { return m_nAttachedIndex; }

  // ---- the controls ----
  QCheckBox* VideoBox() const { return m_pVideo; }
  QCheckBox* AudioBox() const { return m_pAudio; }
  QComboBox* DeviceList() const { return m_pDevices; }
  QLineEdit* TypeEdit() const { return m_pType; }
  QLineEdit* PathEdit() const { return m_pPath; }
  QLineEdit* DescriptionEdit() const { return m_pDescription; }
  QComboBox* DocumentList() const { return m_pDocuments; }
  QComboBox* ChannelList() const { return m_pChannels; }
  QGroupBox* AttachGroup() const { return m_pAttachGroup; }
  QCheckBox* AttachBox() const { return m_pAttach; }
  QLineEdit* AttachedNameEdit() const { return m_pAttachedName; }
  QPushButton* BrowseButton() const { return m_pBrowse; }
  QLabel* AttachedChannelLabel() const { return m_pAttachedChannel; }
  QLineEdit* AttachedIdEdit() const { return m_pAttachedId; }
  QPushButton* RefreshButton() const { return m_pRefresh; }
  // Detections run since the list was last filled.
  int Detections() const { return m_nDetections; }

  void accept() override;

  // Display texts of the document and channel choices.
  static QString DocumentText(int nChoice);
  static QString ChannelText(int nChannel);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FillDocumentList();
  void FillChannelList();
  void FillDeviceList();
  void OnDeviceSelected();
  void OnDocumentChosen();
  void OnAttachClicked();
  void OnBrowse();

  IDeviceSource& m_Source;
  QCheckBox* m_pVideo = nullptr;
  QCheckBox* m_pAudio = nullptr;
  QComboBox* m_pDevices = nullptr;
  QLineEdit* m_pType = nullptr;
  QLineEdit* m_pPath = nullptr;
  QLineEdit* m_pDescription = nullptr;
  QComboBox* m_pDocuments = nullptr;
  QComboBox* m_pChannels = nullptr;
  QGroupBox* m_pAttachGroup = nullptr;
  QCheckBox* m_pAttach = nullptr;
  QLineEdit* m_pAttachedName = nullptr;
  QPushButton* m_pBrowse = nullptr;
  QLabel* m_pAttachedChannel = nullptr;
  QLineEdit* m_pAttachedId = nullptr;
  QPushButton* m_pRefresh = nullptr;

  std::vector<TDeviceEntry> m_Devices;
  std::vector<std::int32_t> m_Kinds;  // per device: 1, 2 until detected, 3, 4, 5
  bool m_bPicker = false;
  bool m_bInitialised = false;
  bool m_bDocumentAvailable[2] = {true, true};
  bool m_bChannelAvailable[4] = {true, true, true, true};
  int m_nDocumentChoice = 0;
  bool m_bAccepted = false;
  int m_nSelectedIndex = -1;
  std::int32_t m_nKind = 0;
  std::int32_t m_nCategory = 0;
  int m_nChannel = 0;
  bool m_bAttach = false;
  std::string m_AttachedName;
  std::int32_t m_nAttachedWaveInId = -1;
  std::int32_t m_nAttachedCategory = 0;
  std::int32_t m_nAttachedKind = 0;
  int m_nAttachedChannel = -1;
  int m_nAttachedIndex = -1;
  int m_nDetections = 0;
  std::function<bool(COpenDevice& picker)> m_RunPicker;
};

}  // namespace OpenDevice
