/*
 * Builds and runs the "Open Media Device" dialog. The constructor only lays out the controls; the
 * first show calls Initialise, which fills the document list, then the channel list, then the
 * device list. The devices come from the IDeviceSource each time Video, Audio or Refresh is
 * clicked. When a video device is selected, the source is asked for its kind until it answers, and
 * the answer is kept in m_Kinds, index for index beside m_Devices. "Browse..." runs a second
 * COpenDevice as a picker to choose the audio input attached to a webcam. accept() fills the
 * outputs only after checking that the two channels differ.
 */
#include "io/dialogs/open_media_device_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "media/device_kinds.h"
#include "platform/message_sink.h"

namespace OpenDevice {

namespace {
// These are the category codes of TDeviceEntry::nCategory (1 and 2) and the one kind that Detect
// can return which gets its own controls: kind 4 shows the attachment group.
constexpr std::int32_t kAudio = 1;
constexpr std::int32_t kVideo = 2;
constexpr std::int32_t kWebCam = 4;

// Audio inputs have no path, so the Path field and the attachment's Id field show the wave-in id
// instead; for example, id 2 gives "WaveInID:2".
QString WaveInText(std::int32_t nId) { return QStringLiteral("WaveInID:%1").arg(nId); }
}  // namespace

// Only choice 0 reads as a new document; every other value, not just 1, gives the active
// document's text.
QString COpenDevice::DocumentText(int nChoice) {
  return nChoice == 0 ? QStringLiteral("New document") : QStringLiteral("Active document");
}

// Channels 0 to 3 give the texts numbered 1 to 4; any other channel gives an empty string and does
// not index the table.
QString COpenDevice::ChannelText(int nChannel) {
  static const char* const kTexts[4] = {"Media channel 1, Primary", "Media Channel 2, Assistant",
                                        "Media Channel 3", "Media Channel 4"};
  return (nChannel >= 0 && nChannel < 4) ? QString::fromLatin1(kTexts[nChannel]) : QString();
}

// The lists stay empty here and are filled on the first show, so the picker-mode, document and
// availability setters called between construction and exec() still take effect.
COpenDevice::COpenDevice(IDeviceSource& source, QWidget* parent) : QDialog(parent), m_Source(source) {
  setWindowTitle(QStringLiteral("Open Media Device"));
  auto* layout = new QVBoxLayout(this);
  // The dialog keeps the size of what it shows: without the attachment
  // controls (any device but a webcam) it is that much shorter, with no
  // empty band in their place.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  auto* selection =
      new QGroupBox(QStringLiteral("Make a selection from the list of currenly available devices"));
  auto* grid = new QGridLayout(selection);
  m_pVideo = new QCheckBox(QStringLiteral("Video"));
  m_pAudio = new QCheckBox(QStringLiteral("Audio"));
  m_pRefresh = new QPushButton(QStringLiteral("Refresh"));
  auto* boxes = new QHBoxLayout;
  boxes->addWidget(m_pVideo);
  boxes->addWidget(m_pAudio);
  boxes->addStretch(1);
  boxes->addWidget(m_pRefresh);
  grid->addLayout(boxes, 0, 0, 1, 2);
  m_pDevices = new QComboBox;
  m_pDevices->setMinimumContentsLength(36);
  m_pType = new QLineEdit;
  m_pPath = new QLineEdit;
  m_pDescription = new QLineEdit;
  // These three fields are display only; OnDeviceSelected writes them and clears them when there
  // is no selection.
  for (QLineEdit* edit : {m_pType, m_pPath, m_pDescription}) edit->setReadOnly(true);
  grid->addWidget(new QLabel(QStringLiteral("Device")), 1, 0);
  grid->addWidget(m_pDevices, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("Device type")), 2, 0);
  grid->addWidget(m_pType, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("Device Path")), 3, 0);
  grid->addWidget(m_pPath, 3, 1);
  grid->addWidget(new QLabel(QStringLiteral("Description")), 4, 0);
  grid->addWidget(m_pDescription, 4, 1);
  layout->addWidget(selection);

  auto* target = new QHBoxLayout;
  target->addWidget(new QLabel(QStringLiteral("Open To")));
  m_pDocuments = new QComboBox;
  m_pChannels = new QComboBox;
  target->addWidget(m_pDocuments, 1);
  target->addWidget(m_pChannels, 1);
  layout->addLayout(target);

  m_pAttachGroup = new QGroupBox(QStringLiteral("Attach audio sub-stream from audio device"));
  auto* attach = new QGridLayout(m_pAttachGroup);
  m_pAttach = new QCheckBox(QStringLiteral("Attach"));
  m_pAttachedName = new QLineEdit;
  m_pAttachedName->setReadOnly(true);
  m_pBrowse = new QPushButton(QStringLiteral("Browse..."));
  m_pAttachedChannel = new QLabel(QStringLiteral("Open to channel"));
  m_pAttachedId = new QLineEdit;
  m_pAttachedId->setReadOnly(true);
  attach->addWidget(m_pAttach, 0, 0);
  attach->addWidget(m_pAttachedName, 0, 1);
  attach->addWidget(m_pBrowse, 0, 2);
  attach->addWidget(m_pAttachedChannel, 1, 0);
  attach->addWidget(m_pAttachedId, 1, 1);
  attach->setColumnStretch(1, 1);
  layout->addWidget(m_pAttachGroup);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &COpenDevice::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &COpenDevice::reject);
  // activated fires only on a user's choice, not on the setCurrentIndex calls in FillDeviceList,
  // which is why FillDeviceList calls OnDeviceSelected itself.
  connect(m_pDevices, QOverload<int>::of(&QComboBox::activated), this, [this](int) { OnDeviceSelected(); });
  // These use clicked, not toggled, so the setChecked calls in Initialise do not refill the list;
  // Initialise fills it once, at its end.
  connect(m_pVideo, &QCheckBox::clicked, this, [this] { FillDeviceList(); });
  connect(m_pAudio, &QCheckBox::clicked, this, [this] { FillDeviceList(); });
  connect(m_pRefresh, &QPushButton::clicked, this, [this] { FillDeviceList(); });
  connect(m_pDocuments, QOverload<int>::of(&QComboBox::activated), this, [this](int) { OnDocumentChosen(); });
  connect(m_pAttach, &QCheckBox::clicked, this, [this] { OnAttachClicked(); });
  connect(m_pBrowse, &QPushButton::clicked, this, [this] { OnBrowse(); });
  // The default runner shows the picker modally and answers true only for OK; SetPickerRunner can
  // replace it.
  m_RunPicker = [](COpenDevice& picker) { return picker.exec() == QDialog::Accepted; };
}

