#pragma once
// "Open URL": the address of a video, audio or still file on an FTP,
// gopher, HTTP or HTTPS server, a FILE address or a path of this computer,
// with the document and the channel to open it into. The address is
// checked before the dialog ends; "Browse..." picks a local file through
// the "Open to" prompt its owner hands it.

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;

namespace OpenURL {

// What "Browse..." offers the "Open to" file prompt, and what the prompt
// answers when a file was picked.
struct TOpenToChoice {
  // ---- in
  std::int32_t nYuvFormat = 0;
  bool bYuvSingleImage = false;
  std::int32_t nYuvWidth = 0;
  std::int32_t nYuvHeight = 0;
  std::array<bool, 2> bDocAvailable{};  // [0] new document, [1] active document
  std::array<bool, 4> bChannelAvailable{};
  // ---- in and out
  std::int32_t nDestination = 0;  // 0 a new document, 1 the active one
  std::int32_t nChannel = 0;
  // ---- out
  std::string path;
};
// Runs the prompt over `parent`: true when a file was picked.
using TOpenToPrompt = std::function<bool(QWidget* parent, TOpenToChoice& choice)>;

class COpenURL : public QDialog {
  Q_OBJECT
 public:
  explicit COpenURL(QWidget* parent = nullptr);

  // Fills the three lists from the inputs below; DoModal runs it first.
  bool OnInitDialog();
  // The document list's choice was made: the channel list follows it.
  void OnCloseupDocument();
  // The address list's choice was made: nothing more to do.
  void OnCloseupAddress() {}
  // Checks the address; a refusal is a message box and the dialog stays
  // open. Accepted: the outputs are set and the dialog ends with OK.
  void OnOK();
  // "Browse...": a local file through the "Open to" prompt.
  void OnBrowse();
  // How DoModal shows the dialog once it is filled (an empty runner: the
  // dialog's exec()).
  using TRunner = std::function<int(COpenURL&)>;
  // OnInitDialog, then the dialog modally, or through `runner`:
  // QDialog::Accepted for OK.
  int DoModal(const TRunner& runner = {});

  QComboBox* AddressList() const { return m_pAddress; }
  QComboBox* DocumentList() const { return m_pDocument; }
  QComboBox* ChannelList() const { return m_pChannel; }
  QPushButton* BrowseButton() const { return m_pBrowse; }
  QPushButton* OkButton() const { return m_pOk; }

  // ---- in
  // The caller's address history (five entries, "" unused); none offers none.
  std::array<std::string, 5>* m_pHistory = nullptr;
  std::array<bool, 2> m_bDocAvailable{};  // [0] new document, [1] active document
  std::array<bool, 4> m_bChannelAvailable{};
  // The "Browse..." prompt; none: "Browse..." does nothing.
  TOpenToPrompt m_OpenToPrompt;
  // The raw-YUV settings handed to the "Browse..." prompt.
  std::int32_t m_nYuvFormat = 70;
  bool m_bYuvFlag = false;
  std::int32_t m_nYuvWidth = 640;
  std::int32_t m_nYuvHeight = 480;
  // ---- in and out
  std::int32_t m_nDocChoice = 0;  // 0 a new document, 1 the active one
  // ---- out (after OK)
  std::string m_strAddress;
  std::int32_t m_nServiceType = 0;  // UrlAddress::TServiceType
  std::string m_strServer;
  std::string m_strObject;  // decoded path (FILE: the local path)
  std::uint16_t m_nPort = 0;
  std::int32_t m_nChannel = 0;
  bool m_bHistoryUpdated = false;

 private:
  void FillChannelList();

  QLabel* m_pInstruction = nullptr;
  QComboBox* m_pAddress = nullptr;
  QComboBox* m_pDocument = nullptr;
  QComboBox* m_pChannel = nullptr;
  QPushButton* m_pOk = nullptr;
  QPushButton* m_pCancel = nullptr;
  QPushButton* m_pBrowse = nullptr;
};

}  // namespace OpenURL
