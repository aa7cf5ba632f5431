// The format text codec: coded form to escaped ASCII form and back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "codec/codec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t untouched = 0xEE;

Bytes from_hex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i < hex.size(); ++i) {
    if (hex[i] == ' ') continue;
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    ++i;
  }
  return out;
}

std::string to_hex(const Bytes& b) {
  std::string out;
  char pair[4];
  for (std::size_t i = 0; i < b.size(); ++i) {
    std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", b[i]);
    out += pair;
  }
  return out;
}

std::string ascii_text() {
  return reinterpret_cast<const char*>(codec::ascii_buf);
}

struct Coded {
  Bytes bytes;  // the bytes that the length word covers
  bool fit;
};

// Puts `ascii` in ascii_buf and converts it, at most `capacity` bytes, into
// a field filled with a marker, checking that no byte past the length word
// changed.
Coded to_format(const std::string& ascii, std::size_t capacity = codec::field_size) {
  EXPECT_LT(ascii.size(), codec::ascii_size) << "test text too long";
  std::memcpy(codec::ascii_buf, ascii.c_str(), ascii.size() + 1);
  std::uint8_t field[200];
  std::memset(field, untouched, sizeof field);
  std::int16_t length = -7;
  const bool fit = codec::ascii_to_format(field, &length, capacity);
  EXPECT_GE(length, 0);
  EXPECT_LE(static_cast<std::size_t>(length), capacity);
  const auto n = static_cast<std::size_t>(length);
  for (std::size_t i = n; i < sizeof field; ++i) EXPECT_EQ(field[i], untouched) << "byte " << i;
  return {Bytes(field, field + n), fit};
}

struct Ascii {
  std::string text;
  bool fit;
};

// Converts coded bytes (all of them, or the first `length`) with ascii_buf
// filled with a marker, checking that nothing after the 0x00 changed.
Ascii to_ascii(const Bytes& coded, std::optional<int> length = {}) {
  std::memset(codec::ascii_buf, untouched, codec::ascii_size);
  const auto n = static_cast<std::int16_t>(length.value_or(static_cast<int>(coded.size())));
  const bool fit = codec::format_to_ascii(coded.data(), n);
  const std::string text = ascii_text();
  EXPECT_LT(text.size(), codec::ascii_size);
  for (std::size_t i = text.size() + 1; i < codec::ascii_size; ++i) {
    EXPECT_EQ(codec::ascii_buf[i], untouched) << "byte " << i;
  }
  return {text, fit};
}

struct Case {
  std::string ascii;
  std::string hex;
};

// ASCII form to coded form.
const Case to_format_cases[] = {
    {"", ""},
    {"\\x\\y", ""},  // only dropped escapes
    {"A\\\\B", "41 5C 42 00"},
    {"Name: \\1\\t\\2\\n", "4E 61 6D 65 3A 20 BF 00 BF 89 00 89 BF 01 BF A3 00 A3 00"},
    {"\\1", "BF 00 BF 00"},
    {"\\40", "BF 27 BF 00"},
    {"\\41", ""},
    {"\\01", "BF 00 BF 00"},
    {"\\12", "BF 0B BF 00"},
    {"\\1x", "BF 00 BF 78 00"},
    {"\\n", "A3 00 A3 00"},  // its own 0x00 is the last byte: no second one
    {"\\p", "A5 00 A5 00"},
    {"\\n\\p", "A3 00 A3 00 A5 00 A5 00"},
    {"a\\nb", "61 A3 00 A3 00 62 00"},
    {"\\t\\c\\r\\d", "89 00 89 BB 00 BB BC 00 BC BD 00 BD 00"},
    {"\t", "B9 09 B9 00"},  // a tab character, not the \t element
    {"\xE9", "B9 E9 B9 00"},
    {"\x01\x1F\x7F\x80\xFF", "B9 01 B9 B9 1F B9 B9 7F B9 B9 80 B9 B9 FF B9 00"},
    {" ~", "20 7E 00"},
    // \s and \S, with L at both ends of the range that comes back unchanged.
    {"\\sA", "B6 00 B6 00"},
    {"\\sa", "B6 20 B6 00"},
    {"\\s\xC0", "B6 7F B6 00"},
    {"\\SA", "B6 80 B6 00"},
    {"\\Sz", "B6 B9 B6 00"},
    {"\\S\xC0", "B6 FF B6 00"},
    {"\\s@", "B6 FF B6 00"},  // outside the range: modulo 256
    {"\\S0", "B6 EF B6 00"},
    {"\\s\\", "B6 1B B6 00"},  // L is taken as it is, a backslash too
    {"\\s\\n", "B6 1B B6 6E 00"},
    // Dropped escapes and the end of the text.
    {"a\\Zb", "61 62 00"},
    {"ab\\", "61 62 00"},
    {"\\", ""},
    {"\\s", ""},  // \s or \S without L stores nothing
    {"a\\S", "61 00"},
    // Field numbers outside 1 to 40 store nothing, whatever their low 8 bits.
    {"\\0", ""},
    {"\\256", ""},
    {"\\257", ""},
    {"\\297", ""},
    {"\\400", ""},  // past 40 at its last digit: not field 40
    {"\\401", ""},
    {"\\400x", "78 00"},
    {"\\65537", ""},                       // 1 once wrapped to 16 bits
    {"\\99999999999999999999x", "78 00"},  // the whole run is passed over
    {"\\0001", "BF 00 BF 00"},
};

