#pragma once
// The "Properties" pane: read-only facts about one media document, its
// title and, per channel, the stream type, title, path and frame size of
// the channel's source. The pane follows the active document (the main
// frame fills it whenever another document becomes active or the active
// one changes), and a document shows itself here when the user asks for
// its properties in the explorer; the pane keeps only the texts it shows,
// so the last document stays shown after it closed.

#include <QWidget>

#include <array>

#include "platform/qt/app_messages.h"
#include "shell/explorer_request.h"

class QAction;
class QComboBox;
class QToolBar;

namespace platform::qt {
class CPropertyGrid;
}

namespace shell {

class CPropertiesWnd : public QWidget {
  Q_OBJECT
 public:
  // The grid's data numbers.
  static constexpr int kDocumentGroup = 1715;
  static constexpr int kDocumentTitle = 1716;
  // Per channel: group, stream type, title, path, frame size.
  static constexpr std::array<std::array<int, 5>, 4> kChannelData{{
      {1717, 1718, 1719, 1720, 1721},
      {1722, 1723, 1724, 1735, 1736},
      {1725, 1726, 1727, 1728, 1729},
      {1730, 1731, 1732, 1733, 1734},
  }};
  // The toolbar's commands.
  static constexpr int kExpandAll = 145;
  static constexpr int kSortAlphabetic = 142;

  explicit CPropertiesWnd(int imageStyle, QWidget* parent = nullptr);

  // The properties notice: shows the document the notice's request
  // describes. False (and nothing changes) unless the code is the properties
  // request, the descriptor reads {1, _, 1, 1} and the request names a
  // document with its description.
  bool ShowDocumentProperties(const platform::qt::TFrameNotice& notice);

  platform::qt::CPropertyGrid* Grid() const { return m_pGrid; }
  QComboBox* ObjectCombo() const { return m_pCombo; }
  QToolBar* ToolBar() const { return m_pToolBar; }
  // The toolbar button of a command (nullptr for others).
  QAction* Button(int command) const;
  bool GroupsBuilt() const { return m_bGridBuilt; }
  // The grid follows the menu font.
  void ApplyGridFont();

 protected:
  void changeEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  bool BuildPropertyGroups();
  bool FillDocumentProperties(const ZarnTypes::TExplorerDocInfo& info);

  QComboBox* m_pCombo = nullptr;
  QToolBar* m_pToolBar = nullptr;
  platform::qt::CPropertyGrid* m_pGrid = nullptr;
  bool m_bGridBuilt = false;
  bool m_bApplyingFont = false;
};

}  // namespace shell
