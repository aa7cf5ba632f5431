/*
 * Converts names both ways between the screen's code page bytes and the terminal's form, and turns
 * them into escaped text for messages. The two conversions into the code page go character by
 * character and return null or a reason; name_to_cp437 hands the whole name to utf8_to_cp437 when
 * there is no single-byte set. message_name starts from printable_name, and both read the host
 * style kept here, so that has to be set before a message is built.
 */
#include "core/names.h"

#include <cstdint>
#include <cstring>

#include "core/charset.h"
#include "core/code_page.h"
#include "core/utf8.h"

namespace core {

bool cp437_path(const char* name, char* out, std::size_t size) {
  const std::string path = screen_to_terminal(name);
  // The extra one is the zero byte: a path of 240 bytes needs a size of 241. With a size of 0 not
  // even the empty string is written.
  if (path.size() + 1 > size) {
    if (size > 0) out[0] = '\0';
    return false;
  }
  std::memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

namespace {

HostStyle style = HostStyle::posix;

void append_hex(std::string& out, std::uint8_t byte) {
  static constexpr char digits[] = "0123456789ABCDEF";
  out += "\\x";
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

// Null means the control has no short escape, and the caller then writes it with append_hex.
const char* c0_escape(std::uint8_t c) {
  switch (c) {
    case '\a':
      return "\\a";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\v':
      return "\\v";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    case 0x1B:
      return "\\e";
    default:
      return nullptr;
  }
}

}  // namespace

// `out` gets its zero byte only on success, so after a reason is returned it must not be read as a
// string. `size` must be at least 1, because even an empty name stores the zero byte.
const char* utf8_to_cp437(std::string_view name, char* out, std::size_t size) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < name.size();) {
    char32_t u = static_cast<std::uint8_t>(name[i]);
    std::size_t len = 1;
    // ASCII bytes skip utf8_decode, which returns 0 for single-byte characters.
    if (u >= 0x80) {
      len = utf8_decode(name, i, u);
      if (len == 0) return "not valid UTF-8";
    }
    const int b = code_page().screen_byte(u);
    if (b < 0) return code_page().lacks();
    // Keeps one place for the zero byte: with a size of 81 the 80th character is stored at n = 79,
    // and another one is refused at n = 80.
    if (n + 1 >= size) return "longer than 80 characters";
    out[n++] = static_cast<char>(b);
    i += len;
  }
  out[n] = '\0';
  return nullptr;
}

const char* name_to_cp437(std::string_view name, char* out, std::size_t size) {
  const ByteCharset* charset = byte_charset();
  if (charset == nullptr) return utf8_to_cp437(name, out, size);
  std::size_t n = 0;
  for (const char c : name) {
    const auto b = static_cast<std::uint8_t>(c);
    // The set's own table is used from 0x80 up; ASCII goes through the code page, as in
    // utf8_to_cp437. A negative result means no counterpart.
    const int s = b < 0x80 ? code_page().screen_byte(b) : charset->to_screen[b];
    if (s < 0) return code_page().lacks();
    if (n + 1 >= size) return "longer than 80 characters";
    out[n++] = static_cast<char>(s);
  }
  out[n] = '\0';
  return nullptr;
}

void use_host_style(HostStyle s) {
  style = s;
}

HostStyle host_style() {
  return style;
}

std::string printable_name(std::string_view name) {
  const ByteCharset* charset = byte_charset();
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<std::uint8_t>(name[i]);
    if (c < 0x20 || c == 0x7F) {
      const char* e = c0_escape(c);
      if (e != nullptr) {
        out += e;
      } else {
        append_hex(out, c);
      }
      ++i;
    } else if (c == '\\') {
      // Without the doubling, a name holding a backslash and an n would print just like one
      // holding a newline.
      out += style == HostStyle::windows ? "\\" : "\\\\";
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (charset != nullptr) {
      // One byte, one character of the set: as it is where it prints.
      if (charset->printable[c]) {
        out += static_cast<char>(c);
      } else {
        append_hex(out, c);
      }
      ++i;
    } else {
      char32_t u = 0;
      const std::size_t n = utf8_decode(name, i, u);
      // U+0085 is well formed but a control, so its two bytes come out as \xC2\x85. After a
      // malformed byte only that byte is passed over, and decoding starts afresh at the next.
      if (n == 0 || (u >= 0x80 && u <= 0x9F)) {
        // A byte that starts no character, or a C1 control: its bytes as escapes.
        const std::size_t k = n == 0 ? 1 : n;
        for (std::size_t j = 0; j < k; ++j) append_hex(out, static_cast<std::uint8_t>(name[i + j]));
        i += k;
      } else {
        out.append(name.substr(i, n));
        i += n;
      }
    }
  }
  return out;
}

std::string message_name(std::string_view name) {
  std::string out = printable_name(name);
  // The test for an empty name must come before front() and back(), which need at least one
  // character.
  if (style != HostStyle::windows || name.empty()) return out;
  // The last part; "." and ".." are folders, not names that end in a dot.
  const std::string_view last = name.substr(name.find_last_of("\\/") + 1);
  // Judged on the raw name, not the escaped one: "a." gets quotes, "dir\.." does not.
  const bool unseen = name.front() == ' ' || name.back() == ' ' ||
                      (name.back() == '.' && last != "." && last != "..");
  if (!unseen) return out;
  out.insert(out.begin(), '\'');
  out += '\'';
  return out;
}

}  // namespace core
