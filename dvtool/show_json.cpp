// `dvtool show --json FILE`: the record as one JSON object that holds every
// byte of it, laid out by the record's key table.
//
// Written key by key, exactly as record_json(r).dump(2) lays it out (or, on
// one line, dump()): the keys of each object and array stand together in the
// table, so one walk opens and closes each of them once. What stands between
// two values (commas, names, indents, brackets) is the same for every
// record: it is worked out once, and a record is its values put between
// those pieces, with no tree of some 350 values and no allocation per value.
// A script that runs show --json once a file, and show over ten thousand
// files in one run, both pay for little more than the bytes.
#include <charconv>
#include <cstring>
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
// Runs of bytes that need no escape go in whole.
void put_string(std::string& out, std::string_view text) {
  static constexpr char digits[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, run, i - run);
    run = i + 1;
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
        out += "\\u00";
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
  }
  out.append(text, run, text.size() - run);
  out += '"';
}

// Bytes in hex as to_hex writes them, quoted: "4E 61 00".
void put_hex(std::string& out, const unsigned char* bytes, std::size_t n) {
  static constexpr char digits[] = "0123456789ABCDEF";
  const std::size_t at = out.size();
  out.resize(at + (n == 0 ? 2 : 3 * n + 1));
  char* p = out.data() + at;
  *p++ = '"';
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) *p++ = ' ';
    *p++ = digits[bytes[i] >> 4];
    *p++ = digits[bytes[i] & 0x0F];
  }
  *p = '"';
}

struct Open {
  std::string_view name;
  bool array;
};

// The layout of the record's JSON without its values: what stands before
// each key's value, and what closes the whole.
class Layout {
 public:
  // `pretty`: as dump(2) lays it out; else as dump() does, on one line.
  explicit Layout(bool pretty) : pretty_(pretty) {
    const std::vector<Key>& keys = record_keys();
    before.reserve(keys.size());
    std::size_t at = 0;
    for (const Key& k : keys) {
      key(k);
      before.push_back(out_.substr(at));
      at = out_.size();
    }
    while (!open_.empty()) close();
    out_ += pretty_ ? "\n}\n" : "}";
    after = out_.substr(at);
  }

  std::vector<std::string> before;  // one for each key of record_keys()
  std::string after;
  std::size_t size() const { return out_.size(); }  // all pieces together

 private:
  void key(const Key& k) {
    const std::vector<std::string_view> t = tokens_of(k.pointer);
    std::size_t shared = 0;
    while (shared < open_.size() && shared + 1 < t.size() && open_[shared].name == t[shared]) {
      ++shared;
    }
    while (open_.size() > shared) close();
    for (std::size_t i = shared; i + 1 < t.size(); ++i) {
      member(t[i]);
      const bool array = is_index(t[i + 1]);
      out_ += array ? '[' : '{';
      open_.push_back({t[i], array});
      first_.push_back(true);
    }
    member(t.back());
  }

  // A member of the innermost container: its comma, line and name.
  void member(std::string_view name) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
    indent(first_.size());
    if (open_.empty() || !open_.back().array) {
      out_ += '"';
      out_ += name;
      out_ += pretty_ ? "\": " : "\":";
    }
  }

  void close() {
    const bool array = open_.back().array;
    open_.pop_back();
    first_.pop_back();
    indent(first_.size());
    out_ += array ? ']' : '}';
  }

  void indent(std::size_t depth) {
    if (!pretty_) return;
    out_ += '\n';
    out_.append(2 * depth, ' ');
  }

  bool pretty_;
  std::string out_ = "{";
  std::vector<Open> open_;
  std::vector<bool> first_ = {true};  // the root's, and each open container's
};

const Layout& layout(bool pretty) {
  static const Layout lines(true), line(false);
  return pretty ? lines : line;
}

// A text field up to its first zero byte, in UTF-8.
void put_text(std::string& out, const unsigned char* field, std::size_t size) {
  const void* zero = std::memchr(field, 0, size);
  const std::size_t n =
      zero != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - field)
                      : size;
  const auto* chars = reinterpret_cast<const char*>(field);
  // Most titles are printable ASCII, the same bytes in every DOS code page
  // and in UTF-8, and need no escape: they go in as they are.
  bool plain = true;
  for (std::size_t i = 0; i < n && plain; ++i) {
    plain = field[i] >= 0x20 && field[i] < 0x7F && field[i] != '"' && field[i] != '\\';
  }
  if (!plain) return put_string(out, field_text(chars, n));
  out += '"';
  out.append(chars, n);
  out += '"';
}

// The values as key_value(k, r).dump() gives them; the three views of a
// format read it once.
class Values {
 public:
  Values(std::string& out, const record::dv_definition& r) : out_(out), r_(r) {}

  void put(const Key& k) {
    const unsigned char* b = record::bytes(r_) + k.offset;
    switch (k.kind) {
      case Kind::number: {
        char digits[8];
        const auto end =
            std::to_chars(digits, digits + sizeof digits, number_at(r_, k.offset, k.size));
        out_.append(digits, end.ptr);
        return;
      }
      case Kind::text:
        return put_text(out_, b, k.size);
      case Kind::text_rest: {
        const void* zero = std::memchr(b, 0, k.size);
        const std::size_t after =
            zero != nullptr
                ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - b) + 1
                : k.size;
        return put_hex(out_, b + after, k.size - after);
      }
      case Kind::bytes:
        return put_hex(out_, b, k.size);
      default:
        break;
    }
    if (k.offset != format_at_) {
      const unsigned char* length = record::bytes(r_) + k.length_at;
      format_ = format_text(b, record::le16{{length[0], length[1]}});
      format_at_ = k.offset;
    }
    if (k.kind == Kind::format_text) put_string(out_, format_.text);
    if (k.kind == Kind::format_complete) out_ += format_.complete ? "true" : "false";
    if (k.kind == Kind::format_hex) put_hex(out_, b, format_.coded);
  }

 private:
  std::string& out_;
  const record::dv_definition& r_;
  FormatText format_;
  std::size_t format_at_ = 0;  // no format lies at 0
};

}  // namespace

void put_json(std::string& out, const record::dv_definition& r, bool pretty) {
  const Layout& l = layout(pretty);
  const std::vector<Key>& keys = record_keys();
  // The pieces, and room for the values: most of them hex.
  out.reserve(out.size() + l.size() + 3 * record::record_size + 1024);
  Values v(out, r);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    out += l.before[i];
    v.put(keys[i]);
  }
  out += l.after;
}

std::string show_json(const record::dv_definition& r, bool pretty) {
  std::string out;
  put_json(out, r, pretty);
  return out;
}

}  // namespace dvtool
