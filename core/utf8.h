#pragma once
// UTF-8, decoded in one place for the key decoder, file names and dvtool.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace core {

// The length (2 to 4) of the character that lead byte b starts, with the
// lead's bits of the code point in `bits`; 0 when b starts none (ASCII, a
// continuation byte, 0xC0, 0xC1, 0xF5 and up).
int utf8_lead(std::uint8_t b, char32_t& bits);

inline bool utf8_continuation(std::uint8_t b) {
  return (b & 0xC0) == 0x80;
}

// Whether code point u, coded in n bytes, is a character: no overlong
// form, no surrogate, nothing past U+10FFFF.
bool utf8_valid(char32_t u, int n);

// The character at s[i], and its length; 0 when the bytes there are no
// well-formed character of more than one byte.
std::size_t utf8_decode(std::string_view s, std::size_t i, char32_t& u);

}  // namespace core
