#include "tests/support/fixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

int Run(const std::string& command, std::string* out) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) {
    if (out) out->append(buf.data(), n);
  }
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string RunOk(const std::string& command) {
  std::string out;
  const int rc = Run(command, &out);
  EXPECT_EQ(rc, 0) << "command failed: " << command << "\n" << out;
  return out;
}

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

std::string Fixture(const std::string& name, const std::string& recipe) {
  namespace fs = std::filesystem;
  // A recipe that makes nothing, or a name made by two recipes, works only when some other test
  // happened to run first: refuse both whatever the cache holds.
  if (recipe.find("{out}") == std::string::npos) ADD_FAILURE() << "the recipe of fixture " << name << " makes no {out}";
  {
    static std::mutex lock;
    static std::map<std::string, std::string> recipes;
    std::lock_guard<std::mutex> hold(lock);
    const auto [at, added] = recipes.emplace(name, recipe);
    if (!added && at->second != recipe)
      ADD_FAILURE() << "fixture " << name << " is made by two recipes:\n" << at->second << "\n" << recipe;
  }
  const fs::path dir = CLAVORNE_FIXTURE_DIR;
  fs::create_directories(dir);
  const fs::path target = dir / name;
  if (fs::exists(target)) return target.string();
  // Keep the extension last so tools that pick a format by extension still see it.
  const fs::path tmp = dir / ("tmp-" + std::to_string(getpid()) + "-" + name);
  std::string cmd = recipe;
  const std::string key = "{out}";
  for (size_t p; (p = cmd.find(key)) != std::string::npos;) cmd.replace(p, key.size(), ShellQuote(tmp.string()));
  std::string out;
  const int rc = Run("(" + cmd + ") 2>&1", &out);
  if (rc != 0 || !fs::exists(tmp)) {
    ADD_FAILURE() << "cannot make fixture " << name << " with: " << cmd << "\n" << out;
    std::error_code ec;
    fs::remove(tmp, ec);
    return target.string();
  }
  std::error_code ec;
  fs::rename(tmp, target, ec);  // atomic; a concurrent maker's identical file may win
  fs::remove(tmp, ec);
  return target.string();
}

namespace {

// The folders MakeTempDir made in this process, removed when the process ends, so that a run of
// the suite leaves nothing in the temporary folder whether or not each test removed its own.
// A forked child ending does not remove its parent's folders.
class MadeFolders {
 public:
  ~MadeFolders() {
    if (getpid() != Owner) return;
    for (const std::string& folder : Folders) RemoveTree(folder);
  }
  void Add(const std::string& Folder) {
    std::lock_guard<std::mutex> hold(Lock);
    Folders.push_back(Folder);
  }

 private:
  std::mutex Lock;
  std::vector<std::string> Folders;
  const pid_t Owner = getpid();
};

MadeFolders& Made() {
  static MadeFolders folders;
  return folders;
}

}  // namespace

std::string MakeTempDir(const std::string& tag) {
  std::string tmpl = (std::filesystem::temp_directory_path() / ("clavorne-" + tag + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) {
    ADD_FAILURE() << "mkdtemp failed";
    return {};
  }
  Made().Add(tmpl);
  return tmpl;
}

void RemoveTree(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::remove_all(path, ec);
  if (!ec) return;
  // A test that made a folder refuse writes may not have given them back: give them back first.
  for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  chmod(path.c_str(), 0700);
  fs::remove_all(path, ec);
}

}  // namespace testsupport
