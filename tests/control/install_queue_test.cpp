// The queue's reports as the window sees them, driven one worker pass at a
// time (the program sleeps 500 ms between passes; that adds nothing here).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/install_queue.h"
#include "tests/control/fake_subsystems.h"

namespace {

struct Report {
  int event;
  int index;
  int total;
  std::u16string path;
  int result;
  IconHandle icon;
  bool operator==(const Report&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Report& r) {
  return out << "{event " << r.event << ", index " << r.index << ", total " << r.total << ", path of " << r.path.size()
             << " units, result " << r.result << ", icon " << r.icon << "}";
}

std::mutex reportsMutex;
std::vector<Report> reports;  // guarded by reportsMutex

void Record(int event, int index, int total, const char16_t* path, int result, IconHandle icon) {
  std::lock_guard<std::mutex> guard(reportsMutex);
  reports.push_back({event, index, total, path, result, icon});
}

class InstallQueueTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetInstallQueueForTesting();
    fakes::ResetFakes();
    Taken();
    installQueue.progressCallback = Record;
    installQueue.iconLoader = fakes::LoadFakeIcon;
    fakes::installHook = [this](std::u16string_view path) {
      std::lock_guard<std::mutex> guard(installedMutex_);
      installed_.emplace_back(path);
      const std::size_t i = installed_.size() - 1;
      return i < installResults_.size() ? installResults_[i] : 1;
    };
  }
  void TearDown() override {
    ResetInstallQueueForTesting();
    fakes::ResetFakes();
  }

  // The reports made since the last call.
  static std::vector<Report> Taken() {
    std::lock_guard<std::mutex> guard(reportsMutex);
    std::vector<Report> taken;
    taken.swap(reports);
    return taken;
  }

  static IconHandle IconOfEntry(int index) {
    std::lock_guard<platform::ReentrantLock> guard(installQueue.queueLock);
    return installQueue.icons.at(static_cast<std::size_t>(index));
  }

  std::vector<std::u16string> Installed() {
    std::lock_guard<std::mutex> guard(installedMutex_);
    return installed_;
  }

  std::vector<int> installResults_;  // InstallPackage's answers in call order; 1 beyond

 private:
  std::mutex installedMutex_;
  std::vector<std::u16string> installed_;
};

TEST_F(InstallQueueTest, IdleBeforeAnythingReportsAnEmptySlot) {
  InstallWorkerPass();
  InstallWorkerPass();
  const Report idle{EVT_IDLE, 0, 0, u"", 0, nullptr};
  EXPECT_EQ(Taken(), (std::vector<Report>{idle, idle}));
  EXPECT_TRUE(Installed().empty());
}

