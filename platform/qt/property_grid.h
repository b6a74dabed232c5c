#pragma once
// A small property grid: one row per property, its name on the left and its
// value on the right (no header row), and a description area under the rows
// that names the selected property and says what it does.
//
// Three kinds of value, each with one editor made once with the grid and
// moved over the value of the selected row:
//   list     a drop-down list of fixed texts, no free text; the value is
//            the chosen text;
//   boolean  a check box; the value shows as "True" or "False";
//   integer  a spin box within the property's range, no free text (typed
//            digits are refused, the arrows and keys step and stop at the
//            ends).
// A disabled property shows greyed, cannot be selected and gets no editor.
// A fourth kind, text, is read only: it can be selected (the description
// area names it) but never gets an editor.
//
// Properties may be put into groups: a group is a bold row that spans both
// columns and expands and collapses its properties. In alphabetic mode the
// grid lists every property without its group, sorted by name; leaving the
// mode brings the groups back as they were, expanded or collapsed.
//
// PropertyChanged is emitted only for a change the user makes in an editor;
// filling the grid and setting values or enabling from code never emit it.

#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace platform::qt {

enum class TPropertyKind { List, Boolean, Integer, Text };

class CPropertyGrid : public QWidget {
  Q_OBJECT
 public:
  explicit CPropertyGrid(QWidget* parent = nullptr);
  ~CPropertyGrid() override;

  // --- filling (no PropertyChanged) ---------------------------------------
  void RemoveAll();
  // `text` need not be one of `options` (it shows as it is until the user
  // picks an entry).
  void AddList(int dataId, const QString& name, const QStringList& options, const QString& text,
               const QString& description);
  void AddBoolean(int dataId, const QString& name, bool value, const QString& description);
  // `value` shows as it is, also outside minimum..maximum; the spin box
  // keeps to the range.
  void AddInteger(int dataId, const QString& name, int value, int minimum, int maximum,
                  const QString& description);
  // A read-only text, in a group when `groupId` names one added before.
  void AddText(int dataId, const QString& name, const QString& value, const QString& description,
               int groupId = -1);
  // A group row; the group starts expanded. Group ids and property ids share
  // one numbering.
  void AddGroup(int groupId, const QString& name);
  // A list takes a text, a boolean a bool, an integer an int, a text a text.
  void SetValue(int dataId, const QVariant& value);
  void EnableProperty(int dataId, bool enable);

  // --- groups and order ----------------------------------------------------------
  int GroupCount() const { return static_cast<int>(m_groups.size()); }
  bool HasGroup(int groupId) const { return FindGroup(groupId) != nullptr; }
  QString GroupName(int groupId) const;
  // The group a property belongs to, or -1.
  int GroupOf(int dataId) const;
  void ExpandGroup(int groupId, bool expand);
  bool IsGroupExpanded(int groupId) const;
  // Every group expanded (or collapsed).
  void ExpandAll(bool expand = true);
  void SetAlphabeticMode(bool alphabetic);
  bool IsAlphabeticMode() const { return m_bAlphabetic; }

  // --- reading ----------------------------------------------------------------
  int PropertyCount() const { return static_cast<int>(m_props.size()); }
  bool HasProperty(int dataId) const { return Find(dataId) != nullptr; }
  // The data ids in the order added.
  std::vector<int> DataIds() const;
  TPropertyKind Kind(int dataId) const;
  QString Name(int dataId) const;
  QString Description(int dataId) const;
  QStringList Options(int dataId) const;
  QVariant Value(int dataId) const;
  // The text the value column shows.
  QString ValueText(int dataId) const;
  bool IsPropertyEnabled(int dataId) const;

  // Selects a property as a click on its row does: its editor appears over
  // its value. A disabled or unknown property is not selected (false). A
  // group's id selects its row (not in alphabetic mode, which shows no
  // groups) and scrolls it to the top of the list.
  bool Select(int dataId);
  // The selected property's or group's data id, or -1.
  int Selected() const;

  QTreeWidget* Tree() const { return m_pTree; }
  QComboBox* ListEditor() const { return m_pList; }
  QCheckBox* BooleanEditor() const { return m_pBoolean; }
  QSpinBox* IntegerEditor() const { return m_pInteger; }
  // The editor shown over the selected property's value, or nullptr.
  QWidget* ActiveEditor() const;
  QLabel* DescriptionName() const { return m_pDescName; }
  QLabel* DescriptionText() const { return m_pDescText; }

  // Room for every row without scrolling, and the description area.
  QSize sizeHint() const override;

  // The value texts of a boolean.
  static QString BooleanText(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

 signals:
  // The user changed a property's value in its editor.
  void PropertyChanged(int dataId, const QVariant& value);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TProp {
    int dataId = 0;
    TPropertyKind kind = TPropertyKind::Boolean;
    QString name;
    QString description;
    QStringList options;
    QVariant value;
    int minimum = 0;
    int maximum = 0;
    bool enabled = true;
    int groupId = -1;
    QTreeWidgetItem* item = nullptr;
  };

  struct TGroup {
    int dataId = 0;
    QString name;
    bool expanded = true;
    QTreeWidgetItem* item = nullptr;
  };
  // What stands at the top level in grouped mode, in the order added: a
  // group or a property without one.
  struct TTopEntry {
    bool group = false;
    int dataId = 0;
  };

  TProp* Find(int dataId);
  const TProp* Find(int dataId) const;
  TGroup* FindGroup(int groupId);
  const TGroup* FindGroup(int groupId) const;
  const TGroup* GroupOfItem(const QTreeWidgetItem* item) const;
  // Puts every row where the mode wants it (the items are kept).
  void Relayout();
  void StyleGroupRow(TGroup& group);
  TProp* PropOf(const QTreeWidgetItem* item);
  TProp& Add(int dataId, TPropertyKind kind, const QString& name, const QString& description,
             int groupId = -1);
  void ShowValue(TProp& prop);
  // Puts the selected property's editor over its value (or hides them all)
  // and shows its name and description below.
  void PlaceEditor();
  void ShowDescription(const TProp* prop);
  void FitNameColumn();
  // A user's edit of the selected property.
  void UserEdit(const QVariant& value);

  QTreeWidget* m_pTree = nullptr;
  QComboBox* m_pList = nullptr;
  QCheckBox* m_pBoolean = nullptr;
  QSpinBox* m_pInteger = nullptr;
  QLabel* m_pDescName = nullptr;
  QLabel* m_pDescText = nullptr;
  std::vector<TProp> m_props;
  std::vector<TGroup> m_groups;
  std::vector<TTopEntry> m_top;
  bool m_bAlphabetic = false;
  // Set while rows are moved: expanding and collapsing are not the user's.
  bool m_bRelayout = false;
  // Set while an editor is loaded with a value: its signals are not edits.
  bool m_bLoading = false;
};

}  // namespace platform::qt
