// `dvtool encode TEXT` and `dvtool decode HEX...`.
#include <cstring>

#include "codec/codec.h"
#include "platform/cp437.h"
#include "tools/dropped.h"
#include "tools/dvtool.h"
#include "tools/text.h"

namespace dvtool {

namespace {

[[noreturn]] void refuse(const std::string& why) {
  throw Failure{status_usage, why};
}

// One less than the ASCII buffer, so that encode always has room for the zero byte it writes after
// the longest text.
constexpr std::size_t max_chars = codec::ascii_size - 1;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hex pairs; blanks may stand between pairs, within one argument or as
// separate arguments.
std::string parse_hex(const std::vector<std::string>& args) {
  // Pairs are read within one argument at a time: "41 42" and "41" "42" both give two bytes, but
  // "4" "1" is refused.
  std::string bytes;
  for (const std::string& arg : args) {
    for (std::size_t i = 0; i < arg.size();) {
      if (arg[i] == ' ' || arg[i] == '\t') {
        ++i;
        continue;
      }
      const int hi = hex_digit(arg[i]);
      // A lone last digit has no partner: -1 stands in for it, which the check below refuses, and
      // nothing past the end is read.
      const int lo = i + 1 < arg.size() ? hex_digit(arg[i + 1]) : -1;
      if (hi < 0 || lo < 0) refuse("bad hex " + quoted(arg) + ": give each byte as two hex digits");
      bytes += static_cast<char>(hi * 16 + lo);
      i += 2;
    }
  }
  return bytes;
}

}  // namespace

Output encode(const std::string& utf8) {
  const std::string text = utf8_to_cp437(utf8);
  if (text.size() > max_chars) {
    refuse("text too long: " + std::to_string(text.size()) +
           " characters, an ASCII form holds at most 119");
  }
  // ascii_to_format is given no input text: it works on the shared ascii_buf, so the text and its
  // ending zero must be in place before the call.
  std::memcpy(codec::ascii_buf, text.data(), text.size());
  codec::ascii_buf[text.size()] = 0x00;
  std::uint8_t coded[codec::field_size];
  std::int16_t length = 0;
  if (!codec::ascii_to_format(coded, &length)) {
    refuse("text too long for a format field: its coded form needs more than 150 bytes");
  }
  const auto n = static_cast<std::size_t>(length);
  return {to_hex(coded, n) + "\nlength " + std::to_string(length) + "\n", dropped_escapes(text)};
}

Output decode(const std::vector<std::string>& hex) {
  const std::string bytes = parse_hex(hex);
  // Checked before the size is narrowed to 16 bits for the codec, which a long enough input would
  // overflow.
  if (bytes.size() > codec::field_size) {
    refuse("too many bytes: " + std::to_string(bytes.size()) + ", a format field holds 150");
  }
  const auto* coded = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (!codec::format_to_ascii(coded, static_cast<std::int16_t>(bytes.size()))) {
    refuse("text too long: the ASCII form of these bytes has more than 119 characters");
  }
  // The codec leaves its result in the shared ascii_buf, so it is converted here, before another
  // codec call can write over it.
  return {platform::cp437_to_utf8(reinterpret_cast<const char*>(codec::ascii_buf)) + "\n",
          dropped_elements(coded, bytes.size())};
}

}  // namespace dvtool
