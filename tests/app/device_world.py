"""A private world for the built program and a simulated emulator.

Each world has its own folders (HOME, TMPDIR, ProgramFiles, XDG folders), its
own adb server (the program's own, on the socket it keeps in its private
temporary folder), its own Xvfb display and one or more simulated emulators on
free console ports. Everything it starts is stopped by
process id when the world closes, and the tests can ask whether anything is
still running.
"""

import http.server
import json
import os
import select
import shutil
import sys
import signal
import socket
import subprocess
import tempfile
import threading
import time
import zipfile

SOURCE_DIR = os.environ.get("TARVAN_SOURCE_DIR",
                            os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
BUILD_DIR = os.environ.get("TARVAN_BUILD_DIR", os.path.join(SOURCE_DIR, "build"))
PROGRAM = os.path.join(BUILD_DIR, "tarvan")
EMULATOR = os.path.join(SOURCE_DIR, "tools", "adb_emulator.py")
ADB = shutil.which("adb") or "/usr/lib/android-sdk/platform-tools/adb"
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else shutil.which("python3")

sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
import android_manifest  # noqa: E402

# The probe looks at these console ports, and adb's own scan finds emulators
# whose adb port is 5555..5585.
CONSOLE_PORTS = range(5554, 5586, 2)


def wait_until(predicate, seconds, step=0.05):
    """Polls `predicate` until it holds or `seconds` pass; its last value."""
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


def port_is_free(port):
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        probe.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        probe.close()


def free_port():
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def free_console_port(taken=()):
    for port in CONSOLE_PORTS:
        if port not in taken and port_is_free(port) and port_is_free(port + 1):
            return port
    raise RuntimeError("every emulator console port 5554..5584 is taken")


def tarvan_checksum(data):
    """The program's own checksum (CRC-32 table, arithmetic shift, no final
    inversion): it names the temporary copy of every package."""
    table = []
    for i in range(256):
        c = i
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        table.append(c)
    r = 0xFFFFFFFF
    for b in data:
        shifted = (r >> 8) | (0xFF000000 if r & 0x80000000 else 0)
        r = shifted ^ table[(r ^ b) & 0xFF]
    return r


def process_ids_with(words):
    """Process ids whose command line contains every one of `words`."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/cmdline", "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode("utf-8", "replace")
        except OSError:
            continue
        if all(word in cmdline for word in words):
            found.append(int(name))
    return found


def is_running(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[-1][0] != "Z"
    except OSError:
        return False


class Emulator:
    """One simulated emulator (tools/adb_emulator.py) and its state folder."""

    def __init__(self, world, console_port, options, announce=True):
        self.console_port = console_port
        self.serial = f"emulator-{console_port}"
        # A folder of its own even when a later emulator reuses the port.
        self.state = tempfile.mkdtemp(prefix=f"device-{console_port}-", dir=world.root)
        # Announced to the program's server, as a real emulator announces
        # itself to adb's default one; a server that starts later finds it
        # by its own scan.
        announcing = ["--adb-server-socket", world.server_socket_path] if announce else []
        args = [PYTHON, EMULATOR, "--console-port", str(console_port), "--state", self.state,
                *announcing] + list(options)
        self.log = open(self.state + ".log", "wb")
        self.process = subprocess.Popen(args, stdout=self.log, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL)
        ready = wait_until(lambda: os.path.exists(os.path.join(self.state, "ready"))
                           or self.process.poll() is not None, 15)
        if not ready or self.process.poll() is not None:
            self.stop()
            raise RuntimeError(f"the simulated emulator did not start: {self.output()}")

    def installs(self):
        """The device's record of every install, oldest first."""
        path = os.path.join(self.state, "installs.jsonl")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [json.loads(line) for line in f if line.strip()]

    def received(self, record):
        with open(os.path.join(self.state, "received", f"{record['n']}.apk"), "rb") as f:
            return f.read()

    def set_behaviour(self, **keys):
        with open(os.path.join(self.state, "behaviour.json"), "w") as f:
            json.dump(keys, f)

    def output(self):
        if not self.log.closed:
            self.log.flush()
        with open(self.log.name, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        events = os.path.join(self.state, "events.log")
        if os.path.exists(events):
            with open(events, "rb") as f:
                text += f.read().decode("utf-8", "replace")
        return text

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(10)
        self.log.close()
        return self.process.returncode


class BoxWatcher(threading.Thread):
    """Answers the program's message boxes as a user would: it waits for a
    window of the given title, records that it was shown and presses `key`
    in it: Escape (No, or OK in a box with one button), or y (Yes)."""

    def __init__(self, display, title, key="Escape"):
        super().__init__(daemon=True)
        self.display = display
        self.title = title
        self.key = key
        self.seen = []
        self.stopping = threading.Event()

    def run(self):
        env = dict(os.environ, DISPLAY=self.display)
        while not self.stopping.wait(0.1):
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{self.title}$"],
                                   env=env, capture_output=True, text=True, timeout=10)
            for window in found.stdout.split():
                if window not in self.seen:
                    self.seen.append(window)
                # Focus it (there is no window manager to do it) and press
                # the key.
                subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", self.key],
                               env=env, capture_output=True, timeout=10)

    def stop(self):
        self.stopping.set()
        self.join(15)


