// Pages 3 and 4: the sort order and the announce order, each a strip of 40
// entries on rows 23 and 24 under its prompt on row 22.
#include "core/console.h"
#include "dvgen/globals.h"
#include "dvgen/screens.h"
#include "entry/entry.h"

namespace dvgen {

using namespace core;

// Twenty entries to a row, three columns each: entry 27 lands on row 24 (27 / 20 + 23), column 22
// (7 * 3 + 1).
void goto_fnuml(std::int16_t f) {
  _settextposition(static_cast<std::int16_t>(f / 20 + 23),
                   static_cast<std::int16_t>(f % 20 * 3 + 1));
}

// Draws the whole strip, then edits one entry at a time; a key that does not move within the strip
// ends the page and goes back to the caller.
keyword get_darray(const char* prompt, record::le16* darray) {
  _settextposition(22, 1);
  _outtext(prompt);
  for (std::int16_t t = 0; t < record::field_count; ++t) {
    goto_fnuml(t);
    core::printf("%i  ", darray[t].get());
  }
  std::int16_t t = 0;
  for (;;) {
    goto_fnuml(t);
    std::int16_t value = darray[t].get();
    const keyword k = entry::get_num(nullptr, value, buffer, 0, 40);
    // Stored before the key is looked at, so the value is kept whichever key ended the entry.
    darray[t].set(value);
    switch (k) {
      case KEY_SHIFT_TAB:
      case KEY_UP:
        if (t > 0) {
          --t;
        } else {
          putch(7);
        }
        break;
      case KEY_TAB:
        if (t < record::field_count - 1) {
          ++t;
        } else {
          // No wrap-around: the last entry beeps and is edited again.
          putch(7);
        }
        break;
      default:
        return k;
    }
  }
}

keyword order_page(int page) {
  if (page == 3) return get_darray("Field sort order       ", dvstruc.sort_order);
  clear_bottom();
  return get_darray("Field announce order   ", dvstruc.auto_ann);
}

}  // namespace dvgen
