#pragma once
// For tests only: a file system in memory whose files are sparse, so that a
// file of many gigabytes costs only the bytes written into it. Every byte
// never written reads as zero. For the saves of files larger than 4 GiB
// (past any 32-bit offset) without a disk that holds them: put in front
// with files::use_file_calls(), or behind the fault layer
// (support/fault_files.h) with test::use_calls_behind().

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/file_calls.h"

namespace test {

class SparseFiles final : public host::FileCalls {
 public:
  // Makes a file of `size` zero bytes under `name`, or sets that length.
  void make(const std::string& name, std::int64_t size);
  // Writes `bytes` at `at` into the file of that name.
  void put(const std::string& name, std::int64_t at, const std::string& bytes);
  // Whether the name leads to a file; its length; `n` bytes from `at`
  // (fewer at the end).
  bool exists(const std::string& name) const;
  std::int64_t size(const std::string& name) const;
  std::string bytes(const std::string& name, std::int64_t at, std::size_t n) const;
  // The bytes held in memory for every file together.
  std::int64_t stored() const;

  int open(const char* name, host::OpenKind kind, unsigned perm) override;
  int remove(const char* name) override;
  int link(const char* existing, const char* name) override;
  int rename_no_replace(const char* from, const char* to) override;
  std::int64_t read(int h, void* buf, std::size_t n) override;
  std::int64_t write(int h, const void* buf, std::size_t n) override;
  std::int64_t lseek(int h, std::int64_t pos, int whence) override;
  int truncate(int h, std::int64_t size) override;
  int fsync(int) override { return 0; }
  int close(int h) override;
  int stat(const char* name, host::FileInfo& info) override;
  int fstat(int h, host::FileInfo& info) override;
  int lock(int) override { return 0; }
  int reserve(int, std::int64_t) override { return 0; }
  std::int64_t file_size_limit() override { return -1; }
  int sync_folder(const char*) override { return 0; }
  int real_name(const char* name, char* out, std::size_t size) override;
  int case_variants(const char* name, std::vector<std::string>& found) override;

 private:
  // A file: its length, and the runs of bytes written into it, each by
  // its offset; no two runs overlap or touch.
  struct File {
    std::int64_t size = 0;
    std::map<std::int64_t, std::string> runs;
  };
  struct Handle {
    int file;
    std::int64_t pos;
  };
  static void write_at(File& f, std::int64_t at, const char* p, std::size_t n);
  static std::size_t read_at(const File& f, std::int64_t at, char* out, std::size_t n);
  static void cut(File& f, std::int64_t size);
  File& file_of(int h) { return files_[static_cast<std::size_t>(handles_.at(h).file)]; }
  const File* named(const std::string& name) const;
  void fill(int file, host::FileInfo& info) const;

  std::map<std::string, int> names_;
  std::vector<File> files_;
  std::map<int, Handle> handles_;
  int next_ = 3;
};

}  // namespace test
