// get_string and get_num driven directly: key scripts in, and after every key
// the field's cells, the cursor, the bells; at the end the key word returned
// and the stored value.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/text.h"
#include "entry/entry.h"
#include "support/key_names.h"
#include "support/record_bytes.h"
#include "support/screens.h"
#include "support/session.h"

using namespace core;
using namespace test;

namespace {

// Row 5, column 10 leaves 71 cells up to column 80. The longest text shown from here is 26
// characters, so these cases stay on one row.
constexpr int origin_row = 5;
constexpr int origin_col = 10;
// 26 bytes hold a 25-character text plus its zero byte, which is why the fields of this size are
// edited with a length of 25.
constexpr std::size_t title_size = 26;

// What a test sees of a field: its cells from the origin, the cursor and the
// bells rung so far.
struct View {
  std::string cells;
  int row = 0;
  int col = 0;
  unsigned long bells = 0;
};

// The cells are copied into the View, so a snapshot taken at one key wait is not changed by what
// is drawn later.
View view_of(const Screen& s, int row, int col, int n) {
  return {cells(s, row, col, n), s.row(), s.col(), s.bells()};
}

// One key and what the field shows once it has been handled: `cells` are the
// field's cells (blanks added up to the field's width), `cursor` the column
// after the origin, `bells` the bells rung so far.
struct Step {
  keyword key;
  // May be longer than the field's width. run_steps then compares that many cells, which is how
  // characters left behind the field are checked.
  std::string cells;
  int cursor;
  unsigned long bells;
};

// Only adds blanks: a text already longer than `width` comes back whole. run_steps relies on this
// to widen its comparison for overlong texts.
std::string padded(std::string s, int width) {
  if (static_cast<int>(s.size()) < width) s.resize(static_cast<std::size_t>(width), ' ');
  return s;
}

// Runs `call` with the keys of `steps` at the origin and checks the view at
// each step: a step's view is the one at the next key wait, or after return.
template <typename Call>
void run_steps(const std::string& what, const std::string& initial, int width,
               const std::vector<Step>& steps, Call call, int row = origin_row,
               int col = origin_col) {
  Keys keys;
  for (const Step& s : steps) keys.push_back(s.key);
  // The number of cells compared is the largest of the width, the initial text and each step's
  // text. With "ABCDEFG" in a field 5 wide, n is 7, so the two cells behind the field are checked
  // at every step too.
  std::size_t n = padded(initial, width).size();
  for (const Step& s : steps) n = std::max(n, padded(s.cells, width).size());

  ScriptKeys script(keys);
  std::vector<View> views;
  // Called while the entry waits for a key, before that key is handed over. The first view is thus
  // the untouched field, and the view at index i shows the effect of the first i keys.
  script.on_wait = [&](const Screen& s, std::size_t) {
    views.push_back(view_of(s, row, col, static_cast<int>(n)));
  };
  attach_keys(&script);
  try {
    call();
  } catch (const ScriptExhausted& e) {
    // `script` is a local of this function, so it has to be detached on this path as well: FAIL
    // returns at once and would leave a pointer to a dead object attached.
    attach_keys(nullptr);
    FAIL() << what << ": the entry asked for more keys; screen:\n" << e.screen;
  }
  attach_keys(nullptr);
  // The last key ends the entry, so no further wait records its effect. This view, taken after the
  // return, is the one for the last step.
  views.push_back(view_of(screen(), row, col, static_cast<int>(n)));
  // One view per wait plus the one after return. An entry that returns early leaves keys unread
  // and gives fewer views, and the indexing below would then run past the end. The ASSERT leaves
  // only run_steps; the caller still checks its result and stored value.
  ASSERT_EQ(views.size(), steps.size() + 1) << what << ": the entry ended before its keys";

  auto expect_view = [&](const View& v, const std::string& cells_want, int cursor,
                         unsigned long bells, const std::string& after) {
    EXPECT_EQ(v.cells, padded(cells_want, static_cast<int>(n))) << what << ", " << after;
    EXPECT_EQ(v.row, row) << what << ", " << after;
    // `cursor` counts cells from the origin, but the cursor cannot pass the last column. A text
    // running over the edge is therefore expected to hold it at screen_cols.
    EXPECT_EQ(v.col, std::min(col + cursor, screen_cols)) << what << ", " << after;
    EXPECT_EQ(v.bells, bells) << what << ", " << after;
  };
  expect_view(views[0], initial, 0, 0, "at the start");
  // views[0] is the state before any key, so step i is compared with views[i + 1].
  for (std::size_t i = 0; i < steps.size(); ++i) {
    expect_view(views[i + 1], steps[i].cells, steps[i].cursor, steps[i].bells,
                "after key " + std::to_string(i + 1) + " (" + key_name(steps[i].key) + ")");
  }
}

// A text field as its own block of memory, so that the sanitizer build sees
// any byte read or written beyond it.
struct TextField {
  // Zeroes the block, then copies at most `size` bytes. A shorter text is therefore followed by
  // zero bytes, while 26 bytes put into a block of 26 leave no zero byte at all. `bytes` may
  // itself contain zero bytes, since its length comes from the string.
  TextField(const std::string& bytes, std::size_t n) : data(std::make_unique<char[]>(n)), size(n) {
    std::memset(data.get(), 0, size);
    std::memcpy(data.get(), bytes.data(), std::min(bytes.size(), size));
  }
  // Every byte of the block, including those behind the first zero byte. Use it where the test is
  // about what was left alone; text() gives only the text.
  std::string all() const { return std::string(data.get(), size); }
  std::string text() const { return text_of(data.get(), size); }
  std::unique_ptr<char[]> data;
  std::size_t size;
};

class Entry : public ::testing::Test {
 protected:
  // Bells are counted from the last reset, and the tests expect them to start at 0. Tests that
  // loop over several cases must repeat the reset themselves before each case.
  void SetUp() override {
    screen().reset();
    std::memset(buffer, 0, sizeof buffer);
  }
  // Several tests attach a local script and do not detach it. This clears the pointer before the
  // next test runs.
  void TearDown() override { attach_keys(nullptr); }
  static void at_origin() { _settextposition(origin_row, origin_col); }
  // Work space handed to get_string and get_num, kept apart from the field's own memory. The
  // longest field here is 80 characters.
  char buffer[256];
};

struct StringCase {
  const char* what;
  std::string start;
  // The field's width in cells and the limit for typing. It does not limit the starting text,
  // which may be longer.
  int length;
  // 0 takes any character byte from 0x20 up, 1 takes digits only.
  std::int16_t type;
  std::vector<Step> steps;
  keyword result;
  // The text in the field's memory after the return, which differs from the last step's cells
  // after Esc or Alt-Q, or when old characters remain on the screen behind the field.
  std::string stored;
};

void run_string_case(const StringCase& c, char* buffer) {
  // At least 26 bytes, or more when the starting text needs them for its zero byte. "ABC" gives
  // max(26, 4) = 26.
  TextField field(c.start, std::max(title_size, c.start.size() + 1));
  keyword result = 0;
  run_steps(c.what, c.start, c.length, c.steps, [&] {
    // The entry draws from the current cursor position, so this has to match the default origin at
    // which run_steps reads the cells.
    _settextposition(origin_row, origin_col);
    result = entry::get_string(nullptr, field.data.get(), field.size, buffer,
                               static_cast<std::int16_t>(c.length), c.type);
  });
  // Compared by name so that a failure prints readable keys rather than numbers.
  EXPECT_EQ(key_name(result), key_name(c.result)) << c.what;
  EXPECT_EQ(field.text(), c.stored) << c.what;
}

constexpr keyword X = 'X';

// A field starts untouched: a character typed first replaces the whole text, so X turns ABC into
// X. Any other first key that does not end the entry, even a refused one, keeps the text and
// switches to inserting at the cursor. After Right, X therefore gives AXBC.
TEST_F(Entry, GetStringUntouchedAndBeingEdited) {
  const StringCase cases[] = {
      {"first key X replaces ABC",
       "ABC",
       25,
       0,
       {{X, "X", 1, 0}, {KEY_ENTER, "X", 1, 0}},
       KEY_ENTER,
       "X"},
      {"End, then X appends",
       "ABC",
       25,
       0,
       {{KEY_END, "ABC", 3, 0}, {X, "ABCX", 4, 0}, {KEY_ENTER, "ABCX", 4, 0}},
       KEY_ENTER,
       "ABCX"},
      {"Ins beeps, ends the untouched state: X goes in front",
       "ABC",
       25,
       0,
       {{KEY_INS, "ABC", 0, 1}, {X, "XABC", 1, 1}, {KEY_ENTER, "XABC", 1, 1}},
       KEY_ENTER,
       "XABC"},
      {"a cursor key ends the untouched state",
       "ABC",
       25,
       0,
       {{KEY_RIGHT, "ABC", 1, 0}, {X, "AXBC", 2, 0}, {KEY_TAB, "AXBC", 2, 0}},
       KEY_TAB,
       "AXBC"},
      {"typing goes on inserting after the first key",
       "ABC",
       25,
       0,
       {{'1', "1", 1, 0},
        {'2', "12", 2, 0},
        {KEY_HOME, "12", 0, 0},
        {'0', "012", 1, 0},
        {KEY_ENTER, "012", 1, 0}},
       KEY_ENTER,
       "012"},
      {"an empty start",
       "",
       25,
       0,
       {{KEY_LEFT, "", 0, 1}, {'a', "a", 1, 1}, {KEY_DOWN, "a", 1, 1}},
       KEY_DOWN,
       "a"},
      {"Enter at once stores the text unchanged",
       "ABC",
       25,
       0,
       {{KEY_ENTER, "ABC", 0, 0}},
       KEY_ENTER,
       "ABC"},
  };
  for (const StringCase& c : cases) {
    // Without this the bells of one case would be carried into the next, whose first view is
    // expected to have none.
    screen().reset();
    run_string_case(c, buffer);
  }
}

TEST_F(Entry, GetStringCursorAndDeletionKeys) {
  // In the full field, ABCDE has length 5, so X at the end beeps. Left moves to index 4 and
  // Backspace removes the D at index 3, giving ABCE. X now fits at index 3 and gives ABCXE with
  // the cursor at 4, and Y is refused again. The Del case ends with A and the cursor at 1, which
  // is the text's length, so the third Del has nothing to delete and beeps.
  const StringCase cases[] = {
      {"Left at index 0 beeps",
       "ABC",
       25,
       0,
       {{KEY_LEFT, "ABC", 0, 1}, {KEY_ENTER, "ABC", 0, 1}},
       KEY_ENTER,
       "ABC"},
      {"Right at in_len beeps",
       "ABC",
       25,
       0,
       {{KEY_END, "ABC", 3, 0},
        {KEY_RIGHT, "ABC", 3, 1},
        {KEY_LEFT, "ABC", 2, 1},
        {KEY_RIGHT, "ABC", 3, 1},
        {KEY_ENTER, "ABC", 3, 1}},
       KEY_ENTER,
       "ABC"},
      {"Home and End never beep",
       "ABC",
       25,
       0,
       {{KEY_HOME, "ABC", 0, 0},
        {KEY_HOME, "ABC", 0, 0},
        {KEY_END, "ABC", 3, 0},
        {KEY_END, "ABC", 3, 0},
        {KEY_ENTER, "ABC", 3, 0}},
       KEY_ENTER,
       "ABC"},
      {"Backspace at index 2 of ABC",
       "ABC",
       25,
       0,
       {{KEY_RIGHT, "ABC", 1, 0},
        {KEY_RIGHT, "ABC", 2, 0},
        {KEY_BACKSPACE, "AC", 1, 0},
        {KEY_ENTER, "AC", 1, 0}},
       KEY_ENTER,
       "AC"},
      {"Backspace at index 0 beeps",
       "ABC",
       25,
       0,
       {{KEY_BACKSPACE, "ABC", 0, 1}, {KEY_ENTER, "ABC", 0, 1}},
       KEY_ENTER,
       "ABC"},
      {"Del deletes under the cursor and the cursor stays",
       "ABC",
       25,
       0,
       {{KEY_RIGHT, "ABC", 1, 0},
        {KEY_DEL, "AC", 1, 0},
        {KEY_DEL, "A", 1, 0},
        {KEY_DEL, "A", 1, 1},
        {KEY_ENTER, "A", 1, 1}},
       KEY_ENTER,
       "A"},
      {"Del at in_len beeps",
       "ABC",
       25,
       0,
       {{KEY_END, "ABC", 3, 0}, {KEY_DEL, "ABC", 3, 1}, {KEY_ENTER, "ABC", 3, 1}},
       KEY_ENTER,
       "ABC"},
      {"Backspace to empty, then a beep",
       "AB",
       25,
       0,
       {{KEY_END, "AB", 2, 0},
        {KEY_BACKSPACE, "A", 1, 0},
        {KEY_BACKSPACE, "", 0, 0},
        {KEY_BACKSPACE, "", 0, 1},
        {KEY_ENTER, "", 0, 1}},
       KEY_ENTER,
       ""},
      {"a full field refuses characters, not cursor keys or deletions",
       "ABCDE",
       5,
       0,
       {{KEY_END, "ABCDE", 5, 0},
        {X, "ABCDE", 5, 1},
        {KEY_LEFT, "ABCDE", 4, 1},
        {KEY_BACKSPACE, "ABCE", 3, 1},
        {X, "ABCXE", 4, 1},
        {'Y', "ABCXE", 4, 2},
        {KEY_HOME, "ABCXE", 0, 2},
        {KEY_DEL, "BCXE", 0, 2},
        {KEY_ENTER, "BCXE", 0, 2}},
       KEY_ENTER,
       "BCXE"},
      {"an untouched full field is replaced by the first character",
       "ABCDE",
       5,
       0,
       {{X, "X", 1, 0}, {KEY_ENTER, "X", 1, 0}},
       KEY_ENTER,
       "X"},
  };
  for (const StringCase& c : cases) {
    screen().reset();
    run_string_case(c, buffer);
  }
}

TEST_F(Entry, GetStringEveryEndingKey) {
  // These eight keys write the edited text back and are returned to the caller. The text is
  // changed to ABCX first, because an unchanged ABC could not tell storing from leaving.
  const keyword storing[] = {KEY_ENTER, KEY_TAB,  KEY_SHIFT_TAB, KEY_ALT_X,
                             KEY_UP,    KEY_DOWN, KEY_PGUP,      KEY_PGDN};
  for (const keyword k : storing) {
    screen().reset();
    run_string_case({"storing key",
                     "ABC",
                     25,
                     0,
                     {{KEY_END, "ABC", 3, 0}, {X, "ABCX", 4, 0}, {k, "ABCX", 4, 0}},
                     k,
                     "ABCX"},
                    buffer);
  }
  // Esc and Alt-Q leave the stored text while the screen keeps the edited one.
  for (const keyword k : {KEY_ESC, KEY_ALT_Q}) {
    screen().reset();
    run_string_case({"leaving key",
                     "ABC",
                     25,
                     0,
                     {{KEY_END, "ABC", 3, 0}, {X, "ABCX", 4, 0}, {k, "ABCX", 4, 0}},
                     k,
                     "ABC"},
                    buffer);
    // The same key with nothing edited: the field is shown as it was, the cursor stays at the
    // origin and no bell rings.
    screen().reset();
    run_string_case(
        {"leaving key on an untouched field", "ABC", 25, 0, {{k, "ABC", 0, 0}}, k, "ABC"}, buffer);
  }
}

TEST_F(Entry, GetStringRefusesKeysWithoutAFunction) {
  // The low byte of a key word is its character. The numeric entries have 0x01, 0x00, 0x1B or 0x0D
  // there, all below 0x20, so none can be typed as text. The last two show that Esc and Enter are
  // recognised by the whole word, not by the character byte alone.
  const keyword refused[] = {
      KEY_INS, KEY_PAD_MINUS, KEY_PAD_5, KEY_PAD_PLUS, KEY_NO_FUNCTION,
      0xFF01,  // Ctrl-A from the decoder
      0x1E00,  // Alt-A
      0x3B00,  // F1
      0x0001,  // the glyph of byte 1 typed: its character byte is below 32
      0x001B,  // a bare ESC byte without the Esc scan code
      0x000D,  // a bare CR without the Enter scan code
  };
  for (const keyword k : refused) {
    screen().reset();
    // The refused key beeps once and ends the untouched state.
    run_string_case({"refused key",
                     "ABC",
                     25,
                     0,
                     {{k, "ABC", 0, 1}, {X, "XABC", 1, 1}, {KEY_ENTER, "XABC", 1, 1}},
                     KEY_ENTER,
                     "XABC"},
                    buffer);
  }
}

TEST_F(Entry, GetStringTakesEveryByteFrom0x20AsACharacter) {
  // In the digits-only cases the untouched field is emptied before the character is judged. With
  // 25 in the field, a first 'a' clears it and then beeps, and Enter stores an empty text. A first
  // Home ends the untouched state instead, so '1' goes in front of 25 and gives 125.
  const StringCase cases[] = {
      {"bytes 0x7F to 0xFF",
       "ABC",
       25,
       0,
       {{0x7F, "\x7f", 1, 0},
        {0x80, "\x7f\x80", 2, 0},
        {0xFF, "\x7f\x80\xff", 3, 0},
        {0x20, "\x7f\x80\xff ", 4, 0},
        {KEY_ENTER, "\x7f\x80\xff ", 4, 0}},
       KEY_ENTER,
       "\x7f\x80\xff "},
      // The scan code plays no part: the pad's 5 with its character is a 5.
      {"character key words with a scan code",
       "",
       25,
       0,
       {{0x4C35, "5", 1, 0}, {0x1E61, "5a", 2, 0}, {KEY_ENTER, "5a", 2, 0}},
       KEY_ENTER,
       "5a"},
      // The keyboard gives a key word 0 as 0xFFFF, whose character byte is 0xFF.
      {"a key word 0",
       "",
       25,
       0,
       {{0x0000, "\xff", 1, 0}, {KEY_ENTER, "\xff", 1, 0}},
       KEY_ENTER,
       "\xff"},
      {"digits only: letters, blanks, signs and high bytes refused",
       "25",
       3,
       1,
       {{'a', "", 0, 1},
        {'-', "", 0, 2},
        {' ', "", 0, 3},
        {0xB2, "", 0, 4},
        {'7', "7", 1, 4},
        {'x', "7", 1, 5},
        {'8', "78", 2, 5},
        {'9', "789", 3, 5},
        {'0', "789", 3, 6},
        {KEY_ENTER, "789", 3, 6}},
       KEY_ENTER,
       "789"},
      {"digits only: a letter first empties the field; Enter stores nothing",
       "25",
       2,
       1,
       {{'a', "", 0, 1}, {KEY_ENTER, "", 0, 1}},
       KEY_ENTER,
       ""},
      {"digits only: a cursor key first keeps the text",
       "25",
       3,
       1,
       {{KEY_HOME, "25", 0, 0}, {'1', "125", 1, 0}, {KEY_ENTER, "125", 1, 0}},
       KEY_ENTER,
       "125"},
  };
  for (const StringCase& c : cases) {
    screen().reset();
    run_string_case(c, buffer);
  }
}

// Trace of the first case: the text is 7 long and the width 5, so X is refused. Two Backspaces
// leave ABCDE, but F and G stay visible because they lie behind the five cells. The third leaves
// ABCD and blanks only cell 5, showing "ABCD FG". X then fits, and ABCDX is stored although the
// screen shows ABCDXFG. In the second case, deleting G and then A stores BCDEF, while the old F
// and G remain and the cells read BCDEFFG.
TEST_F(Entry, GetStringStartingTextLongerThanTheField) {
  // The last pass's blanks stop at the field's width, so cells behind it keep
  // what an earlier pass drew there.
  const StringCase cases[] = {
      {"shown whole, edited over all of it, typing refused until shorter",
       "ABCDEFG",
       5,
       0,
       {{KEY_END, "ABCDEFG", 7, 0},
        {X, "ABCDEFG", 7, 1},
        {KEY_RIGHT, "ABCDEFG", 7, 2},
        {KEY_BACKSPACE, "ABCDEFG", 6, 2},
        {KEY_BACKSPACE, "ABCDEFG", 5, 2},
        {KEY_BACKSPACE, "ABCD FG", 4, 2},
        {X, "ABCDXFG", 5, 2},
        {'Y', "ABCDXFG", 5, 3},
        {KEY_ENTER, "ABCDXFG", 5, 3}},
       KEY_ENTER,
       "ABCDX"},
      {"cursor keys over the whole text",
       "ABCDEFG",
       5,
       0,
       {{KEY_END, "ABCDEFG", 7, 0},
        {KEY_LEFT, "ABCDEFG", 6, 0},
        {KEY_DEL, "ABCDEFG", 6, 0},
        {KEY_HOME, "ABCDEFG", 0, 0},
        {KEY_DEL, "BCDEFFG", 0, 0},
        {KEY_ENTER, "BCDEFFG", 0, 0}},
       KEY_ENTER,
       "BCDEF"},
      {"a first character replaces it",
       "ABCDEFG",
       5,
       0,
       {{X, "X    FG", 1, 0}, {KEY_ENTER, "X    FG", 1, 0}},
       KEY_ENTER,
       "X"},
      {"stored unchanged by a storing key",
       "ABCDEFG",
       5,
       0,
       {{KEY_PGDN, "ABCDEFG", 0, 0}},
       KEY_PGDN,
       "ABCDEFG"},
  };
  for (const StringCase& c : cases) {
    screen().reset();
    run_string_case(c, buffer);
  }
}

TEST_F(Entry, GetStringWritesItsPromptAndTheFieldFollows) {
  TextField field("Address List", title_size);
  ScriptKeys keys({KEY_END, KEY_ENTER});
  attach_keys(&keys);
  // The prompt is 19 characters long, so from column 1 the field begins at column 20. End then
  // puts the cursor 12 further, at 32.
  _settextposition(8, 1);
  EXPECT_EQ(entry::get_string("Orvanta File name? ", field.data.get(), field.size, buffer, 25, 0),
            KEY_ENTER);
  EXPECT_EQ(screen().row_text(8), padded("Orvanta File name? Address List", 80));
  EXPECT_EQ(screen().row(), 8);
  EXPECT_EQ(screen().col(), 20 + 12) << "the cursor stays where End put it";
}

// The name and the titles of a loaded record may fill all 26 bytes with no
// zero byte: shown and edited as 26 characters, written back as they came.
TEST_F(Entry, GetStringTextFieldWithoutAZeroByte) {
  // 26 characters in 26 bytes: the end of the text is given by the size passed to get_string, not
  // by a zero byte.
  const std::string full = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  ASSERT_EQ(full.size(), title_size);
  // Like StringCase, but compares the whole block, because what matters here is where the zero
  // byte lands and which bytes behind it survive.
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string all;  // the field's 26 bytes afterwards
  };
  // The field is 25 cells wide, so the Z in the 26th cell stays on the screen whatever is deleted.
  // Del at the front shows B to Z followed by that old Z. Typing X shows X, 24 blanks and Z, while
  // in memory X and a zero byte replace A and B, and C to Z stay.
  const Case cases[] = {
      {"stored unchanged", {{KEY_ENTER, full, 0, 0}}, full},
      {"full: typing refused",
       {{KEY_END, full, 26, 0}, {X, full, 26, 1}, {KEY_ENTER, full, 26, 1}},
       full},
      {"shortened by one: the zero byte goes into the last byte",
       {{KEY_END, full, 26, 0}, {KEY_BACKSPACE, full, 25, 0}, {KEY_ENTER, full, 25, 0}},
       full.substr(0, 25) + '\0'},
      {"shortened at the front",
       {{KEY_DEL, full.substr(1) + "Z", 0, 0}, {KEY_UP, "", 0, 0}},
       full.substr(1) + '\0'},
      {"replaced: the bytes behind the zero stay",
       {{X, std::string("X").append(24, ' ').append("Z"), 1, 0}, {KEY_ENTER, "", 1, 0}},
       std::string("X\0", 2) + full.substr(2)},
      {"left with Esc",
       {{KEY_END, full, 26, 0}, {KEY_BACKSPACE, full, 25, 0}, {KEY_ESC, "", 25, 0}},
       full},
  };
  for (const Case& c : cases) {
    screen().reset();
    TextField field(full, title_size);
    // A step with empty cells repeats the cells of the step before it.
    std::vector<Step> steps = c.steps;
    // Runs forwards, so a run of empty entries takes the last cells that were given. The first
    // step must state its own cells, and a field that is really empty cannot be expressed in this
    // table.
    for (std::size_t i = 1; i < steps.size(); ++i) {
      if (steps[i].cells.empty()) steps[i].cells = steps[i - 1].cells;
    }
    run_steps(c.what, full, 25, steps, [&] {
      _settextposition(origin_row, origin_col);
      entry::get_string(nullptr, field.data.get(), field.size, buffer, 25, 0);
    });
    // The Esc case shows that shortening the text on the screen does not touch the field's memory
    // until a storing key is pressed.
    EXPECT_EQ(field.all(), c.all) << c.what;
  }
}

