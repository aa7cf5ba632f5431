// Pages 1 and 2: the 40 fields as a table in two halves of 20 rows. Page 1
// edits titles and lengths, page 2 titles and type codes.
#include <cstring>

#include "core/console.h"
#include "core/text.h"
#include "dvgen/globals.h"
#include "dvgen/screens.h"
#include "entry/entry.h"

namespace dvgen {

using namespace core;

namespace {

constexpr std::int16_t kind_title = 2;
constexpr std::int16_t kind_third = 3;  // length on page 1, type on page 2
constexpr std::int16_t last_field = record::field_count - 1;

constexpr char help_line[] =
    "PgUp and PgDn to move between entry sections     Alt-X to Exit    Alt-Q to Quit";
constexpr char legend1[] = "General: 0  Spell: 1  Name: 2  Address: 3  City: 4  State: 5";
constexpr char legend2[] =
    "Country: 6  Organisation: 7  Password: 8  Dialtor filename: 9  Dialtor pathname: 10";
constexpr char header1[] =
    "Field Title                      Length Field Title                      Length";
constexpr char header2[] =
    "Field Title                      Type   Field Title                      Type";

// The second legend line is three characters wider than a row. Written as it
// stands it would run into the help line and lose either "10" or "PgU", so
// its first code moves up behind the first line, where there is room, and
// the rest fills row 24: every code and the whole help line stay readable.
void draw_legend() {
  const char* split = std::strstr(legend2, "  ");
  const auto first_len = static_cast<std::size_t>(split - legend2);
  _settextposition(23, 0);
  _outtext(legend1);
  _outtext("  ");
  outglyphs(legend2, first_len);
  _settextposition(24, 0);
  _outtext(split + 2);
}

void draw_number(std::int16_t v) {
  _outtext(itoa(v, buffer));
}

void draw_table(int page) {
  clear_screen();
  _settextposition(26, 0);
  _outtext(help_line);
  if (page == 2) draw_legend();
  _settextposition(1, 1);
  _outtext(page == 1 ? header1 : header2);
  for (std::int16_t f = 0; f <= last_field; ++f) {
    const record::field_entry& e = dvstruc.field_data[f];
    goto_field(f, 1);
    draw_number(static_cast<std::int16_t>(f + 1));
    goto_field(f, kind_title);
    outglyphs(e.field_name, sizeof e.field_name);
    goto_field(f, kind_third);
    draw_number(page == 1 ? e.field_length.get() : std::int16_t{dvstruc.field_types[f]});
  }
}

keyword edit_cell(int page, std::int16_t fld_num, std::int16_t prompt_num) {
  record::field_entry& e = dvstruc.field_data[fld_num];
  if (prompt_num == kind_title) {
    return entry::get_string(nullptr, e.field_name, sizeof e.field_name, buffer, 25, 0);
  }
  if (page == 1) {
    std::int16_t length = e.field_length.get();
    const keyword k = entry::get_num(nullptr, length, buffer, 0, 50);
    e.field_length.set(length);
    return k;
  }
  std::int16_t field_type = dvstruc.field_types[fld_num];
  const keyword k = entry::get_num(nullptr, field_type, buffer, 0, 10);
  dvstruc.field_types[fld_num] = static_cast<std::uint8_t>(field_type & 0xFF);
  return k;
}

}  // namespace

void goto_field(std::int16_t f, std::int16_t p) {
  const int base = p == kind_title ? 6 : p == kind_third ? 32 : p;
  _settextposition(static_cast<std::int16_t>(f % 20 + 2),
                   static_cast<std::int16_t>(f / 20 * 40 + base));
}

keyword table_page(int page) {
  draw_table(page);
  std::int16_t fld_num = 0;
  std::int16_t prompt_num = kind_title;
  for (;;) {
    goto_field(fld_num, prompt_num);
    const keyword k = edit_cell(page, fld_num, prompt_num);
    switch (k) {
      case KEY_TAB:
        if (prompt_num == kind_title) {
          prompt_num = kind_third;
        } else if (fld_num < last_field) {
          ++fld_num;
          prompt_num = kind_title;
        }
        break;
      case KEY_SHIFT_TAB:
        if (prompt_num == kind_third) {
          prompt_num = kind_title;
        } else if (fld_num > 0) {
          --fld_num;
          prompt_num = kind_third;
        }
        break;
      case KEY_ENTER:
      case KEY_DOWN:
        if (fld_num < last_field) {
          ++fld_num;
        } else {
          putch(7);
        }
        break;
      case KEY_UP:
        if (fld_num > 0) {
          --fld_num;
        } else {
          putch(7);
        }
        break;
      default:
        return k;
    }
  }
}

}  // namespace dvgen
