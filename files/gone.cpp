// The list file whose name no longer leads to it: what became of it, and
// the two ways on that the user can choose, a new file made under the name
// or the file that has the name now taken in its place.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/journal.h"
#include "files/list_file.h"

namespace files {

namespace {

// Copies what `from` holds from `pos` on into the same places of `to`,
// data only: the holes between are left for the file system to keep as
// holes. 0 or -1.
int copy_data(int from, int to, std::int64_t pos) {
  static std::uint8_t chunk[1 << 16];
  for (;;) {
    const std::int64_t data = lseek(from, pos, seek_data);
    if (data < 0) return errno == ENXIO ? 0 : -1;
    const std::int64_t hole = lseek(from, data, seek_hole);
    if (hole < 0 || lseek(from, data, 0) != data || lseek(to, data, 0) != data) return -1;
    for (std::int64_t at = data; at < hole;) {
      const auto want = static_cast<std::size_t>(std::min<std::int64_t>(hole - at, sizeof chunk));
      const std::int64_t got = read(from, chunk, want);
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

Gone gone(const ListFile& f) {
  FileInfo info;
  if (name_info(f.path, info) == 0) return same_file(info, f.opened) ? Gone::no : Gone::replaced;
  if (errno != ENOENT && errno != ENOTDIR) return Gone::no;
  if (handle_info(f.h, info) != 0) return Gone::no;
  return info.links > 0 ? Gone::moved : Gone::deleted;
}

SaveResult recreate(ListFile& f, const void* head, Cut cut) {
  const bool cut_list = cut == Cut::list_data;
  SaveResult r;
  FileInfo info;
  if (handle_info(f.h, info) != 0) {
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
  const std::int64_t size = std::int64_t{head_size};
  const std::int64_t length = cut_list || info.size < size ? size : info.size;
  // The lock first, so that no other editor gets in once the name is there.
  bool ok = (lock(h) == 0 || cannot_lock(errno)) &&
            (reserve(h, size) >= 0 || errno == EOPNOTSUPP) &&
            (cut_list || copy_data(f.h, h, size) == 0) && chsize(h, length) == 0 &&
            lseek(h, 0, 0) == 0 && write(h, head, head_size) == size && flush(h) == 0;
  if (ok && add_name(made, f.path) != 0) {
    ok = false;
    if (errno == EEXIST) errno = 0;
  }
  if (!ok) {
    r.outcome = Saved::refused;
    r.why = errno == 0 ? Trouble{Why::replaced, 0} : system_trouble(errno);
    remove_name(made);
    close(h);
    return r;
  }
  remove_name(made);
  close(f.h);
  f.h = h;
  if (handle_info(h, f.opened) != 0) f.opened = FileInfo{};
  remember(f, head, head_size, length);
  f.created = true;
  f.folder_flushed = false;
  flush_new_folder(f, r);
  return r;
}

Opened reopen(ListFile& f, void* buf, std::int64_t& got, Trouble& t) {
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

}  // namespace files
