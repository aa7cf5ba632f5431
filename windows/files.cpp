// The file calls on Windows: wide names, share modes and a byte-range lock,
// the volume serial number and file index for identity.
#include <windows.h>
// after windows.h
#include <aclapi.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/names.h"
#include "host/file_calls.h"
#include "host/process.h"
#include "windows/file_names.h"
#include "windows/host.h"

namespace windows {

namespace {

using host::FileCalls;
using host::FileInfo;
using host::OpenKind;
using host::seek_data;
using host::seek_hole;

using windows::NameKind;

// The lock's byte: far beyond any real end of a list file. A Windows lock
// is mandatory, so a lock on the record itself would keep every reader out.
constexpr DWORD lock_offset_low = 0xFFFFFFFEu;
constexpr DWORD lock_offset_high = 0x7FFFFFFFu;

// Handles are the numbers of slots here.
constexpr std::size_t max_handles = 64;
std::array<HANDLE, max_handles> handles = [] {
  std::array<HANDLE, max_handles> a{};
  a.fill(INVALID_HANDLE_VALUE);
  return a;
}();

int keep(HANDLE h) {
  for (std::size_t i = 0; i < handles.size(); ++i) {
    if (handles[i] == INVALID_HANDLE_VALUE) {
      handles[i] = h;
      return static_cast<int>(i);
    }
  }
  CloseHandle(h);
  errno = EMFILE;
  return -1;
}

HANDLE handle_of(int h) {
  if (h < 0 || static_cast<std::size_t>(h) >= handles.size()) return INVALID_HANDLE_VALUE;
  return handles[static_cast<std::size_t>(h)];
}

int failed() {
  errno = windows::errno_of(GetLastError());
  return -1;
}

// One read: the count, which may be short; 0 at the end, -1 with errno.
std::int64_t read_handle(HANDLE h, void* buf, std::size_t n) {
  DWORD got = 0;
  const DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
  if (ReadFile(h, buf, want, &got, nullptr) == 0) {
    // A pipe whose writer is gone has simply ended.
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
    return failed();
  }
  return std::int64_t{got};
}

// The wide form of a UTF-8 name, or false (errno set) when it is refused
// before any call: a device, a stream, a name Windows would change.
bool wide_name(const char* name, std::wstring& out) {
  const NameKind kind = windows::name_kind(name);
  if (kind != NameKind::file) {
    errno = windows::refused_error(kind);
    return false;
  }
  if (!windows::utf8_to_wide(name, out)) {
    errno = EINVAL;
    return false;
  }
  return true;
}

// The file's owner: a number made of its SID, to compare with another
// file's, and whether it is the user that runs this program. Where the
// owner cannot be read (a file system without security, as FAT has), every
// file counts as this user's.
void owner_of(HANDLE h, FileInfo& info) {
  info.owner = 0;
  info.mine = true;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &sd) != ERROR_SUCCESS) {
    return;
  }
  if (owner != nullptr && IsValidSid(owner) != 0) {
    const auto* bytes = static_cast<const unsigned char*>(owner);
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (DWORD i = 0; i < GetLengthSid(owner); ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    info.owner = hash;
    info.mine = false;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) != 0) {
      unsigned char buffer[256];
      DWORD size = 0;
      if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) != 0) {
        info.mine = EqualSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, owner) != 0;
      }
      CloseHandle(token);
    }
  }
  LocalFree(sd);
}

