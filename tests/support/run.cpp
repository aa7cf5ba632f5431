/*
 * Cuts and checks captured output by its line feeds.
 */
#include "support/run.h"

namespace test {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    out.push_back(text.substr(start, nl - start));
  }
  return out;
}

bool one_line(const std::string& err) {
  // For empty text size() - 1 wraps round to npos, which find returns too, so emptiness is tested
  // first.
  return !err.empty() && err.find('\n') == err.size() - 1;
}

}  // namespace test
