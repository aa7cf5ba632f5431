/*
 * Stands between the program's file code and the host's file calls, so that a test can make a
 * chosen call fail or come up short. A call is first given a purpose, worked out from the file's
 * name or handle, its position and its last change. It is then counted, logged and held against
 * the injected faults, and unless an error fault fires it goes on to the calls behind. All of this
 * lives in one shared state that outlasts a single run, so tests clear the faults and counts
 * between runs.
 */
#include "support/fault_files.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "files/list_file.h"

namespace test {

using files::head_size;
using files::host_calls;
using files::use_file_calls;

namespace {

// Which file a name or a handle is.
enum class Role { list, journal, made };

// The length test comes first because name + n - k would point before the start of a name shorter
// than the suffix.
bool ends_with(const char* name, const char* suffix) {
  const std::size_t n = std::strlen(name);
  const std::size_t k = std::strlen(suffix);
  return n >= k && std::strcmp(name + n - k, suffix) == 0;
}

// The journal's temporary name: "-journal." and a ".new" at the end.
bool journal_temporary(const char* name) {
  // Text may stand between the two parts: "a.dvl-journal.7.new" is a journal's temporary name,
  // while "a.dvl.new" has no "-journal." and is not.
  const char* const at = std::strstr(name, "-journal.");
  return at != nullptr && ends_with(at, ".new");
}

// The journal is tested before the made file because its temporary name ends in ".new" too, and
// would otherwise count as Role::made. A name that fits neither pattern is taken for the list
// file.
Role role_of(const char* name) {
  if (ends_with(name, "-journal") || journal_temporary(name)) return Role::journal;
  if (ends_with(name, ".new")) return Role::made;
  return Role::list;
}

// What the layer knows of an open handle: which file, where it stands,
// and what last changed the file through it.
struct Handle {
  Role role = Role::list;
  // Kept here by adding up reads, writes and seeks, without asking the host. It is -1 after a
  // failed seek, when the place is unknown.
  std::int64_t pos = 0;
  // Decides whether the next flush of the list file counts as cut_flush or record_flush.
  bool last_change_cut = false;
};

// A fault together with its own progress, so that two faults waiting for the same kind of call
// count separately.
struct Injected {
  Fault fault;
  int seen = 0;  // the calls it stands for since it was injected
  bool fired = false;
};

struct State {
  std::vector<Injected> faults;
  // The log of calls in the order made, including those a fault stood in for; purpose_count reads
  // it.
  std::vector<CallMade> made;
  // [0]: calls on the list file (and on the new file), [1]: on the journal.
  int kinds[2][file_call_kinds] = {};
  // Keyed by the handle number that the calls behind gave out. An entry lives from a successful
  // open to the close.
  std::map<int, Handle> handles;
  // Journal names that this run removed (and has not made again since).
  std::set<std::string> removed;
  // Not owned. Null means the host's own calls.
  FileCalls* behind = nullptr;
};

// A static inside the function is built on first use, so calls that arrive while other globals are
// still being set up find it ready.
State& state() {
  static State s;
  return s;
}

FileCalls& behind() {
  return state().behind != nullptr ? *state().behind : host_calls();
}

// Null for a handle that was not opened through this layer. The pointer holds until that handle is
// closed or the table is cleared; adding other entries to a std::map does not move it.
Handle* handle(int h) {
  const auto it = state().handles.find(h);
  return it == state().handles.end() ? nullptr : &it->second;
}

// An unknown handle counts as the list file, so its calls are still tallied and can still meet a
// fault.
Role role_of(int h) {
  const Handle* o = handle(h);
  return o == nullptr ? Role::list : o->role;
}

// Lets stat tell a look before the open from a check made while the list file is held.
bool list_open() {
  for (const auto& [h, o] : state().handles) {
    if (o.role == Role::list) return true;
  }
  return false;
}

// Picks one of three purposes by role. All three arguments are given even where a role has no
// purpose of its own; Purpose::other fills that place.
Purpose by_role(Role r, Purpose list, Purpose journal, Purpose made) {
  return r == Role::list ? list : r == Role::journal ? journal : made;
}

// A fault by purpose ignores the kind of call and the journal flag, since the purpose settles
// both. A fault by kind needs both to agree, and there the new file falls on the non-journal side,
// as in the counts.
bool matches(Injected& i, FileCall call, Purpose p, bool journal) {
  const FaultOn& on = i.fault.on;
  switch (on.by) {
    case FaultOn::By::purpose:
      return on.purpose == p;
    case FaultOn::By::kind:
      return on.call == call && i.fault.journal == journal;
    case FaultOn::By::any:
      return true;
  }
  return false;
}

// Records the call; returns the fault that stands in for it, if any.
const Fault* fault_for(FileCall call, Purpose p, bool journal, std::int64_t at = -1,
                       std::int64_t size = 0) {
  // With nth = 2, the first matching call passes, the second fires, and the third fires only if
  // the fault repeats. Each matching fault has its count raised even when an earlier one has
  // already taken the call, so nth refers to calls made, not to calls left over. The first
  // injected wins. The returned pointer leads into the vector of faults and holds only until
  // faults are added or cleared.
  State& s = state();
  ++s.kinds[journal ? 1 : 0][static_cast<int>(call)];
  const Fault* found = nullptr;
  for (Injected& i : s.faults) {
    if (!matches(i, call, p, journal)) continue;
    ++i.seen;
    if (found == nullptr && (i.seen == i.fault.nth || (i.fault.repeat && i.seen > i.fault.nth))) {
      i.fired = true;
      found = &i.fault;
    }
  }
  // Logged whether or not a fault fired; the last value tells which. Calls that give no position
  // are logged with -1.
  s.made.push_back({call, p, at, size, found != nullptr});
  return found;
}

// Records the call and fails it when an error fault names it.
bool fails(FileCall call, Purpose p, bool journal, const Fault** fault = nullptr,
           std::int64_t at = -1, std::int64_t size = 0) {
  // A fault with error 0 is not a failure: the caller gets false and goes on, but receives the
  // fault through the pointer so that it can shorten the transfer. errno is set here because
  // callers report failure only by -1.
  const Fault* f = fault_for(call, p, journal, at, size);
  if (fault != nullptr) *fault = f;
  if (f == nullptr || f->error == 0) return false;
  errno = f->error;
  return true;
}

// A negative count sets no limit. With n = 256, a count of 10 gives 10, a count of 300 leaves 256,
// and a count of 0 moves nothing.
std::size_t limited(const Fault* f, std::size_t n) {
  return f != nullptr && f->count >= 0 && static_cast<std::size_t>(f->count) < n
             ? static_cast<std::size_t>(f->count)
             : n;
}

// Signed, so that it compares properly with positions, which can be -1.
constexpr auto head = static_cast<std::int64_t>(head_size);

// The overrides share one pattern: find the role, derive the purpose, ask for a fault, then
// forward and update the handle's entry. An injected error returns before the forward, so the real
// file stays untouched; close is the exception.
class FaultyFiles final : public FileCalls {
 public:
  int open(const char* name, OpenKind kind, unsigned perm) override {
    const Role r = role_of(name);
    const Purpose p =
        by_role(r, Purpose::open,
                kind == OpenKind::create_new ? Purpose::journal_create : Purpose::journal_open,
                Purpose::new_create);
    if (fails(FileCall::open, p, r == Role::journal)) return -1;
    const int h = behind().open(name, kind, perm);
    if (h >= 0) {
      // Assigned rather than inserted, so an old entry under a reused handle number is replaced
      // and the position starts at 0.
      state().handles[h] = Handle{r, 0, false};
      // A journal made again is no longer a removed one, so its next folder flush counts as
      // journal_folder_flush.
      if (r == Role::journal && kind == OpenKind::create_new) state().removed.erase(name);
    }
    return h;
  }
  int remove(const char* name) override {
    const Role r = role_of(name);
    // The temporary name needs its own test, as role_of gives Role::journal for it and for the
    // final name alike.
    const Purpose p = journal_temporary(name) ? Purpose::journal_temporary_remove
                                              : by_role(r, Purpose::other, Purpose::journal_remove,
                                                        Purpose::new_remove);
    if (fails(FileCall::remove, p, r == Role::journal)) return -1;
    const int result = behind().remove(name);
    // Only a removal that really happened is noted; after an injected or a host failure the name
    // still stands.
    if (result == 0 && r == Role::journal) state().removed.insert(name);
    return result;
  }
  int link(const char* existing, const char* name) override {
    // The purpose follows the existing name, while the journal count follows the new one.
    const Purpose p = role_of(existing) == Role::made ? Purpose::new_link : Purpose::other;
    return fails(FileCall::link, p, role_of(name) == Role::journal) ? -1
                                                                    : behind().link(existing, name);
  }
  std::int64_t read(int h, void* buf, std::size_t n) override {
    const Role r = role_of(h);
    const std::int64_t at = position(h);
    // The position before the read decides: 0 up to head - 1 is a head read, while head itself,
    // anything beyond it, or an unknown -1 is a data read.
    const Purpose p = by_role(r, at >= 0 && at < head ? Purpose::head_read : Purpose::data_read,
                              Purpose::journal_read, Purpose::other);
    const Fault* f = nullptr;
    if (fails(FileCall::read, p, r == Role::journal, &f, at, static_cast<std::int64_t>(n))) {
      return -1;
    }
    // A short read asks the host for fewer bytes, so the host's own position and the one kept here
    // move by the same amount.
    return moved(h, behind().read(h, buf, limited(f, n)));
  }
  std::int64_t write(int h, const void* buf, std::size_t n) override {
    const Role r = role_of(h);
    const std::int64_t at = position(h);
    const Purpose p = by_role(r, at >= 0 && at < head ? Purpose::record_write : Purpose::other,
                              Purpose::journal_write, Purpose::new_write);
    const Fault* f = nullptr;
    if (fails(FileCall::write, p, r == Role::journal, &f, at, static_cast<std::int64_t>(n))) {
      return -1;
    }
    // Cleared before the write is forwarded, so the next flush counts as the record's even if the
    // host's write fails.
    if (Handle* o = handle(h)) o->last_change_cut = false;
    return moved(h, behind().write(h, buf, limited(f, n)));
  }
  std::int64_t lseek(int h, std::int64_t pos, int whence) override {
    const Role r = role_of(h);
    // Judged by the offset asked for, not the one reached. Only a seek from the start can be a
    // head or cut seek; one relative to the current place or the end is a data seek even with
    // offset 0.
    const Purpose on_list = whence != host::seek_set ? Purpose::data_seek
                            : pos == 0               ? Purpose::head_seek
                            : pos == head            ? Purpose::cut_seek
                                                     : Purpose::data_seek;
    if (fails(FileCall::lseek, by_role(r, on_list, Purpose::other, Purpose::new_seek),
              r == Role::journal, nullptr, pos)) {
      return -1;
    }
    const std::int64_t to = behind().lseek(h, pos, whence);
    // After a failed seek the position stays unknown, and moved leaves it alone, until a later
    // seek succeeds.
    if (Handle* o = handle(h)) o->pos = to >= 0 ? to : -1;
    return to;
  }
  int truncate(int h, std::int64_t size) override {
    const Role r = role_of(h);
    // The new length is logged in the place where reads and writes log their position; reserve
    // does the same with its size.
    if (fails(FileCall::chsize, by_role(r, Purpose::cut, Purpose::other, Purpose::new_cut),
              r == Role::journal, nullptr, size)) {
      return -1;
    }
    if (Handle* o = handle(h)) o->last_change_cut = true;
    return behind().truncate(h, size);
  }
  int fsync(int h) override {
    const Role r = role_of(h);
    const Handle* o = handle(h);
    // Write then flush gives record_flush, cut then flush gives cut_flush. The flush does not
    // reset the mark, so a second flush after the same cut is again a cut_flush.
    const Purpose on_list =
        o != nullptr && o->last_change_cut ? Purpose::cut_flush : Purpose::record_flush;
    return fails(FileCall::fsync, by_role(r, on_list, Purpose::journal_flush, Purpose::new_flush),
                 r == Role::journal)
               ? -1
               : behind().fsync(h);
  }
  int close(int h) override {
    // The handle is released even when a fault stands in for the result.
    const Role r = role_of(h);
    // The role is read before this erase; afterwards the handle would be unknown and a journal's
    // close would pass for the list file's. The fault is asked for after the real close, so errno
    // ends up as the injected one.
    state().handles.erase(h);
    const int result = behind().close(h);
    return fails(FileCall::close,
                 by_role(r, Purpose::close, Purpose::journal_close, Purpose::new_close),
                 r == Role::journal)
               ? -1
               : result;
  }
  int stat(const char* name, FileInfo& info) override {
    const Role r = role_of(name);
    // The same host call has two meanings: with a list handle open it checks that the name still
    // leads there, without one it is the look before the open.
    const Purpose p = by_role(r, list_open() ? Purpose::name_check : Purpose::look_before_open,
                              Purpose::journal_look, Purpose::other);
    return fails(FileCall::stat, p, r == Role::journal) ? -1 : behind().stat(name, info);
  }
  int fstat(int h, FileInfo& info) override {
    const Role r = role_of(h);
    const Purpose p =
        by_role(r, Purpose::handle_look, Purpose::journal_handle_look, Purpose::new_handle_look);
    return fails(FileCall::fstat, p, r == Role::journal) ? -1 : behind().fstat(h, info);
  }
  int lock(int h) override {
    const Role r = role_of(h);
    return fails(FileCall::lock, by_role(r, Purpose::lock, Purpose::other, Purpose::new_lock),
                 r == Role::journal)
               ? -1
               : behind().lock(h);
  }
  int reserve(int h, std::int64_t n) override {
    const Role r = role_of(h);
    if (fails(FileCall::reserve, by_role(r, Purpose::room, Purpose::other, Purpose::new_room),
              r == Role::journal, nullptr, n)) {
      return -1;
    }
    const int result = behind().reserve(h, n);
    // Room made by writing it changes the file's length.
    if (Handle* o = handle(h); o != nullptr && result > 0) o->last_change_cut = true;
    return result;
  }
  std::int64_t file_size_limit() override {
    // Here the fault's count is the limit itself, reported in place of the host's, and its error
    // is not used. A negative count lets the host answer, though the fault still counts as fired.
    const Fault* f = fault_for(FileCall::limit, Purpose::size_limit, false);
    if (f != nullptr && f->count >= 0) return f->count;
    return behind().file_size_limit();
  }
  int sync_folder(const char* name) override {
    const Role r = role_of(name);
    // Removing "a-journal" and then flushing by that name gives journal_gone_flush; once the
    // journal has been made or renamed into place again, the same flush is journal_folder_flush.
    const Purpose on_journal = state().removed.count(name) != 0 ? Purpose::journal_gone_flush
                                                                : Purpose::journal_folder_flush;
    const Purpose p = by_role(r, Purpose::folder_flush, on_journal, Purpose::other);
    return fails(FileCall::sync_folder, p, r == Role::journal) ? -1 : behind().sync_folder(name);
  }
  int rename_no_replace(const char* from, const char* to) override {
    // The destination decides, since the journal takes its final name by this rename.
    const bool journal = role_of(to) == Role::journal;
    if (fails(FileCall::rename, journal ? Purpose::journal_rename : Purpose::other, journal)) {
      return -1;
    }
    const int result = behind().rename_no_replace(from, to);
    // The final name exists again, so it must leave the removed set, just as after a fresh open.
    if (result == 0) state().removed.erase(to);
    return result;
  }
  int real_name(const char* name, char* out, std::size_t size) override {
    return fails(FileCall::real_name, Purpose::real_name, false)
               ? -1
               : behind().real_name(name, out, size);
  }
  int case_variants(const char* name, std::vector<std::string>& found) override {
    return fails(FileCall::case_variants, Purpose::case_look, false)
               ? -1
               : behind().case_variants(name, found);
  }

