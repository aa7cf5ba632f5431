// Pages 1 to 4: the field tables and the order strips, drawn cell by cell,
// their navigation, and their edits on the way to the file.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "record/record.h"
#include "support/files.h"
#include "support/key_names.h"
#include "support/record_bytes.h"
#include "support/screens.h"
#include "support/session.h"

using namespace core;
using namespace test;

namespace {

// This row and the texts below restate the program's wording, so a change of wording there must be
// made here too. Each is put at column 1 of its row.
const char help_line[] =
    "PgUp and PgDn to move between entry sections     Alt-X to Exit    Alt-Q to Quit";
// The header's words don't start where the cells do: Title stands at column 7 over titles at
// column 6, and Length at column 34 over values at column 32. The second half repeats this 40
// columns further right.
const char header1[] =
    "Field Title                      Length Field Title                      Length";
const char header2[] =
    "Field Title                      Type   Field Title                      Type";
// Page 2's legend: the second line's first code stands behind the first line.
const char legend23[] = "General: 0  Spell: 1  Name: 2  Address: 3  City: 4  State: 5  Country: 6";
const char legend24[] = "Organisation: 7  Password: 8  Dialtor filename: 9  Dialtor pathname: 10";
// Both strip prompts are padded to the same 23 columns. Page 3 drawn after page 4 doesn't clear
// row 22 first, so these trailing blanks are what wipe out the longer "Field announce order".
const char sort_prompt[] = "Field sort order       ";
const char announce_prompt[] = "Field announce order   ";

// Pages 5 to 11 in order, so page p finds its prompt at index p - 5. The blank at each end counts:
// the value is drawn right behind it, which puts page 5's value at column 33 after a prompt of 32
// characters.
const char* const setting_prompts[] = {
    "First voice phone number field: ",
    "Second voice phone number field: ",
    "Data phone number field: ",
    "Fax phone number field: ",
    "Include DT parameters? (0 = No, 1 = Yes) ",
    "Email service field: ",
    "Email address field: ",
};

// The two cells of a field that can be edited, by their place in the row. The first column is the
// field's number, which no key reaches; the third is the length on page 1 and the type on page 2.
constexpr int title = 2;
constexpr int third = 3;

std::string num(int v) {
  return std::to_string(v);
}

// The screen a table page draws for record r.
Canvas table_screen(int page, const record::dv_definition& r) {
  // The expected screen is built from the record alone, never from the program's output. Rows that
  // aren't put here stay blank, so comparing whole screens also catches stray output.
  Canvas c;
  c.put(25, 1, help_line);
  if (page == 2) c.put(23, 1, legend23).put(24, 1, legend24);
  c.put(1, 1, page == 1 ? header1 : header2);
  for (int f = 0; f < 40; ++f) {
    // Fields 1 to 20 fill rows 2 to 21 of the left half, fields 21 to 40 the same rows of the
    // right half. For f = 39 this gives row 21 and left = 40, so the number is at column 41, the
    // title at 46 and the value at 72.
    const int row = f % 20 + 2;
    const int left = f / 20 * 40;
    const record::field_entry& e = r.field_data[f];
    c.put(row, left + 1, num(f + 1));
    // The size has to be passed because a title of 26 characters fills its array and has no zero
    // byte to stop at.
    c.put(row, left + 6, text_of(e.field_name, sizeof e.field_name));
    // Both branches reach num as int, so a type byte of 200 is written as the digits 200 and a
    // length may be negative.
    c.put(row, left + 32, num(page == 1 ? e.field_length.get() : r.field_types[f]));
  }
  return c;
}

// The strip of an order page over what the canvas holds.
Canvas& put_strip(Canvas& c, const char* prompt, const record::le16* entries) {
  c.put(22, 1, prompt);
  // Slots are three columns apart, but a number and its two blanks may take more, so the order of
  // drawing matters: each slot covers what the one before it spilled. Slot 20 has no neighbour on
  // its row, so a wide number there runs on past column 60.
  for (int t = 0; t < 40; ++t) c.put(t / 20 + 23, t % 20 * 3 + 1, num(entries[t].get()) + "  ");
  return c;
}

// Pages 4 to 11 start from this, while page 3 does not, which is why some of page 2's legend can
// still be seen there. The help on row 25 is kept.
Canvas& blank_bottom(Canvas& c) {
  return c.blank_row(22).blank_row(23).blank_row(24);
}

// A loaded record with titles of every width, lengths and types out of
// range, and negative order entries.
record::dv_definition loaded_record() {
  record::dv_definition r = named_record("Pages");
  // Takes the field's index from 0 and writes no zero byte of its own. The bound of 26 keeps a
  // longer text from running into the length that follows the title.
  auto set_title = [&](int f, const std::string& t) {
    std::memcpy(r.field_data[f].field_name, t.data(), std::min<std::size_t>(t.size(), 26));
  };
  set_title(0, "Name");
  set_title(1, "Street address");
  set_title(4, "abcdefghijklmnopqrstuvwxy");   // 25 characters
  set_title(5, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");  // 26: no zero byte
  set_title(19, "Last on the left");
  set_title(20, "First on the right");
  set_title(39, "zyxwvutsrqponmlkjihgfedcba");  // 26 in the right half
  // Pairs of an index from 0 and a value. 12, 25, 50 and 7 are lengths the page would accept, 50
  // being the highest; the others can only come from a file, and must still be drawn as they are.
  const std::pair<int, std::int16_t> lengths[] = {{0, 12}, {1, -5},  {2, 99}, {3, -32768},
                                                  {5, 25}, {19, 50}, {20, 7}, {39, 32767}};
  for (const auto& [f, v] : lengths) r.field_data[f].field_length.set(v);
  // 10 is the highest type that can be typed, so 11, 200 and 255 are loaded values only. The last
  // two would come out negative if the byte were read as signed.
  const std::pair<int, std::uint8_t> types[] = {{0, 3}, {1, 200}, {2, 10}, {3, 255}, {39, 11}};
  for (const auto& [f, v] : types) r.field_types[f] = v;
  // The values are picked for their widths: 123 fills a slot's three columns, and -32768 at index
  // 19 is the widest number at the end of a strip row.
  const std::pair<int, std::int16_t> sorts[] = {{0, 3},       {1, -1},  {2, 41}, {3, 123},
                                                {19, -32768}, {20, 40}, {39, -7}};
  for (const auto& [t, v] : sorts) r.sort_order[t].set(v);
  const std::pair<int, std::int16_t> anns[] = {{0, 1}, {5, -2}, {19, 10}, {39, 40}};
  for (const auto& [t, v] : anns) r.auto_ann[t].set(v);
  return r;
}

// --- drawing ---

TEST(TableDrawing, DefaultRecordOnPages1And2) {
  TempDir dir;
  const Recorded r = run_recorded(dir.path(), open_file("d.dvl") + KEY_PGDN + KEY_ALT_Q);
  const record::dv_definition def = record::default_record();
  // waits[n] is the screen after n keys have been taken. open_file makes seven keys of a name of
  // five characters, so waits[7] is page 1 and waits[8] is what the next key leads to.
  const Screen& page1 = r.waits[7];
  const Screen& page2 = r.waits[8];
  expect_rows(page1, table_screen(1, def));
  expect_rows(page2, table_screen(2, def));
  // Each row: its number, an empty title and 0, in both halves.
  EXPECT_EQ(page1.row_text(2),
            Canvas().put(2, 1, "1").put(2, 32, "0").put(2, 41, "21").put(2, 72, "0").row(2));
  EXPECT_EQ(page1.row_text(21),
            Canvas().put(21, 1, "20").put(21, 32, "0").put(21, 41, "40").put(21, 72, "0").row(21));
  for (const Screen* s : {&page1, &page2}) {
    EXPECT_EQ(s->row(), 2) << "field 1's title in editing";
    EXPECT_EQ(s->col(), 6);
  }
}

// A word of a header or the legend and the column it starts in.
struct Placed {
  int col;
  const char* text;
};

// A row of blanks with the words at their columns.
std::string placed_row(std::initializer_list<Placed> words) {
  // The row number is of no importance, since only the text of the one row is handed back, padded
  // with blanks like any row of the canvas.
  Canvas c;
  for (const Placed& w : words) c.put(1, w.col, w.text);
  return c.row(1);
}

// table_screen draws the same constants the other tests compare with, so a shifted blank in one of
// them could go unseen there. Here each word is tied to its column by number.
TEST(TableDrawing, HeaderWordsAndLegendStandWhereTheyShould) {
  TempDir dir;
  const Recorded r = run_recorded(dir.path(), open_file("d.dvl") + KEY_PGDN + KEY_ALT_Q);
  const Screen& page1 = r.waits[7];
  const Screen& page2 = r.waits[8];
  // Over each half of the table: the number's column, the title's, the value's.
  EXPECT_EQ(page1.row_text(1), placed_row({{1, "Field"},
                                           {7, "Title"},
                                           {34, "Length"},
                                           {41, "Field"},
                                           {47, "Title"},
                                           {74, "Length"}}));
  EXPECT_EQ(
      page2.row_text(1),
      placed_row(
          {{1, "Field"}, {7, "Title"}, {34, "Type"}, {41, "Field"}, {47, "Title"}, {74, "Type"}}));
  // Every type code with its name, over two rows under the table.
  EXPECT_EQ(page2.row_text(23), placed_row({{1, "General: 0"},
                                            {13, "Spell: 1"},
                                            {23, "Name: 2"},
                                            {32, "Address: 3"},
                                            {44, "City: 4"},
                                            {53, "State: 5"},
                                            {63, "Country: 6"}}));
  EXPECT_EQ(page2.row_text(24), placed_row({{1, "Organisation: 7"},
                                            {18, "Password: 8"},
                                            {31, "Dialtor filename: 9"},
                                            {52, "Dialtor pathname: 10"}}));
  EXPECT_EQ(page1.row_text(23), placed_row({})) << "page 1 has no legend";
  EXPECT_EQ(page1.row_text(24), placed_row({}));
}

TEST(TableDrawing, LoadedRecordOnPages1To4) {
  TempDir dir;
  const record::dv_definition rec = loaded_record();
  write_file(dir / "l.dvl", bytes_of(rec));
  const Recorded r = run_recorded(
      dir.path(), open_file("l.dvl") + KEY_PGDN + KEY_PGDN + KEY_ENTER + KEY_PGUP + KEY_ALT_Q);
  // The four keys after open_file lead through page 2, 3, 4 and back to 3, at waits 8 to 11. The
  // pages after page 2 keep its table on the screen, so their canvases are copies of it with only
  // the bottom rows changed.
  const Canvas page1 = table_screen(1, rec);
  const Canvas page2 = table_screen(2, rec);
  expect_rows(r.waits[7], page1);
  expect_rows(r.waits[8], page2);

  Canvas page3 = page2;
  put_strip(page3, sort_prompt, rec.sort_order);
  expect_rows(r.waits[9], page3);
  Canvas page4 = page2;
  put_strip(blank_bottom(page4), announce_prompt, rec.auto_ann);
  expect_rows(r.waits[10], page4);
  // Page 3 now starts from page 4's screen, whose bottom rows were cleared. The end of the legend,
  // which showed beside the strip the first time, is therefore gone.
  Canvas page3_again = page4;
  put_strip(page3_again, sort_prompt, rec.sort_order);
  expect_rows(r.waits[11], page3_again);

  // Spot checks of what the canvas says.
  EXPECT_EQ(cells(r.waits[7], 3, 32, 3), "-5 ");
  EXPECT_EQ(cells(r.waits[7], 5, 32, 7), "-32768 ");
  // Field 6 is on row 7. Its 26 letters fill columns 6 to 31, so the length 25 follows at column
  // 32 with no blank between them.
  EXPECT_EQ(cells(r.waits[7], 7, 6, 28), "ABCDEFGHIJKLMNOPQRSTUVWXYZ25");
  EXPECT_EQ(cells(r.waits[7], 21, 46, 31), "zyxwvutsrqponmlkjihgfedcba32767");
  EXPECT_EQ(cells(r.waits[8], 3, 32, 4), "200 ");
  EXPECT_EQ(cells(r.waits[8], 5, 32, 4), "255 ");
  // Slot 4's 123 fills its three columns; slot 5's own output covers the blanks.
  EXPECT_EQ(cells(r.waits[9], 23, 1, 15), "3  -1 41 1230  ");
  EXPECT_EQ(cells(r.waits[9], 23, 58, 8), "-32768  ");
  EXPECT_EQ(cells(r.waits[9], 24, 58, 4), "-7  ");
}

// Twenty slots of three columns cover columns 1 to 60 of rows 23 and 24. From column 61 on page
// 2's legend stays, cut in the middle of a word on row 24, where "pathname" starts at column 60.
TEST(TableDrawing, Page3LeavesTheLegendTailVisible) {
  TempDir dir;
  const Recorded r = run_recorded(dir.path(), open_file("d.dvl") + KEY_PGDN + KEY_PGDN + KEY_ALT_Q);
  const Screen& page3 = r.waits[9];
  EXPECT_EQ(row(page3, 22), "Field sort order");
  EXPECT_EQ(page3.row_text(23).substr(0, 60), [] {
    std::string s;
    for (int t = 0; t < 20; ++t) s += "0  ";
    return s;
  }());
  EXPECT_EQ(row(page3, 23).substr(60), std::string(legend23).substr(60));
  EXPECT_EQ(row(page3, 24).substr(60), "athname: 10");
  EXPECT_EQ(row(page3, 25), help_line);
  EXPECT_EQ(page3.row(), 23);
  EXPECT_EQ(page3.col(), 1);
}

// --- navigation ---

struct Cell {
  int field;  // 0 to 39
  int kind;   // title or third
};

// One key pressed in one cell, and where editing goes on afterwards. The bell is the one rung for
// this key alone.
struct Move {
  const char* what;
  Cell start;
  keyword key;
  int row, col;  // where the next edit begins
  bool bell;
};

// Tab and Shift-Tab go through title and third column in turn, and stop at either end of the table
// without a bell. Enter, Down and Up keep to their column and pass from field 20 to 21 and back
// across the halves; at the ends they stay and ring.
const Move table_moves[] = {
    {"Tab on title 1", {0, title}, KEY_TAB, 2, 32, false},
    {"Tab on the third column of field 1", {0, third}, KEY_TAB, 3, 6, false},
    {"Tab on the third column of field 20", {19, third}, KEY_TAB, 2, 46, false},
    {"Tab on the third column of field 40", {39, third}, KEY_TAB, 21, 72, false},
    {"Tab on title 40", {39, title}, KEY_TAB, 21, 72, false},
    {"Shift-Tab on the third column of field 1", {0, third}, KEY_SHIFT_TAB, 2, 6, false},
    {"Shift-Tab on title 2", {1, title}, KEY_SHIFT_TAB, 2, 32, false},
    {"Shift-Tab on title 21", {20, title}, KEY_SHIFT_TAB, 21, 32, false},
    {"Shift-Tab on title 1", {0, title}, KEY_SHIFT_TAB, 2, 6, false},
    {"Enter on title 1", {0, title}, KEY_ENTER, 3, 6, false},
    {"Down on the third column of field 1", {0, third}, KEY_DOWN, 3, 32, false},
    {"Enter on the third column of field 20", {19, third}, KEY_ENTER, 2, 72, false},
    {"Down on title 20", {19, title}, KEY_DOWN, 2, 46, false},
    {"Up on the third column of field 21", {20, third}, KEY_UP, 21, 32, false},
    {"Up on title 21", {20, title}, KEY_UP, 21, 6, false},
    {"Up on title 2", {1, title}, KEY_UP, 2, 6, false},
    {"Enter on title 40", {39, title}, KEY_ENTER, 21, 46, true},
    {"Down on title 40", {39, title}, KEY_DOWN, 21, 46, true},
    {"Enter on the third column of field 40", {39, third}, KEY_ENTER, 21, 72, true},
    {"Down on the third column of field 40", {39, third}, KEY_DOWN, 21, 72, true},
    {"Up on title 1", {0, title}, KEY_UP, 2, 6, true},
    {"Up on the third column of field 1", {0, third}, KEY_UP, 2, 32, true},
};

TEST(TableNavigation, EveryRowOfTheTableOnBothPages) {
  for (const int page : {1, 2}) {
    for (const Move& m : table_moves) {
      TempDir dir;
      // Down from title 1 reaches the title of any field, as it crosses into the right half after
      // field 20, and one Tab more reaches the third column. This relies on moves the table itself
      // checks.
      Keys k = open_file("n.dvl") + times(page - 1, KEY_PGDN) + times(m.start.field, KEY_DOWN);
      if (m.start.kind == third) k = k + KEY_TAB;
      const std::size_t before = k.size();
      k = k + m.key;
      const std::size_t after = k.size();
      k = k + KEY_ALT_Q;
      const Recorded r = run_recorded(dir.path(), k);
      const std::string what = "page " + num(page) + ": " + m.what;
      // Each key is taken by one wait, and Alt-Q as the last key leaves no wait behind it. If the
      // counts differ, the indexes below would point at the wrong screens, so the test stops here.
      ASSERT_EQ(r.waits.size(), k.size()) << what;
      EXPECT_EQ(r.waits[after].row(), m.row) << what;
      EXPECT_EQ(r.waits[after].col(), m.col) << what;
      // Bells are counted from the start of the session, so the difference leaves out whatever
      // rang on the way to the cell.
      EXPECT_EQ(r.waits[after].bells() - r.waits[before].bells(), m.bell ? 1u : 0u) << what;
      EXPECT_EQ(row(r.waits[after], 1), page == 1 ? header1 : header2) << what << ": same page";
    }
  }
}

TEST(TableNavigation, TabWalksEveryCellAndShiftTabWalksBack) {
  for (const int page : {1, 2}) {
    TempDir dir;
    const Keys start = open_file("w.dvl") + times(page - 1, KEY_PGDN);
    const Keys k = start + times(80, KEY_TAB) + times(80, KEY_SHIFT_TAB) + KEY_ALT_Q;
    const Recorded r = run_recorded(dir.path(), k);
    // The 80 cells in Tab order: title 1, third column 1, title 2, ...
    std::vector<std::pair<int, int>> path;
    // Two entries for each field, so path[39] is field 20's third column at row 21, column 32, and
    // path[40] is field 21's title at row 2, column 46.
    for (int f = 0; f < 40; ++f) {
      path.push_back({f % 20 + 2, f / 20 * 40 + 6});
      path.push_back({f % 20 + 2, f / 20 * 40 + 32});
    }
    const std::size_t s0 = start.size();
    for (std::size_t i = 0; i < 80; ++i) {
      const std::pair<int, int> got{r.waits[s0 + i].row(), r.waits[s0 + i].col()};
      EXPECT_EQ(got, path[i]) << "page " << page << ", after " << i << " Tab";
    }
    const std::pair<int, int> last{r.waits[s0 + 80].row(), r.waits[s0 + 80].col()};
    EXPECT_EQ(last, path[79]) << "Tab on the last cell stays";
    for (std::size_t i = 1; i <= 80; ++i) {
      const auto& s = r.waits[s0 + 80 + i];
      const std::pair<int, int> got{s.row(), s.col()};
      // The way back starts on path[79], so i = 1 expects path[78] and i = 79 expects path[0]. The
      // eightieth Shift-Tab has nowhere to go and must stay on path[0].
      EXPECT_EQ(got, path[i <= 79 ? 79 - i : 0])
          << "page " << page << ", after " << i << " Shift-Tab";
    }
    EXPECT_EQ(r.session.bells, 0u) << "page " << page << ": no bell on either walk";
  }
}

// Like Move, but a key may also leave the page, so the text of row 22 tells which page is being
// edited afterwards.
struct StripMove {
  const char* what;
  int page;
  int start;  // slot index 0 to 39
  keyword key;
  int row, col;
  bool bell;
  const char* prompt;  // row 22 at the next edit
};

// Unlike in the tables, Tab and Shift-Tab ring at the ends of a strip, and Up does the same as
// Shift-Tab. Down and Esc end the page, which then starts again at slot 1, while Enter goes on to
// the next page.
const StripMove strip_moves[] = {
    {"Tab on slot 1", 3, 0, KEY_TAB, 23, 4, false, "Field sort order"},
    {"Tab on slot 20", 3, 19, KEY_TAB, 24, 1, false, "Field sort order"},
    {"Up on slot 21", 3, 20, KEY_UP, 23, 58, false, "Field sort order"},
    {"Shift-Tab on slot 21", 3, 20, KEY_SHIFT_TAB, 23, 58, false, "Field sort order"},
    {"Up on slot 2", 3, 1, KEY_UP, 23, 1, false, "Field sort order"},
    {"Shift-Tab on slot 1", 3, 0, KEY_SHIFT_TAB, 23, 1, true, "Field sort order"},
    {"Up on slot 1", 3, 0, KEY_UP, 23, 1, true, "Field sort order"},
    {"Tab on slot 40", 3, 39, KEY_TAB, 24, 58, true, "Field sort order"},
    {"Down ends the page, which runs again", 3, 5, KEY_DOWN, 23, 1, false, "Field sort order"},
    {"Esc ends the page, which runs again", 3, 5, KEY_ESC, 23, 1, false, "Field sort order"},
    {"Enter goes on to page 4", 3, 5, KEY_ENTER, 23, 1, false, "Field announce order"},
    {"PgDn goes on to page 4", 3, 5, KEY_PGDN, 23, 1, false, "Field announce order"},
    {"PgUp goes back to page 2", 3, 5, KEY_PGUP, 2, 6, false, ""},
    {"page 4: Tab on slot 20", 4, 19, KEY_TAB, 24, 1, false, "Field announce order"},
    {"page 4: Up on slot 1", 4, 0, KEY_UP, 23, 1, true, "Field announce order"},
    {"page 4: Tab on slot 40", 4, 39, KEY_TAB, 24, 58, true, "Field announce order"},
    {"page 4: Down runs page 4 again", 4, 7, KEY_DOWN, 23, 1, false, "Field announce order"},
    {"page 4: Enter goes on to page 5", 4, 7, KEY_ENTER, 22, 33, false,
     "First voice phone number field: 0"},
    {"page 4: PgUp goes back to page 3", 4, 7, KEY_PGUP, 23, 1, false, "Field sort order"},
};

TEST(StripNavigation, EveryRowOfTheTableOnBothPages) {
  for (const StripMove& m : strip_moves) {
    TempDir dir;
    Keys k = open_file("s.dvl") + times(m.page - 1, KEY_PGDN) + times(m.start, KEY_TAB);
    const std::size_t before = k.size();
    k = k + m.key;
    const std::size_t after = k.size();
    k = k + KEY_ALT_Q;
    const Recorded r = run_recorded(dir.path(), k);
    ASSERT_EQ(r.waits.size(), k.size()) << m.what;
    EXPECT_EQ(r.waits[after].row(), m.row) << m.what;
    EXPECT_EQ(r.waits[after].col(), m.col) << m.what;
    EXPECT_EQ(r.waits[after].bells() - r.waits[before].bells(), m.bell ? 1u : 0u) << m.what;
    // The expected prompts have no trailing blanks, since row gives the text without them. After
    // PgUp to page 2 the row must be empty, which shows that the strip's prompt was removed.
    EXPECT_EQ(row(r.waits[after], 22), m.prompt) << m.what;
  }
}

// --- edits on the way to the file ---

TEST(TypicalChange, FromStartUpToDataWrittenToDisk) {
  TempDir dir;
  Keys k = open_file("t.dvl");
  // Each size noted between the keys is the index of the wait that shows the effect of the keys so
  // far, so keys can be added without counting the later ones again.
  const std::size_t page1 = k.size();
  k = k + KEY_DOWN + KEY_DOWN;
  const std::size_t on_title3 = k.size();
  k = k + KEY_TAB;
  const std::size_t on_length3 = k.size();
  k = k + type("12");
  const std::size_t typed = k.size();
  k = k + KEY_ENTER;
  const std::size_t on_length4 = k.size();
  k = k + KEY_ALT_X;
  const std::size_t question = k.size();
  k = k + 'n';
  const Recorded r = run_recorded(dir.path(), k);

  auto pos = [&](std::size_t i) { return std::pair<int, int>{r.waits[i].row(), r.waits[i].col()}; };
  EXPECT_EQ(pos(page1), (std::pair<int, int>{2, 6}));
  EXPECT_EQ(pos(on_title3), (std::pair<int, int>{4, 6}));
  EXPECT_EQ(pos(on_length3), (std::pair<int, int>{4, 32}));
  EXPECT_EQ(cells(r.waits[typed], 4, 32, 3), "12 ");
  EXPECT_EQ(pos(on_length4), (std::pair<int, int>{5, 32}));
  EXPECT_EQ(row(r.waits[question], 1), "Clear Data Base data? (Y/N)");
  EXPECT_EQ(r.session.status, 0);
  // The answer to the question ends the session, so no wait shows what follows it; the final
  // screen is found in the session itself.
  EXPECT_EQ(row(r.session.screen, 1), "Clear Data Base data? (Y/N) n");
  EXPECT_EQ(row(r.session.screen, 2), "Data written to disk");

  const std::string b = read_file(dir / "t.dvl");
  ASSERT_EQ(b.size(), 2142u);
  // A field takes 28 bytes, 26 of title and 2 of length, and the table starts at byte 174. Field
  // 3's length is thus at 174 + 56 + 26 = 256, low byte first.
  EXPECT_EQ(byte_at(b, 256), 12) << "field 3's length: 174 + 2 * 28 + 26";
  EXPECT_EQ(byte_at(b, 257), 0);
  std::string want = default_bytes();
  set_le16_at(want, at::field_length(2), 12);
  // Comparing the whole file shows that the one length changed and no other byte did.
  EXPECT_EQ(b, want);
}

// Edits on every kind of cell of pages 1 to 4.
Keys edits_on_pages_1_to_4() {
  // Each page opens in its first cell, hence the Tab before a length or a type. The last entry is
  // left without a closing key, so the key the caller adds must also store what is still being
  // typed.
  return type("Name") + KEY_TAB + type("30") + KEY_PGDN  // page 1: title and length of field 1
         + KEY_TAB + type("7") + KEY_PGDN                // page 2: type of field 1
         + type("5") + KEY_TAB + type("6") + KEY_ENTER   // page 3: slots 1 and 2
         + KEY_TAB + KEY_TAB + type("40");               // page 4: slot 3, still typed
}

TEST(PageEdits, ReachTheFileAfterAltXOnly) {
  TempDir dir;
  record::dv_definition rec = named_record("Edits");
  // The 14 bytes include a zero in the middle and "kept" behind it, where no page shows it. They
  // make visible which bytes of a title an edit writes.
  std::memcpy(rec.field_data[0].field_name, "Old title\0kept", 14);
  const std::string file = bytes_of(rec) + list_data(777);
  write_file(dir / "e.dvl", file);

  run_session(dir.path(), open_file("e.dvl") + edits_on_pages_1_to_4() + KEY_ALT_Q);
  // The second session loads this same file again, so its result means something only if the first
  // one left the file alone.
  EXPECT_EQ(read_file(dir / "e.dvl"), file) << "Alt-Q writes nothing";

  const Session s =
      run_session(dir.path(), open_file("e.dvl") + edits_on_pages_1_to_4() + KEY_ALT_X + 'n');
  EXPECT_EQ(s.status, 0);
  std::string want = file;
  // The new title replaces five bytes, its four letters and a zero. The length has to be given,
  // because a string made from the bare literal would end before that zero.
  want.replace(at::field_name(0), 5, std::string("Name\0", 5));
  set_le16_at(want, at::field_length(0), 30);
  want[at::field_type(0)] = 7;
  set_le16_at(want, at::sort_order(0), 5);
  set_le16_at(want, at::sort_order(1), 6);
  set_le16_at(want, at::auto_ann(2), 40);
  EXPECT_EQ(read_file(dir / "e.dvl"), want);
  // What stood behind the new zero byte is still there: "itle" of the old title, its zero, and
  // "kept".
  EXPECT_EQ(read_file(dir / "e.dvl").substr(at::field_name(0), 14),
            std::string("Name\0itle\0kept", 14));
}

TEST(PageEdits, ATitleChangedOnOnePageShowsOnTheOther) {
  TempDir dir;
  Keys k = open_file("x.dvl") + type("Alpha") + KEY_PGDN;
  const std::size_t page2 = k.size();
  k = k + type("Beta") + KEY_PGUP;
  const std::size_t page1 = k.size();
  k = k + KEY_ALT_Q;
  const Recorded r = run_recorded(dir.path(), k);
  EXPECT_EQ(row(r.waits[page2], 2).substr(0, 10), "1    Alpha");
  EXPECT_EQ(row(r.waits[page2], 1), header2);
  // "Beta" is one letter shorter than "Alpha", so the blank at the end shows that the old title's
  // last letter was cleared from the screen.
  EXPECT_EQ(row(r.waits[page1], 2).substr(0, 10), "1    Beta ");
  EXPECT_EQ(row(r.waits[page1], 1), header1);
}

TEST(PageEdits, EscInATitleKeepsItAndDrawsThePageAnew) {
  TempDir dir;
  Keys k = open_file("x.dvl") + type("Kept") + KEY_DOWN + type("Dropped") + KEY_ESC;
  const std::size_t again = k.size();
  k = k + KEY_ALT_X + 'n';
  const Recorded r = run_recorded(dir.path(), k);
  // Down had already stored "Kept", so Esc gives up only the text of the cell being edited. The
  // page then starts again at title 1, which is why the cursor is back at row 2, column 6.
  EXPECT_EQ(row(r.waits[again], 2).substr(0, 9), "1    Kept");
  EXPECT_EQ(r.waits[again].row_text(3), table_screen(1, record::default_record()).row(3));
  EXPECT_EQ(r.waits[again].row(), 2);
  EXPECT_EQ(r.waits[again].col(), 6);
  const record::dv_definition saved = record_of(read_file(dir / "x.dvl"));
  EXPECT_EQ(text_of(saved.field_data[0].field_name, 26), "Kept");
  EXPECT_EQ(text_of(saved.field_data[1].field_name, 26), "");
}

// One kind of number cell with its highest value and the value just above it, both as typed. The
// offset and the width say where the file holds the entry.
struct Limit {
  const char* what;
  Keys to_cell;  // from page 1's first cell
  std::string over, top;
  std::size_t offset;
  bool word;  // a 16-bit entry, or one byte
  int row, col;
};

TEST(PageEdits, TheUpperLimitIsStoredAndOneMoreRefused) {
  const Limit limits[] = {
      {"length 50", {KEY_TAB}, "51", "50", at::field_length(0), true, 2, 32},
      {"type 10", {KEY_PGDN, KEY_TAB}, "11", "10", at::field_type(0), false, 2, 32},
      {"sort entry 40", {KEY_PGDN, KEY_PGDN}, "41", "40", at::sort_order(0), true, 23, 1},
      {"announce entry 40",
       {KEY_PGDN, KEY_PGDN, KEY_PGDN, KEY_TAB},
       "41",
       "40",
       at::auto_ann(1),
       true,
       23,
       4},
  };
  for (const Limit& l : limits) {
    TempDir dir;
    // Alt-X with a value that is too high must not reach the question: the cell stays in editing
    // with its stored value. The same key after the highest value stores it without an Enter and
    // goes on to the question.
    Keys k = open_file("m.dvl") + l.to_cell + type(l.over) + KEY_ALT_X;
    const std::size_t refused = k.size();
    k = k + type(l.top) + KEY_ALT_X + 'n';
    const Recorded r = run_recorded(dir.path(), k);
    const Screen& s = r.waits[refused];
    EXPECT_EQ(s.row(), l.row) << l.what << ": still in the cell";
    EXPECT_EQ(s.col(), l.col) << l.what;
    // The blank after the 0 matters, since it shows that both refused digits were taken off the
    // screen.
    EXPECT_EQ(cells(s, l.row, l.col, 2), "0 ") << l.what << ": the stored value again";
    const std::string b = read_file(dir / "m.dvl");
    if (l.word) {
      EXPECT_EQ(le16_at(b, l.offset), std::stoi(l.top)) << l.what;
    } else {
      EXPECT_EQ(byte_at(b, l.offset), std::stoi(l.top)) << l.what;
    }
    std::string want = default_bytes();
    if (l.word) {
      set_le16_at(want, l.offset, static_cast<std::int16_t>(std::stoi(l.top)));
    } else {
      // A type has only one byte; writing it as a 16-bit entry would also change the type of the
      // next field in the expected file.
      want[l.offset] = static_cast<char>(std::stoi(l.top));
    }
    EXPECT_EQ(b, want) << l.what << ": nothing else changed";
  }
}

TEST(PageEdits, TypesAreStoredAsOneByteAfterEveryReturn) {
  TempDir dir;
  record::dv_definition rec = named_record("Types");
  rec.field_types[0] = 200;
  rec.field_types[1] = 85;
  // The array goes on past the 40 fields the pages show. Each of these bytes holds its own index,
  // so one that was lost or moved on the way through the program would show in the file.
  for (int i = 40; i < 150; ++i) rec.field_types[i] = static_cast<std::uint8_t>(i);
  write_file(dir / "y.dvl", bytes_of(rec));

  Keys k = open_file("y.dvl") + KEY_PGDN + KEY_TAB;
  const std::size_t on200 = k.size();
  k = k + KEY_ENTER;
  const std::size_t still = k.size();
  k = k + KEY_ALT_Q;
  const std::size_t after_alt_q = k.size();
  k = k + KEY_ESC;  // gives up: page 2 runs again
  const std::size_t again = k.size();
  k = k + KEY_TAB + type("7") + KEY_ENTER;
  const std::size_t on85 = k.size();
  // Esc leaves the 85 without having it checked, as a stored value above 10 held the cell against
  // Enter and Alt-Q before. Alt-X is then given on title 1, where nothing stands in its way.
  k = k + KEY_ESC + KEY_ALT_X + 'n';
  const Recorded r = run_recorded(dir.path(), k);

  EXPECT_EQ(cells(r.waits[on200], 2, 32, 4), "200 ");
  EXPECT_EQ(r.waits[still].col(), 32) << "a stored 200 keeps the cell in editing";
  EXPECT_EQ(r.waits[still].row(), 2);
  // That there is a wait after Alt-Q at all means the session has not ended; the cell has to be
  // given up with Esc first.
  EXPECT_EQ(r.waits[after_alt_q].row(), 2) << "Alt-Q does not quit while 200 is stored";
  EXPECT_EQ(r.waits[again].col(), 6);
  EXPECT_EQ(cells(r.waits[again], 2, 32, 4), "200 ");
  EXPECT_EQ(cells(r.waits[on85], 3, 32, 3), "85 ");
  EXPECT_EQ(r.waits[on85].row(), 3);

  std::string want = bytes_of(rec);
  want[at::field_type(0)] = 7;
  EXPECT_EQ(read_file(dir / "y.dvl"), want) << "85 and bytes 40 to 149 as loaded";
}

// --- all eleven pages ---

TEST(AllPages, PgDnToPage11AndPgUpBack) {
  TempDir dir;
  const record::dv_definition rec = loaded_record();
  write_file(dir / "a.dvl", bytes_of(rec));
  const Keys start = open_file("a.dvl");
  // Ten PgDn lead to page 11, and the eleventh is pressed there to show that it stays. Ten PgUp
  // then lead back to page 1.
  const Keys k = start + times(11, KEY_PGDN) + times(10, KEY_PGUP) + KEY_ALT_Q;
  const Recorded r = run_recorded(dir.path(), k);
  ASSERT_EQ(r.waits.size(), k.size());
  const std::size_t s0 = start.size();
  // Page p going forward, and page p coming back from p + 1.
  auto forward = [&](int p) -> const Screen& {
    // Page 1 is the wait before the first PgDn, so page 4 is at s0 + 3.
    return r.waits[s0 + static_cast<std::size_t>(p) - 1];
  };
  auto back = [&](int p) -> const Screen& {
    // The wait at s0 + 11 is still page 11, and each PgUp adds one: page 10 is at s0 + 12 and page
    // 1 at s0 + 21.
    return r.waits[s0 + 11 + 11 - static_cast<std::size_t>(p)];
  };

  const Canvas page1 = table_screen(1, rec);
  const Canvas page2 = table_screen(2, rec);
  Canvas page3 = page2;
  put_strip(page3, sort_prompt, rec.sort_order);
  Canvas page4 = page2;
  put_strip(blank_bottom(page4), announce_prompt, rec.auto_ann);
  Canvas page3_back = page4;
  put_strip(page3_back, sort_prompt, rec.sort_order);
  auto setting_page = [&](int p) {
    Canvas c = page2;
    // The 0 is the value of each setting in the loaded record, which sets none of them.
    blank_bottom(c).put(22, 1, std::string(setting_prompts[p - 5]) + "0");
    return c;
  };

  expect_rows(forward(1), page1);
  expect_rows(forward(2), page2);
  expect_rows(forward(3), page3);
  expect_rows(forward(4), page4);
  for (int p = 5; p <= 11; ++p) {
    SCOPED_TRACE("page " + num(p));
    expect_rows(forward(p), setting_page(p));
    EXPECT_EQ(forward(p).row(), 22);
    // The cursor waits on the value's first digit, one column after the prompt: column 26 on page
    // 7, whose prompt is 25 characters long.
    EXPECT_EQ(forward(p).col(), static_cast<int>(std::strlen(setting_prompts[p - 5])) + 1);
  }
  expect_rows(r.waits[s0 + 11], setting_page(11));  // PgDn on page 11
  for (int p = 10; p >= 5; --p) {
    SCOPED_TRACE("back on page " + num(p));
    expect_rows(back(p), setting_page(p));
  }
  // Coming back from page 5, page 4 must look as it did going forward, though the setting's prompt
  // and value reached to column 33 and its own prompt covers only 23 columns.
  expect_rows(back(4), page4);
  expect_rows(back(3), page3_back);
  // Page 2 has to bring its legend back and clear row 22, since the strips wrote over both.
  expect_rows(back(2), page2);
  expect_rows(back(1), page1);
  for (const int p : {3, 4}) {
    EXPECT_EQ(forward(p).row(), 23);
    EXPECT_EQ(forward(p).col(), 1);
  }
  // The record holds values no page would accept, yet walking past them changes nothing on disk,
  // as the session ends with Alt-Q.
  EXPECT_EQ(read_file(dir / "a.dvl"), bytes_of(rec));
}

}  // namespace
