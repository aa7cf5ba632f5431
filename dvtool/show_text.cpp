// `dvtool show FILE`: the record as a person reads it.
#include <string>

#include "dvtool/dvtool.h"
#include "dvtool/settings.h"
#include "dvtool/text.h"

namespace dvtool {

namespace {

using record::dv_definition;

std::string num(int v) {
  return std::to_string(v);
}

// A number right-aligned in `width` columns.
std::string right(int v, std::size_t width) {
  std::string s = num(v);
  return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

std::string line(const char* label, const std::string& value) {
  return pad(label, 18) + value + "\n";
}

std::string identity(const dv_definition& r) {
  return line("Orvanta name", field_text(r.dv_file.ov_name)) +
         line("version", num(r.version.get())) + line("first_rec", num(r.first_rec.get())) +
         line("first_avail", num(r.first_avail.get())) + line("sig", num(r.dv_file.sig.get())) +
         line("ov_flags", num(r.dv_file.ov_flags));
}

// Every value gets a blank before it, so that a title of 26 characters and
// a length of -10000 stay apart.
std::string fields(const dv_definition& r) {
  std::string out = "\nFields\n  No  " + pad("Title", 26) + "Length  Type\n";
  for (int i = 0; i < record::field_count; ++i) {
    const record::field_entry& f = r.field_data[i];
    out += right(i + 1, 4) + "  " + pad(field_text(f.field_name), 26) + " " +
           right(f.field_length.get(), 5) + " " + right(r.field_types[i], 5) + "  " +
           type_text(r.field_types[i]) + "\n";
  }
  return out;
}

std::string order(const char* label, const record::le16 (&entries)[record::field_count]) {
  std::string out = pad(label, 16);
  for (int i = 0; i < record::field_count; ++i) {
    // Piece by piece: GCC 12 at -O3 takes " " + text for a copy that may
    // overlap itself (-Wrestrict).
    if (i == 20) out.append("\n").append(16, ' ');
    out.append(" ").append(right(entries[i].get(), 2));
  }
  return out + "\n";
}

// A field number with the title of its field, when it names one.
std::string field_ref(const dv_definition& r, int n) {
  if (n < 1 || n > record::field_count) return num(n);
  return num(n) + "  (" + field_text(r.field_data[n - 1].field_name) + ")";
}

// Setting 4 is a yes/no flag; the others name fields.
std::string setting_value(const dv_definition& r, int i) {
  const int v = r.spare[i].get();
  if (i != 4) return field_ref(r, v);
  if (v == 0) return "0  (no)";
  if (v == 1) return "1  (yes)";
  return num(v);
}

std::string settings(const dv_definition& r) {
  std::string out = "\nSettings\n";
  for (int i = 0; i < setting_count; ++i) {
    out += "  spare[" + num(i) + "]  " + pad(setting_meaning(i), 45) + setting_value(r, i) + "\n";
  }
  return out;
}

std::string params(const record::ParamRecord& p) {
  std::string out = "\nCommunication parameters\n";
  for (int i = 0; i < param_count; ++i) out += "  " + line(param(i).name, param_text(p, param(i)));
  return out + "  " + line("spare", num(p.spare[0].get()) + " " + num(p.spare[1].get()));
}

std::string length_note(const dv_definition& r, const Format& f, const FormatText& t) {
  const int stored = format_length(r, f).get();
  std::string s = std::string(f.length_name) + " " + num(stored);
  if (stored < 0) s += " (no text)";
  if (stored > static_cast<int>(t.coded))
    s += " (beyond the field: " + num(static_cast<int>(t.coded)) + " bytes read)";
  return s;
}

std::string formats(const dv_definition& r) {
  std::string out = "\nFormat texts\n";
  for (int i = 0; i < format_count; ++i) {
    const Format& f = format(i);
    const FormatText t = format_text(format_field(r, f), format_length(r, f));
    out += "  " + line(f.name, length_note(r, f, t));
    if (!t.text.empty()) out += "    " + t.text + "\n";
    if (!t.complete) out += "    (cut: the ASCII form is longer than 119 characters)\n";
  }
  return out + "  " + line("merge_length", num(r.merge_length.get()));
}

}  // namespace

std::string show_text(const dv_definition& r) {
  return identity(r) + fields(r) + "\n" + order("Sort order", r.sort_order) +
         order("Announce order", r.auto_ann) + settings(r) + params(r.DefParams) + formats(r);
}

}  // namespace dvtool
