#pragma once
// Under tmux: whether the program runs there, and tmux's allow-passthrough
// option for its own pane, turned on while the program runs so that the
// modes sent through tmux reach the terminal behind it, and given back.

namespace posix::terminal::detail {

// Under tmux: its variable, and a TERM of its own or of screen's, which a
// program in one of its panes has.
bool under_tmux();

// Turns the pane's allow-passthrough on, where it is off, after reading
// the pane's own setting (or that it has none). Before the first frame and
// after a stop. Nothing is said when tmux is missing, fails or is slow: the
// program goes on without the passthrough.
void take_pane_passthrough();
// Gives the pane its own setting back (its value, or none again), on every
// way out that runs normal code and before a stop. `screen_left`: the
// bytes that leave the alternate screen were just sent, and the pane's
// setting waits until tmux has read them, since what passes through before
// them needs the option on.
void give_back_pane_passthrough(bool screen_left);

}  // namespace posix::terminal::detail
