#include "control/install_queue.h"

#include <mutex>

#include "bridge/install_package.h"

InstallQueue installQueue;

namespace {

constexpr unsigned kWorkerPassMilliseconds = 500;

// Lookups that treat an index without an entry as empty. Lock held by the caller.
const std::u16string& PathAt(int index) {
  static const std::u16string empty;
  const auto i = static_cast<std::size_t>(index);
  return i < installQueue.paths.size() ? installQueue.paths[i] : empty;
}

int ResultAt(int index) {
  const auto i = static_cast<std::size_t>(index);
  return i < installQueue.results.size() ? installQueue.results[i] : 0;
}

IconHandle IconAt(int index) {
  const auto i = static_cast<std::size_t>(index);
  return i < installQueue.icons.size() ? installQueue.icons[i] : nullptr;
}

int EventForResult(int rc) {
  if (rc == 1) return EVT_ITEM_OK;
  if (rc == 0) return EVT_ITEM_FAILED;
  return EVT_ITEM_ERROR;
}

}  // namespace

void EnqueuePath(std::u16string_view path) {
  // Read before the lock: the archive may be large or slow to read, and the
  // worker and the window wait for the lock. The entry and its icon still
  // appear together, so no report sees the entry without its icon.
  const IconLoader loader = installQueue.iconLoader;
  const IconHandle icon = loader != nullptr ? loader(path) : nullptr;
  std::lock_guard<platform::ReentrantLock> guard(installQueue.queueLock);
  const int n = installQueue.queuedCount.load(std::memory_order_relaxed);
  installQueue.paths.emplace_back(path);
  installQueue.icons.resize(static_cast<std::size_t>(n) + 2, nullptr);
  installQueue.icons[static_cast<std::size_t>(n)] = icon;
  installQueue.icons[static_cast<std::size_t>(n) + 1] = icon;
  installQueue.results.push_back(0);
  installQueue.outcomes.emplace_back();
  installQueue.queuedCount.store(n + 1, std::memory_order_release);
}

void NotifyProgress(int event) {
  const ProgressCallback callback = installQueue.progressCallback;
  if (callback == nullptr) return;
  std::lock_guard<platform::ReentrantLock> guard(installQueue.queueLock);
  const int i = installQueue.processedCount;
  callback(event, i, installQueue.queuedCount.load(std::memory_order_relaxed), PathAt(i).c_str(), ResultAt(i),
           IconAt(i));
}

void InstallWorkerPass() {
  int index = 0;
  std::u16string path;
  {
    std::lock_guard<platform::ReentrantLock> guard(installQueue.queueLock);
    index = installQueue.processedCount;
    if (index == installQueue.queuedCount.load(std::memory_order_relaxed)) {
      // Reported in the same hold: an entry queued after the look would
      // otherwise be reported as nothing left, and the window would count
      // down to its end over an install about to start.
      NotifyProgress(EVT_IDLE);
      return;
    }
    path = PathAt(index);
  }
  NotifyProgress(EVT_ITEM_START);
  // Never under the lock: an install takes as long as the device needs.
  InstallOutcome outcome = InstallPackageOutcome(path);
  const int rc = outcome.result;
  std::lock_guard<platform::ReentrantLock> guard(installQueue.queueLock);
  installQueue.results[static_cast<std::size_t>(index)] = rc == 1 ? 1 : -1;
  installQueue.outcomes[static_cast<std::size_t>(index)] = std::move(outcome);
  // Result, report and advance as one step, so no report sees the result
  // recorded but the entry not yet finished.
  NotifyProgress(EventForResult(rc));
  installQueue.processedCount = index + 1;
}

unsigned InstallWorkerThread(void*) {
  for (;;) {
    InstallWorkerPass();
    platform::SleepMilliseconds(kWorkerPassMilliseconds);
  }
}

bool StartInstallWorker() { return platform::StartDetachedThread(InstallWorkerThread, nullptr); }

std::u16string FileNameOf(std::u16string_view path) {
  const std::size_t slash = path.find_last_of(u"/\\");
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::vector<FailedInstall> FailedInstalls() {
  std::lock_guard<platform::ReentrantLock> guard(installQueue.queueLock);
  std::vector<FailedInstall> failed;
  const std::size_t finished = static_cast<std::size_t>(installQueue.processedCount);
  for (std::size_t i = 0; i < finished; ++i) {
    if (installQueue.results[i] != -1) continue;
    bool installedLater = false;
    for (std::size_t j = i + 1; j < finished; ++j) {
      installedLater =
          installedLater || (installQueue.results[j] == 1 && installQueue.paths[j] == installQueue.paths[i]);
    }
    if (installedLater) continue;
    failed.push_back(
        {static_cast<int>(i), installQueue.paths[i], FileNameOf(installQueue.paths[i]), installQueue.outcomes[i]});
  }
  return failed;
}

void ResetInstallQueueForTesting() {
  std::lock_guard<platform::ReentrantLock> guard(installQueue.queueLock);
  installQueue.paths.clear();
  installQueue.icons.clear();
  installQueue.results.clear();
  installQueue.outcomes.clear();
  installQueue.queuedCount.store(0);
  installQueue.processedCount = 0;
  installQueue.progressCallback = nullptr;
  installQueue.iconLoader = nullptr;
}
