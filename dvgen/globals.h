#pragma once
// The program's state, in static storage as the program was designed.

#include <cstdint>

#include "record/record.h"

namespace dvgen {

extern char dos_fn[81];                // the list file's name, at most 80 characters
extern char buffer[256];               // the work buffer of every entry
extern record::dv_definition dvstruc;  // the working copy: edited, then saved
extern record::dv_definition dvstemp;  // the file's first 2142 bytes as read
extern std::int16_t option;            // the page being run, 1 to 11

// Puts every global back to its value at program start.
void reset_globals();

}  // namespace dvgen
