// The device probe over fake USB listings and real loopback ports.
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "bridge/device_probe.h"
#include "platform/device_interfaces.h"
#include "platform/files.h"
#include "platform/sockets.h"
#include "platform/text.h"
#include "tests/bridge/bridge_test_support.h"
#include "tests/support/files.h"
#include "tests/support/ports.h"
#include "tests/support/scratch_folder.h"

using tests_support::PortHolder;
using tests_support::ScratchFolder;
using tests_support::WriteFile;

namespace {

// Each test gets a fresh scratch folder whose usb subfolder stands for the kernel's USB device
// listing; the counts the tests expect are absolute, so they rest on SetUp finding nothing
// attached to begin with.
class DeviceProbeTest : public ::testing::Test {
 protected:
  // Sockets start before the first count because the count also probes loopback ports; the listing
  // folder is created first, so an empty listing rather than a missing one is measured, and a
  // count other than 0 here would shift every expected number below.
  void SetUp() override {
    // As the program does first: Windows refuses every socket call before.
    ASSERT_TRUE(platform::SocketStartup());
    std::filesystem::create_directories(Usb());
    ASSERT_EQ(0, CountAttachedDevicesUnder(UsbFolder()))
        << "another program holds an emulator console port (5554..5616)";
  }

  std::string Usb() const { return root.path() + "/usb"; }
  // Windows lists devices through SetupAPI, which no folder stands in for:
  // there the system's own listing is used, and Wine's holds no phone.
#ifdef _WIN32
  std::u16string UsbFolder() const { return platform::kSystemDeviceList; }
#else
  // The count takes a UTF-16 path, so the fake listing's path is converted.
  std::u16string UsbFolder() const { return platform::FromUtf8(Usb()); }
#endif

  // An entry as the kernel lists it: an interface with its three attributes.
  void AddInterface(const std::string& name, const char* cls, const char* subclass, const char* protocol) {
    // Entries are named like kernel interface entries, such as 1-1:1.0, and each attribute file
    // ends in a newline.
    const std::string entry = Usb() + "/" + name;
    std::filesystem::create_directories(entry);
    WriteFile(entry + "/bInterfaceClass", std::string(cls) + "\n");
    WriteFile(entry + "/bInterfaceSubClass", std::string(subclass) + "\n");
    WriteFile(entry + "/bInterfaceProtocol", std::string(protocol) + "\n");
  }

  // A device entry with only a device class and no interface attributes: the tests use it to show
  // that such entries add nothing to the count.
  void AddDevice(const std::string& name) {
    std::filesystem::create_directories(Usb() + "/" + name);
    WriteFile(Usb() + "/" + name + "/bDeviceClass", "00\n");
  }

  // The holders sit behind unique_ptr so each keeps its port until the count returns; a port that
  // cannot be held is reported, but the count still runs, so the expected number fails visibly
  // too.
  int CountWithPorts(const std::vector<int>& ports) {
    std::vector<std::unique_ptr<PortHolder>> held;
    for (int port : ports) {
      held.push_back(std::make_unique<PortHolder>(port));
      if (!held.back()->held()) ADD_FAILURE() << "could not hold port " << port;
    }
    return CountAttachedDevicesUnder(UsbFolder());
  }

