// The parts of sockets.h that every system shares: whole transfers made of
// the system's own partial ones.
#include "platform/sockets.h"

namespace platform {

bool SendAll(Socket s, const void* data, std::size_t length) {
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const long n = Send(s, bytes, length);
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReceiveAll(Socket s, void* buffer, std::size_t length) {
  char* bytes = static_cast<char*>(buffer);
  while (length > 0) {
    const long n = Receive(s, bytes, length);
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace platform
