#include "core/keyboard.h"

#include <iterator>
#include <string_view>

#include "core/cp437.h"
#include "core/utf8.h"

namespace platform {

namespace {

constexpr std::uint8_t ESC = 0x1B;
constexpr std::uint8_t BEL = 0x07;

// What a terminal sends when a paste ends.
constexpr char paste_end_marker[] = "\x1b[201~";
constexpr int paste_end_length = sizeof paste_end_marker - 1;

// A finished sequence that is no key at all: a report or a reply.
constexpr keyword nothing = 0;

bool string_introducer(std::uint8_t b) {
  return b == 'P' || b == ']' || b == '_' || b == '^';
}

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

// Alt with a letter or a digit, as the PC keyboard reports it.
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

enum class Introducer { csi, ss3 };

// The keys that end in one letter after ESC [ or ESC O: the cursor keys in
// either mode, the keypad in application mode (ESC O), and the keypad 5 of
// xterm and of the Linux console.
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
      {'u', KEY_PAD_5, false, true},     {'M', KEY_ENTER, false, true},
      {'m', KEY_PAD_MINUS, false, true}, {'k', KEY_PAD_PLUS, false, true},
      {'j', char_key('*'), false, true}, {'l', char_key(','), false, true},
      {'n', char_key('.'), false, true}, {'o', char_key('/'), false, true},
      {'X', char_key('='), false, true},
  };
  for (const Final& f : finals) {
    if (f.byte == static_cast<char>(final_byte) && (in == Introducer::csi ? f.csi : f.ss3)) {
      return f.key;
    }
  }
  // Keypad digits in application mode: ESC O p to ESC O y.
  if (in == Introducer::ss3 && final_byte >= 'p' && final_byte <= 'y') {
    return char_key(static_cast<std::uint8_t>('0' + (final_byte - 'p')));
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

// ROW ; COL: the answer to a cursor position request.
bool cursor_report(std::string_view p) {
  const std::size_t semi = p.find(';');
  if (semi == std::string_view::npos || semi == 0 || semi + 1 == p.size()) return false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (i != semi && (p[i] < '0' || p[i] > '9')) return false;
  }
  return true;
}

}  // namespace

int KeyDecoder::feed(std::uint8_t b, long long at_us, long long delay_us, keyword out[max_out]) {
  int n = 0;
  if (pending() && at_us - last_at_us_ >= delay_us) n = expire(out);
  last_at_us_ = at_us;
  return n + take(b, out + n);
}

int KeyDecoder::feed(std::uint8_t b, keyword out[max_out]) {
  return take(b, out);
}

int KeyDecoder::take(std::uint8_t b, keyword out[max_out]) {
  switch (state_) {
    case State::ground:
      return ground(b, out);

    case State::paste:
      return paste(b, out);

    case State::x10_mouse:
      if (--x10_left_ == 0) state_ = State::ground;
      return 0;

    case State::string_start:
      state_ = State::string;
      string_len_ = 0;
      return string_byte(b);

    case State::string:
      return string_byte(b);

    case State::string_esc:
      // Only ST ends a string here: an ESC followed by anything else is
      // more of the string, so that no noise in a reply becomes a key.
      if (b == '\\') {
        state_ = State::ground;
        return 0;
      }
      state_ = State::string;
      return string_byte(b);

    case State::esc:
      if (const char two[] = {static_cast<char>(ESC), static_cast<char>(b)};
          const keyword k = learned({two, 2})) {
        state_ = State::ground;  // such as the Linux console's Shift-Tab, ESC TAB
        out[0] = k;
        return 1;
      }
      if (b == ESC) {  // Esc, and a new sequence begins
        out[0] = KEY_ESC;
        return 1;
      }
      if (b == '[' || b == 'O') {
        state_ = b == '[' ? State::csi : State::ss3;
        start_sequence(b);
        return 0;
      }
      if (string_introducer(b)) {
        state_ = State::string_start;
        string_intro_ = b;
        return 0;
      }
      if (char32_t bits = 0;
          utf8_lead(b, bits) != 0) {  // Alt with a UTF-8 character: swallowed whole
        state_ = State::ground;
        const int n = ground(b, out);
        alt_ = true;
        return n;
      }
      state_ = State::ground;
      out[0] = b >= 0x20 && b < 0x7F ? alt_key(b) : KEY_NO_FUNCTION;
      return 1;

    case State::csi:
    case State::ss3:
      if (state_ == State::csi && param_len_ == 0 && !param_overflow_ && b == '[') {
        state_ = State::linux_fkey;  // ESC [ [ A: F1 on the Linux console
        return 0;
      }
      if (seq_len_ < static_cast<int>(sizeof seq_)) seq_[seq_len_++] = static_cast<char>(b);
      if (b >= 0x20 && b <= 0x3F) {
        if (param_len_ < static_cast<int>(sizeof params_)) {
          params_[param_len_++] = static_cast<char>(b);
        } else {
          param_overflow_ = true;
        }
        return 0;
      }
      if (b >= 0x40 && b <= 0x7E) {
        if (state_ == State::csi && param_len_ == 0 && !param_overflow_ && b == 'M') {
          state_ = State::x10_mouse;  // three bytes of button and position follow
          x10_left_ = 3;
          return 0;
        }
        if (const keyword k = learned({seq_, static_cast<std::size_t>(seq_len_)}); k != 0) {
          return end_sequence(k, out);
        }
        return end_sequence(state_ == State::csi ? finish_csi(b) : finish_ss3(b), out);
      }
      return abort_and_reprocess(b, out);

    case State::linux_fkey:
      state_ = State::ground;
      if (b >= 0x40 && b <= 0x7E) {
        out[0] = KEY_NO_FUNCTION;
        return 1;
      }
      return abort_and_reprocess(b, out);

    case State::utf8:
      if (!utf8_continuation(b)) return abort_and_reprocess(b, out);
      code_point_ = (code_point_ << 6) | (b & 0x3F);
      if (--utf8_need_ > 0) return 0;
      state_ = State::ground;
      out[0] = alt_ ? KEY_NO_FUNCTION : finish_utf8();
      alt_ = false;
      return 1;
  }
  return 0;
}

