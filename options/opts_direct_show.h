#pragma once
// The "Graph" page: per channel, the parts of the channel's media graph
// that have a settings dialog (capture elements, capture format, inputs,
// tuner, renderer, DVD element) or an information text (the DVD's
// attributes), and "Options..." to open the chosen one. The page changes
// no setting of its own.

#include <cstdint>
#include <string>

#include "options/opts_direct_show_exchange.h"
#include "options/opts_page.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace OptsPage {
class CChannelRadios;
}

namespace OptsDirectShow {

inline constexpr int IDC_GRAPH_ITEMS = 1074;
inline constexpr int IDC_GRAPH_OPTIONS = 2518;

inline constexpr const char* kItemFailed = "Cannot receive options for selected item.";
inline constexpr const char* kDvdAttributesCaption = "DVD attributes";

// The text of a graph item 1..12, or nullptr.
const char* GraphItemText(std::int32_t code);
// The availability byte of a graph item 1..12.
int GraphItemByte(std::int32_t code);

class COptsDirectShow : public OptsPage::COptsPage {
  Q_OBJECT
 public:
  explicit COptsDirectShow(QWidget* parent = nullptr);
  ~COptsDirectShow() override;

  void SetStartIndex(std::int32_t channel) override;
  void OnOK() override;
  // "Options...": opens the selected item of the current channel.
  void OnOptions();
  // Shows channel 0..3: its description and its graph items, the first
  // selected.
  void ShowChannel(int channel);

  int CurrentChannel() const { return m_nChannel; }
  const ZarnTypes::TDirectShowExchange& Block() const { return m_Block; }

  QLabel* m_pDocument = nullptr;
  OptsPage::CChannelRadios* m_pChannels = nullptr;
  QPlainTextEdit* m_pChannelText = nullptr;
  QComboBox* m_pItems = nullptr;
  QPushButton* m_pOptions = nullptr;

 protected:
  bool OnInitDialog() override;

 private:
  ZarnTypes::TDirectShowExchange m_Block;
  int m_nChannel = 0;
};

}  // namespace OptsDirectShow
