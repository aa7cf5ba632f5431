/*
 * Holds the state that the pages share, and sets it back so that a second run in one process
 * starts afresh.
 */
#include "dvgen/globals.h"

#include <cstring>

namespace dvgen {

char dos_fn[81] = "dove1.dvl";
char buffer[256];
record::dv_definition dvstruc = record::default_record();
record::dv_definition dvstemp;
std::int16_t option;

namespace {
// As long as dos_fn, so the copy also zeroes everything after the name.
constexpr char first_name[sizeof dos_fn] = "dove1.dvl";
}  // namespace

void reset_globals() {
  std::memcpy(dos_fn, first_name, sizeof dos_fn);
  std::memset(buffer, 0, sizeof buffer);
  dvstruc = record::default_record();
  std::memset(&dvstemp, 0, sizeof dvstemp);
  option = 0;
}

}  // namespace dvgen
