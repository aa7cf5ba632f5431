// The terminal's description: a made-up entry, compiled with tic into a
// folder of its own, gives the key strings that the decoder learns, and a
// terminal that cannot place the cursor is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/keyboard.h"
#include "posix/terminfo.h"
#include "support/key_names.h"
#include "support/need.h"
#include "support/session.h"

using namespace core;
using namespace posix;
using namespace test;

namespace {

// Compiles `source` into dir with tic and points TERMINFO and TERM at it.
bool use_entry(const TempDir& dir, const std::string& name, const std::string& source) {
  const auto file = dir / (name + ".src");
  std::ofstream(file) << source;
  const std::string command =
      "tic -x -o '" + dir.path().string() + "' '" + file.string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return false;
  setenv("TERMINFO", dir.path().c_str(), 1);
  setenv("TERM", name.c_str(), 1);
  return true;
}

struct EnvRestored {
  ~EnvRestored() {
    terminfo::unload();
    unsetenv("TERMINFO");
    setenv("TERM", "xterm", 1);
  }
};

// Keys that differ from every built-in sequence, and two that the built-in
// table reads as other keys: the entry wins.
const char* const made_up =
    "madeup|a terminal made up for the tests,\n"
    "  am, xenl, cols#80, lines#25,\n"
    "  clear=\\E[H\\E[2J, cup=\\E[%i%p1%d;%p2%dH,\n"
    "  kcuu1=\\E[1x, kcud1=\\EOw, kcub1=\\E[3z, kcuf1=\\E[4z,\n"
    "  khome=\\E[9~, kend=\\E[10~, kpp=\\E[11~, knp=\\E[12~,\n"
    "  kich1=\\E[13~, kdch1=\\E[14~, kcbt=\\E[15~, kbs=^H,\n"
    "  kb2=\\EOy, kent=\\E[16~,\n";

TEST(Terminfo, TheDecoderLearnsTheEntrysKeys) {
  TempDir dir;
  EnvRestored restore;
  DV_NEED_PROGRAM("tic");
  ASSERT_TRUE(use_entry(dir, "madeup", made_up)) << "tic compiles the entry";
  std::string error;
  ASSERT_TRUE(terminfo::load(error)) << error;
  const auto table = terminfo::key_strings();
  EXPECT_EQ(table.size(), 14u);

  KeyDecoder d;
  for (const auto& [sequence, key] : table) d.learn(sequence, key);
  struct Case {
    const char* bytes;
    keyword key;
  };
  const Case cases[] = {
      {"\x1b[1x", KEY_UP},
      {"\x1bOw", KEY_DOWN},
      {"\x1b[3z", KEY_LEFT},
      {"\x1b[4z", KEY_RIGHT},
      {"\x1b[9~", KEY_HOME},
      {"\x1b[10~", KEY_END},
      {"\x1b[11~", KEY_PGUP},
      {"\x1b[12~", KEY_PGDN},
      {"\x1b[13~", KEY_INS},
      {"\x1b[14~", KEY_DEL},
      {"\x1b[15~", KEY_SHIFT_TAB},
      {"\x08", KEY_BACKSPACE},
      {"\x1bOy", KEY_PAD_5},
      {"\x1b[16~", KEY_ENTER},
      // What the entry does not name keeps its built-in meaning.
      {"\x1b[A", KEY_UP},
      {"\x1b[6~", KEY_PGDN},
  };
  for (const Case& c : cases) {
    keyword out[KeyDecoder::max_out];
    std::vector<keyword> got;
    for (const char* p = c.bytes; *p != '\0'; ++p) {
      const int n = d.feed(static_cast<std::uint8_t>(*p), out);
      got.insert(got.end(), out, out + n);
    }
    EXPECT_EQ(key_names(got), key_name(c.key)) << c.bytes + 1;
  }
  // Without the entry, ESC O w is the keypad's 7 without Num Lock, Home: the
  // entry changed it.
  KeyDecoder plain;
  keyword out[KeyDecoder::max_out];
  plain.feed(0x1b, out);
  plain.feed('O', out);
  ASSERT_EQ(plain.feed('w', out), 1);
  EXPECT_EQ(out[0], KEY_HOME);
}

TEST(Terminfo, ATerminalThatCannotPlaceTheCursorIsRefused) {
  struct Case {
    const char* name;
    const char* source;
  };
  const Case cases[] = {
      {"nocup", "nocup|no cursor addressing,\n  am, cols#80, lines#25, clear=\\E[H\\E[2J,\n"},
      {"noclear", "noclear|no clear,\n  am, cols#80, lines#25, cup=\\E[%i%p1%d;%p2%dH,\n"},
      {"paper",
       "paper|a hardcopy terminal,\n  hc, cols#80, lines#25, clear=\\E[H\\E[2J,\n"
       "  cup=\\E[%i%p1%d;%p2%dH,\n"},
  };
  DV_NEED_PROGRAM("tic");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    EnvRestored restore;
    ASSERT_TRUE(use_entry(dir, c.name, c.source)) << c.name << ": tic compiles the entry";
    std::string error;
    EXPECT_FALSE(terminfo::load(error));
    EXPECT_NE(error.find(c.name), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
  }
  EnvRestored restore;
  setenv("TERM", "no-such-terminal-here", 1);
  std::string error;
  EXPECT_FALSE(terminfo::load(error));
  EXPECT_NE(error.find("unknown terminal type \"no-such-terminal-here\""), std::string::npos);
}

}  // namespace
