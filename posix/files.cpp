// The file calls on a POSIX host.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <string>
#include <vector>

#include "host/file_calls.h"
#include "host/process.h"
#include "posix/host_calls.h"

namespace posix {

namespace {

using host::FileCalls;
using host::FileInfo;
using host::OpenKind;
using host::seek_data;
using host::seek_hole;

// Every offset and length goes to the system whole: a 32-bit system's C
// library takes 64-bit ones only with _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) >= sizeof(std::int64_t), "off_t must hold a 64-bit offset");

void fill(const struct stat& st, FileInfo& info) {
  info.volume = static_cast<std::uint64_t>(st.st_dev);
  info.file_id = static_cast<std::uint64_t>(st.st_ino);
  info.size = std::int64_t{st.st_size};
  info.regular = S_ISREG(st.st_mode);
  info.directory = S_ISDIR(st.st_mode);
  info.links = static_cast<unsigned>(st.st_nlink);
  info.perm = static_cast<unsigned>(st.st_mode & 0777);
  info.owner = static_cast<std::uint64_t>(st.st_uid);
  info.mine = st.st_uid == geteuid();
#if DVGEN_HAVE_ST_BIRTHTIME
  info.birth = static_cast<std::uint64_t>(st.st_birthtime) * 1000000000u +
               static_cast<std::uint64_t>(st.st_birthtimespec.tv_nsec);
  info.has_birth = true;
#endif
}

// The birth time from statx, where the system has it: of the name, or of
// the handle `h` when `name` is null. Left as it is where the file system
// keeps none.
void add_birth([[maybe_unused]] int h, [[maybe_unused]] const char* name,
               [[maybe_unused]] FileInfo& info) {
#if DVGEN_HAVE_STATX_BTIME
  struct statx sx {};
  const int saved = errno;
  const int got = name != nullptr ? ::statx(AT_FDCWD, name, 0, STATX_BTIME, &sx)
                                  : ::statx(h, "", AT_EMPTY_PATH, STATX_BTIME, &sx);
  if (got == 0 && (sx.stx_mask & STATX_BTIME) != 0) {
    info.birth =
        static_cast<std::uint64_t>(sx.stx_btime.tv_sec) * 1000000000u + sx.stx_btime.tv_nsec;
    info.has_birth = true;
  }
  errno = saved;
#endif
}

// Moves the name without replacing a file: renameat2 where the system has
// it and the file system takes RENAME_NOREPLACE; otherwise a second name
// made with link(), which never replaces one, and the first one removed.
int rename_without_replacing(const char* from, const char* to) {
#if DVGEN_HAVE_RENAMEAT2
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  if (::link(from, to) != 0) return -1;
  // The file has its new name already; a first name left behind is only a
  // second name of it.
  const int saved = errno;
  ::unlink(from);
  errno = saved;
  return 0;
}

bool held_elsewhere(int error) {
  return error == EWOULDBLOCK || error == EAGAIN || error == EACCES;
}
bool cannot_lock(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL;
}

int flags_of(OpenKind kind) {
  // Never the terminal's controlling file, never inherited by a program we
  // start; O_NONBLOCK keeps the open itself from waiting for a FIFO's peer.
  const int always = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (kind) {
    case OpenKind::read_only:
      return O_RDONLY | always;
    case OpenKind::read_write:
      return O_RDWR | always;
    case OpenKind::read_write_create:
      return O_RDWR | O_CREAT | always;
    case OpenKind::create_new:
      return O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | always;
    case OpenKind::read_only_no_link:
      return O_RDONLY | O_NOFOLLOW | always;
  }
  return O_RDONLY | always;
}

int whence_of(int whence) {
  switch (whence) {
    case 1:
      return SEEK_CUR;
    case 2:
      return SEEK_END;
#if DVGEN_HAVE_SEEK_HOLES
    case seek_data:
      return SEEK_DATA;
    case seek_hole:
      return SEEK_HOLE;
#endif
  }
  return SEEK_SET;
}

// Where the system cannot tell holes, every byte is data: the data goes
// on from `pos` and the one hole is the end. Past the end both are ENXIO,
// as with SEEK_DATA and SEEK_HOLE.
std::int64_t seek_without_holes(int h, std::int64_t pos, int whence) {
  struct stat st {};
  if (::fstat(h, &st) != 0) return -1;
  if (pos < 0 || pos >= st.st_size) {
    errno = pos < 0 ? EINVAL : ENXIO;
    return -1;
  }
  return std::int64_t{::lseek(h, whence == seek_data ? pos : st.st_size, SEEK_SET)};
}

// fsync(), and on a system that has it F_FULLFSYNC, which also empties the
// disk's own cache: there fsync() only hands the data to the disk.
int flush(int h) {
#if DVGEN_HAVE_FULLFSYNC
  if (::fcntl(h, F_FULLFSYNC) == 0) return 0;
    // A file system that cannot do it still takes the plain flush.
#endif
  return ::fsync(h);
}

#if !DVGEN_HAVE_FALLOCATE
// Writes the zero bytes from `from` up to `to`, past the end of the file.
int write_zeros(int h, std::int64_t from, std::int64_t to) {
  static const char zeros[4096] = {};
  while (from < to) {
    const auto n =
        static_cast<std::size_t>(std::min<std::int64_t>(to - from, std::int64_t{sizeof zeros}));
    const ssize_t put = ::pwrite(h, zeros, n, from);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return -1;
    }
    from += put;
  }
  return 0;
}
#endif

class PosixFiles final : public FileCalls {
 public:
  int open(const char* name, OpenKind kind, unsigned perm) override {
    const int h = ::open(name, flags_of(kind), static_cast<mode_t>(perm));
    if (h >= 0) {
      // The handle blocks as usual from here on.
      const int fl = fcntl(h, F_GETFL);
      if (fl != -1) fcntl(h, F_SETFL, fl & ~O_NONBLOCK);
    }
    return h;
  }
  int remove(const char* name) override { return ::unlink(name); }
  int link(const char* existing, const char* name) override { return ::link(existing, name); }
  int rename_no_replace(const char* from, const char* to) override {
    return rename_without_replacing(from, to);
  }
  std::int64_t read(int h, void* buf, std::size_t n) override {
    return std::int64_t{::read(h, buf, n)};
  }
  std::int64_t write(int h, const void* buf, std::size_t n) override {
    return std::int64_t{::write(h, buf, n)};
  }
  std::int64_t lseek(int h, std::int64_t pos, int whence) override {
    if (!DVGEN_HAVE_SEEK_HOLES && (whence == seek_data || whence == seek_hole)) {
      return seek_without_holes(h, pos, whence);
    }
    return std::int64_t{::lseek(h, pos, whence_of(whence))};
  }
  int truncate(int h, std::int64_t size) override { return ::ftruncate(h, size); }
  int fsync(int h) override {
    const int r = flush(h);
    // A device that cannot be synchronised has nothing left to flush.
    return r != 0 && errno == EINVAL ? 0 : r;
  }
  int close(int h) override { return ::close(h); }

