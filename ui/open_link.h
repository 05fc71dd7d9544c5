// Opening an address with the desktop's handler on a short-lived thread, so
// the window never waits for a browser to start.
#pragma once

#include <cstddef>
#include <string_view>

// Longest address handed over, in UTF-16 units with the terminator.
constexpr std::size_t kLinkUrlCapacity = 2048;

// Starts a detached thread that opens `address`; the outcome is not reported.
void StartOpenLink(std::u16string_view address);

// The thread's body: opens the address it owns (a std::u16string made by
// StartOpenLink) and frees it. Returns 0.
unsigned OpenLinkThread(void* argument);
