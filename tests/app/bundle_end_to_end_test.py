"""Bundles as a user hands them to the built program, all the way to a
device: build/tarvan on a private Xvfb display with Debian's real adb onto
the simulated emulator (x86_64 and x86 CPUs, 420 dpi, Chinese), whose record
says which packages each install session received. See device_world.py for
the world each test runs in.
"""

import hashlib
import json
import os
import shutil
import threading
import time
import unittest

import bundle_files
import device_world
from device_world import World, serve_folder, wait_until

MISSING = [tool for tool in ("Xvfb", "xdotool") if shutil.which(tool) is None]
if not os.path.exists(device_world.ADB):
    MISSING.append("adb")
if not os.access(device_world.PROGRAM, os.X_OK):
    MISSING.append(device_world.PROGRAM)

LAUNCH_LIMIT = 120
# The bundle whose memory is measured, and the bound on the program's peak.
BIG_BUNDLE_BYTES = 1 << 30
PEAK_LIMIT_BYTES = 200 * 1024 * 1024


def sha256(data):
    return hashlib.sha256(data).hexdigest()


class PeakMemory(threading.Thread):
    """Follows a process's resident high-water mark (VmHWM) until it ends."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.peak = 0
        self.done = threading.Event()

    def run(self):
        while not self.done.is_set():
            try:
                with open(f"/proc/{self.pid}/status") as f:
                    for line in f:
                        if line.startswith("VmHWM:"):
                            self.peak = max(self.peak, int(line.split()[1]) * 1024)
            except (OSError, ValueError):
                return
            time.sleep(0.02)


@unittest.skipIf(MISSING, f"needs {', '.join(MISSING)} (tools/setup.sh installs them; build the program first)")
class BundleEndToEndTest(unittest.TestCase):
    def setUp(self):
        self.world = World()
        self.addCleanup(self.world.close)
        self.world.start_display()
        self.world.install_program()
        self.folder = os.path.join(self.world.root, "packages")
        # The list of what did not go in, shown at the end; answered as a
        # user would, and counted.
        self.reports = self.world.watch_boxes("Tarvan")
        self.addCleanup(self.reports.stop)

    def finish(self, launch, limit=LAUNCH_LIMIT):
        try:
            code = launch.wait(limit)
        except Exception:
            devices = "\n".join(emulator.output() for emulator in self.world.emulators)
            self.fail(f"the program did not end within {limit} s:\n{self.world.output(launch)}\n{devices}")
        output = self.world.output(launch)
        self.assertEqual(code, 0, output)
        self.assertNotIn("Sanitizer", output)

    def sessions(self, emulator):
        return [r for r in emulator.installs() if r["mode"] == "session"]

    def assert_session(self, record, made, emulator):
        self.assertEqual([f["sha256"] for f in record["files"]], [sha256(p) for p in made.expected],
                         f"{made.path}: {record}\n{emulator.output()}")
        self.assertEqual(record["options"], ["-r"])
        self.assertEqual(record["result"].strip(), "Success")

    def assert_clean(self, reports=0):
        """Every file the installs wrote is gone, nothing runs on, and the
        user saw a list of failures only as often as said."""
        tmp = os.path.join(self.world.root, "tmp")
        self.assertEqual([n for n in os.listdir(tmp) if n.startswith(("bundle-part", "Quorvex")) or n.endswith(".apk")],
                         [])
        self.assertEqual(len(self.reports.seen), reports, "lists of failures shown")
        self.assertTrue(self.world.stop_adb_server())
        for emulator in self.world.emulators:
            self.assertEqual(emulator.stop(), 0, emulator.output())
        self.assertEqual(self.world.leftovers(), [])

    def test_each_format_installs_the_splits_that_fit_and_the_expansion_file_first(self):
        emulator = self.world.start_emulator("--market", "installed")
        made = [bundle_files.split_set(self.folder, "set", "cn.tarvan.set"),
                bundle_files.xapk(self.folder, "game", "cn.tarvan.game"),
                bundle_files.apkm(self.folder, "mirror", "cn.tarvan.mirror"),
                bundle_files.installer_apks(self.folder, "shared", "cn.tarvan.shared")]
        self.finish(self.world.launch(*[m.path for m in made]))
        sessions = self.sessions(emulator)
        self.assertEqual(len(sessions), len(made), emulator.output())
        for record, bundle in zip(sessions, made):
            self.assert_session(record, bundle, emulator)
        self.assertEqual([r["package"] for r in sessions],
                         ["cn.tarvan.set", "cn.tarvan.game", "cn.tarvan.mirror", "cn.tarvan.shared"])
        # The expansion file lies where the manifest says, and was there
        # before the app's session began.
        with open(os.path.join(emulator.state, "pushed.jsonl")) as f:
            pushed = [json.loads(line) for line in f]
        (where, data), = made[1].expansions.items()
        self.assertEqual([(p["path"], p["sha256"]) for p in pushed], [(where, sha256(data))])
        events = emulator.output().splitlines()
        stored = next(i for i, line in enumerate(events) if f"sync stored {where}" in line)
        created = [i for i, line in enumerate(events) if "install-create" in line]
        self.assertLess(created[0], stored)  # the split set's session came first
        self.assertLess(stored, created[1])
        self.assert_clean()

    def test_a_folder_with_a_bundle_and_two_packages_installs_them_in_name_order(self):
        emulator = self.world.start_emulator("--market", "installed")
        first = self.world.package("mixed/a.apk")
        bundle = bundle_files.xapk(os.path.join(self.folder, "mixed"), "b", "cn.tarvan.b")
        last = self.world.package("mixed/c.apk")
        self.finish(self.world.launch(os.path.join(self.folder, "mixed")))
        records = emulator.installs()
        # A package alone goes whichever way adb picks; the bundle in a session.
        self.assertEqual([r["mode"] == "session" for r in records], [False, True, False], emulator.output())
        with open(first, "rb") as f:
            self.assertEqual(records[0]["sha256"], sha256(f.read()))
        self.assert_session(records[1], bundle, emulator)
        with open(last, "rb") as f:
            self.assertEqual(records[2]["sha256"], sha256(f.read()))
        self.assert_clean()

    def test_a_bundle_by_address_is_downloaded_and_installed_as_one_app(self):
        emulator = self.world.start_emulator("--market", "installed")
        served = os.path.join(self.folder, "served")
        bundle = bundle_files.split_set(served, "remote", "cn.tarvan.remote")

        self.finish(self.world.launch(serve_folder(self, served) + "remote.apks"))
        sessions = self.sessions(emulator)
        self.assertEqual(len(sessions), 1, emulator.output())
        self.assert_session(sessions[0], bundle, emulator)
        self.assert_clean()

    def test_a_damaged_bundle_fails_and_the_queue_goes_on(self):
        emulator = self.world.start_emulator("--market", "installed")
        damaged = bundle_files.xapk(self.folder, "damaged", "cn.tarvan.damaged").path
        with open(damaged, "r+b") as f:
            f.truncate(os.path.getsize(damaged) - 30)  # the end of its directory is gone
        package = self.world.package("after.apk")
        screen = self.world.record_screen()
        launch = self.world.launch(damaged, package)
        self.finish(launch)
        self.assertEqual(self.world.final_status_icon(screen.stop()), "some_failed")
        # The list of failures names the bundle with the sentence that says why.
        self.assertEqual(len(self.reports.seen), 1, self.world.output(launch))
        self.assertIn("damaged.xapk：分包安装包已损坏", self.world.output(launch))
        records = emulator.installs()
        self.assertEqual([r["mode"] == "session" for r in records], [False], emulator.output())
        self.assertNotIn("install-create", emulator.output())
        self.assert_clean(reports=1)

    def test_a_bundle_of_a_gibibyte_installs_with_bounded_memory(self):
        emulator = self.world.start_emulator("--market", "installed")
        path = bundle_files.big_split_set(self.folder, "huge", "cn.tarvan.huge", BIG_BUNDLE_BYTES, splits=4)
        started = time.monotonic()
        launch = self.world.launch(path)
        peak = PeakMemory(launch.pid)
        peak.start()
        self.finish(launch, limit=600)
        peak.done.set()
        peak.join(5)
        seconds = time.monotonic() - started
        sessions = self.sessions(emulator)
        self.assertEqual(len(sessions), 1, emulator.output() + self.world.output(launch))
        self.assertEqual(sum(f["size"] for f in sessions[0]["files"][1:]), BIG_BUNDLE_BYTES)
        print(f"\n1 GiB bundle: launch to end {seconds:.1f} s, Tarvan's peak resident memory "
              f"{peak.peak / (1 << 20):.1f} MiB (limit {PEAK_LIMIT_BYTES >> 20} MiB)", flush=True)
        self.assertGreater(peak.peak, 0)
        self.assertLess(peak.peak, PEAK_LIMIT_BYTES)
        self.assert_clean()


if __name__ == "__main__":
    unittest.main()