 private:
  // The -1 for an unknown handle falls outside the head's range, so such a read or write is not
  // taken for one on the head.
  static std::int64_t position(int h) {
    const Handle* o = handle(h);
    return o == nullptr ? -1 : o->pos;
  }
  // Passes the result through unchanged so that it can wrap the forwarded call. Errors and end of
  // file (n <= 0) move nothing.
  static std::int64_t moved(int h, std::int64_t n) {
    if (Handle* o = handle(h); o != nullptr && n > 0 && o->pos >= 0) o->pos += n;
    return n;
  }
};

FaultyFiles faulty;

// In front of the host's calls from the start, so that calls are counted
// before any fault is set.
const bool installed = [] {
  use_file_calls(&faulty);
  return true;
}();

}  // namespace

// Wording for test messages. The switch has no default, so a compiler that warns about unhandled
// enumerators can point out a new purpose without text; a value outside the enum gives "".
const char* purpose_text(Purpose p) {
  switch (p) {
    case Purpose::look_before_open:
      return "the look at the name before the open";
    case Purpose::name_check:
      return "the check that the name leads to the open file";
    case Purpose::open:
      return "the open of the list file";
    case Purpose::handle_look:
      return "a look at the list file's handle";
    case Purpose::lock:
      return "the lock";
    case Purpose::real_name:
      return "the look for the real name";
    case Purpose::case_look:
      return "the look for names that differ only in case";
    case Purpose::head_seek:
      return "a seek to the head";
    case Purpose::cut_seek:
      return "the seek behind the record";
    case Purpose::data_seek:
      return "a seek for list data";
    case Purpose::head_read:
      return "the head's read";
    case Purpose::data_read:
      return "a read of list data";
    case Purpose::record_write:
      return "the record's write";
    case Purpose::room:
      return "the room reservation";
    case Purpose::size_limit:
      return "the file-size limit";
    case Purpose::cut:
      return "the cut";
    case Purpose::record_flush:
      return "the list file's flush";
    case Purpose::cut_flush:
      return "the flush after the cut";
    case Purpose::close:
      return "the list file's close";
    case Purpose::folder_flush:
      return "the folder flush";
    case Purpose::journal_look:
      return "the look at the journal's name";
    case Purpose::journal_open:
      return "the journal's open to read";
    case Purpose::journal_create:
      return "the journal's making";
    case Purpose::journal_rename:
      return "the journal's taking its name";
    case Purpose::journal_handle_look:
      return "a look at the journal's handle";
    case Purpose::journal_read:
      return "the journal's read";
    case Purpose::journal_write:
      return "the journal's write";
    case Purpose::journal_flush:
      return "the journal's flush";
    case Purpose::journal_close:
      return "the journal's close";
    case Purpose::journal_remove:
      return "the journal's removal";
    case Purpose::journal_temporary_remove:
      return "the removal of the journal's temporary name";
    case Purpose::journal_folder_flush:
      return "the journal's folder flush";
    case Purpose::journal_gone_flush:
      return "the folder flush after the journal's removal";
    case Purpose::new_create:
      return "the new file's making";
    case Purpose::new_handle_look:
      return "a look at the new file's handle";
    case Purpose::new_lock:
      return "the new file's lock";
    case Purpose::new_room:
      return "the new file's room reservation";
    case Purpose::new_seek:
      return "a seek in the new file";
    case Purpose::new_write:
      return "a write into the new file";
    case Purpose::new_cut:
      return "the new file's length";
    case Purpose::new_flush:
      return "the new file's flush";
    case Purpose::new_close:
      return "the new file's close";
    case Purpose::new_link:
      return "the new file's taking the name";
    case Purpose::new_remove:
      return "the removal of the new file's own name";
    case Purpose::other:
      return "another call";
  }
  return "";
}

// Puts this layer in front again in case other calls were set since. Counting starts at 0 here, so
// nth = 1 means the next matching call, whatever was made before.
void inject_fault(const Fault& fault) {
  use_file_calls(&faulty);
  state().faults.push_back({fault, 0, false});
}

// Open handles and the calls behind are kept: a file still open must keep its role and position
// for the calls that follow.
void clear_faults() {
  use_file_calls(&faulty);
  State& s = state();
  s.faults.clear();
  s.made.clear();
  s.removed.clear();
  for (auto& k : s.kinds) {
    for (int& n : k) n = 0;
  }
}

// The handle table is emptied because its numbers came from the previous calls and could mean
// other files under the new ones. Switch while no file is open, and keep the object alive as long
// as it is in use. Null goes back to the host; faults and counts stay.
void use_calls_behind(FileCalls* calls) {
  state().behind = calls;
  state().handles.clear();
}

// Includes calls that a fault stood in for. Calls on the new file are found under journal = false.
int call_count(FileCall call, bool journal) {
  return state().kinds[journal ? 1 : 0][static_cast<int>(call)];
}

int purpose_count(Purpose p) {
  int n = 0;
  for (const CallMade& c : state().made) n += c.purpose == p ? 1 : 0;
  return n;
}

// A reference to the live log: further calls add to it and clear_faults empties it, so copy it to
// compare two runs.
const std::vector<CallMade>& calls_made() {
  return state().made;
}

// Above 0 after a run means some fault never met its call, so the run did not exercise what the
// test set up.
int unfired_faults() {
  int n = 0;
  for (const Injected& i : state().faults) n += i.fired ? 0 : 1;
  return n;
}

}  // namespace test