TEST_F(Entry, GetStringRewritesTheTextAndOneZeroByteOnly) {
  // ABCDEF with its zero byte at index 6 becomes AB: A, B, zero, then D, E, F
  // and the old zero byte, and whatever stood behind it.
  const std::string before = std::string("ABCDEF\0GH", 9) + std::string(16, '\0') + "\x7f";
  ASSERT_EQ(before.size(), title_size);
  TextField field(before, title_size);
  // 'A' replaces the untouched text and 'B' is inserted after it, so the stored text has length 2
  // and its zero byte belongs at index 2.
  ScriptKeys keys({'A', 'B', KEY_ENTER});
  attach_keys(&keys);
  at_origin();
  EXPECT_EQ(entry::get_string(nullptr, field.data.get(), field.size, buffer, 25, 0), KEY_ENTER);
  std::string want = before;
  // A and B equal the bytes already there. The one real difference is index 2, where C becomes
  // zero; the 0x7F in the last byte would show a clearing of the rest of the field.
  want[0] = 'A';
  want[1] = 'B';
  want[2] = '\0';
  EXPECT_EQ(field.all(), want);
}

// The file name field is 80 cells wide and starts after its 14-character
// prompt: text and blanks run on into the next row, the cursor stays on the
// origin row, held at column 80.
TEST_F(Entry, GetStringFieldRunningPastColumn80) {
  // Row 4 is filled with x so that the cells the field blanks can be told from those it leaves
  // alone.
  _settextposition(4, 1);
  _outtext(std::string(80, 'x').c_str());
  // 80 characters and the zero byte.
  TextField name("dove1.dvl", 81);

  std::vector<View> views;
  // 1 + 69 + 2 = 72 characters, then three keys: 75 keys in all. The text stays below 80, so no
  // bell is expected.
  const Keys keys =
      Keys{'a'} + type(std::string(69, 'b')) + Keys{'c', 'd', KEY_END, KEY_HOME, KEY_ENTER};
  ScriptKeys script(keys);
  // 81 cells from row 3, column 15: 66 up to column 80, 14 on row 4, and one more at row 4, column
  // 15, just behind the field.
  script.on_wait = [&](const Screen& s, std::size_t) { views.push_back(view_of(s, 3, 15, 81)); };
  attach_keys(&script);
  _settextposition(3, 1);
  EXPECT_EQ(entry::get_string("DOS filename? ", name.data.get(), name.size, buffer, 80, 0),
            KEY_ENTER);
  views.push_back(view_of(screen(), 3, 15, 81));
  ASSERT_EQ(views.size(), keys.size() + 1);

  const std::string blanks80(80, ' ');
  // At the start: the text, then blanks to row 4, column 14; column 15 untouched.
  EXPECT_EQ(views[0].cells, padded("dove1.dvl", 80) + "x");
  EXPECT_EQ(views[0].col, 15);
  // The first character blanks all 80 cells.
  EXPECT_EQ(views[1].cells, padded("a", 80) + "x");
  EXPECT_EQ(views[1].col, 16);
  // 'a' then 65 b: 66 characters fill row 3 to column 80; the cursor is held there.
  EXPECT_EQ(views[66].cells, padded(std::string("a").append(65, 'b'), 80) + "x");
  EXPECT_EQ(views[66].row, 3);
  // Column 15 plus 66 would be 81, one past the edge.
  EXPECT_EQ(views[66].col, 80);
  EXPECT_EQ(views[67].row, 3) << "the 67th character goes to row 4, the cursor does not";
  EXPECT_EQ(views[67].col, 80);
  const std::string text80 = std::string("a").append(69, 'b').append("cd");
  // After 72 characters, then End and Home.
  EXPECT_EQ(views[72].cells, padded(text80, 80) + "x");
  // The End position would be 15 + 72 = 87.
  EXPECT_EQ(views[73].col, 80) << "End on a text running past column 80";
  EXPECT_EQ(views[74].col, 15) << "Home";
  EXPECT_EQ(screen().bells(), 0u);
  EXPECT_EQ(name.text(), text80);
  EXPECT_EQ(screen().at(4, 15), 'x') << "nothing beyond the field's 80 cells";
}

