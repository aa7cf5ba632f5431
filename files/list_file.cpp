#include "files/list_file.h"

#include <cerrno>
#include <cstring>

#include "files/journal.h"

namespace files {

namespace {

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

// Checks what the new handle leads to (again: a FIFO or a device may have
// been swapped in since the name was looked at) and, for an editor, locks
// it; closes it on failure.
Opened adopt(ListFile& f, int h, bool locked, Trouble& t) {
  FileInfo info;
  bool ok = handle_info(h, info) == 0;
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
  if (name_info(f.path, info) != 0) {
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
Failed put_back(ListFile& f, const std::uint8_t* bytes, std::size_t count, std::int64_t size) {
  if (lseek(f.h, 0, 0) != 0 || write(f.h, bytes, count) != static_cast<std::int64_t>(count) ||
      chsize(f.h, size) != 0) {
    return {errno, false};
  }
  return flush(f.h) == 0 ? Failed{} : Failed{errno, true};
}

// Reads the head and the length back into `now`; false when it cannot.
bool read_back(ListFile& f, std::uint8_t* now, std::size_t& count, std::int64_t& size) {
  FileInfo info;
  if (lseek(f.h, 0, 0) != 0) return false;
  const std::int64_t got = read(f.h, now, head_size);
  if (got < 0 || handle_info(f.h, info) != 0) return false;
  count = static_cast<std::size_t>(got);
  size = info.size;
  return true;
}

// --- the save ---------------------------------------------------------------

// A save under way: the record that it writes, and what the file held when
// it began, which a failed write puts back.
struct Save {
  Save(ListFile& file, const void* record)
      : f(file), head(static_cast<const std::uint8_t*>(record)) {}
  ListFile& f;
  const std::uint8_t* head;
  SaveResult r;
  std::uint8_t old[head_size] = {};
  std::size_t old_count = 0;
  std::int64_t old_size = 0;
  bool grown = false;    // the room for the record was made by writing it
  bool cut = false;      // the list data is to go
  bool cut_off = false;  // and there is some after the record
  std::int64_t new_size = 0;
};

bool refuse(Save& s, const Trouble& t) {
  s.r.outcome = Saved::refused;
  s.r.why = t;
  return false;
}

// Room that had to be written is taken back on every refusal before the
// record goes in, so that a refused save leaves the file as it was.
void take_room_back(Save& s) {
  if (s.grown) chsize(s.f.h, s.old_size);
}

// The name must still lead to the file that was opened: a file renamed
// over, deleted or unmounted would take the record where nobody looks. And
// it must hold what this run knows it holds; what it holds now is also what
// a failed write puts back.
bool still_ours(Save& s, Where where, bool changed_since) {
  ListFile& f = s.f;
  if (where == Where::at_its_name) {
    FileInfo at_name;
    if (name_info(f.path, at_name) != 0) {
      return refuse(s, errno == ENOENT || errno == ENOTDIR ? Trouble{Why::replaced, 0}
                                                           : system_trouble(errno));
    }
    if (!same_file(at_name, f.opened)) return refuse(s, {Why::replaced, 0});
  }
  FileInfo info;
  if (lseek(f.h, 0, 0) != 0) return refuse(s, system_trouble(errno));
  const std::int64_t got = read(f.h, s.old, head_size);
  if (got < 0 || handle_info(f.h, info) != 0) return refuse(s, system_trouble(errno));
  s.old_count = static_cast<std::size_t>(got);
  s.old_size = info.size;
  const bool changed =
      changed_since || (!f.unknown && (s.old_count != f.known_count || s.old_size != f.known_size ||
                                       std::memcmp(s.old, f.known, s.old_count) != 0));
  remember(f, s.old, s.old_count, s.old_size);
  return changed ? refuse(s, {Why::changed, 0}) : true;
}

// Room for the whole head before its first byte goes out: a write that
// stops half-way would tear the record.
bool make_room(Save& s) {
  const std::int64_t size = std::int64_t{head_size};
  const std::int64_t limit = file_size_limit();
  if (limit >= 0 && limit < size) return refuse(s, system_trouble(EFBIG));
  if (s.old_size < size) {
    const int room = reserve(s.f.h, size);
    if (room < 0 && errno != EOPNOTSUPP) return refuse(s, system_trouble(errno));
    s.grown = room > 0;
  }
  return true;
}

// A step failed after the first byte went out: the old bytes and length go
// back. When that is refused too, without a failed flush, the file may
// still hold them (an append-only file refuses the cut to the very length
// it has): read back, and flushed once more, they count as put back.
// Otherwise the head may be torn; what the file holds now is what the next
// save checks it against.
void undo(Save& s, const Failed& step) {
  s.r.why = system_trouble(step.error);
  const Failed back = put_back(s.f, s.old, s.old_count, s.old_size);
  s.r.outcome = Saved::undone;
  if (back.error == 0) return;
  s.r.undo = system_trouble(back.error);
  std::uint8_t now[head_size];
  std::size_t now_count = 0;
  std::int64_t now_size = 0;
  const bool looked = read_back(s.f, now, now_count, now_size);
  if (looked && refused_before_the_disk(step) && refused_before_the_disk(back) &&
      now_count == s.old_count && now_size == s.old_size &&
      std::memcmp(now, s.old, s.old_count) == 0 && flush(s.f.h) == 0) {
    return;
  }
  s.r.outcome = Saved::damaged;
  if (looked) {
    remember(s.f, now, now_count, now_size);
  } else {
    s.f.unknown = true;
  }
}

// Writes the record at offset 0. false when not a byte of it went out: the
// save is refused, and its journal and any room that was written go.
// Otherwise `wrote_all` says whether all of it did, and errno why not.
bool write_record(Save& s, bool journaled, bool& wrote_all) {
  std::size_t out = 0;
  wrote_all =
      lseek(s.f.h, 0, 0) == 0 && write(s.f.h, s.head, head_size, &out) == std::int64_t{head_size};
  if (wrote_all || out != 0) return true;
  const Trouble t = system_trouble(errno);
  if (journaled) drop_journal(s.f);
  take_room_back(s);
  return refuse(s, t);
}

// The steps after the record's write, up to the flush after a cut: false
// with the one that failed. On a cut, the record goes first: it already
// says that there is no list data when the cut is made.
bool flush_and_cut(Save& s, bool wrote_all, Failed& step) {
  const std::int64_t size = std::int64_t{head_size};
  if (!wrote_all) {
    step = {errno, false};
  } else if (flush(s.f.h) != 0) {
    step = {errno, true};
  } else if (s.cut_off && (lseek(s.f.h, size, 0) != size || chsize(s.f.h, size) != 0)) {
    step = {errno, false};
  } else {
    return true;
  }
  return false;
}

// The journal of this save, made before its first byte goes out.
bool journal_the_save(Save& s) {
  Journal j;
  j.volume = s.f.opened.volume;
  j.file_id = s.f.opened.file_id;
  j.old_size = static_cast<std::uint64_t>(s.old_size);
  j.new_size = static_cast<std::uint64_t>(s.new_size);
  j.cut = s.cut;
  std::memcpy(j.old_head, s.old, s.old_count);
  std::memcpy(j.new_head, s.head, head_size);
  Trouble t;
  const Saved made = make_journal(s.f, j, t, s.r.folder);
  if (made == Saved::ok) return true;
  take_room_back(s);
  s.r.outcome = made;
  s.r.why = t;
  return false;
}

// A journaled write failed at `step`, and once more from the top (with
// `again`). While none of the list data is cut off, the old bytes and
// length can go back as they go back without a journal; the journal goes
// once they are back and flushed, and stays for the next open if not.
void after_failed_retry(Save& s, const Failed& step, int again) {
  FileInfo at;
  if (handle_info(s.f.h, at) == 0 && at.size >= s.old_size) {
    undo(s, step);
    if (s.r.outcome == Saved::undone) {
      drop_journal(s.f);
      return;
    }
  } else {
    s.r.outcome = Saved::damaged;
    s.r.why = system_trouble(step.error);
    s.r.undo = system_trouble(again);
    s.f.unknown = true;
  }
  s.f.journal_pending = true;
}

// Behind a journal: false when the save stops, `s.r` saying why.
bool write_journaled(Save& s) {
  if (!journal_the_save(s)) return false;
  bool wrote_all = false;
  if (!write_record(s, true, wrote_all)) return false;
  Failed step;
  if (flush_and_cut(s, wrote_all, step) && s.cut_off && flush(s.f.h) != 0) step = {errno, true};
  // A failed step is done once more from the top, as the journal's
  // recovery would do it.
  if (step.error != 0 && !write_forward(s.f, s.head, s.cut_off)) {
    after_failed_retry(s, step, errno);
    return false;
  }
  remember(s.f, s.head, head_size, s.new_size);
  return true;
}

// Without a journal: false when the save stops, `s.r` saying why.
bool write_in_place(Save& s) {
  bool wrote_all = false;
  if (!write_record(s, false, wrote_all)) return false;
  Failed step;
  if (!flush_and_cut(s, wrote_all, step)) {
    undo(s, step);
    return false;
  }
  remember(s.f, s.head, head_size, s.new_size);
  // Once cut, the list data cannot be put back: the file keeps the new
  // record, which matches it, and a failed flush says only that.
  if (s.cut_off && flush(s.f.h) != 0) {
    s.r.outcome = Saved::kept;
    s.r.why = system_trouble(errno);
    return false;
  }
  return true;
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
    case Why::journal_damaged:
      return "the journal is damaged, and the record may be mixed";
    case Why::case_ambiguous:
      return "no file has this name, and several differ from it only in case: give the one meant";
  }
  return "";
}

std::string journal_way_out(const ListFile& f) {
  // Named as the user named the file where that name leads to it: the
  // journal's own is the real one, from the root, beside a link's target.
  const std::string beside = std::string(f.path) + journal_suffix;
  FileInfo a;
  FileInfo b;
  const bool same =
      name_info(beside.c_str(), a) == 0 && name_info(f.journal, b) == 0 && same_file(a, b);
  return "'dvtool journal " + core::printable_name(f.path) + "' shows the journal " +
         core::printable_name(same ? beside : std::string(f.journal)) + " and what to do";
}

std::string names_note(const ListFile& f) {
  if (f.opened.links <= 1) return {};
  return "The file has " + std::to_string(f.opened.links) +
         " names: only a journal beside this one is looked at";
}

Opened open_existing(ListFile& f, Trouble& t) {
  return open_named(f, DOS_RDWR_BINARY, true, t);
}

Opened open_to_read(ListFile& f, Trouble& t) {
  return open_named(f, DOS_RDONLY_BINARY, false, t);
}

Opened create_list(ListFile& f, Trouble& t) {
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

std::int64_t load_head(ListFile& f, void* buf, Trouble& t) {
  const std::int64_t got = read(f.h, buf, head_size);
  FileInfo info;
  if (got < 0 || handle_info(f.h, info) != 0) {
    t = system_trouble(errno);
    return -1;
  }
  remember(f, buf, static_cast<std::size_t>(got), info.size);
  return got;
}

void remember(ListFile& f, const void* bytes, std::size_t count, std::int64_t size) {
  std::memcpy(f.known, bytes, count);
  f.known_count = count;
  f.known_size = size;
  f.unknown = false;
}

bool folder_flush_failed(int error) {
  return error == EIO || error == ENOSPC || error == host::error_quota;
}

bool cannot_lock(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL;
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

SaveResult save_head(ListFile& f, const void* head, SaveOptions o) {
  Save s(f, head);
  bool changed_since = false;
  if (!finish_pending_journal(f, s.r, changed_since)) return s.r;
  if (!still_ours(s, o.where, changed_since) || !make_room(s)) return s.r;
  s.cut = o.cut == Cut::list_data;
  s.new_size = size_after(s.old_size, s.cut);
  // A file no longer than the record is the record's length once it is
  // written: there is nothing to cut, and a cut to the length it has would
  // only be refused where the file may only grow.
  s.cut_off = s.cut && s.old_size > std::int64_t{head_size};
  // A file that has moved has left the place where its journal would be
  // looked for: it is written in place.
  const bool journaled = o.write == Write::journaled && o.where == Where::at_its_name;
  if (!(journaled ? write_journaled(s) : write_in_place(s))) return s.r;
  // A file that has moved has left the folder that its name was made in.
  if (o.where == Where::at_its_name) flush_new_folder(f, s.r);
  // The save is whole and flushed. A journal that cannot be removed is one
  // of a finished save, which the next save or open only removes.
  int left = 0;
  if (journaled && !drop_journal(f, &left)) {
    f.journal_pending = true;
    s.r.journal_left = system_trouble(left);
  }
  return s.r;
}

void close_list(ListFile& f) {
  if (f.h == -1) return;
  close(f.h);
  f.h = -1;
}

}  // namespace files
