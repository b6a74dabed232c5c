/*
 * Shows a two-column list of properties (name and value) over a panel holding the selected row's
 * name and description. Properties of four kinds live in m_props, each keyed by its data id and
 * holding its own tree row. Groups live in m_groups, and m_top records the order of groups and
 * ungrouped properties so grouped mode can be rebuilt. One list, one check box and one spin box
 * are shared by all rows, and PlaceEditor moves the fitting one over the current row after every
 * selection, scroll, resize, expansion or value change. Only user edits, through UserEdit, store a
 * value and emit PropertyChanged. The m_bLoading and m_bRelayout flags keep the widget's own
 * changes from counting as user actions.
 */
#include "platform/qt/property_grid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace platform::qt {

namespace {

// A spin box whose number can only be stepped: its text takes no typing.
class CStepOnlySpinBox : public QSpinBox {
 public:
  // Steps come from the arrows and keys only; UserEdit clamps to the property's range in any case.
  explicit CStepOnlySpinBox(QWidget* parent) : QSpinBox(parent) { lineEdit()->setReadOnly(true); }
};

}  // namespace

CPropertyGrid::CPropertyGrid(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(3);

  m_pTree = new QTreeWidget(this);
  m_pTree->setObjectName("PropertyList");
  m_pTree->setColumnCount(2);
  m_pTree->setHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
  m_pTree->setHeaderHidden(true);
  m_pTree->setRootIsDecorated(false);
  m_pTree->setUniformRowHeights(true);
  m_pTree->setAllColumnsShowFocus(true);
  m_pTree->setSelectionMode(QAbstractItemView::SingleSelection);
  // The tree never edits a cell itself; all editing goes through the overlay editors below.
  m_pTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_pTree->header()->setStretchLastSection(true);
  // The filter refits the name column and moves the editor whenever the viewport is resized.
  m_pTree->viewport()->installEventFilter(this);
  layout->addWidget(m_pTree, 1);

  // The editors, made once; they live on the list's viewport and move to
  // the selected row.
  m_pList = new QComboBox(m_pTree->viewport());
  m_pList->setObjectName("ListEditor");
  m_pList->setEditable(false);
  m_pBoolean = new QCheckBox(m_pTree->viewport());
  m_pBoolean->setObjectName("BooleanEditor");
  // The check box paints its own background so the row's value text under it does not show
  // through.
  m_pBoolean->setAutoFillBackground(true);
  m_pInteger = new CStepOnlySpinBox(m_pTree->viewport());
  m_pInteger->setObjectName("IntegerEditor");
  for (QWidget* editor :
       {static_cast<QWidget*>(m_pList), static_cast<QWidget*>(m_pBoolean), static_cast<QWidget*>(m_pInteger)})
    editor->hide();

  // activated and clicked come only from the user; the spin box's
  // valueChanged also comes from loading it, which m_bLoading marks.
  connect(m_pList, &QComboBox::activated, this, [this](int index) {
    // Index -1 (no entry) is not reported.
    if (index >= 0) UserEdit(m_pList->itemText(index));
  });
  connect(m_pBoolean, &QCheckBox::clicked, this, [this](bool checked) {
    // The box's label follows at once; the row text is set by UserEdit through ShowValue.
    m_pBoolean->setText(BooleanText(checked));
    UserEdit(checked);
  });
  connect(m_pInteger, &QSpinBox::valueChanged, this, [this](int value) {
    // PlaceEditor's setRange and setValue also emit valueChanged; without this guard, loading a
    // row would be reported as a user edit.
    if (!m_bLoading) UserEdit(value);
  });

  connect(m_pTree, &QTreeWidget::currentItemChanged, this, [this] { PlaceEditor(); });
  // A group remembers whether the user left it expanded, for the way back
  // from alphabetic mode.
  const auto remember = [this](QTreeWidgetItem* item, bool expanded) {
    // Expansion changes made by StyleGroupRow or Relayout are the code's own and must not
    // overwrite what the user left.
    if (m_bRelayout) return;
    for (TGroup& g : m_groups)
      if (g.item == item) g.expanded = expanded;
    PlaceEditor();
  };
  connect(m_pTree, &QTreeWidget::itemExpanded, this,
          [remember](QTreeWidgetItem* item) { remember(item, true); });
  connect(m_pTree, &QTreeWidget::itemCollapsed, this,
          [remember](QTreeWidgetItem* item) { remember(item, false); });
  // The editor is moved along when the list scrolls or a column is resized, so it stays over its
  // row.
  connect(m_pTree->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { PlaceEditor(); });
  connect(m_pTree->header(), &QHeaderView::sectionResized, this, [this] { PlaceEditor(); });

  auto* description = new QFrame(this);
  description->setObjectName("DescriptionArea");
  description->setFrameShape(QFrame::StyledPanel);
  auto* descLayout = new QVBoxLayout(description);
  descLayout->setContentsMargins(4, 3, 4, 3);
  descLayout->setSpacing(2);
  m_pDescName = new QLabel(description);
  QFont bold = m_pDescName->font();
  bold.setBold(true);
  m_pDescName->setFont(bold);
  m_pDescName->setTextFormat(Qt::PlainText);
  m_pDescText = new QLabel(description);
  m_pDescText->setTextFormat(Qt::PlainText);
  m_pDescText->setWordWrap(true);
  m_pDescText->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  descLayout->addWidget(m_pDescName);
  descLayout->addWidget(m_pDescText, 1);
  // Room for the name and two lines of description.
  description->setFixedHeight(fontMetrics().lineSpacing() * 3 + 12);
  layout->addWidget(description);
}

