// The format text codec, both directions, on any bytes.
//
//   byte 0   room for ascii_to_format: byte % 151 (0 to a whole field)
//   byte 1   bit 0: the ASCII text fills all of ascii_buf, with no 0x00
//            bit 1: format_to_ascii is also called with a negative length
//   ...      the text: read once as a coded text, once as an ASCII text
//
// Every text lies in a heap block of exactly its size, so that a read or
// write past it is caught. Checks: each routine writes only inside its
// room and leaves the bytes behind its output as they were; a conversion
// and its reverse keep the meaning, the sequence of elements (in full when
// the output had room, else a leading part of it).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/codec.h"

#include "fuzz/check.h"

namespace {

using codec::ascii_buf;
using codec::ascii_size;

void check(bool ok, const char* what) {
  fuzz::check(ok, "codec", what);
}

// One element of a coded text as the ASCII form can carry it: a character
// (a literal byte or an 0xB9 element), or a code byte with its argument.
struct Element {
  int code;  // 0 for a character
  int arg;
  bool operator==(const Element&) const = default;
};

// The elements that survive a conversion to ASCII and back: 0x00 bytes,
// 0xB9 elements holding 0x00, code bytes without an escape and field numbers
// above 40 have no ASCII form that reads back, and an element cut short by
// the length is not part of the text.
std::vector<Element> meaning(const std::uint8_t* p, std::size_t n) {
  std::vector<Element> out;
  for (std::size_t i = 0; i < n;) {
    const std::uint8_t b = p[i];
    if (b < 0x80) {
      if (b != 0) out.push_back({0, b});
      ++i;
      continue;
    }
    if (n - i < 3) break;
    const std::uint8_t a = p[i + 1];
    i += 3;
    switch (b) {
      case 0xB9:
        if (a != 0) out.push_back({0, a});
        break;
      case 0xBF:
        if (a < 40) out.push_back({b, a});
        break;
      case 0xB6:
        out.push_back({b, a});
        break;
      case 0x89:
      case 0xA3:
      case 0xA5:
      case 0xBB:
      case 0xBC:
      case 0xBD:
        out.push_back({b, 0});  // the argument is not carried
        break;
      default:
        break;
    }
  }
  return out;
}

bool leads(const std::vector<Element>& part, const std::vector<Element>& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// ascii_buf holds a 0x00 at its end, or earlier; nothing behind it changed.
std::size_t check_ascii_output(const std::uint8_t* before) {
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(ascii_buf, 0, ascii_size));
  check(end != nullptr, "format_to_ascii left ascii_buf without its 0x00");
  const auto n = static_cast<std::size_t>(end - ascii_buf);
  check(std::memcmp(ascii_buf + n + 1, before + n + 1, ascii_size - n - 1) == 0,
        "format_to_ascii wrote behind its output");
  return n;
}

// format_to_ascii of the coded text [p, p + n), which lies in a block of its own.
bool to_ascii(const std::uint8_t* p, std::size_t n, std::uint8_t fill) {
  std::uint8_t before[ascii_size];
  std::memset(ascii_buf, fill, ascii_size);
  std::memcpy(before, ascii_buf, ascii_size);
  const bool fit = codec::format_to_ascii(p, static_cast<std::int16_t>(n));
  check_ascii_output(before);
  return fit;
}

// ascii_to_format of ascii_buf into a block of exactly `room` bytes.
std::vector<std::uint8_t> to_coded(std::size_t room, std::uint8_t fill, bool* fit) {
  const auto block = std::make_unique<std::uint8_t[]>(room);
  std::memset(block.get(), fill, room);
  std::int16_t length = -1;
  *fit = codec::ascii_to_format(block.get(), &length, room);
  check(length >= 0 && static_cast<std::size_t>(length) <= room, "length outside the room");
  const auto n = static_cast<std::size_t>(length);
  check(n == 0 || block[n - 1] == 0x00, "a coded text that does not end with 0x00");
  for (std::size_t i = n; i < room; ++i) check(block[i] == fill, "ascii_to_format wrote behind");
  return {block.get(), block.get() + n};
}

// Room that any ASCII text fits in: three bytes per character, and one 0x00.
constexpr std::size_t full_room = 3 * (ascii_size - 1) + 1;

// Coded first: the text read back from its ASCII form means what it meant.
void coded_round_trip(const std::uint8_t* data, std::size_t n, std::uint8_t fill) {
  const auto coded = std::make_unique<std::uint8_t[]>(n);
  std::memcpy(coded.get(), data, n);
  const bool fit = to_ascii(coded.get(), n, fill);
  bool back_fit = false;
  const std::vector<std::uint8_t> back = to_coded(full_room, fill, &back_fit);
  check(back_fit, "an ASCII text did not fit three bytes per character");
  const std::vector<Element> was = meaning(coded.get(), n);
  const std::vector<Element> now = meaning(back.data(), back.size());
  check(fit ? now == was : leads(now, was), "coded -> ASCII -> coded lost its meaning");
}

// ASCII first: what ascii_to_format wrote converts back to the same elements.
void ascii_round_trip(const std::uint8_t* data, std::size_t n, std::size_t room, bool unended,
                      std::uint8_t fill) {
  std::memset(ascii_buf, 0, ascii_size);
  std::memcpy(ascii_buf, data, std::min(n, unended ? ascii_size : ascii_size - 1));
  bool fit = false;
  const std::vector<std::uint8_t> coded = to_coded(room, fill, &fit);
  const auto block = std::make_unique<std::uint8_t[]>(coded.size());
  std::copy(coded.begin(), coded.end(), block.get());
  const bool text_fit = to_ascii(block.get(), coded.size(), fill);
  bool back_fit = false;
  const std::vector<std::uint8_t> back = to_coded(full_room, fill, &back_fit);
  check(back_fit, "an ASCII text did not fit three bytes per character");
  const std::vector<Element> was = meaning(coded.data(), coded.size());
  const std::vector<Element> now = meaning(back.data(), back.size());
  check(text_fit ? now == was : leads(now, was), "ASCII -> coded -> ASCII lost its meaning");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 2 + 0x7FFF) return 0;
  const std::size_t room = data[0] % (codec::field_size + 1);
  const std::uint8_t flags = data[1];
  const std::uint8_t* text = data + 2;
  const std::size_t n = size - 2;
  const auto fill = static_cast<std::uint8_t>(data[0] ^ 0x5A);
  if ((flags & 2) != 0) {
    const std::uint8_t none[1] = {0xBF};
    std::memset(ascii_buf, fill, ascii_size);
    check(codec::format_to_ascii(none, static_cast<std::int16_t>(-1 - (flags >> 2))) &&
              ascii_buf[0] == 0x00,
          "a negative length did not give the empty text");
  }
  coded_round_trip(text, n, fill);
  ascii_round_trip(text, n, room, (flags & 1) != 0, fill);
  return 0;
}
