// The parts of files.h that every system shares: whole reads and writes in
// the 32768-byte pieces that files are moved in, over the system's own
// opens, reads and writes.
#include "platform/files.h"

namespace platform {

namespace {
constexpr std::size_t kPiece = 32768;
}  // namespace

bool File::WriteAll(const void* buffer, std::size_t length) {
  const char* data = static_cast<const char*>(buffer);
  while (length > 0) {
    const long n = Write(data, length < kPiece ? length : kPiece);
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadWholeFile(std::u16string_view path, std::string& bytes) {
  bytes.clear();
  File file;
  if (!file.OpenRead(path)) return false;
  char buffer[kPiece];
  for (;;) {
    const long n = file.Read(buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace platform