class ScreenRecorder(threading.Thread):
    """Takes screenshots of the display until stopped and keeps the latest
    few: the newest one with the window on it shows the window's final state,
    even when the window closed a moment before the program ended."""

    KEPT = 20

    def __init__(self, world):
        super().__init__(daemon=True)
        self.world = world
        self.stopping = threading.Event()
        self.shots = []

    def run(self):
        taken = 0
        while not self.stopping.is_set():
            shot = os.path.join(self.world.root, f"screen-{taken % self.KEPT}.png")
            if self.world.screenshot(shot):
                if shot in self.shots:
                    self.shots.remove(shot)
                self.shots.append(shot)
                taken += 1
            self.stopping.wait(0.2)

    def stop(self):
        """The screenshots kept, newest first."""
        self.stopping.set()
        self.join(30)
        return list(reversed(self.shots))


class World:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="tarvan-device-")
        for folder in ("tmp", "programs/Tarvan", "home", "data", "config", "run", "packages"):
            os.makedirs(os.path.join(self.root, folder))
        os.chmod(os.path.join(self.root, "run"), 0o700)
        os.chmod(os.path.join(self.root, "tmp"), 0o700)
        # Where the program keeps its adb server: a socket in its temporary
        # folder, which is TMPDIR itself when nobody else may enter it.
        self.server_socket_path = os.path.join(self.root, "tmp", "adb-server")
        self.server_socket = f"localfilesystem:{self.server_socket_path}"
        # What the program is handed in its environment instead, and must
        # not use: a server there would be open to every local user.
        self.decoy_server_socket = f"tcp:localhost:{free_port()}"
        self.emulators = []
        self.launches = []
        self.xvfb = None
        self.display = None

    # --- the pieces -----------------------------------------------------------

    def start_display(self):
        """A private Xvfb display. Xvfb picks a free number itself and names
        it once it serves it, so a server started beside ours never gets
        the same number."""
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                                 "-nolisten", "tcp", "-wr"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        try:
            while not number.endswith(b"\n") and select.select([read_end], [], [], 15)[0]:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
        finally:
            os.close(read_end)
        if not number.strip().isdigit() or xvfb.poll() is not None:
            if xvfb.poll() is None:
                xvfb.kill()
            xvfb.wait(10)
            raise RuntimeError("Xvfb did not start")
        self.xvfb = xvfb
        self.display = f":{number.decode().strip()}"
        return self.display

    def start_emulator(self, *options, console_port=None, announce=True):
        port = console_port or free_console_port([e.console_port for e in self.emulators])
        emulator = Emulator(self, port, options, announce)
        self.emulators.append(emulator)
        return emulator

    def env(self, for_program=False):
        """The environment of the world's processes; the program's names a
        server other than its own, which it must ignore."""
        env = dict(os.environ)
        for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "ANDROID_SERIAL", "ADB_VENDOR_KEYS"):
            env.pop(name, None)
        env.update({
            "HOME": os.path.join(self.root, "home"),
            "TMPDIR": os.path.join(self.root, "tmp"),
            "ProgramFiles": os.path.join(self.root, "programs"),
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "run"),
            "ADB_SERVER_SOCKET": self.decoy_server_socket if for_program else self.server_socket,
            # No session bus here: without this, Qt's D-Bus library forks to
            # autolaunch one, and a fork of a sanitized, threaded program can
            # stall before it runs anything, leaving the program waiting.
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
        })
        if self.display:
            env["DISPLAY"] = self.display
        else:
            env.pop("DISPLAY", None)
        return env

    def install_program(self):
        """Runs the program once without arguments, as a user does before the
        first double-click: it installs itself and writes the tool beside it.
        Without a display its box goes to standard error."""
        env = self.env(for_program=True)
        env.pop("DISPLAY", None)
        done = subprocess.run([PROGRAM], env=env, capture_output=True, timeout=120)
        tool = os.path.join(self.root, "programs", "Tarvan", "adb")
        if done.returncode != 0 or not os.path.exists(tool):
            raise RuntimeError(f"self-install failed: {done.stderr.decode('utf-8', 'replace')}")
        return done

    def package(self, name, size=4096, seed=None):
        """A file standing for a package: distinct bytes per name."""
        path = os.path.join(self.root, "packages", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        unit = name.encode() + b"|" + str(seed).encode()
        # Written in blocks of whole units, so a package of a gigabyte never
        # sits in memory.
        block = unit * max(1, (1 << 20) // len(unit))
        with open(path, "wb") as f:
            left = max(0, size - 4)
            f.write(b"PK\x03\x04"[: min(4, size)])
            while left > 0:
                piece = block[:left]
                f.write(piece)
                left -= len(piece)
        return path

    def app_package(self, name, package_name, target_sdk=None, size=4096):
        """A zip archive as a package is, with a compiled manifest naming
        `package_name` (and its target SDK, when given) and a stored entry
        that brings it to about `size` bytes."""
        path = os.path.join(self.root, "packages", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with zipfile.ZipFile(path, "w") as archive:
            archive.writestr("AndroidManifest.xml", android_manifest.encode_manifest(package_name, target_sdk))
            archive.writestr("classes.dex", os.urandom(max(0, size - 600)), compress_type=zipfile.ZIP_STORED)
        return path

    def launch(self, *arguments):
        log = open(os.path.join(self.root, f"launch-{len(self.launches)}.log"), "wb")
        process = subprocess.Popen([PROGRAM, *arguments], env=self.env(for_program=True), stdout=log,
                                   stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL)
        process.log_path = log.name
        log.close()
        self.launches.append(process)
        return process

    @staticmethod
    def output(process):
        with open(process.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def watch_boxes(self, title="提示", key="Escape"):
        watcher = BoxWatcher(self.display, title, key)
        watcher.start()
        return watcher

    def screenshot(self, path):
        done = subprocess.run(["import", "-window", "root", path], env=self.env(), capture_output=True, timeout=30)
        return done.returncode == 0

    def record_screen(self):
        recorder = ScreenRecorder(self)
        recorder.start()
        return recorder

    def final_status_icon(self, shots):
        """The completion icon on the newest screenshot that shows the window."""
        for shot in shots:
            icon = self.status_icon(shot)
            if icon is not None:
                return icon
        return None

    def status_icon(self, screen):
        """Which completion icon the window shows on this screenshot:
        "all_succeeded" or "some_failed", whichever is closer, or None when
        no window is on it. The screen is white around the window."""
        offsets = subprocess.run(["convert", screen, "-trim", "-format", "%X %Y %w %h", "info:"],
                                 capture_output=True, text=True, timeout=30).stdout.split()
        if len(offsets) != 4 or (offsets[2], offsets[3]) != ("402", "105"):
            return None
        x, y = int(offsets[0]), int(offsets[1])
        # The status icon's place in the window's frame.
        area = f"32x32+{x + 364}+{y + 52}"
        skin = os.path.join(SOURCE_DIR, "res", "skin")
        distances = {}
        for name in ("all_succeeded", "some_failed"):
            reference = os.path.join(self.root, f"{name}-on-window.png")
            subprocess.run(["convert", os.path.join(skin, "background.png"), "-crop", "32x32+364+52", "+repage",
                            os.path.join(skin, f"{name}.png"), "-composite", reference], check=True, timeout=30)
            shown = os.path.join(self.root, "status-shown.png")
            subprocess.run(["convert", screen, "-crop", area, "+repage", shown], check=True, timeout=30)
            # compare prints the distance on standard error and exits 1 when they differ.
            measured = subprocess.run(["compare", "-metric", "RMSE", shown, reference, "null:"],
                                      capture_output=True, text=True, timeout=30).stderr
            distances[name] = float(measured.split()[0])
        return min(distances, key=distances.get)

    def adb(self, *arguments, timeout=30):
        return subprocess.run([ADB, *arguments], env=self.env(), capture_output=True, text=True, timeout=timeout)

    def adb_servers(self):
        # adb starts its server as "adb -L <socket> fork-server server ...".
        return process_ids_with(["fork-server", self.server_socket + " "])

    def temporary_copies(self):
        tmp = os.path.join(self.root, "tmp")
        return sorted(name for name in os.listdir(tmp) if name.endswith(".apk"))

    # --- the end --------------------------------------------------------------

    def stop_adb_server(self):
        for pid in set(self.adb_servers()):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        return wait_until(lambda: not self.adb_servers(), 10)

    def leftovers(self):
        """What of ours still runs: programs, adb servers, emulators."""
        running = [f"tarvan {p.pid}" for p in self.launches if p.poll() is None]
        running += [f"adb server {pid}" for pid in self.adb_servers() if is_running(pid)]
        running += [f"emulator {e.serial}" for e in self.emulators if e.process.poll() is None]
        return running

    def close(self):
        for process in self.launches:
            if process.poll() is None:
                process.kill()
                process.wait(10)
        self.stop_adb_server()
        for emulator in self.emulators:
            emulator.stop()
        if self.xvfb is not None and self.xvfb.poll() is None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait(10)
        shutil.rmtree(self.root, ignore_errors=True)


def benchmark_world():
    """The benchmarks' world, ready before anything is timed: a display, the
    installed program, and the simulated emulator online behind a running
    adb server. Returns (world, emulator); the caller closes the world."""
    world = World()
    try:
        world.start_display()
        world.install_program()
        # Only the records: the phone's storage is not the computer's disk,
        # whose write-back would otherwise slow whichever side wrote more.
        emulator = world.start_emulator("--market", "installed", "--keep-received", "0")
        world.adb("start-server")
        if not wait_until(lambda: "\tdevice" in world.adb("devices").stdout, 30):
            raise RuntimeError("the simulated emulator did not come online")
    except BaseException:
        world.close()
        raise
    return world, emulator


def serve_folder(test, folder):
    """Serves `folder`'s files over HTTP on a free loopback port until `test`
    ends; returns the address of the folder, "http://127.0.0.1:<port>/"."""

    class Quiet(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=folder, **kwargs)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Quiet)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    test.addCleanup(server.server_close)
    test.addCleanup(server.shutdown)
    return f"http://127.0.0.1:{server.server_address[1]}/"
