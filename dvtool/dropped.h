#pragma once
// What the codec passes over without a word, found so that encode and
// decode can say so. The rules are the codec's own; the tests hold the two
// together.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dvtool {

// A line for each escape of an ASCII form (in the code page) that stores nothing:
// one of no meaning, a field number outside 1 to 40, a backslash or \s, \S
// at the end. The empty escape \& stores nothing on purpose (decode writes
// it to keep a field number from a digit after it) and is not reported.
std::vector<std::string> dropped_escapes(const std::string& text);

// A line for each element of coded bytes that gives no ASCII form: a code
// byte that has no escape, an 0xB9 element that holds 0x00, an element cut
// short by the end.
std::vector<std::string> dropped_elements(const std::uint8_t* coded, std::size_t n);

}  // namespace dvtool
