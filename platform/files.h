#pragma once
// The DOS file calls the program is written against, over POSIX. Handles are
// plain descriptors. Every call sets errno on failure, as its POSIX call does.
//
// A seam for tests: inject_fault makes one chosen call fail with a chosen
// error, or move fewer bytes than asked, so that every path of start-up and
// saving can be driven without a broken disk.

#include <cstddef>
#include <cstdint>

namespace platform {

// DOS mode words of open().
inline constexpr unsigned DOS_RDWR_BINARY = 0x8002;         // read and write, no translation
inline constexpr unsigned DOS_RDWR_BINARY_CREATE = 0x8102;  // the same, and create
inline constexpr unsigned DOS_PERM_READ_WRITE = 0x180;      // reading and writing allowed

// A handle, or -1 with errno set (ENOENT: the file or its path does not exist).
int open(const char* name, unsigned mode, unsigned perm = 0);
// Reads until n bytes are in or the file ends; retries after EINTR.
// Returns the count, or -1 on an error.
long read(int h, void* buf, std::size_t n);
// whence 0: from the start. Returns the new position or -1.
long lseek(int h, long pos, int whence);
// Cuts the file to `size` bytes or fills it up with zero bytes. 0 or -1.
int chsize(int h, long size);
// Writes all n bytes, finishing partial writes and retrying after EINTR.
// Returns n, or -1 when a write failed or wrote nothing.
long write(int h, const void* buf, std::size_t n);
// Flushes the file's data to the disk. 0 or -1.
int fsync(int h);
// 0 or -1.
int close(int h);

// --- fault injection, for tests ---
enum class FileCall { open, read, lseek, chsize, write, fsync, close };

struct Fault {
  FileCall call;
  int nth = 1;          // which call of that kind fails, counted from 1
  int error = 0;        // errno to fail with; 0 with `count` set: move fewer bytes
  long count = -1;      // read or write only: the call moves at most this many bytes
  bool repeat = false;  // every call from the nth on, not only the nth
};

void inject_fault(const Fault& fault);
void clear_faults();
// How many calls of that kind were made since the last clear_faults.
int call_count(FileCall call);

}  // namespace platform