  int stat(const char* name, FileInfo& info) override {
    struct stat st {};
    if (::stat(name, &st) != 0) return -1;
    fill(st, info);
    add_birth(-1, name, info);
    return 0;
  }
  int fstat(int h, FileInfo& info) override {
    struct stat st {};
    if (::fstat(h, &st) != 0) return -1;
    fill(st, info);
    add_birth(h, nullptr, info);
    return 0;
  }

  int lock(int h) override {
    // Both kinds that other programs may use, flock() and an
    // open-file-description fcntl() lock, on the whole file: programs that
    // use only one of the two see the other's holder nowhere. Either one is
    // enough where the other cannot be had.
    //
    // Where the system has no open-file-description locks (they are
    // Linux's), the fcntl() lock is the classic one, which belongs to the
    // process rather than to this handle: it is lost as soon as the process
    // closes ANY handle of the same file, and it never keeps out another
    // handle of this process. So the program never opens the list file a
    // second time while it holds it; flock() stays with the handle all the
    // same.
    const int by_flock = ::flock(h, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    if (by_flock != 0 && held_elsewhere(by_flock)) {
      errno = EWOULDBLOCK;
      return -1;
    }
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
#if DVGEN_HAVE_OFD_LOCKS
    const int set_lock = F_OFD_SETLK;
#else
    const int set_lock = F_SETLK;
#endif
    const int by_fcntl = ::fcntl(h, set_lock, &whole) == 0 ? 0 : errno;
    if (by_fcntl != 0 && held_elsewhere(by_fcntl)) {
      errno = EWOULDBLOCK;
      return -1;
    }
    for (const int e : {by_flock, by_fcntl}) {
      if (e != 0 && !cannot_lock(e)) {
        errno = e;
        return -1;
      }
    }
    if (by_flock != 0 && by_fcntl != 0) {
      errno = by_flock;
      return -1;
    }
    return 0;
  }

  int reserve(int h, std::int64_t n) override {
#if DVGEN_HAVE_FALLOCATE
    return ::fallocate(h, FALLOC_FL_KEEP_SIZE, 0, n) == 0 ? 0 : -1;
#else
    // No room without a change of length (posix_fallocate, where there is
    // one, lengthens the file too): the zero bytes are written, and the
    // file is cut back to its length when they do not all go in.
    struct stat st {};
    if (::fstat(h, &st) != 0) return -1;
    const std::int64_t old = st.st_size;
    if (old >= n) return 0;
    if (write_zeros(h, old, n) == 0) return 1;
    const int saved = errno;
    while (::ftruncate(h, old) != 0 && errno == EINTR) {
    }
    errno = saved;
    return -1;
#endif
  }

  std::int64_t file_size_limit() override {
    rlimit lim{};
    if (getrlimit(RLIMIT_FSIZE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return -1;
    return static_cast<std::int64_t>(lim.rlim_cur);
  }

  int sync_folder(const char* name) override {
    char folder[4096];
    const std::size_t n = std::strlen(name);
    if (n >= sizeof folder) {
      errno = ENAMETOOLONG;
      return -1;
    }
    std::memcpy(folder, name, n + 1);
    char* slash = std::strrchr(folder, '/');
    if (slash == nullptr) {
      std::strcpy(folder, ".");
    } else {
      slash[slash == folder ? 1 : 0] = '\0';
    }
    const int d = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) return -1;
    int r = flush(d);
    if (r != 0 && errno == EINVAL) r = 0;
    const int saved = errno;
    ::close(d);
    errno = saved;
    return r;
  }

  int real_name(const char* name, char* out, std::size_t size) override {
    char* resolved = ::realpath(name, nullptr);
    if (resolved == nullptr) return -1;
    const std::size_t n = std::strlen(resolved);
    const bool fits = n < size;
    if (fits) std::memcpy(out, resolved, n + 1);
    std::free(resolved);
    if (!fits) errno = ENAMETOOLONG;
    return fits ? 0 : -1;
  }

  int case_variants(const char* name, std::vector<std::string>& found) override {
    const char* slash = std::strrchr(name, '/');
    const std::string folder = slash == nullptr ? "."
                               : slash == name  ? "/"
                                                : std::string(name, slash);
    const char* leaf = slash == nullptr ? name : slash + 1;
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) return -1;
    errno = 0;
    while (const dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, leaf) != 0 && same_but_case(e->d_name, leaf)) {
        found.emplace_back(e->d_name);
      }
      errno = 0;
    }
    const int error = errno;
    ::closedir(d);
    std::sort(found.begin(), found.end());
    errno = error;
    return error == 0 ? 0 : -1;
  }

