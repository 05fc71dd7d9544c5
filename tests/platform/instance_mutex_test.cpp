// The single-instance mutex: held until its handle closes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/instance_mutex.h"
#include "tests/support/scratch_folder.h"

namespace {

using tests_support::ScratchFolder;
using tests_support::TemporaryFolderOverride;

TEST(InstanceMutex, IsHeldUntilItsHandleIsClosed) {
  ScratchFolder scratch;
  // The Linux lock file lives there; a Windows mutex is named system-wide.
  TemporaryFolderOverride tmpdir(scratch.path());
  bool existed = true;
  const platform::MutexHandle first = platform::CreateNamedMutex(u"Tarvan", existed);
  ASSERT_NE(first, platform::kNoMutex);
  EXPECT_FALSE(existed);
  const platform::MutexHandle second = platform::CreateNamedMutex(u"Tarvan", existed);
  EXPECT_NE(second, platform::kNoMutex);
  EXPECT_TRUE(existed);
  platform::CloseNamedMutex(second);
  platform::CloseNamedMutex(first);
  const platform::MutexHandle again = platform::CreateNamedMutex(u"Tarvan", existed);
  EXPECT_FALSE(existed);
  platform::CloseNamedMutex(again);
}

// Launches started together (Explorer starts one per selected file) each
// hold a handle while they wait. Once the holder lets go, one of them takes
// the mutex, and the next one only after that one lets go in turn. Each
// launch is a thread of its own here: Windows gives a mutex to a thread.
TEST(InstanceMutex, WaitersThatEachHoldAHandleTakeItOneAfterAnother) {
  ScratchFolder scratch;
  TemporaryFolderOverride tmpdir(scratch.path());
  constexpr int kWaiters = 4;
  std::atomic<bool> holderReady{false}, letGo{false};
  std::atomic<int> opened{0}, holding{0}, mostAtOnce{0}, tookIt{0};
  std::thread holder([&] {
    bool existed = true;
    platform::MutexHandle handle = platform::CreateNamedMutex(u"Tarvan", existed);
    EXPECT_FALSE(existed);
    holderReady = true;
    for (int i = 0; i < 2000 && !letGo; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    platform::CloseNamedMutex(handle);
  });
  for (int i = 0; i < 2000 && !holderReady; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::vector<std::thread> waiters;
  for (int w = 0; w < kWaiters; ++w) {
    waiters.emplace_back([&] {
      bool existed = false;
      platform::MutexHandle handle = platform::CreateNamedMutex(u"Tarvan", existed);
      EXPECT_TRUE(existed);
      ++opened;
      // Polled as a launch polls, for at most 10 s.
      for (int i = 0; i < 1000; ++i) {
        if (platform::TakeNamedMutex(handle, u"Tarvan")) {
          const int now = ++holding;
          int most = mostAtOnce;
          while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
          }
          ++tookIt;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          --holding;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      platform::CloseNamedMutex(handle);
    });
  }
  for (int i = 0; i < 2000 && opened < kWaiters; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(tookIt, 0) << "taken while its holder still held it";
  letGo = true;
  holder.join();
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(tookIt, kWaiters) << "a waiter never took the mutex its holder let go";
  EXPECT_EQ(mostAtOnce, 1) << "two waiters held it at once";
}

}  // namespace
