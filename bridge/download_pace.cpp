#include "bridge/download_pace.h"

#include <algorithm>

DownloadPace::DownloadPace(const DownloadLimits& limits, std::uint32_t requestSent)
    : limits_(limits), start_(requestSent) {}

void DownloadPace::HeadComplete(std::uint32_t now) {
  inBody_ = true;
  start_ = now;
  stretchBytes_ = 0;
}

unsigned DownloadPace::NextWait(std::uint32_t now) {
  const std::uint32_t spent = now - start_;  // unsigned: right across the wrap
  if (!inBody_) {
    if (spent >= limits_.head) return 0;
    return std::max(1u, std::min(limits_.inactivity, limits_.head - spent));
  }
  if (spent >= limits_.progressWindow) {
    // A stretch is judged when it is over; the next one starts now.
    if (stretchBytes_ < limits_.progressBytes) return 0;
    start_ = now;
    stretchBytes_ = 0;
    return std::max(1u, std::min(limits_.inactivity, limits_.progressWindow));
  }
  // A stretch that has brought enough is judged only once it is over;
  // until then a wait is bounded by the inactivity limit alone.
  if (stretchBytes_ >= limits_.progressBytes) return std::max(1u, limits_.inactivity);
  return std::max(1u, std::min(limits_.inactivity, limits_.progressWindow - static_cast<unsigned>(spent)));
}
