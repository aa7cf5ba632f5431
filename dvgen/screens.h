#pragma once
// The screen-clearing routines and the pages of the page loop.

#include <cstdint>

#include "core/keys.h"
#include "record/record.h"

namespace dvgen {

// Blanks the screen by scrolling it off; the cursor ends at row 1, column 1.
void clear_screen();
// Blanks row l (22 to 24) and leaves the cursor at its start.
void clear_line(std::int16_t l);
// Blanks rows 24, 23 and 22; the cursor ends at row 22, column 1.
void clear_bottom();

// Pages 1 and 2: the field table with lengths, or with type codes.
core::keyword table_page(int page);
void goto_field(std::int16_t f, std::int16_t p);

// Pages 3 and 4: the sort order and the announce order.
core::keyword order_page(int page);
core::keyword get_darray(const char* prompt, record::le16* darray);
void goto_fnuml(std::int16_t f);

// Pages 5 to 11: one setting each.
core::keyword setting_page(int page);

// Runs page n (1 to 11) from its start and returns the key word it ended with.
core::keyword run_page(int n);

}  // namespace dvgen
