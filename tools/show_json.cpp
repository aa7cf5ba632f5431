// `dvtool show --json FILE`: the record as one JSON object whose keys are
// the record's own field names.
#include <nlohmann/json.hpp>

#include "tools/dvtool.h"
#include "tools/settings.h"
#include "tools/text.h"

namespace dvtool {

namespace {

using json = nlohmann::ordered_json;
using record::dv_definition;

json numbers(const record::le16* entries, int n) {
  json a = json::array();
  for (int i = 0; i < n; ++i) a.push_back(entries[i].get());
  return a;
}

json params(const record::ParamRecord& p) {
  json o = json::object();
  for (int i = 0; i < param_count; ++i) {
    const Param q = param(p, i);
    if (q.is_text) {
      o[q.name] = q.text;
    } else {
      o[q.name] = q.number;
    }
  }
  o["spare"] = numbers(p.spare, 2);
  return o;
}

json fields(const dv_definition& r) {
  json a = json::array();
  for (int i = 0; i < record::field_count; ++i) {
    a.push_back({{"field_name", field_text(r.field_data[i].field_name)},
                 {"field_length", r.field_data[i].field_length.get()},
                 {"field_type", r.field_types[i]}});
  }
  return a;
}

// The ASCII form, whether it is whole, and the coded bytes themselves, which
// keep what the ASCII form cannot show (elements without an escape).
json format_json(const Format& f) {
  const FormatText t = format_text(f.field, f.length);
  return {{"text", t.text}, {"complete", t.complete}, {"hex", to_hex(f.field, t.coded)}};
}

}  // namespace

std::string show_json(const dv_definition& r) {
  json o = json::object();
  o["ov_name"] = field_text(r.dv_file.ov_name);
  o["sig"] = r.dv_file.sig.get();
  o["ov_flags"] = r.dv_file.ov_flags;
  o["version"] = r.version.get();
  o["first_rec"] = r.first_rec.get();
  o["first_avail"] = r.first_avail.get();
  o["DefParams"] = params(r.DefParams);
  o["field_data"] = fields(r);
  o["sort_order"] = numbers(r.sort_order, record::field_count);
  o["auto_ann"] = numbers(r.auto_ann, record::field_count);
  o["spare"] = numbers(r.spare, setting_count);
  for (int i = 0; i < format_count; ++i) {
    const Format f = format(r, i);
    o[f.length_name] = f.length.get();
    o[f.name] = format_json(f);
  }
  o["merge_length"] = r.merge_length.get();
  return o.dump(2) + "\n";
}

}  // namespace dvtool
