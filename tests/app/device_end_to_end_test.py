"""The built program as a user meets it, all the way to a device.

build/tarvan runs on a private Xvfb display with Debian's real adb (written
into its install folder by its own self-install, and its server started by
the program itself on a private port), against our simulated emulator, whose
record says what the device received. Boxes are answered with xdotool, as a
user would. Nothing here reaches past the loopback address.
"""

import hashlib
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import device_world
from device_world import World, serve_folder, wait_until

MISSING = [tool for tool in ("Xvfb", "xdotool") if shutil.which(tool) is None]
if not os.path.exists(device_world.ADB):
    MISSING.append("adb")
if not os.access(device_world.PROGRAM, os.X_OK):
    MISSING.append(device_world.PROGRAM)

# How often the three-package launch meets a fresh adb server; more by hand
# with TARVAN_FRESH_SERVER_RUNS=20.
FRESH_SERVER_RUNS = int(os.environ.get("TARVAN_FRESH_SERVER_RUNS", "4"))

# A launch ends by itself: its installs, the market check and the three
# seconds of the close countdown.
LAUNCH_LIMIT = 90


NOBODY = 65534

# Run as another user: prints "refused" when the kernel keeps it from the
# Unix socket named by its argument, "connected" when it gets through.
CONNECT_TO_UNIX_SOCKET = """
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
try:
    s.connect(sys.argv[1])
    print("connected")
except PermissionError:
    print("refused")
"""


def become_nobody():
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def file_sha256(path):
    with open(path, "rb") as f:
        return sha256(f.read())


