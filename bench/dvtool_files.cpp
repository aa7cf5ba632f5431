// dvtool over many list files, once a file as a script runs it, and over
// all of them in one run:
//
//   dvgen_dvtool_files DVTOOL [FILES] [ONCE-A-FILE]
//
// Makes FILES list files (10,000), each a record of its own followed by some
// list data. Then, over the first ONCE-A-FILE of them (1,000), one process a
// file: `dvtool show --json FILE` and `dvtool check FILE`, beside `xxd -l
// 2142 FILE`, which reads and prints the same bytes with no record behind
// them, and `/bin/true`, which only starts; each round runs all four on each
// file in turns, and the figure is the median time per file over the
// rounds. And over all FILES in one process: `dvtool show --json FILE...`
// and `dvtool check FILE...` beside `cat FILE...`, the floor (it reads every
// byte and does nothing with them), in turns, the median of the rounds.
// Output goes to /dev/null.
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
  std::vector<std::string> argv;  // the file, or the files, are put last
  std::vector<double> times;      // microseconds, one a run
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double since(std::chrono::steady_clock::time_point start) {
  const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

// FILES list files in a new folder, each a record of its own and some list
// data.
std::vector<std::string> make_files(const std::string& folder, int count) {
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
  return files;
}

// Each runner once a file over `files`, in turns on each file; false when
// one fails.
bool once_a_file(std::vector<Runner>& runners, const std::vector<std::string>& files) {
  constexpr int rounds = 3;
  for (int round = 0; round < rounds; ++round) {
    for (const std::string& f : files) {
      for (Runner& r : runners) {
        std::vector<std::string> args = r.argv;
        args.push_back(f);
        const auto start = std::chrono::steady_clock::now();
        if (!run(args)) {
          std::fprintf(stderr, "%s failed on %s\n", r.name, f.c_str());
          return false;
        }
        r.times.push_back(since(start));
      }
    }
  }
  return true;
}

// Each runner over all `files` in one process, in turns.
bool in_one_run(std::vector<Runner>& runners, const std::vector<std::string>& files) {
  constexpr int rounds = 7;
  for (int round = 0; round < rounds; ++round) {
    for (Runner& r : runners) {
      std::vector<std::string> args = r.argv;
      args.insert(args.end(), files.begin(), files.end());
      const auto start = std::chrono::steady_clock::now();
      if (!run(args)) {
        std::fprintf(stderr, "%s failed over the files\n", r.name);
        return false;
      }
      r.times.push_back(since(start));
    }
  }
  return true;
}

double per_second(double microseconds_a_file) {
  return 1e6 / microseconds_a_file;
}

void report_once_a_file(const std::vector<Runner>& runners, int count) {
  std::printf(
      "One process a file, over %d files, 3 rounds, each program in turn on each file;\n"
      "median time per file:\n",
      count);
  for (const Runner& r : runners) {
    const double t = median(r.times);
    std::printf("  %-22s %8.0f us  %8.0f files/s\n", r.name, t, per_second(t));
  }
  std::printf("dvtool show --json / xxd -l 2142: %.2f times (target: within 1.3)\n",
              median(runners[0].times) / median(runners[2].times));
}

void report_in_one_run(const std::vector<Runner>& runners, std::size_t count,
                       const std::vector<Runner>& once) {
  std::printf("\nAll %zu files in one process, 7 rounds, in turns; median of the rounds:\n", count);
  const double cat = median(runners.back().times) / static_cast<double>(count);
  for (const Runner& r : runners) {
    const double t = median(r.times) / static_cast<double>(count);
    std::printf("  %-26s %8.2f us a file  %9.0f files/s  %5.2f times cat\n", r.name, t,
                per_second(t), t / cat);
  }
  for (std::size_t i = 0; i < 2; ++i) {
    std::printf("%s: %.0f times as many files a second as one process a file\n", runners[i].name,
                median(once[i].times) / (median(runners[i].times) / static_cast<double>(count)));
  }
  std::printf("(target: show --json and check over many files within 2 times cat)\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DVTOOL [FILES] [ONCE-A-FILE]\n", argv[0]);
    return 2;
  }
  const int count = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int once = std::min(count, argc > 3 ? std::atoi(argv[3]) : 1000);
  const std::string xxd = on_path("xxd"), cat = on_path("cat");
  if (xxd.empty() || cat.empty()) {
    std::printf("xxd or cat is not installed: no figure\n");
    return 0;
  }
  std::string folder = (fs::temp_directory_path() / "dvtool-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) return 2;
  const std::vector<std::string> files = make_files(folder, count);
  const std::vector<std::string> first(files.begin(), files.begin() + once);

  std::vector<Runner> each = {
      {"dvtool show --json", {argv[1], "show", "--json"}, {}},
      {"dvtool check", {argv[1], "check"}, {}},
      {"xxd -l 2142", {xxd, "-l", "2142"}, {}},
      {"/bin/true", {"/bin/true"}, {}},
  };
  std::vector<Runner> all = {
      {"dvtool show --json FILE...", {argv[1], "show", "--json"}, {}},
      {"dvtool check FILE...", {argv[1], "check"}, {}},
      {"cat FILE...", {cat}, {}},
  };
  const bool ran = once_a_file(each, first) && in_one_run(all, files);
  fs::remove_all(folder);
  if (!ran) return 1;
  report_once_a_file(each, once);
  report_in_one_run(all, files.size(), each);
  return 0;
}
