// Coded form to escaped ASCII form.
#include "codec/codec.h"
#include "codec/codes.h"
#include "core/text.h"

namespace codec {

namespace {

// The ASCII text of one element, written whole or not at all.
struct Piece {
  std::uint8_t text[8] = {};
  std::size_t size = 0;
  bool is_field = false;

  void add(std::uint8_t b) { text[size++] = b; }
  void add(char b) { add(static_cast<std::uint8_t>(b)); }
};

// One character. A backslash is doubled so that it cannot open an escape;
// this holds for a backslash carried in an 0xB9 element too.
Piece character(std::uint8_t b) {
  Piece p;
  if (b == code::backslash) p.add(b);
  p.add(b);
  return p;
}

Piece field_escape(std::uint8_t a) {
  char digits[7];
  core::itoa(static_cast<std::int16_t>(a + 1), digits);
  Piece p;
  p.add('\\');
  for (const char* s = digits; *s != '\0'; ++s) p.add(*s);
  p.is_field = true;
  return p;
}

// The escape of the three-byte element b, a, b. Empty for an 0xB9 element
// holding 0x00 and for a code byte that has no escape: a backslash without
// its letter would join the next character into an escape.
Piece escape(std::uint8_t b, std::uint8_t a) {
  if (b == code::character) return a == 0 ? Piece{} : character(a);
  if (b == code::field) return field_escape(a);
  Piece p;
  if (b == code::shift) {
    p.add('\\');
    p.add(a >= 0x80 ? 'S' : 's');
    p.add(static_cast<std::uint8_t>((a & 0x7F) + 0x41));
  } else if (const char letter = code::letter_of(b); letter != 0) {
    p.add('\\');
    p.add(letter);
  }
  return p;
}

// Writes pieces into ascii_buf, keeping its last byte for the 0x00.
class Output {
 public:
  // False, and nothing written, when the piece does not fit whole.
  bool put(Piece p) {
    if (p.size == 0) return true;
    // "\1" followed by the digit 2 would read back as "\12": a dropped
    // escape between them keeps the field number apart.
    if (after_field_ && core::is_digit(p.text[0])) p = separated(p);
    if (p.size > ascii_size - 1 - used_) return false;
    for (std::size_t i = 0; i < p.size; ++i) ascii_buf[used_++] = p.text[i];
    after_field_ = p.is_field;
    return true;
  }
  void finish() { ascii_buf[used_] = 0x00; }

 private:
  static Piece separated(const Piece& digit) {
    Piece p;
    p.add('\\');
    p.add('&');
    for (std::size_t i = 0; i < digit.size; ++i) p.add(digit.text[i]);
    return p;
  }

  std::size_t used_ = 0;
  bool after_field_ = false;
};

}  // namespace

bool format_to_ascii(const std::uint8_t* fpoint, std::int16_t length) {
  const std::size_t end = length > 0 ? static_cast<std::size_t>(length) : 0;
  Output out;
  bool fit = true;
  std::size_t i = 0;
  while (fit && i < end) {
    const std::uint8_t b = fpoint[i];
    if (b == 0x00) {
      ++i;
    } else if (b < 0x80) {
      fit = out.put(character(b));
      ++i;
    } else if (end - i < 3) {
      break;  // an element cut short by the length is dropped
    } else {
      fit = out.put(escape(b, fpoint[i + 1]));
      i += 3;
    }
  }
  out.finish();
  return fit;
}

}  // namespace codec
