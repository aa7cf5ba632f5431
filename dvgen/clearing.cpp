/*
 * Blanks the screen with line feeds on its bottom row, and single rows with 80 spaces.
 */
#include "core/console.h"
#include "dvgen/screens.h"

namespace dvgen {

using namespace core;

void clear_screen() {
  _settextposition(25, 1);
  for (int i = 0; i < 25; ++i) putch(10);
  _settextposition(1, 1);
}

void clear_line(std::int16_t l) {
  _settextposition(l, 1);
  for (int i = 0; i < 80; ++i) putch(32);
  _settextposition(l, 1);
}

void clear_bottom() {
  // Row 22 goes last, so that a prompt can follow at the cursor.
  clear_line(24);
  clear_line(23);
  clear_line(22);
}

}  // namespace dvgen
