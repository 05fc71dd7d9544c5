// Stand-ins for the operations of the other subsystems that control and the
// launch reach: the device probe, the install, the self-install and the
// package icon. Without a hook they follow environment variables, so the
// launch host program can be steered from a test that starts it:
//   TARVAN_FAKE_DEVICES       devices attached (default 1)
//   TARVAN_FAKE_SELF_INSTALL  SelfInstall's result (default 1); every call
//                             also creates "<temporary folder>self-install-ran"
//   TARVAN_FAKE_INSTALL       InstallPackage's result (default 1)
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "ui/skin_image.h"

namespace fakes {

// A package icon that remembers which path it was read for.
class FakeIcon : public SkinImage {
 public:
  explicit FakeIcon(std::u16string_view forPath) : path(forPath) {}
  std::u16string path;
};

// When set, InstallPackage calls it instead of following the environment.
extern std::function<int(std::u16string_view)> installHook;

// When set, LoadPackageIcon calls it first (to look at the locks it runs under).
extern std::function<void(std::u16string_view)> iconHook;

// Forgets the hooks and releases every icon handed out so far.
void ResetFakes();

}  // namespace fakes
