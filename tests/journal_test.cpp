// The journal's bytes, pinned: every integer little-endian whatever the
// host, so that a journal left by one machine is read by any other. And
// what the next open makes of a journal that a birth time, a version or a
// damage tells apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/journal.h"
#include "support/fault_files.h"
#include "support/files.h"
#include "support/mem_files.h"
#include "support/need.h"
#include "support/session.h"
#ifndef _WIN32
#include "posix/host_calls.h"
#endif

namespace {

using files::Found;
using files::Journal;
using test::Disk;
using test::MemFiles;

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
  j.has_birth = true;
  j.birth = 0x3132333435363738u;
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
      {8, {2, 0, 0, 0}, "version"},
      {12, {3, 0, 0, 0}, "flags: cut, a birth time"},
      {16, {8, 7, 6, 5, 4, 3, 2, 1}, "volume"},
      {24, {0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11}, "file"},
      {32, {0x28, 0x27, 0x26, 0x25, 0x24, 0x23, 0x22, 0x21}, "old length"},
      {40, {0x5E, 0x08, 0, 0, 0, 0, 0, 0}, "new length"},
      {48, {0xA1}, "old record"},
      {2190 + 2141, {0xB2}, "new record"},
      {4332, {0x38, 0x37, 0x36, 0x35, 0x34, 0x33, 0x32, 0x31}, "birth time"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::vector<std::uint8_t>(out + c.at, out + c.at + c.bytes.size()), c.bytes)
        << c.what;
  }
  ASSERT_EQ(files::journal_size, 4344u);
  const std::uint32_t crc = files::crc32c(out, 4340);
  EXPECT_EQ(std::vector<std::uint8_t>(out + 4340, out + 4344),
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
  EXPECT_TRUE(back.has_birth);
  EXPECT_EQ(back.birth, j.birth);
  EXPECT_EQ(back.version, 2u);
  EXPECT_EQ(std::memcmp(back.old_head, j.old_head, sizeof j.old_head), 0);
  EXPECT_EQ(std::memcmp(back.new_head, j.new_head, sizeof j.new_head), 0);
}

// --- what the next open makes of a journal ------------------------------------

constexpr char list_name[] = "list.dvl";
constexpr char journal_name[] = "list.dvl-journal";
const std::string list_tail = test::list_data(100);

std::string old_head() {
  return test::bytes_of(test::named_record("Before the save"));
}
std::string new_head() {
  return test::bytes_of(test::named_record("After the save"));
}
// The first 512-byte sector new, the rest old: a record torn by a crash.
std::string mixed_head() {
  return new_head().substr(0, 512) + old_head().substr(512);
}

// The journal of a save of list.dvl from the old record to the new one, the
// file being the first on the disk in memory (number 1, born at 1000).
Journal save_journal() {
  Journal j;
  j.volume = 1;
  j.file_id = 1;
  j.has_birth = true;
  j.birth = 1000;
  j.old_size = j.new_size = files::head_size + list_tail.size();
  std::memcpy(j.old_head, old_head().data(), files::head_size);
  std::memcpy(j.new_head, new_head().data(), files::head_size);
  return j;
}

std::string encoded(const Journal& j) {
  static std::uint8_t out[files::journal_size];
  files::encode_journal(j, out);
  return {reinterpret_cast<const char*>(out), sizeof out};
}

// The same journal as an older build wrote it: version 1, no birth time.
std::string version_1(const Journal& j) {
  std::string b = encoded(j).substr(0, 4332);
  b[8] = 1;
  b[12] = static_cast<char>(j.cut ? 1 : 0);
  const std::uint32_t crc = files::crc32c(b.data(), b.size());
  for (int i = 0; i < 4; ++i) b += static_cast<char>(crc >> (8 * i));
  return b;
}

std::string flipped(std::string b, std::size_t at) {
  b[at] = static_cast<char>(b[at] ^ 0x10);
  return b;
}

