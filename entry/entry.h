#pragma once
// The single-line field editor and the number entry built on it. Every value
// the user types goes through these two.

#include <cstddef>
#include <cstdint>

#include "core/keys.h"

namespace entry {

// Edits the text `def_val` (a field of `def_size` bytes) in a field of
// `length` cells at the text position, after `prompt` (nullptr for none).
// `type` 1 takes only the digits 0 to 9; any other value every byte from
// 0x20 to 0xFF. `buf` is the work buffer (at least def_size + 1 and
// length + 1 bytes).
//
// Returns the ending key word. KEY_ENTER, KEY_TAB, KEY_SHIFT_TAB, KEY_ALT_X,
// KEY_UP, KEY_DOWN, KEY_PGUP and KEY_PGDN store the edited text first;
// KEY_ESC and KEY_ALT_Q leave def_val as it was.
//
// No byte outside def_val's def_size bytes is read or written: a stored text
// without a zero byte in its field is shown and edited as def_size
// characters, and written back without one when it keeps that length.
core::keyword get_string(const char* prompt, char* def_val, std::size_t def_size, char* buf,
                         std::int16_t length, std::int16_t type);

// Edits a 16-bit number in a digits-only field as wide as the decimal text
// of `max`. A number outside min to max is not stored: the entry starts
// again on the stored value. Returns the ending key word; KEY_ESC never
// stores.
core::keyword get_num(const char* prompt, std::int16_t& def_val, char* buf, std::int16_t min,
                      std::int16_t max);

}  // namespace entry
