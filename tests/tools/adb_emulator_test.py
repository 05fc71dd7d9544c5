"""Tests of tools/adb_emulator.py, mostly through Debian's real adb (29.0.6).

Each class runs its own simulator on a free emulator port in 5554..5585 (the
range an adb server scans) and its own adb server on a free private port, with
a private HOME for adb's keys, and stops both by process id at the end. The
adb clients get ADB_SERVER_SOCKET=tcp:127.0.0.1:<port>: with an explicit
address they never start a daemon server of their own behind our back.

Other adb servers on the machine may see our simulator too (they scan the same
ports), so every command names its device with -s.
"""

import hashlib
import io
import json
import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

SOURCE_DIR = os.environ.get("TARVAN_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SIMULATOR = os.path.join(SOURCE_DIR, "tools", "adb_emulator.py")
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
import android_manifest  # noqa: E402


def find_adb():
    for candidate in (shutil.which("adb"), "/usr/lib/android-sdk/platform-tools/adb"):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    return None


ADB = find_adb()
needs_adb = unittest.skipUnless(ADB, "Debian's adb is not installed (apt-get install -y adb)")

WAIT = 20  # seconds: the bound on every single wait in these tests
MARKET = "cn.tarvan.market"


def wait_until(probe, what, timeout=WAIT, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("gave up after %ss waiting for %s" % (timeout, what))
        time.sleep(interval)


def port_is_free(port):
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def free_console_port():
    # From the top down: 5554 is what a developer's own emulator would hold.
    for port in range(5584, 5552, -2):
        if port_is_free(port) and port_is_free(port + 1):
            return port
    raise unittest.SkipTest("no free emulator port pair in 5554..5585")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def can_connect(where):
    """Whether a server listens at a port of 127.0.0.1 or a Unix socket path."""
    try:
        if isinstance(where, int):
            socket.create_connection(("127.0.0.1", where), timeout=1).close()
        else:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                s.settimeout(1)
                s.connect(where)
        return True
    except OSError:
        return False


class Simulator:
    """One simulator process, started and ready, stopped by its pid."""

    def __init__(self, folder, *options):
        self.port = free_console_port()
        self.serial = "emulator-%d" % self.port
        self.state = os.path.join(folder, "state-%d" % self.port)
        self.errors = os.path.join(folder, "simulator-%d.err" % self.port)
        with open(self.errors, "wb") as err:
            self.process = subprocess.Popen(
                [sys.executable, SIMULATOR, "--state", self.state,
                 "--console-port", str(self.port), *options],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=err)
        line = self._first_line()
        if line != "ready %d" % self.port:
            self.stop()
            with open(self.errors, encoding="utf-8", errors="replace") as f:
                raise AssertionError("simulator did not get ready (%r): %s" % (line, f.read()))

    def _first_line(self):
        fd, data = self.process.stdout.fileno(), b""
        deadline = time.monotonic() + WAIT
        while b"\n" not in data and time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                break
            chunk = os.read(fd, 256)
            if not chunk:
                break
            data += chunk
        return data.decode(errors="replace").strip()

    def stop(self, sig=signal.SIGTERM):
        if self.process.poll() is None:
            self.process.send_signal(sig)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        self.process.stdout.close()
        return self.process.returncode

    def behave(self, **knobs):
        # Renamed into place so the simulator never reads half a file.
        path = os.path.join(self.state, "behaviour.json")
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump({k.replace("_", "-"): v for k, v in knobs.items()}, f)
        os.replace(path + ".tmp", path)

    def installs(self):
        try:
            with open(os.path.join(self.state, "installs.jsonl"), encoding="utf-8") as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []

    def received(self, n):
        with open(os.path.join(self.state, "received", "%d.apk" % n), "rb") as f:
            return f.read()

    def events(self):
        """(time, text) for each line of events.log."""
        try:
            with open(os.path.join(self.state, "events.log"), encoding="utf-8") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return []
        return [(float(line.split(" ", 1)[0]), line.split(" ", 1)[1]) for line in lines]

    def event_texts(self, since=0):
        return [text for _, text in self.events()[since:]]


class AdbServer:
    """A private adb server: `adb nodaemon server` on its own port (or, with
    `unix_socket`, on a Unix socket in `folder`, as Tarvan's own server
    listens), stopped by pid."""

    def __init__(self, folder, unix_socket=False):
        self.port = free_port()
        self.home = os.path.join(folder, "home-%d" % self.port)
        os.makedirs(self.home, exist_ok=True)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("ADB_", "ANDROID_"))}
        env.update(HOME=self.home, TMPDIR=folder, ANDROID_ADB_SERVER_PORT=str(self.port))
        self.socket_path = os.path.join(folder, "adb-%d.socket" % self.port) if unix_socket else None
        self.address = self.socket_path or self.port
        if unix_socket:
            # A socket path names no host: server and clients take the same spec.
            env["ADB_SERVER_SOCKET"] = "localfilesystem:" + self.socket_path
        # adb 29's server refuses to listen on a socket spec that names a host
        # ("listening on specified hostname currently unsupported"), so only
        # the clients get the explicit address.
        self.server_env = env
        self.client_env = env if unix_socket else dict(env, ADB_SERVER_SOCKET="tcp:127.0.0.1:%d" % self.port)
        self.log = os.path.join(folder, "adb-server-%d.log" % self.port)
        self.process = None

    def start(self):
        with open(self.log, "ab") as log:
            self.process = subprocess.Popen([ADB, "nodaemon", "server"], env=self.server_env,
                                            stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        wait_until(lambda: self.process.poll() is not None or can_connect(self.address),
                   "the adb server to listen")
        if self.process.poll() is not None:
            with open(self.log, errors="replace") as f:
                raise AssertionError("adb server exited: " + f.read())

    def adb(self, *args, timeout=WAIT):
        return subprocess.run([ADB, *args], env=self.client_env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=timeout)

    def state_of(self, serial):
        for line in self.adb("devices").stdout.splitlines():
            fields = line.split("\t")
            if len(fields) == 2 and fields[0] == serial:
                return fields[1]
        return None

    def wait_for_state(self, serial, state):
        wait_until(lambda: self.state_of(serial) == state, "%s to be %s" % (serial, state))

    def stop(self):
        if self.process is None or self.process.poll() is not None:
            return
        try:
            self.adb("kill-server", timeout=10)
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=10)


