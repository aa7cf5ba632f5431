// `dvtool new`, `set` and `apply`: a list file written as dvgen writes it,
// through the shared careful writer, and `dvtool paths`.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "core/names.h"
#include "dvtool/dvtool.h"
#include "dvtool/journal.h"
#include "dvtool/record_map.h"
#include "dvtool/write_json.h"
#include "files/journal.h"
#include "files/list_file.h"

namespace dvtool {

namespace {

using files::ListFile;
using files::Trouble;
using files::Why;
using record::dv_definition;

static_assert(files::head_size == record::record_size, "the writer writes the whole record");

// Trouble with the list file, in dvgen's words, so that both programs say
// the same of the same file; the name quoted, as every line of ours quotes
// it, so that a name with a colon or a blank in it reads as one.
[[noreturn]] void file_trouble(const std::string& path, const std::string& why) {
  throw Failure{status_bad_file, quoted_name(path) + ": " + why};
}

// The list file of one command, locked from its open to the command's end.
struct Held {
  ListFile f;
  std::vector<std::string> notes;  // for standard error: what the open and the save did
  // The open wrote the file itself, finishing a save from its journal: what
  // the file holds now is this command's own doing.
  bool finished_a_save = false;
  ~Held() { files::close_list(f); }
};

// Says on standard error that the file has more than one name.
void note_names(Held& held, const std::string& path) {
  const std::string names = files::names_note(held.f);
  if (!names.empty()) held.notes.push_back(quoted_name(path) + ": " + names);
}

}  // namespace

std::string finish_journal_of(ListFile& f, const std::string& path, bool& wrote) {
  const files::Recovery rec = files::recover_journal(f);
  wrote = rec.found == files::Found::rolled_forward || rec.found == files::Found::finished;
  if (rec.found == files::Found::none) return {};
  const std::string line = files::recovery_report(f, rec);
  // A journal that must stay, or a save that could not be finished, ends
  // the command; one whose save is finished but that could not be removed
  // lets it go on, and its save is refused.
  if (rec.found == files::Found::left || rec.found == files::Found::failed ||
      rec.found == files::Found::damaged) {
    file_trouble(path, line);
  }
  return quoted_name(path) + ": " + line;
}

namespace {

// Finishes a save that a journal beside the file holds, or removes a
// journal never completed; either is said on standard error. A journal that
// must be left alone, or one that cannot be used, ends the command.
void recover(Held& held, const std::string& path) {
  const std::string line = finish_journal_of(held.f, path, held.finished_a_save);
  if (!line.empty()) held.notes.push_back(line);
}

void name(ListFile& f, const std::string& path) {
  if (path.size() >= sizeof f.path) file_trouble(path, files::error_text(ENAMETOOLONG));
  std::memcpy(f.path, path.c_str(), path.size() + 1);
}

// open_existing, tried again while another program holds the lock, for
// `wait` seconds at most.
files::Opened open_waiting(ListFile& f, Trouble& t, double wait) {
  using clock = std::chrono::steady_clock;
  const auto until = clock::now() + std::chrono::duration<double>(std::min(wait, 1e9));
  for (;;) {
    const files::Opened o = files::open_existing(f, t);
    if (o != files::Opened::failed || t.why != Why::locked || clock::now() >= until) return o;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The names beside a missing one that differ from it only in case, for
// its message: dvtool writes only the file that it is given, so that a
// script never changes one that it did not name, but it names the one
// that may have been meant (a file from DOS, in upper case).
std::string named_in_other_case(const std::vector<std::string>& others) {
  std::string named;
  for (std::size_t i = 0; i < others.size() && i < 3; ++i) {
    named += (i == 0 ? "" : i + 1 == others.size() ? " and " : ", ") + quoted_name(others[i]);
  }
  if (others.size() > 3) named += " and " + std::to_string(others.size() - 3) + " more";
  return named + (others.size() == 1 ? " differs" : " differ") + " from it only in case";
}

void open_list(Held& held, const std::string& path, double wait) {
  name(held.f, path);
  Trouble t;
  const files::Opened o = open_waiting(held.f, t, wait);
  if (o == files::Opened::missing) {
    const std::vector<std::string> others = files::case_variants_of(held.f);
    file_trouble(path, files::error_text(ENOENT) +
                           (others.empty() ? "" : "; " + named_in_other_case(others)));
  }
  if (o == files::Opened::failed) file_trouble(path, files::trouble_text(t));
  note_names(held, path);
  recover(held, path);
}

// The record at the head of the file, which is what the writer will check
// the file against before it writes. A whole record of another version is
// taken only with `any_version`.
dv_definition load_list(ListFile& f, const std::string& path, bool any_version) {
  dv_definition r{};
  Trouble t;
  const std::int64_t got = files::load_head(f, record::bytes(r), t);
  if (got < 0) file_trouble(path, files::trouble_text(t));
  const auto count = static_cast<std::size_t>(got);
  if (count < record::record_size) file_trouble(path, why_not_a_list_file(r, count));
  if (!record::accept(r, got) && !any_version) {
    // The way to write it is named only for a list file of another version:
    // a file without the signature word is no list file at all.
    file_trouble(path, why_not_a_list_file(r, count) +
                           (record::signed_head(r, got)
                                ? "; --raw writes it when given /version, or with --force"
                                : ""));
  }
  return r;
}

// What dvgen would make of a record that a command leaves.
void warn_unless_taken(const dv_definition& r, std::vector<std::string>& warnings) {
  if (record::accept(r, record::record_size)) return;
  warnings.push_back("/version: version " + std::to_string(r.version.get()) +
                     ", not 6: dvgen would use the default values; "
                     "'dvtool set --raw FILE /version=6' puts it right");
}

// Ends the command unless the save went through.
void check_saved(const files::SaveResult& s, const std::string& path, bool in_place) {
  const std::string why = files::trouble_text(s.why);
  switch (s.outcome) {
    case files::Saved::ok:
      return;
    case files::Saved::refused:
    case files::Saved::no_journal:
      file_trouble(path, why + "; nothing was written");
    case files::Saved::undone:
      file_trouble(path, why + "; the record was put back as it was");
    case files::Saved::damaged:
      if (!in_place) {
        file_trouble(path, why + "; writing it once more failed as well: the record may be " +
                               "torn until the next open finishes the save from its journal");
      }
      file_trouble(path, why + "; putting the record back failed as well (" +
                             files::trouble_text(s.undo) + "): the record may be damaged");
    case files::Saved::kept:
      file_trouble(path, why + "; the new record is in the file");
  }
}

// A save that is on disk, whose journal could not be removed, says so.
void note_journal_left(Held& held, const std::string& path, const files::SaveResult& s) {
  if (s.journal_left.why == Why::none) return;
  held.notes.push_back(quoted_name(path) + ": " + files::journal_left_line(held.f, s.journal_left));
}

// Saves behind a journal; where none can be made (a folder that cannot be
// written, a full disk), in place, as a save without one is made, and says so.
void save(Held& held, const std::string& path, const dv_definition& r) {
  files::SaveResult s = files::save_head(held.f, record::bytes(r));
  if (s.outcome != files::Saved::no_journal) {
    check_saved(s, path, false);
    return note_journal_left(held, path, s);
  }
  const std::string why = files::trouble_text(s.why);
  s = files::save_head(held.f, record::bytes(r), {.write = files::Write::in_place});
  check_saved(s, path, true);
  held.notes.push_back(quoted_name(path) + ": no journal can be made (" + why +
                       "): the record was written in place");
}

// Reads the record, makes the whole JSON form that is to be written from
// the record's own, and writes what comes of it, if that is anything new.
// `gives_version`: the command gives /version itself.
Output write_values(const std::string& path, const std::function<json(const json&)>& target_of,
                    const Writing& how, bool gives_version) {
  Held held;
  open_list(held, path, how.wait);
  const dv_definition r = load_list(held.f, path, how.raw && (gives_version || how.force));
  Written w = write_json(r, target_of(record_json(r)), how.raw);
  const bool changed = std::memcmp(record::bytes(w.r), record::bytes(r), record::record_size) != 0;
  if (changed) save(held, path, w.r);
  warn_unless_taken(w.r, w.warnings);
  std::vector<std::string> notes = held.notes;
  notes.insert(notes.end(), w.warnings.begin(), w.warnings.end());
  return {"", notes, 0, changed};
}

struct Assignment {
  const Key* key;
  std::string value;
};

// PATH=VALUE, split at the first "="; each PATH names one value, once.
std::vector<Assignment> assignments_of(const std::vector<std::string>& args) {
  std::vector<Assignment> out;
  std::set<const Key*> given;
  for (const std::string& a : args) {
    const std::size_t eq = a.find('=');
    if (eq == std::string::npos) {
      // Most often a second FILE, from a pattern that the shell expanded.
      const std::string several =
          a.rfind('/', 0) == 0 ? "" : "; after several FILEs, put -- before the PATH=VALUEs";
      throw Failure{status_usage,
                    quoted(a) + ": give PATH=VALUE" + several + "; try 'dvtool set --help'"};
    }
    const std::string path = a.substr(0, eq);
    const Key* k = find_key(path);
    if (path.empty()) {
      throw Failure{status_usage,
                    "an empty PATH names the whole record: set takes one value "
                    "at a time ('dvtool paths' lists them), apply several"};
    }
    if (k == nullptr) {
      const std::string shown = echoed(path);
      for (const Key& other : record_keys()) {
        if (other.pointer.rfind(path + "/", 0) == 0) {
          throw Failure{status_usage, shown + ": names several values; set takes one of them " +
                                          "('dvtool paths' lists them), apply several"};
        }
      }
      throw Failure{status_usage,
                    shown + ": the record has no such value; 'dvtool paths' lists them"};
    }
    if (!given.insert(k).second) throw Failure{status_usage, k->pointer + ": given twice"};
    out.push_back({k, a.substr(eq + 1)});
  }
  return out;
}

// The file that `new` made: removed again unless the command went through
// or another program has taken it over meanwhile.
class Made {
 public:
  Made(std::string path, const host::FileInfo& info, ListFile& f)
      : path_(std::move(path)), info_(info), f_(f) {}
  ~Made() {
    host::FileInfo now;
    if (!keep_ && files::name_info(path_.c_str(), now) == 0 && is(now)) {
      files::forget_journal(f_);
      files::remove_name(path_.c_str());
    }
  }
  Made(const Made&) = delete;
  Made& operator=(const Made&) = delete;
  bool is(const host::FileInfo& info) const { return host::same_file(info, info_); }
  void keep() { keep_ = true; }

 private:
  std::string path_;
  host::FileInfo info_;
  ListFile& f_;
  bool keep_ = false;
};

}  // namespace

Output new_file(const std::string& path) {
  Held held;
  name(held.f, path);
  // A second file of the same letters would be the same file to DOS and to
  // every system that takes names without case: the one there is named.
  if (const std::vector<std::string> others = files::case_variants_of(held.f); !others.empty()) {
    file_trouble(path, named_in_other_case(others) + ": give " +
                           (others.size() == 1 ? "that name" : "one of those names") +
                           " to change it, or another for a new file");
  }
  // Made here, and only here: an existing file, or one that another program
  // makes at the same moment, is never taken over.
  const int h = files::create_new(path.c_str(), 0666);
  if (h < 0) file_trouble(path, files::error_text(errno));
  host::FileInfo info;
  if (files::handle_info(h, info) != 0) {
    const int error = errno;
    files::close(h);
    files::remove_name(path.c_str());
    file_trouble(path, files::error_text(error));
  }
  Made made(path, info, held.f);
  // Its handle is kept, as dvgen keeps the one it creates a file with.
  Trouble opened;
  if (files::adopt_created(held.f, h, opened) != files::Opened::ok) {
    if (opened.why == Why::locked) made.keep();  // another program has it now
    file_trouble(path, files::trouble_text(opened));
  }
  recover(held, path);
  dv_definition empty{};
  Trouble t;
  const std::int64_t got = files::load_head(held.f, record::bytes(empty), t);
  if (got < 0) file_trouble(path, files::trouble_text(t));
  // A journal that the open finished has written the file: it goes on from
  // there, as a save goes on from the file that it finds.
  if (got != 0 && !held.finished_a_save) {
    made.keep();
    file_trouble(path, files::trouble_text({Why::changed, 0}));
  }
  const dv_definition r = record::default_record();
  files::SaveResult s = files::save_head(held.f, record::bytes(r));
  if (s.outcome == files::Saved::no_journal) {
    held.notes.push_back(quoted_name(path) + ": no journal can be made (" +
                         files::trouble_text(s.why) + "): the record was written in place");
    s = files::save_head(held.f, record::bytes(r), {.write = files::Write::in_place});
  }
  if (s.outcome != files::Saved::ok) {
    if (s.why.why == Why::changed) made.keep();
    file_trouble(path, files::trouble_text(s.why));
  }
  made.keep();
  note_journal_left(held, path, s);
  if (s.folder.why != Why::none) {
    held.notes.push_back(quoted_name(path) + ": saved, but its folder could not be flushed: " +
                         files::trouble_text(s.folder));
  }
  return {"", held.notes, 0};
}

FileCommand setter(const std::vector<std::string>& args, const Writing& how) {
  // Paths are looked up before any file is touched.
  auto given = std::make_shared<const std::vector<Assignment>>(assignments_of(args));
  const bool gives_version = std::any_of(given->begin(), given->end(), [](const Assignment& a) {
    return a.key->pointer == "/version";
  });
  return [given, how, gives_version](const std::string& path) {
    return write_values(
        path,
        [&](const json& form) {
          json target = form;
          for (const Assignment& a : *given) {
            target[json::json_pointer(a.key->pointer)] = assigned_value(*a.key, a.value);
          }
          return target;
        },
        how, gives_version);
  };
}

FileCommand patcher(const std::string& text, const Writing& how) {
  // Every record has the same shape, so a patch that does not fit it is
  // refused before any file is touched.
  auto patch = std::make_shared<const json>(parse_patch(text));
  merged(record_json(record::default_record()), *patch);
  const bool gives_version = patch->contains("version");
  return [patch, how, gives_version](const std::string& path) {
    return write_values(
        path, [&](const json& form) { return merged(form, *patch); }, how, gives_version);
  };
}

Output set_values(const std::string& path, const std::vector<std::string>& args,
                  const Writing& how) {
  return setter(args, how)(path);
}

Output apply_patch(const std::string& path, const std::string& text, const Writing& how) {
  return patcher(text, how)(path);
}

std::string read_patch(const std::string& patch_name) {
  // A record's whole JSON is some 20 KB; this is far more than any patch.
  constexpr std::size_t most = 1 << 20;
  const bool standard_input = patch_name == "-";
  const std::string shown = standard_input ? "standard input" : quoted_name(patch_name);
  std::FILE* in = standard_input ? stdin : files::open_to_read_stream(patch_name.c_str());
  if (in == nullptr) throw Failure{status_bad_file, shown + ": " + files::error_text(errno)};
  std::string text;
  char buf[8192];
  for (;;) {
    const std::size_t got = std::fread(buf, 1, sizeof buf, in);
    text.append(buf, got);
    if (got < sizeof buf || text.size() > most) break;
  }
  const bool failed = std::ferror(in) != 0;
  const int error = errno;
  if (!standard_input) std::fclose(in);
  if (failed) throw Failure{status_bad_file, shown + ": " + files::error_text(error)};
  if (text.size() > most) {
    throw Failure{status_usage, shown + ": more than 1 MiB, far too long for a patch of a record"};
  }
  return text;
}

Output paths() {
  Output o;
  for (const Key& k : record_keys()) {
    if (settable(k)) o.out += k.pointer + "\n";
  }
  return o;
}

}  // namespace dvtool
