#include "posix/locale.h"

#include <langinfo.h>

#include <array>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "core/charset.h"

namespace posix::terminal {

using core::ByteCharset;
using core::make_byte_charset;
using core::use_byte_charset;

namespace {
ByteCharset charset;

// The character of each byte in the locale's set, read once through the C
// library's own tables; 0 where a byte is no character.
std::array<char32_t, 256> code_points() {
  std::array<char32_t, 256> u{};
  for (int b = 1; b < 256; ++b) {
    const char c = static_cast<char>(b);
    wchar_t w = 0;
    std::mbstate_t state{};
    if (std::mbrtowc(&w, &c, 1, &state) == 1)
      u[static_cast<std::size_t>(b)] = static_cast<char32_t>(w);
  }
  return u;
}

// The locale that the environment names for the character set, as the C
// library picks it: LC_ALL, LC_CTYPE, then LANG, the first that is set.
std::string ctype_name() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

// A name whose set is known without loading it: none, C, POSIX, or one
// that says UTF-8 (en_US.UTF-8, C.utf8, de_DE.UTF-8@euro). Loading a locale
// costs more than the rest of the start-up; most users have one of these.
bool known_utf8_or_c(const std::string& name) {
  if (name.empty() || name == "C" || name == "POSIX") return true;
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos) return false;
  std::string set = name.substr(dot + 1, name.find('@', dot) - dot - 1);
  for (char& c : set) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return set == "utf-8" || set == "utf8";
}
}  // namespace

bool read_locale(std::string& error) {
  // Only the character set is read, then the locale is put back: every
  // other call of the program works in the C locale.
  if (known_utf8_or_c(ctype_name())) return true;
  if (std::setlocale(LC_CTYPE, "") == nullptr) return true;  // none: UTF-8, as with C
  const std::string codeset = nl_langinfo(CODESET);
  bool ok = true;
  // C and POSIX (ANSI_X3.4-1968) keep UTF-8: a terminal reached from a host
  // without a locale is usually a UTF-8 one.
  if (codeset != "UTF-8" && codeset != "ANSI_X3.4-1968") {
    if (MB_CUR_MAX > 1) {
      error = "the locale's character set " + codeset +
              " is not UTF-8 and not a single-byte set; use a UTF-8 locale";
      ok = false;
    } else {
      const std::array<char32_t, 256> u = code_points();
      for (char32_t a = 0x20; a < 0x7F; ++a) {
        if (u[a] != a) {
          error = "the locale's character set " + codeset + " is not ASCII; use a UTF-8 locale";
          ok = false;
          break;
        }
      }
      if (ok) {
        charset = make_byte_charset(u);
        use_byte_charset(&charset);
      }
    }
  }
  std::setlocale(LC_CTYPE, "C");
  return ok;
}

}  // namespace posix::terminal
