#pragma once
// The real Windows console, as posix/terminal.h is the real terminal: an own
// screen buffer in place of the alternate screen, key events read with
// ReadConsoleInputW, rows drawn with WriteConsoleOutputW, and the ending
// events (Ctrl-Break, the window closed, log-off, shut-down) signalled to
// the key wait by SetConsoleCtrlHandler.
//
// It is the host's Terminal (host/terminal.h). start() sets the modes
// (Ctrl-C as a key, no line editing, no echo) and makes an own screen
// buffer active; stop() gives back the modes, the buffer and the cursor;
// keys() throws Stopped on an ending event; tell() writes characters on a
// console and UTF-8 bytes into a file or a pipe.

#include "host/terminal.h"