class SimulatorCase:
    """A simulator started first and an adb server started after it, which
    must find it by its own port scan, shared by the tests of one class.
    A mixin, so that it is not collected as a test of its own."""

    options = ()

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="tarvan-test-")
        cls.addClassCleanup(shutil.rmtree, cls.scratch, ignore_errors=True)
        cls.simulator = Simulator(cls.scratch, *cls.options)
        cls.addClassCleanup(cls.simulator.stop)
        cls.server = AdbServer(cls.scratch)
        cls.server.start()
        cls.addClassCleanup(cls.server.stop)
        cls.server.wait_for_state(cls.simulator.serial, "device")

    def adb(self, *args, timeout=WAIT):
        return self.server.adb("-s", self.simulator.serial, *args, timeout=timeout)

    def test_listed_as_device(self):
        listing = self.server.adb("devices").stdout
        self.assertIn("%s\tdevice\n" % self.simulator.serial, listing)


# Each install case: the knobs in force, adb install's options, the package's
# size (1 byte, past one 64 KiB sync chunk, past the 1 MiB payload), the text
# adb must pass on (by install path where they differ: the package manager of
# a current phone adds a message to its refusal, pm on an old one does not),
# and whether the device calls it a success.
INSTALL_CASES = [
    dict(knobs={}, options=["-r", "-l"], size=1, text="Success", ok=True),
    dict(knobs={"install-result": "refuse"}, options=[], size=70000,
         text={"streamed": "Failure [INSTALL_FAILED_INVALID_APK: Failed to parse ",
               "legacy": "Failure [INSTALL_FAILED_INVALID_APK]"}, ok=False),
    dict(knobs={"install-result": "refuse", "refusal": "INSTALL_FAILED_VERSION_DOWNGRADE"},
         options=["-r"], size=1000,
         text={"streamed": "Failure [INSTALL_FAILED_VERSION_DOWNGRADE: Downgrade detected: ",
               "legacy": "Failure [INSTALL_FAILED_VERSION_DOWNGRADE]"}, ok=False),
    dict(knobs={"install-result": "refuse", "refusal": "INSTALL_FAILED_OLDER_SDK: Requires newer sdk"},
         options=["-r"], size=1000,
         text={"streamed": "Failure [INSTALL_FAILED_OLDER_SDK: Requires newer sdk]",
               "legacy": "Failure [INSTALL_FAILED_OLDER_SDK]"}, ok=False),
    dict(knobs={"install-result": "error"}, options=["-r", "-l"], size=1500000,
         text="error: simulated package manager failure", ok=False),
    dict(knobs={"install-result": "reject-forward-lock"}, options=["-r", "-l"], size=3000,
         text="java.lang.IllegalArgumentException: Unknown option -l", ok=False),
    dict(knobs={"install-result": "reject-forward-lock"}, options=["-r"], size=3000,
         text="Success", ok=True),
    dict(knobs={"install-delay": 0.5}, options=["-r", "-l"], size=2000, text="Success", ok=True),
]


class InstallCases:
    """adb install through one install path; the subclass says which."""

    mode = None                 # what installs.jsonl must call it
    announcement = None         # what adb prints when it picks that path
    exit_status_reaches_adb = True
    stat_request = "STA2"

    def install(self, case, index):
        folder = os.path.join(self.scratch, "packages")
        os.makedirs(folder, exist_ok=True)
        # A space in the name: adb quotes it for the device's shell.
        path = os.path.join(folder, "Tarvan Market %d.apk" % index)
        data = os.urandom(case["size"])
        with open(path, "wb") as f:
            f.write(data)
        self.simulator.behave(**case["knobs"])
        events_before = len(self.simulator.events())
        installs_before = self.simulator.installs()
        result = self.adb("install", *case["options"], path, timeout=60)
        return path, data, result, installs_before, self.simulator.event_texts(events_before)

    def test_install(self):
        for index, case in enumerate(INSTALL_CASES):
            with self.subTest(knobs=case["knobs"], options=case["options"]):
                path, data, result, before, events = self.install(case, index)
                output = result.stdout + result.stderr
                text = case["text"][self.mode] if isinstance(case["text"], dict) else case["text"]
                self.assertIn(self.announcement, output)
                self.assertIn(text, output)
                if case["ok"] or not self.exit_status_reaches_adb:
                    self.assertEqual(result.returncode, 0, output)
                else:
                    self.assertNotEqual(result.returncode, 0, output)

                installs = self.simulator.installs()
                self.assertEqual(len(installs), len(before) + 1)
                record = installs[-1]
                self.assertEqual(record["n"], len(before) + 1)
                self.assertEqual(record["size"], len(data))
                self.assertEqual(record["sha256"], hashlib.sha256(data).hexdigest())
                self.assertEqual(record["options"], case["options"])
                self.assertEqual(record["mode"], self.mode)
                self.assertIn(text, record["result"])
                self.assertEqual(self.simulator.received(record["n"]), data)
                self.check_path(record, path, events)
                if case["knobs"].get("install-delay"):
                    times = {text.split(" ")[2]: t for t, text in self.simulator.events()
                             if text.startswith("install %d " % record["n"])}
                    self.assertGreaterEqual(times["answered"] - times[self.mode],
                                            case["knobs"]["install-delay"])


