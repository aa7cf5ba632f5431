// The DOS file calls over whichever FileCalls is in use.
#include "files/files.h"

#include <cerrno>

namespace platform {

namespace {

// Null until a test puts its own calls in front: the host's calls then.
FileCalls* current = nullptr;

// Asked again for each call, so a swap by use_file_calls takes effect at once, even between two
// rounds of a read loop.
FileCalls& calls() {
  return current != nullptr ? *current : host_files();
}

}  // namespace

// Keeps the bare pointer without owning it: the object must outlive its use or be replaced first.
void use_file_calls(FileCalls* c) {
  current = c;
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

int remove(const char* name) {
  return calls().remove(name);
}

int link(const char* existing, const char* name) {
  return calls().link(existing, name);
}

int open_no_link(const char* name) {
  return calls().open(name, OpenKind::read_only_no_link, 0);
}

int real_name(const char* name, char* out, std::size_t size) {
  return calls().real_name(name, out, size);
}

long read(int h, void* buf, std::size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    // With n 100 and a host that gives 60, the next round asks for 40 at p + 60. An error then
    // still returns -1, though 60 bytes are in buf.
    const long got = calls().read(h, p + done, n - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;  // end of file
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

long lseek(int h, long pos, int whence) {
  return calls().lseek(h, pos, whence);
}

int chsize(int h, long size) {
  return calls().truncate(h, size);
}

long write(int h, const void* buf, std::size_t n, std::size_t* done_out) {
  const auto* p = static_cast<const unsigned char*>(buf);
  std::size_t done = 0;
  long result = static_cast<long>(n);
  while (done < n) {
    const long put = calls().write(h, p + done, n - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      result = -1;
      break;
    }
    // Without this exit the loop would repeat for as long as the host wrote nothing, as done would
    // not move.
    if (put == 0) {  // no progress and no error: treat as a full disk
      errno = ENOSPC;
      result = -1;
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  // Set on failure too, so the caller can tell how many bytes went out before it. With n 0 no call
  // is made and both results are 0.
  if (done_out != nullptr) *done_out = done;
  return result;
}

int fsync(int h) {
  return calls().fsync(h);
}

int close(int h) {
  // Not retried after EINTR, unlike read and write: on Linux the handle is already released then,
  // and a second close could hit a file opened since.
  return calls().close(h);
}

int stat(const char* name, FileInfo& info) {
  return calls().stat(name, info);
}

int fstat(int h, FileInfo& info) {
  return calls().fstat(h, info);
}

int lock(int h) {
  return calls().lock(h);
}

int reserve(int h, long n) {
  return calls().reserve(h, n);
}

long long file_size_limit() {
  return calls().file_size_limit();
}

int sync_folder(const char* name) {
  return calls().sync_folder(name);
}

}  // namespace platform
