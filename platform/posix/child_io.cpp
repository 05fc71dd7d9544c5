// A child's read count, from the kernel's per-process I/O accounting.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/process.h"

namespace platform {

bool ReadChildReadCount(ChildProcess child, std::uint64_t& bytes) {
  // "rchar" counts every byte the process's read calls returned, whatever
  // they read from; it is there without the kernel's task I/O accounting.
  const std::string path = "/proc/" + std::to_string(child) + "/io";
  std::FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) return false;
  char line[128];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, file) != nullptr) {
    unsigned long long value = 0;
    if (std::sscanf(line, "rchar: %llu", &value) == 1) {
      bytes = value;
      found = true;
    }
  }
  std::fclose(file);
  return found;
}

}  // namespace platform