# The three shapes in which adb passes a refusal on, per install path: where
# it shows (stdout or stderr), the text ("{path}": the package as named on
# adb's command line) and adb's exit status.
REFUSAL_SHAPES = [
    dict(knobs={"refusal": "INSTALL_FAILED_USER_RESTRICTED"}, streamed=(
        "stderr", "adb: failed to install {path}: Failure [INSTALL_FAILED_USER_RESTRICTED: "
                  "Install canceled by user]\n", 1),
         legacy=("stdout", "Failure [INSTALL_FAILED_USER_RESTRICTED]\n", 1)),
    dict(knobs={"refusal": "INSTALL_FAILED_INSUFFICIENT_STORAGE", "refusal-shape": "exception"}, streamed=(
        "stderr", "adb: failed to install {path}: Exception occurred while executing 'install':\n"
                  "java.lang.SecurityException: INSTALL_FAILED_INSUFFICIENT_STORAGE: ", 1),
         legacy=("stderr", "Exception occurred while executing 'install':\n"
                           "java.lang.SecurityException: INSTALL_FAILED_INSUFFICIENT_STORAGE: ", 255)),
]


class RefusalShapes:
    """What reaches adb's caller when the phone refuses; the subclass names the path."""

    def test_refusal_shapes(self):
        path = os.path.join(self.scratch, "shape.apk")
        with open(path, "wb") as f:
            f.write(os.urandom(3000))
        for case in REFUSAL_SHAPES:
            with self.subTest(knobs=case["knobs"]):
                self.simulator.behave(**{"install-result": "refuse", **case["knobs"]})
                result = self.adb("install", "-r", path, timeout=60)
                stream, text, status = case[self.mode]
                # The raw shell of an old phone carries both streams as one.
                raw = not self.exit_status_reaches_adb
                shown = result.stdout if stream == "stdout" or raw else result.stderr
                self.assertIn(text.format(path=path), shown)
                if self.exit_status_reaches_adb:
                    self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                if "exception" in case["knobs"].values():
                    # Then a Java stack trace, as the package manager prints it.
                    self.assertRegex(shown, r"\n\tat com\.android\.server\.pm\.\w+\.\w+\(\w+\.java:\d+\)")


class StreamedInstall(InstallCases, RefusalShapes):
    mode = "streamed"
    announcement = "Performing Streamed Install"

    def check_path(self, record, path, events):
        self.assertEqual(record["path"], "-")
        # adb 29 streams to `cmd package install` over exec: when it sees "cmd".
        size = os.path.getsize(path)
        self.assertIn("open exec:cmd package 'install' %s-S %d"
                      % ("".join("'%s' " % o for o in record["options"]), size), events)


class LegacyInstall(InstallCases, RefusalShapes):
    mode = "legacy"
    announcement = "Performing Push Install"

    def check_path(self, record, path, events):
        remote = "/data/local/tmp/" + os.path.basename(path)
        self.assertEqual(record["path"], remote)
        # adb 29 without "cmd": push over sync:, pm install, then remove the copy.
        self.assertIn("open sync:", events)
        self.assertIn("sync %s %s" % (self.stat_request, remote), events)
        self.assertIn("sync SEND %s,33188" % remote, events)
        shell = "shell,v2,TERM=xterm:" if self.exit_status_reaches_adb else "shell:"
        self.assertIn("open %spm 'install' %s'%s'"
                      % (shell, "".join("'%s' " % o for o in record["options"]), remote), events)
        self.assertIn("open %srm '%s' </dev/null" % (shell, remote), events)
        self.assertNotIn(os.path.basename(path), self.adb("shell", "ls /data/local/tmp").stdout)


# Each shell case: the knobs, the command, its exit status, and the lines or
# fragments its output must and must not hold.
SHELL_CASES = [
    dict(knobs={"market": "installed"}, command="cat /data/system/packages.xml", status=0,
         has=['<package name="%s"' % MARKET, "</packages>"], lacks=["Permission denied"]),
    dict(knobs={"market": "missing"}, command="cat /data/system/packages.xml", status=0,
         has=["<packages>", '<package name="android"'], lacks=[MARKET]),
    dict(knobs={"market": "installed", "packages-xml": "denied"},
         command="cat /data/system/packages.xml", status=1,
         has=["cat: /data/system/packages.xml: Permission denied"], lacks=["<package"]),
    dict(knobs={"market": "installed"}, command="pm list packages %s" % MARKET, status=0,
         lines=["package:%s" % MARKET]),
    dict(knobs={"market": "missing"}, command="pm list packages %s" % MARKET, status=0, lines=[]),
    dict(knobs={"market": "installed"}, command="pm list packages", status=0,
         has=["package:%s\n" % MARKET, "package:android\n"]),
    dict(knobs={"market": "missing"}, command="pm list packages", status=0,
         has=["package:android\n", "package:com.android.settings\n"], lacks=[MARKET]),
    dict(knobs={}, command="pm list packages -3", status=0, lines=[]),
    dict(knobs={}, command="no-such-tool", status=127, has=["no-such-tool: inaccessible or not found"]),
]


