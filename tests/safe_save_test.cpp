// Whole sessions around the list file's safety: a failed save goes back to
// the page with every edit, another program's lock, its changes and its
// renames are noticed before anything is written, and the name on the
// screen is the name on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "core/names.h"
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

const std::string file_name = "club.dvl";
const std::string write_failed = "Can't write DOS file";
const std::string written = "Data written to disk";

struct FaultsCleared {
  FaultsCleared() { clear_faults(); }
  ~FaultsCleared() { clear_faults(); }
};

std::string club_file() {
  return bytes_of(named_record("Club members")) + list_data(500);
}

// --- a failed save goes back to the page ---------------------------------

struct PageEdit {
  int page;
  const char* typed;  // typed into the page's first cell before Alt-X
  std::size_t offset;
  std::string stored;  // the bytes that the edit leaves at `offset`
};

const PageEdit page_edits[] = {
    {1, "Name", at::field_name(0), std::string("Name\0", 5)},
    {2, "Kind", at::field_name(0), std::string("Kind\0", 5)},
    {3, "5", at::sort_order(0), std::string("\x05\x00", 2)},
    {4, "7", at::auto_ann(0), std::string("\x07\x00", 2)},
    {5, "12", at::spare(0), std::string("\x0c\x00", 2)},
    {9, "1", at::spare(4), std::string("\x01\x00", 2)},
};

TEST(FailedSave, GoesBackToThePageAsItStoodWithTheEdits) {
  for (const PageEdit& e : page_edits) {
    SCOPED_TRACE("page " + std::to_string(e.page));
    TempDir dir;
    FaultsCleared faults;
    const std::string before = club_file();
    write_file(dir / file_name, before);
    const Keys to_alt_x = open_file(file_name) + times(e.page - 1, KEY_PGDN) + type(e.typed);
    const Keys failed = to_alt_x + KEY_ALT_X + 'n';
    const Keys back = failed + KEY_ENTER;
    inject_fault({.on = Purpose::record_write, .error = ENOSPC});
    const Recorded r = run_recorded(dir.path(), back + KEY_ALT_X + 'n');
    EXPECT_EQ(unfired_faults(), 0);

    const Screen& at_failure = r.waits.at(failed.size());
    EXPECT_EQ(row(at_failure, 2), write_failed);
    EXPECT_EQ(row(at_failure, 3), "No space left on device");
    // The page runs again from its start, over the screen that Alt-X left.
    const Screen& at_alt_x = r.waits.at(to_alt_x.size());
    expect_rows(r.waits.at(back.size()), [&] {
      Canvas c;
      for (int row = 1; row <= screen_rows; ++row) c.put(row, 1, at_alt_x.row_text(row));
      return c;
    }());
    EXPECT_EQ(row(r.session.screen, 2), written);
    EXPECT_EQ(r.session.status, dvgen::status_ok);

    std::string want = before;
    want.replace(e.offset, e.stored.size(), e.stored);
    EXPECT_EQ(read_file(dir / file_name), want);
  }
}

