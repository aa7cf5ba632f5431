#include "dvtool/write_json.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

#include "core/code_page.h"
#include "core/names.h"
#include "dvtool/dropped.h"
#include "dvtool/dvtool.h"
#include "dvtool/settings.h"
#include "dvtool/text.h"

namespace dvtool {

namespace {

using record::dv_definition;

[[noreturn]] void refuse(const std::string& pointer, const std::string& why) {
  throw Failure{status_usage, echoed(pointer) + counted(pointer) + ": " + why};
}

bool is_view(const Key& k) {
  return k.kind == Kind::format_complete || k.kind == Kind::format_hex;
}

// A value that one of dvgen's pages edits: a ranged number, the name, a title.
bool paged(const Key& k) {
  return k.page != 0 || k.zero_ended;
}

// "1 byte", "2 bytes".
std::string count(std::size_t n, const std::string& what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// A value as a message shows it, on one line.
std::string shown(const json& v) {
  if (v.is_string()) return quoted(v.get<std::string>());
  if (v.is_object()) return "an object";
  if (v.is_array()) return "an array";
  return v.dump();
}

// The value as a whole number, if it is one; held within long long.
std::optional<long long> whole(const json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(u);
  }
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!std::isfinite(d) || d != std::floor(d)) return std::nullopt;
    return static_cast<long long>(std::clamp(d, -9e18, 9e18));
  }
  return std::nullopt;
}

std::optional<std::string> page_bytes_of(const json& v) {
  if (!v.is_string()) return std::nullopt;
  try {
    return utf8_to_page(v.get<std::string>());
  } catch (const Failure&) {
    return std::nullopt;
  }
}

std::optional<std::string> hex_of(const json& v) {
  if (!v.is_string()) return std::nullopt;
  try {
    return parse_hex({v.get<std::string>()});
  } catch (const Failure&) {
    return std::nullopt;
  }
}

// Whether two values of key `k` stand for the same bytes: "é" and "\u00e9",
// "4e" and "4E", 12 and 12.0 are the same.
bool same(const Key& k, const json& a, const json& b) {
  switch (k.kind) {
    case Kind::number: {
      const auto x = whole(a), y = whole(b);
      return x && y && *x == *y;
    }
    case Kind::text:
    case Kind::format_text: {
      const auto x = page_bytes_of(a), y = page_bytes_of(b);
      return x && y && *x == *y;
    }
    case Kind::text_rest:
    case Kind::bytes:
    case Kind::format_hex: {
      const auto x = hex_of(a), y = hex_of(b);
      return x && y && *x == *y;
    }
    case Kind::format_complete:
      return a.is_boolean() && a == b;
  }
  return false;
}

// --- what a changed value may be -------------------------------------------

std::string number_range(const Key& k, bool raw) {
  if (k.page != 0 && !raw) return std::to_string(k.min) + " to " + std::to_string(k.max);
  return k.size == 1 ? "0 to 255" : "-32768 to 32767";
}

void check_number(const Key& k, const json& v, bool raw) {
  const std::string range = number_range(k, raw);
  const auto n = whole(v);
  if (!n) refuse(k.pointer, shown(v) + " is not a whole number from " + range);
  const long long least = k.page != 0 && !raw ? k.min : k.size == 1 ? 0 : INT16_MIN;
  const long long most = k.page != 0 && !raw ? k.max : k.size == 1 ? 255 : INT16_MAX;
  if (*n < least || *n > most) refuse(k.pointer, shown(v) + " is outside " + range);
}

