#pragma once
// The terminal's modes, and the strings that take it over (alternate
// screen, keypad, paste, meta mode, the keyboard protocol's flag) and give it
// back: at start, at a stop and the way back, at the end and in a crash.

#include <string>

namespace posix::terminal::detail {

// Continued behind the shell: nothing is drawn or read.
extern bool in_background;

// What takes the terminal over and what gives it back, worked out once
// from the loaded description.
void work_out_sequences();
// The bytes that take the terminal over and ask about the keyboard
// protocol, sent with the first frame.
std::string takeover_bytes();
// Reads the shell's modes (kept to give back) and works out ours; false,
// with the reason, when they cannot be read.
bool read_modes(std::string& error);
// Sets ours; false, with the reason, when they cannot be set.
bool set_modes(std::string& error);

bool in_foreground();
// Puts back the shell's modes and screen, as on the way out, but keeps what
// the program shows for the way back.
void give_back();
// Back in the foreground after a stop.
void take_back();
// The terminal tells Esc from a sequence once asked: asks it.
void push_keyboard_flag();

// Gives the terminal back as it was found, at the end.
void leave_terminal();
// The same from the crash handler: async-signal-safe.
void give_back_on_crash();

}  // namespace posix::terminal::detail
