#include "files/list_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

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

// Checks what the new handle leads to (again: a FIFO or a device may have
// been swapped in since the name was looked at) and, for an editor, locks
// it; closes it on failure.
Opened adopt(ListFile& f, int h, bool locked, Trouble& t) {
  FileInfo info;
  bool ok = fstat(h, info) == 0;
  if (!ok) t = system_trouble(errno);
  ok = ok && regular(info, t);
  if (ok && locked && lock(h) != 0 && !cannot_lock(errno)) {
    t = errno == EWOULDBLOCK ? Trouble{Why::locked, 0} : system_trouble(errno);
    ok = false;
  }
  if (!ok) {
    close(h);
    return Opened::failed;
  }
  f.h = h;
  f.opened = info;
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
  return error == EIO || error == ENOSPC || error == EDQUOT;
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

SaveResult save_head(ListFile& f, const void* head, bool cut, bool anywhere) {
  SaveResult r;
  auto refuse = [&](Trouble t) {
    r.outcome = Saved::refused;
    r.why = t;
    return r;
  };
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
  if (!f.unknown && (count != f.known_count || info.size != f.known_size ||
                     std::memcmp(now, f.known, count) != 0)) {
    remember(f, now, count, info.size);
    return refuse({Why::changed, 0});
  }
  remember(f, now, count, info.size);

  // Room for the whole head before its first byte goes out: a write that
  // stops half-way would tear the record.
  const long size = static_cast<long>(head_size);
  const long long limit = file_size_limit();
  if (limit >= 0 && limit < size) return refuse(system_trouble(EFBIG));
  if (info.size < size && reserve(f.h, size) != 0 && errno != EOPNOTSUPP) {
    return refuse(system_trouble(errno));
  }

  if (lseek(f.h, 0, 0) != 0) return refuse(system_trouble(errno));
  std::size_t out = 0;
  if (write(f.h, head, head_size, &out) != size) {
    if (out == 0) return refuse(system_trouble(errno));
    return undo(f, r, {errno, false}, now, count, info.size);
  }
  // On a cut, the record goes first: it already says that there is no list
  // data when the cut is made.
  if (fsync(f.h) != 0) return undo(f, r, {errno, true}, now, count, info.size);
  if (cut && (lseek(f.h, size, 0) != size || chsize(f.h, size) != 0)) {
    return undo(f, r, {errno, false}, now, count, info.size);
  }
  remember(f, head, head_size, cut || info.size < size ? size : info.size);
  // Once cut, the list data cannot be put back: the file keeps the new
  // record, which matches it, and a failed flush says only that.
  if (cut && fsync(f.h) != 0) {
    r.outcome = Saved::kept;
    r.why = system_trouble(errno);
    return r;
  }
  // A file that has moved has left the folder that its name was made in.
  if (!anywhere) flush_new_folder(f, r);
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
            (reserve(h, size) == 0 || errno == EOPNOTSUPP) &&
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
