// A private desktop for self-install tests: ProgramFiles and the XDG folders
// point into a test folder, so nothing of the user's desktop is read or changed.
#pragma once

#include <string>

#include "tests/support/files.h"
#include "tests/support/scratch_folder.h"

class XdgSandbox {
 public:
  XdgSandbox();
  ~XdgSandbox();

  std::string programFiles() const { return root_ / "programs"; }
  std::string installFolder() const { return programFiles() + "/Tarvan"; }
  std::string installedProgram() const { return installFolder() + "/tarvan"; }
  std::string dataHome() const { return root_ / "data"; }
  std::string configHome() const { return root_ / "config"; }
  std::string systemData() const { return root_ / "share"; }
  std::string systemConfig() const { return root_ / "etc-xdg"; }
  std::string mimeAppsList() const { return configHome() + "/mimeapps.list"; }
  std::string packageEntry() const { return dataHome() + "/applications/Tarvan.apk.desktop"; }
  std::string folderEntry() const { return dataHome() + "/applications/Tarvan.folder.desktop"; }

  // A file manager installed system-wide and named the default folder
  // handler, as desktops ship them.
  void InstallFileManager() const;

  // What `xdg-mime query default <mimeType>` prints, without its line end.
  std::string XdgMimeDefault(const std::string& mimeType) const;

 private:
  tests_support::ScratchFolder root_;
};

// The value of `key` in the first group `group` of a key file; "" when absent.
std::string KeyValue(const std::string& path, const std::string& group, const std::string& key);
