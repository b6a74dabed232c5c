#pragma once
// The "Toolbars" page of the Customize sheet: a check list of the main
// frame's toolbars (the user's too), where checking shows a toolbar at once,
// with "&Reset" (the selected toolbar's buttons) and "Reset &All"; and three
// things of the program's own: "Arrange toolbars on top", which lines the
// toolbars up along the top of the frame at once, and three boxes choosing
// whether the channel-set buttons of the Navigate, Play and Replay toolbars
// show. The boxes go to the frame through the exchange (WM_APP_OPTS_FRAME,
// topic OPTTOPIC_TOOLBAR) when the sheet is accepted; the frame applies them
// after the sheet has ended. What the list and "Arrange" do stays, whatever
// the sheet ends with.
//
// The page belongs to the main frame: the frame registers its factory with
// the options (RegisterToolbarPage) when it loads; every page made then
// lists the toolbars of the application's main window.

#include <QPointer>

#include <array>
#include <cstdint>

#include "options/opts_frame_exchange.h"
#include "options/opts_page.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace MainFrame {
class CMainFrame;
}

namespace OptsToolbar {

class COptsToolbar : public OptsPage::COptsPage {
  Q_OBJECT
 public:
  // `frame`: the main window whose toolbars the page lists.
  explicit COptsToolbar(MainFrame::CMainFrame* frame, QWidget* parent = nullptr);
  ~COptsToolbar() override;

  void OnOK() override;
  // "Arrange toolbars on top".
  void OnArrange();

  QListWidget* ToolbarList() const { return m_pList; }
  QPushButton* ResetButton() const { return m_pReset; }
  QPushButton* ResetAllButton() const { return m_pResetAll; }
  QPushButton* NewButton() const { return m_pNew; }
  QPushButton* RenameButton() const { return m_pRename; }
  QPushButton* DeleteButton() const { return m_pDelete; }
  QCheckBox* TextLabelsBox() const { return m_pTextLabels; }
  QPushButton* ArrangeButton() const { return m_pArrange; }
  QGroupBox* ChannelButtonsGroup() const { return m_pGroup; }
  // The box of a channel-set button (ZarnTypes::TChannelSetButton).
  QCheckBox* ChannelButtonBox(int button) const;

 protected:
  bool OnInitDialog() override;

 private:
  void FillList();
  void OnReset();
  void OnResetAll();

  QPointer<MainFrame::CMainFrame> m_pFrame;
  ZarnTypes::TToolbarExchange m_Block;
  std::array<std::uint8_t, ZarnTypes::CSB_COUNT> m_read{};
  QLabel* m_pListLabel = nullptr;
  QListWidget* m_pList = nullptr;
  QPushButton* m_pReset = nullptr;
  QPushButton* m_pResetAll = nullptr;
  QPushButton* m_pNew = nullptr;
  QPushButton* m_pRename = nullptr;
  QPushButton* m_pDelete = nullptr;
  QCheckBox* m_pTextLabels = nullptr;
  QPushButton* m_pArrange = nullptr;
  QGroupBox* m_pGroup = nullptr;
  std::array<QCheckBox*, ZarnTypes::CSB_COUNT> m_boxes{};
};

// Installs the factory of the options' toolbar page kind, unless the kind
// has one already: a page for the application's main window (a page without
// a frame when the main window is not a main frame).
void RegisterToolbarPage();

}  // namespace OptsToolbar
