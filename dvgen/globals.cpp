/*
 * Holds the state that the pages and the save share. start_name is outside what reset_globals
 * clears, so a name set before the run reaches dos_fn.
 */
#include "dvgen/globals.h"

#include <cstring>

#include "core/names.h"

namespace dvgen {

char dos_fn[81] = "dove1.dvl";
char buffer[256];
record::dv_definition dvstruc = record::default_record();
record::dv_definition dvstemp;
std::int16_t option;

namespace {
char start_name[sizeof dos_fn] = "dove1.dvl";
}  // namespace

bool set_start_name(const char* typed) {
  // Converted into a local first, so that a refused name leaves start_name as it was.
  char name[sizeof start_name];
  if (platform::name_to_cp437(typed, name, sizeof name) != nullptr) return false;
  std::memcpy(start_name, name, sizeof name);
  return true;
}

void reset_globals() {
  std::memcpy(dos_fn, start_name, sizeof dos_fn);
  std::memset(buffer, 0, sizeof buffer);
  dvstruc = record::default_record();
  std::memset(&dvstemp, 0, sizeof dvstemp);
  option = 0;
}

}  // namespace dvgen
