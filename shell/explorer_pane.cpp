/*
 * Implements the explorer pane: a toolbar with one Properties button above a one-column tree. The
 * tree's bold "Tovrin" root holds one item per registered media document, with four channel items
 * under each. Document and channel items carry the document number in kNumberRole, and every item
 * keeps its picture index in kImageRole. Registry entries point back to their document item
 * through treeItem, which rebuilds, removals and the destructor clear. The tree is filled by
 * asking documents to describe themselves, either all at once in RebuildTree or one at a time
 * through OnExplorerNotice. Double-clicks, the toolbar and the context menu become actions sent
 * back, by number, to the document of the selected item.
 */
#include "shell/explorer_pane.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFont>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>
#include <optional>

#include "media/address_text.h"
#include "shell/application.h"
#include "shell/command_ids.h"
#include "shell/document_template.h"
#include "shell/explorer_request.h"
#include "shell/icons.h"

namespace shell {

namespace pq = platform::qt;
using ZarnTypes::TExplorerDocInfo;
using ZarnTypes::TExplorerRequest;

namespace {

// kNumberRole is set only on document and channel items; the root has none, and RunExplorerAction
// relies on that to refuse it. kImageRole is set on every item, the root included.
constexpr int kNumberRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;
// The Properties command id. It is stored as the toolbar action's data and is also mapped from the
// context menu.
constexpr UINT kPropertiesCommand = 124;
// The registry kind of a media document. Entries of any other kind are never described and never
// sent actions.
constexpr std::int32_t kMediaDocumentKind = 1;

// The registry entry with a document number, by number (compaction moves
// entries, so positions are never kept).
std::optional<std::size_t> EntryIndex(const IApplication& app, std::int32_t number) {
  // A free entry's number is -1, so -1 never matches. The first entry with the number wins.
  if (number == -1) return std::nullopt;
  const auto& registry = app.DocumentRegistry();
  for (std::size_t i = 0; i < registry.size(); ++i)
    if (registry[i].number == number) return i;
  return std::nullopt;
}

}  // namespace

// A document's description as it answered it; the sources' open flags are
// read during the request and kept as flags.
struct CSolutionExplorer::TDescription {
  std::string title;
  std::array<std::string, ZarnTypes::kExplorerChannelCount> names;
  std::array<bool, ZarnTypes::kExplorerChannelCount> open{};
};

namespace {

// Asks the document of a registry entry to describe itself; nullopt when the
// entry is no media document or the document does not answer.
std::optional<std::pair<std::string, std::array<std::pair<std::string, bool>, 4>>> Describe(
    const TDocRegistryEntry& entry) {
  // Only media-kind entries that hold a document pointer are asked.
  if (entry.kind != kMediaDocumentKind || entry.document == nullptr) return std::nullopt;
  TExplorerDocInfo info;
  TExplorerRequest request;
  request.nOperation = ZarnTypes::EXPLORER_OP_DESCRIBE;
  request.identity = {entry.kind, entry.number, entry.serial};
  request.pInfo = &info;
  // A document that returns true but leaves bAnswered unset counts as not answering.
  if (!entry.document->OnExplorerRequest(request) || !request.bAnswered) return std::nullopt;
  std::array<std::pair<std::string, bool>, 4> channels;
  for (std::size_t ch = 0; ch < channels.size(); ++ch) {
    // A channel counts as open only when the document filled in its source and that source's bOpen
    // is nonzero; a null source shows as closed.
    const ZarnTypes::TMediaSource* source = info.pSource[ch];
    // Whatever a document answers, an address is shown without its password.
    channels[ch] = {AddressText::WithoutPassword(info.sChannelPath[ch]),
                    source != nullptr && source->bOpen != 0};
  }
  return std::make_pair(info.sTitle, channels);
}

}  // namespace

// The toolbar is made before ApplyImageSet, which reads its first action. The image set is applied
// before the first rebuild, so the items made there get icons.
CSolutionExplorer::CSolutionExplorer(TMenuFactory menuFactory, int imageStyle, QWidget* parent)
    : QWidget(parent), m_menuFactory(std::move(menuFactory)), m_nImageStyle(imageStyle) {
  setObjectName("ExplorerBody");
  setMinimumSize(120, 80);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The pane's own toolbar: its button is handled here, not by the frame.
  m_pToolBar = new QToolBar(this);
  m_pToolBar->setObjectName("ExplorerToolBar");
  m_pToolBar->setIconSize(QSize(16, 16));
  m_pToolBar->setMovable(false);
  m_pToolBar->setFloatable(false);
  QAction* properties = m_pToolBar->addAction(tr("Properties"));
  // The command id is kept in the action's data. ApplyImageSet finds this action as the toolbar's
  // first.
  properties->setData(kPropertiesCommand);
  properties->setToolTip(tr("Properties"));
  properties->setStatusTip(tr("Show the selected document in the Properties pane"));
  connect(properties, &QAction::triggered, this,
          [this] { RunExplorerAction(ZarnTypes::EXPLORER_ACT_PROPERTIES); });
  layout->addWidget(m_pToolBar);

  m_pTree = new QTreeWidget(this);
  m_pTree->setObjectName("ExplorerTree");
  m_pTree->setColumnCount(1);
  m_pTree->setHeaderHidden(true);
  m_pTree->setRootIsDecorated(true);
  // A double-click is turned into the Activate action in eventFilter, so the tree must not also
  // toggle expansion.
  m_pTree->setExpandsOnDoubleClick(false);
  m_pTree->setSelectionMode(QAbstractItemView::SingleSelection);
  m_pTree->setIconSize(QSize(16, 16));
  // Both filters are needed: mouse double-clicks and right-clicks reach the viewport, while
  // keyboard context-menu events can reach the tree itself.
  m_pTree->viewport()->installEventFilter(this);
  m_pTree->installEventFilter(this);
  layout->addWidget(m_pTree, 1);
  setFocusProxy(m_pTree);

  // The default runner shows the menu modally. It is kept as a member so it can be replaced.
  m_menuRunner = [](QMenu* menu, const QPoint& globalPos) { return menu->exec(globalPos); };
  ApplyImageSet(imageStyle);
  RebuildTree();
}

CSolutionExplorer::~CSolutionExplorer() {
  // The registry must not keep items of a tree that is gone.
  if (IApplication* app = TheApplication())
    for (TDocRegistryEntry& e : app->DocumentRegistry()) e.treeItem = nullptr;
}

// --- images ------------------------------------------------------------------------

QIcon CSolutionExplorer::TreeImage(int image, bool highColor) {
  // Draws a 16x16 picture for an image index; highColor turns on antialiasing and the softer
  // colours. An unknown index gives an empty icon.
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, highColor);
  const QColor outline = highColor ? QColor(60, 70, 90) : QColor(0, 0, 128);
  switch (image) {
    case EXPLORER_IMAGE_DOCUMENT:
      // A page with a film strip.
      p.setPen(outline);
      p.setBrush(highColor ? QColor(250, 250, 250) : QColor(255, 255, 255));
      p.drawRect(2, 1, 11, 13);
      p.setBrush(highColor ? QColor(80, 130, 200) : QColor(0, 0, 255));
      p.drawRect(4, 4, 7, 5);
      p.setPen(Qt::NoPen);
      p.setBrush(highColor ? QColor(236, 190, 80) : QColor(255, 255, 0));
      // Three film holes, at x = 4, 7 and 10.
      for (int x = 4; x <= 10; x += 3) p.drawRect(x, 11, 2, 2);
      break;
    case EXPLORER_IMAGE_CHANNEL_CLOSED:
      // A dark screen.
      p.setPen(outline);
      p.setBrush(highColor ? QColor(150, 155, 165) : QColor(128, 128, 128));
      p.drawRect(1, 3, 13, 9);
      p.drawLine(5, 14, 10, 14);
      break;
    case EXPLORER_IMAGE_CHANNEL_OPEN:
      // A lit screen with a picture on it.
      p.setPen(outline);
      p.setBrush(highColor ? QColor(120, 200, 120) : QColor(0, 255, 0));
      p.drawRect(1, 3, 13, 9);
      p.setPen(Qt::NoPen);
      p.setBrush(highColor ? QColor(30, 110, 40) : QColor(0, 128, 0));
      p.drawPolygon(QPolygon({QPoint(6, 5), QPoint(11, 8), QPoint(6, 11)}));
      p.setPen(outline);
      p.drawLine(5, 14, 10, 14);
      break;
    default: return {};
  }
  return QIcon(pm);
}

