// The install queue: every entry the running instance was asked to install,
// in arrival order, with its icon and result, and the worker that installs
// them one at a time. Every change is reported through the ProgressCallback.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/install_outcome.h"
#include "platform/threads.h"

enum QueueEvent : int {
  EVT_IDLE = 6001,
  EVT_ITEM_START = 8001,
  EVT_ITEM_OK = 8002,
  EVT_ITEM_FAILED = 8003,
  EVT_ITEM_ERROR = 8004,
  EVT_ITEMS_ADDED = 9999,
};

// An entry's icon as the icon loader made it: the picture type of whoever
// receives the reports (the window's picture). The queue only stores the
// handle and hands it back, so it needs no image type of its own.
struct QueueIconTag;
using IconHandle = QueueIconTag*;

// The icon of the package at `path`, or null when it has none. Runs on the
// listener thread without the queue lock; the queue never releases it.
using IconLoader = IconHandle (*)(std::u16string_view path);

// event, index (processedCount), total (queuedCount), path of the entry at
// index (never null, valid during the call), its result, the icon slot at index.
using ProgressCallback = void (*)(int event, int index, int total, const char16_t* path, int result, IconHandle icon);

// The one process-wide queue. It only grows and lives as long as the process.
//
// queueLock guards every field and every call of the callback. The listener
// thread is the only writer of queuedCount (through EnqueuePath) and reads it
// without the lock; it is atomic so that read is well defined.
struct InstallQueue {
  std::vector<std::u16string> paths;  // entry index -> text as received
  // Icon slot per index, plus the slot one past the last entry, which shares
  // the last entry's image so a report made when all is done still shows it.
  std::vector<IconHandle> icons;
  std::vector<int> results;              // 0 not finished, +1 installed, -1 not installed
  std::vector<InstallOutcome> outcomes;  // what became of each finished entry, with its sentence
  std::atomic<int> queuedCount{0};
  int processedCount = 0;  // written only by the worker
  platform::ReentrantLock queueLock;
  // Set once by the launch sequence when the window exists. A launch that
  // took over from an instance that ended while it handed over has its
  // listener running before then; nobody knows its port yet, but should a
  // report come before the window, it is dropped rather than raced with.
  std::atomic<ProgressCallback> progressCallback{nullptr};
  std::atomic<IconLoader> iconLoader{nullptr};  // without one, no entry has an icon
};

extern InstallQueue installQueue;

// Appends one entry (a copy of `path`) with the icon the loader reads for it
// before the lock is taken. Posts no event: the listener posts
// EVT_ITEMS_ADDED once per message.
void EnqueuePath(std::u16string_view path);

// Calls the callback, under queueLock, with the state of the entry at
// processedCount (or of the empty slot one past the last entry).
void NotifyProgress(int event);

// Starts the detached worker thread; true when it was created.
bool StartInstallWorker();

// The worker's body: a pass every 500 ms, for ever.
unsigned InstallWorkerThread(void* unused);

// One pass of the worker: installs the next entry and reports it, or reports
// EVT_IDLE when nothing waits. Does not sleep.
void InstallWorkerPass();

// One entry that was not installed, for the user: its file name (the last
// part of its path or address) and the sentence that says why.
struct FailedInstall {
  int index = 0;
  std::u16string path;
  std::u16string fileName;
  InstallOutcome outcome;
};

// The finished entries that were not installed, in queue order, leaving
// out those whose same text was installed by a later entry. Takes queueLock.
std::vector<FailedInstall> FailedInstalls();

// The last part of a path or address: what the user knows the package by.
std::u16string FileNameOf(std::u16string_view path);

// Test support: empties the queue and clears the callback and the loader.
// The icons are forgotten, not released (the queue never releases them).
// Only while no other thread uses the queue.
void ResetInstallQueueForTesting();
