/*
 * Turns a key word into text by looking it up in a fixed table, then falling back to a quoted
 * character or to hex digits. A whole script becomes one line, its keys parted by single spaces.
 */
#pragma once
// Readable names of key words for test messages, and small key-script helpers.

#include <cstdio>
#include <string>
#include <utility>

#include "core/keys.h"
#include "support/session.h"

namespace test {

inline std::string key_name(core::keyword k) {
  using namespace core;
  static const std::pair<keyword, const char*> names[] = {
      {KEY_ESC, "Esc"},
      {KEY_BACKSPACE, "Backspace"},
      {KEY_SHIFT_TAB, "Shift-Tab"},
      {KEY_TAB, "Tab"},
      {KEY_ALT_Q, "Alt-Q"},
      {KEY_ENTER, "Enter"},
      {KEY_ALT_X, "Alt-X"},
      {KEY_HOME, "Home"},
      {KEY_UP, "Up"},
      {KEY_PGUP, "PgUp"},
      {KEY_PAD_MINUS, "Pad-minus"},
      {KEY_LEFT, "Left"},
      {KEY_PAD_5, "Pad-5"},
      {KEY_RIGHT, "Right"},
      {KEY_PAD_PLUS, "Pad-plus"},
      {KEY_END, "End"},
      {KEY_DOWN, "Down"},
      {KEY_PGDN, "PgDn"},
      {KEY_INS, "Ins"},
      {KEY_DEL, "Del"},
      {KEY_NO_FUNCTION, "no-function"},
  };
  // The table goes first, so a key named there keeps its name even if its value were printable.
  for (const auto& [key, name] : names) {
    if (key == k) return name;
  }
  char text[16];
  if (k >= 0x20 && k <= 0x7E) {
    std::snprintf(text, sizeof text, "'%c'", static_cast<char>(k));
  } else {
    // An unnamed 0x1F gives "0x001F"; even eight hex digits fit in text, taking 11 bytes with the
    // terminator.
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(k));
  }
  return text;
}

inline std::string key_names(const Keys& keys) {
  std::string out;
  for (const core::keyword k : keys) out.append(out.empty() ? "" : " ").append(key_name(k));
  return out;
}

// `n` presses of one key.
inline Keys times(int n, core::keyword k) {
  // n must not be negative, as the cast would turn -1 into the largest size.
  return Keys(static_cast<std::size_t>(n), k);
}

}  // namespace test
