#include "deploy/association.h"

#include <iterator>

#include "base/write_log.h"
#include "deploy/package_types.h"
#include "deploy/raw_resource.h"
#include "deploy/support_files.h"
#include "platform/file_names.h"
#include "platform/text.h"

const platform::FileTypeNames kPackageFileType{kPackageTypes[0].extension, kPackageTypes[0].mimeType, u"Tarvan.apk",
                                               u"Tarvan"};

namespace {

// The association's texts are built in buffers of 2048 units.
constexpr std::size_t kTextCapacity = 2048;

// A value read back must fit 2048 units with its terminator (4096 bytes).
bool ReadsAs(bool read, const std::u16string& value, const std::u16string& expected) {
  return read && value.size() + 1 <= kTextCapacity && platform::EqualsIgnoreAsciiCase(value, expected);
}

// The bundles and any other type after the first, each under a file type of
// its own beside the package's ("Tarvan.xapk" for ".xapk"), with the same
// icon and command; made known to a desktop that does not know it. Best
// effort, like the folder verb: the package's association is what the
// set-up reports.
void RegisterFurtherTypes(const std::u16string& icon, const std::u16string& command) {
  constexpr std::size_t kCount = std::size(kPackageTypes) - 1;
  if (kCount == 0) return;
  std::u16string fileTypes[kCount + 1];
  std::u16string patterns[kCount + 1];
  platform::FileTypeNames names[kCount + 1];
  std::u16string_view patternViews[kCount + 1];
  for (std::size_t i = 0; i < kCount; ++i) {
    const PackageType& type = kPackageTypes[i + 1];
    fileTypes[i] = u"Tarvan" + std::u16string(type.extension);
    patterns[i] = u"*" + std::u16string(type.extension);
    names[i] = platform::FileTypeNames{type.extension, type.mimeType, fileTypes[i], kPackageFileType.displayName};
    patternViews[i] = patterns[i];
  }
  if (!platform::DeclareFileTypes(names, kCount, patternViews))
    WriteLog("RegisterAssociation: file types not declared");
  for (std::size_t i = 0; i < kCount; ++i) {
    if (!platform::SetExtensionFileType(names[i]) || !platform::SetFileTypeIcon(names[i], icon) ||
        !platform::SetFileTypeOpenCommand(names[i], command)) {
      WriteLog("RegisterAssociation: %s not associated", platform::ToUtf8(names[i].extension).c_str());
    }
  }
}

}  // namespace

bool ProgramPath(std::u16string& path, std::size_t capacity) {
  std::u16string folder;
  if (!InstallFolder(folder, capacity)) return false;
  path = folder + platform::kPathSeparator + platform::kProgramFileName;
  return true;
}

int RegisterAssociation() {
  std::u16string folder;
  if (!InstallFolder(folder, kTextCapacity)) return 0;
  folder += platform::kPathSeparator;
  const std::u16string program = folder + platform::kProgramFileName;
  const std::u16string command = platform::OpenCommandText(program);

  if (!platform::SetExtensionFileType(kPackageFileType)) {
    WriteLog("RegisterAssociation: the file type of %s could not be set",
             platform::ToUtf8(kPackageFileType.extension).c_str());
    return 0;
  }
  if (platform::kProgramIconFileName[0] != u'\0' &&
      WriteResourceToFile(kProgramIconResource, folder + platform::kProgramIconFileName) == 0) {
    // Like an icon the program file lacks: the desktop shows its own instead.
    WriteLog("RegisterAssociation: no icon file written (resource %u)", static_cast<unsigned>(kProgramIconResource));
  }
  if (!platform::SetFileTypeIcon(kPackageFileType, platform::ProgramIconText(program))) {
    WriteLog("RegisterAssociation: the icon could not be set");
    return 0;
  }
  if (!platform::SetFileTypeOpenCommand(kPackageFileType, command)) {
    WriteLog("RegisterAssociation: the open command could not be set");
    return 0;
  }
  RegisterFurtherTypes(platform::ProgramIconText(program), command);
  if (!platform::SetFolderVerbCaption(kFolderVerb, kFolderVerbCaption)) {
    WriteLog("RegisterAssociation: folder verb caption not written");
  }
  if (!platform::SetFolderVerbCommand(kFolderVerb, command)) {
    WriteLog("RegisterAssociation: folder verb command not written");
  }
  platform::NotifyAssociationsChanged();
  return 1;
}

int CheckAssociation() {
  std::u16string value;
  if (!ReadsAs(platform::ReadExtensionFileType(kPackageFileType, value), value,
               std::u16string(kPackageFileType.fileType))) {
    return 0;
  }
  std::u16string program;
  if (!ProgramPath(program, kTextCapacity)) return 0;
  if (!ReadsAs(platform::ReadFileTypeIcon(kPackageFileType, value), value, platform::ProgramIconText(program))) {
    return 0;
  }
  if (!ProgramPath(program, kTextCapacity)) return 0;
  if (!ReadsAs(platform::ReadFileTypeOpenCommand(kPackageFileType, value), value, platform::OpenCommandText(program))) {
    return 0;
  }
  return 1;
}
