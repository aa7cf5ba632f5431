// Start-up: the title, the file prompt, opening or creating, loading.
#include <gtest/gtest.h>

#include <cstring>

#include "record/record.h"
#include "support/session.h"

using namespace core;
using namespace test;

namespace {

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
    if (used == 8) {  // at the name prompt
      for (int r = 1; r <= 8; ++r) rows.push_back(row(sc, r));
    }
  };
  run_session(dir.path(), type("new.dvl") + KEY_ENTER + KEY_ENTER + KEY_ALT_Q, grab);
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0], "Dovelin File Generator");
  EXPECT_EQ(rows[1], "");
  EXPECT_EQ(rows[2].substr(0, 23), "DOS filename? new.dvl");
  EXPECT_EQ(rows[3], "Creating new file");
  EXPECT_EQ(rows[5], "Using default values");
  EXPECT_EQ(rows[7], "Orvanta File name? Address List");

  write_file(dir / "old.dvl", valid_record_bytes());
  rows.clear();
  run_session(dir.path(), type("old.dvl") + KEY_ENTER + KEY_ENTER + KEY_ALT_Q, grab);
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[3], "Orvanta File name? Club members");
}

}  // namespace