int KeyDecoder::ground(std::uint8_t b, keyword out[max_out]) {
  alt_ = false;
  if (b == ESC) {
    state_ = State::esc;
    return 0;
  }
  if (b < 0x20 || b == 0x7F) {
    const char c = static_cast<char>(b);
    const keyword k = learned({&c, 1});
    out[0] = k != 0 ? k : control_key(b);
    return 1;
  }
  if (b < 0x7F) {
    out[0] = char_key(b);
    return 1;
  }
  const int n = utf8_lead(b, code_point_);
  if (n == 0) {  // not a UTF-8 lead byte
    out[0] = KEY_NO_FUNCTION;
    return 1;
  }
  utf8_need_ = n - 1;
  utf8_len_ = n;
  state_ = State::utf8;
  return 0;
}

void KeyDecoder::learn(std::string_view sequence, keyword k) {
  if (sequence.empty() || k == 0) return;
  for (auto& [known, key] : learned_) {
    if (known == sequence) {
      key = k;
      return;
    }
  }
  learned_.emplace_back(sequence, k);
}

keyword KeyDecoder::learned(std::string_view bytes) const {
  for (const auto& [known, key] : learned_) {
    if (known == bytes) return key;
  }
  return 0;
}

void KeyDecoder::start_sequence(std::uint8_t introducer) {
  param_len_ = 0;
  param_overflow_ = false;
  seq_[0] = static_cast<char>(ESC);
  seq_[1] = static_cast<char>(introducer);
  seq_len_ = 2;
}

int KeyDecoder::end_sequence(keyword k, keyword out[max_out]) {
  state_ = State::ground;
  if (k == nothing) return 0;
  if (k == KEY_PASTE_BEGIN) {
    state_ = State::paste;
    marker_len_ = 0;
    utf8_need_ = 0;
    paste_cut_ = false;
  }
  out[0] = k;
  return 1;
}

int KeyDecoder::string_byte(std::uint8_t b) {
  if (b == BEL) {
    state_ = State::ground;
  } else if (b == ESC) {
    state_ = State::string_esc;
  } else if (++string_len_ >= max_string) {
    state_ = State::ground;
  }
  return 0;
}

