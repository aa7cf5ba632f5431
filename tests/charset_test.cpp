// A terminal in a single-byte character set (ISO-8859-1, ISO-8859-15): the
// tables made once at start, the keys it sends, the glyphs drawn for it, and
// the names typed in it.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/charset.h"
#include "core/frame.h"
#include "core/keyboard.h"
#include "core/names.h"
#include "support/key_names.h"

using namespace core;
using test::key_names;

namespace {

// ISO-8859-1: each byte is the code point of the same number.
std::array<char32_t, 256> latin1() {
  std::array<char32_t, 256> u{};
  for (std::size_t b = 0; b < 256; ++b) u[b] = static_cast<char32_t>(b);
  return u;
}

// ISO-8859-15: ISO-8859-1 with eight bytes changed, the euro sign among them.
std::array<char32_t, 256> latin9() {
  std::array<char32_t, 256> u = latin1();
  const std::pair<std::size_t, char32_t> changed[] = {
      {0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
      {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178},
  };
  for (const auto& [b, c] : changed) u[b] = c;
  return u;
}

// The tests hand out pointers and references to these two, so they have to live as long as the
// tests run.
const ByteCharset iso1 = make_byte_charset(latin1());
const ByteCharset iso15 = make_byte_charset(latin9());

TEST(ByteCharset, TheTablesBothWays) {
  struct Typed {
    const char* what;
    const ByteCharset& set;
    std::uint8_t byte;
    int screen;  // -1: no character of code page 437
  };
  // One byte can differ between the sets: BD is ½ in ISO-8859-1, screen byte AB, but œ in
  // ISO-8859-15, which has no screen byte. 85 and 9F are controls in the set, so they give -1
  // although code page 437 has glyphs at those numbers.
  const Typed typed[] = {
      {"é", iso1, 0xE9, 0x82},
      {"ñ", iso1, 0xF1, 0xA4},
      {"ø: code page 437 lacks it", iso1, 0xF8, -1},
      {"½ in -1", iso1, 0xBD, 0xAB},
      {"œ in -15: lacks it", iso15, 0xBD, -1},
      {"¤ in -1: lacks it", iso1, 0xA4, -1},
      {"€ in -15: lacks it", iso15, 0xA4, -1},
      {"ß", iso15, 0xDF, 0xE1},
      {"no-break space", iso1, 0xA0, 0xFF},
      {"a C1 control", iso1, 0x85, -1},
      {"the last C1 control", iso1, 0x9F, -1},
  };
  for (const Typed& t : typed) {
    EXPECT_EQ(t.set.to_screen[t.byte], t.screen) << t.what;
  }
  struct Drawn {
    const char* what;
    const ByteCharset& set;
    std::uint8_t glyph;
    std::uint8_t byte;
  };
  // The way back has a byte even for a glyph that the set lacks: stand_in. Glyph 0 looks empty, so
  // it becomes a space and no zero byte is sent.
  const Drawn drawn[] = {
      {"é", iso1, 0x82, 0xE9},
      {"£", iso1, 0x9C, 0xA3},
      {"µ", iso15, 0xE6, 0xB5},
      {"½ in -1", iso1, 0xAB, 0xBD},
      {"½ in -15: the stand-in", iso15, 0xAB, stand_in},
      {"☺: the stand-in", iso1, 0x01, stand_in},
      {"⌂: the stand-in", iso1, 0x7F, stand_in},
      {"░: the stand-in", iso1, 0xB0, stand_in},
      {"0 is a blank", iso1, 0x00, ' '},
      {"A", iso15, 'A', 'A'},
  };
  for (const Drawn& d : drawn) {
    EXPECT_EQ(d.set.from_screen[d.glyph], d.byte) << d.what;
  }
  // Every character typed is drawn as the same byte.
  for (std::size_t b = 0xA0; b < 256; ++b) {
    // Bytes without a screen character are skipped, as there is nothing to map back. For example,
    // DF becomes E1, and E1 must give DF again.
    if (const int s = iso15.to_screen[b]; s >= 0) {
      EXPECT_EQ(iso15.from_screen[static_cast<std::size_t>(s)], b) << "byte " << b;
    }
  }
}

// Runs the bytes through a fresh decoder one at a time and gathers the keys in order. A null set
// leaves the decoder on UTF-8.
std::vector<keyword> decode(const std::string& bytes, const ByteCharset* set) {
  KeyDecoder d;
  d.use_charset(set);
  std::vector<keyword> keys;
  // One call can yield several keys, so feed() and expire() fill this buffer and return how many
  // they wrote.
  keyword out[KeyDecoder::max_out];
  for (const char c : bytes) {
    const int n = d.feed(static_cast<std::uint8_t>(c), out);
    keys.insert(keys.end(), out, out + n);
  }
  // No more bytes will come, so the decoder has to give up what it still holds; pending() must be
  // false afterwards.
  const int n = d.expire(out);
  keys.insert(keys.end(), out, out + n);
  EXPECT_FALSE(d.pending());
  return keys;
}

TEST(ByteCharset, KeysAreOneByteACharacter) {
  constexpr keyword NOF = KEY_NO_FUNCTION;
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<keyword> want;
  };
  const Case cases[] = {
      {"é as xterm sends it in ISO-8859-1", "\xe9", {char_key(0x82)}},
      {"été", "\xe9t\xe9", {char_key(0x82), char_key('t'), char_key(0x82)}},
      // xterm's 8-bit meta characters: Alt-x and Alt-X as ø and Ø, which no
      // field can hold, are Alt-X; Alt-q's ñ is a character of the record.
      {"ø: Alt-x with the meta bit", "\xf8", {KEY_ALT_X}},
      {"Ø: Alt-X with the meta bit", "\xd8", {KEY_ALT_X}},
      {"ñ: Alt-q with the meta bit, a character", "\xf1", {char_key(0xA4)}},
      {"ø pasted is no key", "\x1b[200~\xf8\x1b[201~", {KEY_PASTE_BEGIN, NOF, KEY_PASTE_END}},
      {"a C1 byte", "\x9b", {NOF}},
      {"what would be UTF-8 ñ is Ã and ±", "\xc3\xb1", {NOF, char_key(0xF1)}},
      {"Alt with a character of the set", "\x1b\xe9x", {NOF, char_key('x')}},
      {"Alt-X stays", "\x1bx", {KEY_ALT_X}},
      {"a cursor key stays", "\x1b[A", {KEY_UP}},
      {"a paste",
       "\x1b[200~\xe9\xf1\x1b[201~",
       {KEY_PASTE_BEGIN, char_key(0x82), char_key(0xA4), KEY_PASTE_END}},
      {"a paste cut by its line end",
       "\x1b[200~\xe9\r\xe9\x1b[201~",
       {KEY_PASTE_BEGIN, char_key(0x82), KEY_PASTE_END}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_names(decode(c.bytes, &iso1)), key_names(c.want)) << c.what;
  }
  // Without a set, UTF-8 as ever.
  EXPECT_EQ(key_names(decode("\xc3\xa9", nullptr)), key_names({char_key(0x82)}));
  // In a set without ø and Ø (Latin-1 with those two bytes made Cyrillic
  // letters), the bytes 0xF8 and 0xD8 are no Alt-X.
  std::array<char32_t, 256> no_o_slash = latin1();
  no_o_slash[0xF8] = U'\u0458';
  no_o_slash[0xD8] = U'\u0438';
  const ByteCharset other = make_byte_charset(no_o_slash);
  EXPECT_EQ(key_names(decode("\xf8\xd8", &other)), key_names({NOF, NOF}));
}

// Just enough of a terminal to draw on. Rows and columns count from 0 here and from 1 in the
// sequence, so (0, 0) gives ESC [1;1H. The relative moves are empty strings, which leaves the
// absolute address for placing the cursor.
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

TEST(ByteCharset, GlyphsAreDrawnInTheSet) {
  Address caps;
  caps.clear = "\x1b[H\x1b[2J";
  Screen s;
  s.set_pos(1, 1);
  for (const int g : {0x82, 0x01, 0xB0, 0x41, 0x9C}) s.put_glyph(static_cast<std::uint8_t>(g));
  std::string utf8;
  FrameWriter(caps).frame(s, utf8);
  // The literal is split before the A because A is a hex digit and would be read as part of \x91.
  EXPECT_NE(utf8.find("\xc3\xa9\xe2\x98\xba\xe2\x96\x91"
                      "A\xc2\xa3"),
            std::string::npos);
  caps.charset = &iso1;
  std::string latin;
  // A new FrameWriter has no earlier frame to compare with, so the unchanged screen is drawn in
  // full again.
  FrameWriter(caps).frame(s, latin);
  EXPECT_NE(latin.find("\xe9??A\xa3"), std::string::npos);
  for (const char c : latin) {
    const auto b = static_cast<std::uint8_t>(c);
    // Only é and £ may have the high bit set; a UTF-8 lead byte such as C3 or E2 would fail here.
    EXPECT_TRUE(b < 0x80 || b == 0xE9 || b == 0xA3) << "byte " << int{b};
  }
}

// Names are typed, opened and reported in the set.
class InTheSet : public ::testing::Test {
 protected:
  // The set is shared state, so TearDown() must switch it off again: WithoutASetNamesAreUtf8 needs
  // UTF-8.
  void SetUp() override { use_byte_charset(&iso1); }
  void TearDown() override { use_byte_charset(nullptr); }
};

TEST_F(InTheSet, NamesTypedOpenedAndPrinted) {
  char name[81];
  // A null result means the name was converted; otherwise the result is the reason it was refused.
  // The buffer holds 80 characters and a zero byte.
  EXPECT_EQ(name_to_cp437("caf\xe9.dvl", name, sizeof name), nullptr);
  EXPECT_EQ(std::string(name), "caf\x82.dvl");
  EXPECT_STREQ(name_to_cp437("\xf8.dvl", name, sizeof name),
               "a character that code page 437 lacks");
  EXPECT_STREQ(name_to_cp437("\x85", name, sizeof name), "a character that code page 437 lacks");
  EXPECT_STREQ(name_to_cp437(std::string(81, 'a'), name, sizeof name), "longer than 80 characters");

  char path[path_capacity];
  ASSERT_TRUE(cp437_path("caf\x82.dvl", path, sizeof path));
  EXPECT_EQ(std::string(path), "caf\xe9.dvl");
  ASSERT_TRUE(cp437_path("\x01\xb0", path, sizeof path));
  EXPECT_EQ(std::string(path), "??") << "a glyph the set lacks: the name it is shown as";

  EXPECT_EQ(printable_name("caf\xe9.dvl"), "caf\xe9.dvl");
  // Split after \x85 for the same reason as above: b is a hex digit. The byte is a control in the
  // set, so it is printed as an escape, while E9 goes out as it is.
  EXPECT_EQ(printable_name("a\x85"
                           "b\n\\"),
            "a\\x85b\\n\\\\");
  EXPECT_EQ(screen_to_terminal("caf\x82 \x01"), "caf\xe9 ?");
}

TEST(ByteCharset, WithoutASetNamesAreUtf8) {
  char path[path_capacity];
  ASSERT_TRUE(cp437_path("caf\x82", path, sizeof path));
  EXPECT_EQ(std::string(path), "caf\xc3\xa9");
  EXPECT_EQ(printable_name("caf\xe9"), "caf\\xE9");
  EXPECT_EQ(screen_to_terminal("\x01"), "\xe2\x98\xba");
}

// Names in messages by the system's way of writing a path: on Windows a
// backslash separates folders and stays single, and a name whose end the eye
// would miss (a space) or Windows would take off (a dot) is quoted;
// everything else is escaped as on Linux.
class InHostStyle : public ::testing::Test {
 protected:
  ~InHostStyle() override { use_host_style(HostStyle::posix); }
};

TEST_F(InHostStyle, ABackslashSeparatesOnlyOnWindows) {
  const struct {
    std::string name;
    const char* posix;    // printable_name and message_name on Linux
    const char* windows;  // printable_name on Windows
    const char* message;  // message_name on Windows
  } cases[] = {
      {"C:\\nolists\\x.dvl", "C:\\\\nolists\\\\x.dvl", "C:\\nolists\\x.dvl", "C:\\nolists\\x.dvl"},
      {"\\\\server\\share\\x.dvl", "\\\\\\\\server\\\\share\\\\x.dvl", "\\\\server\\share\\x.dvl",
       "\\\\server\\share\\x.dvl"},
      {"a\\\nb", "a\\\\\\nb", "a\\\\nb", "a\\\\nb"},
      {"tab\t\x1b[2J", "tab\\t\\e[2J", "tab\\t\\e[2J", "tab\\t\\e[2J"},
      {"caf\xc3\xa9\\x", "caf\xc3\xa9\\\\x", "caf\xc3\xa9\\x", "caf\xc3\xa9\\x"},
      {"prn ", "prn ", "prn ", "'prn '"},
      {" list.dvl", " list.dvl", " list.dvl", "' list.dvl'"},
      {"C:\\lists\\x.", "C:\\\\lists\\\\x.", "C:\\lists\\x.", "'C:\\lists\\x.'"},
      {"..", "..", "..", ".."},
      {"C:\\lists\\..", "C:\\\\lists\\\\..", "C:\\lists\\..", "C:\\lists\\.."},
      {"x.dvl", "x.dvl", "x.dvl", "x.dvl"},
  };
  for (const auto& c : cases) {
    use_host_style(HostStyle::posix);
    EXPECT_EQ(printable_name(c.name), c.posix) << c.posix;
    EXPECT_EQ(message_name(c.name), c.posix) << c.posix;
    use_host_style(HostStyle::windows);
    EXPECT_EQ(printable_name(c.name), c.windows) << c.windows;
    EXPECT_EQ(message_name(c.name), c.message) << c.message;
  }
}

}  // namespace
