#include <mutex>

#include "control/handoff_channel.h"

namespace {

std::mutex intakeMutex;
// Guarded by intakeMutex. Never held while a report or a socket is waited
// on: the window takes it under its model lock, the listener on its own.
bool stopped = false;
int beingTaken = 0;

}  // namespace

bool BeginTakingHandoff() {
  std::lock_guard<std::mutex> guard(intakeMutex);
  if (stopped) return false;
  ++beingTaken;
  return true;
}

void EndTakingHandoff() {
  std::lock_guard<std::mutex> guard(intakeMutex);
  --beingTaken;
}

bool StopTakingHandoffs() {
  std::lock_guard<std::mutex> guard(intakeMutex);
  if (beingTaken > 0) return false;
  stopped = true;
  return true;
}

void StopTakingHandoffsNow() {
  std::lock_guard<std::mutex> guard(intakeMutex);
  stopped = true;
}

bool HandoffsStopped() {
  std::lock_guard<std::mutex> guard(intakeMutex);
  return stopped;
}

void ResumeTakingHandoffsForTesting() {
  std::lock_guard<std::mutex> guard(intakeMutex);
  stopped = false;
  beingTaken = 0;
}
