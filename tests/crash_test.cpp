// A crash at every step of a save: the save runs on a file system in
// memory that logs every write, cut, flush, create and remove with its
// bytes; for every point of the log, each disk a crash there can leave is
// built (the calls before it; the unflushed writes torn into any subset of
// their 512-byte sectors, or lost; the unflushed cuts, creates, removes and
// renames each done or lost), and the next open's recovery runs on it. A
// disk is bad when the file holds neither record whole, when a journal that
// recovery would take is left, when the open's words do not match what the
// disk held, or when anything left refuses the save after it.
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
#include "support/fault_files.h"
#include "support/files.h"
#include "support/mem_files.h"
#include "support/record_bytes.h"

using namespace core;
using namespace files;
using namespace test;

namespace {

constexpr std::int64_t sector = 512;
constexpr char list_name[] = "list.dvl";
constexpr char journal_name[] = "list.dvl-journal";
constexpr char temporary_name[] = "list.dvl-journal.new";
// Past this many disks a case takes a sample, the same one every run.
constexpr std::uint64_t most_states = 50000;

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
// or rename is done or lost.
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
  } else if (s.op == Op::rename) {
    if (d.names.count(s.from) != 0 && d.names[s.from] == s.file) d.names.erase(s.from);
    d.names[s.name] = s.file;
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
  std::vector<const Step*> names;  // creates, removes and renames, not flushed
  for (std::size_t i = 0; i < k; ++i) {
    const Step& s = log[i];
    if (s.op == Op::write || s.op == Op::cut) data.push_back(&s);
    if (s.op == Op::create || s.op == Op::remove || s.op == Op::rename) names.push_back(&s);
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

// The first removal of the journal that no flush of its folder follows
// before the next journal is made: the number of the call, or 0. A removal
// that never reaches the disk brings the journal back after a power cut,
// long after its save: beside a file that another program has changed since,
// where it keeps every save out, or beside one that another program has put
// back as it was, where it would be finished over that program's bytes.
std::size_t removal_not_flushed() {
  const std::vector<CallMade>& calls = calls_made();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].purpose != Purpose::journal_remove || calls[i].failed) continue;
    bool flushed = false;
    for (std::size_t k = i + 1; k < calls.size() && !flushed; ++k) {
      if (calls[k].purpose == Purpose::journal_create) break;
      flushed = calls[k].purpose == Purpose::journal_gone_flush;
    }
    if (!flushed) return i + 1;
  }
  return 0;
}

