// Every file call of start-up and saving, made to fail through the file
// layer's fault seam: what the user sees, the exit status, and what is left
// in the file.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dvgen/program.h"
#include "platform/files.h"
#include "record/record.h"
#include "support/files.h"
#include "support/record_bytes.h"
#include "support/session.h"

using namespace platform;
using namespace test;

namespace {

constexpr char list_name[] = "list.dvl";
constexpr std::size_t list_tail = 300;

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Runs a session with the faults in place; checks that no descriptor is left open.
Session run_with_faults(const TempDir& dir, const Keys& keys, const std::vector<Fault>& faults,
                        std::function<void(const Screen&, std::size_t)> on_wait = {}) {
  const std::size_t open_before = open_descriptors();
  clear_faults();
  for (const Fault& f : faults) inject_fault(f);
  Session s = run_session(dir.path(), keys, std::move(on_wait));
  EXPECT_EQ(open_descriptors(), open_before) << "a descriptor was left open";
  return s;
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
  int open_calls;  // the create is tried only after ENOENT
};

// One case a line or two: a table reads better than clang-format's layout.
// clang-format off
const StartCase start_cases[] = {
    {"a missing file is created", false, {}, Start::defaults, 2},
    {"the create fails", false, {{.call = FileCall::open, .nth = 2, .error = EACCES}},
     Start::cannot_open, 2},
    {"ENOENT on both opens", false,
     {{.call = FileCall::open, .nth = 1, .error = ENOENT, .repeat = true}}, Start::cannot_open, 2},
    {"EACCES: no create is tried", true, {{.call = FileCall::open, .error = EACCES}},
     Start::cannot_open, 1},
    {"EISDIR: no create is tried", true, {{.call = FileCall::open, .error = EISDIR}},
     Start::cannot_open, 1},
    {"short reads are finished", true, {{.call = FileCall::read, .count = 100, .repeat = true}},
     Start::opened, 1},
    {"one byte a read", true, {{.call = FileCall::read, .count = 1, .repeat = true}},
     Start::opened, 1},
    {"EINTR is retried", true, {{.call = FileCall::read, .error = EINTR}}, Start::opened, 1},
    {"EIO", true, {{.call = FileCall::read, .error = EIO}}, Start::defaults, 1},
    {"EIO after a short read", true,
     {{.call = FileCall::read, .count = 1000}, {.call = FileCall::read, .nth = 2, .error = EIO}},
     Start::defaults, 1},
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
  EXPECT_EQ(s.status, dvgen::status_ok);
  EXPECT_EQ(call_count(FileCall::open), c.open_calls);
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
  EXPECT_EQ(call_count(FileCall::open), 1);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
}

// --- saving ---------------------------------------------------------------

enum class Left {
  untouched,  // every byte as loaded, the length too
  saved,      // the new record; the list data kept, or cut on y
  not_cut,    // the new record, cleared, with the list data still behind it
  partial,    // the new record's first `partial_bytes`, the loaded bytes after them
};

struct SaveCase {
  const char* what;
  std::vector<Fault> faults;
  char answer;
  bool ok;  // "Data written to disk" and status 0, else "Can't write DOS file" and 1
  Left left;
  std::size_t partial_bytes = 0;
};

// clang-format off
const SaveCase save_cases[] = {
    {"no fault, n", {}, 'n', true, Left::saved},
    {"no fault, y", {}, 'y', true, Left::saved},
    {"seek to the record", {{.call = FileCall::lseek, .error = EIO}}, 'n', false, Left::untouched},
    {"seek to the record, y", {{.call = FileCall::lseek, .error = EINVAL}}, 'y', false,
     Left::untouched},
    // On y the record is written before the list data is cut: a step of the
    // cut that fails leaves the new record, which already says "no list
    // data", in front of the old list data.
    {"seek behind the record", {{.call = FileCall::lseek, .nth = 2, .error = EIO}}, 'y', false,
     Left::not_cut},
    {"cutting", {{.call = FileCall::chsize, .error = EIO}}, 'y', false, Left::not_cut},
    {"cutting, no room", {{.call = FileCall::chsize, .error = ENOSPC}}, 'y', false,
     Left::not_cut},
    {"fsync after cutting", {{.call = FileCall::fsync, .nth = 2, .error = EIO}}, 'y', false,
     Left::saved},
    {"a partial write is finished", {{.call = FileCall::write, .count = 1000}}, 'n', true,
     Left::saved},
    {"one byte a write", {{.call = FileCall::write, .count = 1, .repeat = true}}, 'y', true,
     Left::saved},
    {"EINTR is retried", {{.call = FileCall::write, .error = EINTR}}, 'n', true, Left::saved},
    {"EINTR after a partial write",
     {{.call = FileCall::write, .count = 700}, {.call = FileCall::write, .nth = 2, .error = EINTR}},
     'n', true, Left::saved},
    {"ENOSPC", {{.call = FileCall::write, .error = ENOSPC}}, 'n', false, Left::untouched},
    {"EIO", {{.call = FileCall::write, .error = EIO}}, 'y', false, Left::untouched},
    {"a write that moves nothing", {{.call = FileCall::write, .count = 0}}, 'n', false,
     Left::untouched},
    {"ENOSPC after a partial write",
     {{.call = FileCall::write, .count = 1000}, {.call = FileCall::write, .nth = 2, .error = ENOSPC}},
     'n', false, Left::partial, 1000},
    {"EIO after a partial write",
     {{.call = FileCall::write, .count = 1}, {.call = FileCall::write, .nth = 2, .error = EIO}},
     'n', false, Left::partial, 1},
    {"fsync", {{.call = FileCall::fsync, .error = EIO}}, 'n', false, Left::saved},
    {"close", {{.call = FileCall::close, .error = EIO}}, 'n', false, Left::saved},
};
// clang-format on

void PrintTo(const SaveCase& c, std::ostream* os) {
  *os << c.what;
}

class SaveFaults : public Faults, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveFaults, MessageStatusAndFile) {
  const SaveCase& c = GetParam();
  const std::string before = make_list_file();
  const Keys keys = type(list_name) + KEY_ENTER + type("Renamed") + KEY_ENTER + KEY_ALT_X +
                    char_key(static_cast<std::uint8_t>(c.answer));
  const Session s = run_with_faults(dir, keys, c.faults);