CPropertyGrid::~CPropertyGrid() {
  // Rows that alphabetic mode took out of the list are not the list's.
  for (TGroup& g : m_groups)
    if (!g.item->treeWidget()) delete g.item;
}

// --- filling -------------------------------------------------------------------

void CPropertyGrid::RemoveAll() {
  m_bLoading = true;
  // Group rows kept out of the list in alphabetic mode are deleted here, because clear() deletes
  // only the rows inside the list.
  for (TGroup& g : m_groups)
    if (!g.item->treeWidget()) delete g.item;
  m_pTree->clear();
  m_props.clear();
  m_groups.clear();
  m_top.clear();
  m_pTree->setRootIsDecorated(false);
  m_bLoading = false;
  // With no current row, PlaceEditor hides every editor and empties the description panel.
  PlaceEditor();
  updateGeometry();
}

CPropertyGrid::TProp& CPropertyGrid::Add(int dataId, TPropertyKind kind, const QString& name,
                                         const QString& description, int groupId) {
  // A data id names one property: adding it again replaces the first.
  if (TProp* old = Find(dataId)) {
    // Deleting the row also takes it out of its parent or the list; the replacement goes to the
    // end, not to the old place.
    delete old->item;
    m_props.erase(m_props.begin() + (old - m_props.data()));
    std::erase_if(m_top, [dataId](const TTopEntry& e) { return !e.group && e.dataId == dataId; });
  }
  // An unknown group id makes the property ungrouped (-1) and top-level.
  TGroup* group = FindGroup(groupId);
  TProp prop;
  prop.dataId = dataId;
  prop.kind = kind;
  prop.name = name;
  prop.description = description;
  prop.groupId = group ? groupId : -1;
  prop.item = new QTreeWidgetItem(QStringList{name, QString()});
  if (m_bAlphabetic) {
    // Placed by the relayout below, once the property is known.
  } else if (group) {
    group->item->addChild(prop.item);
  } else {
    m_pTree->addTopLevelItem(prop.item);
  }
  // Only ungrouped properties get an entry in m_top; Relayout finds grouped ones by their groupId.
  if (!group) m_top.push_back({false, dataId});
  prop.item->setData(0, Qt::UserRole, dataId);
  prop.item->setToolTip(0, name);
  // Every row is as high as the tallest editor, which then covers its value.
  int height = 0;
  for (QWidget* editor :
       {static_cast<QWidget*>(m_pList), static_cast<QWidget*>(m_pBoolean), static_cast<QWidget*>(m_pInteger)})
    height = std::max(height, editor->sizeHint().height());
  prop.item->setSizeHint(0, QSize(0, height));
  m_props.push_back(std::move(prop));
  // Relayout runs after push_back so the new property is sorted in with the rest.
  if (m_bAlphabetic) Relayout();
  FitNameColumn();
  updateGeometry();
  // The reference points into m_props and becomes invalid on the next Add, RemoveAll or re-add,
  // since the vector may move or erase it.
  return m_props.back();
}

