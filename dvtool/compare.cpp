// `dvtool diff A B` and `dvtool check FILE`: the record read key by key, each
// key named by its JSON Pointer.
#include "core/names.h"
#include "dvtool/dvtool.h"
#include "dvtool/record_map.h"

namespace dvtool {

namespace {

using record::dv_definition;

// A text of the pages without its zero byte: dvgen shows and keeps all of
// its bytes, where a text should hold at most one byte fewer.
bool lacks_zero(const dv_definition& r, const Key& k) {
  const unsigned char* b = record::bytes(r) + k.offset;
  for (std::size_t i = 0; i < k.size; ++i) {
    if (b[i] == 0) return false;
  }
  return true;
}

std::string range_finding(const Key& k, int v) {
  return std::to_string(v) + ", outside " + std::to_string(k.min) + " to " + std::to_string(k.max) +
         ": page " + std::to_string(k.page) + " holds its cell until it is retyped";
}

}  // namespace

std::string differences(const dv_definition& a, const dv_definition& b) {
  std::string out;
  for (const Key& k : record_keys()) {
    const json va = key_value(k, a);
    const json vb = key_value(k, b);
    if (va != vb) out += k.pointer + ": " + va.dump() + " -> " + vb.dump() + "\n";
  }
  return out;
}

Output diff(const std::string& a, const std::string& b) {
  Output o;
  const dv_definition ra = load_record(a, status_trouble, o.warnings);
  const dv_definition rb = load_record(b, status_trouble, o.warnings);
  o.out = differences(ra, rb);
  o.status = o.out.empty() ? 0 : 1;
  return o;
}

Output check(const std::string& path) {
  const Head h = read_head(path, status_trouble);
  const std::string name =
      path == standard_input_name ? "standard input" : core::printable_name(path);
  Output o;
  if (!h.names.empty()) o.warnings.push_back(h.names);
  // As compilers do: FILE:WHERE: what, or FILE: what for the whole record.
  const auto finding = [&](const std::string& where, const std::string& what) {
    o.out += name + (where.empty() ? "" : ":" + where + counted(where)) + ": " + what + "\n";
    o.status = 1;
  };
  // The record may be torn until the journal's save is finished.
  if (!h.journal.empty()) finding("", h.journal);
  if (h.count < record::record_size) {
    finding("", std::to_string(h.count) +
                    " bytes, shorter than the 2142-byte definition record: dvgen would use "
                    "the default values");
    return o;
  }
  if (h.r.version.get() != record::record_version) {
    finding(pointer({"version"}), "version " + std::to_string(h.r.version.get()) +
                                      ", not 6: dvgen would use the default values");
    return o;
  }
  for (const Key& k : record_keys()) {
    if (k.zero_ended && lacks_zero(h.r, k)) {
      finding(k.pointer, "no zero byte in its " + std::to_string(k.size) +
                             " bytes: the pages take at most " + std::to_string(k.size - 1) +
                             " characters");
    }
    if (k.page == 0) continue;
    const int v = key_value(k, h.r).get<int>();
    if (v < k.min || v > k.max) finding(k.pointer, range_finding(k, v));
  }
  return o;
}

}  // namespace dvtool
