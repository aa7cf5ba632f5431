#include "core/text.h"

namespace core {

char* itoa(std::int16_t v, char* buf) {
  char digits[6];
  int n = 0;
  // Work on the magnitude as unsigned so that -32768 needs no special case.
  auto mag = static_cast<std::uint16_t>(v < 0 ? -static_cast<int>(v) : v);
  do {
    digits[n++] = static_cast<char>('0' + mag % 10);
    mag = static_cast<std::uint16_t>(mag / 10);
  } while (mag != 0);
  char* out = buf;
  if (v < 0) *out++ = '-';
  while (n > 0) *out++ = digits[--n];
  *out = '\0';
  return buf;
}

std::int16_t atoi(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  bool negative = false;
  if (*s == '-' || *s == '+') negative = (*s++ == '-');
  std::uint16_t value = 0;  // unsigned arithmetic wraps without overflow
  while (is_digit(static_cast<std::uint8_t>(*s))) {
    value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(*s++ - '0'));
  }
  if (negative) value = static_cast<std::uint16_t>(0u - value);
  return static_cast<std::int16_t>(value);
}

}  // namespace core
