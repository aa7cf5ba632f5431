#pragma once
// For tests only: the host's file calls (files::host_calls()), passed on one
// for one. A test that watches a call, or does something of its own at one
// (another program's write between two of dvtool's calls), derives from it
// and overrides that call alone; every other call reaches the host as it
// would without the test.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/files.h"

namespace test {

class PassFiles : public host::FileCalls {
 public:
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
  int lock(int h) override;
  int reserve(int h, std::int64_t n) override;
  std::int64_t file_size_limit() override;
  int sync_folder(const char* name) override;
  int real_name(const char* name, char* out, std::size_t size) override;
  int case_variants(const char* name, std::vector<std::string>& found) override;

 protected:
  // The calls behind: the host's, past whatever stands in front of them.
  static host::FileCalls& host() { return files::host_calls(); }
};

}  // namespace test
