// The diagnostic log's record format and its fixed record size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "base/write_log.h"
#include "platform/files.h"
#include "platform/text.h"
#include "tests/support/scratch_folder.h"

namespace {

// Opens a log in a fresh scratch folder, runs the given writer, then closes the log before reading
// the file back, so the returned text holds every record written. A failed open is recorded but
// the test goes on.
std::string LogOf(void (*write)()) {
  tests_support::ScratchFolder folder;
  const std::u16string path = platform::FromUtf8(folder / "log.txt");
  EXPECT_TRUE(OpenLogFile(path));
  write();
  CloseLogFile();
  std::string text;
  platform::ReadWholeFile(path, text);
  return text;
}

TEST(WriteLog, WritesOneTimeStampedLinePerRecord) {
  const std::string text = LogOf([] {
    WriteLog("%s", "Success");
    WriteLog("count %d", 3);
  });
  // Two or three fractional digits are accepted after the seconds, and each record must end in
  // "\r\n".
  const std::regex line(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{2,3} (Success|count 3)\r\n)");
  // The index just past the first "\r\n", so each half must hold exactly one whole record.
  const std::size_t split = text.find("\r\n") + 2;
  EXPECT_TRUE(std::regex_match(text.substr(0, split), line)) << text;
  EXPECT_TRUE(std::regex_match(text.substr(split), line)) << text;
}

TEST(WriteLog, CutsALongRecordToTheRecordSize) {
  // 20000 bytes is far past the record size, so the record must be cut.
  const std::string text = LogOf([] { WriteLog("%s", std::string(20000, 'z').c_str()); });
  // The record holds its terminator too: 4095 bytes reach the file.
  ASSERT_EQ(text.size(), static_cast<std::size_t>(kLogRecordSize - 1));
  // The cut falls inside the z's, yet the line still ends in its "\r\n".
  EXPECT_EQ(text.substr(text.size() - 3), "z\r\n");
}

}  // namespace
