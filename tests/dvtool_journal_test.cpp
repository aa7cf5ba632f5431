// What dvtool says of a journal beside a list file, called in-process: the
// journal command (look, --finish, --drop), check and show, which change
// nothing and say what the next open for writing will do, a file of two
// names, and new over a file whose journal its own open finished.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dvtool/dvtool.h"
#include "files/journal.h"
#include "record/record.h"
#include "support/fault_files.h"
#include "support/files.h"
#include "support/session.h"

namespace {

namespace fs = std::filesystem;
using test::bytes_of;
using test::Purpose;
using test::read_file;
using test::TempDir;
using test::write_file;

// A command's end: what it wrote, or the one line of its failure.
struct Ran {
  int status = 0;
  std::string out;
  std::vector<std::string> warnings;
  std::string message;
};

Ran ran(const std::function<dvtool::Output()>& command) {
  try {
    const dvtool::Output o = command();
    return {o.status, o.out, o.warnings, ""};
  } catch (const dvtool::Failure& f) {
    return {f.status, "", {}, f.message};
  }
}

// The old record and list data, and the record that the save cut short
// writes: they differ in the name, near the start, and in a length far
// behind the first 512-byte sector.
const std::string old_file = bytes_of(test::named_record("Old")) + test::list_data(100);
const std::string new_head = [] {
  record::dv_definition r = test::named_record("New");
  r.field_data[39].field_length.set(33);
  return bytes_of(r);
}();
const std::string mixed_file = new_head.substr(0, 512) + old_file.substr(512);

// What lies in the folder before the command.
enum class Left {
  nothing,    // the file alone
  old_head,   // the save cut short before its first write
  mixed,      // in the middle of its write: the first sector is new
  finished,   // the save had finished; only its journal was left
  empty_new,  // a new file's first save, cut short before its write
  torn,       // a journal never completed: a bad checksum, both records whole in it
  damaged,    // a bit of its old record flipped: the head is neither record it holds whole
  foreign,    // the journal of another file (another inode)
  no_magic,   // not a journal at all
  folder,     // a folder of that name
  link,       // a symbolic link to a journal of the file
};

// Makes list.dvl as `left` says, and its journal.
void leave(const fs::path& file, Left left) {
  const bool empty = left == Left::empty_new;
  const std::string before = empty ? "" : old_file;
  write_file(file, left == Left::mixed      ? mixed_file
                   : left == Left::finished ? new_head + old_file.substr(new_head.size())
                                            : before);
  if (left == Left::nothing) return;
  const fs::path journal = file.string() + "-journal";
  if (left == Left::no_magic) {
    write_file(journal, "not a journal");
    return;
  }
  if (left == Left::folder) {
    fs::create_directory(journal);
    return;
  }
  host::FileInfo info;
  ASSERT_EQ(files::name_info(file.string().c_str(), info), 0);
  files::Journal j;
  j.volume = info.volume;
  j.file_id = info.file_id + (left == Left::foreign ? 1 : 0);
  j.old_size = before.size();
  j.new_size = static_cast<std::uint64_t>(
      files::size_after(static_cast<std::int64_t>(before.size()), false));
  std::memcpy(j.old_head, before.data(), std::min(before.size(), files::head_size));
  std::memcpy(j.new_head, new_head.data(), files::head_size);
  static std::uint8_t bytes[files::journal_size];
  files::encode_journal(j, bytes);
  if (left == Left::torn) bytes[sizeof bytes - 1] ^= 1;  // the checksum's last byte
  if (left == Left::damaged) bytes[100] ^= 1;            // inside the old record
  const fs::path at = left == Left::link ? fs::path(file.string() + "-elsewhere") : journal;
  write_file(at, std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
  if (left == Left::link) fs::create_symlink(at, journal);
}

class DvtoolJournal : public ::testing::Test {
 protected:
  void SetUp() override { test::clear_faults(); }
  void TearDown() override { test::clear_faults(); }
  TempDir dir;
  const std::string file = (dir / "list.dvl").string();
  const std::string journal = file + "-journal";
  // The journal's own name, as the file's real name gives it.
  std::string real_journal() const {
    return fs::canonical(dir.path()).string() + "/list.dvl-journal";
  }
};

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

const char* const cut_short =
    "A save was cut short; its journal finishes it on the next open for writing";
const char* const had_finished =
    "The last save had finished; the next open for writing removes its journal";
const char* const never_completed =
    "A journal that was never completed is beside the file; the next open for writing removes "
    "it and leaves the file as it is";
const char* const left_alone =
    "The next open for writing leaves the journal and the file alone, and refuses every save: "
    "the journal does not match this file";

// `dvtool journal FILE`: whose the journal is, whether it is trusted and
// why, what the file holds, what the next open does and what the save
// changes. Nothing changes; the status is 1 while a journal is there.
TEST_F(DvtoolJournal, ShowsTheJournalAndWhatTheNextOpenDoes) {
  const struct {
    const char* what;
    Left left;
    int status;
    std::vector<std::string> says;  // each a part of its output
  } cases[] = {
      {"none", Left::nothing, 0, {"no journal: " + journal + " is not there\n"}},
      {"cut short before the write",
       Left::old_head,
       1,
       {"trusted: yes: the same file", "the file holds: the old record\n",
        std::string("next: ") + cut_short + "\n",
        "to do: 'dvtool journal --finish " + file + "' does that now\n", "the save: of device ",
        "from 2242 bytes to 2242 bytes\n",
        "the save changes (old -> new):\n/ov_name: \"Old\" -> \"New\"\n",
        "/field_data/39/field_length: 0 -> 33\n"}},
      {"in the middle of the write",
       Left::mixed,
       1,
       {"the file holds: a mix of the old record and the new one\n",
        std::string("next: ") + cut_short}},
      {"finished", Left::finished, 1, {"the file holds: the new record\n", had_finished}},
      {"a new file's first save",
       Left::empty_new,
       1,
       {", 0 bytes\n", "from 0 bytes to 2142 bytes\n", "the file holds: the old record\n",
        cut_short}},
      {"never completed",
       Left::torn,
       1,
       {"trusted: no: its length or its checksum is wrong, and the file holds one of its two "
        "records whole: it was never completed\n",
        never_completed}},
      {"damaged",
       Left::damaged,
       1,
       {"trusted: no: its length or its checksum is wrong, and the file holds neither of its two "
        "records whole: it is damaged, and the record may be mixed\n",
        "next: The next open for writing leaves the journal and the file alone, and refuses every "
        "save: the journal is damaged, and the record may be mixed\n"}},
      {"another file's",
       Left::foreign,
       1,
       {"trusted: no: it is another file's journal (device ", left_alone,
        "to do: judge it, then move it away or remove it with 'dvtool journal --drop " + file +
            "'; the file stays as it is\n"}},
      {"not a journal",
       Left::no_magic,
       1,
       {"trusted: no: it does not begin with DVGENJNL: it is not a journal of this program's\n",
        left_alone}},
      {"a folder", Left::folder, 1, {"trusted: no: it is a folder\n", left_alone}},
      {"a link", Left::link, 1, {"trusted: no: it is a symbolic link\n", left_alone}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    leave(file, c.left);
    const std::string before = read_file(file);
    const std::string journal_before = fs::is_regular_file(journal) ? read_file(journal) : "";
    const Ran r = ran([&] { return dvtool::journal(file, dvtool::JournalAct::look); });
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(r.status, c.status);
    if (c.left != Left::nothing) {
      EXPECT_EQ(r.out.rfind("journal: " + real_journal() + "\n", 0), 0u);
    }
    for (const std::string& part : c.says) EXPECT_TRUE(has(r.out, part)) << part << "\n" << r.out;
    EXPECT_EQ(read_file(file), before);
    if (c.left != Left::nothing && c.left != Left::folder) {
      EXPECT_EQ(read_file(journal), journal_before);
    }
    fs::remove(journal);
    fs::remove(file + "-elsewhere");
  }
}

// check and show change nothing, so they say what the next open for
// writing will do, never that something was done.
TEST_F(DvtoolJournal, CheckAndShowSayWhatTheNextOpenWillDo) {
  const struct {
    const char* what;
    Left left;
    bool show;
    int status;
    std::string says;  // check: its finding; show: its warning or failure
  } cases[] = {
      {"check, a save that had finished", Left::finished, false, 1, had_finished},
      {"check, a journal never completed", Left::torn, false, 1, never_completed},
      {"check, another file's journal", Left::foreign, false, 1,
       std::string(left_alone) + "; 'dvtool journal " + file + "' shows the journal " + journal +
           " and what to do"},
      {"show, a save that had finished", Left::finished, true, 0, had_finished},
      {"show, a new file's first save cut short", Left::empty_new, true, 1,
       "not a list file: 0 bytes, shorter than the 2142-byte definition record. " +
           std::string(cut_short)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    leave(file, c.left);
    const std::string before = read_file(file);
    const Ran r =
        ran([&] { return c.show ? dvtool::show(file, false, false) : dvtool::check(file); });
    const std::string said = c.show ? r.message + (r.warnings.empty() ? "" : r.warnings[0]) : r.out;
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(has(said, c.says)) << said;
    for (const char* never : {"A save was cut short", "was removed", "were left alone"}) {
      if (c.left != Left::empty_new) {
        EXPECT_FALSE(has(said, never)) << said;
      }
    }
    EXPECT_EQ(read_file(file), before);
    EXPECT_TRUE(fs::exists(journal));
    fs::remove(journal);
  }
}

// A journal that cannot be read: nothing was tried, so nothing failed.
TEST_F(DvtoolJournal, AJournalThatCannotBeReadIsNoFailedFinish) {
  leave(file, Left::old_head);
  test::inject_fault({.on = Purpose::journal_read, .error = EIO});
  const Ran r = ran([&] { return dvtool::check(file); });
  EXPECT_EQ(test::unfired_faults(), 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out,
                  "The journal could not be read: Input/output error; an open for writing "
                  "that cannot read it either leaves it and the file alone"))
      << r.out;
  EXPECT_FALSE(has(r.out, "Finishing")) << r.out;
}

// --finish does what the next open for writing would do; --drop removes the
// journal and says what the file holds then.
TEST_F(DvtoolJournal, FinishAndDropActOnIt) {
  const std::string finished_file = new_head + old_file.substr(new_head.size());
  const struct {
    const char* what;
    Left left;
    dvtool::JournalAct act;
    int status;
    std::string says;  // its output, or its failure
    std::string file_after;
    bool journal_stays;
  } cases[] = {
      {"finish, cut short", Left::old_head, dvtool::JournalAct::finish, 0,
       "'" + file + "': A save cut short was finished from its journal\n", finished_file, false},
      {"finish, finished", Left::finished, dvtool::JournalAct::finish, 0,
       "'" + file + "': The last save had finished; its journal was removed\n", finished_file,
       false},
      {"finish, never completed", Left::torn, dvtool::JournalAct::finish, 0,
       "'" + file + "': A journal that was never finished was removed; the file was not touched\n",
       old_file, false},
      {"finish, another file's", Left::foreign, dvtool::JournalAct::finish, 1,
       "'" + file +
           "': The journal and the file were left alone: the journal does not match this file; "
           "'dvtool journal " +
           file + "' shows the journal " + journal + " and what to do",
       old_file, true},
      {"finish, none", Left::nothing, dvtool::JournalAct::finish, 0,
       "'" + file + "': no journal beside it\n", old_file, false},
      {"drop, cut short", Left::old_head, dvtool::JournalAct::drop, 0,
       "; the file holds the old record\n", old_file, false},
      {"drop, in the middle", Left::mixed, dvtool::JournalAct::drop, 0,
       "; the file holds a mix of the old record and the new one; 'dvtool check " + file +
           "' tells what dvgen makes of it\n",
       mixed_file, false},
      {"drop, finished", Left::finished, dvtool::JournalAct::drop, 0,
       "; the file holds the new record\n", finished_file, false},
      {"drop, not a journal", Left::no_magic, dvtool::JournalAct::drop, 0,
       "; the file stays as it is: the journal held no records to judge it by\n", old_file, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    leave(file, c.left);
    const Ran r = ran([&] { return dvtool::journal(file, c.act); });
    EXPECT_EQ(r.status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(r.message, "");
      EXPECT_TRUE(has(r.out, c.says)) << r.out;
      if (c.act == dvtool::JournalAct::drop) {
        EXPECT_EQ(r.out.rfind("'" + file + "': removed " + real_journal() + "; ", 0), 0u) << r.out;
      }
    } else {
      EXPECT_EQ(r.message, c.says);
    }
    EXPECT_EQ(read_file(file), c.file_after);
    EXPECT_EQ(fs::exists(journal), c.journal_stays);
    fs::remove(journal);
  }
}

// A save through one name, cut short, leaves its journal beside that name:
// through another name of the same file, every command says that the file
// has two names.
TEST_F(DvtoolJournal, AFileOfTwoNamesSaysSoAtEveryOpen) {
  leave(file, Left::mixed);
  const std::string other = (dir / "h.dvl").string();
  fs::create_hard_link(file, other);
  const std::string note = "The file has 2 names: only a journal beside this one is looked at";
  const struct {
    const char* what;
    std::function<dvtool::Output()> command;
    std::string warning;
  } cases[] = {
      {"check", [&] { return dvtool::check(other); }, "'" + other + "': " + note},
      {"show", [&] { return dvtool::show(other, false, false); }, "'" + other + "': " + note},
      {"diff", [&] { return dvtool::diff(other, other); }, "'" + other + "': " + note},
      {"journal", [&] { return dvtool::journal(other, dvtool::JournalAct::look); },
       "'" + other + "': " + note},
      {"set", [&] { return dvtool::set_values(other, {"/ov_name=Other"}, {}); },
       "'" + other + "': " + note},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Ran r = ran(c.command);
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(r.status, 0);
    ASSERT_FALSE(r.warnings.empty());
    EXPECT_EQ(r.warnings[0], c.warning);
  }
  // Through its own name the journal is found.
  EXPECT_EQ(ran([&] { return dvtool::check(file); }).status, 1);
}

// The journal of a file that was removed, whose number a new file gets:
// new's own open finishes it, and new goes on from the file as it left it.
class JournalAtTheCreate final : public host::FileCalls {
 public:
  explicit JournalAtTheCreate(std::string file) : file_(std::move(file)) {}
  int open(const char* n, host::OpenKind k, unsigned p) override {
    const int h = host().open(n, k, p);
    if (h >= 0 && file_ == n && !done_) {
      done_ = true;
      host::FileInfo info;
      EXPECT_EQ(host().fstat(h, info), 0);
      files::Journal j;
      j.volume = info.volume;
      j.file_id = info.file_id;
      j.new_size = files::head_size;
      std::memcpy(j.new_head, new_head.data(), files::head_size);
      static std::uint8_t bytes[files::journal_size];
      files::encode_journal(j, bytes);
      write_file(file_ + "-journal",
                 std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
    }
    return h;
  }
  int remove(const char* n) override { return host().remove(n); }
  std::int64_t read(int h, void* b, std::size_t n) override { return host().read(h, b, n); }
  std::int64_t write(int h, const void* b, std::size_t n) override { return host().write(h, b, n); }
  std::int64_t lseek(int h, std::int64_t p, int w) override { return host().lseek(h, p, w); }
  int truncate(int h, std::int64_t s) override { return host().truncate(h, s); }
  int fsync(int h) override { return host().fsync(h); }
  int close(int h) override { return host().close(h); }
  int stat(const char* n, host::FileInfo& i) override { return host().stat(n, i); }
  int fstat(int h, host::FileInfo& i) override { return host().fstat(h, i); }
  int lock(int h) override { return host().lock(h); }
  int reserve(int h, std::int64_t n) override { return host().reserve(h, n); }
  std::int64_t file_size_limit() override { return host().file_size_limit(); }
  int sync_folder(const char* n) override { return host().sync_folder(n); }
  int link(const char* e, const char* n) override { return host().link(e, n); }
  int rename_no_replace(const char* f, const char* t) override {
    return host().rename_no_replace(f, t);
  }
  int real_name(const char* n, char* o, std::size_t s) override {
    return host().real_name(n, o, s);
  }
  int case_variants(const char* n, std::vector<std::string>& f) override {
    return host().case_variants(n, f);
  }

 private:
  static FileCalls& host() { return files::host_calls(); }
  std::string file_;
  bool done_ = false;
};

TEST_F(DvtoolJournal, NewGoesOnFromAFileWhoseJournalItFinished) {
  JournalAtTheCreate calls(file);
  files::use_file_calls(&calls);
  const Ran r = ran([&] { return dvtool::new_file(file); });
  files::use_file_calls(nullptr);
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.warnings, std::vector<std::string>{
                            "'" + file + "': A save cut short was finished from its journal"});
  EXPECT_EQ(read_file(file), bytes_of(record::default_record()));
  EXPECT_FALSE(fs::exists(journal));
}

}  // namespace
