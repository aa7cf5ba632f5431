// The screen model and the console calls over it: held positions, wrap,
// scroll, the bell, the one cursor; and the decimal text of 16-bit numbers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/console.h"
#include "core/screen.h"
#include "core/text.h"
#include "support/session.h"

using namespace core;

namespace {

// Fills every row with its own letter, so that a scroll shows. The last cell
// stays blank: writing it scrolls the screen.
void letter_rows(Screen& s) {
  for (int r = 1; r <= screen_rows; ++r) {
    // Each of the rows 1 to 24 fills all 80 cells, and only row 25 stops at column 79, so the
    // cursor ends at row 25, column 80 with nothing scrolled. Row 1 holds A and row 25 holds Y.
    s.set_pos(r, 1);
    const int last = r == screen_rows ? screen_cols - 1 : screen_cols;
    for (int c = 1; c <= last; ++c) s.put_glyph(static_cast<std::uint8_t>('A' + r - 1));
  }
}

std::string filled(char c) {
  return std::string(screen_cols, c);
}
std::string blank_row() {
  return filled(' ');
}

// Both coordinates must fit 16 bits, since the same pair also goes to _settextposition() after a
// cast to int16_t. The case 32767, -32768 uses both ends of that range.
struct PosCase {
  int row, col;
  int want_row, want_col;
};

TEST(Screen, PositionsBeyondTheScreenAreHeldAtItsEdge) {
  // Row and column are held separately, so one may be too large while the other is too small: -3,
  // 95 becomes 1, 80, and 26, 0 becomes 25, 1.
  const PosCase cases[] = {
      {26, 0, 25, 1},   {0, 0, 1, 1},       {-3, 95, 1, 80}, {12, 40, 12, 40},
      {25, 80, 25, 80}, {100, -100, 25, 1}, {1, 81, 1, 80},  {32767, -32768, 25, 1},
  };
  for (const PosCase& c : cases) {
    Screen s;
    // On a blank screen a scroll would go unnoticed; here it would turn row 1 from A to B.
    letter_rows(s);
    const std::string row1 = s.row_text(1);
    s.set_pos(c.row, c.col);
    EXPECT_EQ(s.row(), c.want_row) << c.row << "," << c.col;
    EXPECT_EQ(s.col(), c.want_col) << c.row << "," << c.col;
    EXPECT_EQ(s.row_text(1), row1) << "moving never scrolls";

    // The console calls share one screen that outlives the loop, so the cursor of the case before
    // is cleared first.
    screen().reset();
    _settextposition(static_cast<std::int16_t>(c.row), static_cast<std::int16_t>(c.col));
    const _rccoord p = _gettextposition();
    EXPECT_EQ(p.row, c.want_row);
    EXPECT_EQ(p.col, c.want_col);
  }
}

TEST(Screen, ResetBlanksTheCellsAndHomesTheCursor) {
  Screen s;
  letter_rows(s);
  // Gives reset() a bell count to clear; without it the check for 0 below would prove nothing.
  s.bell();
  s.reset();
  for (int r = 1; r <= screen_rows; ++r) EXPECT_EQ(s.row_text(r), blank_row());
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.col(), 1);
  EXPECT_EQ(s.bells(), 0u);
}

TEST(Screen, WritingPastColumn80GoesOnAtColumn1OfTheNextRow) {
  Screen s;
  s.set_pos(3, 79);
  s.put_glyph('x');
  EXPECT_EQ(s.row(), 3);
  EXPECT_EQ(s.col(), 80);
  // The wrap comes with the write to column 80 itself, not with the next glyph: the cursor is
  // already at row 4, column 1 before z is written.
  s.put_glyph('y');
  EXPECT_EQ(s.row(), 4);
  EXPECT_EQ(s.col(), 1);
  s.put_glyph('z');
  EXPECT_EQ(s.at(3, 79), 'x');
  EXPECT_EQ(s.at(3, 80), 'y');
  EXPECT_EQ(s.at(4, 1), 'z');
}

