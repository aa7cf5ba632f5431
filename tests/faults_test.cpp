// Every file call of start-up and saving, made to fail through the file
// layer's fault seam: what the user sees, the exit status, and what is left
// in the file.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix/host_calls.h"
#endif

#include "dvgen/program.h"
#include "record/record.h"
#include "support/fault_files.h"
#include "support/files.h"
#include "support/record_bytes.h"
#include "support/session.h"

using namespace core;
using namespace files;
using namespace test;
namespace fs = std::filesystem;

namespace {

constexpr char list_name[] = "list.dvl";
// On Windows the file that dvgen holds cannot be opened to write by another
// program at all (its share mode), so that program's change never happens.
#ifdef _WIN32
constexpr bool held_files_refuse_writers = true;
#else
constexpr bool held_files_refuse_writers = false;
#endif
constexpr std::size_t list_tail = 300;

std::size_t open_descriptors() {
#ifdef _WIN32
  DWORD n = 0;
  GetProcessHandleCount(GetCurrentProcess(), &n);
  return n;
#else
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
#endif
}

// Faults that go in when the session asks for key `key` of its script (0:
// before it starts), so that a fault counts the calls of its purpose from
// there: a save's from the key that answers its question.
struct FaultsFrom {
  std::size_t key = 0;
  std::vector<Fault> faults;
};

// Runs a session with the faults in place; checks that no descriptor is left
// open and that every fault was reached.
// When the program asks for more keys than `keys`, `then` follows.
Session run_with_faults_from(const TempDir& dir, const Keys& keys,
                             const std::vector<FaultsFrom>& timed,
                             std::function<void(const Screen&, std::size_t)> on_wait = {},
                             const Keys& then = {}) {
  const std::size_t open_before = open_descriptors();
  clear_faults();
  std::size_t injected = 0;
  auto inject_up_to = [&](std::size_t used) {
    for (; injected < timed.size() && timed[injected].key <= used; ++injected) {
      for (const Fault& f : timed[injected].faults) inject_fault(f);
    }
  };
  inject_up_to(0);
  Session s = run_session_then(dir.path(), keys, then, [&](const Screen& sc, std::size_t used) {
    inject_up_to(used);
    if (on_wait) on_wait(sc, used);
  });
  EXPECT_EQ(injected, timed.size()) << "the session never asked for the key of a fault";
  EXPECT_EQ(open_descriptors(), open_before) << "a descriptor was left open";
  EXPECT_EQ(unfired_faults(), 0) << "a fault was never reached";
  return s;
}

Session run_with_faults(const TempDir& dir, const Keys& keys, const std::vector<Fault>& faults,
                        std::function<void(const Screen&, std::size_t)> on_wait = {}) {
  return run_with_faults_from(dir, keys, {{0, faults}}, std::move(on_wait));
}

// A case's description as a test name.
std::string case_name(const char* what) {
  std::string n = what;
  for (char& ch : n) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return n;
}

// File contents compared by length and first differing offset, not dumped whole.
::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return ::testing::AssertionFailure()
         << "the file has " << got.size() << " bytes, expected " << want.size()
         << "; the first difference is at offset " << i;
}

class Faults : public ::testing::Test {
 protected:
  void TearDown() override { clear_faults(); }

  // A list file of a named record and list data.
  std::string make_list_file() {
    const std::string bytes = bytes_of(named_record("Club members")) + list_data(list_tail);
    write_file(dir / list_name, bytes);
    return bytes;
  }

  TempDir dir;
};

// --- start-up -------------------------------------------------------------

enum class Start { opened, defaults, cannot_open };

struct StartCase {
  const char* what;
  bool file_exists;
  std::vector<Fault> faults;
  Start outcome;
  int open_calls;        // the name is looked at first: a missing one is created at once
  const char* why = "";  // the line on standard error, after "dvgen: list.dvl: "
  int status = dvgen::status_ok;
};

// One case a line or two: a table reads better than clang-format's layout.
// clang-format off
const StartCase start_cases[] = {
    {"a missing file is created", false, {}, Start::defaults, 1},
    {"the create fails", false, {{.on = Purpose::open, .error = EACCES}}, Start::cannot_open, 1,
     "Permission denied"},
    {"ENOENT on the create", false, {{.on = Purpose::open, .error = ENOENT}},
     Start::cannot_open, 1, "No such file or directory"},
    {"the name cannot be looked at", true, {{.on = Purpose::look_before_open, .error = EACCES}},
     Start::cannot_open, 0, "Permission denied"},
    {"EACCES: no create is tried", true, {{.on = Purpose::open, .error = EACCES}},
     Start::cannot_open, 1, "Permission denied"},
    {"EISDIR: no create is tried", true, {{.on = Purpose::open, .error = EISDIR}},
     Start::cannot_open, 1, "Is a directory"},
    {"fstat fails", true, {{.on = Purpose::handle_look, .error = EIO}}, Start::cannot_open, 1,
     "Input/output error"},
    {"another program holds the lock", true, {{.on = Purpose::lock, .error = EWOULDBLOCK}},
     Start::cannot_open, 1, "the file is being edited by another program", dvgen::status_locked},
    {"a file system without locks", true, {{.on = Purpose::lock, .error = ENOLCK}},
     Start::opened, 1},
    {"locks not supported", true, {{.on = Purpose::lock, .error = EOPNOTSUPP}}, Start::opened,
     1},
    {"short reads are finished", true, {{.on = Purpose::head_read, .count = 100, .repeat = true}},
     Start::opened, 1},
    {"one byte a read", true, {{.on = Purpose::head_read, .count = 1, .repeat = true}},
     Start::opened, 1},
    {"EINTR is retried", true, {{.on = Purpose::head_read, .error = EINTR}}, Start::opened, 1},
    // A record that could not be read is never replaced by the defaults.
    {"EIO", true, {{.on = Purpose::head_read, .error = EIO}}, Start::cannot_open, 1,
     "Input/output error"},
    {"EIO after a short read", true,
     {{.on = Purpose::head_read, .count = 1000}, {.on = Purpose::head_read, .nth = 2, .error = EIO}},
     Start::cannot_open, 1, "Input/output error"},
};
// clang-format on

void PrintTo(const StartCase& c, std::ostream* os) {
  *os << c.what;
}

class StartupFaults : public Faults, public ::testing::WithParamInterface<StartCase> {};

// The rows up to the name prompt, or those of a run that cannot open the file.
TEST_P(StartupFaults, MessageStatusAndFile) {
  const StartCase& c = GetParam();
  const std::string before = c.file_exists ? make_list_file() : std::string();
  const Keys to_prompt = type(list_name) + KEY_ENTER;
  std::vector<std::string> rows;
  const std::size_t prompt_wait = to_prompt.size();
  auto grab = [&](const Screen& s, std::size_t used) {
    if (used == prompt_wait) {
      for (int r = 3; r <= 8; ++r) rows.push_back(row(s, r));
    }
  };
  const Keys keys = c.outcome == Start::cannot_open ? to_prompt : to_prompt + KEY_ENTER + KEY_ALT_Q;
  const Session s = run_with_faults(dir, keys, c.faults, grab);
  EXPECT_EQ(s.status, c.status);
  EXPECT_EQ(call_count(FileCall::open), c.open_calls);
  EXPECT_EQ(dvgen::open_failure(),
            *c.why == '\0' ? std::string() : std::string("dvgen: list.dvl: ") + c.why);
  EXPECT_EQ(call_count(FileCall::write), 0);

  const std::string creating = c.file_exists ? "" : "Creating new file";
  switch (c.outcome) {
    case Start::cannot_open:
      EXPECT_EQ(row(s.screen, 4), c.file_exists ? "Can't open DOS file" : creating);
      if (!c.file_exists) {
        EXPECT_EQ(row(s.screen, 6), "Can't open DOS file");
      }
      EXPECT_EQ(std::filesystem::exists(dir / list_name), c.file_exists) << "a file was created";
      break;
    case Start::opened:
      ASSERT_EQ(rows.size(), 6u);
      EXPECT_EQ(rows[1], "Orvanta File name? Club members");
      break;
    case Start::defaults:
      ASSERT_EQ(rows.size(), 6u);
      EXPECT_EQ(rows[1], c.file_exists ? "Using default values" : creating);
      EXPECT_EQ(rows[c.file_exists ? 3 : 5], "Orvanta File name? Address List");
      break;
  }
  if (std::filesystem::exists(dir / list_name)) {
    EXPECT_TRUE(same_bytes(read_file(dir / list_name), before))
        << "start-up or quitting changed the file";
  }
}

