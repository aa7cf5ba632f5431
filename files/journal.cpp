#include "files/journal.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace files {

namespace {

// Whether errno says that no journal can be made here at all, rather than
// that something went wrong: a folder that cannot be written, a full disk,
// a name too long or not allowed there, no descriptor left for it.
bool no_journal_here(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENAMETOOLONG ||
         error == EINVAL || error == ENOSPC || error == host::error_quota || error == EMFILE ||
         error == ENFILE;
}

// What a journal beside the opened file says of it. `torn`: never
// completed, beside a head that is one of the records it still holds;
// `damaged`: beside any other.
enum class Verdict { none, trusted, torn, damaged, mismatch, unreadable };

// How many temporary names a journal may take before it gives up.
constexpr int temporary_names = 8;

// Whether the journal can be the one of a save of this file, as the file
// stands: the same file, a length that the save could have left, and a head
// whose every byte is the old record's or the new one's. A crash leaves
// each 512-byte piece old or new as the disk wrote it; a write that stopped
// short, and the old bytes put back over it, can stop inside one.
bool belongs(const Journal& j, const FileInfo& file, const std::uint8_t* now, std::size_t count) {
  if (j.volume != file.volume || j.file_id != file.file_id) return false;
  // A file made later may get the number of a deleted one, never its birth
  // time. A journal without one (of a host that keeps none, or of an older
  // build) is judged without it.
  if (j.has_birth && (!file.has_birth || file.birth != j.birth)) return false;
  const auto size = static_cast<std::uint64_t>(file.size);
  const std::uint64_t low = j.old_size < j.new_size ? j.old_size : j.new_size;
  const std::uint64_t high = j.old_size < j.new_size ? j.new_size : j.old_size;
  if (size < low || size > high ||
      j.new_size !=
          static_cast<std::uint64_t>(size_after(static_cast<std::int64_t>(j.old_size), j.cut))) {
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (now[i] != j.old_head[i] && now[i] != j.new_head[i]) return false;
  }
  return true;
}

// Whether a torn journal's head is, byte for byte, one of the records that
// it still holds: the new one whole, or the old one with the zero bytes
// that follow a shorter file's in the journal.
bool head_is_a_copy(const Journal& j, Copies held, const std::uint8_t* now, std::size_t count) {
  if (held.new_head && count == head_size && std::memcmp(now, j.new_head, head_size) == 0) {
    return true;
  }
  if (!held.old_head || std::memcmp(now, j.old_head, count) != 0) return false;
  for (std::size_t i = count; i < head_size; ++i) {
    if (j.old_head[i] != 0) return false;
  }
  return true;
}

// Reads the journal beside the file into `j`: `trusted` when its bytes are
// good, whatever the file holds; `torn` with what it still holds in `held`.
Verdict read_journal(ListFile& f, Journal& j, Copies& held, Trouble& t) {
  if (f.journal[0] == '\0') return Verdict::none;
  const int h = open_no_link(f.journal);
  if (h < 0) {
    // No journal there, nor any that could be there: a name too long or not
    // allowed in that folder.
    if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG || errno == EINVAL) {
      return Verdict::none;
    }
    // A link, or a name that cannot be opened: not ours to judge. No
    // descriptor left to open it with says nothing of whether it is there:
    // a name that nothing has is no journal.
    const int error = errno;
    FileInfo there;
    if (error != ELOOP && name_info(f.journal, there) != 0 && errno == ENOENT) return Verdict::none;
    t = error == ELOOP ? Trouble{Why::journal_mismatch, 0} : system_trouble(error);
    return Verdict::mismatch;
  }
  FileInfo at;
  static std::uint8_t bytes[journal_size + 1];
  std::int64_t got = -1;
  bool ours = false;
  if (handle_info(h, at) == 0) {
    ours = at.regular && (at.mine || at.owner == f.opened.owner);
    if (ours) got = read(h, bytes, sizeof bytes);
  }
  const int error = errno;
  close(h);
  if (!ours) {
    // Not a regular file, or another user's: never ours to change.
    t = {Why::journal_mismatch, 0};
    return Verdict::mismatch;
  }
  if (got < 0) {
    t = system_trouble(error);
    return Verdict::unreadable;
  }
  switch (decode_journal(bytes, static_cast<std::size_t>(got), j)) {
    case JournalBytes::no_magic:
    case JournalBytes::other_version:
      t = {Why::journal_mismatch, 0};
      return Verdict::mismatch;
    case JournalBytes::torn:
      held = torn_copies(bytes, static_cast<std::size_t>(got), j);
      return Verdict::torn;
    case JournalBytes::good:
      break;
  }
  return Verdict::trusted;
}

