#pragma once
// The file calls of a host, one system call each. Handles are small
// numbers; every call that fails returns -1 and sets errno to the C
// library's number of the reason (ENOENT, ENOSPC, ...), whatever the
// host's own error was. Offsets, lengths and sizes are 64-bit on every
// host: a list file may be far larger than 4 GiB, and `long` is 32 bits on
// Windows.
//
// A host implements FileCalls (posix/, windows/); the careful writer of
// files/ is written against it, and tests put their own in front.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// A full disk quota. Not every C library numbers it (MinGW's has none): a
// host whose library lacks it reports this number, which no C library uses
// for anything else.
#ifdef EDQUOT
inline constexpr int error_quota = EDQUOT;
#else
inline constexpr int error_quota = 200;
#endif

// How FileCalls::open opens a name.
enum class OpenKind {
  read_only,          // an existing file, to read
  read_write,         // an existing file, to read and write
  read_write_create,  // the same, made empty when the name is free
  // A new file made here, open for reading and writing: never an existing
  // one, and never through a link (EEXIST when the name is taken by
  // anything, a dangling link too).
  create_new,
  // An existing file, to read, never through a link (ELOOP when the name
  // is one): for a file that only this program should have made.
  read_only_no_link,
};

// FileCalls::lseek's `whence`: from the start, from the position, from the
// end; to the first byte of data at or after pos (-1 with ENXIO when none
// follows); to the first hole at or after pos (the end of the file counts
// as one). A host that cannot tell holes takes every byte for data.
enum Whence : int { seek_set = 0, seek_cur = 1, seek_end = 2, seek_data = 3, seek_hole = 4 };

// What a name or a handle leads to.
struct FileInfo {
  std::uint64_t volume = 0;   // the disk the file is on
  std::uint64_t file_id = 0;  // the file's own number on that disk
  std::int64_t size = 0;
  bool regular = false;
  bool directory = false;
  unsigned links = 0;       // the names that lead to it: 0 once every one is removed
  unsigned perm = 0;        // permission bits in the usual octal form (0600)
  std::uint64_t owner = 0;  // who owns it, to compare with another file's owner
  bool mine = false;        // owned by the user that runs this program
  // When the file was made, in the host's own units, where the host keeps
  // it (`has_birth`): a file made later in place of a deleted one may get
  // its number again, never its birth time. Compared only for equality.
  std::uint64_t birth = 0;
  bool has_birth = false;
};
inline bool same_file(const FileInfo& a, const FileInfo& b) {
  return a.volume == b.volume && a.file_id == b.file_id;
}

class FileCalls {
 public:
  virtual ~FileCalls() = default;
  // A handle, or -1 (ENOENT: the file or its path does not exist). The open
  // itself never waits (a FIFO or a device has no peer to wait for); the
  // handle that comes back blocks as usual. `perm`: permission bits
  // (0600: the owner reads and writes) before the umask, counted only when
  // a file is made; a host without them keeps only whether it may be
  // written.
  virtual int open(const char* name, OpenKind kind, unsigned perm) = 0;
  // Removes the name.
  virtual int remove(const char* name) = 0;
  // Gives the file that `existing` names the further name `name`, never in
  // place of a file (EEXIST when the name is taken).
  virtual int link(const char* existing, const char* name) = 0;
  // Moves the name `from` to `to` in one step that a crash leaves done or
  // not done, never in place of a file (EEXIST when `to` is taken).
  virtual int rename_no_replace(const char* from, const char* to) = 0;
  // One read or write: the count moved, which may be short.
  virtual std::int64_t read(int h, void* buf, std::size_t n) = 0;
  virtual std::int64_t write(int h, const void* buf, std::size_t n) = 0;
  // The new position.
  virtual std::int64_t lseek(int h, std::int64_t pos, int whence) = 0;
  // Cuts the file to `size` bytes or fills it up with zero bytes.
  virtual int truncate(int h, std::int64_t size) = 0;
  // Flushes the file's data to the disk.
  virtual int fsync(int h) = 0;
  virtual int close(int h) = 0;
  // What a name leads to, following links; what a handle leads to.
  virtual int stat(const char* name, FileInfo& info) = 0;
  virtual int fstat(int h, FileInfo& info) = 0;
  // An exclusive lock that keeps every other editor out, without waiting.
  // -1 with EWOULDBLOCK when another holder has it; with ENOLCK,
  // EOPNOTSUPP or EINVAL when this file system cannot lock at all. The lock
  // goes with the handle's close.
  virtual int lock(int h) = 0;
  // Makes sure that the first n bytes have room on the disk, without
  // changing the file's length: 0, or -1 (EOPNOTSUPP: the file system
  // cannot say). 1 where the host can only make room by writing it: the
  // file is then n bytes long, zero bytes after its old end.
  virtual int reserve(int h, std::int64_t n) = 0;
  // The largest file this process may write, or -1 for no limit.
  virtual std::int64_t file_size_limit() = 0;
  // Flushes the folder that holds `name`, so that a new name survives a
  // crash. A folder that cannot be flushed (EINVAL) counts as flushed, and
  // so does every folder on a host that has no such flush. -1 with EIO,
  // ENOSPC or error_quota: the flush itself failed; with any other error
  // the folder could not be opened for it (EACCES, EMFILE, ...).
  virtual int sync_folder(const char* name) = 0;
  // The name of the file that `name` leads to, through every link, into
  // `out` (`size` bytes with the zero byte). -1 with ENAMETOOLONG: no room.
  virtual int real_name(const char* name, char* out, std::size_t size) = 0;
  // The names in the folder of `name` (what comes before its last '/', or
  // the current folder) that equal its last part when only ASCII letters
  // are taken without regard to case, that part itself excepted, in
  // `found`, sorted: a file that came from DOS has its name in upper case.
  // 0, or -1 when the folder cannot be read. A host whose names are
  // already taken without regard to case finds none: its open finds the
  // file itself.
  virtual int case_variants(const char* name, std::vector<std::string>& found) = 0;
};

}  // namespace host
