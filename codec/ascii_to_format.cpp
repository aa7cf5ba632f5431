// Escaped ASCII form to coded form.
#include "codec/codec.h"
#include "codec/codes.h"
#include "core/text.h"

namespace codec {

namespace {

// The coded bytes of one element: up to four.
struct Element {
  std::uint8_t bytes[4] = {};
  std::size_t size = 0;

  void add(std::uint8_t b) { bytes[size++] = b; }
  void three(std::uint8_t code_byte, std::uint8_t argument) {
    add(code_byte);
    add(argument);
    add(code_byte);
  }
};

// ascii_buf read as a text: past its 120 bytes it reads as ended, so that a
// buffer without its 0x00 is never read beyond.
std::uint8_t at(std::size_t i) {
  return i < ascii_size ? ascii_buf[i] : 0x00;
}

// Writes elements whole, always leaving room for the text's final 0x00.
class Output {
 public:
  Output(std::uint8_t* out, std::size_t capacity) : out_(out), capacity_(capacity) {}

  // False, and nothing written, when the element does not fit whole.
  bool put(const Element& e) {
    if (e.size == 0) return true;
    const std::size_t end_byte = e.bytes[e.size - 1] == 0x00 ? 0 : 1;
    if (e.size + end_byte > capacity_ - used_) return false;
    for (std::size_t i = 0; i < e.size; ++i) out_[used_++] = e.bytes[i];
    return true;
  }
  // Ends a non-empty text with 0x00 unless it ends with one already.
  std::size_t finish() {
    if (used_ > 0 && out_[used_ - 1] != 0x00) out_[used_++] = 0x00;
    return used_;
  }

 private:
  std::uint8_t* out_;
  std::size_t capacity_;
  std::size_t used_ = 0;
};

// The field element of the digit run at i; i moves past the whole run. The
// number saturates above 40, so a run of any length cannot overflow, and 0
// stores nothing like every other number outside 1 to 40.
Element field_element(std::size_t& i) {
  unsigned n = 0;
  for (; core::is_digit(at(i)); ++i) {
    if (n <= 40) n = n * 10 + static_cast<unsigned>(at(i) - '0');
  }
  Element e;
  if (n >= 1 && n <= 40) e.three(code::field, static_cast<std::uint8_t>(n - 1));
  return e;
}

std::uint8_t shift_argument(std::uint8_t escape_letter, std::uint8_t l) {
  if (escape_letter == 's') return static_cast<std::uint8_t>(l - 0x41);
  return static_cast<std::uint8_t>(static_cast<std::uint8_t>(l + 0x3F) | 0x80);
}

// The element of the escape whose backslash stands at i - 1; i moves past
// it. `ended` is set when the text ends inside the escape.
Element escape_element(std::size_t& i, bool& ended) {
  const std::uint8_t y = at(i);
  Element e;
  if (y == 0x00) {
    ended = true;  // a backslash as the last character stores nothing
  } else if (y == code::backslash) {
    e.add(code::backslash);
    ++i;
  } else if (core::is_digit(y)) {
    e = field_element(i);
  } else if (const std::uint8_t b = code::code_of(y); b != 0) {
    e.three(b, 0x00);
    if (b == code::newline || b == code::page) e.add(0x00);
    ++i;
  } else if (y == 's' || y == 'S') {
    const std::uint8_t l = at(i + 1);
    if (l == 0x00) {
      ended = true;  // no letter after \s or \S: nothing is stored
    } else {
      e.three(code::shift, shift_argument(y, l));
      i += 2;
    }
  } else {
    ++i;  // an escape letter of no meaning is dropped with its backslash
  }
  return e;
}

}  // namespace

bool ascii_to_format(std::uint8_t* fpoint, std::int16_t* flength, std::size_t capacity) {
  constexpr std::size_t max_length = 0x7FFF;  // what the length word can hold
  Output out(fpoint, capacity < max_length ? capacity : max_length);
  bool fit = true;
  bool ended = false;
  std::size_t i = 0;
  while (fit && !ended && at(i) != 0x00) {
    const std::uint8_t x = at(i++);
    Element e;
    if (x == code::backslash) {
      e = escape_element(i, ended);
    } else if (x >= 0x20 && x <= 0x7E) {
      e.add(x);
    } else {
      e.three(code::character, x);
    }
    fit = out.put(e);
  }
  *flength = static_cast<std::int16_t>(out.finish());
  return fit;
}

}  // namespace codec
