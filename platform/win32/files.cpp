#include <windows.h>
#include <ntsecapi.h>

#include <string>

#include "platform/files.h"
#include "platform/text.h"
#include "platform/win32/reparse_tag.h"

namespace platform {

namespace {

constexpr DWORD kPiece = 32768;
// How often, and how far apart, a replacement refused because the target is
// open is tried again.
constexpr int kMoveAttempts = 10;
constexpr DWORD kMoveRetryMilliseconds = 30;

std::wstring Wide(std::u16string_view text) {
  return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t FromHandle(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

bool SameFileInfo(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

bool PlainDiskFile(HANDLE h, BY_HANDLE_FILE_INFORMATION& info, bool singleName) {
  return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && !(singleName && info.nNumberOfLinks > 1);
}

HANDLE Refuse(HANDLE h) {
  CloseHandle(h);
  SetLastError(ERROR_ACCESS_DENIED);
  return INVALID_HANDLE_VALUE;
}

// Opens the name itself, never what a link or junction there points to, and
// keeps the handle only for a plain file on disk: no folder, pipe, console
// or device. `singleName` also refuses a file that other names (hard links)
// share, since writing it would change what those names hold.
HANDLE OpenPlainFile(std::u16string_view path, DWORD access, DWORD share, DWORD disposition, bool singleName) {
  const std::wstring name = Wide(path);
  const HANDLE h = CreateFileW(name.c_str(), access | FILE_READ_ATTRIBUTES, share, nullptr, disposition,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!PlainDiskFile(h, info, singleName)) return Refuse(h);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return h;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) ||
      win32::IsLinkReparseTag(tag.ReparseTag)) {
    return Refuse(h);
  }
  // A file whose data a filter driver serves (a cloud file, say): opened
  // again the ordinary way, so the driver brings its bytes (downloading
  // them if need be), and kept only if that is still this very file. The
  // first handle goes first, since its sharing may exclude the second.
  CloseHandle(h);
  const HANDLE served = CreateFileW(name.c_str(), access | FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (served == INVALID_HANDLE_VALUE) return served;
  BY_HANDLE_FILE_INFORMATION again{};
  if (!PlainDiskFile(served, again, singleName) || !SameFileInfo(info, again)) return Refuse(served);
  return served;
}

// Readers lock nobody out: a writer may replace the name meanwhile.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kShareForWriting = FILE_SHARE_READ | FILE_SHARE_DELETE;

bool Truncate(HANDLE h) {
  LARGE_INTEGER zero{};
  return SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) && SetEndOfFile(h);
}

}  // namespace

std::uint32_t ReadFileAttributes(std::u16string_view path) {
  // The system's own bits: the header's constants are the same values.
  return GetFileAttributesW(Wide(path).c_str());
}

File::~File() { Close(); }

File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoHandle; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = kNoHandle;
  }
  return *this;
}

bool File::OpenRead(std::u16string_view path) {
  Close();
  handle_ = FromHandle(OpenPlainFile(path, GENERIC_READ, kShareAll, OPEN_EXISTING, false));
  return IsOpen();
}

bool File::CreateWrite(std::u16string_view path) {
  Close();
  // Emptied only once it is known to be a plain file of one name.
  handle_ = FromHandle(OpenPlainFile(path, GENERIC_WRITE, kShareForWriting, OPEN_ALWAYS, true));
  if (IsOpen() && !Truncate(AsHandle(handle_))) Close();
  return IsOpen();
}

bool File::CreateNew(std::u16string_view path, unsigned /*mode*/) {
  Close();
  // CREATE_NEW on the name itself fails for any entry there, a link or a
  // junction included, even one pointing nowhere. Who may open the file is
  // decided by the folder's inherited access list, not by a mode.
  const std::wstring name = Wide(path);
  const HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, kShareForWriting, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  handle_ = FromHandle(h);
  return IsOpen();
}