void CSolutionExplorer::ApplyImageSet(int imageStyle) {
  m_nImageStyle = imageStyle;
  // Styles 1 to 3 show pictures, and styles 2 and 3 use the high-colour ones. Any other style, 0
  // for example, clears every icon; style 3 gives any and highColor both true.
  const bool any = imageStyle >= 1 && imageStyle <= 3;
  const bool highColor = imageStyle == 2 || imageStyle == 3;
  for (int image = 0; image < static_cast<int>(m_images.size()); ++image)
    m_images[static_cast<std::size_t>(image)] = any ? TreeImage(image, highColor) : QIcon();
  // The Properties button prefers the shared command icon and falls back to the document picture
  // when there is none.
  if (QAction* properties = m_pToolBar->actions().value(0))
    properties->setIcon(!any                                 ? QIcon()
                        : HasCommandIcon(kPropertiesCommand) ? CommandIcon(kPropertiesCommand, 16)
                                                             : TreeImage(EXPLORER_IMAGE_DOCUMENT, highColor));
  // Every item takes the image of the new set.
  std::vector<QTreeWidgetItem*> stack;
  for (int i = 0; i < m_pTree->topLevelItemCount(); ++i) stack.push_back(m_pTree->topLevelItem(i));
  // Walks the whole tree with an explicit stack. Each item's index stays in kImageRole, so only
  // its icon is replaced.
  while (!stack.empty()) {
    QTreeWidgetItem* item = stack.back();
    stack.pop_back();
    SetImage(item, ImageOf(item));
    for (int i = 0; i < item->childCount(); ++i) stack.push_back(item->child(i));
  }
}

