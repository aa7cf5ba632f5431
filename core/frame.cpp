#include "core/frame.h"

#include <cstring>

#include "core/charset.h"
#include "core/code_page.h"
#include "core/cp437.h"

namespace core {

namespace {

constexpr std::uint8_t blank = ' ';

std::string repeat(const std::string& s, int n) {
  std::string out;
  if (s.empty()) return out;
  out.reserve(s.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A glyph in UTF-8, or as its byte in the terminal's single-byte set.
void append_glyph(std::string& out, std::uint8_t b, const ByteCharset* charset) {
  if (charset != nullptr) {
    out += static_cast<char>(charset->from_screen[b]);
  } else {
    append_utf8(out, code_page().glyph(b));
  }
}

// The shorter of two ways, where `ok` tells whether each is possible.
void keep_shorter(std::string& best, bool& have, const std::string& way, bool ok) {
  if (ok && (!have || way.size() < best.size())) {
    best = way;
    have = true;
  }
}

}  // namespace

template <typename Make>
std::string FrameWriter::memo(Memo& m, Make make) {
  if (m.size != 0) return std::string(m.bytes, m.size - 1u);
  std::string made = make();
  if (made.size() < sizeof m.bytes) {
    std::memcpy(m.bytes, made.data(), made.size());
    m.size = static_cast<std::uint8_t>(made.size() + 1);
  }
  return made;
}

std::string FrameWriter::address(int row, int col) const {
  return memo(addresses_[at(row, col)], [&] { return caps_->cursor_address(row - 1, col - 1); });
}

std::string FrameWriter::counted(int which, int n) const {
  return memo(counted_[static_cast<std::size_t>(which)][static_cast<std::size_t>(n)], [&] {
    switch (which) {
      case 0:
        return caps_->right(n);
      case 1:
        return caps_->left(n);
      case 2:
        return caps_->down(n);
      default:
        return caps_->up(n);
    }
  });
}

std::string FrameWriter::vertical(int from, int to) const {
  if (from == to) return {};
  const int n = to > from ? to - from : from - to;
  const std::string& one = to > from ? caps_->down1 : caps_->up1;
  const std::string by_n = counted(to > from ? 2 : 3, n);
  std::string best;
  bool have = false;
  keep_shorter(best, have, repeat(one, n), !one.empty());
  keep_shorter(best, have, by_n, !by_n.empty());
  return have ? best : std::string(1, '\0');  // a NUL: no way, longer than any address
}

std::string FrameWriter::across(int row, int a, int b) const {
  if (a == b) return {};
  std::string best;
  bool have = false;
  if (b > a) {
    const int n = b - a;
    keep_shorter(best, have, repeat(caps_->right1, n), !caps_->right1.empty());
    const std::string by_n = counted(0, n);
    keep_shorter(best, have, by_n, !by_n.empty());
    // Writing again what the terminal shows moves the cursor and changes
    // nothing; it never reaches column 80, so nothing wraps.
    std::string again;
    for (int c = a; c < b; ++c) append_glyph(again, shown_.glyphs[at(row, c)], caps_->charset);
    keep_shorter(best, have, again, true);
  } else {
    const int n = a - b;
    keep_shorter(best, have, repeat(caps_->left1, n), !caps_->left1.empty());
    const std::string by_n = counted(1, n);
    keep_shorter(best, have, by_n, !by_n.empty());
  }
  return have ? best : std::string(1, '\0');
}

void FrameWriter::move(int row, int col, std::string& out) {
  int& at_row = shown_.row;
  int& at_col = shown_.col;
  if (row == at_row && col == at_col) return;
  std::string best = address(row, col);
  if (at_row != 0) {
    const auto consider = [&](const std::string& way) {
      if (way.find('\0') == std::string::npos && way.size() < best.size()) best = way;
    };
    consider(vertical(at_row, row) + across(row, at_col, col));
    if (at_col != 1) {
      consider(caps_->carriage_return + vertical(at_row, row) + across(row, 1, col));
    }
  }
  out += best;
  at_row = row;
  at_col = col;
}

void FrameWriter::put(const Screen& s, int row, int col, std::string& out) {
  const std::uint8_t b = s.at(row, col);
  append_glyph(out, b, caps_->charset);
  shown_.glyphs[at(row, col)] = b;
  if (col == screen_cols) {
    // Wrapped, or waiting to: the next move is an absolute address.
    shown_.row = 0;
    shown_.col = 0;
  } else {
    shown_.col = col + 1;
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
  append_glyph(out, s.at(row, screen_cols), caps_->charset);
  shown_.row = 0;  // at column 80 now, but the terminal is not asked to say so
  move(row, col, out);
  if (!caps_->insert_char.empty()) {
    out += caps_->insert_char;
    append_glyph(out, s.at(row, col), caps_->charset);
  } else {
    out += caps_->enter_insert;
    append_glyph(out, s.at(row, col), caps_->charset);
    out += caps_->exit_insert;
  }
  shown_.glyphs[at(row, col)] = s.at(row, col);
  shown_.glyphs[at(row, screen_cols)] = s.at(row, screen_cols);
  shown_.row = 0;
  shown_.col = 0;
}

void FrameWriter::frame(const Screen& s, std::string& out) {
  if (!shown_.valid) {
    start_blank(out);
    draw(s, out);
  } else {
    // When most of the screen changes (a page drawn anew), clearing it
    // first can cost less than blanking the old text cell by cell; it is
    // worked out only when it can.
    const Shown before = shown_;
    std::string changes;
    draw(s, changes);
    if (changes.size() > caps_->clear.size() && from_blank_floor(s) < changes.size()) {
      const Shown changed = shown_;
      shown_ = before;
      std::string from_blank;
      start_blank(from_blank);
      draw(s, from_blank);
      if (from_blank.size() < changes.size()) {
        out += from_blank;
      } else {
        shown_ = changed;
        out += changes;
      }
    } else {
      out += changes;
    }
  }
  if (s.bells() < bells_) bells_ = s.bells();
  for (; bells_ < s.bells(); ++bells_) out += caps_->bell;
}

std::size_t FrameWriter::from_blank_floor(const Screen& s) const {
  std::size_t n = caps_->clear.size();
  for (int r = 1; r <= screen_rows; ++r) {
    const std::uint8_t* row = s.row_cells(r);
    for (int c = 0; c < screen_cols; ++c) n += row[c] != blank ? 1 : 0;
  }
  // The bottom-right cell may be left as it is, where writing it would scroll.
  return s.at(screen_rows, screen_cols) != blank ? n - 1 : n;
}

void FrameWriter::start_blank(std::string& out) {
  out += caps_->clear;
  shown_.glyphs.fill(blank);
  shown_.row = 1;
  shown_.col = 1;
  shown_.valid = true;
}

void FrameWriter::draw(const Screen& s, std::string& out) {
  const bool last_cell_scrolls = caps_->auto_margins && !caps_->newline_glitch;
  for (int r = 1; r <= screen_rows; ++r) {
    const std::uint8_t* want = s.row_cells(r);
    std::uint8_t* has = &shown_.glyphs[at(r, 1)];
    if (std::memcmp(want, has, screen_cols) == 0) continue;
    int last = screen_cols;  // the row's last cell that is not blank
    while (last > 0 && want[last - 1] == blank) --last;
    for (int c = 1; c <= screen_cols; ++c) {
      if (has[c - 1] == want[c - 1]) continue;
      if (c > last && !caps_->clear_eol.empty()) {
        // All blank from here: one string clears the rest of the row where
        // it is shorter than writing blanks up to the last cell that shows.
        int showing_to = c;
        for (int x = c; x <= screen_cols; ++x) {
          if (has[x - 1] != blank) showing_to = x;
        }
        if (caps_->clear_eol.size() < static_cast<std::size_t>(showing_to - c + 1)) {
          move(r, c, out);
          out += caps_->clear_eol;
          for (int x = c; x <= screen_cols; ++x) has[x - 1] = blank;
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

}  // namespace core
