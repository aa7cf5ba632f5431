// The key decoder: bytes as terminals send them, in, key words out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/keys.h"
#include "support/key_names.h"

using namespace platform;
using test::key_names;

namespace {

constexpr keyword NOF = KEY_NO_FUNCTION;
constexpr keyword ctrl(char c) {
  return static_cast<keyword>(KEY_NO_FUNCTION | (c & 0x1F));
}
constexpr keyword ch(unsigned char c) {
  return char_key(c);
}

struct Run {
  std::vector<keyword> keys;
  bool pending_at_end = false;
};

// Feeds every byte; with `expire` set, the escape delay then runs out.
Run decode(const std::string& bytes, bool expire) {
  KeyDecoder d;
  Run r;
  keyword out[KeyDecoder::max_out];
  for (const char c : bytes) {
    const int n = d.feed(static_cast<std::uint8_t>(c), out);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, KeyDecoder::max_out);
    r.keys.insert(r.keys.end(), out, out + n);
  }
  if (expire) {
    const int n = d.expire(out);
    r.keys.insert(r.keys.end(), out, out + n);
  }
  r.pending_at_end = d.pending();
  return r;
}

struct Case {
  const char* what;
  std::string bytes;
  std::vector<keyword> want;
  bool expire = false;  // the input ends with the escape delay running out
};

void check(const Case& c) {
  const Run r = decode(c.bytes, c.expire);
  EXPECT_EQ(key_names(r.keys), key_names(c.want)) << c.what;
  EXPECT_FALSE(r.pending_at_end) << c.what << ": a sequence is still open";
}

void check_all(const std::vector<Case>& cases) {
  for (const Case& c : cases) check(c);
}

TEST(KeyDecoder, Xterm) {
  check_all({
      {"CSI up", "\x1b[A", {KEY_UP}},
      {"CSI down", "\x1b[B", {KEY_DOWN}},
      {"CSI right", "\x1b[C", {KEY_RIGHT}},
      {"CSI left", "\x1b[D", {KEY_LEFT}},
      {"SS3 up (application mode)", "\x1bOA", {KEY_UP}},
      {"SS3 down", "\x1bOB", {KEY_DOWN}},
      {"SS3 right", "\x1bOC", {KEY_RIGHT}},
      {"SS3 left", "\x1bOD", {KEY_LEFT}},
      {"CSI home", "\x1b[H", {KEY_HOME}},
      {"CSI end", "\x1b[F", {KEY_END}},
      {"SS3 home", "\x1bOH", {KEY_HOME}},
      {"SS3 end", "\x1bOF", {KEY_END}},
      {"home ~", "\x1b[1~", {KEY_HOME}},
      {"ins", "\x1b[2~", {KEY_INS}},
      {"del", "\x1b[3~", {KEY_DEL}},
      {"end ~", "\x1b[4~", {KEY_END}},
      {"pgup", "\x1b[5~", {KEY_PGUP}},
      {"pgdn", "\x1b[6~", {KEY_PGDN}},
      {"rxvt home", "\x1b[7~", {KEY_HOME}},
      {"rxvt end", "\x1b[8~", {KEY_END}},
      {"keypad 5", "\x1b[E", {KEY_PAD_5}},
      {"SS3 keypad 5", "\x1bOE", {KEY_PAD_5}},
      {"back-tab", "\x1b[Z", {KEY_SHIFT_TAB}},
      {"modifier 1 is no modifier", "\x1b[1;1A", {KEY_UP}},
  });
}

TEST(KeyDecoder, ScreenAndTmuxKeypad) {
  check_all({
      {"keypad Enter", "\x1bOM", {KEY_ENTER}},
      {"keypad minus", "\x1bOm", {KEY_PAD_MINUS}},
      {"keypad plus", "\x1bOk", {KEY_PAD_PLUS}},
      {"keypad 5 (u)", "\x1bOu", {KEY_PAD_5}},
      {"keypad star", "\x1bOj", {ch('*')}},
      {"keypad comma", "\x1bOl", {ch(',')}},
      {"keypad dot", "\x1bOn", {ch('.')}},
      {"keypad slash", "\x1bOo", {ch('/')}},
      {"keypad equals", "\x1bOX", {ch('=')}},
      {"keypad 0", "\x1bOp", {ch('0')}},
      {"keypad 4", "\x1bOt", {ch('4')}},
      {"keypad 9", "\x1bOy", {ch('9')}},
      {"home", "\x1b[1~", {KEY_HOME}},
      {"end", "\x1b[4~", {KEY_END}},
      {"unknown SS3 letter", "\x1bOz", {NOF}},
  });
}

