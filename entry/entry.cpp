/*
 * Runs a one-line edit in place on the screen, with number entry built on top. Each turn of
 * get_string's loop redraws the field from the work buffer, waits for a key word, and passes it on
 * as a character, a storing key, a quitting key or an editing key. The Field carries the cursor,
 * the text length and the pending beep from one turn to the next. The caller's text changes only
 * in store, so get_num can range-check its own copy before it sets the number.
 */
#include "entry/entry.h"

#include <algorithm>
#include <cstring>

#include "core/console.h"
#include "core/text.h"

namespace entry {

using namespace core;

namespace {

bool is_storing_key(keyword k) {
  switch (k) {
    case KEY_ENTER:
    case KEY_TAB:
    case KEY_SHIFT_TAB:
    case KEY_ALT_X:
    case KEY_UP:
    case KEY_DOWN:
    case KEY_PGUP:
    case KEY_PGDN:
      return true;
    default:
      return false;
  }
}

// The state of one get_string call.
struct Field {
  char* buf;
  std::int16_t length;
  std::int16_t type;
  int in_len = 0;
  int in_pos = 0;
  // True until a character is accepted or a key reaches other_key; while it holds, typing replaces
  // the loaded text instead of inserting into it.
  bool first_flag = true;
  bool badkey = false;
  _rccoord curpos{};
};

void blanks(int n) {
  for (int t = 0; t < n; ++t) _outtext(" ");
}

void redraw(Field& f) {
  if (f.badkey) putch(7);
  // Measured afresh because delete_at_cursor shortens the text without updating in_len.
  f.in_len = static_cast<int>(std::strlen(f.buf));
  _settextposition(f.curpos.row, f.curpos.col);
  outglyphs(f.buf, static_cast<std::size_t>(f.in_len));
  // Wipes what a longer text left behind: length 8 with in_len 5 prints 3 blanks. A negative count
  // prints none.
  blanks(f.length - f.in_len);
  _settextposition(f.curpos.row, static_cast<std::int16_t>(f.curpos.col + f.in_pos));
  f.badkey = false;
}

void character_key(Field& f, std::uint8_t c) {
  if (f.first_flag) {
    f.buf[0] = '\0';
    f.in_len = 0;
    f.in_pos = 0;
    blanks(f.length);
    _settextposition(f.curpos.row, f.curpos.col);
  }
  if (f.type == 1 && !is_digit(c)) {
    f.badkey = true;  // first_flag stays: the field is still untouched
    return;
  }
  if (f.in_len < f.length) {
    // The extra byte is the terminating zero: with "abc" and in_pos 1, three bytes (b, c, zero)
    // move right to open the gap.
    std::memmove(f.buf + f.in_pos + 1, f.buf + f.in_pos,
                 static_cast<std::size_t>(f.in_len - f.in_pos + 1));
    f.buf[f.in_pos] = static_cast<char>(c);
    ++f.in_pos;
    ++f.in_len;
  } else {
    f.badkey = true;
  }
  f.first_flag = false;
}

void delete_at_cursor(Field& f) {
  std::memmove(f.buf + f.in_pos, f.buf + f.in_pos + 1,
               static_cast<std::size_t>(f.in_len - f.in_pos));
}

// Handles a key word without a character; false when it was refused.
bool other_key(Field& f, keyword k) {
  // Even a refused key ends the replace-all state, so Home followed by a character inserts before
  // the loaded text.
  f.first_flag = false;
  switch (k) {
    case KEY_HOME:
      f.in_pos = 0;
      return true;
    case KEY_END:
      f.in_pos = f.in_len;
      return true;
    case KEY_LEFT:
      if (f.in_pos == 0) return false;
      --f.in_pos;
      return true;
    case KEY_RIGHT:
      if (f.in_pos >= f.in_len) return false;
      ++f.in_pos;
      return true;
    case KEY_BACKSPACE:
      if (f.in_pos == 0) return false;
      --f.in_pos;
      delete_at_cursor(f);
      return true;
    case KEY_DEL:
      if (f.in_pos >= f.in_len) return false;
      delete_at_cursor(f);
      return true;
    default:
      return false;
  }
}

// Copies the edited text back, never past the field's def_size bytes. A
// text as long as the field (a loaded one that had no zero byte) goes back
// without one, as it came.
void store(char* def_val, std::size_t def_size, const char* buf) {
  std::size_t n = std::strlen(buf);
  if (n > def_size) n = def_size;
  std::memcpy(def_val, buf, n);
  if (n < def_size) def_val[n] = '\0';
}

}  // namespace

keyword get_string(const char* prompt, char* def_val, std::size_t def_size, char* buf,
                   std::int16_t length, std::int16_t type) {
  Field f{buf, length, type};
  const auto start_len =
      static_cast<std::size_t>(std::find(def_val, def_val + def_size, '\0') - def_val);
  std::memcpy(buf, def_val, start_len);
  buf[start_len] = '\0';
  if (prompt != nullptr) _outtext(prompt);
  f.curpos = _gettextposition();

  for (;;) {
    redraw(f);
    const keyword k = _bios_keybrd(0);
    const auto c = static_cast<std::uint8_t>(k & 0xFF);
    if (c >= 0x20) {
      character_key(f, c);
      continue;
    }
    if (is_storing_key(k)) {
      store(def_val, def_size, buf);
      return k;
    }
    if (k == KEY_ESC || k == KEY_ALT_Q) return k;
    if (!other_key(f, k)) f.badkey = true;
  }
}

keyword get_num(const char* prompt, std::int16_t& def_val, char* buf, std::int16_t min,
                std::int16_t max) {
  char numdef[10];
  // The width limits digits, not the value: a max of 250 gives three cells, so 999 can be typed
  // and is caught by the range check.
  const auto numlen = static_cast<std::int16_t>(std::strlen(itoa(max, numdef)));
  const _rccoord start = _gettextposition();
  for (;;) {
    itoa(def_val, numdef);
    const keyword k = get_string(prompt, numdef, sizeof numdef, buf, numlen, 1);
    if (k == KEY_ESC) return k;
    const std::int16_t nv = core::atoi(numdef);
    if (min <= nv && nv <= max) {
      def_val = nv;
      return k;
    }
    // get_string prints the prompt again, so the position must go back to where the prompt began.
    _settextposition(start.row, start.col);
  }
}

}  // namespace entry
