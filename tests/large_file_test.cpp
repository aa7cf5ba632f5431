// A list file far past 4 GiB, through the careful writer over a sparse file
// system in memory: every offset, length and size the save handles holds
// more than 32 bits, on every host (Windows's `long` has 32). A save that
// fails puts the file's exact length back and says so; a cut leaves the
// record alone.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "files/files.h"
#include "files/journal.h"
#include "files/list_file.h"
#include "support/fault_files.h"
#include "support/files.h"
#include "support/record_bytes.h"
#include "support/sparse_files.h"

namespace {

using namespace files;
using namespace test;

constexpr char list_name[] = "big.dvl";
constexpr char journal_name[] = "big.dvl-journal";
constexpr std::int64_t gib = std::int64_t{1} << 30;
// 5 GiB and 100 bytes: 1 GiB and 100 bytes to a 32-bit length.
constexpr std::int64_t big_size = 5 * gib + 100;
const std::string tail = "the last list data, past 5 GiB: " + std::string(68, '#');

const char* const no_space = "No space left on device";
const char* const io = "Input/output error";

// The file as the test starts it: a record, nothing written for 5 GiB, and
// the last 100 bytes of list data.
struct BigFile {
  SparseFiles disk;
  std::string record = bytes_of(named_record("Before the save"));
  BigFile() {
    disk.make(list_name, big_size);
    disk.put(list_name, 0, record);
    disk.put(list_name, big_size - 100, tail);
    use_calls_behind(&disk);
    clear_faults();
  }
  ~BigFile() {
    use_calls_behind(nullptr);
    clear_faults();
  }
  BigFile(const BigFile&) = delete;
  BigFile& operator=(const BigFile&) = delete;
  std::string head() const { return disk.bytes(list_name, 0, head_size); }
};

// A save as dvgen makes it: opened, its journal looked for, the head loaded,
// then the faults, then the save.
SaveResult save(const std::string& head, SaveOptions o, const std::vector<Fault>& faults) {
  ListFile f;
  std::strcpy(f.path, list_name);
  Trouble t;
  EXPECT_EQ(open_existing(f, t), Opened::ok) << trouble_text(t);
  EXPECT_EQ(recover_journal(f).found, Found::none);
  std::uint8_t loaded[head_size];
  EXPECT_EQ(load_head(f, loaded, t), std::int64_t{head_size});
  EXPECT_EQ(f.known_size, big_size);
  for (const Fault& fault : faults) inject_fault(fault);
  const SaveResult r = save_head(f, head.data(), o);
  EXPECT_EQ(unfired_faults(), 0) << "a fault was never reached";
  close_list(f);
  return r;
}

const Fault first_write_stops_at_100 = {.on = Purpose::record_write, .count = 100};
const Fault then_no_space = {.on = Purpose::record_write, .nth = 2, .error = ENOSPC};
const Fault then_retry_fails = {.on = Purpose::record_write, .nth = 3, .error = EIO};

TEST(LargeFile, ASaveThatFailsPutsTheExactLengthBack) {
  const struct {
    const char* what;
    SaveOptions options;
    std::vector<Fault> faults;
    Saved outcome;
    const char* why;
  } cases[] = {
      {"the record's write stops after 100 bytes, and so does its retry",
       {},
       {first_write_stops_at_100, then_no_space, then_retry_fails},
       Saved::undone,
       no_space},
      {"the same with y",
       {.cut = Cut::list_data},
       {first_write_stops_at_100, then_no_space, then_retry_fails},
       Saved::undone,
       no_space},
      {"without a journal, the write stops after 100 bytes",
       {.write = Write::in_place},
       {first_write_stops_at_100, then_no_space},
       Saved::undone,
       no_space},
      {"without a journal, the cut fails",
       {.cut = Cut::list_data, .write = Write::in_place},
       {{.on = Purpose::cut, .error = EIO}},
       Saved::undone,
       io},
      {"a save with n", {}, {}, Saved::ok, ""},
      {"the cut of a save with y", {.cut = Cut::list_data}, {}, Saved::ok, ""},
      {"the cut fails once: its retry cuts",
       {.cut = Cut::list_data},
       {{.on = Purpose::cut, .error = EIO}},
       Saved::ok,
       ""},
  };
  const std::string record = bytes_of(named_record("After the save"));
  for (const auto& c : cases) {
    const BigFile big;
    const SaveResult r = save(record, c.options, c.faults);
    EXPECT_EQ(r.outcome, c.outcome) << c.what << ": " << trouble_text(r.why);
    EXPECT_STREQ(trouble_text(r.why), c.why) << c.what;
    EXPECT_STREQ(trouble_text(r.undo), "") << c.what;
    // Saved: the new record, and with y the list data cut off; undone: the
    // old record, and every byte of the list data behind it.
    const bool saved = c.outcome == Saved::ok;
    const bool cut = saved && c.options.cut == Cut::list_data;
    EXPECT_EQ(big.disk.size(list_name), cut ? std::int64_t{head_size} : big_size) << c.what;
    EXPECT_EQ(big.head(), saved ? record : big.record) << c.what;
    if (!cut) {
      EXPECT_EQ(big.disk.bytes(list_name, big_size - 100, 200), tail) << c.what;
    }
    EXPECT_FALSE(big.disk.exists(journal_name)) << c.what;
    EXPECT_LT(big.disk.stored(), std::int64_t{1} << 20) << c.what << ": the file is sparse";
  }
}

// A save whose retry and undo fail too leaves its journal, with the file's
// lengths in it: the next open finishes the save from it, over the whole
// length, and with y cuts the list data off.
TEST(LargeFile, TheNextOpenFinishesASaveFromItsJournal) {
  const Fault no_way_back = {.on = Purpose::record_write, .nth = 3, .error = EIO, .repeat = true};
  // A record whose every part differs from the old one: its first 100
  // bytes alone are not the whole new head.
  const std::string record = random_record(29);
  for (const Cut cut : {Cut::none, Cut::list_data}) {
    const BigFile big;
    const SaveResult r =
        save(record, {.cut = cut}, {first_write_stops_at_100, then_no_space, no_way_back});
    ASSERT_EQ(r.outcome, Saved::damaged) << trouble_text(r.why);
    ASSERT_TRUE(big.disk.exists(journal_name));
    EXPECT_EQ(big.disk.size(list_name), big_size);
    clear_faults();
    ListFile f;
    std::strcpy(f.path, list_name);
    Trouble t;
    ASSERT_EQ(open_existing(f, t), Opened::ok) << trouble_text(t);
    EXPECT_EQ(recover_journal(f).found, Found::rolled_forward);
    close_list(f);
    EXPECT_EQ(big.head(), record);
    EXPECT_FALSE(big.disk.exists(journal_name));
    if (cut == Cut::none) {
      EXPECT_EQ(big.disk.size(list_name), big_size);
      EXPECT_EQ(big.disk.bytes(list_name, big_size - 100, 100), tail);
    } else {
      EXPECT_EQ(big.disk.size(list_name), std::int64_t{head_size});
    }
  }
}

// The file calls themselves, at offsets that 32 bits cannot hold.
TEST(LargeFile, TheFileCallsReachPast4GiB) {
  const BigFile big;
  const int h = files::open(list_name, DOS_RDWR_BINARY);
  ASSERT_GE(h, 0);
  FileInfo info;
  ASSERT_EQ(handle_info(h, info), 0);
  EXPECT_EQ(info.size, big_size);
  EXPECT_EQ(files::lseek(h, 0, 2), big_size);
  EXPECT_EQ(files::lseek(h, big_size - 100, 0), big_size - 100);
  char got[200];
  EXPECT_EQ(files::read(h, got, sizeof got), 100);
  EXPECT_EQ(std::string(got, 100), tail);
  EXPECT_EQ(chsize(h, 4 * gib + 1), 0);
  ASSERT_EQ(handle_info(h, info), 0);
  EXPECT_EQ(info.size, 4 * gib + 1);
  EXPECT_EQ(files::lseek(h, 0, 1), big_size) << "a cut leaves the position";
  EXPECT_EQ(files::close(h), 0);
  EXPECT_EQ(big.disk.bytes(list_name, 4 * gib - 10, 100), std::string(11, '\0'));
}

}  // namespace
