// The DOS file calls over whichever FileCalls is in use.
#include "files/files.h"

#include <cerrno>
#include <cstdlib>

namespace files {

namespace {

// The host that main handed over.
host::Process* the_host = nullptr;
// Null until a test puts its own calls in front: the host's calls then.
FileCalls* current = nullptr;

host::Process& process() {
  if (the_host == nullptr) {
    // A program that calls a file call before it chose its host is wrong
    // in a way no user can mend; say so rather than crash somewhere else.
    std::fputs("file calls used before a host was chosen\n", stderr);
    std::abort();
  }
  return *the_host;
}

FileCalls& calls() {
  return current != nullptr ? *current : process().files();
}

}  // namespace

void use_host(host::Process& p) {
  the_host = &p;
}

FileCalls& host_calls() {
  return process().files();
}

// Keeps the bare pointer without owning it: the object must outlive its use or be replaced first.
void use_file_calls(FileCalls* c) {
  current = c;
}

const char* error_text(int error) {
  return process().error_text(error);
}

std::FILE* open_to_read_stream(const char* name) {
  return process().open_to_read_stream(name);
}

void prepare_file_calls() {
  process().prepare_file_calls();
}

int open(const char* name, unsigned mode, unsigned perm) {
  // The mode is compared as a whole word, not bit by bit; a value other than the two named opens
  // an existing file for reading and writing.
  const OpenKind kind = mode == DOS_RDONLY_BINARY        ? OpenKind::read_only
                        : mode == DOS_RDWR_BINARY_CREATE ? OpenKind::read_write_create
                                                         : OpenKind::read_write;
  // 0x180 allows reading and writing: 0666 before the umask.
  const unsigned bits = (perm & DOS_PERM_READ_WRITE) != 0 ? 0666 : 0;
  return calls().open(name, kind, bits);
}

int create_new(const char* name, unsigned perm) {
  return calls().open(name, OpenKind::create_new, perm);
}

int remove_name(const char* name) {
  return calls().remove(name);
}

int add_name(const char* existing, const char* name) {
  return calls().link(existing, name);
}

int move_name(const char* from, const char* to) {
  return calls().rename_no_replace(from, to);
}

int open_no_link(const char* name) {
  return calls().open(name, OpenKind::read_only_no_link, 0);
}

int real_name(const char* name, char* out, std::size_t size) {
  return calls().real_name(name, out, size);
}

int case_variants(const char* name, std::vector<std::string>& found) {
  found.clear();
  return calls().case_variants(name, found);
}

namespace {

// Reads with `once` (one read call) until n bytes are in or the source ends;
// retries after EINTR.
template <typename ReadOnce>
std::int64_t read_all(void* buf, std::size_t n, ReadOnce once) {
  auto* p = static_cast<unsigned char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    const std::int64_t got = once(p + done, n - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;  // end of file
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

}  // namespace

std::int64_t read(int h, void* buf, std::size_t n) {
  return read_all(buf, n, [h](void* p, std::size_t k) { return calls().read(h, p, k); });
}

bool input_is_terminal() {
  return process().input_is_terminal();
}

std::int64_t read_input(void* buf, std::size_t n) {
  return read_all(buf, n, [](void* p, std::size_t k) { return process().read_input(p, k); });
}

std::int64_t lseek(int h, std::int64_t pos, int whence) {
  return calls().lseek(h, pos, whence);
}

int chsize(int h, std::int64_t size) {
  return calls().truncate(h, size);
}

std::int64_t write(int h, const void* buf, std::size_t n, std::size_t* done_out) {
  const auto* p = static_cast<const unsigned char*>(buf);
  std::size_t done = 0;
  std::int64_t result = static_cast<std::int64_t>(n);
  while (done < n) {
    const std::int64_t put = calls().write(h, p + done, n - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      result = -1;
      break;
    }
    if (put == 0) {  // no progress and no error: treat as a full disk
      errno = ENOSPC;
      result = -1;
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  if (done_out != nullptr) *done_out = done;
  return result;
}

int flush(int h) {
  return calls().fsync(h);
}

int close(int h) {
  // Not retried after EINTR, unlike read and write: on Linux the handle is already released then,
  // and a second close could hit a file opened since.
  return calls().close(h);
}

int name_info(const char* name, FileInfo& info) {
  return calls().stat(name, info);
}

int handle_info(int h, FileInfo& info) {
  return calls().fstat(h, info);
}

int lock(int h) {
  return calls().lock(h);
}

int reserve(int h, std::int64_t n) {
  return calls().reserve(h, n);
}

std::int64_t file_size_limit() {
  return calls().file_size_limit();
}

int sync_folder(const char* name) {
  return calls().sync_folder(name);
}

}  // namespace files
