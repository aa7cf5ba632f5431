// The frame writer against a small terminal of our own: whatever the model
// holds, and whatever the terminal's strings, the bytes sent make the
// terminal show the model, cell for cell, with the cursor where the model
// has it; and they cost no more than they must.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/cp437.h"
#include "core/frame.h"
#include "core/screen.h"
#include "support/files.h"
#include "support/key_names.h"
#include "support/session.h"

using namespace core;
using namespace test;

namespace {

// xterm's strings, or a subset of them.
class Strings : public Capabilities {
 public:
  bool counted = true;
  std::string cursor_address(int row, int col) const override {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
  }
  std::string right(int n) const override { return counted ? csi(n, 'C') : ""; }
  std::string left(int n) const override { return counted ? csi(n, 'D') : ""; }
  std::string down(int n) const override { return counted ? csi(n, 'B') : ""; }
  std::string up(int n) const override { return counted ? csi(n, 'A') : ""; }

 private:
  static std::string csi(int n, char f) { return "\x1b[" + std::to_string(n) + f; }
};

Strings xterm() {
  Strings s;
  s.clear = "\x1b[H\x1b[2J";
  s.clear_eol = "\x1b[K";
  s.right1 = "\x1b[C";
  s.left1 = '\b';
  s.down1 = '\n';
  s.up1 = "\x1b[A";
  s.enter_insert = "\x1b[4h";
  s.exit_insert = "\x1b[4l";
  return s;
}

// Only what a terminal must have: an address and a clear.
Strings bare() {
  Strings s;
  s.clear = "\x1b[H\x1b[2J";
  s.counted = false;
  return s;
}

// Wraps as soon as the last column is written, and scrolls from the bottom
// right cell: the last cell must go in by insertion.
Strings no_glitch(bool can_insert) {
  Strings s = xterm();
  s.newline_glitch = false;
  if (!can_insert) {
    s.enter_insert.clear();
    s.exit_insert.clear();
  } else {
    s.enter_insert.clear();
    s.exit_insert.clear();
    s.insert_char = "\x1b[@";
  }
  return s;
}

// A terminal that understands those strings, 80 x 25, holding code points.
class Terminal {
 public:
  explicit Terminal(const Capabilities& caps) : am_(caps.auto_margins), xenl_(caps.newline_glitch) {
    cells_.fill(U' ');
  }

  void feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      const auto b = static_cast<std::uint8_t>(bytes[i]);
      if (b == 0x1b) {
        i = escape(bytes, i + 1);
      } else if (b == '\r') {
        col_ = 1, pending_ = false, ++i;
      } else if (b == '\n') {
        down(), ++i;
      } else if (b == '\b') {
        if (col_ > 1) --col_;
        pending_ = false, ++i;
      } else if (b == '\a') {
        ++bells, ++i;
      } else if (b < 0x20) {
        ADD_FAILURE() << "control byte " << int{b} << " sent";
        ++i;
      } else {
        i = character(bytes, i);
      }
    }
  }

  char32_t at(int row, int col) const { return cells_[index(row, col)]; }
  int row() const { return row_; }
  int col() const { return col_; }
  int scrolls = 0;
  int bells = 0;

 private:
  static std::size_t index(int row, int col) {
    return static_cast<std::size_t>((row - 1) * screen_cols + (col - 1));
  }

  void down() {
    if (row_ == screen_rows) {
      ++scrolls;
      for (int r = 1; r < screen_rows; ++r) {
        for (int c = 1; c <= screen_cols; ++c) cells_[index(r, c)] = cells_[index(r + 1, c)];
      }
      for (int c = 1; c <= screen_cols; ++c) cells_[index(screen_rows, c)] = U' ';
    } else {
      ++row_;
    }
    pending_ = false;
  }

  std::size_t character(const std::string& bytes, std::size_t i) {
    char32_t u = static_cast<std::uint8_t>(bytes[i]);
    std::size_t n = 1;
    if (u >= 0x80) {
      n = u >= 0xF0 ? 4 : u >= 0xE0 ? 3 : 2;
      u &= n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07;
      for (std::size_t k = 1; k < n; ++k) u = (u << 6) | (bytes.at(i + k) & 0x3F);
    }
    if (pending_) {
      col_ = 1;
      down();
    }
    if (insert_) {
      for (int c = screen_cols; c > col_; --c) cells_[index(row_, c)] = cells_[index(row_, c - 1)];
    }
    cells_[index(row_, col_)] = u;
    if (col_ < screen_cols) {
      ++col_;
    } else if (am_ && xenl_) {
      pending_ = true;
    } else if (am_) {
      col_ = 1;
      down();
    }
    return i + n;
  }

  std::size_t escape(const std::string& bytes, std::size_t i) {
    if (bytes.at(i) != '[') {
      ADD_FAILURE() << "ESC " << bytes[i];
      return i + 1;
    }
    ++i;
    std::vector<int> nums{0};
    bool any = false;
    while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) {
      if (bytes[i] == ';') {
        nums.push_back(0);
      } else {
        nums.back() = nums.back() * 10 + (bytes[i] - '0');
        any = true;
      }
      ++i;
    }
    const char f = bytes.at(i);
    const int n = any && nums[0] > 0 ? nums[0] : 1;
    pending_ = false;
    switch (f) {
      case 'H':
        row_ = nums.size() > 0 && nums[0] > 0 ? nums[0] : 1;
        col_ = nums.size() > 1 && nums[1] > 0 ? nums[1] : 1;
        break;
      case 'J':
        cells_.fill(U' ');
        break;
      case 'K':
        for (int c = col_; c <= screen_cols; ++c) cells_[index(row_, c)] = U' ';
        break;
      case 'A':
        row_ = std::max(1, row_ - n);
        break;
      case 'B':
        row_ = std::min(screen_rows, row_ + n);
        break;
      case 'C':
        col_ = std::min(screen_cols, col_ + n);
        break;
      case 'D':
        col_ = std::max(1, col_ - n);
        break;
      case '@':
        for (int c = screen_cols; c > col_; --c)
          cells_[index(row_, c)] = cells_[index(row_, c - 1)];
        cells_[index(row_, col_)] = U' ';
        break;
      case 'h':
        insert_ = true;
        break;
      case 'l':
        insert_ = false;
        break;
      default:
        ADD_FAILURE() << "ESC [ " << f;
    }
    return i + 1;
  }

  std::array<char32_t, screen_rows * screen_cols> cells_{};
  int row_ = 1;
  int col_ = 1;
  bool pending_ = false;
  bool insert_ = false;
  bool am_;
  bool xenl_;
};

