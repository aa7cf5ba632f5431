#pragma once
// What every part of the Windows host layer shares: wide strings and error
// numbers.

#include <string>
#include <string_view>

namespace platform::windows {

// UTF-8 to UTF-16 and back; false when the text is not well formed.
bool utf8_to_wide(std::string_view utf8, std::wstring& out);
bool wide_to_utf8(std::wstring_view wide, std::string& out);

// The C library's error number for a Win32 error (GetLastError()), so that
// the reasons shown are the same as on Linux.
int errno_of(unsigned long win32_error);

// The words that Linux has for an error number ("No space left on device").
const char* linux_error_text(int error);

}  // namespace platform::windows
