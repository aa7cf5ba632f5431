/*
 * Looks up the terminal's capabilities through the terminfo library, whose current description,
 * cur_term, is the state behind the lookups. load() has to succeed before the others are called.
 * Strings to be sent pass through tputs into a std::string, while the strings of keys are handed
 * out as the description has them.
 */
#include "posix/terminfo.h"

#include <term.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace posix::terminfo {

using core::KEY_BACKSPACE;
using core::KEY_DEL;
using core::KEY_DOWN;
using core::KEY_END;
using core::KEY_ENTER;
using core::KEY_HOME;
using core::KEY_INS;
using core::KEY_LEFT;
using core::KEY_PAD_5;
using core::KEY_PGDN;
using core::KEY_PGUP;
using core::KEY_RIGHT;
using core::KEY_SHIFT_TAB;
using core::KEY_UP;
using core::keyword;

namespace {

std::string* sink = nullptr;

// tputs takes a plain function with no context argument, so the target comes through sink, which
// padded() sets only around its call; neither is reentrant.
int to_sink(int c) {
  sink->push_back(static_cast<char>(c));
  return c;
}

// tigetstr gives null for an absent capability and -1 for a name that is no string capability;
// both become null here.
const char* raw_string(const char* capname) {
  const char* s = tigetstr(capname);
  return s == nullptr || s == reinterpret_cast<const char*>(-1) ? nullptr : s;
}

// Through tputs, which turns padding such as vt100's $<5> into what the
// line speed needs.
std::string padded(const char* s) {
  std::string out;
  if (s == nullptr) return out;
  sink = &out;
  tputs(s, 1, to_sink);
  sink = nullptr;
  return out;
}

}  // namespace

void unload() {
  // Clearing cur_term below keeps a second unload, or the one that opens load(), from freeing the
  // description twice.
  if (cur_term != nullptr) del_curterm(cur_term);
  cur_term = nullptr;
}

bool load(std::string& error) {
  unload();
  int status = 0;
  const char* term = std::getenv("TERM");
  const std::string name = term != nullptr ? term : "";
  if (name.empty()) {
    error = "TERM is not set; set it to your terminal's name (for example xterm-256color)";
    return false;
  }
  // With a null status pointer, setupterm would print its own message and exit on failure; given
  // one, it returns and the caller gets the reason.
  if (setupterm(nullptr, STDOUT_FILENO, &status) != 0) {
    error = "unknown terminal type \"" + name +
            "\"; set TERM to your terminal's name (for example xterm-256color)";
    return false;
  }
  if (tigetflag("hc") > 0 || raw_string("cup") == nullptr || raw_string("clear") == nullptr) {
    error = "the terminal \"" + name +
            "\" cannot place the cursor or clear the screen; dvgen needs one that can "
            "(set TERM to your terminal's name, for example xterm-256color)";
    return false;
  }
  return true;
}

std::string string(const char* capname) {
  return padded(raw_string(capname));
}

std::string param(const char* capname, int a, int b) {
  const char* s = raw_string(capname);
  if (s == nullptr) return {};
#if DVGEN_HAVE_TIPARM
  return padded(tiparm(s, a, b));
#else
  // An old terminfo library: tparm takes nine numbers, and a string that
  // it does not change.
  return padded(tparm(const_cast<char*>(s), a, b, 0, 0, 0, 0, 0, 0, 0));
#endif
}

bool has_tiparm() {
  return DVGEN_HAVE_TIPARM == 1;
}

bool flag(const char* capname) {
  // tigetflag gives -1 for a name that is no flag, so a plain test for non-zero would take that as
  // set.
  return tigetflag(capname) > 0;
}

std::vector<std::pair<std::string, keyword>> key_strings() {
  static constexpr std::pair<const char*, keyword> keys[] = {
      {"kcuu1", KEY_UP},   {"kcud1", KEY_DOWN}, {"kcub1", KEY_LEFT},     {"kcuf1", KEY_RIGHT},
      {"khome", KEY_HOME}, {"kend", KEY_END},   {"kpp", KEY_PGUP},       {"knp", KEY_PGDN},
      {"kich1", KEY_INS},  {"kdch1", KEY_DEL},  {"kcbt", KEY_SHIFT_TAB}, {"kbs", KEY_BACKSPACE},
      {"kb2", KEY_PAD_5},  {"kent", KEY_ENTER},
  };
  std::vector<std::pair<std::string, keyword>> table;
  for (const auto& [capname, key] : keys) {
    // Not padded: these are matched against input, not sent. Absent or empty strings are skipped,
    // so a terminal that lacks only kb2 yields 13 pairs of the 14.
    if (const char* s = raw_string(capname); s != nullptr && *s != '\0') table.emplace_back(s, key);
  }
  return table;
}

}  // namespace posix::terminfo