class ShellCases:
    exit_status_reaches_adb = True

    def test_shell_commands(self):
        for case in SHELL_CASES:
            with self.subTest(knobs=case["knobs"], command=case["command"]):
                self.simulator.behave(**case["knobs"])
                result = self.adb("shell", case["command"])
                output = result.stdout + result.stderr
                # The raw shell: service carries no exit status: adb says 0.
                status = case["status"] if self.exit_status_reaches_adb else 0
                self.assertEqual(result.returncode, status, output)
                for fragment in case.get("has", []):
                    self.assertIn(fragment, output)
                for fragment in case.get("lacks", []):
                    self.assertNotIn(fragment, output)
                if "lines" in case:
                    self.assertEqual(output.splitlines(), case["lines"])
                if case["command"] == "pm list packages":
                    self.assertTrue(all(line.startswith("package:") for line in output.splitlines()))

    def test_broken_behaviour_file_leaves_the_options_in_force(self):
        path = os.path.join(self.simulator.state, "behaviour.json")
        with open(path, "w") as f:
            f.write('{"market": "installed"')
        result = self.adb("shell", "pm list packages %s" % MARKET)
        self.assertEqual(result.stdout, "")
        self.assertTrue(any(t.startswith("behaviour.json ignored") for t in self.simulator.event_texts()))


class SessionInstall:
    """adb install-multiple: one install session, its packages written one
    by one, through `cmd package` or, without "cmd", `pm`; and the push of
    an expansion file to shared storage. The subclass names the command."""

    session_command = None

    def write_packages(self, sizes):
        folder = os.path.join(self.scratch, "session")
        os.makedirs(folder, exist_ok=True)
        paths = []
        for i, size in enumerate(sizes):
            path = os.path.join(folder, "split_%d.apk" % i)
            data = package_bytes("cn.tarvan.bundle", bulk=size) if i == 0 else os.urandom(size)
            with open(path, "wb") as f:
                f.write(data)
            paths.append(path)
        return paths

    def test_install_multiple(self):
        # Sizes: one byte, past one 64 KiB piece, past the 1 MiB payload.
        paths = self.write_packages([1000, 70000, 1500000, 1])
        # The other tests of the class share the phone: leave no app behind.
        self.addCleanup(self.adb, "shell", "pm uninstall cn.tarvan.bundle")
        for knobs, ok in (({}, True), ({"install-result": "refuse"}, False)):
            with self.subTest(knobs=knobs):
                self.simulator.behave(**knobs)
                events_before = len(self.simulator.events())
                result = self.adb("install-multiple", "-r", *paths, timeout=60)
                output = result.stdout + result.stderr
                record = self.simulator.installs()[-1]
                self.assertEqual(record["mode"], "session")
                self.assertEqual(record["options"], ["-r"])
                self.assertEqual(record["package"], "cn.tarvan.bundle")
                self.assertEqual([f["name"] for f in record["files"]], [os.path.basename(p) for p in paths])
                for path, recorded in zip(paths, record["files"]):
                    with open(path, "rb") as f:
                        data = f.read()
                    self.assertEqual(recorded["size"], len(data))
                    self.assertEqual(recorded["sha256"], hashlib.sha256(data).hexdigest())
                self.assertEqual(record["size"], sum(os.path.getsize(p) for p in paths))
                events = self.simulator.event_texts(events_before)
                total = sum(os.path.getsize(p) for p in paths)
                self.assertIn("open exec:%s install-create -S %d '-r'" % (self.session_command, total), events)
                session = [text.split()[1] for text in events if text.endswith(" created -r")]
                self.assertEqual(len(session), 1, events)
                self.assertIn("open exec:%s install-write -S 70000 %s split_1.apk -"
                              % (self.session_command, session[0]), events)
                if ok:
                    self.assertEqual(result.returncode, 0, output)
                    self.assertIn("Success", result.stdout)
                    self.assertIn("package:cn.tarvan.bundle", self.adb("shell", "pm list packages -3").stdout)
                else:
                    # install-multiple's own shape of a refusal.
                    self.assertNotEqual(result.returncode, 0, output)
                    self.assertIn("adb: failed to finalize session\nFailure [INSTALL_FAILED_INVALID_APK: ",
                                  result.stderr)
        self.simulator.behave()

    def test_sessions_refuse_what_is_not_theirs(self):
        for command, text in (("install-write -S 1 99 x.apk -", "Caller has no access to session 99"),
                              ("install-commit 99", "no such session"),
                              ("install-write 1 x.apk -", "install-write needs -S")):
            result = self.adb("shell", "%s %s" % (self.session_command, command))
            self.assertIn(text, result.stdout + result.stderr)

    def test_an_expansion_file_is_pushed_to_shared_storage(self):
        path = os.path.join(self.scratch, "main.7.cn.tarvan.bundle.obb")
        data = os.urandom(200000)
        with open(path, "wb") as f:
            f.write(data)
        remote = "/sdcard/Android/obb/cn.tarvan.bundle/main.7.cn.tarvan.bundle.obb"
        result = self.adb("push", path, remote)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("1 file pushed", result.stdout)
        with open(os.path.join(self.simulator.state, "pushed.jsonl"), encoding="utf-8") as f:
            pushed = [json.loads(line) for line in f]
        self.assertIn({"path": remote, "size": len(data), "sha256": hashlib.sha256(data).hexdigest()}, pushed)

    def test_getprop_tells_what_chooses_splits(self):
        self.simulator.behave(abis="arm64-v8a,armeabi-v7a", density=560, locale="en-US")
        properties = self.adb("shell", "getprop").stdout
        self.simulator.behave()
        for line in ("[ro.product.cpu.abilist]: [arm64-v8a,armeabi-v7a]", "[ro.product.cpu.abi]: [arm64-v8a]",
                     "[ro.sf.lcd_density]: [560]", "[persist.sys.locale]: [en-US]"):
            self.assertIn(line, properties)


