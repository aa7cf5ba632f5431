#include "files/list_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/journal.h"

namespace platform {

namespace {

Trouble system_trouble(int error) {
  return {Why::system, error};
}

bool cannot_lock(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL;
}

// Whether the name or handle leads to a regular file; the trouble if not.
bool regular(const FileInfo& info, Trouble& t) {
  if (info.directory) {
    t = system_trouble(EISDIR);
  } else if (!info.regular) {
    t = {Why::not_regular, 0};
  } else {
    return true;
  }
  return false;
}

// The journal's name, beside the file that the name leads to: a link's
// target is where its record is.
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

// Checks what the new handle leads to (again: a FIFO or a device may have
// been swapped in since the name was looked at) and, for an editor, locks
// it; closes it on failure.
Opened adopt(ListFile& f, int h, bool locked, Trouble& t) {
  FileInfo info;
  bool ok = fstat(h, info) == 0;
  if (!ok) t = system_trouble(errno);
  ok = ok && regular(info, t);
  bool held = false;
  if (ok && locked) {
    held = lock(h) == 0;
    if (!held && !cannot_lock(errno)) {
      t = errno == EWOULDBLOCK ? Trouble{Why::locked, 0} : system_trouble(errno);
      ok = false;
    }
  }
  if (!ok) {
    close(h);
    return Opened::failed;
  }
  f.h = h;
  f.opened = info;
  f.locked = held;
  name_journal(f);
  return Opened::ok;
}

// Opens an existing regular file in `mode`. Looked at before it is opened:
// opening a FIFO or a device can wait for a peer, or do something by itself.
Opened open_named(ListFile& f, unsigned mode, bool locked, Trouble& t) {
  FileInfo info;
  if (stat(f.path, info) != 0) {
    if (errno == ENOENT) return Opened::missing;
    t = system_trouble(errno);
    return Opened::failed;
  }
  if (!regular(info, t)) return Opened::failed;
  const int h = open(f.path, mode);
  if (h == -1) {
    if (errno == ENOENT) return Opened::missing;  // gone since the look
    // Where the host keeps a held file from being opened at all (a Windows
    // share mode), the holder is another editor.
    t = errno == EWOULDBLOCK ? Trouble{Why::locked, 0} : system_trouble(errno);
    return Opened::failed;
  }
  return adopt(f, h, locked, t);
}

void remember(ListFile& f, const void* bytes, std::size_t count, long long size) {
  std::memcpy(f.known, bytes, count);
  f.known_count = count;
  f.known_size = size;
  f.unknown = false;
}

// How a step of the write failed: with which error, and whether it was a
// flush, after which nothing read back tells what reached the disk.
struct Failed {
  int error = 0;
  bool flush = false;
};

// A write or a cut that the system refused before it changed anything on
// the disk, as against an I/O error.
bool refused_before_the_disk(const Failed& f) {
  return !f.flush && (f.error == EPERM || f.error == EFBIG || f.error == ENOSPC);
}

// Writes back the bytes and the length that the file had before the save.
// error 0 when it went through.
Failed put_back(ListFile& f, const std::uint8_t* bytes, std::size_t count, long long size) {
  if (lseek(f.h, 0, 0) != 0 || write(f.h, bytes, count) != static_cast<long>(count) ||
      chsize(f.h, static_cast<long>(size)) != 0) {
    return {errno, false};
  }
  return fsync(f.h) == 0 ? Failed{} : Failed{errno, true};
}

// Reads the head and the length back into `now`; false when it cannot.
bool read_back(ListFile& f, std::uint8_t* now, std::size_t& count, long long& size) {
  FileInfo info;
  if (lseek(f.h, 0, 0) != 0) return false;
  const long got = read(f.h, now, head_size);
  if (got < 0 || fstat(f.h, info) != 0) return false;
  count = static_cast<std::size_t>(got);
  size = info.size;
  return true;
}

// A step failed after the first byte went out: the old bytes and length go
// back. When that is refused too, without a failed flush, the file may
// still hold them (an append-only file refuses the cut to the very length
// it has): read back, and flushed once more, they count as put back.
// Otherwise the head may be torn; what the file holds now is what the next
// save checks it against.
SaveResult undo(ListFile& f, SaveResult r, const Failed& step, const std::uint8_t* old,
                std::size_t count, long long size) {
  r.why = system_trouble(step.error);
  const Failed back = put_back(f, old, count, size);
  r.outcome = Saved::undone;
  if (back.error == 0) return r;
  r.undo = system_trouble(back.error);
  std::uint8_t now[head_size];
  std::size_t now_count = 0;
  long long now_size = 0;
  const bool read = read_back(f, now, now_count, now_size);
  if (read && refused_before_the_disk(step) && refused_before_the_disk(back) &&
      now_count == count && now_size == size && std::memcmp(now, old, count) == 0 &&
      fsync(f.h) == 0) {
    return r;
  }
  r.outcome = Saved::damaged;
  if (read) {
    remember(f, now, now_count, now_size);
  } else {
    f.unknown = true;
  }
  return r;
}

// Whether a failed flush of the folder is an error of the flush itself; any
// other error says that the folder could not be opened for it.
bool folder_flush_failed(int error) {
  return error == EIO || error == ENOSPC || error == host::error_quota;
}

// After a save that is on disk: a new file's folder is flushed once, so
// that its name survives a crash.
void flush_new_folder(ListFile& f, SaveResult& r) {
  if (!f.created || f.folder_flushed) return;
  if (sync_folder(f.path) == 0) {
    f.folder_flushed = true;
  } else if (folder_flush_failed(errno)) {
    // After a failed write-back a second bare flush can succeed with
    // nothing on disk: the next save writes the record again first.
    r.outcome = Saved::kept;
    r.why = system_trouble(errno);
  } else {
    r.folder = system_trouble(errno);
  }
}

// Copies what `from` holds from `pos` on into the same places of `to`,
// data only: the holes between are left for the file system to keep as
// holes. 0 or -1.
int copy_data(int from, int to, long pos) {
  static std::uint8_t chunk[1 << 16];
  for (;;) {
    const long data = lseek(from, pos, seek_data);
    if (data < 0) return errno == ENXIO ? 0 : -1;
    const long hole = lseek(from, data, seek_hole);
    if (hole < 0 || lseek(from, data, 0) != data || lseek(to, data, 0) != data) return -1;
    for (long at = data; at < hole;) {
      const auto want = static_cast<std::size_t>(std::min<long>(hole - at, sizeof chunk));
      const long got = read(from, chunk, want);
      if (got <= 0) return got == 0 ? 0 : -1;  // cut short by another program
      if (write(to, chunk, static_cast<std::size_t>(got)) != got) return -1;
      at += got;
    }
    pos = hole;
  }
}

// The name for the new file, beside `path`; false when there is no room.
bool temporary_name(const char* path, int n, char* out, std::size_t room) {
  const int written = std::snprintf(out, room, "%s.%d.new", path, n);
  return written > 0 && static_cast<std::size_t>(written) < room;
}

// --- the journal ------------------------------------------------------------

// The length that a save leaves: the record alone after a cut, or the
// file's own when it is longer.
long long size_after(long long before, bool cut) {
  const auto size = static_cast<long long>(head_size);
  return cut || before < size ? size : before;
}

// The save's writes, in the one order that a journal's recovery repeats:
// the record, flushed; on a cut, the cut after it, flushed. The record goes
// first: it already says that there is no list data when the cut is made.
bool write_forward(ListFile& f, const std::uint8_t* head, bool cut) {
  const long size = static_cast<long>(head_size);
  return lseek(f.h, 0, 0) == 0 && write(f.h, head, head_size) == size && fsync(f.h) == 0 &&
         (!cut || (lseek(f.h, size, 0) == size && chsize(f.h, size) == 0 && fsync(f.h) == 0));
}

// Removes the journal and flushes its folder. A removal that does not reach
// the disk leaves a journal of a finished save, which the next open only
// removes, so a failed flush of the folder changes nothing.
bool drop_journal(ListFile& f) {
  const int saved = errno;
  const bool removed = remove(f.journal) == 0;
  if (removed) sync_folder(f.journal);
  errno = saved;
  return removed;
}

// Whether errno says that no journal can be made here at all, rather than
// that something went wrong: a folder that cannot be written, a full disk,
// a name too long or not allowed there, no descriptor left for it.
bool no_journal_here(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENAMETOOLONG ||
         error == EINVAL || error == ENOSPC || error == host::error_quota || error == EMFILE ||
         error == ENFILE;
}

// Makes the journal of a save, flushed with its folder. `ok` when it is
// made; otherwise the outcome (refused, or no_journal) and why. A folder
// that cannot even be opened for its flush (one that may be written but not
// read) keeps the journal from surviving a power cut, not a crash: the save
// goes on, and `folder` says why.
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
  // It holds the record twice: no one may read it who may not read the file.
  const int h = create_new(f.journal, f.opened.perm & 0777);
  if (h < 0) {
    t = system_trouble(errno);
    return no_journal_here(errno) ? Saved::no_journal : Saved::refused;
  }
  if (write(h, bytes, sizeof bytes) != static_cast<long>(sizeof bytes)) {
    t = system_trouble(errno);
    close(h);
    drop_journal(f);
    // A full disk: a save that needs no new block can still be made in place.
    return t.error == ENOSPC || t.error == host::error_quota ? Saved::no_journal : Saved::refused;
  }
  bool ok = fsync(h) == 0;
  ok = close(h) == 0 && ok;
  if (ok && sync_folder(f.journal) != 0) {
    if (!folder_flush_failed(errno)) {
      folder = system_trouble(errno);
      return Saved::ok;
    }
    ok = false;
  }
  if (ok) return Saved::ok;
  t = system_trouble(errno);
  drop_journal(f);
  return Saved::refused;
}

// What a journal beside the opened file says of it.
enum class Verdict { none, trusted, torn, mismatch, unreadable };

// Whether the journal can be the one of a save of this file, as the file
// stands: the same file, a length that the save could have left, and a head
// whose every byte is the old record's or the new one's. A crash leaves
// each 512-byte piece old or new as the disk wrote it; a write that stopped
// short, and the old bytes put back over it, can stop inside one.
bool belongs(const Journal& j, const FileInfo& file, const std::uint8_t* now, std::size_t count) {
  if (j.volume != file.volume || j.file_id != file.file_id) return false;
  const auto size = static_cast<std::uint64_t>(file.size);
  const std::uint64_t low = j.old_size < j.new_size ? j.old_size : j.new_size;
  const std::uint64_t high = j.old_size < j.new_size ? j.new_size : j.old_size;
  if (size < low || size > high ||
      j.new_size !=
          static_cast<std::uint64_t>(size_after(static_cast<long long>(j.old_size), j.cut))) {
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (now[i] != j.old_head[i] && now[i] != j.new_head[i]) return false;
  }
  return true;
}

// Reads the journal and the file's head and judges them. `now` and `count`
// get the head, `info` the file as it stands.
Verdict examine(ListFile& f, Journal& j, std::uint8_t* now, std::size_t& count, FileInfo& info,
                Trouble& t) {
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
    if (error != ELOOP && stat(f.journal, there) != 0 && errno == ENOENT) return Verdict::none;
    t = error == ELOOP ? Trouble{Why::journal_mismatch, 0} : system_trouble(error);
    return Verdict::mismatch;
  }
  FileInfo at;
  static std::uint8_t bytes[journal_size + 1];
  long got = -1;
  bool ours = false;
  if (fstat(h, at) == 0) {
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
      return Verdict::torn;
    case JournalBytes::good:
      break;
  }
  const long head = lseek(f.h, 0, 0) == 0 ? read(f.h, now, head_size) : -1;
  if (head < 0 || fstat(f.h, info) != 0) {
    t = system_trouble(errno);
    return Verdict::unreadable;
  }
  count = static_cast<std::size_t>(head);
  lseek(f.h, 0, 0);
  if (!belongs(j, info, now, count)) {
    t = {Why::journal_mismatch, 0};
    return Verdict::mismatch;
  }
  return Verdict::trusted;
}

}  // namespace

