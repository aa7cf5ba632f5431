#include "windows/console_loop.h"

#include <cstdio>
#include <vector>

#include "core/cp437.h"

namespace windows {

using core::cp437_glyph;
using core::KeyPress;
using core::Screen;
using core::screen_cols;
using core::screen_rows;
using core::Stopped;

namespace {

void write_text(ConsoleDevice& d, int row, const char* text, int cols) {
  char16_t cells[screen_cols * 4];
  int n = 0;
  for (; text[n] != '\0' && n < cols && n < static_cast<int>(std::size(cells)); ++n) {
    cells[n] = static_cast<char16_t>(static_cast<unsigned char>(text[n]));
  }
  d.write_row(row, cells, n);
}

}  // namespace

void ConsoleKeys::read_input(core::KeyWait& wait) {
  const ConsoleDevice::Woke woke = device_.wait(size_check_ms);
  if (woke == ConsoleDevice::Woke::ended) throw Stopped{device_.ending()};
  // A timeout looks for input too: a wake that the console did not give
  // loses no key (Wine's terminal console misses some).
  read_waiting(wait);
  check_size();
}

// All that is waiting, read at once, is one batch: a paste is known by its
// many presses in one read.
void ConsoleKeys::read_waiting(core::KeyWait& wait) {
  std::vector<KeyPress> presses;
  InputEvent events[64];
  for (int total = 0; total < max_batch;) {
    const int n = device_.read(events, static_cast<int>(std::size(events)));
    for (int i = 0; i < n; ++i) {
      if (events[i].kind != InputEvent::Kind::key) continue;  // sizes: looked at after
      const Mapped m = map_key(events[i].key);
      if (m.times > 0) presses.push_back({m.key, m.times});
    }
    total += n;
    if (n < static_cast<int>(std::size(events))) break;
  }
  wait.arrive_batch(presses.data(), static_cast<int>(presses.size()));
}

void ConsoleKeys::check_size() {
  int cols = 0;
  int rows = 0;
  device_.window(cols, rows);
  if (cols <= 0 || rows <= 0) return;
  const bool small = cols < screen_cols || rows < screen_rows;
  if (cols != cols_ || rows != rows_ || small != too_small_) {
    cols_ = cols;
    rows_ = rows;
    too_small_ = small;
    notice_shown_ = false;
    shown_valid_ = false;
  }
}

void ConsoleKeys::show_notice() {
  if (notice_shown_) return;
  notice_shown_ = true;
  char size[48];
  std::snprintf(size, sizeof size, "This one is %d x %d.", cols_, rows_);
  const char* lines[] = {"dvgen needs a terminal of 80 x 25.", size, "Please enlarge it.",
                         "Ctrl-C leaves without saving."};
  device_.clear();
  int row = 0;
  for (const char* line : lines) {
    if (row >= rows_) break;
    write_text(device_, row++, line, cols_);
  }
  device_.cursor(0, 0);
}

bool ConsoleKeys::present(const Screen& s) {
  if (too_small_) {
    show_notice();
    return true;
  }
  if (!shown_valid_) device_.clear();
  for (int r = 1; r <= screen_rows; ++r) {
    std::string text = s.row_text(r);
    std::string& shown = shown_[static_cast<std::size_t>(r - 1)];
    if (shown_valid_ && text == shown) continue;
    char16_t cells[screen_cols];
    for (int c = 0; c < screen_cols; ++c) {
      cells[c] = static_cast<char16_t>(
          cp437_glyph(static_cast<std::uint8_t>(text[static_cast<std::size_t>(c)])));
    }
    device_.write_row(r - 1, cells, screen_cols);
    shown = std::move(text);
  }
  shown_valid_ = true;
  device_.cursor(s.row() - 1, s.col() - 1);
  if (s.bells() < bells_) bells_ = s.bells();
  for (; bells_ < s.bells(); ++bells_) device_.bell();
  return true;
}

}  // namespace windows
