// A save's journal that another program holds open while the save removes
// it (on Windows, a virus scanner or an indexer that opened the new file
// without letting it be deleted: the removal fails with EWOULDBLOCK). The
// removal is tried again for about a second; a journal that still cannot be
// removed leaves a save that is complete all the same, which dvgen and
// dvtool say in so many words, and the next open removes it. Through the
// fault layer, on every host.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "dvgen/program.h"
#include "dvtool/dvtool.h"
#include "record/record.h"
#include "support/fault_files.h"
#include "support/files.h"
#include "support/session.h"

using namespace core;
using namespace test;
namespace fs = std::filesystem;

namespace {

constexpr char list_name[] = "list.dvl";
constexpr std::size_t list_tail = 300;
// How long the removal is tried again while the journal is held.
constexpr auto retry_window = std::chrono::seconds(1);
// Well under it: a removal that is not tried again.
constexpr auto no_retry = std::chrono::milliseconds(400);

std::string utf8(const fs::path& p) {
  const std::u8string u = p.u8string();
  return {u.begin(), u.end()};
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// How the removal of the save's journal fails.
struct HeldCase {
  const char* what;
  std::vector<Fault> faults;
  // The reason of the line that says the journal stays; null: a plain save.
  const char* left_because;
  // The removals that the save tries: 0 for "more than one".
  int removals;
  bool retried;  // whether the save waits out the window
};

const Fault held{.on = Purpose::journal_remove, .error = EWOULDBLOCK};

// clang-format off
const HeldCase held_cases[] = {
    {"held three times, then let go",
     {held, {.on = Purpose::journal_remove, .nth = 2, .error = EWOULDBLOCK},
      {.on = Purpose::journal_remove, .nth = 3, .error = EWOULDBLOCK}},
     nullptr, 4, false},
    {"held past the retry window",
     {{.on = Purpose::journal_remove, .error = EWOULDBLOCK, .repeat = true}},
     "Resource temporarily unavailable", 0, true},
    // Any other reason is no program that lets go soon: never tried again.
    {"refused",
     {{.on = Purpose::journal_remove, .error = EACCES, .repeat = true}},
     "Permission denied", 1, false},
};
// clang-format on

void PrintTo(const HeldCase& c, std::ostream* os) {
  *os << c.what;
}

using clock = std::chrono::steady_clock;

class HeldJournal : public ::testing::TestWithParam<HeldCase> {
 protected:
  void SetUp() override {
    write_file(dir / list_name, bytes_of(named_record("Club members")) + list_data(list_tail));
  }
  void TearDown() override { clear_faults(); }

  // The file as the save leaves it: the new name over the old one's
  // characters and one zero byte, the list data kept.
  std::string saved_bytes() const {
    record::dv_definition r = named_record("Club members");
    put_text(r.dv_file.ov_name, sizeof r.dv_file.ov_name, "Renamed");
    return bytes_of(r) + list_data(list_tail);
  }
  fs::path journal() const { return dir / (std::string(list_name) + "-journal"); }

  // What the removals of the save say of its time and its calls.
  void check_removals(clock::duration took) const {
    const HeldCase& c = GetParam();
    if (c.removals != 0) {
      EXPECT_EQ(purpose_count(Purpose::journal_remove), c.removals);
    } else {
      EXPECT_GT(purpose_count(Purpose::journal_remove), 1);
    }
    if (c.retried) {
      EXPECT_GE(took, retry_window - std::chrono::milliseconds(50));
      EXPECT_LT(took, retry_window * 3) << "gave up after about the window";
    } else {
      EXPECT_LT(took, no_retry) << "never waited for the window";
    }
    EXPECT_EQ(unfired_faults(), 0);
  }

  TempDir dir;
};

// A whole session: Alt-X saves and leaves; the line on standard error at
// the end is journal_left_warning().
TEST_P(HeldJournal, Dvgen) {
  const HeldCase& c = GetParam();
  const std::string after = saved_bytes();
  const Keys to_save =
      type(list_name) + KEY_ENTER + type("Renamed") + KEY_ENTER + KEY_ALT_X + char_key('n');
  clear_faults();
  clock::time_point saving;
  const Session s = run_session(dir.path(), to_save, [&](const Screen&, std::size_t used) {
    // The save's answer is the last key.
    if (used + 1 == to_save.size()) {
      for (const Fault& f : c.faults) inject_fault(f);
      saving = clock::now();
    }
  });
  check_removals(clock::now() - saving);
  EXPECT_EQ(s.status, dvgen::status_ok);
  EXPECT_EQ(row(s.screen, 2), "Data written to disk");
  EXPECT_TRUE(dvgen::saved());
  EXPECT_EQ(read_file(dir / list_name), after);
  const std::string said = dvgen::journal_left_warning();
  if (c.left_because == nullptr) {
    EXPECT_EQ(said, "");
    EXPECT_FALSE(fs::exists(journal()));
    return;
  }
  const std::string line = std::string("dvgen: list.dvl: saved, but its journal could not be ") +
                           "removed yet: " + c.left_because + "; the next open removes it (";
  EXPECT_EQ(said.substr(0, line.size()), line);
  EXPECT_TRUE(ends_with(said, "list.dvl-journal)")) << said;
  EXPECT_TRUE(fs::exists(journal()));

  // The next open finds the save finished, and removes the journal.
  clear_faults();
  const Session next = run_session(dir.path(), open_file(list_name) + KEY_ALT_Q);
  EXPECT_EQ(next.status, dvgen::status_ok);
  EXPECT_EQ(dvgen::journal_report(),
            "dvgen: list.dvl: The last save had finished; its journal was removed");
  EXPECT_FALSE(fs::exists(journal()));
  EXPECT_EQ(read_file(dir / list_name), after);
}

// dvtool set: the same line, as its note on standard error.
TEST_P(HeldJournal, DvtoolSet) {
  const HeldCase& c = GetParam();
  const std::string path = utf8(dir / list_name);
  const std::string after = saved_bytes();
  clear_faults();
  for (const Fault& f : c.faults) inject_fault(f);
  const auto saving = clock::now();
  const dvtool::Output o = dvtool::set_values(path, {"/ov_name=Renamed"}, {});
  check_removals(clock::now() - saving);
  clear_faults();
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(o.written);
  EXPECT_EQ(read_file(dir / list_name), after);
  if (c.left_because == nullptr) {
    EXPECT_EQ(o.warnings, std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(journal()));
    return;
  }
  ASSERT_EQ(o.warnings.size(), 1u);
  // The file named as in every line of dvtool's on standard error.
  const std::string line = dvtool::quoted_name(path) +
                           ": saved, but its journal could not be removed yet: " + c.left_because +
                           "; the next open removes it (";
  EXPECT_EQ(o.warnings[0].substr(0, line.size()), line);
  EXPECT_TRUE(ends_with(o.warnings[0], "list.dvl-journal)")) << o.warnings[0];
  EXPECT_TRUE(fs::exists(journal()));

  // The next set, that changes nothing, finds the save finished.
  const dvtool::Output next = dvtool::set_values(path, {"/ov_name=Renamed"}, {});
  EXPECT_EQ(next.warnings,
            std::vector<std::string>{dvtool::quoted_name(path) +
                                     ": The last save had finished; its journal was removed"});
  EXPECT_FALSE(fs::exists(journal()));
  EXPECT_EQ(read_file(dir / list_name), after);
}

INSTANTIATE_TEST_SUITE_P(Removal, HeldJournal, ::testing::ValuesIn(held_cases),
                         [](const ::testing::TestParamInfo<HeldCase>& p) {
                           std::string n = p.param.what;
                           for (char& ch : n) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

}  // namespace