const char* trouble_text(const Trouble& t) {
  switch (t.why) {
    case Why::none:
      return "";
    case Why::system:
      return error_text(t.error);
    case Why::not_regular:
      return "Not a regular file";
    case Why::locked:
      return "the file is being edited by another program";
    case Why::replaced:
      return "The file was moved, replaced or deleted since it was opened";
    case Why::changed:
      return "The file was changed by another program";
    case Why::journal_mismatch:
      return "the journal does not match this file";
    case Why::journal_unlocked:
      return "a journal waits beside the file, and this file system gives no lock";
    case Why::no_lock:
      return "this file system gives no lock";
  }
  return "";
}

Opened open_existing(ListFile& f, Trouble& t) {
  return open_named(f, DOS_RDWR_BINARY, true, t);
}

Opened open_to_read(ListFile& f, Trouble& t) {
  return open_named(f, DOS_RDONLY_BINARY, false, t);
}

Opened create_new(ListFile& f, Trouble& t) {
  const int h = open(f.path, DOS_RDWR_BINARY_CREATE, DOS_PERM_READ_WRITE);
  if (h == -1) {
    t = system_trouble(errno);
    return Opened::failed;
  }
  f.created = true;
  return adopt(f, h, true, t);
}

Opened adopt_created(ListFile& f, int h, Trouble& t) {
  f.created = true;
  return adopt(f, h, true, t);
}