TEST(KeyDecoder, LinuxConsole) {
  check_all({
      {"F1", "\x1b[[A", {NOF}},
      {"F5", "\x1b[[E", {NOF}},
      {"F1 then a letter", "\x1b[[Ab", {NOF, ch('b')}},
      {"keypad 5", "\x1b[G", {KEY_PAD_5}},
      {"home", "\x1b[1~", {KEY_HOME}},
      {"end", "\x1b[4~", {KEY_END}},
      {"F6 (tilde 17)", "\x1b[17~", {NOF}},
  });
}

TEST(KeyDecoder, EscAgainstAlt) {
  check_all({
      {"lone ESC, then the delay", "\x1b", {KEY_ESC}, true},
      {"ESC x", "\x1bx", {KEY_ALT_X}},
      {"ESC X", "\x1bX", {KEY_ALT_X}},
      {"ESC q", "\x1bq", {KEY_ALT_Q}},
      {"ESC Q", "\x1bQ", {KEY_ALT_Q}},
      {"ESC a: Alt-A, no function here",
       "\x1b"
       "a",
       {0x1E00}},
      {"ESC 1: Alt-1",
       "\x1b"
       "1",
       {0x7800}},
      {"ESC 0: Alt-0",
       "\x1b"
       "0",
       {0x8100}},
      {"ESC ;: no Alt word", "\x1b;", {NOF}},
      {"ESC Enter", "\x1b\r", {NOF}},
      {"ESC ESC, then the delay", "\x1b\x1b", {KEY_ESC, KEY_ESC}, true},
      {"ESC ESC x", "\x1b\x1bx", {KEY_ESC, KEY_ALT_X}},
      {"ESC, then up", "\x1b\x1b[A", {KEY_ESC, KEY_UP}},
      {"ESC O alone is Alt-O", "\x1bO", {0x1800}, true},
      {"ESC [ alone", "\x1b[", {NOF}, true},
      {"a cut sequence", "\x1b[1;", {NOF}, true},
      {"the delay with nothing open", "", {}, true},
      {"ESC and a UTF-8 letter: swallowed", "\x1b\xc3\xa9", {NOF}},
  });
}

TEST(KeyDecoder, ControlBytes) {
  check_all({
      {"CR", "\r", {KEY_ENTER}},
      {"LF", "\n", {KEY_ENTER}},
      {"TAB", "\t", {KEY_TAB}},
      {"DEL", "\x7f", {KEY_BACKSPACE}},
      {"BS", "\x08", {KEY_BACKSPACE}},
      {"Ctrl-A", "\x01", {ctrl('A')}},
      {"Ctrl-Q", "\x11", {ctrl('Q')}},
      {"Ctrl-X", "\x18", {ctrl('X')}},
      {"Ctrl-Z", "\x1a", {ctrl('Z')}},
      {"Ctrl-@", std::string(1, '\0'), {NOF}},
      {"Ctrl-backslash", "\x1c", {ctrl('\\')}},
  });
  // A Ctrl key has a character byte below 32 and is none of the named keys.
  for (const char c : std::string("\x01\x02\x11\x18\x1a\x1c\x1f")) {
    const keyword k = decode(std::string(1, c), false).keys.at(0);
    EXPECT_LT(k & 0xFF, 0x20);
    EXPECT_NE(k, KEY_ESC);
    EXPECT_NE(k, KEY_ENTER);
    EXPECT_NE(k, KEY_TAB);
    EXPECT_NE(k, KEY_BACKSPACE);
  }
}

TEST(KeyDecoder, PrintableAndUtf8Characters) {
  check_all({
      {"letter", "a", {ch('a')}},
      {"blank", " ", {ch(' ')}},
      {"tilde", "~", {ch('~')}},
      {"e acute", "\xc3\xa9", {ch(0x82)}},
      {"C cedilla", "\xc3\x87", {ch(0x80)}},
      {"u umlaut", "\xc3\xbc", {ch(0x81)}},
      {"pound", "\xc2\xa3", {ch(0x9C)}},
      {"no-break space", "\xc2\xa0", {ch(0xFF)}},
      {"box drawing", "\xe2\x95\x90", {ch(0xCD)}},
      {"beta", "\xc3\x9f", {ch(0xE1)}},
      {"white smiling face: byte 1, a key word below 32", "\xe2\x98\xba", {0x0001}},
      {"right arrow glyph: byte 0x1A", "\xe2\x86\x92", {0x001A}},
      {"house: byte 0x7F, a character", "\xe2\x8c\x82", {ch(0x7F)}},
  });
}

