// A small program the Win32 kernel tests start as a child: it reports what
// the system gave it (its command line and arguments), prints large output,
// sleeps past a limit, asks for the single-instance mutex, or holds a
// loopback connection, as its first argument says.
#include <winsock2.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/instance_mutex.h"
#include "platform/process.h"
#include "platform/sockets.h"
#include "platform/text.h"

namespace {

void Write(HANDLE to, const std::string& bytes) {
  DWORD written = 0;
  std::size_t done = 0;
  while (done < bytes.size() && WriteFile(to, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr)) {
    done += written;
  }
}

void Out(const std::string& bytes) { Write(GetStdHandle(STD_OUTPUT_HANDLE), bytes); }

// Pieces of 1000 bytes, alternately to standard output and error, each piece
// one letter, so the reader can check every byte and the order.
void Print(unsigned long total) {
  for (unsigned long piece = 0; piece * 1000 < total; ++piece) {
    const unsigned long size = total - piece * 1000 < 1000 ? total - piece * 1000 : 1000;
    const std::string bytes(size, static_cast<char>('a' + piece % 26));
    Write(GetStdHandle(piece % 2 == 0 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE), bytes);
  }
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

int main() {
  const std::vector<std::u16string> arguments = platform::CommandLineArguments();
  const std::u16string mode = arguments.empty() ? u"" : arguments[0];
  // The number that follows the modes that take one; 0 when there is none.
  const unsigned long number = arguments.size() > 1 ? std::strtoul(platform::ToUtf8(arguments[1]).c_str(), nullptr, 10) : 0;
  if (mode == u"line") {
    Out(platform::ToUtf8(reinterpret_cast<const char16_t*>(GetCommandLineW())));
  } else if (mode == u"args") {
    for (std::size_t i = 1; i < arguments.size(); ++i) Out(platform::ToUtf8(arguments[i]) + "\n");
  } else if (mode == u"print") {
    Print(number);
  } else if (mode == u"sleep") {
    Out(std::to_string(GetCurrentProcessId()) + "\n");
    Sleep(static_cast<DWORD>(number));
    Out("woke\n");
  } else if (mode == u"mutex" && arguments.size() > 1) {
    bool existed = false;
    const platform::MutexHandle m = platform::CreateNamedMutex(arguments[1], existed);
    Out(m == platform::kNoMutex ? "failed" : existed ? "existed" : "first");
    platform::CloseNamedMutex(m);
  } else if (mode == u"touch" && arguments.size() > 1) {
    // Proof that a detached start arrived, with its argument intact.
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(arguments[1].c_str()), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;
    CloseHandle(file);
  } else if (mode == u"end") {
    // Ends from a thread of its own while the main thread is still busy.
    static const unsigned long code = number;
    // A lambda converts only to a function of the default calling
    // convention, which 32-bit Windows' thread routine (stdcall) is not.
    struct Ender {
      static DWORD WINAPI Run(LPVOID) { platform::EndProcess(static_cast<int>(code)); }
    };
    CreateThread(nullptr, 0, &Ender::Run, nullptr, 0, nullptr);
    Sleep(INFINITE);
  } else if (mode == u"spawn") {
    // A server left behind, as a tool starts one: it inherits our output and
    // outlives us, so the reader never sees the pipe's end.
    std::wstring line = L"child sleep 20000";
    wchar_t self[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started {};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started)) return 2;
    Out("spawned " + std::to_string(started.dwProcessId) + "\n");
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
  } else if (mode == u"connect") {
    return HoldConnection(static_cast<unsigned>(number));
  } else {
    return 1;
  }
  return 0;
}
