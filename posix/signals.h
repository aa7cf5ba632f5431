#pragma once
// The signals that the terminal takes while the program runs: those that
// end it, stop and continue it, or tell a new window size, and the crashes,
// whose handler gives the terminal back before the program goes.

#include <signal.h>

namespace posix::terminal::detail {

// Set by the handlers; the key wait acts on them, and a write that a signal
// cut short looks at the first two.
extern volatile sig_atomic_t stop_signal;
extern volatile sig_atomic_t stop_asked;  // SIGTSTP
extern volatile sig_atomic_t resized;
extern volatile sig_atomic_t continued;  // SIGCONT
// The mask of every wait: the one the program was started with, whatever
// it blocked, less the signals that the program handles.
extern sigset_t wait_mask;

// The alternate stack and the crash handlers, before anything that may
// crash: the terminfo load included.
void install_crash_handlers();
// Takes every signal that the program handles, blocked but inside the waits.
void take_signals();
// Puts back what each signal did before the program took it, and the mask.
void give_back_signals();
// The same at the end: returns the ending signal that came while the
// signals were blocked and was not acted on, or 0.
int release_signals();

// Ends the process as the signal would have ended it.
[[noreturn]] void raise_again(int sig);
// "SIGTERM", "SIGRTMIN+3", "signal 99".
const char* name_of(int sig);

}  // namespace posix::terminal::detail