TEST(KeyDecoder, CharactersCodePage437LacksAreRefused) {
  check_all({
      {"euro", "\xe2\x82\xac", {NOF}},
      {"CJK", "\xe4\xb8\xad", {NOF}},
      {"emoji", "\xf0\x9f\x98\x80", {NOF}},
      {"a with macron", "\xc4\x81", {NOF}},
      {"U+0085 (a C1 control)", "\xc2\x85", {NOF}},
  });
}

TEST(KeyDecoder, InvalidUtf8IsRefusedAndTheNextKeyKept) {
  check_all({
      {"lone continuation", "\x80", {NOF}},
      {"0xFF", "\xff", {NOF}},
      {"C0 overlong lead", "\xc0\x80", {NOF, NOF}},
      {"3-byte overlong", "\xe0\x80\x80", {NOF}},
      {"overlong A", "\xe0\x81\x81", {NOF}},
      {"4-byte overlong e acute", "\xf0\x80\x83\xa9", {NOF}},
      {"surrogate", "\xed\xa0\x80", {NOF}},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", {NOF}},
      {"cut by a letter",
       "\xc3"
       "a",
       {NOF, ch('a')}},
      {"cut by ESC x", "\xe2\x98\x1bx", {NOF, KEY_ALT_X}},
      {"cut by the delay", "\xe2\x98", {NOF}, true},
  });
}

TEST(KeyDecoder, ModifiedAndUnknownSequencesAreSwallowedWhole) {
  check_all({
      {"Ctrl-Up", "\x1b[1;5A", {NOF}},
      {"Shift-Right", "\x1b[1;2C", {NOF}},
      {"Alt-PgDn", "\x1b[6;3~", {NOF}},
      {"Ctrl-Home SS3", "\x1bO5H", {NOF}},
      {"F5", "\x1b[15~a", {NOF, ch('a')}},
      {"F12", "\x1b[24~", {NOF}},
      {"bracketed paste start", "\x1b[200~x", {NOF, ch('x')}},
      {"SGR mouse", "\x1b[<0;10;5Mq", {NOF, ch('q')}},
      {"private mode report", "\x1b[?1;2cZ", {NOF, ch('Z')}},
      {"three numbers", "\x1b[1;2;3A", {NOF}},
      {"a huge number", "\x1b[123456~", {NOF}},
      {"overlong parameters", "\x1b[" + std::string(40, '1') + "~b", {NOF, ch('b')}},
      {"ESC [ Z with a number", "\x1b[2Z", {NOF}},
      {"tilde without a number", "\x1b[~", {NOF}},
      {"cut by a control byte", "\x1b[1\r", {NOF, KEY_ENTER}},
  });
}

TEST(KeyDecoder, PastedInputIsEveryKeyInOrder) {
  check_all({
      {"a word",
       "dove1.dvl\r",
       {ch('d'), ch('o'), ch('v'), ch('e'), ch('1'), ch('.'), ch('d'), ch('v'), ch('l'),
        KEY_ENTER}},
      {"keys typed ahead",
       "\x1b[6~\x1b[A12\t\x1bx",
       {KEY_PGDN, KEY_UP, ch('1'), ch('2'), KEY_TAB, KEY_ALT_X}},
      {"mixed",
       "\xc3\xa9\x1bOM\x1b[Z\x7fn",
       {ch(0x82), KEY_ENTER, KEY_SHIFT_TAB, KEY_BACKSPACE, ch('n')}},
      {"Esc Esc Alt-Q", "\x1b\x1b\x1bq", {KEY_ESC, KEY_ESC, KEY_ALT_Q}},
  });
}

TEST(KeyDecoder, PendingOnlyWhileASequenceIsOpen) {
  KeyDecoder d;
  keyword out[KeyDecoder::max_out];
  EXPECT_FALSE(d.pending());
  EXPECT_EQ(d.feed(0x1B, out), 0);
  EXPECT_TRUE(d.pending());
  EXPECT_EQ(d.feed('[', out), 0);
  EXPECT_TRUE(d.pending());
  ASSERT_EQ(d.feed('B', out), 1);
  EXPECT_EQ(out[0], KEY_DOWN);
  EXPECT_FALSE(d.pending());
  EXPECT_EQ(d.feed(0xE2, out), 0);
  EXPECT_TRUE(d.pending());
  EXPECT_EQ(d.expire(out), 1);
  EXPECT_FALSE(d.pending());
  EXPECT_EQ(d.expire(out), 0);
}

}  // namespace
