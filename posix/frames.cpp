#include "posix/frames.h"

#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/charset.h"
#include "core/frame.h"
#include "posix/modes.h"
#include "posix/terminal_output.h"

namespace posix::terminal::detail {

using core::byte_charset;
using core::FrameWriter;
using core::Screen;
using core::screen_cols;
using core::screen_rows;
using core::screen_to_terminal;

TerminfoCapabilities caps;
bool too_small = false;

namespace {

// The notice is drawn once for each size: keys refused behind it do not
// draw it again.
bool notice_drawn = false;
int term_rows = screen_rows;
int term_cols = screen_cols;
FrameWriter writer(caps);
std::string frame;  // the bytes of one frame, sent with one write()

// A frame that did not all go leaves the terminal unknown: the next frame
// draws every cell.
bool send(std::string& bytes) {
  const bool sent = write_all(bytes.data(), bytes.size());
  if (!sent) writer.forget();
  bytes.clear();
  return sent;
}

bool show_notice() {
  char size[48];
  snprintf(size, sizeof size, "This one is %d x %d.", term_cols, term_rows);
  const char* lines[] = {"dvgen needs a terminal of 80 x 25.", size, "Please enlarge it.",
                         "Ctrl-C leaves without saving."};
  frame += caps.clear;
  int row = 0;
  for (const char* line : lines) {
    if (row >= term_rows) break;
    frame += caps.cursor_address(row++, 0);
    frame.append(line, std::min(strlen(line), static_cast<std::size_t>(term_cols)));
  }
  notice_drawn = send(frame);
  return notice_drawn;
}

}  // namespace

void load_capabilities() {
  // Glyphs go out as UTF-8, or in the single-byte set that read_locale
  // found, coded through tables made once.
  caps.load();
  caps.charset = byte_charset();
}

void begin_frames(const std::string& first) {
  frame.assign(first);
  check_size();
}

void check_size() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    term_rows = ws.ws_row;
    term_cols = ws.ws_col;
  }
  too_small = term_rows < screen_rows || term_cols < screen_cols;
  redraw_all();
}

void redraw_all() {
  writer.forget();
  notice_drawn = false;
}

bool present(const Screen& s) {
  if (too_small) return notice_drawn || show_notice();
  writer.frame(s, frame);
  return send(frame);
}

void ring_bell() {
  frame += caps.bell;
  send(frame);
}

void drop_frame() {
  frame.clear();
}

void show_text_rows(const Screen& s) {
  if (in_background) return;  // the shell's screen is not ours to write on
  std::string out;
  for (const std::string& row : s.text_rows()) {
    out += screen_to_terminal(row);
    out += '\n';
  }
  begin_way_out();
  write_all(out.data(), out.size());
}

}  // namespace posix::terminal::detail
