/*
 * Runs the file calls on a map from names to indexes into a list of byte strings. Opening a name
 * yields a handle that holds such an index and its own position, and reads, writes, seeks and cuts
 * go through it. Calls that change the disk, and flushes, also append a step to one log, whose
 * order is the order of the calls. Files are not taken out of the list when a name goes, so
 * indexes in handles and logged steps stay valid. A refused call sets errno and returns -1.
 */
#include "support/mem_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace test {

using host::FileInfo;
using host::OpenKind;

namespace {

// The empty braces are the old name, which only a rename fills in afterwards.
Step step(Op op, int file = -1, std::string name = {}, std::int64_t at = 0, std::string bytes = {},
          std::int64_t size_before = 0) {
  return {op, file, std::move(name), {}, at, std::move(bytes), size_before};
}

// Whether two names are the same once ASCII letters are taken without case.
bool same_but_case(const std::string& a, const std::string& b) {
  const auto fold = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

// An existing file opens with its bytes kept, and only a newly made name is logged.
int MemFiles::open(const char* name, OpenKind kind, unsigned) {
  const auto it = disk_.names.find(name);
  int file = -1;
  if (kind == OpenKind::create_new && it != disk_.names.end()) {
    errno = EEXIST;
    return -1;
  }
  if (it != disk_.names.end()) {
    file = it->second;
  } else if (kind == OpenKind::create_new || kind == OpenKind::read_write_create) {
    // The index is taken before the list grows, so it is that of the new last element.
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

int MemFiles::remove(const char* name) {
  const auto it = disk_.names.find(name);
  if (it == disk_.names.end()) {
    errno = ENOENT;
    return -1;
  }
  // Logged before the erase, which invalidates the iterator. The bytes stay, so open handles and
  // other links still reach them.
  log_.push_back(step(Op::remove, it->second, name));
  disk_.names.erase(it);
  return 0;
}

int MemFiles::link(const char* existing, const char* name) {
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
  // A link is logged as a create that carries an index already in use, so both names lead to the
  // same bytes.
  log_.push_back(step(Op::create, it->second, name));
  return 0;
}

int MemFiles::rename_no_replace(const char* from, const char* to) {
  const auto it = disk_.names.find(from);
  if (it == disk_.names.end()) {
    errno = ENOENT;
    return -1;
  }
  if (disk_.names.count(to) != 0) {
    errno = EEXIST;
    return -1;
  }
  Step s = step(Op::rename, it->second, to);
  s.from = from;
  disk_.names[to] = it->second;
  disk_.names.erase(from);
  log_.push_back(s);
  return 0;
}

std::int64_t MemFiles::read(int h, void* buf, std::size_t n) {
  Handle& o = handles_.at(h);
  const std::string& d = data(o);
  if (o.pos >= static_cast<std::int64_t>(d.size())) return 0;
  // With 10 bytes, position 8 and n of 5, this gives 2. The check above keeps the unsigned
  // subtraction from wrapping.
  const std::size_t got = std::min(n, d.size() - static_cast<std::size_t>(o.pos));
  std::memcpy(buf, d.data() + o.pos, got);
  o.pos += static_cast<std::int64_t>(got);
  return static_cast<std::int64_t>(got);
}

std::int64_t MemFiles::write(int h, const void* buf, std::size_t n) {
  Handle& o = handles_.at(h);
  std::string& d = data(o);
  // Built before the resize, so that it holds the old length. Writing 3 bytes at position 6 of a
  // 4-byte file logs 4, grows the file to 9 and leaves bytes 4 and 5 zero.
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

std::int64_t MemFiles::lseek(int h, std::int64_t pos, int whence) {
  Handle& o = handles_.at(h);
  const auto size = static_cast<std::int64_t>(data(o).size());
  // No holes: every byte is data, and the end of the file is the one hole.
  if (whence == host::seek_data || whence == host::seek_hole) {
    // In a 10-byte file, from 3, a data seek gives 3 and a hole seek 10; from 10 on, both fail
    // with ENXIO.
    if (pos < 0 || pos >= size) {
      errno = pos < 0 ? EINVAL : ENXIO;
      return -1;
    }
    return o.pos = whence == host::seek_data ? pos : size;
  }
  const std::int64_t base = whence == host::seek_set ? 0 : whence == host::seek_cur ? o.pos : size;
  if (whence > host::seek_end || base + pos < 0) {
    errno = EINVAL;
    return -1;
  }
  // A position past the end is allowed; the file grows only once something is written there.
  return o.pos = base + pos;
}

int MemFiles::truncate(int h, std::int64_t size) {
  Handle& o = handles_.at(h);
  // The step must come before the resize to record the old length. The handle's position does not
  // move.
  log_.push_back(step(Op::cut, o.file, "", size, "", static_cast<std::int64_t>(data(o).size())));
  data(o).resize(static_cast<std::size_t>(size), '\0');
  return 0;
}

int MemFiles::fsync(int h) {
  log_.push_back(step(Op::flush, handles_.at(h).file));
  return 0;
}

int MemFiles::close(int h) {
  // An unknown handle gives EBADF here, whereas the calls that use at() throw.
  if (handles_.erase(h) == 1) return 0;
  errno = EBADF;
  return -1;
}

int MemFiles::stat(const char* name, FileInfo& info) {
  const auto it = disk_.names.find(name);
  if (it == disk_.names.end()) {
    errno = ENOENT;
    return -1;
  }
  fill(it->second, info);
  return 0;
}

int MemFiles::fstat(int h, FileInfo& info) {
  fill(handles_.at(h).file, info);
  return 0;
}

int MemFiles::sync_folder(const char*) {
  log_.push_back(step(Op::flush_folder));
  return 0;
}

int MemFiles::real_name(const char* name, char* out, std::size_t size) {
  // A name as long as the buffer is refused too, since the terminator needs a byte.
  if (std::strlen(name) >= size) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::strcpy(out, name);
  return 0;
}

void MemFiles::fill(int file, FileInfo& info) const {
  info = FileInfo{};
  info.volume = 1;
  // The id comes from the index, so linked names share it, and adding 1 keeps it from being zero.
  info.file_id = static_cast<std::uint64_t>(file) + 1;
  info.size = static_cast<std::int64_t>(disk_.files[static_cast<std::size_t>(file)].size());
  info.regular = true;
  info.mine = true;
  info.perm = 0644;
  // Every file is born at a time of its own.
  info.birth = 1000 + static_cast<std::uint64_t>(file);
  info.has_birth = true;
  // Counted anew from the names; a file removed while open adds none.
  for (const auto& [n, f] : disk_.names) info.links += f == file ? 1 : 0;
}

// Every name is in one folder: the others of the same letters are beside it.
int MemFiles::case_variants(const char* name, std::vector<std::string>& found) {
  // The exact name is skipped, and matches are appended to what found already holds.
  for (const auto& [n, f] : disk_.names) {
    if (n != name && same_but_case(n, name)) found.push_back(n);
  }
  return 0;
}

}  // namespace test
