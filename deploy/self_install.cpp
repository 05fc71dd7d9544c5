#include "deploy/self_install.h"

#include <string>

#include "base/write_log.h"
#include "deploy/association.h"
#include "deploy/support_files.h"
#include "platform/environment.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/text.h"

namespace {

bool IsWindowProgram(std::u16string_view path) {
  const std::u16string_view name = platform::kWindowProgramFileName;
  if (name.empty() || path.size() <= name.size()) return false;
  return path.substr(path.size() - name.size()) == name &&
         path[path.size() - name.size() - 1] == platform::kPathSeparator;
}

bool InstallProgramFile(std::u16string_view from, const std::u16string& to) {
  // Started from the install folder itself: nothing to copy. Whether two paths
  // name one file is the file system's question (letter case, links).
  if (platform::IsSameFile(from, to) || platform::CopyFileReplace(from, to)) return true;
  WriteLog("SelfInstall: cannot copy the program to %s", platform::ToUtf8(to).c_str());
  return false;
}

}  // namespace

int SelfInstall(ToolServerStop stopServer) { return SelfInstallFrom(platform::OwnExecutablePath(), stopServer); }

int SelfInstallFrom(std::u16string_view runningPath, ToolServerStop stopServer) {
  // A path that fills the whole 260-unit buffer may have been cut short.
  if (runningPath.empty() || runningPath.size() >= platform::kMaxPath) {
    WriteLog("SelfInstall: own path unusable (%zu units)", runningPath.size());
    return 0;
  }
  std::u16string folder;
  if (!InstallFolder(folder, platform::kMaxPath)) return 0;
  if (CreateDirectoryChain(folder) == 0) {
    WriteLog("SelfInstall: cannot create %s", platform::ToUtf8(folder).c_str());
    return 0;
  }
  const std::u16string installed = folder + platform::kPathSeparator;
  // The launcher "tarvan" started the window program beside it, which runs
  // this: both go to the install folder, where the association names the
  // launcher. A program running on its own is copied under the program's name.
  std::u16string launcher;
  if (IsWindowProgram(runningPath)) launcher = platform::SiblingPath(runningPath, platform::kProgramFileName);
  const bool twoFiles = !launcher.empty() && platform::ReadFileAttributes(launcher) != platform::kInvalidFileAttributes;
  if (twoFiles) {
    if (!InstallProgramFile(launcher, installed + platform::kProgramFileName) ||
        !InstallProgramFile(runningPath, installed + platform::kWindowProgramFileName)) {
      return 0;
    }
  } else if (!InstallProgramFile(runningPath, installed + platform::kProgramFileName)) {
    return 0;
  }
  UpdateSupportFiles(kSupportFileTable, stopServer);
  RegisterAssociation();
  return VerifySupportFiles() > 0 && CheckAssociation() > 0 ? 1 : 0;
}

int CreateDirectoryChain(std::u16string_view path) {
  if (path.size() < 4) return 0;
  if (platform::ReadFileAttributes(path) == platform::kAttributeDirectory) return 1;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // "/" separates everywhere; "\" only where it is the platform's separator
    // (on Linux it is an ordinary character of a name).
    const bool separator = path[i] == u'/' || path[i] == platform::kPathSeparator;
    if (!separator && i + 1 != path.size()) continue;
    // The level's name keeps its trailing separator.
    if (platform::CreateFolder(path.substr(0, i + 1)) == platform::CreateFolderResult::Failed && i > 2) return 0;
  }
  return 1;
}
