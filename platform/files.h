// Files and folders. Reads and writes go through File in whatever piece size
// the caller asks for; the system always uses 32768-byte pieces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

constexpr std::uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;
constexpr std::uint32_t kAttributeReadOnly = 0x01;
constexpr std::uint32_t kAttributeHidden = 0x02;
constexpr std::uint32_t kAttributeDirectory = 0x10;
constexpr std::uint32_t kAttributeNormal = 0x80;

// Attribute bits of a path, or kInvalidFileAttributes when it names nothing.
std::uint32_t GetFileAttributes(std::u16string_view path);

class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  // An existing file, for reading; others may read it meanwhile.
  bool OpenRead(std::u16string_view path);
  // A new or emptied file, for writing (replaces what was there).
  bool CreateWrite(std::u16string_view path);
  // An existing or new file, writes going to its end.
  bool OpenAppend(std::u16string_view path);

  bool IsOpen() const { return handle_ >= 0; }
  // Size in bytes; false when it cannot be read.
  bool Size(std::uint64_t& size) const;
  // Bytes delivered (0 at the end), or -1 on error.
  long Read(void* buffer, std::size_t length);
  // Bytes written, or -1 on error.
  long Write(const void* buffer, std::size_t length);
  // Writes every byte, in pieces of at most 32768; false on the first failure.
  bool WriteAll(const void* buffer, std::size_t length);
  bool Close();

 private:
  int handle_ = -1;
};

// Copies `from` over `to`, replacing it. Atomic on Linux: a reader of `to`
// sees either the old or the new file.
bool CopyFileReplace(std::u16string_view from, std::u16string_view to);

// Copies `from` over `to` in place, as cp does: `to` is created or emptied and
// rewritten, so a reader may meanwhile see it partly written, and a link at
// `to` is not followed. For large files in folders of our own: it spares the
// rename over an existing file, which makes some file systems write the data
// out first. Copying a file onto itself leaves it as it is.
bool CopyFileOverwrite(std::u16string_view from, std::u16string_view to);

enum class CreateFolderResult { Created, AlreadyExists, Failed };
CreateFolderResult CreateFolder(std::u16string_view path);

// Names (not paths) of the entries directly in `folder` whose names end with
// `extension` ("." included), ASCII case ignored, in the order the file system
// lists them. "." and ".." never match. False when the folder cannot be listed.
bool FindFilesWithExtension(std::u16string_view folder, std::u16string_view extension,
                            std::vector<std::u16string>& names);

// Names (not paths) of every entry directly in `folder`, "." and ".." left
// out, in the order the file system lists them. False when it cannot be listed.
bool ListFolder(std::u16string_view folder, std::vector<std::u16string>& names);

// Writes a whole file through a temporary sibling renamed into place, so a
// crash never leaves it cut short. The file gets mode 0644 on Linux.
bool WriteFileAtomically(std::u16string_view path, std::string_view bytes);

// Reads a whole (small) file; false when it cannot be read.
bool ReadWholeFile(std::u16string_view path, std::string& bytes);

bool DeleteFile(std::u16string_view path);

// Lets the file be run as a program (the tool files the system writes): on
// Linux each read permission gains its execute permission; Windows needs none.
bool MakeExecutable(std::u16string_view path);

// True when both paths name the same existing file (Linux: the same device
// and inode, so links and letter case are judged as the file system does).
bool IsSameFile(std::u16string_view a, std::u16string_view b);

}  // namespace platform