INSTANTIATE_TEST_SUITE_P(Open, StartupFaults, ::testing::ValuesIn(start_cases),
                         [](const ::testing::TestParamInfo<StartCase>& p) {
                           return case_name(p.param.what);
                         });

TEST_F(Faults, ADirectoryIsNotOpenedAndNothingIsCreated) {
  std::filesystem::create_directory(dir / "folder");
  const Session s = run_with_faults(dir, type("folder") + KEY_ENTER, {});
  EXPECT_EQ(s.status, dvgen::status_ok);
  EXPECT_EQ(row(s.screen, 4), "Can't open DOS file");
  EXPECT_EQ(call_count(FileCall::open), 0);
  EXPECT_EQ(dvgen::open_failure(), "dvgen: folder: Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
}

// --- saving ---------------------------------------------------------------

// What the file holds after the session.
enum class Left {
  untouched,  // every byte as loaded, the length too
  saved,      // the new record; the list data kept, or cut on y
  partial,    // the new record's first `partial_bytes`, the loaded bytes after them
  uncut,      // the new record, and the list data that it was to cut off
};

// How the save ends: "Data written to disk", or "Can't write DOS file" with
// a reason, after which a key brings the page back.
enum class Ends { written, refused, undone, damaged, kept, no_journal };

const char* const io = "Input/output error";
const char* const no_space = "No space left on device";
const char* const too_large = "File too large";
const char* const not_permitted = "Operation not permitted";

struct SaveCase {
  const char* what;
  std::vector<Fault> faults;
  char answer;
  Ends ends;
  const char* reason;  // row 3 when the save fails
  Left left;
  std::size_t partial_bytes = 0;
  const char* undo_reason = io;  // why putting the record back failed
  const char* below = nullptr;   // row 4, where the reason has a line of its own
  bool journal_stays = false;    // besides the saves that fail twice
  // Saved without a journal: the first Alt-X finds that none can be made,
  // the second saves in place.
  bool in_place = false;
  // The faults stand from start-up on, not from the save.
  bool from_start = false;
};

// Each fault counts the calls of its purpose from the save's answer key on:
// the save's first seek to the head is to look at the record, its second to
// write it, and a third is the retry's or the restore's; the first write
// into the head is the record's, the rest of a short one follows it, and then
// the retry's write and the restore's.
// clang-format off
const SaveCase save_cases[] = {
    {"no fault, n", {}, 'n', Ends::written, "", Left::saved},
    {"no fault, y", {}, 'y', Ends::written, "", Left::saved},
    {"a partial write is finished", {{.on = Purpose::record_write, .count = 1000}}, 'n', Ends::written,
     "", Left::saved},
    {"one byte a write", {{.on = Purpose::record_write, .count = 1, .repeat = true}}, 'y',
     Ends::written, "", Left::saved},
    {"EINTR is retried", {{.on = Purpose::record_write, .error = EINTR}}, 'n', Ends::written, "",
     Left::saved},
    {"EINTR after a partial write",
     {{.on = Purpose::record_write, .count = 700}, {.on = Purpose::record_write, .nth = 2, .error = EINTR}},
     'n', Ends::written, "", Left::saved},
    {"the final close fails", {{.on = Purpose::close, .error = EIO}}, 'n', Ends::written, "",
     Left::saved},

    // Refused before the first byte goes out.
    {"looking at the record", {{.on = Purpose::head_seek, .error = EIO}}, 'n', Ends::refused, io,
     Left::untouched},
    {"reading the record back", {{.on = Purpose::head_read, .error = EIO}}, 'y',
     Ends::refused, io, Left::untouched},
    // The file itself still has its name: to the save it has moved.
    {"the name no longer leads anywhere", {{.on = Purpose::name_check, .error = ENOENT}},
     'n', Ends::refused, "The file was moved, replaced or deleted since it was opened",
     Left::untouched, 0, io, "Alt-X again writes your edits into it, under its new name"},
    {"the file-size limit", {{.on = Purpose::size_limit, .count = 1024}}, 'n', Ends::refused,
     too_large, Left::untouched},
    {"the seek to write", {{.on = Purpose::head_seek, .nth = 2, .error = EINVAL}}, 'y',
     Ends::refused, "Invalid argument", Left::untouched},
    {"ENOSPC", {{.on = Purpose::record_write, .error = ENOSPC}}, 'n', Ends::refused, no_space,
     Left::untouched},
    {"EIO, y", {{.on = Purpose::record_write, .error = EIO}}, 'y', Ends::refused, io, Left::untouched},
    {"a write that moves nothing", {{.on = Purpose::record_write, .count = 0}}, 'n', Ends::refused,
     no_space, Left::untouched},

    // A failure after the first byte: the save is done once more from the
    // top, as its journal would be on the next open.
    {"ENOSPC after a partial write",
     {{.on = Purpose::record_write, .count = 1000}, {.on = Purpose::record_write, .nth = 2, .error = ENOSPC}},
     'n', Ends::written, "", Left::saved},
    {"EFBIG after a partial write",
     {{.on = Purpose::record_write, .count = 1024}, {.on = Purpose::record_write, .nth = 2, .error = EFBIG}},
     'n', Ends::written, "", Left::saved},
    {"EIO after a partial write",
     {{.on = Purpose::record_write, .count = 1}, {.on = Purpose::record_write, .nth = 2, .error = EIO}},
     'y', Ends::written, "", Left::saved},
    {"fsync", {{.on = Purpose::record_flush, .error = EIO}}, 'n', Ends::written, "", Left::saved},
    {"fsync, y", {{.on = Purpose::record_flush, .error = EIO}}, 'y', Ends::written, "", Left::saved},
    {"the seek behind the record", {{.on = Purpose::cut_seek, .error = EIO}}, 'y',
     Ends::written, "", Left::saved},
    {"cutting", {{.on = Purpose::cut, .error = EIO}}, 'y', Ends::written, "", Left::saved},
    {"cutting, no room", {{.on = Purpose::cut, .error = ENOSPC}}, 'y', Ends::written, "",
     Left::saved},
    {"fsync after cutting", {{.on = Purpose::cut_flush, .error = EIO}}, 'y',
     Ends::written, "", Left::saved},

    // ... and that fails too: the loaded bytes and length go back, as they
    // go back without a journal, and then the journal goes.
    {"ENOSPC after a partial write, twice",
     {{.on = Purpose::record_write, .count = 1000}, {.on = Purpose::record_write, .nth = 2, .error = ENOSPC},
      {.on = Purpose::record_write, .nth = 3, .error = EIO}},
     'n', Ends::undone, no_space, Left::untouched},
    {"EIO after a partial write, twice",
     {{.on = Purpose::record_write, .count = 1}, {.on = Purpose::record_write, .nth = 2, .error = EIO},
      {.on = Purpose::record_write, .nth = 3, .error = EIO}},
     'y', Ends::undone, io, Left::untouched},
    // ... and when they cannot go back either, the journal stays, and the
    // next open finishes the save.
    {"ENOSPC after a partial write, no way back",
     {{.on = Purpose::record_write, .count = 1000}, {.on = Purpose::record_write, .nth = 2, .error = ENOSPC},
      {.on = Purpose::record_write, .nth = 3, .error = EIO, .repeat = true}},
     'n', Ends::damaged, no_space, Left::partial, 1000},
    {"EFBIG after a partial write, no way back",
     {{.on = Purpose::record_write, .count = 1024}, {.on = Purpose::record_write, .nth = 2, .error = EFBIG},
      {.on = Purpose::head_seek, .nth = 3, .error = EIO, .repeat = true}},
     'n', Ends::damaged, too_large, Left::partial, 1024},
    {"EIO after a partial write, no way back",
     {{.on = Purpose::record_write, .count = 1}, {.on = Purpose::record_write, .nth = 2, .error = EIO,
      .repeat = true}},
     'y', Ends::damaged, io, Left::partial, 1},
    // The old bytes go back but cannot be flushed, or the length cannot.
    {"fsync, no way back", {{.on = Purpose::record_flush, .error = EIO, .repeat = true}, {.on = Purpose::cut_flush, .error = EIO, .repeat = true}}, 'n',
     Ends::damaged, io, Left::untouched},
    {"cutting, no way back", {{.on = Purpose::cut, .error = EIO, .repeat = true}}, 'y',
     Ends::damaged, io, Left::untouched},

    // No descriptor left when start-up looks for a journal: a name that
    // holds nothing is no journal, and the save goes through.
    {"no descriptor to look for a journal", {{.on = Purpose::journal_open, .error = EMFILE}}, 'n',
     Ends::written, "", Left::saved, 0, io, nullptr, false, false, true},
    // Where no journal can be made, nothing is written, and the user is told.
    {"no journal in a folder that cannot be written",
     {{.on = Purpose::journal_create, .error = EACCES}}, 'n', Ends::no_journal,
     "Permission denied", Left::untouched},
    {"no journal on a full disk",
     {{.on = Purpose::journal_write, .error = ENOSPC}}, 'y', Ends::no_journal,
     no_space, Left::untouched},
    // Any other trouble with the journal is a failed save that touched nothing.
    {"the journal cannot be flushed", {{.on = Purpose::journal_flush, .error = EIO}},
     'y', Ends::refused, io, Left::untouched},
    {"its folder cannot be flushed",
     {{.on = Purpose::journal_folder_flush, .error = EIO}}, 'n', Ends::refused, io,
     Left::untouched},
    {"the journal cannot be made",
     {{.on = Purpose::journal_create, .error = EIO}}, 'n', Ends::refused, io,
     Left::untouched},
    // A journal that cannot be removed after the save is one of a finished
    // save: the next open only removes it.
    {"the journal cannot be removed", {{.on = Purpose::journal_remove, .error = EIO}},
     'n', Ends::written, "", Left::saved, 0, io, nullptr, true},
};
// clang-format on

// The same file, saved in place where no journal can be made: a failure
// after the first byte puts the loaded bytes and length back. The faults
// count from the second save's answer key on.
// clang-format off
const SaveCase in_place_cases[] = {
    {"no fault, n", {}, 'n', Ends::written, "", Left::saved, 0, io, nullptr, false, true},
    {"no fault, y", {}, 'y', Ends::written, "", Left::saved, 0, io, nullptr, false, true},
    {"ENOSPC after a partial write",
     {{.on = Purpose::record_write, .count = 1000}, {.on = Purpose::record_write, .nth = 2, .error = ENOSPC}},
     'n', Ends::undone, no_space, Left::untouched, 0, io, nullptr, false, true},
    {"EFBIG after a partial write",
     {{.on = Purpose::record_write, .count = 1024}, {.on = Purpose::record_write, .nth = 2, .error = EFBIG}},
     'n', Ends::undone, too_large, Left::untouched, 0, io, nullptr, false, true},
    {"EIO after a partial write",
     {{.on = Purpose::record_write, .count = 1}, {.on = Purpose::record_write, .nth = 2, .error = EIO}},
     'y', Ends::undone, io, Left::untouched, 0, io, nullptr, false, true},
    {"fsync", {{.on = Purpose::record_flush, .error = EIO}}, 'n', Ends::undone, io, Left::untouched,
     0, io, nullptr, false, true},
    {"fsync, y", {{.on = Purpose::record_flush, .error = EIO}}, 'y', Ends::undone, io,
     Left::untouched, 0, io, nullptr, false, true},
    {"the seek behind the record", {{.on = Purpose::cut_seek, .error = EIO}}, 'y',
     Ends::undone, io, Left::untouched, 0, io, nullptr, false, true},
    {"cutting", {{.on = Purpose::cut, .error = EIO}}, 'y', Ends::undone, io,
     Left::untouched, 0, io, nullptr, false, true},
    {"cutting, no room", {{.on = Purpose::cut, .error = ENOSPC}}, 'y', Ends::undone,
     no_space, Left::untouched, 0, io, nullptr, false, true},

    // ... and that fails too.
    {"ENOSPC after a partial write, no restore",
     {{.on = Purpose::record_write, .count = 1000}, {.on = Purpose::record_write, .nth = 2, .error = ENOSPC},
      {.on = Purpose::record_write, .nth = 3, .error = EIO}},
     'n', Ends::damaged, no_space, Left::partial, 1000, io, nullptr, false, true},
    {"EFBIG after a partial write, no restore",
     {{.on = Purpose::record_write, .count = 1024}, {.on = Purpose::record_write, .nth = 2, .error = EFBIG},
      {.on = Purpose::head_seek, .nth = 3, .error = EIO}},
     'n', Ends::damaged, too_large, Left::partial, 1024, io, nullptr, false, true},
    {"EIO after a partial write, no restore",
     {{.on = Purpose::record_write, .count = 1}, {.on = Purpose::record_write, .nth = 2, .error = EIO},
      {.on = Purpose::record_write, .nth = 3, .error = EIO}},
     'y', Ends::damaged, io, Left::partial, 1, io, nullptr, false, true},
    // The restore writes the old bytes back but cannot flush them.
    {"fsync, no restore", {{.on = Purpose::record_flush, .error = EIO, .repeat = true}, {.on = Purpose::cut_flush, .error = EIO, .repeat = true}}, 'n',
     Ends::damaged, io, Left::untouched, 0, io, nullptr, false, true},
    {"cutting, no restore",
     {{.on = Purpose::cut, .error = EIO, .repeat = true}}, 'y', Ends::damaged, io,
     Left::untouched, 0, io, nullptr, false, true},
    // Refusals only, no failed flush: what the file holds is read back. An
    // append-only file refuses the cut, and the restore's cut to the length
    // it has, yet holds the old bytes again; flushed, they count as put back.
    {"cutting refused, and the restore's cut too",
     {{.on = Purpose::cut, .error = EPERM, .repeat = true}}, 'y', Ends::undone,
     not_permitted, Left::untouched, 0, io, nullptr, false, true},
    {"cutting refused, the restore's cut without room",
     {{.on = Purpose::cut, .error = EPERM}, {.on = Purpose::cut, .nth = 2,
      .error = ENOSPC}}, 'y', Ends::undone, not_permitted, Left::untouched, 0, io, nullptr, false, true},
    // ... but the bytes read back are the torn ones.
    {"ENOSPC after a partial write, the restore refused",
     {{.on = Purpose::record_write, .count = 1000}, {.on = Purpose::record_write, .nth = 2, .error = ENOSPC},
      {.on = Purpose::record_write, .nth = 3, .error = ENOSPC}},
     'n', Ends::damaged, no_space, Left::partial, 1000, no_space, nullptr, false, true},
    // ... and the flush after the read-back fails.
    {"cutting refused, then no flush",
     {{.on = Purpose::cut, .error = EPERM, .repeat = true},
      {.on = Purpose::record_flush, .nth = 2, .error = EIO}},
     'y', Ends::damaged, not_permitted, Left::untouched, 0, not_permitted, nullptr, false, true},
    // After a failed flush a read would come from memory, not from the disk.
    {"fsync, then the restore's cut refused",
     {{.on = Purpose::record_flush, .error = EIO}, {.on = Purpose::cut, .error = EPERM}}, 'n',
     Ends::damaged, io, Left::untouched, 0, not_permitted, nullptr, false, true},
    {"the cut fails with EIO, the restore's cut is refused",
     {{.on = Purpose::cut, .error = EIO}, {.on = Purpose::cut, .nth = 2,
      .error = EPERM}}, 'y', Ends::damaged, io, Left::untouched, 0, not_permitted, nullptr, false, true},
    // The cut is made and cannot be taken back: the file keeps the new
    // record, which says that there is no list data.
    {"fsync after cutting", {{.on = Purpose::cut_flush, .error = EIO}}, 'y', Ends::kept,
     io, Left::saved, 0, io, nullptr, false, true},
};
// clang-format on

void PrintTo(const SaveCase& c, std::ostream* os) {
  *os << c.what;
}

class SaveFaults : public Faults, public ::testing::WithParamInterface<SaveCase> {};

const std::string question = "Clear Data Base data? (Y/N) ";

TEST_P(SaveFaults, MessageStatusAndFile) {
  const SaveCase& c = GetParam();
  const std::string before = make_list_file();
  const Keys answer = Keys{KEY_ALT_X} + char_key(static_cast<std::uint8_t>(c.answer));
  const Keys to_save = type(list_name) + KEY_ENTER + type("Renamed") + KEY_ENTER + answer +
                       (c.in_place ? Keys{KEY_ENTER} + answer : Keys{});
  const bool written = c.ends == Ends::written;
  // A failed save waits for a key, then page 1 runs again: Alt-Q leaves.
  const Keys keys = written ? to_save : to_save + KEY_ENTER + KEY_ALT_Q;
  // The save's answer is the last key before its message; the first save of
  // one in place finds that no journal can be made.
  std::vector<FaultsFrom> faults = {{c.from_start ? 0 : to_save.size() - 1, c.faults}};
  if (c.in_place) {
    faults.insert(faults.begin(), {0, {{.on = Purpose::journal_create, .error = EROFS}}});
  }
  std::vector<std::string> rows;
  const Session s =
      run_with_faults_from(dir, keys, faults, [&](const Screen& sc, std::size_t used) {
        if (used == to_save.size()) {
          for (int r = 1; r <= 5; ++r) rows.push_back(row(sc, r));
        }
      });
  EXPECT_EQ(s.status, dvgen::status_ok);
  EXPECT_EQ(call_count(FileCall::close), 1) << "the file is closed once, at the end";
  if (written) {
    EXPECT_EQ(row(s.screen, 1), question + c.answer);
    EXPECT_EQ(row(s.screen, 2), "Data written to disk");
  } else {
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], question + c.answer);
    EXPECT_EQ(rows[1], "Can't write DOS file");
    EXPECT_EQ(rows[2], c.reason);
    EXPECT_EQ(rows[3], c.below != nullptr ? c.below
                       : c.ends == Ends::damaged
                           ? std::string("The record on disk may be damaged: ") + c.undo_reason
                       : c.ends == Ends::undone ? "Nothing was changed in the file"
                       : c.ends == Ends::no_journal
                           ? "No journal can be made: Alt-X again saves in place without one"
                           : "");
    EXPECT_EQ(rows[4], c.ends == Ends::damaged && !c.in_place
                           ? "Its journal finishes the save on the next open"
                           : "");
    // Quitting says what the file may hold.
    EXPECT_EQ(row(s.screen, 1), c.ends == Ends::damaged || c.ends == Ends::kept
                                    ? "Quitting: the file may hold the new record"
                                    : "Quitting without saving file");
  }

  const bool cleared = c.answer == 'y';
  // The name prompt rewrites the characters and one zero byte, nothing behind.
  record::dv_definition new_record = named_record("Club members");
  put_text(new_record.dv_file.ov_name, sizeof new_record.dv_file.ov_name, "Renamed");
  if (cleared) {
    new_record.first_rec.set(-1);
    new_record.first_avail.set(-1);
  }
  const std::string record_bytes = bytes_of(new_record);
  const std::string tail = before.substr(record::record_size);
  std::string expected;
  switch (c.left) {
    case Left::untouched:
      expected = before;
      break;
    case Left::saved:
      expected = record_bytes + (cleared ? "" : tail);
      break;
    case Left::partial:
      expected = record_bytes.substr(0, c.partial_bytes) + before.substr(c.partial_bytes);
      break;
    case Left::uncut:
      expected = record_bytes + tail;
      break;
  }
  EXPECT_TRUE(same_bytes(read_file(dir / list_name), expected));

  // Only a save that failed twice leaves its journal, which the next open
  // uses to finish the save.
  const fs::path journal = dir / (std::string(list_name) + "-journal");
  const bool stays = (c.ends == Ends::damaged && !c.in_place) || c.journal_stays;
  EXPECT_EQ(fs::exists(journal), stays);
  if (!stays) return;
  const Session again = run_with_faults(dir, open_file(list_name) + KEY_ALT_Q, {});
  EXPECT_EQ(row(again.screen, 1), "Quitting without saving file");
  // A write that stopped short may have put out every byte that changed.
  EXPECT_TRUE(dvgen::journal_report() ==
                  "dvgen: list.dvl: A save cut short was finished from its journal" ||
              dvgen::journal_report() ==
                  "dvgen: list.dvl: The last save had finished; its journal was removed")
      << dvgen::journal_report();
  EXPECT_TRUE(same_bytes(read_file(dir / list_name), record_bytes + (cleared ? "" : tail)));
  EXPECT_FALSE(fs::exists(journal));
}

