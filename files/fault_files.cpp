/*
 * Stands between the file calls and the host, counting calls and making chosen ones fail or fall
 * short. An override works out whether its call concerns the journal, by name or by marked handle,
 * then asks fault_for, which advances the counter and looks for a matching fault. Without an error
 * to report, the call goes on to the host, with a read or write possibly shortened. The fault
 * table, counters and handle marks are shared by the whole process, so a test calls clear_faults
 * before it relies on call numbers.
 */
#include "files/fault_files.h"

#include <array>
#include <cerrno>
#include <cstring>

namespace files {

namespace {

constexpr int max_faults = 8;
std::array<Fault, max_faults> faults{};
// Runs parallel to faults: the same index means the same fault, and only the first fault_count
// entries count.
std::array<bool, max_faults> fired{};
int fault_count = 0;
// [0]: calls on the list file, [1]: on the journal.
std::array<std::array<int, file_call_kinds>, 2> calls{};

// The handles that were opened by a journal's name.
constexpr int most_handles = 1024;
std::array<bool, most_handles> journal_handle{};

// Only the very end of the name matters: "a-journal" matches, while a temporary "a-journal.new"
// does not and is counted with the list file.
bool journal_name(const char* name) {
  constexpr char suffix[] = "-journal";
  const std::size_t n = std::strlen(name);
  return n >= sizeof suffix - 1 && std::strcmp(name + n - (sizeof suffix - 1), suffix) == 0;
}

bool on_journal(int h) {
  return h >= 0 && h < most_handles && journal_handle[static_cast<std::size_t>(h)];
}

void mark(int h, bool journal) {
  if (h >= 0 && h < most_handles) journal_handle[static_cast<std::size_t>(h)] = journal;
}

// Counts the call; returns the fault that applies to it, if any.
const Fault* fault_for(FileCall call, bool journal) {
  // Counted before the comparison, so the first call is number 1. An nth of 2 hits call 2 alone,
  // or calls 2, 3, 4 and on with repeat. When several faults match, the one injected first wins
  // and only it is marked as fired.
  const int n = ++calls[journal ? 1 : 0][static_cast<std::size_t>(call)];
  for (int i = 0; i < fault_count; ++i) {
    const Fault& f = faults[static_cast<std::size_t>(i)];
    if (f.call == call && f.journal == journal && (n == f.nth || (f.repeat && n > f.nth))) {
      fired[static_cast<std::size_t>(i)] = true;
      return &f;
    }
  }
  return nullptr;
}

// Counts the call and fails it when an error fault names it.
bool fails(FileCall call, bool journal, const Fault** fault = nullptr) {
  // The fault is handed out even when this returns false: one with error 0 does not fail the call,
  // but read and write still need its count.
  const Fault* f = fault_for(call, journal);
  if (fault != nullptr) *fault = f;
  if (f == nullptr || f->error == 0) return false;
  errno = f->error;
  return true;
}

// A count of 100 turns a 512-byte request into 100, while a request for 60 stays 60. A count of 0
// moves nothing, which files::read takes as end of file and files::write as a full disk.
std::size_t limited(const Fault* f, std::size_t n) {
  return f != nullptr && f->count >= 0 && static_cast<std::size_t>(f->count) < n
             ? static_cast<std::size_t>(f->count)
             : n;
}

class FaultyFiles final : public FileCalls {
 public:
  int open(const char* name, OpenKind kind, unsigned perm) override {
    const bool j = journal_name(name);
    if (fails(FileCall::open, j)) return -1;
    const int h = host().open(name, kind, perm);
    // Written for a list file too, since the system reuses handle numbers and an old journal mark
    // must not stick to the new file.
    mark(h, j);
    return h;
  }
  int remove(const char* name) override {
    return fails(FileCall::remove, journal_name(name)) ? -1 : host().remove(name);
  }
  int link(const char* existing, const char* name) override {
    return fails(FileCall::link, journal_name(name)) ? -1 : host().link(existing, name);
  }
  std::int64_t read(int h, void* buf, std::size_t n) override {
    const Fault* f = nullptr;
    return fails(FileCall::read, on_journal(h), &f) ? -1 : host().read(h, buf, limited(f, n));
  }
  std::int64_t write(int h, const void* buf, std::size_t n) override {
    const Fault* f = nullptr;
    return fails(FileCall::write, on_journal(h), &f) ? -1 : host().write(h, buf, limited(f, n));
  }
  std::int64_t lseek(int h, std::int64_t pos, int whence) override {
    return fails(FileCall::lseek, on_journal(h)) ? -1 : host().lseek(h, pos, whence);
  }
  int truncate(int h, std::int64_t size) override {
    return fails(FileCall::chsize, on_journal(h)) ? -1 : host().truncate(h, size);
  }
  int fsync(int h) override { return fails(FileCall::fsync, on_journal(h)) ? -1 : host().fsync(h); }
  int close(int h) override {
    // The descriptor is released even when a fault stands in for the result.
    const bool j = on_journal(h);
    // The mark is read before it is cleared, and cleared before the number can be given out again.
    mark(h, false);
    const int r = host().close(h);
    // Asked after the real close, so that the close cannot overwrite the errno the fault sets.
    return fails(FileCall::close, j) ? -1 : r;
  }
  int stat(const char* name, FileInfo& info) override {
    return fails(FileCall::stat, journal_name(name)) ? -1 : host().stat(name, info);
  }
  int fstat(int h, FileInfo& info) override {
    return fails(FileCall::fstat, on_journal(h)) ? -1 : host().fstat(h, info);
  }
  int lock(int h) override { return fails(FileCall::lock, on_journal(h)) ? -1 : host().lock(h); }
  int reserve(int h, std::int64_t n) override {
    return fails(FileCall::reserve, on_journal(h)) ? -1 : host().reserve(h, n);
  }
  std::int64_t file_size_limit() override {
    // Here count is the answer itself, so 0 is a real limit; the fault's error is ignored, and a
    // negative count leaves the answer to the host.
    if (const Fault* f = fault_for(FileCall::limit, false); f != nullptr && f->count >= 0) {
      return f->count;
    }
    return host().file_size_limit();
  }
  int sync_folder(const char* name) override {
    return fails(FileCall::sync_folder, journal_name(name)) ? -1 : host().sync_folder(name);
  }
  int real_name(const char* name, char* out, std::size_t size) override {
    return fails(FileCall::real_name, false) ? -1 : host().real_name(name, out, size);
  }