void CPropertyGrid::AddText(int dataId, const QString& name, const QString& value, const QString& description,
                            int groupId) {
  TProp& prop = Add(dataId, TPropertyKind::Text, name, description, groupId);
  prop.value = value;
  ShowValue(prop);
}

void CPropertyGrid::AddGroup(int groupId, const QString& name) {
  // A group id must not equal any property's id either, because Select and Selected look both up
  // by the same id.
  if (FindGroup(groupId) || Find(groupId)) return;  // one row per id
  TGroup group;
  group.dataId = groupId;
  group.name = name;
  group.item = new QTreeWidgetItem(QStringList{name});
  group.item->setData(0, Qt::UserRole, groupId);
  group.item->setToolTip(0, name);
  group.item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  m_groups.push_back(group);
  m_top.push_back({true, groupId});
  // In alphabetic mode the group row stays out of the list until Relayout brings the groups back.
  if (m_bAlphabetic) return;  // shown when the groups come back
  m_pTree->addTopLevelItem(m_groups.back().item);
  StyleGroupRow(m_groups.back());
  // The branch decoration is shown only once there is a group to expand.
  m_pTree->setRootIsDecorated(true);
  updateGeometry();
}

// The span and the expansion take effect only while the row is in a list, so Relayout sets them
// again after every re-insertion. The stored g.expanded is the source of truth, which is why the
// expansion handler is muted here.
void CPropertyGrid::StyleGroupRow(TGroup& group) {
  QFont bold = m_pTree->font();
  bold.setBold(true);
  group.item->setFont(0, bold);
  group.item->setBackground(0, palette().brush(QPalette::Button));
  group.item->setFirstColumnSpanned(true);
  m_bRelayout = true;
  group.item->setExpanded(group.expanded);
  m_bRelayout = false;
}

// --- groups and order ------------------------------------------------------------

CPropertyGrid::TGroup* CPropertyGrid::FindGroup(int groupId) {
  for (TGroup& g : m_groups)
    if (g.dataId == groupId) return &g;
  return nullptr;
}

const CPropertyGrid::TGroup* CPropertyGrid::FindGroup(int groupId) const {
  for (const TGroup& g : m_groups)
    if (g.dataId == groupId) return &g;
  return nullptr;
}

const CPropertyGrid::TGroup* CPropertyGrid::GroupOfItem(const QTreeWidgetItem* item) const {
  if (!item) return nullptr;
  for (const TGroup& g : m_groups)
    if (g.item == item) return &g;
  return nullptr;
}

QString CPropertyGrid::GroupName(int groupId) const {
  const TGroup* g = FindGroup(groupId);
  return g ? g->name : QString();
}

// Gives -1 both for an unknown id and for an ungrouped property.
int CPropertyGrid::GroupOf(int dataId) const {
  const TProp* p = Find(dataId);
  return p ? p->groupId : -1;
}

// In alphabetic mode only the remembered state changes; it is applied when the groups come back.
void CPropertyGrid::ExpandGroup(int groupId, bool expand) {
  TGroup* g = FindGroup(groupId);
  if (!g) return;
  g->expanded = expand;
  if (!m_bAlphabetic) StyleGroupRow(*g);
  PlaceEditor();
}

bool CPropertyGrid::IsGroupExpanded(int groupId) const {
  const TGroup* g = FindGroup(groupId);
  return g && g->expanded;
}

void CPropertyGrid::ExpandAll(bool expand) {
  for (TGroup& g : m_groups) {
    g.expanded = expand;
    if (!m_bAlphabetic) StyleGroupRow(g);
  }
  PlaceEditor();
}