TEST(AsciiToFormat, Cases) {
  for (const Case& c : to_format_cases) {
    const Coded got = to_format(c.ascii);
    EXPECT_EQ(to_hex(got.bytes), c.hex) << "text: " << c.ascii;
    EXPECT_TRUE(got.fit) << "text: " << c.ascii;
  }
}

// Coded form to ASCII form.
const Case to_ascii_cases[] = {
    {"", ""},
    {"A\\\\B", "41 5C 42 00"},
    {"Name: \\1\\t\\2\\n", "4E 61 6D 65 3A 20 BF 00 BF 89 00 89 BF 01 BF A3 00 A3 00"},
    {"\\256", "BF FF BF"},
    {"\\41", "BF 28 BF"},
    {"", "B9 00 B9"},
    {"\t", "B9 09 B9"},
    {"\xE9", "B9 E9 B9"},
    {"\x01\x1F\x7F\t", "01 1F 7F 09"},  // bare control bytes are copied
    {"AB", "00 00 41 00 00 42 00"},
    {"\\\\", "5C"},
    {"\\t\\n\\p\\c\\r\\d", "89 00 89 A3 00 A3 00 A5 00 A5 BB 00 BB BC 00 BC BD 00 BD"},
    {"\\sA", "B6 00 B6"},
    {"\\sa", "B6 20 B6"},
    {"\\s\xC0", "B6 7F B6"},
    {"\\SA", "B6 80 B6"},
    {"\\Sz", "B6 B9 B6"},
    {"\\S\xC0", "B6 FF B6"},
    {"\\1", "BF 00 41"},  // the third byte is never looked at
    {"\\n", "A3 00 A3"},
    // Code bytes without an escape write nothing, not a lone backslash.
    {"A", "80 00 80 41"},
    {"AB", "41 FE 12 FE 42"},
    {"\\c", "BE 00 BE BB 00 BB"},
    // An element cut short by the length is dropped.
    {"A", "41 BF"},
    {"A", "41 BF 00"},
    {"A", "41 B9 42"},
    // An 0xB9 element holding a backslash writes it doubled.
    {"\\\\n", "B9 5C B9 6E"},
    {"A", "B9 41 B9"},
    // A digit right after a field number is kept apart from it.
    {"\\1\\&2", "BF 00 BF 32"},
    {"\\1\\&2", "BF 00 BF B9 00 B9 32"},
    {"\\1\\&3", "BF 00 BF B9 33 B9"},
    {"\\1\\2", "BF 00 BF BF 01 BF"},
    {"\\1A2", "BF 00 BF 41 32"},
    {"\\256\\&0", "BF FF BF 30"},
};

TEST(FormatToAscii, Cases) {
  for (const Case& c : to_ascii_cases) {
    const Ascii got = to_ascii(from_hex(c.hex));
    EXPECT_EQ(got.text, c.ascii) << "coded: " << c.hex;
    EXPECT_TRUE(got.fit) << "coded: " << c.hex;
  }
}

TEST(FormatToAscii, ReadsOnlyTheLengthGiven) {
  const Bytes coded = from_hex("41 42 BF 00 BF 43");
  EXPECT_EQ(to_ascii(coded, 0).text, "");
  EXPECT_EQ(to_ascii(coded, -5).text, "");
  EXPECT_EQ(to_ascii(coded, 2).text, "AB");
  EXPECT_EQ(to_ascii(coded, 4).text, "AB");
  EXPECT_EQ(to_ascii(coded, 5).text, "AB\\1");
}