void fill(HANDLE h, const BY_HANDLE_FILE_INFORMATION& bh, FileInfo& info) {
  info.volume = bh.dwVolumeSerialNumber;
  info.file_id = (static_cast<std::uint64_t>(bh.nFileIndexHigh) << 32) | bh.nFileIndexLow;
  info.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(bh.nFileSizeHigh) << 32) |
                                        bh.nFileSizeLow);
  info.directory = (bh.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.links = bh.nNumberOfLinks;
  // Windows keeps only whether the file may be written.
  info.perm = (bh.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  // Only a file on a disk counts as a file: never a device, a pipe or a
  // console, whatever its name.
  info.regular = !info.directory && GetFileType(h) == FILE_TYPE_DISK;
  // The creation time, in the 100-nanosecond steps that Windows counts.
  info.birth = (static_cast<std::uint64_t>(bh.ftCreationTime.dwHighDateTime) << 32) |
               bh.ftCreationTime.dwLowDateTime;
  info.has_birth = info.birth != 0;
  owner_of(h, info);
}

int info_of(HANDLE h, FileInfo& info) {
  BY_HANDLE_FILE_INFORMATION bh{};
  if (GetFileInformationByHandle(h, &bh) == 0) {
    // A device or a pipe has no such information: it is not a file.
    if (GetFileType(h) != FILE_TYPE_DISK) {
      info = FileInfo{};
      return 0;
    }
    return failed();
  }
  fill(h, bh, info);
  return 0;
}

class WindowsFiles final : public FileCalls {
 public:
  int open(const char* name, OpenKind kind, unsigned perm) override {
    std::wstring wide;
    if (!wide_name(name, wide)) return -1;
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    // A file open to write keeps other writers out and cannot be moved or
    // deleted under us; one open to read lets others go on writing.
    DWORD share = FILE_SHARE_READ;
    DWORD disposition = OPEN_EXISTING;
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    switch (kind) {
      case OpenKind::read_only:
        access = GENERIC_READ;
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        break;
      case OpenKind::read_write:
        break;
      case OpenKind::read_write_create:
        disposition = OPEN_ALWAYS;
        break;
      case OpenKind::create_new:
        disposition = CREATE_NEW;
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
        break;
      case OpenKind::read_only_no_link:
        access = GENERIC_READ;
        share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
        break;
    }
    const bool makes = kind == OpenKind::read_write_create || kind == OpenKind::create_new;
    if ((perm & 0222) == 0 && makes) {
      flags |= FILE_ATTRIBUTE_READONLY;
    }
    const HANDLE h = CreateFileW(wide.c_str(), access, share, nullptr, disposition, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failed();
    BY_HANDLE_FILE_INFORMATION bh{};
    if (kind == OpenKind::read_only_no_link && GetFileInformationByHandle(h, &bh) != 0 &&
        (bh.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      CloseHandle(h);
      errno = ELOOP;  // a link, opened as itself
      return -1;
    }
    return keep(h);
  }

  int remove(const char* name) override {
    std::wstring wide;
    if (!wide_name(name, wide)) return -1;
    return DeleteFileW(wide.c_str()) != 0 ? 0 : failed();
  }

  int link(const char* existing, const char* name) override {
    std::wstring from;
    std::wstring to;
    if (!wide_name(existing, from) || !wide_name(name, to)) return -1;
    return CreateHardLinkW(to.c_str(), from.c_str(), nullptr) != 0 ? 0 : failed();
  }

  int rename_no_replace(const char* from, const char* to) override {
    std::wstring old_name;
    std::wstring new_name;
    if (!wide_name(from, old_name) || !wide_name(to, new_name)) return -1;
    // Without MOVEFILE_REPLACE_EXISTING: a name that is taken stays as it
    // is. Written through, since there is no folder flush to come after it.
    return MoveFileExW(old_name.c_str(), new_name.c_str(), MOVEFILE_WRITE_THROUGH) != 0 ? 0
                                                                                        : failed();
  }

  std::int64_t read(int h, void* buf, std::size_t n) override {
    return read_handle(handle_of(h), buf, n);
  }

  std::int64_t write(int h, const void* buf, std::size_t n) override {
    DWORD put = 0;
    const DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
    if (WriteFile(handle_of(h), buf, want, &put, nullptr) == 0) return failed();
    return std::int64_t{put};
  }

  std::int64_t lseek(int h, std::int64_t pos, int whence) override {
    if (whence == seek_data || whence == seek_hole) {
      // Holes are not told here: every byte is data, the end the one hole.
      LARGE_INTEGER size{};
      if (GetFileSizeEx(handle_of(h), &size) == 0) return failed();
      if (pos < 0 || pos > size.QuadPart || (whence == seek_data && pos == size.QuadPart)) {
        errno = ENXIO;
        return -1;
      }
      return lseek(h, whence == seek_data ? pos : std::int64_t{size.QuadPart}, 0);
    }
    LARGE_INTEGER to{};
    to.QuadPart = pos;
    LARGE_INTEGER at{};
    const DWORD method = whence == 1 ? FILE_CURRENT : whence == 2 ? FILE_END : FILE_BEGIN;
    if (SetFilePointerEx(handle_of(h), to, &at, method) == 0) return failed();
    return std::int64_t{at.QuadPart};
  }

  int truncate(int h, std::int64_t size) override {
    // The end moves; the position stays where it was.
    const HANDLE file = handle_of(h);
    LARGE_INTEGER zero{};
    LARGE_INTEGER at{};
    if (SetFilePointerEx(file, zero, &at, FILE_CURRENT) == 0) return failed();
    LARGE_INTEGER to{};
    to.QuadPart = size;
    if (SetFilePointerEx(file, to, nullptr, FILE_BEGIN) == 0) return failed();
    const bool cut = SetEndOfFile(file) != 0;
    const DWORD error = GetLastError();
    SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
    if (!cut) {
      errno = windows::errno_of(error);
      return -1;
    }
    return 0;
  }

  int fsync(int h) override { return FlushFileBuffers(handle_of(h)) != 0 ? 0 : failed(); }

  int close(int h) override {
    const HANDLE file = handle_of(h);
    if (file == INVALID_HANDLE_VALUE) {
      errno = EBADF;
      return -1;
    }
    handles[static_cast<std::size_t>(h)] = INVALID_HANDLE_VALUE;
    return CloseHandle(file) != 0 ? 0 : failed();
  }

  int stat(const char* name, FileInfo& info) override {
    std::wstring wide;
    // A device is there, but never a file: the same reason as an open gives.
    if (!wide_name(name, wide)) return -1;
    // Only to look: no right to read or write, so no share mode is in the
    // way, and a folder opens too.
    const HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failed();
    const int r = info_of(h, info);
    const int saved = errno;
    CloseHandle(h);
    errno = saved;
    return r;
  }

  int fstat(int h, FileInfo& info) override { return info_of(handle_of(h), info); }

  int lock(int h) override {
    OVERLAPPED at{};
    at.Offset = lock_offset_low;
    at.OffsetHigh = lock_offset_high;
    if (LockFileEx(handle_of(h), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &at) != 0) {
      return 0;
    }
    return failed();
  }

  int reserve(int h, std::int64_t n) override {
    const HANDLE file = handle_of(h);
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) == 0) return failed();
    // Room is only ever added: an allocation below the end would cut the file.
    if (size.QuadPart >= n) return 0;
    FILE_ALLOCATION_INFO room{};
    room.AllocationSize.QuadPart = n;
    if (SetFileInformationByHandle(file, FileAllocationInfo, &room, sizeof room) != 0) return 0;
    return failed();
  }

  // Windows has no limit of its own on the size of a file a process writes.
  std::int64_t file_size_limit() override { return -1; }

  // Nor a flush of a folder: the new name is the file system's to keep.
  int sync_folder(const char*) override { return 0; }

  int real_name(const char* name, char* out, std::size_t size) override {
    std::wstring wide;
    if (!wide_name(name, wide)) return -1;
    const HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failed();
    wchar_t path[32768];
    const DWORD n = GetFinalPathNameByHandleW(h, path, static_cast<DWORD>(std::size(path)),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    const DWORD error = GetLastError();
    CloseHandle(h);
    if (n == 0 || n >= std::size(path)) {
      errno = n == 0 ? windows::errno_of(error) : ENAMETOOLONG;
      return -1;
    }
    // Without the \\?\ that says "no parsing": the name as a user writes it.
    std::wstring_view found(path, n);
    if (found.rfind(L"\\\\?\\UNC\\", 0) == 0) {
      wide = L"\\\\" + std::wstring(found.substr(8));
    } else if (found.rfind(L"\\\\?\\", 0) == 0) {
      wide = std::wstring(found.substr(4));
    } else {
      wide = std::wstring(found);
    }
    std::string utf8;
    if (!windows::wide_to_utf8(wide, utf8)) {
      errno = EINVAL;
      return -1;
    }
    if (utf8.size() >= size) {
      errno = ENAMETOOLONG;
      return -1;
    }
    std::memcpy(out, utf8.c_str(), utf8.size() + 1);
    return 0;
  }

  // Windows takes names without regard to case: the open has found the
  // file already, whatever its case, and a missing name has no other.
  int case_variants(const char*, std::vector<std::string>&) override { return 0; }
};

}  // namespace

// The process on Windows: its arguments from the wide command line, its
// standard streams written as a console shows characters.
class WindowsProcess final : public host::Process {
 public:
  FileCalls& files() override { return files_; }
  std::vector<std::string> arguments(int, char**) override {
    // argv holds the ANSI code page's form of the words.
    return windows::utf8_arguments();
  }
  bool write(host::Stream stream, std::string_view text) override {
    return windows::write_standard(stream == host::Stream::out ? 1 : 2, text);
  }
  const char* error_text(int error) override { return windows::linux_error_text(error); }
  std::FILE* open_to_read_stream(const char* name) override {
    std::wstring wide;
    if (!wide_name(name, wide)) return nullptr;
    return _wfopen(wide.c_str(), L"rb");
  }
  // Standard input is the process's own handle, not a slot of the file
  // calls' table: a console, a pipe from cmd or from the host of Wine, or
  // the file of a `<` redirect.
  bool input_is_terminal() override {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // Only a console has a console mode: NUL, a character device too, has none.
    return in != nullptr && in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode) != 0;
  }
  std::int64_t read_input(void* buf, std::size_t n) override {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) {
      errno = EBADF;
      return -1;
    }
    return read_handle(in, buf, n);
  }
  void prepare_file_calls() override {}

 private:
  WindowsFiles files_;
};

}  // namespace windows

host::Process& host::native_process() {
  // Never destroyed: a file call may still come from the way out, after
  // the destructors of other statics have run.
  static auto* windows = [] {
    // Its messages write paths as Windows does: a backslash separates.
    core::use_host_style(core::HostStyle::windows);
    return new windows::WindowsProcess;
  }();
  return *windows;
}
