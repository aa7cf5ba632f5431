// A journal beside a list file is finished only where it is sure to be a
// save of this file that this program may finish. Two journals whose bytes
// are good and match the file are left alone all the same, with the file:
// one that belongs to another user (finishing it would let any user who
// may write the folder rewrite the file of another), and one met where the
// file system gives no lock (another program may be in the middle of its
// own save, and finishing it would cut the list data from under that one).
// Each is met by dvgen and by dvtool, in the test's process and built.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/keys.h"
#include "dvgen/program.h"
#include "dvtool/dvtool.h"
#include "files/journal.h"
#include "record/record.h"
#include "support/env.h"
#include "support/fault_files.h"
#include "support/files.h"
#include "support/need.h"
#include "support/record_bytes.h"
#include "support/run.h"
#include "support/session.h"

using namespace core;
using namespace test;
namespace fs = std::filesystem;

namespace {

constexpr char list_name[] = "list.dvl";
constexpr char journal_name[] = "list.dvl-journal";
// Another user: nobody, on every Debian system.
constexpr uid_t other_user = 65534;

std::string renamed_record() {
  return bytes_of(named_record("Renamed"));
}

// The list file, and beside it the whole journal of a save cut short that
// renames the record and cuts the list data off: the file still holds the
// old record, as a crash right after the journal's flush leaves it.
struct Pending {
  std::string before;
  std::string journal;
};

Pending make_pending(const TempDir& dir) {
  Pending p;
  p.before = bytes_of(named_record("Club members")) + list_data(3000);
  write_file(dir / list_name, p.before);
  struct stat st {};
  EXPECT_EQ(::stat((dir / list_name).c_str(), &st), 0);
  files::Journal j;
  j.volume = static_cast<std::uint64_t>(st.st_dev);
  j.file_id = static_cast<std::uint64_t>(st.st_ino);
  j.old_size = p.before.size();
  j.new_size = files::head_size;
  j.cut = true;
  std::memcpy(j.old_head, p.before.data(), files::head_size);
  std::memcpy(j.new_head, renamed_record().data(), files::head_size);
  std::uint8_t bytes[files::journal_size];
  files::encode_journal(j, bytes);
  p.journal.assign(reinterpret_cast<const char*>(bytes), sizeof bytes);
  write_file(dir / journal_name, p.journal);
  return p;
}

enum class Made { mine, other_users };

// A journal as one case finds it, and the file system it is found on.
struct TrustCase {
  const char* what;
  Made made;
  std::optional<int> lock_error;  // every lock of the list file fails so
  const char* why;                // why it is left alone; nullptr: it is finished
};

void PrintTo(const TrustCase& c, std::ostream* os) {
  *os << c.what;
}

const TrustCase trust_cases[] = {
    // The same journal that every other case holds, finished: it is good, and
    // it matches the file.
    {"this user's journal, the file locked", Made::mine, std::nullopt, nullptr},
    {"another user's journal", Made::other_users, std::nullopt,
     "the journal does not match this file"},
    {"no lock on this file system", Made::mine, ENOLCK,
     "a journal waits beside the file, and this file system gives no lock"},
    {"locks not supported here", Made::mine, EOPNOTSUPP,
     "a journal waits beside the file, and this file system gives no lock"},
};

class JournalTrust : public ::testing::TestWithParam<TrustCase> {
 protected:
  void SetUp() override {
    clear_faults();
    if (GetParam().made == Made::other_users) {
      DV_NEED(geteuid() == 0, "root, to give a journal to another user");
    }
    pending = make_pending(dir);
    if (GetParam().made == Made::other_users) {
      ASSERT_EQ(::chown((dir / journal_name).c_str(), other_user, other_user), 0);
    }
  }
  void TearDown() override { clear_faults(); }

  void inject() {
    clear_faults();
    if (GetParam().lock_error) {
      inject_fault({.on = Purpose::lock, .error = *GetParam().lock_error, .repeat = true});
    }
  }

  // The file and the journal as the case left them: untouched, or the save
  // finished and its journal gone.
  void expect_left_or_finished(const std::string& who) {
    const std::string file = read_file(dir / list_name);
    if (GetParam().why != nullptr) {
      EXPECT_TRUE(file == pending.before)
          << who << ": the file is not touched; it has " << file.size() << " bytes, and "
          << (file.substr(0, 7) == "Renamed" ? "the new record" : "not the new record");
      EXPECT_TRUE(read_file(dir / journal_name) == pending.journal)
          << who << ": the journal is not touched";
    } else {
      EXPECT_TRUE(file == renamed_record())
          << who << ": the new record alone; " << file.size() << " bytes";
      EXPECT_FALSE(fs::exists(dir / journal_name)) << who;
    }
  }

  std::string left_line() const {
    return std::string("The journal and the file were left alone: ") + GetParam().why;
  }
  // The way out that every refusal because of a journal names.
  static std::string way_out(const std::string& file) {
    return "'dvtool journal " + file + "' shows the journal " + file + "-journal and what to do";
  }

