// `dvtool encode TEXT` and `dvtool decode HEX...`.
#include <cstring>

#include "codec/codec.h"
#include "core/code_page.h"
#include "dvtool/dropped.h"
#include "dvtool/dvtool.h"
#include "dvtool/text.h"

namespace dvtool {

// The warnings come from the ASCII form and not from the coded bytes, because an escape that
// stores nothing leaves no trace in those. They do not change the status, which stays 0.
Output encode(const std::string& utf8) {
  const CodedText c = code_text(utf8);
  return {to_hex(c.bytes, static_cast<std::size_t>(c.length)) + "\nlength " +
              std::to_string(c.length) + "\n",
          dropped_escapes(c.ascii)};
}

Output decode(const std::vector<std::string>& hex) {
  const std::string bytes = parse_hex(hex);
  // The length is bounded before it is narrowed to 16 bits for the codec below.
  if (bytes.size() > codec::field_size) {
    refuse("too many bytes: " + std::to_string(bytes.size()) + ", a format field holds 150");
  }
  const auto* coded = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // The converted text is left in codec::ascii_buf and read from there as a zero-ended string.
  if (!codec::format_to_ascii(coded, static_cast<std::int16_t>(bytes.size()))) {
    refuse("text too long: the ASCII form of these bytes has more than 119 characters");
  }
  return {core::code_page().to_utf8(reinterpret_cast<const char*>(codec::ascii_buf)) + "\n",
          dropped_elements(coded, bytes.size())};
}

}  // namespace dvtool
