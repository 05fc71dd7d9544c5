/*
 * Runs loopback HTTP servers for tests, each on its own thread. The constructor binds a port the
 * system chooses with Listen and starts Serve; the destructor sets the stop flag, joins the
 * thread, then closes the listener. HttpTestServer accepts one connection, publishes the request
 * it read under the mutex for Request and Served, and sends its pieces with stoppable waits
 * between them. BulkHttpServer gives every connection the same fixed response until stopped. Poll
 * or socket timeouts bound every socket wait.
 */
#include "tests/bridge/http_test_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif
#include <chrono>

#include "tests/support/ports.h"

namespace bridge_test {

namespace {

// One bound shared by the accept loop, the socket timeouts, Request's wait and the final stall.
constexpr int kWaitMilliseconds = 10000;

#ifdef _WIN32
// The few calls that differ from the BSD ones.
constexpr int MSG_NOSIGNAL = 0;
constexpr int SOCK_CLOEXEC = 0;
using ssize_t = int;
int poll(pollfd* fds, unsigned long count, int milliseconds) { return WSAPoll(fds, count, milliseconds); }
// Clears handle inheritance after accepting, since SOCK_CLOEXEC is 0 here and does nothing.
SOCKET accept4(SOCKET listener, sockaddr* address, int* length, int) {
  const SOCKET s = accept(listener, address, length);
  if (s != INVALID_SOCKET) SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return s;
}
using tests_support::close;
#endif

using tests_support::kNoRawSocket;
using tests_support::RawSocket;

// Binds port 0 on loopback so the system picks a free port, then reads it back with getsockname.
// On any failure it closes what it made and returns -1, leaving `port` as it was.
std::intptr_t Listen(int& port) {
  const RawSocket fd = tests_support::NewSocket();
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (fd == kNoRawSocket || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    if (fd != kNoRawSocket) close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return static_cast<std::intptr_t>(fd);
}

// Accepts only after poll reports the listener readable within `milliseconds`, so callers can
// recheck a stop flag between short waits.
RawSocket AcceptWithin(std::intptr_t listener, int milliseconds) {
  pollfd p{static_cast<RawSocket>(listener), POLLIN, 0};
  if (poll(&p, 1, milliseconds) != 1) return kNoRawSocket;
  return accept4(static_cast<RawSocket>(listener), nullptr, nullptr, SOCK_CLOEXEC);
}

// The timeouts keep a silent client from blocking the thread forever. TCP_NODELAY sends each small
// piece at once instead of holding it back to merge with the next.
void SetTimeouts(RawSocket fd) {
#ifdef _WIN32
  const DWORD tv = kWaitMilliseconds;
  const char* option = reinterpret_cast<const char*>(&tv);
#else
  timeval tv{kWaitMilliseconds / 1000, 0};
  const timeval* option = &tv;
#endif
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, option, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, option, sizeof tv);
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

// Stops at the header's blank line, or when the peer closes, fails or times out. It returns
// whatever came, which may be partial or empty, and keeps any body bytes that arrived with the
// head.
std::string ReadRequest(RawSocket fd) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  return request;
}

// Loops over partial sends. MSG_NOSIGNAL turns a closed peer into an error return instead of a
// SIGPIPE.
bool SendAll(RawSocket fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = send(fd, data, static_cast<int>(length), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

HttpTestServer::HttpTestServer(std::vector<std::string> pieces, End end, int gapMilliseconds)
    : pieces_(std::move(pieces)), end_(end), gapMilliseconds_(gapMilliseconds) {
  listener_ = Listen(port_);
  thread_ = std::thread([this] { Serve(); });
}

// stop_ is set under the mutex so Serve cannot miss it between checking its predicate and waiting.
// The listener is closed only after join, because Serve uses it until then.
HttpTestServer::~HttpTestServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
  if (listener_ >= 0) close(static_cast<RawSocket>(listener_));
}

std::string HttpTestServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string HttpTestServer::Request() {
  std::unique_lock<std::mutex> lock(mutex_);
  // When no request is read within ten seconds, this returns an empty string.
  changed_.wait_for(lock, std::chrono::milliseconds(kWaitMilliseconds), [this] { return requestRead_; });
  return request_;
}

bool HttpTestServer::Served() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requestRead_;
}

void HttpTestServer::Serve() {
  if (listener_ < 0) return;
  // A client that fails before connecting must not keep the test waiting.
  RawSocket fd = kNoRawSocket;
  // Waits of 50 ms, with stop_ checked between them, let the destructor finish promptly even when
  // no client ever connects.
  for (int waited = 0; fd == kNoRawSocket && waited < kWaitMilliseconds; waited += 50) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
    }
    fd = AcceptWithin(listener_, 50);
  }
  if (fd == kNoRawSocket) return;
  SetTimeouts(fd);
  const std::string request = ReadRequest(fd);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    request_ = request;
    requestRead_ = true;
  }
  changed_.notify_all();
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    if (!SendAll(fd, pieces_[i].data(), pieces_[i].size())) break;
    // Apart in time, so the client sees them as separate receives.
    if (i + 1 < pieces_.size()) {
      std::unique_lock<std::mutex> lock(mutex_);
      // The predicate form returns true only when stop_ was set, so a stopped server sends no
      // further piece.
      if (changed_.wait_for(lock, std::chrono::milliseconds(gapMilliseconds_), [this] { return stop_; })) break;
    }
  }
  // Stall holds the connection open without sending until the server is stopped or ten seconds
  // pass.
  if (end_ == End::Stall) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(kWaitMilliseconds), [this] { return stop_; });
  }
  close(fd);
}

// body_ is a reference, so the string passed in must outlive the server.
BulkHttpServer::BulkHttpServer(const std::string& body) : body_(body) {
  listener_ = Listen(port_);
  thread_ = std::thread([this] { Serve(); });
}

BulkHttpServer::~BulkHttpServer() {
  // stop_ is atomic, and Serve checks it at least every 100 ms between accepts.
  stop_ = true;
  thread_.join();
  if (listener_ >= 0) close(static_cast<RawSocket>(listener_));
}

std::string BulkHttpServer::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/package.apk"; }

void BulkHttpServer::Serve() {
  if (listener_ < 0) return;
  while (!stop_) {
    const RawSocket fd = AcceptWithin(listener_, 100);
    if (fd == kNoRawSocket) continue;
    SetTimeouts(fd);
    ReadRequest(fd);
    const std::string header =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(body_.size()) +
        "\r\nConnection: close\r\n\r\n";
    if (SendAll(fd, header.data(), header.size())) SendAll(fd, body_.data(), body_.size());
    close(fd);
  }
}

}  // namespace bridge_test