  EXPECT_EQ(row(s.screen, 1), std::string("Clear Data Base data? (Y/N) ") + c.answer);
  EXPECT_EQ(row(s.screen, 2), c.ok ? "Data written to disk" : "Can't write DOS file");
  EXPECT_EQ(s.status, c.ok ? dvgen::status_ok : dvgen::status_write_failed);
  EXPECT_EQ(call_count(FileCall::close), 1) << "the file is closed once on every way out";

  const bool cleared = c.answer == 'y';
  // The name prompt rewrites the characters and one zero byte, nothing behind.
  record::dv_definition written = named_record("Club members");
  put_text(written.dv_file.ov_name, sizeof written.dv_file.ov_name, "Renamed");
  if (cleared) {
    written.first_rec.set(-1);
    written.first_avail.set(-1);
  }
  const std::string record_bytes = bytes_of(written);
  const std::string loaded_record = before.substr(0, record::record_size);
  const std::string tail = before.substr(record::record_size);
  std::string expected;
  switch (c.left) {
    case Left::untouched:
      expected = before;
      break;
    case Left::saved:
      expected = record_bytes + (cleared ? "" : tail);
      break;
    case Left::not_cut:
      expected = record_bytes + tail;
      break;
    case Left::partial:
      expected = record_bytes.substr(0, c.partial_bytes) + before.substr(c.partial_bytes);
      break;
  }
  EXPECT_TRUE(same_bytes(read_file(dir / list_name), expected));
}

INSTANTIATE_TEST_SUITE_P(Save, SaveFaults, ::testing::ValuesIn(save_cases),
                         [](const ::testing::TestParamInfo<SaveCase>& p) {
                           return case_name(p.param.what);
                         });

// Quitting writes nothing, so a failing close has nothing to report.
TEST_F(Faults, QuittingIgnoresAFailingClose) {
  const std::string before = make_list_file();
  const Session s = run_with_faults(dir, type(list_name) + KEY_ENTER + KEY_ENTER + KEY_ALT_Q,
                                    {{.call = FileCall::close, .error = EIO}});
  EXPECT_EQ(s.status, dvgen::status_ok);
  EXPECT_EQ(row(s.screen, 1), "Quitting without saving file");
  EXPECT_TRUE(same_bytes(read_file(dir / list_name), before));
}

// A real device that opens for reading and writing and refuses every write.
TEST_F(Faults, DevFullRefusesTheSave) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  for (const char answer : {'n', 'y'}) {
    SCOPED_TRACE(answer);
    const Session s = run_with_faults(dir,
                                      type("/dev/full") + KEY_ENTER + KEY_ENTER + KEY_ALT_X +
                                          char_key(static_cast<std::uint8_t>(answer)),
                                      {});
    // It reads as zero bytes, which is no record: the defaults are used.
    EXPECT_EQ(row(s.screen, 1), std::string("Clear Data Base data? (Y/N) ") + answer);
    EXPECT_EQ(row(s.screen, 2), "Can't write DOS file");
    EXPECT_EQ(s.status, dvgen::status_write_failed);
  }
}

}  // namespace
