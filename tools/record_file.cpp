// Reading the definition record at the head of a list file. Only regular
// files are opened, and the open never waits: a FIFO or a device is refused
// on a look at its name, and again on its handle, in case it was swapped in
// between.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/names.h"
#include "tools/dvtool.h"

namespace dvtool {

namespace {

[[noreturn]] void bad_file(const std::string& path, int status, const std::string& why) {
  throw Failure{status, quoted(path) + ": " + why};
}

// Why a file of this kind is not read; nullptr for a regular file.
const char* not_regular(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return nullptr;
  return S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "Not a regular file";
}

class Handle {
 public:
  explicit Handle(int fd) : fd_(fd) {}
  ~Handle() { ::close(fd_); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Reads until n bytes are in or the file ends; -1 on an error.
long read_all(int fd, unsigned char* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::read(fd, buf + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

}  // namespace

std::string quoted(const std::string& arg) {
  return "'" + platform::printable_name(arg) + "'";
}

Head read_head(const std::string& path, int status) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) bad_file(path, status, std::strerror(errno));
  if (const char* why = not_regular(st)) bad_file(path, status, why);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) bad_file(path, status, std::strerror(errno));
  const Handle h(fd);
  if (::fstat(fd, &st) != 0) bad_file(path, status, std::strerror(errno));
  if (const char* why = not_regular(st)) bad_file(path, status, why);
  Head head;
  const long got = read_all(fd, record::bytes(head.r), record::record_size);
  if (got < 0) bad_file(path, status, std::strerror(errno));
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
