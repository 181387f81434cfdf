#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "patch/hex_text.h"
#include "patch/record_grid.h"
#include "tests/fixtures/ips/record_list_model.h"
#include "tests/fixtures/ips/test_files.h"

namespace {

using patch::NumberForm;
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

// Numbers set as numbers read back as the texts SetCell would have set.
TEST(RecordGrid, NumbersReadBackAsTheirTexts) {
  RecordGrid grid;
  const int32_t values[] = {0, 1, 15, 16, 200000, 0x454F46, 0x100FFFD, INT32_MAX, -1, INT32_MIN};
  for (int col = 0; col < grid.ColCount(); ++col)
    for (const int32_t value : values) {
      grid.SetNumber(col, 1, value, NumberForm::Hex);
      grid.SetNumber(col, 2, value, NumberForm::Decimal);
      std::string hex, decimal;
      grid.GetCell(col, 1, hex);
      grid.GetCell(col, 2, decimal);
      EXPECT_EQ(hex, ipsfix::ModelHex(value)) << col;
      EXPECT_EQ(decimal, ipsfix::ModelDecimal(value)) << col;
      EXPECT_TRUE(grid.CellIs(col, 1, hex));
      EXPECT_FALSE(grid.CellIsExecute(col, 1));
      grid.SetExecute(col, 2);
      EXPECT_TRUE(grid.CellIsExecute(col, 2)) << col;
      EXPECT_TRUE(grid.CellIs(col, 2, "Execute")) << col;
    }
}

// Random sequences of every setter and row-count change against the model,
// on rows that straddle the grid's pages and rows that were dropped and
// came back, with texts of every length and cells outside. PATCHER_SEED
// replays one sequence.
TEST(RecordGrid, RandomSequencesMatchTheModel) {
  for (const uint32_t seed : ipsfix::Seeds(1, 40)) {
    SCOPED_TRACE("PATCHER_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    auto pick = [&](uint32_t n) { return static_cast<int>(random() % n); };
    RecordGrid grid;
    ipsfix::RecordListModel model;

    auto text = [&]() -> std::string {
      const char* pool[] = {
          "", "1", "FF", "-1", "Execute", "Execute!", "Executf", "xecute", "a text well past eight bytes"};
      if (pick(3) != 0) return pool[pick(9)];
      std::string made(static_cast<size_t>(pick(20)), ' ');
      for (char& c : made) c = static_cast<char>('A' + pick(26));
      return made;
    };
    auto value = [&]() -> int32_t {
      const int32_t pool[] = {0, 1, -1, 15, 16, 0x454F46, INT32_MIN, INT32_MAX};
      return pick(2) ? pool[pick(8)] : static_cast<int32_t>(random());
    };
    auto col = [&] { return pick(8) == 0 ? pick(9) - 2 : pick(5); };
    auto row = [&] {
      const int rows = model.RowCount();
      switch (pick(8)) {
        case 0: return pick(static_cast<uint32_t>(rows) + 4) - 2;  // outside now and then
        case 1: return pick(4);                                    // the same few cells again
        case 2: return rows - 1 - pick(3);                         // the rows a walk just added
        default: return pick(static_cast<uint32_t>(rows));
      }
    };
    auto rowCount = [&] {
      // Around the pages' edges (4,096 rows; 4,096 cells of five a row),
      // one up or down, or anywhere.
      const int edges[] = {-3, 0, 1, 2, 819, 820, 821, 4096, 4097, 8193};
      switch (pick(4)) {
        case 0: return edges[pick(10)];
        case 1: return model.RowCount() + 1;
        case 2: return model.RowCount() - 1 - pick(3);
        default: return pick(9000);
      }
    };
    auto check = [&](int c, int r) {
      const std::string want = model.Get(c, r, "caller's");
      std::string got = "caller's";
      grid.GetCell(c, r, got);
      ASSERT_EQ(got, want) << "cell " << c << "," << r;
      EXPECT_EQ(grid.CellIs(c, r, want), model.Inside(c, r)) << c << "," << r;
      EXPECT_FALSE(grid.CellIs(c, r, want + "x")) << c << "," << r;
      EXPECT_EQ(grid.CellIsExecute(c, r), model.Inside(c, r) && want == "Execute") << c << "," << r;
    };

    for (int step = 0; step < 1500 && !HasFatalFailure(); ++step) {
      int c = col(), r = row();
      switch (pick(10)) {
        case 0: {
          const int n = rowCount();
          grid.SetRowCount(n);
          model.SetRowCount(n);
          break;
        }
        case 1: {
          // As the walk fills the list: a row's four cells, then one row more.
          for (int k = pick(10) == 0 ? pick(5000) : pick(20); k > 0; --k) {
            r = model.RowCount() - 1;
            const int32_t offset = value(), end = value();
            grid.SetNumber(0, r, r + 1, NumberForm::Decimal);
            grid.SetNumber(1, r, offset, NumberForm::Hex);
            grid.SetNumber(2, r, end, NumberForm::Hex);
            grid.SetExecute(3, r);
            grid.SetRowCount(grid.RowCount() + 1);
            model.SetCell(0, r, ipsfix::ModelDecimal(r + 1));
            model.SetCell(1, r, ipsfix::ModelHex(offset));
            model.SetCell(2, r, ipsfix::ModelHex(end));
            model.SetCell(3, r, "Execute");
            model.SetRowCount(model.RowCount() + 1);
          }
          break;
        }
        case 2:
        case 3: {
          const std::string t = text();
          grid.SetCell(c, r, t);
          model.SetCell(c, r, t);
          break;
        }
        case 4:
        case 5: {
          const int32_t v = value();
          const bool hex = pick(2) != 0;
          grid.SetNumber(c, r, v, hex ? NumberForm::Hex : NumberForm::Decimal);
          model.SetCell(c, r, hex ? ipsfix::ModelHex(v) : ipsfix::ModelDecimal(v));
          break;
        }
        case 6:
          grid.SetExecute(c, r);
          model.SetCell(c, r, "Execute");
          break;
        default: break;  // only the checks below
      }
      ASSERT_EQ(grid.RowCount(), model.RowCount());
      ASSERT_EQ(grid.FixedRows(), model.fixedRows);
      // The rows around the one the step used, and one anywhere.
      for (int near = r - 2; near <= r + 2; ++near)
        for (int cc = -1; cc <= ipsfix::RecordListModel::kCols; ++cc) check(cc, near);
      check(col(), row());
    }
    for (int rr = 0; rr < model.RowCount() && !HasFatalFailure(); ++rr)
      for (int cc = 0; cc < ipsfix::RecordListModel::kCols; ++cc) check(cc, rr);
  }
}

}  // namespace
