/*
 * Allocates the block with malloc and wraps it in a stream that owns it; Release deletes the
 * stream, and its destructor returns the block to free.
 */
#include "platform/memory_stream.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace platform {

MemoryStream* MemoryStream::Create(std::size_t size) {
  if (size == 0) return nullptr;
  auto* block = static_cast<std::uint8_t*>(std::malloc(size));
  if (block == nullptr) return nullptr;
  auto* stream = new (std::nothrow) MemoryStream(block, size);
  // Without a stream nothing would own the block, so it is freed here.
  if (stream == nullptr) std::free(block);
  return stream;
}

MemoryStream* MemoryStream::CreateCopy(const void* data, std::size_t size) {
  MemoryStream* stream = Create(size);
  if (stream != nullptr) std::memcpy(stream->block_, data, size);
  return stream;
}

MemoryStream::~MemoryStream() { std::free(block_); }

void MemoryStream::Release() { delete this; }

}  // namespace platform
