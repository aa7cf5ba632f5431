#pragma once
// The real terminal: curses for modes, terminfo and output diffing, our own
// decoder for keys. The only file that knows curses.
//
// The screen model is mirrored at the terminal's top-left corner each time
// the program waits for a key: only the cells that changed since the last
// time are sent. Every byte is drawn as its code page 437 glyph, so nothing
// from a file reaches the terminal raw.

#include <string>

#include "platform/console.h"

namespace platform::terminal {

// True when standard input and standard output are both terminals.
bool interactive();

// Takes over the terminal. False, with the reason in `error`, when it cannot.
bool start(std::string& error);

// Gives the terminal back as it was found. Safe to call more than once.
void stop();

// Key words from the terminal. Throws Stopped on SIGTERM, SIGHUP or SIGINT,
// and when the terminal goes away.
KeySource& keys();

// Writes the screen's text, without blank rows at its end, to standard
// output, so that the program's last message stays readable after it ends.
void show_last_screen(const Screen& screen);

// Ends the process as the signal would have ended it.
[[noreturn]] void reraise(int signal);

// The signal's name ("SIGTERM").
const char* signal_name(int signal);

}  // namespace platform::terminal
