#pragma once
// The code bytes of the coded form, shared by both directions.

#include <cstdint>
#include <initializer_list>

namespace codec::code {

inline constexpr std::uint8_t tab = 0x89;        // \t
inline constexpr std::uint8_t newline = 0xA3;    // \n, followed by one 0x00
inline constexpr std::uint8_t page = 0xA5;       // \p, followed by one 0x00
inline constexpr std::uint8_t shift = 0xB6;      // \s L and \S L
inline constexpr std::uint8_t character = 0xB9;  // a byte outside 0x20 to 0x7E
inline constexpr std::uint8_t escape_c = 0xBB;   // \c
inline constexpr std::uint8_t escape_r = 0xBC;   // \r
inline constexpr std::uint8_t escape_d = 0xBD;   // \d
inline constexpr std::uint8_t field = 0xBF;      // \N, argument N - 1

inline constexpr std::uint8_t backslash = 0x5C;

// The letter of the escapes that take no argument; 0 for any other byte.
constexpr char letter_of(std::uint8_t code_byte) {
  switch (code_byte) {
    case tab:
      return 't';
    case newline:
      return 'n';
    case page:
      return 'p';
    case escape_c:
      return 'c';
    case escape_r:
      return 'r';
    case escape_d:
      return 'd';
    default:
      return 0;
  }
}

// The code byte of an escape letter without argument; 0 for any other.
constexpr std::uint8_t code_of(std::uint8_t letter) {
  for (const std::uint8_t b : {tab, newline, page, escape_c, escape_r, escape_d}) {
    if (static_cast<std::uint8_t>(letter_of(b)) == letter) return b;
  }
  return 0;
}

}  // namespace codec::code