// Every cell and the cursor; `skip_last` leaves out the bottom-right cell.
::testing::AssertionResult shows(const Terminal& t, const Screen& s, bool skip_last = false) {
  for (int r = 1; r <= screen_rows; ++r) {
    for (int c = 1; c <= screen_cols; ++c) {
      if (skip_last && r == screen_rows && c == screen_cols) continue;
      if (t.at(r, c) != cp437_glyph(s.at(r, c))) {
        return ::testing::AssertionFailure()
               << "cell " << r << "," << c << " shows U+" << std::hex
               << static_cast<unsigned>(t.at(r, c)) << ", the model holds byte "
               << static_cast<unsigned>(s.at(r, c));
      }
    }
  }
  if (t.row() != s.row() || t.col() != s.col()) {
    return ::testing::AssertionFailure() << "the cursor is at " << t.row() << "," << t.col()
                                         << ", the model's at " << s.row() << "," << s.col();
  }
  return ::testing::AssertionSuccess();
}

// Every screen of a walk through all pages, with edits and a save question.
std::vector<Screen> session_screens() {
  TempDir dir;
  std::vector<Screen> screens;
  Keys keys = type("walk.dvl") + KEY_ENTER + type("Walk") + KEY_ENTER + type("Name") + KEY_TAB +
              type("25") + KEY_DOWN + KEY_DOWN + type("Street") + KEY_BACKSPACE + KEY_HOME;
  for (int i = 0; i < 10; ++i) keys = keys + type("7") + KEY_PGDN;
  for (int i = 0; i < 10; ++i) keys = keys + KEY_PGUP;
  keys = keys + KEY_ALT_X + 'n';
  run_session(dir.path(), keys, [&](const Screen& s, std::size_t) { screens.push_back(s); });
  return screens;
}

// Screens of random bytes, each changing a few cells, rows or all of the last.
std::vector<Screen> random_screens(std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> row(1, screen_rows);
  std::uniform_int_distribution<int> col(1, screen_cols);
  std::vector<Screen> out;
  Screen s;
  for (int frame = 0; frame < 60; ++frame) {
    const int changes = frame % 10 == 0 ? 2000 : frame % 3 == 0 ? 80 : 5;
    for (int i = 0; i < changes; ++i) {
      s.set_pos(row(gen), col(gen));
      // Blanks now and then, so that rows end blank and erases are tried.
      s.put_glyph(static_cast<std::uint8_t>(i % 4 == 0 ? ' ' : byte(gen)));
    }
    s.set_pos(row(gen), col(gen));
    if (frame % 7 == 0) s.bell();
    out.push_back(s);
  }
  // The bottom-right cell itself, which a careless write scrolls away.
  s.set_pos(screen_rows, screen_cols);
  s.put_glyph('Z');
  s.set_pos(1, 1);
  out.push_back(s);
  return out;
}

struct Kind {
  const char* what;
  Strings strings;
  bool last_cell_kept;  // false: the terminal cannot write it without scrolling
};

