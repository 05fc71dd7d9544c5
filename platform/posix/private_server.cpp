#include <string>
#include <sys/un.h>

#include "platform/environment.h"
#include "platform/posix/temp_folder.h"
#include "platform/private_server.h"
#include "platform/text.h"

namespace platform {

namespace posix {

std::string PrivateSocketFolder(const std::string& temporaryFolder, const std::string& fallbackParent,
                                std::size_t nameBytes) {
  // A longer path does not fit a socket address; a tool may cut it short
  // and listen somewhere else entirely.
  const auto fits = [&](const std::string& folder) {
    return folder.size() + nameBytes < sizeof sockaddr_un{}.sun_path;
  };
  if (temporaryFolder.size() > 1 && fits(temporaryFolder) &&
      IsClosedFolderOfOurs(temporaryFolder.substr(0, temporaryFolder.size() - 1))) {
    return temporaryFolder;
  }
  // A temporary folder others may enter (the socket's own mode would then
  // be all that kept them out), or one too deep.
  const std::string folder = TempFolderIn(fallbackParent);
  return !folder.empty() && fits(folder) ? folder : std::string();
}

}  // namespace posix

bool FindPrivateServerPlace(std::u16string_view name, PrivateServerPlace& place) {
  place = {};
  const std::string socketName = ToUtf8(name);
  const std::string folder =
      posix::PrivateSocketFolder(ToUtf8(TemporaryFolder()), posix::FallbackTemporaryParent(), socketName.size());
  if (folder.empty()) return false;
  place.socketPath = FromUtf8(folder + socketName);
  return true;
}

}  // namespace platform
