#pragma once
// For the tests that start a built program on a POSIX host with a library
// in front of the C library (tests/preload/): the environment it starts
// with.

#include <cstdlib>
#include <string>

namespace test {

// Sets an environment variable for the programs started while it lives.
struct Env {
  Env(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~Env() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// ASAN_OPTIONS for a program started with a library in front: a
// sanitizer's runtime would refuse to come after that library.
inline std::string asan_options() {
  const char* old = std::getenv("ASAN_OPTIONS");
  return std::string(old != nullptr ? old : "") + ":verify_asan_link_order=0";
}

}  // namespace test