// The answer y sets both list pointers to -1 for the write. A save that
// fails before it writes takes that back, so that a retry answered n still
// points at the list data that it keeps; once the cut is made, or is left to
// the save's journal, the -1 stays.
TEST(FailedSave, TheAnswerYIsTakenBackWithTheCut) {
  struct Case {
    const char* what;
    std::vector<Fault> faults;
    bool cut_made;
    bool first_saves = false;  // the first Alt-X goes through after all
  };
  const Case cases[] = {
      {"the write fails", {{.on = Purpose::record_write, .error = ENOSPC}}, false},
      {"no journal can be made", {{.on = Purpose::journal_create, .error = EROFS}}, false},
      {"the cut fails once", {{.on = Purpose::cut, .error = EIO}}, true, true},
      // The second try fails too, and the old bytes go back.
      {"the cut fails twice",
       {{.on = Purpose::cut, .error = EIO}, {.on = Purpose::cut, .nth = 2, .error = EIO}},
       false},
      // ... and they cannot go back: the journal finishes the cut first.
      {"the cut fails three times",
       {{.on = Purpose::cut, .error = EIO},
        {.on = Purpose::cut, .nth = 2, .error = EIO},
        {.on = Purpose::cut, .nth = 3, .error = EIO}},
       true},
      {"the flush after the cut fails", {{.on = Purpose::cut_flush, .error = EIO}}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    FaultsCleared faults;
    write_file(dir / file_name, club_file());
    for (const Fault& f : c.faults) inject_fault(f);
    const Keys first = open_file(file_name) + KEY_ALT_X + 'y';
    const Session s =
        run_session(dir.path(), c.first_saves ? first : first + KEY_ENTER + KEY_ALT_X + 'n');
    EXPECT_EQ(unfired_faults(), 0);
    EXPECT_EQ(row(s.screen, 2), written);
    const std::string after = read_file(dir / file_name);
    if (c.cut_made) {
      EXPECT_EQ(after, bytes_of(named_record("Club members", -1, -1)));
    } else {
      EXPECT_EQ(after, club_file()) << "the record still points at the list data it keeps";
    }
  }
}

// The clearing question is answered by keys: Ctrl-C, Esc and Ctrl-Z are
// no, as every key but y and Y is, and the record is written with the list
// data kept.
TEST(Saving, CtrlCEscAndCtrlZAtTheClearingQuestionAreNo) {
  const keyword ctrl_c = KEY_NO_FUNCTION | 0x03;
  const keyword ctrl_z = KEY_NO_FUNCTION | 0x1A;
  for (const keyword k : {ctrl_c, KEY_ESC, ctrl_z}) {
    SCOPED_TRACE(k);
    TempDir dir;
    write_file(dir / file_name, club_file());
    const Session s = run_session(dir.path(), open_file(file_name) + type("Mine") + KEY_ALT_X + k);
    EXPECT_EQ(row(s.screen, 1), "Clear Data Base data? (Y/N)");
    EXPECT_EQ(row(s.screen, 2), written);
    std::string want = club_file();
    want.replace(at::field_name(0), 5, std::string("Mine\0", 5));
    EXPECT_EQ(read_file(dir / file_name), want);
  }
}

// --- another program ------------------------------------------------------

// Another process that holds a lock on the file until it goes: a lock of
// this process would not keep out this process's own classic fcntl() lock,
// which the program takes where there are no open-file-description locks.
class LockHolder {
 public:
  LockHolder(const std::string& path, int (*take)(int h)) {
    int ready[2];
    int done[2];
    if (pipe(ready) != 0 || pipe(done) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(done[1]);
      const int h = ::open(path.c_str(), O_RDWR);
      const char taken = h >= 0 && take(h) == 0 ? 'y' : 'n';
      if (::write(ready[1], &taken, 1) != 1) _exit(1);
      char end;
      while (::read(done[0], &end, 1) > 0) {
      }
      _exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    done_ = done[1];
    char taken = 'n';
    holds_ = pid_ > 0 && ::read(ready[0], &taken, 1) == 1 && taken == 'y';
    ::close(ready[0]);
  }
  ~LockHolder() {
    if (done_ >= 0) ::close(done_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool holds() const { return holds_; }

 private:
  pid_t pid_ = -1;
  int done_ = -1;
  bool holds_ = false;
};

// Another program's lock, of any of the kinds that list programs take.
TEST(OtherProgram, ItsLockKeepsTheFileClosed) {
  struct Case {
    const char* what;
    int (*take)(int h);
  };
  const Case cases[] = {
      {"flock", [](int h) { return flock(h, LOCK_EX | LOCK_NB); }},
#ifdef F_OFD_SETLK
      {"an open-file-description lock",
       [](int h) {
         struct flock l {};
         l.l_type = F_WRLCK;
         return fcntl(h, F_OFD_SETLK, &l);
       }},
#endif
      {"a process's record lock, on the first byte only",
       [](int h) {
         struct flock l {};
         l.l_type = F_RDLCK;
         l.l_len = 1;
         return fcntl(h, F_SETLK, &l);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    FaultsCleared faults;
    write_file(dir / file_name, club_file());
    std::optional<LockHolder> other;
    other.emplace((dir / file_name).string(), c.take);
    ASSERT_TRUE(other->holds());
    const Session s = run_session(dir.path(), type(file_name) + KEY_ENTER);
    other.reset();
    EXPECT_EQ(s.status, dvgen::status_locked);
    EXPECT_EQ(row(s.screen, 4), "Can't open DOS file");
    EXPECT_EQ(row(s.screen, 5), "");
    EXPECT_EQ(call_count(FileCall::read), 0) << "nothing is read";
    EXPECT_EQ(dvgen::open_failure(),
              "dvgen: club.dvl: the file is being edited by another program");
    EXPECT_EQ(read_file(dir / file_name), club_file());
  }
}

// The lock is held until the program ends: a second editor is kept out of
// the file while the first is on its pages, and gets in after it quit.
TEST(OtherProgram, TheLockLastsUntilTheEnd) {
  TempDir dir;
  write_file(dir / file_name, club_file());
  int during = -2;
  run_session(dir.path(), open_file(file_name) + KEY_ALT_Q, [&](const Screen&, std::size_t used) {
    if (used != open_file(file_name).size()) return;
    const int h = ::open((dir / file_name).c_str(), O_RDWR);
    during = flock(h, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    ::close(h);
  });
  EXPECT_EQ(during, EWOULDBLOCK);
  const int h = ::open((dir / file_name).c_str(), O_RDWR);
  EXPECT_EQ(flock(h, LOCK_EX | LOCK_NB), 0) << "released at the end";
  ::close(h);
}

// Runs a session on club.dvl and, while page 1 waits for its first key,
// lets another program do what it does to the file.
template <typename Act>
Recorded run_with_other(const TempDir& dir, const Keys& after_page_1, Act act) {
  const Keys start = open_file(file_name);
  Recorded r;
  r.session = run_session(dir.path(), start + after_page_1, [&](const Screen& s, std::size_t used) {
    if (used == start.size()) act();
    if (used == r.waits.size()) r.waits.push_back(s);
  });
  return r;
}

TEST(OtherProgram, ItsChangedBytesAreNotWrittenOverUnasked) {
  TempDir dir;
  write_file(dir / file_name, club_file());
  // The other program moves the list pointers and adds a record.
  std::string theirs = club_file();
  set_le16_at(theirs, at::first_rec, 3);
  set_le16_at(theirs, at::first_avail, 4);
  theirs += list_data(60);
  const Keys first_try = type("Mine") + KEY_ALT_X + 'n';
  const Recorded r = run_with_other(dir, first_try + KEY_ENTER + KEY_ALT_X + 'n', [&] {
    // In place, as a program that ignores locks would.
    std::FILE* f = std::fopen((dir / file_name).c_str(), "r+b");
    std::fwrite(theirs.data(), 1, theirs.size(), f);
    std::fclose(f);
  });
  const Screen& warned = r.waits.at(open_file(file_name).size() + first_try.size());
  EXPECT_EQ(row(warned, 2), write_failed);
  EXPECT_EQ(row(warned, 3), "The file was changed by another program");
  EXPECT_EQ(row(warned, 4), "Alt-X again writes your edits over it");

  EXPECT_EQ(row(r.session.screen, 2), written) << "the second Alt-X writes";
  // Every byte of the record is ours but the two list pointers, which
  // belong to the list data that the other program wrote.
  record::dv_definition want = named_record("Club members", 3, 4);
  put_text(want.field_data[0].field_name, 26, "Mine");
  EXPECT_EQ(read_file(dir / file_name), bytes_of(want) + theirs.substr(record::record_size));
}

// A change that leaves no record of version 6 at the head keeps our own
// list pointers: the second Alt-X takes only a record's.
TEST(OtherProgram, AHeadThatIsNoRecordKeepsOurListPointers) {
  const struct {
    const char* what;
    void (*act)(const fs::path& file);
    std::string after;  // the file once the second Alt-X has saved
  } cases[] = {
      {"the file cut to 100 bytes", [](const fs::path& file) { fs::resize_file(file, 100); },
       bytes_of(named_record("Club members"))},
      {"100 bytes of text written over its start",
       [](const fs::path& file) {
         std::FILE* f = std::fopen(file.string().c_str(), "r+b");
         const std::string text(100, 'x');
         std::fwrite(text.data(), 1, text.size(), f);
         std::fclose(f);
       },
       club_file()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / file_name, club_file());
    const Recorded r = run_with_other(dir, Keys{KEY_ALT_X, 'n', KEY_ENTER, KEY_ALT_X, 'n'},
                                      [&] { c.act(dir / file_name); });
    EXPECT_EQ(row(r.waits.at(open_file(file_name).size() + 2), 3),
              "The file was changed by another program");
    EXPECT_EQ(row(r.session.screen, 2), written) << "the second Alt-X writes";
    const std::string saved = read_file(dir / file_name);
    EXPECT_EQ(saved.substr(at::first_rec, 4), c.after.substr(at::first_rec, 4))
        << "the list pointers are ours";
    EXPECT_EQ(saved, c.after);
  }
}

// The name no longer leads to the file that was opened. The first Alt-X
// writes nothing and says what the next one will do: a moved file is
// written where it is now, a deleted one is made anew under its name, and
// another file at the name is written over only after a second warning.
const std::string gone_line = "The file was moved, replaced or deleted since it was opened";
const std::string writes_over =
    "Another file now has this name; Alt-X again writes your edits over it";

struct GoneCase {
  const char* what;
  const char* name;  // as typed, in the test's folder
  void (*act)(const TempDir& dir);
  std::vector<std::vector<std::string>> refusals;  // rows 3 and 4 of each refused Alt-X
  char answer;                                     // at the Alt-X that writes
  const char* note;                                // row 3 below "Data written to disk"
  const char* written;                             // the file that gets the record
  bool their_list_data;                            // the other file's list data, not ours
  std::vector<const char*> left;                   // every file in the folders afterwards
};

std::string their_file() {
  return bytes_of(named_record("Theirs", 3, 4)) + list_data(90);
}

void renamed_over(const TempDir& d) {
  write_file(d / "other.dvl", their_file());
  fs::rename(d / "other.dvl", d / "club.dvl");
}
void moved_away(const TempDir& d) {
  fs::rename(d / "club.dvl", d / "moved.dvl");
}
void folder_moved(const TempDir& d) {
  fs::rename(d / "sub", d / "old");
}
void deleted(const TempDir& d) {
  fs::remove(d / "club.dvl");
}
void deleted_in_folder(const TempDir& d) {
  fs::remove(d / "sub/club.dvl");
}

const std::vector<std::vector<std::string>> asks = {
    {gone_line, "Alt-X again asks before it writes over the file that has this name now"},
    {writes_over, ""}};
const std::vector<std::vector<std::string>> into_moved = {
    {gone_line, "Alt-X again writes your edits into it, under its new name"}};
const std::vector<std::vector<std::string>> anew = {
    {gone_line, "Alt-X again makes the file anew under this name, with your edits"}};
const char* const other_name = "The file has another name now";

// One case a line or two: a table reads better than clang-format's layout.
// clang-format off
const GoneCase gone_cases[] = {
    {"renamed over", "club.dvl", renamed_over, asks, 'n', "", "club.dvl", true, {"club.dvl"}},
    {"renamed over, answered y", "club.dvl", renamed_over, asks, 'y', "", "club.dvl", true,
     {"club.dvl"}},
    {"moved away", "club.dvl", moved_away, into_moved, 'n', other_name, "moved.dvl", false,
     {"moved.dvl"}},
    {"its folder moved away", "sub/club.dvl", folder_moved, into_moved, 'n', other_name,
     "old/club.dvl", false, {"old/club.dvl"}},
    {"deleted", "club.dvl", deleted, anew, 'n', "", "club.dvl", false, {"club.dvl"}},
    {"deleted, answered y", "club.dvl", deleted, anew, 'y', "", "club.dvl", false, {"club.dvl"}},
    {"deleted from its folder", "sub/club.dvl", deleted_in_folder, anew, 'n', "", "sub/club.dvl",
     false, {"sub/club.dvl"}},
};
// clang-format on

TEST(OtherProgram, AFileMovedReplacedOrDeletedIsWrittenOnlyAsAnnounced) {
  for (const GoneCase& c : gone_cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    FaultsCleared faults;
    fs::create_directory(dir / "sub");
    write_file(dir / c.name, club_file());
    const auto perm = fs::status(dir / c.name).permissions();
    const Keys start = open_file(c.name) + type("Mine");
    Keys keys = start;
    std::vector<std::size_t> refused_at;
    for (std::size_t i = 0; i < c.refusals.size(); ++i) {
      keys = keys + KEY_ALT_X + 'n';
      refused_at.push_back(keys.size());
      keys = keys + KEY_ENTER;
    }
    keys = keys + KEY_ALT_X + static_cast<keyword>(c.answer);
    std::vector<std::vector<std::string>> seen;
    std::vector<std::string> on_disk;
    const Session s = run_session(dir.path(), keys, [&](const Screen& sc, std::size_t used) {
      if (used == start.size()) c.act(dir);
      for (const std::size_t at : refused_at) {
        if (used != at) continue;
        EXPECT_EQ(row(sc, 2), write_failed);
        seen.push_back({row(sc, 3), row(sc, 4)});
        // Nothing is written before the Alt-X that the refusals announced.
        on_disk.push_back(fs::exists(dir / c.written) ? read_file(dir / c.written) : "");
      }
    });
    EXPECT_EQ(seen, c.refusals);
    const std::string before =
        c.their_list_data && fs::exists(dir / c.written) ? their_file() : club_file();
    for (const std::string& d : on_disk) {
      EXPECT_TRUE(d.empty() || d == before) << "written too early";
    }
    EXPECT_EQ(row(s.screen, 2), written);
    EXPECT_EQ(row(s.screen, 3), c.note);
    EXPECT_EQ(s.status, dvgen::status_ok);

    const bool cut = c.answer == 'y';
    // Our record, with the list pointers of the list data that it heads.
    record::dv_definition want = cut                 ? named_record("Club members", -1, -1)
                                 : c.their_list_data ? named_record("Club members", 3, 4)
                                                     : named_record("Club members");
    put_text(want.field_data[0].field_name, 26, "Mine");
    const std::string tail = c.their_list_data ? their_file().substr(record::record_size)
                                               : club_file().substr(record::record_size);
    EXPECT_EQ(read_file(dir / c.written), bytes_of(want) + (cut ? "" : tail));
    EXPECT_EQ(fs::status(dir / c.written).permissions(), perm);
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
      if (e.is_regular_file()) left.push_back(fs::relative(e.path(), dir.path()).string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, std::vector<std::string>(c.left.begin(), c.left.end()))
        << "no other file, no temporary name";
  }
}

// A file that appears at the deleted file's name is never written over
// unasked; Alt-Q on the first refusal writes nothing anywhere.
TEST(OtherProgram, TheEditsOfAGoneFileCanStillBeLeft) {
  TempDir dir;
  FaultsCleared faults;
  write_file(dir / file_name, club_file());
  const Keys start = open_file(file_name) + type("Mine");
  const Keys first = start + KEY_ALT_X + 'n';
  const Keys second = first + KEY_ENTER + KEY_ALT_X + 'n';
  std::string reason;
  const Session s = run_session(dir.path(), second + KEY_ENTER + KEY_ALT_Q,
                                [&](const Screen& sc, std::size_t used) {
                                  if (used == start.size()) fs::remove(dir / file_name);
                                  if (used == first.size())
                                    write_file(dir / file_name, "came meanwhile");
                                  if (used == second.size()) reason = row(sc, 4);
                                });
  EXPECT_EQ(reason, "Alt-X again asks before it writes over the file that has this name now");
  EXPECT_EQ(row(s.screen, 1), "Quitting without saving file");
  EXPECT_EQ(read_file(dir / file_name), "came meanwhile");
}

// The third Alt-X takes the file at the name as start-up takes a file: one
// that another program holds, or a FIFO, is refused, and the next Alt-X
// tries again.
TEST(OtherProgram, AFileAtTheNameIsTakenOnlyAsStartUpWouldTakeIt) {
  struct Case {
    const char* what;
    void (*put)(const TempDir& dir);  // what now has the name
    const char* reason;
  };
  const Case cases[] = {
      {"a FIFO",
       [](const TempDir& d) {
         fs::remove(d / file_name);
         ASSERT_EQ(mkfifo((d / file_name).c_str(), 0600), 0);
       },
       "Not a regular file"},
      {"a file that another program holds", [](const TempDir& d) { renamed_over(d); },
       "the file is being edited by another program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    FaultsCleared faults;
    write_file(dir / file_name, club_file());
    const Keys start = open_file(file_name);
    Keys keys = start;
    for (int i = 0; i < 3; ++i) keys = keys + KEY_ALT_X + 'n' + KEY_ENTER;
    const std::size_t third = keys.size() - 1;
    keys = keys + KEY_ALT_X + 'n';
    std::string reason;
    int holder = -1;
    const Session s = run_session(
        dir.path(), keys + KEY_ENTER + KEY_ALT_Q, [&](const Screen& sc, std::size_t used) {
          if (used == start.size()) {
            c.put(dir);
            holder = ::open((dir / file_name).c_str(), O_RDONLY | O_NONBLOCK);
            flock(holder, LOCK_EX | LOCK_NB);
          }
          if (used == third) reason = row(sc, 3);
        });
    ::close(holder);
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(row(s.screen, 1), "Quitting without saving file");
    if (fs::is_regular_file(dir / file_name)) {
      EXPECT_EQ(read_file(dir / file_name), their_file());
    }
  }
}

// --- names ----------------------------------------------------------------

// A name typed at the prompt is code page 437 text; the file opened is the
// one whose UTF-8 name shows the same characters.
TEST(Names, TheNameShownIsTheNameOpened) {
  struct Case {
    const char* utf8;
    std::string typed;  // as code page 437 bytes
  };
  const Case cases[] = {
      {"café.dvl", "caf\x82.dvl"},
      {"Zürich.dvl", "Z\x81rich.dvl"},
      {"½ und ß.dvl", "\xab und \xe1.dvl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    TempDir dir;
    write_file(dir / c.utf8, club_file());
    const Recorded r = run_recorded(
        dir.path(), type(c.typed) + KEY_ENTER + type("Renamed") + KEY_ENTER + KEY_ALT_X + 'n');
    EXPECT_EQ(row(r.waits.at(c.typed.size() + 1), 4), "Orvanta File name? Club members");
    EXPECT_EQ(row(r.session.screen, 2), written);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u) << "no file of another name was made";
    EXPECT_EQ(read_file(dir / c.utf8).substr(0, 8), std::string("Renamed\0", 8));
  }
  // A new one is created under its UTF-8 name.
  TempDir dir;
  run_session(dir.path(), type("caf\x82.dvl") + KEY_ENTER + KEY_ENTER + KEY_ALT_Q);
  EXPECT_TRUE(fs::exists(dir / "café.dvl"));
}

TEST(Names, PrintedWithControlsAndBadBytesEscaped) {
  struct Case {
    std::string name;
    const char* printed;
  };
  const Case cases[] = {
      {"lists/x.dvl", "lists/x.dvl"},
      {"café.dvl", "café.dvl"},
      {"a\nb\tc\x1b[2J", "a\\nb\\tc\\e[2J"},
      {std::string("\x01\x7f", 2), "\\x01\\x7F"},
      {"back\\slash", "back\\\\slash"},
      {"c1\xc2\x9b"
       "31m",
       "c1\\xC2\\x9B31m"},
      {"bad\xff\xc3", "bad\\xFF\\xC3"},
      {"overlong\xc0\xaf", "overlong\\xC0\\xAF"},
      {"surrogate\xed\xa0\x80", "surrogate\\xED\\xA0\\x80"},
      {"emoji \xf0\x9f\x99\x82", "emoji \xf0\x9f\x99\x82"},
  };
  for (const Case& c : cases) EXPECT_EQ(printable_name(c.name), c.printed) << c.printed;
}

}  // namespace
