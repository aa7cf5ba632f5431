// What the journal costs a save: the careful writer's save of the record,
// with its journal and, by a switch of this benchmark only, in place without
// one, on a file of the record alone and on one with 2 GiB of (sparse) list
// data. Each save writes a record other than the one on disk, answered n.
// A flush costs nothing on tmpfs: run it on a folder of a disk-backed file
// system, which the first line names.
//
//   dvgen_save_cost [FOLDER [SAVES]]   (default: the current folder, 100)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/files.h"
#include "files/list_file.h"
#include "host/process.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The mount that holds `folder`: its device, its mount point, its type.
std::string file_system_of(const fs::path& folder) {
  std::ifstream mounts("/proc/mounts");
  std::string line;
  std::string best;
  std::size_t best_length = 0;
  const std::string path = fs::canonical(folder).string();
  while (std::getline(mounts, line)) {
    std::istringstream in(line);
    std::string device, point, type;
    in >> device >> point >> type;
    const bool holds = path == point || point == "/" || path.rfind(point + "/", 0) == 0;
    if (holds && point.size() >= best_length) {
      best_length = point.size();
      best = type + " on " + device + " (mounted at " + point + ")";
    }
  }
  return best.empty() ? "unknown" : best;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Milliseconds per save, the median of `saves`.
double time_saves(const std::string& path, int saves, bool journal) {
  files::ListFile f;
  std::strcpy(f.path, path.c_str());
  files::Trouble t;
  if (files::open_existing(f, t) != files::Opened::ok) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), files::trouble_text(t));
    std::exit(1);
  }
  std::uint8_t head[files::head_size];
  if (files::load_head(f, head, t) < 0) std::exit(1);
  std::vector<double> ms;
  for (int i = 0; i < saves; ++i) {
    head[0] = static_cast<std::uint8_t>('A' + i % 26);  // a record other than the one on disk
    const auto start = Clock::now();
    const files::SaveResult r = files::save_head(
        f, head, {.write = journal ? files::Write::journaled : files::Write::in_place});
    const auto end = Clock::now();
    if (r.outcome != files::Saved::ok) {
      std::fprintf(stderr, "%s: the save failed: %s\n", path.c_str(), files::trouble_text(r.why));
      std::exit(1);
    }
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  files::close_list(f);
  return median(ms);
}

}  // namespace

int main(int argc, char** argv) {
  files::use_host(host::native_process());
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::current_path();
  const int saves = argc > 2 ? std::atoi(argv[2]) : 100;
  const fs::path work = folder / ("dvgen-save-cost-" + std::to_string(getpid()));
  fs::create_directories(work);
  std::printf("file system: %s\n", file_system_of(work).c_str());
  std::printf("%d saves each, answered n; the median time of one save\n\n", saves);
  std::printf("%-28s %12s %12s %12s\n", "file", "journal", "in place", "extra");
  const struct {
    const char* what;
    long long size;
  } files[] = {
      {"the record alone", static_cast<long long>(files::head_size)},
      {"2 GiB of list data", static_cast<long long>(files::head_size) + (2LL << 30)},
  };
  for (const auto& file : files) {
    const fs::path path = work / "list.dvl";
    {
      std::ofstream out(path, std::ios::binary);
      const std::string record(files::head_size, '\0');
      out.write(record.data(), static_cast<std::streamsize>(record.size()));
    }
    fs::resize_file(path, static_cast<std::uintmax_t>(file.size));  // sparse
    // In turns, so that neither gets a warmer disk.
    std::vector<double> with, without;
    for (int round = 0; round < 4; ++round) {
      with.push_back(time_saves(path.string(), saves / 4, true));
      without.push_back(time_saves(path.string(), saves / 4, false));
    }
    const double j = median(with);
    const double p = median(without);
    std::printf("%-28s %9.3f ms %9.3f ms %9.3f ms\n", file.what, j, p, j - p);
    fs::remove(path);
  }
  fs::remove_all(work);
  std::printf(
      "\ntarget: the extra cost the same for both files (two small writes and a few "
      "flushes), not growing with the list data\n");
}
