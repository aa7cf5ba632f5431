/*
 * Converts between the bytes that a record stores and the UTF-8 or hex that people read and type.
 * Characters are converted through the one code page in use, so take_code_page() has to run before
 * the functions that convert them. Stored text comes out through field_text() or format_text();
 * typed text goes in through utf8_to_page(), and code_text() then codes it. Both format directions
 * pass their text through the codec's shared ascii_buf, so each call overwrites what the last one
 * left there.
 */
#include "dvtool/text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codec/codec.h"
#include "core/code_page.h"
#include "core/utf8.h"
#include "dvtool/dvtool.h"

namespace dvtool {

void take_code_page(std::vector<std::string>& args) {
  std::string why;
  const core::CodePage* page =
      core::choose_code_page(args, std::getenv(core::code_page_variable), why);
  if (page == nullptr) throw Failure{status_usage, why + "; try 'dvtool --help'"};
  core::use_code_page(*page);
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string value;
    // From "--" on, the arguments are copied as they stand, so a --code-page after it stays an
    // ordinary argument.
    if (args[i] == "--") {
      rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    if (!core::take_code_page_option(args, i, value)) rest.push_back(args[i]);
  }
  args = std::move(rest);
}

std::string field_text(const char* field, std::size_t width) {
  const void* zero = std::memchr(field, 0, width);
  const std::size_t n =
      zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - field) : width;
  return core::code_page().to_utf8({field, n});
}

FormatText format_text(const std::uint8_t* field, record::le16 length) {
  // A stored length of -10000 reads as 0 bytes and one of 200 as 150, which keeps the read inside
  // the field.
  const int coded =
      std::clamp(static_cast<int>(length.get()), 0, static_cast<int>(codec::field_size));
  FormatText f;
  f.coded = static_cast<std::size_t>(coded);
  f.complete = codec::format_to_ascii(field, static_cast<std::int16_t>(coded));
  // Copied out at once, because the next use of the codec overwrites the buffer.
  f.text = core::code_page().to_utf8(reinterpret_cast<const char*>(codec::ascii_buf));
  return f;
}

namespace {

// One UTF-8 character from i on; i moves past it.
char32_t next_code_point(const std::string& s, std::size_t& i) {
  const auto lead = static_cast<std::uint8_t>(s[i]);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  char32_t u = 0;
  const std::size_t n = core::utf8_decode(s, i, u);
  if (n == 0) refuse("the text is not valid UTF-8");
  i += n;
  return u;
}

}  // namespace

std::string utf8_to_page(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t u = next_code_point(utf8, i);
    // A control character stands for its own byte, as its glyph does.
    const int b = (u >= 0x01 && u < 0x20) || u == 0x7F ? static_cast<int>(u)
                                                       : core::code_page().screen_byte(u);
    // A negative result means that the page lacks the character; under page 437 the euro sign is
    // refused as U+20AC.
    if (b < 0) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(u));
      refuse(std::string("the character ") + code + " has no code page " +
             std::to_string(core::code_page().number()) + " byte");
    }
    out += static_cast<char>(b);
  }
  return out;
}

CodedText code_text(const std::string& utf8) {
  CodedText c;
  c.ascii = utf8_to_page(utf8);
  // The count is of code page bytes, so an accented letter of two UTF-8 bytes counts once. Equal
  // is already too long, since the zero byte needs the last place.
  if (c.ascii.size() >= codec::ascii_size) {
    refuse("text too long: " + std::to_string(c.ascii.size()) +
           " characters, an ASCII form holds at most 119");
  }
  std::memcpy(codec::ascii_buf, c.ascii.data(), c.ascii.size());
  codec::ascii_buf[c.ascii.size()] = 0x00;
  if (!codec::ascii_to_format(c.bytes, &c.length)) {
    refuse("text too long for a format field: its coded form needs more than 150 bytes");
  }
  return c;
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string parse_hex(const std::vector<std::string>& args) {
  std::string bytes;
  for (const std::string& arg : args) {
    for (std::size_t i = 0; i < arg.size();) {
      if (arg[i] == ' ' || arg[i] == '\t') {
        ++i;
        continue;
      }
      const int hi = hex_digit(arg[i]);
      // An odd digit at the end of an argument has no partner and is refused; a pair cannot be
      // split by a blank or run on into the next argument.
      const int lo = i + 1 < arg.size() ? hex_digit(arg[i + 1]) : -1;
      if (hi < 0 || lo < 0) refuse("bad hex " + quoted(arg) + ": give each byte as two hex digits");
      bytes += static_cast<char>(hi * 16 + lo);
      i += 2;
    }
  }
  return bytes;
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

// Counts characters by skipping UTF-8 continuation bytes, so a two-byte letter fills one column.
// Text already at `width` or beyond comes back whole, not cut.
std::string pad(std::string text, std::size_t width) {
  std::size_t shown = 0;
  for (const char c : text)
    shown += core::utf8_continuation(static_cast<std::uint8_t>(c)) ? 0u : 1u;
  if (shown < width) text.append(width - shown, ' ');
  return text;
}

}  // namespace dvtool
