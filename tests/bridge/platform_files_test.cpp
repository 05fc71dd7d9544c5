// The file operations the bridge added to the platform layer, and how every
// file operation treats what somebody planted under a name: links, further
// names of another file, pipes.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "tests/bridge/bridge_test_support.h"
#include "tests/support/planted_pipe.h"

using bridge_test::ReadFile;
using bridge_test::TempFolder;
using bridge_test::WriteFile;
using tests_support::PlantedPipe;

namespace {

// Converts a UTF-8 test path to the UTF-16 path the platform layer takes.
std::u16string U(const std::string& path) { return platform::FromUtf8(path); }

// The listing must include a symbolic link and a name containing '-' and ':', and it must omit "."
// and "..". A missing folder makes ListFolder return false.
TEST(ListFolderTest, NamesEveryEntryButTheDotsAndFailsOnAMissingFolder) {
  TempFolder folder;
  WriteFile(folder.path() + "/a", "");
  std::filesystem::create_directory(folder.path() + "/1-1:1.0");
  std::filesystem::create_symlink(folder.path() + "/a", folder.path() + "/link");
  std::vector<std::u16string> names;
  ASSERT_TRUE(platform::ListFolder(U(folder.path()), names));
  // The listing order is not fixed, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::u16string>{u"1-1:1.0", u"a", u"link"}), names);
  EXPECT_FALSE(platform::ListFolder(U(folder.path() + "/missing"), names));
}

// The first copy puts a short source over a longer destination, so any leftover tail of the old
// content would show. The second copy writes 3 MiB plus 17 bytes to a new name, which leaves a
// final partial chunk.
TEST(CopyFileOverwriteTest, ReplacesTheWholeContent) {
  TempFolder folder;
  WriteFile(folder.path() + "/from", "short");
  WriteFile(folder.path() + "/to", "a much longer old content");
  ASSERT_TRUE(platform::CopyFileOverwrite(U(folder.path() + "/from"), U(folder.path() + "/to")));
  EXPECT_EQ("short", ReadFile(folder.path() + "/to"));
  // Larger than one kernel copy step or buffer, and new.
  const std::string big(3 * 1024 * 1024 + 17, 'b');
  WriteFile(folder.path() + "/big", big);
  ASSERT_TRUE(platform::CopyFileOverwrite(U(folder.path() + "/big"), U(folder.path() + "/new")));
  EXPECT_EQ(big, ReadFile(folder.path() + "/new"));
}

// Source and destination are the same path. Emptying the destination before reading would lose the
// package, so the content must survive and the call must report success.
TEST(CopyFileOverwriteTest, CopyOntoItselfKeepsTheFile) {
  TempFolder folder;
  WriteFile(folder.path() + "/p.apk", "package");
  EXPECT_TRUE(platform::CopyFileOverwrite(U(folder.path() + "/p.apk"), U(folder.path() + "/p.apk")));
  EXPECT_EQ("package", ReadFile(folder.path() + "/p.apk"));
}

// Three calls must fail: a missing source, a folder as the source, and a destination that is a
// symbolic link. In the last case the file behind the link must keep its content.
TEST(CopyFileOverwriteTest, FailsOnMissingSourceFolderSourceAndLinkTarget) {
  TempFolder folder;
  WriteFile(folder.path() + "/from", "x");
  WriteFile(folder.path() + "/elsewhere", "keep");
  std::filesystem::create_symlink(folder.path() + "/elsewhere", folder.path() + "/link");
  EXPECT_FALSE(platform::CopyFileOverwrite(U(folder.path() + "/missing"), U(folder.path() + "/to")));
  EXPECT_FALSE(platform::CopyFileOverwrite(U(folder.path()), U(folder.path() + "/to2")));
  EXPECT_FALSE(platform::CopyFileOverwrite(U(folder.path() + "/from"), U(folder.path() + "/link")));
  EXPECT_EQ("keep", ReadFile(folder.path() + "/elsewhere"));
}

// What another user (or a careless tool) may leave under a name the program
// writes: a link to a file of the user's, a second name of such a file, a pipe.
enum class Planted { SymbolicLink, HardLink, Pipe };

const char* Name(Planted planted) {
  switch (planted) {
    case Planted::SymbolicLink: return "symbolic link";
    case Planted::HardLink: return "hard link";
    case Planted::Pipe: return "pipe";
  }
  // Reached by no listed enumerator. It gives the function a return value on every path.
  return "";
}

// One way of writing "new" at a path, paired with how that writer may treat a name planted there.
struct WriteCase {
  const char* name;
  // Writes "new" at the path; whether it reports success.
  std::function<bool(const std::string& folder, const std::string& path)> write;
  // Whether it may succeed by replacing the planted name (a rename) rather
  // than refusing it (an open in place).
  bool replacesTheName;
};

// The three writers that open the path in place must refuse any planted name. The two that write
// elsewhere and then rename over the path may succeed by replacing the name.
std::vector<WriteCase> WriteCases() {
  return {
      {"CreateWrite",
       [](const std::string&, const std::string& path) {
         platform::File file;
         // The && chain stops at the first step that fails, and the lambda returns false from
         // there.
         return file.CreateWrite(U(path)) && file.WriteAll("new", 3) && file.Close();
       },
       false},
      {"OpenAppend",
       [](const std::string&, const std::string& path) {
         platform::File file;
         return file.OpenAppend(U(path)) && file.WriteAll("new", 3) && file.Close();
       },
       false},
      {"CopyFileOverwrite",
       [](const std::string& folder, const std::string& path) {
         // The source lives in the same folder, which is why the leftover check below allows
         // "source".
         WriteFile(folder + "/source", "new");
         return platform::CopyFileOverwrite(U(folder + "/source"), U(path));
       },
       false},
      {"CopyFileReplace",
       [](const std::string& folder, const std::string& path) {
         WriteFile(folder + "/source", "new");
         return platform::CopyFileReplace(U(folder + "/source"), U(path));
       },
       true},
      {"WriteFileAtomically",
       [](const std::string&, const std::string& path) { return platform::WriteFileAtomically(U(path), "new"); },
       true},
  };
}

TEST(PlantedTargetTest, NoWriteReachesTheFileBehindAndNoneWaitsOnAPipe) {
  for (const WriteCase& c : WriteCases()) {
    for (Planted planted : {Planted::SymbolicLink, Planted::HardLink, Planted::Pipe}) {
      SCOPED_TRACE(std::string(c.name) + " over a " + Name(planted));
      TempFolder folder;
      const std::string victim = folder.path() + "/victim", target = folder.path() + "/Quorvex.apk";
      WriteFile(victim, "the user's own file");
      // The watchdog's pipe is the planted one only in the pipe case.
      PlantedPipe pipe(planted == Planted::Pipe ? target : folder.path() + "/pipe");
      ASSERT_TRUE(pipe.made());
      if (planted == Planted::SymbolicLink) {
        ASSERT_EQ(0, symlink(victim.c_str(), target.c_str()));
      }
      if (planted == Planted::HardLink) {
        ASSERT_EQ(0, link(victim.c_str(), target.c_str()));
      }
      // A writer that opens the pipe in place without a non-blocking guard would block here.
      // CallBounded keeps such a hang from stalling the test.
      const bool ok = pipe.CallBounded([&] { return c.write(folder.path(), target); });
      EXPECT_FALSE(pipe.Released()) << "waited on the pipe";
      EXPECT_EQ("the user's own file", ReadFile(victim));
      // A replacing writer over a link must succeed and leave a regular file with a link count of
      // one. That proves the name was replaced rather than written through to the victim.
      if (c.replacesTheName && planted != Planted::Pipe) {
        EXPECT_TRUE(ok);
        struct stat st {};
        ASSERT_EQ(0, lstat(target.c_str(), &st));
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(1u, st.st_nlink);
        EXPECT_EQ("new", ReadFile(target));
      } else if (!c.replacesTheName) {
        EXPECT_FALSE(ok);
      }
      // Nothing but the planted name, the victim and the copy source is left.
      for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "victim" || name == "Quorvex.apk" || name == "source" || name == "pipe") << name;
      }
    }
  }
}

