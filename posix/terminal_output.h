#pragma once
// The bytes that go to the terminal: through a description of our own that
// never blocks, waiting while the terminal takes none, and on a way out
// only a little, since the terminal may have stopped reading. Each call
// here is async-signal-safe but open_output.

#include <signal.h>

#include <cstddef>

namespace posix::terminal::detail {

// The terminal went away under the output (EIO, POLLHUP): the key wait
// ends the program.
extern volatile sig_atomic_t terminal_gone;

// Opens the terminal of standard output again for our output; where it
// cannot, standard output is used as it is.
void open_output();
// Sends all of `bytes`; false when they did not all go.
bool write_all(const char* bytes, std::size_t n);
// The way out starts: from now on, writes wait for the terminal only a
// little.
void begin_way_out();
// Back from a way out (after a stop): writes wait as long as it takes.
void end_way_out();
// Writes a line on standard error; where that is the terminal, as the way
// out writes to it.
void tell_line(const char* line, std::size_t n);

}  // namespace posix::terminal::detail
