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
  bad,     // a stream, or a part that ends in a dot or a space
};

// `name` is UTF-8, with `/` or `\` between its parts.
NameKind name_kind(std::string_view name);

}  // namespace windows
