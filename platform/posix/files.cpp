#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text.h"

namespace platform {

std::uint32_t GetFileAttributes(std::u16string_view path) {
  struct stat st {};
  if (stat(ToUtf8(path).c_str(), &st) != 0) return kInvalidFileAttributes;
  std::uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= kAttributeDirectory;
  if ((st.st_mode & 0222) == 0) attributes |= kAttributeReadOnly;
  if (attributes == 0) attributes = kAttributeNormal;
  return attributes;
}

File::~File() { Close(); }

File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

bool File::OpenRead(std::u16string_view path) {
  Close();
  handle_ = open(ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
  return handle_ >= 0;
}

bool File::CreateWrite(std::u16string_view path) {
  Close();
  handle_ = open(ToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return handle_ >= 0;
}

bool File::OpenAppend(std::u16string_view path) {
  Close();
  handle_ = open(ToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  return handle_ >= 0;
}

bool File::Size(std::uint64_t& size) const {
  struct stat st {};
  if (handle_ < 0 || fstat(handle_, &st) != 0) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

long File::Read(void* buffer, std::size_t length) {
  if (handle_ < 0) return -1;
  for (;;) {
    const ssize_t n = read(handle_, buffer, length);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

long File::Write(const void* buffer, std::size_t length) {
  if (handle_ < 0) return -1;
  for (;;) {
    const ssize_t n = write(handle_, buffer, length);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

bool File::WriteAll(const void* buffer, std::size_t length) {
  const char* data = static_cast<const char*>(buffer);
  while (length > 0) {
    const long n = Write(data, length < 32768 ? length : 32768);
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool File::Close() {
  if (handle_ < 0) return true;
  const int rc = close(handle_);
  handle_ = -1;
  return rc == 0;
}

namespace {

std::string TemporarySibling(const std::string& target) {
  return target + ".tarvan-" + std::to_string(getpid()) + ".tmp";
}

}  // namespace

namespace {

// Moves the bytes inside the kernel where the file systems allow it; falls
// back to reading and writing when they do not (or a source reports no size).
bool CopyContents(int from, int to, off_t size) {
  off_t copied = 0;
  while (copied < size) {
    const ssize_t n = copy_file_range(from, nullptr, to, nullptr, static_cast<std::size_t>(size - copied), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (copied == 0 && n < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL &&
          errno != EOPNOTSUPP && errno != EPERM) {
        return false;
      }
      break;
    }
    copied += n;
  }
  static thread_local char buffer[32768];
  for (;;) {
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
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

// The source of a copy, open for reading; -1 when missing or a folder.
int OpenCopySource(std::u16string_view from, struct stat& st) {
  const int source = open(ToUtf8(from).c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return -1;
  if (fstat(source, &st) != 0 || S_ISDIR(st.st_mode)) {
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
  const std::string target = ToUtf8(to);
  const std::string temporary = TemporarySibling(target);
  const int copy = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (copy < 0) {
    close(source);
    return false;
  }
  bool ok = CopyContents(source, copy, st.st_size);
  close(source);
  // Keep the executable bits: the program copies itself.
  if (ok && fchmod(copy, st.st_mode & 0777) != 0) ok = false;
  if (close(copy) != 0) ok = false;
  if (ok && rename(temporary.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) unlink(temporary.c_str());
  return ok;
}

bool CopyFileOverwrite(std::u16string_view from, std::u16string_view to) {
  struct stat st {};
  const int source = OpenCopySource(from, st);
  if (source < 0) return false;
  // Emptied only after the check that it is not the source itself.
  const int copy = open(ToUtf8(to).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  struct stat existing {};
  bool ok = copy >= 0 && fstat(copy, &existing) == 0;
  if (ok && !(st.st_dev == existing.st_dev && st.st_ino == existing.st_ino)) {
    ok = ftruncate(copy, 0) == 0 && CopyContents(source, copy, st.st_size);
  }
  close(source);
  if (copy >= 0 && close(copy) != 0) ok = false;
  return ok;
}

CreateFolderResult CreateFolder(std::u16string_view path) {
  if (mkdir(ToUtf8(path).c_str(), 0755) == 0) return CreateFolderResult::Created;
  return errno == EEXIST ? CreateFolderResult::AlreadyExists : CreateFolderResult::Failed;
}

bool FindFilesWithExtension(std::u16string_view folder, std::u16string_view extension,
                            std::vector<std::u16string>& names) {
  names.clear();
  DIR* dir = opendir(ToUtf8(folder).c_str());
  if (dir == nullptr) return false;
  while (const dirent* entry = readdir(dir)) {
    const std::u16string name = FromUtf8(entry->d_name);
    if (name == u"." || name == u"..") continue;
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
  const std::string target = ToUtf8(path);
  const std::string temporary = TemporarySibling(target);
  File file;
  if (!file.CreateWrite(FromUtf8(temporary))) return false;
  bool ok = file.WriteAll(bytes.data(), bytes.size());
  if (!file.Close()) ok = false;
  if (ok && rename(temporary.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) unlink(temporary.c_str());
  return ok;
}

bool ReadWholeFile(std::u16string_view path, std::string& bytes) {
  bytes.clear();
  File file;
  if (!file.OpenRead(path)) return false;
  char buffer[32768];
  for (;;) {
    const long n = file.Read(buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

bool DeleteFile(std::u16string_view path) { return unlink(ToUtf8(path).c_str()) == 0; }

}  // namespace platform
