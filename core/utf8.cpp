/*
 * Decodes a character in three steps: the lead byte gives length and top bits, each continuation
 * byte adds six bits, and the finished value is checked. C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
 */
#include "core/utf8.h"

namespace core {

int utf8_lead(std::uint8_t b, char32_t& bits) {
  if (b >= 0xC2 && b <= 0xDF) {
    bits = b & 0x1Fu;
    return 2;
  }
  if (b >= 0xE0 && b <= 0xEF) {
    bits = b & 0x0Fu;
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    bits = b & 0x07u;
    return 4;
  }
  return 0;
}

bool utf8_valid(char32_t u, int n) {
  // Indexed by length: E0 80 80 decodes to 0, below 0x800, and is refused as overlong.
  static constexpr char32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
  return n >= 2 && n <= 4 && u >= least[n] && u <= 0x10FFFF && !(u >= 0xD800 && u <= 0xDFFF);
}

std::size_t utf8_decode(std::string_view s, std::size_t i, char32_t& u) {
  const int n = utf8_lead(static_cast<std::uint8_t>(s[i]), u);
  if (n == 0 || i + static_cast<std::size_t>(n) > s.size()) return 0;
  for (int k = 1; k < n; ++k) {
    const auto b = static_cast<std::uint8_t>(s[i + static_cast<std::size_t>(k)]);
    if (!utf8_continuation(b)) return 0;
    u = (u << 6) | (b & 0x3Fu);
  }
  return utf8_valid(u, n) ? static_cast<std::size_t>(n) : 0;
}

}  // namespace core
