// A child's read count, from the system's per-process I/O counters.
#include <windows.h>

#include "platform/process.h"

namespace platform {

bool ReadChildReadCount(ChildProcess child, std::uint64_t& bytes) {
  // Every ReadFile the process made, on files, pipes and sockets alike.
  IO_COUNTERS counters{};
  if (!GetProcessIoCounters(reinterpret_cast<HANDLE>(child), &counters)) return false;
  // Counters that are all zero tell nothing: a system that does not keep
  // them (Wine) answers so, and a child that has not yet made a single call
  // has moved nothing either way. The caller then goes by time instead,
  // rather than ending a transfer that may well be moving.
  if (counters.ReadOperationCount == 0 && counters.WriteOperationCount == 0 && counters.OtherOperationCount == 0 &&
      counters.ReadTransferCount == 0 && counters.WriteTransferCount == 0 && counters.OtherTransferCount == 0) {
    return false;
  }
  bytes = counters.ReadTransferCount;
  return true;
}

}  // namespace platform
