/*
 * Tests the text the desktop integration writes: the open command quoted by the desktop entry
 * rules, the icon path beside the program, and the key-file helpers' escaping, setting and
 * reading. Each set case checks the resulting file, that reading it gives the value back, and that
 * setting the value again leaves the file unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/posix/key_file.h"
#include "platform/shell_association.h"
#include "platform/text.h"

using platform::posix::EscapeKeyFileValue;
using platform::posix::GetKeyFileValue;
using platform::posix::SetKeyFileValue;
using platform::posix::UnescapeKeyFileValue;

namespace {

// Round-trips through UTF-16 so the cases can be written as UTF-8 byte strings.
std::string Command(const std::string& program) {
  return platform::ToUtf8(platform::OpenCommandText(platform::FromUtf8(program)));
}

TEST(OpenCommandText, QuotesByTheDesktopEntryRules) {
  struct Case {
    const char* program;
    const char* command;
  };
  // A path that needs no quoting stays bare, non-ASCII included. A space, quote, backtick, dollar,
  // backslash or apostrophe makes it quoted whole, with the first four characters escaped by a
  // backslash. A percent sign is doubled in either form.
  const Case cases[] = {
      {"/home/u/.local/share/Tarvan/tarvan", "/home/u/.local/share/Tarvan/tarvan %f"},
      {"/home/my user/Tarvan/tarvan", "\"/home/my user/Tarvan/tarvan\" %f"},
      {"/opt/a\"b`c$d\\e/tarvan", "\"/opt/a\\\"b\\`c\\$d\\\\e/tarvan\" %f"},
      {"/opt/it's/tarvan", "\"/opt/it's/tarvan\" %f"},
      {"/opt/100%/tarvan", "/opt/100%%/tarvan %f"},
      {"/opt/安装/tarvan", "/opt/安装/tarvan %f"},
  };
  for (const Case& c : cases) EXPECT_EQ(Command(c.program), c.command);
  // In the file, the string escapes come on top: a quoted backslash is four.
  EXPECT_EQ(EscapeKeyFileValue(Command("/opt/a\\b/tarvan")), "\"/opt/a\\\\\\\\b/tarvan\" %f");
}

TEST(ProgramIconText, IsThePictureBesideTheProgram) {
  EXPECT_EQ(platform::ToUtf8(platform::ProgramIconText(u"/x/Tarvan/tarvan")), "/x/Tarvan/tarvan.png");
}

TEST(KeyFile, EscapesRoundTrip) {
  for (const char* value : {"plain", " leading space", "tab\there", "line\nbreak", "back\\slash", "\\s literal"}) {
    EXPECT_EQ(UnescapeKeyFileValue(EscapeKeyFileValue(value)), value);
  }
  // Only a leading space becomes "\s"; the space inside is kept as it is.
  EXPECT_EQ(EscapeKeyFileValue(" a b"), "\\sa b");
}

TEST(KeyFile, SetReplacesAddsAndKeepsTheRest) {
  struct Case {
    const char* name;
    const char* before;
    const char* after;
  };
  // In "similar keys untouched", neither "k[zh_CN]" nor "kk" counts as "k", so "k=v" is added at
  // the group's end. In "later duplicates dropped", every "k" line in any "[G]" group after the
  // first one replaced is removed, while the "k" in "[H]" stays.
  const Case cases[] = {
      {"empty file", "", "[G]\nk=v\n"},
      {"group missing", "# c\n[Other]\nk=x\n", "# c\n[Other]\nk=x\n\n[G]\nk=v\n"},
      {"no line end at the end", "[Other]\nk=x", "[Other]\nk=x\n\n[G]\nk=v\n"},
      {"key missing", "[G]\na=1\n\n[H]\nb=2\n", "[G]\na=1\nk=v\n\n[H]\nb=2\n"},
      {"key replaced in place", "[G]\na=1\nk = old\nz=2\n", "[G]\na=1\nk=v\nz=2\n"},
      {"similar keys untouched", "[G]\nk[zh_CN]=x\nkk=y\n", "[G]\nk[zh_CN]=x\nkk=y\nk=v\n"},
      {"later duplicates dropped", "[G]\nk=1\nk=2\n[H]\nk=3\n[G]\nk=4\n", "[G]\nk=v\n[H]\nk=3\n[G]\n"},
      {"CRLF kept", "[G]\r\na=1\r\nk=old\r\n", "[G]\r\na=1\r\nk=v\r\n"},
      // A last line ending in a lone CR keeps it: a bare "\n" after it would
      // make a CRLF and change that line (found by fuzz_key_file).
      {"lone CR ends a line in the group", "[G]\na=1\r", "[G]\na=1\r\r\nk=v\n"},
      {"lone CR ends a header-like line", "[G]\n[H]\r", "[G]\n[H]\r\r\nk=v\n"},
      {"lone CR before a new group", "[Other]\nk=x\r", "[Other]\nk=x\r\r\n\n[G]\nk=v\n"},
  };
  for (const Case& c : cases) {
    const std::string after = SetKeyFileValue(c.before, "G", "k", "v");
    EXPECT_EQ(after, c.after) << c.name;
    // Read back as written, and written again unchanged.
    std::string value;
    EXPECT_TRUE(GetKeyFileValue(after, "G", "k", value) && value == "v") << c.name;
    EXPECT_EQ(SetKeyFileValue(after, "G", "k", "v"), after) << c.name;
  }
}

TEST(KeyFile, GetReadsTheFirstLineOfTheKeyInItsGroups) {
  std::string value;
  // The commented "# k=c" line is skipped, the blanks around "a b" are dropped, and the first "k"
  // in "[G]" wins over "k=2".
  EXPECT_TRUE(GetKeyFileValue("[H]\nk=h\n[G]\n# k=c\nk = a b \nk=2\n", "G", "k", value));
  EXPECT_EQ(value, "a b");
  // A group header that appears again is searched too, after a first "[G]" that lacks the key.
  EXPECT_TRUE(GetKeyFileValue("[G]\na=1\n[H]\nk=h\n[G]\nk=second group\n", "G", "k", value));
  EXPECT_EQ(value, "second group");
  EXPECT_FALSE(GetKeyFileValue("[H]\nk=h\n", "G", "k", value));
}

}  // namespace
