/*
 * Lays out the definition record as a flat list of keys, each a JSON pointer tied to a kind, an
 * offset and a size, and reads values through that list. The builder functions append to one Table
 * in a fixed order, and record_keys keeps the result for the life of the program. key_value turns
 * one key and a record into a JSON value, and record_json does so for the whole list to make a
 * nested object. Several keys may show the same bytes in different forms, so the keys are views of
 * the record and not a partition of it.
 */
#include "dvtool/record_map.h"

#include <cstring>

#include "dvtool/settings.h"
#include "dvtool/text.h"

namespace dvtool {

namespace {

using record::dv_definition;
using record::field_count;
using record::field_entry;
using record::file_ident;
using record::format_size;
using record::ParamRecord;

// Also taken as the size of field_name in fields() and raw(), so the two name fields must stay
// equally long.
constexpr std::size_t text_size = sizeof(file_ident::ov_name);
constexpr std::size_t ident_at = offsetof(dv_definition, dv_file);
constexpr std::size_t params_at = offsetof(dv_definition, DefParams);
constexpr std::size_t type_codes_at = offsetof(dv_definition, field_types);
constexpr std::size_t spare_at = offsetof(dv_definition, spare);

// Offset of field entry i from the start of the record, the base that key_value adds every key
// offset to.
std::size_t field_at(int i) {
  return offsetof(dv_definition, field_data) + static_cast<std::size_t>(i) * sizeof(field_entry);
}

std::string index(int i) {
  return std::to_string(i);
}

// Collects the keys in the order of the calls, with one method for each shape of key.
class Table {
 public:
  std::vector<Key> keys;

