#include <iterator>
#include <string_view>

#include "core/keyboard.h"
#include "core/keyboard_tables.h"

namespace core {

using namespace keytab;

namespace {

// ROW ; COL: the answer to a cursor position request.
bool cursor_report(std::string_view p) {
  const std::size_t semi = p.find(';');
  if (semi == std::string_view::npos || semi == 0 || semi + 1 == p.size()) return false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (i != semi && (p[i] < '0' || p[i] > '9')) return false;
  }
  return true;
}

// The modifiers of a sequence's modifier parameter (1 and their sum), less
// Caps Lock (64) and Num Lock (128): 0 for none.
long without_locks(long parameter) {
  constexpr long caps_lock = 64;
  constexpr long num_lock = 128;
  return (parameter - 1) & ~(caps_lock | num_lock);
}

}  // namespace

keyword KeyDecoder::finish_csi(std::uint8_t final_byte) {
  // Reports and replies, told by their first parameter byte and their end:
  // long parameters (device attributes) may not fit, so these come first.
  const char lead = param_len_ > 0 ? params_[0] : '\0';
  if ((final_byte == 'M' && param_len_ > 0) || (final_byte == 'm' && lead == '<')) {
    return nothing;  // SGR and urxvt mouse reports
  }
  if ((final_byte == 'I' || final_byte == 'O') && param_len_ == 0) return nothing;  // focus
  if (final_byte == 'c' && (lead == '?' || lead == '>')) {  // device attributes
    // Asked for after the protocol's flags: their reply comes first, or never.
    if (lead == '?' && protocol_ == Protocol::unknown) protocol_ = Protocol::no;
    return nothing;
  }
  if (final_byte == 'u' && lead == '?') {  // the keyboard protocol's flags
    if (protocol_ == Protocol::unknown) protocol_ = Protocol::yes;
    return nothing;
  }
  if (final_byte == 'u' && !param_overflow_) return protocol_key();
  if (param_overflow_) return KEY_NO_FUNCTION;
  const std::string_view params(params_, static_cast<std::size_t>(param_len_));
  if (final_byte == '~' && params == "200") return KEY_PASTE_BEGIN;
  if (final_byte == '~' && params == "201") return nothing;  // an end without a start
  if (final_byte == 'R' && cursor_report(params)) return nothing;
  // Up to two numbers: the key's number and the modifier (1 = none).
  int nums[2] = {0, 1};
  int count = 0;
  bool digits = false;
  for (int i = 0; i < param_len_; ++i) {
    const char c = params_[i];
    if (c >= '0' && c <= '9') {
      if (count >= 2) return KEY_NO_FUNCTION;
      if (!digits) nums[count] = 0;
      nums[count] = nums[count] * 10 + (c - '0');
      if (nums[count] > 9999) return KEY_NO_FUNCTION;
      digits = true;
    } else if (c == ';') {
      if (++count >= 2) return KEY_NO_FUNCTION;
      digits = false;
    } else {
      return KEY_NO_FUNCTION;  // private markers (mouse, paste, ...)
    }
  }
  // With Shift, Ctrl, Alt or another modifier the key has no function; the
  // lock keys (kitty sends them with every key once on) change nothing.
  if (without_locks(nums[1]) != 0) return KEY_NO_FUNCTION;
  if (final_byte == 'Z') return param_len_ == 0 ? KEY_SHIFT_TAB : KEY_NO_FUNCTION;
  if (final_byte == '~') return param_len_ == 0 ? KEY_NO_FUNCTION : tilde_key(nums[0]);
  return final_key(final_byte, Introducer::csi);
}

// A key as the keyboard protocol reports it: CSI code ; modifiers u, where
// the modifiers are 1 and the sum of Shift 1, Alt 2, Ctrl 4, ... (Caps Lock
// 64 and Num Lock 128 are left out). Sub-parameters after ':' are skipped.
// Shift-Tab comes as CSI 9 ; 2 u.
keyword KeyDecoder::protocol_key() const {
  long nums[2] = {0, 1};
  int count = 0;
  bool sub = false;
  bool any = false;
  for (int i = 0; i < param_len_; ++i) {
    const char c = params_[i];
    if (c >= '0' && c <= '9') {
      if (sub) continue;
      if (!any) nums[count] = 0;
      nums[count] = nums[count] * 10 + (c - '0');
      if (nums[count] > 0x10FFFF) return KEY_NO_FUNCTION;
      any = true;
    } else if (c == ':') {
      sub = true;
    } else if (c == ';') {
      if (++count >= 2) break;  // the text's code points follow: not needed here
      sub = false;
      any = false;
    } else {
      return KEY_NO_FUNCTION;
    }
  }
  const long code = nums[0];
  const long mods = without_locks(nums[1]);
  constexpr long shift = 1;
  constexpr long alt = 2;
  constexpr long ctrl = 4;
  if (mods == 0) {
    switch (code) {
      case 27:
        return KEY_ESC;
      case 13:
        return KEY_ENTER;
      case 9:
        return KEY_TAB;
      case 127:
        return KEY_BACKSPACE;
      default:
        break;
    }
    // The keypad's own code points, as its keys give them in application mode.
    static constexpr keyword keypad[] = {
        char_key('0'), char_key('1'), char_key('2'), char_key('3'), char_key('4'), char_key('5'),
        char_key('6'), char_key('7'), char_key('8'), char_key('9'), char_key('.'), char_key('/'),
        char_key('*'), KEY_PAD_MINUS, KEY_PAD_PLUS,  KEY_ENTER,     char_key('='), char_key(','),
        KEY_LEFT,      KEY_RIGHT,     KEY_UP,        KEY_DOWN,      KEY_PGUP,      KEY_PGDN,
        KEY_HOME,      KEY_END,       KEY_INS,       KEY_DEL,       KEY_PAD_5,
    };
    constexpr long first_keypad = 57399;
    if (code >= first_keypad && code < first_keypad + static_cast<long>(std::size(keypad))) {
      return keypad[code - first_keypad];
    }
    return KEY_NO_FUNCTION;  // function, media and modifier keys
  }
  if (mods == shift && code == 9) return KEY_SHIFT_TAB;
  if ((mods & ~shift) == alt && code >= 0x20 && code < 0x7F) {
    return alt_key(static_cast<std::uint8_t>(code));  // Alt-X and Alt-Q among them
  }
  if (mods == ctrl) {
    // As the legacy bytes give them: Ctrl-[ is ESC, Ctrl-I TAB, Ctrl-M CR,
    // Ctrl-H BS; the other Ctrl keys have no function.
    switch (code) {
      case '[':
        return KEY_ESC;
      case 'i':
        return KEY_TAB;
      case 'm':
        return KEY_ENTER;
      case 'h':
        return KEY_BACKSPACE;
      default:
        return code >= 0x40 && code < 0x80 ? control_key(static_cast<std::uint8_t>(code & 0x1F))
                                           : KEY_NO_FUNCTION;
    }
  }
  return KEY_NO_FUNCTION;
}

keyword KeyDecoder::finish_ss3(std::uint8_t final_byte) const {
  if (param_len_ != 0) return KEY_NO_FUNCTION;  // modified function keys
  return final_key(final_byte, Introducer::ss3);
}

}  // namespace core
