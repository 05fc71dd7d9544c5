// Stands in for the bridge tool where the real one cannot or must not run:
// the tests' fake device, and the adb.exe of a Windows build made without
// the platform-tools. It appends its argument vector to "calls" beside
// itself (one line, each argument in brackets), then does what the file
// "behaviour" beside it says. Windows has no shell to run a script, so the
// behaviour is a tiny line language rather than shell text:
//
//   [condition ...] action
//
// Conditions (all on a line must hold; an argument past the end is empty):
//   argN=TEXT   argN!=TEXT   the Nth argument (from 1) is, or is not, TEXT
//   run=N       run!=N       this run is, or is not, the Nth line of "calls"
// Actions:
//   out TEXT    write TEXT to standard output (\n \r \t \\ are escapes)
//   err TEXT    the same on standard error
//   repeat N C  write the character C N times to standard output
//   sleep MS    wait MS milliseconds
//   keep NAME   copy the file the last argument names to NAME beside the tool
//   read R [N]  read the file the last argument names at R bytes a second,
//               in 4096-byte pieces, and stop after N bytes (default: all)
//   keepall P   copy the file each argument names (those naming one) to PN
//               beside the tool, N its position from 1
//   env NAME    write "NAME=value\n" (or "NAME unset\n") to standard output
//   tell-server TEXT  send TEXT, as adb frames a request (four hex digits
//               of its length first), to the server that ADB_SERVER_SOCKET
//               names ("tcp:[localhost:]PORT", or on Linux
//               "localfilesystem:PATH"), and wait at most 5 s for it to close
//               the connection; end with 1 when there is none
//   exit N      end at once with code N
// Lines run in order; after the last the code is 0. Empty lines and lines
// starting with # do nothing. Without a behaviour file it says what it is
// and ends with 1, so a user who runs it learns it reaches no device.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>  // before <windows.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// The arguments come as UTF-16; the calls file keeps them as UTF-8.
std::string ToUtf8(const wchar_t* text) {
  std::string out;
  for (const wchar_t* p = text; *p != 0; ++p) {
    unsigned long c = static_cast<unsigned short>(*p);
    if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<unsigned short>(p[1]) - 0xDC00);
      ++p;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The runner hands over a command line that need not name the program, so
// its own name is the only sure way to the folder it sits in.
fs::path OwnFolder() {
  std::wstring name(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
  name.resize(length);
  return fs::path(name).parent_path();
}
#else
fs::path OwnFolder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path(".") : self.parent_path();
}
#endif

fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      default: out += text[i]; break;
    }
  }
  return out;
}

void Write(std::FILE* stream, const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

#ifdef _WIN32
using SocketHandle = SOCKET;
constexpr SocketHandle kNoSocket = INVALID_SOCKET;
void CloseSocketHandle(SocketHandle s) { closesocket(s); }
#else
using SocketHandle = int;
constexpr SocketHandle kNoSocket = -1;
void CloseSocketHandle(SocketHandle s) { close(s); }
#endif

// Connected to the server ADB_SERVER_SOCKET names; kNoSocket when it names
// none this stand-in knows or nobody listens there.
SocketHandle ConnectToServer() {
  const char* spec = std::getenv("ADB_SERVER_SOCKET");
  const std::string text = spec != nullptr ? spec : "";
#ifdef _WIN32
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return kNoSocket;
#else
  if (text.starts_with("localfilesystem:")) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = text.substr(16);
    if (path.size() >= sizeof address.sun_path) return kNoSocket;
    path.copy(address.sun_path, path.size());
    const SocketHandle s = socket(AF_UNIX, SOCK_STREAM, 0);
    if (s != kNoSocket && connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      CloseSocketHandle(s);
      return kNoSocket;
    }
    return s;
  }
#endif
  if (!text.starts_with("tcp:")) return kNoSocket;
  const unsigned long port = std::strtoul(text.substr(text.rfind(':') + 1).c_str(), nullptr, 10);
  if (port == 0 || port > 65535) return kNoSocket;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<unsigned short>(port));
  address.sin_addr.s_addr = htonl(0x7F000001);
  const SocketHandle s = socket(AF_INET, SOCK_STREAM, 0);
  if (s != kNoSocket && connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    CloseSocketHandle(s);
    return kNoSocket;
  }
  return s;
}

bool TellServer(const std::string& request) {
  const SocketHandle s = ConnectToServer();
  if (s == kNoSocket) return false;
  char length[8];
  std::snprintf(length, sizeof length, "%04zx", request.size());
  const std::string framed = length + request;
  bool sent = send(s, framed.data(), static_cast<int>(framed.size()), 0) == static_cast<int>(framed.size());
#ifdef _WIN32
  const DWORD wait = 5000;
#else
  const timeval wait{5, 0};
#endif
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
  char buffer[256];
  while (sent && recv(s, buffer, sizeof buffer, 0) > 0) {
  }
  CloseSocketHandle(s);
  return sent;
}

