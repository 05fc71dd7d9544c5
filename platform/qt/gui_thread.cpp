#include "platform/qt/gui_thread.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdint>
#include <deque>
#include <mutex>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace platform::qt {

namespace {

struct TaskQueue {
  std::mutex lock;
  std::deque<std::function<void()>> tasks;
  int wakeFd = -1;
  std::thread::id guiThread;
  QSocketNotifier* notifier = nullptr;  // user-interface thread only
};

TaskQueue& Queue() {
  static TaskQueue* queue = new TaskQueue;  // lives as long as the process
  return *queue;
}

void Drain() {
  TaskQueue& queue = Queue();
  std::uint64_t count = 0;
  // The counter is only a wake-up: what is queued is in the deque.
  [[maybe_unused]] ssize_t read = ::read(queue.wakeFd, &count, sizeof count);
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> hold(queue.lock);
      if (queue.tasks.empty()) return;
      task = std::move(queue.tasks.front());
      queue.tasks.pop_front();
    }
    // A task may run a nested event loop, which drains further tasks itself.
    task();
  }
}

}  // namespace

void StartGuiThread() {
  TaskQueue& queue = Queue();
  if (queue.notifier != nullptr) return;
  queue.guiThread = std::this_thread::get_id();
  queue.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  queue.notifier = new QSocketNotifier(queue.wakeFd, QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(queue.notifier, &QSocketNotifier::activated, queue.notifier, [] { Drain(); });
}

bool OnGuiThread() { return std::this_thread::get_id() == Queue().guiThread; }

void PostToGuiThread(std::function<void()> task) {
  TaskQueue& queue = Queue();
  {
    std::lock_guard<std::mutex> hold(queue.lock);
    queue.tasks.push_back(std::move(task));
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(queue.wakeFd, &one, sizeof one);
}

void RunQueuedGuiTasks() { Drain(); }

}  // namespace platform::qt
