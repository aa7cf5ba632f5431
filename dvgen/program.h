#pragma once
// One run of the program, from the title to its end, over the console that
// core::attach_keys set up. The real main runs it on the terminal; tests
// run it on a script of key words and a screen model.

#include <string>

namespace dvgen {

// Exit status of a run: 0 on every path the user chooses, a failed save
// followed by a quit included; 1 when another program is editing the file.
inline constexpr int status_ok = 0;
inline constexpr int status_locked = 1;

// The first value of dos_fn in this session: "dove1.dvl" unless this is
// called, before run, with the FILE given on the command line, which is
// then taken in its code page 437 form. False when it cannot be one; the
// name stays as it was.
bool set_start_name(const char* typed);

// Returns the exit status. Throws only what the key source throws (a stop
// by signal, an exhausted script); the list file is closed then as well.
int run();

// When the last run could not open its file: one line that names the file
// and says why ("dvgen: lists/x.dvl: Permission denied"), for standard error
// once the terminal is given back. Empty otherwise.
std::string open_failure();

// When the last run saved a new file whose folder could not be opened for
// its flush: one line that names the file and says why, for standard error
// once the terminal is given back. Empty otherwise.
std::string save_warning();
// When the last run's last save is on disk but its journal could not be
// removed: one line that says so, for standard error. Empty otherwise.
std::string journal_left_warning();

// True when the last run wrote its record to disk.
bool saved();

// What the last run found of a journal beside its file, when it found one:
// one line that names the file ("dvgen: x.dvl: A save cut short was
// finished from its journal"), for standard error as well. Empty otherwise.
std::string journal_report();

}  // namespace dvgen
