// dvtool as a script runs it, once a file:
//
//   dvgen_dvtool_files DVTOOL [FILES]
//
// Makes FILES list files (1000), each a record of its own followed by some
// list data, and runs `dvtool show --json FILE` on each of them, one after
// the other, beside `xxd -l 2142 FILE` on the same files, which reads and
// prints the same bytes with no record behind them, and `/bin/true`, which
// only starts. Each round runs all three over every file, in turns; the
// figure is the median time per file over the rounds. Output goes to
// /dev/null.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "record/record.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The first program of that name on PATH, or "".
std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t colon = std::min(dirs.find(':', start), dirs.size());
    const fs::path p = fs::path(dirs.substr(start, colon - start)) / name;
    if (::access(p.c_str(), X_OK) == 0) return p.string();
    start = colon + 1;
  }
  return "";
}

// Runs argv with output to /dev/null; false when it fails.
bool run(std::vector<std::string> argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

struct Runner {
  const char* name;
  std::vector<std::string> argv;  // the file is put last
  std::vector<double> per_file;   // microseconds, one a run
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DVTOOL [FILES]\n", argv[0]);
    return 2;
  }
  const int count = argc > 2 ? std::atoi(argv[2]) : 1000;
  const std::string xxd = on_path("xxd");
  if (xxd.empty()) {
    std::printf("xxd is not installed: no figure\n");
    return 0;
  }
  std::string folder = (fs::temp_directory_path() / "dvtool-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) return 2;
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i) {
    record::dv_definition r = record::default_record();
    std::snprintf(r.dv_file.ov_name, sizeof r.dv_file.ov_name, "List %d", i);
    r.field_data[i % 40].field_length.set(static_cast<std::int16_t>(i % 50));
    r.first_rec.set(static_cast<std::int16_t>(i));
    const std::string path = folder + "/list" + std::to_string(i) + ".dvl";
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(record::bytes(r)), record::record_size);
    out << std::string(static_cast<std::size_t>(i % 7) * 100, 'L');
    files.push_back(path);
  }

  std::vector<Runner> runners = {
      {"dvtool show --json", {argv[1], "show", "--json"}, {}},
      {"xxd -l 2142", {xxd, "-l", "2142"}, {}},
      {"/bin/true", {"/bin/true"}, {}},
  };
  // The three in turns on each file, so that a machine that gets busier
  // or quieter meanwhile weighs on all of them alike.
  constexpr int rounds = 3;
  for (int round = 0; round < rounds; ++round) {
    for (const std::string& f : files) {
      for (Runner& r : runners) {
        std::vector<std::string> args = r.argv;
        args.push_back(f);
        const auto start = std::chrono::steady_clock::now();
        if (!run(args)) {
          std::fprintf(stderr, "%s failed on %s\n", r.name, f.c_str());
          return 1;
        }
        const std::chrono::duration<double, std::micro> took =
            std::chrono::steady_clock::now() - start;
        r.per_file.push_back(took.count());
      }
    }
  }
  fs::remove_all(folder);

  const double dvtool = median(runners[0].per_file);
  const double xxd_time = median(runners[1].per_file);
  std::printf("%d files, %d rounds, each program in turn on each file; median time per file:\n",
              count, rounds);
  for (const Runner& r : runners) {
    std::printf("  %-20s %8.0f us\n", r.name, median(r.per_file));
  }
  std::printf("dvtool show --json / xxd -l 2142: %.2f times (target: within 1.3)\n",
              dvtool / xxd_time);
  return 0;
}
