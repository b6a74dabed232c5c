#pragma once
// The DVD pages of a media document's options sheets:
// - "DVD" (COptsDvd): the audio track, the captions or sub-picture stream,
//   or the camera angle of the DVD a channel plays; the sheet's category
//   (34 audio, 35 captions, 36 angle) decides which.
// - "Navigate DVD" (COptsDvdNavigate): the DVD's menus, titles and
//   chapters to jump to, and five buttons that move through and activate
//   the buttons of a DVD menu on screen.
// Both talk to the document's controller pane with one TDvdExchange block;
// each has a "Channel" button whose menu picks the channel (channels that
// play no DVD are greyed).

#include <QPushButton>
#include <QTreeWidget>

#include <array>
#include <cstdint>
#include <vector>

#include "io/dvd_records.h"
#include "options/opts_dvd_exchange.h"
#include "options/opts_page.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;

namespace OptsDvd {

// Control ids.
inline constexpr int IDC_DVD_CHANNEL = 2539;
inline constexpr int IDC_DVD_PROMPT = 2540;
inline constexpr int IDC_DVD_STREAMS = 2541;
inline constexpr int IDC_DVD_ENABLE = 2520;
inline constexpr int IDC_DVD_NAVIGATE_LIST = 2528;
inline constexpr int IDC_DVD_MENU_UP = 2535;
inline constexpr int IDC_DVD_MENU_LEFT = 2536;
inline constexpr int IDC_DVD_MENU_ACTIVATE = 2532;
inline constexpr int IDC_DVD_MENU_RIGHT = 2533;
inline constexpr int IDC_DVD_MENU_DOWN = 2534;
inline constexpr int IDC_DVD_NAVIGATE_CHANNEL = 2538;
// The channel menu's commands: "Channel 1" .. "Channel 4".
inline constexpr int ID_DVD_CHANNEL_FIRST = 32895;

inline constexpr const char* kDvdNotAvailable = "Configuration data for DVD media source is not available.";
inline constexpr const char* kOperationFailed = "Operation failed.";
// A choice refused because the title its list was read in is no longer on
// screen: the page shows the list of what plays now.
inline constexpr const char* kTitleEnded =
    "The title has ended: the list now shows the choices of what the DVD plays now.";
inline constexpr const char* kTitleBegun =
    "A title has begun: the list now shows the choices of the title the DVD plays now.";

// The "Channel" menu button: shows "Channel %d" and offers the four
// channels, those without a DVD greyed.
class CDvdChannelButton : public QPushButton {
  Q_OBJECT
 public:
  explicit CDvdChannelButton(QWidget* parent = nullptr);
  void ShowChannel(int channel);
  void SetPresent(const std::uint8_t present[4]);
  // The menu's command of a channel (0..3).
  QAction* ChannelAction(int channel) const { return m_actions[static_cast<std::size_t>(channel)]; }

 signals:
  // A menu command 32895..32898.
  void ChannelCommand(int id);

 private:
  QMenu* m_pMenu = nullptr;
  std::array<QAction*, 4> m_actions{};
};

// One choice of the "DVD" page.
struct TDvdChoice {
  std::int32_t category = 0;
  const char* name = "";
  std::int32_t readCode = 0;
  std::int32_t writeCode = 0;
  std::int32_t topic = 0;
  bool showsEnable = false;
};
// The choice of a sheet category 34..36, or nullptr.
const TDvdChoice* DvdChoiceOf(std::int32_t category);

class COptsDvd : public OptsPage::COptsPage {
  Q_OBJECT
 public:
  explicit COptsDvd(QWidget* parent = nullptr);
  ~COptsDvd() override;

  // The sheet's OK: the choice goes to the DVD. The page is alone in its
  // sheet, so leaving it is the sheet's OK, which then leaves OnOK nothing
  // to send. A choice refused because the title the list was read in has
  // ended (or a title began where the list was read in a menu) says so,
  // shows the list of what plays now and keeps the sheet open.
  bool OnKillActive() override;
  void OnOK() override;
  // The command's choice: the "Enable" box is shown only for the choices it
  // switches, known before the sheet takes its size from the page.
  void SetCategory(std::int32_t category) override;
  // A command of the channel menu: reads the streams of that channel.
  void OnChannelCommand(int id);

