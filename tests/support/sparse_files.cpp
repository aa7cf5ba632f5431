/*
 * Keeps files in memory as separate runs of written bytes, so that a very large file costs no more
 * than the bytes put into it. A name leads to an index into files_, and a handle to such an index
 * and a position, so several names and handles can share one file. Nothing here takes an entry out
 * of files_, so the indexes stay valid after a name is removed. Refused calls set errno and return
 * -1 as POSIX calls do, while the methods that look a handle up with at() throw for an unknown
 * one.
 */
#include "support/sparse_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace test {

using host::FileInfo;
using host::OpenKind;

namespace {

std::int64_t length(const std::string& s) {
  return static_cast<std::int64_t>(s.size());
}

// The byte count from `from` to `to`, which is not before it.
std::size_t span(std::int64_t from, std::int64_t to) {
  return static_cast<std::size_t>(to - from);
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

// Keeps the runs of a file sorted, non-empty and apart from each other, with at least one
// unwritten byte between neighbours. With "abc" at 0, writing "de" at 3 touches that run, so lo is
// 0, hi is 5 and one run "abcde" is left.
void SparseFiles::write_at(File& f, std::int64_t at, const char* p, std::size_t n) {
  // An empty write leaves the size alone, even past the end, and must not leave an empty run
  // behind.
  if (n == 0) return;
  const std::int64_t end = at + static_cast<std::int64_t>(n);
  // The runs that this write overlaps or touches become one with it.
  auto first = f.runs.upper_bound(at);
  // As runs never touch, only the nearest one that starts at or before `at` can reach it, so one
  // step back is enough.
  if (first != f.runs.begin()) {
    const auto before = std::prev(first);
    if (before->first + length(before->second) >= at) first = before;
  }
  auto last = first;
  std::int64_t lo = at;
  std::int64_t hi = end;
  // A run that starts exactly at `end` is taken in too, or two touching runs would be left.
  for (; last != f.runs.end() && last->first <= end; ++last) {
    lo = std::min(lo, last->first);
    hi = std::max(hi, last->first + length(last->second));
  }
  std::string merged(span(lo, hi), '\0');
  for (auto it = first; it != last; ++it) {
    std::memcpy(merged.data() + span(lo, it->first), it->second.data(), it->second.size());
  }
  // The new bytes are copied last, so they win where they overlap old ones.
  std::memcpy(merged.data() + span(lo, at), p, n);
  f.runs.erase(first, last);
  f.runs.emplace(lo, std::move(merged));
  f.size = std::max(f.size, end);
}

// Reads across runs and the holes between them, stopping at the file's size. With "xyz" at 10 in a
// file of 20 bytes, reading 4 bytes at 8 gives two zero bytes, then "xy".
std::size_t SparseFiles::read_at(const File& f, std::int64_t at, char* out, std::size_t n) {
  if (at >= f.size) return 0;
  const std::size_t got = std::min(n, span(at, f.size));
  const std::int64_t end = at + static_cast<std::int64_t>(got);
  // Holes read as zero bytes, so the buffer is cleared first and only the stored parts are copied
  // over it.
  std::memset(out, 0, got);
  auto it = f.runs.upper_bound(at);
  // The run before may reach into the range; if it ends too early, the test of `from` against `to`
  // skips it.
  if (it != f.runs.begin()) --it;
  for (; it != f.runs.end() && it->first < end; ++it) {
    const std::int64_t from = std::max(at, it->first);
    const std::int64_t to = std::min(end, it->first + length(it->second));
    if (from >= to) continue;
    std::memcpy(out + span(at, from), it->second.data() + span(it->first, from), span(from, to));
  }
  return got;
}

// Sets the size either way. Growing stores nothing, and bytes cut off are really gone, so they
// read as zeros if the file grows again.
void SparseFiles::cut(File& f, std::int64_t size) {
  f.runs.erase(f.runs.lower_bound(size), f.runs.end());
  if (!f.runs.empty()) {
    auto& [at, bytes] = *std::prev(f.runs.end());
    // Runs from `size` onward are erased already, so this last run starts before it and keeps at
    // least one byte.
    if (at + length(bytes) > size) bytes.resize(span(at, size));
  }
  f.size = size;
}

void SparseFiles::make(const std::string& name, std::int64_t size) {
  auto it = names_.find(name);
  if (it == names_.end()) {
    // The new index is the count before emplace_back, so the name must be entered first.
    it = names_.emplace(name, static_cast<int>(files_.size())).first;
    files_.emplace_back();
  }
  // A file that exists already keeps its bytes below `size`; it is not emptied.
  cut(files_[static_cast<std::size_t>(it->second)], size);
}

void SparseFiles::put(const std::string& name, std::int64_t at, const std::string& bytes) {
  // The name must exist already: at() throws for an unknown one.
  write_at(files_[static_cast<std::size_t>(names_.at(name))], at, bytes.data(), bytes.size());
}

const SparseFiles::File* SparseFiles::named(const std::string& name) const {
  const auto it = names_.find(name);
  return it == names_.end() ? nullptr : &files_[static_cast<std::size_t>(it->second)];
}

bool SparseFiles::exists(const std::string& name) const {
  return named(name) != nullptr;
}

std::int64_t SparseFiles::size(const std::string& name) const {
  const File* f = named(name);
  return f == nullptr ? -1 : f->size;
}

std::string SparseFiles::bytes(const std::string& name, std::int64_t at, std::size_t n) const {
  const File* f = named(name);
  if (f == nullptr) return {};
  std::string out(n, '\0');
  out.resize(read_at(*f, at, out.data(), n));
  return out;
}

// Counts the bytes held in runs, not file sizes, and includes files whose names have been removed.
std::int64_t SparseFiles::stored() const {
  std::int64_t total = 0;
  for (const File& f : files_) {
    for (const auto& [at, bytes] : f.runs) total += length(bytes);
  }
  return total;
}

int SparseFiles::open(const char* name, OpenKind kind, unsigned) {
  const auto it = names_.find(name);
  if (kind == OpenKind::create_new && it != names_.end()) {
    errno = EEXIST;
    return -1;
  }
  int file = -1;
  if (it != names_.end()) {
    file = it->second;
  } else if (kind == OpenKind::create_new || kind == OpenKind::read_write_create) {
    file = static_cast<int>(files_.size());
    files_.emplace_back();
    names_[name] = file;
  } else {
    errno = ENOENT;
    return -1;
  }
  // Each open starts at position 0 with a position of its own, and leaves the content of an
  // existing file as it is. Handle numbers only go up, so a closed one is not given out again.
  handles_[next_] = {file, 0};
  return next_++;
}

int SparseFiles::remove(const char* name) {
  // Only the name goes. The file keeps its place in files_, so open handles and other names still
  // reach it.
  if (names_.erase(name) == 1) return 0;
  errno = ENOENT;
  return -1;
}

int SparseFiles::link(const char* existing, const char* name) {
  const auto it = names_.find(existing);
  if (it == names_.end() || names_.count(name) != 0) {
    errno = it == names_.end() ? ENOENT : EEXIST;
    return -1;
  }
  // Both names now hold the same index, so a write through one is seen through the other.
  names_[name] = it->second;
  return 0;
}

int SparseFiles::rename_no_replace(const char* from, const char* to) {
  // link refuses a taken target and sets errno. Renaming a name to itself fails this way too, with
  // EEXIST.
  if (link(from, to) != 0) return -1;
  names_.erase(from);
  return 0;
}

std::int64_t SparseFiles::read(int h, void* buf, std::size_t n) {
  Handle& o = handles_.at(h);
  const std::size_t got = read_at(file_of(h), o.pos, static_cast<char*>(buf), n);
  o.pos += static_cast<std::int64_t>(got);
  return static_cast<std::int64_t>(got);
}

std::int64_t SparseFiles::write(int h, const void* buf, std::size_t n) {
  Handle& o = handles_.at(h);
  // A position past the end leaves a hole between the old end and the new bytes.
  write_at(file_of(h), o.pos, static_cast<const char*>(buf), n);
  o.pos += static_cast<std::int64_t>(n);
  return static_cast<std::int64_t>(n);
}

std::int64_t SparseFiles::lseek(int h, std::int64_t pos, int whence) {
  Handle& o = handles_.at(h);
  const std::int64_t size = file_of(h).size;
  // Holes are not told: every byte is data, and the end is the one hole.
  if (whence == host::seek_data || whence == host::seek_hole) {
    // The end itself is out of range here, so an empty file gives ENXIO even at 0.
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
  // A position past the end is accepted and does not change the size; only a later write does.
  return o.pos = base + pos;
}

int SparseFiles::truncate(int h, std::int64_t size) {
  if (size < 0) {
    errno = EINVAL;
    return -1;
  }
  // Handle positions stay where they were, even if they now lie past the end.
  cut(file_of(h), size);
  return 0;
}

int SparseFiles::close(int h) {
  if (handles_.erase(h) == 1) return 0;
  errno = EBADF;
  return -1;
}

int SparseFiles::stat(const char* name, FileInfo& info) {
  const auto it = names_.find(name);
  if (it == names_.end()) {
    errno = ENOENT;
    return -1;
  }
  fill(it->second, info);
  return 0;
}

int SparseFiles::fstat(int h, FileInfo& info) {
  fill(handles_.at(h).file, info);
  return 0;
}

int SparseFiles::real_name(const char* name, char* out, std::size_t size) {
  // The zero byte needs room as well: a name of 4 bytes needs a size of at least 5.
  if (std::strlen(name) >= size) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::strcpy(out, name);
  return 0;
}

void SparseFiles::fill(int file, FileInfo& info) const {
  // Everything is reset first, so the link count below does not add to what the caller's object
  // held.
  info = FileInfo{};
  info.volume = 1;
  // Adding 1 keeps the id of the first file from being 0.
  info.file_id = static_cast<std::uint64_t>(file) + 1;
  info.size = files_[static_cast<std::size_t>(file)].size;
  info.regular = true;
  info.mine = true;
  info.perm = 0644;
  // Links are counted from the names, so a file that is open but has no name left adds none.
  for (const auto& [n, f] : names_) info.links += f == file ? 1 : 0;
}

// Every name is in one folder: the others of the same letters are beside it.
int SparseFiles::case_variants(const char* name, std::vector<std::string>& found) {
  for (const auto& [n, f] : names_) {
    // Matches are added behind what `found` already holds. The exact name is left out, and it need
    // not exist itself.
    if (n != name && same_but_case(n, name)) found.push_back(n);
  }
  return 0;
}

}  // namespace test