INSTANTIATE_TEST_SUITE_P(Save, SaveFaults, ::testing::ValuesIn(save_cases),
                         [](const ::testing::TestParamInfo<SaveCase>& p) {
                           return case_name(p.param.what);
                         });
INSTANTIATE_TEST_SUITE_P(InPlace, SaveFaults, ::testing::ValuesIn(in_place_cases),
                         [](const ::testing::TestParamInfo<SaveCase>& p) {
                           return case_name(p.param.what);
                         });

// --- every call of a save, each made to fail in turn ----------------------

// A save whose calls are recorded once, without a fault, and then failed one
// at a time, whatever each is for: no row names them, so a save that makes
// one more call is covered as it stands.
struct EveryCallCase {
  const char* what;
  std::string before;  // the file; the new record is "Renamed" over its own
  char answer;
  bool in_place = false;  // no journal can be made: the second Alt-X saves in place
};

std::vector<EveryCallCase> every_call_cases() {
  const std::string club = bytes_of(named_record("Club members"));
  return {
      {"n", club + list_data(list_tail), 'n'},
      {"y", club + list_data(list_tail), 'y'},
      {"a file shorter than the record: its first 100 bytes", club.substr(0, 100), 'n'},
      {"in place, y", club + list_data(list_tail), 'y', true},
  };
}

