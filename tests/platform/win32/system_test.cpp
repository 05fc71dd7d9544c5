// The registry association, the device interface enumeration, environment
// expansion, and the file operations' refusals, over the real system.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/device_interfaces.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/shell_association.h"
#include "platform/text.h"
#include "platform/win32/reparse_tag.h"
#include "tests/platform/win32/scratch.h"

namespace {

using win32_tests::ReadBytes;
using win32_tests::ScratchFolder;
using win32_tests::W;
using win32_tests::WriteBytes;

// Keys of this run alone under HKEY_CLASSES_ROOT, deleted afterwards.
class RegistryTest : public testing::Test {
 protected:
  // Both deletion calls run for every key and their results are ignored, so keys a failed test
  // never made cost nothing.
  void TearDown() override {
    for (const std::u16string& key : {extension_, fileType_, u"Directory\\shell\\" + verb_}) {
      RegDeleteTreeW(HKEY_CLASSES_ROOT, W(key));
      RegDeleteKeyW(HKEY_CLASSES_ROOT, W(key));
    }
  }
  // The process id keeps the key names of this run apart from those of any other run.
  const std::u16string id_ = platform::DecimalText(GetCurrentProcessId());
  const std::u16string extension_ = u".tarvantest" + id_;
  const std::u16string fileType_ = u"TarvanTest" + id_ + u".file";
  const std::u16string verb_ = u"TarvanTest" + id_;
  // Built from the members above, which are declared first, so their values already exist when
  // names_ is initialised.
  const platform::FileTypeNames names_{extension_, u"application/x-tarvan-test", fileType_, u"Tarvan"};
};

// RegGetValueW with RRF_RT_REG_SZ reads the key's unnamed default value and terminates the string;
// any failure, such as a missing key, gives <missing>, which no expected value equals.
std::u16string ReadDefault(const std::u16string& key) {
  wchar_t buffer[1024] = {};
  DWORD bytes = sizeof buffer;
  if (RegGetValueW(HKEY_CLASSES_ROOT, W(key), nullptr, RRF_RT_REG_SZ, nullptr, buffer, &bytes) != ERROR_SUCCESS) {
    return u"<missing>";
  }
  return reinterpret_cast<const char16_t*>(buffer);
}

TEST_F(RegistryTest, EveryFactIsWrittenWhereTheShellLooksAndReadsBack) {
  const std::u16string program = u"C:\\Program Files\\Tarvan\\Tarvan.exe";
  // The path holds spaces, so it is quoted; icon index 0 follows the comma.
  EXPECT_EQ(u"\"C:\\Program Files\\Tarvan\\Tarvan.exe\",0", platform::ProgramIconText(program));
  // Both the program and the %1 placeholder the shell fills with the opened file are quoted, so
  // paths with spaces stay single arguments.
  EXPECT_EQ(u"\"C:\\Program Files\\Tarvan\\Tarvan.exe\" \"%1\"", platform::OpenCommandText(program));

  std::u16string read;
  // Each read reports false before any write, so the successful reads further down prove the
  // writes.
  EXPECT_FALSE(platform::ReadExtensionFileType(names_, read));
  EXPECT_FALSE(platform::ReadFileTypeIcon(names_, read));
  EXPECT_FALSE(platform::ReadFileTypeOpenCommand(names_, read));

  ASSERT_TRUE(platform::SetExtensionFileType(names_));
  ASSERT_TRUE(platform::SetFileTypeIcon(names_, platform::ProgramIconText(program)));
  ASSERT_TRUE(platform::SetFileTypeOpenCommand(names_, platform::OpenCommandText(program)));
  ASSERT_TRUE(platform::SetFolderVerbCaption(verb_, u"用Tarvan安装所有apk文件"));
  ASSERT_TRUE(platform::SetFolderVerbCommand(verb_, platform::OpenCommandText(program)));
  platform::NotifyAssociationsChanged();

  // The keys and default values themselves, as Explorer reads them.
  EXPECT_EQ(fileType_, ReadDefault(extension_));
  // Reading raw with ReadDefault rather than through the platform readers means a reader and
  // writer that agreed on a wrong place would still fail.
  EXPECT_EQ(platform::ProgramIconText(program), ReadDefault(fileType_ + u"\\DefaultIcon"));
  EXPECT_EQ(platform::OpenCommandText(program), ReadDefault(fileType_ + u"\\shell\\open\\command"));
  // The caption is the default value of the verb key itself; the command is the default value of
  // its command subkey.
  EXPECT_EQ(u"用Tarvan安装所有apk文件", ReadDefault(u"Directory\\shell\\" + verb_));
  EXPECT_EQ(platform::OpenCommandText(program), ReadDefault(u"Directory\\shell\\" + verb_ + u"\\command"));

  ASSERT_TRUE(platform::ReadExtensionFileType(names_, read));
  EXPECT_EQ(fileType_, read);
  ASSERT_TRUE(platform::ReadFileTypeIcon(names_, read));
  EXPECT_EQ(platform::ProgramIconText(program), read);
  ASSERT_TRUE(platform::ReadFileTypeOpenCommand(names_, read));
  EXPECT_EQ(platform::OpenCommandText(program), read);

  // Written again, the new text replaces the old one.
  ASSERT_TRUE(platform::SetFileTypeOpenCommand(names_, u"\"D:\\x.exe\" \"%1\""));
  ASSERT_TRUE(platform::ReadFileTypeOpenCommand(names_, read));
  EXPECT_EQ(u"\"D:\\x.exe\" \"%1\"", read);
}

// Explorer's per-user choice for the extension comes before every key
// above; the program reads it and never writes it.
TEST_F(RegistryTest, TheUsersOwnChoiceIsReadWhereExplorerKeepsIt) {
  // A per-user key under HKEY_CURRENT_USER, which the fixture's TearDown does not touch, so this
  // test removes it itself.
  const std::u16string choiceKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\" + extension_;
  const struct {
    const char* name;
    const char16_t* progId;  // null: no choice made
    const char16_t* read;    // null: none read
  } cases[] = {
      {"no choice", nullptr, nullptr},
      {"another program's file type", u"OtherInstaller.apk", u"OtherInstaller.apk"},
      {"a file type in other letter case", u"OTHERINSTALLER.APK", u"OTHERINSTALLER.APK"},
      {"this program's file, chosen by browsing to it", u"Applications\\Tarvan.exe", nullptr},
      {"this program's file, in other letter case", u"applications\\TARVAN.EXE", nullptr},
      {"another program's file", u"Applications\\other.exe", u"Applications\\other.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from no choice, so an earlier case's ProgId cannot carry over.
    RegDeleteTreeW(HKEY_CURRENT_USER, W(choiceKey));
    if (c.progId != nullptr) {
      const std::u16string value(c.progId);
      // The size is in bytes and includes the terminator: OtherInstaller.apk has 18 UTF-16 units,
      // plus 1 gives 19, times 2 gives 38.
      ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CURRENT_USER, W(choiceKey + u"\\UserChoice"), L"ProgId", REG_SZ,
                                               W(value), static_cast<DWORD>((value.size() + 1) * 2)));
    }
    std::u16string read;
    const bool chosen = platform::ReadUserChosenFileType(names_, read);
    // A choice of this program's own file counts as our file type.
    const std::u16string expected = c.read != nullptr     ? std::u16string(c.read)
                                    : c.progId != nullptr ? fileType_
                                                          : std::u16string();
    // Any written ProgId counts as a choice, the program's own included, so chosen depends only on
    // whether one was written.
    EXPECT_EQ(chosen, c.progId != nullptr);
    if (chosen) {
      EXPECT_EQ(expected, read);
    }
  }
  // Clears the last case's choice and the per-extension key, so nothing stays in the user's
  // settings.
  RegDeleteTreeW(HKEY_CURRENT_USER, W(choiceKey));
  RegDeleteKeyW(HKEY_CURRENT_USER, W(choiceKey));
}

