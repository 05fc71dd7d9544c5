#include "deploy/self_install.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "deploy/association.h"
#include "deploy/checksum.h"
#include "deploy/raw_resource.h"
#include "deploy/support_files.h"
#include "deploy/user_choice.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/text.h"
#include "tests/deploy/xdg_sandbox.h"

// This executable's resources: 2001 the build's adb (TARVAN_ADB_PATH), 128
// the fixture icon.png. The program it installs is this test executable.
extern char** environ;

namespace {

using tests_support::Exists;
using tests_support::ReadFile;
using tests_support::ScratchFolder;
using tests_support::WriteFile;

constexpr char kPackageType[] = "application/vnd.android.package-archive";

std::u16string U16(const std::string& s) { return platform::FromUtf8(s); }
std::string Self() { return platform::ToUtf8(platform::OwnExecutablePath()); }

bool IsExecutable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR) != 0;
}

ino_t Inode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string AsciiUpper(std::string s) {
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return s;
}

class SelfInstallTest : public ::testing::Test {
 protected:
  std::string Tool() const { return sandbox_.installFolder() + "/adb"; }
  std::string Entry(const std::string& key) const { return KeyValue(sandbox_.packageEntry(), "Desktop Entry", key); }

  XdgSandbox sandbox_;
};

TEST_F(SelfInstallTest, FirstRunCopiesDeploysAndRegistersAsTheDesktopReadsIt) {
  sandbox_.InstallFileManager();
  ASSERT_EQ(SelfInstallFrom(U16(Self())), 1);

  EXPECT_EQ(ReadFile(sandbox_.installedProgram()), ReadFile(Self()));
  EXPECT_TRUE(IsExecutable(sandbox_.installedProgram()));
  EXPECT_EQ(ReadFile(Tool()), ReadFile(TARVAN_ADB_PATH));
  EXPECT_TRUE(IsExecutable(Tool()));
  EXPECT_EQ(ReadFile(sandbox_.installFolder() + "/tarvan.png"),
            ReadFile(std::string(TARVAN_TEST_FIXTURES) + "/icon.png"));

  // The package type's entry: no quotes needed for this path.
  EXPECT_EQ(Entry("Type"), "Application");
  EXPECT_EQ(Entry("MimeType"), std::string(kPackageType) + ";");
  EXPECT_EQ(Entry("Exec"), sandbox_.installedProgram() + " %f");
  EXPECT_EQ(Entry("Icon"), sandbox_.installFolder() + "/tarvan.png");
  EXPECT_EQ(KeyValue(sandbox_.mimeAppsList(), "Default Applications", kPackageType), "Tarvan.apk.desktop;");
  EXPECT_EQ(CheckAssociation(), 1);
  // The real consumer of the association agrees.
  EXPECT_EQ(sandbox_.XdgMimeDefault(kPackageType), "Tarvan.apk.desktop");

  // The folder verb: an association of folders, while the file manager stays their default.
  EXPECT_EQ(KeyValue(sandbox_.folderEntry(), "Desktop Entry", "Name"), "用Tarvan安装所有apk文件");
  EXPECT_EQ(KeyValue(sandbox_.folderEntry(), "Desktop Entry", "Exec"), sandbox_.installedProgram() + " %f");
  EXPECT_EQ(KeyValue(sandbox_.folderEntry(), "Desktop Entry", "MimeType"), "inode/directory;");
  EXPECT_EQ(KeyValue(sandbox_.mimeAppsList(), "Added Associations", "inode/directory"), "Tarvan.folder.desktop;");
  EXPECT_EQ(KeyValue(sandbox_.mimeAppsList(), "Default Applications", "inode/directory"), "");
  EXPECT_EQ(sandbox_.XdgMimeDefault("inode/directory"), "files.desktop");
}

