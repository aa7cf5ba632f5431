#pragma once
// The keys: bytes from the terminal through the key decoder into the key
// wait (core/key_wait.h), read only while the program waits for a key, with
// the screen drawn first.

#include "core/console.h"

namespace posix::terminal::detail {

// ESCDELAY, in milliseconds, where it is set and sensible.
void read_escape_delay();
// The decoder learns the loaded description's strings for the keys, and
// the single-byte set where the locale has one.
void teach_keys();
core::KeySource& key_source();

}  // namespace posix::terminal::detail