TEST(DeviceInterfacesTest, TheSystemListWithNoDeviceCountsNone) {
  // count starts at -1 so a call that never writes it fails the check; the real system list is
  // expected to hold no such interface.
  int count = -1;
  ASSERT_TRUE(platform::CountAndroidDebugInterfaces(platform::kSystemDeviceList, count));
  EXPECT_EQ(0, count);
}

TEST(DeviceInterfacesTest, AStandInListingCountsItsDebugInterfaces) {
  ScratchFolder scratch;
  struct Interface {
    const char16_t* name;
    const char* classCode;
    const char* subclass;
    const char* protocol;
  };
  // Only the first interface is counted, giving 1: the second has the same class and subclass and
  // differs only in protocol, so the protocol is part of the match, and the third differs in every
  // field.
  for (const Interface& i :
       {Interface{u"1-1:1.0", "ff\n", "42\n", "01\n"}, Interface{u"1-1:1.1", "ff\n", "42\n", "03\n"},
        Interface{u"2-1:1.0", "08\n", "06\n", "50\n"}}) {
    const std::u16string folder = scratch.path() + u"\\" + i.name;
    ASSERT_TRUE(CreateDirectoryW(W(folder), nullptr));
    ASSERT_TRUE(WriteBytes(folder + u"\\bInterfaceClass", i.classCode));
    ASSERT_TRUE(WriteBytes(folder + u"\\bInterfaceSubClass", i.subclass));
    ASSERT_TRUE(WriteBytes(folder + u"\\bInterfaceProtocol", i.protocol));
  }
  int count = -1;
  ASSERT_TRUE(platform::CountAndroidDebugInterfaces(scratch.path(), count));
  EXPECT_EQ(1, count);
}

