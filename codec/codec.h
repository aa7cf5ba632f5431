#pragma once
// The format text codec: the coded form of the record's format texts and
// their escaped ASCII form, in which every element is a backslash escape.
//
// The two routines meet in `ascii_buf`: format_to_ascii fills it,
// ascii_to_format reads it. Neither clears its destination first; each
// writes only the bytes it produces.
//
// Room is checked: an element is written whole or not at all. When the next
// element does not fit, the conversion stops there, ends its output properly
// and returns false; true means that everything was converted.

#include <cstddef>
#include <cstdint>

namespace codec {

inline constexpr std::size_t ascii_size = 120;  // 119 characters and the 0x00
inline constexpr std::size_t field_size = 150;  // a format field of the record

// The escaped ASCII form, ended by 0x00.
extern std::uint8_t ascii_buf[ascii_size];

// Converts the `length` coded bytes from `fpoint` on (none when length is 0
// or less) into ascii_buf, ended by 0x00. Reads no byte at or after
// fpoint + length: an element whose three bytes do not all lie within the
// text is dropped. No output joins the next character into an escape:
// nothing is written for a code byte that has no escape, a backslash held in
// an 0xB9 element is doubled like any other, and a digit right after a field
// number gets the empty escape "\&" in front ("\1\&2", not "\12").
// Stops before the first escape that would not fit in 119 characters and
// returns false then.
bool format_to_ascii(const std::uint8_t* fpoint, std::int16_t length);

// Converts the ASCII form in ascii_buf (up to its 0x00, never past its 120
// bytes) into coded bytes from `fpoint` on, and stores the number written,
// the final 0x00 included, through `flength`. Escapes of no meaning, field
// numbers outside 1 to 40 (0 and 256 up too, and runs of any length) and \s
// or \S without a character after them store nothing. At most `capacity`
// bytes are written: the conversion stops before an element that would leave
// no room for the final 0x00, and returns false then.
bool ascii_to_format(std::uint8_t* fpoint, std::int16_t* flength,
                     std::size_t capacity = field_size);

}  // namespace codec
