#pragma once
// The real terminal: its modes and signals, terminfo for its strings and its
// keys, our own key decoder and frame writer.
//
// The screen model is mirrored at the terminal's top-left corner each time
// the program waits for a key: the frame writer works out the cells that
// changed since the last time, and they go out with one write(). Every byte is drawn as its code
// page 437 glyph, so nothing from a file reaches the terminal raw.
//
// Its calls are those of the host's Terminal (host/terminal.h), which
// posix/terminal_host.cpp makes of them. start() refuses an unknown TERM,
// one that cannot place the cursor and clear the screen, and modes that
// cannot be read or set; stop() gives back the modes and the signals'
// handlers and mask, and from then on each write waits for the terminal at
// most about 100 ms, as tell() always does; keys() throws Stopped on
// SIGTERM, SIGHUP or SIGINT, and when the terminal goes away.

#include <string>

#include "core/console.h"
#include "core/screen.h"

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
