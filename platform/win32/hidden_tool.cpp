#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/win32/command_line.h"

namespace platform {

namespace {

// Room for what a chatty tool prints between two looks at the pipe.
constexpr DWORD kPipeBytes = 65536;
// How long the loop sleeps on the child when the pipe is empty.
constexpr DWORD kPollMilliseconds = 10;
// After the child ends, what it left in the pipe is taken for at most this
// long: a server it started may hold the write end and keep writing.
constexpr ULONGLONG kDrainMilliseconds = 1000;

class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE h = nullptr) : h_(h) {}
  ~OwnedHandle() { Close(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return h_; }
  HANDLE* out() { return &h_; }
  void Close() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_;
};

// Appends what a read delivered, keeping at most `keep` bytes in all.
void Keep(std::string& output, const char* data, std::size_t length, std::size_t keep) {
  if (output.size() >= keep) return;
  const std::size_t room = keep - output.size();
  output.append(data, length < room ? length : room);
}

// Takes what the pipe holds now (a bounded number of pieces, so a child
// that writes without pause still lets the caller watch the clock), never
// waiting for more. False once the pipe has no writer left (or fails).
bool TakeAvailable(HANDLE pipe, std::string& output, std::size_t keep, bool& tookAny,
                   std::uint64_t* printed = nullptr) {
  static thread_local char buffer[kPipeBytes];
  tookAny = false;
  for (int piece = 0; piece < 16; ++piece) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available == 0) return true;
    DWORD got = 0;
    if (!ReadFile(pipe, buffer, available < kPipeBytes ? available : kPipeBytes, &got, nullptr)) return false;
    Keep(output, buffer, got, keep);
    if (printed != nullptr) *printed += got;
    tookAny = true;
  }
  return true;
}

// Only the child's own input and the pipe's write end go to the child,
// whatever other handle some other thread has made inheritable meanwhile.
class InheritOnly {
 public:
  InheritOnly(HANDLE input, HANDLE output) : handles_{input, output} {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    ready_ = size > 0 && InitializeProcThreadAttributeList(list_, 1, 0, &size) &&
             UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_, sizeof handles_, nullptr,
                                       nullptr);
  }
  ~InheritOnly() {
    if (ready_) DeleteProcThreadAttributeList(list_);
  }
  InheritOnly(const InheritOnly&) = delete;
  InheritOnly& operator=(const InheritOnly&) = delete;
  bool ready() const { return ready_; }
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  HANDLE handles_[2];
  std::string storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool ready_ = false;
};

// The part of an environment entry before its "=" (a drive's working
// folder entry, "=C:=C:\folder", starts with one that belongs to its name).
std::wstring NameOf(const std::wstring& entry) { return entry.substr(0, entry.find(L'=', 1)); }

bool SameName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// This process's environment with `changes` applied, as the block that
// CreateProcessW takes with CREATE_UNICODE_ENVIRONMENT: entries sorted by
// name ignoring case, as the system keeps them.
std::wstring ChildEnvironmentBlock(const EnvironmentChanges& changes) {
  std::vector<std::wstring> names, entries;
  for (const std::u16string& change : changes) {
    const std::wstring entry(reinterpret_cast<const wchar_t*>(change.data()), change.size());
    names.push_back(NameOf(entry));
    if (entry.find(L'=', 1) != std::wstring::npos) entries.push_back(entry);
  }
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e != 0; e += wcslen(e) + 1) {
      const std::wstring entry = e;
      bool changed = false;
      for (const std::wstring& name : names) changed = changed || SameName(NameOf(entry), name);
      if (!changed) entries.push_back(entry);
    }
    FreeEnvironmentStringsW(block);
  }
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    const std::wstring x = NameOf(a), y = NameOf(b);
    return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(), static_cast<int>(y.size()), TRUE) ==
           CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const std::wstring& entry : entries) block += entry + L'\0';
  block += L'\0';
  return block;
}

}  // namespace

