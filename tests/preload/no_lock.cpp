// For tests only, loaded with LD_PRELOAD into a built program: a file
// system that gives no lock. Every flock() and every fcntl() lock on the
// file named by DVGEN_NO_LOCK_FILE (its last name part) fails with ENOLCK,
// as on a network file system without a lock service, or with the error
// number DVGEN_NO_LOCK_ERROR; every other call goes through.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

#include "named_file.h"

namespace {

bool is_the_file(int fd) {
  return preload::is_named_file(fd, "DVGEN_NO_LOCK_FILE");
}

bool locks(int cmd) {
  return cmd == F_SETLK || cmd == F_SETLKW || cmd == F_GETLK
#ifdef F_OFD_SETLK
         || cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW || cmd == F_OFD_GETLK
#endif
      ;
}

int lock_error() {
  const char* e = std::getenv("DVGEN_NO_LOCK_ERROR");
  return e != nullptr && *e != '\0' ? std::atoi(e) : ENOLCK;
}

using Fcntl = int (*)(int, int, ...);

// Every fcntl() command takes one argument at most, an int or a pointer,
// and both travel alike in a register: it is passed on as a pointer.
int passed_on(const char* name, int fd, int cmd, void* arg) {
  const auto real = reinterpret_cast<Fcntl>(dlsym(RTLD_NEXT, name));
  if (locks(cmd) && is_the_file(fd)) {
    errno = lock_error();
    return -1;
  }
  return real(fd, cmd, arg);
}

}  // namespace

extern "C" int flock(int fd, int operation) {
  static const auto real = reinterpret_cast<int (*)(int, int)>(dlsym(RTLD_NEXT, "flock"));
  if (is_the_file(fd)) {
    errno = lock_error();
    return -1;
  }
  return real(fd, operation);
}

extern "C" int fcntl(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  void* arg = va_arg(args, void*);
  va_end(args);
  return passed_on("fcntl", fd, cmd, arg);
}

extern "C" int fcntl64(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  void* arg = va_arg(args, void*);
  va_end(args);
  return passed_on("fcntl64", fd, cmd, arg);
}
