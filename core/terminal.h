#pragma once
// The calls on the real screen and keyboard that dvgen's main is written
// against. No code here: each host's backend defines them, the terminal in
// posix/terminal.cpp, the Windows console in windows/console.cpp; a build
// links one of the two.

#include <string>

#include "core/console.h"

namespace platform::terminal {

// True when standard input and standard output are both the terminal (the
// console).
bool interactive();

// Takes it over. False, with the reason in `error`, when it cannot.
bool start(std::string& error);

// Gives it back as it was found. Returns the ending signal (or event) that
// came while it could not be acted on (during a save's file steps, or on the
// way out), or 0. Safe to call more than once.
int stop();

// Key words from it. Throws Stopped on an ending signal or event, and when
// the terminal goes away.
KeySource& keys();

// Writes the screen's text, without blank rows at its end, to the terminal
// that was given back, so that the program's last message stays readable
// after it ends.
void show_last_screen(const Screen& screen);

// Writes one line on standard error.
void tell(const std::string& line);

// Ends the process as the signal (or event) would have ended it.
[[noreturn]] void reraise(int signal);

// The signal's or event's name ("SIGTERM", "Ctrl-Break").
const char* signal_name(int signal);

}  // namespace platform::terminal