// Every reader must refuse a pipe, a folder and /dev/zero, each without blocking. Reading
// /dev/zero would never reach an end.
TEST(PlantedTargetTest, ReadersRefuseAPipeAFolderAndADeviceWithoutWaiting) {
  TempFolder folder;
  const std::string fifo = folder.path() + "/Tarvan.dat";
  PlantedPipe pipe(fifo);
  ASSERT_TRUE(pipe.made());
  const std::vector<std::pair<const char*, std::function<bool(const std::string&)>>> readers = {
      {"OpenRead", [](const std::string& path) { platform::File f; return f.OpenRead(U(path)); }},
      {"ReadWholeFile", [](const std::string& path) { std::string b; return platform::ReadWholeFile(U(path), b); }},
      {"CopyFileReplace",
       [&](const std::string& path) { return platform::CopyFileReplace(U(path), U(folder.path() + "/copy")); }},
      {"CopyFileOverwrite",
       [&](const std::string& path) { return platform::CopyFileOverwrite(U(path), U(folder.path() + "/copy")); }},
  };
  for (const auto& [name, read] : readers) {
    for (const std::string& path : {fifo, folder.path(), std::string("/dev/zero")}) {
      SCOPED_TRACE(std::string(name) + " of " + path);
      EXPECT_FALSE(pipe.CallBounded([&] { return read(path); }));
      EXPECT_FALSE(pipe.Released()) << "waited on the pipe";
    }
  }
  // None of the copy attempts may leave a destination behind.
  EXPECT_FALSE(bridge_test::Exists(folder.path() + "/copy"));
}

