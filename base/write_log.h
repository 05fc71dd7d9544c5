// The diagnostic log: one line per record, time-stamped, built in a 4096-byte
// buffer that never overflows. No log file is open by default, so records are
// formatted and dropped.
#pragma once

#include <string>

#include "platform/compiler.h"

constexpr int kLogRecordSize = 4096;

// printf-style. The record is cut, never overflowed, when the text is long.
void WriteLog(const char* format, ...) TARVAN_PRINTF_FORMAT(1, 2);

// Opens (appending) the file that later records go to; false on failure.
bool OpenLogFile(const std::u16string& path);
void CloseLogFile();