  int CurrentChannel() const { return m_nChannel; }
  const std::vector<ZarnTypes::TDvdStreamItem>& Items() const { return m_Items; }

  // Controls.
  CDvdChannelButton* m_pChannel = nullptr;
  QLabel* m_pPrompt = nullptr;
  QComboBox* m_pStreams = nullptr;
  QCheckBox* m_pEnable = nullptr;

 protected:
  bool OnInitDialog() override;

 private:
  void ClearBlock(std::int32_t op, std::int32_t code, std::int32_t channel);
  bool Send(std::int32_t topic, std::int32_t op);
  void Fill();
  enum TChoiceResult { CHOICE_TAKEN, CHOICE_FAILED, CHOICE_LIST_CHANGED };
  // Sends the selected choice; on a refusal reads the list again and tells
  // why (the list changed with the title, or "Operation failed.").
  TChoiceResult SendChoice();

  const TDvdChoice* m_pChoice = nullptr;
  int m_nChannel = 0;
  // The title the list shown was read in (0: a menu, or a list of no title).
  std::int32_t m_nListTitle = 0;
  // The choice was sent when the sheet left the page.
  bool m_bChoiceSent = false;
  ZarnTypes::TDvdExchange m_Block;
  ZarnTypes::TDvdStreamList m_Streams;
  std::vector<ZarnTypes::TDvdStreamItem> m_Items;
};

// A row of the navigation list: where it jumps (kind as TDvdPlayRequest;
// title and chapter -1 for the menus, chapter 1 for a title row).
struct TDvdListRow {
  int row = 0;
  std::int32_t kind = 0;
  std::int32_t title = -1;
  std::int32_t chapter = -1;
};

// The navigation list: its rows coloured by kind (menus, titles, odd and
// even chapters), menus and titles in bold; a header click sorts column 0
// by number and column 1 as text. Each item carries its row number, so a
// row is found again wherever sorting put it.
class CListCtrl_DvdNavigate : public QTreeWidget {
  Q_OBJECT
 public:
  explicit CListCtrl_DvdNavigate(QWidget* parent = nullptr);

  void SetRows(const std::vector<TDvdListRow>* rows) { m_pRows = rows; }
  // Colours and font of every item from its row.
  void ApplyLook();
  // The row of an item, or nullptr.
  const TDvdListRow* RowOf(const QTreeWidgetItem* item) const;

  bool m_bColoring = true;
  bool m_bBold = true;

 protected:
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

 private:
  const std::vector<TDvdListRow>* m_pRows = nullptr;
};

class COptsDvdNavigate : public OptsPage::COptsPage {
  Q_OBJECT
 public:
  explicit COptsDvdNavigate(QWidget* parent = nullptr);
  ~COptsDvdNavigate() override;

  // The sheet's OK and an activated list item: jumps to the selected row.
  void OnOK() override;
  // "^", "v", "<", ">", "OK": moves through or activates the DVD menu.
  void OnMenuButton(int id);
  void OnChannelCommand(int id);

  int CurrentChannel() const { return m_nChannel; }
  const std::vector<TDvdListRow>& Rows() const { return m_Rows; }

  // Controls.
  CListCtrl_DvdNavigate* m_pList = nullptr;
  CDvdChannelButton* m_pChannel = nullptr;
  QPushButton* m_pUp = nullptr;
  QPushButton* m_pLeft = nullptr;
  QPushButton* m_pActivate = nullptr;
  QPushButton* m_pRight = nullptr;
  QPushButton* m_pDown = nullptr;

 protected:
  bool OnInitDialog() override;

 private:
  void ReadTitles(std::int32_t channel);
  bool Send(std::int32_t op);
  void BuildList();

  int m_nChannel = 0;
  ZarnTypes::TDvdExchange m_Block;
  ZarnTypes::TDvdVolumeInfo m_Volume;
  ZarnTypes::TDvdPlayRequest m_Play;
  std::vector<ZarnTypes::TDvdTitleInfo> m_Titles;
  std::vector<TDvdListRow> m_Rows;
};

}  // namespace OptsDvd
