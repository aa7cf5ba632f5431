// Keys typed ahead of a save's message: the message is shown before any
// further key is read, and the keys that came before it showed are dropped,
// so that none takes it away unseen or confirms what it warns of. In the
// scripts, SHOWN marks where the message appears: the keys before it were
// typed ahead.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "record/record.h"
#include "support/fault_files.h"
#include "support/files.h"
#include "support/record_bytes.h"
#include "support/screens.h"
#include "support/session.h"

using namespace core;
using namespace files;
using namespace test;

namespace {

const std::string file_name = "club.dvl";

std::string club_file() {
  return bytes_of(named_record("Club members")) + list_data(500);
}

// A failed write: whatever was typed ahead, only the Enter pressed after the
// message takes it away, and the page and every edit are back.
TEST(TypedAhead, AFailedSavesMessageTakesOnlyAKeyPressedAfterIt) {
  struct Case {
    const char* what;
    Keys ahead;  // typed before the message showed
  };
  const Case cases[] = {
      {"Enter, typed 150 ms after n", {KEY_ENTER}},
      {"a second try and its answer", {KEY_ENTER, KEY_ALT_X, 'n'}},
      {"Alt-Q", {KEY_ALT_Q}},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / file_name, club_file());
    clear_faults();
    inject_fault({.on = Purpose::record_write, .error = ENOSPC});
    const Keys failed = open_file(file_name) + type("Mine") + KEY_ALT_X + 'n';
    const Keys shown = failed + c.ahead + SHOWN;
    const Recorded r = run_recorded(dir.path(), shown + KEY_ENTER + KEY_ALT_Q);
    EXPECT_EQ(unfired_faults(), 0);
    clear_faults();
    const Screen& message = r.waits.at(shown.size());
    EXPECT_EQ(row(message, 2), "Can't write DOS file");
    EXPECT_EQ(row(r.waits.at(shown.size() + 1), 2).substr(0, 9), "1    Mine") << "the page is back";
    EXPECT_EQ(row(r.session.screen, 1).substr(0, 8), "Quitting");
    EXPECT_EQ(read_file(dir / file_name), club_file()) << "no second try was made";
  }
}

// The warning that asks for a second Alt-X: an Alt-X typed ahead of it
// never confirms it. (On Windows no other program can write the file while
// dvgen holds it, so this warning cannot come.)
#ifndef _WIN32
TEST(TypedAhead, AnAltXTypedAheadNeverConfirmsAWarning) {
  TempDir dir;
  write_file(dir / file_name, club_file());
  const std::string theirs = club_file() + list_data(60);
  const Keys start = open_file(file_name);
  const Keys warned = start + KEY_ALT_X + 'n' + KEY_ENTER + KEY_ALT_X + 'n' + SHOWN;
  Recorded r;
  r.session = run_session(dir.path(), warned + KEY_ENTER + KEY_ALT_Q,
                          [&](const Screen& s, std::size_t used) {
                            if (used == start.size()) write_file(dir / file_name, theirs);
                            while (r.waits.size() <= used) r.waits.push_back(s);
                          });
  EXPECT_EQ(row(r.waits.at(warned.size()), 4), "Alt-X again writes your edits over it");
  EXPECT_EQ(read_file(dir / file_name), theirs) << "nothing was written over their bytes";
}
#endif

}  // namespace