@needs_adb
class StreamedDeviceTest(SimulatorCase, StreamedInstall, ShellCases, SessionInstall, unittest.TestCase):
    options = ("--install-mode", "streamed")
    session_command = "cmd package"


@needs_adb
class LegacyDeviceTest(SimulatorCase, LegacyInstall, SessionInstall, unittest.TestCase):
    options = ("--install-mode", "legacy")
    session_command = "pm"


@needs_adb
class OldLegacyDeviceTest(SimulatorCase, LegacyInstall, ShellCases, unittest.TestCase):
    """Like a phone from before Android 7: no cmd, no shell protocol, old stat."""
    options = ("--install-mode", "legacy", "--no-shell-v2", "--no-stat-v2")
    exit_status_reaches_adb = False
    stat_request = "STAT"


def package_bytes(name=None, target_sdk=None, bulk=1000):
    """A zip laid out as a package: a compiled manifest naming `name` (none
    without a name) and `bulk` bytes that do not compress."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        if name is not None:
            archive.writestr("AndroidManifest.xml", android_manifest.encode_manifest(name, target_sdk))
        archive.writestr(zipfile.ZipInfo("classes.dex"), os.urandom(bulk))
    return out.getvalue()


@needs_adb
class PhoneWaysTest(SimulatorCase, unittest.TestCase):
    """What a real phone does that an emulator does not: a slow link that may
    stall, a question to its user, an SDK level, apps already on it."""

    def package(self, name, data):
        path = os.path.join(self.scratch, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def times_of(self, n):
        """When install n's bytes were complete and when it was answered."""
        times = {}
        for t, text in self.simulator.events():
            if text.startswith("install %d " % n):
                times.setdefault(text.split(" ")[2], t)
        return times

    def test_a_slow_link_paces_the_package(self):
        rate, size = 500_000, 1_200_000
        path = self.package("slow.apk", os.urandom(size))
        self.simulator.behave(transfer_rate=rate)
        start = time.monotonic()
        result = self.adb("install", "-r", path, timeout=60)
        elapsed = time.monotonic() - start
        self.assertIn("Success", result.stdout)
        with open(path, "rb") as f:
            self.assertEqual(self.simulator.received(self.simulator.installs()[-1]["n"]), f.read())
        # Every byte passed the link before the phone had the package.
        self.assertGreaterEqual(elapsed, size / rate)

    def test_a_stall_holds_one_transfer_and_leaves_the_phone_usable(self):
        path = self.package("stalling.apk", os.urandom(3_000_000))
        self.simulator.behave(stall_after=1_000_000, stall_for=1.5)
        start = time.monotonic()
        result = self.adb("install", "-r", path, timeout=60)
        self.assertIn("Success", result.stdout)
        self.assertGreaterEqual(time.monotonic() - start, 1.5)
        texts = self.simulator.event_texts()
        self.assertTrue(any(t.startswith("stall after ") for t in texts), texts)
        self.assertTrue(any(t.startswith("stall over ") for t in texts), texts)

        # A stall for ever: the transfer never ends, and nothing is installed.
        self.simulator.behave(stall_after=1_000_000)
        before = len(self.simulator.installs())
        stalled = subprocess.Popen([ADB, "-s", self.simulator.serial, "install", "-r", path],
                                   env=self.server.client_env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            events = len(self.simulator.events())
            wait_until(lambda: any(t.startswith("stall after ") for t in self.simulator.event_texts(events)),
                       "the stall")
            time.sleep(1.0)
            self.assertIsNone(stalled.poll(), "adb ended during a stall for ever")
        finally:
            stalled.kill()
            stalled.wait(WAIT)
        self.assertEqual(len(self.simulator.installs()), before)
        # The link holds that one stream only: the phone still answers.
        self.simulator.behave()
        self.assertEqual(self.adb("shell", "echo still here").stdout, "still here\n")
        self.assertIn("Success", self.adb("install", "-r", path, timeout=60).stdout)

    def test_the_phone_asks_its_user(self):
        path = self.package("asked.apk", package_bytes("cn.tarvan.asked"))
        restricted = "Failure [INSTALL_FAILED_USER_RESTRICTED: Install canceled by user]"
        cases = [  # knobs, answer, seconds from the last byte to the answer
            (dict(confirm_after=0.6), "Success", 0.6),
            (dict(confirm_after="never", confirm_timeout=0.8), restricted, 0.8),
            (dict(confirm_after=5, confirm_timeout=0.5), restricted, 0.5),
            (dict(confirm_after=0.4, install_delay=0.4), "Success", 0.8),
        ]
        for knobs, answer, wait in cases:
            with self.subTest(knobs=knobs):
                self.simulator.behave(**knobs)
                result = self.adb("install", "-r", path, timeout=60)
                self.assertIn(answer, result.stdout + result.stderr)
                n = self.simulator.installs()[-1]["n"]
                self.assertIn("install %d asks the user" % n, self.simulator.event_texts())
                times = self.times_of(n)
                # The log keeps milliseconds: its times may each be cut by one.
                self.assertGreaterEqual(times["answered"] - times["streamed"], wait - 0.002)
        self.simulator.behave()
        self.assertIn("Success", self.adb("install", "-r", path, timeout=60).stdout)
        n = self.simulator.installs()[-1]["n"]
        self.assertNotIn("install %d asks the user" % n, self.simulator.event_texts())

    def test_an_old_target_sdk_is_refused_from_sdk_34_unless_let_in(self):
        deprecated = ("Failure [INSTALL_FAILED_DEPRECATED_SDK_VERSION: "
                      "App package must target at least SDK version 23, but found 22]")
        cases = [  # phone's SDK, package's target SDK, options, answer
            (34, 22, [], deprecated),
            (34, 22, ["--bypass-low-target-sdk-block"], "Success"),
            (35, 22, [], deprecated),
            (34, 23, [], "Success"),
            (33, 22, [], "Success"),
            (34, None, [], "Success"),
        ]
        for sdk, target, options, answer in cases:
            with self.subTest(sdk=sdk, target=target, options=options):
                self.simulator.behave(sdk=sdk)
                self.assertEqual(self.adb("shell", "getprop ro.build.version.sdk").stdout, "%d\n" % sdk)
                path = self.package("target-%s.apk" % target, package_bytes("cn.tarvan.t%s" % target, target))
                result = self.adb("install", "-r", *options, path, timeout=60)
                self.assertIn(answer, result.stdout + result.stderr)
                record = self.simulator.installs()[-1]
                self.assertEqual((record["package"], record["options"]),
                                 ("cn.tarvan.t%s" % target, ["-r"] + options))

    def test_an_app_already_on_the_phone_keeps_its_name_until_uninstalled(self):
        old, newer = "cn.tarvan.oldsig", "cn.tarvan.newer"
        self.simulator.behave(conflicts={old: "signature", newer: "version"})
        listed = self.adb("shell", "pm list packages -3").stdout.splitlines()
        self.assertLessEqual({"package:" + old, "package:" + newer}, set(listed))
        cases = [
            (old, "Failure [INSTALL_FAILED_UPDATE_INCOMPATIBLE: Existing package %s signatures do not "
                  "match newer version; ignoring!]" % old),
            (newer, "Failure [INSTALL_FAILED_VERSION_DOWNGRADE: Downgrade detected: "),
        ]
        for name, refusal in cases:
            with self.subTest(name=name):
                path = self.package(name + ".apk", package_bytes(name))
                self.assertIn(refusal, self.adb("install", "-r", path, timeout=60).stderr)
                self.assertEqual(self.adb("uninstall", name).stdout, "Success\n")
                self.assertIn("uninstall %s -> Success" % name, self.simulator.event_texts())
                self.assertIn("Success", self.adb("install", "-r", path, timeout=60).stdout)
                # Now it is ours, and ours to uninstall again.
                self.assertIn("package:" + name, self.adb("shell", "pm list packages -3").stdout.splitlines())
                self.assertEqual(self.adb("uninstall", name).stdout, "Success\n")
                self.assertNotIn("package:" + name, self.adb("shell", "pm list packages -3").stdout)
        missing = self.adb("uninstall", "cn.tarvan.nowhere")
        self.assertIn("Failure [DELETE_FAILED_INTERNAL_ERROR]", missing.stdout + missing.stderr)


class ScratchCase(unittest.TestCase):
    """A private folder and simulators that are stopped when the test ends."""

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="tarvan-test-")
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)

    def simulator(self, *options):
        simulator = Simulator(self.scratch, *options)
        self.addCleanup(simulator.stop)
        return simulator