TEST_F(Entry, GetStringFileNameFieldIsFullAt80) {
  TextField name("", 81);
  // One character more than fits, then Enter to store what was accepted.
  ScriptKeys keys(type(std::string(81, 'n')) + KEY_ENTER);
  attach_keys(&keys);
  // Starts where the field would stand after the 14-character file name prompt, so the 80th
  // character lands on row 4, column 14.
  _settextposition(3, 15);
  entry::get_string(nullptr, name.data.get(), name.size, buffer, 80, 0);
  EXPECT_EQ(name.text(), std::string(80, 'n'));
  EXPECT_EQ(screen().bells(), 1u) << "the 81st character";
  EXPECT_EQ(screen().at(4, 14), 'n');
  EXPECT_EQ(screen().at(4, 15), ' ');
}

// --- get_num ---

struct NumCase {
  const char* what;
  std::int16_t start;
  // Both ends belong to the range. The decimal text of `max` also sets the field's width.
  std::int16_t min, max;
  std::vector<Step> steps;
  keyword result;
  // The value after the return. It stays at `start` unless a storing key ended the entry with a
  // number in range.
  std::int16_t stored;
};

void run_num_case(const NumCase& c, char* buffer) {
  // The longest 16-bit number, -32768, needs 6 characters and a zero byte.
  char text[8];
  // Copied into a string before `text` is used again for max on the next line.
  const std::string initial = itoa(c.start, text);
  // For max 40 the width is 2. A start of 123 is wider than that and is still shown whole;
  // run_steps widens its comparison to match.
  const int width = static_cast<int>(std::strlen(itoa(c.max, text)));
  std::int16_t value = c.start;
  keyword result = 0;
  run_steps(c.what, initial, width, c.steps, [&] {
    _settextposition(origin_row, origin_col);
    result = entry::get_num(nullptr, value, buffer, c.min, c.max);
  });
  EXPECT_EQ(key_name(result), key_name(c.result)) << c.what;
  EXPECT_EQ(value, c.stored) << c.what;
}

