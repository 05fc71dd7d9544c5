// Whole-file reading and writing for the tests, with plain std::string paths
// (UTF-8 on every system).
#pragma once

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/scratch_folder.h"

namespace tests_support {

// Replaces the file's content; false when it cannot be written.
inline bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  return static_cast<bool>(out);
}

// The file's bytes; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Anything at all under the name, a dangling link included.
inline bool Exists(const std::string& path) {
#ifdef _WIN32
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(PathOf(path), error));
#else
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
#endif
}

inline void MakeFolder(const std::string& path) {
#ifdef _WIN32
  std::error_code ignored;
  std::filesystem::create_directory(PathOf(path), ignored);
#else
  mkdir(path.c_str(), 0755);
#endif
}

}  // namespace tests_support