  void number(std::string p, std::size_t offset, std::size_t size) {
    keys.push_back({std::move(p), Kind::number, offset, size});
  }
  void ranged(std::string p, std::size_t offset, std::size_t size, int page, int max) {
    // The 0 after size fills the place where views() puts length_at; key_value does not read it
    // for a number.
    keys.push_back({std::move(p), Kind::number, offset, size, 0, page, 0, max});
  }
  void text(std::string p, std::size_t offset, std::size_t size, bool zero_ended) {
    keys.push_back({std::move(p), Kind::text, offset, size});
    keys.back().zero_ended = zero_ended;
  }
  void rest(std::string p, std::size_t offset, std::size_t size) {
    keys.push_back({std::move(p), Kind::text_rest, offset, size});
  }
  void bytes(std::string p, std::size_t offset, std::size_t size) {
    keys.push_back({std::move(p), Kind::bytes, offset, size});
  }
  void views(const Format& f) {
    // The three keys share offset, size and length_at and differ in kind alone, so one format
    // field appears as text, as a completeness value and as hex.
    for (const auto& [member, kind] : {std::pair{"text", Kind::format_text},
                                       {"complete", Kind::format_complete},
                                       {"hex", Kind::format_hex}}) {
      keys.push_back({pointer({f.name, member}), kind, f.field_at, format_size, f.length_at});
    }
  }
};

void identity(Table& k) {
  k.text("/ov_name", ident_at + offsetof(file_ident, ov_name), text_size, true);
  k.number("/sig", ident_at + offsetof(file_ident, sig), 2);
  k.number("/ov_flags", ident_at + offsetof(file_ident, ov_flags), 1);
  k.number("/version", offsetof(dv_definition, version), 2);
  k.number("/first_rec", offsetof(dv_definition, first_rec), 2);
  k.number("/first_avail", offsetof(dv_definition, first_avail), 2);
}

void params(Table& k) {
  for (int i = 0; i < param_count; ++i) {
    const Param& q = param(i);
    const std::string p = pointer({"DefParams", q.name});
    if (q.is_text) {
      k.text(p, params_at + q.offset, q.size, false);
    } else {
      k.number(p, params_at + q.offset, q.size);
    }
  }
  for (int i = 0; i < 2; ++i) {
    k.number(pointer({"DefParams", "spare", index(i)}),
             params_at + offsetof(ParamRecord, spare) + 2 * static_cast<std::size_t>(i), 2);
  }
}

// The field table: pages 1 and 2.
void fields(Table& k) {
  for (int i = 0; i < field_count; ++i) {
    k.text(pointer({"field_data", index(i), "field_name"}),
           field_at(i) + offsetof(field_entry, field_name), text_size, true);
    k.ranged(pointer({"field_data", index(i), "field_length"}),
             field_at(i) + offsetof(field_entry, field_length), 2, 1, 50);
    // The type code is not part of the field entry: field i has byte i of field_types, one byte
    // wide.
    k.ranged(pointer({"field_data", index(i), "field_type"}),
             type_codes_at + static_cast<std::size_t>(i), 1, 2, 10);
  }
}

// The orders (pages 3 and 4) and the seven settings (pages 5 to 11).
void orders(Table& k) {
  for (const auto& [name, at, page] :
       {std::tuple{"sort_order", offsetof(dv_definition, sort_order), 3},
        {"auto_ann", offsetof(dv_definition, auto_ann), 4}}) {
    for (int i = 0; i < field_count; ++i) {
      // Entries are two bytes wide, so /auto_ann/3 lies 6 bytes past the start of auto_ann; the
      // largest value is the number of fields.
      k.ranged(pointer({name, index(i)}), at + 2 * static_cast<std::size_t>(i), 2, page,
               field_count);
    }
  }
  for (int i = 0; i < setting_count; ++i) {
    // The settings take the first setting_count words of spare; the words after them are shown by
    // /raw/spare.
    k.ranged(pointer({"spare", index(i)}), spare_at + 2 * static_cast<std::size_t>(i), 2,
             setting_page(i), setting_max(i));
  }
}

void formats(Table& k) {
  for (int i = 0; i < format_count; ++i) {
    const Format& f = format(i);
    k.number(pointer({f.length_name}), f.length_at, 2);
    k.views(f);
  }
  k.number("/merge_length", offsetof(dv_definition, merge_length), 2);
}

// The bytes that no meaningful key shows.
void raw(Table& k) {
  // diff_stat finds differences through the keys, so a byte that no key covers could change and
  // the files would still be reported equal. A new member of the record therefore needs a key here
  // or above.
  k.rest("/raw/ov_name", ident_at + offsetof(file_ident, ov_name), text_size);
  k.bytes("/raw/eof", ident_at + offsetof(file_ident, eof), 1);
  k.bytes("/raw/filler1", ident_at + offsetof(file_ident, filler1), 1);
  k.bytes("/raw/filler2", ident_at + offsetof(file_ident, filler2), 1);
  for (int i = 0; i < param_count; ++i) {
    const Param& q = param(i);
    if (q.is_text) k.rest(pointer({"raw", q.name}), params_at + q.offset, q.size);
  }
  for (int i = 0; i < field_count; ++i) {
    k.rest(pointer({"raw", "field_name", index(i)}),
           field_at(i) + offsetof(field_entry, field_name), text_size);
  }
  for (int i = 0; i < format_count; ++i) {
    const Format& f = format(i);
    // The whole field, whatever its stored length says, so bytes past the coded part show here
    // too.
    k.bytes(pointer({"raw", f.name}), f.field_at, format_size);
    // field_types lies between the second and the third format field.
    if (i == 1) {
      // The first field_count bytes are the type codes that fields() has keyed, so this key starts
      // after them and takes what is left of format_size.
      k.bytes("/raw/field_types", type_codes_at + field_count, format_size - field_count);
    }
  }
  k.bytes("/raw/spare", spare_at + 2 * setting_count, 2 * (field_count - setting_count));
}

// The order matters to callers: a diff --stat line names the first four differing keys in this
// order, so the raw keys come last and give way to the meaningful ones.
std::vector<Key> build() {
  Table k;
  k.keys.reserve(400);  // some 350: one allocation at start-up
  identity(k);
  params(k);
  fields(k);
  orders(k);
  formats(k);
  raw(k);
  return k.keys;
}

// The place of a text's first zero byte; its size when it has none.
std::size_t zero_in(const unsigned char* field, std::size_t size) {
  const void* zero = std::memchr(field, 0, size);
  return zero != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - field)
                         : size;
}

}  // namespace

