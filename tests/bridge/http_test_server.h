// A one-connection HTTP server on loopback for the download tests: it reads
// one request, sends the scripted pieces one by one, `gap` apart, then
// closes (or stalls until it is stopped). Every wait is bounded, and a
// stopped server sends nothing more.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bridge_test {

class HttpTestServer {
 public:
  enum class End { Close, Stall };
  HttpTestServer(std::vector<std::string> pieces, End end = End::Close, int gapMilliseconds = 30);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "/") const;
  // The request as received; waits (bounded) for the server to have read it.
  std::string Request();
  // Whether a request has been read by now, without waiting.
  bool Served();

 private:
  void Serve();

  std::vector<std::string> pieces_;
  End end_;
  int gapMilliseconds_;
  std::intptr_t listener_ = -1;  // a socket of either system
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  bool requestRead_ = false;
  std::string request_;
  std::thread thread_;
};

// Serves `body` behind a fixed header to every connection until destroyed;
// the benchmark's server for large bodies.
class BulkHttpServer {
 public:
  explicit BulkHttpServer(const std::string& body);
  ~BulkHttpServer();
  BulkHttpServer(const BulkHttpServer&) = delete;
  BulkHttpServer& operator=(const BulkHttpServer&) = delete;
  std::string url() const;

 private:
  void Serve();
  const std::string& body_;
  std::intptr_t listener_ = -1;  // a socket of either system
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace bridge_test
