// Local wall-clock time for the diagnostic log.
#pragma once

namespace platform {

struct LocalTime {
  int year, month, day, hour, minute, second, milliseconds;
};

LocalTime LocalTimeNow();

}  // namespace platform
