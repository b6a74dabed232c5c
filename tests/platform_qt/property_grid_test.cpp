// The property grid: its editors, the change signal (user edits only),
// the spin box's range and disabled properties.

#include "platform/qt/property_grid.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using platform::qt::CPropertyGrid;
using platform::qt::TPropertyKind;

namespace {

// A grid of one property of each kind, with every change signal recorded
// from before the grid is filled.
struct TGridFixture {
  TGridFixture() {
    QObject::connect(&grid, &CPropertyGrid::PropertyChanged,
                     [this](int id, const QVariant& value) { changes.emplace_back(id, value); });
    grid.resize(400, 300);
    grid.show();
    grid.AddList(0, "Mode", {"None", "One", "Two"}, "One", "How many");
    grid.AddBoolean(1, "Icons", false, "Show icons");
    grid.AddInteger(2, "Border", 9, 0, 10, "Border width");
    QApplication::processEvents();
  }
  void Key(QWidget* target, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
  }
  // A click on a property's value, as the user picks a row.
  void ClickRow(int id) {
    QTreeWidget* tree = grid.Tree();
    QTreeWidgetItem* item = nullptr;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      if (tree->topLevelItem(i)->data(0, Qt::UserRole).toInt() == id) item = tree->topLevelItem(i);
    ASSERT_NE(item, nullptr);
    const QPoint at = tree->visualItemRect(item).center() - QPoint(tree->columnWidth(0) / 2, 0);
    QMouseEvent press(QEvent::MouseButtonPress, at, tree->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, tree->viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &release);
  }
  CPropertyGrid grid;
  std::vector<std::pair<int, QVariant>> changes;
};

}  // namespace

