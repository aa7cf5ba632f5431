/*
 * Sorts a file name by what Windows would make of it, and gives each refused kind an error number
 * and its words. The check works on the text alone: first the drive prefix is taken off, then a
 * remaining colon is looked for, then the parts are walked from left to right.
 */
#include "windows/file_names.h"

#include <array>
#include <cctype>

namespace windows {

namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// Compares without regard to case. The casts matter: toupper is undefined for the negative values
// that bytes of UTF-8 can have as plain char.
bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9, before any dot and
// without the spaces that may follow them.
bool names_device(std::string_view part) {
  // "LPT1.TXT" leaves "LPT1", and "nul .txt" leaves "nul" once the space is gone.
  part = part.substr(0, part.find('.'));
  while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
  for (const std::string_view d : {"CON", "PRN", "AUX", "NUL"}) {
    if (same_letters(part, d)) return true;
  }
  // Exactly one digit from 1 to 9: COM0 and COM10 are ordinary names.
  if (part.size() == 4 && part[3] >= '1' && part[3] <= '9') {
    const std::string_view stem = part.substr(0, 3);
    return same_letters(stem, "COM") || same_letters(stem, "LPT");
  }
  return false;
}

}  // namespace

NameKind name_kind(std::string_view name) {
  // A drive's letter and colon stand only at the start.
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    // What follows the drive is judged as any name, so "C:NUL" is a device.
    name.remove_prefix(2);
  }
  // Goes before the walk over the parts, so "NUL:" is reported as a stream, not as a device.
  if (name.find(':') != std::string_view::npos) return NameKind::stream;
  bool device = false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view part = name.substr(start, end - start);
    // These two end in a dot but are real folder references, not names to be cut.
    const bool dots = part == "." || part == "..";
    if (!part.empty() && !dots && (part.back() == '.' || part.back() == ' ')) {
      return NameKind::cut;
    }
    // Overwritten by each part, so an earlier one does not count: "NUL/a.txt" is a file,
    // "a/NUL.txt" a device.
    device = !part.empty() && names_device(part);
    start = end + 1;
  }
  return device ? NameKind::device : NameKind::file;
}

int refused_error(NameKind kind) {
  switch (kind) {
    case NameKind::file:
      return 0;
    case NameKind::device:
      return error_device_name;
    case NameKind::stream:
      return error_stream_name;
    case NameKind::cut:
      return error_cut_name;
  }
  return 0;
}

const char* refused_text(int error) {
  switch (error) {
    case error_device_name:
      return "the name of a device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9), not of a "
             "file";
    case error_stream_name:
      return "a ':' that follows no drive letter: Windows takes it for a stream of a file";
    case error_cut_name:
      return "a part of the name ends in a dot or a space, which Windows would take off";
    default:
      return nullptr;
  }
}

}  // namespace windows
