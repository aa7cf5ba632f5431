#pragma once
// The console calls the program is written against, over one screen model
// and one source of key words. Output goes into the model at its cursor; a
// terminal (or a test) sees the model only when the program waits for a key.

#include <cstddef>
#include <cstdint>

#include "core/keys.h"
#include "core/screen.h"

namespace core {

struct _rccoord {
  std::int16_t row;
  std::int16_t col;
};

// Thrown by a key source when the program is stopped by a signal while it
// waits for a key.
struct Stopped {
  int signal;
};

// Where key words come from: the terminal, or a test's script. wait_key is
// called each time the program waits for a key; it may show the screen
// first. It never returns without a key: a source that cannot deliver one
// throws (a stopped program, an exhausted script).
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual keyword wait_key(const Screen& screen) = 0;
  // Shows the screen, then drops every key that came before it was shown:
  // those in hand and those already waiting; the paste markers are kept. A
  // source that has no keys typed ahead has nothing to drop.
  virtual void drop_keys_before(const Screen& /*screen*/) {}
};

// The one screen and the key source behind the console calls.
Screen& screen();
void attach_keys(KeySource* source);

void _settextposition(std::int16_t row, std::int16_t col);
_rccoord _gettextposition();
// Writes text at the cursor; "\n" goes to column 1 of the next row.
void _outtext(const char* text);
// Writes at most `max` bytes of text, up to its zero byte, each as its glyph
// ("\n" included). Used for texts that come from a file.
void outglyphs(const char* text, std::size_t max);
// printf with plain text, or with one "%i" for a 16-bit number.
void printf(const char* text);
void printf(const char* format, std::int16_t value);
// 7 rings the bell (inside a paste: once, at its end), 10 is a line feed,
// anything else is written as a glyph.
void putch(int c);
// Waits for a typed key and shows its character at the cursor; returns the
// character byte (0 for a key without one). A paste types nothing here: its
// characters are dropped, with one bell for the paste.
int getche();
// Waits for a typed key, as getche does, and returns its key word; shows
// nothing.
keyword wait_typed_key();
// The same for a key pressed once the screen as it stands was shown: keys
// typed ahead of it are dropped. A message waits so, so that a key typed
// before it appeared never takes it away or answers it.
keyword wait_key_after_shown();
// Service 0: waits for a key and returns its key word; a key word 0 comes
// back as 0xFFFF.
keyword _bios_keybrd(int service);

}  // namespace core
