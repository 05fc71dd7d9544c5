// The install queue: every entry the running instance was asked to install,
// in arrival order, with its icon and result, and the worker that installs
// them one at a time. Every change is reported through the ProgressCallback.
#pragma once

#include <string_view>

class SkinImage;

enum QueueEvent : int {
  EVT_IDLE = 6001,
  EVT_ITEM_START = 8001,
  EVT_ITEM_OK = 8002,
  EVT_ITEM_FAILED = 8003,
  EVT_ITEM_ERROR = 8004,
  EVT_ITEMS_ADDED = 9999,
};

// event, index (processedCount), total (queuedCount), path of the entry at
// index (never null, valid during the call), its result, the icon slot at index.
using ProgressCallback = void (*)(int event, int index, int total, const char16_t* path, int result,
                                  SkinImage* icon);