TEST(PropertyGrid, ShowsNamesAndValuesInTwoColumnsWithoutHeaderAndDescribesTheSelection) {
  TGridFixture f;
  EXPECT_EQ(f.grid.Tree()->columnCount(), 2);
  EXPECT_TRUE(f.grid.Tree()->isHeaderHidden());
  EXPECT_EQ(f.grid.DataIds(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(f.grid.ValueText(0), "One");
  EXPECT_EQ(f.grid.ValueText(1), "False");
  EXPECT_EQ(f.grid.ValueText(2), "9");
  EXPECT_EQ(f.grid.Tree()->topLevelItem(1)->text(0), "Icons");

  f.ClickRow(2);
  EXPECT_EQ(f.grid.Selected(), 2);
  EXPECT_EQ(f.grid.DescriptionName()->text(), "Border");
  EXPECT_EQ(f.grid.DescriptionText()->text(), "Border width");
  // The one editor of the kind covers the value column of the row.
  EXPECT_EQ(f.grid.ActiveEditor(), f.grid.IntegerEditor());
  const QRect row = f.grid.Tree()->visualItemRect(f.grid.Tree()->topLevelItem(2));
  EXPECT_EQ(f.grid.IntegerEditor()->geometry().top(), row.top());
  EXPECT_EQ(f.grid.IntegerEditor()->geometry().left(), f.grid.Tree()->columnWidth(0));
  EXPECT_TRUE(f.grid.IntegerEditor()->isVisible());
  EXPECT_FALSE(f.grid.ListEditor()->isVisible());
  EXPECT_TRUE(f.changes.empty()) << "selecting is no edit";
}

TEST(PropertyGrid, TheChangeSignalComesFromUserEditsAndNeverFromFilling) {
  TGridFixture f;
  // Filling, setting, enabling and selecting (which loads the editors).
  f.grid.SetValue(0, "Two");
  f.grid.SetValue(1, true);
  f.grid.SetValue(2, 4);
  f.grid.EnableProperty(1, false);
  f.grid.EnableProperty(1, true);
  for (int id : {0, 1, 2, 0}) ASSERT_TRUE(f.grid.Select(id));
  f.grid.AddInteger(3, "Later", 2, 0, 10, "Added after");
  EXPECT_TRUE(f.changes.empty());
  EXPECT_EQ(f.grid.ValueText(0), "Two");
  EXPECT_EQ(f.grid.ListEditor()->currentText(), "Two");

  // The user's edits, each in the editor of its kind.
  ASSERT_TRUE(f.grid.Select(0));
  f.Key(f.grid.ListEditor(), Qt::Key_Up);
  ASSERT_TRUE(f.grid.Select(1));
  f.grid.BooleanEditor()->click();
  ASSERT_TRUE(f.grid.Select(2));
  f.grid.IntegerEditor()->stepUp();
  const std::vector<std::pair<int, QVariant>> want = {{0, QString("One")}, {1, false}, {2, 5}};
  EXPECT_EQ(f.changes, want);
  EXPECT_EQ(f.grid.Value(0).toString(), "One");
  EXPECT_EQ(f.grid.ValueText(1), "False");
  EXPECT_EQ(f.grid.Value(2).toInt(), 5);

  // Refilling after edits is silent again.
  f.changes.clear();
  f.grid.RemoveAll();
  f.grid.AddBoolean(1, "Icons", true, "Show icons");
  ASSERT_TRUE(f.grid.Select(1));
  EXPECT_TRUE(f.grid.BooleanEditor()->isChecked());
  EXPECT_TRUE(f.changes.empty());
}

TEST(PropertyGrid, TheSpinKeepsToItsRangeAndTakesNoTyping) {
  TGridFixture f;
  ASSERT_TRUE(f.grid.Select(2));
  QSpinBox* spin = f.grid.IntegerEditor();
  spin->stepUp();
  spin->stepUp();  // beyond 10
  f.Key(spin, Qt::Key_Up);
  EXPECT_EQ(f.grid.Value(2).toInt(), 10);
  EXPECT_EQ(f.grid.ValueText(2), "10");
  EXPECT_EQ(f.changes, (std::vector<std::pair<int, QVariant>>{{2, 10}}));

  // Typed digits are refused.
  f.Key(spin, Qt::Key_Backspace);
  f.Key(spin, Qt::Key_7, "7");
  EXPECT_EQ(spin->value(), 10);
  EXPECT_EQ(f.grid.Value(2).toInt(), 10);

  for (int i = 0; i < 12; ++i) f.Key(spin, Qt::Key_Down);
  EXPECT_EQ(f.grid.Value(2).toInt(), 0);
  EXPECT_EQ(f.changes.size(), 11u) << "ten steps down, no step below 0";

  // A value outside the range shows as it is; the spin starts from its end.
  f.changes.clear();
  f.grid.AddInteger(4, "Wide", 15, 0, 10, "Out of range");
  EXPECT_EQ(f.grid.ValueText(4), "15");
  ASSERT_TRUE(f.grid.Select(4));
  EXPECT_EQ(spin->value(), 10);
  EXPECT_EQ(f.grid.Value(4).toInt(), 15);
  EXPECT_TRUE(f.changes.empty());
}

TEST(PropertyGrid, DisabledPropertiesCannotBeSelectedOrEdited) {
  TGridFixture f;
  f.ClickRow(0);
  ASSERT_EQ(f.grid.Selected(), 0);
  f.grid.EnableProperty(1, false);
  f.grid.EnableProperty(2, false);
  EXPECT_FALSE(f.grid.IsPropertyEnabled(1));
  EXPECT_FALSE(f.grid.Select(1));
  f.ClickRow(2);
  EXPECT_EQ(f.grid.Selected(), 0) << "a click on a disabled row leaves the selection";
  EXPECT_EQ(f.grid.ActiveEditor(), f.grid.ListEditor());
  EXPECT_EQ(f.grid.DescriptionName()->text(), "Mode");

  // Disabling the selected property takes its editor away.
  f.grid.EnableProperty(0, false);
  EXPECT_EQ(f.grid.ActiveEditor(), nullptr);
  EXPECT_EQ(f.grid.Selected(), -1);
  // An editor left in reach edits nothing for a disabled property.
  f.grid.BooleanEditor()->click();
  f.grid.IntegerEditor()->stepUp();
  EXPECT_TRUE(f.changes.empty());
  EXPECT_EQ(f.grid.Value(1).toBool(), false);
  EXPECT_EQ(f.grid.Value(2).toInt(), 9);

  // Enabled again, it is edited as before.
  f.grid.EnableProperty(2, true);
  f.ClickRow(2);
  ASSERT_EQ(f.grid.Selected(), 2);
  f.grid.IntegerEditor()->stepDown();
  EXPECT_EQ(f.changes, (std::vector<std::pair<int, QVariant>>{{2, 8}}));
}

// --- groups, read-only rows and alphabetic mode ----------------------------------

namespace {

// Two groups of read-only rows, named so that alphabetic order differs from
// the order they were added in, and one row outside any group.
struct TGroupedGrid {
  TGroupedGrid() {
    QObject::connect(&grid, &CPropertyGrid::PropertyChanged, [this](int, const QVariant&) { ++changes; });
    grid.resize(400, 300);
    grid.show();
    grid.AddGroup(100, "Second");
    grid.AddText(101, "Zoom", "z", "Zoom text", 100);
    grid.AddText(102, "Beta", "b", "", 100);
    grid.AddGroup(200, "First");
    grid.AddText(201, "Alpha", "a", "", 200);
    grid.AddText(300, "Middle", "m", "");
    QApplication::processEvents();
  }
  // The rows in display order as "name" (children indented by "  ").
  QStringList Rows() const {
    QStringList rows;
    QTreeWidget* tree = grid.Tree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      QTreeWidgetItem* top = tree->topLevelItem(i);
      rows << top->text(0);
      for (int c = 0; c < top->childCount(); ++c) rows << "  " + top->child(c)->text(0);
    }
    return rows;
  }
  CPropertyGrid grid;
  int changes = 0;
};

const QStringList kGroupedRows = {"Second", "  Zoom", "  Beta", "First", "  Alpha", "Middle"};

}  // namespace

TEST(PropertyGridGroups, GroupsHoldTheirRowsAndReadOnlyRowsGetNoEditor) {
  TGroupedGrid f;
  EXPECT_EQ(f.Rows(), kGroupedRows);
  EXPECT_EQ(f.grid.GroupCount(), 2);
  EXPECT_EQ(f.grid.PropertyCount(), 4);
  EXPECT_EQ(f.grid.GroupOf(101), 100);
  EXPECT_EQ(f.grid.GroupOf(300), -1);
  EXPECT_EQ(f.grid.Kind(101), TPropertyKind::Text);
  EXPECT_EQ(f.grid.ValueText(101), "z");
  f.grid.SetValue(101, QString("zz"));
  EXPECT_EQ(f.grid.ValueText(101), "zz");
  // A read-only row can be selected and is named below, without an editor.
  ASSERT_TRUE(f.grid.Select(101));
  EXPECT_EQ(f.grid.Selected(), 101);
  EXPECT_EQ(f.grid.ActiveEditor(), nullptr);
  EXPECT_EQ(f.grid.DescriptionName()->text(), "Zoom");
  EXPECT_EQ(f.grid.DescriptionText()->text(), "Zoom text");
  // A group's row is selected by its id and named below.
  ASSERT_TRUE(f.grid.Select(200));
  EXPECT_EQ(f.grid.Selected(), 200);
  EXPECT_EQ(f.grid.DescriptionName()->text(), "First");
  EXPECT_EQ(f.changes, 0);
  // Emptied, the grid has neither groups nor rows.
  f.grid.RemoveAll();
  EXPECT_EQ(f.grid.GroupCount(), 0);
  EXPECT_EQ(f.grid.Tree()->topLevelItemCount(), 0);
}

TEST(PropertyGridGroups, ExpandAllOpensEveryCollapsedGroup) {
  TGroupedGrid f;
  f.grid.ExpandGroup(100, false);
  f.grid.ExpandGroup(200, false);
  EXPECT_FALSE(f.grid.Tree()->topLevelItem(0)->isExpanded());
  EXPECT_FALSE(f.grid.IsGroupExpanded(200));
  f.grid.ExpandAll();
  for (int group : {100, 200}) EXPECT_TRUE(f.grid.IsGroupExpanded(group)) << group;
  EXPECT_TRUE(f.grid.Tree()->topLevelItem(0)->isExpanded());
  EXPECT_TRUE(f.grid.Tree()->topLevelItem(1)->isExpanded());
}

TEST(PropertyGridGroups, AlphabeticModeListsRowsSortedAndGoesBackToTheGroupsAsTheyWere) {
  TGroupedGrid f;
  f.grid.ExpandGroup(200, false);
  ASSERT_TRUE(f.grid.Select(102));
  f.grid.SetAlphabeticMode(true);
  EXPECT_TRUE(f.grid.IsAlphabeticMode());
  EXPECT_EQ(f.Rows(), (QStringList{"Alpha", "Beta", "Middle", "Zoom"}));
  EXPECT_FALSE(f.grid.Tree()->rootIsDecorated());
  EXPECT_EQ(f.grid.Selected(), 102);  // the selection stays on its row
  EXPECT_FALSE(f.grid.Select(100));   // no group rows in this mode
  // A value set meanwhile shows when the groups are back.
  f.grid.SetValue(201, QString("a2"));
  f.grid.SetAlphabeticMode(false);
  EXPECT_FALSE(f.grid.IsAlphabeticMode());
  EXPECT_EQ(f.Rows(), kGroupedRows);
  EXPECT_TRUE(f.grid.Tree()->topLevelItem(0)->isExpanded());
  EXPECT_FALSE(f.grid.Tree()->topLevelItem(1)->isExpanded());  // collapsed as it was left
  EXPECT_EQ(f.grid.ValueText(201), "a2");
  EXPECT_EQ(f.grid.Selected(), 102);
  // Twice more: the same again, no row lost or doubled.
  f.grid.SetAlphabeticMode(true);
  f.grid.SetAlphabeticMode(false);
  EXPECT_EQ(f.Rows(), kGroupedRows);
  EXPECT_EQ(f.changes, 0);
}

// In a narrow grid the names take what the longest of them needs and the
// values the rest; a value still too wide for its column is read whole in
// its tip and, selected, below the grid (when it has no description), also
// after it changes.
TEST(PropertyGrid, AValueTooWideForItsColumnIsReadWholeInItsTipAndBelow) {
  CPropertyGrid grid;
  grid.resize(300, 240);
  grid.show();
  const QString path = "/home/someone/Videos/a rather long folder name/and a long file name.mp4";
  grid.AddText(1, "Title", "clip", "");
  grid.AddText(2, "Path", path, "");
  grid.AddText(3, "Size", "( 640 , 480 )", "The frame size");
  QApplication::processEvents();
  QTreeWidget* tree = grid.Tree();
  const int names = tree->columnWidth(0);
  EXPECT_GE(names, tree->fontMetrics().horizontalAdvance("Title") + tree->indentation());
  EXPECT_LT(names, tree->viewport()->width() / 3) << "short names leave the values most of the width";
  QTreeWidgetItem* pathRow = tree->topLevelItem(1);
  ASSERT_GT(tree->fontMetrics().horizontalAdvance(path), tree->viewport()->width() - names) << "too wide";
  EXPECT_EQ(pathRow->toolTip(1), path);

  ASSERT_TRUE(grid.Select(2));
  EXPECT_EQ(grid.DescriptionName()->text(), "Path");
  EXPECT_EQ(grid.DescriptionText()->text(), path);
  const QString other = path + ".part";
  grid.SetValue(2, other);
  EXPECT_EQ(grid.DescriptionText()->text(), other);
  EXPECT_EQ(pathRow->toolTip(1), other);
  // A description is shown as it is.
  ASSERT_TRUE(grid.Select(3));
  EXPECT_EQ(grid.DescriptionText()->text(), "The frame size");
}