// The file as the save must leave it: the new record, the list data kept or
// cut.
std::string saved_file(const EveryCallCase& c) {
  record::dv_definition r = record::default_record();
  if (c.before.size() >= record::record_size) {
    std::memcpy(&r, c.before.data(), record::record_size);
  }
  put_text(r.dv_file.ov_name, sizeof r.dv_file.ov_name, "Renamed");
  if (c.answer == 'y') {
    r.first_rec.set(-1);
    r.first_avail.set(-1);
  }
  const bool keeps = c.answer == 'n' && c.before.size() > record::record_size;
  return bytes_of(r) + (keeps ? c.before.substr(record::record_size) : "");
}

// The keys up to the save's answer (the last key), and which key that is.
Keys keys_to_save(const EveryCallCase& c) {
  const Keys answer = Keys{KEY_ALT_X} + char_key(static_cast<std::uint8_t>(c.answer));
  return type(list_name) + KEY_ENTER + type("Renamed") + KEY_ENTER + answer +
         (c.in_place ? Keys{KEY_ENTER} + answer : Keys{});
}

std::vector<FaultsFrom> no_journal_for(const EveryCallCase& c) {
  if (!c.in_place) return {};
  return {{0, {{.on = Purpose::journal_create, .error = EROFS}}}};
}

