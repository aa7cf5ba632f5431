// `dvtool journal FILE`: the journal beside a list file, what the next open
// for writing will do with it, and, on the user's word, that done now or
// the journal removed.
#include "dvtool/journal.h"

#include <cerrno>
#include <cstring>

#include "core/names.h"
#include "dvtool/dvtool.h"
#include "files/list_file.h"

namespace dvtool {

namespace {

using files::Found;
using files::JournalView;
using files::ListFile;
using files::Why;

// What the next open for writing will do, without the way out.
std::string outlook(const JournalView& v) {
  const std::string why = files::trouble_text(v.why);
  switch (v.next) {
    case Found::none:
      return {};
    case Found::finished:
      return "The last save had finished; the next open for writing removes its journal";
    case Found::rolled_forward:
      return "A save was cut short; its journal finishes it on the next open for writing";
    case Found::incomplete:
      return "A journal that was never completed is beside the file; the next open for writing "
             "removes it and leaves the file as it is";
    case Found::left:
    case Found::damaged:
      return "The next open for writing leaves the journal and the file alone, and refuses every "
             "save: " +
             why;
    case Found::failed:
    // These three share the closing text, which speaks of a journal that could not be read and
    // promises no change.
    case Found::pending:
    case Found::not_removed:
      break;
  }
  return "The journal could not be read: " + why +
         "; an open for writing that cannot read it either leaves it and the file alone";
}

// Being noreturn, it lets the cases in open_file that call it end without a break.
[[noreturn]] void trouble(const std::string& path, int status, const std::string& why) {
  throw Failure{status, quoted_name(path) + ": " + why};
}

// Opens FILE as read_head does (only to look), or as set does (locked,
// without waiting) to act.
void open_file(ListFile& f, const std::string& path, bool act) {
  // The name must fit with its zero byte, which the copy below takes along; a longer one is
  // refused in the words the system has for it.
  if (path.size() >= sizeof f.path) trouble(path, status_trouble, files::error_text(ENAMETOOLONG));
  std::memcpy(f.path, path.c_str(), path.size() + 1);
  files::Trouble t;
  switch (act ? files::open_existing(f, t) : files::open_to_read(f, t)) {
    case files::Opened::missing:
      trouble(path, status_trouble, files::error_text(ENOENT));
    case files::Opened::failed:
      trouble(path, status_trouble, files::trouble_text(t));
    case files::Opened::ok:
      break;
  }
}

// Closes the list file on every way out, a thrown Failure included. It is made only after
// open_file has returned, and must be declared after the ListFile it refers to so that it is
// destroyed first.
struct Closed {
  ListFile& f;
  ~Closed() { files::close_list(f); }
};

std::string where(std::uint64_t volume, std::uint64_t file_id) {
  return "device " + std::to_string(volume) + ", inode " + std::to_string(file_id);
}

// Why a journal whose bytes are good is not this file's, as the open judges
// it: which of its checks fails.
std::string mismatch(const JournalView& v) {
  // The checks run from identity to length to bytes, and the first that fails gives the answer.
  // Only a decoded journal may come here, since its fields are compared.
  const files::Journal& j = v.journal;
  if (j.volume != v.file.volume || j.file_id != v.file.file_id) {
    return "it is another file's journal (" + where(j.volume, j.file_id) + ")";
  }
  const auto size = static_cast<std::uint64_t>(v.file.size);
  // A save cut short may leave any length between the two, in either direction: for a journal from
  // 5000 to 3000 bytes, 3000 to 5000 pass and 2999 does not. The new length must also be the one
  // that size_after works out from the old length and the cut flag.
  if (size < std::min(j.old_size, j.new_size) || size > std::max(j.old_size, j.new_size) ||
      j.new_size != static_cast<std::uint64_t>(
                        files::size_after(static_cast<std::int64_t>(j.old_size), j.cut))) {
    return "the file's " + std::to_string(size) +
           " bytes are not a length that this save leaves "
           "on its way";
  }
  // Each byte is judged by itself, so a head that is part old and part new passes. The position
  // reported counts from 0.
  for (std::size_t i = 0; i < v.head_count; ++i) {
    if (v.head[i] != j.old_head[i] && v.head[i] != j.new_head[i]) {
      return "byte " + std::to_string(i) +
             " of the head is neither the old record's nor the new "
             "one's";
    }
  }
  return files::trouble_text(v.why);
}

// Why a journal whose bytes were never decoded is not this program's to
// use, looked at once more, as the open looks: a link, no regular file,
// another user's, or bytes of another kind.
std::string not_ours(const ListFile& f) {
  const int h = files::open_no_link(f.journal);
  if (h < 0) {
    // Kept at once, because the name_info call below may change errno.
    const int error = errno;
    files::FileInfo there;
    if (error == ELOOP) return "it is a symbolic link";
    if (files::name_info(f.journal, there) == 0 && there.directory) return "it is a folder";
    return std::string("it cannot be opened: ") + files::error_text(error);
  }
  files::FileInfo info;
  // One byte more than a journal has, so that a file that is too long shows in the count read.
  static std::uint8_t bytes[files::journal_size + 1];
  // Stays -1 unless a read succeeds. The answers below test for kind and owner first, so a
  // negative count that gets past them means that the read itself failed.
  std::int64_t got = -1;
  const bool looked = files::handle_info(h, info) == 0;
  // A journal counts as one's own when it belongs to this user or to the owner of the list file.
  const bool mine = looked && (info.mine || info.owner == f.opened.owner);
  if (looked && info.regular && mine) got = files::read(h, bytes, sizeof bytes);
  // Closed before the first answer is returned, so that none of the returns below leaves the
  // handle open.
  files::close(h);
  files::Journal j;
  if (!looked) return "it cannot be looked at";
  if (!info.regular) return info.directory ? "it is a folder" : "it is no regular file";
  if (!mine) return "it is another user's file";
  if (got < 0) return "it cannot be read";
  return files::decode_journal(bytes, static_cast<std::size_t>(got), j) ==
                 files::JournalBytes::other_version
             ? "it is a journal of another format version"
             : "it does not begin with DVGENJNL: it is not a journal of this program's";
}

std::string trusted(const JournalView& v, const ListFile& f) {
  switch (v.next) {
    case Found::finished:
    case Found::rolled_forward:
      return "yes: the same file, a length that the save leaves on its way, and every byte of "
             "the head the old record's or the new one's";
    case Found::incomplete:
      return "no: its length or its checksum is wrong, and the file holds one of its two records "
             "whole: it was never completed";
    case Found::damaged:
      return "no: its length or its checksum is wrong, and the file holds neither of its two "
             "records whole: it is damaged, and the record may be mixed";
    case Found::left:
      // The order matters: mismatch needs decoded fields, a system error already says why the
      // journal could not be opened, and only what remains is worth opening again in not_ours.
      if (v.decoded) return "no: " + mismatch(v);
      if (v.why.why == Why::system) {
        return std::string("no: it cannot be opened: ") + files::trouble_text(v.why);
      }
      return "no: " + not_ours(f);
    // Found::none would also land here, but look returns before it asks.
    default:
      return std::string("no: it could not be read: ") + files::trouble_text(v.why);
  }
}

// What the head holds, judged against the journal's two records.
std::string holds(const JournalView& v) {
  // Callers must have checked v.decoded, as both records come from the journal. The new record is
  // tried first, so when the two are equal the answer is the new one.
  const files::Journal& j = v.journal;
  const std::size_t n = files::head_size;
  if (v.head_count == n && std::memcmp(v.head, j.new_head, n) == 0) {
    // The record is written but the file is still longer than the save leaves it, so the cut is
    // yet to be done.
    return v.file.size > static_cast<std::int64_t>(j.new_size)
               ? "the new record, and behind it the list data that the save cuts off"
               : "the new record";
  }
  // The old file may have been shorter than a head, so only the bytes it had are compared. With an
  // old size of 0, an empty file holds the old record.
  const std::size_t old_count = static_cast<std::size_t>(std::min<std::uint64_t>(j.old_size, n));
  if (v.head_count == old_count && std::memcmp(v.head, j.old_head, old_count) == 0) {
    return "the old record";
  }
  for (std::size_t i = 0; i < v.head_count; ++i) {
    if (v.head[i] != j.old_head[i] && v.head[i] != j.new_head[i]) {
      return "neither the old record nor the new one";
    }
  }
  // Every byte read belongs to one of the two records, but neither is there whole.
  return "a mix of the old record and the new one";
}

// Opens only to read, so the journal and the file stay as they are. The status is 0 without a
// journal and 1 with one, whatever its state.
Output look(const std::string& path) {
  ListFile f;
  open_file(f, path, false);
  const Closed closed{f};
  const JournalView v = files::inspect_journal(f);
  Output o;
  const std::string names = files::names_note(f);
  if (!names.empty()) o.warnings.push_back(quoted_name(path) + ": " + names);
  if (v.next == Found::none) {
    // An empty journal name means that none could be formed for this file, and journal_error holds
    // the reason.
    o.out = f.journal[0] == '\0'
                ? std::string("no journal: none can be beside it (") +
                      files::error_text(f.journal_error) + ")\n"
                : "no journal: " + core::printable_name(f.journal) + " is not there\n";
    return o;
  }
  o.status = 1;
  const std::string file = shown_name(path);
  o.out = "journal: " + core::printable_name(f.journal) + "\n";
  o.out += "the file: " + where(f.opened.volume, f.opened.file_id) + ", " +
           std::to_string(f.opened.size) + " bytes" +
           (f.opened.links > 1 ? ", " + std::to_string(f.opened.links) + " names" : "") + "\n";
  const files::Journal& j = v.journal;
  // The journal's sizes and identity mean something only once its bytes were decoded; the same
  // holds for the two later blocks under this test.
  if (v.decoded) {
    o.out += "the save: of " + where(j.volume, j.file_id) + ", from " + std::to_string(j.old_size) +
             " bytes to " + std::to_string(j.new_size) + " bytes" +
             (j.cut ? ", the list data cut off" : "") + "\n";
  }
  o.out += "trusted: " + trusted(v, f) + "\n";
  if (v.decoded) o.out += "the file holds: " + holds(v) + "\n";
  o.out += "next: " + outlook(v) + "\n";
  // In these three states the next open would not act on the journal, so finishing it is not
  // offered, only moving or removing it. journal_outlook picks out the same three.
  if (v.next == Found::left || v.next == Found::failed || v.next == Found::damaged) {
    o.out += "to do: judge it, then move it away or remove it with 'dvtool journal --drop " + file +
             "'; the file stays as it is\n";
  } else {
    o.out += "to do: 'dvtool journal --finish " + file + "' does that now\n";
  }
  if (v.decoded) {
    // The two heads are laid into whole records so that differences can name each changed value by
    // its key. The list file itself is not read for this.
    record::dv_definition old_record{};
    record::dv_definition new_record{};
    std::memcpy(record::bytes(old_record), j.old_head, files::head_size);
    std::memcpy(record::bytes(new_record), j.new_head, files::head_size);
    o.out += "the save changes (old -> new):\n" + differences(old_record, new_record);
  }
  return o;
}

// Opens as a writing command does, under the lock. An empty answer from finish_journal_of means
// that there was no journal, which is no failure: the status is 0 either way.
Output finish(const std::string& path) {
  ListFile f;
  open_file(f, path, true);
  const Closed closed{f};
  bool wrote = false;
  const std::string done = finish_journal_of(f, path, wrote);
  return {done.empty() ? quoted_name(path) + ": no journal beside it\n" : done + "\n", {}, 0};
}

Output drop(const std::string& path) {
  ListFile f;
  open_file(f, path, true);
  const Closed closed{f};
  // Inspected before the removal, because the journal's two records are what the head is judged
  // against; the copy in v outlives the file.
  const JournalView v = files::inspect_journal(f);
  if (v.next == Found::none) return {quoted_name(path) + ": no journal beside it\n", {}, 0};
  if (!files::drop_journal(f)) {
    trouble(path, status_trouble,
            core::printable_name(f.journal) + ": " + files::error_text(errno));
  }
  std::string out = quoted_name(path) + ": removed " + core::printable_name(f.journal) + "; ";
  if (!v.decoded) {
    out += "the file stays as it is: the journal held no records to judge it by\n";
  } else {
    const std::string now = holds(v);
    out += "the file holds " + now;
    // Compares the exact words that holds returns, so a change of wording there must be made here
    // too. The new record with list data still behind it also gets the hint, as do a mix and a
    // head that is neither.
    if (now != "the old record" && now != "the new record") {
      out += "; 'dvtool check " + shown_name(path) + "' tells what dvgen makes of it";
    }
    out += "\n";
  }
  return {out, {}, 0};
}

}  // namespace

std::string journal_outlook(const JournalView& v, const ListFile& f) {
  std::string line = outlook(v);
  // Only where the open leaves the journal alone must the user act, so only then is the way out
  // added. The result stays one line, its parts joined by a semicolon.
  if (v.next == Found::left || v.next == Found::failed || v.next == Found::damaged) {
    line += "; " + files::journal_way_out(f);
  }
  return line;
}

Output journal(const std::string& path, JournalAct act) {
  switch (act) {
    case JournalAct::look:
      return look(path);
    case JournalAct::finish:
      return finish(path);
    case JournalAct::drop:
      break;
  }
  return drop(path);
}

}  // namespace dvtool
