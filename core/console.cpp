#include "core/console.h"

#include <stdexcept>

#include "core/text.h"

namespace core {

namespace {
Screen the_screen;
KeySource* keys = nullptr;
// Between the markers of a bracketed paste: its characters act as typed,
// but all that it has refused rings one bell, at its end.
bool in_paste = false;
bool paste_refused = false;

void write_text(const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text == '\n') {
      the_screen.new_line();
    } else {
      the_screen.put_glyph(static_cast<std::uint8_t>(*text));
    }
  }
}

keyword next_key() {
  if (keys == nullptr) throw std::logic_error("no key source attached");
  for (;;) {
    const keyword k = keys->wait_key(the_screen);
    if (k == KEY_PASTE_BEGIN) {
      in_paste = true;
      paste_refused = false;
    } else if (k == KEY_PASTE_END) {
      if (in_paste && paste_refused) the_screen.bell();
      in_paste = false;
      paste_refused = false;
    } else if (in_paste && (k >> 8) != 0 && k != KEY_NO_FUNCTION) {
      // Only characters are pasted: nothing in a paste edits, moves, saves
      // or quits.
      paste_refused = true;
    } else {
      return k;
    }
  }
}

// A key that was typed: what a paste brings is dropped, one bell a paste.
keyword next_typed_key() {
  for (;;) {
    const keyword k = next_key();
    if (!in_paste) return k;
    paste_refused = true;
  }
}
}  // namespace

Screen& screen() {
  return the_screen;
}
void attach_keys(KeySource* source) {
  keys = source;
  in_paste = false;
  paste_refused = false;
}

void _settextposition(std::int16_t row, std::int16_t col) {
  the_screen.set_pos(row, col);
}

_rccoord _gettextposition() {
  return {static_cast<std::int16_t>(the_screen.row()), static_cast<std::int16_t>(the_screen.col())};
}

void _outtext(const char* text) {
  write_text(text);
}

void outglyphs(const char* text, std::size_t max) {
  for (std::size_t i = 0; i < max && text[i] != '\0'; ++i) {
    the_screen.put_glyph(static_cast<std::uint8_t>(text[i]));
  }
}

void printf(const char* text) {
  write_text(text);
}

void printf(const char* format, std::int16_t value) {
  for (; *format != '\0'; ++format) {
    if (format[0] == '%' && format[1] == 'i') {
      char digits[8];
      write_text(itoa(value, digits));
      ++format;
    } else if (*format == '\n') {
      the_screen.new_line();
    } else {
      the_screen.put_glyph(static_cast<std::uint8_t>(*format));
    }
  }
}

void putch(int c) {
  if (c == 7) {
    if (in_paste) {
      paste_refused = true;
    } else {
      the_screen.bell();
    }
  } else if (c == 10) {
    the_screen.line_feed();
  } else {
    the_screen.put_glyph(static_cast<std::uint8_t>(c));
  }
}

int getche() {
  const int c = next_typed_key() & 0xFF;
  // Only a character is echoed; Enter and the other control keys show nothing.
  if (c >= 0x20) the_screen.put_glyph(static_cast<std::uint8_t>(c));
  return c;
}

keyword wait_typed_key() {
  return next_typed_key();
}

keyword wait_key_after_shown() {
  if (keys == nullptr) throw std::logic_error("no key source attached");
  keys->drop_keys_before(the_screen);
  return next_typed_key();
}

keyword _bios_keybrd(int /*service*/) {
  const keyword k = next_key();
  return k == 0 ? keyword{0xFFFF} : k;
}

}  // namespace core