// An index outside 0..1 is ignored, and so is an index outside 0..3 in SetChannelAvailable.
void COpenDevice::SetDocumentAvailable(int nChoice, bool bAvailable) {
  if (nChoice >= 0 && nChoice < 2) m_bDocumentAvailable[nChoice] = bAvailable;
}

void COpenDevice::SetChannelAvailable(int nChannel, bool bAvailable) {
  if (nChannel >= 0 && nChannel < 4) m_bChannelAvailable[nChannel] = bAvailable;
}

// Initialise runs only on the first show, so the dialog keeps the user's choices when it is hidden
// and shown again.
void COpenDevice::showEvent(QShowEvent* event) {
  if (!m_bInitialised) {
    Initialise();
    // The picker stands a little aside from the dialog that called it.
    if (m_bPicker && parentWidget()) move(parentWidget()->pos() + QPoint(50, 50));
  }
  QDialog::showEvent(event);
}

void COpenDevice::Initialise() {
  m_bInitialised = true;
  m_pVideo->setChecked(true);
  m_pAudio->setChecked(true);
  FillDocumentList();
  FillChannelList();
  if (m_bPicker) {
    // The picker lists audio inputs only.
    m_pVideo->setChecked(false);
    m_pVideo->setEnabled(false);
    m_pAudio->setEnabled(false);
  }
  // This fill comes last because it reads the two check boxes, which picker mode has just changed
  // to audio only.
  FillDeviceList();
}

// Only available choices are listed, each with its choice number as item data. The preset choice
// is selected when it is listed; otherwise the first entry is selected. m_nDocumentChoice itself
// is not changed here.
void COpenDevice::FillDocumentList() {
  m_pDocuments->clear();
  for (int choice = 0; choice < 2; ++choice)
    if (m_bDocumentAvailable[choice]) m_pDocuments->addItem(DocumentText(choice), choice);
  const int at = m_pDocuments->findData(m_nDocumentChoice);
  m_pDocuments->setCurrentIndex(at >= 0 ? at : 0);
}

