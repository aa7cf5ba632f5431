// The Windows console backend against a fake console, on every host: the
// key map (AltGr, key-ups, repeat counts, Ctrl-C, Esc, Alt codes) and the
// key wait (the rows drawn, the size looked at on every event and every
// timeout, the too-small notice, the ending events), and whole sessions on
// it: keys typed ahead of a failed save's message, and a paste that the
// console hands over as ordinary key events. Wine cannot show all of it: a
// tmux resize sends it no size event, and its terminal parser makes a quick
// Esc and q into Alt-Q.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/screen.h"
#include "dvgen/program.h"
#include "record/record.h"
#include "support/fault_files.h"
#include "support/files.h"
#include "support/record_bytes.h"
#include "support/session.h"
#include "windows/console_keys.h"
#include "windows/console_loop.h"

namespace {

using namespace core;
using namespace windows;

// Short names for the state bits, so that a row of the key table can join them: lctrl | ralt is
// what AltGr sends.
constexpr std::uint32_t lalt = left_alt_pressed;
constexpr std::uint32_t ralt = right_alt_pressed;
constexpr std::uint32_t lctrl = left_ctrl_pressed;
constexpr std::uint32_t rctrl = right_ctrl_pressed;
constexpr std::uint32_t shift = shift_pressed;

// A key press. The braces fill KeyEvent by position (pressed, repeat count, virtual key,
// character, state), so a new order of its fields must be followed here and in up().
KeyEvent down(std::uint16_t key, char16_t ch, std::uint32_t state = 0, std::uint16_t repeat = 1) {
  return {true, repeat, key, ch, state};
}
// A key's release. Its repeat count is 1, so the release of Alt that carries a character is
// expected to give that character once.
KeyEvent up(std::uint16_t key, char16_t ch, std::uint32_t state = 0) {
  return {false, 1, key, ch, state};
}

TEST(ConsoleKeys, EventsMapOntoTheKeyWords) {
  const struct {
    const char* what;
    KeyEvent e;
    keyword key;
    int times;
  } cases[] = {
      {"a letter", down('A', u'a'), char_key('a'), 1},
      {"a capital", down('A', u'A', shift), char_key('A'), 1},
      {"a glyph of code page 437", down(0xDE, u'\u00e9'), char_key(0x82), 1},
      {"a character code page 437 lacks", down('E', u'\u20ac', lctrl | ralt), KEY_NO_FUNCTION, 1},
      {"half of a pair of surrogates", down(0, u'\xd83d'), KEY_NO_FUNCTION, 1},
      {"Esc, which Wine gives no character", down(vk::escape, 0), KEY_ESC, 1},
      {"Esc with its character", down(vk::escape, u'\x1b'), KEY_ESC, 1},
      {"Shift-Esc", down(vk::escape, 0, shift), KEY_NO_FUNCTION, 1},
      {"Enter", down(vk::enter, u'\r'), KEY_ENTER, 1},
      {"Enter on the pad", down(vk::enter, u'\r', enhanced_key), KEY_ENTER, 1},
      {"Backspace", down(vk::back, u'\b'), KEY_BACKSPACE, 1},
      {"Tab", down(vk::tab, u'\t'), KEY_TAB, 1},
      {"Shift-Tab", down(vk::tab, u'\t', shift), KEY_SHIFT_TAB, 1},
      {"Ctrl-C, a key", down('C', u'\x03', lctrl), KEY_NO_FUNCTION | 0x03, 1},
      {"Ctrl-C on the right", down('C', u'\x03', rctrl), KEY_NO_FUNCTION | 0x03, 1},
      {"Alt-X", down('X', u'x', lalt), KEY_ALT_X, 1},
      {"Alt-Shift-X", down('X', u'X', lalt | shift), KEY_ALT_X, 1},
      {"Alt-Q", down('Q', u'q', lalt), KEY_ALT_Q, 1},
      {"Right-Alt-Q, where there is no AltGr", down('Q', u'q', ralt), KEY_ALT_Q, 1},
      {"Alt-Q without its character", down('Q', 0, lalt), KEY_ALT_Q, 1},
      {"AltGr-Q, @ on a German keyboard", down('Q', u'@', lctrl | ralt), char_key('@'), 1},
      {"AltGr-E, the euro sign", down('E', u'\u20ac', lctrl | ralt), KEY_NO_FUNCTION, 1},
      {"AltGr-8, [", down('8', u'[', lctrl | ralt), char_key('['), 1},
      {"Ctrl-Alt-X with no character", down('X', 0, lctrl | lalt), KEY_NO_FUNCTION, 1},
      {"Alt-F1", down(0x70, 0, lalt), KEY_NO_FUNCTION, 1},
      {"F1", down(0x70, 0), KEY_NO_FUNCTION, 1},
      {"Home", down(vk::home, 0, enhanced_key), KEY_HOME, 1},
      {"End", down(vk::end, 0, enhanced_key), KEY_END, 1},
      {"PgUp", down(vk::prior, 0, enhanced_key), KEY_PGUP, 1},
      {"PgDn", down(vk::next, 0, enhanced_key), KEY_PGDN, 1},
      {"Up", down(vk::up, 0, enhanced_key), KEY_UP, 1},
      {"Down", down(vk::down, 0, enhanced_key), KEY_DOWN, 1},
      {"Left", down(vk::left, 0, enhanced_key), KEY_LEFT, 1},
      {"Right", down(vk::right, 0, enhanced_key), KEY_RIGHT, 1},
      {"Ins", down(vk::insert, 0, enhanced_key), KEY_INS, 1},
      {"Del", down(vk::del, 0, enhanced_key), KEY_DEL, 1},
      {"Ctrl-Home", down(vk::home, 0, enhanced_key | lctrl), KEY_NO_FUNCTION, 1},
      {"Shift-Up", down(vk::up, 0, enhanced_key | shift), KEY_NO_FUNCTION, 1},
      {"the pad's 5 without Num Lock", down(vk::clear, 0), KEY_PAD_5, 1},
      {"the pad's Home without Num Lock", down(vk::home, 0), KEY_HOME, 1},
      {"the pad's minus", down(vk::subtract, u'-'), char_key('-'), 1},
      {"the pad's plus", down(vk::add, u'+'), char_key('+'), 1},
      {"the pad's minus with Num Lock", down(vk::subtract, u'-', num_lock_on), char_key('-'), 1},
      {"the pad's plus with Num Lock", down(vk::add, u'+', num_lock_on), char_key('+'), 1},
      {"the pad's plus with Shift", down(vk::add, u'+', shift), char_key('+'), 1},
      {"the pad's minus without a character", down(vk::subtract, 0), KEY_PAD_MINUS, 1},
      {"the pad's plus without a character", down(vk::add, 0), KEY_PAD_PLUS, 1},
      {"Ctrl and the pad's minus", down(vk::subtract, 0, lctrl), KEY_NO_FUNCTION, 1},
      {"the pad's 7 with Num Lock", down(vk::numpad0 + 7, u'7', num_lock_on), char_key('7'), 1},
      // The repeat count: a held key comes as one event for several.
      {"a held key", down('A', u'a', 0, 5), char_key('a'), 5},
      {"a held Down", down(vk::down, 0, enhanced_key, 3), KEY_DOWN, 3},
      {"a repeat count of 0", down('A', u'a', 0, 0), char_key('a'), 1},
      // Nothing of their own.
      {"a key-up", up('A', u'a'), 0, 0},
      {"Esc's key-up", up(vk::escape, 0), 0, 0},
      {"Shift alone", down(vk::shift, 0, shift), 0, 0},
      {"Ctrl alone", down(vk::control, 0, lctrl), 0, 0},
      {"Alt alone", down(vk::menu, 0, lalt), 0, 0},
      {"Caps Lock", down(vk::capital, 0), 0, 0},
      {"a Windows key", down(vk::lwin, 0, enhanced_key), 0, 0},
      {"neither a key nor a character (Wine's, for a paste's marker)", down(0, 0), 0, 0},
      // An Alt code: Alt held, digits on the pad, the character on Alt's release.
      {"an Alt code's digit", down(vk::numpad0 + 1, 0, lalt | num_lock_on), 0, 0},
      {"an Alt code's digit without Num Lock", down(vk::end, 0, lalt), 0, 0},
      {"the Alt release with the character", up(vk::menu, u'\u00e9'), char_key(0x82), 1},
      {"the Alt release without one", up(vk::menu, 0), 0, 0},
      {"Alt-End on the cursor keys is no digit", down(vk::end, 0, lalt | enhanced_key),
       KEY_NO_FUNCTION, 1},
  };
  for (const auto& c : cases) {
    const Mapped m = map_key(c.e);
    EXPECT_EQ(m.times, c.times) << c.what;
    if (c.times > 0) {
      EXPECT_EQ(m.key, c.key) << c.what;
    }
  }
}

// A console of our own making: events and window sizes as a script.
class FakeConsole final : public ConsoleDevice {
 public:
  // One return of wait(): its reason, the events that read() then hands out, and the window's
  // size. Left as it is, a wake is a timeout at 80 x 25.
  struct Wake {
    Woke woke = Woke::timeout;
    std::vector<InputEvent> events;
    int cols = 80;  // the window's size from this wake on
    int rows = 25;
  };
  // Each wait() takes one wake from the front, so a test must push as many as the key wait will
  // use.
  std::deque<Wake> script;
  int ending_code = 0;

