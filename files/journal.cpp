#include "files/journal.h"

#include <array>
#include <cerrno>
#include <cstring>

namespace files {

namespace {

constexpr std::size_t flags_at = 12;
constexpr std::size_t volume_at = 16;
constexpr std::size_t file_id_at = 24;
constexpr std::size_t old_size_at = 32;
constexpr std::size_t new_size_at = 40;
constexpr std::size_t old_head_at = 48;
constexpr std::size_t new_head_at = old_head_at + head_size;
constexpr std::size_t crc_at = new_head_at + head_size;
static_assert(crc_at + 4 == journal_size);

constexpr std::uint32_t cut_flag = 1;

// The reflected Castagnoli polynomial, one table entry for each byte value.
constexpr std::array<std::uint32_t, 256> crc_table = [] {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? (c >> 1) ^ 0x82F63B78u : c >> 1;
    t[i] = c;
  }
  return t;
}();

void put(std::uint8_t* at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t get(const std::uint8_t* at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | at[i];
  return v;
}

// Whether errno says that no journal can be made here at all, rather than
// that something went wrong: a folder that cannot be written, a full disk,
// a name too long or not allowed there, no descriptor left for it.
bool no_journal_here(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENAMETOOLONG ||
         error == EINVAL || error == ENOSPC || error == host::error_quota || error == EMFILE ||
         error == ENFILE;
}

// What a journal beside the opened file says of it.
enum class Verdict { none, trusted, torn, mismatch, unreadable };

// Whether the journal can be the one of a save of this file, as the file
// stands: the same file, a length that the save could have left, and a head
// whose every byte is the old record's or the new one's. A crash leaves
// each 512-byte piece old or new as the disk wrote it; a write that stopped
// short, and the old bytes put back over it, can stop inside one.
bool belongs(const Journal& j, const FileInfo& file, const std::uint8_t* now, std::size_t count) {
  if (j.volume != file.volume || j.file_id != file.file_id) return false;
  const auto size = static_cast<std::uint64_t>(file.size);
  const std::uint64_t low = j.old_size < j.new_size ? j.old_size : j.new_size;
  const std::uint64_t high = j.old_size < j.new_size ? j.new_size : j.old_size;
  if (size < low || size > high ||
      j.new_size !=
          static_cast<std::uint64_t>(size_after(static_cast<std::int64_t>(j.old_size), j.cut))) {
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (now[i] != j.old_head[i] && now[i] != j.new_head[i]) return false;
  }
  return true;
}

// Reads the journal beside the file into `j`: `trusted` when its bytes are
// good, whatever the file holds.
Verdict read_journal(ListFile& f, Journal& j, Trouble& t) {
  if (f.journal[0] == '\0') return Verdict::none;
  const int h = open_no_link(f.journal);
  if (h < 0) {
    // No journal there, nor any that could be there: a name too long or not
    // allowed in that folder.
    if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG || errno == EINVAL) {
      return Verdict::none;
    }
    // A link, or a name that cannot be opened: not ours to judge. No
    // descriptor left to open it with says nothing of whether it is there:
    // a name that nothing has is no journal.
    const int error = errno;
    FileInfo there;
    if (error != ELOOP && name_info(f.journal, there) != 0 && errno == ENOENT) return Verdict::none;
    t = error == ELOOP ? Trouble{Why::journal_mismatch, 0} : system_trouble(error);
    return Verdict::mismatch;
  }
  FileInfo at;
  static std::uint8_t bytes[journal_size + 1];
  std::int64_t got = -1;
  bool ours = false;
  if (handle_info(h, at) == 0) {
    ours = at.regular && (at.mine || at.owner == f.opened.owner);
    if (ours) got = read(h, bytes, sizeof bytes);
  }
  const int error = errno;
  close(h);
  if (!ours) {
    // Not a regular file, or another user's: never ours to change.
    t = {Why::journal_mismatch, 0};
    return Verdict::mismatch;
  }
  if (got < 0) {
    t = system_trouble(error);
    return Verdict::unreadable;
  }
  switch (decode_journal(bytes, static_cast<std::size_t>(got), j)) {
    case JournalBytes::no_magic:
    case JournalBytes::other_version:
      t = {Why::journal_mismatch, 0};
      return Verdict::mismatch;
    case JournalBytes::torn:
      return Verdict::torn;
    case JournalBytes::good:
      break;
  }
  return Verdict::trusted;
}

// Reads the journal and the file's head and judges them. `now` and `count`
// get the head, `info` the file as it stands.
Verdict examine(ListFile& f, Journal& j, std::uint8_t* now, std::size_t& count, FileInfo& info,
                Trouble& t) {
  const Verdict v = read_journal(f, j, t);
  if (v != Verdict::trusted) return v;
  const std::int64_t head = lseek(f.h, 0, 0) == 0 ? read(f.h, now, head_size) : -1;
  if (head < 0 || handle_info(f.h, info) != 0) {
    t = system_trouble(errno);
    return Verdict::unreadable;
  }
  count = static_cast<std::size_t>(head);
  lseek(f.h, 0, 0);
  if (!belongs(j, info, now, count)) {
    t = {Why::journal_mismatch, 0};
    return Verdict::mismatch;
  }
  return Verdict::trusted;
}

}  // namespace