 private:
  // Must bypass the installed calls: going through files::read and the like would lead straight
  // back into this object.
  static FileCalls& host() { return host_calls(); }
};

FaultyFiles faulty;

// In front of the host's calls from the start, so that calls are counted
// before any fault is set.
const bool installed = [] {
  // The pointer set here starts as a constant null, before any code runs, so the order in which
  // source files are initialized cannot undo this.
  use_file_calls(&faulty);
  return true;
}();

}  // namespace

void inject_fault(const Fault& fault) {
  use_file_calls(&faulty);
  if (fault_count < max_faults) {
    // clear_faults leaves old flags behind, so a reused slot has to be reset here.
    fired[static_cast<std::size_t>(fault_count)] = false;
    faults[static_cast<std::size_t>(fault_count++)] = fault;
  }
}

// Handle marks are kept, so a journal still open across the call goes on being counted as one.
void clear_faults() {
  use_file_calls(&faulty);
  fault_count = 0;
  for (auto& c : calls) c.fill(0);
}

// Counts single calls, including those a fault failed: a files::write finished in two parts adds
// 2.
int call_count(FileCall call, bool journal) {
  return calls[journal ? 1 : 0][static_cast<std::size_t>(call)];
}

int unfired_faults() {
  int n = 0;
  for (int i = 0; i < fault_count; ++i) n += fired[static_cast<std::size_t>(i)] ? 0 : 1;
  return n;
}

}  // namespace files
