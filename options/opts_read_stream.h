#pragma once
// The "Read stream" page: per channel, how the channel's reader takes its
// source (start and stop frame, a configuration file) and, for a webcam
// channel, whether the audio of an audio input device held by another
// channel is recorded with it and whether the channel is the master
// stream; and the document's frame cache size. The four channels are read
// when the page opens and sent back on OK; a read-only sheet shows the page
// disabled and sends nothing.

#include <cstdint>

#include "options/opts_page.h"
#include "options/opts_read_stream_exchange.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace OptsPage {
class CChannelRadios;
}
namespace OptsJpeg {
class CDigitSpin;
}

namespace OptsReadStream {

// Control ids of the page's form.
inline constexpr int IDC_DOCUMENT = 1045;
inline constexpr int IDC_CHANNEL_TEXT = 1046;
inline constexpr int IDC_CONFIG_FILE = 1065;
inline constexpr int IDC_BROWSE = 1084;
inline constexpr int IDC_START_FRAME = 1058;
inline constexpr int IDC_STOP_FRAME = 1061;
inline constexpr int IDC_ADVANCED = 1086;
inline constexpr int IDC_AUDIO_GROUP = 2516;
inline constexpr int IDC_ATTACH = 2508;
inline constexpr int IDC_ATTACH_CHANNEL = 2502;
inline constexpr int IDC_ATTACH_SPIN = 2517;
inline constexpr int IDC_MASTER = 2515;
inline constexpr int IDC_FRAME_CACHE = 1066;

// A channel whose source record is a webcam (a video input device of the
// webcam kind): the page offers it an audio attachment.
bool IsWebcam(const ZarnTypes::TMediaSource* source);
// A channel whose source record is an audio input device (a system device
// opened as one): a webcam may attach its audio.
bool IsAudioInput(const ZarnTypes::TMediaSource* source);

class COptsReadStream : public OptsPage::COptsPage {
  Q_OBJECT
 public:
  static constexpr const char* kReadFailed =
      "Configuration data for \"Read stream\" operatinos are not available";
  static constexpr const char* kWriteFailed =
      "Configuration data for \"Read stream\" operations can not be set";
  static constexpr const char* kBrowseTitle =
      "Configuration / initialization file for Read stream operations";
  // The Browse dialog's filters.
  static constexpr const char* kIniFilter = "Initializaion files (*.ini)";
  static constexpr const char* kAnyFilter = "Any files(*.*) (*)";

  explicit COptsReadStream(QWidget* parent = nullptr);
  ~COptsReadStream() override;

  void OnOK() override;
  // Refuses to be left while a number field is not a whole number.
  bool OnKillActive() override;

  int CurrentChannel() const { return m_nChannel; }
  // Whether the shown channel offers the audio attachment.
  bool AudioGroupShown() const { return m_bAudioGroupShown; }
  const ZarnTypes::TReadStreamExchange& Block() const { return m_Block; }

  OptsPage::CChannelRadios* ChannelRadios() const { return m_pChannels; }
  QLabel* DocumentLabel() const { return m_pDocument; }
  QPlainTextEdit* ChannelText() const { return m_pChannelText; }
  QLineEdit* ConfigFileEdit() const { return m_pConfigFile; }
  QPushButton* BrowseButton() const { return m_pBrowse; }
  QPushButton* AdvancedButton() const { return m_pAdvanced; }
  QLineEdit* StartFrameEdit() const { return m_pStart; }
  QLineEdit* StopFrameEdit() const { return m_pStop; }
  QGroupBox* AudioGroup() const { return m_pAudioGroup; }
  QCheckBox* AttachBox() const { return m_pAttach; }
  OptsJpeg::CDigitSpin* AttachSpin() const { return m_pAttachSpin; }
  QLineEdit* AttachEdit() const;
  QCheckBox* MasterBox() const { return m_pMaster; }
  QLineEdit* FrameCacheEdit() const { return m_pCache; }

  // "Browse...": an open dialog for the configuration file; the chosen
  // path goes into the configuration file's edit. (Nothing enables the
  // button.)
  void BrowseConfigFile();

 protected:
  bool OnInitDialog() override;

 private:
  void ShowChannel(int channel);
  void StoreChannel(int channel);
  void FitChannelText();
  // After a click on "Attach from channel" or a change of the channel
  // number: the box is cleared when the number names the channel itself or
  // a channel without an audio input device.
  void CheckAttach();
  // Whether channel `index` (0..3) can lend its audio to `channel`.
  bool CanAttach(int channel, int index) const;

  ZarnTypes::TReadStreamExchange m_Block;
  int m_nChannel = 0;
  bool m_bInitialised = false;
  bool m_bAudioGroupShown = false;
  QLabel* m_pDocument = nullptr;
  OptsPage::CChannelRadios* m_pChannels = nullptr;
  QPlainTextEdit* m_pChannelText = nullptr;
  QLineEdit* m_pConfigFile = nullptr;
  QPushButton* m_pBrowse = nullptr;
  QLineEdit* m_pStart = nullptr;
  QLineEdit* m_pStop = nullptr;
  QPushButton* m_pAdvanced = nullptr;
  QGroupBox* m_pAudioGroup = nullptr;
  QCheckBox* m_pAttach = nullptr;
  OptsJpeg::CDigitSpin* m_pAttachSpin = nullptr;
  QCheckBox* m_pMaster = nullptr;
  QLineEdit* m_pCache = nullptr;
};

}  // namespace OptsReadStream