TEST(Screen, TheLastCellScrollsTheScreenUpOneRow) {
  Screen s;
  letter_rows(s);
  s.set_pos(25, 80);
  // letter_rows() left just this cell blank. The glyph is stored first and the scroll follows, so
  // row 24 ends up as 79 times Y and then the "!".
  s.put_glyph('!');
  EXPECT_EQ(s.row(), 25);
  EXPECT_EQ(s.col(), 1);
  EXPECT_EQ(s.row_text(1), filled('B'));
  EXPECT_EQ(s.row_text(24), filled('Y').substr(0, 79) + "!");
  EXPECT_EQ(s.row_text(25), blank_row());
}

TEST(Screen, NewLineAndLineFeed) {
  Screen s;
  letter_rows(s);
  s.set_pos(10, 33);
  s.line_feed();
  EXPECT_EQ(s.row(), 11);
  EXPECT_EQ(s.col(), 33) << "a line feed keeps the column";
  s.new_line();
  EXPECT_EQ(s.row(), 12);
  EXPECT_EQ(s.col(), 1);
  EXPECT_EQ(s.row_text(1), filled('A')) << "no scroll above row 25";

  // On the bottom row the cursor can't go down, so the text goes up instead. The line feed and the
  // new line below scroll once each, which takes row 1 from A to B to C.
  s.set_pos(25, 33);
  s.line_feed();
  EXPECT_EQ(s.row(), 25);
  EXPECT_EQ(s.col(), 33);
  EXPECT_EQ(s.row_text(1), filled('B'));
  EXPECT_EQ(s.row_text(25), blank_row());
  s.new_line();
  EXPECT_EQ(s.row(), 25);
  EXPECT_EQ(s.col(), 1);
  EXPECT_EQ(s.row_text(1), filled('C'));
}

TEST(Screen, TwentyFiveLineFeedsOnRow25BlankTheScreen) {
  Screen s;
  letter_rows(s);
  s.set_pos(25, 1);
  // After n scrolls row 1 shows the letter of row 1 + n. The 24th brings Y to the top, and it
  // takes the 25th to push it off.
  for (int i = 0; i < 25; ++i) s.line_feed();
  for (int r = 1; r <= screen_rows; ++r) EXPECT_EQ(s.row_text(r), blank_row()) << r;
}

// --- the console calls ---

class Console : public ::testing::Test {
 protected:
  void SetUp() override { screen().reset(); }
  // The scripted keys are locals of a test's body, attached by address, so the pointer is dropped
  // before another test can read through it.
  void TearDown() override { attach_keys(nullptr); }
  // Takes positions counted from 1, as the screen does, and reads within one row only: text that
  // wrapped has to be fetched from the next row with a second call.
  static std::string at(int row, int col, int n) {
    return screen().row_text(row).substr(static_cast<std::size_t>(col - 1),
                                         static_cast<std::size_t>(n));
  }
  static void expect_cursor(int row, int col) {
    EXPECT_EQ(screen().row(), row);
    EXPECT_EQ(screen().col(), col);
  }
};

TEST_F(Console, OuttextGoesToColumn1OfTheNextRowAtANewLine) {
  _settextposition(3, 5);
  _outtext("ab\ncd");
  EXPECT_EQ(at(3, 5, 2), "ab");
  EXPECT_EQ(at(4, 1, 2), "cd");
  expect_cursor(4, 3);
}

