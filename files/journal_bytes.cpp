// The journal's bytes: its checksum, and its encoding and decoding as
// files/journal.h tabulates them.
#include <array>
#include <cstring>

#include "files/journal.h"

namespace files {

namespace {

constexpr std::size_t version_at = 8;
constexpr std::size_t flags_at = 12;
constexpr std::size_t volume_at = 16;
constexpr std::size_t file_id_at = 24;
constexpr std::size_t old_size_at = 32;
constexpr std::size_t new_size_at = 40;
constexpr std::size_t old_head_at = 48;
// Each offset builds on the one before, so a change of head_size moves all that follow. With
// records of 2142 bytes, new_head_at is 2190, birth_at 4332 and crc_at 4340.
constexpr std::size_t new_head_at = old_head_at + head_size;
constexpr std::size_t birth_at = new_head_at + head_size;
constexpr std::size_t crc_at = birth_at + 8;
// Version 1 puts its checksum where version 2 puts the birth time, so these bytes can be read only
// once the version is known.
constexpr std::size_t v1_crc_at = birth_at;
static_assert(crc_at + 4 == journal_size);
static_assert(v1_crc_at + 4 == journal_v1_size);

constexpr std::uint32_t cut_flag = 1;
constexpr std::uint32_t birth_flag = 2;

// The reflected Castagnoli polynomial, one table entry for each byte value.
constexpr std::array<std::uint32_t, 256> crc_table = [] {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? (c >> 1) ^ 0x82F63B78u : c >> 1;
    t[i] = c;
  }
  return t;
}();

// Shifting, rather than copying the integer's memory, fixes the byte order on every host: 0x0102
// in 4 bytes becomes 02 01 00 00.
void put(std::uint8_t* at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t get(const std::uint8_t* at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | at[i];
  return v;
}

// Whether the bytes are a whole journal of `version`, its checksum good.
bool whole(const std::uint8_t* bytes, std::size_t n, std::uint32_t version) {
  const std::size_t crc = version == 1 ? v1_crc_at : crc_at;
  // The length must match exactly and is compared first, which keeps the checksum from reading
  // past n bytes.
  return n == crc + 4 && get(bytes + crc, 4) == crc32c(bytes, crc);
}

}  // namespace

std::uint32_t crc32c(const void* bytes, std::size_t n, std::uint32_t crc) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  // The inversion here undoes the one that ended an earlier call, so a checksum can go on over a
  // second buffer as if both were one. A `crc` of 0 starts from all ones.
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) crc = crc_table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void encode_journal(const Journal& j, std::uint8_t (&out)[journal_size]) {
  std::memcpy(out, journal_magic, sizeof journal_magic);
  put(out + version_at, journal_version, 4);
  put(out + flags_at, (j.cut ? cut_flag : 0) | (j.has_birth ? birth_flag : 0), 4);
  put(out + volume_at, j.volume, 8);
  put(out + file_id_at, j.file_id, 8);
  put(out + old_size_at, j.old_size, 8);
  put(out + new_size_at, j.new_size, 8);
  std::memcpy(out + old_head_at, j.old_head, head_size);
  std::memcpy(out + new_head_at, j.new_head, head_size);
  put(out + birth_at, j.has_birth ? j.birth : 0, 8);
  // Comes last, since it covers every byte put before it.
  put(out + crc_at, crc32c(out, crc_at), 4);
}

JournalBytes decode_journal(const std::uint8_t* bytes, std::size_t n, Journal& j) {
  if (n < sizeof journal_magic || std::memcmp(bytes, journal_magic, sizeof journal_magic) != 0) {
    return JournalBytes::no_magic;
  }
  // A version-1 journal is whole at its own length; any other is judged at
  // this format's, so a journal cut short is torn whatever its version says.
  const std::uint32_t version =
      n >= version_at + 4 ? static_cast<std::uint32_t>(get(bytes + version_at, 4)) : 0;
  // With version 7, 4344 bytes and a good checksum pass here and become other_version below; at
  // any other length they are torn.
  if (!whole(bytes, n, version == 1 ? 1 : journal_version)) {
    return JournalBytes::torn;
  }
  if (version != 1 && version != journal_version) return JournalBytes::other_version;
  // `j` is written only from here on, so any result but good leaves it as it was.
  const auto flags = get(bytes + flags_at, 4);
  j.version = version;
  j.cut = (flags & cut_flag) != 0;
  // In version 1 the flag is ignored, as no birth time is stored.
  j.has_birth = version >= 2 && (flags & birth_flag) != 0;
  j.birth = j.has_birth ? get(bytes + birth_at, 8) : 0;
  j.volume = get(bytes + volume_at, 8);
  j.file_id = get(bytes + file_id_at, 8);
  j.old_size = get(bytes + old_size_at, 8);
  j.new_size = get(bytes + new_size_at, 8);
  std::memcpy(j.old_head, bytes + old_head_at, head_size);
  std::memcpy(j.new_head, bytes + new_head_at, head_size);
  return JournalBytes::good;
}

Copies torn_copies(const std::uint8_t* bytes, std::size_t n, Journal& j) {
  // Both versions hold the records at the same offsets.
  Copies c;
  // Only the length is tested, not the magic. With n = 3000 the old record, ending at 2190, is
  // copied, but the new one, ending at 4332, is not.
  c.old_head = n >= old_head_at + head_size;
  c.new_head = n >= new_head_at + head_size;
  if (c.old_head) std::memcpy(j.old_head, bytes + old_head_at, head_size);
  if (c.new_head) std::memcpy(j.new_head, bytes + new_head_at, head_size);
  return c;
}

}  // namespace files
