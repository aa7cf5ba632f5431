#pragma once
// The DOS file calls the program is written against, over POSIX, and the few
// host calls that keep a list file safe (identity, lock, room, folder
// flush). Handles are plain descriptors. Every call sets errno on failure,
// as its POSIX call does.
//
// Every system call goes through one FileCalls object, which tests replace.

#include <cstddef>
#include <cstdint>

namespace platform {

// DOS mode words of open().
inline constexpr unsigned DOS_RDONLY_BINARY = 0x8000;       // read only, no translation
inline constexpr unsigned DOS_RDWR_BINARY = 0x8002;         // read and write, no translation
inline constexpr unsigned DOS_RDWR_BINARY_CREATE = 0x8102;  // the same, and create
inline constexpr unsigned DOS_PERM_READ_WRITE = 0x180;      // reading and writing allowed

// A handle, or -1 with errno set (ENOENT: the file or its path does not exist).
// The open itself never waits (a FIFO or a device has no peer to wait for);
// the handle that comes back blocks as usual.
int open(const char* name, unsigned mode, unsigned perm = 0);
// Reads until n bytes are in or the file ends; retries after EINTR.
// Returns the count, or -1 on an error.
long read(int h, void* buf, std::size_t n);
// whence 0: from the start. Returns the new position or -1.
long lseek(int h, long pos, int whence);
// Cuts the file to `size` bytes or fills it up with zero bytes. 0 or -1.
int chsize(int h, long size);
// Writes all n bytes, finishing partial writes and retrying after EINTR.
// Returns n, or -1 when a write failed or wrote nothing. `done`, when given,
// gets the count that reached the file either way.
long write(int h, const void* buf, std::size_t n, std::size_t* done = nullptr);
// Flushes the file's data to the disk. 0 or -1.
int fsync(int h);
// 0 or -1.
int close(int h);

// What a name or a handle leads to.
struct FileInfo {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  long long size = 0;
  bool regular = false;
  bool directory = false;
};
inline bool same_file(const FileInfo& a, const FileInfo& b) {
  return a.device == b.device && a.inode == b.inode;
}
// stat() of a name, following symbolic links. 0 or -1.
int stat(const char* name, FileInfo& info);
// fstat() of a handle. 0 or -1.
int fstat(int h, FileInfo& info);
// An exclusive lock on the whole file, without waiting, of both kinds that
// other programs may use: flock() and an open-file-description fcntl() lock.
// 0 when locked. -1 with EWOULDBLOCK when another holder has either; with
// ENOLCK, EOPNOTSUPP or EINVAL when this file system cannot lock at all.
// The lock goes with the handle's close.
int lock(int h);
// Makes sure that the first n bytes have room on the disk, without changing
// the file's length. 0 or -1 (EOPNOTSUPP: the file system cannot say).
int reserve(int h, long n);
// The largest file this process may write (RLIMIT_FSIZE), or -1 for no limit.
long long file_size_limit();
// Flushes the folder that holds `name`, so that a new name survives a crash.
// 0 or -1; a folder that cannot be flushed (EINVAL) counts as flushed.
int sync_folder(const char* name);

// --- the host's calls ------------------------------------------------------

// One system call each, as the functions above make them: POSIX on the
// real system; a test puts its own in front (see files/fault_files.h),
// so that every path can be driven without a broken disk. Each sets errno
// on failure, as its POSIX call does.
class FileCalls {
 public:
  virtual ~FileCalls() = default;
  virtual int open(const char* name, int flags, unsigned mode) = 0;
  virtual long read(int h, void* buf, std::size_t n) = 0;
  virtual long write(int h, const void* buf, std::size_t n) = 0;
  virtual long lseek(int h, long pos, int whence) = 0;
  virtual int truncate(int h, long size) = 0;
  virtual int fsync(int h) = 0;
  virtual int close(int h) = 0;
  virtual int stat(const char* name, FileInfo& info) = 0;
  virtual int fstat(int h, FileInfo& info) = 0;
  virtual int lock(int h) = 0;
  virtual int reserve(int h, long n) = 0;
  virtual long long file_size_limit() = 0;
  virtual int sync_folder(const char* name) = 0;
};

// The POSIX calls.
FileCalls& posix_files();
// Makes every file call above go through `calls`; null: POSIX again.
void use_file_calls(FileCalls* calls);

}  // namespace platform