// Four siblings are created for one target. Each must start with the target's name plus
// ".tarvan-", contain no process id, have mode 0600, and differ from the other three.
TEST(TemporarySiblingTest, IsNewPrivateUnguessableAndBesideItsTarget) {
  TempFolder folder;
  const std::string target = folder.path() + "/Tarvan.dat";
  std::set<std::u16string> names;
  for (int i = 0; i < 4; ++i) {
    platform::File file;
    std::u16string temporary;
    ASSERT_TRUE(platform::CreateTemporarySibling(U(target), file, temporary));
    // rfind with a start position of 0 returns 0 only when the name begins with the prefix.
    EXPECT_EQ(0u, temporary.rfind(U(target + ".tarvan-"), 0)) << platform::ToUtf8(temporary);
    // Nothing in the name a neighbour could know beforehand.
    EXPECT_EQ(std::u16string::npos, temporary.find(platform::DecimalText(getpid()))) << platform::ToUtf8(temporary);
    names.insert(temporary);
    struct stat st {};
    ASSERT_EQ(0, stat(platform::ToUtf8(temporary).c_str(), &st));
    // The mode is masked with 0777 to drop the file-type bits before comparing.
    EXPECT_EQ(0600u, st.st_mode & 0777);
  }
  EXPECT_EQ(4u, names.size());
}

// CreateNew must refuse an existing file, a link to that file, and a dangling link. Following the
// dangling link would create "nowhere", which the check below rules out.
TEST(TemporarySiblingTest, CreateNewRefusesEveryExistingEntryLinksIncluded) {
  TempFolder folder;
  WriteFile(folder.path() + "/victim", "keep");
  ASSERT_EQ(0, symlink((folder.path() + "/victim").c_str(), (folder.path() + "/link").c_str()));
  ASSERT_EQ(0, symlink((folder.path() + "/nowhere").c_str(), (folder.path() + "/dangling").c_str()));
  for (const char* name : {"victim", "link", "dangling"}) {
    platform::File file;
    EXPECT_FALSE(file.CreateNew(U(folder.path() + "/" + name))) << name;
  }
  EXPECT_FALSE(bridge_test::Exists(folder.path() + "/nowhere"));
  EXPECT_EQ("keep", ReadFile(folder.path() + "/victim"));
  platform::File file;
  EXPECT_TRUE(file.CreateNew(U(folder.path() + "/fresh")));
}

TEST(TemporarySiblingTest, MoveIntoPlaceRemovesTheTemporaryFileWhenItFails) {
  TempFolder folder;
  // The inner folder makes "busy" a non-empty directory, so moving a file onto it must fail.
  std::filesystem::create_directories(folder.path() + "/busy/inside");
  platform::File file;
  std::u16string temporary;
  ASSERT_TRUE(platform::CreateTemporarySibling(U(folder.path() + "/busy"), file, temporary));
  // The file is closed first, so MoveIntoPlace works on a file that is no longer open here.
  file.Close();
  // The move fails, and MoveIntoPlace must delete the temporary file itself rather than leave it
  // in the folder.
  EXPECT_FALSE(platform::MoveIntoPlace(temporary, U(folder.path() + "/busy")));
  EXPECT_FALSE(bridge_test::Exists(platform::ToUtf8(temporary)));
}

TEST(WriteFileAtomicallyTest, KeepsTheModeOfTheFileItReplaces) {
  TempFolder folder;
  const std::string path = folder.path() + "/mimeapps.list";
  // Each pass sets a different mode on the old file. The replacement must carry that same mode,
  // not a default one.
  for (const unsigned mode : {0600u, 0640u, 0644u}) {
    WriteFile(path, "old");
    ASSERT_EQ(0, chmod(path.c_str(), mode));
    ASSERT_TRUE(platform::WriteFileAtomically(U(path), "[Default Applications]\n"));
    struct stat st {};
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(mode, st.st_mode & 0777);
  }
  // A new file is readable by others unless the umask says otherwise.
  const mode_t mask = umask(022);
  ASSERT_TRUE(platform::WriteFileAtomically(U(folder.path() + "/new.desktop"), "x"));
  umask(mask);
  struct stat st {};
  ASSERT_EQ(0, stat((folder.path() + "/new.desktop").c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 0777);
}

TEST(WriteFileAtomicallyTest, ALinkAtTheOldPredictableTemporaryNameReachesNothing) {
  // The temporary name used to be the target's with our process id: a
  // neighbour sharing the folder could plant a link there.
  TempFolder folder;
  const std::string target = folder.path() + "/Tarvan.dat", victim = folder.path() + "/victim";
  WriteFile(victim, "keep");
  // A link is planted under the target's name plus ".tarvan-", the decimal process id and ".tmp".
  // The write must succeed without reaching the victim behind it.
  const std::string guessed = target + ".tarvan-" + std::to_string(getpid()) + ".tmp";
  ASSERT_EQ(0, symlink(victim.c_str(), guessed.c_str()));
  // The content is built with an explicit length of two bytes, so no terminating character is
  // involved in what gets written.
  ASSERT_TRUE(platform::WriteFileAtomically(U(target), std::string("\x34\x12", 2)));
  EXPECT_EQ("keep", ReadFile(victim));
  EXPECT_EQ(std::string("\x34\x12", 2), ReadFile(target));
}

}  // namespace