bool File::OpenAppend(std::u16string_view path) {
  Close();
  // Append-only access: every write lands at the end, whoever else appends.
  handle_ = FromHandle(OpenPlainFile(path, FILE_APPEND_DATA | SYNCHRONIZE, kShareAll, OPEN_ALWAYS, true));
  return IsOpen();
}

bool File::Size(std::uint64_t& size) const {
  LARGE_INTEGER s{};
  if (!IsOpen() || !GetFileSizeEx(AsHandle(handle_), &s)) return false;
  size = static_cast<std::uint64_t>(s.QuadPart);
  return true;
}

long File::Read(void* buffer, std::size_t length) {
  if (!IsOpen()) return -1;
  const DWORD ask = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
  DWORD got = 0;
  if (!ReadFile(AsHandle(handle_), buffer, ask, &got, nullptr)) return -1;
  return static_cast<long>(got);
}

long File::Write(const void* buffer, std::size_t length) {
  if (!IsOpen()) return -1;
  const DWORD ask = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
  DWORD written = 0;
  if (!WriteFile(AsHandle(handle_), buffer, ask, &written, nullptr)) return -1;
  return static_cast<long>(written);
}

std::int64_t File::Seek(std::int64_t offset, int origin) {
  if (!IsOpen() || origin < 0 || origin > 2) return -1;
  const DWORD method = origin == 0 ? FILE_BEGIN : origin == 1 ? FILE_CURRENT : FILE_END;
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(AsHandle(handle_), distance, &position, method)) return -1;
  return position.QuadPart;
}

// Windows clones blocks only on ReFS (FSCTL_DUPLICATE_EXTENTS_TO_FILE), which
// a desktop's system drive does not use: every copy moves its bytes.
bool File::CloneFrom(const File&) { return false; }

bool File::Close() {
  if (!IsOpen()) return true;
  const BOOL ok = CloseHandle(AsHandle(handle_));
  handle_ = kNoHandle;
  return ok != FALSE;
}

namespace {

// Twelve hex digits from the system's random source: nobody can guess the
// name ahead of us and plant a link or a file of that name.
bool RandomSuffix(std::u16string& suffix) {
  unsigned char bytes[6];
  if (!RtlGenRandom(bytes, sizeof bytes)) return false;
  static const char16_t kDigits[] = u"0123456789abcdef";
  suffix.clear();
  for (const unsigned char b : bytes) {
    suffix += kDigits[b >> 4];
    suffix += kDigits[b & 15];
  }
  return true;
}

// Moves every byte from one open file to the other in pieces.
bool CopyContents(HANDLE from, HANDLE to) {
  static thread_local char buffer[kPiece];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(from, buffer, kPiece, &got, nullptr)) return false;
    if (got == 0) return true;
    const char* data = buffer;
    while (got > 0) {
      DWORD written = 0;
      if (!WriteFile(to, data, got, &written, nullptr) || written == 0) return false;
      data += written;
      got -= written;
    }
  }
}

}  // namespace

