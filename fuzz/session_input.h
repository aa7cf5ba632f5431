#pragma once
// How the session fuzzer reads its input: a flag byte, the list file's
// bytes, then one byte per key.
//
//   byte 0      bit 0: the file exists (else the session creates it)
//               bit 1: make its head a valid record (at least 2142 bytes,
//                      version 6), so that loaded values reach the pages
//               bit 2: when the keys run out, the program is stopped (as by
//                      a signal) instead of being led to a save
//   bytes 1, 2  the file's length, little-endian (cut to what follows)
//   ...         the file's bytes, then the keys
//
// Key bytes 0x00 to 0x1F pick a key word without a character from a table
// (every ending and movement key and a set of refused ones); 0x20 to 0xFF
// are those character keys.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/keys.h"

namespace fuzz {

struct SessionInput {
  bool file_exists = false;
  bool stop_at_end = false;
  std::string file;  // the list file's bytes before the session
  std::vector<core::keyword> keys;
};

SessionInput parse_session_input(const std::uint8_t* data, std::size_t size);

// The key word of one key byte.
core::keyword key_of_byte(std::uint8_t b);

}  // namespace fuzz
