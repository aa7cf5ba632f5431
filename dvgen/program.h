#pragma once
// One run of the program, from the title to its end, over the console that
// platform::attach_keys set up. The real main runs it on the terminal; tests
// run it on a script of key words and a screen model.

namespace dvgen {

// Exit status of a run: 0 on every path the user chooses; non-zero when the
// record could not be written.
inline constexpr int status_ok = 0;
inline constexpr int status_write_failed = 1;

// Returns the exit status. Throws only what the key source throws (a stop
// by signal, an exhausted script); the list file is closed then as well.
int run();

}  // namespace dvgen