void CSolutionExplorer::SetImage(QTreeWidgetItem* item, int image) {
  // The index is stored even when it is out of range, so a later image set can still read it; the
  // icon is then empty.
  item->setData(0, kImageRole, image);
  item->setIcon(0, image >= 0 && image < static_cast<int>(m_images.size())
                       ? m_images[static_cast<std::size_t>(image)]
                       : QIcon());
}

int CSolutionExplorer::ImageOf(const QTreeWidgetItem* item) {
  // Gives -1 for a null item or one that never got an image.
  if (!item) return -1;
  const QVariant v = item->data(0, kImageRole);
  return v.isValid() ? v.toInt() : -1;
}

// --- the tree ------------------------------------------------------------------------

QTreeWidgetItem* CSolutionExplorer::RootItem() const {
  return m_pTree->topLevelItemCount() > 0 ? m_pTree->topLevelItem(0) : nullptr;
}

// Looks only at the root's direct children, so a channel item, which carries the same number, is
// never returned.
QTreeWidgetItem* CSolutionExplorer::DocumentItem(std::int32_t number) const {
  QTreeWidgetItem* root = RootItem();
  if (!root || number == -1) return nullptr;
  for (int i = 0; i < root->childCount(); ++i) {
    QTreeWidgetItem* item = root->child(i);
    if (item->data(0, kNumberRole).toInt() == number) return item;
  }
  return nullptr;
}

QTreeWidgetItem* CSolutionExplorer::AddDocumentItem(QTreeWidgetItem* root, std::int32_t number,
                                                    const TDescription& d) {
  // Each channel child also gets the document's number, so an action chosen on a channel reaches
  // that channel's document.
  auto* item = new QTreeWidgetItem(root, QStringList{QString::fromStdString(d.title)});
  item->setData(0, kNumberRole, number);
  SetImage(item, EXPLORER_IMAGE_DOCUMENT);
  for (std::size_t ch = 0; ch < d.names.size(); ++ch) {
    auto* channel = new QTreeWidgetItem(item, QStringList{QString::fromStdString(d.names[ch])});
    channel->setData(0, kNumberRole, number);
    SetImage(channel, d.open[ch] ? EXPLORER_IMAGE_CHANNEL_OPEN : EXPLORER_IMAGE_CHANNEL_CLOSED);
  }
  item->setExpanded(true);
  root->setExpanded(true);
  return item;
}

namespace {

// Unpacks Describe's pair into the separate fields of a TDescription; false when the document does
// not answer.
bool DescribeEntry(const TDocRegistryEntry& entry, std::string& title, std::array<std::string, 4>& names,
                   std::array<bool, 4>& open) {
  auto d = Describe(entry);
  if (!d) return false;
  title = d->first;
  for (std::size_t ch = 0; ch < 4; ++ch) {
    names[ch] = d->second[ch].first;
    open[ch] = d->second[ch].second;
  }
  return true;
}

}  // namespace

