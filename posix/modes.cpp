#include "posix/modes.h"

#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "posix/frames.h"
#include "posix/terminal_output.h"
#include "posix/terminfo.h"
#include "posix/tmux_pane.h"

namespace posix::terminal::detail {

bool in_background = false;

namespace {

volatile sig_atomic_t taken = 0;  // the terminal is in our modes
termios saved_modes{};            // the shell's, given back on every way out
termios program_modes{};          // ours, set again after a stop

// What takes the terminal over (alternate screen, keypad, paste) and what
// gives it back, worked out once: the crash handler may only write bytes.
char enter_seq[256];
std::size_t enter_len = 0;
char leave_seq[384];
std::size_t leave_len = 0;
std::string resume_seq;
// Once the keyboard protocol's flag is pushed, every way out pops it first,
// before the alternate screen (whose own flag stack it is) is left.
char leave_popping_seq[400];
std::size_t leave_popping_len = 0;
volatile sig_atomic_t flag_pushed = 0;
constexpr char push_flag[] = "\033[>1u";  // disambiguate: Esc comes as CSI 27 u
constexpr char pop_flag[] = "\033[<u";
// Asked in the first paint, not waited for: the protocol's flags, then the
// device attributes, which every terminal answers.
constexpr char ask_flags[] = "\033[?u";
// xterm and mlterm send Alt with a letter as an 8-bit meta character unless
// their metaSendsEscape mode is on: it is saved with the first frame, set
// while the program runs (again after a stop) and restored on every way out,
// never reset, which would undo the user's own setting.
//
// In the alternate screen many terminals turn the wheel into arrow keys
// ("alternate scroll", mode 1007), which would move the cell being edited:
// it is off while the program runs, saved and restored the same way. It is
// set before the restore, so that a terminal that cannot restore a mode
// (CSI ? r) gets its default, on, back; one that can ends as it was.
constexpr char save_terminal_modes[] = "\033[?1036s\033[?1007s";
constexpr char set_terminal_modes[] = "\033[?1036h\033[?1007l";
constexpr char restore_terminal_modes[] = "\033[?1007h\033[?1036r\033[?1007r";

// GNU screen and tmux keep those requests to themselves, and the terminal
// they run in goes on sending Alt as a meta character: they go to it too,
// through the multiplexer. screen passes the content of a DCS string on as
// it is; tmux passes on what follows "tmux;" in one, its ESC bytes doubled,
// where its allow-passthrough option is on (and drops it otherwise): the
// program turns it on for its own pane while it runs (tmux_pane.cpp). Each
// is told by its variable and by TERM, which a program under either has.
std::string to_outer_terminal(const std::string& s) {
  const char* term = getenv("TERM");
  const std::string_view t = term != nullptr ? term : "";
  if (under_tmux()) {
    std::string wrapped = "\033Ptmux;";
    for (const char c : s) {
      if (c == '\033') wrapped += c;
      wrapped += c;
    }
    return wrapped + "\033\\";
  }
  const char* sty = getenv("STY");
  if (sty != nullptr && *sty != '\0' && t.starts_with("screen")) return "\033P" + s + "\033\\";
  return "";
}

// A mode string for the terminal, and for the one behind a multiplexer.
std::string both_terminals(const char* s) {
  return s + to_outer_terminal(s);
}

void add_seq(char* seq, std::size_t size, std::size_t& len, const std::string& s) {
  if (len + s.size() < size) {
    memcpy(seq + len, s.data(), s.size());
    len += s.size();
  }
}

// What gives the terminal back, the keyboard protocol's pop included once
// pushed. Async-signal-safe.
void leave() {
  if (flag_pushed != 0) {
    write_all(leave_popping_seq, leave_popping_len);
  } else {
    write_all(leave_seq, leave_len);
  }
}

// Gives the terminal the shell's modes back, at once: output that the
// terminal has not taken yet is not waited for.
void give_back_modes() {
  if (taken != 0) tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
  taken = 0;
}

// Bracketed paste, from terminfo where the entry has it. The decoder knows
// the markers that terminals send; an entry that names other ones keeps
// paste off.
void paste_strings(std::string& on, std::string& off) {
  const std::string start = terminfo::string("PS");
  const std::string end = terminfo::string("PE");
  if ((!start.empty() && start != "\033[200~") || (!end.empty() && end != "\033[201~")) return;
  on = terminfo::string("BE");
  off = terminfo::string("BD");
  if (on.empty()) on = "\033[?2004h";
  if (off.empty()) off = "\033[?2004l";
}

// Raw input, and output as it is sent: without OPOST a line feed only moves
// down, which the frame writer counts on.
termios raw_modes(const termios& from) {
  termios t = from;
  t.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

}  // namespace

void work_out_sequences() {
  std::string paste_on;
  std::string paste_off;
  paste_strings(paste_on, paste_off);
  // The outer terminal's first: tmux drops what passes through while it
  // redraws, as it does on entering the alternate screen.
  for (const std::string& s :
       {to_outer_terminal(set_terminal_modes), terminfo::string("smcup"), terminfo::string("smkx"),
        paste_on, std::string(set_terminal_modes)}) {
    add_seq(enter_seq, sizeof enter_seq, enter_len, s);
  }
  // After a stop the shell may have hidden the cursor; at start it shows.
  resume_seq.assign(enter_seq, enter_len);
  resume_seq += terminfo::string("cnorm");
  for (const std::string& s :
       {both_terminals(restore_terminal_modes), paste_off, terminfo::string("rmkx"),
        terminfo::string("sgr0"), terminfo::string("cnorm"),
        // Blank first: where the alternate screen is missing or ignored,
        // the last screen is then written on a clear page, not over this one.
        caps.clear, terminfo::string("rmcup")}) {
    add_seq(leave_seq, sizeof leave_seq, leave_len, s);
  }
  add_seq(leave_popping_seq, sizeof leave_popping_seq, leave_popping_len, pop_flag);
  add_seq(leave_popping_seq, sizeof leave_popping_seq, leave_popping_len,
          std::string(leave_seq, leave_len));
}

std::string takeover_bytes() {
  std::string bytes = both_terminals(save_terminal_modes);
  bytes.append(enter_seq, enter_len);
  bytes += ask_flags;
  const std::string attributes = terminfo::string("u9");
  bytes += attributes.empty() ? "\033[c" : attributes;
  return bytes;
}

bool read_modes(std::string& error) {
  if (tcgetattr(STDIN_FILENO, &saved_modes) != 0) {
    error = std::string("cannot read the terminal's modes: ") + strerror(errno);
    return false;
  }
  program_modes = raw_modes(saved_modes);
  return true;
}

bool set_modes(std::string& error) {
  if (tcsetattr(STDIN_FILENO, TCSADRAIN, &program_modes) != 0) {
    error = std::string("cannot set the terminal's modes: ") + strerror(errno);
    return false;
  }
  taken = 1;
  return true;
}

bool in_foreground() {
  const pid_t group = tcgetpgrp(STDIN_FILENO);
  return group == -1 || group == getpgrp();
}

void give_back() {
  begin_way_out();
  leave();
  flag_pushed = 0;  // popped; after the stop it is not pushed again
  give_back_modes();
  give_back_pane_passthrough(true);
  end_way_out();
}

// Back in the foreground after a stop: our modes (at once, so that keys
// typed right after the shell's fg are kept), the alternate screen, keypad
// and paste, and every cell drawn anew.
void take_back() {
  tcsetattr(STDIN_FILENO, TCSANOW, &program_modes);
  taken = 1;
  // The pane may have been given other settings meanwhile: read again.
  take_pane_passthrough();
  write_all(resume_seq.data(), resume_seq.size());
  redraw_all();
}

void push_keyboard_flag() {
  write_all(push_flag, sizeof push_flag - 1);
  flag_pushed = 1;
}

void leave_terminal() {
  // The terminal may have stopped reading: from here each write waits for
  // it only a little, and the modes change at once.
  begin_way_out();
  if (!in_background) {
    // Stopped and sent on behind the shell, the program has nothing of its
    // own on the terminal to take away; otherwise give it all back.
    drop_frame();
    leave();
  }
  give_back_modes();
  give_back_pane_passthrough(!in_background);
}

// No program can be run from here: a tmux pane keeps the allow-passthrough
// that the program gave it.
void give_back_on_crash() {
  begin_way_out();
  if (taken != 0 && !in_background) leave();
  give_back_modes();
}

}  // namespace posix::terminal::detail