long load_head(ListFile& f, void* buf, Trouble& t) {
  const long got = read(f.h, buf, head_size);
  FileInfo info;
  if (got < 0 || fstat(f.h, info) != 0) {
    t = system_trouble(errno);
    return -1;
  }
  remember(f, buf, static_cast<std::size_t>(got), info.size);
  return got;
}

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
  // Made and removed only under the lock: without one, another program may
  // be in the middle of its own save.
  if (!f.locked) return leave(Found::left, {Why::journal_unlocked, 0});
  if (v == Verdict::torn) {
    // The file is not touched before its journal is whole and flushed.
    if (remove(f.journal) != 0) return leave(Found::failed, system_trouble(errno));
    sync_folder(f.journal);
    r.found = Found::incomplete;
    return r;
  }
  // One fixed sequence, chosen by the journal and the head alone, so that
  // a crash in the middle of it is finished the same way the next time. A
  // cut save is always rolled forward: its list data may be gone already,
  // and the old list pointers must never point into where it was.
  const auto size = static_cast<long long>(j.new_size);
  const bool finished =
      info.size == size && count == head_size && std::memcmp(now, j.new_head, head_size) == 0;
  const bool ok =
      (finished ? fsync(f.h) == 0 : write_forward(f, j.new_head, j.cut && info.size > size)) &&
      remove(f.journal) == 0;
  if (!ok) {
    f.unknown = true;
    f.journal_pending = true;
    r.found = Found::failed;
    r.why = system_trouble(errno);
    lseek(f.h, 0, 0);
    return r;
  }
  sync_folder(f.journal);
  lseek(f.h, 0, 0);
  remember(f, j.new_head, head_size, size);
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
  }
  return "";
}