  // What was drawn.
  std::vector<std::u16string> rows = std::vector<std::u16string>(50, std::u16string(80, u' '));
  // The row numbers in the order of the write_row calls. Tests empty it between two waits to tell
  // a whole drawing (25 entries) from that of a single row.
  std::vector<int> rows_written;
  int clears = 0;
  int bells = 0;
  int cursor_row = -1;
  int cursor_col = -1;
  // The timeout asked for at each wait; its length is also the number of waits made.
  std::vector<int> waits_ms;

  // The drawn rows at each wait, 25 a screen.
  std::vector<std::vector<std::string>> at_wait;
  std::vector<int> bells_at_wait;

  Woke wait(int ms) override {
    waits_ms.push_back(ms);
    std::vector<std::string> shown;
    for (int r = 0; r < screen_rows; ++r) shown.push_back(row_text(r));
    at_wait.push_back(shown);
    bells_at_wait.push_back(bells);
    if (script.empty()) throw std::runtime_error("the script has no more wakes");
    pending_ = script.front();
    script.pop_front();
    cols_ = pending_.cols;
    rows_ = pending_.rows;
    return pending_.woke;
  }
  int ending() override { return ending_code; }
  int read(InputEvent* events, int max) override {
    int n = 0;
    for (const InputEvent& e : pending_.events) {
      if (n == max) break;
      events[n++] = e;
    }
    pending_.events.clear();
    return n;
  }
  void window(int& c, int& r) override {
    c = cols_;
    r = rows_;
  }
  void write_row(int row, const char16_t* cells, int count) override {
    rows_written.push_back(row);
    rows[static_cast<std::size_t>(row)].replace(0, static_cast<std::size_t>(count), cells,
                                                static_cast<std::size_t>(count));
  }
  void clear() override {
    ++clears;
    for (auto& r : rows) r.assign(80, u' ');
  }
  void cursor(int r, int c) override {
    cursor_row = r;
    cursor_col = c;
  }
  void bell() override { ++bells; }

