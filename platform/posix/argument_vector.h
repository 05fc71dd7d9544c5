// A program and its arguments as the NULL-terminated UTF-8 vector that
// posix_spawn takes.
#pragma once

#include <string>
#include <vector>

#include "platform/text.h"

namespace platform::posix {

// Holds the UTF-8 strings and pointers to them; argv()[0] is the program, a null ends the list,
// and copying is deleted since the pointers aim into storage_.
class ArgumentVector {
 public:
  ArgumentVector(const std::u16string& program, const std::vector<std::u16string>& arguments) {
    storage_.push_back(ToUtf8(program));
    for (const auto& a : arguments) storage_.push_back(ToUtf8(a));
    // Pointers are taken only after every push_back, as growing storage_ could move the strings.
    for (auto& s : storage_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
  }
  ArgumentVector(const ArgumentVector&) = delete;
  ArgumentVector& operator=(const ArgumentVector&) = delete;

  const char* program() const { return storage_[0].c_str(); }
  char* const* argv() const { return pointers_.data(); }

 private:
  std::vector<std::string> storage_;
  std::vector<char*> pointers_;
};

}  // namespace platform::posix