void CPropertyGrid::SetAlphabeticMode(bool alphabetic) {
  if (m_bAlphabetic == alphabetic) return;
  m_bAlphabetic = alphabetic;
  Relayout();
}

void CPropertyGrid::Relayout() {
  // The selection is read before the rows are taken out, because taking them out changes the
  // current item.
  const int selected = Selected();
  m_bRelayout = true;
  // Take every row out of the list without deleting it.
  for (TGroup& g : m_groups) (void)g.item->takeChildren();
  while (m_pTree->topLevelItemCount() > 0) (void)m_pTree->takeTopLevelItem(0);
  if (m_bAlphabetic) {
    std::vector<TProp*> sorted;
    for (TProp& p : m_props) sorted.push_back(&p);
    // Names are compared without case, and a stable sort keeps insertion order for equal names.
    std::stable_sort(sorted.begin(), sorted.end(), [](const TProp* a, const TProp* b) {
      return QString::compare(a->name, b->name, Qt::CaseInsensitive) < 0;
    });
    for (TProp* p : sorted) m_pTree->addTopLevelItem(p->item);
  } else {
    // Groups and ungrouped properties follow m_top. A group's properties follow their order in
    // m_props, so a replaced property moves to the end of its group.
    for (const TTopEntry& e : m_top) {
      if (!e.group) {
        if (TProp* p = Find(e.dataId)) m_pTree->addTopLevelItem(p->item);
        continue;
      }
      TGroup* g = FindGroup(e.dataId);
      if (!g) continue;
      m_pTree->addTopLevelItem(g->item);
      for (TProp& p : m_props)
        if (p.groupId == g->dataId) g->item->addChild(p.item);
    }
    for (TGroup& g : m_groups) StyleGroupRow(g);
  }
  m_pTree->setRootIsDecorated(!m_bAlphabetic && !m_groups.empty());
  m_bRelayout = false;
  // The selection stays on its property; a selected group is gone in
  // alphabetic mode.
  m_pTree->setCurrentItem(nullptr);
  if (const TProp* p = Find(selected); p && p->enabled) {
    const bool shown = !p->item->parent() || p->item->parent()->isExpanded();
    if (shown) m_pTree->setCurrentItem(p->item, 1);
  } else if (const TGroup* g = FindGroup(selected); g && !m_bAlphabetic) {
    m_pTree->setCurrentItem(g->item, 0);
  }
  PlaceEditor();
  updateGeometry();
}

void CPropertyGrid::AddList(int dataId, const QString& name, const QStringList& options, const QString& text,
                            const QString& description) {
  TProp& prop = Add(dataId, TPropertyKind::List, name, description);
  prop.options = options;
  prop.value = text;
  ShowValue(prop);
}

void CPropertyGrid::AddBoolean(int dataId, const QString& name, bool value, const QString& description) {
  TProp& prop = Add(dataId, TPropertyKind::Boolean, name, description);
  prop.value = value;
  ShowValue(prop);
}

void CPropertyGrid::AddInteger(int dataId, const QString& name, int value, int minimum, int maximum,
                               const QString& description) {
  TProp& prop = Add(dataId, TPropertyKind::Integer, name, description);
  // Bounds given in reverse are swapped; for example (10, 0) becomes the range 0 to 10.
  prop.minimum = std::min(minimum, maximum);
  prop.maximum = std::max(minimum, maximum);
  prop.value = value;
  ShowValue(prop);
}

// Unlike a user edit, this never emits PropertyChanged. The value is converted to the kind's type;
// for example "1" given to an Integer property becomes 1.
void CPropertyGrid::SetValue(int dataId, const QVariant& value) {
  TProp* prop = Find(dataId);
  if (!prop) return;
  switch (prop->kind) {
    case TPropertyKind::List: prop->value = value.toString(); break;
    case TPropertyKind::Boolean: prop->value = value.toBool(); break;
    case TPropertyKind::Integer: prop->value = value.toInt(); break;
    case TPropertyKind::Text: prop->value = value.toString(); break;
  }
  ShowValue(*prop);
  // The shown editor is reloaded; PlaceEditor's loading guard keeps the reload from counting as an
  // edit.
  if (Selected() == dataId) PlaceEditor();
}

