/*
 * Shows named properties of three kinds (list, boolean, integer) as two-column rows of a tree. One
 * reusable editor per kind floats over the value cell of the selected row, and a description area
 * below names the selected property. Callers fill the grid with the Add* methods and SetValue,
 * each keyed by a data id that names one row; m_props holds each row's value, range, options and
 * tree item, and ShowValue copies the value into the row's text. PlaceEditor loads, shows and
 * positions the editor, and must run whenever the selection, scroll position, column width or the
 * selected row's value changes. Only edits made in an editor go through UserEdit and emit
 * PropertyChanged; values set by code do not.
 */
#include "shell/property_grid.h"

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

namespace shell {

namespace {

// A spin box whose number can only be stepped: its text takes no typing.
class CStepOnlySpinBox : public QSpinBox {
 public:
  // Only the line edit is read-only, not the spin box itself, so its buttons still step the value
  // within the range PlaceEditor sets.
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
  // Add gives every row the same height, which lets the view rely on uniform rows.
  m_pTree->setUniformRowHeights(true);
  m_pTree->setAllColumnsShowFocus(true);
  m_pTree->setSelectionMode(QAbstractItemView::SingleSelection);
  // The tree's own item editing stays off, because values change only through the overlay editors
  // made below.
  m_pTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_pTree->header()->setStretchLastSection(true);
  // Viewport resizes reach eventFilter, which splits the columns and moves the editor.
  m_pTree->viewport()->installEventFilter(this);
  layout->addWidget(m_pTree, 1);

  // The editors, made once; they live on the list's viewport and move to
  // the selected row.
  m_pList = new QComboBox(m_pTree->viewport());
  m_pList->setObjectName("ListEditor");
  m_pList->setEditable(false);
  // Because the editors are parented to the viewport, they share the coordinates of
  // visualItemRect, so PlaceEditor can set their geometry straight from a row's rectangle.
  m_pBoolean = new QCheckBox(m_pTree->viewport());
  m_pBoolean->setObjectName("BooleanEditor");
  // Filling the background keeps the row's own value text from showing through the check box.
  m_pBoolean->setAutoFillBackground(true);
  m_pInteger = new CStepOnlySpinBox(m_pTree->viewport());
  m_pInteger->setObjectName("IntegerEditor");
  // All three start hidden; PlaceEditor shows at most one of them.
  for (QWidget* editor :
       {static_cast<QWidget*>(m_pList), static_cast<QWidget*>(m_pBoolean), static_cast<QWidget*>(m_pInteger)})
    editor->hide();

  // activated and clicked come only from the user; the spin box's
  // valueChanged also comes from loading it, which m_bLoading marks.
  connect(m_pList, &QComboBox::activated, this, [this](int index) {
    // A pick sends the option's text as the row's new value.
    if (index >= 0) UserEdit(m_pList->itemText(index));
  });
  connect(m_pBoolean, &QCheckBox::clicked, this, [this](bool checked) {
    // The label is set here because UserEdit's ShowValue changes only the row text, not the check
    // box.
    m_pBoolean->setText(BooleanText(checked));
    UserEdit(checked);
  });
  connect(m_pInteger, &QSpinBox::valueChanged, this, [this](int value) {
    if (!m_bLoading) UserEdit(value);
  });

  // Each of these moves the current row or its value column on screen, so the editor is placed
  // again.
  connect(m_pTree, &QTreeWidget::currentItemChanged, this, [this] { PlaceEditor(); });
  connect(m_pTree->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { PlaceEditor(); });
  connect(m_pTree->header(), &QHeaderView::sectionResized, this, [this] { PlaceEditor(); });