TEST(EnvironmentTest, ExpansionCountsCharactersWithTheTerminator) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"TARVAN_TEST_VALUE", L"值12"));
  std::u16string out;
  // The limit counts characters with the terminator: a值12b is 5 characters plus 1, so 6 succeeds,
  // while 5 fails and leaves out empty.
  ASSERT_TRUE(platform::ExpandEnvironment(u"a%TARVAN_TEST_VALUE%b", 6, out));
  EXPECT_EQ(u"a值12b", out);
  EXPECT_FALSE(platform::ExpandEnvironment(u"a%TARVAN_TEST_VALUE%b", 5, out));
  EXPECT_TRUE(out.empty());
  // An unknown name and a lone sign stay as written.
  ASSERT_TRUE(platform::ExpandEnvironment(u"%TARVAN_NO_SUCH_NAME%\\50%", 260, out));
  EXPECT_EQ(u"%TARVAN_NO_SUCH_NAME%\\50%", out);
  SetEnvironmentVariableW(L"TARVAN_TEST_VALUE", nullptr);
}

TEST(EnvironmentTest, AMissingFolderVariableFailsRatherThanLeavingARelativePath) {
  for (const wchar_t* name : {L"TEMP", L"ProgramFiles"}) {
    wchar_t saved[MAX_PATH + 1] = {};
    // Each variable must exist so it can be restored; its value must fit in MAX_PATH + 1
    // characters.
    ASSERT_GT(GetEnvironmentVariableW(name, saved, MAX_PATH + 1), 0u);
    ASSERT_TRUE(SetEnvironmentVariableW(name, nullptr));
    std::u16string out;
    // Unlike the unknown name above, which stays as written, a missing folder variable makes the
    // expansion fail.
    EXPECT_FALSE(platform::ExpandEnvironment(u"%" + std::u16string(reinterpret_cast<const char16_t*>(name)) + u"%\\x",
                                             260, out));
    // Restored before the next name and read back to prove the restore took.
    ASSERT_TRUE(SetEnvironmentVariableW(name, saved));
    std::u16string value;
    ASSERT_TRUE(platform::ReadEnvironmentVariable(reinterpret_cast<const char16_t*>(name), value));
    EXPECT_EQ(reinterpret_cast<const char16_t*>(saved), value);
  }
  // The folder ends in a backslash, so a file name can be appended directly, and it must exist.
  const std::u16string temp = platform::TemporaryFolder();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(u'\\', temp.back());
  EXPECT_NE(platform::kInvalidFileAttributes, platform::ReadFileAttributes(temp));
}

