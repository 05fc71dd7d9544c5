// A read-write stream over one block of memory that it owns (on Windows, an
// OLE stream on a global memory block). Pictures are decoded from one; the
// block is freed when the stream is released.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class MemoryStream {
 public:
  // A stream over a new, uninitialised block of `size` bytes for the caller
  // to fill; null when the memory cannot be had. A size of 0 gives null.
  static MemoryStream* Create(std::size_t size);
  // A stream holding a copy of `size` bytes; null as for Create.
  static MemoryStream* CreateCopy(const void* data, std::size_t size);

  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  std::uint8_t* Data() { return block_; }
  const std::uint8_t* Data() const { return block_; }
  std::size_t Size() const { return size_; }

  // Frees the block and the stream itself; the pointer is dead afterwards.
  void Release();

 private:
  MemoryStream(std::uint8_t* block, std::size_t size) : block_(block), size_(size) {}
  ~MemoryStream();

  std::uint8_t* block_;
  std::size_t size_;
};

}  // namespace platform
