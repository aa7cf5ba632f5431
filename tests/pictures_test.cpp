// The pictures of the eleven pages in docs/pictures/ are the program's own
// screens: each is drawn here from the screen model of a whole session, and
// a picture that differs from what the program shows fails the test, so
// that the documents never show a screen the program no longer draws.
// DVGEN_WRITE_PICTURES=1 writes them afresh instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cp437.h"
#include "core/keys.h"
#include "core/screen.h"
#include "support/files.h"
#include "support/session.h"

using namespace core;
using namespace test;
namespace fs = std::filesystem;

namespace {

constexpr int pages = 11;
constexpr int cell_width = 10;  // pixels
constexpr int cell_height = 20;

void escape_into(std::string& out, char32_t u) {
  switch (u) {
    case U'&':
      out += "&amp;";
      return;
    case U'<':
      out += "&lt;";
      return;
    case U'>':
      out += "&gt;";
      return;
    default:
      append_utf8(out, u);
  }
}

// The screen as an SVG picture: light grey on black, one text a row, each
// cell the code page 437 glyph of its byte, the cursor as a bar below its
// cell.
std::string picture_of(const Screen& s) {
  const int width = screen_cols * cell_width;
  const int height = screen_rows * cell_height;
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                    "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
                    std::to_string(width) + " " + std::to_string(height) + "\">\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#000000\"/>\n";
  out +=
      "<g font-family=\"DejaVu Sans Mono, Consolas, monospace\" font-size=\"16\" "
      "fill=\"#c0c0c0\" xml:space=\"preserve\">\n";
  for (int r = 1; r <= screen_rows; ++r) {
    const std::string text = s.row_text(r);
    if (text.find_first_not_of(std::string(" \0", 2)) == std::string::npos) continue;
    out += "<text x=\"0\" y=\"" + std::to_string(r * cell_height - 5) + "\" textLength=\"" +
           std::to_string(width) + "\" lengthAdjust=\"spacingAndGlyphs\">";
    for (const char c : text) {
      const auto b = static_cast<std::uint8_t>(c);
      escape_into(out, b == 0 ? U' ' : cp437_glyph(b));
    }
    out += "</text>\n";
  }
  out += "</g>\n";
  out += "<rect x=\"" + std::to_string((s.col() - 1) * cell_width) + "\" y=\"" +
         std::to_string(s.row() * cell_height - 3) + "\" width=\"" + std::to_string(cell_width) +
         "\" height=\"2\" fill=\"#c0c0c0\"/>\n";
  out += "</svg>\n";
  return out;
}

std::string picture_name(int page) {
  return std::string("page-") + (page < 10 ? "0" : "") + std::to_string(page) + ".svg";
}

// A club's member list: its fields, their order for sorting and for
// announcing, the settings of pages 5 to 11.
record::dv_definition club_record() {
  record::dv_definition r = named_record("Club members");
  const struct {
    const char* title;
    std::int16_t length;
  } fields[] = {{"Name", 30},    {"First name", 20}, {"Street", 30}, {"Postcode", 8},
                {"Town", 25},    {"Telephone", 18},  {"E-mail", 40}, {"Member since", 10},
                {"Fee paid", 6}, {"Notes", 50}};
  int i = 0;
  for (const auto& f : fields) {
    put_text(r.field_data[i].field_name, sizeof r.field_data[i].field_name, f.title);
    r.field_data[i].field_length.set(f.length);
    ++i;
  }
  const std::int16_t sorted[] = {1, 2, 5};
  for (int k = 0; k < 3; ++k) r.sort_order[k].set(sorted[k]);
  const std::int16_t announced[] = {2, 1, 6};
  for (int k = 0; k < 3; ++k) r.auto_ann[k].set(announced[k]);
  const std::int16_t settings[] = {6, 0, 0, 0, 1, 0, 7};
  for (int k = 0; k < 7; ++k) r.spare[k].set(settings[k]);
  return r;
}

// Each page as it first shows itself, in a session on a club's list file:
// the file prompt, the name prompt, then Page Down from page to page.
std::vector<Screen> page_screens() {
  TempDir dir;
  write_file(dir / "club.dvl", bytes_of(club_record()) + list_data(300));
  Keys keys = type("club.dvl") + KEY_ENTER + KEY_ENTER;
  std::vector<std::size_t> at = {keys.size()};
  for (int page = 2; page <= pages; ++page) {
    keys = keys + KEY_PGDN;
    at.push_back(keys.size());
  }
  keys = keys + KEY_ALT_Q;
  std::vector<Screen> shown(pages);
  run_session(dir.path(), keys, [&](const Screen& s, std::size_t used) {
    for (int i = 0; i < pages; ++i) {
      if (used == at[static_cast<std::size_t>(i)]) shown[static_cast<std::size_t>(i)] = s;
    }
  });
  return shown;
}

TEST(Pictures, EachPagesPictureIsTheProgramsScreen) {
  const fs::path folder = fs::path(DVGEN_SOURCE_DIR) / "docs" / "pictures";
  const char* write = std::getenv("DVGEN_WRITE_PICTURES");
  const bool writing = write != nullptr && std::string(write) == "1";
  const std::vector<Screen> screens = page_screens();
  for (int page = 1; page <= pages; ++page) {
    const Screen& shown = screens[static_cast<std::size_t>(page - 1)];
    ASSERT_NE(shown.row_text(25).find("Alt-Q to Quit"), std::string::npos)
        << "page " << page << " was never shown";
    const std::string drawn = picture_of(shown);
    const fs::path path = folder / picture_name(page);
    if (writing) {
      write_file(path, drawn);
      continue;
    }
    EXPECT_EQ(read_file(path), drawn)
        << path << " is not what page " << page
        << " shows now: write the pictures afresh with DVGEN_WRITE_PICTURES=1";
  }
}

}  // namespace