void COpenDevice::FillChannelList() {
  m_pChannels->clear();
  for (int channel = 0; channel < 4; ++channel) {
    // A new document opens the device in its first channel.
    if (channel > 0 && !m_bPicker && m_nDocumentChoice != 1) break;
    if (m_bChannelAvailable[channel]) m_pChannels->addItem(ChannelText(channel), channel);
  }
  // This selects the first listed channel. With nothing listed the index stays -1, and accept()
  // then uses channel 0.
  m_pChannels->setCurrentIndex(0);
}

// The devices, their kinds and the detection count are reset together, which keeps m_Devices,
// m_Kinds and the combo box entries at the same indices.
void COpenDevice::FillDeviceList() {
  m_Devices.clear();
  m_Kinds.clear();
  m_nDetections = 0;
  m_pDevices->clear();
  const bool bVideo = m_pVideo->isChecked();
  const bool bAudio = m_pAudio->isChecked();
  std::vector<TDeviceEntry> devices;
  // The message is shown when neither box is checked, when enumeration fails or when it returns
  // nothing. The dialog stays open, with whatever could be listed.
  if (!(bVideo || bAudio) || !m_Source.Enumerate(bVideo, bAudio, &devices) || devices.empty()) {
    platform::ShowMessage("There are no media devices of the selected type(s) available");
  }
  // Every device listed, however many.
  for (TDeviceEntry& device : devices) {
    // Unnamed entries are dropped, so the item numbers count only named devices; for example,
    // entries A, "", B are listed as "0: A" and "1: B".
    if (device.name.empty()) continue;
    // Every category but audio is stored as kind 2, the value that marks a video device as not yet
    // detected.
    m_Kinds.push_back(device.nCategory == kAudio ? kAudio : kVideo);
    m_Devices.push_back(std::move(device));
    m_pDevices->addItem(QStringLiteral("%1: %2")
                            .arg(static_cast<int>(m_Devices.size()) - 1)
                            .arg(QString::fromStdString(m_Devices.back().name)));
  }
  // The first device is preselected and its details are shown. With no devices the fields are
  // cleared and the attachment group is hidden.
  m_pDevices->setCurrentIndex(m_Devices.empty() ? -1 : 0);
  m_nSelectedIndex = m_Devices.empty() ? -1 : 0;
  OnDeviceSelected();
}

void COpenDevice::OnDeviceSelected() {
  const int index = m_pDevices->currentIndex();
  m_nSelectedIndex = index;
  if (index < 0 || static_cast<std::size_t>(index) >= m_Devices.size()) {
    m_pType->clear();
    m_pPath->clear();
    m_pDescription->clear();
    m_pAttachGroup->setVisible(false);
    return;
  }
  const TDeviceEntry& device = m_Devices[static_cast<std::size_t>(index)];
  m_nCategory = device.nCategory;
  // This is a reference, so a detected kind is written back into m_Kinds and reused the next time
  // the device is selected.
  std::int32_t& kind = m_Kinds[static_cast<std::size_t>(index)];
  const QString path =
      device.nCategory == kAudio ? WaveInText(device.nWaveInId) : QString::fromStdString(device.path);
  // Only a video device whose stored kind is still 2 is detected. An answer of 3, 4 or 5 replaces
  // that kind, so reselecting the device skips the source. A failed or out-of-range answer leaves
  // 2, so the next selection asks again and adds to Detections().
  if (device.nCategory == kVideo && kind == kVideo) {
    // Each video device is detected once per list.
    std::int32_t detected = 0;
    ++m_nDetections;
    if (m_Source.Detect(device.path, &detected) && detected >= 3 && detected <= 5) kind = detected;
  }
  m_nKind = kind;
  m_pPath->setText(path);
  m_pDescription->setText(QString::fromStdString(device.description));
  m_pType->setText(QString::fromLatin1(ZarnTypes::SysDevCtgrName(kind)));
  const bool bWebCam = kind == kWebCam;
  // The group is shown only for kind 4; with the fixed size constraint, the window grows or
  // shrinks as the group appears or disappears.
  m_pAttachGroup->setVisible(bWebCam);
  // When the group appears before any audio device has been browsed, its box starts unchecked.
  if (bWebCam && m_AttachedName.empty()) m_pAttach->setChecked(false);
}

// The chosen entry's item data, not its index, becomes the document choice, because unavailable
// choices are not listed. The channel list is then rebuilt for that choice.
void COpenDevice::OnDocumentChosen() {
  const int at = m_pDocuments->currentIndex();
  if (at >= 0) m_nDocumentChoice = m_pDocuments->itemData(at).toInt();
  FillChannelList();
}

