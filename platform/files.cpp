/*
 * Wraps POSIX file calls so that tests can make a chosen one fail or move fewer bytes. The
 * wrappers pass through `fault_for`, which counts the call by kind and looks for a matching entry
 * in the fault table; `faulted` then either sets the entry's errno or runs the real call. Reads
 * and writes first ask `limited` for a possibly shortened length, which must happen before
 * `faulted` advances the count. The table and the counters are process-wide and unlocked, and last
 * until `clear_faults`.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {
constexpr int max_faults = 8;
std::array<Fault, max_faults> faults{};
int fault_count = 0;
std::array<int, file_call_kinds> calls{};

// Counts the call; returns the fault that applies to it, if any.
const Fault* fault_for(FileCall call) {
  const int n = ++calls[static_cast<std::size_t>(call)];
  for (int i = 0; i < fault_count; ++i) {
    const Fault& f = faults[static_cast<std::size_t>(i)];
    // With nth 3, only the third call matches; with repeat also the fourth, the fifth and so on.
    // The earliest injected match wins.
    if (f.call == call && (n == f.nth || (f.repeat && n > f.nth))) return &f;
  }
  return nullptr;
}

// Runs one system call, unless a fault stands in for it.
template <typename Op>
long faulted(FileCall call, Op op) {
  // A fault with error 0 doesn't stop the call: it only supplies a count, and the real operation
  // runs.
  if (const Fault* f = fault_for(call); f != nullptr && f->error != 0) {
    errno = f->error;
    return -1;
  }
  return op();
}

// The count fault that applies to the next call of a kind, looked up
// without counting the call twice; -1 when none does.
long count_fault(FileCall call_kind) {
  const int n_call = calls[static_cast<std::size_t>(call_kind)] + 1;
  for (int i = 0; i < fault_count; ++i) {
    const Fault& f = faults[static_cast<std::size_t>(i)];
    if (f.call == call_kind && f.error == 0 && f.count >= 0 &&
        (n_call == f.nth || (f.repeat && n_call > f.nth))) {
      return f.count;
    }
  }
  return -1;
}

// For n = 100, a count of 10 gives 10 and a count of 500 leaves 100. A count of 0 makes `read` see
// an end of file and `write` a full disk.
std::size_t limited(FileCall call_kind, std::size_t n) {
  const long c = count_fault(call_kind);
  return c >= 0 && static_cast<std::size_t>(c) < n ? static_cast<std::size_t>(c) : n;
}

// Device and inode together identify a file whatever path led to it, so two names can be compared.
void fill(const struct stat& st, FileInfo& info) {
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  info.size = static_cast<long long>(st.st_size);
  info.regular = S_ISREG(st.st_mode);
  info.directory = S_ISDIR(st.st_mode);
}

// EACCES is included because POSIX lets fcntl report a conflicting lock that way.
bool held_elsewhere(int error) {
  return error == EWOULDBLOCK || error == EAGAIN || error == EACCES;
}
bool cannot_lock(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL;
}
}  // namespace

int open(const char* name, unsigned mode, unsigned perm) {
  // O_NONBLOCK keeps the open itself from waiting on a device; it is cleared again below so that
  // later reads and writes block as usual.
  int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (mode == DOS_RDWR_BINARY_CREATE) flags |= O_CREAT;
  // 0x180 allows reading and writing: 0666 before the umask.
  const mode_t bits = (perm & DOS_PERM_READ_WRITE) != 0 ? 0666 : 0;
  return static_cast<int>(faulted(FileCall::open, [&] {
    const int h = ::open(name, flags, bits);
    if (h >= 0) {
      const int fl = fcntl(h, F_GETFL);
      if (fl != -1) fcntl(h, F_SETFL, fl & ~O_NONBLOCK);
    }
    return long{h};
  }));
}

long read(int h, void* buf, std::size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    const std::size_t want = limited(FileCall::read, n - done);
    const long got = faulted(FileCall::read, [&] { return long{::read(h, p + done, want)}; });
    if (got < 0) {
      // The retry counts as a new call, so an EINTR fault on one call alone is passed on the next
      // turn.
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;  // end of file
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

long lseek(int h, long pos, int whence) {
  return faulted(FileCall::lseek, [&] { return long{::lseek(h, pos, whence)}; });
}

int chsize(int h, long size) {
  return static_cast<int>(faulted(FileCall::chsize, [&] { return long{::ftruncate(h, size)}; }));
}

// Both outcomes store the bytes written so far in `done_out`, so after -1 the caller can tell how
// far the file was changed. With n = 100 and a count fault of 40 on the first call, 40 bytes go
// out, then 60.
long write(int h, const void* buf, std::size_t n, std::size_t* done_out) {
  const auto* p = static_cast<const unsigned char*>(buf);
  std::size_t done = 0;
  long result = static_cast<long>(n);
  while (done < n) {
    const std::size_t want = limited(FileCall::write, n - done);
    const long put = faulted(FileCall::write, [&] { return long{::write(h, p + done, want)}; });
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

int fsync(int h) {
  return static_cast<int>(faulted(FileCall::fsync, [&] {
    const int r = ::fsync(h);
    // A device that cannot be synchronised has nothing left to flush.
    return long{r != 0 && errno == EINVAL ? 0 : r};
  }));
}

int close(int h) {
  // The descriptor is released even when a fault stands in for the result.
  const int r = ::close(h);
  const int saved = errno;
  // Without a fault the real result and its errno pass through; a fault replaces both.
  const long faked = faulted(FileCall::close, [&] {
    errno = saved;
    return long{r};
  });
  return static_cast<int>(faked);
}

int stat(const char* name, FileInfo& info) {
  return static_cast<int>(faulted(FileCall::stat, [&] {
    struct stat st {};
    if (::stat(name, &st) != 0) return -1L;
    fill(st, info);
    return 0L;
  }));
}

int fstat(int h, FileInfo& info) {
  return static_cast<int>(faulted(FileCall::fstat, [&] {
    struct stat st {};
    if (::fstat(h, &st) != 0) return -1L;
    fill(st, info);
    return 0L;
  }));
}

int lock(int h) {
  return static_cast<int>(faulted(FileCall::lock, [&] {
    // Programs that use only one of the two kinds see the other's holder
    // nowhere, so both are taken; either one is enough where the other
    // cannot be had.
    const int by_flock = ::flock(h, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    if (by_flock != 0 && held_elsewhere(by_flock)) {
      errno = EWOULDBLOCK;
      return -1L;
    }
    // Zero start and length cover the whole file, however far it grows. The OFD lock belongs to
    // the open file description, so closing another descriptor of the same file doesn't drop it.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    const int by_fcntl = ::fcntl(h, F_OFD_SETLK, &whole) == 0 ? 0 : errno;
    if (by_fcntl != 0 && held_elsewhere(by_fcntl)) {
      errno = EWOULDBLOCK;
      return -1L;
    }
    // EOPNOTSUPP from one kind and success from the other gives 0; ENOLCK from both gives -1
    // below. Any other error fails at once.
    for (const int e : {by_flock, by_fcntl}) {
      if (e != 0 && !cannot_lock(e)) {
        errno = e;
        return -1L;
      }
    }
    if (by_flock != 0 && by_fcntl != 0) {
      errno = by_flock;
      return -1L;
    }
    return 0L;
  }));
}

// Allocates blocks without changing the visible size, so a lack of space shows before any data is
// written. n must be above 0.
int reserve(int h, long n) {
  return static_cast<int>(
      faulted(FileCall::reserve, [&] { return long{::fallocate(h, FALLOC_FL_KEEP_SIZE, 0, n)}; }));
}

// Gives the soft limit in bytes, or -1 when there is none or it can't be read. An injected count
// stands in for the limit.
long long file_size_limit() {
  if (const Fault* f = fault_for(FileCall::limit); f != nullptr && f->count >= 0) return f->count;
  rlimit lim{};
  if (getrlimit(RLIMIT_FSIZE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return -1;
  return static_cast<long long>(lim.rlim_cur);
}

// Flushes the directory that holds `name`, so that a new or renamed entry survives a crash.
int sync_folder(const char* name) {
  return static_cast<int>(faulted(FileCall::sync_folder, [&] {
    char folder[1024];
    const std::size_t n = std::strlen(name);
    if (n >= sizeof folder) {
      errno = ENAMETOOLONG;
      return -1L;
    }
    std::memcpy(folder, name, n + 1);
    char* slash = std::strrchr(folder, '/');
    if (slash == nullptr) {
      std::strcpy(folder, ".");
    } else {
      // "a/b" becomes "a", while "/b" keeps its slash and becomes "/".
      slash[slash == folder ? 1 : 0] = '\0';
    }
    const int d = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) return -1L;
    int r = ::fsync(d);
    if (r != 0 && errno == EINVAL) r = 0;
    // Closing the directory may overwrite errno, which must still describe the fsync.
    const int saved = errno;
    ::close(d);
    errno = saved;
    return long{r};
  }));
}

// Faults beyond the eighth are ignored.
void inject_fault(const Fault& fault) {
  if (fault_count < max_faults) faults[static_cast<std::size_t>(fault_count++)] = fault;
}

// Counters restart too, so the nth of a fault injected afterwards counts from here.
void clear_faults() {
  fault_count = 0;
  calls.fill(0);
}

// Includes calls that a fault replaced and retries after EINTR.
int call_count(FileCall call) {
  return calls[static_cast<std::size_t>(call)];
}

}  // namespace platform
