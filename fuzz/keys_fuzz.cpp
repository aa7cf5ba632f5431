// The key decoder over any stream of terminal bytes, with the escape delay
// running out wherever the input says. The input is a series of chunks: a
// control byte c, then (c & 0x0F) + 1 bytes fed one by one, then, when bit
// 4 of c is set, a timeout (expire). When the first control byte has its
// three top bits set, the decoder reads a single-byte set (ISO-8859-1) in
// place of UTF-8.
//
// Checks: no call gives more than max_out key words, and no key word is 0;
// a stream without ESC and control bytes (typed or pasted text) gives only
// character keys and refused keys, never one that edits, moves or ends an
// entry; after a timeout nothing is pending; and from the ground state a
// printable ASCII byte decodes to its own character key, so that no
// sequence, cut or whole, eats what follows.
//
// A bracketed paste: KEY_PASTE_BEGIN comes out last from the call that
// enters one and never otherwise, KEY_PASTE_END likewise from the call that
// leaves it; inside, only character keys and refused keys come out, nothing
// at all once a CR or LF was pasted; a timeout ends the paste, with at most a
// refused key (a cut character) before KEY_PASTE_END, so that no paste can
// hold the keys for good; and a printable byte, when no marker or character
// is half-way, types its own key until the first line end.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/charset.h"
#include "core/keyboard.h"

#include "fuzz/check.h"

namespace {

using core::KeyDecoder;
using core::keyword;

void check(bool ok, const char* what) {
  fuzz::check(ok, "key decoder", what);
}

// True when the input feeds no ESC and no other control byte.
bool plain_text(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size;) {
    const std::uint8_t c = data[i++];
    for (int n = (c & 0x0F) + 1; n > 0 && i < size; --n, ++i) {
      if (data[i] < 0x20 || data[i] == 0x7F) return false;
    }
  }
  return true;
}

void check_out(int n, const keyword out[KeyDecoder::max_out], bool plain) {
  check(n >= 0 && n <= KeyDecoder::max_out, "more key words than max_out");
  for (int i = 0; i < n; ++i) {
    check(out[i] != 0, "key word 0");
    // A typed 8-bit meta x (o with a stroke, which no field of the record can
    // hold in the code page) is Alt-X: the one key with a scan code that
    // plain text gives.
    check(!plain || (out[i] >> 8) == 0 || out[i] == core::KEY_NO_FUNCTION ||
              out[i] == core::KEY_ALT_X,
          "plain text gave a key with a scan code");
  }
}

// Follows the paste markers of every call. `cut`: a line end was pasted.
struct PasteWatch {
  bool cut = false;

  void after(bool was_in, const KeyDecoder& d, int n, const keyword out[], bool line_end) {
    const bool now_in = d.in_paste();
    for (int i = 0; i < n; ++i) {
      const keyword k = out[i];
      const bool last = i == n - 1;
      if (k == core::KEY_PASTE_BEGIN) {
        check(!was_in && now_in && last, "a paste start that starts no paste");
      } else if (k == core::KEY_PASTE_END) {
        check(was_in && !now_in && last, "a paste end that ends no paste");
      } else if (was_in) {
        check((k >> 8) == 0 || k == core::KEY_NO_FUNCTION, "a key with a scan code in a paste");
        check(!cut, "a key typed after a pasted line end");
      }
    }
    if (!was_in && now_in) {
      check(n > 0 && out[n - 1] == core::KEY_PASTE_BEGIN, "a paste entered without its start");
    }
    if (was_in && !now_in) {
      check(n > 0 && out[n - 1] == core::KEY_PASTE_END, "a paste left without its end");
    }
    if (!now_in) {
      cut = false;
    } else if (was_in && line_end) {
      cut = true;
    }
  }
};

// A copy of the decoder takes a plain character at once when nothing is
// half-way: its own key in the ground state, and in a paste too until the
// first line end, after which it types nothing.
void check_ground(const KeyDecoder& d, const PasteWatch& w, std::uint8_t probe) {
  if (d.pending()) return;
  KeyDecoder copy = d;
  keyword out[KeyDecoder::max_out] = {};
  const std::uint8_t c = static_cast<std::uint8_t>(0x20 + probe % 0x5F);  // 0x20 to 0x7E
  const int n = copy.feed(c, out);
  if (d.in_paste()) {
    check(w.cut ? n == 0 : n == 1 && out[0] == core::char_key(c),
          "a printable byte in a paste is not its own key");
    check(copy.in_paste(), "a printable byte ended a paste");
  } else {
    check(n == 1 && out[0] == core::char_key(c),
          "a printable byte in the ground state is not its own key");
  }
  check(!copy.pending(), "a printable byte left a sequence open");
}

const core::ByteCharset& latin1() {
  static const core::ByteCharset set = [] {
    std::array<char32_t, 256> u{};
    for (std::size_t b = 0; b < u.size(); ++b) u[b] = static_cast<char32_t>(b);
    return core::make_byte_charset(u);
  }();
  return set;
}

// A timeout inside a paste ends it: its end, after a refused cut character
// at most.
void check_paste_timeout(bool was_in, const KeyDecoder& d, int n, const keyword out[]) {
  if (!was_in) return;
  check(!d.in_paste() && n >= 1 && out[n - 1] == core::KEY_PASTE_END,
        "a timeout in a paste did not end it");
  check(n == 1 || (n == 2 && out[0] == core::KEY_NO_FUNCTION), "a timeout in a paste gave a key");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KeyDecoder d;
  if (size > 0 && (data[0] & 0xE0) == 0xE0) d.use_charset(&latin1());
  PasteWatch w;
  keyword out[KeyDecoder::max_out] = {};
  const bool plain = plain_text(data, size);
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t c = data[i++];
    for (int n = (c & 0x0F) + 1; n > 0 && i < size; --n) {
      const std::uint8_t b = data[i++];
      const bool was_in = d.in_paste();
      const int got = d.feed(b, out);
      check_out(got, out, plain);
      w.after(was_in, d, got, out, b == '\r' || b == '\n');
      check_ground(d, w, b);
    }
    if ((c & 0x10) != 0) {
      const bool was_in = d.in_paste();
      const int got = d.expire(out);
      check_out(got, out, plain);
      check_paste_timeout(was_in, d, got, out);
      w.after(was_in, d, got, out, false);
      check(!d.pending(), "pending after a timeout");
      check_ground(d, w, c);
    }
  }
  const bool was_in = d.in_paste();
  const int got = d.expire(out);
  check_out(got, out, plain);
  check_paste_timeout(was_in, d, got, out);
  w.after(was_in, d, got, out, false);
  check(!d.pending(), "pending after the final timeout");
  return 0;
}
