/*
 * Gives each test a private desktop. The constructor creates the program and system folders under
 * the scratch root, points ProgramFiles and the XDG variables there, and clears the variables that
 * reveal a running desktop. The destructor unsets the five path variables rather than restoring
 * earlier values.
 */
#include "tests/deploy/xdg_sandbox.h"

#include <cstdlib>
#include <sys/stat.h>

#include "platform/posix/key_file.h"
#include "platform/process.h"
#include "platform/text.h"

using tests_support::ReadFile;
using tests_support::WriteFile;

namespace {

// Variables through which a running desktop is detected; the constructor unsets all of them so
// that only the files decide.
const char* const kDesktopVariables[] = {"XDG_CURRENT_DESKTOP",      "DESKTOP_SESSION",         "KDE_FULL_SESSION",
                                         "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "DISPLAY",
                                         "WAYLAND_DISPLAY",          "XDG_MENU_PREFIX"};

}  // namespace

XdgSandbox::XdgSandbox() {
  mkdir(programFiles().c_str(), 0755);
  mkdir(systemData().c_str(), 0755);
  mkdir(systemConfig().c_str(), 0755);
  setenv("ProgramFiles", programFiles().c_str(), 1);
  setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
  setenv("XDG_CONFIG_HOME", configHome().c_str(), 1);
  setenv("XDG_DATA_DIRS", systemData().c_str(), 1);
  setenv("XDG_CONFIG_DIRS", systemConfig().c_str(), 1);
  // xdg-mime asks the running desktop when it detects one; these tests want
  // the freedesktop.org files alone.
  for (const char* name : kDesktopVariables) unsetenv(name);
}

XdgSandbox::~XdgSandbox() {
  // The desktop variables in kDesktopVariables are left unset afterwards.
  for (const char* name : {"ProgramFiles", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) {
    unsetenv(name);
  }
}

void XdgSandbox::InstallFileManager() const {
  mkdir((systemData() + "/applications").c_str(), 0755);
  // A system-wide desktop entry, and a system mimeapps.list naming it the default for
  // inode/directory.
  WriteFile(systemData() + "/applications/files.desktop",
            "[Desktop Entry]\nType=Application\nName=Files\nExec=/bin/true %U\nMimeType=inode/directory;\n");
  WriteFile(systemConfig() + "/mimeapps.list", "[Default Applications]\ninode/directory=files.desktop;\n");
}

std::string XdgSandbox::XdgMimeDefault(const std::string& mimeType) const {
  const std::u16string tool = platform::FindProgramOnPath(u"xdg-mime");
  // A placeholder that cannot match a desktop file name, so a missing xdg-mime fails a comparison
  // instead of passing as empty.
  if (tool.empty()) return "(no xdg-mime)";
  const platform::ChildRun run =
      platform::RunHiddenTool(tool, {u"query", u"default", platform::FromUtf8(mimeType)}, u"", 20000, 4096);
  std::string out = run.output;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string KeyValue(const std::string& path, const std::string& group, const std::string& key) {
  std::string value;
  // Empty both when the key is absent and when the reader fails.
  return platform::posix::GetKeyFileValue(ReadFile(path), group, key, value) ? value : std::string();
}
