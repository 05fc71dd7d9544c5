#include "ui/open_link.h"

#include <new>
#include <string>

#include "platform/process.h"
#include "platform/threads.h"

void StartOpenLink(std::u16string_view address) {
  // Each thread gets its own copy: a second click must not rewrite an
  // address that an earlier thread may still be reading.
  auto* linkUrl = new (std::nothrow) std::u16string(address.substr(0, kLinkUrlCapacity - 1));
  if (linkUrl == nullptr) return;
  if (!platform::StartDetachedThread(OpenLinkThread, linkUrl)) delete linkUrl;
}

unsigned OpenLinkThread(void* argument) {
  auto* linkUrl = static_cast<std::u16string*>(argument);
  platform::OpenWithDesktop(*linkUrl);
  delete linkUrl;
  return 0;
}
