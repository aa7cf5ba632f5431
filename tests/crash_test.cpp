// A crash at every step of a save: the save runs on a file system in
// memory that logs every write, cut, flush, create and remove with its
// bytes; for every point of the log, each disk a crash there can leave is
// built (the calls before it; the unflushed writes torn into any subset of
// their 512-byte sectors, or lost; the unflushed cuts, creates and removes
// each done or lost), and the next open's recovery runs on it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "files/journal.h"
#include "files/list_file.h"
#include "record/record.h"
#include "support/files.h"
#include "support/record_bytes.h"

using namespace core;
using namespace files;
using namespace test;

namespace {

constexpr std::int64_t sector = 512;
constexpr char list_name[] = "list.dvl";
constexpr char journal_name[] = "list.dvl-journal";
// Past this many disks a case takes a sample, the same one every run.
constexpr std::uint64_t most_states = 50000;

// A disk: names, and the files they lead to.
struct Disk {
  std::map<std::string, int> names;
  std::vector<std::string> files;

  const std::string* file(const std::string& name) const {
    const auto it = names.find(name);
    return it == names.end() ? nullptr : &files[static_cast<std::size_t>(it->second)];
  }
};

enum class Op { create, write, cut, flush, remove, flush_folder };

struct Step {
  Op op;
  int file = -1;
  std::string name;     // create, remove
  std::int64_t at = 0;  // write: offset; cut: length
  std::string bytes;    // write
  std::int64_t size_before = 0;
};

Step step(Op op, int file = -1, std::string name = {}, std::int64_t at = 0, std::string bytes = {},
          std::int64_t size_before = 0) {
  return {op, file, std::move(name), at, std::move(bytes), size_before};
}

// The file calls over a disk in memory, every change logged.
class MemFiles final : public FileCalls {
 public:
  explicit MemFiles(Disk disk) : disk_(std::move(disk)) {}
  const Disk& disk() const { return disk_; }
  Disk& disk() { return disk_; }
  const std::vector<Step>& log() const { return log_; }
  void clear_log() { log_.clear(); }

  int open(const char* name, OpenKind kind, unsigned) override {
    const auto it = disk_.names.find(name);
    int file = -1;
    if (kind == OpenKind::create_new && it != disk_.names.end()) {
      errno = EEXIST;
      return -1;
    }
    if (it != disk_.names.end()) {
      file = it->second;
    } else if (kind == OpenKind::create_new || kind == OpenKind::read_write_create) {
      file = static_cast<int>(disk_.files.size());
      disk_.files.emplace_back();
      disk_.names[name] = file;
      log_.push_back(step(Op::create, file, name));
    } else {
      errno = ENOENT;
      return -1;
    }
    handles_[next_] = {file, 0};
    return next_++;
  }
  int remove(const char* name) override {
    const auto it = disk_.names.find(name);
    if (it == disk_.names.end()) {
      errno = ENOENT;
      return -1;
    }
    log_.push_back(step(Op::remove, it->second, name));
    disk_.names.erase(it);
    return 0;
  }
  int link(const char* existing, const char* name) override {
    const auto it = disk_.names.find(existing);
    if (it == disk_.names.end()) {
      errno = ENOENT;
      return -1;
    }
    if (disk_.names.count(name) != 0) {
      errno = EEXIST;
      return -1;
    }
    disk_.names[name] = it->second;
    log_.push_back(step(Op::create, it->second, name));
    return 0;
  }
  std::int64_t read(int h, void* buf, std::size_t n) override {
    Handle& o = handles_.at(h);
    const std::string& d = data(o);
    if (o.pos >= static_cast<std::int64_t>(d.size())) return 0;
    const std::size_t got = std::min(n, d.size() - static_cast<std::size_t>(o.pos));
    std::memcpy(buf, d.data() + o.pos, got);
    o.pos += static_cast<std::int64_t>(got);
    return static_cast<std::int64_t>(got);
  }
  std::int64_t write(int h, const void* buf, std::size_t n) override {
    Handle& o = handles_.at(h);
    std::string& d = data(o);
    const Step s = step(Op::write, o.file, "", o.pos, std::string(static_cast<const char*>(buf), n),
                        static_cast<std::int64_t>(d.size()));
    if (o.pos + static_cast<std::int64_t>(n) > static_cast<std::int64_t>(d.size())) {
      d.resize(static_cast<std::size_t>(o.pos) + n, '\0');
    }
    std::memcpy(d.data() + o.pos, buf, n);
    o.pos += static_cast<std::int64_t>(n);
    log_.push_back(s);
    return static_cast<std::int64_t>(n);
  }
  std::int64_t lseek(int h, std::int64_t pos, int whence) override {
    Handle& o = handles_.at(h);
    const std::int64_t base = whence == 0   ? 0
                              : whence == 1 ? o.pos
                                            : static_cast<std::int64_t>(data(o).size());
    if (whence > 2 || base + pos < 0) {
      errno = EINVAL;
      return -1;
    }
    return o.pos = base + pos;
  }
  int truncate(int h, std::int64_t size) override {
    Handle& o = handles_.at(h);
    log_.push_back(step(Op::cut, o.file, "", size, "", static_cast<std::int64_t>(data(o).size())));
    data(o).resize(static_cast<std::size_t>(size), '\0');
    return 0;
  }
  int fsync(int h) override {
    log_.push_back(step(Op::flush, handles_.at(h).file));
    return 0;
  }
  int close(int h) override { return handles_.erase(h) == 1 ? 0 : -1; }
  int stat(const char* name, FileInfo& info) override {
    const auto it = disk_.names.find(name);
    if (it == disk_.names.end()) {
      errno = ENOENT;
      return -1;
    }
    fill(it->second, info);
    return 0;
  }
  int fstat(int h, FileInfo& info) override {
    fill(handles_.at(h).file, info);
    return 0;
  }
  int lock(int) override { return 0; }
  int reserve(int, std::int64_t) override { return 0; }
  std::int64_t file_size_limit() override { return -1; }
  int sync_folder(const char*) override {
    log_.push_back(step(Op::flush_folder));
    return 0;
  }
  int real_name(const char* name, char* out, std::size_t size) override {
    if (std::strlen(name) >= size) {
      errno = ENAMETOOLONG;
      return -1;
    }
    std::strcpy(out, name);
    return 0;
  }