// Returns false when there is no application, or as soon as a document fails to describe itself.
// In that case the tree keeps the items added so far, and the later entries get no item.
bool CSolutionExplorer::RebuildTree() {
  IApplication* app = TheApplication();
  if (!app) return false;
  m_pTree->clear();
  // No entry keeps an item of the tree just emptied.
  for (TDocRegistryEntry& e : app->DocumentRegistry()) e.treeItem = nullptr;
  auto* root = new QTreeWidgetItem(m_pTree, QStringList{QStringLiteral("Tovrin")});
  QFont bold = root->font(0);
  bold.setBold(true);
  root->setFont(0, bold);
  SetImage(root, EXPLORER_IMAGE_DOCUMENT);
  root->setExpanded(true);
  auto& registry = app->DocumentRegistry();
  for (std::size_t i = 0; i < registry.size(); ++i) {
    // Free entries are skipped and get no item.
    if (registry[i].number == -1) continue;
    TDescription d;
    if (!DescribeEntry(registry[i], d.title, d.names, d.open)) return false;
    // The registry is looked at again: a description must not change it,
    // but an entry is never held across a call into a document.
    if (i >= registry.size()) return false;
    registry[i].treeItem = AddDocumentItem(root, registry[i].number, d);
  }
  return true;
}

void CSolutionExplorer::ClearEntryItem(std::int32_t number) {
  if (IApplication* app = TheApplication())
    if (auto index = EntryIndex(*app, number)) app->DocumentRegistry()[*index].treeItem = nullptr;
}

bool CSolutionExplorer::OnExplorerNotice(const pq::TFrameNotice& notice) {
  IApplication* app = TheApplication();
  if (!app) return false;
  // The notice's document field is taken as the document number.
  const auto number = static_cast<std::int32_t>(notice.document);
  const auto index = EntryIndex(*app, number);
  if (!index) return true;  // nobody has that number: nothing changes
  TDescription d;
  // Every notice code, removal included, first needs a description. When the document does not
  // answer, the notice fails and the tree stays as it was.
  if (!DescribeEntry(app->DocumentRegistry()[*index], d.title, d.names, d.open)) return false;
  switch (notice.code) {
    case pq::FRAME_REQ_EXPLORER_ADD_DOC: {
      // Under the root, as a rebuild puts it; a document is listed once.
      if (QTreeWidgetItem* old = DocumentItem(number)) delete old;
      QTreeWidgetItem* root = RootItem();
      if (!root) {
        // Without a root, the whole tree is rebuilt from the registry. The notice succeeds only if
        // the document's item exists afterwards.
        if (!RebuildTree()) return false;
        return DocumentItem(number) != nullptr;
      }
      QTreeWidgetItem* item = AddDocumentItem(root, number, d);
      // The entry is found again after the items are built instead of reusing the earlier index.
      if (auto at = EntryIndex(*app, number)) app->DocumentRegistry()[*at].treeItem = item;
      return true;
    }
    case pq::FRAME_REQ_EXPLORER_REMOVE_DOC:
      // Deleting a null item does nothing when the document is not listed; the entry's item is
      // cleared either way.
      delete DocumentItem(number);
      ClearEntryItem(number);
      return true;
    case pq::FRAME_REQ_EXPLORER_UPDATE_DOC: {
      QTreeWidgetItem* item = DocumentItem(number);
      if (!item) return false;  // not listed (a rebuild stopped before it)
      item->setText(0, QString::fromStdString(d.title));
      // At most four channel items are updated, and fewer if the document item has fewer children.
      for (int ch = 0; ch < std::min(4, item->childCount()); ++ch) {
        QTreeWidgetItem* channel = item->child(ch);
        channel->setText(0, QString::fromStdString(d.names[static_cast<std::size_t>(ch)]));
        SetImage(channel, d.open[static_cast<std::size_t>(ch)] ? EXPLORER_IMAGE_CHANNEL_OPEN
                                                               : EXPLORER_IMAGE_CHANNEL_CLOSED);
      }
      return true;
    }
    default: return false;
  }
}

// --- actions ---------------------------------------------------------------------------

bool CSolutionExplorer::RunExplorerAction(std::int32_t action) {
  IApplication* app = TheApplication();
  QTreeWidgetItem* selected = m_pTree->currentItem();
  // The root carries no number and is refused. A channel item carries its document's number, so it
  // is accepted like its document.
  if (!app || !selected || selected == RootItem()) return false;
  const QVariant data = selected->data(0, kNumberRole);
  if (!data.isValid()) return false;
  const std::int32_t number = data.toInt();
  const auto index = EntryIndex(*app, number);
  if (!index) return false;
  // The entry is taken by value, so no reference into the registry is held during the call at the
  // end.
  const TDocRegistryEntry entry = app->DocumentRegistry()[*index];
  if (entry.kind != kMediaDocumentKind || entry.document == nullptr) return false;
  // Only Activate, Properties and actions 3 to 10 are sent. Any other action returns false without
  // asking the document.
  const bool served = action == ZarnTypes::EXPLORER_ACT_ACTIVATE || (action >= 3 && action <= 10) ||
                      action == ZarnTypes::EXPLORER_ACT_PROPERTIES;
  if (!served) return false;

  TExplorerDocInfo info;
  info.nAction = action;
  info.nChannel = -1;
  // A channel item's position under its document becomes nChannel; the third channel item, for
  // example, gives 2. A document item keeps -1.
  if (QTreeWidgetItem* document = selected->parent(); document && document != RootItem()) {
    const int position = document->indexOfChild(selected);
    if (position >= 0 && position < 4) info.nChannel = position;
  }
  TExplorerRequest request;
  request.nOperation = ZarnTypes::EXPLORER_OP_ACTION;
  request.identity = {entry.kind, entry.number, entry.serial};
  request.pInfo = &info;
  // The document may open, change or close documents while it serves the
  // action: nothing of the tree or the registry is held across the call.
  return entry.document->OnExplorerRequest(request);
}

