/*
 * Gives the parts of a record their names and values by index, so that a caller can loop over them
 * up to the counts in the header. The setting meanings come from a table; parameters and formats
 * come from switches that pair each name with its member of the record. No index is checked here:
 * the caller must stay within the counts.
 */
#include "tools/settings.h"

#include "tools/text.h"

namespace dvtool {

// An index outside 0 to 6 would read beyond the table.
const char* setting_meaning(int i) {
  static const char* const meanings[setting_count] = {
      "first voice phone number field",
      "second voice phone number field",
      "data phone number field",
      "fax phone number field",
      "whether the Dialtor parameters are included",
      "e-mail service field",
      "e-mail address field",
  };
  return meanings[i];
}

// type_name gives null for a code it has no name for, and a std::string must not be built from
// null.
std::string type_text(int code) {
  const char* name = record::type_name(code);
  return name != nullptr ? name : "unknown";
}

Param param(const record::ParamRecord& p, int i) {
  // num and text fill in one value and leave the other empty or 0; the bool tells the reader which
  // one counts.
  const auto num = [](const char* name, int v) { return Param{name, false, {}, v}; };
  const auto text = [](const char* name, std::string v) { return Param{name, true, v, 0}; };
  switch (i) {
    case 0:
      return num("ComPort", p.ComPort.get());
    case 1:
      return num("BaudRate", p.BaudRate.get());
    case 2:
      return num("Parity", p.Parity.get());
    case 3:
      return num("DataBits", p.DataBits.get());
    case 4:
      return num("Handshake", p.Handshake.get());
    case 5:
      return num("UploadProtocol", p.UploadProtocol.get());
    case 6:
      return num("DownloadProtocol", p.DownloadProtocol.get());
    case 7:
      return num("emulation", p.emulation);
    case 8:
      return num("sparea", p.sparea);
    case 9:
      return num("OrvantaLineMode", p.OrvantaLineMode.get());
    case 10:
      return num("MaxDialWaitTime", p.MaxDialWaitTime.get());
    case 11:
      return text("CmdFile", field_text(p.CmdFile));
    case 12:
      return num("MinuteBeeper", p.MinuteBeeper.get());
    case 13:
      return num("BaudDetect", p.BaudDetect.get());
    case 14:
      return text("EOFString", field_text(p.EOFString));
    case 15:
      return num("TXDelay", p.TXDelay.get());
    case 16:
      return num("LFXmit", p.LFXmit.get());
    case 17:
      return num("DialPauseTime", p.DialPauseTime.get());
    default:
      // Stands for index 18, but also catches any index out of range, which would pass for
      // column_bell.
      return num("column_bell", p.column_bell.get());
  }
}

// The field pointer leads into r itself, so r must outlive the result. The length word is handed
// on as stored, unchecked; format_text clamps it.
Format format(const record::dv_definition& r, int i) {
  switch (i) {
    case 0:
      return {"list_format", "list_length", r.list_format, r.list_length};
    case 1:
      return {"def_list_format", "def_list_length", r.def_list_format, r.def_list_length};
    default:
      return {"def_merge_format", "def_merge_length", r.def_merge_format, r.def_merge_length};
  }
}

}  // namespace dvtool
