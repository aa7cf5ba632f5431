/*
 * Turns a Journal into its fixed byte image and back, with a checksum to tell a finished image
 * from a damaged one. encode_journal and decode_journal share one set of offsets and move integers
 * through put and get a byte at a time, so neither host byte order nor alignment matters. The
 * checksum covers everything before it, so it is written last and checked before the fields are
 * used.
 */
#include "files/journal.h"

#include <array>
#include <cstring>

namespace platform {

namespace {

constexpr std::size_t flags_at = 12;
constexpr std::size_t volume_at = 16;
constexpr std::size_t file_id_at = 24;
constexpr std::size_t old_size_at = 32;
constexpr std::size_t new_size_at = 40;
constexpr std::size_t old_head_at = 48;
constexpr std::size_t new_head_at = old_head_at + head_size;
constexpr std::size_t crc_at = new_head_at + head_size;
static_assert(crc_at + 4 == journal_size);

constexpr std::uint32_t cut_flag = 1;

// The reflected Castagnoli polynomial, one table entry for each byte value.
constexpr std::array<std::uint32_t, 256> crc_table = [] {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // For i 128, seven shifts leave 1 and the eighth round gives 0x82F63B78.
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? (c >> 1) ^ 0x82F63B78u : c >> 1;
    t[i] = c;
  }
  return t;
}();

void put(std::uint8_t* at, std::uint64_t v, int bytes) {
  // Lowest byte first: 0x180 in 4 bytes becomes 80 01 00 00 in hex, and get rebuilds it from the
  // highest byte down.
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t get(const std::uint8_t* at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | at[i];
  return v;
}

}  // namespace

std::uint32_t crc32c(const void* bytes, std::size_t n, std::uint32_t crc) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  // Undoes the inversion at the return, so passing the CRC of one piece as `crc` for the next
  // gives the CRC of both joined.
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) crc = crc_table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void encode_journal(const Journal& j, std::uint8_t (&out)[journal_size]) {
  std::memcpy(out, journal_magic, sizeof journal_magic);
  put(out + 8, journal_version, 4);
  put(out + flags_at, j.cut ? cut_flag : 0, 4);
  put(out + volume_at, j.volume, 8);
  put(out + file_id_at, j.file_id, 8);
  put(out + old_size_at, j.old_size, 8);
  put(out + new_size_at, j.new_size, 8);
  std::memcpy(out + old_head_at, j.old_head, head_size);
  std::memcpy(out + new_head_at, j.new_head, head_size);
  put(out + crc_at, crc32c(out, crc_at), 4);
}

JournalBytes decode_journal(const std::uint8_t* bytes, std::size_t n, Journal& j) {
  if (n < sizeof journal_magic || std::memcmp(bytes, journal_magic, sizeof journal_magic) != 0) {
    return JournalBytes::no_magic;
  }
  // The length is tested first, as a shorter input has no full checksum at crc_at to read. j is
  // written only once this and the version test pass.
  if (n != journal_size || get(bytes + crc_at, 4) != crc32c(bytes, crc_at)) {
    return JournalBytes::torn;
  }
  if (get(bytes + 8, 4) != journal_version) return JournalBytes::other_version;
  j.cut = (get(bytes + flags_at, 4) & cut_flag) != 0;
  j.volume = get(bytes + volume_at, 8);
  j.file_id = get(bytes + file_id_at, 8);
  j.old_size = get(bytes + old_size_at, 8);
  j.new_size = get(bytes + new_size_at, 8);
  std::memcpy(j.old_head, bytes + old_head_at, head_size);
  std::memcpy(j.new_head, bytes + new_head_at, head_size);
  return JournalBytes::good;
}

}  // namespace platform
