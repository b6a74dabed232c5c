#pragma once
// The "Tovrin Explorer" pane: every open media document as a tree under the
// root "Tovrin", each with its four channels, open or closed. The pane keeps
// no document data: it walks the application's document registry and asks
// each document to describe itself, or to run an action on itself, through
// an explorer request. Documents report their coming, changes and going
// through the main frame's notices.

#include <QIcon>
#include <QPoint>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

#include "platform/qt/app_messages.h"
#include "platform/types.h"

class QAction;
class QMenu;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace shell {

// The images of the explorer's tree.
enum TExplorerImage : int {
  EXPLORER_IMAGE_DOCUMENT = 0,
  EXPLORER_IMAGE_CHANNEL_CLOSED = 2,
  EXPLORER_IMAGE_CHANNEL_OPEN = 3,
};

class CSolutionExplorer : public QWidget {
  Q_OBJECT
 public:
  // Builds the context menu ("Explorer", 172); the caller owns the menu.
  using TMenuFactory = std::function<QMenu*(QWidget* parent)>;
  // Shows a menu at a global position and returns the chosen item (nullptr
  // when dismissed).
  using TMenuRunner = std::function<QAction*(QMenu* menu, const QPoint& globalPos)>;

  explicit CSolutionExplorer(TMenuFactory menuFactory, int imageStyle, QWidget* parent = nullptr);
  ~CSolutionExplorer() override;

  // The tree again from the registry: the root, then every live document in
  // registry order. False when there is no application or a document did
  // not answer (the rebuild stops there; what was added stays).
  bool RebuildTree();
  // A document's notice (added, removed, changed). True when served, or
  // when no registry entry has the notice's document number.
  bool OnExplorerNotice(const platform::qt::TFrameNotice& notice);
  // Runs an action on the selected item's document; true when the document
  // served it.
  bool RunExplorerAction(std::int32_t action);
  // The context menu at a global position; `fromMouse` selects the item
  // under the position first (the keyboard's menu key keeps the selection).
  void ShowContextMenu(const QPoint& globalPos, bool fromMouse);
  // The action a command of the context menu stands for; 0 for none.
  static std::int32_t ActionOfCommand(UINT command);

  // Images by style: 1 the plain set, 2 and 3 the smooth set, any other
  // none.
  void ApplyImageSet(int imageStyle);
  static QIcon TreeImage(int image, bool highColor);

  QTreeWidget* Tree() const { return m_pTree; }
  QToolBar* ToolBar() const { return m_pToolBar; }
  QTreeWidgetItem* RootItem() const;
  // The item of a document by its number, nullptr when it has none.
  QTreeWidgetItem* DocumentItem(std::int32_t number) const;
  // The image an item shows (TExplorerImage), -1 for none.
  static int ImageOf(const QTreeWidgetItem* item);

  void SetMenuRunner(TMenuRunner runner) { m_menuRunner = std::move(runner); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  struct TDescription;
  QTreeWidgetItem* AddDocumentItem(QTreeWidgetItem* root, std::int32_t number, const TDescription& d);
  void SetImage(QTreeWidgetItem* item, int image);
  void ClearEntryItem(std::int32_t number);

  QTreeWidget* m_pTree = nullptr;
  QToolBar* m_pToolBar = nullptr;
  TMenuFactory m_menuFactory;
  TMenuRunner m_menuRunner;
  int m_nImageStyle = 3;
  // The images of the current set, by TExplorerImage (drawn once per set).
  std::array<QIcon, 4> m_images;
};

}  // namespace shell
