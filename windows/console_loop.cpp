/*
 * Turns console input events into key presses for the shared key wait, and draws the screen model
 * on the device. A read drains the waiting events; each key event is either mapped by its virtual
 * key or sent as a character through the terminal's decoder, and the presses of the whole read are
 * then handed on together. The size check that ends read_input decides whether the next present
 * draws the rows or the too-small notice. The copy of the shown rows counts only while
 * shown_valid_ is set.
 */
#include "windows/console_loop.h"

#include <cstdio>
#include <vector>

#include "core/code_page.h"

namespace windows {

using core::code_page;
using core::KeyDecoder;
using core::KeyPress;
using core::Screen;
using core::screen_cols;
using core::screen_rows;
using core::Stopped;

namespace {

// One byte becomes one cell, so the text must be plain ASCII. It is cut at `cols`, which keeps the
// notice inside a narrow window.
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
  // An open sequence or paste of the decoder is cut only by silence.
  const long long open_us = decoder_.wait_us(escape_delay_us);
  // Rounded up, so that the wait does not end before the decoder's silence is over: 24001 us gives
  // 25 ms, and 1 us gives 1 ms, not 0.
  const int ms = open_us > 0 ? static_cast<int>((open_us + 999) / 1000) : size_check_ms;
  const ConsoleDevice::Woke woke = device_.wait(ms);
  // Comes before the read: keys still waiting when the ending event arrives are not delivered.
  if (woke == ConsoleDevice::Woke::ended) throw Stopped{device_.ending()};
  // A timeout looks for input too: a wake that the console did not give
  // loses no key (Wine's terminal console misses some).
  std::vector<KeyPress> presses;
  bool marked = false;
  const int events = read_events(presses, marked);
  // Only a timeout with nothing read is silence. If events came after all, they may be the rest of
  // the open sequence, so it stays open.
  if (events == 0 && woke == ConsoleDevice::Woke::timeout && open_us > 0) {
    core::keyword out[KeyDecoder::max_out];
    decoded(out, decoder_.expire(out), presses, marked);
  }
  deliver(wait, presses, marked);
  check_size();
}

// Takes what is there without waiting; it neither expires an open sequence nor looks at the size.
void ConsoleKeys::read_waiting(core::KeyWait& wait) {
  std::vector<KeyPress> presses;
  bool marked = false;
  read_events(presses, marked);
  deliver(wait, presses, marked);
}

// All that is waiting, read at once, is one batch: an unmarked paste is
// known by its many presses in one read.
int ConsoleKeys::read_events(std::vector<KeyPress>& presses, bool& marked) {
  InputEvent events[64];
  int total = 0;
  while (total < max_batch) {
    const int n = device_.read(events, static_cast<int>(std::size(events)));
    for (int i = 0; i < n; ++i) {
      if (events[i].kind == InputEvent::Kind::key) take(events[i].key, presses, marked);
    }
    total += n;
    // A read that does not fill the array has emptied the queue. Full reads of 64 end at max_batch
    // after 64 rounds, and the rest stays for the next read.
    if (n < static_cast<int>(std::size(events))) break;
  }
  return total;
}

void ConsoleKeys::take(const KeyEvent& e, std::vector<KeyPress>& presses, bool& marked) {
  // A terminal's character: no virtual key, or any character while the
  // decoder is inside a sequence or a paste.
  const bool terminal_char =
      vt_input_ && e.down && e.ch != 0 && (e.key == 0 || decoder_.pending() || decoder_.in_paste());
  if (!terminal_char) {
    const Mapped m = map_key(e);
    if (m.times > 0) presses.push_back({m.key, m.times});
    return;
  }
  const char16_t ch = e.ch;
  if (ch >= 0xD800 && ch <= 0xDBFF) {
    // The first half of a pair gives no key yet. It is kept in a member because its second half
    // may come in a later read.
    high_surrogate_ = ch;
    return;
  }
  char32_t c = ch;
  // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A second half without a first
  // becomes the replacement character; a first half followed by an ordinary character is dropped.
  if (ch >= 0xDC00 && ch <= 0xDFFF) {
    c = high_surrogate_ == 0 ? U'\xFFFD'
                             : 0x10000 + ((high_surrogate_ - 0xD800u) << 10) + (ch - 0xDC00u);
  }
  high_surrogate_ = 0;
  const int times = e.repeat == 0 ? 1 : e.repeat;
  for (int t = 0; t < times; ++t) feed(c, presses, marked);
}

// One character into the decoder, as the UTF-8 bytes a terminal sends.
void ConsoleKeys::feed(char32_t c, std::vector<KeyPress>& presses, bool& marked) {
  // U+20AC, for one, goes in as the three bytes E2 82 AC. The decoder may give no key, or several,
  // for a single byte, so the output is collected after each.
  std::uint8_t bytes[4];
  int n = 0;
  if (c < 0x80) {
    bytes[n++] = static_cast<std::uint8_t>(c);
  } else if (c < 0x800) {
    bytes[n++] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
    bytes[n++] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    bytes[n++] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
    bytes[n++] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
    bytes[n++] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
  } else {
    bytes[n++] = static_cast<std::uint8_t>(0xF0 | (c >> 18));
    bytes[n++] = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
    bytes[n++] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
    bytes[n++] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
  }
  core::keyword out[KeyDecoder::max_out];
  for (int i = 0; i < n; ++i) decoded(out, decoder_.feed(bytes[i], out), presses, marked);
}

void ConsoleKeys::decoded(const core::keyword* keys, int n, std::vector<KeyPress>& presses,
                          bool& marked) {
  for (int i = 0; i < n; ++i) {
    if (keys[i] == core::KEY_PASTE_BEGIN || keys[i] == core::KEY_PASTE_END) marked = true;
    presses.push_back({keys[i], 1});
  }
}

// A read with a paste marker, or inside a marked paste, is the decoder's:
// its words go on as they are. Any other is unmarked input.
void ConsoleKeys::deliver(core::KeyWait& wait, const std::vector<KeyPress>& presses, bool marked) {
  // Both tests are needed: in_paste() covers a read from the middle of a long paste, which holds
  // no marker, and `marked` the read in which the paste ended.
  if (marked || decoder_.in_paste()) {
    for (const KeyPress& p : presses) {
      for (int t = 0; t < p.times; ++t) wait.arrive(&p.key, 1);
    }
    return;
  }
  wait.arrive_batch(presses.data(), static_cast<int>(presses.size()));
}

void ConsoleKeys::check_size() {
  int cols = 0;
  int rows = 0;
  device_.window(cols, rows);
  // Without a usable size the last known one stays in force.
  if (cols <= 0 || rows <= 0) return;
  const bool small = cols < screen_cols || rows < screen_rows;
  if (cols != cols_ || rows != rows_ || small != too_small_) {
    cols_ = cols;
    rows_ = rows;
    too_small_ = small;
    // A new size makes both pictures stale, so whichever is due next is drawn in full.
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
    // In a window of two rows only the first two lines are written.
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
    // The comparison is on the code page's bytes, before they become glyphs; an unchanged row
    // costs no console call.
    if (shown_valid_ && text == shown) continue;
    char16_t cells[screen_cols];
    for (int c = 0; c < screen_cols; ++c) {
      cells[c] = static_cast<char16_t>(
          code_page().glyph(static_cast<std::uint8_t>(text[static_cast<std::size_t>(c)])));
    }
    // The screen model counts rows and columns from 1, the device from 0.
    device_.write_row(r - 1, cells, screen_cols);
    shown = std::move(text);
  }
  shown_valid_ = true;
  device_.cursor(s.row() - 1, s.col() - 1);
  // A count lower than ours means that the model's count began anew; without this step its next
  // bells would stay silent until it caught up.
  if (s.bells() < bells_) bells_ = s.bells();
  for (; bells_ < s.bells(); ++bells_) device_.bell();
  return true;
}

}  // namespace windows
