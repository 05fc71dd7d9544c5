// The platform layer's behaviour that the rest of the system relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>  // before <windows.h>, as Windows Sockets require
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/environment.h"
#include "platform/files.h"
#ifndef _WIN32
#include "platform/posix/temp_folder.h"
#endif
#include "platform/text.h"
#include "tests/support/files.h"
#include "tests/support/scratch_folder.h"

namespace {

using platform::FromUtf8;
using platform::ToUtf8;

using tests_support::EnvironmentOverride;
using tests_support::TemporaryFolderOverride;

// A private folder, with paths in UTF-16 as the platform layer takes them.
class ScratchFolder : public tests_support::ScratchFolder {
 public:
  std::u16string u16(const std::string& name = "") const { return FromUtf8(name.empty() ? path() : *this / name); }
};

void Touch(const std::string& path) { tests_support::WriteFile(path, ""); }

TEST(Text, RoundTripsChineseAndSurrogatePairsAndReplacesUnpairedSurrogates) {
  const std::u16string text = u"安装完成 \U0001F4F1 a.apk";
  EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
  EXPECT_EQ(ToUtf8(u"没有"), "\xE6\xB2\xA1\xE6\x9C\x89");
  EXPECT_EQ(ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

// A Linux file name is any bytes but NUL and "/": each one must come back
// from UTF-16 as it was, or the file cannot be found again.
TEST(Text, EveryByteStringSurvivesTheTripThroughUtf16) {
  struct Case {
    std::string bytes;
    std::u16string text;
  };
  const Case cases[] = {
      {"a\xFF"
       "b",
       u"a\xDCFF"
       u"b"},
      {"\xE6\xB2", u"\xDCE6\xDCB2"},  // cut short
      {"\xE6\xB2"
       "A",
       u"\xDCE6\xDCB2"
       u"A"},                                             // cut by ASCII
      {"\xC0\xAF", u"\xDCC0\xDCAF"},                      // overlong "/"
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},  // past U+10FFFF
      {"\x80\xE6\xB2\xA1", u"\xDC80\x6CA1"},              // stray byte, then 没
      {"caf\xE9.apk", u"caf\xDCE9.apk"},                  // Latin-1 name
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FromUtf8(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(ToUtf8(FromUtf8(c.bytes)), c.bytes) << c.bytes;
    EXPECT_TRUE(platform::IsExactlyConvertible(c.text)) << c.bytes;
  }
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(ToUtf8(FromUtf8(all)), all);
  EXPECT_EQ(ToUtf8(FromUtf8(all + all)), all + all);
}

// What a received text may hold: what FromUtf8 makes, nothing else.
TEST(Text, OnlyTextsThatComeBackUnchangedAreExactlyConvertible) {
  const std::u16string refused[] = {
      std::u16string(1, u'\xD800'),              // lone high surrogate
      u"a" + std::u16string(1, u'\xDBFF'),       // high surrogate at the end
      std::u16string(1, u'\xDC00'),              // low surrogate below the escapes
      std::u16string(1, u'\xDD00'),              // and above them
      std::u16string(1, u'\xDC41'),              // would stand for ASCII "A"
      std::u16string(u"\xDCC3\xDCA9", 2),        // escapes of a valid "é": ambiguous
      std::u16string(u"\xDCE6\xDCB2\xDCA1", 3),  // escapes of a valid "没"
  };
  for (const std::u16string& text : refused) {
    EXPECT_FALSE(platform::IsExactlyConvertible(text)) << ToUtf8(text);
  }
  for (const std::u16string text : {u"", u"/tmp/安装.apk", u"\U0001F4F1", u"http://host/a.apk"}) {
    EXPECT_TRUE(platform::IsExactlyConvertible(text)) << ToUtf8(text);
  }
}

TEST(Text, IgnoresCaseOfAsciiLettersOnly) {
  EXPECT_TRUE(platform::EqualsIgnoreAsciiCase(u"C:\\Program Files\\TARVAN", u"c:\\program files\\tarvan"));
  EXPECT_FALSE(platform::EqualsIgnoreAsciiCase(u"\u00C4", u"\u00E4"));  // Ä and ä differ
  EXPECT_FALSE(platform::EqualsIgnoreAsciiCase(u"abc", u"abcd"));
  EXPECT_TRUE(platform::EndsWithIgnoreAsciiCase(u"GAME.APK", u".apk"));
}

TEST(Environment, ExpandsKnownNamesKeepsUnknownOnesAndRespectsCapacity) {
  ScratchFolder temporary;  // a folder that is there: a missing one gives way to another
  TemporaryFolderOverride tmp(temporary.path());
  EnvironmentOverride program("ProgramFiles", "/opt/apps");
  EnvironmentOverride unknown("TARVAN_SURELY_UNSET", nullptr);
  std::u16string out;
  ASSERT_TRUE(platform::ExpandEnvironment(u"%TEMP%/x.apk", 260, out));
  EXPECT_EQ(out, FromUtf8(temporary.path()) + u"/x.apk");
  ASSERT_TRUE(platform::ExpandEnvironment(u"%ProgramFiles%/Tarvan", 260, out));
  EXPECT_EQ(out, u"/opt/apps/Tarvan");
  ASSERT_TRUE(platform::ExpandEnvironment(u"%TARVAN_SURELY_UNSET%/100%", 260, out));
  EXPECT_EQ(out, u"%TARVAN_SURELY_UNSET%/100%");
  // "/opt/apps/Tarvan" is 16 units: it needs 17 with the terminator.
  EXPECT_TRUE(platform::ExpandEnvironment(u"%ProgramFiles%/Tarvan", 17, out));
  EXPECT_FALSE(platform::ExpandEnvironment(u"%ProgramFiles%/Tarvan", 16, out));
  EXPECT_TRUE(out.empty());
}

// Linux only: Windows always names its program folder.
#ifndef _WIN32
TEST(Environment, ProgramFilesFallsBackToTheXdgDataFolder) {
  EnvironmentOverride program("ProgramFiles", nullptr);
  EnvironmentOverride home("HOME", "/home/someone");
  std::u16string out;
  {
    EnvironmentOverride data("XDG_DATA_HOME", "/data/share");
    ASSERT_TRUE(platform::ExpandEnvironment(u"%ProgramFiles%/Tarvan", 260, out));
    EXPECT_EQ(out, u"/data/share/Tarvan");
  }
  {
    EnvironmentOverride data("XDG_DATA_HOME", nullptr);
    ASSERT_TRUE(platform::ExpandEnvironment(u"%ProgramFiles%/Tarvan", 260, out));
    EXPECT_EQ(out, u"/home/someone/.local/share/Tarvan");
  }
}

#endif

TEST(TemporaryFolder, UsesTmpdirWithOneTrailingSeparator) {
#ifdef _WIN32
  const std::string values[] = {"C:\\var\\tmp\\x", "C:\\var\\tmp\\x\\"};
  const std::u16string expected = u"C:\\var\\tmp\\x\\";
#else
  // One that is there: a missing one gives way to another (files_test.cpp).
  ScratchFolder scratch;
  const std::string values[] = {scratch.path(), scratch.path() + "/"};
  const std::u16string expected = FromUtf8(scratch.path() + "/");
#endif
  for (const std::string& value : values) {
    TemporaryFolderOverride tmp(value);
    EXPECT_EQ(platform::TemporaryFolder(), expected) << value;
  }
}

// Linux only: the private folder inside a shared /tmp, with its modes and owners.
#ifndef _WIN32
TEST(TemporaryFolder, PrivateFolderIsMadeOwnerOnlyAndRefusedWhenUnsafe) {
  ScratchFolder parent;
  const std::string expected = parent.path() + "/tarvan-" + std::to_string(getuid()) + "/";
  ASSERT_EQ(platform::posix::PrivateTempFolderIn(parent.path()), expected);
  struct stat st {};
  ASSERT_EQ(stat(expected.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A mode loosened only for reading is tightened again; one that let others
  // write is refused (files_test.cpp).
  chmod(expected.c_str(), 0755);
  ASSERT_EQ(platform::posix::PrivateTempFolderIn(parent.path()), expected);
  ASSERT_EQ(stat(expected.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  chmod(expected.c_str(), 0777);
  EXPECT_EQ(platform::posix::PrivateTempFolderIn(parent.path()), "");
  chmod(expected.c_str(), 0700);

  // A link planted in its place is refused, even one to a folder of ours.
  ScratchFolder elsewhere;
  rmdir(expected.c_str());
  ASSERT_EQ(symlink(elsewhere.path().c_str(), expected.substr(0, expected.size() - 1).c_str()), 0);
  EXPECT_EQ(platform::posix::PrivateTempFolderIn(parent.path()), "");
  unlink(expected.substr(0, expected.size() - 1).c_str());

  // A folder of that name owned by somebody else is refused (needs root to set up).
  if (getuid() == 0) {
    ScratchFolder other;
    const std::string foreign = other.path() + "/tarvan-0";
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_EQ(platform::posix::PrivateTempFolderIn(other.path()), "");
  }
}
#endif

TEST(Files, FolderSearchMatchesTheExtensionIgnoringCase) {
  ScratchFolder folder;
  for (const char* name : {"a.apk", "B.APK", "c.Apk", "d.apkx", "eapk", "notes.txt"}) Touch(folder.path() + "/" + name);
  tests_support::MakeFolder(folder / "sub.apk");
  std::vector<std::u16string> names;
  ASSERT_TRUE(platform::FindFilesWithExtension(folder.u16(), u".apk", names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"B.APK", u"a.apk", u"c.Apk", u"sub.apk"}));
  EXPECT_FALSE(platform::FindFilesWithExtension(folder.u16("missing"), u".apk", names));
}

TEST(Files, AttributesTellFoldersFilesAndNothing) {
  ScratchFolder folder;
  Touch(folder.path() + "/f");
  EXPECT_EQ(platform::ReadFileAttributes(folder.u16()) & platform::kAttributeDirectory, platform::kAttributeDirectory);
  EXPECT_EQ(platform::ReadFileAttributes(folder.u16("f")) & platform::kAttributeDirectory, 0u);
  EXPECT_EQ(platform::ReadFileAttributes(folder.u16("none")), platform::kInvalidFileAttributes);
}

// Runs `body` with the process's current folder set to `folder`, then
// returns to where it was.
template <typename Body>
void InFolder(const std::string& folder, Body body) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(tests_support::PathOf(folder));
  body();
  std::filesystem::current_path(before);
}

// What a launch hands over must lead to the file its relative name meant
// there, wherever the process that opens it runs.
TEST(Files, AbsolutePathLeadsToWhatTheRelativeNameMeantFromAnyFolder) {
  ScratchFolder here, elsewhere;
  tests_support::MakeFolder(here / "sub");
  Touch(here / "a.apk");
  Touch(elsewhere / "a.apk");  // the same name where another process runs
  Touch(here / "sub/安装.apk");
  const char* names[] = {"a.apk", "./a.apk", "sub/../a.apk", "sub/安装.apk", "sub"};
  for (const char* name : names) {
    std::u16string absolute;
    InFolder(here.path(), [&] { absolute = platform::AbsolutePath(FromUtf8(name)); });
    SCOPED_TRACE(name);
    ASSERT_FALSE(absolute.empty());
    InFolder(elsewhere.path(), [&] {
      EXPECT_NE(platform::ReadFileAttributes(absolute), platform::kInvalidFileAttributes);
      const std::string meant = here / name;
      EXPECT_TRUE(std::string(name) == "sub" || platform::IsSameFile(absolute, FromUtf8(meant)));
      EXPECT_FALSE(platform::IsSameFile(absolute, elsewhere.u16("a.apk")));
    });
  }
  // An absolute path is already independent of the current folder.
  const std::u16string absolute = here.u16("a.apk");
  InFolder(elsewhere.path(), [&] { EXPECT_TRUE(platform::IsSameFile(platform::AbsolutePath(absolute), absolute)); });
#ifndef _WIN32
  EXPECT_EQ(platform::AbsolutePath(absolute), absolute);
#endif
  EXPECT_EQ(platform::AbsolutePath(u""), u"");
}

// Descriptors (handles) this process holds, so a test sees a handle leaked
// or closed twice.
std::size_t OpenDescriptorCount() {
#ifdef _WIN32
  DWORD count = 0;
  return GetProcessHandleCount(GetCurrentProcess(), &count) ? count : 0;
#else
  std::vector<std::u16string> entries;
  return platform::ListFolder(u"/proc/self/fd", entries) ? entries.size() : 0;
#endif
}

TEST(Files, AFileHandsItsHandleOnWhenMovedAndClosesItOnce) {
  ScratchFolder folder;
  ASSERT_TRUE(platform::WriteFileAtomically(folder.u16("other"), "z"));
  const std::size_t before = OpenDescriptorCount();
  // Wine answers every handle count with 0: there the written content alone
  // shows that each handle went where it should.
  const bool countable = before > 0;
  {
    platform::File unopened;
    char byte = 0;
    EXPECT_FALSE(unopened.IsOpen());
    EXPECT_EQ(unopened.Read(&byte, 1), -1);
    EXPECT_EQ(unopened.Write("x", 1), -1);
    EXPECT_EQ(unopened.Seek(0, 0), -1);
    EXPECT_TRUE(unopened.Close());

    platform::File first;
    ASSERT_TRUE(first.CreateNew(folder.u16("f")));
    EXPECT_EQ(first.Write("abc", 3), 3);
    platform::File second(std::move(first));
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(first.Write("x", 1), -1);
    EXPECT_TRUE(second.IsOpen());
    EXPECT_EQ(second.Write("def", 3), 3);

    platform::File third;
    ASSERT_TRUE(third.OpenRead(folder.u16("other")));
    third = std::move(second);  // closes "other" and takes over "f"
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(third.Write("g", 1), 1);
    if (countable) {
      EXPECT_EQ(OpenDescriptorCount(), before + 1);
    }
    EXPECT_TRUE(third.Close());
    EXPECT_FALSE(third.IsOpen());
    EXPECT_TRUE(third.Close());
  }
  if (countable) {
    EXPECT_EQ(OpenDescriptorCount(), before);
  }
  std::string written;
  ASSERT_TRUE(platform::ReadWholeFile(folder.u16("f"), written));
  EXPECT_EQ(written, "abcdefg");
}

TEST(Files, CopyReplacesTheTargetWholeAndKeepsTheMode) {
  ScratchFolder folder;
  ASSERT_TRUE(platform::WriteFileAtomically(folder.u16("src"), std::string(100000, 'x')));
#ifndef _WIN32
  chmod((folder.path() + "/src").c_str(), 0755);
#endif
  ASSERT_TRUE(platform::WriteFileAtomically(folder.u16("dst"), std::string(200000, 'y')));
  ASSERT_TRUE(platform::CopyFileReplace(folder.u16("src"), folder.u16("dst")));
  std::string copied;
  ASSERT_TRUE(platform::ReadWholeFile(folder.u16("dst"), copied));
  EXPECT_EQ(copied, std::string(100000, 'x'));
#ifndef _WIN32
  // Windows files have no mode bits to keep.
  struct stat st {};
  ASSERT_EQ(stat((folder.path() + "/dst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
#endif

  EXPECT_FALSE(platform::CopyFileReplace(folder.u16("missing"), folder.u16("dst")));
  EXPECT_FALSE(platform::CopyFileReplace(folder.u16(), folder.u16("dst2")));
  ASSERT_TRUE(platform::ReadWholeFile(folder.u16("dst"), copied));
  EXPECT_EQ(copied.size(), 100000u);  // a failed copy leaves the target alone
}

// What CopyToTemporarySibling's observer collects.
void Collect(void* into, const void* bytes, std::size_t length) {
  static_cast<std::string*>(into)->append(static_cast<const char*>(bytes), length);
}

TEST(Files, ACopyBesideItsTargetHandsOnExactlyTheBytesItHolds) {
  ScratchFolder folder;
  // Around the 32768-byte piece.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{32767}, std::size_t{32768},
                                 std::size_t{32769}, std::size_t{3 * 32768 + 5}}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + size);
    ASSERT_TRUE(platform::WriteFileAtomically(folder.u16("source"), bytes));
    const std::string target = "target-" + std::to_string(size) + ".apk";
    std::u16string temporary;
    std::string seen;
    ASSERT_TRUE(platform::CopyToTemporarySibling(folder.u16("source"), folder.u16(target), temporary, Collect, &seen));
    EXPECT_TRUE(seen == bytes);
    std::string copied;
    ASSERT_TRUE(platform::ReadWholeFile(temporary, copied));
    EXPECT_TRUE(copied == bytes);
    // Beside the target, under a name of its own; the target is not made.
    const std::string name = ToUtf8(temporary);
    EXPECT_EQ(0u, name.rfind(folder / target, 0)) << name;
    EXPECT_NE(folder / target, name);
    EXPECT_FALSE(tests_support::Exists(folder / target));
    ASSERT_TRUE(platform::MoveIntoPlace(temporary, folder.u16(target)));
  }
}

TEST(Files, ACopyBesideItsTargetThatFailsLeavesNothing) {
  ScratchFolder folder;
  for (const char* source : {"missing", ""}) {  // nothing there; a folder
    SCOPED_TRACE(source);
    std::u16string temporary = u"unchanged";
    std::string seen;
    EXPECT_FALSE(
        platform::CopyToTemporarySibling(folder.u16(source), folder.u16("target.apk"), temporary, Collect, &seen));
    EXPECT_TRUE(temporary.empty() || temporary == u"unchanged");
    EXPECT_TRUE(seen.empty());
  }
  // Nor can a copy be made where no folder is.
  ASSERT_TRUE(platform::WriteFileAtomically(folder.u16("source"), "abc"));
  std::u16string temporary;
  std::string seen;
  EXPECT_FALSE(platform::CopyToTemporarySibling(folder.u16("source"), folder.u16("no/such/target.apk"), temporary,
                                                Collect, &seen));
  std::vector<std::u16string> left;
  ASSERT_TRUE(platform::ListFolder(folder.u16(), left));
  EXPECT_EQ(std::vector<std::u16string>{u"source"}, left);
}

}  // namespace