bool shows(const Screen& s, const std::string& line) {
  for (int r = 1; r <= screen_rows; ++r) {
    if (row(s, r) == line) return true;
  }
  return false;
}

// What a user relies on after the save at `where` failed: the message says
// written only when the file holds the new record whole; the file holds the
// old file or the new one whole, once the next open has finished what a
// journal holds; and that next open saves.
void expect_kept_whole(const TempDir& dir, const EveryCallCase& c, const Screen& after,
                       const std::string& where) {
  const std::string now = read_file(dir / list_name);
  const std::string saved = saved_file(c);
  if (shows(after, "Data written to disk")) {
    EXPECT_TRUE(same_bytes(now, saved)) << where << ": said written";
  }
  if (shows(after, "Nothing was changed in the file")) {
    EXPECT_TRUE(same_bytes(now, c.before)) << where << ": said nothing was changed";
  }
  std::string at_open;
  const Keys open = type(list_name) + KEY_ENTER;
  const Keys save = open + type("Renamed") + KEY_ENTER + KEY_ALT_X +
                    char_key(static_cast<std::uint8_t>(c.answer));
  std::vector<FaultsFrom> faults = no_journal_for(c);
  const Keys keys = c.in_place ? save + KEY_ENTER + KEY_ALT_X + save.back() : save;
  const Session next =
      run_with_faults_from(dir, keys, faults, [&](const Screen&, std::size_t used) {
        if (used == open.size()) at_open = read_file(dir / list_name);
      });
  EXPECT_TRUE(at_open == c.before || at_open == saved)
      << where << ": after the next open the file holds neither the old file nor the new one ("
      << at_open.size() << " bytes)";
  EXPECT_EQ(row(next.screen, 2), "Data written to disk") << where << ": the next save";
  EXPECT_TRUE(same_bytes(read_file(dir / list_name), saved)) << where << ": the next save";
  EXPECT_FALSE(fs::exists(dir / (std::string(list_name) + "-journal"))) << where;
}

TEST_F(Faults, EveryCallOfASaveFailsInTurn) {
  for (const EveryCallCase& c : every_call_cases()) {
    SCOPED_TRACE(c.what);
    const Keys to_save = keys_to_save(c);
    const std::size_t answer_key = to_save.size() - 1;
    // The save's calls, from its answer key to the end of the run.
    write_file(dir / list_name, c.before);
    std::size_t first = 0;
    std::vector<FaultsFrom> none = no_journal_for(c);
    const Session clean =
        run_with_faults_from(dir, to_save, none, [&](const Screen&, std::size_t used) {
          if (used == answer_key) first = calls_made().size();
        });
    ASSERT_EQ(row(clean.screen, 2), "Data written to disk");
    const std::vector<CallMade> calls(calls_made().begin() + static_cast<long>(first),
                                      calls_made().end());
    ASSERT_GT(calls.size(), 5u);
    std::string seen;
    for (const CallMade& call : calls) seen += std::string(purpose_text(call.purpose)) + "; ";
    std::printf("%s: %zu calls, each failed in turn: %s\n", c.what, calls.size(), seen.c_str());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      // The file-size limit is a look that cannot fail.
      if (calls[i].call == FileCall::limit) continue;
      std::vector<int> errors = {EIO};
      if (calls[i].call == FileCall::write) errors.push_back(ENOSPC);
      for (const int error : errors) {
        const std::string where = "call " + std::to_string(i + 1) + ", " +
                                  purpose_text(calls[i].purpose) + ", " + std::strerror(error);
        SCOPED_TRACE(where);
        write_file(dir / list_name, c.before);
        fs::remove(dir / (std::string(list_name) + "-journal"));
        std::vector<FaultsFrom> faults = no_journal_for(c);
        faults.push_back(
            {answer_key,
             {{.on = FaultOn::any_call(), .nth = static_cast<int>(i + 1), .error = error}}});
        // A failed save waits for a key, then page 1 runs again: Alt-Q leaves.
        const Session s = run_with_faults_from(dir, to_save, faults, {}, {KEY_ENTER, KEY_ALT_Q});
        EXPECT_EQ(s.status, dvgen::status_ok) << where;
        expect_kept_whole(dir, c, s.screen, where);
      }
    }
  }
}

// A file shorter than the record: its room is reserved first, without
// changing its length; no room is a refused save.
struct ShortCase {
  const char* what;
  std::vector<Fault> faults;
  const char* reason;  // empty: written
};

// clang-format off
const ShortCase short_cases[] = {
    {"room reserved", {}, ""},
    {"a file system that cannot reserve", {{.on = Purpose::room, .error = EOPNOTSUPP}}, ""},
    {"no room", {{.on = Purpose::room, .error = ENOSPC}}, no_space},
    {"a failed fsync is done once more", {{.on = Purpose::record_flush, .error = EIO}}, ""},
    {"so is a short write",
     {{.on = Purpose::record_write, .count = 2000}, {.on = Purpose::record_write, .nth = 2, .error = ENOSPC}},
     ""},
};
// clang-format on

TEST_F(Faults, AShortFileIsReservedFirst) {
  for (const ShortCase& c : short_cases) {
    SCOPED_TRACE(c.what);
    const std::string before = default_bytes().substr(0, 100);
    write_file(dir / list_name, before);
    const bool written = *c.reason == '\0';
    const Keys to_save = open_file(list_name) + KEY_ALT_X + char_key('n');
    std::string reason_row;
    const Session s = run_with_faults(dir, written ? to_save : to_save + KEY_ENTER + KEY_ALT_Q,
                                      c.faults, [&](const Screen& sc, std::size_t used) {
                                        if (used == to_save.size()) reason_row = row(sc, 3);
                                      });
    EXPECT_EQ(call_count(FileCall::reserve), 1);
    if (written) {
      EXPECT_EQ(row(s.screen, 2), "Data written to disk");
      EXPECT_EQ(read_file(dir / list_name), default_bytes());
    } else {
      EXPECT_EQ(reason_row, c.reason);
      EXPECT_TRUE(same_bytes(read_file(dir / list_name), before));
    }
  }
}

