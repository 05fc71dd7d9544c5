// Files and folders. Reads and writes go through File in whatever piece size
// the caller asks for; the system always uses 32768-byte pieces.
#pragma once

#include <cstddef>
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
std::uint32_t ReadFileAttributes(std::u16string_view path);

class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  // Every open refuses anything but a plain file (a folder, a pipe, a device)
  // without waiting on it, so a pipe planted under a name never hangs us.

  // An existing file, for reading; others may read it meanwhile.
  bool OpenRead(std::u16string_view path);
  // A new or emptied file, for writing (replaces what was there). A link at
  // the path is not followed, and a file with further names (hard links) is
  // refused: emptying it would change what those names hold.
  bool CreateWrite(std::u16string_view path);
  // A file that did not exist: false when any entry has the name, a link
  // included. `mode` is narrowed by the process's umask on Linux.
  bool CreateNew(std::u16string_view path, unsigned mode = 0600);
  // An existing or new file, writes going to its end; links and files with
  // further names are refused as for CreateWrite.
  bool OpenAppend(std::u16string_view path);

  bool IsOpen() const { return handle_ != kNoHandle; }
  // Size in bytes; false when it cannot be read.
  bool Size(std::uint64_t& size) const;
  // Bytes delivered (0 at the end), or -1 on error.
  long Read(void* buffer, std::size_t length);
  // Bytes written, or -1 on error.
  long Write(const void* buffer, std::size_t length);
  // Writes every byte, in pieces of at most 32768; false on the first failure.
  bool WriteAll(const void* buffer, std::size_t length);
  // Moves the position (origin 0 the start, 1 the current one, 2 the end);
  // the new position, or -1 on error.
  std::int64_t Seek(std::int64_t offset, int origin);
  // Makes this new, empty file, open for writing, a clone of `source`: it
  // shares the source's blocks, so no data moves (Linux FICLONE, on file
  // systems that have it). False, leaving this file empty, where the file
  // system cannot.
  bool CloneFrom(const File& source);
  bool Close();

 private:
  // They set the permission bits and move bytes on the descriptor itself.
  friend bool CopyFileReplace(std::u16string_view from, std::u16string_view to);
  friend bool WriteFileAtomically(std::u16string_view path, std::string_view bytes);

  // The system's own handle of the open file (a descriptor on Linux, a
  // HANDLE on Windows), kept as an integer wide enough for either; only the
  // platform's implementation looks inside. Both systems' "no file" is -1.
  using Handle = std::intptr_t;
  static constexpr Handle kNoHandle = -1;
  static_assert(sizeof(Handle) >= sizeof(void*), "a Windows HANDLE is a pointer");

  Handle handle_ = kNoHandle;
};

// A new file beside `target`, in the same folder, under a name nobody can
// guess, created only where no entry of that name exists (CreateNew), open
// for writing. `temporary` receives its path. The caller writes it, closes it
// and hands it to MoveIntoPlace, or deletes it.
bool CreateTemporarySibling(std::u16string_view target, File& file, std::u16string& temporary, unsigned mode = 0600);

// Renames `temporary` over `target` in one step: a reader of `target` sees the
// old file or the new one, and a link or another file's name at `target` is
// replaced, never written through. On failure the temporary file is removed.
bool MoveIntoPlace(std::u16string_view temporary, std::u16string_view target);

// Receives each piece of a file as it is read, in order.
using PieceObserver = void (*)(void* context, const void* bytes, std::size_t length);

// Copies `from` into a new temporary sibling of `target` (as
// CreateTemporarySibling makes it) and hands every piece to `observe` in the
// same pass: one read of the source serves both the copy and what the caller
// computes over its bytes (a checksum), and what `observe` saw is exactly
// what the copy holds. Where the file system can, the copy is a clone
// (File::CloneFrom) and `observe` reads the clone. Only a plain file is
// copied, up to the size it had when opened. `temporary` receives the copy's
// path: the caller moves it into place or removes it. False, with nothing
// left behind, when the source cannot be read to that size or the copy
// cannot be written.
bool CopyToTemporarySibling(std::u16string_view from, std::u16string_view target, std::u16string& temporary,
                            PieceObserver observe, void* context);

// Copies `from` over `to`, replacing it, through a temporary sibling moved
// into place (so a running program at `to` is replaced, not refused). The copy
// keeps the source's permission bits. Only a plain file is copied.
bool CopyFileReplace(std::u16string_view from, std::u16string_view to);

// Copies `from` over `to` in place, as cp does: `to` is created or emptied and
// rewritten, so a reader may meanwhile see it partly written; a link at `to`
// is not followed and a file with further names is refused. For large files in folders of our own: it spares the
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
// crash never leaves it cut short. An existing file keeps its permission
// bits; a new one gets mode 0644 (narrowed by the umask) on Linux.
bool WriteFileAtomically(std::u16string_view path, std::string_view bytes);

// Reads a whole (small) file; false when it cannot be read.
bool ReadWholeFile(std::u16string_view path, std::string& bytes);

bool RemoveFile(std::u16string_view path);

// Lets the file be run as a program (the tool files the system writes): on
// Linux each read permission gains its execute permission; Windows needs none.
bool MakeExecutable(std::u16string_view path);

// `path` as this process would find it from its current folder, but no
// longer depending on that folder: what another process (the running
// instance, whose current folder differs) can open. An absolute path comes
// back as it is; a relative one gets the current folder in front (Windows:
// as GetFullPathNameW makes it, drive-relative and root-relative forms
// included). Empty when `path` is empty or the current folder cannot be had.
std::u16string AbsolutePath(std::u16string_view path);

// True when both paths name the same existing file (Linux: the same device
// and inode, so links and letter case are judged as the file system does).
bool IsSameFile(std::u16string_view a, std::u16string_view b);

}  // namespace platform
