#pragma once
// Record texts as a person reads them: every byte as its character in the
// file's code page (core/code_page.h: 437 unless --code-page or
// DVGEN_CODE_PAGE names another) in UTF-8, so that no byte of a file
// reaches the terminal raw.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "record/record.h"

namespace dvtool {

// Takes --code-page N (or --code-page=N) out of the arguments, wherever it
// stands before "--", and puts the page it names in use; without one,
// DVGEN_CODE_PAGE names it, and without that it is 437. Failure (status 2)
// for a page that is none of those known. Before anything else is read.
void take_code_page(std::vector<std::string>& args);

// A text field read up to its first zero byte, and never past its width.
std::string field_text(const char* field, std::size_t width);

template <std::size_t N>
std::string field_text(const char (&field)[N]) {
  return field_text(field, N);
}

// A coded format text in its escaped ASCII form.
struct FormatText {
  std::string text;       // UTF-8
  bool complete = true;   // false: the ASCII form was cut at 119 characters
  std::size_t coded = 0;  // coded bytes read: the length word held to 0 to 150
};
FormatText format_text(const std::uint8_t* field, record::le16 length);

// The coded form of an ASCII form given in UTF-8, as a format field holds it.
struct CodedText {
  std::string ascii;  // the ASCII form in the code page
  std::uint8_t bytes[record::format_size] = {};
  std::int16_t length = 0;  // the coded bytes, the final 0x00 included
};
// Failure (status 2) for text that cannot be coded: bad UTF-8, a character
// the code page lacks, more than 119 characters, more than 150 coded bytes.
CodedText code_text(const std::string& utf8);

// The code page's bytes of UTF-8 text. Control characters stand for
// themselves, and the glyphs shown for the control bytes map back to them,
// so that what decode prints can be encoded again. Failure (status 2) for
// bad UTF-8 or a character the code page lacks.
std::string utf8_to_page(const std::string& utf8);

// Bytes as upper-case hex pairs separated by blanks.
std::string to_hex(const std::uint8_t* bytes, std::size_t n);
// The bytes of hex pairs in either case; blanks may stand between pairs,
// within one argument or as separate arguments. Failure (status 2) for
// anything else.
std::string parse_hex(const std::vector<std::string>& args);

// Pads UTF-8 text with blanks to `width` characters.
std::string pad(std::string text, std::size_t width);

}  // namespace dvtool
