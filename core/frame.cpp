#include "core/frame.h"

#include "core/cp437.h"

namespace platform {

namespace {

constexpr std::uint8_t blank = ' ';

std::string repeat(const std::string& s, int n) {
  std::string out;
  if (s.empty()) return out;
  out.reserve(s.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

void append_glyph(std::string& out, std::uint8_t b) {
  append_utf8(out, cp437_glyph(b));
}

// The shorter of two ways, where `ok` tells whether each is possible.
void keep_shorter(std::string& best, bool& have, const std::string& way, bool ok) {
  if (ok && (!have || way.size() < best.size())) {
    best = way;
    have = true;
  }
}

}  // namespace

std::string FrameWriter::vertical(int from, int to) const {
  if (from == to) return {};
  const int n = to > from ? to - from : from - to;
  const std::string& one = to > from ? caps_->down1 : caps_->up1;
  const std::string counted = to > from ? caps_->down(n) : caps_->up(n);
  std::string best;
  bool have = false;
  keep_shorter(best, have, repeat(one, n), !one.empty());
  keep_shorter(best, have, counted, !counted.empty());
  return have ? best : std::string(1, '\0');  // a NUL: no way, longer than any address
}

std::string FrameWriter::across(int row, int a, int b) const {
  if (a == b) return {};
  std::string best;
  bool have = false;
  if (b > a) {
    const int n = b - a;
    keep_shorter(best, have, repeat(caps_->right1, n), !caps_->right1.empty());
    const std::string counted = caps_->right(n);
    keep_shorter(best, have, counted, !counted.empty());
    // Writing again what the terminal shows moves the cursor and changes
    // nothing; it never reaches column 80, so nothing wraps.
    std::string again;
    for (int c = a; c < b; ++c) append_glyph(again, shown_[at(row, c)]);
    keep_shorter(best, have, again, true);
  } else {
    const int n = a - b;
    keep_shorter(best, have, repeat(caps_->left1, n), !caps_->left1.empty());
    const std::string counted = caps_->left(n);
    keep_shorter(best, have, counted, !counted.empty());
  }
  return have ? best : std::string(1, '\0');
}

void FrameWriter::move(int row, int col, std::string& out) {
  if (row == row_ && col == col_) return;
  std::string best = caps_->cursor_address(row - 1, col - 1);
  if (row_ != 0) {
    const auto consider = [&](const std::string& way) {
      if (way.find('\0') == std::string::npos && way.size() < best.size()) best = way;
    };
    consider(vertical(row_, row) + across(row, col_, col));
    if (col_ != 1) consider(caps_->carriage_return + vertical(row_, row) + across(row, 1, col));
  }
  out += best;
  row_ = row;
  col_ = col;
}

void FrameWriter::put(const Screen& s, int row, int col, std::string& out) {
  const std::uint8_t b = s.at(row, col);
  append_glyph(out, b);
  shown_[at(row, col)] = b;
  if (col == screen_cols) {
    // Wrapped, or waiting to: the next move is an absolute address.
    row_ = 0;
    col_ = 0;
  } else {
    col_ = col + 1;
  }
}

// On a terminal that scrolls as soon as the bottom-right cell is written,
// that cell's character goes in one to the left and is pushed over by
// inserting the character before it.
void FrameWriter::put_last_cell(const Screen& s, std::string& out) {
  const bool can_insert =
      !caps_->insert_char.empty() || (!caps_->enter_insert.empty() && !caps_->exit_insert.empty());
  if (!can_insert) return;  // left as it is rather than scroll the screen
  const int row = screen_rows;
  const int col = screen_cols - 1;
  move(row, col, out);
  append_glyph(out, s.at(row, screen_cols));
  row_ = 0;  // at column 80 now, but the terminal is not asked to say so
  move(row, col, out);
  if (!caps_->insert_char.empty()) {
    out += caps_->insert_char;
    append_glyph(out, s.at(row, col));
  } else {
    out += caps_->enter_insert;
    append_glyph(out, s.at(row, col));
    out += caps_->exit_insert;
  }
  shown_[at(row, col)] = s.at(row, col);
  shown_[at(row, screen_cols)] = s.at(row, screen_cols);
  row_ = 0;
  col_ = 0;
}

void FrameWriter::frame(const Screen& s, std::string& out) {
  if (!valid_) {
    start_blank(out);
    draw(s, out);
  } else {
    // When most of the screen changes (a page drawn anew), clearing it
    // first can cost less than blanking the old text cell by cell.
    FrameWriter cleared = *this;
    std::string from_blank;
    cleared.start_blank(from_blank);
    cleared.draw(s, from_blank);
    std::string changes;
    draw(s, changes);
    if (from_blank.size() < changes.size()) {
      *this = cleared;
      out += from_blank;
    } else {
      out += changes;
    }
  }
  if (s.bells() < bells_) bells_ = s.bells();
  for (; bells_ < s.bells(); ++bells_) out += caps_->bell;
}

void FrameWriter::start_blank(std::string& out) {
  out += caps_->clear;
  shown_.fill(blank);
  row_ = 1;
  col_ = 1;
  valid_ = true;
}

void FrameWriter::draw(const Screen& s, std::string& out) {
  const bool last_cell_scrolls = caps_->auto_margins && !caps_->newline_glitch;
  for (int r = 1; r <= screen_rows; ++r) {
    int last = screen_cols;  // the row's last cell that is not blank
    while (last > 0 && s.at(r, last) == blank) --last;
    for (int c = 1; c <= screen_cols; ++c) {
      if (shown_[at(r, c)] == s.at(r, c)) continue;
      if (c > last && !caps_->clear_eol.empty()) {
        // All blank from here: one string clears the rest of the row where
        // it is shorter than writing blanks up to the last cell that shows.
        int showing_to = c;
        for (int x = c; x <= screen_cols; ++x) {
          if (shown_[at(r, x)] != blank) showing_to = x;
        }
        if (caps_->clear_eol.size() < static_cast<std::size_t>(showing_to - c + 1)) {
          move(r, c, out);
          out += caps_->clear_eol;
          for (int x = c; x <= screen_cols; ++x) shown_[at(r, x)] = blank;
          break;
        }
      }
      if (r == screen_rows && c == screen_cols && last_cell_scrolls) {
        put_last_cell(s, out);
        continue;
      }
      move(r, c, out);
      put(s, r, c, out);
    }
  }
  move(s.row(), s.col(), out);
}

}  // namespace platform