void COpenDevice::OnAttachClicked() {
  // An audio device is chosen with "Browse..." first.
  if (m_AttachedName.empty()) m_pAttach->setChecked(false);
  // This mirrors the box only for now; accept() computes the final attach flag again from the box,
  // the browsed name and the kind.
  m_bAttach = m_pAttach->isChecked();
}

// The picker shares this dialog's source. It is offered only the current document and every
// channel except the one chosen here, so the audio input is picked for another channel of the same
// document.
void COpenDevice::OnBrowse() {
  COpenDevice picker(m_Source, this);
  picker.SetPickerMode(true);
  const int document = m_pDocuments->currentIndex() >= 0 ? m_pDocuments->currentData().toInt() : 0;
  picker.SetDocumentChoice(document);
  picker.SetDocumentAvailable(0, document == 0);
  picker.SetDocumentAvailable(1, document == 1);
  // With no channel listed this is -1, so all four channels are offered to the picker.
  const int channel = m_pChannels->currentIndex() >= 0 ? m_pChannels->currentData().toInt() : -1;
  for (int c = 0; c < 4; ++c) picker.SetChannelAvailable(c, c != channel);
  // The picker gets the same runner, so a replaced runner applies to it too.
  picker.SetPickerRunner(m_RunPicker);
  // Both must hold: the runner must answer true and the picker's own accept() must have passed. A
  // runner that answers true without an accepted picker changes nothing here.
  if (!m_RunPicker(picker) || !picker.Accepted()) return;
  const TDeviceEntry* pChosen = picker.SelectedDevice();
  if (!pChosen) return;
  m_nAttachedCategory = picker.SelectedCategory();
  m_nAttachedKind = picker.SelectedKind();
  m_nAttachedWaveInId = pChosen->nWaveInId;
  // The picker's channel is kept 0-based and compared with this dialog's channel in accept(); the
  // label shows it counted from 1, so channel 1 is shown as "Open to channel 2".
  m_nAttachedChannel = picker.Channel();
  m_nAttachedIndex = picker.SelectedIndex();
  m_AttachedName = pChosen->name;
  m_pAttachedName->setText(QString::fromStdString(m_AttachedName));
  m_pAttachedId->setText(WaveInText(m_nAttachedWaveInId));
  m_pAttachedChannel->setText(QStringLiteral("Open to channel %1").arg(m_nAttachedChannel + 1));
}

// This returns null when no device is selected or the index is outside the current list.
const TDeviceEntry* COpenDevice::SelectedDevice() const {
  if (m_nSelectedIndex < 0 || static_cast<std::size_t>(m_nSelectedIndex) >= m_Devices.size()) return nullptr;
  return &m_Devices[static_cast<std::size_t>(m_nSelectedIndex)];
}

// The selection is read from the combo box again. With no device selected, OK acts as Cancel, so
// Accepted() stays false.
void COpenDevice::accept() {
  m_nSelectedIndex = m_pDevices->currentIndex();
  if (m_nSelectedIndex < 0 || static_cast<std::size_t>(m_nSelectedIndex) >= m_Devices.size()) {
    reject();
    return;
  }
  if (m_pDocuments->currentIndex() >= 0) m_nDocumentChoice = m_pDocuments->currentData().toInt();
  // When no channel is listed, the channel falls back to 0.
  m_nChannel = m_pChannels->currentIndex() >= 0 ? m_pChannels->currentData().toInt() : 0;
  // Attaching counts only when the box is checked, an audio input has been browsed and the
  // selected device is kind 4. For any other kind a browsed input is remembered but not used.
  const bool bAttach = m_pAttach->isChecked() && !m_AttachedName.empty() && m_nKind == kWebCam;
  // For example, suppose the picker chose index 1 and the user then switched this dialog to index
  // 1 as well: the message names channel 2 and OK does nothing.
  if (bAttach && m_nAttachedChannel == m_nChannel) {
    // The channel was chosen again after the audio device: one channel
    // cannot take both. The dialog stays open for another choice.
    platform::ShowMessage(QStringLiteral("The attached audio device opens to channel %1, the channel chosen "
                                         "for the device: choose another channel for one of them.")
                              .arg(m_nChannel + 1)
                              .toStdString());
    return;
  }
  // m_bAccepted is set only on this path, after every check has passed.
  m_bAccepted = true;
  m_bAttach = bAttach;
  QDialog::accept();
}

}  // namespace OpenDevice
