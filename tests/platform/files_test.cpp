// The platform layer's file operations, and how each treats what somebody
// planted under a name: links, further names of another file, pipes.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/instance_mutex.h"
#include "platform/posix/temp_folder.h"
#include "platform/text.h"
#include "tests/support/files.h"
#include "tests/support/other_user.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/planted_pipe.h"

using tests_support::PlantedPipe;
using tests_support::ReadFile;
using tests_support::ScratchFolder;
using tests_support::WriteFile;

namespace {

std::u16string U(const std::string& path) { return platform::FromUtf8(path); }

TEST(ListFolderTest, NamesEveryEntryButTheDotsAndFailsOnAMissingFolder) {
  ScratchFolder folder;
  WriteFile(folder.path() + "/a", "");
  std::filesystem::create_directory(folder.path() + "/1-1:1.0");
  std::filesystem::create_symlink(folder.path() + "/a", folder.path() + "/link");
  std::vector<std::u16string> names;
  ASSERT_TRUE(platform::ListFolder(U(folder.path()), names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::u16string>{u"1-1:1.0", u"a", u"link"}), names);
  EXPECT_FALSE(platform::ListFolder(U(folder.path() + "/missing"), names));
}

TEST(CopyFileOverwriteTest, ReplacesTheWholeContent) {
  ScratchFolder folder;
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

TEST(CopyFileOverwriteTest, CopyOntoItselfKeepsTheFile) {
  ScratchFolder folder;
  WriteFile(folder.path() + "/p.apk", "package");
  EXPECT_TRUE(platform::CopyFileOverwrite(U(folder.path() + "/p.apk"), U(folder.path() + "/p.apk")));
  EXPECT_EQ("package", ReadFile(folder.path() + "/p.apk"));
}

TEST(CopyFileOverwriteTest, FailsOnMissingSourceFolderSourceAndLinkTarget) {
  ScratchFolder folder;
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
  return "";
}

struct WriteCase {
  const char* name;
  // Writes "new" at the path; whether it reports success.
  std::function<bool(const std::string& folder, const std::string& path)> write;
  // Whether it may succeed by replacing the planted name (a rename) rather
  // than refusing it (an open in place).
  bool replacesTheName;
};

std::vector<WriteCase> WriteCases() {
  return {
      {"CreateWrite",
       [](const std::string&, const std::string& path) {
         platform::File file;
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
       [](const std::string&, const std::string& path) { return platform::WriteFileAtomically(U(path), "new"); }, true},
  };
}

TEST(PlantedTargetTest, NoWriteReachesTheFileBehindAndNoneWaitsOnAPipe) {
  for (const WriteCase& c : WriteCases()) {
    for (Planted planted : {Planted::SymbolicLink, Planted::HardLink, Planted::Pipe}) {
      SCOPED_TRACE(std::string(c.name) + " over a " + Name(planted));
      ScratchFolder folder;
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
      const bool ok = pipe.CallBounded([&] { return c.write(folder.path(), target); });
      EXPECT_FALSE(pipe.Released()) << "waited on the pipe";
      EXPECT_EQ("the user's own file", ReadFile(victim));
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

TEST(PlantedTargetTest, ReadersRefuseAPipeAFolderAndADeviceWithoutWaiting) {
  ScratchFolder folder;
  const std::string fifo = folder.path() + "/Tarvan.dat";
  PlantedPipe pipe(fifo);
  ASSERT_TRUE(pipe.made());
  const std::vector<std::pair<const char*, std::function<bool(const std::string&)>>> readers = {
      {"OpenRead",
       [](const std::string& path) {
         platform::File f;
         return f.OpenRead(U(path));
       }},
      {"ReadWholeFile",
       [](const std::string& path) {
         std::string b;
         return platform::ReadWholeFile(U(path), b);
       }},
      {"CopyFileReplace",
       [&](const std::string& path) { return platform::CopyFileReplace(U(path), U(folder.path() + "/copy")); }},
      {"CopyFileOverwrite",
       [&](const std::string& path) { return platform::CopyFileOverwrite(U(path), U(folder.path() + "/copy")); }},
      {"CopyToTemporarySibling",
       [&](const std::string& path) {
         std::u16string temporary;
         return platform::CopyToTemporarySibling(
             U(path), U(folder.path() + "/copy"), temporary, [](void*, const void*, std::size_t) {}, nullptr);
       }},
  };
  for (const auto& [name, read] : readers) {
    for (const std::string& path : {fifo, folder.path(), std::string("/dev/null")}) {
      SCOPED_TRACE(std::string(name) + " of " + path);
      EXPECT_FALSE(pipe.CallBounded([&] { return read(path); }));
      EXPECT_FALSE(pipe.Released()) << "waited on the pipe";
    }
  }
  EXPECT_FALSE(tests_support::Exists(folder.path() + "/copy"));
}

TEST(TemporarySiblingTest, IsNewPrivateUnguessableAndBesideItsTarget) {
  ScratchFolder folder;
  const std::string target = folder.path() + "/Tarvan.dat";
  std::set<std::u16string> names;
  for (int i = 0; i < 4; ++i) {
    platform::File file;
    std::u16string temporary;
    ASSERT_TRUE(platform::CreateTemporarySibling(U(target), file, temporary));
    EXPECT_EQ(0u, temporary.rfind(U(target + ".tarvan-"), 0)) << platform::ToUtf8(temporary);
    // Nothing in the name a neighbour could know beforehand.
    EXPECT_EQ(std::u16string::npos, temporary.find(platform::DecimalText(getpid()))) << platform::ToUtf8(temporary);
    names.insert(temporary);
    struct stat st {};
    ASSERT_EQ(0, stat(platform::ToUtf8(temporary).c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
  }
  EXPECT_EQ(4u, names.size());
}

TEST(TemporarySiblingTest, CreateNewRefusesEveryExistingEntryLinksIncluded) {
  ScratchFolder folder;
  WriteFile(folder.path() + "/victim", "keep");
  ASSERT_EQ(0, symlink((folder.path() + "/victim").c_str(), (folder.path() + "/link").c_str()));
  ASSERT_EQ(0, symlink((folder.path() + "/nowhere").c_str(), (folder.path() + "/dangling").c_str()));
  for (const char* name : {"victim", "link", "dangling"}) {
    platform::File file;
    EXPECT_FALSE(file.CreateNew(U(folder.path() + "/" + name))) << name;
  }
  EXPECT_FALSE(tests_support::Exists(folder.path() + "/nowhere"));
  EXPECT_EQ("keep", ReadFile(folder.path() + "/victim"));
  platform::File file;
  EXPECT_TRUE(file.CreateNew(U(folder.path() + "/fresh")));
}

TEST(TemporarySiblingTest, MoveIntoPlaceRemovesTheTemporaryFileWhenItFails) {
  ScratchFolder folder;
  std::filesystem::create_directories(folder.path() + "/busy/inside");
  platform::File file;
  std::u16string temporary;
  ASSERT_TRUE(platform::CreateTemporarySibling(U(folder.path() + "/busy"), file, temporary));
  file.Close();
  EXPECT_FALSE(platform::MoveIntoPlace(temporary, U(folder.path() + "/busy")));
  EXPECT_FALSE(tests_support::Exists(platform::ToUtf8(temporary)));
}

TEST(WriteFileAtomicallyTest, KeepsTheModeOfTheFileItReplaces) {
  ScratchFolder folder;
  const std::string path = folder.path() + "/mimeapps.list";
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
  ScratchFolder folder;
  const std::string target = folder.path() + "/Tarvan.dat", victim = folder.path() + "/victim";
  WriteFile(victim, "keep");
  const std::string guessed = target + ".tarvan-" + std::to_string(getpid()) + ".tmp";
  ASSERT_EQ(0, symlink(victim.c_str(), guessed.c_str()));
  ASSERT_TRUE(platform::WriteFileAtomically(U(target), std::string("\x34\x12", 2)));
  EXPECT_EQ("keep", ReadFile(victim));
  EXPECT_EQ(std::string("\x34\x12", 2), ReadFile(target));
}

// The temporary folder. Parents are scratch folders standing in for /tmp.

std::string Uid() { return std::to_string(getuid()); }

bool IsPrivateFolderOfOurs(const std::string& folder) {
  struct stat st {};
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 0777) == 0700;
}

TEST(TemporaryFolderTest, AFolderOthersCouldWriteIntoIsRefusedNotTightened) {
  // It used to be made 0700, keeping whatever others had planted in it.
  for (const mode_t mode : {0777, 0770, 0722, 01777}) {
    SCOPED_TRACE(mode);
    ScratchFolder parent;
    const std::string folder = parent.path() + "/tarvan-" + Uid();
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    ASSERT_EQ(0, chmod(folder.c_str(), mode));
    EXPECT_EQ("", platform::posix::PrivateTempFolderIn(parent.path()));
  }
  // Others may only read: nothing can have been planted; it is closed again.
  ScratchFolder parent;
  const std::string folder = parent.path() + "/tarvan-" + Uid();
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  ASSERT_EQ(0, chmod(folder.c_str(), 0755));
  EXPECT_EQ(folder + "/", platform::posix::PrivateTempFolderIn(parent.path()));
  EXPECT_TRUE(IsPrivateFolderOfOurs(folder));
}

TEST(TemporaryFolderTest, FallbackIsAPrivateFolderThatLaterCallsFindAgain) {
  ScratchFolder parent;
  const std::string prefix = parent.path() + "/tarvan-" + Uid() + "-";
  // Decoys a neighbour could plant: open to others, a file, a link to ours.
  ASSERT_EQ(0, mkdir((prefix + "AAAAAA").c_str(), 0700));
  ASSERT_EQ(0, chmod((prefix + "AAAAAA").c_str(), 0777));
  WriteFile(prefix + "AAAAAB", "");
  const std::string first = platform::posix::FallbackTempFolderIn(parent.path());
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(0u, first.rfind(prefix, 0)) << first;
  EXPECT_NE(prefix + "AAAAAA/", first);
  EXPECT_TRUE(IsPrivateFolderOfOurs(first.substr(0, first.size() - 1)));
  ASSERT_EQ(0, symlink(first.c_str(), (prefix + "AAAAAC").c_str()));
  // A later launch finds the same folder rather than making another.
  EXPECT_EQ(first, platform::posix::FallbackTempFolderIn(parent.path()));
  std::size_t folders = 0;
  for (const auto& entry : std::filesystem::directory_iterator(parent.path())) folders += entry.is_directory();
  EXPECT_EQ(3u, folders);  // the decoy, the fallback and the link to it
}

// A Unix socket is out of other users' reach only in a folder they cannot
// enter: its own mode comes from whatever umask the tool that makes it has.
// And a path longer than a socket address holds would be cut short.
TEST(PrivateSocketFolderTest, OnlyAFolderNobodyElseEntersAndShortEnoughHoldsTheSocket) {
  ScratchFolder scratch;
  const std::string closed = scratch.path() + "/closed", open = scratch.path() + "/open";
  const std::string deep = closed + "/" + std::string(100, 'd'), fallback = scratch.path() + "/fallback";
  for (const std::string& folder : {closed, open, deep, fallback}) ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  ASSERT_EQ(0, chmod(open.c_str(), 0755));
  const std::string privateFallback = fallback + "/tarvan-" + Uid() + "/";
  constexpr std::size_t kName = 10;  // "adb-server"
  struct Case {
    std::string temporary, expected;
  };
  const Case cases[] = {
      {closed + "/", closed + "/"},
      {open + "/", privateFallback},
      {deep + "/", privateFallback},
      {scratch.path() + "/missing/", privateFallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.temporary);
    EXPECT_EQ(c.expected, platform::posix::PrivateSocketFolder(c.temporary, fallback, kName));
  }
  EXPECT_TRUE(IsPrivateFolderOfOurs(privateFallback.substr(0, privateFallback.size() - 1)));
  // A socket path of 107 bytes still fits the address with its terminator; 108 does not.
  const std::string exact = closed + "/" + std::string(107 - closed.size() - 1 - kName - 1, 'e') + "/";
  ASSERT_EQ(0, mkdir(exact.c_str(), 0700));
  EXPECT_EQ(exact, platform::posix::PrivateSocketFolder(exact, fallback, kName));
  EXPECT_EQ(privateFallback, platform::posix::PrivateSocketFolder(exact, fallback, kName + 1));
  // Nowhere to fall back to: no place at all, rather than an open one.
  EXPECT_EQ("", platform::posix::PrivateSocketFolder(open + "/", scratch.path() + "/missing", kName));
}

TEST(TemporaryFolderTest, ARelativeTmpdirIsNeverUsed) {
  // The fallback for it lies in /tmp, as without TMPDIR.
  tests_support::EnvironmentOverride tmpdir("TMPDIR", "relative/temp");
  const std::u16string folder = platform::TemporaryFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(u'/', folder[0]);
}

// What a child that dropped to the user nobody found, with TMPDIR set, and
// what it wrote on standard error.
struct NobodysView {
  std::string folder, expanded, errors;
  bool expandedOk = false;
};

bool LookAsNobody(const std::string& tmpdir, NobodysView& view, const std::string& fallbackParent = "") {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return false;
  const pid_t child = tests_support::ForkAsNobody();
  if (child == 0) {
    dup2(err[1], 2);
    setenv("TMPDIR", tmpdir.c_str(), 1);
    if (!fallbackParent.empty()) platform::posix::SetFallbackTemporaryParent(fallbackParent);
    // Twice each: the user is told once.
    std::string report = platform::ToUtf8(platform::TemporaryFolder());
    platform::TemporaryFolder();
    std::u16string expanded;
    const bool ok = platform::ExpandEnvironment(u"%TEMP%/Quorvex.apk", platform::kMaxPath, expanded);
    report += std::string("\n") + (ok ? "1" : "0") + platform::ToUtf8(expanded) + "\n";
    if (write(out[1], report.data(), report.size()) < 0) _exit(4);
    _exit(0);
  }
  close(out[1]);
  close(err[1]);
  auto drain = [](int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
  };
  const std::string report = drain(out[0]);
  view.errors = drain(err[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  const std::size_t line = report.find('\n');
  view.folder = report.substr(0, line);
  view.expandedOk = report[line + 1] == '1';
  view.expanded = report.substr(line + 2, report.size() - line - 3);
  return true;
}

TEST(TemporaryFolderTest, AnotherUsersFolderIsRefusedForAFreshOneAndTheUserToldOnce) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to act as the owner of another user's folder and to drop to nobody";
  // A shared folder (as /tmp) where root planted nobody's tarvan-65534.
  ScratchFolder shared;
  ASSERT_EQ(0, chmod(shared.path().c_str(), 01777));
  const std::string planted = shared.path() + "/tarvan-65534";
  ASSERT_EQ(0, mkdir(planted.c_str(), 0700));
  NobodysView view;
  ASSERT_TRUE(LookAsNobody(shared.path(), view));
  EXPECT_EQ(0u, view.folder.rfind(planted + "-", 0)) << view.folder;
  struct stat st {};
  ASSERT_EQ(0, lstat(view.folder.c_str(), &st));
  EXPECT_EQ(65534u, st.st_uid);
  EXPECT_EQ(0700u, st.st_mode & 0777);
  EXPECT_TRUE(view.expandedOk);
  EXPECT_EQ(view.folder + "Quorvex.apk", view.expanded);
  // Told once, naming the refused folder and the one used instead.
  EXPECT_NE(std::string::npos, view.errors.find(planted + " ")) << view.errors;
  EXPECT_NE(std::string::npos, view.errors.find(view.folder)) << view.errors;
  const std::size_t told = view.errors.find("Tarvan");
  ASSERT_NE(std::string::npos, told);
  EXPECT_EQ(std::string::npos, view.errors.find("Tarvan", told + 1)) << view.errors;
}

TEST(TemporaryFolderTest, WithNoFolderToBeHadEveryTemporaryPathFails) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to drop to nobody, who cannot write into the test's folder";
  // TMPDIR names a folder nobody can neither use nor make a folder in, and
  // so is the folder it would fall back on.
  ScratchFolder closed;
  ASSERT_EQ(0, chmod(closed.path().c_str(), 0755));
  NobodysView view;
  ASSERT_TRUE(LookAsNobody(closed.path(), view, closed.path()));
  EXPECT_EQ("", view.folder);
  // It used to stay "%TEMP%/Quorvex.apk": a path relative to the working folder.
  EXPECT_FALSE(view.expandedOk) << view.expanded;
  EXPECT_EQ("", view.expanded);
  EXPECT_NE(std::string::npos, view.errors.find("Tarvan")) << view.errors;
}

// A TMPDIR our files cannot go into (missing, not writable, not a folder, or
// too long for their names) used to fail every install and the single
// instance without a word; it gives way to the private folder elsewhere, as
// an unset one does. Root may write anywhere: then nobody looks.
TEST(TemporaryFolderTest, AMissingReadOnlyOrOverLongTmpdirGivesWayToAPrivateFolderElsewhere) {
  const bool asNobody = getuid() == 0;
  const uid_t user = asNobody ? 65534 : getuid();
  ScratchFolder scratch;
  ASSERT_EQ(0, chmod(scratch.path().c_str(), 0755));
  const std::string fallback = scratch.path() + "/fallback";
  ASSERT_EQ(0, mkdir(fallback.c_str(), 0700));
  ASSERT_EQ(0, chmod(fallback.c_str(), 01777));  // shared, as /tmp is
  const std::string elsewhere = fallback + "/tarvan-" + std::to_string(user) + "/";
  auto makeOurs = [&](const std::string& folder, mode_t mode) {
    std::filesystem::create_directories(folder);
    return chmod(folder.c_str(), mode) == 0 && (!asNobody || chown(folder.c_str(), user, user) == 0);
  };
  // Folders whose path with its "/" leaves exactly the room our names need,
  // and one unit less; the levels above stay open for nobody to pass.
  auto folderOfLength = [&](std::size_t length) {
    std::string folder = scratch.path();
    while (folder.size() + 1 + 100 + 10 < length) folder += "/" + std::string(99, 'l');
    folder += "/" + std::string(length - folder.size() - 2, 'e');
    return folder;
  };
  const std::size_t longest = platform::kMaxPath - 1 - platform::kTemporaryNameRoom;
  const std::string fits = folderOfLength(longest), tooLong = folderOfLength(longest + 1);
  const std::string usable = scratch.path() + "/usable", readOnly = scratch.path() + "/read-only";
  for (const std::filesystem::path& parent :
       {std::filesystem::path(fits).parent_path(), std::filesystem::path(tooLong).parent_path()}) {
    std::filesystem::create_directories(parent);
    for (std::filesystem::path p = parent; p.string().size() > scratch.path().size(); p = p.parent_path()) {
      ASSERT_EQ(0, chmod(p.c_str(), 0755));
    }
  }
  ASSERT_TRUE(makeOurs(usable, 0700) && makeOurs(fits, 0700) && makeOurs(tooLong, 0700) && makeOurs(readOnly, 0500));
  WriteFile(scratch.path() + "/file", "");
  const struct {
    const char* what;
    std::string tmpdir, expected;
  } cases[] = {
      {"usable", usable, usable + "/"},          {"just leaves room", fits, fits + "/"},
      {"one unit too long", tooLong, elsewhere}, {"missing", scratch.path() + "/missing", elsewhere},
      {"read-only", readOnly, elsewhere},        {"a file", scratch.path() + "/file", elsewhere},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!asNobody) {
      EXPECT_EQ(c.expected, platform::posix::TemporaryFolderFor(c.tmpdir.c_str(), fallback));
      continue;
    }
    NobodysView view;
    ASSERT_TRUE(LookAsNobody(c.tmpdir, view, fallback));
    EXPECT_EQ(c.expected, view.folder);
    // Installs find their files there.
    EXPECT_TRUE(view.expandedOk);
    EXPECT_EQ(c.expected + "Quorvex.apk", view.expanded);
    // Told once, naming the folder given up and the one used instead.
    if (c.expected == elsewhere) {
      EXPECT_NE(std::string::npos, view.errors.find(c.tmpdir + " ")) << view.errors;
      EXPECT_NE(std::string::npos, view.errors.find(elsewhere)) << view.errors;
      const std::size_t told = view.errors.find("Tarvan");
      ASSERT_NE(std::string::npos, told);
      EXPECT_EQ(std::string::npos, view.errors.find("Tarvan", told + 1)) << view.errors;
    } else {
      EXPECT_EQ("", view.errors);
    }
  }
  if (!asNobody) {
    EXPECT_TRUE(IsPrivateFolderOfOurs(elsewhere.substr(0, elsewhere.size() - 1)));
  }
}

// The single instance lives there too: its lock works from the folder
// fallen back on.
TEST(TemporaryFolderTest, TheSingleInstanceWorksWhenTmpdirIsMissing) {
  ScratchFolder scratch;
  tests_support::EnvironmentOverride tmpdir("TMPDIR", scratch.path() + "/missing");
  platform::posix::SetFallbackTemporaryParent(scratch.path());
  bool existed = true;
  const platform::MutexHandle first = platform::CreateNamedMutex(u"Tarvan", existed);
  const platform::MutexHandle second = platform::CreateNamedMutex(u"Tarvan", existed);
  platform::posix::SetFallbackTemporaryParent("/tmp");
  EXPECT_NE(platform::kNoMutex, first);
  EXPECT_TRUE(existed);  // the second opener finds it held
  EXPECT_TRUE(tests_support::Exists(scratch.path() + "/tarvan-" + Uid() + "/Tarvan.lock"));
  platform::CloseNamedMutex(second);
  platform::CloseNamedMutex(first);
}

// The lock file of the single-instance mutex, in a temporary folder that
// somebody else could write into (a TMPDIR shared by mistake).
TEST(LockFileTest, WhatIsPlantedUnderItsNameIsReplacedWithoutWaitingOrTouchingIt) {
  enum class Kind { SymbolicLink, DanglingLink, HardLink, Pipe, OtherUsersFile };
  for (const Kind kind : {Kind::SymbolicLink, Kind::DanglingLink, Kind::HardLink, Kind::Pipe, Kind::OtherUsersFile}) {
    SCOPED_TRACE(static_cast<int>(kind));
    if (kind == Kind::OtherUsersFile && getuid() != 0) {
      std::cout << "another user's file is left out: planting it needs root\n";
      continue;
    }
    ScratchFolder folder;
    tests_support::EnvironmentOverride tmpdir("TMPDIR", folder.path());
    const std::string lock = folder.path() + "/Tarvan.lock", victim = folder.path() + "/victim";
    WriteFile(victim, "keep");
    PlantedPipe pipe(kind == Kind::Pipe ? lock : folder.path() + "/pipe");
    ASSERT_TRUE(pipe.made());
    if (kind == Kind::SymbolicLink) {
      ASSERT_EQ(0, symlink(victim.c_str(), lock.c_str()));
    } else if (kind == Kind::DanglingLink) {
      ASSERT_EQ(0, symlink((folder.path() + "/nowhere").c_str(), lock.c_str()));
    } else if (kind == Kind::HardLink) {
      ASSERT_EQ(0, link(victim.c_str(), lock.c_str()));
    } else if (kind == Kind::OtherUsersFile) {
      WriteFile(lock, "");
      ASSERT_EQ(0, chown(lock.c_str(), 65534, 65534));
    }
    bool existed = true;
    const platform::MutexHandle first =
        pipe.CallBounded([&] { return platform::CreateNamedMutex(u"Tarvan", existed); });
    EXPECT_FALSE(pipe.Released()) << "waited on the pipe";
    ASSERT_NE(platform::kNoMutex, first);
    EXPECT_FALSE(existed);
    struct stat st {};
    ASSERT_EQ(0, lstat(lock.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(1u, st.st_nlink);
    EXPECT_EQ(getuid(), st.st_uid);
    EXPECT_EQ("keep", ReadFile(victim));
    EXPECT_FALSE(tests_support::Exists(folder.path() + "/nowhere"));
    // And it works as the mutex: a second opener finds it held.
    const platform::MutexHandle second = platform::CreateNamedMutex(u"Tarvan", existed);
    EXPECT_TRUE(existed);
    platform::CloseNamedMutex(second);
    platform::CloseNamedMutex(first);
  }
}

}  // namespace
