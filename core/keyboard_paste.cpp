#include "core/keyboard.h"
#include "core/keyboard_tables.h"
#include "core/utf8.h"

namespace core {

using namespace keytab;

namespace {

// What a terminal sends when a paste ends.
constexpr char paste_end_marker[] = "\x1b[201~";
constexpr int paste_end_length = sizeof paste_end_marker - 1;

}  // namespace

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
  if (charset_ != nullptr) {
    if (paste_cut_) return 0;
    out[0] = byte_character(b);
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

}  // namespace core
