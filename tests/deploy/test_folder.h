// The deploy tests' private folder and small file helpers.
#pragma once

#include <string>

#include "tests/support/scratch_folder.h"

using TestFolder = tests_support::ScratchFolder;

// Small file helpers for the tests.
bool WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);  // empty when unreadable
bool Exists(const std::string& path);