TEST_F(Entry, GetNumExamples) {
  // A storing key checks the typed number, and one out of range is dropped: the stored value is
  // shown again with the cursor at the origin and the field untouched, so the next digit replaces
  // it. Typing 41 with max 40 brings back 7, then 4 and 0 give 40, which is stored. Alt-Q checks
  // the stored value instead, so typing 1 over a stored 5 with max 1 does not let it through,
  // whereas Esc returns whatever the value. An empty text counts as 0.
  const NumCase cases[] = {
      {"max 40, 7: 45 is above 40, the same cells show 7 again",
       7,
       0,
       40,
       {{'4', "4", 1, 0}, {'5', "45", 2, 0}, {KEY_ENTER, "7", 0, 0}, {KEY_ESC, "7", 0, 0}},
       KEY_ESC,
       7},
      {"max 1, 0: 1 replaces it and is stored",
       0,
       0,
       1,
       {{'1', "1", 1, 0}, {KEY_ENTER, "1", 1, 0}},
       KEY_ENTER,
       1},
      {"max 40, 123: shown whole and full; End, Backspace, Enter store 12",
       123,
       0,
       40,
       {{KEY_END, "123", 3, 0},
        {'4', "123", 3, 1},
        {KEY_ENTER, "123", 0, 1},
        {KEY_END, "123", 3, 1},
        {KEY_BACKSPACE, "123", 2, 1},
        {KEY_ENTER, "123", 2, 1}},
       KEY_ENTER,
       12},
      {"-1: full; the minus can be deleted, never typed",
       -1,
       0,
       40,
       {{KEY_ENTER, "-1", 0, 0},
        {KEY_HOME, "-1", 0, 0},
        {'-', "-1", 0, 1},
        {KEY_DEL, "1", 0, 1},
        {KEY_ENTER, "1", 0, 1}},
       KEY_ENTER,
       1},
      {"-1: a digit first empties the field and starts a new number",
       -1,
       0,
       40,
       {{'5', "5", 1, 0}, {KEY_ENTER, "5", 1, 0}},
       KEY_ENTER,
       5},
      {"-1: a minus first empties the field and beeps",
       -1,
       0,
       40,
       {{'-', "", 0, 1}, {'3', "3", 1, 1}, {KEY_TAB, "3", 1, 1}},
       KEY_TAB,
       3},
      {"Esc returns at once, even after a valid number",
       7,
       0,
       40,
       {{'3', "3", 1, 0}, {KEY_ESC, "3", 1, 0}},
       KEY_ESC,
       7},
      {"Alt-Q with the stored value in range returns at once, unchanged",
       7,
       0,
       40,
       {{'3', "3", 1, 0}, {'3', "33", 2, 0}, {KEY_ALT_Q, "33", 2, 0}},
       KEY_ALT_Q,
       7},
      {"Alt-Q with the stored value out of range asks again",
       5,
       0,
       1,
       {{KEY_ALT_Q, "5", 0, 0}, {'1', "1", 1, 0}, {KEY_ALT_Q, "5", 0, 0}, {KEY_ESC, "5", 0, 0}},
       KEY_ESC,
       5},
      {"25 and a letter first: empty, one beep; Enter stores 0",
       25,
       0,
       40,
       {{'a', "", 0, 1}, {KEY_ENTER, "", 0, 1}},
       KEY_ENTER,
       0},
      {"an empty text is 0, refused below min 1",
       25,
       1,
       40,
       {{'a', "", 0, 1}, {KEY_ENTER, "25", 0, 1}, {KEY_ESC, "25", 0, 1}},
       KEY_ESC,
       25},
      {"0 and 40 are the ends of the range",
       7,
       0,
       40,
       {{'4', "4", 1, 0},
        {'1', "41", 2, 0},
        {KEY_ENTER, "7", 0, 0},
        {'4', "4", 1, 0},
        {'0', "40", 2, 0},
        {KEY_ENTER, "40", 2, 0}},
       KEY_ENTER,
       40},
      {"leading zeros",
       7,
       0,
       40,
       {{'0', "0", 1, 0}, {'9', "09", 2, 0}, {KEY_DOWN, "09", 2, 0}},
       KEY_DOWN,
       9},
      {"a high byte is no digit", 7, 0, 40, {{0xB9, "", 0, 1}, {KEY_ESC, "", 0, 1}}, KEY_ESC, 7},
      {"a stored value out of range stays until a valid one is typed",
       99,
       0,
       50,
       {{KEY_ENTER, "99", 0, 0},
        {KEY_TAB, "99", 0, 0},
        {'5', "5", 1, 0},
        {'0', "50", 2, 0},
        {KEY_TAB, "50", 2, 0}},
       KEY_TAB,
       50},
  };
  for (const NumCase& c : cases) {
    screen().reset();
    run_num_case(c, buffer);
  }
}

