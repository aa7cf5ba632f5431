// The commands over several FILEs: show, check, diff --stat, set and apply,
// each file taken on its own, one after the other, as the command takes one.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/names.h"
#include "core/utf8.h"
#include "dvtool/dvtool.h"
#include "dvtool/record_map.h"

namespace dvtool {

namespace {

// Output is written in blocks of about this size: a few records of JSON.
constexpr std::size_t block_size = 64 * 1024;

// A file name as a JSON string's text: the name itself where it is UTF-8
// (the string's escapes take care of control characters), a byte that is
// not as \xHH, as the messages write it.
std::string json_name(const std::string& path) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < path.size();) {
    const auto b = static_cast<unsigned char>(path[i]);
    char32_t u = 0;
    const std::size_t n = b < 0x80 ? 1 : core::utf8_decode(path, i, u);
    if (n != 0) {
      out.append(path, i, n);
      i += n;
      continue;
    }
    out += "\\x";
    out += digits[b >> 4];
    out += digits[b & 0x0F];
    ++i;
  }
  return out;
}

// JSON's escapes of a string, as show_json writes them.
void put_string(std::string& out, const std::string& text) {
  static constexpr char digits[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      out += "\\u00";
      out += digits[b >> 4];
      out += digits[b & 0x0F];
    } else {
      out += c;
    }
  }
  out += '"';
}

// A name as the line of one file shows it: as check's lines do.
std::string line_name(const std::string& path) {
  return path == standard_input_name ? "standard input" : shown_name(path);
}

void warn(Sink& sink, const std::vector<std::string>& warnings) {
  for (const std::string& w : warnings) sink.err("warning: " + w);
}

// One file of show: its record, or its failure, which ends only that file.
int show_one(const std::string& path, Shown how, bool first, Sink& sink) {
  Head head;
  try {
    head = read_head(path, status_bad_file);
  } catch (const Failure& f) {
    sink.err(f.message);
    return f.status;
  }
  if (!record::accept(head.r, static_cast<std::int64_t>(head.count))) {
    sink.err(quoted_name(path) + ": " + why_not_a_list_file(head.r, head.count));
    return status_bad_file;
  }
  // The record may be torn until the journal's save is finished.
  if (!head.journal.empty()) sink.err("warning: " + quoted_name(path) + ": " + head.journal);
  if (!head.names.empty()) sink.err("warning: " + head.names);
  if (how == Shown::text) {
    sink.out((first ? "==> " : "\n==> ") + line_name(path) + " <==\n" + show_text(head.r));
    return 0;
  }
  // One line, made in a buffer that every file uses again.
  static std::string line;
  line.assign("{\"file\":");
  put_string(line, json_name(path));
  line += ",\"record\":";
  put_json(line, head.r, false);
  line += "}\n";
  sink.out(line);
  return 0;
}

// The pointers of a stat line: the first few, then how many more.
std::string some_of(const std::vector<const Key*>& keys) {
  constexpr std::size_t shown = 4;
  std::string out;
  for (std::size_t i = 0; i < keys.size() && i < shown; ++i) out += " " + keys[i]->pointer;
  if (keys.size() > shown) out += " and " + std::to_string(keys.size() - shown) + " more";
  return out;
}

std::string files(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " file" : " files");
}

}  // namespace

void Sink::out(const std::string& text) {
  if (failed_) return;
  block_ += text;
  if (block_.size() >= block_size) flush();
}

void Sink::err(const std::string& line) {
  flush();
  put_(true, "dvtool: " + line + "\n");
}

void Sink::flush() {
  if (block_.empty() || failed_) return;
  failed_ = !put_(false, block_);
  if (failed_) error_ = errno;
  block_.clear();
}

int show_files(const std::vector<std::string>& paths, Shown how, Sink& sink) {
  int status = 0;
  bool first = true;
  for (const std::string& path : paths) {
    if (sink.failed()) break;
    const int s = show_one(path, how, first, sink);
    first = first && s != 0;
    status = std::max(status, s);
  }
  sink.flush();
  return status;
}

int check_files(const std::vector<std::string>& paths, Sink& sink) {
  int status = 0;
  for (const std::string& path : paths) {
    if (sink.failed()) break;
    try {
      const Output o = check(path);
      sink.out(o.out);
      status = std::max(status, o.status);
    } catch (const Failure& f) {
      sink.err(f.message);
      status = std::max(status, f.status);
    }
  }
  sink.flush();
  return status;
}

int diff_stat(const std::string& base, const std::vector<std::string>& paths, Sink& sink) {
  std::vector<std::string> warnings;
  const record::dv_definition b = load_record(base, status_trouble, warnings);
  warn(sink, warnings);
  std::vector<json> base_values;
  base_values.reserve(record_keys().size());
  for (const Key& k : record_keys()) base_values.push_back(key_value(k, b));
  std::size_t equal = 0, different = 0, failed = 0;
  for (const std::string& path : paths) {
    if (sink.failed()) break;
    try {
      warnings.clear();
      const record::dv_definition r = load_record(path, status_trouble, warnings);
      warn(sink, warnings);
      std::vector<const Key*> differ;
      if (std::memcmp(record::bytes(r), record::bytes(b), record::record_size) != 0) {
        for (std::size_t i = 0; i < record_keys().size(); ++i) {
          const Key& k = record_keys()[i];
          if (key_value(k, r) != base_values[i]) differ.push_back(&k);
        }
      }
      (differ.empty() ? equal : different) += 1;
      const std::size_t n = differ.size();
      sink.out(line_name(path) + ": " +
               (n == 0 ? std::string("equal")
                       : std::to_string(n) + (n == 1 ? " value differs:" : " values differ:") +
                             some_of(differ)) +
               "\n");
    } catch (const Failure& f) {
      sink.err(f.message);
      ++failed;
    }
  }
  std::string total = files(equal + different + failed) + " against " + line_name(base) + ": " +
                      std::to_string(equal) + " equal, " + std::to_string(different) + " different";
  if (failed != 0) total += ", " + std::to_string(failed) + " not read";
  sink.out(total + "\n");
  sink.flush();
  return failed != 0 ? status_trouble : different != 0 ? 1 : 0;
}

int write_files(const std::vector<std::string>& paths, const FileCommand& command, Sink& sink) {
  int status = 0;
  std::size_t failed = 0, done = 0;
  for (const std::string& path : paths) {
    if (sink.failed()) break;
    try {
      const Output o = command(path);
      warn(sink, o.warnings);
      sink.out(shown_name(path) + (o.written ? ": written\n" : ": no change\n"));
      ++done;
    } catch (const Failure& f) {
      // A value that this file's record does not take names its pointer
      // alone; trouble with the file names the file already.
      sink.err(f.status == status_usage ? quoted_name(path) + ": " + f.message : f.message);
      status = std::max(status, f.status);
      ++failed;
    }
    // Each line as soon as its file is done: a file can take a while.
    sink.flush();
  }
  if (failed != 0) {
    sink.err(std::to_string(failed) + " of " + files(paths.size()) + " not written; " +
             std::to_string(done) + " done");
  }
  return status;
}

}  // namespace dvtool
