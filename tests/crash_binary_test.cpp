// A crash in the shipped dvtool, not in a seam: a library put in front of
// the C library (tests/preload/cut_short.cpp) cuts the first write of the
// record short and kills the program at its next flush. The next open for
// writing finishes the save from the journal: the file then holds exactly
// the new record, with its list data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "posix/host_calls.h"
#include "record/record.h"
#include "support/files.h"
#include "support/record_bytes.h"
#include "support/run.h"
#include "support/session.h"

using namespace test;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the programs started while it lives.
struct Env {
  Env(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~Env() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

std::string asan_options() {
  const char* old = std::getenv("ASAN_OPTIONS");
  // A sanitizer's runtime would refuse to come after the library in front.
  return std::string(old != nullptr ? old : "") + ":verify_asan_link_order=0";
}

// Whether the host reserves room without lengthening the file.
bool room_kept_apart() {
  for (const posix::HostCall& c : posix::file_host_calls()) {
    if (std::string(c.call) == "fallocate") return c.chosen;
  }
  return false;
}

TEST(RealCrash, ASaveKilledAtItsFlushIsFinishedOnTheNextOpen) {
  struct Case {
    const char* what;
    std::vector<std::string> args;  // after "dvtool"
    std::string before;
    std::string after;  // the new record, whole
  };
  // A value near the start of the record and one at its end, so that the
  // cut leaves a record that is neither.
  record::dv_definition renamed = named_record("Club members");
  put_text(renamed.dv_file.ov_name, sizeof renamed.dv_file.ov_name, "Renamed");
  std::string after = bytes_of(renamed);
  constexpr std::size_t spare_bytes = 66;
  after.replace(record::record_size - spare_bytes, spare_bytes, spare_bytes, '\x01');
  std::string spare = "/raw/spare=";
  for (std::size_t i = 0; i < spare_bytes; ++i) spare += "01";
  const std::string data = list_data(3000);
  const Case cases[] = {
      {"set",
       {"set", "--raw", "FILE", "/ov_name=Renamed", spare},
       bytes_of(named_record("Club members")) + data,
       after + data},
      {"new", {"new", "FILE"}, "", bytes_of(record::default_record())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path list = dir / "list.dvl";
    const fs::path journal = dir / "list.dvl-journal";
    if (!c.before.empty()) {
      write_file(list, c.before);
      fs::permissions(list, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    std::vector<std::string> args = c.args;
    for (std::string& a : args) {
      if (a == "FILE") a = list.string();
    }
    {
      const Env preload("LD_PRELOAD", CUT_SHORT_PATH);
      const Env file("DVGEN_CUT_FILE", "list.dvl");
      const Env bytes("DVGEN_CUT_BYTES", "1000");
      const Env asan("ASAN_OPTIONS", asan_options());
      const Result killed = run_program(DVTOOL_PATH, args);
      EXPECT_EQ(killed.status, -1) << "not killed: " << killed.err;
    }
    // Torn: the new record's first 1000 bytes, the old bytes after them.
    // Where the room is made by writing zero bytes first (the POSIX
    // fallbacks, without fallocate), a new file is the default record
    // already, whose bytes after the cut are zero: that save had finished.
    const bool finished = c.before.empty() && !room_kept_apart();
    const std::string torn = read_file(list);
    ASSERT_TRUE(fs::exists(journal));
    // It holds the record twice: no one may read it who may not read the file.
    EXPECT_EQ(fs::status(journal).permissions(), fs::status(list).permissions());
    EXPECT_EQ(torn.substr(0, 1000), c.after.substr(0, 1000));
    EXPECT_EQ(torn.substr(0, record::record_size) == c.after.substr(0, record::record_size),
              finished);

    // A look changes nothing, and says so.
    const Result checked = run_program(DVTOOL_PATH, {"check", list.string()});
    EXPECT_EQ(checked.status, 1);
    EXPECT_NE(checked.out.find("A save was cut short"), std::string::npos) << checked.out;
    EXPECT_EQ(read_file(list), torn);

    // The next writing command finishes it first, and says so.
    const Result next = run_program(DVTOOL_PATH, {"apply", list.string()}, "{}");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.err, "dvtool: warning: " + list.string() +
                            (finished ? ": The last save had finished; its journal was removed\n"
                                      : ": A save cut short was finished from its journal\n"));
    EXPECT_EQ(read_file(list), c.after);
    EXPECT_FALSE(fs::exists(journal));
  }
}

}  // namespace