@needs_adb
class ConnectionTest(ScratchCase):
    """How adb servers come to see (or not see) the simulator."""


    def server(self, start=True, unix_socket=False):
        server = AdbServer(self.scratch, unix_socket)
        self.addCleanup(server.stop)
        if start:
            server.start()
        return server

    def test_a_new_server_finds_it_after_kill_server(self):
        simulator = self.simulator()
        server = self.server()
        server.wait_for_state(simulator.serial, "device")
        self.assertEqual(server.adb("kill-server").returncode, 0)
        server.process.wait(timeout=WAIT)
        wait_until(lambda: "transport closed" in simulator.event_texts(), "the transport to close")
        self.assertIsNone(simulator.process.poll(), "the simulator died with the server")
        server.start()
        server.wait_for_state(simulator.serial, "device")
        result = server.adb("-s", simulator.serial, "shell", "echo still here")
        self.assertEqual(result.stdout, "still here\n")

    def test_a_running_server_is_told_about_it(self):
        server = self.server()
        # The server's only scan of the emulator ports happened just now,
        # before the simulator listened; only the simulator's word brings it.
        simulator = self.simulator("--adb-server-port", str(server.port))
        self.assertTrue(any(t.startswith("told the adb server on port %d" % server.port)
                            for t in simulator.event_texts()))
        server.wait_for_state(simulator.serial, "device")

    def test_a_running_server_on_a_unix_socket_is_told_about_it(self):
        server = self.server(unix_socket=True)
        simulator = self.simulator("--adb-server-socket", server.socket_path)
        self.assertTrue(any(t.startswith("told the adb server on socket %s" % server.socket_path)
                            for t in simulator.event_texts()))
        server.wait_for_state(simulator.serial, "device")

    def test_telling_no_server_is_harmless(self):
        port = free_port()
        simulator = self.simulator("--adb-server-port", str(port))
        self.assertTrue(any(t.startswith("no adb server on port %d" % port)
                            for t in simulator.event_texts()))
        self.assertIsNone(simulator.process.poll())

    def test_a_slow_handshake_shows_offline_then_device(self):
        delay_ms = 2500
        simulator = self.simulator("--handshake-delay", str(delay_ms))
        server = self.server()
        wait_until(lambda: any(t.startswith("cnxn host") for t in simulator.event_texts()),
                   "the server's handshake")
        state = server.state_of(simulator.serial)
        refused = server.adb("-s", simulator.serial, "shell", "echo hi")
        if "cnxn answered" not in simulator.event_texts():
            # Still inside the delay (a very slow machine could miss it).
            self.assertEqual(state, "offline")
            self.assertIn("error: device offline", refused.stderr)
            self.assertNotEqual(refused.returncode, 0)
        result = server.adb("-s", simulator.serial, "wait-for-device", timeout=WAIT)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(server.state_of(simulator.serial), "device")
        times = {text: t for t, text in simulator.events() if text.startswith("cnxn")}
        asked = min(t for text, t in times.items() if text.startswith("cnxn host"))
        self.assertGreaterEqual(times["cnxn answered"] - asked, delay_ms / 1000.0)

    def test_unauthorized_is_listed_and_refused(self):
        simulator = self.simulator("--unauthorized")
        server = self.server()
        server.wait_for_state(simulator.serial, "unauthorized")
        result = server.adb("-s", simulator.serial, "shell", "echo hi")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("error: device unauthorized.", result.stderr)
        # The host ran out of signatures and offered its public key: the
        # moment a phone would ask its user, who never answers here.
        wait_until(lambda: "auth type 3" in simulator.event_texts(), "the host's public key")
        self.assertEqual(server.state_of(simulator.serial), "unauthorized")


