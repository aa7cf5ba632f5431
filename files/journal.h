#pragma once
// The save's journal: a file beside the list file, named NAME-journal, that
// holds what a save is about to do, so that a save cut short by a crash or
// a power cut is finished on the next open instead of leaving a torn
// record. Written and flushed, with its folder, before the first byte of
// the list file changes; removed once the save is flushed.
//
// Its bytes, every integer little-endian, so that every host reads the same
// journals:
//
//   offset  size  what
//        0     8  "DVGENJNL"
//        8     4  format version: 1
//       12     4  flags: 1 = the save cuts the list data off
//       16     8  the list file's volume (device)
//       24     8  the list file's number on it (inode)
//       32     8  the length of the list file before the save
//       40     8  the length that the save leaves
//       48  2142  the old record: the first bytes of the file before the save
//                 (as many as it had), zero after them
//     2190  2142  the new record
//     4332     4  CRC-32C (Castagnoli) of bytes 0 to 4331
//
// 4336 bytes in all.

#include <cstddef>
#include <cstdint>

#include "files/list_file.h"

namespace platform {

inline constexpr char journal_magic[8] = {'D', 'V', 'G', 'E', 'N', 'J', 'N', 'L'};
inline constexpr std::uint32_t journal_version = 1;
inline constexpr std::size_t journal_size = 48 + 2 * head_size + 4;
inline constexpr char journal_suffix[] = "-journal";

struct Journal {
  std::uint64_t volume = 0;
  std::uint64_t file_id = 0;
  std::uint64_t old_size = 0;
  std::uint64_t new_size = 0;
  bool cut = false;
  std::uint8_t old_head[head_size] = {};
  std::uint8_t new_head[head_size] = {};
};

// CRC-32C of n bytes, on from `crc` (0 to begin).
std::uint32_t crc32c(const void* bytes, std::size_t n, std::uint32_t crc = 0);

void encode_journal(const Journal& j, std::uint8_t (&out)[journal_size]);

enum class JournalBytes {
  good,
  no_magic,       // not a journal of ours: never removed
  torn,           // ours, but never completed (length or checksum)
  other_version,  // ours, of a format that this program does not know
};
JournalBytes decode_journal(const std::uint8_t* bytes, std::size_t n, Journal& j);

}  // namespace platform
