#pragma once
// Key words: the scan code in the high byte, the character in the low byte
// (0 for keys that have no character).

#include <cstdint>

namespace core {

using keyword = std::uint16_t;

inline constexpr keyword KEY_ESC = 0x011B;
inline constexpr keyword KEY_BACKSPACE = 0x0E08;
inline constexpr keyword KEY_SHIFT_TAB = 0x0F00;
inline constexpr keyword KEY_TAB = 0x0F09;
inline constexpr keyword KEY_ALT_Q = 0x1000;
inline constexpr keyword KEY_ENTER = 0x1C0D;
inline constexpr keyword KEY_ALT_X = 0x2D00;
inline constexpr keyword KEY_HOME = 0x4700;
inline constexpr keyword KEY_UP = 0x4800;
inline constexpr keyword KEY_PGUP = 0x4900;
inline constexpr keyword KEY_PAD_MINUS = 0x4A00;
inline constexpr keyword KEY_LEFT = 0x4B00;
inline constexpr keyword KEY_PAD_5 = 0x4C00;
inline constexpr keyword KEY_RIGHT = 0x4D00;
inline constexpr keyword KEY_PAD_PLUS = 0x4E00;
inline constexpr keyword KEY_END = 0x4F00;
inline constexpr keyword KEY_DOWN = 0x5000;
inline constexpr keyword KEY_PGDN = 0x5100;
inline constexpr keyword KEY_INS = 0x5200;
inline constexpr keyword KEY_DEL = 0x5300;

// Keys that the terminal can send but that have no function here: function
// keys, modified cursor keys, unknown sequences. Its character byte is 0, so
// every entry refuses it.
inline constexpr keyword KEY_NO_FUNCTION = 0xFF00;

// The start and the end of a bracketed paste: markers from the terminal's
// input that the console consumes, so that pasted text acts as typed and
// its refusals ring one bell. No page or entry ever sees them.
inline constexpr keyword KEY_PASTE_BEGIN = 0xFE00;
inline constexpr keyword KEY_PASTE_END = 0xFE01;

// The key word of a character key (0x20 to 0xFF in the file's code page).
constexpr keyword char_key(std::uint8_t c) {
  return c;
}

}  // namespace core