SaveResult save_head(ListFile& f, const void* head, bool cut, bool anywhere, bool in_place) {
  SaveResult r;
  auto refuse = [&](Trouble t) {
    r.outcome = Saved::refused;
    r.why = t;
    return r;
  };
  // A journal that this run must leave alone stays in the way of any save.
  if (f.blocked.why != Why::none) return refuse(f.blocked);
  // This run's own journal, behind a failed save, is finished first. When
  // another program has changed the file since, the file stays as that
  // program left it and the journal goes: the save is refused as for any
  // change, and the next one writes over it.
  bool changed_since = false;
  if (f.journal_pending) {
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
      return r;
    } else if (done.found == Found::left) {
      return refuse(done.why);
    }
  }
  // A file that has moved has left the place where its journal would be
  // looked for: it is written in place.
  if (anywhere) in_place = true;
  // The name must still lead to the file that was opened: a file renamed
  // over, deleted or unmounted would take the record where nobody looks.
  FileInfo at_name;
  if (!anywhere && stat(f.path, at_name) != 0) {
    return refuse(errno == ENOENT || errno == ENOTDIR ? Trouble{Why::replaced, 0}
                                                      : system_trouble(errno));
  }
  if (!anywhere && !same_file(at_name, f.opened)) return refuse({Why::replaced, 0});

  // And it must hold what this run knows it holds; what it holds now is
  // also what a failed write puts back.
  std::uint8_t now[head_size];
  FileInfo info;
  if (lseek(f.h, 0, 0) != 0) return refuse(system_trouble(errno));
  const long got = read(f.h, now, head_size);
  if (got < 0 || fstat(f.h, info) != 0) return refuse(system_trouble(errno));
  const auto count = static_cast<std::size_t>(got);
  if (changed_since || (!f.unknown && (count != f.known_count || info.size != f.known_size ||
                                       std::memcmp(now, f.known, count) != 0))) {
    remember(f, now, count, info.size);
    return refuse({Why::changed, 0});
  }
  remember(f, now, count, info.size);

  // Room for the whole head before its first byte goes out: a write that
  // stops half-way would tear the record.
  const long size = static_cast<long>(head_size);
  const long long limit = file_size_limit();
  if (limit >= 0 && limit < size) return refuse(system_trouble(EFBIG));
  bool grown = false;
  if (info.size < size) {
    const int room = reserve(f.h, size);
    if (room < 0 && errno != EOPNOTSUPP) return refuse(system_trouble(errno));
    grown = room > 0;
  }
  // Room that had to be written is taken back on every refusal before the
  // record goes in, so that a refused save leaves the file as it was.
  const auto refuse_grown = [&](const Trouble& t) {
    if (grown) chsize(f.h, static_cast<long>(info.size));
    return refuse(t);
  };

  const auto* bytes = static_cast<const std::uint8_t*>(head);
  const long long new_size = size_after(info.size, cut);
  // A file no longer than the record is the record's length once it is
  // written: there is nothing to cut, and a cut to the length it has would
  // only be refused where the file may only grow.
  const bool cut_off = cut && info.size > size;
  if (!in_place) {
    Journal j;
    j.volume = f.opened.volume;
    j.file_id = f.opened.file_id;
    j.old_size = static_cast<std::uint64_t>(info.size);
    j.new_size = static_cast<std::uint64_t>(new_size);
    j.cut = cut;
    std::memcpy(j.old_head, now, count);
    std::memcpy(j.new_head, bytes, head_size);
    Trouble t;
    const Saved made = make_journal(f, j, t, r.folder);
    if (made != Saved::ok) {
      if (grown) chsize(f.h, static_cast<long>(info.size));
      r.outcome = made;
      r.why = t;
      return r;
    }
  }

  if (lseek(f.h, 0, 0) != 0) {
    const Trouble t = system_trouble(errno);
    if (!in_place) drop_journal(f);
    return refuse_grown(t);
  }
  std::size_t out = 0;
  const bool wrote_all = write(f.h, head, head_size, &out) == size;
  if (!wrote_all && out == 0) {
    const Trouble t = system_trouble(errno);
    if (!in_place) drop_journal(f);
    return refuse_grown(t);
  }
  if (!in_place) {
    // On a cut, the record goes first: it already says that there is no
    // list data when the cut is made.
    Failed step;
    if (!wrote_all) {
      step = {errno, false};
    } else if (fsync(f.h) != 0) {
      step = {errno, true};
    } else if (cut_off && (lseek(f.h, size, 0) != size || chsize(f.h, size) != 0)) {
      step = {errno, false};
    } else if (cut_off && fsync(f.h) != 0) {
      step = {errno, true};
    }
    // A failed step is done once more from the top, as the journal's
    // recovery would do it.
    if (step.error != 0 && !write_forward(f, bytes, cut_off)) {
      const int again = errno;
      // While none of the list data is cut off, the old bytes and length
      // can go back as they go back without a journal; the journal goes
      // once they are back and flushed, and stays for the next open if not.
      FileInfo at;
      if (fstat(f.h, at) == 0 && at.size >= info.size) {
        r = undo(f, r, step, now, count, info.size);
        if (r.outcome == Saved::undone) {
          drop_journal(f);
          return r;
        }
      } else {
        r.outcome = Saved::damaged;
        r.why = system_trouble(step.error);
        r.undo = system_trouble(again);
        f.unknown = true;
      }
      f.journal_pending = true;
      return r;
    }
    remember(f, head, head_size, new_size);
  } else {
    if (!wrote_all) return undo(f, r, {errno, false}, now, count, info.size);
    if (fsync(f.h) != 0) return undo(f, r, {errno, true}, now, count, info.size);
    if (cut_off && (lseek(f.h, size, 0) != size || chsize(f.h, size) != 0)) {
      return undo(f, r, {errno, false}, now, count, info.size);
    }
    remember(f, head, head_size, new_size);
    // Once cut, the list data cannot be put back: the file keeps the new
    // record, which matches it, and a failed flush says only that.
    if (cut_off && fsync(f.h) != 0) {
      r.outcome = Saved::kept;
      r.why = system_trouble(errno);
      return r;
    }
  }
  // A file that has moved has left the folder that its name was made in.
  if (!anywhere) flush_new_folder(f, r);
  // The save is whole and flushed. A journal that cannot be removed is one
  // of a finished save, which the next save or open only removes.
  if (!in_place && !drop_journal(f)) f.journal_pending = true;
  return r;
}

