#pragma once
// The real terminal: its modes and signals, terminfo for its strings and its
// keys, our own key decoder and frame writer.
//
// The screen model is mirrored at the terminal's top-left corner each time
// the program waits for a key: the frame writer works out the cells that
// changed since the last time, and they go out with one write(). Every byte is drawn as its code
// page 437 glyph, so nothing from a file reaches the terminal raw.

#include <string>

#include "core/console.h"

namespace platform::terminal {

// True when standard input and standard output are both terminals.
bool interactive();

// Takes over the terminal. False, with the reason in `error`, when it cannot:
// an unknown TERM, one that cannot place the cursor and clear the screen, or
// modes that cannot be read or set.
bool start(std::string& error);

// Gives the terminal back as it was found, its modes and the signals'
// handlers and mask; each write waits for the terminal at most about 100 ms
// from here on. Returns the ending signal that came while the signals were
// blocked (during a save's file steps, or on the way out), or 0. Safe to
// call more than once.
int stop();

// Key words from the terminal. Throws Stopped on SIGTERM, SIGHUP or SIGINT,
// and when the terminal goes away.
KeySource& keys();

// Writes the screen's text, without blank rows at its end, to the
// terminal, so that the program's last message stays readable after it ends.
void show_last_screen(const Screen& screen);

// Writes one line on standard error; where that is the terminal, waiting
// for it no longer than the way out does.
void tell(const std::string& line);

// Ends the process as the signal would have ended it.
[[noreturn]] void reraise(int signal);

// The signal's name ("SIGTERM").
const char* signal_name(int signal);

}  // namespace platform::terminal
