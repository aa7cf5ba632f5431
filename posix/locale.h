#pragma once
// The terminal's character set, as the locale (LC_ALL, LC_CTYPE, LANG) names
// it: UTF-8, or a single-byte set whose tables core/charset.h then holds.

#include <string>

namespace posix::terminal {

// Reads the locale's character set once, at start, before anything else is
// read or written. False, with the reason in `error`, for a set that dvgen
// cannot use: one of several bytes a character other than UTF-8.
bool read_locale(std::string& error);

}  // namespace posix::terminal
