#pragma once
// Screens in tests: a session that keeps the screen of every key wait, and a
// canvas on which a test paints the screen it expects.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "core/screen.h"
#include "support/session.h"

namespace test {

struct Recorded {
  Session session;
  // waits[i] is the screen as it stood when key i was asked for.
  std::vector<core::Screen> waits;
};

inline Recorded run_recorded(const std::filesystem::path& dir, const Keys& keys) {
  Recorded r;
  r.session = run_session(dir, keys, [&](const core::Screen& s, std::size_t used) {
    // Keys dropped unread (typed ahead of a message) see the screen as it
    // was when they were dropped.
    while (r.waits.size() <= used) r.waits.push_back(s);
  });
  return r;
}

// An expected screen: 25 rows of 80 blanks on which texts are written in
// order, each clipped at column 80, so that a later text covers an earlier one.
class Canvas {
 public:
  Canvas() { rows_.fill(std::string(core::screen_cols, ' ')); }

  Canvas& put(int row, int col, const std::string& text) {
    std::string& r = rows_.at(static_cast<std::size_t>(row - 1));
    for (std::size_t i = 0; i < text.size(); ++i) {
      const std::size_t c = static_cast<std::size_t>(col - 1) + i;
      if (c < r.size()) r[c] = text[i];
    }
    return *this;
  }
  Canvas& blank_row(int row) {
    rows_.at(static_cast<std::size_t>(row - 1)) = std::string(core::screen_cols, ' ');
    return *this;
  }
  const std::string& row(int r) const { return rows_.at(static_cast<std::size_t>(r - 1)); }

 private:
  std::array<std::string, core::screen_rows> rows_;
};

// Row r of the screen against row r of the canvas; a failure names the row
// and its first differing column.
inline ::testing::AssertionResult same_row(const core::Screen& s, const Canvas& c, int r) {
  const std::string got = s.row_text(r);
  const std::string& want = c.row(r);
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t col = 0;
  while (col < got.size() && got[col] == want[col]) ++col;
  return ::testing::AssertionFailure() << "row " << r << " differs from column " << col + 1
                                       << "\n  got:  [" << got << "]\n  want: [" << want << "]";
}

// Every row from `first` to `last`.
inline void expect_rows(const core::Screen& s, const Canvas& c, int first = 1,
                        int last = core::screen_rows) {
  for (int r = first; r <= last; ++r) EXPECT_TRUE(same_row(s, c, r));
}

// Cells (row, col) onward as bytes.
inline std::string cells(const core::Screen& s, int row, int col, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    const int c = col + i;
    out +=
        static_cast<char>(s.at(row + (c - 1) / core::screen_cols, (c - 1) % core::screen_cols + 1));
  }
  return out;
}

}  // namespace test