TEST_F(Console, OuttextWrapsAndScrolls) {
  _settextposition(2, 78);
  // Columns 78 to 80 take 123, and 45 goes on in columns 1 and 2 of row 3.
  _outtext("12345");
  EXPECT_EQ(at(2, 78, 3), "123");
  EXPECT_EQ(at(3, 1, 2), "45");
  expect_cursor(3, 3);

  screen().reset();
  _settextposition(1, 1);
  _outtext("top");
  _settextposition(25, 1);
  _outtext(filled('z').c_str());  // 80 characters: the cursor leaves row 25
  EXPECT_EQ(screen().row_text(24), filled('z'));
  EXPECT_EQ(screen().row_text(25), blank_row());
  EXPECT_EQ(at(1, 1, 3), "   ") << "row 1 scrolled off";
  expect_cursor(25, 1);

  screen().reset();
  _settextposition(25, 1);
  _outtext("\n");
  expect_cursor(25, 1);
  _settextposition(25, 1);
  _outtext("last\n");
  EXPECT_EQ(at(24, 1, 4), "last") << "a new line on row 25 scrolls";
  expect_cursor(25, 1);
}

struct PrintfCase {
  const char* format;
  std::int16_t value;
  const char* shown;
};

TEST_F(Console, PrintfWritesOneSixteenBitNumber) {
  const PrintfCase cases[] = {
      {"%i", 0, "0"},
      {"%i", 7, "7"},
      {"%i", -1, "-1"},
      {"%i", 32767, "32767"},
      {"%i", -32768, "-32768"},
      {"%i  ", -40, "-40  "},
      {"x=%i;", 1234, "x=1234;"},
      {"100%", 5, "100%"},
  };
  for (const PrintfCase& c : cases) {
    screen().reset();
    _settextposition(7, 10);
    // Qualified because a plain printf could also mean the C library's, which writes to standard
    // output and not to this screen.
    core::printf(c.format, c.value);
    const std::string want = c.shown;
    // One cell more than the text is read, so that a stray character after it fails the test. The
    // trailing blanks of "-40  " look like an empty screen, and only the cursor check, column 15,
    // proves that they were written.
    EXPECT_EQ(at(7, 10, static_cast<int>(want.size()) + 1), want + " ")
        << c.format << " " << c.value;
    expect_cursor(7, 10 + static_cast<int>(want.size()));
  }
}

TEST_F(Console, PrintfTakesNewLinesAsOuttextDoes) {
  _settextposition(5, 20);
  // With no number to show, the value is left out. The first new line leaves column 20 for column
  // 1 of row 6, and the last one ends on row 7.
  core::printf("\nCreating new file\n");
  EXPECT_EQ(at(6, 1, 17), "Creating new file");
  expect_cursor(7, 1);
  core::printf("n=%i\nend", 3);
  EXPECT_EQ(at(7, 1, 3), "n=3");
  EXPECT_EQ(at(8, 1, 3), "end");
}

TEST_F(Console, PutchRingsFeedsOrWrites) {
  _settextposition(9, 9);
  _outtext("abc");
  _settextposition(9, 10);
  // The cursor stands on the b here, so a bell written as a glyph would show in the text and move
  // the cursor.
  putch(7);
  EXPECT_EQ(screen().bells(), 1u);
  EXPECT_EQ(at(9, 9, 3), "abc");
  expect_cursor(9, 10);

  // Unlike a new line in _outtext(), byte 10 keeps the column: row 9 becomes row 10, still at
  // column 10.
  putch(10);
  expect_cursor(10, 10);
  putch(32);
  expect_cursor(10, 11);
  putch('Q');
  putch(0x1B);
  EXPECT_EQ(at(10, 11, 1), "Q");
  EXPECT_EQ(screen().at(10, 12), 0x1B) << "any other byte is a glyph";

  screen().reset();
  _settextposition(25, 40);
  _outtext("x");
  _settextposition(25, 40);
  putch(10);
  expect_cursor(25, 40);
  EXPECT_EQ(screen().at(24, 40), 'x') << "a line feed on row 25 scrolls";
}