// Removes a journal's name; errno says why not. Where a program that holds
// the file open keeps it from being removed (a Windows share mode), it is
// tried again for a while: such a program (a virus scanner, an indexer)
// lets go soon.
bool remove_journal_name(const char* name) {
  using clock = std::chrono::steady_clock;
  const auto until = clock::now() + std::chrono::seconds(1);
  while (remove_name(name) != 0) {
    if (errno != EWOULDBLOCK || clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Whether the file at a temporary name, left by an earlier run, is ours to
// take again: a regular file of the list file's owner or ours, empty or
// one of our journals. Anything else there is passed over.
bool leftover_of_ours(const ListFile& f, const char* name) {
  const int h = open_no_link(name);
  if (h < 0) return false;
  FileInfo at;
  char magic[sizeof journal_magic] = {};
  bool ours = handle_info(h, at) == 0 && at.regular && (at.mine || at.owner == f.opened.owner);
  if (ours && at.size != 0) {
    ours = read(h, magic, sizeof magic) == std::int64_t{sizeof magic} &&
           std::memcmp(magic, journal_magic, sizeof magic) == 0;
  }
  close(h);
  return ours;
}

// Makes the journal's file under the first temporary name that is free or
// holds a leftover of ours, which goes first: its name into `name`.
int create_temporary(const ListFile& f, char* name, std::size_t room) {
  // It holds the record twice: no one may read it who may not read the
  // file. And its owner may write it: a file that may not be written is one
  // that Windows does not remove.
  const unsigned perm = (f.opened.perm & 0777) | 0200;
  for (int n = 0; n < temporary_names; ++n) {
    if (!temporary_journal_name(f, n, name, room)) {
      errno = ENAMETOOLONG;
      return -1;
    }
    const int h = create_new(name, perm);
    if (h >= 0 || errno != EEXIST) return h;
    if (leftover_of_ours(f, name) && remove_name(name) == 0) {
      const int again = create_new(name, perm);
      if (again >= 0 || errno != EEXIST) return again;
    }
  }
  errno = EEXIST;
  return -1;
}

// Reads the journal and the file's head and judges them. `now` and `count`
// get the head, `info` the file as it stands.
Verdict examine(ListFile& f, Journal& j, std::uint8_t* now, std::size_t& count, FileInfo& info,
                Trouble& t) {
  Copies held;
  const Verdict v = read_journal(f, j, held, t);
  if (v != Verdict::trusted && v != Verdict::torn) return v;
  const std::int64_t head = lseek(f.h, 0, 0) == 0 ? read(f.h, now, head_size) : -1;
  if (head < 0 || handle_info(f.h, info) != 0) {
    t = system_trouble(errno);
    return Verdict::unreadable;
  }
  count = static_cast<std::size_t>(head);
  lseek(f.h, 0, 0);
  if (v == Verdict::torn) {
    // Only a head that is one of its records says that the file is whole
    // without it; beside any other, the record may be mixed, and the
    // journal is all that is left of what the save was about to do.
    if (head_is_a_copy(j, held, now, count)) return Verdict::torn;
    t = {Why::journal_damaged, 0};
    return Verdict::damaged;
  }
  if (!belongs(j, info, now, count)) {
    t = {Why::journal_mismatch, 0};
    return Verdict::mismatch;
  }
  return Verdict::trusted;
}

}  // namespace

// --- the journal at the open ------------------------------------------------

Recovery look_at_journal(ListFile& f) {
  Recovery r;
  Journal j;
  std::uint8_t now[head_size];
  std::size_t count = 0;
  FileInfo info;
  switch (examine(f, j, now, count, info, r.why)) {
    case Verdict::none:
      break;
    case Verdict::trusted:
      r.found = Found::pending;
      break;
    case Verdict::torn:
      r.found = Found::incomplete;
      break;
    case Verdict::damaged:
      r.found = Found::damaged;
      break;
    case Verdict::mismatch:
      r.found = Found::left;
      break;
    case Verdict::unreadable:
      r.found = Found::failed;
      break;
  }
  return r;
}

Recovery recover_journal(ListFile& f) {
  Recovery r;
  Journal j;
  std::uint8_t now[head_size];
  std::size_t count = 0;
  FileInfo info;
  const Verdict v = examine(f, j, now, count, info, r.why);
  if (v == Verdict::none) return r;
  auto leave = [&](Found found, Trouble why) {
    r.found = found;
    r.why = why;
    f.blocked = why;
    return r;
  };
  if (v == Verdict::mismatch || v == Verdict::unreadable) return leave(Found::left, r.why);
  if (v == Verdict::damaged) return leave(Found::damaged, r.why);
  // Made and removed only under the lock: without one, another program may
  // be in the middle of its own save.
  if (!f.locked) return leave(Found::left, {Why::journal_unlocked, 0});
  if (v == Verdict::torn) {
    // The file is not touched before its journal is whole and flushed.
    if (!remove_journal_name(f.journal)) return leave(Found::failed, system_trouble(errno));
    sync_folder(f.journal);
    r.found = Found::incomplete;
    return r;
  }
  // One fixed sequence, chosen by the journal and the head alone, so that
  // a crash in the middle of it is finished the same way the next time. A
  // cut save is always rolled forward: its list data may be gone already,
  // and the old list pointers must never point into where it was.
  const auto size = static_cast<std::int64_t>(j.new_size);
  const bool finished =
      info.size == size && count == head_size && std::memcmp(now, j.new_head, head_size) == 0;
  const bool ok =
      finished ? flush(f.h) == 0 : write_forward(f, j.new_head, j.cut && info.size > size);
  if (!ok) {
    f.unknown = true;
    f.journal_pending = true;
    r.found = Found::failed;
    r.why = system_trouble(errno);
    lseek(f.h, 0, 0);
    return r;
  }
  // The file holds the new record, flushed, whether or not its journal goes.
  lseek(f.h, 0, 0);
  remember(f, j.new_head, head_size, size);
  if (!remove_journal_name(f.journal)) {
    f.journal_pending = true;
    r.found = Found::not_removed;
    r.why = system_trouble(errno);
    return r;
  }
  sync_folder(f.journal);
  f.journal_pending = false;
  r.found = finished ? Found::finished : Found::rolled_forward;
  return r;
}

void forget_journal(ListFile& f) {
  if (f.journal_pending && drop_journal(f)) f.journal_pending = false;
}

const char* recovery_text(Found found) {
  switch (found) {
    case Found::none:
      return "";
    case Found::finished:
      return "The last save had finished; its journal was removed";
    case Found::rolled_forward:
      return "A save cut short was finished from its journal";
    case Found::incomplete:
      return "A journal that was never finished was removed; the file was not touched";
    case Found::left:
      return "The journal and the file were left alone";
    case Found::failed:
      return "Finishing a save cut short from its journal failed";
    case Found::pending:
      return "A save was cut short; its journal finishes it on the next open for writing";
    case Found::damaged:
      return "The journal and the file were left alone";
    case Found::not_removed:
      return "The save is finished, but its journal could not be removed";
  }
  return "";
}

std::string recovery_line(const ListFile& f, const Recovery& r) {
  if (r.found == Found::none) return {};
  std::string line = recovery_text(r.found);
  if (r.why.why != Why::none) line += std::string(": ") + trouble_text(r.why);
  // What the user has to look at by hand, or may wonder about.
  if (r.found == Found::damaged || r.found == Found::not_removed) {
    line += " (" + core::printable_name(f.journal) + ")";
  }
  return line;
}

bool journal_stays(const Recovery& r) {
  return r.found == Found::left || r.found == Found::failed || r.found == Found::damaged ||
         r.found == Found::not_removed;
}

std::string recovery_report(const ListFile& f, const Recovery& r) {
  std::string line = recovery_line(f, r);
  if (journal_stays(r)) line += "; " + journal_way_out(f);
  return line;
}

std::string journal_left_line(const ListFile& f, const Trouble& why) {
  return "saved, but its journal could not be removed yet: " + std::string(trouble_text(why)) +
         "; the next open removes it (" + core::printable_name(f.journal) + ")";
}

bool temporary_journal_name(const ListFile& f, int n, char* out, std::size_t room) {
  const int written = n == 0 ? std::snprintf(out, room, "%s.new", f.journal)
                             : std::snprintf(out, room, "%s.%d.new", f.journal, n + 1);
  return written > 0 && static_cast<std::size_t>(written) < room;
}

// --- the journal of a save --------------------------------------------------

void name_journal(ListFile& f) {
  f.journal[0] = '\0';
  f.journal_error = 0;
  char real[list_path_capacity];
  if (real_name(f.path, real, sizeof real) != 0) {
    f.journal_error = errno;
    return;
  }
  const std::size_t n = std::strlen(real);
  if (n + sizeof journal_suffix > sizeof f.journal) {
    f.journal_error = ENAMETOOLONG;
    return;
  }
  std::memcpy(f.journal, real, n);
  std::memcpy(f.journal + n, journal_suffix, sizeof journal_suffix);
}

std::int64_t size_after(std::int64_t before, bool cut) {
  const auto size = std::int64_t{head_size};
  return cut || before < size ? size : before;
}

bool finish_pending_journal(ListFile& f, SaveResult& r, bool& changed_since) {
  auto refuse = [&](Trouble t) {
    r.outcome = Saved::refused;
    r.why = t;
    return false;
  };
  changed_since = false;
  // A journal that this run must leave alone stays in the way of any save.
  if (f.blocked.why != Why::none) return refuse(f.blocked);
  if (!f.journal_pending) return true;
  // When another program has changed the file since the failed save, the
  // file stays as that program left it and the journal goes: the save is
  // refused as for any change, and the next one writes over it.
  const Recovery done = recover_journal(f);
  if (done.found == Found::left && done.why.why == Why::journal_mismatch) {
    f.blocked = Trouble{};
    if (!drop_journal(f)) return refuse(system_trouble(errno));
    f.journal_pending = false;
    changed_since = true;
  } else if (done.found == Found::failed) {
    // The file is still as the failed save left it, and the journal stays.
    r.outcome = Saved::damaged;
    r.why = done.why;
    r.undo = done.why;
    return false;
  } else if (done.found == Found::left || done.found == Found::damaged ||
             done.found == Found::not_removed) {
    // A journal that stays in the way would be another save's once this
    // one is written: the save waits until it can go.
    return refuse(done.why);
  }
  return true;
}

Saved make_journal(ListFile& f, const Journal& j, Trouble& t, Trouble& folder) {
  if (!f.locked) {
    t = {Why::no_lock, 0};
    return Saved::no_journal;
  }
  if (f.journal_error != 0) {
    t = system_trouble(f.journal_error);
    return Saved::no_journal;
  }
  std::uint8_t bytes[journal_size];
  encode_journal(j, bytes);
  char temporary[journal_path_capacity + 16];
  const int h = create_temporary(f, temporary, sizeof temporary);
  if (h < 0) {
    t = system_trouble(errno);
    // Every temporary name taken by files not ours: none can be made here.
    return no_journal_here(errno) || errno == EEXIST ? Saved::no_journal : Saved::refused;
  }
  auto give_up = [&](int error) {
    t = system_trouble(error);
    remove_name(temporary);
    errno = error;
  };
  if (write(h, bytes, sizeof bytes) != static_cast<std::int64_t>(sizeof bytes)) {
    give_up(errno);
    close(h);
    // A full disk: a save that needs no new block can still be made in place.
    return t.error == ENOSPC || t.error == host::error_quota ? Saved::no_journal : Saved::refused;
  }
  bool ok = flush(h) == 0;
  ok = close(h) == 0 && ok;
  if (!ok) {
    give_up(errno);
    return Saved::refused;
  }
  // Whole and flushed: only now does it take its name, so that no crash
  // leaves a NAME-journal that is not whole. A file system without such a
  // step, nor links to stand in for it, has no room for a journal.
  if (move_name(temporary, f.journal) != 0) {
    give_up(errno);
    return no_journal_here(t.error) || t.error == EOPNOTSUPP ? Saved::no_journal : Saved::refused;
  }
  if (sync_folder(f.journal) != 0) {
    if (!folder_flush_failed(errno)) {
      folder = system_trouble(errno);
      return Saved::ok;
    }
    t = system_trouble(errno);
    drop_journal(f);
    return Saved::refused;
  }
  return Saved::ok;
}

bool write_forward(ListFile& f, const std::uint8_t* head, bool cut) {
  const std::int64_t size = std::int64_t{head_size};
  return lseek(f.h, 0, 0) == 0 && write(f.h, head, head_size) == size && flush(f.h) == 0 &&
         (!cut || (lseek(f.h, size, 0) == size && chsize(f.h, size) == 0 && flush(f.h) == 0));
}

bool drop_journal(ListFile& f, int* error) {
  const int saved = errno;
  const bool removed = remove_journal_name(f.journal);
  if (!removed && error != nullptr) *error = errno;
  if (removed) sync_folder(f.journal);
  errno = saved;
  return removed;
}

// --- looking at a journal ---------------------------------------------------

JournalView inspect_journal(ListFile& f) {
  JournalView v;
  Copies held;
  Verdict verdict = read_journal(f, v.journal, held, v.why);
  v.decoded = verdict == Verdict::trusted;
  // The same reading and judging as the open's, once the bytes are read.
  if (verdict == Verdict::trusted || verdict == Verdict::torn) {
    verdict = examine(f, v.journal, v.head, v.head_count, v.file, v.why);
  }
  switch (verdict) {
    case Verdict::none:
      break;
    case Verdict::torn:
      v.next = Found::incomplete;
      break;
    case Verdict::damaged:
      v.next = Found::damaged;
      break;
    case Verdict::mismatch:
      v.next = Found::left;
      break;
    case Verdict::unreadable:
      v.next = Found::failed;
      break;
    case Verdict::trusted:
      // As recover_journal tells a save that had finished from one cut short.
      v.next = v.file.size == static_cast<std::int64_t>(v.journal.new_size) &&
                       v.head_count == head_size &&
                       std::memcmp(v.head, v.journal.new_head, head_size) == 0
                   ? Found::finished
                   : Found::rolled_forward;
      break;
  }
  return v;
}

}  // namespace files