// The name and the titles, as the pages take them: at most 25 characters,
// each a byte from 0x20 to 0xFF. Other texts, and these with --raw, take
// what fits their field: up to its width, any byte but the zero that would
// end them.
void check_text(const Key& k, const json& v, bool raw) {
  const bool as_pages = k.zero_ended && !raw;
  const std::size_t most = as_pages ? k.size - 1 : k.size;
  const std::string takes =
      "it takes at most " + std::to_string(most) + " characters of code page " +
      std::to_string(core::code_page().number()) + (as_pages ? ", each from 0x20 to 0xFF" : "");
  if (!v.is_string()) refuse(k.pointer, shown(v) + " is no text: " + takes);
  std::string bytes;
  try {
    bytes = utf8_to_page(v.get<std::string>());
  } catch (const Failure& f) {
    refuse(k.pointer, f.message + ": " + takes);
  }
  if (bytes.size() > most) {
    refuse(k.pointer, count(bytes.size(), "character") + ": " + takes);
  }
  for (std::size_t i = 0; as_pages && i < bytes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b < 0x20) {
      char code[8];
      std::snprintf(code, sizeof code, "0x%02X", b);
      refuse(k.pointer, std::string("the control byte ") + code + " at character " +
                            std::to_string(i + 1) + ": " + takes);
    }
  }
}

// A raw rest lies after its text's zero byte, so it is one byte shorter
// than its field at most; other raw keys hold their bytes exactly.
void check_hex(const Key& k, const json& v) {
  const bool rest = k.kind == Kind::text_rest;
  const std::size_t size = rest ? k.size - 1 : k.size;
  const std::string takes =
      std::string("it takes ") + (rest ? "0 to " : "") + count(size, "byte") + " in hex";
  if (!v.is_string()) refuse(k.pointer, shown(v) + " is no hex text: " + takes);
  std::string bytes;
  try {
    bytes = parse_hex({v.get<std::string>()});
  } catch (const Failure& f) {
    refuse(k.pointer, f.message + ": " + takes);
  }
  if (rest ? bytes.size() > size : bytes.size() != size) {
    refuse(k.pointer, count(bytes.size(), "byte") + ": " + takes);
  }
}

void check_change(const Key& k, const json& v, bool raw) {
  if (is_view(k)) return;  // held against the written record at the end
  if (!raw && !paged(k)) {
    refuse(k.pointer, "no page of dvgen edits this value: changing it takes --raw");
  }
  switch (k.kind) {
    case Kind::number:
      check_number(k, v, raw);
      break;
    case Kind::text:
      check_text(k, v, raw);
      break;
    case Kind::text_rest:
    case Kind::bytes:
      check_hex(k, v);
      break;
    case Kind::format_text:
      if (!v.is_string()) refuse(k.pointer, shown(v) + " is no text");
      break;
    default:
      break;
  }
}

// --- writing ---------------------------------------------------------------

class Writer {
 public:
  Writer(const dv_definition& r, const json& target, bool raw)
      : before_(r), target_(target), raw_(raw) {
    out_.r = r;
  }

  Written run() {
    const std::vector<Key>& keys = record_keys();
    for (const Key& k : keys) {
      if (changed(k)) check_change(k, value(k), raw_);
    }
    for (const Key& k : keys) {
      if ((k.kind == Kind::text_rest || k.kind == Kind::bytes) && changed(k)) put_raw(k);
    }
    for (const Key& k : keys) {
      if (k.kind == Kind::number && changed(k)) put_number(k);
    }
    // Every text, changed or not, over the raw rests: where both hold a
    // byte, the text wins, as it does in dvgen.
    for (const Key& k : keys) {
      if (k.kind == Kind::text) put_text(k);
    }
    for (const Key& k : keys) {
      if (k.kind == Kind::format_text && changed(k)) put_format(k);
    }
    for (const Key& k : keys) {
      if (k.kind != Kind::format_text && changed(k)) came_out(k);
    }
    return out_;
  }

 private:
  const json& value(const Key& k) const {
    const json::json_pointer p(k.pointer);
    if (!target_.contains(p)) refuse(k.pointer, "missing: every value of the record is needed");
    return target_.at(p);
  }

  bool changed(const Key& k) const { return !same(k, value(k), key_value(k, before_)); }

  unsigned char* at(const Key& k) { return record::bytes(out_.r) + k.offset; }

  void put_raw(const Key& k) {
    const std::string b = parse_hex({value(k).get<std::string>()});
    // A rest fills the last bytes of its field.
    const std::size_t from = k.kind == Kind::text_rest ? k.size - b.size() : 0;
    std::memcpy(at(k) + from, b.data(), b.size());
  }

