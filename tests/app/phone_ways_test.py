"""The built program meets the ways of real phones, through Debian's real adb
onto the simulated emulator: a USB link slower than 30 s per package, a link
that stalls, a phone that asks its user, one that does not trust this
computer yet, one listed twice, one that refuses old targets, and apps
already on the phone that keep a package out. Packages are small and the
rates slow, so the whole file runs in a few minutes.
"""

import json
import os
import time
import unittest

import device_world
from device_world import World, free_port
from device_end_to_end_test import MISSING, file_sha256

# A launch whose transfer alone takes over 30 s, plus the phone's wait.
LAUNCH_LIMIT = 150

# The sentences the user reads (bridge/install_outcome.cpp).
STALLED = "传输停滞，已中止"
USER_RESTRICTED = "手机上的安装确认被拒绝或无人回应"
SIGNATURE_CONFLICT = "手机上已装有签名不同的同名应用"


@unittest.skipIf(MISSING, f"needs {', '.join(MISSING)} (tools/setup.sh installs them; build the program first)")
class PhoneWaysTest(unittest.TestCase):
    def setUp(self):
        self.world = World()
        self.addCleanup(self.world.close)
        self.world.start_display()
        self.world.install_program()
        # The market is on every phone here: its offer is not what is tested.
        self.market = self.world.watch_boxes()
        self.addCleanup(self.market.stop)

    def boxes(self, key="Escape"):
        """Answers the boxes captioned Tarvan: the reinstall question and the
        final list."""
        watcher = self.world.watch_boxes("Tarvan", key)
        self.addCleanup(watcher.stop)
        return watcher

    def run_to_end(self, *arguments, limit=LAUNCH_LIMIT):
        """Launches the program, waits for it to end by itself; its output
        (standard error included) and how long it ran."""
        start = time.monotonic()
        launch = self.world.launch(*arguments)
        try:
            code = launch.wait(limit)
        except Exception:
            devices = "\n".join(e.output() for e in self.world.emulators)
            self.fail(f"the program did not end within {limit} s:\n{self.world.output(launch)}\n{devices}")
        output = self.world.output(launch)
        self.assertEqual(code, 0, output)
        self.assertNotIn("Sanitizer", output)
        return output, time.monotonic() - start

    def events(self, emulator):
        with open(os.path.join(emulator.state, "events.log"), encoding="utf-8") as f:
            return f.read()

    def test_a_transfer_longer_than_30_seconds_is_installed(self):
        # 1.3 MB at 40 kB/s: about 33 s on the wire.
        emulator = self.world.start_emulator("--market", "installed", "--transfer-rate", "40000")
        package = self.world.package("slow.apk", size=1_300_000)
        reports = self.boxes()
        output, seconds = self.run_to_end(package)
        records = emulator.installs()
        self.assertEqual([r["sha256"] for r in records], [file_sha256(package)], output)
        self.assertEqual(records[0]["result"].strip(), "Success")
        self.assertGreater(seconds, 32)
        # Everything succeeded: no list, no box.
        self.assertEqual(reports.seen, [])
        self.assertNotIn("以下安装包没有装上", output)

    def test_a_stalled_transfer_is_ended_about_30_seconds_after_the_stall_and_reported(self):
        # 2 MB at 100 kB/s; it stalls a few seconds in, long before adb has
        # read the whole package (its buffers run ahead of the phone by a few
        # hundred kB, and a stall within them looks like the phone's own wait).
        emulator = self.world.start_emulator("--market", "installed", "--transfer-rate", "100000",
                                             "--stall-after", "200000")
        package = self.world.package("stalled.apk", size=2_000_000)
        reports = self.boxes()
        output, seconds = self.run_to_end(package)
        ended = time.time()
        stalled = [line for line in self.events(emulator).splitlines() if "stall after" in line]
        self.assertTrue(stalled, self.events(emulator))
        stalled_at = float(stalled[0].split()[0])
        # The tool was ended 30 s after it last read anything, the window
        # closed 3 s after that, then the final box was answered. The
        # simulated phone takes in what adb's buffers hold (several hundred
        # kB, seconds at this rate) before it notes the stall, so adb's last
        # read can come that much before the note.
        diagnosis = f"{self.events(emulator)}\n{output}"
        self.assertGreater(seconds, 30, diagnosis)
        self.assertGreater(ended - stalled_at, 20, diagnosis)
        self.assertLess(ended - stalled_at, 30 + 20, f"{self.events(emulator)}\n{output}")
        self.assertEqual(emulator.installs(), [], "the package never arrived whole")
        self.assertIn(f"stalled.apk：{STALLED}", output)
        self.assertEqual(len(reports.seen), 1, "one final box")
        # Not run again: the device saw one install stream only.
        self.assertEqual(len(stalled), 1, self.events(emulator))

    def test_a_phone_whose_user_confirms_after_10_seconds(self):
        emulator = self.world.start_emulator("--market", "installed", "--confirm-after", "10",
                                             "--confirm-timeout", "30")
        package = self.world.package("confirmed.apk", size=100_000)
        reports = self.boxes()
        output, seconds = self.run_to_end(package)
        self.assertEqual([r["result"].strip() for r in emulator.installs()], ["Success"], output)
        self.assertIn("请在手机上确认安装", output)
        self.assertGreater(seconds, 10)
        self.assertEqual(reports.seen, [])

    def test_a_phone_whose_user_never_answers_is_told_in_the_final_box(self):
        emulator = self.world.start_emulator("--market", "installed", "--confirm-after", "never",
                                             "--confirm-timeout", "6")
        package = self.world.package("unanswered.apk", size=100_000)
        reports = self.boxes()
        output, _ = self.run_to_end(package)
        self.assertIn("INSTALL_FAILED_USER_RESTRICTED", emulator.installs()[0]["result"])
        self.assertIn("请在手机上确认安装", output)
        self.assertIn(f"以下安装包没有装上：\nunanswered.apk：{USER_RESTRICTED}", output)
        self.assertEqual(len(reports.seen), 1, output)

    def test_an_unauthorized_phone_is_waited_for_until_its_user_allows_it(self):
        emulator = self.world.start_emulator("--market", "installed", "--unauthorized-for", "8")
        package = self.world.package("allowed.apk", size=100_000)
        reports = self.boxes()
        output, seconds = self.run_to_end(package)
        self.assertEqual([r["result"].strip() for r in emulator.installs()], ["Success"], output)
        self.assertIn("请在手机上允许USB调试", output)
        self.assertGreater(seconds, 8)
        self.assertEqual(reports.seen, [])

    def test_a_phone_listed_twice_gets_the_package_once(self):
        twin = free_port()
        emulator = self.world.start_emulator("--market", "installed", "--twin-port", str(twin))
        # Wireless debugging on: adb lists the same phone a second time.
        connected = self.world.adb("connect", f"127.0.0.1:{twin}")
        self.assertIn("connected", connected.stdout, connected.stderr)
        self.assertIn(f"127.0.0.1:{twin}\tdevice", self.world.adb("devices").stdout)
        package = self.world.package("twin.apk", size=100_000)
        reports = self.boxes()
        output, _ = self.run_to_end(package)
        self.assertEqual([r["result"].strip() for r in emulator.installs()], ["Success"], output)
        self.assertEqual(reports.seen, [])

    def test_a_phone_of_sdk_34_takes_an_old_target_with_the_bypass(self):
        emulator = self.world.start_emulator("--market", "installed", "--sdk", "34")
        package = self.world.app_package("old-target.apk", "cn.tarvan.oldtarget", target_sdk=22)
        reports = self.boxes()
        output, _ = self.run_to_end(package)
        records = emulator.installs()
        # Refused for its target (a fresh server may have made the first
        # try twice), then let in once with the bypass.
        bypassed = ["--bypass-low-target-sdk-block" in r["options"] for r in records]
        self.assertEqual(bypassed[-1:], [True], f"{records}\n{output}")
        self.assertEqual(bypassed.count(True), 1)
        for refused in records[:-1]:
            self.assertIn("INSTALL_FAILED_DEPRECATED_SDK_VERSION", refused["result"])
        self.assertEqual(records[-1]["result"].strip(), "Success")
        self.assertEqual(reports.seen, [])

    def test_a_signature_conflict_answered_yes_replaces_the_old_app(self):
        name = "cn.tarvan.conflict"
        emulator = self.world.start_emulator("--market", "installed", "--conflicts", json.dumps({name: "signature"}))
        package = self.world.app_package("conflict.apk", name)
        reports = self.boxes("y")
        output, _ = self.run_to_end(package)
        records = emulator.installs()
        # Refused for its signature (a fresh server may have made the first
        # try twice, once in the pushed shape), then let in once after the
        # old app went.
        results = [r["result"].strip() for r in records]
        self.assertEqual(results[-1:], ["Success"], f"{records}\n{output}")
        self.assertGreaterEqual(len(results), 2, f"{records}\n{output}")
        for refused in results[:-1]:
            self.assertIn("INSTALL_FAILED_UPDATE_INCOMPATIBLE", refused, f"{records}\n{output}")
        self.assertIn(f"uninstall {name} -> Success", self.events(emulator))
        # The question only: the package went in after all, so no final list.
        self.assertEqual(len(reports.seen), 1)
        self.assertNotIn("以下安装包没有装上", output)

    def test_a_signature_conflict_answered_no_leaves_the_phone_alone(self):
        name = "cn.tarvan.conflict"
        emulator = self.world.start_emulator("--market", "installed", "--conflicts", json.dumps({name: "signature"}))
        package = self.world.app_package("kept.apk", name)
        reports = self.boxes()
        output, _ = self.run_to_end(package)
        self.assertEqual(len(emulator.installs()), 1)
        self.assertNotIn("uninstall", self.events(emulator))
        # The question, then the final list.
        self.assertEqual(len(reports.seen), 2)
        self.assertIn(f"kept.apk：{SIGNATURE_CONFLICT}", output)


if __name__ == "__main__":
    unittest.main()
