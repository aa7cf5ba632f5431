/*
 * Answers for page 437 by forwarding to its fixed entry in the page array, so use_code_page
 * changes nothing here. append_utf8 depends on no page, and CodePage::to_utf8 builds its output
 * with it.
 */
#include "core/cp437.h"

#include "core/code_page.h"

namespace core {

char32_t cp437_glyph(std::uint8_t b) {
  return cp437_page().glyph(b);
}

int cp437_byte(char32_t u) {
  return cp437_page().byte(u);
}

int cp437_screen_byte(char32_t u) {
  return cp437_page().screen_byte(u);
}

void append_utf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    // Six bits go into each trailing byte and the rest into the lead byte: U+263A becomes 0xE2
    // 0x98 0xBA.
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

std::string cp437_to_utf8(const std::string& bytes) {
  return cp437_page().to_utf8(bytes);
}

}  // namespace core