@needs_adb
class PhoneConnectionTest(ScratchCase):
    """A phone that does not trust this computer yet, and one listed twice."""

    def server(self):
        server = AdbServer(self.scratch)
        self.addCleanup(server.stop)
        server.start()
        return server

    def test_unauthorized_until_its_user_allows_debugging(self):
        simulator = self.simulator("--unauthorized-for", "2")
        server = self.server()
        server.wait_for_state(simulator.serial, "unauthorized")
        refused = server.adb("-s", simulator.serial, "shell", "echo hi")
        self.assertIn("error: device unauthorized.", refused.stderr)
        # adb's own wait goes on through unauthorized until the user allows it.
        waited = server.adb("-s", simulator.serial, "wait-for-device", timeout=WAIT)
        self.assertEqual(waited.returncode, 0, waited.stderr)
        self.assertEqual(server.adb("-s", simulator.serial, "shell", "echo hi").stdout, "hi\n")
        times = {text: t for t, text in simulator.events()}
        self.assertGreaterEqual(times["debugging allowed"] - times["asks the user to allow debugging"], 1.998)
        # The phone remembers: another computer's server is let in at once.
        other = self.server()
        other.wait_for_state(simulator.serial, "device")
        self.assertEqual(simulator.event_texts().count("asks the user to allow debugging"), 1)

    def test_a_wireless_twin_is_the_same_phone_listed_twice(self):
        twin_port = free_port()
        simulator = self.simulator("--twin-port", str(twin_port))
        server = self.server()
        server.wait_for_state(simulator.serial, "device")
        twin = "127.0.0.1:%d" % twin_port
        self.assertIn("connected to " + twin, server.adb("connect", twin).stdout)
        server.wait_for_state(twin, "device")
        path = os.path.join(self.scratch, "twice.apk")
        with open(path, "wb") as f:
            f.write(os.urandom(5000))
        ambiguous = server.adb("install", "-r", path)
        self.assertIn("more than one device/emulator", ambiguous.stderr)
        self.assertEqual(simulator.installs(), [])
        for serial in (simulator.serial, twin):
            with self.subTest(serial=serial):
                self.assertIn("Success", server.adb("-s", serial, "install", "-r", path, timeout=60).stdout)
        # Both transports reached the one phone and its one record.
        self.assertEqual(len(simulator.installs()), 2)