// A new file's folder is flushed after its first save, so that its name
// survives a crash. A failed flush is a failed save, with the record kept:
// the retry writes the record again (after a failed write-back a second bare
// flush can succeed with nothing on disk) and flushes the file and the
// folder. A folder that cannot be opened for the flush leaves a save that is
// on disk, and one line for standard error.
TEST_F(Faults, ANewFileFlushesItsFolder) {
  const Keys to_save = open_file("new.dvl") + KEY_ALT_X + char_key('n');
  Session s = run_with_faults(dir, to_save, {});
  EXPECT_EQ(call_count(FileCall::sync_folder), 1);
  EXPECT_EQ(row(s.screen, 2), "Data written to disk");
  EXPECT_EQ(dvgen::save_warning(), "");

  for (const int error : {EACCES, EMFILE, ENOMEM}) {
    SCOPED_TRACE(error);
    std::filesystem::remove(dir / "new.dvl");
    s = run_with_faults(dir, to_save, {{.on = Purpose::folder_flush, .error = error}});
    EXPECT_EQ(row(s.screen, 2), "Data written to disk");
    EXPECT_EQ(call_count(FileCall::sync_folder), 1);
    EXPECT_EQ(dvgen::save_warning(),
              std::string("dvgen: new.dvl: saved, but its folder could not be flushed: ") +
                  std::strerror(error));
    EXPECT_EQ(read_file(dir / "new.dvl"), default_bytes());
  }

  for (const int error : {EIO, ENOSPC}) {
    SCOPED_TRACE(error);
    std::filesystem::remove(dir / "new.dvl");
    std::string reason_row;
    std::string on_disk;
    s = run_with_faults(dir, to_save + KEY_ENTER + KEY_ALT_X + char_key('n'),
                        {{.on = Purpose::folder_flush, .error = error}},
                        [&](const Screen& sc, std::size_t used) {
                          if (used == to_save.size()) {
                            reason_row = row(sc, 3);
                            on_disk = read_file(dir / "new.dvl");
                          }
                        });
    EXPECT_EQ(reason_row, std::strerror(error));
    EXPECT_EQ(on_disk, default_bytes()) << "the record is kept";
    EXPECT_EQ(call_count(FileCall::write), 2) << "the second save writes the record again";
    EXPECT_EQ(call_count(FileCall::fsync), 2) << "and flushes the file";
    EXPECT_EQ(call_count(FileCall::sync_folder), 2) << "and the folder";
    EXPECT_EQ(row(s.screen, 2), "Data written to disk");
    EXPECT_EQ(dvgen::save_warning(), "");
    EXPECT_EQ(read_file(dir / "new.dvl"), default_bytes());
  }

  // Alt-Q after the failed flush: the file holds the new record.
  std::filesystem::remove(dir / "new.dvl");
  s = run_with_faults(dir, to_save + KEY_ENTER + KEY_ALT_Q,
                      {{.on = Purpose::folder_flush, .error = EIO}});
  EXPECT_EQ(row(s.screen, 1), "Quitting: the file may hold the new record");
  EXPECT_EQ(read_file(dir / "new.dvl"), default_bytes());

  // An existing file's folder is left alone.
  s = run_with_faults(dir, to_save, {});
  EXPECT_EQ(call_count(FileCall::sync_folder), 0);
}

// After "may be damaged" the next save first finishes the first one from its
// journal, which it checks against the file as it stands: another program's
// change is not written over unasked, and the journal does not apply to it.
TEST_F(Faults, AfterADamagedSaveTheNextOneStillLooksForOtherPrograms) {
  const std::string before = make_list_file();
  const Keys damaged =
      type(list_name) + KEY_ENTER + type("Renamed") + KEY_ENTER + KEY_ALT_X + char_key('n');
  record::dv_definition renamed = named_record("Club members");
  put_text(renamed.dv_file.ov_name, sizeof renamed.dv_file.ov_name, "Renamed");
  const std::string saved = bytes_of(renamed) + before.substr(record::record_size);
  // The flush fails, so does the second try's, and the flush of the old
  // bytes put back.
  const std::vector<Fault> faults = {{.on = Purpose::record_flush, .error = EIO},
                                     {.on = Purpose::record_flush, .nth = 2, .error = EIO},
                                     {.on = Purpose::cut_flush, .error = EIO}};
  for (const bool other_program : {false, true}) {
    SCOPED_TRACE(other_program ? "another program writes" : "nobody writes");
    write_file(dir / list_name, before);
    std::string theirs = before;
    theirs[1000] = static_cast<char>(theirs[1000] ^ 0x55);
    const Keys retry = damaged + KEY_ENTER + KEY_ALT_X + char_key('n');
    std::vector<std::string> rows;
    const Session s = run_with_faults(
        dir, other_program && !held_files_refuse_writers ? retry + KEY_ENTER + KEY_ALT_Q : retry,
        faults, [&](const Screen& sc, std::size_t used) {
          if (used == damaged.size()) {
            EXPECT_EQ(row(sc, 4), std::string("The record on disk may be damaged: ") + io);
            if (other_program && held_files_refuse_writers) {
              EXPECT_FALSE(
                  std::ofstream(dir / list_name, std::ios::binary | std::ios::in | std::ios::out)
                      .is_open())
                  << "the share mode keeps other writers out";
            } else if (other_program) {
              write_file(dir / list_name, theirs);
            }
          }
          if (used == retry.size()) rows = {row(sc, 2), row(sc, 3)};
        });
    if (other_program && !held_files_refuse_writers) {
      EXPECT_EQ(rows, (std::vector<std::string>{"Can't write DOS file",
                                                "The file was changed by another program"}));
      EXPECT_FALSE(fs::exists(dir / (std::string(list_name) + "-journal")))
          << "this run's own journal goes; the file is left as the other program left it";
      EXPECT_TRUE(same_bytes(read_file(dir / list_name), theirs));
      EXPECT_EQ(row(s.screen, 1), "Quitting: the file may hold the new record");
    } else {
      EXPECT_EQ(row(s.screen, 2), "Data written to disk");
      EXPECT_TRUE(same_bytes(read_file(dir / list_name), saved));
    }
  }
}

// After "may be damaged" a retry whose finishing of the first save from its
// journal fails too says so again: the file is still torn, and its journal
// still stays for the next open.
TEST_F(Faults, ARetryThatCannotFinishTheDamagedSaveSaysSoAgain) {
  make_list_file();
  const Keys damaged =
      type(list_name) + KEY_ENTER + type("Renamed") + KEY_ENTER + KEY_ALT_X + char_key('n');
  const Keys retry = damaged + KEY_ENTER + KEY_ALT_X + char_key('n');
  const std::vector<Fault> faults = {
      {.on = Purpose::record_write, .count = 1},
      {.on = Purpose::record_write, .nth = 2, .error = EIO, .repeat = true}};
  std::vector<std::string> first;
  std::vector<std::string> again;
  const Session s = run_with_faults(
      dir, retry + KEY_ENTER + KEY_ALT_Q, faults, [&](const Screen& sc, std::size_t used) {
        std::vector<std::string>& rows = used == damaged.size() ? first : again;
        if (used != damaged.size() && used != retry.size()) return;
        for (int r = 2; r <= 5; ++r) rows.push_back(row(sc, r));
      });
  const std::vector<std::string> want = {"Can't write DOS file", io,
                                         std::string("The record on disk may be damaged: ") + io,
                                         "Its journal finishes the save on the next open"};
  EXPECT_EQ(first, want);
  EXPECT_EQ(again, want);
  EXPECT_EQ(row(s.screen, 1), "Quitting: the file may hold the new record");
  EXPECT_TRUE(fs::exists(dir / (std::string(list_name) + "-journal")));
}

// The answer y over a file no longer than the record: written, the file is
// the record's length, and nothing is cut. A cut to the length it has would
// be refused where the file may only grow (an append-only file), and the
// save that had reached the disk would be called failed.
TEST_F(Faults, NothingIsCutFromAFileNoLongerThanTheRecord) {
  const std::string whole = bytes_of(named_record("Club members"));
  for (const std::string& before : {whole.substr(0, 100), whole}) {
    SCOPED_TRACE(before.size());
    write_file(dir / list_name, before);
    const Session s = run_with_faults(
        dir, type(list_name) + KEY_ENTER + KEY_ENTER + KEY_ALT_X + char_key('y'), {});
    EXPECT_EQ(row(s.screen, 2), "Data written to disk");
    EXPECT_EQ(call_count(FileCall::chsize), 0);
    const std::string after = read_file(dir / list_name);
    ASSERT_EQ(after.size(), record::record_size);
    EXPECT_EQ(after.substr(at::first_rec, 4), std::string(4, '\xff')) << "no list data";
  }
}