  auto* description = new QFrame(this);
  description->setObjectName("DescriptionArea");
  description->setFrameShape(QFrame::StyledPanel);
  auto* descLayout = new QVBoxLayout(description);
  descLayout->setContentsMargins(4, 3, 4, 3);
  descLayout->setSpacing(2);
  // The bold label shows the selected property's name and the wrapped one its description;
  // PlaceEditor fills both and empties them when no row is current.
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

CPropertyGrid::~CPropertyGrid() = default;

// --- filling -------------------------------------------------------------------

void CPropertyGrid::RemoveAll() {
  // m_bLoading is raised while the rows go, so a spin box change caused by clearing is not taken
  // as a user edit; PlaceEditor then finds no current row, hides every editor and empties the
  // description.
  m_bLoading = true;
  m_pTree->clear();
  m_props.clear();
  m_bLoading = false;
  PlaceEditor();
  updateGeometry();
}

// Shared start of the three Add* methods: it appends a new row at the bottom and returns its entry
// for the caller to fill. The reference is to the vector's last element, so it holds only until
// m_props changes again.
CPropertyGrid::TProp& CPropertyGrid::Add(int dataId, TPropertyKind kind, const QString& name,
                                         const QString& description) {
  // A data id names one property: adding it again replaces the first.
  if (TProp* old = Find(dataId)) {
    // Deleting the tree item also takes its row out of the tree; the entry is then erased at the
    // index computed from its address.
    delete old->item;
    m_props.erase(m_props.begin() + (old - m_props.data()));
  }
  TProp prop;
  prop.dataId = dataId;
  prop.kind = kind;
  prop.name = name;
  prop.description = description;
  prop.item = new QTreeWidgetItem(m_pTree, QStringList{name, QString()});
  prop.item->setData(0, Qt::UserRole, dataId);
  prop.item->setToolTip(0, name);
  // Every row is as high as the tallest editor, which then covers its value.
  int height = 0;
  // For example, editor hints of 20, 18 and 22 pixels give every row a height of 22.
  for (QWidget* editor :
       {static_cast<QWidget*>(m_pList), static_cast<QWidget*>(m_pBoolean), static_cast<QWidget*>(m_pInteger)})
    height = std::max(height, editor->sizeHint().height());
  prop.item->setSizeHint(0, QSize(0, height));
  m_props.push_back(std::move(prop));
  // updateGeometry makes layouts ask for sizeHint again, which grows with each row.
  updateGeometry();
  return m_props.back();
}

void CPropertyGrid::AddList(int dataId, const QString& name, const QStringList& options, const QString& text,
                            const QString& description) {
  // The value is stored as given, so it need not be one of the options; in that case PlaceEditor
  // shows the list with no current entry.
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
  // Reversed bounds are swapped: a minimum of 10 and a maximum of 0 give the range 0..10. The
  // value is stored as given; only UserEdit clamps.
  prop.minimum = std::min(minimum, maximum);
  prop.maximum = std::max(minimum, maximum);
  prop.value = value;
  ShowValue(prop);
}

// The value is converted to the row's kind, so SetValue(id, "7") on an integer row stores 7, and
// an unknown id is ignored. No PropertyChanged is sent. If the row is selected, its editor is
// reloaded under m_bLoading, so the change does not come back as a user edit.
void CPropertyGrid::SetValue(int dataId, const QVariant& value) {
  TProp* prop = Find(dataId);
  if (!prop) return;
  switch (prop->kind) {
    case TPropertyKind::List: prop->value = value.toString(); break;
    case TPropertyKind::Boolean: prop->value = value.toBool(); break;
    case TPropertyKind::Integer: prop->value = value.toInt(); break;
  }
  ShowValue(*prop);
  if (Selected() == dataId) PlaceEditor();
}

// Nothing happens for an unknown id or an unchanged state. Clearing the two flags greys the row
// and keeps it from being selected; PlaceEditor also shows no editor for a disabled row.
void CPropertyGrid::EnableProperty(int dataId, bool enable) {
  TProp* prop = Find(dataId);
  if (!prop || prop->enabled == enable) return;
  prop->enabled = enable;
  Qt::ItemFlags flags = prop->item->flags();
  prop->item->setFlags(enable ? flags | Qt::ItemIsEnabled | Qt::ItemIsSelectable
                              : flags & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
  // A selected property that is disabled loses its selection and editor.
  if (!enable && m_pTree->currentItem() == prop->item) {
    m_pTree->setCurrentItem(nullptr);
    m_pTree->clearSelection();
  }
  PlaceEditor();
}

// Writes the value column's text, which ValueText and sizeHint later read back from the item.
void CPropertyGrid::ShowValue(TProp& prop) {
  QString text;
  switch (prop.kind) {
    case TPropertyKind::List: text = prop.value.toString(); break;
    case TPropertyKind::Boolean: text = BooleanText(prop.value.toBool()); break;
    case TPropertyKind::Integer: text = QString::number(prop.value.toInt()); break;
  }
  prop.item->setText(1, text);
}

// Sizes the grid to show every row and option without scrolling. For example, a widest name of 80
// pixels and a widest value or option of 50 give columns of max(80, 90) + 16 = 106, so a width of
// at least 212 plus the frames.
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
    // A row not yet laid out has an empty visual rectangle, so its size hint (the editor height
    // set by Add) is used instead.
    rows += m_pTree->visualItemRect(p.item).height() > 0 ? m_pTree->visualItemRect(p.item).height()
                                                         : p.item->sizeHint(0).height();
  }
  // Both columns as wide as the wider of them needs (names take the left
  // half), with room for the editors' buttons.
  const int column = std::max(nameWidth, valueWidth + 40) + 16;
  const int listHeight = rows + 2 * m_pTree->frameWidth() + 2;
  // Likewise, the description area's hint is used until it has a real height.
  const int descriptionHeight = m_pDescName->parentWidget()->height() > 0
                                    ? m_pDescName->parentWidget()->height()
                                    : m_pDescName->parentWidget()->sizeHint().height();
  const int width = std::max(base.width(), 2 * column + 2 * m_pTree->frameWidth());
  return {width, listHeight + layout()->spacing() + descriptionHeight};
}

// --- reading -------------------------------------------------------------------

CPropertyGrid::TProp* CPropertyGrid::Find(int dataId) {
  // Linear search by data id; Add keeps ids unique, so the first match is the only one.
  for (TProp& p : m_props)
    if (p.dataId == dataId) return &p;
  return nullptr;
}

const CPropertyGrid::TProp* CPropertyGrid::Find(int dataId) const {
  for (const TProp& p : m_props)
    if (p.dataId == dataId) return &p;
  return nullptr;
}

// Maps a tree row back to its entry; returns null for no row or for an item not in m_props.
CPropertyGrid::TProp* CPropertyGrid::PropOf(const QTreeWidgetItem* item) {
  if (!item) return nullptr;
  for (TProp& p : m_props)
    if (p.item == item) return &p;
  return nullptr;
}

std::vector<int> CPropertyGrid::DataIds() const {
  std::vector<int> ids;
  // Ids come in the order the rows were added, and a replaced id moves to the end.
  for (const TProp& p : m_props) ids.push_back(p.dataId);
  return ids;
}

TPropertyKind CPropertyGrid::Kind(int dataId) const {
  const TProp* p = Find(dataId);
  // An unknown id reads as Boolean, so callers that need the distinction should check DataIds
  // first.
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
  // An unknown id gives an invalid QVariant.
  return p ? p->value : QVariant();
}

QString CPropertyGrid::ValueText(int dataId) const {
  const TProp* p = Find(dataId);
  return p ? p->item->text(1) : QString();
}

bool CPropertyGrid::IsPropertyEnabled(int dataId) const {
  const TProp* p = Find(dataId);
  return p && p->enabled;
}

// --- selecting and editing ----------------------------------------------------------

bool CPropertyGrid::Select(int dataId) {
  TProp* prop = Find(dataId);
  // An unknown or disabled row cannot be selected and gives false; the current cell is put on the
  // value column before the editor is placed.
  if (!prop || !prop->enabled) return false;
  m_pTree->setCurrentItem(prop->item, 1);
  PlaceEditor();
  return true;
}

int CPropertyGrid::Selected() const {
  const QTreeWidgetItem* item = m_pTree->currentItem();
  for (const TProp& p : m_props)
    if (p.item == item) return p.dataId;
  // Gives -1 when no row is current.
  return -1;
}

QWidget* CPropertyGrid::ActiveEditor() const {
  // PlaceEditor hides all but one editor, so the first one not hidden is the only one. Unlike
  // isVisible, isHidden still reports this while the grid itself is not shown.
  for (QWidget* editor :
       {static_cast<QWidget*>(m_pList), static_cast<QWidget*>(m_pBoolean), static_cast<QWidget*>(m_pInteger)})
    if (!editor->isHidden()) return editor;
  return nullptr;
}

// Loads the current row's value into the editor of its kind and hides the other editors. It then
// lays that editor over the value cell, from the value column's left edge to the viewport's right
// edge, at the row's top and height. With no current row, or a disabled one, every editor stays
// hidden and only the description follows the row.
void CPropertyGrid::PlaceEditor() {
  TProp* prop = PropOf(m_pTree->currentItem());
  m_pDescName->setText(prop ? prop->name : QString());
  m_pDescText->setText(prop ? prop->description : QString());

  QWidget* editor = nullptr;
  if (prop && prop->enabled) {
    // Loading calls setRange, setValue and setCurrentIndex, whose signals must not count as user
    // edits. Only the spin box handler checks this flag; the other two editors report only user
    // signals.
    m_bLoading = true;
    switch (prop->kind) {
      case TPropertyKind::List: {
        // Filled again only for another list (the user's pick leaves the
        // same list in place).
        QStringList shown;
        for (int i = 0; i < m_pList->count(); ++i) shown << m_pList->itemText(i);
        if (shown != prop->options) {
          m_pList->clear();
          m_pList->addItems(prop->options);
        }
        // An option list that lacks the value gives index -1, which shows no entry.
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
        // setValue clamps to the range in force, so this row's range must be set before its value.
        m_pInteger->setRange(prop->minimum, prop->maximum);
        m_pInteger->setValue(prop->value.toInt());
        editor = m_pInteger;
        break;
    }
    m_bLoading = false;
  }
  for (QWidget* w :
       {static_cast<QWidget*>(m_pList), static_cast<QWidget*>(m_pBoolean), static_cast<QWidget*>(m_pInteger)})
    if (w != editor) w->hide();
  // editor is set only when prop is, so prop is not null below.
  if (!editor) return;
  const QRect row = m_pTree->visualItemRect(prop->item);
  const int x = m_pTree->header()->sectionViewportPosition(1);
  editor->setGeometry(x, row.top(), m_pTree->viewport()->width() - x, row.height());
  editor->show();
  editor->raise();
}

// Applies an editor's value to the current row and reports it once. Integers are clamped to the
// row's bounds, so 15 with bounds 0..10 becomes 10. An unchanged value sends nothing; otherwise
// the row text is updated before PropertyChanged carries the id and the new value.
void CPropertyGrid::UserEdit(const QVariant& value) {
  TProp* prop = PropOf(m_pTree->currentItem());
  if (!prop || !prop->enabled) return;
  QVariant next = value;
  if (prop->kind == TPropertyKind::Integer) next = std::clamp(value.toInt(), prop->minimum, prop->maximum);
  if (next == prop->value) return;
  prop->value = next;
  ShowValue(*prop);
  const int dataId = prop->dataId;
  emit PropertyChanged(dataId, next);
}

// On each viewport resize, the name column takes half the width but at least 60 pixels (a 300
// pixel viewport gives 150, a 100 pixel one gives 60), and the editor follows the new column edge.
// The event is then passed on.
bool CPropertyGrid::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_pTree->viewport() && event->type() == QEvent::Resize) {
    // The names take the left half, the values the rest.
    m_pTree->setColumnWidth(0, std::max(60, m_pTree->viewport()->width() / 2));
    PlaceEditor();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace shell