TEST_F(Entry, GetNumWidthIsTheDecimalTextOfMax) {
  struct Width {
    // Its decimal length is the typing limit: 2 digits for 40, and 4 characters for -100.
    std::int16_t max;
    std::string typed;  // one digit more than fits
    std::string kept;
    std::int16_t stored;
  };
  const Width cases[] = {
      {1, "11", "1", 1},
      {10, "100", "10", 10},
      {40, "123", "12", 12},
      {50, "505", "50", 50},
      {32767, "123456", "12345", 12345},
      {-100, "12345", "1234", -100},  // the minus sign counts; 1234 is above max
  };
  for (const Width& w : cases) {
    screen().reset();
    // The start must lie in the range. For max -100 it is -100 itself, because 0 would be too
    // large.
    std::int16_t value = w.max < 0 ? w.max : 0;
    // For max 0 and above, Enter stores and the Esc is not read. For -100, Enter on 1234 is above
    // max and the field is asked again, so the Esc is needed to end the entry.
    ScriptKeys keys(type(w.typed) + KEY_ENTER + KEY_ESC);
    attach_keys(&keys);
    at_origin();
    const keyword k =
        entry::get_num(nullptr, value, buffer, static_cast<std::int16_t>(-32768), w.max);
    EXPECT_EQ(value, w.stored) << "max " << w.max;
    EXPECT_EQ(screen().bells(), 1u) << "max " << w.max << ": the last digit is refused";
    EXPECT_EQ(k, w.max < 0 ? KEY_ESC : KEY_ENTER) << "max " << w.max;
    // The kept digits fill the field exactly, and the extra cell shows that the refused digit was
    // not drawn behind it. For -100 the screen shows the stored value again, so the check does not
    // apply.
    if (w.max >= 0) {
      EXPECT_EQ(cells(screen(), origin_row, origin_col, static_cast<int>(w.kept.size()) + 1),
                w.kept + " ");
    }
  }
}

