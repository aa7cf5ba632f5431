// `dvtool show --json FILE`: the record as one JSON object that holds every
// byte of it, laid out by the record's key table.
//
// Written as it goes, key by key, exactly as record_json(r).dump(2) lays it
// out: the keys of each object and array stand together in the table, so
// one walk opens and closes each of them once, and a script that runs
// show --json once a file pays for no tree of some 350 values.
#include <string_view>

#include "dvtool/dvtool.h"
#include "dvtool/record_map.h"
#include "dvtool/settings.h"
#include "dvtool/text.h"

namespace dvtool {

namespace {

// The tokens of a JSON Pointer of the table, which needs no escapes.
std::vector<std::string_view> tokens_of(std::string_view pointer) {
  std::vector<std::string_view> out;
  for (std::size_t at = 1; at <= pointer.size();) {
    const std::size_t slash = std::min(pointer.find('/', at), pointer.size());
    out.push_back(pointer.substr(at, slash - at));
    at = slash + 1;
  }
  return out;
}

bool is_index(std::string_view token) {
  return !token.empty() && token[0] >= '0' && token[0] <= '9';
}

// A JSON string as dump() writes one (the text is UTF-8): quotes and
// backslashes escaped, the control characters as \b \f \n \r \t or \u00xx.
void put_string(std::string& out, std::string_view text) {
  static constexpr char digits[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (b < 0x20) {
          out += "\\u00";
          out += digits[b >> 4];
          out += digits[b & 0x0F];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

struct Open {
  std::string_view name;
  bool array;
};

class Writer {
 public:
  std::string out = "{";

  void key(const Key& k, const record::dv_definition& r) {
    const std::vector<std::string_view> t = tokens_of(k.pointer);
    std::size_t shared = 0;
    while (shared < open_.size() && shared + 1 < t.size() && open_[shared].name == t[shared]) {
      ++shared;
    }
    while (open_.size() > shared) close();
    for (std::size_t i = shared; i + 1 < t.size(); ++i) {
      member(t[i]);
      const bool array = is_index(t[i + 1]);
      out += array ? '[' : '{';
      open_.push_back({t[i], array});
      first_.push_back(true);
    }
    member(t.back());
    value(k, r);
  }

  std::string finish() {
    while (!open_.empty()) close();
    out += "\n}\n";
    return std::move(out);
  }

 private:
  // A member of the innermost container: its comma, line and name.
  void member(std::string_view name) {
    if (!first_.back()) out += ',';
    first_.back() = false;
    out += '\n';
    out.append(2 * first_.size(), ' ');
    if (open_.empty() || !open_.back().array) {
      out += '"';
      out += name;
      out += "\": ";
    }
  }

  void close() {
    const bool array = open_.back().array;
    open_.pop_back();
    first_.pop_back();
    out += '\n';
    out.append(2 * first_.size(), ' ');
    out += array ? ']' : '}';
  }

  // The value as key_value(k, r).dump() gives it; the three views of a
  // format read it once.
  void value(const Key& k, const record::dv_definition& r) {
    const unsigned char* b = record::bytes(r) + k.offset;
    switch (k.kind) {
      case Kind::number:
        out += std::to_string(number_at(r, k.offset, k.size));
        return;
      case Kind::text:
      case Kind::text_rest:
      case Kind::bytes:
        put_string(out, key_value(k, r).get_ref<const std::string&>());
        return;
      default:
        break;
    }
    if (k.offset != format_at_) {
      const unsigned char* length = record::bytes(r) + k.length_at;
      format_ = format_text(b, record::le16{{length[0], length[1]}});
      format_at_ = k.offset;
    }
    if (k.kind == Kind::format_text) put_string(out, format_.text);
    if (k.kind == Kind::format_complete) out += format_.complete ? "true" : "false";
    if (k.kind == Kind::format_hex) put_string(out, to_hex(b, format_.coded));
  }

  FormatText format_;
  std::size_t format_at_ = 0;  // no format lies at 0
  std::vector<Open> open_;
  std::vector<bool> first_ = {true};  // the root's, and each open container's
};

}  // namespace

std::string show_json(const record::dv_definition& r) {
  Writer w;
  for (const Key& k : record_keys()) w.key(k, r);
  return w.finish();
}

}  // namespace dvtool
