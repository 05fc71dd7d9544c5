/*
 * Wraps POSIX descriptors for file access: a File owns one descriptor in handle_ and closes it on
 * destruction, move assignment or reopening. Opening for reading, rewriting or appending goes
 * through OpenPlainFile, which refuses anything but a regular file, and for writes also a file
 * with several hard links. Replacements are written to a sibling with a random name created
 * exclusively, filled, given its permissions and closed, then renamed over the target by
 * MoveIntoPlace. Copies move bytes inside the kernel and fall back to reading and writing when
 * that fails.
 */
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text.h"

namespace platform {

// Read-only means that no one has a write bit, as in 0444 or 0555. A file that is neither a
// directory nor read-only reports kAttributeNormal alone.
std::uint32_t ReadFileAttributes(std::u16string_view path) {
  struct stat st {};
  if (stat(ToUtf8(path).c_str(), &st) != 0) return kInvalidFileAttributes;
  std::uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= kAttributeDirectory;
  if ((st.st_mode & 0222) == 0) attributes |= kAttributeReadOnly;
  if (attributes == 0) attributes = kAttributeNormal;
  return attributes;
}

File::~File() { Close(); }

// The moved-from File gives up its descriptor, so its destructor closes nothing.
File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoHandle; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The old descriptor is closed before the new one is taken over, so it cannot leak; the self
    // check keeps a self-move from closing its own handle.
    Close();
    handle_ = other.handle_;
    other.handle_ = kNoHandle;
  }
  return *this;
}

namespace {

// A File's handle is the descriptor itself, -1 for none.
int Descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

// Opens without waiting (a pipe with no writer would block the open itself),
// then keeps the descriptor only for a plain file; `singleName` also refuses a
// file that other names (hard links) share. Reads and writes block again after.
int OpenPlainFile(const std::string& path, int flags, bool singleName) {
  const int fd = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (singleName && st.st_nlink > 1) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    // Set after close, so the refusal reads as EINVAL whatever close left in errno.
    errno = EINVAL;
    return -1;
  }
  return fd;
}

}  // namespace

bool File::OpenRead(std::u16string_view path) {
  Close();
  handle_ = OpenPlainFile(ToUtf8(path), O_RDONLY, false);
  return IsOpen();
}

bool File::CreateWrite(std::u16string_view path) {
  Close();
  // Emptied only once it is known to be a plain file of one name.
  handle_ = OpenPlainFile(ToUtf8(path), O_WRONLY | O_CREAT | O_NOFOLLOW, true);
  // If emptying fails, the file is closed and false is returned rather than leaving old bytes past
  // whatever gets written.
  if (IsOpen() && ftruncate(Descriptor(handle_), 0) != 0) Close();
  return IsOpen();
}

bool File::CreateNew(std::u16string_view path, unsigned mode) {
  Close();
  // O_EXCL with O_NOFOLLOW fails with EEXIST whenever any entry, a symbolic link included, already
  // has the name; the mode keeps only permission bits and the umask still applies.
  handle_ = open(ToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 static_cast<mode_t>(mode & 0777));
  return IsOpen();
}

bool File::OpenAppend(std::u16string_view path) {
  Close();
  handle_ = OpenPlainFile(ToUtf8(path), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, true);
  return IsOpen();
}