@unittest.skipIf(MISSING, f"needs {', '.join(MISSING)} (tools/setup.sh installs them; build the program first)")
class DeviceEndToEndTest(unittest.TestCase):
    def setUp(self):
        self.world = World()
        self.addCleanup(self.close_world)
        self.world.start_display()
        self.world.install_program()
        self.boxes = self.world.watch_boxes()
        # The list of failed packages once the window has closed.
        self.reports = self.world.watch_boxes("Tarvan")

    def close_world(self):
        self.boxes.stop()
        self.reports.stop()
        self.world.close()

    def finish(self, launch, limit=LAUNCH_LIMIT):
        """Waits for a launch to end by itself, then checks that it ended well
        and stops the adb server it started."""
        try:
            code = launch.wait(limit)
        except Exception:
            devices = "\n".join(self.diagnosis(emulator) for emulator in self.world.emulators)
            running = subprocess.run(["ps", "-eo", "pid,etime,args"], capture_output=True, text=True).stdout
            self.fail(f"the program did not end within {limit} s:\n{self.world.output(launch)}\n{devices}\n"
                      f"{running}")
        self.assertEqual(code, 0, self.world.output(launch))
        self.assertNotIn("Sanitizer", self.world.output(launch))
        return code

    def diagnosis(self, emulator):
        launches = "\n".join(f"launch {p.args[1:]}: {self.world.output(p)}" for p in self.world.launches)
        return f"{launches}\ndevice:\n{emulator.output()}"

    def assert_nothing_left_running(self):
        # The adb server outlives the program by design (the next launch uses
        # it); the test ends it by its process id and checks all is gone.
        self.assertTrue(self.world.stop_adb_server(), "the adb server did not stop")
        for emulator in self.world.emulators:
            self.assertEqual(emulator.stop(), 0, emulator.output())
        self.assertEqual(self.world.leftovers(), [])

    def assert_received(self, emulator, packages, results=None):
        """The device received exactly these packages' bytes, in this order,
        and answered each as `results` says (default: Success). A fresh adb
        server may make the program try a package once more (its first try
        met the device offline); a package is never installed twice."""
        records = emulator.installs()
        groups = []
        for record in records:
            if groups and groups[-1][0] == record["sha256"]:
                groups[-1][1].append(record)
            else:
                groups.append((record["sha256"], [record]))
        expected = [file_sha256(package) for package in packages]
        self.assertEqual([sha for sha, _ in groups], expected, f"{records}\n{self.diagnosis(emulator)}")
        for (sha, tries), package, result in zip(groups, packages, results or ["Success"] * len(packages)):
            with open(package, "rb") as f:
                data = f.read()
            self.assertEqual(tries[-1]["size"], len(data))
            self.assertEqual(emulator.received(tries[-1]), data)
            answer = tries[-1]["result"].strip()
            if result.startswith("Failure [") and answer != result:
                # A fresh server may fall back to a push, after which the
                # phone names the code alone; that answer is kept as given.
                self.assertEqual(answer, result.split(":")[0].rstrip("]") + "]", package)
            else:
                self.assertEqual(answer, result, package)
            self.assertNotIn("Success", [t["result"].strip() for t in tries[:-1]], f"{package} installed twice")
        return [tries[-1] for _, tries in groups]

    # --- the main roads ----------------------------------------------------

    def test_one_package_arrives_whole_under_its_checksum_name_and_the_window_closes_itself(self):
        # The legacy path pushes the file under its own name, so the device
        # sees the name of the temporary copy.
        emulator = self.world.start_emulator("--install-mode", "legacy", "--market", "installed")
        package = self.world.package("whole.apk", size=300_000)
        launch = self.world.launch(package)
        self.finish(launch)
        ended = time.time()
        records = self.assert_received(emulator, [package])
        with open(package, "rb") as f:
            checksum = device_world.tarvan_checksum(f.read())
        self.assertEqual(os.path.basename(records[0]["path"]), f"{checksum}.apk")
        self.assertIn("-r", records[0]["options"])
        # It closed itself about three seconds after the install was answered.
        answered = os.path.getmtime(os.path.join(emulator.state, "installs.jsonl"))
        self.assertGreater(ended - answered, 2.5)
        self.assertLess(ended - answered, 10)
        self.assertEqual(self.boxes.seen, [], "the market is installed: no offer")
        self.assertEqual(self.reports.seen, [], "all went in: no list of failures")
        self.assert_nothing_left_running()

    def test_three_packages_at_one_launch_with_a_fresh_adb_server_all_arrive(self):
        # The server is new at every run; the emulator may also take its time
        # over the handshake, as a real one does, so the first command meets
        # the device offline.
        for run in range(FRESH_SERVER_RUNS):
            with self.subTest(run=run):
                delay = "0" if run % 2 == 0 else "1500"
                emulator = self.world.start_emulator("--market", "installed", "--handshake-delay", delay)
                packages = [self.world.package(f"fresh{run}-{i}.apk", seed=run) for i in range(3)]
                launch = self.world.launch(*packages)
                self.finish(launch)
                self.assert_received(emulator, packages)
                self.assert_nothing_left_running()
                self.world.emulators.clear()
                self.world.launches.clear()

    @unittest.skipIf(os.geteuid() != 0, "another user is simulated by dropping from root to nobody")
    def test_another_user_cannot_reach_the_adb_server_the_program_started(self):
        emulator = self.world.start_emulator("--market", "installed")
        package = self.world.package("mine.apk")
        self.finish(self.world.launch(package))
        self.assert_received(emulator, [package])
        # The server the program's tool started ("adb -L <socket> fork-server
        # ..."), and the socket it listens on, whichever that is.
        def servers_of_this_world():
            return [pid for pid in device_world.process_ids_with(["fork-server", self.world.root + "/"])
                    if device_world.is_running(pid)]
        servers = servers_of_this_world()
        self.assertEqual(len(servers), 1, "the program left no adb server of its own")
        with open(f"/proc/{servers[0]}/cmdline", "rb") as f:
            words = f.read().decode().split("\0")
        spec = words[words.index("-L") + 1]
        self.assertTrue(spec.startswith("localfilesystem:"), spec)
        self.assertNotEqual(spec, self.world.decoy_server_socket)

        home = tempfile.mkdtemp(prefix="tarvan-nobody-")
        self.addCleanup(shutil.rmtree, home, ignore_errors=True)
        os.chown(home, NOBODY, NOBODY)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "ADB_SERVER_SOCKET": spec}
        # Its adb neither reaches our server nor starts one in its place ...
        stranger = subprocess.run([device_world.ADB, "devices"], env=env, preexec_fn=become_nobody,
                                  capture_output=True, text=True, timeout=60)
        self.assertNotEqual(stranger.returncode, 0, stranger.stdout + stranger.stderr)
        self.assertNotIn(emulator.serial, stranger.stdout)
        # ... and cannot even connect to the socket.
        probe = subprocess.run([device_world.PYTHON, "-c", CONNECT_TO_UNIX_SOCKET, spec.split(":", 1)[1]],
                               preexec_fn=become_nobody, capture_output=True, text=True, timeout=60)
        self.assertEqual(probe.stdout.strip(), "refused", probe.stderr)
        # The program's own user still reaches it, and it is the same server.
        self.assertIn(f"{emulator.serial}\tdevice", self.world.adb("devices").stdout)
        self.assertEqual(servers_of_this_world(), servers)
        self.assert_nothing_left_running()

    def test_an_emulator_that_came_after_the_server_is_found_all_the_same(self):
        # The program's server already runs; a real emulator started now
        # announces itself to adb's default server only, never to ours.
        self.assertEqual(self.world.adb("start-server").returncode, 0)
        emulator = self.world.start_emulator("--market", "installed", announce=False)
        package = self.world.package("late-emulator.apk")
        self.finish(self.world.launch(package))
        self.assert_received(emulator, [package])
        self.assert_nothing_left_running()

    def test_a_folder_of_packages_installs_each_one_in_name_order(self):
        emulator = self.world.start_emulator("--market", "installed")
        folder = os.path.join(self.world.root, "packages", "folder")
        # Made out of order: the file system's own listing must not decide.
        made = {name: self.world.package(f"folder/{name}") for name in ("notes.apk", "B.APK", "camera.apk", "a.apk")}
        self.world.package("folder/notes.txt")
        screen = self.world.record_screen()
        launch = self.world.launch(folder)
        self.finish(launch)
        # The window's last state: the tick of "all succeeded".
        self.assertEqual(self.world.final_status_icon(screen.stop()), "all_succeeded")
        self.assert_received(emulator, [made[name] for name in ("a.apk", "B.APK", "camera.apk", "notes.apk")])
        self.assert_nothing_left_running()

    def test_a_second_launch_joins_the_queue_while_the_first_installs(self):
        emulator = self.world.start_emulator("--market", "installed", "--install-delay", "2")
        first, later = self.world.package("first.apk"), self.world.package("later.apk")
        launch = self.world.launch(first)
        self.assertTrue(wait_until(lambda: os.path.exists(os.path.join(emulator.state, "received", "1.apk")), 60),
                        self.world.output(launch))
        second = self.world.launch(later)
        self.assertEqual(second.wait(30), 0, self.world.output(second))
        self.assertIsNone(launch.poll(), "the first instance ended before the second launch")
        self.finish(launch)
        self.assert_received(emulator, [first, later])
        self.assert_nothing_left_running()

    def test_an_http_address_is_downloaded_and_installed(self):
        emulator = self.world.start_emulator("--market", "installed")
        package = self.world.package("served.apk", size=200_000)
        served = os.path.dirname(package)

        launch = self.world.launch(serve_folder(self, served) + "served.apk")
        self.finish(launch)
        self.assert_received(emulator, [package])
        self.assert_nothing_left_running()

    # --- what the device says ------------------------------------------------

    def test_refused_installs_are_answered_and_the_queue_goes_on(self):
        emulator = self.world.start_emulator("--market", "installed", "--install-result", "refuse")
        packages = [self.world.package("refused.apk"), self.world.package("also-refused.apk")]
        screen = self.world.record_screen()
        self.finish(self.world.launch(*packages))
        # Counted as failures: the window ends on the cross.
        self.assertEqual(self.world.final_status_icon(screen.stop()), "some_failed")
        refusal = "Failure [INSTALL_FAILED_INVALID_APK: Failed to parse /data/app/vmdl1.tmp/base.apk]"
        self.assert_received(emulator, packages, results=[refusal, refusal])
        # Both listed in one box once the window has closed.
        self.assertEqual(len(self.reports.seen), 1)
        self.assert_nothing_left_running()

    def test_a_device_that_rejects_forward_lock_still_gets_the_package(self):
        emulator = self.world.start_emulator("--market", "installed", "--install-result", "reject-forward-lock")
        package = self.world.package("modern.apk")
        self.finish(self.world.launch(package))
        records = emulator.installs()
        self.assert_received(emulator, [package])
        self.assertIn("-l", records[0]["options"])
        self.assertIn("Unknown option -l", records[0]["result"])
        self.assertNotIn("-l", records[-1]["options"])
        self.assert_nothing_left_running()

    def test_two_emulators_make_every_entry_fail_without_a_copy_or_a_tool_run(self):
        first = self.world.start_emulator("--market", "installed")
        second = self.world.start_emulator("--market", "installed")
        packages = [self.world.package(f"two{i}.apk") for i in range(2)]
        self.finish(self.world.launch(*packages))
        self.assertEqual(first.installs() + second.installs(), [])
        self.assertEqual(self.world.temporary_copies(), [])
        self.assert_nothing_left_running()

    # --- the market offer ----------------------------------------------------

    def test_the_market_is_offered_only_where_it_is_missing(self):
        cases = [
            ("missing", "readable", True),
            ("installed", "readable", False),
            ("missing", "denied", True),
            ("installed", "denied", False),
        ]
        for market, packages_xml, offered in cases:
            with self.subTest(market=market, packages_xml=packages_xml):
                self.boxes.seen.clear()
                emulator = self.world.start_emulator("--market", market, "--packages-xml", packages_xml)
                package = self.world.package(f"market-{market}-{packages_xml}.apk")
                self.finish(self.world.launch(package))
                self.assert_received(emulator, [package])
                self.assertEqual(len(self.boxes.seen), 1 if offered else 0)
                self.assert_nothing_left_running()
                self.world.emulators.clear()


if __name__ == "__main__":
    unittest.main()
