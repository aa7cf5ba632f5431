#pragma once
// For tests only: a file system in memory that logs every change with its
// bytes (every write, cut, flush, create, remove, rename and folder flush), for the
// crash tests to build each disk that a crash at any point could leave, and
// for the fault tests to run a save without a disk. Put in front with
// files::use_file_calls(), or behind the fault layer
// (support/fault_files.h) with test::use_calls_behind().

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/file_calls.h"

namespace test {

// A disk: names, and the files they lead to.
struct Disk {
  std::map<std::string, int> names;
  std::vector<std::string> files;

  const std::string* file(const std::string& name) const {
    const auto it = names.find(name);
    return it == names.end() ? nullptr : &files[static_cast<std::size_t>(it->second)];
  }
};

enum class Op { create, write, cut, flush, remove, flush_folder, rename };

// One change, as the log keeps it.
struct Step {
  Op op;
  int file = -1;
  std::string name;     // create, remove; rename: the new name
  std::string from;     // rename: the old name
  std::int64_t at = 0;  // write: offset; cut: length
  std::string bytes;    // write
  std::int64_t size_before = 0;
};

// The file calls over a disk in memory, every change logged. Names are
// taken as they are: no folders, no links but those that link() makes.
class MemFiles final : public host::FileCalls {
 public:
  explicit MemFiles(Disk disk) : disk_(std::move(disk)) {}
  const Disk& disk() const { return disk_; }
  Disk& disk() { return disk_; }
  const std::vector<Step>& log() const { return log_; }
  void clear_log() { log_.clear(); }

  int open(const char* name, host::OpenKind kind, unsigned perm) override;
  int remove(const char* name) override;
  int link(const char* existing, const char* name) override;
  int rename_no_replace(const char* from, const char* to) override;
  std::int64_t read(int h, void* buf, std::size_t n) override;
  std::int64_t write(int h, const void* buf, std::size_t n) override;
  std::int64_t lseek(int h, std::int64_t pos, int whence) override;
  int truncate(int h, std::int64_t size) override;
  int fsync(int h) override;
  int close(int h) override;
  int stat(const char* name, host::FileInfo& info) override;
  int fstat(int h, host::FileInfo& info) override;
  int lock(int) override { return 0; }
  int reserve(int, std::int64_t) override { return 0; }
  std::int64_t file_size_limit() override { return -1; }
  int sync_folder(const char* name) override;
  int real_name(const char* name, char* out, std::size_t size) override;
  int case_variants(const char* name, std::vector<std::string>& found) override;

 private:
  struct Handle {
    int file;
    std::int64_t pos;
  };
  std::string& data(const Handle& o) { return disk_.files[static_cast<std::size_t>(o.file)]; }
  void fill(int file, host::FileInfo& info) const;

  Disk disk_;
  std::vector<Step> log_;
  std::map<int, Handle> handles_;
  int next_ = 3;
};

}  // namespace test