  TempDir dir;
  Pending pending;
};

std::string case_name(const ::testing::TestParamInfo<TrustCase>& info) {
  std::string n = info.param.what;
  for (char& ch : n) {
    if (std::isalnum(static_cast<unsigned char>(ch)) == 0) ch = '_';
  }
  return n;
}

// dvgen: said at the open where "Creating new file" would stand, and on
// standard error; every save is refused.
TEST_P(JournalTrust, Dvgen) {
  const TrustCase& c = GetParam();
  inject();
  const Keys opened = type(list_name) + KEY_ENTER;
  const Keys saved = opened + KEY_ENTER + KEY_ALT_X + char_key('n');
  std::vector<std::string> at_open, at_save;
  const Session s = run_session_then(dir.path(), saved, Keys{KEY_ENTER, KEY_ALT_Q},
                                     [&](const Screen& sc, std::size_t used) {
                                       if (used == opened.size())
                                         at_open = {row(sc, 4), row(sc, 5)};
                                       if (used == saved.size()) at_save = {row(sc, 2), row(sc, 3)};
                                     });
  EXPECT_EQ(unfired_faults(), 0);
  if (c.why == nullptr) {
    EXPECT_EQ(at_open[0], "A save cut short was finished from its journal");
    EXPECT_EQ(dvgen::journal_report(),
              "dvgen: list.dvl: A save cut short was finished from its journal");
    EXPECT_EQ(row(s.screen, 2), "Data written to disk");
  } else {
    // The line goes on to the next row at the screen's edge.
    const std::string line = left_line();
    // (and the way out, on the row after the line)
    const std::vector<std::string> shown =
        line.size() > 80 ? std::vector<std::string>{line.substr(0, 80), line.substr(80)}
                         : std::vector<std::string>{line, way_out(list_name)};
    EXPECT_EQ(at_open, shown);
    EXPECT_EQ(dvgen::journal_report(),
              "dvgen: list.dvl: " + left_line() + "; " + way_out(list_name));
    EXPECT_EQ(at_save, (std::vector<std::string>{"Can't write DOS file", c.why}));
    EXPECT_EQ(row(s.screen, 1), "Quitting without saving file");
  }
  expect_left_or_finished("dvgen");
}

// dvtool's set, in this process: the command ends, and says why.
TEST_P(JournalTrust, DvtoolSet) {
  const TrustCase& c = GetParam();
  inject();
  const std::string file = (dir / list_name).string();
  std::string message;
  dvtool::Output o;
  try {
    o = dvtool::set_values(file, {"/ov_name=Renamed"}, {});
  } catch (const dvtool::Failure& f) {
    EXPECT_EQ(f.status, dvtool::status_bad_file);
    message = f.message;
  }
  EXPECT_EQ(unfired_faults(), 0);
  if (c.why == nullptr) {
    EXPECT_EQ(message, "");
  } else {
    EXPECT_EQ(message, "'" + file + "': " + left_line() + "; " + way_out(file));
  }
  expect_left_or_finished("dvtool set");
}

// The built dvtool: its set, and its check, which only looks. Locks fail
// through a library in front of the C library's flock and fcntl
// (tests/preload/no_lock.cpp).
TEST_P(JournalTrust, BuiltDvtool) {
  const TrustCase& c = GetParam();
  const std::string file = (dir / list_name).string();
  std::optional<Env> preload, named, error, asan;
  if (c.lock_error) {
    preload.emplace("LD_PRELOAD", NO_LOCK_PATH);
    named.emplace("DVGEN_NO_LOCK_FILE", list_name);
    error.emplace("DVGEN_NO_LOCK_ERROR", std::to_string(*c.lock_error));
    asan.emplace("ASAN_OPTIONS", asan_options());
  }
  const Result checked = run_program(DVTOOL_PATH, {"check", file});
  EXPECT_EQ(checked.status, 1) << checked.out << checked.err;
  const std::string look = c.why == nullptr || c.lock_error
                               ? "A save was cut short; its journal finishes it on the next open"
                               : std::string(
                                     "The next open for writing leaves the journal and "
                                     "the file alone, and refuses every save: ") +
                                     c.why;
  EXPECT_NE(checked.out.find(look), std::string::npos) << checked.out;
  EXPECT_EQ(read_file(file), pending.before) << "check only looks";

  const Result set = run_program(DVTOOL_PATH, {"set", file, "/ov_name=Renamed"});
  if (c.why == nullptr) {
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.err,
              "dvtool: warning: '" + file + "': A save cut short was finished from its journal\n");
  } else {
    EXPECT_EQ(set.status, dvtool::status_bad_file);
    EXPECT_EQ(set.err, "dvtool: '" + file + "': " + left_line() + "; " + way_out(file) + "\n");
  }
  expect_left_or_finished("the built dvtool");
}

INSTANTIATE_TEST_SUITE_P(Journals, JournalTrust, ::testing::ValuesIn(trust_cases), case_name);

}  // namespace
