#pragma once
// What Windows makes of a file name before any call: the names that lead to
// a device wherever they stand (CON, NUL, COM1, LPT1.TXT ...), the ones
// that name a stream of a file (list.dvl:extra), and the ones that Windows
// would quietly change (a last dot or space cut off). Pure: no host call,
// so that the rules are tested on every host.

#include <string_view>

namespace windows {

enum class NameKind {
  file,    // an ordinary name
  device,  // its last part names a device
  stream,  // a ':' that is no drive's: a stream of a file
  cut,     // a part ends in a dot or a space, which Windows would take off
};

// `name` is UTF-8, with `/` or `\` between its parts.
NameKind name_kind(std::string_view name);

// The error numbers of the names refused before any call, beyond every C
// library's own (as host::error_quota): each has words of its own, so that
// a message says what is wrong with the name, not "Invalid argument".
inline constexpr int error_device_name = 210;
inline constexpr int error_stream_name = 211;
inline constexpr int error_cut_name = 212;

// The error number of a refused kind of name; 0 for NameKind::file.
int refused_error(NameKind kind);

// The words for those error numbers; null for any other number.
const char* refused_text(int error);

}  // namespace windows
