#pragma once
// The terminal's character set, which is also that of the names the user
// types and of the lines on standard error: UTF-8, or a single-byte set
// (ISO-8859-1, -15, ...) that the locale names. A single-byte set is held in
// tables built once at start, so that no frame and no key converts anything
// but by looking a byte up.

#include <array>
#include <cstdint>
#include <string>

namespace core {

struct ByteCharset {
  // The file's code page byte (core/code_page.h) of each of the set's
  // bytes, as the screen shows it; -1 where the code page has no such
  // character (or the byte is a control). ASCII bytes are never looked up
  // here.
  std::array<std::int16_t, 256> to_screen{};
  // The set's byte for each glyph of the code page; the stand-in where the
  // set lacks it.
  std::array<std::uint8_t, 256> from_screen{};
  // Whether each of the set's bytes is a character that prints (not a
  // control, not unassigned).
  std::array<bool, 256> printable{};
  // The Unicode character of each of the set's bytes (0 where it has none).
  std::array<char32_t, 256> code_point{};
};

// What a byte that the set lacks is drawn as.
inline constexpr std::uint8_t stand_in = '?';

// The tables of a single-byte set, from the Unicode character of each of its
// bytes (0 where the byte has none), for the code page in use: made after
// the page is chosen.
ByteCharset make_byte_charset(const std::array<char32_t, 256>& code_points);

// The single-byte set in use, or null for UTF-8 (from the start).
const ByteCharset* byte_charset();
// Set once at start, before anything is drawn or typed; null: UTF-8.
void use_byte_charset(const ByteCharset* charset);

// Bytes of the code page as their glyphs in the terminal's set (UTF-8 or
// the single-byte set).
std::string screen_to_terminal(const std::string& bytes);

}  // namespace core