TEST_F(Console, ThereIsOneCursorForEveryKindOfOutput) {
  test::ScriptKeys keys({char_key('h')});
  attach_keys(&keys);
  _settextposition(12, 3);
  _outtext("ab");
  core::printf("cd");
  putch('e');
  core::printf("%i", std::int16_t{7});
  outglyphs("fg", 2);
  EXPECT_EQ(getche(), 'h');
  // Nine glyphs from column 3 fill columns 3 to 11, with the echoed h last; the tenth cell is
  // still blank and holds the cursor.
  EXPECT_EQ(at(12, 3, 10), "abcde7fgh ");
  expect_cursor(12, 12);
}

TEST_F(Console, OutglyphsWritesBytesAsGlyphsUpToZeroOrMax) {
  _settextposition(4, 1);
  // The zero ends this one, long before the limit of 100. The new line and the escape byte take a
  // cell each, so seven glyphs leave the cursor at column 8.
  outglyphs("a\nb\x1b[2J", 100);
  EXPECT_EQ(screen().row_text(4).substr(0, 8), std::string("a\nb\x1b[2J ", 8));
  expect_cursor(4, 8);

  screen().reset();
  _settextposition(4, 1);
  outglyphs("abcdef", 3);
  EXPECT_EQ(at(4, 1, 4), "abc ");

  screen().reset();
  // There is no ending zero, so the limit alone must stop the reading.
  const char no_zero[4] = {'w', 'x', 'y', 'z'};
  _settextposition(4, 79);
  outglyphs(no_zero, sizeof no_zero);
  EXPECT_EQ(at(4, 79, 2), "wx");
  EXPECT_EQ(at(5, 1, 2), "yz") << "wraps like any output";

  screen().reset();
  _settextposition(4, 1);
  // Bytes from 0x80 up are negative where char is signed; they must reach the cells as 0 to 255.
  outglyphs("\xff\x80\x01", 3);
  EXPECT_EQ(screen().at(4, 1), 0xFF);
  EXPECT_EQ(screen().at(4, 2), 0x80);
  EXPECT_EQ(screen().at(4, 3), 0x01);
}

struct EchoCase {
  keyword key;
  int returned;
  bool shown;
};

TEST_F(Console, GetcheShowsOnlyCharacters) {
  // What comes back is the low byte of the key word: 0x1579 gives 0x79, a y, and Alt-X gives 0.
  // Values below 0x20 are returned but neither drawn nor allowed to move the cursor.
  const EchoCase cases[] = {
      {char_key('y'), 'y', true},   {char_key(' '), ' ', true}, {char_key(0x82), 0x82, true},
      {char_key(0xFF), 0xFF, true}, {0x1579, 'y', true},        {KEY_ENTER, 0x0D, false},
      {KEY_ESC, 0x1B, false},       {KEY_ALT_X, 0, false},      {KEY_BACKSPACE, 0x08, false},
      {0x0001, 0x01, false},
  };
  for (const EchoCase& c : cases) {
    screen().reset();
    test::ScriptKeys keys({c.key});
    attach_keys(&keys);
    _settextposition(1, 29);
    EXPECT_EQ(getche(), c.returned) << std::hex << c.key;
    if (c.shown) {
      EXPECT_EQ(screen().at(1, 29), c.returned);
      expect_cursor(1, 30);
    } else {
      EXPECT_EQ(screen().at(1, 29), ' ') << std::hex << c.key;
      expect_cursor(1, 29);
    }
  }
}

TEST_F(Console, BiosKeybrdGivesKeyWordsAndFFFFForZero) {
  // A key word of zero comes back as 0xFFFF; the others come back unchanged, in the order of the
  // script.
  test::ScriptKeys keys({KEY_PGDN, 0x0000, char_key('a'), KEY_NO_FUNCTION});
  attach_keys(&keys);
  EXPECT_EQ(_bios_keybrd(0), KEY_PGDN);
  EXPECT_EQ(_bios_keybrd(0), 0xFFFF);
  EXPECT_EQ(_bios_keybrd(0), 'a');
  EXPECT_EQ(_bios_keybrd(0), KEY_NO_FUNCTION);
  EXPECT_EQ(screen().row_text(1), blank_row()) << "reading a key shows nothing";
}

