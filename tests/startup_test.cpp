// Start-up: the title, the file prompt, opening or creating, loading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dvgen/program.h"
#include "record/record.h"
#include "support/session.h"

using namespace core;
using namespace test;

namespace {

// Runs the program from the title to the name prompt and on to a quit or a save, and checks the
// rows drawn and the file left behind. A loadable record is made by renaming the default one and
// taking its raw bytes with an explicit length, as they contain zeros. One test hands run_session
// a callback that sees the screen and the number of keys used, which lets it copy rows that
// quitting would clear.
std::string valid_record_bytes() {
  record::dv_definition r = record::default_record();
  std::strcpy(r.dv_file.ov_name, "Club members");
  return std::string(reinterpret_cast<const char*>(record::bytes(r)), record::record_size);
}

TEST(Startup, NewFileShowsTheStartupRows) {
  TempDir dir;
  const Session s = run_session(dir.path(), open_file("new.dvl") + KEY_ALT_Q);
  EXPECT_EQ(s.status, 0);
  // Quitting clears the screen; the file is left empty.
  EXPECT_EQ(row(s.screen, 1), "Quitting without saving file");
  EXPECT_EQ(read_file(dir / "new.dvl"), "");
}

TEST(Startup, RowsForANewFileAndForAValidRecord) {
  TempDir dir;
  std::vector<std::string> rows;
  auto grab = [&](const Screen& sc, std::size_t used) {
    // Seven characters and Enter make 8 keys. Both file names used here have seven characters, so
    // the same count fits both sessions.
    if (used == 8) {  // at the name prompt
      for (int r = 1; r <= 8; ++r) rows.push_back(row(sc, r));
    }
  };
  run_session(dir.path(), type("new.dvl") + KEY_ENTER + KEY_ENTER + KEY_ALT_Q, grab);
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0], "Dovelin File Generator");
  EXPECT_EQ(rows[1], "");
  // The default "dove1.dvl" is two characters longer than "new.dvl"; its last two would show in
  // columns 22 and 23 if typing had not cleared the field.
  EXPECT_EQ(rows[2].substr(0, 23), "DOS filename? new.dvl");
  EXPECT_EQ(rows[3], "Creating new file");
  EXPECT_EQ(rows[5], "Using default values");
  EXPECT_EQ(rows[7], "Orvanta File name? Address List");

  write_file(dir / "old.dvl", valid_record_bytes());
  rows.clear();
  run_session(dir.path(), type("old.dvl") + KEY_ENTER + KEY_ENTER + KEY_ALT_Q, grab);
  ASSERT_EQ(rows.size(), 8u);
  // A loaded record brings no notes about creating or defaults, so the prompt is on row 4 and not
  // on row 8.
  EXPECT_EQ(rows[3], "Orvanta File name? Club members");
}

// --- a name that differs only in case -------------------------------------

// A folder before the run: each file by its name (a folder of its own
// before a '/'), holding a valid record.
struct CaseRun {
  const char* what;
  std::vector<std::string> files;
  const char* typed;
  // Rows 4 to 8 once the name prompt asks, or at the end of a run that
  // cannot open the file.
  std::vector<std::string> rows;
  const char* told;  // on standard error at the end
  // What the folder holds after Alt-Q at page 1, with the bytes of each
  // file: "" for an empty one, "record" for the record as made.
  std::vector<std::pair<std::string, std::string>> after;
};

const std::string opened_dove =
    "Opening DOVE1.DVL, the only name in the folder that differs only in case";
const std::string several =
    "no file has this name, and several differ from it only in case: "
    "give the one meant";

