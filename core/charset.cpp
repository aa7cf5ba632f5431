/*
 * Links a single-byte terminal set to the code page with one table for each direction. With no set
 * installed, screen_to_terminal falls back to UTF-8. Only the address of the installed set is
 * kept, so the caller's object must outlive its use.
 */
#include "core/charset.h"

#include "core/code_page.h"

namespace core {

namespace {
const ByteCharset* in_use = nullptr;

bool prints(char32_t u) {
  return u >= 0x20 && u != 0x7F && (u < 0x80 || u > 0x9F);
}
}  // namespace

ByteCharset make_byte_charset(const std::array<char32_t, 256>& code_points) {
  ByteCharset c;
  c.code_point = code_points;
  c.to_screen.fill(-1);
  c.from_screen.fill(stand_in);
  for (std::size_t b = 0; b < 256; ++b) {
    const char32_t u = code_points[b];
    c.printable[b] = prints(u);
    if (c.printable[b]) c.to_screen[b] = static_cast<std::int16_t>(code_page().screen_byte(u));
  }
  // The first match ends the search, so the set's lowest byte wins. Glyphs 0x00 and 0x20 are both
  // U+0020 and get the same byte.
  for (std::size_t g = 0; g < 256; ++g) {
    const char32_t u = code_page().glyph(static_cast<std::uint8_t>(g));
    for (std::size_t b = 0; b < 256; ++b) {
      if (c.printable[b] && code_points[b] == u) {
        c.from_screen[g] = static_cast<std::uint8_t>(b);
        break;
      }
    }
  }
  return c;
}

const ByteCharset* byte_charset() {
  return in_use;
}

void use_byte_charset(const ByteCharset* charset) {
  in_use = charset;
}

std::string screen_to_terminal(const std::string& bytes) {
  if (in_use == nullptr) return code_page().to_utf8(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes)
    out += static_cast<char>(in_use->from_screen[static_cast<std::uint8_t>(c)]);
  return out;
}

}  // namespace core