// Bundles open with the program too: each type under an entry of its own
// beside the package's, with the same command, and declared to the desktop
// by its name pattern, since no system type names them.
TEST_F(SelfInstallTest, BundlesAreAssociatedBesideThePackageAndDeclaredByTheirNames) {
  ASSERT_EQ(SelfInstallFrom(U16(Self())), 1);
  const std::string declared = ReadFile(sandbox_.dataHome() + "/mime/packages/Tarvan.xml");
  for (const auto& [extension, mimeType] : {std::pair<std::string, std::string>{"xapk", "application/x-xapk"},
                                            {"apks", "application/x-apks"},
                                            {"apkm", "application/x-apkm"}}) {
    const std::string entry = sandbox_.dataHome() + "/applications/Tarvan." + extension + ".desktop";
    EXPECT_EQ(KeyValue(entry, "Desktop Entry", "MimeType"), mimeType + ";") << extension;
    EXPECT_EQ(KeyValue(entry, "Desktop Entry", "Exec"), sandbox_.installedProgram() + " %f") << extension;
    EXPECT_EQ(KeyValue(entry, "Desktop Entry", "Icon"), sandbox_.installFolder() + "/tarvan.png") << extension;
    EXPECT_EQ(sandbox_.XdgMimeDefault(mimeType), "Tarvan." + extension + ".desktop");
    EXPECT_NE(declared.find("<mime-type type=\"" + mimeType + "\">\n    <glob pattern=\"*." + extension + "\"/>"),
              std::string::npos)
        << declared;
  }
  // The package's own association is as it was.
  EXPECT_EQ(Entry("MimeType"), std::string(kPackageType) + ";");
  EXPECT_EQ(CheckAssociation(), 1);
}

TEST_F(SelfInstallTest, SecondRunFromTheInstalledCopyCopiesNothingAndStillRegisters) {
  ASSERT_EQ(SelfInstallFrom(U16(Self())), 1);
  const ino_t installed = Inode(sandbox_.installedProgram());
  ASSERT_EQ(unlink(sandbox_.mimeAppsList().c_str()), 0);
  ASSERT_EQ(unlink(Tool().c_str()), 0);

  EXPECT_EQ(SelfInstallFrom(U16(sandbox_.installedProgram())), 1);
  EXPECT_EQ(Inode(sandbox_.installedProgram()), installed) << "the running copy was copied over";
  EXPECT_EQ(ReadFile(Tool()), ReadFile(TARVAN_ADB_PATH));
  EXPECT_EQ(CheckAssociation(), 1);
}

TEST_F(SelfInstallTest, TheWindowProgramBringsItsLauncherAlongWhenItIsBesideIt) {
  // "tarvan-window" started by the launcher "tarvan" beside it installs both
  // under their names; alone, or under another name, it is the program.
  struct Case {
    const char* name;
    const char* running;
    bool launcherBeside;
    const char* installedAsProgram;  // whose bytes "tarvan" holds
    bool windowProgramInstalled;
  };
  const Case cases[] = {
      {"launched", "tarvan-window", true, "launcher", true},
      {"alone", "tarvan-window", false, "window", false},
      {"other name", "tarvan-copy", true, "window", false},
  };
  for (const Case& c : cases) {
    XdgSandbox sandbox;
    ScratchFolder from;
    const std::string running = from / c.running;
    WriteFile(running, "window program bytes");
    if (c.launcherBeside) WriteFile(from / "tarvan", "launcher bytes");
    EXPECT_EQ(SelfInstallFrom(U16(running)), 1) << c.name;
    EXPECT_EQ(ReadFile(sandbox.installedProgram()),
              std::string(c.installedAsProgram) == "launcher" ? "launcher bytes" : "window program bytes")
        << c.name;
    const std::string window = sandbox.installFolder() + "/tarvan-window";
    EXPECT_EQ(Exists(window), c.windowProgramInstalled) << c.name;
    if (c.windowProgramInstalled) {
      EXPECT_EQ(ReadFile(window), "window program bytes") << c.name;
    }
  }
}

