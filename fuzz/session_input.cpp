#include "fuzz/session_input.h"

#include <algorithm>

#include "record/record.h"

namespace fuzz {

using namespace core;

namespace {

// The key words without a character: the named keys first, then keys that
// every entry refuses, and keys whose character byte makes them character
// keys although their scan code is that of a keypad or editing key.
// clang-format off
constexpr keyword special_keys[32] = {
    // 0 to 19, in the order of fuzz/make_corpus.py
    KEY_ESC,       KEY_BACKSPACE, KEY_SHIFT_TAB, KEY_TAB,   KEY_ALT_Q,
    KEY_ENTER,     KEY_ALT_X,     KEY_HOME,      KEY_UP,    KEY_PGUP,
    KEY_PAD_MINUS, KEY_LEFT,      KEY_PAD_5,     KEY_RIGHT, KEY_PAD_PLUS,
    KEY_END,       KEY_DOWN,      KEY_PGDN,      KEY_INS,   KEY_DEL,
    KEY_NO_FUNCTION,  // an unknown sequence
    0x0000,           // key word 0, which the keyboard call gives as 0xFFFF
    0x3B00,           // F1
    0x1E00,           // Alt-A
    0x1E01,           // Ctrl-A
    0x1C0A,           // Ctrl-Enter
    0x4A2D,           // keypad minus with its character
    0x4E2B,           // keypad plus with its character
    0x4C35,           // keypad 5 with its character
    0x0E7F,           // Ctrl-Backspace: character byte 0x7F
    0xFF1B,           // ESC's character byte under another scan code
    0x8100,           // Alt-0
};
// clang-format on

constexpr std::size_t header_size = 3;
constexpr std::size_t max_file = 4096;

void make_valid_record(std::string& file) {
  if (file.size() < record::record_size) file.resize(record::record_size, '\0');
  file[32] = static_cast<char>(record::record_version);
  file[33] = 0;
}

}  // namespace

keyword key_of_byte(std::uint8_t b) {
  return b < 0x20 ? special_keys[b] : char_key(b);
}

SessionInput parse_session_input(const std::uint8_t* data, std::size_t size) {
  SessionInput in;
  if (size < header_size) return in;
  in.file_exists = (data[0] & 1) != 0;
  in.stop_at_end = (data[0] & 4) != 0;
  const std::size_t wanted = static_cast<std::size_t>(data[1] | data[2] << 8);
  const std::size_t n = std::min({wanted, size - header_size, max_file});
  in.file.assign(reinterpret_cast<const char*>(data + header_size), n);
  if (in.file_exists && (data[0] & 2) != 0) make_valid_record(in.file);
  for (std::size_t i = header_size + n; i < size; ++i) in.keys.push_back(key_of_byte(data[i]));
  return in;
}

}  // namespace fuzz