ChildRun RunHiddenTool(const std::u16string& program, const std::vector<std::u16string>& arguments,
                       const std::u16string& commandLine, unsigned timeoutMilliseconds, std::size_t keepBytes,
                       const EnvironmentChanges& environment, const ChildWatch& watch) {
  ChildRun run;
  const ULONGLONG deadline = GetTickCount64() + timeoutMilliseconds;

  // The write end is inheritable for the child; ours to read is not.
  SECURITY_ATTRIBUTES inheritable{};
  inheritable.nLength = sizeof inheritable;
  inheritable.bInheritHandle = TRUE;
  OwnedHandle readEnd, writeEnd;
  if (!CreatePipe(readEnd.out(), writeEnd.out(), &inheritable, kPipeBytes)) return run;
  SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
  // An empty input, as Linux gives the tool /dev/null: a console tool given
  // none may be handed the input of a console of its own, which never ends.
  OwnedHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (input.get() == INVALID_HANDLE_VALUE) return run;

  // The tool gets the argument text as given, beginning with a space and
  // without its own name; a caller that gave only the vector gets it quoted.
  std::u16string line = commandLine;
  if (line.empty()) {
    for (const auto& argument : arguments) line += u' ' + win32::QuoteArgument(argument);
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = writeEnd.get();
  startup.StartupInfo.hStdError = writeEnd.get();
  InheritOnly only(input.get(), writeEnd.get());
  // A console tool without a console window of its own: with flags 0 and
  // SW_HIDE alone, Windows Terminal as the default terminal may still show
  // or flash one.
  DWORD flags = CREATE_NO_WINDOW;
  std::wstring environmentBlock;
  if (!environment.empty()) {
    environmentBlock = ChildEnvironmentBlock(environment);
    flags |= CREATE_UNICODE_ENVIRONMENT;
  }
  if (only.ready()) {
    startup.lpAttributeList = only.list();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  } else {
    startup.StartupInfo.cb = sizeof startup.StartupInfo;
  }

  // In the tool's own folder, not ours: Explorer starts us in the package's
  // folder, and adb's server, which outlives us, would keep a USB stick or
  // SD card there busy until the user logs off.
  std::u16string folder;
  const std::size_t separator = program.find_last_of(u"\\/");
  const bool absolute = program.size() > 2 && (program[1] == u':' || (program[0] == u'\\' && program[1] == u'\\'));
  if (absolute && separator != std::u16string::npos) folder = program.substr(0, separator + 1);

  // A job of its own, so that the limit ends what it started too. Not
  // killed when the job's handle closes: adb's server, started by the tool,
  // is meant to outlive it. Started suspended, so that it is in the job
  // before it can start anything; where the job cannot be had (an older
  // Windows that has put us in a job of its own), the tool alone is ended.
  OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (job.get() != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(reinterpret_cast<const wchar_t*>(program.c_str()),
                      line.empty() ? nullptr : reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr, TRUE,
                      flags | CREATE_SUSPENDED, environmentBlock.empty() ? nullptr : environmentBlock.data(),
                      folder.empty() ? nullptr : reinterpret_cast<const wchar_t*>(folder.c_str()), &startup.StartupInfo,
                      &started)) {
    return run;
  }
  run.started = true;
  OwnedHandle process(started.hProcess);
  const bool inJob = job.get() != nullptr && AssignProcessToJobObject(job.get(), process.get());
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  // Only the child holds the write end now.
  writeEnd.Close();
  input.Close();

  // Read while it runs, so a child that fills the pipe never stalls.
  bool pipeOpen = true;
  bool exited = false;
  std::uint64_t printed = 0;
  ULONGLONG nextWatch = GetTickCount64() + kChildWatchPeriod;
  for (;;) {
    bool tookAny = false;
    if (pipeOpen) pipeOpen = TakeAvailable(readEnd.get(), run.output, keepBytes, tookAny, &printed);
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) {
      exited = WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
      break;
    }
    if (watch && now >= nextWatch) {
      if (!watch(reinterpret_cast<ChildProcess>(process.get()), printed)) {
        exited = WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
        break;
      }
      nextWatch = GetTickCount64() + kChildWatchPeriod;
    }
    // More may be waiting: look again before sleeping on the child.
    if (tookAny && WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0) continue;
    const ULONGLONG left = deadline - now;
    const DWORD wait = left < kPollMilliseconds ? static_cast<DWORD>(left) : kPollMilliseconds;
    if (WaitForSingleObject(process.get(), wait) == WAIT_OBJECT_0) {
      exited = true;
      break;
    }
  }
  if (!exited) {
    run.timedOut = true;
    if (!inJob || !TerminateJobObject(job.get(), 0)) TerminateProcess(process.get(), 0);
    WaitForSingleObject(process.get(), 5000);
  }
  // What it printed before it ended is already in the pipe.
  const ULONGLONG drainUntil = GetTickCount64() + kDrainMilliseconds;
  bool tookAny = true;
  while (pipeOpen && tookAny && GetTickCount64() < drainUntil) {
    pipeOpen = TakeAvailable(readEnd.get(), run.output, keepBytes, tookAny);
  }
  return run;
}

}  // namespace platform