// A file deleted since it was opened is made anew on the second Alt-X: a
// new file beside the name, its name taken with link() and the temporary
// name removed. A step that fails leaves no file at all and every edit.
struct AnewCase {
  const char* what;
  std::vector<Fault> faults;
  Ends ends;
  std::vector<std::string> rows;  // rows 3 and 4 after the second Alt-X
};

const std::string anew_line = "Alt-X again makes the file anew under this name, with your edits";

// clang-format off
const AnewCase anew_cases[] = {
    {"no fault", {}, Ends::written, {"", ""}},
    {"a file system that cannot reserve", {{.on = Purpose::new_room, .error = EOPNOTSUPP}},
     Ends::written, {"", ""}},
    {"a file system without locks", {{.on = Purpose::new_lock, .error = ENOLCK}},
     Ends::written, {"", ""}},
    // Start-up's open is the first.
    {"nothing can be created there", {{.on = Purpose::new_create, .error = EACCES}},
     Ends::refused, {"Permission denied", ""}},
    {"every temporary name is taken",
     {{.on = Purpose::new_create, .error = EEXIST, .repeat = true}}, Ends::refused,
     {"File exists", ""}},
    {"no room", {{.on = Purpose::new_room, .error = ENOSPC}}, Ends::refused,
     {no_space, ""}},
    {"looking for the list data", {{.on = Purpose::data_seek, .error = EIO}}, Ends::refused,
     {io, ""}},
    {"reading the list data", {{.on = Purpose::data_read, .error = EIO}}, Ends::refused,
     {io, ""}},
    {"writing", {{.on = Purpose::new_write, .error = ENOSPC, .repeat = true}}, Ends::refused,
     {no_space, ""}},
    {"the length", {{.on = Purpose::new_cut, .error = EFBIG}}, Ends::refused, {too_large, ""}},
    {"the flush", {{.on = Purpose::new_flush, .error = EIO}}, Ends::refused, {io, ""}},
    {"a file system without links", {{.on = Purpose::new_link, .error = EPERM}}, Ends::refused,
     {not_permitted, ""}},
    {"a file appeared at the name", {{.on = Purpose::new_link, .error = EEXIST}}, Ends::refused,
     {"The file was moved, replaced or deleted since it was opened",
      "Alt-X again asks before it writes over the file that has this name now"}},
    // The file is there with the record; its name may not survive a crash.
    {"the folder's flush", {{.on = Purpose::folder_flush, .error = EIO}}, Ends::kept,
     {io, ""}},
};
// clang-format on

#ifndef _WIN32
// On Windows the file that dvgen holds cannot be deleted at all (it is open
// without FILE_SHARE_DELETE): windows_files_test shows the refusal.
TEST_F(Faults, ADeletedFileIsMadeAnew) {
  for (const AnewCase& c : anew_cases) {
    SCOPED_TRACE(c.what);
    const std::string before = make_list_file();
    const Keys start = open_file(list_name);
    const Keys first = start + KEY_ALT_X + char_key('n');
    const Keys second = first + KEY_ENTER + KEY_ALT_X + char_key('n');
    const bool written = c.ends == Ends::written;
    std::vector<std::string> rows;
    std::string at_first;
    const Session s = run_with_faults(dir, written ? second : second + KEY_ENTER + KEY_ALT_Q,
                                      c.faults, [&](const Screen& sc, std::size_t used) {
                                        if (used == start.size())
                                          std::filesystem::remove(dir / list_name);
                                        if (used == first.size()) at_first = row(sc, 4);
                                        if (used == second.size()) rows = {row(sc, 3), row(sc, 4)};
                                      });
    EXPECT_EQ(unfired_faults(), 0);
    EXPECT_EQ(at_first, anew_line);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(e.path().filename().string());
    }
    if (written) rows = {row(s.screen, 3), row(s.screen, 4)};
    if (written || c.ends == Ends::kept) {
      EXPECT_EQ(rows, c.rows);
      EXPECT_EQ(names, std::vector<std::string>{list_name}) << "the temporary name is gone";
      EXPECT_TRUE(same_bytes(read_file(dir / list_name), before));
      EXPECT_EQ(row(s.screen, written ? 2 : 1),
                written ? "Data written to disk" : "Quitting: the file may hold the new record");
    } else {
      EXPECT_EQ(rows, c.rows);
      EXPECT_TRUE(names.empty()) << "nothing is left behind: " << names.front();
      EXPECT_EQ(row(s.screen, 1), "Quitting without saving file");
    }
  }
}

// The list data is copied by its data, not by its length: holes stay holes,
// and an 8 MiB hole costs nothing.
TEST_F(Faults, ADeletedFileKeepsItsHoles) {
  const std::string record = bytes_of(named_record("Club members"));
  const long hole = 8L << 20;
  {
    write_file(dir / list_name, record + "front");
    const int h = ::open((dir / list_name).c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(h, "back", 4, hole), 4);
    ::close(h);
  }
  const std::string before = read_file(dir / list_name);
  const Keys start = open_file(list_name);
  run_with_faults(dir, start + KEY_ALT_X + char_key('n') + KEY_ENTER + KEY_ALT_X + char_key('n'),
                  {}, [&](const Screen&, std::size_t used) {
                    if (used == start.size()) std::filesystem::remove(dir / list_name);
                  });
  EXPECT_TRUE(same_bytes(read_file(dir / list_name), before));
  // A system that cannot tell holes (the POSIX fallbacks) copies them as
  // the zero bytes they read as.
  bool holes_told = false;
  for (const posix::HostCall& c : posix::file_host_calls()) {
    if (std::string(c.call) == "SEEK_DATA") holes_told = c.chosen;
  }
  if (!holes_told) return;
  struct stat st {};
  ASSERT_EQ(::stat((dir / list_name).c_str(), &st), 0);
  EXPECT_LT(st.st_blocks * 512, hole / 16) << "the hole was written out";
}
#endif

// A journal that is not this file's, at start-up: said where "Creating new
// file" would stand and on standard error; the pages work, every save is
// refused, and both files stay as they are.
TEST_F(Faults, AJournalThatIsNotThisFilesKeepsEverySaveOut) {
  const std::string before = make_list_file();
  const fs::path journal = dir / (std::string(list_name) + "-journal");
  write_file(journal, "not a journal");
  const Keys opened = type(list_name) + KEY_ENTER;
  const Keys failed = opened + KEY_ENTER + KEY_ALT_X + char_key('n');
  std::vector<std::string> at_open, at_save;
  const Session s = run_with_faults(dir, failed + KEY_ENTER + KEY_ALT_Q, {},
                                    [&](const Screen& sc, std::size_t used) {
                                      if (used == opened.size()) {
                                        at_open = {row(sc, 4), row(sc, 5), row(sc, 6)};
                                      }
                                      if (used == failed.size()) {
                                        at_save = {row(sc, 2), row(sc, 3), row(sc, 4)};
                                      }
                                    });
  const std::string line =
      "The journal and the file were left alone: the journal does not match this file";
  // The journal by name, and the way out.
  const std::string way_out =
      "'dvtool journal list.dvl' shows the journal list.dvl-journal and what to do";
  EXPECT_EQ(at_open, (std::vector<std::string>{line, way_out, ""}));
  EXPECT_EQ(at_save, (std::vector<std::string>{"Can't write DOS file",
                                               "the journal does not match this file", way_out}));
  EXPECT_EQ(row(s.screen, 1), "Quitting without saving file");
  EXPECT_EQ(dvgen::journal_report(), "dvgen: list.dvl: " + line + "; " + way_out);
  EXPECT_TRUE(same_bytes(read_file(dir / list_name), before));
  EXPECT_EQ(read_file(journal), "not a journal");
}

