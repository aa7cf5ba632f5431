// The key decoder: bytes as terminals send them, in, key words out.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "core/keyboard.h"
#include "core/keys.h"
#include "support/key_names.h"

using namespace core;
using test::key_names;

namespace {

// Feeds byte strings to a KeyDecoder and compares the key words that come out with the words each
// case expects. Most tests are tables: check_all hands each row to decode, which runs a fresh
// decoder over the bytes and collects words and closing state in a Run, and check_run judges that
// Run. Pauses are played by calling expire between chunks; the tests near the end instead give
// feed the time of each byte, or teach the decoder strings before feeding it. The tests share no
// decoder, so their order does not matter.
constexpr keyword NOF = KEY_NO_FUNCTION;
// Keeps the low five bits of the letter, as a terminal does for Ctrl: 'A' (0x41) and 'a' (0x61)
// both give 1, 'Q' (0x51) gives 0x11 and a backslash (0x5C) gives 0x1C. The rest of the word is
// that of a key without a function.
constexpr keyword ctrl(char c) {
  return static_cast<keyword>(KEY_NO_FUNCTION | (c & 0x1F));
}
constexpr keyword ch(unsigned char c) {
  return char_key(c);
}

constexpr keyword BEGIN = KEY_PASTE_BEGIN;
constexpr keyword END = KEY_PASTE_END;

// The character keys of ASCII text.
std::vector<keyword> text(const std::string& s) {
  std::vector<keyword> keys;
  for (const char c : s) keys.push_back(ch(static_cast<unsigned char>(c)));
  return keys;
}

// A whole paste: its markers around the key words it types.
std::vector<keyword> paste(const std::vector<keyword>& typed) {
  // The closing marker is expected as well where a paste ends by its timeout, so the same helper
  // serves both ends. paste({}) is the two markers with nothing between them.
  std::vector<keyword> keys{BEGIN};
  keys.insert(keys.end(), typed.begin(), typed.end());
  keys.push_back(END);
  return keys;
}

// Joins expected words in order; the left side is taken by value, so the caller's vector stays as
// it was. A bare braced list cannot stand beside an operator, which is why some rows spell out
// std::vector<keyword>{...}.
std::vector<keyword> operator+(std::vector<keyword> a, const std::vector<keyword>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What one decoding left behind: the words of all its calls in order, and the two state flags as
// they stood after the last call.
struct Run {
  std::vector<keyword> keys;
  bool pending_at_end = false;
  bool in_paste_at_end = false;
};

// Fills the room behind max_out, to see that no call writes there.
constexpr keyword untouched = 0xDEAD;

// Checks one answer of feed or expire before its words are kept: the count must lie in 0 to
// max_out, and the four guard words behind max_out must still hold their fill value.
void take(int n, const keyword* out, Run& r) {
  EXPECT_GE(n, 0);
  EXPECT_LE(n, KeyDecoder::max_out);
  for (int i = KeyDecoder::max_out; i < KeyDecoder::max_out + 4; ++i) {
    EXPECT_EQ(out[i], untouched) << "a key word written behind max_out";
  }
  // An EXPECT that fails lets the test go on, so the count is tested again here; a wrong one would
  // otherwise make out + n point outside the buffer.
  if (n > 0 && n <= KeyDecoder::max_out) r.keys.insert(r.keys.end(), out, out + n);
}

// Feeds the chunks in order; the wait that the decoder asks for (wait_us:
// the escape delay, or a paste's timeout inside a paste) runs out between
// two chunks and, with `expire` set, after the last one too.
Run decode(const std::vector<std::string>& chunks, bool expire) {
  KeyDecoder d;
  Run r;
  // Four words longer than a caller has to provide; take looks at the spare ones after each call.
  // They are filled once, before the loop, so a stray write is reported from the call that made it
  // onward.
  keyword out[KeyDecoder::max_out + 4];
  std::fill(std::begin(out), std::end(out), untouched);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    // The argument d.feed(...) is evaluated before take's body runs, so take sees the buffer as
    // this byte left it. The cast keeps bytes from 0x80 up from turning negative where char is
    // signed.
    for (const char c : chunks[i]) take(d.feed(static_cast<std::uint8_t>(c), out), out, r);
    // With two chunks and no `expire`, the wait runs out once, after the first chunk; with
    // `expire` it runs out after the second one too. A single chunk without `expire` sees no pause
    // at all.
    if (expire || i + 1 < chunks.size()) take(d.expire(out), out, r);
  }
  // Read only after the last expire, so a row whose input stops inside a sequence must set
  // `expire`, or check_run reports it as still open.
  r.pending_at_end = d.pending();
  r.in_paste_at_end = d.in_paste();
  return r;
}

// Feeds every byte; with `expire` set, the escape delay then runs out.
Run decode(const std::string& bytes, bool expire) {
  // One chunk means no pause between the bytes. Naming the vector type selects the overload that
  // takes chunks.
  return decode(std::vector<std::string>{bytes}, expire);
}

struct Case {
  const char* what;
  // A std::string, so that a row can hold a NUL byte; such a row has to build it from a character,
  // since a conversion from a literal stops at the first NUL.
  std::string bytes;
  std::vector<keyword> want;
  bool expire = false;      // the input ends with the escape delay running out
  bool paste_open = false;  // the input ends inside a paste
};

// Both lists go through key_names, so a mismatch is reported in names. No row may end with a
// sequence open; being inside a paste is a separate state, and a row that ends there says so with
// paste_open.
void check_run(const char* what, const Run& r, const std::vector<keyword>& want, bool paste_open) {
  EXPECT_EQ(key_names(r.keys), key_names(want)) << what;
  EXPECT_FALSE(r.pending_at_end) << what << ": a sequence is still open";
  EXPECT_EQ(r.in_paste_at_end, paste_open) << what << ": in a paste at the end";
}

void check(const Case& c) {
  check_run(c.what, decode(c.bytes, c.expire), c.want, c.paste_open);
}

void check_all(const std::vector<Case>& cases) {
  for (const Case& c : cases) check(c);
}

// Input with pauses: the escape delay runs out after every chunk but the
// last, and after the last one too with `expire` set.
struct TimedCase {
  const char* what;
  // Each string arrives without a pause inside it, so the place where a sequence is split between
  // two strings is where its wait runs out.
  std::vector<std::string> chunks;
  std::vector<keyword> want;
  bool expire = false;
  bool paste_open = false;
};

void check_all(const std::vector<TimedCase>& cases) {
  for (const TimedCase& c : cases) {
    check_run(c.what, decode(c.chunks, c.expire), c.want, c.paste_open);
  }
}

// The same keys come in up to three spellings: CSI and a letter, SS3 and a letter, and CSI with a
// number and a tilde. All must give one and the same word, whatever mode the terminal is in.
TEST(KeyDecoder, Xterm) {
  // In the last row the second number is the modifier field, which holds one plus the modifier
  // bits: 1 means no bits, so the key stays plain Up, whereas 5 (1 + 4, Ctrl) is refused in a
  // later test.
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

// SS3 letters that stand for a keypad key give that key's character. An unknown letter such as z
// gives a single word without function, so the z itself is never typed into a field.
TEST(KeyDecoder, ScreenAndTmuxKeypad) {
  check_all({
      {"keypad Enter", "\x1bOM", {KEY_ENTER}},
      // Minus and plus carry their character, as tmux's KP- and KP+ send them.
      {"keypad minus", "\x1bOm", {ch('-')}},
      {"keypad plus", "\x1bOk", {ch('+')}},
      {"keypad star", "\x1bOj", {ch('*')}},
      {"keypad comma", "\x1bOl", {ch(',')}},
      {"keypad slash", "\x1bOo", {ch('/')}},
      {"keypad equals", "\x1bOX", {ch('=')}},
      {"home", "\x1b[1~", {KEY_HOME}},
      {"end", "\x1b[4~", {KEY_END}},
      {"unknown SS3 letter", "\x1bOz", {NOF}},
  });
}

// In keypad mode rxvt-unicode, st, zutty and mlterm send ESC O p to ESC O y
// for the keypad with Num Lock off (with it on, the digits themselves): the
// keys are what their caps say without Num Lock, as on the PC keyboard.
TEST(KeyDecoder, TheKeypadWithNumLockOff) {
  // The row with mixed input shows that each three-byte sequence ends exactly at its letter: AB,
  // ESC O r, CD comes out as A, B, Down, C, D. The last row puts a modifier before the letter, and
  // the r must then be swallowed along with the rest.
  check_all({
      {"0: Ins", "\x1bOp", {KEY_INS}},
      {"1: End", "\x1bOq", {KEY_END}},
      {"2: Down", "\x1bOr", {KEY_DOWN}},
      {"3: PgDn", "\x1bOs", {KEY_PGDN}},
      {"4: Left", "\x1bOt", {KEY_LEFT}},
      {"5: the pad's 5", "\x1bOu", {KEY_PAD_5}},
      {"6: Right", "\x1bOv", {KEY_RIGHT}},
      {"7: Home", "\x1bOw", {KEY_HOME}},
      {"8: Up", "\x1bOx", {KEY_UP}},
      {"9: PgUp", "\x1bOy", {KEY_PGUP}},
      {"the point: Del", "\x1bOn", {KEY_DEL}},
      {"AB, Down, CD, Up, End, X",
       "AB\x1bOrCD\x1bOx\x1bOqX",
       {ch('A'), ch('B'), KEY_DOWN, ch('C'), ch('D'), KEY_UP, KEY_END, ch('X')}},
      {"with Num Lock on: the digits", "2815", text("2815")},
      {"a modifier: no function", "\x1bO5r", {NOF}},
  });
}

// The console sends F1 to F5 as ESC [ [ and a letter. The second [ must not end the sequence, or
// the letter behind it would be typed; the row with b checks that exactly one more byte is taken.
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

// An ESC is a key of its own only once the delay runs out or another ESC follows it. ESC ESC [ A
// therefore gives Esc for the first, while the second opens the sequence for Up. In these rows an
// Alt word has zero in its low byte, so it carries no character: Alt-A is 0x1E00.
TEST(KeyDecoder, EscAgainstAlt) {
  // Some literals are split after the escape because a hexadecimal escape takes in as many hex
  // digits as follow: written in one piece, "\x1ba" would be one escape of three digits and not
  // ESC and an a.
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

// CR and LF both mean Enter, and DEL and BS both mean Backspace, since terminals differ in which
// they send. Ctrl-@ is the byte 0, which adds no bits, so its word is the bare one without
// function.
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
    // at(0) throws when no word came, which fails the test; indexing an empty vector would be
    // undefined.
    const keyword k = decode(std::string(1, c), false).keys.at(0);
    // The low byte must stay below a blank, so that code looking only at the character part of the
    // word finds nothing printable in a Ctrl key.
    EXPECT_LT(k & 0xFF, 0x20);
    EXPECT_NE(k, KEY_ESC);
    EXPECT_NE(k, KEY_ENTER);
    EXPECT_NE(k, KEY_TAB);
    EXPECT_NE(k, KEY_BACKSPACE);
  }
}

// The UTF-8 character is turned into its code page 437 byte: é is 0x82 there. The house glyph has
// byte 0x7F and must stay a character, although a raw 0x7F is Backspace. The smiling face has byte
// 1 and is expected as 0x0001, without the bits that ctrl('A') carries.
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

// Each character is refused once and not once per byte: the euro sign's three bytes and the
// emoji's four both give a single word.
TEST(KeyDecoder, CharactersCodePage437LacksAreRefused) {
  check_all({
      {"euro", "\xe2\x82\xac", {NOF}},
      {"CJK", "\xe4\xb8\xad", {NOF}},
      {"emoji", "\xf0\x9f\x98\x80", {NOF}},
      {"a with macron", "\xc4\x81", {NOF}},
      {"U+0085 (a C1 control)", "\xc2\x85", {NOF}},
  });
}

// The number of refusals shows where the decoder gives up. 0xC0 can lead nothing, so it is refused
// at once and the 0x80 behind it is refused again; 0xE0 is a valid lead, so its three bytes go
// together. The overlong forms would otherwise decode to real characters: E0 81 81 holds 0x41, the
// letter A, and F0 80 83 A9 holds 0xE9, é.
TEST(KeyDecoder, InvalidUtf8IsRefusedAndTheNextKeyKept) {
  // Where a byte that cannot continue the character comes, it is decoded afresh: C3 and then a
  // gives the refusal and the a, two words from one call of feed. Dropping that byte would lose a
  // key the user pressed.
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

// A key that is not known must give one word without function and leave none of its bytes behind
// to be typed. With forty digits the decoder still has to read on to the tilde, so that only the b
// after it is a character. A control byte ends the sequence early and still acts as its own key.
TEST(KeyDecoder, ModifiedAndUnknownSequencesAreSwallowedWhole) {
  check_all({
      {"Ctrl-Up", "\x1b[1;5A", {NOF}},
      {"Shift-Right", "\x1b[1;2C", {NOF}},
      {"Alt-PgDn", "\x1b[6;3~", {NOF}},
      {"Ctrl-Home SS3", "\x1bO5H", {NOF}},
      {"F5", "\x1b[15~a", {NOF, ch('a')}},
      {"F12", "\x1b[24~", {NOF}},
      {"three numbers", "\x1b[1;2;3A", {NOF}},
      {"a huge number", "\x1b[123456~", {NOF}},
      {"overlong parameters", "\x1b[" + std::string(40, '1') + "~b", {NOF, ch('b')}},
      {"ESC [ Z with a number", "\x1b[2Z", {NOF}},
      {"tilde without a number", "\x1b[~", {NOF}},
      {"cut by a control byte", "\x1b[1\r", {NOF, KEY_ENTER}},
  });
}

// These bytes come without paste markers, so they count as typing, and CR is Enter; inside a
// marked paste the same CR would stop the typing. In the last row each new ESC releases the one
// before it, and only the third joins the q.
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

// A report is no key press, so it gives no word at all, not even the one without function that an
// unknown key gets. The letter after most reports shows that the decoder is back at its start and
// that nothing of the report leaked.
TEST(KeyDecoder, TerminalReportsGiveNothing) {
  // An X10 mouse report is ESC [ M and exactly three raw bytes of any value, which have to be
  // counted and not interpreted: in ESC [ M ESC [ A q, the second ESC [ A is the report's position
  // data and only q is a key. The urxvt form ends in the same M but has numbers before it, and no
  // raw bytes follow.
  check_all({
      {"SGR mouse", "\x1b[<0;10;5Mq", {ch('q')}},
      {"SGR mouse release", "\x1b[<0;10;5mq", {ch('q')}},
      {"SGR wheel far out", "\x1b[<65;300;120Mq", {ch('q')}},
      {"urxvt mouse", "\x1b[32;10;5Mq", {ch('q')}},
      {"X10 mouse", "\x1b[M !!q", {ch('q')}},
      {"X10 mouse, bytes from 0x80", "\x1b[M\xe0\x80\xffq", {ch('q')}},
      {"X10 mouse, control bytes", "\x1b[M\x03\r\x7fq", {ch('q')}},
      {"X10 mouse, bytes like a cursor key", "\x1b[M\x1b[Aq", {ch('q')}},
      {"two X10 reports", "\x1b[M #!\x1b[M#!!q", {ch('q')}},
      {"focus in", "\x1b[Iq", {ch('q')}},
      {"focus out", "\x1b[Oq", {ch('q')}},
      {"private mode report", "\x1b[?1;2cZ", {ch('Z')}},
      {"primary device attributes", "\x1b[?62;22cq", {ch('q')}},
      {"secondary device attributes", "\x1b[>41;354;0cq", {ch('q')}},
      {"device attributes longer than a key's parameters",
       "\x1b[?64;1;2;4;6;9;15;16;17;18;21;22;28;29;42cq",
       {ch('q')}},
      {"cursor position report", "\x1b[12;40Rq", {ch('q')}},
      {"cursor position top left", "\x1b[1;1Rq", {ch('q')}},
      {"keyboard protocol, no flags", "\x1b[?0uq", {ch('q')}},
      {"keyboard protocol flags", "\x1b[?31uq", {ch('q')}},
      {"paste end outside a paste", "\x1b[201~q", {ch('q')}},
      {"keys around reports", "\x1b[B\x1b[<0;1;1M\x1b[I\x1b[A", {KEY_DOWN, KEY_UP}},
      {"a report, then Esc", "\x1b[O\x1b", {KEY_ESC}, true},
  });
}

// OSC, DCS, APC and PM replies are swallowed up to ESC and a backslash, or up to BEL as the OSC
// rows show. Byte 0x9C must not end them, as it also occurs inside UTF-8 characters: C4 9C is one
// letter.
TEST(KeyDecoder, StringsFromTheTerminalGiveNothing) {
  // One byte short of the limit on a string's content. After 4095 bytes a closing BEL still counts
  // as the end; one more content byte makes 4096 and ends the string there, so of "ab" the a is
  // swallowed and the b typed.
  const std::string x4095(4095, 'x');
  // Exactly the limit: the string is over without a terminator, and both letters of "ab" are
  // typed. The limit keeps a string whose end is lost from swallowing all later typing.
  const std::string x4096(4096, 'x');
  check_all({
      {"OSC colour reply, then typing", "\x1b]11;rgb:1234/5678\x1b\\OrigTitle", text("OrigTitle")},
      {"DCS version reply", "\x1bP>|term(1.0)\x1b\\", {}},
      {"DCS, then typing", "\x1bP1$r0m\x1b\\q", {ch('q')}},
      {"OSC ended by BEL", "\x1b]0;title\x07q", {ch('q')}},
      {"APC", "\x1b_Gi=1;OK\x1b\\q", {ch('q')}},
      {"PM", "\x1b^private\x1b\\q", {ch('q')}},
      {"an empty DCS", "\x1bP\x1b\\q", {ch('q')}},
      {"an empty OSC ended by BEL", "\x1b]\x07q", {ch('q')}},
      {"control bytes and UTF-8 inside", "\x1b]2;\xc3\xa9\t\r\n\x7f\x1b\\q", {ch('q')}},
      {"UTF-8 with the byte 0x9C inside", "\x1b]2;\xc4\x9c\x1b\\q", {ch('q')}},
      {"a string, then a cursor key", "\x1b]0;x\x1b\\\x1b[A", {KEY_UP}},
      {"two strings in a row", "\x1b]10;rgb:0/0/0\x1b\\\x1b]11;rgb:f/f/f\x07q", {ch('q')}},
      // Only ST ends it: noise after an ESC inside never becomes a key.
      {"ESC x inside is more of the string", "\x1b]0;a\x1bxb\x1b\\q", {ch('q')}},
      {"ESC ESC inside, then ST", "\x1bPab\x1b\x1b\\q", {ch('q')}},
      {"OSC cut by the delay", "\x1b]0;half a title", {}, true},
      {"DCS cut by the delay", "\x1bPabc", {}, true},
      {"4095 bytes, then BEL", "\x1b]" + x4095 + "\x07q", {ch('q')}},
      {"4096 bytes: cut, what follows is typed", "\x1b]" + x4096 + "ab", text("ab")},
      {"4095 bytes and one more: the next is typed", "\x1bP" + x4095 + "ab", {ch('b')}},
      {"cut, then a cursor key", "\x1b_" + x4096 + "\x1b[A", {KEY_UP}},
  });
}

// ESC P may be Alt-P or the start of a DCS, and only what follows tells. If the delay runs out
// right after it, it was a key: 0x1900 for Alt-P, no function for ], _ and ^, which have no Alt
// word. Once a content byte has come it was a string, and cutting it gives nothing.
TEST(KeyDecoder, AStringStartAloneIsItsAltKey) {
  // Naming the vector type picks the check_all for input with pauses. In the row cut after the ESC
  // of ST, the string is already over when the backslash comes, so the backslash is typed as a
  // character.
  check_all(std::vector<TimedCase>{
      {"ESC P alone: Alt-P", {"\x1bP"}, {0x1900}, true},
      {"ESC ] alone", {"\x1b]"}, {NOF}, true},
      {"ESC _ alone", {"\x1b_"}, {NOF}, true},
      {"ESC ^ alone", {"\x1b^"}, {NOF}, true},
      {"Alt-Shift-P, then typing", {"\x1bP", "abc"}, {0x1900, ch('a'), ch('b'), ch('c')}},
      {"ESC ], then typing", {"\x1b]", "abc"}, {NOF, ch('a'), ch('b'), ch('c')}},
      {"Alt-P, then Alt-X", {"\x1bP", "\x1bx"}, {0x1900, KEY_ALT_X}},
      {"OSC cut by the delay, then typing", {"\x1b]0;ti", "tle"}, text("tle")},
      {"OSC cut after the ESC of ST", {"\x1b]0;t\x1b", "\\q"}, {ch('\\'), ch('q')}},
      {"DCS cut by the delay, then a key", {"\x1bP1$r", "\x1b[A"}, {KEY_UP}},
  });
  // ESC X and ESC Q start no string: Alt-X saves and Alt-Q quits at once.
  check_all({
      {"ESC X, then typing", "\x1bXsave", {KEY_ALT_X, ch('s'), ch('a'), ch('v'), ch('e')}},
      {"ESC Q, then typing", "\x1bQuit", {KEY_ALT_Q, ch('u'), ch('i'), ch('t')}},
  });
}

// Input is UTF-8, where bytes 0x80 to 0x9F only continue a character; alone they are refused one
// by one. In the 0x9D row the closing 0x07 comes out as Ctrl-G, which shows that no string was
// open to take it as its end.
TEST(KeyDecoder, EightBitBytesAreNeverC1Controls) {
  check_all({
      {"0x9B (CSI), then a letter",
       "\x9b"
       "A",
       {NOF, ch('A')}},
      {"0x9B and a paste start's tail",
       "\x9b"
       "200~",
       {NOF, ch('2'), ch('0'), ch('0'), ch('~')}},
      {"0x9D (OSC) and a title", "\x9d;t\x07", {NOF, ch(';'), ch('t'), ctrl('G')}},
      {"0x90 (DCS)", "\x90q", {NOF, ch('q')}},
      {"0x9C (ST)", "\x9cq", {NOF, ch('q')}},
      {"0x8F (SS3)", "\x8fq", {NOF, ch('q')}},
  });
}

// Inside a paste only characters are typed: control bytes are dropped, ESC starts no key, and
// after the first line end nothing more is typed until the end marker. So pasted text can neither
// press Enter nor run an Alt command.
TEST(KeyDecoder, BracketedPaste) {
  // Longer than the 4096 bytes at which a terminal's string is cut, to show that a paste has no
  // such limit.
  const std::string a10000(10000, 'a');
  // After an ESC the decoder holds back bytes that may still become the end marker ESC [ 2 0 1 ~.
  // If the next byte does not fit, the ESC is dropped and the held bytes are typed before it: with
  // ESC [ 2 0 1 1 the held "[201" and the new 1 can come out together, five words for one byte, so
  // the output buffer must have room for them.
  check_all({
      {"bracketed paste start", "\x1b[200~x", {BEGIN, ch('x')}, false, true},
      {"its end never comes: it ends after its timeout", "\x1b[200~ab", paste(text("ab")), true},
      {"a word", "\x1b[200~dove1.dvl\x1b[201~", paste(text("dove1.dvl"))},
      {"an empty paste", "\x1b[200~\x1b[201~", paste({})},
      {"UTF-8 as typed", "\x1b[200~\xc3\xa9\xe2\x95\x90\x1b[201~", paste({ch(0x82), ch(0xCD)})},
      {"characters code page 437 lacks",
       "\x1b[200~\xe2\x82\xac"
       "a\xf0\x9f\x98\x80\x1b[201~",
       paste({NOF, ch('a'), NOF})},
      {"a glyph of the control row", "\x1b[200~\xe2\x98\xba\x1b[201~", paste({0x0001})},
      {"control bytes are dropped",
       std::string("\x1b[200~a\tb\x08"
                   "c\x7f"
                   "d\x01"
                   "e") +
           '\0' + "f\x1b[201~",
       paste(text("abcdef"))},
      {"ESC x and ESC Q are no Alt keys", "\x1b[200~\x1bx\x1bQ\x1b[201~", paste(text("xQ"))},
      {"ESC [ A types its bytes", "\x1b[200~\x1b[A\x1b[201~", paste(text("[A"))},
      {"ESC ESC", "\x1b[200~\x1b\x1b[201~", paste({})},
      {"an OSC is typed", "\x1b[200~\x1b]0;x\x07y\x1b[201~", paste(text("]0;xy"))},
      {"a paste start is typed", "\x1b[200~\x1b[200~x\x1b[201~", paste(text("[200~x"))},
      {"a cut end marker is typed", "\x1b[200~\x1b[20x\x1b[201~", paste(text("[20x"))},
      {"the longest cut end marker", "\x1b[200~\x1b[2011~\x1b[201~", paste(text("[2011~"))},
      {"an end marker cut by ESC", "\x1b[200~\x1b[2\x1b[201~", paste(text("[2"))},
      {"an end marker cut by UTF-8", "\x1b[200~\x1b[2\xc3\xa9\x1b[201~",
       paste({ch('['), ch('2'), ch(0x82)})},
      {"CR ends what it types", "\x1b[200~ab\rcd\x1b[201~", paste(text("ab"))},
      {"LF ends what it types", "\x1b[200~one\ntwo\nthree\x1b[201~", paste(text("one"))},
      {"a line end first", "\x1b[200~\r\nabc\x1b[201~", paste({})},
      {"nothing types after the line end", "\x1b[200~a\r\x1b[A\xc3\xa9\tb\x1b[201~",
       paste(text("a"))},
      {"a cut end marker after the line end", "\x1b[200~a\r\x1b[20x\x1b[201~", paste(text("a"))},
      {"keys again after the end", "\x1b[200~x\x1b[201~\t\x1b[A\x1bx\r",
       paste(text("x")) + std::vector<keyword>{KEY_TAB, KEY_UP, KEY_ALT_X, KEY_ENTER}},
      {"a second paste types after a line end in the first",
       "\x1b[200~a\rb\x1b[201~\x1b[200~c\x1b[201~", paste(text("a")) + paste(text("c"))},
      {"an end marker after the end", "\x1b[200~x\x1b[201~\x1b[201~y",
       paste(text("x")) + text("y")},
      {"a long paste is never cut", "\x1b[200~" + a10000 + "\x1b[201~", paste(text(a10000))},
      {"a paste after ESC", "\x1b\x1b[200~x\x1b[201~",
       std::vector<keyword>{KEY_ESC} + paste(text("x"))},
      {"a paste cuts a UTF-8 character", "\xc3\x1b[200~x\x1b[201~",
       std::vector<keyword>{NOF} + paste(text("x"))},
  });
}

// A paste whose end does not come within its timeout ends there: what
// comes after it acts as typed, and a second end marker does nothing.
TEST(KeyDecoder, APasteEndsAfterItsTimeout) {
  // An end marker that is cut by the timeout differs from one cut by a wrong byte: its held bytes
  // are dropped and not typed, and what arrives late is plain typing, here "1~x". Half a character
  // is refused before the paste's closing marker, so it still belongs to the paste.
  check_all(std::vector<TimedCase>{
      {"a pause", {"\x1b[200~ab", "cd\x1b[201~"}, paste(text("ab")) + text("cd")},
      {"half a UTF-8 character is refused",
       {"\x1b[200~\xc3", "a\x1b[201~"},
       paste({NOF}) + text("a")},
      {"a lone ESC is dropped", {"\x1b[200~a\x1b", "b\x1b[201~"}, paste(text("a")) + text("b")},
      {"half an end marker was its end", {"\x1b[200~\x1b[20", "1~x"}, paste({}) + text("1~x")},
      {"after the line end", {"\x1b[200~a\r", "b\x1b[201~"}, paste(text("a")) + text("b")},
      {"ESC x after the timeout is Alt-X",
       {"\x1b[200~y", "\x1bx"},
       paste(text("y")) + std::vector<keyword>{KEY_ALT_X}},
      {"a pause, then a cut sequence",
       {"\x1b[200~", "\x1b[2"},
       paste({}) + std::vector<keyword>{NOF},
       true},
  });
}

// The state after some input (with pauses between chunks, none at the end).
struct StateCase {
  const char* what;
  std::vector<std::string> chunks;
  // True while the decoder holds an unfinished sequence, string or character, whether or not it is
  // inside a paste.
  bool pending;
  // Independent of pending: a paste that is typing ordinary characters is open with nothing
  // pending, and an unfinished end marker in it sets both.
  bool in_paste;
};

TEST(KeyDecoder, PendingInsideStringsAndPastes) {
  const std::vector<StateCase> cases = {
      {"ESC P alone", {"\x1bP"}, true, false},
      {"inside a DCS", {"\x1bPabc"}, true, false},
      {"an ESC inside an OSC", {"\x1b]0;t\x1b"}, true, false},
      {"after ST", {"\x1b]0;t\x1b\\"}, false, false},
      {"after 4096 bytes of a string", {"\x1b]" + std::string(4096, 'x')}, false, false},
      {"X10 mouse, two bytes in", {"\x1b[M  "}, true, false},
      {"X10 mouse, all three", {"\x1b[M   "}, false, false},
      {"a paste begun", {"\x1b[200~"}, false, true},
      {"typing in a paste", {"\x1b[200~abc"}, false, true},
      {"half a UTF-8 character in a paste", {"\x1b[200~\xe2\x82"}, true, true},
      {"ESC in a paste", {"\x1b[200~\x1b"}, true, true},
      {"half an end marker", {"\x1b[200~\x1b[201"}, true, true},
      {"after a cut end marker", {"\x1b[200~\x1b[A"}, false, true},
      {"after the line end", {"\x1b[200~\rabc"}, false, true},
      {"half an end marker after the line end", {"\x1b[200~\r\x1b[2"}, true, true},
      {"after a paste's timeout", {"\x1b[200~\xe2", "\x1b[2", "x"}, false, false},
      {"a paste ended", {"\x1b[200~x\x1b[201~"}, false, false},
      {"an end marker outside a paste", {"\x1b[201~"}, false, false},
  };
  // The words are ignored here, as only the state counts. The wait runs out before each chunk but
  // the first and never after the last, so the flags show what that chunk left open.
  for (const StateCase& c : cases) {
    KeyDecoder d;
    keyword out[KeyDecoder::max_out];
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      if (i > 0) d.expire(out);
      for (const char b : c.chunks[i]) d.feed(static_cast<std::uint8_t>(b), out);
    }
    EXPECT_EQ(d.pending(), c.pending) << c.what;
    EXPECT_EQ(d.in_paste(), c.in_paste) << c.what;
  }
}

// Follows the flag byte by byte through one finished key and one that is cut, where the tables
// look at it only at the end.
TEST(KeyDecoder, PendingOnlyWhileASequenceIsOpen) {
  KeyDecoder d;
  keyword out[KeyDecoder::max_out];
  EXPECT_FALSE(d.pending());
  EXPECT_EQ(d.feed(0x1B, out), 0);
  EXPECT_TRUE(d.pending());
  EXPECT_EQ(d.feed('[', out), 0);
  EXPECT_TRUE(d.pending());
  // An ASSERT, because the next line reads out[0], which has a meaning only if a word was given.
  ASSERT_EQ(d.feed('B', out), 1);
  EXPECT_EQ(out[0], KEY_DOWN);
  EXPECT_FALSE(d.pending());
  EXPECT_EQ(d.feed(0xE2, out), 0);
  EXPECT_TRUE(d.pending());
  EXPECT_EQ(d.expire(out), 1);
  EXPECT_FALSE(d.pending());
  // The first expire settled the half character, so a second one finds nothing open and must not
  // give the refusal again.
  EXPECT_EQ(d.expire(out), 0);
}

}  // namespace

