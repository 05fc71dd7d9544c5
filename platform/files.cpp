// The parts of files.h that every system shares: whole reads and writes in
// the 32768-byte pieces that files are moved in, over the system's own
// opens, reads and writes.
#include "platform/files.h"

#include <memory>
#include <new>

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

namespace {

// Reads `size` bytes of `file` in pieces, handing each to `observe` and,
// when there is a copy, writing it there. False when the file ends early
// (it shrank meanwhile) or a read or write fails.
bool PassPieces(File& file, std::uint64_t size, PieceObserver observe, void* context, File* copy) {
  const std::unique_ptr<char[]> buffer(new (std::nothrow) char[kPiece]);
  if (!buffer) return false;
  for (std::uint64_t count = 0; count < size;) {
    const std::uint64_t left = size - count;
    const long n = file.Read(buffer.get(), left < kPiece ? static_cast<std::size_t>(left) : kPiece);
    if (n <= 0) return false;
    observe(context, buffer.get(), static_cast<std::size_t>(n));
    if (copy != nullptr && !copy->WriteAll(buffer.get(), static_cast<std::size_t>(n))) return false;
    count += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace

bool CopyToTemporarySibling(std::u16string_view from, std::u16string_view target, std::u16string& temporary,
                            PieceObserver observe, void* context) {
  File source;
  std::uint64_t size = 0;
  if (!source.OpenRead(from) || !source.Size(size)) return false;
  File copy;
  if (!CreateTemporarySibling(target, copy, temporary)) return false;
  bool ok = false;
  if (copy.CloneFrom(source)) {
    // The clone is ours alone: read back, it is what the copy holds even if
    // the source changes meanwhile.
    File clone;
    std::uint64_t cloned = 0;
    ok = clone.OpenRead(temporary) && clone.Size(cloned) && PassPieces(clone, cloned, observe, context, nullptr);
  } else {
    ok = PassPieces(source, size, observe, context, &copy);
  }
  if (!copy.Close()) ok = false;
  if (!ok) {
    RemoveFile(temporary);
    temporary.clear();
  }
  return ok;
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
