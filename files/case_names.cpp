#include <cstring>

#include "core/names.h"
#include "files/list_file.h"

namespace files {

std::vector<std::string> case_variants_of(const ListFile& f) {
  std::vector<std::string> found;
  // A folder that cannot be read hides nothing that the open would find:
  // the name is then taken as it was typed.
  if (case_variants(f.path, found) != 0) found.clear();
  return found;
}

bool take_case_variant(ListFile& f, const std::string& other) {
  const char* slash = std::strrchr(f.path, '/');
  const std::size_t folder = slash == nullptr ? 0 : static_cast<std::size_t>(slash - f.path) + 1;
  if (folder + other.size() >= sizeof f.path) return false;
  std::memcpy(f.path + folder, other.c_str(), other.size() + 1);
  return true;
}

std::string some_names(const std::vector<std::string>& names) {
  constexpr std::size_t shown = 3;
  std::string line;
  for (std::size_t i = 0; i < names.size() && i < shown; ++i) {
    if (i > 0) line += i + 1 == names.size() ? " and " : ", ";
    line += core::printable_name(names[i]);
  }
  if (names.size() > shown) line += " and " + std::to_string(names.size() - shown) + " more";
  return line;
}

}  // namespace files