namespace {

// --- the keyboard protocol that tells Esc from a sequence ------------------

TEST(KeyDecoder, KeysAsTheKeyboardProtocolReportsThem) {
  // The same word that ESC and an a give: whichever way the terminal reports an Alt key, the
  // program sees one word for it.
  constexpr keyword alt_a = 0x1E00;
  // The form is CSI code ; modifiers u, where the second number is one plus a sum of bits: Shift
  // 1, Alt 2, Ctrl 4, Caps Lock 64, Num Lock 128. So 120;195 is x with 1 + 2 + 64 + 128, Alt and
  // both locks, hence Alt-X; 120;7 is 1 + 2 + 4, Ctrl and Alt, and is refused. A Ctrl key whose
  // control byte has a name gives that key: Ctrl-I is Tab.
  check_all({
      {"Esc at once", "\x1b[27u", {KEY_ESC}},
      {"Esc with no modifiers said", "\x1b[27;1u", {KEY_ESC}},
      {"Esc, then typing", "\x1b[27ux", {KEY_ESC, ch('x')}},
      {"Alt-X", "\x1b[120;3u", {KEY_ALT_X}},
      {"Alt-Shift-X", "\x1b[120;4u", {KEY_ALT_X}},
      {"Alt-Q", "\x1b[113;3u", {KEY_ALT_Q}},
      {"Alt-Shift-Q", "\x1b[113;4u", {KEY_ALT_Q}},
      {"Alt-X with Caps Lock", "\x1b[120;67u", {KEY_ALT_X}},
      {"Alt-Q with Num Lock", "\x1b[113;131u", {KEY_ALT_Q}},
      {"Alt-X with both locks", "\x1b[120;195u", {KEY_ALT_X}},
      {"Alt-X with its shifted key", "\x1b[120:88;4u", {KEY_ALT_X}},
      {"another Alt key: its word, refused", "\x1b[97;3u", {alt_a}},
      {"Ctrl-Alt-X is not Alt-X", "\x1b[120;7u", {NOF}},
      {"Ctrl-[ is Esc", "\x1b[91;5u", {KEY_ESC}},
      {"Ctrl-I is Tab", "\x1b[105;5u", {KEY_TAB}},
      {"Ctrl-M is Enter", "\x1b[109;5u", {KEY_ENTER}},
      {"Ctrl-H is Backspace", "\x1b[104;5u", {KEY_BACKSPACE}},
      {"another Ctrl key has no function", "\x1b[97;5u", {ctrl('a')}},
      {"Enter, Tab, Backspace stay legacy", "\r\t\x7f", {KEY_ENTER, KEY_TAB, KEY_BACKSPACE}},
      {"a function key: none", "\x1b[57376u", {NOF}},
      {"a media key: none", "\x1b[57428u", {NOF}},
      {"a code point past Unicode", "\x1b[9999999u", {NOF}},
  });
}

// kitty sends Caps Lock (64) and Num Lock (128) with every key once either
// is on: they change no key. Every other modifier still makes another key.
TEST(KeyDecoder, TheLockKeysChangeNoKey) {
  // The lock bits are taken out before the modifiers are judged: 129 is 1 + 128 and leaves a plain
  // key, 130 is 1 + 128 + 1 and leaves Shift, which only Tab accepts in these rows. 257 must be
  // refused as a whole, since cut to eight bits it would be 1 and pass as plain Up; 0 is below the
  // smallest value of the field.
  check_all({
      {"Up with Num Lock", "\x1b[1;129A", {KEY_UP}},
      {"Down with Caps Lock", "\x1b[1;65B", {KEY_DOWN}},
      {"Right with both locks", "\x1b[1;193C", {KEY_RIGHT}},
      {"Left with Num Lock", "\x1b[1;129D", {KEY_LEFT}},
      {"Home with Num Lock", "\x1b[1;129H", {KEY_HOME}},
      {"End with Caps Lock", "\x1b[1;65F", {KEY_END}},
      {"keypad 5 with Num Lock", "\x1b[1;129E", {KEY_PAD_5}},
      {"Del with Num Lock", "\x1b[3;129~", {KEY_DEL}},
      {"Ins with Caps Lock", "\x1b[2;65~", {KEY_INS}},
      {"PgUp with Num Lock", "\x1b[5;129~", {KEY_PGUP}},
      {"PgDn with Num Lock", "\x1b[6;129~", {KEY_PGDN}},
      {"PgDn with Caps Lock", "\x1b[6;65~", {KEY_PGDN}},
      {"Shift-Tab", "\x1b[9;2u", {KEY_SHIFT_TAB}},
      {"Shift-Tab with Num Lock", "\x1b[9;130u", {KEY_SHIFT_TAB}},
      {"Shift-Tab with Caps Lock", "\x1b[9;66u", {KEY_SHIFT_TAB}},
      {"Tab with Num Lock", "\x1b[9;129u", {KEY_TAB}},
      {"Enter with Num Lock", "\x1b[13;129u", {KEY_ENTER}},
      {"Esc with Caps Lock", "\x1b[27;65u", {KEY_ESC}},
      {"Backspace with both locks", "\x1b[127;193u", {KEY_BACKSPACE}},
      {"keypad 7 with Num Lock", "\x1b[57406;129u", {ch('7')}},
      {"keypad Home with Caps Lock", "\x1b[57423;65u", {KEY_HOME}},
      {"Shift-Up with Num Lock", "\x1b[1;130A", {NOF}},
      {"Ctrl-Del with Num Lock", "\x1b[3;133~", {NOF}},
      {"Alt-PgDn with Caps Lock", "\x1b[6;67~", {NOF}},
      {"Super-Up", "\x1b[1;9A", {NOF}},
      {"Hyper-Home", "\x1b[1;17H", {NOF}},
      {"Meta-Del", "\x1b[3;33~", {NOF}},
      {"a modifier past the protocol's", "\x1b[1;257A", {NOF}},
      {"modifier 0", "\x1b[1;0A", {NOF}},
      {"Ctrl-Shift-Tab", "\x1b[9;6u", {NOF}},
      {"Alt-Tab", "\x1b[9;3u", {NOF}},
      {"Shift-Enter", "\x1b[13;2u", {NOF}},
      {"Shift-Esc", "\x1b[27;2u", {NOF}},
      {"the keypad with Shift and Num Lock", "\x1b[57399;130u", {NOF}},
  });
}

// xterm and mlterm send Alt with a letter as an 8-bit meta character unless
// asked for ESC and the letter (a multiplexer in front of them may keep that
// request to itself): in UTF-8, Alt-x is ø and Alt-q is ñ. ñ stays a
// character that a user may type; ø and Ø, which no field can hold, are
// Alt-X, but only typed: pasted, they are characters code page 437 lacks.
TEST(KeyDecoder, EightBitMetaCharacters) {
  // The meta form sets the top bit of the letter: x is 0x78 and becomes 0xF8, ø, and q is 0x71 and
  // becomes 0xF1, ñ. The overlong E0 83 B8 also holds 0xF8 but is invalid UTF-8, so it must not
  // save the file as Alt-X does.
  check_all({
      {"ñ (Alt-q as a meta character)", "\xc3\xb1", {ch(0xA4)}},
      {"Ñ (Alt-Q as a meta character)", "\xc3\x91", {ch(0xA5)}},
      {"ø (Alt-x as a meta character): Alt-X", "\xc3\xb8", {KEY_ALT_X}},
      {"Ø (Alt-X as a meta character): Alt-X", "\xc3\x98", {KEY_ALT_X}},
      {"ø pasted", "\x1b[200~\xc3\xb8\x1b[201~", paste({NOF})},
      {"ø after ESC: Alt with a character", "\x1b\xc3\xb8", {NOF}},
      {"ø in an overlong form is no character", "\xe0\x83\xb8", {NOF}},
      {"ø cut by the delay", "\xc3", {NOF}, true},
      {"Alt-x asked for as ESC x", "\x1bx", {KEY_ALT_X}},
      {"Alt-q asked for as ESC q", "\x1bq", {KEY_ALT_Q}},
  });
}

TEST(KeyDecoder, TheKeypadAsTheKeyboardProtocolReportsIt) {
  // 57399 to 57427. The protocol tells Num Lock's digits from its cursor
  // keys; minus and plus, reported without their character, stay the pad's.
  const std::vector<keyword> keypad = {
      ch('0'),  ch('1'), ch('2'),  ch('3'),   ch('4'),   ch('5'),       ch('6'),      ch('7'),
      ch('8'),  ch('9'), ch('.'),  ch('/'),   ch('*'),   KEY_PAD_MINUS, KEY_PAD_PLUS, KEY_ENTER,
      ch('='),  ch(','), KEY_LEFT, KEY_RIGHT, KEY_UP,    KEY_DOWN,      KEY_PGUP,     KEY_PGDN,
      KEY_HOME, KEY_END, KEY_INS,  KEY_DEL,   KEY_PAD_5,
  };
  // The list's order is the protocol's numbering, so an entry's index gives its code: index 0 is
  // 57399, the digit 0, index 15 is 57414, Enter, and index 28 is 57427, the pad's 5. Inserting or
  // moving an entry shifts the codes of all that follow.
  for (std::size_t i = 0; i < keypad.size(); ++i) {
    const std::string code = std::to_string(57399 + i);
    // The row keeps only a pointer to the text of code, which is enough because code lives until
    // the end of this pass and check returns before that.
    check({code.c_str(), "\x1b[" + code + "u", {keypad[i]}});
  }
  // The neighbours on both sides of the range must be refused, which catches a table lookup that
  // is off by one.
  check({"the one before", "\x1b[57398u", {NOF}});
  check({"the one after", "\x1b[57428u", {NOF}});
  check({"the keypad with Shift", "\x1b[57399;2u", {NOF}});
}

// The answer to "CSI ? u" then a device-attributes request: whichever comes
// first says whether the terminal speaks the protocol; neither types.
TEST(KeyDecoder, TheProtocolsReplyBeforeTheAttributesSaysYes) {
  struct Reply {
    const char* what;
    std::string bytes;
    // The first answer settles it: flags that come after the attributes leave the verdict at no,
    // and with neither answer it stays unknown.
    KeyDecoder::Protocol said;
  };
  const Reply cases[] = {
      {"flags, then attributes", "\x1b[?0u\x1b[?62;22c", KeyDecoder::Protocol::yes},
      {"flags with a value", "\x1b[?1u\x1b[?64;1;2c", KeyDecoder::Protocol::yes},
      {"attributes alone", "\x1b[?62;22c", KeyDecoder::Protocol::no},
      {"attributes, then late flags", "\x1b[?62c\x1b[?0u", KeyDecoder::Protocol::no},
      {"no answer yet", "abc", KeyDecoder::Protocol::unknown},
      {"secondary attributes say nothing", "\x1b[>41;330;0c", KeyDecoder::Protocol::unknown},
  };
  for (const Reply& c : cases) {
    // A new decoder for each row, as the verdict would otherwise carry over from one terminal's
    // answers to the next.
    KeyDecoder d;
    keyword out[KeyDecoder::max_out];
    std::vector<keyword> got;
    for (const char b : c.bytes) {
      const int n = d.feed(static_cast<std::uint8_t>(b), out);
      got.insert(got.end(), out, out + n);
    }
    EXPECT_EQ(d.protocol(), c.said) << c.what;
    // The one row that types something is recognised by its text, so renaming that row means
    // changing this comparison too. The std::string makes it compare characters and not pointers.
    EXPECT_EQ(key_names(got), key_names(std::string(c.what) == "no answer yet"
                                            ? std::vector<keyword>{ch('a'), ch('b'), ch('c')}
                                            : std::vector<keyword>{}))
        << c.what;
  }
}

// --- the bytes' own times ---------------------------------------------------

// Each byte with the time it came, in milliseconds; the escape delay 25 ms.
struct Arrival {
  char byte;
  // Counted from the start of the row and never decreasing; only the gaps between neighbours
  // matter.
  long long at_ms;
};

struct ArrivalCase {
  const char* what;
  std::vector<Arrival> bytes;
  std::vector<keyword> want;
};

// No call of expire here: feed compares the new byte's time with that of the last one and settles
// an expired wait first. A gap of 24 ms still joins ESC and x, one of 25 ms does not. Each byte
// starts the wait anew, so a sequence at 0, 20 and 40 ms is whole although it takes longer than 25
// ms in all.
TEST(KeyDecoder, TheEscapeDelayRunsFromTheLastByte) {
  // Inside a paste the longer timeout of 500 ms applies, to a started end marker too: a gap of 30
  // ms within it would cut a sequence outside a paste but does no harm here. A pause of 499 ms
  // keeps the paste open, and one of 500 ms ends it before the new byte is looked at.
  const ArrivalCase cases[] = {
      {"x 24 ms after ESC: Alt-X", {{'\x1b', 0}, {'x', 24}}, {KEY_ALT_X}},
      {"x 25 ms after ESC: Esc, then x", {{'\x1b', 0}, {'x', 25}}, {KEY_ESC, ch('x')}},
      {"x a second after ESC", {{'\x1b', 0}, {'x', 1000}}, {KEY_ESC, ch('x')}},
      {"a cursor key at once", {{'\x1b', 5}, {'[', 5}, {'A', 5}}, {KEY_UP}},
      {"a cursor key, byte by byte within the delay",
       {{'\x1b', 0}, {'[', 20}, {'A', 40}},
       {KEY_UP}},
      {"cut in the middle: refused, then typing",
       {{'\x1b', 0}, {'[', 1}, {'A', 30}},
       {NOF, ch('A')}},
      {"a UTF-8 character cut in the middle", {{'\xc3', 0}, {'\xa9', 26}}, {NOF, NOF}},
      {"ESC P alone, then typing: Alt-P and the key",
       {{'\x1b', 0}, {'P', 1}, {'q', 40}},
       {0x1900, ch('q')}},
      {"a string cut by the delay, then typing",
       {{'\x1b', 0}, {']', 0}, {'0', 0}, {'q', 25}},
       {ch('q')}},
      {"a paste outlives a pause shorter than its timeout",
       {{'\x1b', 0},
        {'[', 0},
        {'2', 0},
        {'0', 0},
        {'0', 0},
        {'~', 0},
        {'a', 499},
        {'\x1b', 900},
        {'[', 900},
        {'2', 900},
        {'0', 900},
        {'1', 900},
        {'~', 900}},
       {KEY_PASTE_BEGIN, ch('a'), KEY_PASTE_END}},
      {"500 ms without a byte end a paste: then keys act",
       {{'\x1b', 0}, {'[', 0}, {'2', 0}, {'0', 0}, {'0', 0}, {'~', 0}, {'\x1b', 500}, {'x', 500}},
       {KEY_PASTE_BEGIN, KEY_PASTE_END, KEY_ALT_X}},
      {"an end marker split by 30 ms is taken up whole",
       {{'\x1b', 0},
        {'[', 0},
        {'2', 0},
        {'0', 0},
        {'0', 0},
        {'~', 0},
        {'\x1b', 10},
        {'[', 10},
        {'2', 10},
        {'0', 10},
        {'1', 40},
        {'~', 40},
        {'\x1b', 50},
        {'x', 50}},
       {KEY_PASTE_BEGIN, KEY_PASTE_END, KEY_ALT_X}},
      {"an end marker cut for 500 ms was the end: its rest types",
       {{'\x1b', 0},
        {'[', 0},
        {'2', 0},
        {'0', 0},
        {'0', 0},
        {'~', 0},
        {'\x1b', 10},
        {'[', 10},
        {'2', 10},
        {'0', 10},
        {'1', 510},
        {'~', 510}},
       {KEY_PASTE_BEGIN, KEY_PASTE_END, ch('1'), ch('~')}},
  };
  for (const ArrivalCase& c : cases) {
    KeyDecoder d;
    keyword out[KeyDecoder::max_out];
    std::vector<keyword> got;
    for (const Arrival& a : c.bytes) {
      // Times go in as microseconds: 24 ms becomes 24000, against the delay of 25000. One call can
      // return both what the expired wait gives and the word of the new byte, such as Esc and x.
      const int n = d.feed(static_cast<std::uint8_t>(a.byte), a.at_ms * 1000, 25000, out);
      // An ASSERT, so that a count beyond the buffer ends the test before the next line copies
      // from it.
      ASSERT_LE(n, KeyDecoder::max_out);
      got.insert(got.end(), out, out + n);
    }
    EXPECT_EQ(key_names(got), key_names(c.want)) << c.what;
  }
}

}  // namespace

