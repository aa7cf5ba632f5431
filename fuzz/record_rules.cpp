#include "fuzz/record_rules.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace fuzz {

namespace {

using record::dv_definition;

enum class Kind { text, num16, byte };

struct Region {
  std::size_t offset;
  std::size_t size;
  Kind kind;
  int lo = 0;
  int hi = 0;
};

constexpr std::size_t text_size = 26;

// Every place that an entry of the pages writes to, with its range.
std::vector<Region> editable_regions() {
  std::vector<Region> r;
  r.push_back({offsetof(dv_definition, dv_file) + offsetof(record::file_ident, ov_name), text_size,
               Kind::text});
  for (std::size_t i = 0; i < record::field_count; ++i) {
    const std::size_t f = offsetof(dv_definition, field_data) + i * sizeof(record::field_entry);
    r.push_back({f + offsetof(record::field_entry, field_name), text_size, Kind::text});
    r.push_back({f + offsetof(record::field_entry, field_length), 2, Kind::num16, 0, 50});
    r.push_back({offsetof(dv_definition, field_types) + i, 1, Kind::byte, 0, 10});
    r.push_back({offsetof(dv_definition, sort_order) + 2 * i, 2, Kind::num16, 0, 40});
    r.push_back({offsetof(dv_definition, auto_ann) + 2 * i, 2, Kind::num16, 0, 40});
  }
  for (std::size_t i = 0; i < 7; ++i) {
    r.push_back({offsetof(dv_definition, spare) + 2 * i, 2, Kind::num16, 0, i == 4 ? 1 : 40});
  }
  return r;
}

const std::vector<Region>& regions() {
  static const std::vector<Region> r = editable_regions();
  return r;
}

int value_at(const unsigned char* p, const Region& r) {
  if (r.kind == Kind::byte) return p[r.offset];
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[r.offset] | p[r.offset + 1] << 8));
}

// One store of the line editor: the characters, then a zero byte unless the
// text fills the field (a loaded text without one, kept as it was), and
// nothing behind it. A control byte can only come from the old text: the
// editor takes no character below 0x20 from the keyboard.
bool text_store_allowed(const unsigned char* before, const unsigned char* after) {
  const std::size_t n = strnlen(reinterpret_cast<const char*>(after), text_size);
  if (n == text_size) return false;  // typing is refused at 25, so a changed text is shorter
  for (std::size_t i = n + 1; i < text_size; ++i) {
    if (after[i] != before[i]) return false;
  }
  const std::size_t old_len = strnlen(reinterpret_cast<const char*>(before), text_size);
  for (std::size_t i = 0; i < n; ++i) {
    if (after[i] < 0x20 && std::memchr(before, after[i], old_len) == nullptr) return false;
  }
  return true;
}

bool in_range(const unsigned char* p, const Region& r) {
  const int v = value_at(p, r);
  return r.lo <= v && v <= r.hi;
}

struct Span {
  std::size_t from;
  std::size_t to;
};

// The runs of bytes that no region covers.
std::vector<Span> pass_through_spans() {
  std::vector<bool> editable(record::record_size, false);
  for (const Region& r : regions()) {
    for (std::size_t i = 0; i < r.size; ++i) editable[r.offset + i] = true;
  }
  std::vector<Span> spans;
  for (std::size_t i = 0; i < record::record_size;) {
    std::size_t j = i;
    while (j < record::record_size && editable[j] == editable[i]) ++j;
    if (!editable[i]) spans.push_back({i, j});
    i = j;
  }
  return spans;
}

// The pass-through bytes of a and b are equal, those of [skip_from,
// skip_to) apart.
bool pass_through_equal(const unsigned char* a, const unsigned char* b, std::size_t skip_from,
                        std::size_t skip_to) {
  static const std::vector<Span> spans = pass_through_spans();
  for (const Span& s : spans) {
    for (std::size_t i = s.from; i < s.to;) {
      if (i >= skip_from && i < skip_to) {
        i = skip_to;
        continue;
      }
      const std::size_t end = i < skip_from && skip_from < s.to ? skip_from : s.to;
      if (std::memcmp(a + i, b + i, end - i) != 0) return false;
      i = end;
    }
  }
  return true;
}

bool region_changed(const unsigned char* a, const unsigned char* b, const Region& r) {
  return std::memcmp(a + r.offset, b + r.offset, r.size) != 0;
}

}  // namespace

bool step_allowed(const dv_definition& before, const dv_definition& after) {
  const unsigned char* a = record::bytes(before);
  const unsigned char* b = record::bytes(after);
  if (std::memcmp(a, b, record::record_size) == 0) return true;  // most keys store nothing
  if (!pass_through_equal(a, b, 0, 0)) return false;
  for (const Region& r : regions()) {
    if (!region_changed(a, b, r)) continue;
    const bool ok =
        r.kind == Kind::text ? text_store_allowed(a + r.offset, b + r.offset) : in_range(b, r);
    if (!ok) return false;
  }
  return true;
}

bool written_allowed(const dv_definition& loaded, const dv_definition& written, bool cleared) {
  const unsigned char* a = record::bytes(loaded);
  const unsigned char* b = record::bytes(written);
  // first_rec and first_avail lie side by side: set apart when cleared.
  const std::size_t from = offsetof(dv_definition, first_rec);
  const std::size_t to = offsetof(dv_definition, first_avail) + 2;
  if (!pass_through_equal(a, b, cleared ? from : 0, cleared ? to : 0)) return false;
  if (cleared && (written.first_rec.get() != -1 || written.first_avail.get() != -1)) return false;
  for (const Region& r : regions()) {
    if (r.kind != Kind::text && region_changed(a, b, r) && !in_range(b, r)) return false;
  }
  return true;
}

}  // namespace fuzz