  // A row as plain text for comparing: characters beyond ASCII become '?', and the blanks at the
  // end are cut.
  std::string row_text(int r) const {
    std::string out;
    for (const char16_t c : rows[static_cast<std::size_t>(r)])
      out += c < 0x80 ? static_cast<char>(c) : '?';
    // In a blank row nothing is found, and npos + 1 wraps round to 0, so the whole text is erased
    // and "" comes back.
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
  }

 private:
  Wake pending_;
  int cols_ = 80;
  int rows_ = 25;
};

InputEvent key_event(KeyEvent e) {
  InputEvent i;
  i.kind = InputEvent::Kind::key;
  i.key = e;
  return i;
}

// All the keys arrive in one wake, as when several events are waiting at once.
FakeConsole::Wake keys_wake(std::vector<KeyEvent> keys, int cols = 80, int rows = 25) {
  FakeConsole::Wake w;
  w.woke = ConsoleDevice::Woke::input;
  for (const KeyEvent& k : keys) w.events.push_back(key_event(k));
  w.cols = cols;
  w.rows = rows;
  return w;
}

// The reason stays at its default, a timeout, and there are no events: only the size can tell the
// loop that something changed.
FakeConsole::Wake timeout_wake(int cols = 80, int rows = 25) {
  FakeConsole::Wake w;
  w.cols = cols;
  w.rows = rows;
  return w;
}

TEST(ConsoleWait, TheScreenIsDrawnRowByRowAndOnlyWhatChanged) {
  FakeConsole console;
  ConsoleKeys keys(console);
  Screen s;
  // The screen counts rows and columns from 1, the console from 0: row 3 here is rows[2] below.
  s.set_pos(3, 1);
  for (const char c : std::string("DOS filename? \x82")) s.put_glyph(static_cast<std::uint8_t>(c));
  console.script.push_back(keys_wake({down('A', u'a')}));
  EXPECT_EQ(keys.wait_key(s), char_key('a'));
  EXPECT_EQ(console.rows_written.size(), 25u) << "all of it the first time";
  EXPECT_EQ(console.rows[2].substr(0, 15), u"DOS filename? \u00e9");
  EXPECT_EQ(console.cursor_row, 2);
  EXPECT_EQ(console.cursor_col, 15);
  EXPECT_EQ(console.waits_ms, std::vector<int>{size_check_ms});

  // Forgets the first drawing, so that only the rows of the second wait are counted.
  console.rows_written.clear();
  s.set_pos(5, 1);
  s.put_glyph('X');
  s.bell();
  s.bell();
  console.script.push_back(keys_wake({down(vk::escape, 0)}));
  EXPECT_EQ(keys.wait_key(s), KEY_ESC);
  EXPECT_EQ(console.rows_written, std::vector<int>{4}) << "only the row that changed";
  EXPECT_EQ(console.bells, 2);
}

// The first two wakes give no key, so the first wait_key goes on to the third, whose one event
// stands for three presses.
TEST(ConsoleWait, KeyUpsAndModifiersWaitOnAndRepeatsComeEach) {
  FakeConsole console;
  ConsoleKeys keys(console);
  Screen s;
  console.script.push_back(keys_wake({down(vk::shift, 0, shift), up(vk::shift, 0)}));
  console.script.push_back(timeout_wake());
  console.script.push_back(keys_wake({down(vk::down, 0, enhanced_key, 3), up(vk::down, 0)}));
  EXPECT_EQ(keys.wait_key(s), KEY_DOWN);
  EXPECT_EQ(keys.wait_key(s), KEY_DOWN);
  EXPECT_EQ(keys.wait_key(s), KEY_DOWN);
  // The second and third KEY_DOWN came from the repeat count already read. Another wait would have
  // thrown, the script being empty by then.
  EXPECT_EQ(console.waits_ms.size(), 3u);
}

// A window made smaller without any event is seen at the next timeout, and
// every event looks at the size too.
TEST(ConsoleWait, ASmallWindowShowsTheNoticeAndRefusesEveryKey) {
  FakeConsole console;
  ConsoleKeys keys(console);
  Screen s;
  console.script.push_back(timeout_wake(70, 25));  // smaller, and no event said so
  // Two keys in one wake while the window is too narrow: neither is returned, and both together
  // ring one bell.
  console.script.push_back(keys_wake({down('A', u'a'), down(vk::escape, 0)}, 70, 25));
  console.script.push_back(keys_wake({down('B', u'b')}, 80, 25));  // enlarged
  EXPECT_EQ(keys.wait_key(s), char_key('b'));
  EXPECT_EQ(console.bells, 1) << "one bell for the refused keys";
  // The notice still stands after the key came back: the wake that enlarged the window also
  // brought the B, and the page is drawn only by the next wait.
  EXPECT_EQ(console.row_text(0), "dvgen needs a terminal of 80 x 25.");
  EXPECT_EQ(console.row_text(1), "This one is 70 x 25.");
  // The next wait draws the page again, whole.
  console.rows_written.clear();
  console.script.push_back(keys_wake({down('C', u'c')}));
  EXPECT_EQ(keys.wait_key(s), char_key('c'));
  EXPECT_EQ(console.row_text(0), "") << "the page is back";
  // The screen itself has not changed since the first wait, but the notice wrote over the console,
  // so a drawing of changed rows alone would not do.
  EXPECT_EQ(console.rows_written.size(), 25u);

  // Now the height is one row short, and the window stays so: the only way out is Ctrl-C.
  FakeConsole small;
  ConsoleKeys small_keys(small);
  small.script.push_back(timeout_wake(80, 24));
  small.script.push_back(timeout_wake(80, 24));
  small.script.push_back(keys_wake({down('C', u'\x03', lctrl)}, 80, 24));
  try {
    // Behind the notice Ctrl-C is not refused like other keys but leaves wait_key as a Stopped
    // that carries SIGINT.
    small_keys.wait_key(s);
    ADD_FAILURE() << "Ctrl-C behind the notice ends the program";
  } catch (const Stopped& stopped) {
    EXPECT_EQ(stopped.signal, SIGINT);
  }
  EXPECT_EQ(small.row_text(0), "dvgen needs a terminal of 80 x 25.");
  EXPECT_EQ(small.row_text(1), "This one is 80 x 24.");
  EXPECT_EQ(small.row_text(2), "Please enlarge it.");
  EXPECT_EQ(small.row_text(3), "Ctrl-C leaves without saving.");
}

// With a window that is large enough, the same event is returned as a key word with 0x03 in it,
// and nothing is thrown.
TEST(ConsoleWait, CtrlCOnAPageIsAKey) {
  FakeConsole console;
  ConsoleKeys keys(console);
  Screen s;
  console.script.push_back(keys_wake({down('C', u'\x03', lctrl)}));
  EXPECT_EQ(keys.wait_key(s), KEY_NO_FUNCTION | 0x03);
}

// For each ending code, a timeout comes first, so the end arrives in a wait already under way.
// Stopped must carry the very code that ending() gives.
TEST(ConsoleWait, AnEndingEventStopsTheWait) {
  for (const int code :
       {stopped_by_break, stopped_by_close, stopped_by_logoff, stopped_by_shutdown}) {
    FakeConsole console;
    ConsoleKeys keys(console);
    Screen s;
    console.ending_code = code;
    FakeConsole::Wake ended;
    ended.woke = ConsoleDevice::Woke::ended;
    console.script.push_back(timeout_wake());
    console.script.push_back(ended);
    try {
      keys.wait_key(s);
      ADD_FAILURE() << code;
    } catch (const Stopped& stopped) {
      EXPECT_EQ(stopped.signal, code);
    }
  }
}

}  // namespace