// --- decimal text ---

TEST(Decimal, ItoaWritesSignAndDigits) {
  // -32768 is the edge case: its magnitude, 32768, has no positive 16-bit value, so it can't
  // simply be negated in that type.
  const std::pair<std::int16_t, const char*> cases[] = {
      {0, "0"},       {5, "5"},         {-5, "-5"},         {10, "10"},         {-10, "-10"},
      {1000, "1000"}, {32767, "32767"}, {-32767, "-32767"}, {-32768, "-32768"},
  };
  for (const auto& [v, text] : cases) {
    // Filled with X so that the ending zero must come from itoa(). The longest text, -32768, takes
    // 7 of the 8 bytes with its zero.
    char buf[8] = "XXXXXXX";
    EXPECT_EQ(itoa(v, buf), buf);
    EXPECT_STREQ(buf, text);
  }
}

TEST(Decimal, AtoiSkipsBlanksTakesASignAndWraps) {
  // Only blanks and tabs are skipped, then one sign at most is taken, and the digits end at the
  // first other byte. Results wrap modulo 65536: 70000 - 65536 = 4464, and 123456 - 131072 =
  // -7616.
  const std::pair<const char*, std::int16_t> cases[] = {
      {"0", 0},
      {"12", 12},
      {"  12", 12},
      {"\t\t7", 7},
      {" \t -7", -7},
      {"+3", 3},
      {"-0", 0},
      {"0012", 12},
      {"12ab", 12},
      {"1 2", 1},
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"- 5", 0},
      {"--5", 0},
      {"+-5", 0},
      {"\n5", 0},
      {"32767", 32767},
      {"32768", -32768},
      {"-32768", -32768},
      {"-32769", 32767},
      {"65536", 0},
      {"70000", 4464},
      {"123456", -7616},
      {"\xb2"
       "5",
       0},
  };
  for (const auto& [text, v] : cases) EXPECT_EQ(core::atoi(text), v) << "[" << text << "]";
}

struct ByteClass {
  std::uint8_t byte;
  bool digit;
  bool lower;
};

TEST(Decimal, ByteClassesAreAsciiOnly) {
  // The edges of each class, their neighbours, and the same bytes with the
  // high bit set: code page 437 letters and signs, none a digit or a
  // lower-case letter, whatever a C library's locale says of them.
  const ByteClass cases[] = {
      {'0', true, false},   {'5', true, false},   {'9', true, false},   {'/', false, false},
      {':', false, false},  {'a', false, true},   {'m', false, true},   {'z', false, true},
      {'`', false, false},  {'{', false, false},  {'A', false, false},  {'Z', false, false},
      {' ', false, false},  {0x00, false, false}, {0x7F, false, false}, {0x80, false, false},
      {0xB0, false, false},  // '0' | 0x80
      {0xB9, false, false},  // '9' | 0x80
      {0xE1, false, false},  // 'a' | 0x80, also code page 437's sharp s
      {0xFA, false, false},  // 'z' | 0x80
      {0x82, false, false},  // e acute
      {0xA4, false, false},  // n tilde
      {0xFD, false, false},  // superscript two
      {0xFF, false, false},
  };
  for (const ByteClass& c : cases) {
    // The byte is widened to int for the message, as a uint8_t would print as a character.
    EXPECT_EQ(is_digit(c.byte), c.digit) << std::hex << int{c.byte};
    EXPECT_EQ(is_lower(c.byte), c.lower) << std::hex << int{c.byte};
  }
  // Both functions must stay usable in constant expressions, or this won't compile. 0xB7 and 0xF1
  // are 7 and q with the high bit set.
  static_assert(is_digit('7') && !is_digit(0xB7) && is_lower('q') && !is_lower(0xF1));
}

}  // namespace
