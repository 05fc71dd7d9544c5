// A named pipe planted where the program expects a file. Opening a pipe waits
// for its other end, and reading it waits for a writer, so code that trusts the
// name hangs. CallBounded runs such code with a watchdog that, past a bound,
// keeps opening both ends and draining them until the call comes back: a test
// then fails (Released() is true) instead of hanging.
//
// Windows keeps named pipes in a namespace of their own (\\.\pipe\), not in
// folders: there the pipe is named after the last part of the path asked for,
// path() gives that name, and a read on it waits until the watchdog closes
// the server's end.
#pragma once

#ifdef _WIN32
#include <winsock2.h>  // before <windows.h>, as Windows Sockets require
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tests_support {

class PlantedPipe {
 public:
#ifdef _WIN32
  explicit PlantedPipe(const std::string& path) {
    const std::string name = path.substr(path.find_last_of("/\\") + 1);
    path_ = "\\\\.\\pipe\\tarvan-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount()) +
            "-" + name;
    server_ = CreateNamedPipeA(path_.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                               4096, 4096, 0, nullptr);
    made_ = server_ != INVALID_HANDLE_VALUE;
  }
  ~PlantedPipe() { CloseServer(); }
#else
  explicit PlantedPipe(std::string path) : path_(std::move(path)) {
    // A write into the pipe after the watchdog let go must fail, not end
    // the test (the program ignores the signal too).
    signal(SIGPIPE, SIG_IGN);
    made_ = mkfifo(path_.c_str(), 0666) == 0;
  }
#endif
  PlantedPipe(const PlantedPipe&) = delete;
  PlantedPipe& operator=(const PlantedPipe&) = delete;

  bool made() const { return made_; }
  const std::string& path() const { return path_; }
  // Whether the last CallBounded needed the watchdog to come back.
  bool Released() const { return released_; }

  template <typename Call>
  auto CallBounded(Call call, std::chrono::seconds bound = std::chrono::seconds(10)) {
    released_ = false;
    bool done = false;
    std::mutex mutex;
    std::condition_variable changed;
    std::thread watchdog([&] {
      std::unique_lock<std::mutex> lock(mutex);
      if (changed.wait_for(lock, bound, [&] { return done; })) return;
      released_ = true;
#ifdef _WIN32
      // With the server's end gone, a waiting read fails and so does any
      // later open.
      CloseServer();
      (void)lock;
#else
      while (!done) {
        lock.unlock();
        const int fd = open(path_.c_str(), O_RDWR | O_NONBLOCK);
        if (fd >= 0) {
          char sink[4096];
          while (read(fd, sink, sizeof sink) > 0) {
          }
          close(fd);
        }
        lock.lock();
        changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; });
      }
#endif
    });
    auto finish = [&] {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
      changed.notify_all();
    };
    if constexpr (std::is_void_v<decltype(call())>) {
      call();
      finish();
      watchdog.join();
    } else {
      auto result = call();
      finish();
      watchdog.join();
      return result;
    }
  }

 private:
#ifdef _WIN32
  void CloseServer() {
    if (server_ == INVALID_HANDLE_VALUE) return;
    DisconnectNamedPipe(server_);
    CloseHandle(server_);
    server_ = INVALID_HANDLE_VALUE;
  }
  HANDLE server_ = INVALID_HANDLE_VALUE;
#endif
  std::string path_;
  bool made_ = false;
  bool released_ = false;
};

}  // namespace tests_support
