/*
 * Finds this program's path from the /proc/self/exe link, and looks resources up by id in the
 * embedded table, giving the first match's bytes and size.
 */
#include "platform/module.h"

#include <climits>
#include <unistd.h>

#include "platform/posix/embedded_resources.h"
#include "platform/text.h"

namespace platform {

std::u16string OwnExecutablePath() {
  char buffer[PATH_MAX + 1];
  // readlink adds no terminator, so the length n bounds the string.
  const ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n <= 0) return {};
  return FromUtf8(std::string(buffer, static_cast<std::size_t>(n)));
}

bool FindRawResource(std::uint16_t id, const std::uint8_t*& data, std::uint32_t& size) {
  for (std::size_t i = 0; i < kEmbeddedResourceCount; ++i) {
    const EmbeddedResource& r = kEmbeddedResources[i];
    if (r.id == id) {
      data = r.begin;
      size = static_cast<std::uint32_t>(r.end - r.begin);
      return true;
    }
  }
  return false;
}

}  // namespace platform
