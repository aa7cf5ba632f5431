#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace platform {

namespace {
constexpr int max_faults = 8;
std::array<Fault, max_faults> faults{};
int fault_count = 0;
std::array<int, 7> calls{};

// Counts the call; returns the fault that applies to it, if any.
const Fault* fault_for(FileCall call) {
  const int n = ++calls[static_cast<std::size_t>(call)];
  for (int i = 0; i < fault_count; ++i) {
    const Fault& f = faults[static_cast<std::size_t>(i)];
    if (f.call == call && (n == f.nth || (f.repeat && n > f.nth))) return &f;
  }
  return nullptr;
}

// Runs one system call, unless a fault stands in for it.
template <typename Op>
long faulted(FileCall call, Op op) {
  if (const Fault* f = fault_for(call); f != nullptr && f->error != 0) {
    errno = f->error;
    return -1;
  }
  return op();
}

std::size_t limited(FileCall call_kind, std::size_t n) {
  // A short-count fault for this call is looked up without counting it twice.
  const int n_call = calls[static_cast<std::size_t>(call_kind)] + 1;
  for (int i = 0; i < fault_count; ++i) {
    const Fault& f = faults[static_cast<std::size_t>(i)];
    if (f.call == call_kind && f.error == 0 && f.count >= 0 &&
        (n_call == f.nth || (f.repeat && n_call > f.nth))) {
      return static_cast<std::size_t>(f.count) < n ? static_cast<std::size_t>(f.count) : n;
    }
  }
  return n;
}
}  // namespace

int open(const char* name, unsigned mode, unsigned perm) {
  int flags = O_RDWR | O_CLOEXEC | O_NOCTTY;
  if (mode == DOS_RDWR_BINARY_CREATE) flags |= O_CREAT;
  // 0x180 allows reading and writing: 0666 before the umask.
  const mode_t bits = (perm & DOS_PERM_READ_WRITE) != 0 ? 0666 : 0;
  return static_cast<int>(faulted(FileCall::open, [&] { return long{::open(name, flags, bits)}; }));
}

long read(int h, void* buf, std::size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    const std::size_t want = limited(FileCall::read, n - done);
    const long got = faulted(FileCall::read, [&] { return long{::read(h, p + done, want)}; });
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
  return faulted(FileCall::lseek, [&] { return long{::lseek(h, pos, whence)}; });
}

int chsize(int h, long size) {
  return static_cast<int>(faulted(FileCall::chsize, [&] { return long{::ftruncate(h, size)}; }));
}

long write(int h, const void* buf, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    const std::size_t want = limited(FileCall::write, n - done);
    const long put = faulted(FileCall::write, [&] { return long{::write(h, p + done, want)}; });
    if (put < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (put == 0) {  // no progress and no error: treat as a full disk
      errno = ENOSPC;
      return -1;
    }
    done += static_cast<std::size_t>(put);
  }
  return static_cast<long>(done);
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
  const long faked = faulted(FileCall::close, [&] {
    errno = saved;
    return long{r};
  });
  return static_cast<int>(faked);
}

void inject_fault(const Fault& fault) {
  if (fault_count < max_faults) faults[static_cast<std::size_t>(fault_count++)] = fault;
}

void clear_faults() {
  fault_count = 0;
  calls.fill(0);
}

int call_count(FileCall call) {
  return calls[static_cast<std::size_t>(call)];
}

}  // namespace platform
