/*
 * Formats each record on the caller's stack, time stamp first, and takes the mutex only to write
 * it to the open log file, if there is one.
 */
#include "base/write_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/clock.h"
#include "platform/files.h"

namespace {

std::mutex logMutex;
platform::File logFile;  // guarded by logMutex

}  // namespace

void WriteLog(const char* format, ...) {
  char record[kLogRecordSize];
  const platform::LocalTime t = platform::LocalTimeNow();
  int used = std::snprintf(record, sizeof record, "%04d-%02d-%02d %02d:%02d:%02d.%02d ", t.year, t.month, t.day, t.hour,
                           t.minute, t.second, t.milliseconds);
  if (used < 0) return;
  // Keep two bytes for the line end and one for the terminator.
  const int room = kLogRecordSize - 3 - used;
  if (room > 0) {
    va_list args;
    va_start(args, format);
    const int wanted = std::vsnprintf(record + used, static_cast<std::size_t>(room) + 1, format, args);
    va_end(args);
    if (wanted > 0) used += wanted < room ? wanted : room;
  }
  record[used++] = '\r';
  record[used++] = '\n';
  record[used] = '\0';

  std::lock_guard<std::mutex> guard(logMutex);
  if (logFile.IsOpen()) logFile.Write(record, static_cast<std::size_t>(used));
}

bool OpenLogFile(const std::u16string& path) {
  std::lock_guard<std::mutex> guard(logMutex);
  platform::File file;
  // A failed open leaves the current log file in place.
  if (!file.OpenAppend(path)) return false;
  logFile = std::move(file);
  return true;
}

void CloseLogFile() {
  std::lock_guard<std::mutex> guard(logMutex);
  logFile.Close();
}
