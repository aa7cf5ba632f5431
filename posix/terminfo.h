#pragma once
// The terminal's description, from the terminfo library: the only file that
// includes its header, whose capability macros would clash with ordinary
// names everywhere else.

#include <string>
#include <utility>
#include <vector>

#include "core/keys.h"

namespace posix::terminfo {

// Loads the description of $TERM for standard output. False, with the
// reason, when there is none, or when it cannot place the cursor and clear
// the screen (a hardcopy or "dumb" terminal).
bool load(std::string& error);
// Lets the loaded description go.
void unload();

// A string capability ready to send, padding included; empty when the
// terminal has none.
std::string string(const char* capname);
// The same with its parameters filled in.
std::string param(const char* capname, int a, int b = 0);
bool flag(const char* capname);
// Whether param() goes through tiparm (else through the older tparm).
bool has_tiparm();

// The terminal's own strings for the keys that the program knows, as
// (string, key word) pairs for the key decoder.
std::vector<std::pair<std::string, core::keyword>> key_strings();

}  // namespace posix::terminfo
