#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "platform/process.h"
#include "platform/win32/command_line.h"

namespace platform {

namespace {

const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

}  // namespace

std::vector<std::u16string> CommandLineArguments() {
  std::vector<std::u16string> arguments;
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
  LocalFree(argv);
  return arguments;
}

// Windows keeps the command line itself (GetCommandLineW), in UTF-16, so
// the entry point's 8-bit copy is not needed.
void SetCommandLineArguments(int /*argc*/, char** /*argv*/) {}

void EndProcess(int code) {
  std::fflush(nullptr);
  // At once, from any thread: ExitProcess would first stop the other threads
  // wherever they are and then run every library's detach code, which waits
  // forever on a lock (GDI+'s, the heap's) that a stopped thread held. No
  // static destructor runs either way.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  ExitProcess(static_cast<UINT>(code));
}

std::u16string FindProgramOnPath(const std::u16string& name) {
  std::u16string path;
  {
    std::wstring buffer(4096, L'\0');
    const DWORD n = GetEnvironmentVariableW(L"PATH", buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n >= buffer.size()) {
      buffer.resize(n);
      if (GetEnvironmentVariableW(L"PATH", buffer.data(), n) >= n) return {};
    }
    path.assign(reinterpret_cast<const char16_t*>(buffer.c_str()));
  }
  wchar_t found[MAX_PATH + 1];
  // Only the folders of PATH, not the program's own or the current one.
  const DWORD n = SearchPathW(Wide(path), Wide(name), L".exe", MAX_PATH + 1, found, nullptr);
  if (n == 0 || n > MAX_PATH) return {};
  const DWORD attributes = GetFileAttributesW(found);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(found), n);
}

bool StartDetachedProgram(const std::u16string& program, const std::vector<std::u16string>& arguments) {
  std::u16string line = win32::BuildCommandLine(program, arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // Nothing of ours is inherited; nobody waits for it.
  if (!CreateProcessW(Wide(program), reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &started)) {
    return false;
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return true;
}

bool OpenWithDesktop(const std::u16string& address) {
  // Some handlers the shell hands an address to are COM objects: the calling
  // thread (a short-lived one of ours) needs COM started.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const HINSTANCE result = ShellExecuteW(nullptr, L"open", Wide(address), nullptr, nullptr, SW_SHOWNORMAL);
  if (SUCCEEDED(com)) CoUninitialize();
  // Values above 32 mean success, by the function's old convention.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace platform
