/*
 * Carries text and error codes between UTF-8 callers and the wide Win32 interface. The two
 * converters serve both directions: arguments come in through wide_to_utf8, and console output
 * goes out through utf8_to_wide. When a byte write fails, write_standard passes the Win32 code
 * through errno_of and leaves the result in errno, a number that linux_error_text can then turn
 * into words. The functions keep no state between calls, apart from the C library's streams and
 * errno and one static buffer for unknown error numbers.
 */
#include "windows/host.h"

#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <cerrno>
#include <cstdio>

#include "host/file_calls.h"
#include "windows/file_names.h"

namespace windows {

// Converts in two passes: the first call, given no buffer, only counts the UTF-16 units, and the
// second fills a string of exactly that size. Malformed input fails in the first pass and leaves
// out empty. The length is passed explicitly, so the view needs no terminator and none is counted.
bool utf8_to_wide(std::string_view utf8, std::wstring& out) {
  out.clear();
  // The API returns 0 for a zero length, which the check below would take for a failure.
  if (utf8.empty()) return true;
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                    static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                             static_cast<int>(utf8.size()), out.data(), n) == n;
}

bool wide_to_utf8(std::wstring_view wide, std::string& out) {
  out.clear();
  if (wide.empty()) return true;
  const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                                    static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                             static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr) == n;
}

std::vector<std::string> utf8_arguments() {
  std::vector<std::string> out;
  int n = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &n);
  if (words == nullptr) return out;
  // Word 0 is the program's own name.
  for (int i = 1; i < n; ++i) {
    std::string word;
    // A word that is no UTF-16 (a lone surrogate) keeps what converts.
    wide_to_utf8(words[i], word);
    out.push_back(word);
  }
  // The array and its strings are one allocation, so a single call frees them all, and only after
  // the last word is converted.
  LocalFree(words);
  return out;
}

bool write_standard(int stream, std::string_view utf8) {
  // Text still buffered by stdio must go out first, or this direct write to the handle would
  // overtake it. Any stream other than 1 means standard error.
  std::fflush(stream == 1 ? stdout : stderr);
  const HANDLE h = GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  std::wstring wide;
  // GetConsoleMode succeeds only on a console handle, which tells a console from a file or pipe.
  // Text that is not valid UTF-8 also falls through to the byte loop.
  if (GetConsoleMode(h, &mode) != 0 && utf8_to_wide(utf8, wide)) {
    // A console shows characters; its code page does not matter then.
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      DWORD done = 0;
      // Long text goes out in pieces: 20000 units become 8192, 8192 and 3616 if each write is
      // complete.
      const DWORD n = rest.size() > 8192 ? 8192 : static_cast<DWORD>(rest.size());
      // A call that succeeds but writes nothing would otherwise repeat forever.
      if (WriteConsoleW(h, rest.data(), n, &done, nullptr) == 0 || done == 0) return false;
      rest.remove_prefix(done);
    }
    return true;
  }
  while (!utf8.empty()) {
    DWORD done = 0;
    const DWORD n = utf8.size() > 65536 ? 65536 : static_cast<DWORD>(utf8.size());
    if (WriteFile(h, utf8.data(), n, &done, nullptr) == 0 || done == 0) {
      errno = errno_of(GetLastError());
      return false;
    }
    // Advances by what was really written, so a short write resumes at the first byte not yet
    // sent.
    utf8.remove_prefix(done);
  }
  return true;
}

namespace {
// Not in every MinGW's headers.
constexpr unsigned long error_disk_quota_exceeded = 1295;
}  // namespace

