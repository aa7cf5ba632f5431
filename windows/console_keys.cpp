#include "windows/console_keys.h"

#include "core/code_page.h"
#include "core/keyboard_tables.h"

namespace windows {

using core::char_key;
using core::code_page;
using core::KEY_DEL;
using core::KEY_DOWN;
using core::KEY_END;
using core::KEY_ESC;
using core::KEY_HOME;
using core::KEY_INS;
using core::KEY_LEFT;
using core::KEY_NO_FUNCTION;
using core::KEY_PAD_5;
using core::KEY_PAD_MINUS;
using core::KEY_PAD_PLUS;
using core::KEY_PGDN;
using core::KEY_PGUP;
using core::KEY_RIGHT;
using core::KEY_SHIFT_TAB;
using core::KEY_UP;
namespace keytab = core::keytab;
using core::keyword;

namespace {

// The key word of a character, as the terminal's decoder gives it for the
// same character in UTF-8.
keyword character(char16_t ch) {
  if (ch < 0x20 || ch == 0x7F) return keytab::control_key(static_cast<std::uint8_t>(ch));
  if (ch >= 0xD800 && ch <= 0xDFFF) return KEY_NO_FUNCTION;  // beyond every code page
  const int b = code_page().screen_byte(ch);
  return b < 0 ? KEY_NO_FUNCTION : char_key(static_cast<std::uint8_t>(b));
}

bool is_modifier(std::uint16_t key) {
  switch (key) {
    case vk::shift:
    case vk::control:
    case vk::menu:
    case vk::capital:
    case vk::numlock:
    case vk::scroll:
    case vk::lwin:
    case vk::rwin:
      return true;
    default:
      return false;
  }
}

// A key of the numeric pad that types a digit of an Alt code: the digits,
// or with Num Lock off the cursor keys of the pad (which are not enhanced).
bool pad_digit(const KeyEvent& e) {
  if (e.key >= vk::numpad0 && e.key <= vk::numpad9) return true;
  if ((e.state & enhanced_key) != 0) return false;
  switch (e.key) {
    case vk::insert:
    case vk::end:
    case vk::down:
    case vk::next:
    case vk::left:
    case vk::clear:
    case vk::right:
    case vk::home:
    case vk::up:
    case vk::prior:
      return true;
    default:
      return false;
  }
}

// The cursor and editing keys, and the pad's own keys, by virtual key.
keyword editing_key(std::uint16_t key) {
  switch (key) {
    case vk::home:
      return KEY_HOME;
    case vk::up:
      return KEY_UP;
    case vk::prior:
      return KEY_PGUP;
    case vk::left:
      return KEY_LEFT;
    case vk::clear:
      return KEY_PAD_5;
    case vk::right:
      return KEY_RIGHT;
    case vk::end:
      return KEY_END;
    case vk::down:
      return KEY_DOWN;
    case vk::next:
      return KEY_PGDN;
    case vk::insert:
      return KEY_INS;
    case vk::del:
      return KEY_DEL;
    case vk::subtract:
      return KEY_PAD_MINUS;
    case vk::add:
      return KEY_PAD_PLUS;
    default:
      return 0;
  }
}

keyword key_of(const KeyEvent& e) {
  const bool alt = (e.state & (left_alt_pressed | right_alt_pressed)) != 0;
  const bool ctrl = (e.state & (left_ctrl_pressed | right_ctrl_pressed)) != 0;
  const bool shift = (e.state & shift_pressed) != 0;
  // AltGr comes as Right-Alt with Left-Ctrl: with a character it is that
  // character (AltGr-Q is @ on a German keyboard), never an Alt key.
  if (alt && ctrl && e.ch >= 0x20) return character(e.ch);
  if (e.key == vk::escape) return alt || ctrl || shift ? KEY_NO_FUNCTION : KEY_ESC;
  if (alt && !ctrl) {
    const bool letter = e.key >= 'A' && e.key <= 'Z';
    const bool digit = e.key >= '0' && e.key <= '9';
    return letter || digit ? keytab::alt_key(static_cast<std::uint8_t>(e.key)) : KEY_NO_FUNCTION;
  }
  if (e.key == vk::tab && shift && !ctrl) return KEY_SHIFT_TAB;
  // The pad's minus and plus with a character type it, as on the PC
  // keyboard (and in a terminal); only without one are they the pad's keys.
  if ((e.key == vk::subtract || e.key == vk::add) && e.ch != 0 && !ctrl) return character(e.ch);
  if (const keyword k = editing_key(e.key); k != 0) {
    return alt || ctrl || shift ? KEY_NO_FUNCTION : k;
  }
  if (e.ch == 0) return KEY_NO_FUNCTION;  // function keys and the like
  return character(e.ch);
}

}  // namespace

Mapped map_key(const KeyEvent& e) {
  if (!e.down) {
    // Only the Alt release that carries the character of an Alt code.
    if (e.key == vk::menu && e.ch != 0) return {character(e.ch), 1};
    return {};
  }
  if (is_modifier(e.key)) return {};
  // Neither a key nor a character: what a console makes of input that it
  // cannot read as one (Wine, of a paste's markers from the terminal).
  if (e.key == 0 && e.ch == 0) return {};
  const bool alt = (e.state & (left_alt_pressed | right_alt_pressed)) != 0;
  const bool ctrl = (e.state & (left_ctrl_pressed | right_ctrl_pressed)) != 0;
  if (alt && !ctrl && pad_digit(e)) return {};  // a digit of an Alt code
  return {key_of(e), e.repeat == 0 ? 1 : static_cast<int>(e.repeat)};
}

}  // namespace windows