 private:
  // Only ASCII letters fold: every other byte, of UTF-8 or of any other
  // set, must be the same byte.
  static bool same_but_case(const char* a, const char* b) {
    const auto fold = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
      if (fold(*a) != fold(*b)) return false;
    }
    return *a == *b;
  }
};

}  // namespace

std::vector<HostCall> file_host_calls() {
  return {
      {"F_OFD_SETLK", "F_SETLK", DVGEN_HAVE_OFD_LOCKS == 1},
      {"fallocate", "zero bytes written, cut back on failure", DVGEN_HAVE_FALLOCATE == 1},
      {"SEEK_DATA", "every byte taken for data", DVGEN_HAVE_SEEK_HOLES == 1},
      {"F_FULLFSYNC", "fsync", DVGEN_HAVE_FULLFSYNC == 1},
      {"renameat2", "link and unlink", DVGEN_HAVE_RENAMEAT2 == 1},
      {"statx", "no birth time, or st_birthtime", DVGEN_HAVE_STATX_BTIME == 1},
      {"st_birthtime", "no birth time, or statx", DVGEN_HAVE_ST_BIRTHTIME == 1},
  };
}

// The process on a POSIX host: its arguments and standard streams are
// bytes, in the locale's character set, as the program reads them.
class PosixProcess final : public host::Process {
 public:
  FileCalls& files() override { return files_; }
  std::vector<std::string> arguments(int argc, char** argv) override {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
  }
  bool write(host::Stream stream, std::string_view text) override {
    std::FILE* f = stream == host::Stream::out ? stdout : stderr;
    return std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
  }
  const char* error_text(int error) override { return std::strerror(error); }
  std::FILE* open_to_read_stream(const char* name) override {
    return std::fopen(name, "rbe");  // e: not inherited by a program we start
  }
  bool input_is_terminal() override { return ::isatty(STDIN_FILENO) == 1; }
  std::int64_t read_input(void* buf, std::size_t n) override {
    return ::read(STDIN_FILENO, buf, n);
  }
  void prepare_file_calls() override {
    // A write past the file-size limit fails with EFBIG, which the save
    // reports, instead of killing the program half-way through the record.
    std::signal(SIGXFSZ, SIG_IGN);
  }

 private:
  PosixFiles files_;
};

}  // namespace posix

host::Process& host::native_process() {
  // Never destroyed: a file call may still come from the way out, after
  // the destructors of other statics have run.
  static auto* posix = new posix::PosixProcess;
  return *posix;
}