  void put_number(const Key& k) {
    const long long n = *whole(value(k));
    if (k.size == 1) {
      at(k)[0] = static_cast<unsigned char>(n);
      return;
    }
    record::le16 w{};
    w.set(static_cast<std::int16_t>(n));
    std::memcpy(at(k), w.b, 2);
  }

  void put_text(const Key& k) {
    const std::string t = utf8_to_page(value(k).get<std::string>());
    std::memcpy(at(k), t.data(), t.size());
    if (t.size() < k.size) at(k)[t.size()] = 0;
  }

  // A format's text is coded only when its raw bytes and length word, as
  // they now stand, do not give it already: so a whole show --json of
  // another file copies the coded bytes exactly, elements without an
  // escape included.
  void put_format(const Key& k) {
    unsigned char* length = record::bytes(out_.r) + k.length_at;
    const FormatText now = format_text(at(k), record::le16{{length[0], length[1]}});
    if (same(k, value(k), json(now.text))) return;
    CodedText c;
    try {
      c = code_text(value(k).get<std::string>());
    } catch (const Failure& f) {
      refuse(k.pointer, f.message);
    }
    std::memcpy(at(k), c.bytes, static_cast<std::size_t>(c.length));
    record::le16 w{};
    w.set(c.length);
    std::memcpy(length, w.b, 2);
    for (const std::string& note : dropped_escapes(c.ascii)) {
      out_.warnings.push_back(k.pointer + ": " + note);
    }
  }

  // A changed value must be in the record as it was given; else another
  // value given with it wrote over it.
  void came_out(const Key& k) const {
    if (same(k, value(k), key_value(k, out_.r))) return;
    const std::string format = k.pointer.substr(0, k.pointer.rfind('/'));
    if (is_view(k)) {
      refuse(k.pointer,
             "read-only: it shows the bytes of " + format + "; change its text or the raw bytes");
    }
    if (k.kind == Kind::text_rest) {
      // The rest's length follows from its text's.
      const std::size_t left = hex_of(key_value(k, out_.r))->size();
      refuse(k.pointer, count(hex_of(value(k))->size(), "byte") + ", where " + overlapping(k) +
                            " and its zero byte leave " + std::to_string(left));
    }
    refuse(k.pointer, "cannot be written as given: " + overlapping(k) + " writes over it");
  }

  // The text or format text that writes over key k's bytes.
  static std::string overlapping(const Key& k) {
    for (const Key& o : record_keys()) {
      if (o.kind != Kind::text && o.kind != Kind::format_text) continue;
      const bool bytes = o.offset < k.offset + k.size && k.offset < o.offset + o.size;
      const bool length = o.kind == Kind::format_text && o.length_at == k.offset;
      if (&o != &k && (bytes || length)) return o.pointer;
    }
    return "another value";
  }

  const dv_definition& before_;
  const json& target_;
  bool raw_;
  Written out_;
};

// --- merge patches -----------------------------------------------------------

void check_whole(const json& v, const json& form, const std::string& at);

[[noreturn]] void null_given(const std::string& at) {
  refuse(at, "null would remove it: every value of the record stays, so give a value");
}

// A member of an object is merged; an array is replaced whole.
void check_members(const json& patch, const json& form, const std::string& at) {
  for (const auto& [name, v] : patch.items()) {
    const std::string p = at + pointer({name});
    if (!form.contains(name)) refuse(p, "the record has no such value");
    if (v.is_null()) null_given(p);
    const json& f = form.at(name);
    if (f.is_array()) {
      check_whole(v, f, p);
    } else if (f.is_object()) {
      if (!v.is_object()) refuse(p, shown(v) + " given for an object: give an object");
      check_members(v, f, p);
    }
  }
}