TEST_F(SelfInstallTest, AnIntactToolIsLeftAnAlteredOrMissingOneRewritten) {
  ASSERT_EQ(SelfInstallFrom(U16(Self())), 1);
  const ino_t intact = Inode(Tool());
  ASSERT_EQ(SelfInstallFrom(U16(Self())), 1);
  EXPECT_EQ(Inode(Tool()), intact);

  std::string older = ReadFile(TARVAN_ADB_PATH);
  older[older.size() / 3] ^= 1;
  ASSERT_TRUE(WriteFile(Tool(), older));
  EXPECT_EQ(SelfInstallFrom(U16(Self())), 1);
  EXPECT_EQ(ReadFile(Tool()), ReadFile(TARVAN_ADB_PATH));

  ASSERT_EQ(unlink(Tool().c_str()), 0);
  EXPECT_EQ(SelfInstallFrom(U16(Self())), 1);
  EXPECT_EQ(ReadFile(Tool()), ReadFile(TARVAN_ADB_PATH));
}

// adb's server outlives every run of the tool: before a changed tool is
// written again, the server the installed one left running is ended
// (Windows cannot replace a running adb.exe or a loaded AdbWinApi.dll), and
// only then; an intact tool is left alone, server and all.
struct StopSeen {
  static inline std::string tool;
  static inline std::vector<std::string> seen;
  static void Stop() { seen.push_back(Exists(tool) ? ReadFile(tool) : "missing"); }
};

TEST_F(SelfInstallTest, TheToolsServerIsEndedBeforeAChangedToolIsWrittenAgainAndOnlyThen) {
  StopSeen::tool = Tool();
  StopSeen::seen.clear();
  ASSERT_EQ(SelfInstallFrom(U16(Self()), StopSeen::Stop), 1);
  EXPECT_EQ(std::vector<std::string>{"missing"}, StopSeen::seen);
  StopSeen::seen.clear();
  ASSERT_EQ(SelfInstallFrom(U16(Self()), StopSeen::Stop), 1);
  EXPECT_TRUE(StopSeen::seen.empty()) << "an intact tool's server was ended";

  std::string older = ReadFile(TARVAN_ADB_PATH);
  older[older.size() / 3] ^= 1;
  ASSERT_TRUE(WriteFile(Tool(), older));
  EXPECT_EQ(SelfInstallFrom(U16(Self()), StopSeen::Stop), 1);
  ASSERT_EQ(1u, StopSeen::seen.size());
  EXPECT_TRUE(StopSeen::seen[0] == older) << "ended after the tool was written";
  EXPECT_EQ(ReadFile(Tool()), ReadFile(TARVAN_ADB_PATH));
}

TEST_F(SelfInstallTest, AnotherProgramsAssociationIsReplacedAndOtherLinesKept) {
  mkdir(sandbox_.configHome().c_str(), 0700);
  const std::string before =
      "# kept as it is\n"
      "[Default Applications]\n"
      "text/plain=editor.desktop;\n"
      "application/vnd.android.package-archive=other-installer.desktop;\n"
      "image/png = viewer.desktop;\n"
      "\n"
      "[Added Associations]\n"
      "application/vnd.android.package-archive=other-installer.desktop;archiver.desktop;\n";
  ASSERT_TRUE(WriteFile(sandbox_.mimeAppsList(), before));
  ASSERT_EQ(CheckAssociation(), 0);

  EXPECT_EQ(SelfInstallFrom(U16(Self())), 1);
  std::string after = before;
  after.replace(after.find("other-installer.desktop;\nimage"), std::string("other-installer.desktop;").size(),
                "Tarvan.apk.desktop;");
  // The bundles' defaults join the group's end.
  after.insert(after.find("\n[Added"),
               "application/x-xapk=Tarvan.xapk.desktop;\napplication/x-apks=Tarvan.apks.desktop;\n"
               "application/x-apkm=Tarvan.apkm.desktop;\n");
  EXPECT_EQ(ReadFile(sandbox_.mimeAppsList()), after);
  EXPECT_EQ(sandbox_.XdgMimeDefault(kPackageType), "Tarvan.apk.desktop");
}

