#pragma once
// The 80 x 25 text screen as the program sees it: cells of bytes of the
// file's code page (core/code_page.h) and one cursor. Pure: no I/O. Every
// rule of the screen lives here: positions held at the edges, wrap after
// column 80, scroll below row 25, and a bell that moves nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace core {

inline constexpr int screen_rows = 25;
inline constexpr int screen_cols = 80;

class Screen {
 public:
  Screen() { reset(); }

  // Blank cells, cursor at row 1, column 1, no bells.
  void reset();

  // Moves the cursor; rows and columns beyond the screen are held at its edge.
  void set_pos(int row, int col);
  int row() const { return row_; }
  int col() const { return col_; }

  // Writes one byte as its glyph at the cursor and moves on; after column 80
  // the cursor goes to column 1 of the next row, below row 25 the screen
  // scrolls up one row.
  void put_glyph(std::uint8_t c);
  // Column 1 of the next row, scrolling on row 25.
  void new_line();
  // One row down in the same column, scrolling on row 25.
  void line_feed();
  // Puts back the cells and the cursor of an earlier copy of this screen;
  // the bells that rang since stay counted.
  void restore_cells(const Screen& earlier);
  // A bell: counted, nothing moves.
  void bell() { ++bells_; }

  std::uint8_t at(int row, int col) const { return cells_[index(row, col)]; }
  // Row `row` (1 to 25) as 80 bytes.
  std::string row_text(int row) const;
  // The rows from the first that holds text to the last, each without its
  // trailing blanks: what is left to read of the screen once the program
  // has ended.
  std::vector<std::string> text_rows() const;
  // The 80 cells of row `row` (1 to 25).
  const std::uint8_t* row_cells(int row) const { return &cells_[index(row, 1)]; }
  unsigned long bells() const { return bells_; }

 private:
  static std::size_t index(int row, int col) {
    return static_cast<std::size_t>((row - 1) * screen_cols + (col - 1));
  }
  void scroll();

  std::array<std::uint8_t, screen_rows * screen_cols> cells_{};
  int row_ = 1;
  int col_ = 1;
  unsigned long bells_ = 0;
};

}  // namespace core