namespace {

// Strings that the terminal's entry gives, of every shape: one byte, ESC and
// one byte (the Linux console's Shift-Tab is ESC TAB), and sequences.
TEST(KeyDecoder, LearnedStringsOfEveryShape) {
  // Taught once and then only copied; no bytes are fed to this one, so each copy starts with the
  // learned strings and nothing open.
  KeyDecoder d;
  // ESC and a control byte is otherwise refused, as the last row still shows for a string that was
  // not learned.
  d.learn("\x1b\t", KEY_SHIFT_TAB);
  d.learn("\x08", KEY_BACKSPACE);
  d.learn("\x1b[1~", KEY_HOME);
  // Without learning, ESC O w is the keypad's 7, Home. Giving it another key shows that a learned
  // string wins over the built-in meaning.
  d.learn("\x1bOw", KEY_DOWN);
  struct Learned {
    const char* what;
    std::string bytes;
    std::vector<keyword> want;
  };
  const Learned cases[] = {
      {"ESC TAB", "\x1b\t", {KEY_SHIFT_TAB}},
      {"ESC TAB, then typing", "\x1b\tq", {KEY_SHIFT_TAB, ch('q')}},
      {"BS", "\x08", {KEY_BACKSPACE}},
      {"a learned CSI", "\x1b[1~", {KEY_HOME}},
      {"a learned SS3 over the keypad's 7", "\x1bOw", {KEY_DOWN}},
      {"an unlearned ESC and control byte is still refused", "\x1b\x01", {NOF}},
  };
  for (const Learned& c : cases) {
    // Each row works on its own copy, so state that one row leaves behind cannot change the next,
    // while the learned strings come along with the copy.
    KeyDecoder copy = d;
    keyword out[KeyDecoder::max_out];
    std::vector<keyword> got;
    for (const char b : c.bytes) {
      const int n = copy.feed(static_cast<std::uint8_t>(b), out);
      got.insert(got.end(), out, out + n);
    }
    EXPECT_EQ(key_names(got), key_names(c.want)) << c.what;
  }
}

}  // namespace