TEST(FilesTest, OpensRefuseAFolderADeviceAndAPipeWithoutWaiting) {
  ScratchFolder scratch;
  // A pipe with one instance that is busy: opening it must not wait.
  const std::u16string pipeName = u"\\\\.\\pipe\\tarvan-test-" + platform::DecimalText(GetCurrentProcessId());
  // The pipe allows a single instance, which this server handle keeps open until the loop ends.
  const HANDLE pipe = CreateNamedPipeW(W(pipeName), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, pipe);
  // The scratch folder, two device names and the pipe must each be refused by every open, by the
  // whole-file read and by the copy.
  for (const std::u16string& path : {scratch.path(), std::u16string(u"NUL"), std::u16string(u"CON"), pipeName}) {
    SCOPED_TRACE(platform::ToUtf8(path));
    platform::File file;
    EXPECT_FALSE(file.OpenRead(path));
    EXPECT_FALSE(file.CreateWrite(path));
    EXPECT_FALSE(file.OpenAppend(path));
    std::string bytes;
    EXPECT_FALSE(platform::ReadWholeFile(path, bytes));
    // No refused source may leave a copy behind, which the check after the loop confirms.
    EXPECT_FALSE(platform::CopyFileReplace(path, scratch.path() + u"\\copy"));
  }
  CloseHandle(pipe);
  EXPECT_EQ(platform::kInvalidFileAttributes, platform::ReadFileAttributes(scratch.path() + u"\\copy"));
}

// Wine has no reparse points to plant, so the refusal is checked on the
// tags that Windows and its file-system filters really set.
TEST(FilesTest, OnlyReparsePointsThatStandForAnotherNameAreRefused) {
  const struct {
    const char* name;
    std::uint32_t tag;
    bool link;
  } tags[] = {
      {"symbolic link", 0xA000000C, true},
      {"junction or mount point", 0xA0000003, true},
      {"WSL symbolic link", 0xA000001D, true},
      {"global reparse (Windows container link)", 0xA0000019, true},
      {"cloud file", 0x9000001A, false},
      {"cloud file, OneDrive's own variant", 0x9000301A, false},
      {"OneDrive (older)", 0x80000021, false},
      {"deduplicated file", 0x80000013, false},
      {"compressed system file (WOF)", 0x80000017, false},
      {"storage tier (HSM)", 0xC0000004, false},
      {"single-instance store", 0x80000007, false},
      {"app execution alias", 0x8000001B, false},
  };
  // The link column says whether IsLinkReparseTag must treat the tag as a name standing for
  // another place.
  for (const auto& t : tags) {
    EXPECT_EQ(platform::win32::IsLinkReparseTag(t.tag), t.link) << t.name;
  }
}

