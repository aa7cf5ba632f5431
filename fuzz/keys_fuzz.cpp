// The key decoder over any stream of terminal bytes, with the escape delay
// running out wherever the input says. The input is a series of chunks: a
// control byte c, then (c & 0x0F) + 1 bytes fed one by one, then, when bit
// 4 of c is set, a timeout (expire).
//
// Checks: no call gives more than max_out key words, and no key word is 0;
// a stream without ESC and control bytes (typed or pasted text) gives only
// character keys and refused keys, never one that edits, moves or ends an
// entry; after a timeout nothing is pending; and from the ground state a
// printable ASCII byte decodes to its own character key, so that no
// sequence, cut or whole, eats what follows.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/keyboard.h"

#include "fuzz/check.h"

namespace {

using platform::KeyDecoder;
using platform::keyword;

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
    check(!plain || (out[i] >> 8) == 0 || out[i] == platform::KEY_NO_FUNCTION,
          "plain text gave a key with a scan code");
  }
}

// A copy of the decoder in the ground state takes a plain character at once.
void check_ground(const KeyDecoder& d, std::uint8_t probe) {
  if (d.pending()) return;
  KeyDecoder copy = d;
  keyword out[KeyDecoder::max_out] = {};
  const std::uint8_t c = static_cast<std::uint8_t>(0x20 + probe % 0x5F);  // 0x20 to 0x7E
  check(copy.feed(c, out) == 1 && out[0] == platform::char_key(c),
        "a printable byte in the ground state is not its own key");
  check(!copy.pending(), "a printable byte left a sequence open");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KeyDecoder d;
  keyword out[KeyDecoder::max_out] = {};
  const bool plain = plain_text(data, size);
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t c = data[i++];
    for (int n = (c & 0x0F) + 1; n > 0 && i < size; --n) {
      const std::uint8_t b = data[i++];
      check_out(d.feed(b, out), out, plain);
      check_ground(d, b);
    }
    if ((c & 0x10) != 0) {
      check_out(d.expire(out), out, plain);
      check(!d.pending(), "pending after a timeout");
      check_ground(d, c);
    }
  }
  check_out(d.expire(out), out, plain);
  check(!d.pending(), "pending after the final timeout");
  return 0;
}
