// Reading the definition record at the head of a list file.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/dvtool.h"

namespace dvtool {

namespace {

[[noreturn]] void bad_file(const std::string& path, const std::string& why) {
  throw Failure{status_bad_file, "'" + path + "': " + why};
}

}  // namespace

record::dv_definition load_record(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) bad_file(path, std::strerror(errno));
  record::dv_definition r{};
  const std::size_t count = std::fread(record::bytes(r), 1, record::record_size, f);
  const int read_error = std::ferror(f) != 0 ? errno : 0;
  std::fclose(f);
  if (read_error != 0) bad_file(path, std::strerror(read_error));
  if (record::accept(r, static_cast<long>(count))) return r;
  if (count < record::record_size) {
    bad_file(path, "not a list file: " + std::to_string(count) +
                       " bytes, shorter than the 2142-byte definition record");
  }
  bad_file(path, "not a list file: version " + std::to_string(r.version.get()) +
                     ", only version 6 is read");
}

}  // namespace dvtool
