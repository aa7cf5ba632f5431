// The journal's bytes, pinned: every integer little-endian whatever the
// host, so that a journal left by one machine is read by any other.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "files/journal.h"

namespace {

using files::Journal;

TEST(JournalBytes, CrcIsCastagnolis) {
  EXPECT_EQ(files::crc32c("123456789", 9), 0xE3069283u);
}

TEST(JournalBytes, IntegersAreLittleEndianOnEveryHost) {
  Journal j;
  j.volume = 0x0102030405060708u;
  j.file_id = 0x1112131415161718u;
  j.old_size = 0x2122232425262728u;
  j.new_size = 2142;
  j.cut = true;
  j.old_head[0] = 0xA1;
  j.new_head[2141] = 0xB2;
  static std::uint8_t out[files::journal_size];
  files::encode_journal(j, out);
  const struct {
    std::size_t at;
    std::vector<std::uint8_t> bytes;
    const char* what;
  } cases[] = {
      {0, {'D', 'V', 'G', 'E', 'N', 'J', 'N', 'L'}, "magic"},
      {8, {1, 0, 0, 0}, "version"},
      {12, {1, 0, 0, 0}, "flags: cut"},
      {16, {8, 7, 6, 5, 4, 3, 2, 1}, "volume"},
      {24, {0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11}, "file"},
      {32, {0x28, 0x27, 0x26, 0x25, 0x24, 0x23, 0x22, 0x21}, "old length"},
      {40, {0x5E, 0x08, 0, 0, 0, 0, 0, 0}, "new length"},
      {48, {0xA1}, "old record"},
      {2190 + 2141, {0xB2}, "new record"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::vector<std::uint8_t>(out + c.at, out + c.at + c.bytes.size()), c.bytes)
        << c.what;
  }
  const std::uint32_t crc = files::crc32c(out, 4332);
  EXPECT_EQ(std::vector<std::uint8_t>(out + 4332, out + 4336),
            (std::vector<std::uint8_t>{
                static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
                static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 24)}));
  Journal back;
  ASSERT_EQ(files::decode_journal(out, sizeof out, back), files::JournalBytes::good);
  EXPECT_EQ(back.volume, j.volume);
  EXPECT_EQ(back.file_id, j.file_id);
  EXPECT_EQ(back.old_size, j.old_size);
  EXPECT_EQ(back.new_size, j.new_size);
  EXPECT_TRUE(back.cut);
  EXPECT_EQ(std::memcmp(back.old_head, j.old_head, sizeof j.old_head), 0);
  EXPECT_EQ(std::memcmp(back.new_head, j.new_head, sizeof j.new_head), 0);
}

}  // namespace