TEST(FormatToAscii, StopsAtTheLastWholeEscapeThatFits) {
  struct Room {
    Bytes coded;
    std::string ascii;
    bool fit;
  };
  const auto as = [](std::size_t n) { return Bytes(n, 'A'); };
  const auto plus = [](Bytes b, const std::string& hex) {
    const Bytes tail = from_hex(hex);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  const std::string a117(117, 'A');
  const Room cases[] = {
      {as(119), std::string(119, 'A'), true},
      {as(120), std::string(119, 'A'), false},
      {Bytes(150, 0x5C), std::string(118, '\\'), false},  // 59 whole pairs
      {plus(as(117), "BF 00 BF"), a117 + "\\1", true},
      {plus(as(117), "BF 09 BF"), a117, false},     // no "\1" of "\10"
      {plus(as(117), "BF 09 BF 42"), a117, false},  // the B after it is not taken either
      {plus(as(116), "BF 00 BF 32"), std::string(116, 'A') + "\\1", false},
      {plus(as(117), "B6 00 B6"), a117, false},
      {plus(as(118), "5C"), std::string(118, 'A'), false},
  };
  for (const Room& c : cases) {
    const Ascii got = to_ascii(c.coded);
    EXPECT_EQ(got.text, c.ascii) << to_hex(c.coded);
    EXPECT_EQ(got.fit, c.fit) << to_hex(c.coded);
  }
}

TEST(AsciiToFormat, NeverWritesPastItsCapacity) {
  struct Room {
    std::string ascii;
    std::size_t capacity;
    std::string hex;
    bool fit;
  };
  std::string b9x49, b9x40;
  for (int i = 0; i < 49; ++i) b9x49 += "B9 01 B9 ";
  for (int i = 0; i < 40; ++i) b9x40 += "B9 01 B9 ";
  const Room cases[] = {
      {"ABC", 4, "41 42 43 00", true},
      {"ABC", 3, "41 42 00", false},
      {"ABC", 0, "", false},
      {"", 0, "", true},
      {"\\x", 0, "", true},
      {"\\n", 4, "A3 00 A3 00", true},
      {"a\\n", 4, "61 00", false},
      {"\\1\\2", 6, "BF 00 BF 00", false},  // never a split element
      {std::string(50, '\x01'), 150, b9x49 + "00", false},
      {std::string(40, '\x01'), 150, b9x40 + "00", true},
  };
  for (const Room& c : cases) {
    const Coded got = to_format(c.ascii, c.capacity);
    EXPECT_EQ(to_hex(got.bytes), c.hex) << c.ascii;
    EXPECT_EQ(got.fit, c.fit) << c.ascii << " in " << c.capacity;
  }
  // 38 line ends need 152 bytes: 37 go in whole, and the text still ends with 0x00.
  std::string lines;
  for (int i = 0; i < 38; ++i) lines += "\\n";
  const Coded got = to_format(lines);
  EXPECT_FALSE(got.fit);
  ASSERT_EQ(got.bytes.size(), 148u);
  EXPECT_EQ(got.bytes.back(), 0x00);
}

TEST(AsciiToFormat, NeverReadsPastAsciiBuf) {
  // A buffer without its 0x00 reads as ended after its 120 bytes.
  std::memset(codec::ascii_buf, 'A', codec::ascii_size);
  std::uint8_t field[codec::field_size];
  std::int16_t length = 0;
  EXPECT_TRUE(codec::ascii_to_format(field, &length));
  EXPECT_EQ(length, 121);
  // \s as its last two bytes finds no L.
  codec::ascii_buf[118] = '\\';
  codec::ascii_buf[119] = 's';
  EXPECT_TRUE(codec::ascii_to_format(field, &length));
  EXPECT_EQ(length, 119);
  EXPECT_EQ(field[117], 'A');
  EXPECT_EQ(field[118], 0x00);
}

TEST(AsciiToFormat, LeavesTheFieldBehindItsOutputAsItWas) {
  // to_format checks every byte after the length word; here the field
  // already held a longer text.
  std::uint8_t field[codec::field_size];
  std::memset(field, 'Z', sizeof field);
  std::memcpy(codec::ascii_buf, "ab", 3);
  std::int16_t length = 0;
  codec::ascii_to_format(field, &length);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(field[3], 'Z');
  EXPECT_EQ(field[149], 'Z');
}

// Round trips. Meaning is the sequence of elements; the coded form that
// ascii_to_format writes is that sequence one for one, so comparing coded
// forms compares meanings.
class RoundTrip : public ::testing::Test {
 protected:
  std::mt19937 rng{20240601};
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  std::uint8_t byte(int lo, int hi) { return static_cast<std::uint8_t>(pick(lo, hi)); }

  // A byte for an ASCII text, often one that means something after a backslash.
  std::uint8_t tricky_byte() {
    static const char special[] = "\\\\\\0123456789tnpcrdsSxZ&";
    if (pick(0, 2) == 0) return byte(1, 255);
    return static_cast<std::uint8_t>(special[pick(0, sizeof special - 2)]);
  }

  // One element in the coded form ascii_to_format writes.
  void add_element(Bytes& out) {
    const auto three = [&](std::uint8_t b, std::uint8_t a) { out.insert(out.end(), {b, a, b}); };
    switch (pick(0, 6)) {
      case 0:
        out.push_back(byte(0x30, 0x39));
        break;  // digits, after fields too
      case 1:
        out.push_back(byte(0x20, 0x7E));
        break;
      case 2:
        out.push_back(0x5C);
        break;
      case 3:
        three(0xBF, byte(0, 39));
        break;
      case 4:
        three(0xB6, byte(0, 255));
        break;
      case 5: {
        const int b = pick(1, 160);  // 0x01 to 0x1F, then 0x7F to 0xFF
        three(0xB9, static_cast<std::uint8_t>(b < 0x20 ? b : b - 0x20 + 0x7F));
        break;
      }
      default: {
        static const std::uint8_t codes[] = {0x89, 0xA3, 0xA5, 0xBB, 0xBC, 0xBD};
        const std::uint8_t b = codes[pick(0, 5)];
        three(b, 0x00);
        if (b == 0xA3 || b == 0xA5) out.push_back(0x00);
      }
    }
  }
};

TEST_F(RoundTrip, ElementSequencesComeBackUnchanged) {
  for (int n = 0; n < 3000; ++n) {
    Bytes coded;
    for (int k = pick(0, 28); k > 0; --k) add_element(coded);
    if (!coded.empty() && coded.back() != 0x00) coded.push_back(0x00);
    const Ascii ascii = to_ascii(coded);
    ASSERT_TRUE(ascii.fit);
    const Coded back = to_format(ascii.text);
    ASSERT_TRUE(back.fit);
    ASSERT_EQ(to_hex(back.bytes), to_hex(coded)) << "ASCII form: " << ascii.text;
  }
}

TEST_F(RoundTrip, AnyAsciiTextKeepsItsMeaning) {
  for (int n = 0; n < 3000; ++n) {
    std::string text;
    for (int k = pick(0, 80); k > 0; --k) text += static_cast<char>(tricky_byte());
    const Coded coded = to_format(text);
    const Ascii ascii = to_ascii(coded.bytes);
    ASSERT_TRUE(ascii.fit) << text;
    ASSERT_EQ(to_hex(to_format(ascii.text).bytes), to_hex(coded.bytes))
        << "text: " << text << "\nASCII form: " << ascii.text;
  }
}

// The meaning of any coded text, as the coded form ascii_to_format would
// write for it: stray 0x00 and cut elements go, code bytes without an escape
// and field numbers outside 1 to 40 mean nothing, a character is a character
// whether it stands bare or in an 0xB9 element.
Bytes meaning(const Bytes& coded) {
  Bytes out;
  const auto three = [&](std::uint8_t b, std::uint8_t a) { out.insert(out.end(), {b, a, b}); };
  const auto character = [&](std::uint8_t c) {
    if (c >= 0x20 && c <= 0x7E) {
      out.push_back(c);
    } else {
      three(0xB9, c);
    }
  };
  for (std::size_t i = 0; i < coded.size();) {
    const std::uint8_t b = coded[i];
    if (b < 0x80) {
      if (b != 0x00) character(b);
      ++i;
      continue;
    }
    if (coded.size() - i < 3) break;
    const std::uint8_t a = coded[i + 1];
    i += 3;
    if (b == 0xBF && a < 40) three(b, a);
    if (b == 0xB9 && a != 0x00) character(a);
    if (b == 0xB6) three(b, a);
    if (b == 0x89 || b == 0xBB || b == 0xBC || b == 0xBD) three(b, 0x00);
    if (b == 0xA3 || b == 0xA5) {
      three(b, 0x00);
      out.push_back(0x00);
    }
  }
  if (!out.empty() && out.back() != 0x00) out.push_back(0x00);
  return out;
}

TEST_F(RoundTrip, AnyCodedTextKeepsItsMeaning) {
  // Unknown code bytes, cut elements, stray 0x00, arguments of every value,
  // digits after field numbers, backslashes in 0xB9 elements.
  for (int n = 0; n < 5000; ++n) {
    Bytes coded;
    for (int k = pick(0, 36); k > 0; --k) {
      const int kind = pick(0, 5);
      coded.push_back(kind == 0 ? 0x00 : kind == 1 ? byte(0x80, 0xFF) : tricky_byte());
    }
    const Ascii ascii = to_ascii(coded);
    ASSERT_TRUE(ascii.fit);
    ASSERT_EQ(to_hex(to_format(ascii.text).bytes), to_hex(meaning(coded)))
        << "coded: " << to_hex(coded) << "\nASCII form: " << ascii.text;
  }
}

}  // namespace
