#pragma once
// Code page 437 itself, whatever page the file's texts are read in
// (core/code_page.h): the glyph of every byte, and the byte of a Unicode
// character where the code page has one.

#include <cstdint>
#include <string>

namespace core {

// The Unicode character shown for byte b. 0x00 shows as a blank; 0x01 to
// 0x1F and 0x7F show as their glyphs (U+263A ... U+2302), never as controls.
char32_t cp437_glyph(std::uint8_t b);

// The byte for Unicode character u, or -1 when code page 437 has none.
// Control characters have none: they are keys, not characters.
int cp437_byte(char32_t u);

// The byte that the screen shows as u: as cp437_byte, and also the glyph
// row's bytes 0x01 to 0x1F and 0x7F (U+263A ... U+2302), which typed or
// named stand for those bytes. -1 when there is none.
int cp437_screen_byte(char32_t u);

// Appends the UTF-8 form of u.
void append_utf8(std::string& out, char32_t u);

// Bytes as their glyphs in UTF-8.
std::string cp437_to_utf8(const std::string& bytes);

}  // namespace core