// clang-format off
const CaseRun case_runs[] = {
#ifndef _WIN32
    {"one name differs only in case: it is opened and said",
     {"DOVE1.DVL"}, "dove1.dvl",
     {opened_dove, "", "Orvanta File name? Club members", "", ""}, "",
     {{"DOVE1.DVL", "record"}}},
    {"the prompt's own name works the same way",
     {"Dove1.Dvl"}, "",
     {"Opening Dove1.Dvl, the only name in the folder that differs only in case", "",
      "Orvanta File name? Club members", "", ""}, "",
     {{"Dove1.Dvl", "record"}}},
    {"two names: none is opened, nothing is made",
     {"DOVE1.DVL", "Dove1.dvl"}, "dove1.dvl",
     {"2 names differ only in case: DOVE1.DVL and Dove1.dvl", "",
      "Can't open DOS file", "", ""},
     "dvgen: dove1.dvl: ",
     {{"DOVE1.DVL", "record"}, {"Dove1.dvl", "record"}}},
    {"five names: the first three are named",
     {"DOVE1.DVL", "DOVE1.dvl", "Dove1.DVL", "Dove1.dvl", "dove1.DVL"}, "dove1.dvl",
     {"5 names differ only in case: DOVE1.DVL, DOVE1.dvl, Dove1.DVL and 2 more", "",
      "Can't open DOS file", "", ""},
     "dvgen: dove1.dvl: ",
     {{"DOVE1.DVL", "record"}, {"DOVE1.dvl", "record"}, {"Dove1.DVL", "record"},
      {"Dove1.dvl", "record"}, {"dove1.DVL", "record"}}},
    {"a name with a folder looks in that folder",
     {"sub/DOVE1.DVL"}, "sub/dove1.dvl",
     {opened_dove, "", "Orvanta File name? Club members", "", ""}, "",
     {{"sub/DOVE1.DVL", "record"}}},
    {"only ASCII letters fold: an umlaut in another case is another name",
     {"D\xc3\x96VE.DVL"}, "d\x94ve.dvl",
     {"Creating new file", "", "Using default values", "", "Orvanta File name? Address List"}, "",
     {{"D\xc3\x96VE.DVL", "record"}, {"d\xc3\xb6ve.dvl", ""}}},
#else
    {"names take no case here: the open finds the file itself",
     {"DOVE1.DVL"}, "dove1.dvl",
     {"Orvanta File name? Club members", "", "", "", ""}, "",
     {{"DOVE1.DVL", "record"}}},
#endif
    {"a name as typed is opened, whatever else the folder holds",
     {"dove1.dvl", "sub/DOVE1.DVL"}, "dove1.dvl",
     {"Orvanta File name? Club members", "", "", "", ""}, "",
     {{"dove1.dvl", "record"}, {"sub/DOVE1.DVL", "record"}}},
    {"no name of those letters: made new, as ever",
     {"dove2.dvl"}, "dove1.dvl",
     {"Creating new file", "", "Using default values", "", "Orvanta File name? Address List"}, "",
     {{"dove1.dvl", ""}, {"dove2.dvl", "record"}}},
    {"one in another folder is not looked at",
     {"DOVE1.DVL", "sub/x.dvl"}, "sub/dove1.dvl",
     {"Creating new file", "", "Using default values", "", "Orvanta File name? Address List"}, "",
     {{"DOVE1.DVL", "record"}, {"sub/dove1.dvl", ""}, {"sub/x.dvl", "record"}}},
};
// clang-format on

// Every file under `dir`, by its name from there, with its bytes.
std::vector<std::pair<std::string, std::string>> folder_files(const TempDir& dir) {
  std::vector<std::pair<std::string, std::string>> all;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (!e.is_regular_file()) continue;
    const std::u8string name = e.path().lexically_relative(dir.path()).generic_u8string();
    all.emplace_back(std::string(name.begin(), name.end()), read_file(e.path()));
  }
  std::sort(all.begin(), all.end());
  return all;
}

TEST(Startup, ANameThatDiffersOnlyInCase) {
  for (const CaseRun& c : case_runs) {
    TempDir dir;
    for (const std::string& f : c.files) {
      if (f.find('/') != std::string::npos) {
        std::filesystem::create_directories((dir / f).parent_path());
      }
      write_file(dir / f, valid_record_bytes());
    }
    const bool opens = *c.told == '\0';
    const Keys to_prompt = type(c.typed) + KEY_ENTER;
    std::vector<std::string> rows;
    auto grab = [&](const Screen& sc, std::size_t used) {
      if (used == to_prompt.size()) {
        for (int r = 4; r <= 8; ++r) rows.push_back(row(sc, r));
      }
    };
    const Session s =
        run_session(dir.path(), opens ? to_prompt + KEY_ENTER + KEY_ALT_Q : to_prompt, grab);
    EXPECT_EQ(s.status, 0) << c.what;
    if (!opens) {
      for (int r = 4; r <= 8; ++r) rows.push_back(row(s.screen, r));
      EXPECT_EQ(dvgen::open_failure(), c.told + several) << c.what;
    } else {
      EXPECT_EQ(dvgen::open_failure(), "") << c.what;
    }
    EXPECT_EQ(rows, c.rows) << c.what;
    std::vector<std::pair<std::string, std::string>> after = c.after;
    for (auto& [name, bytes] : after) {
      if (bytes == "record") bytes = valid_record_bytes();
    }
    EXPECT_EQ(folder_files(dir), after) << c.what;
  }
}

#ifndef _WIN32
// The file that was opened is the one saved: with its list data cut, it
// is the record alone, and no file of the typed name is made.
TEST(Startup, TheNameFoundInAnotherCaseIsTheOneSaved) {
  TempDir dir;
  write_file(dir / "DOVE1.DVL", valid_record_bytes() + std::string(500, 'L'));
  const Session s = run_session(dir.path(), open_file("dove1.dvl") + KEY_ALT_X + type("y"));
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(row(s.screen, 2), "Data written to disk");
  EXPECT_EQ(read_file(dir / "DOVE1.DVL"), valid_record_bytes());
  EXPECT_FALSE(std::filesystem::exists(dir / "dove1.dvl"));
}
#endif

}  // namespace
