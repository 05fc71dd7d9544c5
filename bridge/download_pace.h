// How long a download may take over each part of the response. Each receive
// already waits a bounded time, but a server that sends one byte just before
// every wait ends would otherwise hold the worker, and the queue behind it,
// for as long as it likes.
#pragma once

#include <cstddef>
#include <cstdint>

// The bounds, in milliseconds and bytes. The defaults are the program's.
struct DownloadLimits {
  // A connection attempt, or one wait for the next bytes.
  unsigned inactivity = 30000;
  // The whole head of the response (interim heads included), counted from
  // the request: a head is a few hundred bytes and comes at once.
  unsigned head = 30000;
  // Once the head is in, every stretch of `progressWindow` must bring at
  // least `progressBytes` of body. 16 KiB in 30 s is about 550 bytes a
  // second: a fifth of what the slowest mobile data (GPRS, 20 to 40 kbit/s)
  // carries, so any link a user would wait on passes with room to spare,
  // while a server that drips (a byte every two seconds, one TCP segment
  // every half minute) fails at the first stretch's end.
  unsigned progressWindow = 30000;
  std::uint64_t progressBytes = 16 * 1024;
};

// The clock of one download: told when the request went out, when the head
// was complete and how much body arrived, it says how long the next receive
// may wait. Times are TickCount values (ms, wrapping at 2^32).
class DownloadPace {
 public:
  DownloadPace(const DownloadLimits& limits, std::uint32_t requestSent);

  void HeadComplete(std::uint32_t now);
  void BodyReceived(std::size_t bytes) { stretchBytes_ += bytes; }

  // The longest the next receive may wait (ms), at least 1; 0 when the
  // response is already too slow and the download fails.
  unsigned NextWait(std::uint32_t now);

 private:
  DownloadLimits limits_;
  bool inBody_ = false;
  std::uint32_t start_;  // of the head, then of the body's current stretch
  std::uint64_t stretchBytes_ = 0;
};