  ScratchFolder root;
};

// Only ff/42/01 counts: ff/42/03 and 08/06/50 give 0, one matching interface gives 1, and a second
// match under 2-1, which has no device entry of its own, gives 2.
TEST_F(DeviceProbeTest, CountsOnlyTheAndroidDebugInterface) {
#ifdef _WIN32
  GTEST_SKIP() << "the interfaces are a sysfs folder layout; Windows asks SetupAPI";
#endif
  AddDevice("usb1");
  AddDevice("1-1");
  AddInterface("1-1:1.0", "ff", "42", "03");  // fastboot, not the debug bridge
  AddInterface("1-1:1.1", "08", "06", "50");  // mass storage
  EXPECT_EQ(0, CountAttachedDevicesUnder(UsbFolder()));
  AddInterface("1-1:1.2", "ff", "42", "01");
  EXPECT_EQ(1, CountAttachedDevicesUnder(UsbFolder()));
  AddInterface("2-1:1.1", "ff", "42", "01");
  EXPECT_EQ(2, CountAttachedDevicesUnder(UsbFolder()));
}

// name becomes the test's suffix, ports are held during the count and expected is what the count
// must return.
struct PortCase {
  const char* name;
  std::vector<int> ports;
  int expected;
};

class EmulatorPortTest : public DeviceProbeTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(EmulatorPortTest, CountsEvenConsolePortsThatAreTaken) {
  EXPECT_EQ(GetParam().expected, CountWithPorts(GetParam().ports));
}

// Both ends of 5554..5616 count, an odd port counts 0, and the even neighbours 5552 and 5618 just
// outside the range count 0.
INSTANTIATE_TEST_SUITE_P(Ports, EmulatorPortTest,
                         ::testing::Values(PortCase{"first", {5554}, 1}, PortCase{"two", {5554, 5556}, 2},
                                           PortCase{"last", {5616}, 1}, PortCase{"odd_only", {5555}, 0},
                                           PortCase{"past_the_range", {5618}, 0},
                                           PortCase{"below_the_range", {5552}, 0}),
                         [](const ::testing::TestParamInfo<PortCase>& info) { return info.param.name; });

// One matching interface plus one held console port gives 2: the USB and emulator counts are
// added.
TEST_F(DeviceProbeTest, AddsUsbDevicesAndEmulators) {
#ifdef _WIN32
  GTEST_SKIP() << "the interfaces are a sysfs folder layout; Windows asks SetupAPI";
#endif
  AddInterface("1-1:1.0", "ff", "42", "01");
  EXPECT_EQ(2, CountWithPorts({5554}));
}

// Unlike a missing listing, one that exists but cannot be listed makes the whole count 0, even
// with port 5554 held.
TEST_F(DeviceProbeTest, UnreadableListingGivesNoneAndLeavesThePortsAlone) {
#ifdef _WIN32
  GTEST_SKIP() << "a listing that cannot be read is a sysfs folder; Windows asks SetupAPI";
#endif
  // A file where the listing should be: it exists but cannot be listed.
  const std::string unreadable = root.path() + "/not-a-listing";
  ASSERT_TRUE(platform::WriteFileAtomically(platform::FromUtf8(unreadable), "x"));
  PortHolder emulator(5554);
  ASSERT_TRUE(emulator.held());
  EXPECT_EQ(0, CountAttachedDevicesUnder(platform::FromUtf8(unreadable)));
}

// A missing listing counts only as no USB devices: 0 at first, then 1 once 5554 is held.
TEST_F(DeviceProbeTest, MachineWithoutUsbBusStillCountsEmulators) {
#ifdef _WIN32
  GTEST_SKIP() << "a missing USB bus is a missing sysfs folder; Windows asks SetupAPI";
#endif
  const std::u16string absent = platform::FromUtf8(root.path() + "/no-usb-bus");
  EXPECT_EQ(0, CountAttachedDevicesUnder(absent));
  PortHolder emulator(5554);
  ASSERT_TRUE(emulator.held());
  EXPECT_EQ(1, CountAttachedDevicesUnder(absent));
}

// The port reads 1 only inside the holder's scope: 0 before it is held and 0 again after it is
// released.
TEST(LoopbackPortTest, TakenOnlyWhileSomeoneHoldsIt) {
  const int port = tests_support::FreeLoopbackPort();
  EXPECT_EQ(0, IsLoopbackPortTaken(port));
  {
    PortHolder holder(port);
    ASSERT_TRUE(holder.held());
    EXPECT_EQ(1, IsLoopbackPortTaken(port));
  }
  EXPECT_EQ(0, IsLoopbackPortTaken(port));
}

}  // namespace
