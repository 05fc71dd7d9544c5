/*
 * Reads the current local wall-clock time, down to the millisecond, from the system.
 */
#include <windows.h>

#include "platform/clock.h"

namespace platform {

LocalTime LocalTimeNow() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

}  // namespace platform