 private:
  struct Handle {
    int file;
    std::int64_t pos;
  };
  std::string& data(const Handle& o) { return disk_.files[static_cast<std::size_t>(o.file)]; }
  void fill(int file, FileInfo& info) const {
    info = FileInfo{};
    info.volume = 1;
    info.file_id = static_cast<std::uint64_t>(file) + 1;
    info.size = static_cast<std::int64_t>(disk_.files[static_cast<std::size_t>(file)].size());
    info.regular = true;
    info.mine = true;
    info.perm = 0644;
    for (const auto& [n, f] : disk_.names) info.links += f == file ? 1 : 0;
  }

  Disk disk_;
  std::vector<Step> log_;
  std::map<int, Handle> handles_;
  int next_ = 3;
};

// --- the disks a crash can leave ----------------------------------------------

// The sectors that a write touches.
std::int64_t sectors_of(const Step& s) {
  const std::int64_t first = s.at / sector;
  const std::int64_t end = (s.at + static_cast<std::int64_t>(s.bytes.size()) + sector - 1) / sector;
  return end - first;
}

bool extends(const Step& s) {
  return s.at + static_cast<std::int64_t>(s.bytes.size()) > s.size_before;
}

// How many choices a step that was not flushed has, as bits: each sector of
// a write, and whether the length it adds was kept; a cut, create or remove
// is done or lost.
int bits_of(const Step& s) {
  return s.op == Op::write ? static_cast<int>(sectors_of(s)) + (extends(s) ? 1 : 0) : 1;
}

// Carries out a step on the disk; for a write, only the sectors whose bits
// are set, and the added length only when its bit is set.
void apply(Disk& d, const Step& s, std::uint64_t choice) {
  if (s.op == Op::create) {
    d.names[s.name] = s.file;
  } else if (s.op == Op::remove) {
    if (d.names.count(s.name) != 0 && d.names[s.name] == s.file) d.names.erase(s.name);
  } else if (s.op == Op::cut) {
    d.files[static_cast<std::size_t>(s.file)].resize(static_cast<std::size_t>(s.at), '\0');
  } else if (s.op == Op::write) {
    std::string& f = d.files[static_cast<std::size_t>(s.file)];
    const std::int64_t end = s.at + static_cast<std::int64_t>(s.bytes.size());
    const std::int64_t n = sectors_of(s);
    if (extends(s) && (choice >> n & 1) != 0 && end > static_cast<std::int64_t>(f.size())) {
      f.resize(static_cast<std::size_t>(end), '\0');
    }
    for (std::int64_t i = 0; i < n; ++i) {
      if ((choice >> i & 1) == 0) continue;
      const std::int64_t from = std::max(s.at, (s.at / sector + i) * sector);
      const std::int64_t to = std::min(end, (s.at / sector + i + 1) * sector);
      for (std::int64_t b = from; b < to && b < static_cast<std::int64_t>(f.size()); ++b) {
        f[static_cast<std::size_t>(b)] = s.bytes[static_cast<std::size_t>(b - s.at)];
      }
    }
  }
}

// The disk as flushed at a point of the log, and the steps still in flight.
struct Point {
  Disk flushed;
  std::vector<const Step*> open_steps;
  int bits = 0;
};

Point point_at(const Disk& start, const std::vector<Step>& log, std::size_t k) {
  Point p{start, {}, 0};
  // Every file the log makes exists on the disk, empty, until a name leads
  // to it.
  for (const Step& s : log) {
    while (p.flushed.files.size() <= static_cast<std::size_t>(std::max(s.file, 0))) {
      p.flushed.files.emplace_back();
    }
  }
  std::vector<const Step*> data;   // writes and cuts, not flushed
  std::vector<const Step*> names;  // creates and removes, not flushed
  for (std::size_t i = 0; i < k; ++i) {
    const Step& s = log[i];
    if (s.op == Op::write || s.op == Op::cut) data.push_back(&s);
    if (s.op == Op::create || s.op == Op::remove) names.push_back(&s);
    if (s.op == Op::flush) {
      std::vector<const Step*> rest;
      for (const Step* d : data) {
        if (d->file == s.file) {
          apply(p.flushed, *d, ~std::uint64_t{0});
        } else {
          rest.push_back(d);
        }
      }
      data = rest;
    }
    if (s.op == Op::flush_folder) {
      for (const Step* n : names) apply(p.flushed, *n, 1);
      names.clear();
    }
  }
  // In the order of the log, so that a step done after another still comes
  // after it.
  for (std::size_t i = 0; i < k; ++i) {
    for (const Step* d : data) {
      if (d == &log[i]) p.open_steps.push_back(d);
    }
    for (const Step* n : names) {
      if (n == &log[i]) p.open_steps.push_back(n);
    }
  }
  for (const Step* s : p.open_steps) p.bits += bits_of(*s);
  return p;
}

// The disk that choice `c` (one bit a choice, as bits_of counts them) makes
// of the steps in flight.
Disk crashed(const Point& p, std::uint64_t c) {
  Disk d = p.flushed;
  for (const Step* s : p.open_steps) {
    const int b = bits_of(*s);
    apply(d, *s, c & ((std::uint64_t{1} << b) - 1));
    c >>= b;
  }
  return d;
}

// Calls `check(point, disk)` for every disk that a crash at any point of
// the log can leave, or for a fixed sample of them past most_states.
template <typename Check>
std::uint64_t each_crash(const Disk& start, const std::vector<Step>& log, Check check) {
  std::vector<Point> points;
  std::uint64_t total = 0;
  for (std::size_t k = 0; k <= log.size(); ++k) {
    points.push_back(point_at(start, log, k));
    EXPECT_LT(points.back().bits, 40) << "too many steps in flight at once";
    total += std::uint64_t{1} << points.back().bits;
  }
  if (total <= most_states) {
    for (std::size_t k = 0; k < points.size(); ++k) {
      for (std::uint64_t c = 0; c < std::uint64_t{1} << points[k].bits; ++c) {
        check(k, crashed(points[k], c));
      }
    }
    return total;
  }
  std::mt19937_64 random(21);
  for (std::uint64_t n = 0; n < most_states; ++n) {
    std::uint64_t pick = random() % total;
    std::size_t k = 0;
    while (pick >= std::uint64_t{1} << points[k].bits) pick -= std::uint64_t{1} << points[k++].bits;
    check(k, crashed(points[k], pick));
  }
  return most_states;
}

// --- the program's steps over the disk -----------------------------------------

// Uses `files` for every file call while it lives.
struct Using {
  explicit Using(FileCalls& files) { use_file_calls(&files); }
  ~Using() { use_file_calls(nullptr); }
  Using(const Using&) = delete;
  Using& operator=(const Using&) = delete;
};

// The open of a writing program: the file opened (or made, when it is
// gone) and locked, then its journal's save finished.
Recovery open_and_recover(MemFiles& files) {
  const Using in(files);
  ListFile f;
  std::strcpy(f.path, list_name);
  Trouble t;
  Opened o = open_existing(f, t);
  if (o == Opened::missing) o = create_list(f, t);
  EXPECT_EQ(o, Opened::ok) << trouble_text(t);
  const Recovery r = recover_journal(f);
  close_list(f);
  return r;
}

// A save as dvgen makes it: the file opened, its head loaded, the new
// record written; the log holds the save's steps alone.
// With `made`, the file is made by this run, as dvgen makes a missing one,
// and the log holds its making too.
SaveResult save(MemFiles& files, const std::string& head, bool cut, bool made) {
  const Using in(files);
  ListFile f;
  std::strcpy(f.path, list_name);
  Trouble t;
  EXPECT_EQ(made ? create_list(f, t) : open_existing(f, t), Opened::ok);
  EXPECT_EQ(recover_journal(f).found, Found::none);
  std::uint8_t loaded[head_size];
  EXPECT_GE(load_head(f, loaded, t), 0);
  if (!made) files.clear_log();
  const SaveResult r = save_head(f, head.data(), {.cut = cut ? Cut::list_data : Cut::none});
  close_list(f);
  return r;
}

bool trusted_journal(const Disk& d) {
  const std::string* j = d.file(journal_name);
  if (j == nullptr) return false;
  Journal decoded;
  const JournalBytes b =
      decode_journal(reinterpret_cast<const std::uint8_t*>(j->data()), j->size(), decoded);
  return b == JournalBytes::good || b == JournalBytes::torn;
}

// What a save case starts from and writes.
struct SaveCase {
  const char* what;
  std::string before;  // the list file
  std::string record;  // the new record
  bool cut;
  bool made = false;  // no file before: this run makes it
};

std::string renamed_record() {
  return bytes_of(named_record("After the save"));
}

std::vector<SaveCase> save_cases() {
  const std::string old_record = bytes_of(named_record("Before the save"));
  return {
      {"a new file", "", bytes_of(record::default_record()), false, true},
      {"an empty file", "", bytes_of(record::default_record()), false},
      {"a file shorter than the record", "short", renamed_record(), false},
      {"a save with n", old_record + list_data(3000), renamed_record(), false},
      {"a save with y", old_record + list_data(3000), bytes_of(named_record("After", -1, -1)),
       true},
  };
}

// The file as it must stand after the save: the new record, the list data
// kept or cut.
std::string after_save(const SaveCase& c) {
  const std::size_t size = head_size;
  return c.record + (c.cut || c.before.size() <= size ? "" : c.before.substr(size));
}

// The steps of a save, and the point from which a crash must leave the new
// record: once the journal and its name are flushed.
struct Logged {
  Disk start;
  std::vector<Step> log;
  std::size_t sure_from = 0;
};

Logged logged_save(const SaveCase& c) {
  Disk start;
  if (!c.made) {
    start.files.push_back(c.before);
    start.names[list_name] = 0;
  }
  MemFiles files(start);
  EXPECT_EQ(save(files, c.record, c.cut, c.made).outcome, Saved::ok) << c.what;
  Logged l{start, files.log(), 0};
  bool journal_made = false;
  for (std::size_t i = 0; i < l.log.size(); ++i) {
    if (l.log[i].op == Op::create && l.log[i].name == journal_name) journal_made = true;
    if (journal_made && l.log[i].op == Op::flush_folder) {
      l.sure_from = i + 1;
      break;
    }
  }
  EXPECT_GT(l.sure_from, 0u) << c.what << ": the journal's folder is never flushed";
  EXPECT_EQ(*files.disk().file(list_name), after_save(c)) << c.what;
  EXPECT_EQ(files.disk().file(journal_name), nullptr) << c.what;
  return l;
}

// After the next open: the old file or the new one, whole, and no journal
// that recovery would take.
void expect_whole(const SaveCase& c, const Disk& d, bool must_be_new, const std::string& where) {
  const std::string* list = d.file(list_name);
  ASSERT_NE(list, nullptr) << where;
  const bool is_new = *list == after_save(c);
  EXPECT_TRUE(is_new || (!must_be_new && *list == c.before))
      << where << ": the file holds neither record with its list data (" << list->size()
      << " bytes)";
  EXPECT_FALSE(trusted_journal(d)) << where << ": a journal was left behind";
}

TEST(Crash, EveryStepOfEveryKindOfSaveLeavesTheOldOrTheNewRecord) {
  for (const SaveCase& c : save_cases()) {
    SCOPED_TRACE(c.what);
    const Logged l = logged_save(c);
    const std::uint64_t states = each_crash(l.start, l.log, [&](std::size_t k, const Disk& d) {
      MemFiles files(d);
      const Recovery r = open_and_recover(files);
      const std::string where = std::string(c.what) + ", crash at step " + std::to_string(k);
      EXPECT_NE(r.found, Found::failed) << where;
      expect_whole(c, files.disk(), k >= l.sure_from, where);
    });
    EXPECT_GT(states, l.log.size()) << "some steps were in flight";
    std::printf("%s: %zu steps, %llu disks\n", c.what, l.log.size(),
                static_cast<unsigned long long>(states));
  }
}

// A crash in the middle of the recovery: the next open does the same again.
TEST(Crash, ARecoveryCutShortIsFinishedByTheNextOne) {
  for (const SaveCase& c : save_cases()) {
    SCOPED_TRACE(c.what);
    const Logged l = logged_save(c);
    std::uint64_t recoveries = 0;
    each_crash(l.start, l.log, [&](std::size_t k, const Disk& d) {
      // Every recovery that writes has crash states of its own.
      if (k < l.sure_from) return;
      MemFiles files(d);
      if (open_and_recover(files).found != Found::rolled_forward) return;
      ++recoveries;
      each_crash(d, files.log(), [&](std::size_t j, const Disk& again) {
        MemFiles next(again);
        EXPECT_NE(open_and_recover(next).found, Found::failed);
        expect_whole(
            c, next.disk(), true,
            "crash at step " + std::to_string(k) + ", then at recovery step " + std::to_string(j));
      });
    });
    EXPECT_GT(recoveries, 0u);
    std::printf("%s: %llu recoveries, each crashed at every step\n", c.what,
                static_cast<unsigned long long>(recoveries));
  }
}

// Another program writes the file after the crash, without a look at the
// journal: the file it leaves is never rolled over, and a journal that
// matches no more stays where it is.
TEST(Crash, AFileChangedAfterTheCrashIsLeftAlone) {
  const SaveCase c = save_cases()[3];  // a save with n
  const Logged l = logged_save(c);
  const struct {
    const char* what;
    void (*change)(std::string&);
  } changes[] = {
      {"list data appended", [](std::string& f) { f += "more list data"; }},
      {"a byte of the record", [](std::string& f) { f[100] = '\x7f'; }},
      {"cut to the record", [](std::string& f) { f.resize(head_size); }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    each_crash(l.start, l.log, [&](std::size_t k, const Disk& d) {
      if (k < l.sure_from || d.file(journal_name) == nullptr || d.file(list_name) == nullptr) {
        return;
      }
      Disk theirs = d;
      change.change(theirs.files[static_cast<std::size_t>(theirs.names[list_name])]);
      MemFiles files(theirs);
      const Recovery r = open_and_recover(files);
      const std::string where = "crash at step " + std::to_string(k);
      EXPECT_EQ(*files.disk().file(list_name), *theirs.file(list_name)) << where;
      ASSERT_NE(files.disk().file(journal_name), nullptr) << where;
      EXPECT_EQ(r.found, Found::left) << where;
    });
  }
}

// A journal whose list file is gone, and one beside another file of the
// same name: the next open leaves both alone.
TEST(Crash, AJournalOfAnotherFileIsNeverApplied) {
  const SaveCase c = save_cases()[3];  // a save with n
  const Logged l = logged_save(c);
  std::uint64_t seen = 0;
  each_crash(l.start, l.log, [&](std::size_t k, const Disk& d) {
    if (k < l.sure_from || d.file(journal_name) == nullptr || d.file(list_name) == nullptr) return;
    ++seen;
    const std::string journal = *d.file(journal_name);
    // Gone: the next open makes a new, empty file of that name.
    Disk gone = d;
    gone.names.erase(list_name);
    MemFiles made(gone);
    EXPECT_EQ(open_and_recover(made).found, Found::left);
    EXPECT_EQ(*made.disk().file(list_name), "");
    EXPECT_EQ(*made.disk().file(journal_name), journal);
    // Another file, with the same bytes, under the name.
    Disk other = d;
    other.files.push_back(*d.file(list_name));
    other.names[list_name] = static_cast<int>(other.files.size() - 1);
    MemFiles files(other);
    EXPECT_EQ(open_and_recover(files).found, Found::left);
    EXPECT_EQ(*files.disk().file(list_name), *other.file(list_name));
    EXPECT_EQ(*files.disk().file(journal_name), journal);
  });
  EXPECT_GT(seen, 0u);
}

}  // namespace
