#pragma once
// Windows console key events to key words. Pure: the event's fields go in,
// as ReadConsoleInputW gives them, with Windows' own numbers for the keys
// and the modifier state; no Windows header, so that it is tested on every
// host.

#include <cstdint>

#include "core/keys.h"

namespace windows {

// dwControlKeyState's bits.
inline constexpr std::uint32_t right_alt_pressed = 0x0001;
inline constexpr std::uint32_t left_alt_pressed = 0x0002;
inline constexpr std::uint32_t right_ctrl_pressed = 0x0004;
inline constexpr std::uint32_t left_ctrl_pressed = 0x0008;
inline constexpr std::uint32_t shift_pressed = 0x0010;
inline constexpr std::uint32_t num_lock_on = 0x0020;
inline constexpr std::uint32_t enhanced_key = 0x0100;

// The virtual keys that matter here.
namespace vk {
inline constexpr std::uint16_t back = 0x08, tab = 0x09, clear = 0x0C, enter = 0x0D, shift = 0x10,
                               control = 0x11, menu = 0x12, pause = 0x13, capital = 0x14,
                               escape = 0x1B, prior = 0x21, next = 0x22, end = 0x23, home = 0x24,
                               left = 0x25, up = 0x26, right = 0x27, down = 0x28, insert = 0x2D,
                               del = 0x2E, lwin = 0x5B, rwin = 0x5C, numpad0 = 0x60, numpad9 = 0x69,
                               add = 0x6B, subtract = 0x6D, numlock = 0x90, scroll = 0x91;
}  // namespace vk

// One KEY_EVENT_RECORD.
struct KeyEvent {
  bool down = true;
  std::uint16_t repeat = 1;
  std::uint16_t key = 0;  // wVirtualKeyCode
  char16_t ch = 0;        // uChar.UnicodeChar
  std::uint32_t state = 0;
};

// The key word of one event and how many times it came (its repeat count);
// 0 times for an event that is no key of its own: a key-up, a modifier, a
// digit of an Alt code, one with neither a virtual key nor a character. Esc is known by its virtual
// key (Wine gives it no character); AltGr (Ctrl and Alt together) with a character is that
// character; Alt-X and Alt-Q need Alt without Ctrl; Ctrl-C is a key.
struct Mapped {
  core::keyword key = 0;
  int times = 0;
};
Mapped map_key(const KeyEvent& e);

}  // namespace windows
