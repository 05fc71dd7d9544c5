// A child's read count, from the system's per-process I/O counters.
#include <windows.h>

#include "platform/process.h"

namespace platform {

bool ReadChildReadCount(ChildProcess child, std::uint64_t& bytes) {
  // Every ReadFile the process made, on files, pipes and sockets alike.
  IO_COUNTERS counters{};
  if (!GetProcessIoCounters(reinterpret_cast<HANDLE>(child), &counters)) return false;
  bytes = counters.ReadTransferCount;
  return true;
}

}  // namespace platform
