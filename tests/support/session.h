#pragma once
// Whole sessions of the program as a function: a script of key words, the
// screen model and a temporary folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/keys.h"

namespace test {

using core::keyword;
using Keys = std::vector<keyword>;

// Thrown when a session waits for a key that its script does not have.
struct ScriptExhausted {
  std::string screen;
};

// Thrown when a session reads SHOWN as a key: it kept keys typed ahead of a
// message.
struct TypedAheadKept {
  std::string screen;
};

// Key words from a list; fails the session instead of hanging when the list
// runs out. `on_wait`, when set, sees the screen each time a key is asked for.
// SHOWN in a script marks where the screen shows a message that only a key
// pressed after it may take away: the keys before it were typed ahead, and
// the program must drop them there; a SHOWN that the program reads as a key
// fails the session.
inline constexpr keyword SHOWN = 0xFFFE;

class ScriptKeys : public core::KeySource {
 public:
  explicit ScriptKeys(Keys keys) : keys_(std::move(keys)) {}
  keyword wait_key(const core::Screen& screen) override;
  void drop_keys_before(const core::Screen& screen) override;
  std::size_t used() const { return next_; }
  std::function<void(const core::Screen&, std::size_t)> on_wait;
  // Keys that follow the script only when the program asks for more: for a
  // script whose end depends on the run (a save that may fail, and then
  // waits for a key).
  Keys then;

 private:
  Keys keys_;
  std::size_t next_ = 0;
};

// A folder that is removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // `name` is UTF-8 on every host (on Windows a plain string would be read
  // in the ANSI code page).
  std::filesystem::path operator/(const std::string& name) const {
    return path_ / std::u8string(name.begin(), name.end());
  }

 private:
  std::filesystem::path path_;
};

struct Session {
  int status = -1;
  std::size_t keys_used = 0;
  unsigned long bells = 0;
  core::Screen screen;
};

// Runs the program in folder `dir` (the current directory during the run)
// with the given keys, on a fresh screen. Every key must be used.
Session run_session(const std::filesystem::path& dir, const Keys& keys,
                    std::function<void(const core::Screen&, std::size_t)> on_wait = {});
// The same, and when the program asks for a key after the last one, `then`
// follows, every key of it to be used too.
Session run_session_then(const std::filesystem::path& dir, const Keys& keys, const Keys& then,
                         std::function<void(const core::Screen&, std::size_t)> on_wait = {});

// The key words of typing `text` (each byte a character key).
Keys type(const std::string& text);
// Concatenation of key scripts.
Keys operator+(Keys a, const Keys& b);
Keys operator+(Keys a, keyword k);

// Row r of the screen with trailing blanks removed.
std::string row(const core::Screen& s, int r);

// File helpers.
std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);

// Keys that get through start-up on an existing or new file named `name`,
// keeping the Orvanta name: the file name, Enter, and Enter at the name prompt.
Keys open_file(const std::string& name);

}  // namespace test