// A value that replaces `form` whole: an array with all of its elements,
// an object with all of its keys.
void check_whole(const json& v, const json& form, const std::string& at) {
  if (v.is_null()) null_given(at);
  if (form.is_array()) {
    const std::string n = std::to_string(form.size());
    if (!v.is_array()) refuse(at, shown(v) + " given for an array: give all " + n + " elements");
    if (v.size() != form.size()) {
      refuse(at, count(v.size(), "element") + ", where the record has " + n +
                     ": a patch replaces an array whole, so give all of them (or use set)");
    }
    for (std::size_t i = 0; i < v.size(); ++i) {
      check_whole(v[i], form[i], at + "/" + std::to_string(i));
    }
  } else if (form.is_object()) {
    if (!v.is_object()) refuse(at, shown(v) + " given for an object: give an object");
    for (const auto& [name, _] : v.items()) {
      if (!form.contains(name)) refuse(at + pointer({name}), "the record has no such value");
    }
    for (const auto& [name, f] : form.items()) {
      if (!v.contains(name)) {
        refuse(at, "lacks " + quoted(name) +
                       ": an element of an array that a patch gives needs every key");
      }
      check_whole(v.at(name), f, at + pointer({name}));
    }
  }
}

// The input that the library's message repeats: the text within its
// first and last quote.
std::string repeated_input(const std::string& why) {
  const std::size_t open = why.find('\'');
  const std::size_t close = why.rfind('\'');
  return open == std::string::npos || close <= open ? "" : why.substr(open + 1, close - open - 1);
}

// The library's words without its tag, the input that they repeat echoed.
std::string library_words(const json::exception& e) {
  std::string why = e.what();
  const std::size_t tag = why.find("] ");
  if (tag != std::string::npos) why.erase(0, tag + 2);
  const std::size_t open = why.find('\'');
  const std::size_t close = why.rfind('\'');
  if (open == std::string::npos || close <= open) return core::printable_name(why);
  return core::printable_name(why.substr(0, open)) + quoted(repeated_input(why)) +
         core::printable_name(why.substr(close + 1));
}

struct TooDeep {};

}  // namespace

json parse_patch(const std::string& text) {
  // The parser is iterative; a value nested far deeper than any record's
  // would crash the recursive copies that follow, so it is stopped here.
  const json::parser_callback_t depth = [](int d, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        d >= patch_depth_limit) {
      throw TooDeep{};
    }
    return true;
  };
  try {
    return json::parse(text, depth);
  } catch (const TooDeep&) {
    throw Failure{status_usage, "the patch nests objects and arrays more than " +
                                    std::to_string(patch_depth_limit) +
                                    " deep; a record's JSON nests 3"};
  } catch (const json::parse_error& e) {
    throw Failure{status_usage, "the patch is not JSON: " + library_words(e)};
  } catch (const json::out_of_range& e) {
    // A number beyond a double, such as 1e400.
    throw Failure{status_usage, "the patch holds the number " + quoted(repeated_input(e.what())) +
                                    ", far beyond every value of a record"};
  }
}

Written write_json(const dv_definition& r, const json& target, bool raw) {
  return Writer(r, target, raw).run();
}

json merged(const json& form, const json& patch) {
  if (!patch.is_object()) {
    throw Failure{status_usage, "the patch is " + shown(patch) +
                                    ": a merge patch of the record is a JSON object"};
  }
  check_members(patch, form, "");
  json out = form;
  out.merge_patch(patch);
  return out;
}

const Key* find_key(const std::string& p) {
  static const std::map<std::string, const Key*> by_pointer = [] {
    std::map<std::string, const Key*> m;
    for (const Key& k : record_keys()) m[k.pointer] = &k;
    return m;
  }();
  const auto it = by_pointer.find(p);
  return it != by_pointer.end() ? it->second : nullptr;
}

json assigned_value(const Key& k, const std::string& value) {
  if (k.kind == Kind::number) {
    // Decimal digits as a person types them (a sign, leading zeros), or a
    // JSON number (12.0, 1e3).
    const std::size_t sign = !value.empty() && (value[0] == '+' || value[0] == '-') ? 1 : 0;
    long long n = 0;
    const char* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data() + sign, end, n);
    if (value.size() > sign && ec == std::errc() && ptr == end && value[sign] != '-') {
      return value[0] == '-' ? -n : n;
    }
    const json j = json::parse(value, nullptr, false);
    if (j.is_number()) return j;
  }
  if (k.kind == Kind::format_complete && (value == "true" || value == "false")) {
    return value == "true";
  }
  return value;
}

bool settable(const Key& k) {
  return !is_view(k);
}

}  // namespace dvtool