std::uint32_t crc32c(const void* bytes, std::size_t n, std::uint32_t crc) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) crc = crc_table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void encode_journal(const Journal& j, std::uint8_t (&out)[journal_size]) {
  std::memcpy(out, journal_magic, sizeof journal_magic);
  put(out + 8, journal_version, 4);
  put(out + flags_at, j.cut ? cut_flag : 0, 4);
  put(out + volume_at, j.volume, 8);
  put(out + file_id_at, j.file_id, 8);
  put(out + old_size_at, j.old_size, 8);
  put(out + new_size_at, j.new_size, 8);
  std::memcpy(out + old_head_at, j.old_head, head_size);
  std::memcpy(out + new_head_at, j.new_head, head_size);
  put(out + crc_at, crc32c(out, crc_at), 4);
}

JournalBytes decode_journal(const std::uint8_t* bytes, std::size_t n, Journal& j) {
  if (n < sizeof journal_magic || std::memcmp(bytes, journal_magic, sizeof journal_magic) != 0) {
    return JournalBytes::no_magic;
  }
  if (n != journal_size || get(bytes + crc_at, 4) != crc32c(bytes, crc_at)) {
    return JournalBytes::torn;
  }
  if (get(bytes + 8, 4) != journal_version) return JournalBytes::other_version;
  j.cut = (get(bytes + flags_at, 4) & cut_flag) != 0;
  j.volume = get(bytes + volume_at, 8);
  j.file_id = get(bytes + file_id_at, 8);
  j.old_size = get(bytes + old_size_at, 8);
  j.new_size = get(bytes + new_size_at, 8);
  std::memcpy(j.old_head, bytes + old_head_at, head_size);
  std::memcpy(j.new_head, bytes + new_head_at, head_size);
  return JournalBytes::good;
}

// --- the journal at the open ------------------------------------------------

Recovery look_at_journal(ListFile& f) {
  Recovery r;
  Journal j;
  std::uint8_t now[head_size];
  std::size_t count = 0;
  FileInfo info;
  switch (examine(f, j, now, count, info, r.why)) {
    case Verdict::none:
      break;
    case Verdict::trusted:
      r.found = Found::pending;
      break;
    case Verdict::torn:
      r.found = Found::incomplete;
      break;
    case Verdict::mismatch:
      r.found = Found::left;
      break;
    case Verdict::unreadable:
      r.found = Found::failed;
      break;
  }
  return r;
}

Recovery recover_journal(ListFile& f) {
  Recovery r;
  Journal j;
  std::uint8_t now[head_size];
  std::size_t count = 0;
  FileInfo info;
  const Verdict v = examine(f, j, now, count, info, r.why);
  if (v == Verdict::none) return r;
  auto leave = [&](Found found, Trouble why) {
    r.found = found;
    r.why = why;
    f.blocked = why;
    return r;
  };
  if (v == Verdict::mismatch || v == Verdict::unreadable) return leave(Found::left, r.why);
  // Made and removed only under the lock: without one, another program may
  // be in the middle of its own save.
  if (!f.locked) return leave(Found::left, {Why::journal_unlocked, 0});
  if (v == Verdict::torn) {
    // The file is not touched before its journal is whole and flushed.
    if (remove_name(f.journal) != 0) return leave(Found::failed, system_trouble(errno));
    sync_folder(f.journal);
    r.found = Found::incomplete;
    return r;
  }
  // One fixed sequence, chosen by the journal and the head alone, so that
  // a crash in the middle of it is finished the same way the next time. A
  // cut save is always rolled forward: its list data may be gone already,
  // and the old list pointers must never point into where it was.
  const auto size = static_cast<std::int64_t>(j.new_size);
  const bool finished =
      info.size == size && count == head_size && std::memcmp(now, j.new_head, head_size) == 0;
  const bool ok =
      (finished ? flush(f.h) == 0 : write_forward(f, j.new_head, j.cut && info.size > size)) &&
      remove_name(f.journal) == 0;
  if (!ok) {
    f.unknown = true;
    f.journal_pending = true;
    r.found = Found::failed;
    r.why = system_trouble(errno);
    lseek(f.h, 0, 0);
    return r;
  }
  sync_folder(f.journal);
  lseek(f.h, 0, 0);
  remember(f, j.new_head, head_size, size);
  f.journal_pending = false;
  r.found = finished ? Found::finished : Found::rolled_forward;
  return r;
}

void forget_journal(ListFile& f) {
  if (f.journal_pending && drop_journal(f)) f.journal_pending = false;
}

const char* recovery_text(Found found) {
  switch (found) {
    case Found::none:
      return "";
    case Found::finished:
      return "The last save had finished; its journal was removed";
    case Found::rolled_forward:
      return "A save cut short was finished from its journal";
    case Found::incomplete:
      return "A journal that was never finished was removed; the file was not touched";
    case Found::left:
      return "The journal and the file were left alone";
    case Found::failed:
      return "Finishing a save cut short from its journal failed";
    case Found::pending:
      return "A save was cut short; its journal finishes it on the next open for writing";
  }
  return "";
}

