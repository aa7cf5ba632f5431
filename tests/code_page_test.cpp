// The file's DOS code page: the characters of each page, the glyph row that
// every page shares, the choice by option and environment, and what the
// page changes in drawing, typing and names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/charset.h"
#include "core/code_page.h"
#include "core/cp437.h"
#include "core/frame.h"
#include "core/keyboard.h"
#include "core/names.h"
#include "support/key_names.h"

using namespace core;
using test::key_names;

namespace {

// Every page known, by trying every number a page could have.
std::vector<const CodePage*> all_pages() {
  std::vector<const CodePage*> pages;
  for (int n = 0; n < 1000; ++n) {
    if (const CodePage* p = find_code_page(n)) pages.push_back(p);
  }
  return pages;
}

const CodePage& page(int number) {
  const CodePage* p = find_code_page(number);
  if (p == nullptr) throw std::runtime_error("no code page " + std::to_string(number));
  return *p;
}

// The page in use for one test, and 437 again after it.
class InPage : public ::testing::Test {
 protected:
  void use(int number) { use_code_page(page(number)); }
  ~InPage() override { use_code_page(cp437_page()); }
};

TEST(CodePage, AtLeastTheFivePagesOfDosLists) {
  for (const int n : {437, 850, 852, 865, 866}) EXPECT_NE(find_code_page(n), nullptr) << n;
  EXPECT_EQ(find_code_page(0), nullptr);
  EXPECT_EQ(find_code_page(851), nullptr);
  EXPECT_EQ(&code_page(), &cp437_page()) << "437 from the start";
  EXPECT_EQ(code_page().number(), 437);
}

TEST(CodePage, TheLettersOfEachPage) {
  const struct {
    int page;
    std::uint8_t byte;
    const char* utf8;
  } cases[] = {
      // Western Europe: the German letters are where 437 has them, the
      // others are not.
      {850, 0x8E, "Ä"},
      {850, 0x99, "Ö"},
      {850, 0x9A, "Ü"},
      {850, 0xE1, "ß"},
      {850, 0x9B, "ø"},
      {850, 0x9D, "Ø"},
      {850, 0xB7, "À"},
      {850, 0xD4, "È"},
      {850, 0xF5, "§"},
      // Central Europe.
      {852, 0xA5, "ą"},
      {852, 0x9F, "č"},
      {852, 0xE7, "š"},
      {852, 0x9D, "Ł"},
      // Nordic.
      {865, 0x9B, "ø"},
      {865, 0x9D, "Ø"},
      {865, 0x86, "å"},
      {865, 0x92, "Æ"},
      {865, 0xB7, "╖"},
      // Russian.
      {866, 0x80, "А"},
      {866, 0x9F, "Я"},
      {866, 0xA0, "а"},
      {866, 0xEF, "я"},
      {866, 0xF0, "Ё"},
      {866, 0xB7, "╖"},
      // And 437, for the same bytes.
      {437, 0x9B, "¢"},
      {437, 0x9D, "¥"},
      {437, 0x80, "Ç"},
      {437, 0xE1, "ß"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + " " + c.utf8);
    const CodePage& p = page(c.page);
    EXPECT_EQ(p.to_utf8(std::string(1, static_cast<char>(c.byte))), c.utf8);
    std::string glyph;
    append_utf8(glyph, p.glyph(c.byte));
    EXPECT_EQ(glyph, c.utf8);
    EXPECT_EQ(p.byte(p.glyph(c.byte)), c.byte);
  }
}

TEST(CodePage, CharactersThatAPageLacks) {
  const struct {
    int page;
    char32_t u;
  } cases[] = {
      {437, U'ø'}, {437, U'Ø'}, {852, U'ø'}, {866, U'Ø'}, {866, U'ä'},
      {850, U'я'}, {865, U'À'}, {850, U'€'}, {437, 0x85},  // a C1 control
      {850, 0x0A},                                         // a control: a key, no character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page(c.page).byte(c.u), -1) << c.page << " U+" << std::hex << unsigned(c.u);
  }
  EXPECT_EQ(page(858).byte(U'€'), 0xD5) << "850 with the euro sign";
}

// DOS drew the bytes below 0x20 and 0x7F as the same glyphs whatever the
// page: every page draws them as 437 does, and ASCII as ASCII.
TEST(CodePage, TheGlyphRowAndAsciiAreThoseOf437InEveryPage) {
  for (const CodePage* p : all_pages()) {
    SCOPED_TRACE(p->number());
    for (int b = 0; b < 0x80; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      EXPECT_EQ(p->glyph(byte), cp437_glyph(byte)) << "byte " << b;
    }
    EXPECT_EQ(p->glyph(0x01), U'☺');
    EXPECT_EQ(p->glyph(0x7F), U'⌂');
    EXPECT_EQ(p->glyph(0x00), U' ');
  }
}

// Every byte that a page draws comes back from its character: what is
// shown can be typed. A glyph of the row that is also a letter of the page
// (850's §, 0xF5, is 0x15's glyph too) types the letter.
TEST(CodePage, EveryByteComesBackFromWhatItShows) {
  for (const CodePage* p : all_pages()) {
    SCOPED_TRACE(p->number());
    for (int b = 0x01; b < 0x100; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      const char32_t u = p->glyph(byte);
      const int letter = p->byte(u);
      if (b < 0x20 || b == 0x7F) {
        EXPECT_EQ(p->screen_byte(u), letter >= 0 ? letter : b) << "byte " << b;
      } else {
        EXPECT_EQ(letter, b) << "byte " << b;
        EXPECT_TRUE(b < 0x80 || u >= 0xA0) << "byte " << b << ": no control, no ASCII";
      }
    }
  }
  EXPECT_EQ(page(850).screen_byte(U'§'), 0xF5);
  EXPECT_EQ(page(437).screen_byte(U'§'), 0x15);
}

TEST(CodePage, ChosenByTheOptionThenTheVariableThen437) {
  using Args = std::vector<std::string>;
  const struct {
    const char* what;
    Args args;
    const char* variable;
    int page;             // 0: refused
    const char* message;  // the reason, when refused
  } cases[] = {
      {"neither", {"x.dvl"}, nullptr, 437, ""},
      {"an empty variable", {}, "", 437, ""},
      {"the variable", {"x.dvl"}, "850", 850, ""},
      {"the option", {"--code-page", "866", "x.dvl"}, nullptr, 866, ""},
      {"the option with =", {"--code-page=852"}, nullptr, 852, ""},
      {"the option wins", {"--code-page", "865"}, "850", 865, ""},
      {"over a bad variable too", {"--code-page", "865"}, "x", 865, ""},
      {"the last option wins", {"--code-page=850", "--code-page", "437"}, nullptr, 437, ""},
      {"none after --", {"--", "--code-page", "850"}, nullptr, 437, ""},
      {"an unknown page",
       {"--code-page", "851"},
       nullptr,
       0,
       "unknown code page '851': the code pages are 437, 737, 775, 850, 852, 855, 858, 860, 861, "
       "862, 863, 865 and 866"},
      {"no number", {"--code-page=cp850"}, nullptr, 0, "unknown code page 'cp850': "},
      {"an escape", {"--code-page=\x1b[2J"}, nullptr, 0, "unknown code page '\\e[2J': "},
      {"no N", {"--code-page"}, nullptr, 0, "--code-page takes N"},
      {"an empty N", {"--code-page="}, nullptr, 0, "--code-page takes N"},
      {"a bad variable", {}, "999", 0, "DVGEN_CODE_PAGE: unknown code page '999': "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    const CodePage* p = choose_code_page(c.args, c.variable, error);
    if (c.page != 0) {
      ASSERT_NE(p, nullptr) << error;
      EXPECT_EQ(p->number(), c.page);
    } else {
      EXPECT_EQ(p, nullptr);
      EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
  }
}

std::vector<keyword> decode(const std::string& bytes, const ByteCharset* set = nullptr) {
  KeyDecoder d;
  d.use_charset(set);
  std::vector<keyword> keys;
  keyword out[KeyDecoder::max_out];
  for (const char c : bytes) {
    const int n = d.feed(static_cast<std::uint8_t>(c), out);
    keys.insert(keys.end(), out, out + n);
  }
  const int n = d.expire(out);
  keys.insert(keys.end(), out, out + n);
  return keys;
}

// ISO-8859-1: each byte is the code point of the same number.
std::array<char32_t, 256> latin1() {
  std::array<char32_t, 256> u{};
  for (std::size_t b = 0; b < 256; ++b) u[b] = static_cast<char32_t>(b);
  return u;
}

// Typed characters become the page's bytes; one that it lacks is refused.
// xterm's meta ø and Ø are Alt-X only where the page has no ø: under 850
// and 865 they are letters.
TEST_F(InPage, KeysAreThePagesBytes) {
  constexpr keyword NOF = KEY_NO_FUNCTION;
  const struct {
    int page;
    std::string utf8;
    std::vector<keyword> want;
  } cases[] = {
      {437, "ø", {KEY_ALT_X}},
      {437, "Ø", {KEY_ALT_X}},
      {865, "ø", {char_key(0x9B)}},
      {865, "Ø", {char_key(0x9D)}},
      {850, "ø", {char_key(0x9B)}},
      {852, "ø", {KEY_ALT_X}},
      {866, "Ø", {KEY_ALT_X}},
      {850, "ÄÖÜß", {char_key(0x8E), char_key(0x99), char_key(0x9A), char_key(0xE1)}},
      {850, "À", {char_key(0xB7)}},
      {437, "À", {NOF}},
      {866, "Яя", {char_key(0x9F), char_key(0xEF)}},
      {866, "ä", {NOF}},
      {852, "ł", {char_key(0x88)}},
      {866, "☺", {char_key(0x01)}},
      {850, "\x1b[200~ø\x1b[201~", {KEY_PASTE_BEGIN, char_key(0x9B), KEY_PASTE_END}},
  };
  for (const auto& c : cases) {
    use(c.page);
    EXPECT_EQ(key_names(decode(c.utf8)), key_names(c.want)) << c.page << " " << c.utf8;
  }
  // A single-byte terminal's tables are made for the page: Latin-1's ø,
  // xterm's meta x there, is 865's letter.
  use(865);
  const ByteCharset iso1 = make_byte_charset(latin1());
  EXPECT_EQ(key_names(decode("\xf8\xd8\xe5", &iso1)),
            key_names({char_key(0x9B), char_key(0x9D), char_key(0x86)}));
  std::string drawn;
  for (const char c : std::string("\x9b\x9d\x86")) {
    drawn += static_cast<char>(iso1.from_screen[static_cast<std::uint8_t>(c)]);
  }
  EXPECT_EQ(drawn, "\xf8\xd8\xe5");
}

class Address : public Capabilities {
 public:
  std::string cursor_address(int row, int col) const override {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
  }
  std::string right(int) const override { return ""; }
  std::string left(int) const override { return ""; }
  std::string down(int) const override { return ""; }
  std::string up(int) const override { return ""; }
};

// The terminal shows the page's characters.
TEST_F(InPage, FramesDrawThePagesCharacters) {
  const struct {
    int page;
    std::string bytes;
    std::string shown;
  } cases[] = {
      {437,
       "Gr\x94\xe1"
       "e \x8e\x9d\xb7\x01",
       "Größe Ä¥╖☺"},
      {850,
       "Gr\x94\xe1"
       "e \x8e\x9d\xb7\x01",
       "Größe ÄØÀ☺"},
      {866, "\x8c\xae\xe1\xaa\xa2\xa0", "Москва"},
      {852, "\x9d\xa5\x9f", "Łąč"},
      {865, "\x92\x9d\x8f", "ÆØÅ"},
  };
  for (const auto& c : cases) {
    use(c.page);
    Screen s;
    s.set_pos(1, 1);
    for (const char b : c.bytes) s.put_glyph(static_cast<std::uint8_t>(b));
    Address caps;
    caps.clear = "\x1b[H\x1b[2J";
    std::string out;
    FrameWriter(caps).frame(s, out);
    EXPECT_NE(out.find(c.shown), std::string::npos) << c.page << ": " << out;
    EXPECT_EQ(screen_to_terminal(c.bytes), c.shown) << c.page;
  }
}

// A typed file name is held in the page and opened as the same characters
// in UTF-8.
TEST_F(InPage, NamesAreReadAndOpenedInThePage) {
  const struct {
    int page;
    std::string typed;
    const char* held;  // null: refused
    const char* why;
  } cases[] = {
      {850, "Größe.dvl",
       "Gr\x94\xe1"
       "e.dvl",
       ""},
      {850, "Øre.dvl", "\x9dre.dvl", ""},
      {437, "Øre.dvl", nullptr, "a character that code page 437 lacks"},
      {865, "Øre.dvl", "\x9dre.dvl", ""},
      {866, "Список.dvl", "\x91\xaf\xa8\xe1\xae\xaa.dvl", ""},
      {866, "Øre.dvl", nullptr, "a character that code page 866 lacks"},
      {852, "Łódź.dvl", "\x9d\xa2\x64\xab.dvl", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + " " + c.typed);
    use(c.page);
    char name[81];
    const char* why = name_to_cp437(c.typed, name, sizeof name);
    if (c.held == nullptr) {
      EXPECT_STREQ(why, c.why);
      continue;
    }
    ASSERT_EQ(why, nullptr) << why;
    EXPECT_EQ(std::string(name), c.held);
    char path[path_capacity];
    ASSERT_TRUE(cp437_path(name, path, sizeof path));
    EXPECT_EQ(std::string(path), c.typed);
  }
}

}  // namespace