TEST_F(Entry, GetNumEveryStoringKeyStores) {
  const keyword storing[] = {KEY_ENTER, KEY_TAB,  KEY_SHIFT_TAB, KEY_ALT_X,
                             KEY_UP,    KEY_DOWN, KEY_PGUP,      KEY_PGDN};
  // 9 replaces 7 and is in range, so each key must both store it and be the one returned.
  for (const keyword k : storing) {
    screen().reset();
    run_num_case({"storing key", 7, 0, 40, {{'9', "9", 1, 0}, {k, "9", 1, 0}}, k, 9}, buffer);
  }
}

TEST_F(Entry, GetNumAsksAgainWithItsPromptInTheSameCells) {
  // The row is filled with # so that anything written behind the field would show.
  _settextposition(22, 1);
  _outtext(std::string(80, '#').c_str());
  std::int16_t value = 7;
  std::vector<View> views;
  ScriptKeys keys({'4', '5', KEY_ENTER, '3', KEY_ENTER});
  // The prompt takes 24 cells and the field 2, leaving 4 cells of # in the 30 that are read.
  keys.on_wait = [&](const Screen& s, std::size_t) { views.push_back(view_of(s, 22, 1, 30)); };
  attach_keys(&keys);
  _settextposition(22, 1);
  EXPECT_EQ(entry::get_num("Fax phone number field: ", value, buffer, 0, 40), KEY_ENTER);
  // Five keys give five waits. No view is added after the return here, unlike in run_steps.
  ASSERT_EQ(views.size(), 5u);
  const std::string tail(4, '#');
  EXPECT_EQ(views[0].cells, "Fax phone number field: 7 " + tail);
  EXPECT_EQ(views[0].col, 25);
  EXPECT_EQ(views[2].cells, "Fax phone number field: 45" + tail);
  // The blank after 7 covers the 5 of the rejected 45, which would otherwise still be on the
  // screen.
  EXPECT_EQ(views[3].cells, "Fax phone number field: 7 " + tail) << "asked again";
  EXPECT_EQ(views[3].row, 22);
  EXPECT_EQ(views[3].col, 25);
  EXPECT_EQ(views[3].bells, 0u) << "get_num itself gives no beep";
  EXPECT_EQ(value, 3);
}

}  // namespace
