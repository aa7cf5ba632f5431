/*
 * Hands each file call to the method of the same name on the object that host() returns, and gives
 * the result back unchanged, so a failure reaches the caller just as the host reports it. That
 * object is fetched anew at every call, and nothing is kept here between calls. No method goes
 * through another method of this class: an override of link, for example, does not see the calls
 * made to rename_no_replace.
 */
#include "support/pass_files.h"

namespace test {

int PassFiles::open(const char* name, host::OpenKind kind, unsigned perm) {
  // host() and host::OpenKind do not clash: in front of :: the compiler looks only for namespaces,
  // types and templates, so it passes over the member function.
  return host().open(name, kind, perm);
}
int PassFiles::remove(const char* name) {
  return host().remove(name);
}
int PassFiles::link(const char* existing, const char* name) {
  return host().link(existing, name);
}
int PassFiles::rename_no_replace(const char* from, const char* to) {
  return host().rename_no_replace(from, to);
}
std::int64_t PassFiles::read(int h, void* buf, std::size_t n) {
  return host().read(h, buf, n);
}
std::int64_t PassFiles::write(int h, const void* buf, std::size_t n) {
  return host().write(h, buf, n);
}
std::int64_t PassFiles::lseek(int h, std::int64_t pos, int whence) {
  return host().lseek(h, pos, whence);
}
int PassFiles::truncate(int h, std::int64_t size) {
  return host().truncate(h, size);
}
int PassFiles::fsync(int h) {
  return host().fsync(h);
}
int PassFiles::close(int h) {
  return host().close(h);
}
int PassFiles::stat(const char* name, host::FileInfo& info) {
  return host().stat(name, info);
}
int PassFiles::fstat(int h, host::FileInfo& info) {
  return host().fstat(h, info);
}
int PassFiles::lock(int h) {
  return host().lock(h);
}
int PassFiles::reserve(int h, std::int64_t n) {
  return host().reserve(h, n);
}
std::int64_t PassFiles::file_size_limit() {
  return host().file_size_limit();
}
int PassFiles::sync_folder(const char* name) {
  return host().sync_folder(name);
}
int PassFiles::real_name(const char* name, char* out, std::size_t size) {
  return host().real_name(name, out, size);
}

int PassFiles::case_variants(const char* name, std::vector<std::string>& found) {
  return host().case_variants(name, found);
}

}  // namespace test
