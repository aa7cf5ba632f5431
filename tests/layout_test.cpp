// The shape of the source: each library's folder includes only the folders
// below it, so that the arrows of the house run one way; and no host is
// chosen by the preprocessor outside the hosts' own folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What each folder may include of the project, besides itself.
const std::map<std::string, std::set<std::string>> may_include = {
    {"host", {}},
    {"core", {}},
    {"record", {}},
    {"codec", {"core"}},
    {"entry", {"core", "record"}},
    {"files", {"core", "host"}},
    {"posix", {"core", "host"}},
    {"windows", {"core", "host"}},
    {"dvgen", {"core", "host", "files", "record", "entry"}},
    {"dvtool", {"core", "host", "files", "record", "codec"}},
};

std::string text_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

template <typename Each>
void each_source(const std::string& folder, Each each) {
  const fs::path dir = fs::path(DVGEN_SOURCE_DIR) / folder;
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".cpp" || ext == ".h") each(e.path(), text_of(e.path()));
  }
}

TEST(Layout, EachFolderIncludesOnlyTheFoldersBelowIt) {
  const std::regex include(R"re(#include "([a-z_]+)/)re");
  for (const auto& [folder, allowed] : may_include) {
    each_source(folder, [&](const fs::path& p, const std::string& text) {
      for (std::sregex_iterator i(text.begin(), text.end(), include), end; i != end; ++i) {
        const std::string used = (*i)[1];
        EXPECT_TRUE(used == folder || allowed.count(used) == 1)
            << p.filename() << " in " << folder << "/ includes " << used << "/";
      }
    });
  }
}

TEST(Layout, NoHostIsChosenByThePreprocessorOutsideTheHosts) {
  const std::regex host_test(R"re(#\s*if(n?def)?\b[^\n]*_WIN32)re");
  for (const auto& [folder, allowed] : may_include) {
    if (folder == "posix" || folder == "windows") continue;
    each_source(folder, [&](const fs::path& p, const std::string& text) {
      EXPECT_FALSE(std::regex_search(text, host_test)) << p.filename() << " in " << folder << "/";
    });
  }
}

// The README and the pages of docs/ lead to one another and to the
// pictures and manual pages: every link to a file of the tree finds it.
TEST(Layout, EveryLinkOfTheDocumentsLeadsToAFile) {
  const fs::path root = fs::path(DVGEN_SOURCE_DIR);
  std::vector<fs::path> documents = {root / "README.md"};
  for (const auto& e : fs::directory_iterator(root / "docs")) {
    if (e.path().extension() == ".md") documents.push_back(e.path());
  }
  const std::regex link(R"re(\]\(([^)#\s]+)(#[^)]*)?\))re");
  for (const fs::path& d : documents) {
    const std::string text = text_of(d);
    for (std::sregex_iterator i(text.begin(), text.end(), link), end; i != end; ++i) {
      const std::string target = (*i)[1];
      if (target.find("://") != std::string::npos) continue;
      EXPECT_TRUE(fs::exists(d.parent_path() / target)) << d.filename() << " links to " << target;
    }
  }
}

}  // namespace
