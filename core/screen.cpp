/*
 * Keeps the cells row after row in one array, with a cursor counted from 1. A glyph in the last
 * column runs through new_line and line_feed, and on the bottom row on into scroll, so the cursor
 * always rests on a real cell.
 */
#include "core/screen.h"

#include <algorithm>
#include <utility>

namespace core {

void Screen::reset() {
  cells_.fill(' ');
  row_ = 1;
  col_ = 1;
  bells_ = 0;
}

void Screen::restore_cells(const Screen& earlier) {
  cells_ = earlier.cells_;
  row_ = earlier.row_;
  col_ = earlier.col_;
}

void Screen::set_pos(int row, int col) {
  row_ = std::clamp(row, 1, screen_rows);
  col_ = std::clamp(col, 1, screen_cols);
}

void Screen::scroll() {
  // The target starts before the source, so this overlapping forward copy is sound. The bottom row
  // still holds its old text until the fill.
  std::copy(cells_.begin() + screen_cols, cells_.end(), cells_.begin());
  std::fill(cells_.end() - screen_cols, cells_.end(), std::uint8_t{' '});
}

void Screen::put_glyph(std::uint8_t c) {
  cells_[index(row_, col_)] = c;
  if (++col_ > screen_cols) new_line();
}

void Screen::new_line() {
  col_ = 1;
  line_feed();
}

void Screen::line_feed() {
  if (row_ == screen_rows) {
    scroll();
  } else {
    ++row_;
  }
}

std::string Screen::row_text(int row) const {
  row = std::clamp(row, 1, screen_rows);
  auto first = cells_.begin() + index(row, 1);
  return std::string(first, first + screen_cols);
}

std::vector<std::string> Screen::text_rows() const {
  auto blank = [&](int r) { return row_text(r).find_first_not_of(' ') == std::string::npos; };
  // On a blank screen this falls to 0, so the loop below adds no rows.
  int last = screen_rows;
  while (last > 0 && blank(last)) --last;
  int first = 1;
  while (first <= last && blank(first)) ++first;
  std::vector<std::string> rows;
  for (int r = first; r <= last; ++r) {
    std::string row = row_text(r);
    // For a blank row between two others npos + 1 wraps to 0, and the row becomes an empty string.
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace core