Gone gone(const ListFile& f) {
  FileInfo info;
  if (stat(f.path, info) == 0) return same_file(info, f.opened) ? Gone::no : Gone::replaced;
  if (errno != ENOENT && errno != ENOTDIR) return Gone::no;
  if (fstat(f.h, info) != 0) return Gone::no;
  return info.links > 0 ? Gone::moved : Gone::deleted;
}

SaveResult recreate(ListFile& f, const void* head, bool cut) {
  SaveResult r;
  FileInfo info;
  if (fstat(f.h, info) != 0) {
    r.outcome = Saved::refused;
    r.why = system_trouble(errno);
    return r;
  }
  // A name of its own, made here: nobody else's file is ever taken.
  static char made[list_path_capacity + 32];
  int h = -1;
  for (int n = 1; h < 0 && n <= 100; ++n) {
    if (!temporary_name(f.path, n, made, sizeof made)) {
      errno = ENAMETOOLONG;
      break;
    }
    h = create_new(made, info.perm);
    if (h < 0 && errno != EEXIST) break;
  }
  if (h < 0) {
    r.outcome = Saved::refused;
    r.why = system_trouble(errno);
    return r;
  }
  const long size = static_cast<long>(head_size);
  const long length = cut || info.size < size ? size : static_cast<long>(info.size);
  // The lock first, so that no other editor gets in once the name is there.
  bool ok = (lock(h) == 0 || cannot_lock(errno)) &&
            (reserve(h, size) >= 0 || errno == EOPNOTSUPP) &&
            (cut || copy_data(f.h, h, size) == 0) && chsize(h, length) == 0 &&
            lseek(h, 0, 0) == 0 && write(h, head, head_size) == size && fsync(h) == 0;
  if (ok && link(made, f.path) != 0) {
    ok = false;
    if (errno == EEXIST) errno = 0;
  }
  if (!ok) {
    r.outcome = Saved::refused;
    r.why = errno == 0 ? Trouble{Why::replaced, 0} : system_trouble(errno);
    remove(made);
    close(h);
    return r;
  }
  remove(made);
  close(f.h);
  f.h = h;
  if (fstat(h, f.opened) != 0) f.opened = FileInfo{};
  remember(f, head, head_size, length);
  f.created = true;
  f.folder_flushed = false;
  flush_new_folder(f, r);
  return r;
}

Opened reopen(ListFile& f, void* buf, long& got, Trouble& t) {
  static ListFile other;
  other = ListFile{};
  std::memcpy(other.path, f.path, sizeof other.path);
  const Opened o = open_existing(other, t);
  if (o != Opened::ok) {
    if (o == Opened::missing) t = system_trouble(ENOENT);
    return o == Opened::missing ? Opened::failed : o;
  }
  // That file's own journal, as at any open for writing.
  const Recovery rec = recover_journal(other);
  if (rec.found == Found::failed) {
    close_list(other);
    t = rec.why;
    return Opened::failed;
  }
  got = load_head(other, buf, t);
  if (got < 0) {
    close_list(other);
    return Opened::failed;
  }
  close_list(f);
  f = other;
  return Opened::ok;
}

void close_list(ListFile& f) {
  if (f.h == -1) return;
  close(f.h);
  f.h = -1;
}

}  // namespace platform
