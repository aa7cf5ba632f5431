#include "posix/modes.h"

#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "posix/frames.h"
#include "posix/terminal_output.h"
#include "posix/terminfo.h"

namespace posix::terminal::detail {

bool in_background = false;

namespace {

volatile sig_atomic_t taken = 0;  // the terminal is in our modes
termios saved_modes{};            // the shell's, given back on every way out
termios program_modes{};          // ours, set again after a stop

// What takes the terminal over (alternate screen, keypad, paste) and what
// gives it back, worked out once: the crash handler may only write bytes.
char enter_seq[128];
std::size_t enter_len = 0;
char leave_seq[256];
std::size_t leave_len = 0;
std::string resume_seq;
// Once the keyboard protocol's flag is pushed, every way out pops it first,
// before the alternate screen (whose own flag stack it is) is left.
char leave_popping_seq[256];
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
constexpr char save_meta_mode[] = "\033[?1036s";
constexpr char set_meta_mode[] = "\033[?1036h";
constexpr char restore_meta_mode[] = "\033[?1036r";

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
  for (const std::string& s : {terminfo::string("smcup"), terminfo::string("smkx"), paste_on,
                               std::string(set_meta_mode)}) {
    add_seq(enter_seq, sizeof enter_seq, enter_len, s);
  }
  // After a stop the shell may have hidden the cursor; at start it shows.
  resume_seq.assign(enter_seq, enter_len);
  resume_seq += terminfo::string("cnorm");
  for (const std::string& s :
       {std::string(restore_meta_mode), paste_off, terminfo::string("rmkx"),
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
  std::string bytes(save_meta_mode);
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
  end_way_out();
}

// Back in the foreground after a stop: our modes (at once, so that keys
// typed right after the shell's fg are kept), the alternate screen, keypad
// and paste, and every cell drawn anew.
void take_back() {
  tcsetattr(STDIN_FILENO, TCSANOW, &program_modes);
  taken = 1;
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
}

void give_back_on_crash() {
  begin_way_out();
  if (taken != 0 && !in_background) leave();
  give_back_modes();
}

}  // namespace posix::terminal::detail
