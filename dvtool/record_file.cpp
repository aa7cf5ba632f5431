// Reading the definition record at the head of a list file, through the
// same file layer as dvgen: only regular files are opened, and the open
// never waits.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/names.h"
#include "core/utf8.h"
#include "dvtool/dvtool.h"
#include "files/journal.h"
#include "files/list_file.h"

namespace dvtool {

namespace {

// How messages name the input: a file by its name, quoted.
std::string input_name(const std::string& path) {
  return path == standard_input_name ? "standard input" : quoted_name(path);
}

[[noreturn]] void bad_file(const std::string& path, int status, const std::string& why) {
  throw Failure{status, input_name(path) + ": " + why};
}

// The record from standard input, a pipe or a file: read until a record's
// bytes are in or the input ends, however it comes in pieces; what follows
// is left unread. A terminal gives no record.
Head read_standard_input(int status) {
  if (::isatty(0) == 1)
    bad_file(standard_input_name, status, "a terminal gives no record; give a FILE");
  Head head;
  const std::int64_t got = files::read(0, record::bytes(head.r), record::record_size);
  if (got < 0) bad_file(standard_input_name, status, files::error_text(errno));
  head.count = static_cast<std::size_t>(got);
  return head;
}

}  // namespace

std::string echoed(const std::string& value) {
  std::size_t end = 0;
  for (std::size_t chars = 0; end < value.size() && chars < echo_limit; ++chars) {
    char32_t u = 0;
    const std::size_t n = core::utf8_decode(value, end, u);
    end += n != 0 ? n : 1;  // a byte that is no character counts as one
  }
  if (end == value.size()) return core::printable_name(value);
  return core::printable_name(std::string_view(value).substr(0, end)) + "...";
}

namespace {

// Appended piece by piece: GCC 12 at -O3 takes "'" + text for a copy that
// may overlap itself (-Wrestrict).
std::string in_quotes(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  out += text;
  out += '\'';
  return out;
}

}  // namespace

std::string quoted(const std::string& arg) {
  return in_quotes(echoed(arg));
}

std::string shown_name(const std::string& path) {
  if (path.size() >= files::list_path_capacity) return echoed(path);
  return core::printable_name(path);
}

std::string quoted_name(const std::string& path) {
  return in_quotes(shown_name(path));
}

Head read_head(const std::string& path, int status) {
  if (path == standard_input_name) return read_standard_input(status);
  // Opened as dvgen opens it, only to read: a regular file, looked at first,
  // never waited on.
  files::ListFile f;
  if (path.size() >= sizeof f.path) bad_file(path, status, files::error_text(ENAMETOOLONG));
  std::memcpy(f.path, path.c_str(), path.size() + 1);
  files::Trouble t;
  switch (files::open_to_read(f, t)) {
    case files::Opened::missing:
      bad_file(path, status, files::error_text(ENOENT));
    case files::Opened::failed:
      bad_file(path, status, files::trouble_text(t));
    case files::Opened::ok:
      break;
  }
  Head head;
  const files::Recovery rec = files::look_at_journal(f);
  if (rec.found != files::Found::none) {
    head.journal = files::recovery_line(f, rec);
  }
  const std::int64_t got = files::load_head(f, record::bytes(head.r), t);
  files::close_list(f);
  if (got < 0) bad_file(path, status, files::trouble_text(t));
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
  if (record::accept(head.r, static_cast<std::int64_t>(head.count))) return head.r;
  bad_file(path, status, why_not_a_list_file(head.r, head.count));
}

Output show(const std::string& path, bool json, bool textconv) {
  const Head head = read_head(path, status_bad_file);
  if (!record::accept(head.r, static_cast<std::int64_t>(head.count))) {
    const std::string why = why_not_a_list_file(head.r, head.count);
    // A converter for git: one line for any file, and no failure.
    if (textconv) return {why + "\n", {}, 0};
    bad_file(path, status_bad_file, why);
  }
  Output o{json ? show_json(head.r) : show_text(head.r), {}, 0};
  // The record may be torn until the journal's save is finished.
  if (!head.journal.empty()) o.warnings.push_back(quoted_name(path) + ": " + head.journal);
  return o;
}

}  // namespace dvtool