TEST(FilesTest, AFileWithAnotherNameIsNeverWrittenThroughButItsNameIsReplaced) {
  ScratchFolder scratch;
  // target becomes a hard link to victim, a second name for the same file, so any write through
  // target would change victim's contents.
  const std::u16string victim = scratch.path() + u"\\victim", target = scratch.path() + u"\\Tarvan.dat";
  struct Case {
    const char* name;
    // The lambdas capture nothing, so each converts to this plain function pointer.
    bool (*write)(const std::u16string& folder, const std::u16string& target);
    // True for the calls expected to succeed by putting a new file under the name; the other calls
    // must fail.
    bool replacesTheName;
  };
  const std::vector<Case> cases = {
      {"CreateWrite",
       [](const std::u16string&, const std::u16string& t) {
         platform::File f;
         return f.CreateWrite(t);
       },
       false},
      {"OpenAppend",
       [](const std::u16string&, const std::u16string& t) {
         platform::File f;
         return f.OpenAppend(t);
       },
       false},
      {"CopyFileOverwrite",
       [](const std::u16string& folder, const std::u16string& t) {
         return WriteBytes(folder + u"\\source", "new") && platform::CopyFileOverwrite(folder + u"\\source", t);
       },
       false},
      {"CopyFileReplace",
       [](const std::u16string& folder, const std::u16string& t) {
         return WriteBytes(folder + u"\\source", "new") && platform::CopyFileReplace(folder + u"\\source", t);
       },
       true},
      {"WriteFileAtomically",
       [](const std::u16string&, const std::u16string& t) { return platform::WriteFileAtomically(t, "new"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name is removed and linked afresh each time, because a replacing case leaves target as a
    // separate file.
    DeleteFileW(W(target));
    ASSERT_TRUE(WriteBytes(victim, "the user's own file"));
    ASSERT_TRUE(CreateHardLinkW(W(target), W(victim), nullptr));
    // Success must match replacesTheName exactly: the two replacing calls succeed, the three
    // in-place writers refuse.
    EXPECT_EQ(c.replacesTheName, c.write(scratch.path(), target));
    // victim keeps its text in every case, so no call wrote through the link.
    EXPECT_EQ("the user's own file", ReadBytes(victim));
    if (c.replacesTheName) {
      EXPECT_EQ("new", ReadBytes(target));
    }
    std::vector<std::u16string> names;
    ASSERT_TRUE(platform::ListFolder(scratch.path(), names));
    // Only the three known names may remain, so no temporary file is left behind by a failed or a
    // successful write.
    for (const std::u16string& name : names) {
      EXPECT_TRUE(name == u"victim" || name == u"Tarvan.dat" || name == u"source") << platform::ToUtf8(name);
    }
  }
}

TEST(FilesTest, NewFilesAndTheirSiblingsNeverReuseAName) {
  ScratchFolder scratch;
  const std::u16string target = scratch.path() + u"\\Tarvan.dat";
  ASSERT_TRUE(WriteBytes(target, "old"));
  platform::File file;
  // CreateNew fails on an existing name and leaves the old contents unchanged.
  EXPECT_FALSE(file.CreateNew(target));
  EXPECT_EQ("old", ReadBytes(target));
  std::vector<std::u16string> made;
  for (int i = 0; i < 4; ++i) {
    platform::File sibling;
    std::u16string temporary;
    ASSERT_TRUE(platform::CreateTemporarySibling(target, sibling, temporary));
    // The temporary name is the target's full path followed by the fixed marker.
    EXPECT_EQ(0u, temporary.rfind(target + u".tarvan-", 0)) << platform::ToUtf8(temporary);
    // Twelve random hex digits; nothing a neighbour could know beforehand.
    const std::u16string suffix = temporary.substr(target.size());
    // The 8-character marker, 12 hex digits and .tmp make 24 characters, so substr(8, 12) takes
    // the digits and substr(20) the extension.
    ASSERT_EQ(std::u16string(u".tarvan-XXXXXXXXXXXX.tmp").size(), suffix.size()) << platform::ToUtf8(suffix);
    EXPECT_EQ(u".tmp", suffix.substr(20));
    EXPECT_EQ(std::u16string::npos, suffix.substr(8, 12).find_first_not_of(u"0123456789abcdef"));
    // Each of the four names must differ from every earlier one.
    EXPECT_EQ(made.end(), std::find(made.begin(), made.end(), temporary));
    made.push_back(temporary);
  }
  // Moved into place over the old file, in one step.
  platform::File sibling;
  std::u16string temporary;
  ASSERT_TRUE(platform::CreateTemporarySibling(target, sibling, temporary));
  ASSERT_TRUE(sibling.WriteAll("new", 3));
  ASSERT_TRUE(sibling.Close());
  // The old target is replaced, and the temporary name no longer exists afterwards.
  ASSERT_TRUE(platform::MoveIntoPlace(temporary, target));
  EXPECT_EQ("new", ReadBytes(target));
  EXPECT_EQ(platform::kInvalidFileAttributes, platform::ReadFileAttributes(temporary));
  // A folder in the way: the temporary file goes.
  ASSERT_TRUE(CreateDirectoryW(W(scratch.path() + u"\\busy"), nullptr));
  // The sibling is made beside the folder exactly as beside a file.
  ASSERT_TRUE(platform::CreateTemporarySibling(scratch.path() + u"\\busy", sibling, temporary));
  ASSERT_TRUE(sibling.Close());
  // The move fails when a folder holds the name, and the temporary file is removed rather than
  // left behind.
  EXPECT_FALSE(platform::MoveIntoPlace(temporary, scratch.path() + u"\\busy"));
  EXPECT_EQ(platform::kInvalidFileAttributes, platform::ReadFileAttributes(temporary));
}

// A reader's brief look (another launch reading the port file, a virus
// scanner) does not make the replacement fail.
TEST(FilesTest, AReaderBrieflyHoldingTheTargetDoesNotStopItsReplacement) {
  ScratchFolder scratch;
  const std::u16string target = scratch.path() + u"\\Tarvan.dat";
  ASSERT_TRUE(WriteBytes(target, "old"));
  platform::File reader;
  ASSERT_TRUE(reader.OpenRead(target));
  // The reader is closed 100 ms after the replacement starts, so WriteFileAtomically must succeed
  // although the target is open when it begins.
  std::thread closer([&] {
    Sleep(100);
    reader.Close();
  });
  const bool replaced = platform::WriteFileAtomically(target, "new");
  // Joined before the checks so the reader thread never outlives the test.
  closer.join();
  EXPECT_TRUE(replaced);
  EXPECT_EQ("new", ReadBytes(target));
}

TEST(FilesTest, ExtensionSearchMatchesWholeNamesIgnoringCase) {
  ScratchFolder scratch;
  // Only names whose last extension is .apk, in any letter case, may match: c.apkx and d.apk.txt
  // must not.
  for (const char16_t* name : {u"a.apk", u"B.APK", u"c.apkx", u"d.apk.txt", u"安装.Apk"}) {
    ASSERT_TRUE(WriteBytes(scratch.path() + u"\\" + name, "x"));
  }
  // A folder with the extension is listed too, as the expected names show.
  ASSERT_TRUE(CreateDirectoryW(W(scratch.path() + u"\\folder.apk"), nullptr));
  // The folder may be given with no trailing separator or with either kind, and the result is the
  // same.
  for (const std::u16string& folder : {scratch.path(), scratch.path() + u"\\", scratch.path() + u"/"}) {
    std::vector<std::u16string> names;
    ASSERT_TRUE(platform::FindFilesWithExtension(folder, u".apk", names));
    // The listing's order is not relied on; sorting by UTF-16 code units puts B.APK before a.apk
    // and the non-ASCII name last.
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::u16string>{u"B.APK", u"a.apk", u"folder.apk", u"安装.Apk"}), names);
  }
  std::vector<std::u16string> names;
  // A missing folder makes both the search and the listing fail rather than return an empty list.
  EXPECT_FALSE(platform::FindFilesWithExtension(scratch.path() + u"\\missing", u".apk", names));
  EXPECT_FALSE(platform::ListFolder(scratch.path() + u"\\missing", names));
}

TEST(FilesTest, SameFileFollowsNamesAndCase) {
  ScratchFolder scratch;
  const std::u16string file = scratch.path() + u"\\Tarvan.exe";
  ASSERT_TRUE(WriteBytes(file, "x"));
  ASSERT_TRUE(WriteBytes(scratch.path() + u"\\other.exe", "x"));
  ASSERT_TRUE(CreateHardLinkW(W(scratch.path() + u"\\second.exe"), W(file), nullptr));
  // Another letter case and a hard link both name the same file; a different file or a missing one
  // does not.
  EXPECT_TRUE(platform::IsSameFile(file, scratch.path() + u"\\TARVAN.EXE"));
  EXPECT_TRUE(platform::IsSameFile(file, scratch.path() + u"\\second.exe"));
  EXPECT_FALSE(platform::IsSameFile(file, scratch.path() + u"\\other.exe"));
  EXPECT_FALSE(platform::IsSameFile(file, scratch.path() + u"\\missing.exe"));
  // MakeExecutable succeeds for an existing file and fails for a missing one.
  EXPECT_TRUE(platform::MakeExecutable(file));
  EXPECT_FALSE(platform::MakeExecutable(scratch.path() + u"\\missing.exe"));
}

}  // namespace
