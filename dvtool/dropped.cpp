/*
 * Walks a text or a run of coded bytes once, front to back, and gathers a line for each part that
 * a conversion would drop. One walk goes escape by escape, and a helper moves its index past a
 * field number so that the note can quote the whole stretch. The other goes by single bytes below
 * 0x80 and by elements of three from there on. Places are counted from 1.
 */
#include "dvtool/dropped.h"

#include "codec/codes.h"
#include "core/code_page.h"
#include "dvtool/text.h"

namespace dvtool {

namespace {

namespace code = codec::code;

bool is_digit(std::uint8_t c) {
  return c >= '0' && c <= '9';
}

// The escape as decode would show it: every byte as its code page
// character, control bytes as their glyphs, which encode takes back.
std::string escape_note(const std::string& text, std::size_t from, std::size_t to,
                        const char* why) {
  return "dropped '" + core::code_page().to_utf8(std::string_view(text).substr(from, to - from)) +
         "' at character " + std::to_string(from + 1) + ": " + why;
}

// Past the digit run from i; false when its number names no field. The
// number saturates, as the codec's does.
bool field_number(const std::string& text, std::size_t& i) {
  unsigned n = 0;
  for (; i < text.size() && is_digit(static_cast<std::uint8_t>(text[i])); ++i) {
    // Stops growing once past 40, so a long run cannot overflow: "400" goes 4, 40, 400 and stays
    // there. The loop still eats every digit, and leading zeros do no harm: "007" is 7.
    if (n <= 40) n = n * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return n >= 1 && n <= 40;
}

}  // namespace

std::vector<std::string> dropped_escapes(const std::string& text) {
  std::vector<std::string> notes;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      ++i;
      continue;
    }
    const std::size_t start = i++;
    if (i == text.size()) {
      notes.push_back(escape_note(text, start, i, "a backslash at the end"));
      break;
    }
    const auto y = static_cast<std::uint8_t>(text[i]);
    if (is_digit(y)) {
      if (!field_number(text, i)) {
        notes.push_back(escape_note(text, start, i, "fields are numbered 1 to 40"));
      }
    } else if (y == 's' || y == 'S') {
      if (i + 1 == text.size()) {
        notes.push_back(escape_note(text, start, i + 1, "no character after it"));
        break;
      }
      // Skips the character too, even a backslash, which here begins no new escape.
      i += 2;
    } else {
      ++i;
      if (y != '\\' && y != '&' && code::code_of(y) == 0) {
        notes.push_back(escape_note(text, start, i, "no such escape"));
      }
    }
  }
  return notes;
}

std::vector<std::string> dropped_elements(const std::uint8_t* coded, std::size_t n) {
  std::vector<std::string> notes;
  const auto note = [&](std::size_t at, std::size_t size, const std::string& why) {
    notes.push_back("dropped " + to_hex(coded + at, size) + " at byte " + std::to_string(at + 1) +
                    ": " + why);
  };
  for (std::size_t i = 0; i < n;) {
    const std::uint8_t b = coded[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    // With 5 bytes and an element at index 3, the 2 bytes left are noted as byte 4.
    if (n - i < 3) {
      note(i, n - i, "an element cut short by the end");
      break;
    }
    if (b == code::character && coded[i + 1] == 0x00) {
      note(i, 3, "it holds no character");
    } else if (b != code::character && b != code::field && b != code::shift &&
               code::letter_of(b) == 0) {
      note(i, 3, "code byte " + to_hex(&b, 1) + " has no escape");
    }
    // A dropped element is passed over whole, so its last two bytes are not taken for text.
    i += 3;
  }
  return notes;
}

}  // namespace dvtool
