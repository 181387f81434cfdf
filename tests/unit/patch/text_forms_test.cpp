#include <gtest/gtest.h>

#include "patch/hex_text.h"
#include "patch/record_grid.h"

namespace {

using patch::RecordGrid;

TEST(HexText, Table) {
  const struct {
    int32_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {10, "A"},
      {15, "F"},
      {16, "10"},
      {255, "FF"},
      {0x454F46, "454F46"},
      {0xFFFFFF, "FFFFFF"},
      {0x100FFFD, "100FFFD"},
      {0x0FFFFFFF, "FFFFFFF"},
      {0x7FFFFFFF, "7FFFFFFF"},
      {-1, "-1"},
      {INT32_MIN, "-80000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(patch::HexText(c.value), c.text) << c.value;
}

TEST(DecimalText, Table) {
  EXPECT_EQ(patch::DecimalText(1), "1");
  EXPECT_EQ(patch::DecimalText(200000), "200000");
  EXPECT_EQ(patch::DecimalText(-3), "-3");
}

TEST(RecordGrid, CreatedFiveByFiveWithOneFixedRowAndColumn) {
  RecordGrid grid;
  EXPECT_EQ(grid.RowCount(), 5);
  EXPECT_EQ(grid.ColCount(), 5);
  EXPECT_EQ(grid.FixedRows(), 1);
  EXPECT_EQ(grid.FixedCols(), 1);
}

// Row-count changes: (set to, resulting rows, resulting fixed rows), in order
// on one grid, starting from the created 5 rows with 1 fixed row.
TEST(RecordGrid, SetRowCountTable) {
  const struct {
    int set, rows, fixed;
  } steps[] = {
      {3, 3, 1}, {2, 2, 1}, {1, 1, 0}, {4, 4, 0}, {0, 1, 0}, {-5, 1, 0}, {200000, 200000, 0},
  };
  RecordGrid grid;
  for (const auto& s : steps) {
    grid.SetRowCount(s.set);
    EXPECT_EQ(grid.RowCount(), s.rows) << "set " << s.set;
    EXPECT_EQ(grid.FixedRows(), s.fixed) << "set " << s.set;
  }
}

TEST(RecordGrid, RowsThatStayKeepTextsDroppedRowsComeBackEmpty) {
  RecordGrid grid;
  grid.SetCell(3, 0, "keep");
  grid.SetCell(2, 4, "drop");
  grid.SetRowCount(2);
  grid.SetRowCount(5);
  std::string text = "old";
  grid.GetCell(3, 0, text);
  EXPECT_EQ(text, "keep");
  grid.GetCell(2, 4, text);
  EXPECT_EQ(text, "");
}

// Texts of every length read back as set, in cells next to each other and
// over each other: short ones are kept in the cell, longer ones apart from it.
TEST(RecordGrid, TextsOfAnyLengthReadBackAsSet) {
  RecordGrid grid;
  const std::string texts[] = {"", "1", "Execute", "Execute!", "100FFFD", "a text well past eight bytes", "Executf"};
  for (const std::string& first : texts)
    for (const std::string& second : texts) {
      grid.SetCell(1, 1, first);
      grid.SetCell(2, 1, first);
      grid.SetCell(1, 1, second);
      std::string got;
      grid.GetCell(1, 1, got);
      EXPECT_EQ(got, second) << "after " << first;
      grid.GetCell(2, 1, got);
      EXPECT_EQ(got, first) << "next to " << second;
      EXPECT_TRUE(grid.CellIs(1, 1, second));
      EXPECT_EQ(grid.CellIsExecute(1, 1), second == "Execute") << second;
    }
}

TEST(RecordGrid, OutsideTheGridIsIgnored) {
  RecordGrid grid;
  grid.SetRowCount(2);
  const struct { int col, row; } outside[] = {{-1, 0}, {5, 0}, {0, -1}, {0, 2}, {100, 100}};
  for (const auto& o : outside) {
    grid.SetCell(o.col, o.row, "x");
    std::string text = "caller's";
    grid.GetCell(o.col, o.row, text);
    EXPECT_EQ(text, "caller's") << o.col << "," << o.row;
  }
  std::string text = "caller's";
  grid.GetCell(4, 1, text);
  EXPECT_EQ(text, "") << "inside, never set";
}

}  // namespace
