// A crash in the shipped dvtool, not in a seam: a library put in front of
// the C library (tests/preload/cut_short.cpp) cuts the first write of the
// record short and kills the program at its next flush. The next open for
// writing finishes the save from the journal: the file then holds exactly
// the new record, with its list data. Another library
// (tests/preload/kill_at.cpp) kills dvtool before each file call of a save
// in turn: every kill leaves the old record or the new one, and the next
// save goes through.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "posix/host_calls.h"
#include "record/record.h"
#include "support/env.h"
#include "support/files.h"
#include "support/record_bytes.h"
#include "support/run.h"
#include "support/session.h"

using namespace test;
namespace fs = std::filesystem;

namespace {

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
    EXPECT_NE(checked.out.find(finished ? "The last save had finished; the next open for writing "
                                          "removes its journal"
                                        : "A save was cut short"),
              std::string::npos)
        << checked.out;
    EXPECT_EQ(read_file(list), torn);

    // The next writing command finishes it first, and says so.
    const Result next = run_program(DVTOOL_PATH, {"apply", list.string()}, "{}");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.err, "dvtool: warning: '" + list.string() +
                            (finished ? "': The last save had finished; its journal was removed\n"
                                      : "': A save cut short was finished from its journal\n"));
    EXPECT_EQ(read_file(list), c.after);
    EXPECT_FALSE(fs::exists(journal));
  }
}

// --- killed before each file call of a save ------------------------------------

// The record with the first title set, as the set after the kill makes it.
std::string titled(std::string record) {
  record::dv_definition r{};
  std::memcpy(record::bytes(r), record.data(), record::record_size);
  put_text(r.field_data[0].field_name, sizeof r.field_data[0].field_name, "Second");
  return bytes_of(r) + record.substr(record::record_size);
}

// A program's output as one line of a message.
std::string said(const Result& r) {
  std::string all = std::to_string(r.status) + ": " + r.out + r.err;
  while (!all.empty() && all.back() == '\n') all.pop_back();
  return all;
}

// What the file and the programs show after a kill; each break of the rule
// as one line. The file holds the old record or the new one, each with its
// list data, or a journal that finishes the new one; `dvtool check` says
// which; the next set goes through, and leaves its value over that record.
std::vector<std::string> after_kill(const fs::path& list, const std::string& before,
                                    const std::string& after) {
  std::vector<std::string> broken;
  const fs::path journal = list.string() + "-journal";
  const std::string raw = read_file(list);
  const bool pending = fs::exists(journal);
  if (!pending && raw != before && raw != after) {
    broken.push_back("no journal, and the file holds neither record with its list data (" +
                     std::to_string(raw.size()) + " bytes)");
  }
  const Result checked = run_program(DVTOOL_PATH, {"check", list.string()});
  // check only looks: it says what the next open for writing does.
  const std::string looked =
      list.string() +
      (raw == after
           ? ": The last save had finished; the next open for writing removes its journal"
           : ": A save was cut short; its journal finishes it on the next open for writing");
  if (pending && (checked.status != 1 || checked.out.find(looked) == std::string::npos)) {
    broken.push_back("check, with a journal: " + said(checked));
  }
  if (!pending && (checked.status != 0 || !checked.out.empty())) {
    broken.push_back("check, without a journal: " + said(checked));
  }
  const Result next =
      run_program(DVTOOL_PATH, {"set", list.string(), "/field_data/0/field_name=Second"});
  std::string told;
  if (pending) {
    told = "dvtool: warning: '" + list.string() +
           (raw == after ? "': The last save had finished; its journal was removed\n"
                         : "': A save cut short was finished from its journal\n");
  }
  if (next.status != 0 || next.err != told) {
    broken.push_back("the next set: " + said(next));
  }
  const std::string now = read_file(list);
  if (next.status == 0 && now != titled(pending || raw == after ? after : before)) {
    broken.push_back("after the next set the file holds neither record with its list data (" +
                     std::to_string(now.size()) + " bytes)");
  }
  if (fs::exists(journal)) broken.push_back("a journal is left after the next set");
  return broken;
}

// The built dvtool, killed before its first, second, ... file call on the
// list file or its journal (an open, write, flush, cut, close, new name or
// removal), until a run ends by itself; after each kill, after_kill's rule.
TEST(RealCrash, ASaveKilledBeforeEachFileCallLeavesTheOldOrTheNewRecord) {
  record::dv_definition renamed = named_record("Club members");
  put_text(renamed.dv_file.ov_name, sizeof renamed.dv_file.ov_name, "Renamed");
  const std::string data = list_data(3000);
  const std::string before = bytes_of(named_record("Club members")) + data;
  const std::string after = bytes_of(renamed) + data;
  int steps = 0;
  for (int n = 1; n <= 100; ++n) {
    TempDir dir, logs;
    const fs::path list = dir / "list.dvl";
    write_file(list, before);
    const fs::path log = logs / "calls";
    Result run;
    {
      const Env preload("LD_PRELOAD", KILL_AT_PATH);
      const Env file("DVGEN_KILL_FILE", "list.dvl");
      const Env at("DVGEN_KILL_AT", std::to_string(n));
      const Env logged("DVGEN_KILL_LOG", log.string());
      const Env asan("ASAN_OPTIONS", asan_options());
      run = run_program(DVTOOL_PATH, {"set", list.string(), "/ov_name=Renamed"});
    }
    const std::vector<std::string> calls = lines(read_file(log));
    if (run.status != -1) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(read_file(list), after) << "the save that was not killed";
      EXPECT_EQ(calls.size(), static_cast<std::size_t>(n - 1));
      break;
    }
    steps = n;
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(n)) << "killed, but not at call " << n;
    const std::string& step = calls.back();
    const std::vector<std::string> broken = after_kill(list, before, after);
    for (const std::string& b : broken)
      ADD_FAILURE() << "killed before call " << n << ", " << step << ": " << b;
  }
  EXPECT_GT(steps, 5) << "the save makes its calls through the C library";
}

}  // namespace
