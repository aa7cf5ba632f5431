// Whole sessions: the program run with key scripts on the screen model in a
// temporary folder, from the file prompt to the save or the quit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dvgen/program.h"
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
namespace fs = std::filesystem;

namespace {

// Runs the program from the file prompt to its end on scripted keys, in a temporary folder, and
// checks the screens it drew and the bytes it left. A recorded run keeps the screen at each wait
// for a key, so waits[n] is what stood there once n keys were taken; longer scripts note
// Keys::size() on the way to get that index. Tests of failing file calls inject a fault, run, read
// the counters and only then call clear_faults(). The last part runs sessions back to back in one
// process, where state kept outside a session could leak into the next.
const std::string quit_text = "Quitting without saving file";
const std::string written_text = "Data written to disk";
const std::string write_failed_text = "Can't write DOS file";
// The question stands on row 1 and the echo of the answer is added right behind it, so the tests
// compare with this text plus " n", " y" or nothing.
const std::string save_question = "Clear Data Base data? (Y/N)";

// Rows count from 1 and each ends in a newline, blank ones too, so the result holds exactly
// screen_rows newlines. The tests that compare a whole screen rely on that count.
std::string screen_text(const Screen& s) {
  std::string all;
  for (int r = 1; r <= screen_rows; ++r) all += row(s, r) + "\n";
  return all;
}

// The record comes in by value, so the caller's string stays as it was and one good record can
// serve for many damaged variants.
std::string with_version(std::string b, std::int16_t v) {
  set_le16_at(b, at::version, v);
  return b;
}

std::string with_sig(std::string b, std::int16_t sig) {
  // The signature takes bytes 28 and 29. A file cut to 29 bytes therefore holds half of it and one
  // of 30 bytes holds it whole, which is the border the load and save cases test.
  set_le16_at(b, 28, sig);
  return b;
}

// A letter, the file that someone types by mistake at the prompt.
std::string letter() {
  // 400 lines of 14 bytes make 5600 bytes. That is longer than a record, so 3458 bytes lie behind
  // the first 2142 and a save must leave them in place.
  std::string b;
  for (int i = 0; i < 400; ++i) b += "Dear members,\n";
  return b;
}

const std::string not_list_line =
    "This is not a list file: saving writes a new record over its first 2142 bytes";

// --- the file prompt ---

TEST(FilePrompt, EscEndsAtOnceAndCreatesNothing) {
  // With nothing typed the prompt still shows its default, dove1.dvl; the first typed key replaces
  // that default instead of adding to it.
  for (const std::string typed : {"", "x.dvl"}) {
    SCOPED_TRACE("typed: '" + typed + "'");
    TempDir dir;
    const Session s = run_session(dir.path(), type(typed) + KEY_ESC);
    EXPECT_EQ(s.status, 0);
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_EQ(row(s.screen, 1), "Dovelin File Generator");
    EXPECT_EQ(row(s.screen, 3), "DOS filename? " + (typed.empty() ? "dove1.dvl" : typed));
    EXPECT_EQ(row(s.screen, 4), "") << "nothing more is printed";
  }
}

TEST(FilePrompt, AltQOpensDove1WhateverWasTyped) {
  TempDir dir;
  // Alt-Q does not quit at this prompt: it drops the typed name and goes on with dove1.dvl. Enter
  // then passes the name prompt, and only the second Alt-Q, on page 1, quits.
  Session s = run_session(dir.path(), type("other.dvl") + KEY_ALT_Q + KEY_ENTER + KEY_ALT_Q);
  EXPECT_EQ(s.status, 0);
  EXPECT_TRUE(fs::exists(dir / "dove1.dvl"));
  EXPECT_FALSE(fs::exists(dir / "other.dvl"));
  // Opening has already created the file, so a session that quits without a save leaves it there
  // with no bytes.
  EXPECT_EQ(read_file(dir / "dove1.dvl"), "");

  // An existing dove1.dvl is the one that is opened and loaded.
  fs::remove(dir / "dove1.dvl");
  write_file(dir / "dove1.dvl", bytes_of(named_record("Dove one")));
  Recorded r = run_recorded(dir.path(), type("other.dvl") + KEY_ALT_Q + KEY_ENTER + KEY_ALT_Q);
  // Nine typed characters and three more keys make twelve waits, one for each key, so the session
  // took the whole script and asked for nothing further.
  ASSERT_EQ(r.waits.size(), 12u);
  // Ten keys are taken by now, the name and Alt-Q. The name prompt is on row 4 because an
  // existing, valid file prints no line before it.
  EXPECT_EQ(row(r.waits[10], 4), "Orvanta File name? Dove one");
  EXPECT_FALSE(fs::exists(dir / "other.dvl"));
}

TEST(FilePrompt, EveryStoringKeyTakesTheTypedName) {
  // These keys all end the file prompt by storing what was typed. Esc and Alt-Q are left out,
  // since they do something else there and have tests of their own.
  const keyword storing[] = {KEY_ENTER, KEY_TAB,  KEY_SHIFT_TAB, KEY_ALT_X,
                             KEY_UP,    KEY_DOWN, KEY_PGUP,      KEY_PGDN};
  for (const keyword k : storing) {
    TempDir dir;
    const Session s = run_session(dir.path(), type("t.dvl") + k + KEY_ENTER + KEY_ALT_Q);
    EXPECT_EQ(s.status, 0) << key_name(k);
    EXPECT_TRUE(fs::exists(dir / "t.dvl")) << key_name(k);
    EXPECT_FALSE(fs::exists(dir / "dove1.dvl")) << key_name(k);
  }
}

TEST(FilePrompt, ANameInAMissingFolderCannotBeCreated) {
  TempDir dir;
  const Session s = run_session(dir.path(), type("nofolder/x.dvl") + KEY_ENTER);
  EXPECT_EQ(s.status, 0);
  // The creation is announced before it is tried, so a failing one leaves both the announcement on
  // row 4 and the error on row 6.
  EXPECT_EQ(row(s.screen, 4), "Creating new file");
  EXPECT_EQ(row(s.screen, 5), "");
  EXPECT_EQ(row(s.screen, 6), "Can't open DOS file");
  EXPECT_EQ(s.screen.row(), 7);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

#ifndef _WIN32
// Where the folder cannot be read, nothing that the open would find is
// hidden in it: the name is made as it was typed, as ever.
TEST(FilePrompt, AFailedLookForNamesInAnotherCaseMakesTheTypedName) {
  TempDir dir;
  // The two names differ only in case, so this needs a file system that can hold both side by
  // side.
  write_file(dir / "DOVE1.DVL", "");
  clear_faults();
  inject_fault({.on = Purpose::case_look, .error = EACCES});
  const Session s = run_session(dir.path(), type("dove1.dvl") + KEY_ENTER + KEY_ENTER + KEY_ALT_Q);
  // Both counters are read before clear_faults(), while they still speak of this session. A fault
  // that never fired would mean that the test passed without reaching the branch it is about.
  EXPECT_EQ(unfired_faults(), 0) << "the look was never made";
  EXPECT_EQ(purpose_count(Purpose::case_look), 1);
  clear_faults();
  EXPECT_EQ(std::string(purpose_text(Purpose::case_look)),
            "the look for names that differ only in case");
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(row(s.screen, 1), quit_text);
  EXPECT_TRUE(fs::exists(dir / "dove1.dvl"));
  EXPECT_EQ(read_file(dir / "DOVE1.DVL"), "");
}
#endif

TEST(FilePrompt, AFolderAsTheNameIsNotOpenedNorCreated) {
  TempDir dir;
  fs::create_directory(dir / "sub");
  const Session s = run_session(dir.path(), type("sub") + KEY_ENTER);
  EXPECT_EQ(s.status, 0);
  // The error stands on row 4, where a new file would have been announced: the folder is found to
  // exist, so there is no attempt to create anything under its name.
  EXPECT_EQ(row(s.screen, 4), "Can't open DOS file");
  EXPECT_EQ(screen_text(s.screen).find("Creating"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(dir / "sub"));
}

TEST(FilePrompt, AnEightyCharacterName) {
  TempDir dir;
  // 76 letters and the four of ".dvl" make exactly 80 characters. The "x" typed after them is the
  // 81st, which rings the bell once and is dropped, so the file gets the name without it.
  const std::string name = std::string(76, 'n') + ".dvl";
  const Session s = run_session(dir.path(), type(name + "x") + KEY_ENTER + KEY_ENTER + KEY_ALT_Q);
  EXPECT_EQ(s.bells, 1u) << "the 81st character is refused";
  EXPECT_TRUE(fs::exists(dir / name));
}

// --- the name prompt ---

TEST(NamePrompt, EscAndAltQKeepTheNameAndGoOnToPage1) {
  for (const keyword k : {KEY_ESC, KEY_ALT_Q}) {
    TempDir dir;
    const std::string file = bytes_of(named_record("Club members"));
    write_file(dir / "c.dvl", file);
    // The name prompt opens after 6 keys, "Changed" brings the count to 13 and k makes it 14, so
    // waits[14] is the first screen after the prompt. The save that follows shows through the file
    // that "Changed" was not kept.
    const Keys keys = type("c.dvl") + KEY_ENTER + type("Changed") + k + KEY_ALT_X + type("n");
    const Recorded r = run_recorded(dir.path(), keys);
    EXPECT_EQ(r.session.status, 0) << key_name(k);
    EXPECT_EQ(row(r.waits[14], 1).substr(0, 11), "Field Title") << key_name(k) << ": page 1";
    EXPECT_EQ(read_file(dir / "c.dvl"), file) << key_name(k);
  }
}

TEST(NamePrompt, AltXStoresTheNameAndDoesNotSave) {
  TempDir dir;
  // Alt-X at the name prompt stores the name and moves on to page 1 without the save question.
  // Alt-Q there quits, so the file that the open created is still empty.
  const Keys keys = type("n.dvl") + KEY_ENTER + type("New") + KEY_ALT_X + KEY_ALT_Q;
  const Recorded r = run_recorded(dir.path(), keys);
  EXPECT_EQ(row(r.session.screen, 1), quit_text);
  EXPECT_EQ(read_file(dir / "n.dvl"), "");

  // The same folder again, now with the empty n.dvl from the first session. The first Alt-X leaves
  // the name prompt, the second one, on page 1, asks the question, and "n" answers it.
  const Session s = run_session(
      dir.path(), type("n.dvl") + KEY_ENTER + type("New") + KEY_ALT_X + KEY_ALT_X + type("n"));
  EXPECT_EQ(text_of(record_of(read_file(dir / "n.dvl")).dv_file.ov_name, 26), "New");
  EXPECT_EQ(s.status, 0);
}

TEST(NamePrompt, AShorterNameKeepsTheBytesBehindItsZeroByte) {
  TempDir dir;
  record::dv_definition rec = record::default_record();
  // The count of 9 copies past the zero byte in the middle, which a copy of a C string would stop
  // at, so "GH" lands in the record as text that is not shown.
  std::memcpy(rec.dv_file.ov_name, "ABCDEF\0GH", 9);
  const std::string before = bytes_of(rec);
  write_file(dir / "a.dvl", before);
  run_session(dir.path(), type("a.dvl") + KEY_ENTER + type("AB") + KEY_ENTER + KEY_ALT_X + 'n');
  std::string want = before;
  // Storing "AB" writes three bytes, the two letters and a zero byte. "DEF", the old zero byte and
  // "GH" stay where they were, so the save must not blank the rest of the 26 bytes.
  want.replace(0, 3, std::string("AB\0", 3));
  EXPECT_EQ(read_file(dir / "a.dvl"), want);
  EXPECT_EQ(read_file(dir / "a.dvl").substr(0, 9), std::string("AB\0DEF\0GH", 9));
}

TEST(NamePrompt, TwentyFiveCharactersFillAll26Bytes) {
  TempDir dir;
  const std::string name(25, 'q');
  run_session(dir.path(),
              type("q.dvl") + KEY_ENTER + type(name) + KEY_ENTER + KEY_ALT_X + type("n"));
  const std::string b = read_file(dir / "q.dvl");
  // The 25 characters fill bytes 0 to 24 and the zero byte takes byte 25, the last one of the
  // name.
  EXPECT_EQ(b.substr(0, 26), name + '\0');
  EXPECT_EQ(byte_at(b, at::eof), 0x1A);
}

// The name and the title of field 21 without their zero byte: 26 glyphs each,
// written back as they came, and cut to 25 cleanly.
class NoZeroByte : public ::testing::Test {
 protected:
  // Fills the name and the title of field 21, index 20, to their last byte and puts 100 bytes of
  // list data behind the record. The file on disk and the copy in `file` start equal, so each test
  // can build its expected bytes from that copy.
  void SetUp() override {
    record::dv_definition rec = named_record("");
    // Exactly 26 bytes are copied, so the string's own zero byte stays behind and nothing inside
    // the array ends the text.
    std::memcpy(rec.dv_file.ov_name, name.data(), 26);
    std::memcpy(rec.field_data[20].field_name, title.data(), 26);
    rec.field_data[20].field_length.set(17);
    file = bytes_of(rec) + list_data(100);
    write_file(dir / "z.dvl", file);
  }
  // 26 characters, one more than can be typed, since an edited name needs the last byte for its
  // zero. A test checks this length first, because the copies in SetUp() read 26 bytes from it.
  const std::string name = "NAME-abcdefghijklmnopqrstu";
  const std::string title = "TITLE-bcdefghijklmnopqrstu";
  TempDir dir;
  std::string file;
};

TEST_F(NoZeroByte, DrawnAs26GlyphsAndSavedUnchanged) {
  ASSERT_EQ(name.size(), 26u);
  const Recorded r =
      run_recorded(dir.path(), type("z.dvl") + KEY_ENTER + KEY_ENTER + KEY_ALT_X + type("n"));
  EXPECT_EQ(row(r.waits[6], 4), "Orvanta File name? " + name);
  // The name starts at column 20 of row 4, and the cursor waits on its first character.
  EXPECT_EQ(r.waits[6].col(), 20);
  const Screen& page1 = r.waits[7];
  // Field 21 opens the right half of page 1. Its number and blanks take 5 cells, the title 26 and
  // the length 2, which makes the 33 cells read from column 41. With all 26 glyphs drawn no blank
  // is left before "17".
  EXPECT_EQ(cells(page1, 2, 41, 33), "21   " + title + "17") << "the length right after it";
  EXPECT_EQ(read_file(dir / "z.dvl"), file);
}

TEST_F(NoZeroByte, ShortenedTo25Characters) {
  // Field 21's title: Enter 20 times from field 1.
  const Keys keys = type("z.dvl") + KEY_ENTER + KEY_END + KEY_BACKSPACE + KEY_ENTER +
                    times(20, KEY_DOWN) + KEY_END + KEY_BACKSPACE + KEY_ALT_X + type("n");
  run_session(dir.path(), keys);
  std::string want = file;
  // End and Backspace remove the 26th character and the zero byte takes its place, so one byte
  // changes in the name and one in the title. The other bytes, list data included, must match the
  // loaded file.
  want[25] = '\0';
  want[at::field_name(20) + 25] = '\0';
  EXPECT_EQ(read_file(dir / "z.dvl"), want);
}

TEST_F(NoZeroByte, ReplacedByAShortText) {
  const Keys keys = type("z.dvl") + KEY_ENTER + type("N") + KEY_ENTER + times(20, KEY_DOWN) +
                    type("T") + KEY_ALT_X + type("n");
  run_session(dir.path(), keys);
  // A one-letter text writes two bytes, the letter and its zero byte. Bytes 2 to 25 of both texts
  // keep the old characters.
  std::string want = file;
  want.replace(0, 2, std::string("N\0", 2));
  want.replace(at::field_name(20), 2, std::string("T\0", 2));
  EXPECT_EQ(read_file(dir / "z.dvl"), want);
}

// --- saving ---

struct Answer {
  keyword key;
  std::string echo;  // what the question's row shows after it
  // True if the answer cuts the list data off and sets both first_rec and first_avail to -1.
  bool clears;
};

TEST(Save, TheAnswerDecidesWhetherTheListDataStays) {
  const Answer answers[] = {
      {'n', " n", false},     {'N', " N", false},   {KEY_ENTER, "", false},
      {'x', " x", false},     {KEY_ESC, "", false}, {KEY_ALT_X, "", false},
      {0x82, " \x82", false}, {'y', " y", true},    {'Y', " Y", true},
  };
  // Only 'y' and 'Y' clear the data. Any other key in the table, Esc and Enter among them, still
  // saves the record and keeps the data, so Esc here does not call the save off. Keys without a
  // character echo nothing.
  for (const Answer& a : answers) {
    TempDir dir;
    // 7 and 9 are the record's first_rec and first_avail. They differ from -1 and from each other,
    // so a reset or a swap of the two would show.
    const std::string rec = bytes_of(named_record("Club", 7, 9));
    write_file(dir / "l.dvl", rec + list_data(3000));
    const Session s = run_session(dir.path(), open_file("l.dvl") + KEY_ALT_X + a.key);
    const std::string what = "answer " + key_name(a.key);
    EXPECT_EQ(s.status, 0) << what;
    EXPECT_EQ(row(s.screen, 1), save_question + a.echo) << what;
    EXPECT_EQ(row(s.screen, 2), written_text) << what;
    const std::string b = read_file(dir / "l.dvl");
    if (a.clears) {
      // After a cleared save the file is the record alone, 2142 bytes, and the 3000 bytes of list
      // data are gone. With both numbers at -1 the record no longer points into them.
      std::string want = rec;
      set_le16_at(want, at::first_rec, -1);
      set_le16_at(want, at::first_avail, -1);
      EXPECT_EQ(b, want) << what;
    } else {
      EXPECT_EQ(b, rec + list_data(3000)) << what;
      EXPECT_EQ(le16_at(b, at::first_rec), 7) << what;
      EXPECT_EQ(le16_at(b, at::first_avail), 9) << what;
    }
  }
}

TEST(Save, ANewOrShortFileBecomes2142BytesWhateverTheAnswer) {
  struct Case {
    const char* what;
    bool exists;
    std::string content;
    bool asks;  // no list file's head: the first Alt-X only asks
  };
  const Case cases[] = {
      {"new file", false, "", false},
      {"empty file", true, "", false},
      {"100 bytes", true, std::string(100, 'x'), true},
      {"2141 bytes of a record", true, default_bytes().substr(0, 2141), false},
  };
  for (const Case& c : cases) {
    for (const char answer : {'n', 'y'}) {
      TempDir dir;
      if (c.exists) write_file(dir / "s.dvl", c.content);
      // One save attempt: Alt-X for the question and one character for the answer. It is used
      // twice when the first attempt only asks.
      const Keys save = Keys{KEY_ALT_X} + type(std::string(1, answer));
      // For the 100 bytes of 'x' the first attempt is refused with a message, Enter goes back to
      // the page, and the second attempt writes. The other cases write at the first.
      const Session s =
          run_session(dir.path(), open_file("s.dvl") + (c.asks ? save + KEY_ENTER : Keys{}) + save);
      EXPECT_EQ(s.status, 0);
      EXPECT_EQ(row(s.screen, 1), save_question + " " + answer) << c.what;
      EXPECT_EQ(row(s.screen, 2), written_text) << c.what << ", " << answer;
      // The result is the default record whole, with nothing of the old content left, even for the
      // file that lacked only one byte of a record. The answer makes no difference because there
      // is no list data to keep or cut.
      EXPECT_EQ(read_file(dir / "s.dvl"), default_bytes()) << c.what << ", " << answer;
    }
  }
}

// A file whose head is not a list file's is written over only at the
// second Alt-X; a record of another version is converted at the first.
TEST(Save, AFileThatIsNotAListFileIsWrittenOnlyWhenAskedAgain) {
  struct Case {
    const char* what;
    std::string content;
    bool asks;
  };
  const std::string good = default_bytes();
  const Case cases[] = {
      {"a letter", letter(), true},
      {"29 bytes of a record", good.substr(0, 29), true},
      {"version 7 and list data", with_version(good, 7) + list_data(300), false},
      {"2141 bytes of a record", good.substr(0, 2141), false},
  };
  // The four rows of the refused save, from row 1 down: the question with its answer, the failure,
  // and two lines that say why and what a second Alt-X will do.
  const std::vector<std::string> asked = {
      save_question + " n", write_failed_text, "This is not a list file",
      "Alt-X again writes a new record over its first 2142 bytes"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // What lies behind the first 2142 bytes and must outlive a save answered with "n". For the
    // letter that is 3458 bytes, for the version 7 file its 300 bytes of list data, and for the
    // two shorter files nothing.
    const std::string after = c.content.size() > good.size() ? c.content.substr(good.size()) : "";
    const Keys save_n = Keys{KEY_ALT_X} + 'n';
    // Both ways out of the refusal are run: saving again, which writes the file, and quitting,
    // which must leave it as it was. Cases that are saved at the first attempt do not use the
    // difference.
    for (const bool again : {true, false}) {
      TempDir dir;
      write_file(dir / "f.txt", c.content);
      const Keys then = again ? save_n : Keys{KEY_ALT_Q};
      const Recorded r = run_recorded(
          dir.path(), open_file("f.txt") + save_n + (c.asks ? Keys{KEY_ENTER} + then : Keys{}));
      EXPECT_EQ(r.session.status, 0);
      const std::string file = read_file(dir / "f.txt");
      if (!c.asks) {
        EXPECT_EQ(row(r.session.screen, 2), written_text);
        // These files load as defaults, so the saved record is the default one. A record of
        // version 7 is replaced and the list data behind it stays.
        EXPECT_EQ(file, good + after);
        continue;
      }
      // "f.txt" and the two Enters are 7 keys, and Alt-X and "n" make 9, so this is the screen
      // that waits for Enter after the refusal.
      const Screen& at_ask = r.waits[9];
      for (int i = 0; i < 4; ++i) EXPECT_EQ(row(at_ask, i + 1), asked[static_cast<std::size_t>(i)]);
      EXPECT_EQ(row(r.session.screen, 1), again ? save_question + " n" : quit_text);
      EXPECT_EQ(row(r.session.screen, 2), again ? written_text : "");
      EXPECT_EQ(file, again ? good + after : c.content);
    }
  }
}

TEST(Save, QuittingWritesNothing) {
  TempDir dir;
  const std::string file = bytes_of(named_record("Keep")) + list_data(10);
  write_file(dir / "k.dvl", file);
  // The typed text goes into the first title on page 1 and so changes the record in memory. The
  // file must show nothing of it.
  const Session s = run_session(dir.path(), open_file("k.dvl") + type("Edited") + KEY_ALT_Q);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(row(s.screen, 1), quit_text);
  EXPECT_EQ(row(s.screen, 2), "");
  EXPECT_EQ(read_file(dir / "k.dvl"), file);
}

// Every byte that no page edits comes back as it was loaded.
TEST(Save, PassThroughAreasComeBackByteForByte) {
  // The seeds are fixed, so a failing record can be made again from the number in the message.
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    std::string rec = random_record(seed);
    // Text after the zero byte of the name and of a title.
    rec.replace(0, 5, std::string("Name\0", 5));
    rec.replace(at::field_name(3), 2, std::string("T\0", 2));
    // The list data has a seed of its own, seed + 100, so that it does not repeat the record's
    // bytes.
    const std::string list = random_bytes(500, seed + 100);
    TempDir dir;
    write_file(dir / "r.dvl", rec + list);
    const Session s = run_session(dir.path(), open_file("r.dvl") + KEY_ALT_X + type("n"));
    EXPECT_EQ(row(s.screen, 2), written_text) << "seed " << seed;
    EXPECT_EQ(read_file(dir / "r.dvl"), rec + list) << "seed " << seed;

    // The second session starts from what the first one wrote. Answering "y" may change only the
    // two numbers in the record, and it cuts the 500 bytes behind it.
    run_session(dir.path(), open_file("r.dvl") + KEY_ALT_X + type("y"));
    std::string want = rec;
    set_le16_at(want, at::first_rec, -1);
    set_le16_at(want, at::first_avail, -1);
    EXPECT_EQ(read_file(dir / "r.dvl"), want) << "seed " << seed;
  }
}

struct SaveFault {
  const char* what;
  Fault fault;
  char answer;
  // True if the save reports a failure and the file must keep its old bytes; false if it must end
  // in a complete save in spite of the fault.
  bool fails;
};

// Every failure before the first byte leaves the file as it was loaded,
// says so and goes back to the page; the session then quits. One after it
// is done once more from the top, as the save's journal would be.
TEST(Save, EveryStepIsChecked) {
  // An entry with .nth = 2 lets the first seek to the head pass, the one that looks at the record,
  // and fails the one before the write. One with .count limits the bytes that a call moves: at 100
  // bytes a call, the 2142 bytes need 22 writes. .repeat keeps the fault in force for later calls
  // too.
  const SaveFault cases[] = {
      {"looking at the record fails", {.on = Purpose::head_seek, .error = EIO}, 'n', true},
      {"seek to the record fails", {.on = Purpose::head_seek, .nth = 2, .error = EIO}, 'n', true},
      {"seek to the record fails, y",
       {.on = Purpose::head_seek, .nth = 2, .error = EIO},
       'y',
       true},
      {"seek to the end of the record fails", {.on = Purpose::cut_seek, .error = EIO}, 'y', false},
      {"cutting fails", {.on = Purpose::cut, .error = EIO}, 'y', false},
      {"the write fails", {.on = Purpose::record_write, .error = ENOSPC}, 'n', true},
      {"every write fails", {.on = Purpose::record_write, .error = EIO, .repeat = true}, 'y', true},
      {"a write that moves nothing",
       {.on = Purpose::record_write, .count = 0, .repeat = true},
       'n',
       true},
      {"fsync fails", {.on = Purpose::record_flush, .error = EIO}, 'n', false},
      {"close fails: the record was flushed", {.on = Purpose::close, .error = EIO}, 'n', false},
      {"short writes are finished",
       {.on = Purpose::record_write, .count = 100, .repeat = true},
       'n',
       false},
      {"an interrupted write is retried",
       {.on = Purpose::record_write, .error = EINTR},
       'n',
       false},
  };
  for (const SaveFault& c : cases) {
    TempDir dir;
    // "Old" and "New" are equally long on purpose for the comparison below: a longer old name
    // would leave its last letters behind the new zero byte, and the saved bytes would differ from
    // a plain named_record("New").
    const std::string file = bytes_of(named_record("Old")) + list_data(50);
    write_file(dir / "f.dvl", file);
    const Keys keys = type("f.dvl") + KEY_ENTER + type("New") + KEY_ENTER + KEY_ALT_X +
                      type(std::string(1, c.answer));
    clear_faults();
    inject_fault(c.fault);
    // After a failed save the program waits for Enter and then stands on the page again, so those
    // scripts need Enter and Alt-Q to end. After a good save the session is already over.
    const Recorded r = run_recorded(dir.path(), c.fails ? keys + KEY_ENTER + KEY_ALT_Q : keys);
    EXPECT_EQ(unfired_faults(), 0) << c.what << ": the fault was never reached";
    clear_faults();
    EXPECT_EQ(r.session.status, 0) << c.what;
    if (c.fails) {
      // With keys.size() keys taken, this is the screen that waits for the Enter after the
      // failure. at() throws if the session ended early, where [] would read past the end.
      const Screen& failed = r.waits.at(keys.size());
      EXPECT_EQ(row(failed, 1), save_question + " " + c.answer) << c.what;
      EXPECT_EQ(row(failed, 2), write_failed_text) << c.what;
      EXPECT_EQ(screen_text(failed).find(written_text), std::string::npos) << c.what;
      EXPECT_EQ(row(r.session.screen, 1), quit_text) << c.what;
      EXPECT_EQ(read_file(dir / "f.dvl"), file) << c.what;
    } else {
      EXPECT_EQ(row(r.session.screen, 1), save_question + " " + c.answer) << c.what;
      EXPECT_EQ(row(r.session.screen, 2), written_text) << c.what;
      // With "y" the record has -1 in both numbers and the list data is gone; with "n" the 50
      // bytes stay behind it. The retried steps must give the same bytes as a save without a
      // fault.
      const std::string saved = c.answer == 'y' ? bytes_of(named_record("New", -1, -1))
                                                : bytes_of(named_record("New")) + list_data(50);
      EXPECT_EQ(read_file(dir / "f.dvl"), saved) << c.what;
    }
  }
}

TEST(Save, AFailedRecordWriteCutsNothing) {
  TempDir dir;
  const std::string file = bytes_of(named_record("Old")) + list_data(50);
  write_file(dir / "f.dvl", file);
  clear_faults();
  inject_fault({.on = Purpose::record_write, .error = EIO});
  const Session s = run_session(dir.path(), type("f.dvl") + KEY_ENTER + type("New") + KEY_ENTER +
                                                KEY_ALT_X + 'y' + KEY_ENTER + KEY_ALT_Q);
  EXPECT_EQ(unfired_faults(), 0);
  // The answer is "y", so a cut was due. It comes only after the record is written, and as the
  // write failed before its first byte, neither the cut nor the flush may be tried and the list
  // data is still there.
  EXPECT_EQ(call_count(FileCall::chsize), 0);
  EXPECT_EQ(call_count(FileCall::fsync), 0);
  EXPECT_EQ(call_count(FileCall::close), 1) << "the file is closed all the same";
  clear_faults();
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(read_file(dir / "f.dvl"), file);
}

// A device is refused, also behind a symbolic link: it would take the
// record and keep nothing, or refuse it after the list data was cut.
#ifndef _WIN32
// Symbolic links and /dev: a POSIX host's. (On Windows a device has a name
// in every folder: faults_test's OnlyRegularFilesAreOpened.)
TEST(Save, ADeviceBehindALinkIsNotOpened) {
  // Stops the test at once where this device does not exist, since the link would then lead
  // nowhere and the test would check something else.
  ASSERT_TRUE(fs::exists("/dev/full"));
  TempDir dir;
  fs::create_symlink("/dev/full", dir / "full.dvl");
  const Session s = run_session(dir.path(), type("full.dvl") + KEY_ENTER);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(row(s.screen, 4), "Can't open DOS file");
}

// A symbolic link to a list file edits the file it leads to, in place.
TEST(Save, ALinkToAListFileSavesIntoIt) {
  TempDir dir;
  write_file(dir / "real.dvl", bytes_of(named_record("Old")) + list_data(50));
  // A relative target is resolved from the folder that holds the link, so it finds real.dvl
  // whatever folder the program runs in.
  fs::create_symlink("real.dvl", dir / "link.dvl");
  const Session s = run_session(
      dir.path(), type("link.dvl") + KEY_ENTER + type("New") + KEY_ENTER + KEY_ALT_X + type("n"));
  EXPECT_EQ(row(s.screen, 2), written_text);
  // The link must still be a link. A save that put a new file in its place would leave real.dvl
  // with the old record.
  EXPECT_TRUE(fs::is_symlink(dir / "link.dvl"));
  EXPECT_EQ(read_file(dir / "real.dvl"), bytes_of(named_record("New")) + list_data(50));
}
#endif

// --- loading ---

struct StartFault {
  const char* what;
  Fault fault;
  // Whether the name prompt offers the stored name, "Stored", or the default one.
  bool loaded;  // the record in the file is used
  // False if the session ends at the file prompt with an error, which also decides how many keys
  // the script may hold.
  bool can_open;
};

TEST(Load, FaultsAtStartUp) {
  const StartFault cases[] = {
      {"open refused", {.on = Purpose::open, .error = EACCES}, false, false},
      {"read error", {.on = Purpose::head_read, .error = EIO}, false, false},
      {"short reads are finished",
       {.on = Purpose::head_read, .count = 1000, .repeat = true},
       true,
       true},
      {"an interrupted read is retried", {.on = Purpose::head_read, .error = EINTR}, true, true},
  };
  for (const StartFault& c : cases) {
    TempDir dir;
    write_file(dir / "f.dvl", bytes_of(named_record("Stored")));
    clear_faults();
    inject_fault(c.fault);
    // A session that cannot open the file takes no key after the Enter, so its script stops there.
    // The others go on through the name prompt to page 1 and quit.
    const Keys keys = c.can_open ? open_file("f.dvl") + KEY_ALT_Q : type("f.dvl") + KEY_ENTER;
    const Recorded r = run_recorded(dir.path(), keys);
    // Taken before clear_faults(), so that the count is still the one of this session.
    const int opens = call_count(FileCall::open);
    EXPECT_EQ(unfired_faults(), 0) << c.what << ": the fault was never reached";
    clear_faults();
    EXPECT_EQ(r.session.status, 0) << c.what;
    if (!c.can_open) {
      EXPECT_EQ(row(r.session.screen, 4), "Can't open DOS file") << c.what;
      // A refused open must not be followed by a second one that would create the file: it exists
      // and may hold a list. A read error ends the session as well and does not fall back to the
      // default values.
      EXPECT_LE(opens, 1) << c.what << ": no attempt to create";
      continue;
    }
    const Screen& at_name = r.waits[6];
    if (c.loaded) {
      EXPECT_EQ(row(at_name, 4), "Orvanta File name? Stored") << c.what;
    } else {
      EXPECT_EQ(row(at_name, 4), "Using default values") << c.what;
      EXPECT_EQ(row(at_name, 6), "Orvanta File name? Address List") << c.what;
    }
  }
}

struct BadFile {
  const char* what;
  std::string bytes;
  // True if the record in the file is used, false if the defaults take its place.
  bool loaded;
  bool not_list = false;  // no list file's head: one more line says so
};

TEST(Load, AnyContentLoadsOrFallsBackToTheDefaults) {
  // The variants below change one thing each. A full record of version 6 loads whatever its
  // signature is; the signature only decides whether a file that does not load is called a list
  // file. Version 0x0600 has the two bytes of 6 swapped, so it shows that both bytes count. The
  // random contents get a fixed version, since they might otherwise hold a 6 by chance.
  const std::string good = bytes_of(named_record("Good"));
  const BadFile cases[] = {
      {"empty", "", false},
      {"two bytes", std::string("\x06\x00", 2), false, true},
      {"29 bytes of a record: half its signature", good.substr(0, 29), false, true},
      {"30 bytes of a record: its signature", good.substr(0, 30), false},
      {"2141 bytes", good.substr(0, 2141), false},
      {"version 5", with_version(good, 5), false},
      {"version 7", with_version(good, 7), false},
      {"version -1", with_version(good, -1), false},
      {"version 0x0600", with_version(good, 0x0600), false},
      {"version 7 and another signature", with_sig(with_version(good, 7), 1377), false, true},
      {"random bytes", with_version(random_bytes(2142, 7), 0x4242), false, true},
      {"random bytes, 9000 of them", with_version(random_bytes(9000, 8), 0x4243), false, true},
      {"a letter", letter(), false, true},
      {"a valid record", good, true},
      {"a valid record and list data", good + list_data(4000), true},
      {"version 6 and another signature: the version decides", with_sig(good, 0), true},
  };
  for (const BadFile& c : cases) {
    TempDir dir;
    write_file(dir / "b.dvl", c.bytes);
    const Recorded r = run_recorded(dir.path(), open_file("b.dvl") + KEY_ALT_Q);
    EXPECT_EQ(r.session.status, 0) << c.what;
    const Screen& at_name = r.waits[6];
    if (c.loaded) {
      EXPECT_EQ(row(at_name, 4), "Orvanta File name? Good") << c.what;
    } else {
      EXPECT_EQ(row(at_name, 4), "Using default values") << c.what;
      EXPECT_EQ(row(at_name, 5), c.not_list ? not_list_line : "") << c.what;
      // The extra line for a file that is no list file takes row 5 and pushes the prompt from row
      // 6 to row 7.
      EXPECT_EQ(row(at_name, c.not_list ? 7 : 6), "Orvanta File name? Address List") << c.what;
    }
    EXPECT_EQ(read_file(dir / "b.dvl"), c.bytes) << c.what << ": quitting changes nothing";
  }
}

TEST(Load, ControlBytesInNamesAreDrawnAsGlyphs) {
  // 20 bytes of screen sequences and control characters, with no zero byte among them, so c_str()
  // passes them on whole. A terminal that obeyed them would clear the screen, move the cursor and
  // ring the bell.
  const std::string name = "\x1b[2J\x1b[H\x07\x08\x0a\x0d\x09\x7f\x9b\x1b]0;x\x07";
  // The literal is in two parts because a hex escape takes all the hex digits that follow it:
  // "\x1bc" in one piece would be read as a single escape and not as the Esc byte and a "c".
  const std::string title =
      "\x1b[31mRed\x0a\x0d\x1b"
      "c";
  record::dv_definition rec = named_record(name.c_str());
  put_text(rec.field_data[0].field_name, 26, title);
  put_text(rec.field_data[39].field_name, 26, name);
  TempDir dir;
  write_file(dir / "c.dvl", bytes_of(rec));
  const Recorded r = run_recorded(dir.path(), open_file("c.dvl") + KEY_ALT_X + 'n');
  // One cell more than the name is read, 21 in all, to see that the cell behind it is blank and
  // that each byte took exactly one cell.
  EXPECT_EQ(cells(r.waits[6], 4, 20, static_cast<int>(name.size()) + 1), name + " ");
  const Screen& page1 = r.waits[7];
  EXPECT_EQ(cells(page1, 2, 6, static_cast<int>(title.size())), title);
  EXPECT_EQ(page1.at(2, 6 + static_cast<int>(title.size())), ' ');
  // Field 40 is the last one of the right half, on row 21, and its title starts at column 46.
  EXPECT_EQ(cells(page1, 21, 46, static_cast<int>(name.size())), name);
  // The title on row 2 holds a line feed and a carriage return. Row 3 must therefore look just as
  // it does for two fields without a title, 2 and 22, each with length 0.
  Canvas row3;
  row3.put(3, 1, "2").put(3, 32, "0").put(3, 41, "22").put(3, 72, "0");
  EXPECT_TRUE(same_row(page1, row3, 3)) << "nothing moved to another row";
  EXPECT_EQ(read_file(dir / "c.dvl"), bytes_of(rec));
}

TEST(Load, ARandomRecordWithVersion6IsDrawnAndSurvivesEveryPage) {
  for (std::uint32_t seed = 11; seed <= 14; ++seed) {
    const std::string rec = random_record(seed);
    TempDir dir;
    write_file(dir / "x.dvl", rec);
    // Pages 1 to 3; a loaded sort entry out of range holds page 3 until Esc
    // or a valid entry; then back to page 2 and quit.
    const Recorded r = run_recorded(dir.path(), open_file("x.dvl") + KEY_PGDN + KEY_PGDN + KEY_ESC +
                                                    '0' + KEY_PGUP + KEY_ALT_Q);
    EXPECT_EQ(row(r.session.screen, 1), quit_text) << seed;
    // The expected name is read from the record itself, up to its zero byte or all 26 bytes if it
    // has none, so it fits any seed.
    const record::dv_definition loaded = record_of(rec);
    const Screen& at_name = r.waits[6];
    const std::string name = text_of(loaded.dv_file.ov_name, 26);
    EXPECT_EQ(cells(at_name, 4, 20, static_cast<int>(name.size())), name) << seed;
    EXPECT_EQ(read_file(dir / "x.dvl"), rec) << seed;
  }
}

// --- the setting pages ---

struct Setting {
  int page;
  const char* prompt;
  // Index in the record's spare[] array. Pages 5 to 11 use entries 0 to 6 in order.
  int entry;
  // Highest value accepted, with 0 as the lowest: 40 where the setting is a field number, 1 for
  // the yes or no question.
  std::int16_t max;
};

// The pages that hold a single number, in page order. The tests below take prompts, ranges and
// places in the file from here, so a new setting page needs a row in this table.
const Setting settings[] = {
    {5, "First voice phone number field: ", 0, 40},
    {6, "Second voice phone number field: ", 1, 40},
    {7, "Data phone number field: ", 2, 40},
    {8, "Fax phone number field: ", 3, 40},
    {9, "Include DT parameters? (0 = No, 1 = Yes) ", 4, 1},
    {10, "Email service field: ", 5, 40},
    {11, "Email address field: ", 6, 40},
};

// Gives an empty string for a page that has no row in the table, such as pages 1 to 4.
const char* prompt_of(int page) {
  for (const Setting& s : settings) {
    if (s.page == page) return s.prompt;
  }
  return "";
}

// From page 1 to page p, one PgDn per page.
Keys to_page(int p) {
  return times(p - 1, KEY_PGDN);
}

TEST(SettingPages, PromptWidthRangeAndKeys) {
  for (const Setting& st : settings) {
    SCOPED_TRACE(std::string("page ") + std::to_string(st.page));
    TempDir dir;
    const std::string prompt = st.prompt;
    // Columns count from 1, so the input starts one cell after the prompt: a prompt of 32
    // characters, as on page 5, puts it at column 33.
    const int field_col = static_cast<int>(prompt.size()) + 1;
    // As many digits as the highest value has: two for 40, one for 1.
    const int width = st.max >= 10 ? 2 : 1;
    // One above the limit but no wider than the field, 41 or 2, so it can be typed in full and is
    // refused for its value, not for its length.
    const std::string over = std::to_string(st.max + 1);
    const std::string top = std::to_string(st.max);
    const std::string below = std::to_string(st.max - 1);

    // One script goes through all the cases for a page. The size noted after each part is the
    // index of the screen that shows the result of that part, so a key added in the middle moves
    // the later indexes along with it.
    Keys k = open_file("p.dvl") + to_page(st.page);
    const std::size_t drawn = k.size();
    k = k + type(over) + KEY_ENTER;
    const std::size_t refused = k.size();
    // One digit more than the field takes. On page 5 that is "111", where the third key is refused
    // with a bell.
    k = k + times(width + 1, '1');
    const std::size_t full = k.size();
    k = k + KEY_ESC;
    const std::size_t escaped = k.size();
    k = k + type(top) + KEY_TAB;
    const std::size_t tabbed = k.size();
    k = k + type(below) + KEY_ENTER;
    const std::size_t next = k.size();
    k = k + KEY_ALT_X + type("n");
    const Recorded r = run_recorded(dir.path(), k);

    const Screen& first = r.waits[drawn];
    EXPECT_EQ(row(first, 22), prompt + "0");
    EXPECT_EQ(first.row(), 22);
    EXPECT_EQ(first.col(), field_col);
    EXPECT_EQ(row(first, 23), "");
    EXPECT_EQ(row(first, 24), "");
    // Above the max: asked again in the same cells, showing the stored 0.
    EXPECT_EQ(row(r.waits[refused], 22), prompt + "0");
    EXPECT_EQ(r.waits[refused].col(), field_col);
    // A value above the limit is refused without a bell; only a key that does not fit rings, as
    // the next check shows.
    EXPECT_EQ(r.waits[refused].bells(), first.bells());
    // The field takes `width` digits.
    EXPECT_EQ(r.waits[full].bells(), first.bells() + 1);
    // One cell behind the field is read too, which must be blank: the refused digit was not drawn
    // there.
    EXPECT_EQ(cells(r.waits[full], 22, field_col, width + 1),
              std::string(static_cast<std::size_t>(width), '1') + " ");
    // Esc drops what was typed and runs the page again.
    EXPECT_EQ(row(r.waits[escaped], 22), prompt + "0");
    // Tab stores and runs the page again.
    EXPECT_EQ(row(r.waits[tabbed], 22), prompt + top);
    EXPECT_EQ(r.waits[tabbed].col(), field_col);
    // Enter stores what was typed over it and goes on; page 11 runs again.
    const int after = st.page < 11 ? st.page + 1 : 11;
    EXPECT_EQ(row(r.waits[next], 22),
              std::string(prompt_of(after)) + (st.page == 11 ? below : "0"));

    const std::string b = read_file(dir / "p.dvl");
    // All 40 entries are read, so a value stored at the wrong index would show. The last value is
    // one below the limit, 39 or 0; on page 9 the 0 has to replace the 1 that Tab had stored.
    for (int i = 0; i < 40; ++i) {
      EXPECT_EQ(le16_at(b, at::spare(i)), i == st.entry ? st.max - 1 : 0) << "spare[" << i << "]";
    }
  }
}

TEST(SettingPages, KeysThatRunTheSamePageAgainStoreFirst) {
  for (const keyword key : {KEY_TAB, KEY_SHIFT_TAB, KEY_UP, KEY_DOWN}) {
    TempDir dir;
    Keys k = open_file("p.dvl") + to_page(5) + type("7") + key;
    const std::size_t again = k.size();
    // PgUp leads to page 4, with its own text on row 22. The 7 was stored by the key before it,
    // and the save at the end shows that it lasted.
    k = k + KEY_PGUP;
    const std::size_t back = k.size();
    k = k + KEY_ALT_X + type("n");
    const Recorded r = run_recorded(dir.path(), k);
    EXPECT_EQ(row(r.waits[again], 22), std::string(prompt_of(5)) + "7") << key_name(key);
    EXPECT_EQ(r.waits[again].col(), 33) << key_name(key);
    EXPECT_EQ(row(r.waits[back], 22), "Field announce order") << key_name(key);
    EXPECT_EQ(le16_at(read_file(dir / "p.dvl"), at::spare(0)), 7) << key_name(key);
  }
}

TEST(SettingPages, PgUpAndPgDnStoreAndMove) {
  TempDir dir;
  // Each value is typed on one page and stored by the key that leaves it: 12 on page 8 by PgUp,
  // then 13 on page 7 by PgDn. Back on page 8 the 12 must be there again, and in the file they are
  // spare[3] and spare[2].
  Keys k = open_file("p.dvl") + to_page(8) + type("12") + KEY_PGUP;
  const std::size_t on7 = k.size();
  k = k + type("13") + KEY_PGDN;
  const std::size_t on8 = k.size();
  k = k + KEY_ALT_X + type("n");
  const Recorded r = run_recorded(dir.path(), k);
  EXPECT_EQ(row(r.waits[on7], 22), std::string(prompt_of(7)) + "0");
  EXPECT_EQ(row(r.waits[on8], 22), std::string(prompt_of(8)) + "12");
  const std::string b = read_file(dir / "p.dvl");
  EXPECT_EQ(le16_at(b, at::spare(2)), 13);
  EXPECT_EQ(le16_at(b, at::spare(3)), 12);
}

TEST(SettingPages, AltQQuitsAndAltXSavesAtOnce) {
  TempDir dir;
  Session s = run_session(dir.path(), open_file("p.dvl") + to_page(6) + type("5") + KEY_ALT_Q);
  EXPECT_EQ(row(s.screen, 1), quit_text);
  // The typed 5 is lost and the file is empty, as the open made it. The next session loads that
  // empty file as defaults, so its save differs from the default record in one entry only.
  EXPECT_EQ(read_file(dir / "p.dvl"), "");

  s = run_session(dir.path(), open_file("p.dvl") + to_page(7) + type("3") + KEY_ALT_X + 'n');
  EXPECT_EQ(row(s.screen, 2), written_text);
  std::string want = default_bytes();
  set_le16_at(want, at::spare(2), 3);
  EXPECT_EQ(read_file(dir / "p.dvl"), want);
}

TEST(SettingPages, AltXWaitsForAValueInRange) {
  TempDir dir;
  // 41 is above the limit, so Alt-X does not get as far as the save question: the field is asked
  // again with the stored 0. With 40 the same key goes through.
  Keys k = open_file("p.dvl") + to_page(10) + type("41") + KEY_ALT_X;
  const std::size_t asked = k.size();
  k = k + type("40") + KEY_ALT_X + 'n';
  const Recorded r = run_recorded(dir.path(), k);
  EXPECT_EQ(row(r.waits[asked], 22), std::string(prompt_of(10)) + "0");
  EXPECT_EQ(le16_at(read_file(dir / "p.dvl"), at::spare(5)), 40);
}

TEST(SettingPages, ALoadedValueOutOfRangeKeepsAltQFromQuitting) {
  TempDir dir;
  record::dv_definition rec = named_record("Range");
  // Entry 4 is the yes or no setting of page 9, where 1 is the limit, so a 5 can only come from a
  // file.
  rec.spare[4].set(5);
  const std::string file = bytes_of(rec);
  write_file(dir / "o.dvl", file);
  Keys k = open_file("o.dvl") + to_page(9);
  const std::size_t drawn = k.size();
  k = k + KEY_ALT_Q;
  const std::size_t asked = k.size();
  k = k + KEY_ESC;
  const std::size_t again = k.size();
  // Alt-Q leaves the field only when its value is in range. The loaded 5 is not, so the key is
  // refused until 0 is typed. Enter then goes on to page 10, whose value is in range, and there
  // Alt-Q quits.
  k = k + KEY_ALT_Q + type("0") + KEY_ENTER;
  const std::size_t page10 = k.size();
  k = k + KEY_ALT_Q;
  const Recorded r = run_recorded(dir.path(), k);
  const std::string prompt = prompt_of(9);
  EXPECT_EQ(row(r.waits[drawn], 22), prompt + "5");
  EXPECT_EQ(row(r.waits[asked], 22), prompt + "5");
  EXPECT_EQ(r.waits[asked].col(), 42);
  EXPECT_EQ(row(r.waits[again], 22), prompt + "5");
  EXPECT_EQ(row(r.waits[page10], 22), std::string(prompt_of(10)) + "0");
  EXPECT_EQ(row(r.session.screen, 1), quit_text);
  EXPECT_EQ(read_file(dir / "o.dvl"), file);
}

TEST(PageLoop, PgUpOnPage1RunsPage1Again) {
  TempDir dir;
  Keys k = open_file("p.dvl") + type("Abc") + KEY_PGUP;
  const std::size_t again = k.size();
  k = k + KEY_ALT_X + 'n';
  const Recorded r = run_recorded(dir.path(), k);
  const Screen& s = r.waits[again];
  EXPECT_EQ(row(s, 1),
            "Field Title                      Length Field Title                      Length")
      << "page 1, not page 2";
  EXPECT_EQ(row(s, 2).substr(0, 8), "1    Abc");
  // The cursor is back on the first title, row 2 and column 6, although it stood further right
  // after "Abc" was typed.
  EXPECT_EQ(s.row(), 2);
  EXPECT_EQ(s.col(), 6);
  EXPECT_EQ(text_of(record_of(read_file(dir / "p.dvl")).field_data[0].field_name, 26), "Abc");
}

TEST(PageLoop, PgDnAndEnterOnPage11RunPage11Again) {
  for (const keyword key : {KEY_PGDN, KEY_ENTER}) {
    TempDir dir;
    Keys k = open_file("p.dvl") + to_page(11) + type("9") + key;
    const std::size_t again = k.size();
    // PgUp from the page that ran again must lead to page 10. That shows that the page number did
    // not move past 11.
    k = k + KEY_PGUP;
    const std::size_t page10 = k.size();
    k = k + KEY_ALT_Q;
    const Recorded r = run_recorded(dir.path(), k);
    EXPECT_EQ(row(r.waits[again], 22), std::string(prompt_of(11)) + "9") << key_name(key);
    EXPECT_EQ(row(r.waits[page10], 22), std::string(prompt_of(10)) + "0") << key_name(key);
  }
}

// --- one session after another ---

// A session in which the program is left holding something: a name given
// for its prompt, a save's note or its next step, what start-up found.
struct Leftover {
  const char* what;
  const char* start_name;  // given before the session, or nullptr
  bool list_file;          // the folder holds list.dvl with list data
  const char* journal;     // and list.dvl-journal with these bytes, or nullptr
  // Injected before each run of the case, so the second run meets the same failures as the first.
  std::vector<Fault> faults;
  Keys keys;
  const char* shown;  // what the session shows of what it leaves behind
};

// All that a session shows: each screen a key was asked for on, its last,
// its exit status, the lines for standard error, and what is in its folder.
struct Outcome {
  // Stays at -1 until a session has ended, so an outcome that was never filled cannot pass for an
  // exit with status 0.
  int status = -1;
  std::vector<std::string> screens;
  std::vector<std::string> told;
  // One line per file with its name, size and a hash of its bytes. The hashes are compared within
  // one run of the tests only, which is all that std::hash promises.
  std::vector<std::string> files;
};

Outcome outcome_of(const TempDir& dir, const Keys& keys, const std::vector<Fault>& faults = {}) {
  clear_faults();
  for (const Fault& f : faults) inject_fault(f);
  Outcome o;
  // The callback runs at each wait for a key and copies the screen as text. The final screen has
  // no key after it and is added below, so it is the last element.
  const Session s = run_session(dir.path(), keys, [&](const Screen& sc, std::size_t) {
    o.screens.push_back(screen_text(sc));
  });
  EXPECT_EQ(unfired_faults(), 0) << "a fault was never reached";
  clear_faults();
  o.status = s.status;
  o.screens.push_back(screen_text(s.screen));
  // These come from state that the program keeps after a session has ended. It has to be read
  // here, before another session starts and sets it afresh.
  o.told = {dvgen::journal_report(), dvgen::open_failure(), dvgen::save_warning(),
            dvgen::saved() ? "saved" : "not saved"};
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string bytes = read_file(e.path());
    o.files.push_back(e.path().filename().string() + ": " + std::to_string(bytes.size()) +
                      " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes)));
  }
  // A directory iterator gives names in no fixed order. Sorted, two runs with the same files
  // compare equal.
  std::sort(o.files.begin(), o.files.end());
  return o;
}

Outcome run_leftover(const Leftover& c) {
  // Each call gets a new folder, so nothing on disk passes from one run to the next and a
  // difference can only come from the process. The path differs too, so text that is compared
  // between runs must not contain it.
  TempDir dir;
  if (c.list_file) write_file(dir / "list.dvl", bytes_of(named_record("Club")) + list_data(40));
  if (c.journal != nullptr) write_file(dir / "list.dvl-journal", c.journal);
  if (c.start_name != nullptr) {
    // The name is given before the session starts, and the session must use it up: a later one has
    // to offer the default again.
    EXPECT_TRUE(dvgen::set_start_name(c.start_name));
  }
  return outcome_of(dir, c.keys, c.faults);
}

// Looks for the text as part of any screen or message, so a case can name just the telling piece
// of a longer line.
bool shows(const Outcome& o, const std::string& text) {
  for (const auto* all : {&o.screens, &o.told}) {
    for (const std::string& s : *all) {
      if (s.find(text) != std::string::npos) return true;
    }
  }
  return false;
}

// Every session starts as the program does: the same session run twice in
// a row shows the same both times, and plain ones after them show nothing
// of either: not at the prompt, not when quitting, not in a save.
TEST(SessionsInARow, EachStartsAfresh) {
  const Keys save_n = Keys{KEY_ALT_X} + type("n");
  // The error number picks the path. EACCES at the folder flush gives a finished save with a
  // warning, while EIO gives one that says the file may hold the new record. The failed name check
  // comes once, which leaves a next step waiting, and then repeated, which leads to a second save
  // with a note.
  const Leftover cases[] = {
      {"a name for the prompt",
       "first.dvl",
       false,
       nullptr,
       {},
       {KEY_ESC},
       "DOS filename? first.dvl"},
      {"a saved record", nullptr, false, nullptr, {}, open_file("new.dvl") + save_n, "saved"},
      {"a failed open",
       nullptr,
       false,
       nullptr,
       {{.on = Purpose::open, .error = EACCES}},
       type("new.dvl") + KEY_ENTER,
       "dvgen: new.dvl: "},
      {"a journal found at start-up",
       nullptr,
       true,
       "not a journal",
       {},
       open_file("list.dvl") + KEY_ALT_Q,
       "dvgen: list.dvl: The journal and the file were left"},
      {"a folder that could not be flushed",
       nullptr,
       false,
       nullptr,
       {{.on = Purpose::folder_flush, .error = EACCES}},
       open_file("new.dvl") + save_n,
       "dvgen: new.dvl: saved, but its folder could not be flushed"},
      {"a file that may hold the new record",
       nullptr,
       false,
       nullptr,
       {{.on = Purpose::folder_flush, .error = EIO}},
       open_file("new.dvl") + save_n + KEY_ENTER + KEY_ALT_Q,
       "Quitting: the file may hold the new record"},
      {"the next Alt-X writes into the moved file",
       nullptr,
       true,
       nullptr,
       {{.on = Purpose::name_check, .error = ENOENT}},
       open_file("list.dvl") + save_n + KEY_ENTER + KEY_ALT_Q,
       "Alt-X again writes your edits into it, under its new name"},
      {"a note below the written record",
       nullptr,
       true,
       nullptr,
       {{.on = Purpose::name_check, .error = ENOENT, .repeat = true}},
       open_file("list.dvl") + save_n + KEY_ENTER + save_n,
       "The file has another name now"},
      {"the next Alt-X saves without a journal",
       nullptr,
       true,
       nullptr,
       {{.on = Purpose::journal_create, .error = EROFS}},
       open_file("list.dvl") + save_n + KEY_ENTER + KEY_ALT_Q,
       "No journal can be made: Alt-X again saves in place without one"},
  };
  for (const Leftover& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome first = run_leftover(c);
    EXPECT_TRUE(shows(first, c.shown)) << "the first session shows: " << c.shown;
    // The case is set up anew and run once more. If the first run left a note, a pending next step
    // or a name behind, some screen, message or file of this run differs.
    const Outcome again = run_leftover(c);
    EXPECT_EQ(again.status, first.status);
    EXPECT_EQ(again.screens, first.screens);
    EXPECT_EQ(again.told, first.told);
    EXPECT_EQ(again.files, first.files);

    // Three plain sessions share this folder, and their order matters: Esc at the prompt creates
    // nothing, the second makes an empty plain.dvl and quits, and the third loads that file and
    // saves it.
    TempDir fresh;
    const Outcome at_prompt = outcome_of(fresh, {KEY_ESC});
    // Three lines of text and their newlines, then one newline for each row that is left. The name
    // offered must be the default, not one given to an earlier session.
    EXPECT_EQ(at_prompt.screens.back(), "Dovelin File Generator\n\nDOS filename? dove1.dvl\n" +
                                            std::string(screen_rows - 3, '\n'));
    EXPECT_EQ(at_prompt.told, (std::vector<std::string>{"", "", "", "not saved"}));
    const Outcome quitting = outcome_of(fresh, open_file("plain.dvl") + KEY_ALT_Q);
    // The first newline ends row 1 and the others stand for blank rows, so no note of an earlier
    // save may follow the quit text.
    EXPECT_EQ(quitting.screens.back(), quit_text + std::string(screen_rows, '\n'));
    EXPECT_EQ(quitting.told, (std::vector<std::string>{"", "", "", "not saved"}));
    const Outcome saving = outcome_of(fresh, open_file("plain.dvl") + save_n);
    EXPECT_EQ(saving.screens.back(),
              save_question + " n\n" + written_text + "\n" + std::string(screen_rows - 2, '\n'));
    EXPECT_EQ(saving.told, (std::vector<std::string>{"", "", "", "saved"}));
  }
}

}  // namespace
