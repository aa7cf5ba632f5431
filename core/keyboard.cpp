#include "core/keyboard.h"

#include <string_view>

#include "core/charset.h"
#include "core/code_page.h"
#include "core/keyboard_tables.h"
#include "core/utf8.h"

namespace core {

using namespace keytab;

namespace {

bool string_introducer(std::uint8_t b) {
  return b == 'P' || b == ']' || b == '_' || b == '^';
}

// xterm and mlterm, and a multiplexer in front of them that keeps the
// request for ESC-prefixed Alt to itself, send Alt-x and Alt-X as x and X
// with the meta bit: ø and Ø, which no field can hold where the code page
// lacks both (437, 852, 866), so they can only be Alt-X there. Where the page
// has them (850, 865) they are letters of the record and stay characters, as
// Alt-q's ñ does.
keyword typed_character(char32_t u, keyword k) {
  const bool meta_x = u == U'\u00F8' || u == U'\u00D8';
  return meta_x && code_page().byte(u) < 0 ? KEY_ALT_X : k;
}

}  // namespace

int KeyDecoder::feed(std::uint8_t b, long long at_us, long long delay_us, keyword out[max_out]) {
  int n = 0;
  if (const long long wait = wait_us(delay_us); wait > 0 && at_us - last_at_us_ >= wait) {
    n = expire(out);
  }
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
      return escape_byte(b, out);

    case State::csi:
    case State::ss3:
      return sequence_byte(b, out);

    case State::linux_fkey:
      return linux_fkey_byte(b, out);

    case State::utf8:
      return utf8_byte(b, out);
  }
  return 0;
}

int KeyDecoder::escape_byte(std::uint8_t b, keyword out[max_out]) {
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
  if (charset_ != nullptr && b >= 0x80) {  // Alt with a character of the set
    state_ = State::ground;
    out[0] = KEY_NO_FUNCTION;
    return 1;
  }
  if (char32_t bits = 0; utf8_lead(b, bits) != 0) {  // Alt with a UTF-8 character: swallowed whole
    state_ = State::ground;
    const int n = ground(b, out);
    alt_ = true;
    return n;
  }
  state_ = State::ground;
  out[0] = b >= 0x20 && b < 0x7F ? alt_key(b) : KEY_NO_FUNCTION;
  return 1;
}

int KeyDecoder::sequence_byte(std::uint8_t b, keyword out[max_out]) {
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
  if (b >= 0x40 && b <= 0x7E) return final_byte(b, out);
  return abort_and_reprocess(b, out);
}

int KeyDecoder::final_byte(std::uint8_t b, keyword out[max_out]) {
  if (state_ == State::csi && param_len_ == 0 && !param_overflow_ && b == 'M') {
    state_ = State::x10_mouse;  // three bytes of button and position follow
    x10_left_ = 3;
    return 0;
  }
  if (const keyword k = learned_sequence(); k != 0) return end_sequence(k, out);
  return end_sequence(state_ == State::csi ? finish_csi(b) : finish_ss3(b), out);
}

keyword KeyDecoder::learned_sequence() const {
  return learned({seq_, static_cast<std::size_t>(seq_len_)});
}

int KeyDecoder::linux_fkey_byte(std::uint8_t b, keyword out[max_out]) {
  state_ = State::ground;
  if (b >= 0x40 && b <= 0x7E) {
    out[0] = KEY_NO_FUNCTION;
    return 1;
  }
  return abort_and_reprocess(b, out);
}

int KeyDecoder::utf8_byte(std::uint8_t b, keyword out[max_out]) {
  if (!utf8_continuation(b)) return abort_and_reprocess(b, out);
  code_point_ = (code_point_ << 6) | (b & 0x3F);
  if (--utf8_need_ > 0) return 0;
  state_ = State::ground;
  const char32_t u = utf8_valid(code_point_, utf8_len_) ? code_point_ : 0;  // no overlong ø
  out[0] = alt_ ? KEY_NO_FUNCTION : typed_character(u, finish_utf8());
  alt_ = false;
  return 1;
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
  if (charset_ != nullptr) {
    out[0] = typed_character(charset_->code_point[b], byte_character(b));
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

int KeyDecoder::abort_and_reprocess(std::uint8_t b, keyword out[max_out]) {
  state_ = State::ground;
  alt_ = false;
  out[0] = KEY_NO_FUNCTION;
  return 1 + ground(b, out + 1);
}

int KeyDecoder::expire(keyword out[max_out]) {
  const State s = state_;
  if (s == State::paste) {
    // The paste's end did not come: it ends here, so that keys act again.
    // A cut character is refused; a cut end marker was the end.
    int n = 0;
    if (utf8_need_ > 0 && !paste_cut_) out[n++] = KEY_NO_FUNCTION;
    marker_len_ = 0;
    utf8_need_ = 0;
    state_ = State::ground;
    out[n++] = KEY_PASTE_END;
    return n;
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

keyword KeyDecoder::byte_character(std::uint8_t b) const {
  const int s = charset_->to_screen[b];
  return s < 0 ? KEY_NO_FUNCTION : char_key(static_cast<std::uint8_t>(s));
}

keyword KeyDecoder::finish_utf8() const {
  // Overlong forms and surrogates are not characters.
  if (!utf8_valid(code_point_, utf8_len_)) return KEY_NO_FUNCTION;
  // The glyph row's characters give their bytes too: below 32 such a key
  // word has no function; 0x7F is a character like any other.
  const int b = code_page().screen_byte(code_point_);
  return b < 0 ? KEY_NO_FUNCTION : char_key(static_cast<std::uint8_t>(b));
}

}  // namespace core
