/*
 * Keeps for each page a glyph table indexed by byte and sorted tables for the way back, so that a
 * character finds its byte by binary search. The pages live in one constant array; finding,
 * parsing and choosing hand out pointers into it. A choice runs from the arguments through
 * take_code_page_option to parse_code_page, and takes effect only when use_code_page stores its
 * result.
 */
#include "core/code_page.h"

#include <algorithm>

#include "core/cp437.h"
#include "core/names.h"

namespace core {

namespace {

// The table of bytes 0x80 to 0xFF of one page, as the generated file holds it.
struct PageSource {
  int number;
  const char32_t (&high)[128];
};

#include "core/code_page_tables.inc"

// 0x00 to 0x1F: the glyph row of the text screen, 0x00 a blank.
constexpr char32_t glyph_row[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr char32_t house = 0x2302;  // 0x7F

constexpr bool before(const CodePage::Entry& a, const CodePage::Entry& b) {
  return a.u != b.u ? a.u < b.u : a.byte < b.byte;
}

// The lowest byte of character u in a table sorted by `before`, or -1.
template <std::size_t N>
int find(const std::array<CodePage::Entry, N>& table, char32_t u) {
  // Ties on u are ordered by byte, so probing with byte 0 lands at the first entry of u.
  const auto at = std::lower_bound(table.begin(), table.end(), CodePage::Entry{u, 0}, before);
  return at != table.end() && at->u == u ? at->byte : -1;
}

}  // namespace

constexpr CodePage::CodePage(int number, const char32_t (&high)[128]) : number_(number) {
  for (std::size_t b = 0; b < 0x20; ++b) glyphs_[b] = glyph_row[b];
  for (std::size_t b = 0x20; b < 0x7F; ++b) glyphs_[b] = static_cast<char32_t>(b);
  glyphs_[0x7F] = house;
  for (std::size_t i = 0; i < 128; ++i) {
    glyphs_[0x80 + i] = high[i];
    high_[i] = {high[i], static_cast<std::uint8_t>(0x80 + i)};
  }
  std::sort(high_.begin(), high_.end(), before);
  // 0x7F takes the slot of 0x00, whose blank is U+0020 and already belongs to byte 0x20.
  row_[0] = {house, 0x7F};
  for (std::size_t c = 1; c < 0x20; ++c) row_[c] = {glyph_row[c], static_cast<std::uint8_t>(c)};
  std::sort(row_.begin(), row_.end(), before);
  const std::string_view head = "a character that code page ", tail = " lacks";
  std::size_t n = 0;
  for (const char c : head) lacks_[n++] = c;
  char digits[8] = {};
  std::size_t d = 0;
  // Digits come out lowest first and are copied back in reverse: 437 is held as 7, 3, 4. With
  // three digits the text has 36 characters, so the zeros left in the 40 of lacks_ end the string.
  for (int v = number; v > 0; v /= 10) digits[d++] = static_cast<char>('0' + v % 10);
  while (d > 0) lacks_[n++] = digits[--d];
  for (const char c : tail) lacks_[n++] = c;
}

int CodePage::byte(char32_t u) const {
  if (u >= 0x20 && u < 0x7F) return static_cast<int>(u);
  return u < 0x80 ? -1 : find(high_, u);
}

int CodePage::screen_byte(char32_t u) const {
  const int b = byte(u);
  // The page's own byte wins: where its upper half holds U+00A7, that byte is returned, and 0x15
  // of the glyph row only where it does not.
  return b >= 0 ? b : find(row_, u);
}

std::string CodePage::to_utf8(std::string_view bytes) const {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) append_utf8(out, glyphs_[static_cast<std::uint8_t>(c)]);
  return out;
}

namespace {

constexpr std::size_t page_count = std::size(sources);

template <std::size_t... I>
constexpr std::array<CodePage, page_count> make_pages(std::index_sequence<I...>) {
  return {CodePage(sources[I].number, sources[I].high)...};
}

// Made when the program is built, none at start.
constexpr std::array<CodePage, page_count> pages =
    make_pages(std::make_index_sequence<page_count>{});

// Index 0 serves as page 437 in cp437_page and as the initial page in use, so a reordered table
// must fail to build.
static_assert(sources[0].number == 437);

}  // namespace

namespace detail {
const CodePage* page_in_use = &pages[0];
}

const CodePage& cp437_page() {
  return pages[0];
}

const CodePage* find_code_page(int number) {
  for (const CodePage& p : pages) {
    if (p.number() == number) return &p;
  }
  return nullptr;
}

const CodePage* parse_code_page(std::string_view n, std::string& error) {
  int number = 0;
  // At most five digits keep the number at 99999 or less; "00850" is accepted as 850. Anything
  // else leaves 0, and `digits` is tested again before a page is returned.
  const bool digits = !n.empty() && n.size() <= 5 && n.find_first_not_of("0123456789") == n.npos;
  for (const char c : n) number = digits ? number * 10 + (c - '0') : 0;
  if (const CodePage* p = find_code_page(number); digits && p != nullptr) return p;
  std::string known;
  for (std::size_t i = 0; i < page_count; ++i) {
    known += i == 0 ? "" : i + 1 == page_count ? " and " : ", ";
    known += std::to_string(pages[i].number());
  }
  error = "unknown code page '" + printable_name(n) + "': the code pages are " + known;
  return nullptr;
}

bool take_code_page_option(const std::vector<std::string>& args, std::size_t& i,
                           std::string& value) {
  const std::string& a = args[i];
  if (a == code_page_option) {
    value = i + 1 < args.size() ? args[++i] : "";
    return true;
  }
  if (a.size() > code_page_option.size() && a.starts_with(code_page_option) &&
      a[code_page_option.size()] == '=') {
    value = a.substr(code_page_option.size() + 1);
    return true;
  }
  return false;
}

// Each option before "--" must have a value, but only the last is parsed: in "--code-page 1
// --code-page 850" the 1 is never looked up. A given option also hides the variable, even a bad
// one.
const CodePage* choose_code_page(const std::vector<std::string>& args, const char* variable,
                                 std::string& error) {
  bool given = false;
  std::string n;
  for (std::size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
    std::string value;
    if (!take_code_page_option(args, i, value)) continue;
    if (value.empty()) {
      error = std::string(code_page_option) + " takes N, the number of a code page such as 850";
      return nullptr;
    }
    given = true;
    n = value;
  }
  if (given) return parse_code_page(n, error);
  if (variable == nullptr || *variable == '\0') return &cp437_page();
  const CodePage* page = parse_code_page(variable, error);
  if (page == nullptr) error = std::string(code_page_variable) + ": " + error;
  return page;
}

void use_code_page(const CodePage& page) {
  detail::page_in_use = &page;
}

}  // namespace core
