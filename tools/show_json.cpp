// `dvtool show --json FILE`: the record as one JSON object that holds every
// byte of it, laid out by the record's key table.
#include "tools/dvtool.h"
#include "tools/record_map.h"

namespace dvtool {

std::string show_json(const record::dv_definition& r) {
  return record_json(r).dump(2) + "\n";
}

}  // namespace dvtool