// Maps menu command ids to explorer actions. It gives 0 for commands the pane does not serve, and
// ShowContextMenu ignores those.
std::int32_t CSolutionExplorer::ActionOfCommand(UINT command) {
  switch (command) {
    case kPropertiesCommand: return ZarnTypes::EXPLORER_ACT_PROPERTIES;
    case 127: return ZarnTypes::EXPLORER_ACT_COPY_FROM;
    case 128: return ZarnTypes::EXPLORER_ACT_PASTE_TO;
    case ID_FILE_OPEN_TO: return ZarnTypes::EXPLORER_ACT_OPEN_TO;
    case ID_FILE_CLOSE_FROM: return ZarnTypes::EXPLORER_ACT_CLOSE_FROM;
    case ID_FILE_OPEN: return ZarnTypes::EXPLORER_ACT_FILE_OPEN;
    case ID_FILE_CLOSE: return ZarnTypes::EXPLORER_ACT_CLOSE;
    case ID_EDIT_COPY: return ZarnTypes::EXPLORER_ACT_COPY;
    case ID_EDIT_PASTE: return ZarnTypes::EXPLORER_ACT_PASTE;
    default: return 0;
  }
}

void CSolutionExplorer::ShowContextMenu(const QPoint& globalPos, bool fromMouse) {
  // A right-click selects the item under the pointer first, so the action goes to what was
  // clicked. On empty space the current selection stays.
  if (fromMouse) {
    if (QTreeWidgetItem* item = m_pTree->itemAt(m_pTree->viewport()->mapFromGlobal(globalPos)))
      m_pTree->setCurrentItem(item);
  }
  m_pTree->setFocus();
  if (!m_menuFactory) return;
  QMenu* menu = m_menuFactory(this);
  if (!menu) return;
  // No document serves these two.
  for (QAction* a : menu->actions()) {
    const UINT id = a->data().toUInt();
    if (id == 127 || id == 128) a->setEnabled(false);
  }
  QPoint at = globalPos;
  if (!fromMouse) {
    // From the keyboard: beside the selected item.
    const QRect r = m_pTree->visualItemRect(m_pTree->currentItem());
    at = m_pTree->viewport()->mapToGlobal(r.isValid() ? r.bottomLeft() : QPoint(0, 0));
  }
  QAction* chosen = m_menuRunner ? m_menuRunner(menu, at) : nullptr;
  // A disabled action gives command 0, so ids 127 and 128 can never run from the menu.
  const UINT command = chosen && chosen->isEnabled() ? chosen->data().toUInt() : 0;
  // The menu is deleted after each showing, so the factory has to make a new one every time.
  delete menu;
  if (const std::int32_t action = ActionOfCommand(command)) RunExplorerAction(action);
}

bool CSolutionExplorer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_pTree->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Only left-button double-clicks are taken; other buttons pass on to the tree.
    if (mouse->button() == Qt::LeftButton) {
      // On an item it is selected first; on empty space the selection acts.
      if (QTreeWidgetItem* item = m_pTree->itemAt(mouse->position().toPoint())) m_pTree->setCurrentItem(item);
      RunExplorerAction(ZarnTypes::EXPLORER_ACT_ACTIVATE);
      return true;
    }
  }
  if ((watched == m_pTree->viewport() || watched == m_pTree) && event->type() == QEvent::ContextMenu) {
    auto* menuEvent = static_cast<QContextMenuEvent*>(event);
    ShowContextMenu(menuEvent->globalPos(), menuEvent->reason() == QContextMenuEvent::Mouse);
    return true;
  }
  // Events the pane does not take go on to the base filter.
  return QWidget::eventFilter(watched, event);
}

void CSolutionExplorer::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // Focus given to the pane itself is passed on to the tree.
  m_pTree->setFocus();
}

}  // namespace shell