TEST_F(SelfInstallTest, CheckIgnoresAsciiCaseOnlyAndReadsEachFact) {
  ASSERT_EQ(SelfInstallFrom(U16(Self())), 1);
  const std::string list = ReadFile(sandbox_.mimeAppsList());
  const std::string entry = ReadFile(sandbox_.packageEntry());

  std::string upper = list;
  upper.replace(upper.find("Tarvan.apk.desktop"), 18, "TARVAN.APK.DESKTOP");
  ASSERT_TRUE(WriteFile(sandbox_.mimeAppsList(), upper));
  std::string shouted = entry;
  for (const char* key : {"Icon=", "Exec="}) {
    const std::size_t start = shouted.find(key) + 5;
    const std::size_t end = shouted.find('\n', start);
    shouted.replace(start, end - start, AsciiUpper(shouted.substr(start, end - start)));
  }
  ASSERT_TRUE(WriteFile(sandbox_.packageEntry(), shouted));
  EXPECT_EQ(CheckAssociation(), 1);

  // Each fact on its own: another program, another icon, no file type.
  struct Change {
    std::string path, from, to;
  };
  const Change changes[] = {
      {sandbox_.mimeAppsList(), "Tarvan.apk.desktop", "other.desktop"},
      {sandbox_.packageEntry(), "Icon=", "Icon=/elsewhere"},
      {sandbox_.packageEntry(), "Exec=", "Exec=/usr/bin/other "},
      {sandbox_.packageEntry(), "Exec=", "X-Exec="},
  };
  for (const Change& change : changes) {
    ASSERT_TRUE(WriteFile(sandbox_.mimeAppsList(), list));
    ASSERT_TRUE(WriteFile(sandbox_.packageEntry(), entry));
    ASSERT_EQ(CheckAssociation(), 1);
    std::string text = ReadFile(change.path);
    text.replace(text.find(change.from), change.from.size(), change.to);
    ASSERT_TRUE(WriteFile(change.path, text));
    EXPECT_EQ(CheckAssociation(), 0) << change.to;
  }
}

// A desktop's own list comes before mimeapps.list: a default the user chose
// there opens packages although the association is in place.
TEST_F(SelfInstallTest, AnotherProgramTheUserChoseInTheDesktopsOwnListIsReported) {
  mkdir((sandbox_.systemData() + "/applications").c_str(), 0755);
  WriteFile(sandbox_.systemData() + "/applications/other-installer.desktop",
            "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %f\n"
            "MimeType=application/vnd.android.package-archive;\n");
  struct Case {
    const char* name;
    const char* list;   // the file in the config folder, "" for none
    const char* value;  // the package type's default there
    bool reported;
  };
  const Case cases[] = {
      {"no list of the desktop's own", "", "", false},
      {"another installed program", "tarvantest-mimeapps.list", "other-installer.desktop;", true},
      {"a program not installed, then ours", "tarvantest-mimeapps.list", "gone.desktop;Tarvan.apk.desktop;", false},
      {"a program not installed, then another", "tarvantest-mimeapps.list", "gone.desktop;other-installer.desktop;",
       true},
      {"ours, in other letter case", "tarvantest-mimeapps.list", "TARVAN.APK.desktop;", false},
      {"another desktop's list", "gnome-mimeapps.list", "other-installer.desktop;", false},
  };
  tests_support::EnvironmentOverride desktop("XDG_CURRENT_DESKTOP", "TarvanTest");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"tarvantest-mimeapps.list", "gnome-mimeapps.list"}) {
      unlink((sandbox_.configHome() + "/" + name).c_str());
    }
    ASSERT_EQ(SelfInstallFrom(U16(Self())), 1);
    if (c.list[0] != '\0') {
      ASSERT_TRUE(WriteFile(sandbox_.configHome() + "/" + c.list,
                            std::string("[Default Applications]\n") + kPackageType + "=" + c.value + "\n"));
    }
    EXPECT_EQ(AnotherProgramChosenByUser(), c.reported);
    // A real consumer of the lists agrees on who opens packages. xdg-mime
    // reads only a list's first entry, where the desktops (GIO, KDE) take the
    // first installed one, as the rules say: asked of one-entry lists only.
    if (std::string(c.value).find(';') + 1 == std::string(c.value).size()) {
      EXPECT_EQ(sandbox_.XdgMimeDefault(kPackageType) != "Tarvan.apk.desktop", c.reported)
          << sandbox_.XdgMimeDefault(kPackageType);
    }
  }
}

