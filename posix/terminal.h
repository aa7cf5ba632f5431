#pragma once
// The real terminal: its modes and signals, terminfo for its strings and its
// keys, our own key decoder and frame writer.
//
// The screen model is mirrored at the terminal's top-left corner each time
// the program waits for a key: the frame writer works out the cells that
// changed since the last time, and they go out with one write(). Every
// byte is drawn as its glyph in the file's code page, so nothing from a
// file reaches the terminal raw.
//
// It is the host's Terminal (host/terminal.h, host::native_terminal()).
// start() refuses an unknown TERM, one that cannot place the cursor and
// clear the screen, and modes that cannot be read or set; stop() gives back the modes and the
// signals' handlers and mask, and from then on each write waits for the terminal at most about 100
// ms, as tell() always does; keys() throws Stopped on SIGTERM, SIGHUP or SIGINT, and when the
// terminal goes away.

#include "host/terminal.h"