bool File::Size(std::uint64_t& size) const {
  struct stat st {};
  // On failure, `size` is left untouched.
  if (!IsOpen() || fstat(Descriptor(handle_), &st) != 0) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

long File::Read(void* buffer, std::size_t length) {
  if (!IsOpen()) return -1;
  for (;;) {
    const ssize_t n = read(Descriptor(handle_), buffer, length);
    // An interrupted call is retried. Otherwise the count is returned as is: possibly short, 0 at
    // end of file, -1 on error.
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

long File::Write(const void* buffer, std::size_t length) {
  if (!IsOpen()) return -1;
  for (;;) {
    const ssize_t n = write(Descriptor(handle_), buffer, length);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

std::int64_t File::Seek(std::int64_t offset, int origin) {
  // Origins 0, 1 and 2 map to SEEK_SET, SEEK_CUR and SEEK_END; any other value returns -1 without
  // seeking.
  if (!IsOpen() || origin < 0 || origin > 2) return -1;
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  return static_cast<std::int64_t>(lseek(Descriptor(handle_), static_cast<off_t>(offset), whence));
}

bool File::CloneFrom(const File& source) {
  // FICLONE makes this file share the source's data blocks; it returns false on file systems that
  // cannot do that.
  return IsOpen() && source.IsOpen() && ioctl(Descriptor(handle_), FICLONE, Descriptor(source.handle_)) == 0;
}

bool File::Close() {
  // Closing a closed File succeeds. The handle is reset even when close fails, so a second Close
  // never hits a descriptor number reused elsewhere.
  if (!IsOpen()) return true;
  const int rc = close(Descriptor(handle_));
  handle_ = kNoHandle;
  return rc == 0;
}

namespace {

// Twelve hex digits from the kernel's random source: nobody can guess the
// name ahead of us and plant a link or a file of that name.
bool RandomSuffix(std::string& suffix) {
  unsigned char bytes[6];
  std::size_t have = 0;
  while (have < sizeof bytes) {
    const ssize_t n = getrandom(bytes + have, sizeof bytes - have, 0);
    if (n < 0 && errno == EINTR) continue;
    // A zero return counts as failure too, so the loop cannot spin forever.
    if (n <= 0) return false;
    have += static_cast<std::size_t>(n);
  }
  static const char kDigits[] = "0123456789abcdef";
  suffix.clear();
  // Each of the six bytes gives two digits, high nibble first: byte 171 gives "ab", twelve
  // characters in all.
  for (const unsigned char b : bytes) {
    suffix += kDigits[b >> 4];
    suffix += kDigits[b & 15];
  }
  return true;
}

}  // namespace

bool CreateTemporarySibling(std::u16string_view target, File& file, std::u16string& temporary, unsigned mode) {
  const std::string base = ToUtf8(target);
  // A handful of tries: a clash of 48 random bits means someone is guessing.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string suffix;
    if (!RandomSuffix(suffix)) return false;
    // A target "/d/f" gives "/d/f.tarvan-<12 digits>.tmp" in the same folder, so the later rename
    // stays on one file system.
    const std::u16string candidate = FromUtf8(base + ".tarvan-" + suffix + ".tmp");
    if (file.CreateNew(candidate, mode)) {
      temporary = candidate;
      return true;
    }
    // Only a name clash earns another try; any other failure ends at once.
    if (errno != EEXIST) return false;
  }
  return false;
}

bool MoveIntoPlace(std::u16string_view temporary, std::u16string_view target) {
  const std::string from = ToUtf8(temporary);
  // rename replaces the target in one step; when it fails, the sibling is removed so temporary
  // files do not pile up.
  if (rename(from.c_str(), ToUtf8(target).c_str()) == 0) return true;
  unlink(from.c_str());
  return false;
}

namespace {

// Moves the bytes inside the kernel where the file systems allow it; falls
// back to reading and writing when they do not (or a source reports no size).
bool CopyContents(int from, int to, off_t size) {
  off_t copied = 0;
  while (copied < size) {
    // Null offsets use and advance both descriptors' positions, so the read and write fallback
    // below resumes exactly where this loop stopped.
    const ssize_t n = copy_file_range(from, nullptr, to, nullptr, static_cast<std::size_t>(size - copied), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Only a first call failing with an error other than these gives up. A later failure or a
      // zero return falls through to plain reads, and a reported size of 0 skips this loop
      // entirely.
      if (copied == 0 && n < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP &&
          errno != EPERM) {
        return false;
      }
      break;
    }
    copied += n;
  }
  // The 32 KiB buffer stays off the stack, one per thread.
  static thread_local char buffer[32768];
  for (;;) {
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // Copying runs to the source's end of file, even past the size stat reported.
    if (n == 0) return true;
    const char* data = buffer;
    std::size_t left = static_cast<std::size_t>(n);
    while (left > 0) {
      const ssize_t w = write(to, data, left);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      data += w;
      left -= static_cast<std::size_t>(w);
    }
  }
}

// The source of a copy, open for reading; -1 unless it is a plain file.
int OpenCopySource(std::u16string_view from, struct stat& st) {
  const int source = OpenPlainFile(ToUtf8(from), O_RDONLY, false);
  if (source < 0) return -1;
  // `st` gives callers the source's size and mode.
  if (fstat(source, &st) != 0) {
    close(source);
    return -1;
  }
  return source;
}

}  // namespace

bool CopyFileReplace(std::u16string_view from, std::u16string_view to) {
  struct stat st {};
  const int source = OpenCopySource(from, st);
  if (source < 0) return false;
  File copy;
  std::u16string temporary;
  if (!CreateTemporarySibling(to, copy, temporary)) {
    close(source);
    return false;
  }
  bool ok = CopyContents(source, Descriptor(copy.handle_), st.st_size);
  close(source);
  // Keep the executable bits: the program copies itself.
  if (ok && fchmod(Descriptor(copy.handle_), st.st_mode & 0777) != 0) ok = false;
  // A failed close can mean lost written data, so it counts as failure.
  if (!copy.Close()) ok = false;
  if (!ok) {
    RemoveFile(temporary);
    return false;
  }
  return MoveIntoPlace(temporary, to);
}

bool CopyFileOverwrite(std::u16string_view from, std::u16string_view to) {
  struct stat st {};
  const int source = OpenCopySource(from, st);
  if (source < 0) return false;
  // Emptied only after the check that it is not the source itself.
  const int copy = OpenPlainFile(ToUtf8(to), O_WRONLY | O_CREAT | O_NOFOLLOW, true);
  struct stat existing {};
  bool ok = copy >= 0 && fstat(copy, &existing) == 0;
  // Same device and inode means `to` names the source itself; truncating would destroy it, so
  // nothing is copied and the result stays true.
  if (ok && !(st.st_dev == existing.st_dev && st.st_ino == existing.st_ino)) {
    ok = ftruncate(copy, 0) == 0 && CopyContents(source, copy, st.st_size);
  }
  close(source);
  if (copy >= 0 && close(copy) != 0) ok = false;
  return ok;
}

CreateFolderResult CreateFolder(std::u16string_view path) {
  // Created with 0755 minus the umask. EEXIST also comes back when a non-folder has the name, so
  // AlreadyExists does not prove a folder.
  if (mkdir(ToUtf8(path).c_str(), 0755) == 0) return CreateFolderResult::Created;
  return errno == EEXIST ? CreateFolderResult::AlreadyExists : CreateFolderResult::Failed;
}

bool FindFilesWithExtension(std::u16string_view folder, std::u16string_view extension,
                            std::vector<std::u16string>& names) {
  names.clear();
  DIR* dir = opendir(ToUtf8(folder).c_str());
  if (dir == nullptr) return false;
  // Entries come in readdir order, unsorted, and folders are listed like files; a readdir error
  // looks the same as the end of the list.
  while (const dirent* entry = readdir(dir)) {
    const std::u16string name = FromUtf8(entry->d_name);
    if (name == u"." || name == u"..") continue;
    // The ending is compared ignoring ASCII case: extension u".txt" also matches "A.TXT".
    if (EndsWithIgnoreAsciiCase(name, extension)) names.push_back(name);
  }
  closedir(dir);
  return true;
}

bool ListFolder(std::u16string_view folder, std::vector<std::u16string>& names) {
  names.clear();
  DIR* dir = opendir(ToUtf8(folder).c_str());
  if (dir == nullptr) return false;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(FromUtf8(name));
  }
  closedir(dir);
  return true;
}

bool WriteFileAtomically(std::u16string_view path, std::string_view bytes) {
  File file;
  std::u16string temporary;
  if (!CreateTemporarySibling(path, file, temporary, 0644)) return false;
  bool ok = file.WriteAll(bytes.data(), bytes.size());
  // A file the user keeps private (mimeapps.list at 0600) stays private.
  struct stat existing {};
  // lstat does not follow links: if `path` is a symbolic link, the new file keeps 0644 minus the
  // umask, and the rename replaces the link itself.
  if (ok && lstat(ToUtf8(path).c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
      fchmod(Descriptor(file.handle_), existing.st_mode & 07777) != 0) {
    ok = false;
  }
  if (!file.Close()) ok = false;
  if (!ok) {
    RemoveFile(temporary);
    return false;
  }
  return MoveIntoPlace(temporary, path);
}

// unlink removes one name; it fails on folders.
bool RemoveFile(std::u16string_view path) { return unlink(ToUtf8(path).c_str()) == 0; }

}  // namespace platform