bool CreateTemporarySibling(std::u16string_view target, File& file, std::u16string& temporary, unsigned mode) {
  // A handful of tries: a clash of 48 random bits means someone is guessing.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::u16string suffix;
    if (!RandomSuffix(suffix)) return false;
    const std::u16string candidate = std::u16string(target) + u".tarvan-" + suffix + u".tmp";
    if (file.CreateNew(candidate, mode)) {
      temporary = candidate;
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

bool MoveIntoPlace(std::u16string_view temporary, std::u16string_view target) {
  const std::wstring from = Wide(temporary), to = Wide(target);
  // A rename replaces the name at the target, a link there included, and
  // never writes through it. While somebody has the target open (a reader,
  // a virus scanner looking at a new file) the system refuses to replace
  // it: such a look is brief, so try again a few times first.
  for (int attempt = 0; attempt < kMoveAttempts; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    const DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) break;
    Sleep(kMoveRetryMilliseconds);
  }
  DeleteFileW(from.c_str());
  return false;
}

bool CopyFileReplace(std::u16string_view from, std::u16string_view to) {
  const HANDLE source = OpenPlainFile(from, GENERIC_READ, kShareAll, OPEN_EXISTING, false);
  if (source == INVALID_HANDLE_VALUE) return false;
  File copy;
  std::u16string temporary;
  if (!CreateTemporarySibling(to, copy, temporary)) {
    CloseHandle(source);
    return false;
  }
  bool ok = CopyContents(source, AsHandle(copy.handle_));
  CloseHandle(source);
  if (!copy.Close()) ok = false;
  if (!ok) {
    RemoveFile(temporary);
    return false;
  }
  return MoveIntoPlace(temporary, to);
}

bool CopyFileOverwrite(std::u16string_view from, std::u16string_view to) {
  const HANDLE source = OpenPlainFile(from, GENERIC_READ, kShareAll, OPEN_EXISTING, false);
  if (source == INVALID_HANDLE_VALUE) return false;
  // Emptied only after the check that it is not the source itself.
  const HANDLE copy = OpenPlainFile(to, GENERIC_WRITE, kShareAll, OPEN_ALWAYS, true);
  bool ok = copy != INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  if (ok) ok = GetFileInformationByHandle(source, &a) && GetFileInformationByHandle(copy, &b);
  if (ok && !SameFileInfo(a, b)) ok = Truncate(copy) && CopyContents(source, copy);
  CloseHandle(source);
  if (copy != INVALID_HANDLE_VALUE && !CloseHandle(copy)) ok = false;
  return ok;
}

CreateFolderResult CreateFolder(std::u16string_view path) {
  if (CreateDirectoryW(Wide(path).c_str(), nullptr)) return CreateFolderResult::Created;
  return GetLastError() == ERROR_ALREADY_EXISTS ? CreateFolderResult::AlreadyExists : CreateFolderResult::Failed;
}

namespace {

// Every entry's name directly in `folder`, the dots left out.
template <typename Keep>
bool ForEachEntry(std::u16string_view folder, Keep keep) {
  if (folder.empty()) return false;
  std::wstring pattern = Wide(folder);
  if (pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  // Every name, matched here rather than by a "*.apk" pattern: the
  // system's pattern also matches short 8.3 aliases ("x.apkx" as X~1.APK).
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    // Only a drive's root has no dots: there an empty folder finds nothing.
    return GetLastError() == ERROR_FILE_NOT_FOUND;
  }
  do {
    const std::u16string name(reinterpret_cast<const char16_t*>(found.cFileName));
    if (name != u"." && name != u"..") keep(name);
  } while (FindNextFileW(search, &found));
  const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(search);
  return complete;
}

}  // namespace

bool FindFilesWithExtension(std::u16string_view folder, std::u16string_view extension,
                            std::vector<std::u16string>& names) {
  names.clear();
  return ForEachEntry(folder, [&](const std::u16string& name) {
    if (EndsWithIgnoreAsciiCase(name, extension)) names.push_back(name);
  });
}

bool ListFolder(std::u16string_view folder, std::vector<std::u16string>& names) {
  names.clear();
  return ForEachEntry(folder, [&](const std::u16string& name) { names.push_back(name); });
}

bool WriteFileAtomically(std::u16string_view path, std::string_view bytes) {
  File file;
  std::u16string temporary;
  if (!CreateTemporarySibling(path, file, temporary, 0644)) return false;
  bool ok = file.WriteAll(bytes.data(), bytes.size());
  if (!file.Close()) ok = false;
  if (!ok) {
    RemoveFile(temporary);
    return false;
  }
  return MoveIntoPlace(temporary, path);
}

bool RemoveFile(std::u16string_view path) { return DeleteFileW(Wide(path).c_str()) != FALSE; }

}  // namespace platform