void CPropertyGrid::EnableProperty(int dataId, bool enable) {
  TProp* prop = Find(dataId);
  if (!prop || prop->enabled == enable) return;
  prop->enabled = enable;
  Qt::ItemFlags flags = prop->item->flags();
  // Without ItemIsSelectable, a disabled row can be neither clicked nor made current.
  prop->item->setFlags(enable ? flags | Qt::ItemIsEnabled | Qt::ItemIsSelectable
                              : flags & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
  // A selected property that is disabled loses its selection and editor.
  if (!enable && m_pTree->currentItem() == prop->item) {
    m_pTree->setCurrentItem(nullptr);
    m_pTree->clearSelection();
  }
  PlaceEditor();
}

void CPropertyGrid::ShowValue(TProp& prop) {
  QString text;
  switch (prop.kind) {
    case TPropertyKind::List: text = prop.value.toString(); break;
    case TPropertyKind::Boolean: text = BooleanText(prop.value.toBool()); break;
    case TPropertyKind::Integer: text = QString::number(prop.value.toInt()); break;
    case TPropertyKind::Text: text = prop.value.toString(); break;
  }
  prop.item->setText(1, text);
  // A value wider than its column is read whole in its tip.
  prop.item->setToolTip(1, text);
  // The panel is refreshed because a Text property without a description shows its value there.
  if (prop.item == m_pTree->currentItem()) ShowDescription(&prop);
}

// As an example, names up to 80 px and values up to 50 px give a column of max(80, 90) + 16 = 106,
// and a width of at least 212 plus both frames.
QSize CPropertyGrid::sizeHint() const {
  const QSize base = QWidget::sizeHint();
  const QFontMetrics metrics = m_pTree->fontMetrics();
  int nameWidth = 0;
  int valueWidth = 0;
  int rows = 0;
  for (const TProp& p : m_props) {
    nameWidth = std::max(nameWidth, metrics.horizontalAdvance(p.name));
    valueWidth = std::max(valueWidth, metrics.horizontalAdvance(p.item->text(1)));
    for (const QString& option : p.options)
      valueWidth = std::max(valueWidth, metrics.horizontalAdvance(option));
    // A row not laid out yet has an empty rectangle, so its size hint stands in for its height.
    rows += m_pTree->visualItemRect(p.item).height() > 0 ? m_pTree->visualItemRect(p.item).height()
                                                         : p.item->sizeHint(0).height();
  }
  for (const TGroup& g : m_groups) {
    // A group name spans both columns, so only half of its width is charged to one column.
    nameWidth = std::max(nameWidth, metrics.horizontalAdvance(g.name) / 2);
    if (!m_bAlphabetic) rows += std::max(m_pTree->visualItemRect(g.item).height(), metrics.height() + 4);
  }
  // Both columns as wide as the wider of them needs (names take the left
  // half), with room for the editors' buttons.
  const int column = std::max(nameWidth, valueWidth + 40) + 16;
  const int listHeight = rows + 2 * m_pTree->frameWidth() + 2;
  // Before the panel has been laid out its height is 0, and its size hint is used instead.
  const int descriptionHeight = m_pDescName->parentWidget()->height() > 0
                                    ? m_pDescName->parentWidget()->height()
                                    : m_pDescName->parentWidget()->sizeHint().height();
  const int width = std::max(base.width(), 2 * column + 2 * m_pTree->frameWidth());
  return {width, listHeight + layout()->spacing() + descriptionHeight};
}

// --- reading -------------------------------------------------------------------

CPropertyGrid::TProp* CPropertyGrid::Find(int dataId) {
  for (TProp& p : m_props)
    if (p.dataId == dataId) return &p;
  return nullptr;
}

const CPropertyGrid::TProp* CPropertyGrid::Find(int dataId) const {
  for (const TProp& p : m_props)
    if (p.dataId == dataId) return &p;
  return nullptr;
}

CPropertyGrid::TProp* CPropertyGrid::PropOf(const QTreeWidgetItem* item) {
  if (!item) return nullptr;
  for (TProp& p : m_props)
    if (p.item == item) return &p;
  return nullptr;
}

std::vector<int> CPropertyGrid::DataIds() const {
  std::vector<int> ids;
  for (const TProp& p : m_props) ids.push_back(p.dataId);
  return ids;
}

TPropertyKind CPropertyGrid::Kind(int dataId) const {
  const TProp* p = Find(dataId);
  // An unknown id reads as Boolean, so the result alone does not prove that the property exists.
  return p ? p->kind : TPropertyKind::Boolean;
}

QString CPropertyGrid::Name(int dataId) const {
  const TProp* p = Find(dataId);
  return p ? p->name : QString();
}

QString CPropertyGrid::Description(int dataId) const {
  const TProp* p = Find(dataId);
  return p ? p->description : QString();
}

QStringList CPropertyGrid::Options(int dataId) const {
  const TProp* p = Find(dataId);
  return p ? p->options : QStringList();
}

QVariant CPropertyGrid::Value(int dataId) const {
  const TProp* p = Find(dataId);
  return p ? p->value : QVariant();
}

QString CPropertyGrid::ValueText(int dataId) const {
  const TProp* p = Find(dataId);
  // This is the text as shown: BooleanText for a Boolean, decimal digits for an Integer.
  return p ? p->item->text(1) : QString();
}

bool CPropertyGrid::IsPropertyEnabled(int dataId) const {
  const TProp* p = Find(dataId);
  return p && p->enabled;
}

// --- selecting and editing ----------------------------------------------------------

bool CPropertyGrid::Select(int dataId) {
  // Groups are looked up before properties. A group cannot be selected in alphabetic mode because
  // its row is not in the list.
  if (const TGroup* group = FindGroup(dataId)) {
    if (m_bAlphabetic) return false;
    m_pTree->setCurrentItem(group->item, 0);
    m_pTree->scrollToItem(group->item, QAbstractItemView::PositionAtTop);
    PlaceEditor();
    return true;
  }
  TProp* prop = Find(dataId);
  if (!prop || !prop->enabled) return false;
  // A collapsed group is opened first, since an editor is never placed over a row that cannot be
  // seen.
  if (TGroup* group = FindGroup(prop->groupId); group && !m_bAlphabetic && !group->expanded)
    ExpandGroup(group->dataId, true);
  m_pTree->setCurrentItem(prop->item, 1);
  PlaceEditor();
  return true;
}

// Gives -1 when nothing, or a row unknown to the grid, is current.
int CPropertyGrid::Selected() const {
  const QTreeWidgetItem* item = m_pTree->currentItem();
  for (const TProp& p : m_props)
    if (p.item == item) return p.dataId;
  if (const TGroup* g = GroupOfItem(item)) return g->dataId;
  return -1;
}

// PlaceEditor hides every editor but the placed one, so at most one is found.
QWidget* CPropertyGrid::ActiveEditor() const {
  for (QWidget* editor :
       {static_cast<QWidget*>(m_pList), static_cast<QWidget*>(m_pBoolean), static_cast<QWidget*>(m_pInteger)})
    if (!editor->isHidden()) return editor;
  return nullptr;
}

void CPropertyGrid::PlaceEditor() {
  TProp* prop = PropOf(m_pTree->currentItem());
  const TGroup* group = GroupOfItem(m_pTree->currentItem());
  m_pDescName->setText(prop ? prop->name : group ? group->name : QString());
  ShowDescription(prop);

  QWidget* editor = nullptr;
  // A read-only text has no editor; a row inside a collapsed group neither.
  const bool hidden = prop && prop->item->parent() && !prop->item->parent()->isExpanded();
  if (prop && prop->enabled && prop->kind != TPropertyKind::Text && !hidden) {
    m_bLoading = true;
    switch (prop->kind) {
      case TPropertyKind::List: {
        // Filled again only for another list (the user's pick leaves the
        // same list in place).
        QStringList shown;
        for (int i = 0; i < m_pList->count(); ++i) shown << m_pList->itemText(i);
        // Refilling is skipped when the entries already match, so the user's pick does not clear
        // and rebuild the list it came from.
        if (shown != prop->options) {
          m_pList->clear();
          m_pList->addItems(prop->options);
        }
        // A value that is not among the options gives index -1, and the list then shows no entry.
        m_pList->setCurrentIndex(static_cast<int>(prop->options.indexOf(prop->value.toString())));
        editor = m_pList;
        break;
      }
      case TPropertyKind::Boolean:
        m_pBoolean->setChecked(prop->value.toBool());
        m_pBoolean->setText(BooleanText(prop->value.toBool()));
        editor = m_pBoolean;
        break;
      case TPropertyKind::Integer:
        // The range is set before the value, so the old range cannot clamp the new value.
        m_pInteger->setRange(prop->minimum, prop->maximum);
        m_pInteger->setValue(prop->value.toInt());
        editor = m_pInteger;
        break;
      case TPropertyKind::Text: break;
    }
    m_bLoading = false;
  }
  for (QWidget* w :
       {static_cast<QWidget*>(m_pList), static_cast<QWidget*>(m_pBoolean), static_cast<QWidget*>(m_pInteger)})
    if (w != editor) w->hide();
  if (!editor) return;
  const QRect row = m_pTree->visualItemRect(prop->item);
  const int x = m_pTree->header()->sectionViewportPosition(1);
  // The editor covers the value column from its left edge to the viewport's right edge, at the
  // row's height.
  editor->setGeometry(x, row.top(), m_pTree->viewport()->width() - x, row.height());
  editor->show();
  editor->raise();
}

void CPropertyGrid::ShowDescription(const TProp* prop) {
  // A read-only text without a description shows its whole value there,
  // however narrow its column.
  if (prop && prop->description.isEmpty() && prop->kind == TPropertyKind::Text)
    m_pDescText->setText(prop->value.toString());
  else
    m_pDescText->setText(prop ? prop->description : QString());
}

void CPropertyGrid::UserEdit(const QVariant& value) {
  TProp* prop = PropOf(m_pTree->currentItem());
  if (!prop || !prop->enabled || prop->kind == TPropertyKind::Text) return;
  QVariant next = value;
  // A number out of range is clamped first; for example 120 with range 0 to 100 is stored as 100.
  if (prop->kind == TPropertyKind::Integer) next = std::clamp(value.toInt(), prop->minimum, prop->maximum);
  // An unchanged value emits nothing.
  if (next == prop->value) return;
  prop->value = next;
  ShowValue(*prop);
  const int dataId = prop->dataId;
  emit PropertyChanged(dataId, next);
}

void CPropertyGrid::FitNameColumn() {
  // The names take what the longest needs, at most half the width; the
  // values the rest.
  const QFontMetrics metrics = m_pTree->fontMetrics();
  int names = 0;
  for (const TProp& p : m_props) {
    const int depth = p.item->parent() ? 1 : 0;
    // Each row is charged an indentation per level, including the top level, as in the tree's
    // drawing.
    names = std::max(names, metrics.horizontalAdvance(p.name) + (depth + 1) * m_pTree->indentation());
  }
  // As an example, a 120 px name in a group with indentation 20 needs 160 px; adding two average
  // characters (say 14 px) gives 174, which a 400 px viewport's half (200) allows. The width never
  // goes below 60.
  const int half = m_pTree->viewport()->width() / 2;
  m_pTree->setColumnWidth(
      0, std::max(60, names > 0 ? std::min(half, names + metrics.averageCharWidth() * 2) : half));
}

bool CPropertyGrid::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_pTree->viewport() && event->type() == QEvent::Resize) {
    FitNameColumn();
    PlaceEditor();
  }
  // The event is passed on, so the viewport still handles its resize.
  return QWidget::eventFilter(watched, event);
}

}  // namespace platform::qt