// --- the journal of a save --------------------------------------------------

void name_journal(ListFile& f) {
  f.journal[0] = '\0';
  f.journal_error = 0;
  char real[list_path_capacity];
  if (real_name(f.path, real, sizeof real) != 0) {
    f.journal_error = errno;
    return;
  }
  const std::size_t n = std::strlen(real);
  if (n + sizeof journal_suffix > sizeof f.journal) {
    f.journal_error = ENAMETOOLONG;
    return;
  }
  std::memcpy(f.journal, real, n);
  std::memcpy(f.journal + n, journal_suffix, sizeof journal_suffix);
}

std::int64_t size_after(std::int64_t before, bool cut) {
  const auto size = std::int64_t{head_size};
  return cut || before < size ? size : before;
}

bool finish_pending_journal(ListFile& f, SaveResult& r, bool& changed_since) {
  auto refuse = [&](Trouble t) {
    r.outcome = Saved::refused;
    r.why = t;
    return false;
  };
  changed_since = false;
  // A journal that this run must leave alone stays in the way of any save.
  if (f.blocked.why != Why::none) return refuse(f.blocked);
  if (!f.journal_pending) return true;
  // When another program has changed the file since the failed save, the
  // file stays as that program left it and the journal goes: the save is
  // refused as for any change, and the next one writes over it.
  const Recovery done = recover_journal(f);
  if (done.found == Found::left && done.why.why == Why::journal_mismatch) {
    f.blocked = Trouble{};
    if (!drop_journal(f)) return refuse(system_trouble(errno));
    f.journal_pending = false;
    changed_since = true;
  } else if (done.found == Found::failed) {
    // The file is still as the failed save left it, and the journal stays.
    r.outcome = Saved::damaged;
    r.why = done.why;
    r.undo = done.why;
    return false;
  } else if (done.found == Found::left) {
    return refuse(done.why);
  }
  return true;
}

Saved make_journal(ListFile& f, const Journal& j, Trouble& t, Trouble& folder) {
  if (!f.locked) {
    t = {Why::no_lock, 0};
    return Saved::no_journal;
  }
  if (f.journal_error != 0) {
    t = system_trouble(f.journal_error);
    return Saved::no_journal;
  }
  std::uint8_t bytes[journal_size];
  encode_journal(j, bytes);
  // It holds the record twice: no one may read it who may not read the file.
  const int h = create_new(f.journal, f.opened.perm & 0777);
  if (h < 0) {
    t = system_trouble(errno);
    return no_journal_here(errno) ? Saved::no_journal : Saved::refused;
  }
  if (write(h, bytes, sizeof bytes) != static_cast<std::int64_t>(sizeof bytes)) {
    t = system_trouble(errno);
    close(h);
    drop_journal(f);
    // A full disk: a save that needs no new block can still be made in place.
    return t.error == ENOSPC || t.error == host::error_quota ? Saved::no_journal : Saved::refused;
  }
  bool ok = flush(h) == 0;
  ok = close(h) == 0 && ok;
  if (ok && sync_folder(f.journal) != 0) {
    if (!folder_flush_failed(errno)) {
      folder = system_trouble(errno);
      return Saved::ok;
    }
    ok = false;
  }
  if (ok) return Saved::ok;
  t = system_trouble(errno);
  drop_journal(f);
  return Saved::refused;
}

bool write_forward(ListFile& f, const std::uint8_t* head, bool cut) {
  const std::int64_t size = std::int64_t{head_size};
  return lseek(f.h, 0, 0) == 0 && write(f.h, head, head_size) == size && flush(f.h) == 0 &&
         (!cut || (lseek(f.h, size, 0) == size && chsize(f.h, size) == 0 && flush(f.h) == 0));
}

bool drop_journal(ListFile& f) {
  const int saved = errno;
  const bool removed = remove_name(f.journal) == 0;
  if (removed) sync_folder(f.journal);
  errno = saved;
  return removed;
}

// --- looking at a journal ---------------------------------------------------

JournalView inspect_journal(ListFile& f) {
  JournalView v;
  Verdict verdict = read_journal(f, v.journal, v.why);
  v.decoded = verdict == Verdict::trusted;
  // The same reading and judging as the open's, once the bytes are good.
  if (v.decoded) verdict = examine(f, v.journal, v.head, v.head_count, v.file, v.why);
  switch (verdict) {
    case Verdict::none:
      break;
    case Verdict::torn:
      v.next = Found::incomplete;
      break;
    case Verdict::mismatch:
      v.next = Found::left;
      break;
    case Verdict::unreadable:
      v.next = Found::failed;
      break;
    case Verdict::trusted:
      // As recover_journal tells a save that had finished from one cut short.
      v.next = v.file.size == static_cast<std::int64_t>(v.journal.new_size) &&
                       v.head_count == head_size &&
                       std::memcmp(v.head, v.journal.new_head, head_size) == 0
                   ? Found::finished
                   : Found::rolled_forward;
      break;
  }
  return v;
}

}  // namespace files
