#pragma once
// Decimal text of 16-bit numbers and the byte classes, as the program's
// entry routines and the format codec need them.

#include <cstdint>

namespace core {

// Writes the decimal text of v (a minus sign, then digits without leading
// zeros; "0" for zero) into buf, which needs 7 bytes. Returns buf.
char* itoa(std::int16_t v, char* buf);

// Reads a decimal number: skips blanks and tabs, takes one sign, then digits
// up to the first other byte. No digits gives 0. The result wraps to 16 bits
// without notice, as the old library did.
std::int16_t atoi(const char* s);

// '0' to '9' only; no byte from 0x80 up is a digit.
constexpr bool is_digit(std::uint8_t c) {
  return c >= '0' && c <= '9';
}
// 'a' to 'z' only.
constexpr bool is_lower(std::uint8_t c) {
  return c >= 'a' && c <= 'z';
}

}  // namespace core
