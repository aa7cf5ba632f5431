/*
 * Runs the whole program inside the test process, with a ScriptKeys object as its keyboard. The
 * screen, the attached key source and the current directory belong to the whole process, so
 * sessions must run one after another. A normal end and both script exceptions put the directory
 * back and detach the keys before the script object goes out of scope.
 */
#include "support/session.h"

#include <gtest/gtest.h>

#include "dvgen/program.h"

namespace test {

Session run_session(const std::filesystem::path& dir, const Keys& keys,
                    std::function<void(const core::Screen&, std::size_t)> on_wait) {
  return run_session_then(dir, keys, {}, std::move(on_wait));
}

Session run_session_then(const std::filesystem::path& dir, const Keys& keys, const Keys& then,
                         std::function<void(const core::Screen&, std::size_t)> on_wait) {
  ScriptKeys script(keys);
  script.then = then;
  script.on_wait = std::move(on_wait);
  core::screen().reset();
  core::attach_keys(&script);
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  Session s;
  try {
    s.status = dvgen::run();
  } catch (const ScriptExhausted& e) {
    std::filesystem::current_path(old_cwd);
    core::attach_keys(nullptr);
    ADD_FAILURE() << "the session asked for more keys than its script has; screen:\n" << e.screen;
    // The status keeps its -1 here, as the program never returned one.
    s.screen = core::screen();
    return s;
  } catch (const TypedAheadKept& e) {
    std::filesystem::current_path(old_cwd);
    core::attach_keys(nullptr);
    ADD_FAILURE() << "a key typed ahead of a message was read; screen:\n" << e.screen;
    s.screen = core::screen();
    return s;
  }
  std::filesystem::current_path(old_cwd);
  core::attach_keys(nullptr);
  s.keys_used = script.used();
  s.screen = core::screen();
  s.bells = s.screen.bells();
  // The keys of `then` count only if the script took them in, which empties script.then: 5 keys
  // and 2 more must give 7 then, otherwise 5. Keys dropped as typed ahead count as used.
  EXPECT_EQ(s.keys_used, keys.size() + (script.then.empty() ? then.size() : 0))
      << "the session ended before its script did";
  return s;
}

Keys open_file(const std::string& name) {
  return type(name) + core::KEY_ENTER + core::KEY_ENTER;
}

}  // namespace test
