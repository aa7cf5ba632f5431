// Whole sessions with pasted text: between the terminal's paste markers the
// characters act as typed, everything the paste has refused rings one bell
// at its end, and a question or a message takes nothing from a paste.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "record/record.h"
#include "support/fault_files.h"
#include "support/files.h"
#include "support/key_names.h"
#include "support/record_bytes.h"
#include "support/screens.h"
#include "support/session.h"

using namespace core;
using namespace files;
using namespace test;

namespace {

Keys pasted(const std::string& text) {
  return Keys{KEY_PASTE_BEGIN} + type(text) + KEY_PASTE_END;
}

// Bells rung between two waits of a recorded session.
unsigned long bells_between(const Recorded& r, std::size_t from, std::size_t to) {
  return r.waits.at(to).bells() - r.waits.at(from).bells();
}

struct Case {
  const char* what;
  int page;             // where the paste goes, into the page's first cell
  std::string text;     // pasted
  std::string shown;    // the cell afterwards, from its first column
  unsigned long bells;  // rung for the paste
};

const Case cases[] = {
    {"a title: the first character replaces the text", 1, "Phone", "Phone                    ", 0},
    {"more than the field takes: one bell in all", 1, std::string(30, 'w'), std::string(25, 'w'),
     1},
    {"non-digits in a number: one bell in all", 5, "1x2y", "12", 1},
    {"a third digit", 5, "123", "12", 1},
    {"a number that fits", 5, "40", "40", 0},
};

TEST(Paste, ActsAsTypedWithOneBellForAllItsRefusals) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Keys before = open_file("p.dvl") + times(c.page - 1, KEY_PGDN);
    const Keys after = before + pasted(c.text);
    const Recorded r = run_recorded(dir.path(), after + KEY_ALT_Q);
    const Screen& s = r.waits.at(after.size());
    const int row = c.page == 1 ? 2 : 22;
    const int col = c.page == 1 ? 6 : 33;
    EXPECT_EQ(cells(s, row, col, static_cast<int>(c.shown.size())), c.shown);
    EXPECT_EQ(bells_between(r, before.size(), after.size()), c.bells);
  }
}

// Outside a paste each refused key keeps its own bell.
TEST(Paste, TypedKeysStillRingABellEach) {
  TempDir dir;
  const Keys before = open_file("p.dvl") + times(4, KEY_PGDN);
  const Keys after = before + type("1x2y");
  const Recorded r = run_recorded(dir.path(), after + KEY_ALT_Q);
  EXPECT_EQ(bells_between(r, before.size(), after.size()), 2u);
}

// The clearing question takes a typed answer only: a pasted y cuts nothing.
TEST(Paste, TheQuestionTakesNothingFromAPaste) {
  TempDir dir;
  const std::string file = bytes_of(named_record("Club members")) + list_data(300);
  write_file(dir / "p.dvl", file);
  const Keys asked = open_file("p.dvl") + KEY_ALT_X;
  const Keys after_paste = asked + pasted("yy");
  const Recorded r = run_recorded(dir.path(), after_paste + 'n');
  EXPECT_EQ(bells_between(r, asked.size(), after_paste.size()), 1u);
  EXPECT_EQ(row(r.session.screen, 1), "Clear Data Base data? (Y/N) n");
  EXPECT_EQ(row(r.session.screen, 2), "Data written to disk");
  EXPECT_EQ(read_file(dir / "p.dvl"), file) << "the list data stays";
}

// Nor does the key that takes a failed save's message away.
TEST(Paste, AMessageIsNotTakenAwayByAPaste) {
  TempDir dir;
  clear_faults();
  inject_fault({.on = Purpose::record_write, .error = ENOSPC});
  const Keys failed = open_file("p.dvl") + KEY_ALT_X + 'n';
  const Keys after_paste = failed + pasted("abc");
  const Recorded r = run_recorded(dir.path(), after_paste + KEY_ENTER + KEY_ALT_Q);
  EXPECT_EQ(unfired_faults(), 0);
  clear_faults();
  EXPECT_EQ(row(r.waits.at(after_paste.size()), 2), "Can't write DOS file");
  EXPECT_EQ(bells_between(r, failed.size(), after_paste.size()), 1u);
  EXPECT_EQ(row(r.session.screen, 1), "Quitting without saving file");
}

}  // namespace

// Nothing between the markers acts as a key: an Alt-X, Alt-Q, Esc or Enter
// there is refused with the paste's bell, and the page goes on.
TEST(Paste, NoKeyWordInAPasteActs) {
  TempDir dir;
  const Keys before = open_file("p.dvl");
  const Keys after = before + KEY_PASTE_BEGIN + KEY_ALT_X + 'y' + KEY_ALT_Q + KEY_ESC + KEY_ENTER +
                     KEY_PGDN + KEY_PASTE_END;
  const Recorded r = run_recorded(dir.path(), after + KEY_ALT_Q);
  const Screen& s = r.waits.at(after.size());
  EXPECT_EQ(row(s, 1).substr(0, 11), "Field Title") << "still on page 1";
  EXPECT_EQ(cells(s, 2, 6, 2), "y ");
  EXPECT_EQ(bells_between(r, before.size(), after.size()), 1u);
  EXPECT_EQ(row(r.session.screen, 1), "Quitting without saving file");
}
