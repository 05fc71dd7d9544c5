// Stand-ins for the operations of the other subsystems that control and the
// launch reach: the device probe, the install and the self-install, and an
// icon loader for the queue. Without a hook they follow environment variables, so the
// launch host program can be steered from a test that starts it:
//   TARVAN_FAKE_DEVICES       devices attached (default 1)
//   TARVAN_FAKE_SELF_INSTALL  SelfInstall's result (default 1); every call
//                             also creates "<temporary folder>self-install-ran"
//                             and runs the server stop it was given, which
//                             writes its time limit into
//                             "<temporary folder>bridge-server-stopped"
//   TARVAN_FAKE_INSTALL       InstallPackage's result (default 1)
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "control/install_queue.h"

namespace fakes {

// A package icon that remembers which path it was read for.
struct FakeIcon {
  std::u16string path;
};

// The queue's icon loader: like the window's, an icon for a package name and
// none for an address. Each call makes a new icon, kept until ResetFakes.
IconHandle LoadFakeIcon(std::u16string_view path);
inline FakeIcon* FromIconHandle(IconHandle icon) { return reinterpret_cast<FakeIcon*>(icon); }

// When set, InstallPackage calls it instead of following the environment.
extern std::function<int(std::u16string_view)> installHook;

// When set, LoadFakeIcon calls it first (to look at the locks it runs under).
extern std::function<void(std::u16string_view)> iconHook;

// Forgets the hooks and releases every icon handed out so far.
void ResetFakes();

}  // namespace fakes
