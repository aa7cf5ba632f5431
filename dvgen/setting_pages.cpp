/*
 * Runs pages 5 to 11 from one table, whose row gives the prompt, the entry to edit and its highest
 * value.
 */
#include "dvgen/globals.h"
#include "dvgen/screens.h"
#include "entry/entry.h"

namespace dvgen {

namespace {
struct Setting {
  const char* prompt;
  int entry;  // index into dvstruc.spare
  std::int16_t max;
};

constexpr Setting settings[] = {
    {"First voice phone number field: ", 0, 40},
    {"Second voice phone number field: ", 1, 40},
    {"Data phone number field: ", 2, 40},
    {"Fax phone number field: ", 3, 40},
    {"Include DT parameters? (0 = No, 1 = Yes) ", 4, 1},
    {"Email service field: ", 5, 40},
    {"Email address field: ", 6, 40},
};
}  // namespace

core::keyword setting_page(int page) {
  // The page must be 5 to 11, as nothing checks the index: page 9 takes settings[4], with 1 as its
  // maximum.
  const Setting& s = settings[page - 5];
  clear_bottom();
  record::le16& stored = dvstruc.spare[s.entry];
  std::int16_t value = stored.get();
  const core::keyword k = entry::get_num(s.prompt, value, buffer, 0, s.max);
  stored.set(value);
  return k;
}

}  // namespace dvgen
