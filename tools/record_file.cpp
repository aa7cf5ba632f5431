// Reading the definition record at the head of a list file, through the
// same file layer as dvgen: only regular files are opened, and the open
// never waits.
#include <cerrno>
#include <cstring>

#include "core/names.h"
#include "files/list_file.h"
#include "tools/dvtool.h"

namespace dvtool {

namespace {

[[noreturn]] void bad_file(const std::string& path, int status, const std::string& why) {
  throw Failure{status, quoted(path) + ": " + why};
}

}  // namespace

std::string quoted(const std::string& arg) {
  return "'" + platform::printable_name(arg) + "'";
}

Head read_head(const std::string& path, int status) {
  // Opened as dvgen opens it, only to read: a regular file, looked at first,
  // never waited on.
  platform::ListFile f;
  if (path.size() >= sizeof f.path) bad_file(path, status, platform::error_text(ENAMETOOLONG));
  std::memcpy(f.path, path.c_str(), path.size() + 1);
  platform::Trouble t;
  switch (platform::open_to_read(f, t)) {
    case platform::Opened::missing:
      bad_file(path, status, platform::error_text(ENOENT));
    case platform::Opened::failed:
      bad_file(path, status, platform::trouble_text(t));
    case platform::Opened::ok:
      break;
  }
  Head head;
  const long got = platform::load_head(f, record::bytes(head.r), t);
  platform::close_list(f);
  if (got < 0) bad_file(path, status, platform::trouble_text(t));
  head.count = static_cast<std::size_t>(got);
  return head;
}

std::string why_not_a_list_file(const record::dv_definition& r, std::size_t count) {
  if (count < record::record_size) {
    return "not a list file: " + std::to_string(count) +
           " bytes, shorter than the 2142-byte definition record";
  }
  return "not a list file: version " + std::to_string(r.version.get()) + ", only version 6 is read";
}

record::dv_definition load_record(const std::string& path, int status) {
  const Head head = read_head(path, status);
  if (record::accept(head.r, static_cast<long>(head.count))) return head.r;
  bad_file(path, status, why_not_a_list_file(head.r, head.count));
}

}  // namespace dvtool
