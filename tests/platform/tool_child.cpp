// A small program the process tests start as a child, on Linux and Windows:
// it reports what the system gave it (its command line, arguments, current
// folder, input, inherited handles, console), prints large output, sleeps
// past a limit, leaves a server behind (and sleeps on), asks for the single-instance mutex,
// or holds a loopback connection, as its first argument says.
#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/instance_mutex.h"
#include "platform/process.h"
#include "platform/sockets.h"
#include "platform/text.h"

namespace {

// Raw bytes to standard output (1) or error (2): no runtime buffering and no
// line-end translation between them.
void Write(int stream, const std::string& bytes) {
#ifdef _WIN32
  const HANDLE to = GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD written = 0;
  std::size_t done = 0;
  while (done < bytes.size() &&
         WriteFile(to, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr)) {
    done += written;
  }
#else
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(stream, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
#endif
}

void Out(const std::string& bytes) { Write(1, bytes); }

unsigned long ProcessId() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

// Pieces of 1000 bytes, alternately to standard output and error, each piece
// one letter, so the reader can check every byte and the order.
void Print(unsigned long total) {
  for (unsigned long piece = 0; piece * 1000 < total; ++piece) {
    const unsigned long size = total - piece * 1000 < 1000 ? total - piece * 1000 : 1000;
    Write(piece % 2 == 0 ? 1 : 2, std::string(size, static_cast<char>('a' + piece % 26)));
  }
}

std::string CurrentFolder() {
#ifdef _WIN32
  wchar_t folder[32768] = {};
  const DWORD length = GetCurrentDirectoryW(32768, folder);
  return platform::ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(folder), length));
#else
  char folder[4096] = {};
  return getcwd(folder, sizeof folder) != nullptr ? folder : "?";
#endif
}

// What reading standard input gives: "empty" at once for an empty input
// (the end of the data), "data" for bytes, "none" without any.
std::string Input() {
  char byte = 0;
#ifdef _WIN32
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return "none";
  DWORD got = 0;
  if (!ReadFile(input, &byte, 1, &got, nullptr)) return GetLastError() == ERROR_BROKEN_PIPE ? "empty" : "none";
  return got == 0 ? "empty" : "data";
#else
  const ssize_t n = read(0, &byte, 1);
  return n < 0 ? "none" : n == 0 ? "empty" : "data";
#endif
}

// Whether handle (Windows) or descriptor (Linux) `number` is open here, and
// on Windows which file it is: handle numbers are each process's own, so
// the same number may well be open here for something else.
std::string Inherited(unsigned long long number) {
#ifdef _WIN32
  wchar_t path[1024] = {};
  const DWORD length = GetFinalPathNameByHandleW(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(number)), path,
                                                 1024, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= 1024) return "not inherited";
  return "inherited " + platform::ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(path), length));
#else
  return fcntl(static_cast<int>(number), F_GETFD) != -1 ? "inherited" : "not inherited";
#endif
}

// A server left behind, as a tool starts one: it inherits our output and
// outlives us, so the reader never sees the pipe's end.
bool Spawn() {
#ifdef _WIN32
  std::wstring line = L"child sleep 20000";
  wchar_t self[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started)) return false;
  Out("spawned " + std::to_string(started.dwProcessId) + "\n");
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
#else
  const pid_t server = fork();
  if (server < 0) return false;
  if (server == 0) {
    std::this_thread::sleep_for(std::chrono::seconds(20));
    _exit(0);
  }
  Out("spawned " + std::to_string(server) + "\n");
#endif
  return true;
}

int HoldConnection(unsigned port) {
  platform::SocketStartup();
  const platform::Socket s = platform::CreateTcpSocket();
  if (!platform::ConnectIPv4(s, platform::kLoopbackAddress, static_cast<std::uint16_t>(port), 5000)) return 2;
  Out("connected\n");
  // Held until the other end closes, at most 10 s.
  const platform::PeerEnd end = platform::WaitForPeerEnd(s, 10000);
  platform::CloseSocket(s);
  return end == platform::PeerEnd::TimedOut ? 3 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::SetCommandLineArguments(argc, argv);
  const std::vector<std::u16string> arguments = platform::CommandLineArguments();
  const std::u16string mode = arguments.empty() ? u"" : arguments[0];
  // The number that follows the modes that take one; 0 when there is none.
  const unsigned long long number =
      arguments.size() > 1 ? std::strtoull(platform::ToUtf8(arguments[1]).c_str(), nullptr, 10) : 0;
  if (mode == u"args") {
    for (std::size_t i = 1; i < arguments.size(); ++i) Out(platform::ToUtf8(arguments[i]) + "\n");
  } else if (mode == u"print") {
    Print(static_cast<unsigned long>(number));
  } else if (mode == u"sleep") {
    Out(std::to_string(ProcessId()) + "\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(number));
    Out("woke\n");
  } else if (mode == u"where") {
    Out(CurrentFolder());
  } else if (mode == u"input") {
    Out(Input());
  } else if (mode == u"inherited") {
    Out(Inherited(number));
  } else if (mode == u"spawn") {
    // With a number: then sleeps that long, as a tool that hangs after
    // starting a child.
    if (!Spawn()) return 2;
    if (number > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(number));
      Out("woke\n");
    }
  } else if (mode == u"mutex" && arguments.size() > 1) {
    bool existed = false;
    const platform::MutexHandle m = platform::CreateNamedMutex(arguments[1], existed);
    Out(m == platform::kNoMutex ? "failed" : existed ? "existed" : "first");
    platform::CloseNamedMutex(m);
  } else if (mode == u"touch" && arguments.size() > 1) {
    // Proof that a detached start arrived, with its argument intact.
    platform::File proof;
    if (!proof.CreateNew(arguments[1], 0600)) return 2;
  } else if (mode == u"end") {
    // Ends from a thread of its own while the main thread is still busy.
    static const int code = static_cast<int>(number);
    std::thread([] { platform::EndProcess(code); }).detach();
    std::this_thread::sleep_for(std::chrono::seconds(60));
#ifdef _WIN32
  } else if (mode == u"line") {
    Out(platform::ToUtf8(reinterpret_cast<const char16_t*>(GetCommandLineW())));
  } else if (mode == u"console") {
    // A console of its own without a window: the processes attached to the
    // console it has, and whether that console has a window.
    DWORD processes[16] = {};
    const DWORD attached = GetConsoleProcessList(processes, 16);
    Out("attached " + std::to_string(attached) + (GetConsoleWindow() != nullptr ? " window" : " no window"));
#endif
  } else if (mode == u"connect") {
    return HoldConnection(static_cast<unsigned>(number));
  } else {
    return 1;
  }
  return 0;
}