TEST_F(InstallQueueTest, WorksOffEntriesInArrivalOrderReportingStartResultAndNextIndex) {
  installResults_ = {1, 0, -1};
  EnqueuePath(u"/p/a.apk");
  EnqueuePath(u"/p/b.apk");
  EnqueuePath(u"/p/c.apk");
  IconHandle a = IconOfEntry(0);
  IconHandle b = IconOfEntry(1);
  IconHandle c = IconOfEntry(2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  // The slot one past the last entry shares the last entry's image.
  EXPECT_EQ(IconOfEntry(3), c);

  for (int pass = 0; pass < 4; ++pass) InstallWorkerPass();

  EXPECT_EQ(Taken(), (std::vector<Report>{
                         {EVT_ITEM_START, 0, 3, u"/p/a.apk", 0, a},
                         {EVT_ITEM_OK, 0, 3, u"/p/a.apk", 1, a},
                         {EVT_ITEM_START, 1, 3, u"/p/b.apk", 0, b},
                         {EVT_ITEM_FAILED, 1, 3, u"/p/b.apk", -1, b},
                         {EVT_ITEM_START, 2, 3, u"/p/c.apk", 0, c},
                         {EVT_ITEM_ERROR, 2, 3, u"/p/c.apk", -1, c},
                         // Finished: index = total, empty path, the last icon.
                         {EVT_IDLE, 3, 3, u"", 0, c},
                     }));
  EXPECT_EQ(Installed(), (std::vector<std::u16string>{u"/p/a.apk", u"/p/b.apk", u"/p/c.apk"}));
}

TEST_F(InstallQueueTest, AnAddressHasNoIconAndReachesTheInstallUnchanged) {
  EnqueuePath(u"/p/a.apk");
  EnqueuePath(u"http://example.invalid/Quorvex.apk");
  IconHandle a = IconOfEntry(0);
  ASSERT_NE(a, nullptr);
  for (int pass = 0; pass < 3; ++pass) InstallWorkerPass();

  const std::vector<Report> taken = Taken();
  ASSERT_EQ(taken.size(), 5u);
  EXPECT_EQ(taken[2], (Report{EVT_ITEM_START, 1, 2, u"http://example.invalid/Quorvex.apk", 0, nullptr}));
  // The last entry had no icon, so the finished report carries none either,
  // not the one before it.
  EXPECT_EQ(taken[4], (Report{EVT_IDLE, 2, 2, u"", 0, nullptr}));
  EXPECT_EQ(Installed().back(), u"http://example.invalid/Quorvex.apk");
}

TEST_F(InstallQueueTest, TheSamePathTwiceIsTwoEntriesInstalledTwice) {
  EnqueuePath(u"/p/a.apk");
  EnqueuePath(u"/p/a.apk");
  EXPECT_NE(IconOfEntry(0), IconOfEntry(1));
  for (int pass = 0; pass < 3; ++pass) InstallWorkerPass();
  EXPECT_EQ(Installed(), (std::vector<std::u16string>{u"/p/a.apk", u"/p/a.apk"}));
  EXPECT_EQ(Taken().back(), (Report{EVT_IDLE, 2, 2, u"", 0, IconOfEntry(1)}));
}

TEST_F(InstallQueueTest, WithoutACallbackTheQueueWorksOnSilently) {
  installQueue.progressCallback = nullptr;
  EnqueuePath(u"/p/a.apk");
  InstallWorkerPass();
  NotifyProgress(EVT_ITEMS_ADDED);
  EXPECT_TRUE(Taken().empty());
  EXPECT_EQ(Installed(), (std::vector<std::u16string>{u"/p/a.apk"}));
  std::lock_guard<platform::ReentrantLock> guard(installQueue.queueLock);
  EXPECT_EQ(installQueue.processedCount, 1);
  EXPECT_EQ(installQueue.results.at(0), 1);
}

TEST_F(InstallQueueTest, WithoutAnIconLoaderEntriesHaveNoIcon) {
  installQueue.iconLoader = nullptr;
  EnqueuePath(u"/p/a.apk");
  EXPECT_EQ(IconOfEntry(0), nullptr);
  InstallWorkerPass();
  EXPECT_EQ(Taken(), (std::vector<Report>{{EVT_ITEM_START, 0, 1, u"/p/a.apk", 0, nullptr},
                                          {EVT_ITEM_OK, 0, 1, u"/p/a.apk", 1, nullptr}}));
}

// The listener queues and reports while the worker is inside an install:
// the install must not hold the lock, the report describes the entry being
// installed, and the new entries follow it in arrival order.
TEST_F(InstallQueueTest, EntriesAddedDuringAnInstallAreReportedAndInstalledAfterIt) {
  std::mutex gateMutex;
  std::condition_variable gate;
  bool installing = false;
  bool release = false;
  fakes::installHook = [&, inner = fakes::installHook](std::u16string_view path) {
    if (path == u"/p/a.apk") {
      std::unique_lock<std::mutex> lock(gateMutex);
      installing = true;
      gate.notify_all();
      gate.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
    }
    return inner(path);
  };

  EnqueuePath(u"/p/a.apk");
  IconHandle a = IconOfEntry(0);
  std::thread worker(InstallWorkerPass);
  {
    std::unique_lock<std::mutex> lock(gateMutex);
    ASSERT_TRUE(gate.wait_for(lock, std::chrono::seconds(10), [&] { return installing; }));
  }
  // Play the listener on a thread of its own, so a lock wrongly held over the
  // install shows as a time-out here rather than a hang.
  auto listener = std::async(std::launch::async, [] {
    EnqueuePath(u"/p/b.apk");
    EnqueuePath(u"/p/c.apk");
    NotifyProgress(EVT_ITEMS_ADDED);
  });
  const bool listenerDone = listener.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  {
    std::lock_guard<std::mutex> lock(gateMutex);
    release = true;
  }
  gate.notify_all();
  worker.join();
  listener.wait();
  ASSERT_TRUE(listenerDone) << "the listener could not queue while an install ran";

  for (int pass = 0; pass < 3; ++pass) InstallWorkerPass();
  const std::vector<Report> taken = Taken();
  ASSERT_EQ(taken.size(), 8u);
  EXPECT_EQ(taken[0], (Report{EVT_ITEM_START, 0, 1, u"/p/a.apk", 0, a}));
  EXPECT_EQ(taken[1], (Report{EVT_ITEMS_ADDED, 0, 3, u"/p/a.apk", 0, a}));
  EXPECT_EQ(taken[2], (Report{EVT_ITEM_OK, 0, 3, u"/p/a.apk", 1, a}));
  EXPECT_EQ(taken[7], (Report{EVT_IDLE, 3, 3, u"", 0, IconOfEntry(2)}));
  EXPECT_EQ(Installed(), (std::vector<std::u16string>{u"/p/a.apk", u"/p/b.apk", u"/p/c.apk"}));
}

// Reading a package may take long (a large archive, a slow disk): the worker
// and the window must not wait for it.
TEST_F(InstallQueueTest, ThePackageIsReadWithoutTheQueueLock) {
  std::vector<bool> lockWasFree;
  std::vector<std::future<void>> probes;  // joined when the test ends
  fakes::iconHook = [&](std::u16string_view) {
    // Taken from another thread: the lock lets its own holder in again. Held
    // by the reader, the probe could only finish after the read: the bound
    // keeps that case from waiting for ever.
    probes.push_back(
        std::async(std::launch::async, [] { std::lock_guard<platform::ReentrantLock> guard(installQueue.queueLock); }));
    lockWasFree.push_back(probes.back().wait_for(std::chrono::seconds(10)) == std::future_status::ready);
  };
  EnqueuePath(u"/packages/a.apk");
  EnqueuePath(u"/packages/b.apk");
  EXPECT_EQ(lockWasFree, (std::vector<bool>{true, true}));
  EXPECT_EQ(fakes::FromIconHandle(IconOfEntry(1))->path, u"/packages/b.apk");
}

}  // namespace

namespace {

// What the user is told at the end: each entry that was not installed, by
// its file name, with the outcome's sentence; an entry whose same text went
// in later (installed again after the old app was removed) is not listed.
TEST_F(InstallQueueTest, FailedInstallsListWhatDidNotGoInByFileName) {
  installResults_ = {-1, 1, 0, -1, 1};
  for (const char16_t* path : {u"/p/a.apk", u"/p/b.apk", u"C:\\p\\c.apk", u"http://h/d.apk", u"/p/a.apk"}) {
    EnqueuePath(path);
  }
  EXPECT_TRUE(FailedInstalls().empty()) << "nothing finished yet";
  for (int pass = 0; pass < 5; ++pass) InstallWorkerPass();
  const std::vector<FailedInstall> failed = FailedInstalls();
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[0].index, 2);
  EXPECT_EQ(failed[0].fileName, u"c.apk");
  EXPECT_EQ(failed[1].index, 3);
  EXPECT_EQ(failed[1].path, u"http://h/d.apk");
  EXPECT_EQ(failed[1].fileName, u"d.apk");
  for (const FailedInstall& entry : failed) EXPECT_FALSE(entry.outcome.sentence.empty());
}

}  // namespace