// Whole sessions on the fake console.
namespace {

// One key pressed and let go, as a typist's key comes: a read of its own.
std::vector<KeyEvent> press(std::uint16_t key, char16_t ch, std::uint32_t state = 0) {
  return {down(key, ch, state), up(key, ch, state)};
}

// The events of a character, Enter or Tab, as the console gives them for a
// typed or pasted one.
std::vector<KeyEvent> char_events(char c) {
  if (c == '\n') return press(vk::enter, u'\r');
  if (c == '\t') return press(vk::tab, u'\t');
  const bool upper = c >= 'A' && c <= 'Z';
  const char letter = upper ? c : static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return press(static_cast<std::uint16_t>(letter), static_cast<char16_t>(c), upper ? shift : 0);
}

// Typed: each key a read of its own.
void type_keys(FakeConsole& console, const std::string& text) {
  for (const char c : text) console.script.push_back(keys_wake(char_events(c)));
}

// A terminal's characters, as a console in virtual-terminal input mode
// gives them: no virtual key, a line end as CR.
std::vector<KeyEvent> vt_events(const std::string& text) {
  std::vector<KeyEvent> events;
  for (const char c : text) {
    const char16_t ch = c == '\n' ? u'\r' : static_cast<char16_t>(static_cast<unsigned char>(c));
    events.push_back(down(0, ch));
    events.push_back(up(0, ch));
  }
  return events;
}

// Read at once, as a paste, or keys typed while the program was busy.
void one_batch(FakeConsole& console, const std::string& text) {
  std::vector<KeyEvent> events;
  for (const char c : text) {
    const std::vector<KeyEvent> more = char_events(c);
    events.insert(events.end(), more.begin(), more.end());
  }
  console.script.push_back(keys_wake(events));
}

void key(FakeConsole& console, std::uint16_t k, char16_t ch, std::uint32_t state = 0) {
  console.script.push_back(keys_wake(press(k, ch, state)));
}

// The program on the fake console in `dir`, to its end; its status.
int run_on(FakeConsole& console, const std::filesystem::path& dir, bool vt_input = false) {
  ConsoleKeys keys(console);
  keys.use_vt_input(vt_input);
  core::screen().reset();
  core::attach_keys(&keys);
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  int status = -1;
  try {
    status = dvgen::run();
  } catch (const std::runtime_error& e) {
    ADD_FAILURE() << e.what();
  }
  std::filesystem::current_path(old_cwd);
  core::attach_keys(nullptr);
  EXPECT_TRUE(console.script.empty()) << "the session ended before its script did";
  return status;
}

std::string club_file() {
  return test::bytes_of(test::named_record("Club members")) + test::list_data(500);
}

void open_club(FakeConsole& console) {
  type_keys(console, "club.dvl");
  key(console, vk::enter, u'\r');
  key(console, vk::enter, u'\r');
}

// The clearing question of a save that fails, answered with n and an Enter
// typed in the same instant: the message shows, and only an Enter pressed
// after it takes it away.
TEST(ConsoleSession, KeysTypedAheadOfAFailedSavesMessageAreDropped) {
  test::TempDir dir;
  test::write_file(dir / "club.dvl", club_file());
  test::clear_faults();
  test::inject_fault({.on = test::Purpose::record_write, .error = ENOSPC});
  FakeConsole console;
  open_club(console);
  key(console, 'X', u'x', lalt);
  one_batch(console, "n\n");
  const std::size_t message_wait = console.script.size();
  key(console, vk::enter, u'\r');
  key(console, 'Q', u'q', lalt);
  EXPECT_EQ(run_on(console, dir.path()), 0);
  EXPECT_EQ(test::unfired_faults(), 0);
  test::clear_faults();
  ASSERT_GT(console.at_wait.size(), message_wait + 1);
  EXPECT_EQ(console.at_wait[message_wait][1], "Can't write DOS file") << "the message shows";
  EXPECT_EQ(console.at_wait[message_wait + 1][1].substr(0, 5), "1    ") << "the page is back";
  EXPECT_EQ(test::read_file(dir / "club.dvl"), club_file());
}

// A paste on the console, all in one read, in each way that a console
// gives one: only its first line goes into field 1's title, and no other
// cell changes.
TEST(ConsoleSession, APasteOfSeveralLinesStaysInItsCell) {
  enum class Way { key_events, vt_marked, vt_unmarked };
  struct Case {
    const char* what;
    Way way;
    std::string pasted;
    std::string title;  // field 1's row afterwards, from its first column
  };
  const Case cases[] = {
      {"key events: lines, a Tab and a number", Way::key_events, "Name\nPhone\t12\nFax",
       "1    Name"},
      {"key events: a Tab inside", Way::key_events, "ab\tcd", "1    abcd"},
      {"key events: a line end at the end", Way::key_events, "last\t\n", "1    last"},
      {"marked: lines, a Tab and a number", Way::vt_marked, "Name\nPhone\t12\nFax", "1    Name"},
      {"marked: a pasted ESC q is text", Way::vt_marked, "a\x1bqb", "1    aqb"},
      {"marked: two characters", Way::vt_marked, "x\n", "1    x"},
      {"a terminal's characters, unmarked", Way::vt_unmarked, "Name\nPhone\t12\nFax", "1    Name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    test::write_file(dir / "club.dvl", club_file());
    FakeConsole console;
    open_club(console);
    const std::size_t before = console.script.size();
    if (c.way == Way::key_events) {
      one_batch(console, c.pasted);
    } else if (c.way == Way::vt_marked) {
      console.script.push_back(keys_wake(vt_events("\x1b[200~" + c.pasted + "\x1b[201~")));
    } else {
      console.script.push_back(keys_wake(vt_events(c.pasted)));
    }
    key(console, 'Q', u'q', lalt);
    EXPECT_EQ(run_on(console, dir.path(), c.way != Way::key_events), 0);
    ASSERT_GT(console.at_wait.size(), before + 1);
    const std::vector<std::string>& was = console.at_wait[before];
    const std::vector<std::string>& now = console.at_wait[before + 1];
    EXPECT_EQ(now[1].substr(0, c.title.size() + 1), c.title + " ");
    for (int r = 0; r < screen_rows; ++r) {
      if (r == 1) continue;
      EXPECT_EQ(now[static_cast<std::size_t>(r)], was[static_cast<std::size_t>(r)]) << r;
    }
    EXPECT_EQ(console.bells_at_wait[before + 1], console.bells_at_wait[before])
        << "nothing was refused";
  }
}

// Keys read one at a time are typed: Enter moves to the next field.
TEST(ConsoleSession, TypedKeysStillAct) {
  test::TempDir dir;
  test::write_file(dir / "club.dvl", club_file());
  FakeConsole console;
  open_club(console);
  type_keys(console, "ab\ncd");
  key(console, 'Q', u'q', lalt);
  const std::size_t end = console.script.size();
  EXPECT_EQ(run_on(console, dir.path()), 0);
  ASSERT_GE(console.at_wait.size(), end);
  EXPECT_EQ(console.at_wait[end - 1][1].substr(0, 8), "1    ab ");
  EXPECT_EQ(console.at_wait[end - 1][2].substr(0, 8), "2    cd ");
}

}  // namespace

namespace {

// A console in virtual-terminal input mode: its keys are a terminal's
// sequences, through the terminal's decoder.
TEST(ConsoleWait, VirtualTerminalInputGoesThroughTheDecoder) {
  FakeConsole console;
  ConsoleKeys keys(console);
  keys.use_vt_input(true);
  Screen s;
  console.script.push_back(keys_wake(vt_events("\x1b[A")));
  EXPECT_EQ(keys.wait_key(s), KEY_UP);
  console.script.push_back(keys_wake(vt_events("\x1bx")));
  EXPECT_EQ(keys.wait_key(s), KEY_ALT_X) << "Alt-X: ESC and x in one read";
  console.script.push_back(keys_wake(vt_events("\x1b")));
  console.script.push_back(timeout_wake());
  EXPECT_EQ(keys.wait_key(s), KEY_ESC) << "a lone ESC, once the escape delay has passed";
  EXPECT_EQ(console.waits_ms.back(), 25);
  console.script.push_back(keys_wake({down(0, u'\u00e9'), down(vk::down, 0, enhanced_key)}));
  EXPECT_EQ(keys.wait_key(s), char_key(0x82));
  EXPECT_EQ(keys.wait_key(s), KEY_DOWN) << "an event with its virtual key is mapped";
}

// Behind the notice the markers of a paste are kept, so that its rest,
// after the window was enlarged, never counts as typed.
TEST(ConsoleWait, APasteBegunBehindTheNoticeStaysAPaste) {
  FakeConsole console;
  ConsoleKeys keys(console);
  keys.use_vt_input(true);
  Screen s;
  console.script.push_back(timeout_wake(80, 24));
  console.script.push_back(keys_wake(vt_events("\x1b[200~yy"), 80, 24));
  console.script.push_back(keys_wake(vt_events("y\x1b[201~"), 80, 25));
  EXPECT_EQ(keys.wait_key(s), KEY_PASTE_BEGIN);
  EXPECT_EQ(keys.wait_key(s), char_key('y'));
  EXPECT_EQ(keys.wait_key(s), KEY_PASTE_END);
  EXPECT_EQ(console.bells, 1) << "the keys behind the notice were refused";
}

}  // namespace
