#pragma once
// The dialogs a media document runs for its commands, as one record the
// document gets when it is made: each runner shows its dialog (or answers
// in its place) and says what was chosen. An empty runner shows the
// program's own dialog; tests give their own runners.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QDialog;
class QWidget;
namespace DVGraph {
class IPropertyPageHost;
}
namespace OpenDevice {
class COpenDevice;
}
namespace OpenURL {
class COpenURL;
}
namespace Scanner {
class IScannerUi;
}

namespace ZarnDoc {

struct TDialogRunners {
  // The file prompt of "Open File To" ("" when cancelled).
  using TOpenFilePrompt = std::function<std::string(QWidget* parent)>;
  TOpenFilePrompt openFile;
  // The Close From prompt: given the open flags, fills the channels to close
  // and answers true for OK.
  using TCloseFromPrompt =
      std::function<bool(const std::array<std::uint8_t, 4>& open, std::array<std::uint8_t, 4>& close)>;
  TCloseFromPrompt closeFrom;
  // How the "Open Camera of Scanner" dialog (an OpenDeviceWia::COpenDeviceWia)
  // is run: what its exec() answers.
  using TScannerDialogRunner = std::function<int(QDialog& dialog)>;
  TScannerDialogRunner scannerDialog;
  // The scanner's interface (its dialogs while a page is acquired).
  using TScannerUiFactory = std::function<std::unique_ptr<Scanner::IScannerUi>(QWidget* parent)>;
  TScannerUiFactory scannerUi;
  // How File > Open > Media Device... runs its dialog: true when accepted.
  using TDeviceDialogRunner = std::function<bool(OpenDevice::COpenDevice& dialog)>;
  TDeviceDialogRunner deviceDialog;
  // The folder prompt of Open DVD ("" when cancelled).
  using TDvdFolderPrompt = std::function<std::string(QWidget* parent)>;
  TDvdFolderPrompt dvdFolder;
  // How "Open URL" shows once it is filled: QDialog::Accepted for OK.
  using TOpenUrlRunner = std::function<int(OpenURL::COpenURL& dialog)>;
  TOpenUrlRunner openUrl;
  // How the document window's "Video Pane / Channel Layout" dialog runs,
  // with the window as its owner: true when it ended with OK.
  using TPaneLayoutDialog = std::function<bool(QWidget* frame)>;
  TPaneLayoutDialog paneLayout;
  // The host of a capture device's and a DVD's settings pages: the Graph
  // page's items of a playing channel, and the capture format or the DV
  // decoder's size of a device re-opened for its format. Not owned: it
  // outlives the document. Null: the program's own dialogs.
  DVGraph::IPropertyPageHost* propertyPages = nullptr;
};

}  // namespace ZarnDoc