// Whether `token` is a condition, and if so whether it holds.
bool Condition(const std::string& token, const std::vector<std::string>& arguments, std::size_t run, bool& holds) {
  const std::size_t equals = token.find('=');
  if (equals == std::string::npos || equals == 0) return false;
  const bool negated = token[equals - 1] == '!';
  const std::string subject = token.substr(0, negated ? equals - 1 : equals);
  const std::string value = token.substr(equals + 1);
  std::string actual;
  if (subject == "run") {
    actual = std::to_string(run);
  } else if (subject.size() > 3 && subject.starts_with("arg") &&
             subject.find_first_not_of("0123456789", 3) == std::string::npos) {
    const std::size_t index = std::strtoul(subject.c_str() + 3, nullptr, 10);
    if (index >= 1 && index <= arguments.size()) actual = arguments[index - 1];
  } else {
    return false;
  }
  holds = (actual == value) != negated;
  return true;
}

// Runs one line; true when the run is to end now with `code`.
bool RunLine(const std::string& line, const std::vector<std::string>& arguments, std::size_t run, const fs::path& here,
             int& code) {
  std::size_t at = 0;
  std::string word;
  for (;;) {
    const std::size_t start = line.find_first_not_of(' ', at);
    if (start == std::string::npos) return false;
    const std::size_t end = std::min(line.find(' ', start), line.size());
    word = line.substr(start, end - start);
    at = end;
    bool holds = true;
    if (!Condition(word, arguments, run, holds)) break;
    if (!holds) return false;
  }
  const std::string rest = at < line.size() ? line.substr(at + 1) : std::string();
  if (word == "out") {
    Write(stdout, Unescape(rest));
  } else if (word == "err") {
    Write(stderr, Unescape(rest));
  } else if (word == "repeat") {
    std::istringstream in(rest);
    std::size_t count = 0;
    char c = ' ';
    in >> count >> c;
    const std::string piece(32768, c);
    for (; count > piece.size(); count -= piece.size()) Write(stdout, piece);
    Write(stdout, piece.substr(0, count));
  } else if (word == "sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::strtoul(rest.c_str(), nullptr, 10)));
  } else if (word == "keep") {
    if (!arguments.empty()) {
      std::error_code ignored;
      fs::copy_file(PathOf(arguments.back()), here / PathOf(rest), fs::copy_options::overwrite_existing, ignored);
    }
  } else if (word == "read") {
    std::istringstream in(rest);
    double rate = 0;
    unsigned long long stopAfter = ~0ULL;
    in >> rate;
    if (unsigned long long given = 0; in >> given) stopAfter = given;
    std::ifstream file(arguments.empty() ? fs::path() : PathOf(arguments.back()), std::ios::binary);
    char piece[4096];
    unsigned long long done = 0;
    const auto start = std::chrono::steady_clock::now();
    while (file && done < stopAfter) {
      const std::size_t want = static_cast<std::size_t>(std::min<unsigned long long>(sizeof piece, stopAfter - done));
      file.read(piece, static_cast<std::streamsize>(want));
      done += static_cast<unsigned long long>(file.gcount());
      if (file.gcount() == 0) break;
      if (rate > 0) std::this_thread::sleep_until(start + std::chrono::duration<double>(done / rate));
    }
  } else if (word == "keepall") {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      std::error_code ignored;
      if (!fs::is_regular_file(PathOf(arguments[i]), ignored)) continue;
      fs::copy_file(PathOf(arguments[i]), here / PathOf(rest + std::to_string(i + 1)),
                    fs::copy_options::overwrite_existing, ignored);
    }
  } else if (word == "env") {
    const char* value = std::getenv(rest.c_str());
    Write(stdout, value != nullptr ? rest + "=" + value + "\n" : rest + " unset\n");
  } else if (word == "tell-server") {
    if (!TellServer(rest)) {
      code = 1;
      return true;
    }
  } else if (word == "exit") {
    code = static_cast<int>(std::strtol(rest.c_str(), nullptr, 10));
    return true;
  } else if (!word.starts_with("#")) {
    Write(stderr, "fake adb: unknown behaviour line: " + line + "\n");
    code = 2;
    return true;
  }
  return false;
}

int Main(const std::vector<std::string>& arguments) {
#ifdef _WIN32
  // The tests compare bytes: no newline may turn into CR LF on the way.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  const fs::path here = OwnFolder();
  std::ifstream behaviour(here / "behaviour", std::ios::binary);
  if (!behaviour) {
    Write(stdout,
          "This adb is a stand-in for the Android Debug Bridge tool, built without the real platform-tools; "
          "it reaches no device.\n");
    return 1;
  }
  std::string line;
  for (const std::string& argument : arguments) line += "[" + argument + "]";
  {
    std::ofstream calls(here / "calls", std::ios::binary | std::ios::app);
    calls << line << "\n";
  }
  std::size_t run = 0;
  {
    std::ifstream calls(here / "calls", std::ios::binary);
    for (std::string counted; std::getline(calls, counted);) ++run;
  }
  int code = 0;
  while (std::getline(behaviour, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (RunLine(line, arguments, run, here, code)) break;
  }
  return code;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(ToUtf8(argv[i]));
  return Main(arguments);
}
#else
int main(int argc, char** argv) { return Main(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
