#pragma once
// The terminal's half of the screen model: what the terminal shows, and the
// bytes that make it show the model. Pure: the terminal's strings come in
// through Capabilities, the bytes go out into a string that the backend
// sends with one write().
//
// Each cursor move takes the cheapest of an absolute address, the one-step
// and counted moves, CR and LF, and rewriting the unchanged cells in
// between; a row's end that becomes blank is cleared with one string.
// After a character in column 80 the cursor's place is not trusted (the
// terminal may or may not have wrapped), and the bottom-right cell is never
// written in a way that scrolls.

#include <array>
#include <cstdint>
#include <string>

#include "core/screen.h"

namespace core {

struct ByteCharset;

// What the writer needs to know of the terminal. Strings are ready to send
// (padding already applied); an empty string means that the terminal does
// not have it.
class Capabilities {
 public:
  virtual ~Capabilities() = default;
  // Rows and columns counted from 0, as terminfo counts them.
  virtual std::string cursor_address(int row, int col) const = 0;
  // Moves by n cells; empty when the terminal has no counted move.
  virtual std::string right(int n) const = 0;
  virtual std::string left(int n) const = 0;
  virtual std::string down(int n) const = 0;
  virtual std::string up(int n) const = 0;

  std::string clear;      // the screen blank, the cursor at the top left (required)
  std::string clear_eol;  // the rest of the row blank
  std::string carriage_return = "\r";
  std::string right1, left1, down1, up1;
  std::string insert_char;  // ich1; or enter_insert and exit_insert around a character
  std::string enter_insert, exit_insert;
  std::string bell = "\a";
  bool auto_margins = true;    // a character in the last column wraps (am)
  bool newline_glitch = true;  // ... but only when the next one comes (xenl)
  // The terminal's single-byte character set; null: glyphs go out in UTF-8.
  const ByteCharset* charset = nullptr;
};

class FrameWriter {
 public:
  explicit FrameWriter(const Capabilities& caps) : caps_(&caps) {}

  // Nothing on the terminal is known any more (a start, a resize, a notice,
  // a stop): the next frame clears the screen and draws every cell.
  void forget() { shown_.valid = false; }

  // Appends what makes the terminal show `s`: its changed cells, its cursor
  // and the bells that rang since the last frame.
  void frame(const Screen& s, std::string& out);

 private:
  static constexpr int cells = screen_rows * screen_cols;
  static std::size_t at(int row, int col) {
    return static_cast<std::size_t>((row - 1) * screen_cols + (col - 1));
  }

  // A capability's string, worked out once: tiparm and tputs are the
  // writer's dearest calls. Strings longer than a slot are worked out anew.
  struct Memo {
    std::uint8_t size = 0;  // the length and one; 0: not worked out yet
    char bytes[15];
  };
  template <typename Make>
  static std::string memo(Memo& m, Make make);
  std::string address(int row, int col) const;
  // A counted move by n of `which` (0 right, 1 left, 2 down, 3 up).
  std::string counted(int which, int n) const;

  void move(int row, int col, std::string& out);
  // The cheapest way from column a to column b on `row`, and from one row to
  // another in the same column; a string holding a NUL when there is none.
  std::string across(int row, int a, int b) const;
  std::string vertical(int from, int to) const;
  void put(const Screen& s, int row, int col, std::string& out);
  void put_last_cell(const Screen& s, std::string& out);
  void start_blank(std::string& out);
  // The changed cells and the cursor, from what is shown now.
  void draw(const Screen& s, std::string& out);

  // The least that a frame drawn from a clear screen can cost: the clear
  // and a byte for each cell that is not blank.
  std::size_t from_blank_floor(const Screen& s) const;

  const Capabilities* caps_;
  // What the terminal shows, as far as the writer knows.
  struct Shown {
    std::array<std::uint8_t, cells> glyphs{};
    bool valid = false;
    int row = 0;  // the terminal's cursor; 0: not known
    int col = 0;
  };
  Shown shown_;
  unsigned long bells_ = 0;
  mutable std::array<Memo, cells> addresses_{};
  mutable std::array<std::array<Memo, screen_cols + 1>, 4> counted_{};
};

}  // namespace core
