#pragma once
// The DOS file calls the program is written against, and the few calls
// that keep a list file safe (identity, lock, room, folder flush), over the
// host's FileCalls (host/file_calls.h). Every call that fails returns -1
// and sets errno to the C library's number of the reason, and error_text()
// gives the words.
//
// Every file call of both programs goes through one FileCalls object: the
// host's, which a program's main hands over once with use_host(), or one
// that a test puts in front of it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/file_calls.h"
#include "host/process.h"

namespace files {

using host::FileCalls;
using host::FileInfo;
using host::OpenKind;
using host::same_file;
using host::seek_data;
using host::seek_hole;

// DOS mode words of open().
inline constexpr unsigned DOS_RDONLY_BINARY = 0x8000;       // read only, no translation
inline constexpr unsigned DOS_RDWR_BINARY = 0x8002;         // read and write, no translation
inline constexpr unsigned DOS_RDWR_BINARY_CREATE = 0x8102;  // the same, and create
inline constexpr unsigned DOS_PERM_READ_WRITE = 0x180;      // reading and writing allowed

// A handle, or -1 with errno set (ENOENT: the file or its path does not exist).
// The open itself never waits (a FIFO or a device has no peer to wait for);
// the handle that comes back blocks as usual.
int open(const char* name, unsigned mode, unsigned perm = 0);
// Makes a new file of that name and opens it for reading and writing: never
// an existing one, and never through a link (EEXIST when the name is taken
// by anything, a dangling link too). `perm`: permission bits in the usual
// octal form (0600: the owner reads and writes), before the umask; a host
// without them keeps only whether the file may be written.
int create_new(const char* name, unsigned perm);
// Removes the name. 0 or -1.
int remove_name(const char* name);
// Gives the file that `existing` names the further name `name`, never in
// place of a file (EEXIST when the name is taken). 0 or -1.
int add_name(const char* existing, const char* name);
// Moves the name `from` to `to` at once, never in place of a file (EEXIST
// when `to` is taken). 0 or -1.
int move_name(const char* from, const char* to);
// Opens an existing file to read, never through a link (ELOOP when the name
// is one), without waiting: for a file that only this program should have
// made.
int open_no_link(const char* name);
// The name of the file that `name` leads to, through every link, into `out`
// (`size` bytes with the zero byte). 0 or -1 (ENAMETOOLONG: no room).
int real_name(const char* name, char* out, std::size_t size);
// The names beside `name`, in its folder, that differ from its last part
// only in the case of ASCII letters, sorted; none where the host's names
// take no case. 0 or -1 (the folder cannot be read).
int case_variants(const char* name, std::vector<std::string>& found);
// Reads until n bytes are in or the file ends; retries after EINTR.
// Returns the count, or -1 on an error.
std::int64_t read(int h, void* buf, std::size_t n);
// whence as host::Whence says: 0 from the start, 1 from the position, 2
// from the end, seek_data, seek_hole. Returns the new position or -1.
std::int64_t lseek(int h, std::int64_t pos, int whence);
// Cuts the file to `size` bytes or fills it up with zero bytes. 0 or -1.
int chsize(int h, std::int64_t size);
// Writes all n bytes, finishing partial writes and retrying after EINTR.
// Returns n, or -1 when a write failed or wrote nothing. `done`, when given,
// gets the count that reached the file either way.
std::int64_t write(int h, const void* buf, std::size_t n, std::size_t* done = nullptr);
// Flushes the file's data to the disk. 0 or -1.
int flush(int h);
// 0 or -1.
int close(int h);

// What a name leads to, following links. 0 or -1.
int name_info(const char* name, FileInfo& info);
// What a handle leads to. 0 or -1.
int handle_info(int h, FileInfo& info);
// An exclusive lock that keeps every other editor out, without waiting.
// 0 when locked. -1 with EWOULDBLOCK when another holder has it; with
// ENOLCK, EOPNOTSUPP or EINVAL when this file system cannot lock at all.
// The lock goes with the handle's close.
int lock(int h);
// Makes sure that the first n bytes have room on the disk, without changing
// the file's length: 0, or -1 (EOPNOTSUPP: the file system cannot say).
// 1 where the host can only make room by writing it: the file is then n
// bytes long, zero bytes after its old end, and the caller cuts it back
// unless the record goes in.
int reserve(int h, std::int64_t n);
// The largest file this process may write, or -1 for no limit.
std::int64_t file_size_limit();
// Flushes the folder that holds `name`, so that a new name survives a crash.
// 0 or -1; a folder that cannot be flushed (EINVAL) counts as flushed, and
// so does every folder on a host that has no such flush. -1 with EIO,
// ENOSPC or host::error_quota: the flush itself failed; with any other error the
// folder could not be opened for it (EACCES, EMFILE, ...).
int sync_folder(const char* name);

// The words for an error number, the same on every host ("No space left on
// device").
const char* error_text(int error);
// A file that is not a list file, opened to read as a C stream by its UTF-8
// name, past the fault seam; null with errno set.
std::FILE* open_to_read_stream(const char* name);
// Standard input: whether it is a terminal (a console), where a person
// types and no file comes from; and its bytes, read as read() reads a file
// (until n are in or it ends; retries after EINTR), or -1 with errno set.
bool input_is_terminal();
std::int64_t read_input(void* buf, std::size_t n);
// Readies the process for the file calls; once, at the start of a program
// that writes list files.
void prepare_file_calls();

// The host whose calls these are: once, at the start of a program (or of
// a test run), before any call above.
void use_host(host::Process& process);
// The calls of that host, past whatever a test put in front of them.
FileCalls& host_calls();
// Makes every file call above go through `calls`; null: the host's again.
void use_file_calls(FileCalls* calls);

}  // namespace files