TEST_F(SelfInstallTest, WithoutADefaultFolderHandlerTheFolderVerbIsLeftOut) {
  // Desktops fall back to an associated entry when no default is named: the
  // verb would become the way every folder opens.
  EXPECT_EQ(SelfInstallFrom(U16(Self())), 1);
  EXPECT_FALSE(Exists(sandbox_.folderEntry()));
  EXPECT_EQ(KeyValue(sandbox_.mimeAppsList(), "Added Associations", "inode/directory"), "");
  EXPECT_NE(sandbox_.XdgMimeDefault("inode/directory"), "Tarvan.folder.desktop");
}

TEST_F(SelfInstallTest, AFolderVerbThatCannotBeWrittenStillGives1) {
  sandbox_.InstallFileManager();
  ASSERT_EQ(mkdir((sandbox_.dataHome()).c_str(), 0700), 0);
  ASSERT_EQ(mkdir((sandbox_.dataHome() + "/applications").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(sandbox_.folderEntry().c_str(), 0700), 0);  // a folder where its entry goes
  EXPECT_EQ(SelfInstallFrom(U16(Self())), 1);
  EXPECT_EQ(KeyValue(sandbox_.mimeAppsList(), "Added Associations", "inode/directory"), "");
}

TEST_F(SelfInstallTest, AnUnwritableAssociationGives0) {
  // A folder where mimeapps.list goes: the file type cannot be set.
  ASSERT_EQ(mkdir(sandbox_.configHome().c_str(), 0700), 0);
  ASSERT_EQ(mkdir(sandbox_.mimeAppsList().c_str(), 0700), 0);
  EXPECT_EQ(SelfInstallFrom(U16(Self())), 0);
  // What came before the failing step stays; later facts were not written.
  EXPECT_TRUE(Exists(sandbox_.installedProgram()));
  EXPECT_EQ(ReadFile(Tool()), ReadFile(TARVAN_ADB_PATH));
  EXPECT_FALSE(Exists(sandbox_.packageEntry()));
}

TEST_F(SelfInstallTest, ACopyThatFailsGives0AndLeavesTheFolder) {
  ASSERT_EQ(CreateDirectoryChain(U16(sandbox_.installedProgram() + "/")), 1);  // a folder in the program's place
  ASSERT_TRUE(WriteFile(sandbox_.installedProgram() + "/x", "x"));
  EXPECT_EQ(SelfInstallFrom(U16(Self())), 0);
  EXPECT_TRUE(Exists(sandbox_.installFolder()));
  EXPECT_FALSE(Exists(Tool()));
  EXPECT_FALSE(Exists(sandbox_.mimeAppsList()));
}

TEST_F(SelfInstallTest, AnOwnPathOf260UnitsGives0BeforeAnythingIsCreated) {
  std::string path = "/" + std::string(258, 'p');
  // 259 units fit the buffer: the install goes on (and fails at the copy of a missing file).
  EXPECT_EQ(SelfInstallFrom(U16(path)), 0);
  EXPECT_TRUE(Exists(sandbox_.installFolder()));
  ASSERT_EQ(rmdir(sandbox_.installFolder().c_str()), 0);
  path += 'p';
  EXPECT_EQ(SelfInstallFrom(U16(path)), 0);
  EXPECT_FALSE(Exists(sandbox_.installFolder()));
  EXPECT_EQ(SelfInstallFrom(u""), 0);
}

TEST_F(SelfInstallTest, ARunningInstalledCopyIsReplacedWithoutDisturbingIt) {
  // On Linux the copy lands under the name by a rename, which a running
  // program does not prevent (Windows refuses to write over it).
  ASSERT_EQ(CreateDirectoryChain(U16(sandbox_.installFolder())), 1);
  ASSERT_TRUE(WriteFile(sandbox_.installedProgram(), ReadFile("/bin/sleep")));
  ASSERT_EQ(chmod(sandbox_.installedProgram().c_str(), 0755), 0);
  std::string program = sandbox_.installedProgram(), seconds = "30";
  char* argv[] = {program.data(), seconds.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);

  EXPECT_EQ(SelfInstallFrom(U16(Self())), 1);
  EXPECT_EQ(ReadFile(sandbox_.installedProgram()), ReadFile(Self()));
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the running copy ended";
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// adb's server keeps running from the installed tool after every call: a
// running program cannot be written in place (ETXTBSY), only replaced.
TEST_F(SelfInstallTest, ARunningOldToolIsReplacedWithoutDisturbingIt) {
  ASSERT_EQ(CreateDirectoryChain(U16(sandbox_.installFolder())), 1);
  ASSERT_TRUE(WriteFile(Tool(), ReadFile("/bin/sleep")));
  ASSERT_EQ(chmod(Tool().c_str(), 0755), 0);
  std::string tool = Tool(), seconds = "30";
  char* argv[] = {tool.data(), seconds.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv, environ), 0);

  EXPECT_EQ(SelfInstallFrom(U16(Self())), 1);
  EXPECT_EQ(ReadFile(Tool()), ReadFile(TARVAN_ADB_PATH));
  EXPECT_TRUE(IsExecutable(Tool()));
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the running tool ended";
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// A user who keeps a file private (or shared with a group) keeps it so.
TEST_F(SelfInstallTest, TheFilesItRewritesKeepTheirModes) {
  ASSERT_EQ(SelfInstallFrom(U16(Self())), 1);
  const struct {
    std::string path;
    mode_t mode;
  } files[] = {
      {sandbox_.mimeAppsList(), 0600},
      {sandbox_.mimeAppsList(), 0640},
      {sandbox_.packageEntry(), 0600},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.path + " " + std::to_string(file.mode));
    ASSERT_EQ(chmod(file.path.c_str(), file.mode), 0);
    ASSERT_TRUE(WriteFile(file.path, ReadFile(file.path) + "# the user's own line\n"));
    EXPECT_EQ(SelfInstallFrom(U16(Self())), 1);
    struct stat st {};
    ASSERT_EQ(stat(file.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, file.mode);
    EXPECT_NE(ReadFile(file.path).find("# the user's own line\n"), std::string::npos);
  }
}

TEST(CreateDirectoryChainTest, Cases) {
  ScratchFolder folder;
  const std::string root = folder.path();
  ASSERT_TRUE(WriteFile(root + "/file", "x"));
  ASSERT_EQ(mkdir((root + "/plain").c_str(), 0755), 0);

  EXPECT_EQ(CreateDirectoryChain(u"C:\\"), 0);
  EXPECT_EQ(CreateDirectoryChain(u"/tm"), 0);
  EXPECT_EQ(CreateDirectoryChain(U16(root + "/plain")), 1);
  EXPECT_EQ(CreateDirectoryChain(U16(root + "/a/b/c")), 1);
  EXPECT_EQ(platform::ReadFileAttributes(U16(root + "/a/b/c")), platform::kAttributeDirectory);
  EXPECT_EQ(CreateDirectoryChain(U16(root + "/d/e/")), 1);
  EXPECT_EQ(platform::ReadFileAttributes(U16(root + "/d/e")), platform::kAttributeDirectory);
  // The last level exists as a file: its creation reports "exists" and passes.
  EXPECT_EQ(CreateDirectoryChain(U16(root + "/file")), 1);
  // A file in the middle stops the chain.
  EXPECT_EQ(CreateDirectoryChain(U16(root + "/file/x")), 0);
  // "\" is part of a Linux name, not a separator: one level, no stray "g\" level.
  EXPECT_EQ(CreateDirectoryChain(U16(root + "/g\\h")), 1);
  EXPECT_EQ(platform::ReadFileAttributes(U16(root + "/g\\h")), platform::kAttributeDirectory);
  EXPECT_FALSE(Exists(root + "/g\\"));
}

TEST(SupportFileTableOfThisBuild, ExpectsTheEmbeddedTool) {
  ASSERT_EQ(kSupportFileTable.size(), 1u);
  EXPECT_EQ(kSupportFileTable[0].resourceId, 2001);
  EXPECT_EQ(platform::ToUtf8(kSupportFileTable[0].fileName), "adb");
  EXPECT_EQ(kSupportFileTable[0].expectedChecksum, ResourceChecksum(2001));
  EXPECT_EQ(kSupportFileTable[0].expectedChecksum, FileChecksum(U16(TARVAN_ADB_PATH)));
}

}  // namespace