// Uses `files` for every file call while it lives, behind the fault layer.
// Every save and every recovery runs so: each removal of the journal that
// it makes must be followed by the flush of the folder (said once a test).
struct Using {
  explicit Using(FileCalls& files) {
    use_calls_behind(&files);
    clear_faults();
  }
  ~Using() {
    static const ::testing::TestInfo* told = nullptr;
    const ::testing::TestInfo* now = ::testing::UnitTest::GetInstance()->current_test_info();
    if (const std::size_t at = removal_not_flushed(); at != 0 && told != now) {
      told = now;
      ADD_FAILURE() << "the journal's removal, call " << at << " of " << calls_made().size()
                    << ", is not followed by " << purpose_text(Purpose::journal_gone_flush);
    }
    use_calls_behind(nullptr);
    clear_faults();
  }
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
// and the log holds its making too. `faults` stand for calls of the save
// alone; `calls`, when given, gets how many calls the save made, and
// `faulted` the call that a fault stood in for (the record of calls goes
// with the save).
SaveResult save(MemFiles& files, const std::string& head, bool cut, bool made,
                const std::vector<Fault>& faults = {}, std::size_t* calls = nullptr,
                CallMade* faulted = nullptr) {
  const Using in(files);
  ListFile f;
  std::strcpy(f.path, list_name);
  Trouble t;
  EXPECT_EQ(made ? create_list(f, t) : open_existing(f, t), Opened::ok);
  EXPECT_EQ(recover_journal(f).found, Found::none);
  std::uint8_t loaded[head_size];
  EXPECT_GE(load_head(f, loaded, t), 0);
  if (!made) files.clear_log();
  for (const Fault& fault : faults) inject_fault(fault);
  const std::size_t before = calls_made().size();
  const SaveResult r = save_head(f, head.data(), {.cut = cut ? Cut::list_data : Cut::none});
  if (calls != nullptr) *calls = calls_made().size() - before;
  for (const CallMade& call : calls_made()) {
    if (faulted != nullptr && call.failed) *faulted = call;
  }
  EXPECT_EQ(unfired_faults(), 0) << "a fault was never reached";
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
    if ((l.log[i].op == Op::create || l.log[i].op == Op::rename) && l.log[i].name == journal_name) {
      journal_made = true;
    }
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

// What the next open must say of a disk: nothing without a journal at its
// name; with one, that the save had finished or was finished from it. A
// journal at its name that is not whole is bad by itself.
bool expected_found(const SaveCase& c, const Disk& d, Found& found) {
  const std::string* j = d.file(journal_name);
  if (j == nullptr) {
    found = Found::none;
    return true;
  }
  Journal decoded;
  if (decode_journal(reinterpret_cast<const std::uint8_t*>(j->data()), j->size(), decoded) !=
      JournalBytes::good) {
    return false;
  }
  const std::string* list = d.file(list_name);
  found = list != nullptr && *list == after_save(c) ? Found::finished : Found::rolled_forward;
  return true;
}

// The save after the open, as a user makes the next one: "" when it went
// through, otherwise why not.
std::string next_save_fails(const Disk& d) {
  MemFiles files(d);
  const Using in(files);
  ListFile f;
  std::strcpy(f.path, list_name);
  Trouble t;
  if (open_existing(f, t) != Opened::ok) return std::string("the open failed: ") + trouble_text(t);
  recover_journal(f);
  std::uint8_t loaded[head_size];
  std::string why;
  if (load_head(f, loaded, t) < 0) why = std::string("the load failed: ") + trouble_text(t);
  const std::string next = bytes_of(named_record("The next save"));
  const SaveResult r = why.empty() ? save_head(f, next.data()) : SaveResult{};
  if (why.empty() && r.outcome != Saved::ok) {
    why = std::string("the next save failed: ") + trouble_text(r.why);
  }
  close_list(f);
  return why;
}

// next_save_fails, once for each kind of disk that it can meet: the file
// old or new, and each other name with what its file is to a save (empty,
// one of our journals, anything else), which is all that the save looks at
// once the open found no journal to take. Many crashes leave the same.
std::string next_save_fails_on(const SaveCase& c, const Disk& d, bool is_new) {
  static std::map<std::string, std::string> seen;
  std::string kind = std::string(c.what) + (is_new ? ": new" : ": old");
  for (const auto& [name, file] : d.names) {
    if (name == list_name) continue;
    const std::string& bytes = d.files[static_cast<std::size_t>(file)];
    kind += "; " + name +
            (bytes.empty()                                                   ? " empty"
             : bytes.compare(0, sizeof journal_magic, journal_magic, 8) == 0 ? " ours"
                                                                             : " other");
  }
  const auto it = seen.find(kind);
  if (it != seen.end()) return it->second;
  return seen[kind] = next_save_fails(d);
}

// What is wrong with the disk that a crash left, once the next open has
// run on it (`after`, saying `r`): "" when nothing is. The file must hold
// the old record or the new one with their list data (the new one when
// `must_be_new`), no journal that recovery would take may be left, the open
// must say what the disk held, and the save after it must go through.
std::string judge(const SaveCase& c, const Disk& before, const Disk& after, const Recovery& r,
                  bool must_be_new) {
  Found expected = Found::none;
  if (!expected_found(c, before, expected)) return "a journal at its name is not whole";
  const std::string* list = after.file(list_name);
  if (list == nullptr) return "the file is gone";
  const bool is_new = *list == after_save(c);
  if (!is_new && (must_be_new || *list != c.before)) {
    return "the file holds neither record with its list data (" + std::to_string(list->size()) +
           " bytes)";
  }
  if (trusted_journal(after)) return "a journal was left behind";
  if (r.found != expected) {
    return std::string("the open said \"") + recovery_text(r.found) + "\" where \"" +
           recovery_text(expected) + "\" was due";
  }
  return next_save_fails_on(c, after, is_new);
}

// The next open on each disk, judged.
void expect_good(const SaveCase& c, const Disk& d, bool must_be_new, const std::string& where) {
  MemFiles files(d);
  const Recovery r = open_and_recover(files);
  const std::string bad = judge(c, d, files.disk(), r, must_be_new);
  EXPECT_EQ(bad, "") << where;
}

TEST(Crash, EveryStepOfEveryKindOfSaveLeavesTheOldOrTheNewRecord) {
  for (const SaveCase& c : save_cases()) {
    SCOPED_TRACE(c.what);
    const Logged l = logged_save(c);
    const std::uint64_t states = each_crash(l.start, l.log, [&](std::size_t k, const Disk& d) {
      expect_good(c, d, k >= l.sure_from,
                  std::string(c.what) + ", crash at step " + std::to_string(k));
    });
    EXPECT_GT(states, l.log.size()) << "some steps were in flight";
    std::printf("%s: %zu steps, %llu disks\n", c.what, l.log.size(),
                static_cast<unsigned long long>(states));
  }
}

// The order of older builds, the journal made empty under its own name and
// then written, fails the same judge: a crash between the two leaves a
// journal that refuses every save.
TEST(Crash, AJournalMadeUnderItsOwnNameBeforeItIsWrittenIsBad) {
  const SaveCase c = save_cases()[3];  // a save with n
  const Logged l = logged_save(c);
  std::vector<Step> old_order;
  for (Step s : l.log) {
    if (s.op == Op::rename && s.name == journal_name) continue;
    if (s.op == Op::create && s.name == temporary_name) s.name = journal_name;
    old_order.push_back(s);
  }
  ASSERT_LT(old_order.size(), l.log.size()) << "the save gives its journal its name";
  std::uint64_t bad = 0;
  std::string first;
  each_crash(l.start, old_order, [&](std::size_t, const Disk& d) {
    MemFiles files(d);
    const Recovery r = open_and_recover(files);
    const std::string why = judge(c, d, files.disk(), r, false);
    if (why.empty()) return;
    if (bad++ == 0) first = why;
  });
  EXPECT_GT(bad, 0u);
  std::printf("the old order: %llu bad disks, the first: %s\n",
              static_cast<unsigned long long>(bad), first.c_str());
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
        expect_good(
            c, again, true,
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

// Each call of a save fails in turn (EIO, and ENOSPC for a write), on the
// disk in memory behind the fault layer: the save says it wrote only what the
// disk holds; the disk it leaves, and every disk that a crash during it could
// leave, open to the old record or the new one, whole; and the next save
// goes through.
TEST(Crash, EveryFailingCallOfASaveLeavesTheOldOrTheNewRecord) {
  for (const SaveCase& c : save_cases()) {
    SCOPED_TRACE(c.what);
    const Logged l = logged_save(c);
    std::size_t calls = 0;
    {
      MemFiles clean(l.start);
      save(clean, c.record, c.cut, c.made, {}, &calls);
    }
    ASSERT_GT(calls, 5u);
    for (std::size_t i = 1; i <= calls; ++i) {
      for (const int error : {EIO, ENOSPC}) {
        MemFiles files(l.start);
        const Fault fault{.on = FaultOn::any_call(), .nth = static_cast<int>(i), .error = error};
        CallMade failed{};
        const SaveResult r = save(files, c.record, c.cut, c.made, {fault}, nullptr, &failed);
        if (error == ENOSPC && failed.call != FileCall::write) continue;
        const std::string where = "call " + std::to_string(i) + " failed: " + std::to_string(error);
        const std::string* list = files.disk().file(list_name);
        ASSERT_NE(list, nullptr) << where;
        if (r.outcome == Saved::ok) {
          EXPECT_EQ(*list, after_save(c)) << where;
        }
        if (r.outcome == Saved::refused || r.outcome == Saved::undone ||
            r.outcome == Saved::no_journal) {
          EXPECT_EQ(*list, c.before) << where;
        }
        each_crash(l.start, files.log(), [&](std::size_t k, const Disk& d) {
          expect_good(c, d, false, where + ", crash at step " + std::to_string(k));
        });
        expect_good(c, files.disk(), false, where + ", no crash");
        MemFiles next(files.disk());
        open_and_recover(next);
        EXPECT_EQ(save(next, c.record, c.cut, false).outcome, Saved::ok) << where;
        EXPECT_EQ(*next.disk().file(list_name), after_save(c)) << where;
      }
    }
    std::printf("%s: %zu calls, each failed in turn\n", c.what, calls);
  }
}

}  // namespace