const std::vector<Key>& record_keys() {
  // Built on the first call and not changed afterwards, so pointers to its elements, such as those
  // diff_stat collects, stay valid.
  static const std::vector<Key> keys = build();
  return keys;
}

json key_value(const Key& k, const dv_definition& r) {
  const unsigned char* b = record::bytes(r) + k.offset;
  switch (k.kind) {
    case Kind::number:
      return number_at(r, k.offset, k.size);
    case Kind::text:
      return field_text(reinterpret_cast<const char*>(b), k.size);
    case Kind::text_rest: {
      const std::size_t zero = zero_in(b, k.size);
      // With the zero at place 2 of a 5-byte field, the 2 bytes from place 3 are given. A zero in
      // the last place, or none at all, gives an empty string.
      return zero < k.size ? to_hex(b + zero + 1, k.size - zero - 1) : "";
    }
    case Kind::bytes:
      return to_hex(b, k.size);
    default:
      break;
  }
  // Only the format kinds get here. The other kinds return above, as their length_at does not
  // point to a length.
  const unsigned char* length = record::bytes(r) + k.length_at;
  const FormatText t = format_text(b, record::le16{{length[0], length[1]}});
  if (k.kind == Kind::format_text) return t.text;
  if (k.kind == Kind::format_complete) return t.complete;
  return to_hex(b, t.coded);
}

json record_json(const dv_definition& r) {
  json o = json::object();
  // Assigning through a JSON pointer creates the missing parents: an array where the next token is
  // a number, otherwise an object. Indexes are listed upwards from 0, so arrays grow without null
  // gaps. No pointer may continue below another key's value, since a string or number cannot hold
  // members.
  for (const Key& k : record_keys()) o[json::json_pointer(k.pointer)] = key_value(k, r);
  return o;
}

// Joins tokens into a JSON pointer, escaping each character in a single pass so that an added ~ is
// not escaped again: the tokens a/b and c~d give /a~1b/c~0d.
std::string pointer(std::initializer_list<std::string> tokens) {
  std::string p;
  for (const std::string& t : tokens) {
    p += '/';
    for (const char c : t) {
      if (c == '~') {
        p += "~0";
      } else if (c == '/') {
        p += "~1";
      } else {
        p += c;
      }
    }
  }
  return p;
}

// Gives the number people count by for a pointer into an array, ready to append to a message:
// /field_data/2/field_name gives " (field 3)" and /spare/6 gives " (page 11)". Any other pointer,
// or an index out of range, gives an empty string.
std::string counted(const std::string& p) {
  struct Array {
    const char* under;
    const char* word;
    int first;  // the number of index 0
    int count;
  };
  // The counts and first numbers must agree with the keys built above; the spare row stands for
  // setting_count settings, whose pages start at 5.
  static const Array arrays[] = {
      {"/field_data/", "field", 1, record::field_count},
      {"/raw/field_name/", "field", 1, record::field_count},
      {"/sort_order/", "sort order entry", 1, record::field_count},
      {"/auto_ann/", "announce order entry", 1, record::field_count},
      {"/spare/", "page", 5, 7},
  };
  for (const Array& a : arrays) {
    const std::string under = a.under;
    if (p.rfind(under, 0) != 0) continue;
    // Without a further slash, find returns npos and the length is still huge after the
    // subtraction, so substr takes all the rest.
    const std::string index = p.substr(under.size(), p.find('/', under.size()) - under.size());
    if (index.empty() || index.size() > 2 ||
        index.find_first_not_of("0123456789") != std::string::npos) {
      return {};
    }
    // At most two digits are left by now, so stoi can neither throw nor overflow.
    const int i = std::stoi(index);
    if (i >= a.count) return {};
    return " (" + std::string(a.word) + " " + std::to_string(i + a.first) + ")";
  }
  return {};
}

}  // namespace dvtool
