// For tests only, loaded with LD_PRELOAD into a built program: a crash at
// a chosen file call. The calls that change or flush a file, or open or
// close one, are counted when they are on a file whose last name part holds
// DVGEN_KILL_FILE (list.dvl: the list file, its journal and any other file
// named after it); the DVGEN_KILL_AT'th of them kills the process before it
// is made, as a crash there would (0 or none: never). With DVGEN_KILL_LOG,
// each counted call adds a line to that file: the call, then the last name
// part of its file ("write list.dvl-journal").
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Whether the last name part of `path` holds the name that is watched.
bool watched(const char* path) {
  const char* want = std::getenv("DVGEN_KILL_FILE");
  if (want == nullptr || *want == '\0' || path == nullptr) return false;
  const char* slash = std::strrchr(path, '/');
  return std::strstr(slash != nullptr ? slash + 1 : path, want) != nullptr;
}

// The name that a descriptor was opened by, into `out`; false when none.
bool name_of(int fd, char* out, std::size_t size) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, out, size - 1);
  if (n <= 0) return false;
  out[n] = '\0';
  // A removed file's link ends so; the name it had is what counts.
  char* deleted = std::strstr(out, " (deleted)");
  if (deleted != nullptr) *deleted = '\0';
  return true;
}

// The log line goes out by the system call itself, past every library.
void log_call(const char* call, const char* path) {
  const char* log = std::getenv("DVGEN_KILL_LOG");
  if (log == nullptr || *log == '\0') return;
  const char* slash = std::strrchr(path, '/');
  char line[512];
  const int n =
      std::snprintf(line, sizeof line, "%s %s\n", call, slash != nullptr ? slash + 1 : path);
  if (n <= 0) return;
  const auto fd = static_cast<int>(
      syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (fd < 0) return;
  syscall(SYS_write, fd, line, static_cast<std::size_t>(n));
  syscall(SYS_close, fd);
}

long counted = 0;

// Counts a call on `path`, and kills the process when it is the chosen one.
void count(const char* call, const char* path) {
  if (!watched(path)) return;
  ++counted;
  log_call(call, path);
  const char* at = std::getenv("DVGEN_KILL_AT");
  if (at != nullptr && std::atol(at) == counted) raise(SIGKILL);
}

void count_fd(const char* call, int fd) {
  char path[4096];
  if (name_of(fd, path, sizeof path)) count(call, path);
}

// The mode of an open that makes a file; none otherwise.
mode_t mode_of(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
             ? static_cast<mode_t>(va_arg(args, unsigned))
             : 0;
}

}  // namespace

#define DV_OPEN(name)                                                     \
  extern "C" int name(const char* path, int flags, ...) {                 \
    static const auto real = next<int (*)(const char*, int, ...)>(#name); \
    va_list args;                                                         \
    va_start(args, flags);                                                \
    const mode_t mode = mode_of(flags, args);                             \
    va_end(args);                                                         \
    count("open", path);                                                  \
    return real(path, flags, mode);                                       \
  }
DV_OPEN(open)
DV_OPEN(open64)

#define DV_OPENAT(name)                                                        \
  extern "C" int name(int dir, const char* path, int flags, ...) {             \
    static const auto real = next<int (*)(int, const char*, int, ...)>(#name); \
    va_list args;                                                              \
    va_start(args, flags);                                                     \
    const mode_t mode = mode_of(flags, args);                                  \
    va_end(args);                                                              \
    count("open", path);                                                       \
    return real(dir, path, flags, mode);                                       \
  }
DV_OPENAT(openat)
DV_OPENAT(openat64)

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  count_fd("write", fd);
  return real(fd, buf, n);
}

#define DV_PWRITE(name, off)                                                          \
  extern "C" ssize_t name(int fd, const void* buf, size_t n, off at) {                \
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off)>(#name); \
    count_fd("write", fd);                                                            \
    return real(fd, buf, n, at);                                                      \
  }
DV_PWRITE(pwrite, off_t)
DV_PWRITE(pwrite64, off64_t)

#define DV_ON_FD(name, call)                            \
  extern "C" int name(int fd) {                         \
    static const auto real = next<int (*)(int)>(#name); \
    count_fd(call, fd);                                 \
    return real(fd);                                    \
  }
DV_ON_FD(fsync, "fsync")
DV_ON_FD(fdatasync, "fsync")
DV_ON_FD(close, "close")

#define DV_TRUNCATE(name, off)                               \
  extern "C" int name(int fd, off size) {                    \
    static const auto real = next<int (*)(int, off)>(#name); \
    count_fd("ftruncate", fd);                               \
    return real(fd, size);                                   \
  }
DV_TRUNCATE(ftruncate, off_t)
DV_TRUNCATE(ftruncate64, off64_t)

#define DV_FALLOCATE(name, off)                                        \
  extern "C" int name(int fd, int mode, off at, off n) {               \
    static const auto real = next<int (*)(int, int, off, off)>(#name); \
    count_fd("fallocate", fd);                                         \
    return real(fd, mode, at, n);                                      \
  }
DV_FALLOCATE(fallocate, off_t)
DV_FALLOCATE(fallocate64, off64_t)

extern "C" int unlink(const char* path) {
  static const auto real = next<int (*)(const char*)>("unlink");
  count("unlink", path);
  return real(path);
}

extern "C" int unlinkat(int dir, const char* path, int flags) {
  static const auto real = next<int (*)(int, const char*, int)>("unlinkat");
  count("unlink", path);
  return real(dir, path, flags);
}

// A call that gives a file another name counts once, for whichever of its
// names is watched.
extern "C" int rename(const char* from, const char* to) {
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  count("rename", watched(to) ? to : from);
  return real(from, to);
}

extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
  count("rename", watched(to) ? to : from);
  return real(from_dir, from, to_dir, to);
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned flags) {
  static const auto real = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  count("rename", watched(to) ? to : from);
  return real(from_dir, from, to_dir, to, flags);
}

extern "C" int link(const char* from, const char* to) {
  static const auto real = next<int (*)(const char*, const char*)>("link");
  count("link", watched(to) ? to : from);
  return real(from, to);
}

extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  static const auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
  count("link", watched(to) ? to : from);
  return real(from_dir, from, to_dir, to, flags);
}