class RawHost:
    """The host end of the wire protocol, for what adb does not show."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=WAIT)

    def send(self, command, arg0, arg1, data=b""):
        code = struct.unpack("<I", command)[0]
        self.sock.sendall(struct.pack("<6I", code, arg0, arg1, len(data), sum(data) & 0xFFFFFFFF,
                                      code ^ 0xFFFFFFFF) + data)

    def receive(self):
        header = self.exactly(24)
        code, arg0, arg1, length, check, magic = struct.unpack("<6I", header)
        assert magic == code ^ 0xFFFFFFFF, "bad magic"
        data = self.exactly(length)
        assert sum(data) & 0xFFFFFFFF == check, "bad checksum"
        return struct.pack("<I", code), arg0, arg1, data

    def exactly(self, n):
        data = b""
        while len(data) < n:
            part = self.sock.recv(n - len(data))
            if not part:
                raise ConnectionError("closed")
            data += part
        return data

    def connect(self, max_payload):
        self.send(b"CNXN", 0x01000001, max_payload, b"host::features=shell_v2,cmd\0")
        command, _, payload, banner = self.receive()
        assert command == b"CNXN", command
        return payload, banner.decode()

    def close(self):
        self.sock.close()


class ProtocolTest(ScratchCase):
    """The wire protocol seen from a hand-made host, and the process itself."""


    def host(self, simulator):
        host = RawHost(simulator.port + 1)
        self.addCleanup(host.close)
        return host

    def test_banner_features_follow_the_knobs(self):
        simulator = self.simulator()
        cases = [  # knobs, features that must be there, features that must not
            ({}, {"cmd", "shell_v2", "stat_v2", "ls_v2"}, {"abb", "abb_exec"}),
            ({"install-mode": "legacy"}, {"shell_v2", "stat_v2"}, {"cmd", "abb_exec"}),
            ({"shell-v2": False, "stat-v2": False}, {"cmd"}, {"shell_v2", "stat_v2", "ls_v2"}),
        ]
        for knobs, present, absent in cases:
            with self.subTest(knobs=knobs):
                simulator.behave(**knobs)
                host = self.host(simulator)
                _, banner = host.connect(4096)
                self.assertTrue(banner.startswith("device::"), banner)
                self.assertIn("ro.product.model=Tarvan Simulator;", banner)
                features = set(banner.split("features=", 1)[1].split(","))
                self.assertLessEqual(present, features)
                self.assertFalse(absent & features)

    def test_writes_respect_the_payload_limit_and_wait_for_okay(self):
        simulator = self.simulator("--market", "installed")
        host = self.host(simulator)
        host.connect(256)
        host.send(b"OPEN", 7, 0, b"shell:cat /data/system/packages.xml\0")
        command, local, remote, _ = host.receive()
        self.assertEqual((command, remote), (b"OKAY", 7))
        chunks = []
        while True:
            command, arg0, arg1, data = host.receive()
            if command == b"CLSE":
                break
            self.assertEqual((command, arg0, arg1), (b"WRTE", local, 7))
            self.assertLessEqual(len(data), 256)
            chunks.append(data)
            if len(chunks) == 1:
                # Nothing more may come until we acknowledge this one.
                host.sock.settimeout(0.3)
                with self.assertRaises(socket.timeout):
                    host.receive()
                host.sock.settimeout(WAIT)
            host.send(b"OKAY", 7, local)
        text = b"".join(chunks).decode()
        self.assertGreater(len(chunks), 2)
        self.assertTrue(text.startswith("<?xml") and text.endswith("</packages>\n"), text)
        self.assertIn('<package name="%s"' % MARKET, text)

    def test_unknown_service_is_closed(self):
        host = self.host(self.simulator())
        host.connect(4096)
        host.send(b"OPEN", 9, 0, b"frobnicate:now\0")
        self.assertEqual(host.receive()[:3], (b"CLSE", 0, 9))

    def test_streamed_install_over_exec(self):
        simulator = self.simulator()
        host = self.host(simulator)
        host.connect(4096)
        package = os.urandom(10000)
        host.send(b"OPEN", 3, 0, b"exec:cmd package 'install' '-r' -S %d\0" % len(package))
        command, local, _, _ = host.receive()
        self.assertEqual(command, b"OKAY")
        for i in range(0, len(package), 4096):
            host.send(b"WRTE", 3, local, package[i:i + 4096])
            self.assertEqual(host.receive()[:3], (b"OKAY", local, 3))
        command, _, _, answer = host.receive()
        self.assertEqual((command, answer), (b"WRTE", b"Success\n"))
        record = simulator.installs()[-1]
        self.assertEqual((record["options"], record["mode"]), (["-r"], "streamed"))
        self.assertEqual(simulator.received(record["n"]), package)

    def test_console_port_greets_and_closes(self):
        simulator = self.simulator()
        with socket.create_connection(("127.0.0.1", simulator.port), timeout=WAIT) as s:
            data = b""
            while True:
                part = s.recv(1024)
                if not part:
                    break
                data += part
        self.assertTrue(data.startswith(b"Android Console"), data)
        self.assertTrue(data.endswith(b"OK\r\n"), data)

    def test_signals_stop_it_cleanly(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                simulator = self.simulator()
                with open(os.path.join(simulator.state, "emulator.pid")) as f:
                    self.assertEqual(int(f.read()), simulator.process.pid)
                # A live connection with a service waiting for bytes must not hold it up.
                host = RawHost(simulator.port + 1)
                host.connect(4096)
                host.send(b"OPEN", 1, 0, b"exec:cmd package install -S 100\0")
                self.assertEqual(host.receive()[0], b"OKAY")
                self.assertEqual(simulator.stop(sig), 0)
                with self.assertRaises((ConnectionError, OSError)):
                    host.receive()
                host.close()
                self.assertTrue(port_is_free(simulator.port))
                self.assertTrue(port_is_free(simulator.port + 1))
                self.assertFalse(os.path.exists(os.path.join(simulator.state, "ready")))
                self.assertFalse(os.path.exists(os.path.join(simulator.state, "emulator.pid")))

    def test_bad_options_are_refused(self):
        for options in (["--console-port", "5555"], ["--console-port", "5618"],
                        ["--install-result", "maybe"], ["--install-delay", "-1"],
                        ["--transfer-rate", "-5"], ["--stall-for", "-1"], ["--confirm-after", "soon"],
                        ["--conflicts", '{"cn.tarvan.a": "maybe"}'], ["--conflicts", "[1]"]):
            with self.subTest(options=options):
                result = subprocess.run(
                    [sys.executable, SIMULATOR, "--state", os.path.join(self.scratch, "s"), *options],
                    capture_output=True, text=True, timeout=WAIT)
                self.assertEqual(result.returncode, 2)
                self.assertIn("error:", result.stderr)


if __name__ == "__main__":
    unittest.main()
