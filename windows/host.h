#pragma once
// What every part of the Windows host layer shares: wide strings and error
// numbers.

#include <string>
#include <string_view>
#include <vector>

namespace windows {

// UTF-8 to UTF-16 and back; false when the text is not well formed.
bool utf8_to_wide(std::string_view utf8, std::wstring& out);
bool wide_to_utf8(std::wstring_view wide, std::string& out);

// The program's arguments (without its own name) in UTF-8, from the wide
// command line: the narrow argv would hold them in the ANSI code page.
std::vector<std::string> utf8_arguments();

// Writes UTF-8 text on standard output (1) or standard error (2): as its
// characters where that is a console, as the bytes themselves into a file
// or a pipe. False when it could not all be written.
bool write_standard(int stream, std::string_view utf8);

// The C library's error number for a Win32 error (GetLastError()), so that
// the reasons shown are the same as on Linux.
int errno_of(unsigned long win32_error);

// The words that Linux has for an error number ("No space left on device").
const char* linux_error_text(int error);

}  // namespace windows
