#include "core/keyboard_tables.h"

namespace core::keytab {

keyword control_key(std::uint8_t b) {
  switch (b) {
    case 0x08:
    case 0x7F:
      return KEY_BACKSPACE;
    case 0x09:
      return KEY_TAB;
    case 0x0A:
    case 0x0D:
      return KEY_ENTER;
    default:
      // Other Ctrl keys: a character byte below 32 with no function.
      return static_cast<keyword>(KEY_NO_FUNCTION | b);
  }
}

keyword alt_key(std::uint8_t b) {
  static constexpr std::uint8_t letter_scan[26] = {
      0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
  };
  if (b >= 'a' && b <= 'z') b = static_cast<std::uint8_t>(b - 'a' + 'A');
  if (b >= 'A' && b <= 'Z') return static_cast<keyword>(letter_scan[b - 'A'] << 8);
  if (b >= '1' && b <= '9') return static_cast<keyword>((0x78 + b - '1') << 8);
  if (b == '0') return 0x8100;
  return KEY_NO_FUNCTION;
}

// The keys that end in one letter after ESC [ or ESC O: the cursor keys in
// either mode, the keypad in application mode (ESC O), and the keypad 5 of
// xterm and of the Linux console.
//
// A keypad digit comes as ESC O p to ESC O y, and its point as ESC O n,
// only with Num Lock off (with it on, terminals send the digit itself), so
// they are what the keypad's caps say without Num Lock, as on the PC
// keyboard: 7 Home, 8 Up, 9 PgUp, 4 Left, 5, 6 Right, 1 End, 2 Down, 3 PgDn,
// 0 Ins, the point Del. Minus and plus type their character whatever
// Num Lock says, as on that keyboard; so do the other keys with a character.
keyword final_key(std::uint8_t final_byte, Introducer in) {
  struct Final {
    char byte;
    keyword key;
    bool csi;
    bool ss3;
  };
  static constexpr Final finals[] = {
      {'A', KEY_UP, true, true},         {'B', KEY_DOWN, true, true},
      {'C', KEY_RIGHT, true, true},      {'D', KEY_LEFT, true, true},
      {'H', KEY_HOME, true, true},       {'F', KEY_END, true, true},
      {'E', KEY_PAD_5, true, true},      {'G', KEY_PAD_5, true, false},
      {'M', KEY_ENTER, false, true},     {'m', char_key('-'), false, true},
      {'k', char_key('+'), false, true}, {'j', char_key('*'), false, true},
      {'l', char_key(','), false, true}, {'o', char_key('/'), false, true},
      {'X', char_key('='), false, true}, {'p', KEY_INS, false, true},
      {'q', KEY_END, false, true},       {'r', KEY_DOWN, false, true},
      {'s', KEY_PGDN, false, true},      {'t', KEY_LEFT, false, true},
      {'u', KEY_PAD_5, false, true},     {'v', KEY_RIGHT, false, true},
      {'w', KEY_HOME, false, true},      {'x', KEY_UP, false, true},
      {'y', KEY_PGUP, false, true},      {'n', KEY_DEL, false, true},
  };
  for (const Final& f : finals) {
    if (f.byte == static_cast<char>(final_byte) && (in == Introducer::csi ? f.csi : f.ss3)) {
      return f.key;
    }
  }
  return KEY_NO_FUNCTION;
}

keyword tilde_key(int n) {
  switch (n) {
    case 1:
    case 7:
      return KEY_HOME;
    case 2:
      return KEY_INS;
    case 3:
      return KEY_DEL;
    case 4:
    case 8:
      return KEY_END;
    case 5:
      return KEY_PGUP;
    case 6:
      return KEY_PGDN;
    default:
      return KEY_NO_FUNCTION;
  }
}

}  // namespace core::keytab