// Inside a paste no byte is a key: only the end marker ends it.
int KeyDecoder::paste(std::uint8_t b, keyword out[max_out]) {
  if (marker_len_ > 0) {
    if (b == static_cast<std::uint8_t>(paste_end_marker[marker_len_])) {
      if (++marker_len_ < paste_end_length) return 0;
      marker_len_ = 0;
      state_ = State::ground;
      out[0] = KEY_PASTE_END;
      return 1;
    }
    // Not the end: the ESC is dropped, and what came after it was pasted.
    const int matched = marker_len_;
    marker_len_ = 0;
    int n = 0;
    for (int i = 1; i < matched; ++i) {
      n += paste_byte(static_cast<std::uint8_t>(paste_end_marker[i]), out + n);
    }
    return n + paste(b, out + n);
  }
  if (b == ESC) {
    marker_len_ = 1;
    // A character cut by the ESC is no character.
    if (utf8_need_ > 0) {
      utf8_need_ = 0;
      if (!paste_cut_) {
        out[0] = KEY_NO_FUNCTION;
        return 1;
      }
    }
    return 0;
  }
  return paste_byte(b, out);
}

// One pasted byte, outside the end marker: characters as typed, every
// control dropped, and a line end ends what the paste types.
int KeyDecoder::paste_byte(std::uint8_t b, keyword out[max_out]) {
  if (utf8_need_ > 0) {
    if (utf8_continuation(b)) {
      code_point_ = (code_point_ << 6) | (b & 0x3F);
      if (--utf8_need_ > 0 || paste_cut_) return 0;
      out[0] = finish_utf8();
      return 1;
    }
    utf8_need_ = 0;
    const int n = paste_cut_ ? 0 : 1;
    if (n == 1) out[0] = KEY_NO_FUNCTION;
    return n + paste_byte(b, out + n);
  }
  if (b == 0x0D || b == 0x0A) {
    paste_cut_ = true;
    return 0;
  }
  if (b < 0x20 || b == 0x7F) return 0;
  if (b < 0x80) {
    if (paste_cut_) return 0;
    out[0] = char_key(b);
    return 1;
  }
  const int n = utf8_lead(b, code_point_);
  if (n == 0) {
    if (paste_cut_) return 0;
    out[0] = KEY_NO_FUNCTION;
    return 1;
  }
  utf8_need_ = n - 1;
  utf8_len_ = n;
  return 0;
}

int KeyDecoder::abort_and_reprocess(std::uint8_t b, keyword out[max_out]) {
  state_ = State::ground;
  alt_ = false;
  out[0] = KEY_NO_FUNCTION;
  return 1 + ground(b, out + 1);
}

int KeyDecoder::expire(keyword out[max_out]) {
  const State s = state_;
  if (s == State::paste) {
    // A timeout never ends a paste; a cut character or marker is dropped.
    marker_len_ = 0;
    utf8_need_ = 0;
    return 0;
  }
  state_ = State::ground;
  alt_ = false;
  switch (s) {
    case State::ground:
    case State::paste:
    case State::x10_mouse:
    case State::string:
    case State::string_esc:
      return 0;
    case State::string_start:
      // ESC P alone is Alt-P, refused like ESC ], ESC _ and ESC ^.
      out[0] = alt_key(string_intro_);
      return 1;
    case State::esc:
      out[0] = KEY_ESC;
      return 1;
    case State::ss3:
      // ESC O alone is Alt-O; a cut sequence has no function either way.
      out[0] = param_len_ == 0 ? alt_key('O') : KEY_NO_FUNCTION;
      return 1;
    default:
      out[0] = KEY_NO_FUNCTION;
      return 1;
  }
}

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
  if (nums[1] != 1) return KEY_NO_FUNCTION;  // with Shift, Ctrl or Alt
  if (final_byte == 'Z') return param_len_ == 0 ? KEY_SHIFT_TAB : KEY_NO_FUNCTION;
  if (final_byte == '~') return param_len_ == 0 ? KEY_NO_FUNCTION : tilde_key(nums[0]);
  return final_key(final_byte, Introducer::csi);
}

// A key as the keyboard protocol reports it: CSI code ; modifiers u, where
// the modifiers are 1 and the sum of Shift 1, Alt 2, Ctrl 4, ... (Caps Lock
// 64 and Num Lock 128 are left out). Sub-parameters after ':' are skipped.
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
  const long mods = (nums[1] - 1) & ~(64L | 128L);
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

keyword KeyDecoder::finish_utf8() const {
  // Overlong forms and surrogates are not characters.
  if (!utf8_valid(code_point_, utf8_len_)) return KEY_NO_FUNCTION;
  // The glyph row's characters give their bytes too: below 32 such a key
  // word has no function; 0x7F is a character like any other.
  const int b = cp437_screen_byte(code_point_);
  return b < 0 ? KEY_NO_FUNCTION : char_key(static_cast<std::uint8_t>(b));
}

}  // namespace platform