// The open of a writing program over a disk of the file and its journal:
// what it found, its line, the save after it, and the disk it left.
struct AtOpen {
  files::Recovery r;
  std::string line;
  files::SaveResult next;
  Disk disk;
};

AtOpen open_beside(const std::string& file, const std::string& journal) {
  Disk d;
  d.files = {file, journal};
  d.names = {{list_name, 0}, {journal_name, 1}};
  MemFiles mem(d);
  test::use_calls_behind(&mem);
  test::clear_faults();
  files::ListFile f;
  std::strcpy(f.path, list_name);
  files::Trouble t;
  AtOpen o;
  EXPECT_EQ(files::open_existing(f, t), files::Opened::ok);
  o.r = files::recover_journal(f);
  o.line = files::recovery_line(f, o.r);
  std::uint8_t loaded[files::head_size];
  EXPECT_GE(files::load_head(f, loaded, t), 0);
  o.disk = mem.disk();
  const std::string next = test::bytes_of(test::named_record("The next save"));
  o.next = files::save_head(f, next.data());
  files::close_list(f);
  test::use_calls_behind(nullptr);
  test::clear_faults();
  return o;
}

const char* const not_this_file =
    "The journal and the file were left alone: the journal does not match this file";

// A journal is trusted for the file it was made for: the birth time too
// where it holds one; a version-1 journal, and one without a birth time,
// as before.
TEST(JournalTrust, TheBirthTimeMustMatchWhereTheJournalHasOne) {
  Journal other_birth = save_journal();
  other_birth.birth = 999;
  Journal no_birth = save_journal();
  no_birth.has_birth = false;
  const struct {
    const char* what;
    std::string journal;
    bool applied;
  } cases[] = {
      {"the birth time matches", encoded(save_journal()), true},
      {"another file's birth time", encoded(other_birth), false},
      {"no birth time", encoded(no_birth), true},
      {"version 1, of an older build", version_1(save_journal()), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const AtOpen o = open_beside(old_head() + list_tail, c.journal);
    EXPECT_EQ(o.r.found, c.applied ? Found::rolled_forward : Found::left);
    EXPECT_EQ(o.line, c.applied ? "A save cut short was finished from its journal" : not_this_file);
    EXPECT_EQ(*o.disk.file(list_name), (c.applied ? new_head() : old_head()) + list_tail);
    EXPECT_EQ(o.disk.file(journal_name) != nullptr, !c.applied);
    EXPECT_EQ(o.next.outcome, c.applied ? files::Saved::ok : files::Saved::refused);
  }
}

// A journal of ours whose checksum is bad goes only when the file's head is,
// byte for byte, a record that it still holds whole: the file is whole
// without it. Beside any other head both stay, and every save is refused.
TEST(JournalTrust, ADamagedJournalGoesOnlyBesideARecordItHolds) {
  const std::string good = encoded(save_journal());
  const std::string bit_flip = flipped(good, 3000);
  const std::string cut = good.substr(0, 4000);
  const std::string removed =
      "A journal that was never finished was removed; the file was not touched";
  const std::string left =
      "The journal and the file were left alone: the journal is damaged, and the record may be "
      "mixed (list.dvl-journal)";
  const struct {
    const char* what;
    std::string journal;
    std::string head;
    bool goes;
  } cases[] = {
      {"a bit flipped in the new record, the old record", bit_flip, old_head(), true},
      {"a bit flipped in the new record, the new record", bit_flip, new_head(), false},
      {"a bit flipped in the old record, the new record", flipped(good, 1000), new_head(), true},
      {"a bit flipped in the new record, a mixed record", bit_flip, mixed_head(), false},
      {"a bit flipped in its length", flipped(good, 40), old_head(), true},
      {"cut to 4000 bytes, the old record", cut, old_head(), true},
      {"cut to 4000 bytes, the new record, no longer whole in it", cut, new_head(), false},
      {"cut to 4000 bytes, a mixed record", cut, mixed_head(), false},
      {"version 1, a bit flipped, the old record", flipped(version_1(save_journal()), 3000),
       old_head(), true},
      {"only its magic", good.substr(0, 8), old_head(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const AtOpen o = open_beside(c.head + list_tail, c.journal);
    EXPECT_EQ(o.r.found, c.goes ? Found::incomplete : Found::damaged);
    EXPECT_EQ(o.line, c.goes ? removed : left);
    EXPECT_EQ(*o.disk.file(list_name), c.head + list_tail) << "the file is never touched";
    if (c.goes) {
      EXPECT_EQ(o.disk.file(journal_name), nullptr);
      EXPECT_EQ(o.next.outcome, files::Saved::ok);
    } else {
      ASSERT_NE(o.disk.file(journal_name), nullptr);
      EXPECT_EQ(*o.disk.file(journal_name), c.journal);
      EXPECT_EQ(o.next.outcome, files::Saved::refused);
      EXPECT_STREQ(files::trouble_text(o.next.why),
                   "the journal is damaged, and the record may be mixed");
    }
  }
}

#ifndef _WIN32
// On a real disk: a file, a journal made for it, the file deleted and
// another made until it has the same number. Everything but the birth time
// matches, and the journal is not applied. A file system that keeps a
// deleted file's number from a new one for a while (ext4 skips numbers freed
// moments ago) gives the same case when the journal is made, as the dead
// file's, for the number that the new file got: the other file's birth time
// beside this file's number.
TEST(JournalTrust, AFileThatGotTheNumberOfADeletedOneIsNotItsJournals) {
  test::use_calls_behind(nullptr);
  test::clear_faults();
  test::TempDir dir;
  const std::string path = (dir.path() / list_name).string();
  const std::string journal = path + "-journal";
  test::write_file(path, old_head() + list_tail);
  files::FileInfo first;
  ASSERT_EQ(files::name_info(path.c_str(), first), 0);
  bool reads_births = false;
  for (const posix::HostCall& c : posix::file_host_calls()) {
    const std::string call = c.call;
    if (call == "statx" || call == "st_birthtime") reads_births = reads_births || c.chosen;
  }
  if (!reads_births) {
    // A build of the host that reads no birth time (the POSIX fallbacks on
    // Linux) claims none, so that its journals are judged by the old rules
    // that the documents describe for such a host.
    EXPECT_FALSE(first.has_birth);
    return;
  }
  DV_NEED(first.has_birth, "a file system that keeps birth times");
  files::FileInfo again;
  bool reused = false;
  for (int tries = 0; tries < 200 && !reused; ++tries) {
    std::filesystem::remove(path);
    test::write_file(path, old_head() + list_tail);
    ASSERT_EQ(files::name_info(path.c_str(), again), 0);
    reused = files::same_file(again, first);
  }
  if (!reused) {
    // The dead file was made and deleted all the same: born before this one.
    std::filesystem::remove(path);
    test::write_file(path, old_head() + list_tail);
    ASSERT_EQ(files::name_info(path.c_str(), again), 0);
  }
  Journal j = save_journal();
  j.volume = again.volume;
  j.file_id = again.file_id;
  j.birth = first.birth;
  test::write_file(journal, encoded(j));
  ASSERT_EQ(again.size, first.size);
  ASSERT_NE(again.birth, first.birth) << "born at another time";
  files::ListFile f;
  std::strcpy(f.path, path.c_str());
  files::Trouble t;
  ASSERT_EQ(files::open_existing(f, t), files::Opened::ok);
  const files::Recovery r = files::recover_journal(f);
  files::close_list(f);
  EXPECT_EQ(r.found, Found::left);
  EXPECT_EQ(test::read_file(path), old_head() + list_tail) << "not applied";
  EXPECT_EQ(test::read_file(journal), encoded(j)) << "left where it is";
}
#endif

}  // namespace