int errno_of(unsigned long win32_error) {
  struct Pair {
    unsigned long win32;
    int error;
  };
  static constexpr Pair table[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT},
      {ERROR_PATH_NOT_FOUND, ENOENT},
      {ERROR_INVALID_DRIVE, ENOENT},
      {ERROR_BAD_NETPATH, ENOENT},
      {ERROR_BAD_NET_NAME, ENOENT},
      {ERROR_ACCESS_DENIED, EACCES},
      {ERROR_PRIVILEGE_NOT_HELD, EPERM},
      {ERROR_WRITE_PROTECT, EROFS},
      // Another program holds the file (its share mode or its lock).
      {ERROR_SHARING_VIOLATION, EWOULDBLOCK},
      {ERROR_LOCK_VIOLATION, EWOULDBLOCK},
      {ERROR_DISK_FULL, ENOSPC},
      {ERROR_HANDLE_DISK_FULL, ENOSPC},
      {error_disk_quota_exceeded, host::error_quota},
      {ERROR_FILE_EXISTS, EEXIST},
      {ERROR_ALREADY_EXISTS, EEXIST},
      {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
      {ERROR_INVALID_NAME, EINVAL},
      {ERROR_BAD_PATHNAME, EINVAL},
      {ERROR_DIRECTORY, ENOTDIR},
      {ERROR_INVALID_PARAMETER, EINVAL},
      {ERROR_NEGATIVE_SEEK, EINVAL},
      {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
      {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
      {ERROR_OUTOFMEMORY, ENOMEM},
      {ERROR_NOT_SUPPORTED, EOPNOTSUPP},
      {ERROR_INVALID_FUNCTION, EOPNOTSUPP},
      {ERROR_CALL_NOT_IMPLEMENTED, EOPNOTSUPP},
      {ERROR_INVALID_HANDLE, EBADF},
      {ERROR_FILE_TOO_LARGE, EFBIG},
      {ERROR_BUSY, EBUSY},
      {ERROR_DEV_NOT_EXIST, ENXIO},
      {ERROR_NOT_READY, EIO},
      {ERROR_CRC, EIO},
      {ERROR_READ_FAULT, EIO},
      {ERROR_WRITE_FAULT, EIO},
      {ERROR_GEN_FAILURE, EIO},
      {ERROR_NETNAME_DELETED, EIO},
      {ERROR_UNEXP_NET_ERR, EIO},
  };
  // The first match wins, and a code that is not listed, 0 included, comes out as EIO.
  for (const Pair& p : table) {
    if (p.win32 == win32_error) return p.error;
  }
  return EIO;
}

const char* linux_error_text(int error) {
  struct Text {
    int error;
    const char* text;
  };
  // Linux's own words, so that a reason reads the same on both hosts.
  static constexpr Text table[] = {
      {EPERM, "Operation not permitted"},
      {ENOENT, "No such file or directory"},
      {EINTR, "Interrupted system call"},
      {EIO, "Input/output error"},
      {ENXIO, "No such device or address"},
      {EBADF, "Bad file descriptor"},
      {EAGAIN, "Resource temporarily unavailable"},
      {EWOULDBLOCK, "Resource temporarily unavailable"},
      {ENOMEM, "Cannot allocate memory"},
      {EACCES, "Permission denied"},
      {EBUSY, "Device or resource busy"},
      {EEXIST, "File exists"},
      {ENODEV, "No such device"},
      {ENOTDIR, "Not a directory"},
      {EISDIR, "Is a directory"},
      {EINVAL, "Invalid argument"},
      {EMFILE, "Too many open files"},
      {EFBIG, "File too large"},
      {ENOSPC, "No space left on device"},
      {host::error_quota, "Disk quota exceeded"},
      {EROFS, "Read-only file system"},
      {ENAMETOOLONG, "File name too long"},
      {ENOLCK, "No locks available"},
      {EOVERFLOW, "Value too large for defined data type"},
      {EOPNOTSUPP, "Operation not supported"},
      {ELOOP, "Too many levels of symbolic links"},
  };
  // EAGAIN and EWOULDBLOCK have a row each because the C library may give them different numbers.
  for (const Text& t : table) {
    if (t.error == error) return t.text;
  }
  // A name refused before any call says what is wrong with it.
  if (const char* text = refused_text(error); text != nullptr) return text;
  // The returned pointer refers to this one buffer, so the next unknown number overwrites the
  // text. The longest int needs 26 bytes with its terminator, which fits.
  static char unknown[32];
  std::snprintf(unknown, sizeof unknown, "Unknown error %d", error);
  return unknown;
}

}  // namespace windows
