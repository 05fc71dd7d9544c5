/*
 * Keeps a port number in a temporary file as two bytes, low byte first: WritePortFile stores it,
 * ReadPortFile reads it back and DeletePortFile removes the file.
 */
#include <string>

#include "base/temporary_file.h"
#include "control/handoff_channel.h"
#include "platform/files.h"

bool PortFilePath(std::u16string& path) { return TemporaryFilePath(u"Tarvan.dat", path); }

bool WritePortFile(std::uint16_t port) {
  std::u16string path;
  if (!PortFilePath(path)) return false;
  // Low byte first whatever the processor's byte order, so port 8080 (0x1F90) is stored as 0x90
  // then 0x1F.
  const char bytes[2] = {static_cast<char>(port & 0xFF), static_cast<char>(port >> 8)};
  if (platform::WriteFileAtomically(path, std::string_view(bytes, sizeof bytes))) return true;
  // A stale port would lead later launches to whatever now listens there.
  platform::RemoveFile(path);
  return false;
}

bool ReadPortFile(std::uint16_t& port) {
  std::u16string path;
  if (!PortFilePath(path)) return false;
  platform::File file;
  if (!file.OpenRead(path)) return false;
  unsigned char bytes[2];
  std::size_t have = 0;
  // A read may return fewer bytes than asked, so this loops; a file of fewer than two bytes
  // returns false and leaves `port` unset.
  while (have < sizeof bytes) {
    const long n = file.Read(bytes + have, sizeof bytes - have);
    if (n <= 0) return false;
    have += static_cast<std::size_t>(n);
  }
  port = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
  return true;
}

void DeletePortFile() {
  std::u16string path;
  if (PortFilePath(path)) platform::RemoveFile(path);
}
