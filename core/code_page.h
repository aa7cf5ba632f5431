#pragma once
// The DOS code page of the file: the character of each byte of its texts,
// and the byte of each character typed. Lists were written under the code
// page of their country (437 in America, 850 in Western Europe, 852 in
// Central Europe, 865 in the Nordic countries, 866 in Russia, ...); 437
// unless the user names another (--code-page N, DVGEN_CODE_PAGE).
//
// The page is chosen once at start, before anything is drawn, typed or read,
// and its tables are made when the program is built: a byte drawn is one
// look-up, a character typed a binary search of 160.
//
// Bytes 0x01 to 0x1F and 0x7F show code page 437's glyph row (U+263A ...
// U+2302) in every page, as DOS showed them; 0x00 is a blank; 0x20 to 0x7E
// are ASCII; 0x80 to 0xFF are the page's own.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {

class CodePage {
 public:
  struct Entry {
    char32_t u;
    std::uint8_t byte;
  };

  // From the characters of bytes 0x80 to 0xFF.
  constexpr CodePage(int number, const char32_t (&high)[128]);

  int number() const { return number_; }
  // The character shown for byte b.
  char32_t glyph(std::uint8_t b) const { return glyphs_[b]; }
  // The byte of character u, or -1 when the page has none. Control
  // characters have none: they are keys, not characters.
  int byte(char32_t u) const;
  // The byte that the screen shows as u: as byte(), and also the glyph row's
  // bytes 0x01 to 0x1F and 0x7F, which typed or named stand for those bytes.
  // -1 when there is none.
  int screen_byte(char32_t u) const;
  // Bytes as their characters in UTF-8.
  std::string to_utf8(std::string_view bytes) const;
  // "a character that code page N lacks"
  const char* lacks() const { return lacks_.data(); }

 private:
  int number_;
  std::array<char32_t, 256> glyphs_{};
  std::array<Entry, 128> high_{};  // bytes 0x80 to 0xFF by character
  std::array<Entry, 32> row_{};    // the glyph row (0x01 to 0x1F, 0x7F) by character
  std::array<char, 40> lacks_{};
};

// Code page 437, whatever page is in use.
const CodePage& cp437_page();

// The page numbered `number`, or null when it is none of those known.
const CodePage* find_code_page(int number);

// The page that N names (the value of --code-page N or of DVGEN_CODE_PAGE),
// or null with the reason in `error`: "unknown code page 'N': the code pages
// are 437, ... and 866".
const CodePage* parse_code_page(std::string_view n, std::string& error);

// The option of both programs that names the page, as --code-page N or
// --code-page=N.
inline constexpr std::string_view code_page_option = "--code-page";
// The environment variable that names the page when no option does.
inline constexpr const char* code_page_variable = "DVGEN_CODE_PAGE";

// True when args[i] is the option: N in `value` (empty when it is missing)
// and i on the last argument that it takes.
bool take_code_page_option(const std::vector<std::string>& args, std::size_t& i,
                           std::string& value);

// The page that the options before "--" in `args` name (the last of them),
// else DVGEN_CODE_PAGE's value `variable` (null or empty: not set), else
// 437; null with the reason in `error` for a page not known or an option
// without its N.
const CodePage* choose_code_page(const std::vector<std::string>& args, const char* variable,
                                 std::string& error);

namespace detail {
extern const CodePage* page_in_use;
}

// The page in use: 437 from the start.
inline const CodePage& code_page() {
  return *detail::page_in_use;
}
// Set once at start, before anything is drawn, typed or read (and before the
// terminal's single-byte set, core/charset.h, is made from it).
void use_code_page(const CodePage& page);

}  // namespace core