TEST(FrameWriter, TheTerminalShowsTheModel) {
  const Kind kinds[] = {
      {"xterm", xterm(), true},
      {"only an address and a clear", bare(), true},
      {"no newline glitch, insert character", no_glitch(true), true},
      {"no newline glitch, no insertion", no_glitch(false), false},
  };
  std::vector<Screen> screens = session_screens();
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    for (const Screen& s : random_screens(seed)) screens.push_back(s);
  }
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.what);
    FrameWriter writer(k.strings);
    Terminal term(k.strings);
    unsigned long bells = 0;  // rung so far, by the model's count
    unsigned long last = 0;
    for (std::size_t i = 0; i < screens.size(); ++i) {
      std::string out;
      writer.frame(screens[i], out);
      term.feed(out);
      ASSERT_TRUE(shows(term, screens[i], !k.last_cell_kept)) << "after frame " << i;
      // A new screen model counts from 0 again.
      if (screens[i].bells() >= last) bells += screens[i].bells() - last;
      last = screens[i].bells();
      EXPECT_EQ(term.scrolls, 0) << "after frame " << i;
    }
    EXPECT_EQ(static_cast<unsigned long>(term.bells), bells);
  }
}

// Nothing changed, nothing sent; a moved cursor, one move.
TEST(FrameWriter, SendsOnlyWhatChanged) {
  const Strings caps = xterm();
  FrameWriter writer(caps);
  Screen s;
  s.set_pos(3, 1);
  for (const char c : std::string("DOS filename? dove1.dvl"))
    s.put_glyph(static_cast<std::uint8_t>(c));
  s.set_pos(3, 15);
  std::string out;
  writer.frame(s, out);
  EXPECT_EQ(out, "\x1b[H\x1b[2J\n\nDOS filename? dove1.dvl\x1b[9D");
  out.clear();
  writer.frame(s, out);
  EXPECT_EQ(out, "");
  s.set_pos(3, 16);
  writer.frame(s, out);
  EXPECT_EQ(out, "d") << "writing the unchanged cell again is the cheapest move";
  out.clear();
  s.set_pos(4, 16);
  writer.frame(s, out);
  EXPECT_EQ(out, "\n");
  // A line feed and a counted move are shorter than the address; and a
  // character in column 80 leaves the cursor's place unknown: an address.
  out.clear();
  s.set_pos(5, 80);
  s.put_glyph('x');
  s.set_pos(6, 1);
  writer.frame(s, out);
  EXPECT_EQ(out, "\n\x1b[64Cx\x1b[6;1H");
  // Forgetting clears and draws it all again.
  out.clear();
  writer.forget();
  writer.frame(s, out);
  EXPECT_EQ(out.rfind("\x1b[H\x1b[2J", 0), 0u);
}

// A row's end that becomes blank: an erase where it is shorter than blanks.
TEST(FrameWriter, ErasesARowsEndWhenThatIsShorter) {
  const Strings caps = xterm();
  FrameWriter writer(caps);
  Screen s;
  for (const char c : std::string("Length of it")) s.put_glyph(static_cast<std::uint8_t>(c));
  std::string out;
  writer.frame(s, out);
  Screen longer_gone = s;
  longer_gone.set_pos(1, 7);
  for (int i = 0; i < 6; ++i) longer_gone.put_glyph(' ');
  longer_gone.set_pos(1, 1);
  out.clear();
  writer.frame(longer_gone, out);
  EXPECT_EQ(out, "\x1b[5D\x1b[K\r") << out;
}

}  // namespace

// A page drawn anew over another: the clear first where that is shorter
// than blanking the old text, and never where a few cells change.
TEST(FrameWriter, ClearsFirstOnlyWhereThatIsShorter) {
  const Strings caps = xterm();
  Screen full;
  for (int r = 1; r < screen_rows; ++r) {
    full.set_pos(r, 1);
    for (int c = 1; c <= screen_cols; c += 2) full.put_glyph(static_cast<std::uint8_t>('a' + r));
  }
  full.set_pos(1, 1);
  Screen word;
  for (const char c : std::string("Page 2")) word.put_glyph(static_cast<std::uint8_t>(c));
  word.set_pos(1, 1);
  Screen one_more = full;
  one_more.set_pos(24, 2);
  one_more.put_glyph('#');
  one_more.set_pos(1, 1);
  struct Case {
    const char* what;
    const Screen& to;
    const char* sent;  // nullptr: no clear, and a few bytes
  } cases[] = {
      {"a nearly blank page", word, "\x1b[H\x1b[2JPage 2\r"},
      {"one cell more", one_more, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameWriter writer(caps);
    std::string out;
    writer.frame(full, out);
    out.clear();
    writer.frame(c.to, out);
    if (c.sent != nullptr) {
      EXPECT_EQ(out, c.sent);
    } else {
      EXPECT_EQ(out.find("\x1b[2J"), std::string::npos) << out;
      EXPECT_LT(out.size(), 20u) << out;
    }
  }
}
