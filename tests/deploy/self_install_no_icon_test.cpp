#include <gtest/gtest.h>

#include <string>

#include "deploy/association.h"
#include "deploy/self_install.h"
#include "platform/module.h"
#include "platform/text.h"
#include "tests/deploy/xdg_sandbox.h"

// This executable's resources: only 2001, the build's adb; no icon (128).
namespace {

using tests_support::Exists;

TEST(SelfInstallWithoutIcon, RegistersWithTheIconPathAndWritesNoIconFile) {
  XdgSandbox sandbox;
  // The icon file is best effort, like an icon the program file lacks: the
  // entry still names where it belongs and the desktop shows a stock icon.
  EXPECT_EQ(SelfInstallFrom(platform::OwnExecutablePath()), 1);
  EXPECT_FALSE(Exists(sandbox.installFolder() + "/tarvan.png"));
  EXPECT_EQ(KeyValue(sandbox.packageEntry(), "Desktop Entry", "Icon"), sandbox.installFolder() + "/tarvan.png");
  EXPECT_EQ(CheckAssociation(), 1);
}

}  // namespace
