#include "files/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace platform {

namespace {

void fill(const struct stat& st, FileInfo& info) {
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  info.size = static_cast<long long>(st.st_size);
  info.regular = S_ISREG(st.st_mode);
  info.directory = S_ISDIR(st.st_mode);
}

bool held_elsewhere(int error) {
  return error == EWOULDBLOCK || error == EAGAIN || error == EACCES;
}
bool cannot_lock(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL;
}

class PosixFiles final : public FileCalls {
 public:
  int open(const char* name, int flags, unsigned mode) override {
    return ::open(name, flags, static_cast<mode_t>(mode));
  }
  long read(int h, void* buf, std::size_t n) override { return long{::read(h, buf, n)}; }
  long write(int h, const void* buf, std::size_t n) override { return long{::write(h, buf, n)}; }
  long lseek(int h, long pos, int whence) override { return long{::lseek(h, pos, whence)}; }
  int truncate(int h, long size) override { return ::ftruncate(h, size); }
  int fsync(int h) override {
    const int r = ::fsync(h);
    // A device that cannot be synchronised has nothing left to flush.
    return r != 0 && errno == EINVAL ? 0 : r;
  }
  int close(int h) override { return ::close(h); }

  int stat(const char* name, FileInfo& info) override {
    struct stat st {};
    if (::stat(name, &st) != 0) return -1;
    fill(st, info);
    return 0;
  }
  int fstat(int h, FileInfo& info) override {
    struct stat st {};
    if (::fstat(h, &st) != 0) return -1;
    fill(st, info);
    return 0;
  }

  int lock(int h) override {
    // Programs that use only one of the two kinds see the other's holder
    // nowhere, so both are taken; either one is enough where the other
    // cannot be had.
    const int by_flock = ::flock(h, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    if (by_flock != 0 && held_elsewhere(by_flock)) {
      errno = EWOULDBLOCK;
      return -1;
    }
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    const int by_fcntl = ::fcntl(h, F_OFD_SETLK, &whole) == 0 ? 0 : errno;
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

  int reserve(int h, long n) override { return ::fallocate(h, FALLOC_FL_KEEP_SIZE, 0, n); }

  long long file_size_limit() override {
    rlimit lim{};
    if (getrlimit(RLIMIT_FSIZE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return -1;
    return static_cast<long long>(lim.rlim_cur);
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
    int r = ::fsync(d);
    if (r != 0 && errno == EINVAL) r = 0;
    const int saved = errno;
    ::close(d);
    errno = saved;
    return r;
  }
};

PosixFiles posix;
FileCalls* current = &posix;

}  // namespace

FileCalls& posix_files() {
  return posix;
}

void use_file_calls(FileCalls* calls) {
  current = calls != nullptr ? calls : &posix;
}

int open(const char* name, unsigned mode, unsigned perm) {
  int flags = (mode == DOS_RDONLY_BINARY ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (mode == DOS_RDWR_BINARY_CREATE) flags |= O_CREAT;
  // 0x180 allows reading and writing: 0666 before the umask.
  const unsigned bits = (perm & DOS_PERM_READ_WRITE) != 0 ? 0666 : 0;
  const int h = current->open(name, flags, bits);
  if (h >= 0) {
    const int fl = fcntl(h, F_GETFL);
    if (fl != -1) fcntl(h, F_SETFL, fl & ~O_NONBLOCK);
  }
  return h;
}

long read(int h, void* buf, std::size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    const long got = current->read(h, p + done, n - done);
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
  return current->lseek(h, pos, whence);
}

int chsize(int h, long size) {
  return current->truncate(h, size);
}

long write(int h, const void* buf, std::size_t n, std::size_t* done_out) {
  const auto* p = static_cast<const unsigned char*>(buf);
  std::size_t done = 0;
  long result = static_cast<long>(n);
  while (done < n) {
    const long put = current->write(h, p + done, n - done);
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
  return current->fsync(h);
}

int close(int h) {
  return current->close(h);
}

int stat(const char* name, FileInfo& info) {
  return current->stat(name, info);
}

int fstat(int h, FileInfo& info) {
  return current->fstat(h, info);
}

int lock(int h) {
  return current->lock(h);
}

int reserve(int h, long n) {
  return current->reserve(h, n);
}

long long file_size_limit() {
  return current->file_size_limit();
}

int sync_folder(const char* name) {
  return current->sync_folder(name);
}

}  // namespace platform
