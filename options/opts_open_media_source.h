#pragma once
// The "Open media source" page of a document's options: for each of the
// seven kinds of source, whether playing starts by itself when such a source
// is opened into a new document. The switches belong to the application; the
// main window answers the exchange (WM_APP_OPTS_FRAME, topic
// OPTTOPIC_OPEN_MEDIA_SOURCE), whatever the sheet's owner is. The sheet never
// marks the page read-only; a page marked so all the same stays enabled and
// sends nothing.

#include <array>

#include "options/opts_frame_exchange.h"
#include "options/opts_page.h"

class QCheckBox;
class QLabel;

namespace OptsOpenMediaSource {

class COptsOpenMediaSource : public OptsPage::COptsPage {
  Q_OBJECT
 public:
  explicit COptsOpenMediaSource(QWidget* parent = nullptr);
  ~COptsOpenMediaSource() override;

  void OnOK() override;

  // The box of a kind of source (ZarnTypes::TStartPlayingSource).
  QCheckBox* Box(int source) const;
  QLabel* Caption() const { return m_pCaption; }

 protected:
  bool OnInitDialog() override;

 private:
  ZarnTypes::TOpenMediaSourceExchange m_Block;
  QLabel* m_pCaption = nullptr;
  std::array<QCheckBox*, ZarnTypes::START_SOURCE_COUNT> m_boxes{};
};

}  // namespace OptsOpenMediaSource
