/*
 * Reports the process's own open descriptors and bytes read, taken from Linux's /proc/self.
 */
#include "tests/support/open_files.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace testsupport {

std::vector<std::string> OpenFiles() {
  std::vector<std::string> out;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) {
      char target[4096];
      const std::string link = std::string("/proc/self/fd/") + e->d_name;
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      // readlink adds no terminating zero, so the length comes from n.
      if (n > 0) out.emplace_back(target, static_cast<size_t>(n));
    }
    closedir(d);
  }
  return out;
}

int DescriptorsOpenOn(const std::string& File) {
  std::error_code error;
  // The /proc links show resolved absolute paths, so File is resolved before comparing. A file
  // that does not exist counts as 0.
  const std::string canonical = std::filesystem::canonical(File, error).string();
  if (error) return 0;
  const std::vector<std::string> open = OpenFiles();
  return static_cast<int>(std::count(open.begin(), open.end(), canonical));
}

long long BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

}  // namespace testsupport