// A file of more than one name says so where "Creating new file" would
// stand: a save cut short through another name left its journal beside
// that one, where this open does not look. A file of one name starts as
// always.
TEST_F(Faults, AFileOfSeveralNamesSaysSoAtTheOpen) {
  const struct {
    const char* what;
    int names;
    std::vector<std::string> rows;  // rows 4 to 6 once the file is open
  } cases[] = {
      {"one name", 1, {"Orvanta File name? Club members", "", ""}},
      {"two names",
       2,
       {"The file has 2 names: only a journal beside this one is looked at", "",
        "Orvanta File name? Club members"}},
      {"three names",
       3,
       {"The file has 3 names: only a journal beside this one is looked at", "",
        "Orvanta File name? Club members"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    const std::string before = make_list_file();
    for (int i = 1; i < c.names; ++i) {
      fs::create_hard_link(dir / list_name, dir / ("other" + std::to_string(i) + ".dvl"));
    }
    const Keys opened = type(list_name) + KEY_ENTER;
    std::vector<std::string> rows;
    const Session s = run_with_faults(dir, opened + KEY_ENTER + KEY_ALT_Q, {},
                                      [&](const Screen& sc, std::size_t used) {
                                        if (used == opened.size()) {
                                          rows = {row(sc, 4), row(sc, 5), row(sc, 6)};
                                        }
                                      });
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(s.status, dvgen::status_ok);
    EXPECT_TRUE(same_bytes(read_file(dir / list_name), before));
  }
}

// A journal's save that cannot be finished at start-up is a failed open:
// nobody edits a record that may be torn. The journal stays for the next.
TEST_F(Faults, AJournalThatCannotBeFinishedIsAFailedOpen) {
  const std::string before = make_list_file();
  const fs::path journal = dir / (std::string(list_name) + "-journal");
  // A save whose flushes all fail leaves its journal.
  run_with_faults(dir, open_file(list_name) + KEY_ALT_X + char_key('y') + KEY_ENTER + KEY_ALT_Q,
                  {{.on = Purpose::record_flush, .error = EIO, .repeat = true},
                   {.on = Purpose::cut_flush, .error = EIO, .repeat = true}});
  ASSERT_TRUE(fs::exists(journal));
  const Session s = run_with_faults(dir, type(list_name) + KEY_ENTER,
                                    {{.on = Purpose::record_write, .error = EIO}});
  EXPECT_EQ(row(s.screen, 4),
            "Finishing a save cut short from its journal failed: Input/output error");
  EXPECT_EQ(row(s.screen, 5),
            "'dvtool journal list.dvl' shows the journal list.dvl-journal and what to do");
  EXPECT_EQ(row(s.screen, 7), "Can't open DOS file");
  EXPECT_EQ(dvgen::open_failure(), "dvgen: list.dvl: Input/output error");
  EXPECT_TRUE(fs::exists(journal));
  // Without the fault, the next open finishes it.
  run_with_faults(dir, open_file(list_name) + KEY_ALT_Q, {});
  EXPECT_EQ(dvgen::journal_report(),
            "dvgen: list.dvl: A save cut short was finished from its journal");
  EXPECT_EQ(read_file(dir / list_name).size(), record::record_size) << "cut, as the save asked";
  EXPECT_FALSE(fs::exists(journal));
}

// A journal's save finished at start-up whose journal cannot be removed (a
// folder made read-only): the file holds the new record, so the open goes
// on and says only that; the next open removes the journal.
TEST_F(Faults, AFinishedSaveWhoseJournalStaysIsOpened) {
  make_list_file();
  const fs::path journal = dir / (std::string(list_name) + "-journal");
  run_with_faults(dir, open_file(list_name) + KEY_ALT_X + char_key('y') + KEY_ENTER + KEY_ALT_Q,
                  {{.on = Purpose::record_flush, .error = EIO, .repeat = true},
                   {.on = Purpose::cut_flush, .error = EIO, .repeat = true}});
  ASSERT_TRUE(fs::exists(journal));
  const Session s = run_with_faults(dir, open_file(list_name) + KEY_ALT_Q,
                                    {{.on = Purpose::journal_remove, .error = EACCES}});
  EXPECT_EQ(s.status, dvgen::status_ok);
  EXPECT_EQ(dvgen::open_failure(), "");
  const std::string said = dvgen::journal_report();
  const std::string line =
      "dvgen: list.dvl: The save is finished, but its journal could not be removed: Permission "
      "denied (";
  EXPECT_EQ(said.substr(0, line.size()), line);
  EXPECT_NE(said.find("list.dvl-journal)"), std::string::npos) << said;
  EXPECT_EQ(read_file(dir / list_name).size(), record::record_size) << "cut, as the save asked";
  EXPECT_TRUE(fs::exists(journal));
  run_with_faults(dir, open_file(list_name) + KEY_ALT_Q, {});
  EXPECT_EQ(dvgen::journal_report(),
            "dvgen: list.dvl: The last save had finished; its journal was removed");
  EXPECT_FALSE(fs::exists(journal));
}

// A save whose journal cannot be removed once it is on disk says so at the
// end, and the next open removes it.
TEST_F(Faults, ASaveWhoseJournalStaysSaysSo) {
  make_list_file();
  const fs::path journal = dir / (std::string(list_name) + "-journal");
  const Session s =
      run_with_faults(dir, open_file(list_name) + KEY_ALT_X + char_key('n'),
                      {{.on = Purpose::journal_remove, .error = EACCES, .repeat = true}});
  EXPECT_EQ(s.status, dvgen::status_ok);
  EXPECT_TRUE(dvgen::saved());
  const std::string said = dvgen::journal_left_warning();
  const std::string line =
      "dvgen: list.dvl: saved, but its journal could not be removed yet: Permission denied; the "
      "next open removes it (";
  EXPECT_EQ(said.substr(0, line.size()), line);
  EXPECT_TRUE(fs::exists(journal));
  run_with_faults(dir, open_file(list_name) + KEY_ALT_Q, {});
  EXPECT_EQ(dvgen::journal_report(),
            "dvgen: list.dvl: The last save had finished; its journal was removed");
  EXPECT_FALSE(fs::exists(journal));
}

// Quitting writes nothing, so a failing close has nothing to report.
TEST_F(Faults, QuittingIgnoresAFailingClose) {
  const std::string before = make_list_file();
  const Session s = run_with_faults(dir, type(list_name) + KEY_ENTER + KEY_ENTER + KEY_ALT_Q,
                                    {{.on = Purpose::close, .error = EIO}});
  EXPECT_EQ(s.status, dvgen::status_ok);
  EXPECT_EQ(row(s.screen, 1), "Quitting without saving file");
  EXPECT_TRUE(same_bytes(read_file(dir / list_name), before));
}

// Devices and FIFOs are never opened: a FIFO would wait for a writer, and
// /dev/null would take the record and lose it. On Windows a device's name
// leads to it in every folder, with any extension.
TEST_F(Faults, OnlyRegularFilesAreOpened) {
#ifdef _WIN32
  const char* const names[] = {"NUL", "con", "COM1.dvl", "lpt9.txt", "aux .dvl", "sub/prn"};
  // The reason that every call gives for a device's name.
  const std::string why =
      "the name of a device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9), not of a file";
#else
  ASSERT_EQ(mkfifo((dir / "fifo.dvl").c_str(), 0600), 0);
  const char* const names[] = {"fifo.dvl", "/dev/null", "/dev/full", "/dev/zero"};
  const std::string why = "Not a regular file";
#endif
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const Session s = run_with_faults(dir, type(name) + KEY_ENTER, {});
    EXPECT_EQ(s.status, dvgen::status_ok);
    EXPECT_EQ(row(s.screen, 4), "Can't open DOS file");
    EXPECT_EQ(call_count(FileCall::open), 0) << "looked at, not opened";
    EXPECT_EQ(dvgen::open_failure(), std::string("dvgen: ") + name + ": " + why);
  }
}

}  // namespace
