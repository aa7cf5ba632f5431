/*
 * Converts between the bytes of a record and the UTF-8 text that dvtool reads and prints. Going
 * out, character fields and coded format texts turn from code page 437 into UTF-8. Coming in,
 * UTF-8 is decoded strictly, one code point at a time, and each must map to one byte, or the
 * command ends with a usage Failure.
 */
#include "tools/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "codec/codec.h"
#include "platform/cp437.h"
#include "tools/dvtool.h"

namespace dvtool {

// A field that is full has no zero byte; then the whole width is its text, and nothing beyond it
// is read.
std::string field_text(const char* field, std::size_t width) {
  const void* zero = std::memchr(field, 0, width);
  const std::size_t n =
      zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - field) : width;
  return platform::cp437_to_utf8(std::string(field, n));
}

FormatText format_text(const std::uint8_t* field, record::le16 length) {
  // The length word comes from the file and may hold anything: -5 becomes 0 and 500 becomes the
  // field size, so the codec never reads past the field.
  const int coded =
      std::clamp(static_cast<int>(length.get()), 0, static_cast<int>(codec::field_size));
  FormatText f;
  f.coded = static_cast<std::size_t>(coded);
  f.complete = codec::format_to_ascii(field, static_cast<std::int16_t>(coded));
  f.text = platform::cp437_to_utf8(reinterpret_cast<const char*>(codec::ascii_buf));
  return f;
}

namespace {

[[noreturn]] void refuse(const std::string& why) {
  throw Failure{status_usage, why};
}

// One UTF-8 sequence from i on; i moves past it.
char32_t next_code_point(const std::string& s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t lead = byte(i);
  // The lead byte gives the number of continuation bytes and the value bits.
  std::size_t extra = 0;
  if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    // C0 and C1 are left out because they could only begin overlong forms; they fall to the
    // refusal below, as do stray continuation bytes.
    extra = 1;
  } else if (lead >= 0x80) {
    refuse("the text is not valid UTF-8");
  }
  static constexpr std::uint8_t value_bits[] = {0x7F, 0x1F, 0x0F, 0x07};
  // For C3 A9, the lead gives 3 and the next byte 29 hex, which makes E9, an e with an acute
  // accent.
  char32_t u = lead & value_bits[extra];
  // i is within the text, so the subtraction cannot wrap. This must come before the loop, which
  // reads the continuation bytes.
  if (extra > s.size() - i - 1) refuse("the text is not valid UTF-8");
  for (std::size_t k = 1; k <= extra; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) refuse("the text is not valid UTF-8");
    u = (u << 6) | (byte(i + k) & 0x3Fu);
  }
  // Overlong forms, surrogates and code points beyond U+10FFFF.
  static constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
  // E0 80 80 would give 0, below the least value for three bytes, and F4 90 80 80 would give
  // 110000 hex; both are refused.
  if (u < least[extra] || (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) {
    refuse("the text is not valid UTF-8");
  }
  i += extra + 1;
  return u;
}

// Takes either the control character itself or the glyph that stands for its byte. The loop jumps
// from 1F to 7F, past printable ASCII, and -1 means no match.
int control_byte(char32_t u) {
  if ((u >= 0x01 && u < 0x20) || u == 0x7F) return static_cast<int>(u);
  for (int b = 0x01; b <= 0x7F; b = b == 0x1F ? 0x7F : b + 1) {
    if (platform::cp437_glyph(static_cast<std::uint8_t>(b)) == u) return b;
  }
  return -1;
}

}  // namespace

std::string utf8_to_cp437(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t u = next_code_point(utf8, i);
    int b = platform::cp437_byte(u);
    if (b < 0) b = control_byte(u);
    if (b < 0) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(u));
      refuse(std::string("the character ") + code + " has no code page 437 byte");
    }
    out += static_cast<char>(b);
  }
  return out;
}

std::string to_hex(const std::uint8_t* bytes, std::size_t n) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += ' ';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0F];
  }
  return out;
}

// Counts code points, not bytes, by skipping UTF-8 continuation bytes: "café" is 5 bytes but
// counts as 4, so width 6 adds two spaces. Longer text is never cut.
std::string pad(std::string text, std::size_t width) {
  std::size_t shown = 0;
  for (const char c : text) shown += (static_cast<std::uint8_t>(c) & 0xC0) != 0x80 ? 1 : 0;
  if (shown < width) text.append(width - shown, ' ');
  return text;
}

}  // namespace dvtool
