#!/usr/bin/python3
"""A simulated Android emulator that Debian's adb (29.0.6) accepts as a device.

Nobody can plug a phone into our build and test machines, so this stands in for
one: it holds an emulator console port and serves adbd on the port above it, on
127.0.0.1 only, speaking the ADB wire protocol well enough for `adb devices`,
`adb wait-for-device`, `adb shell ...`, `adb push`, `adb install` (both the
streamed and the push-then-pm paths) and `adb install-multiple` (an install
session: install-create, install-write per package, install-commit, through
`cmd package` or, without the "cmd" feature, `pm`). Every install is recorded
in a state folder so tests can compare the bytes that arrived with the files
that were sent.

Python 3 standard library only; it starts no child processes.

State folder layout (--state DIR, created if missing):
  DIR/emulator.pid     our process id, written at start
  DIR/ready            written once both ports listen (also "ready <port>" on stdout)
  DIR/received/<n>.apk the exact bytes of install number n (1, 2, 3 ...), unless
                       the package is larger than --keep-received allows
  DIR/installs.jsonl   one JSON object per install, appended in order; a
                       session's record has "mode": "session" and "files": its
                       packages in the order written, each {"name", "size",
                       "sha256"} (their bytes are not kept: they may be large)
  DIR/pushed.jsonl     one JSON object per file pushed: {"path", "size", "sha256"}
  DIR/events.log       one line per thing adb asked for (handshake, services, sync)
  DIR/behaviour.json   optional, written by a test: overrides the knobs below
emulator.pid and ready are removed again on a clean stop.
"""

import argparse
import hashlib
import io
import json
import os
import selectors
import shlex
import signal
import socket
import struct
import sys
import threading
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from android_manifest import ManifestError, decode_manifest  # noqa: E402

# Packet commands: four ASCII letters read as a little-endian integer.
A_CNXN = 0x4E584E43
A_AUTH = 0x48545541
A_OPEN = 0x4E45504F
A_OKAY = 0x59414B4F
A_CLSE = 0x45534C43
A_WRTE = 0x45545257

# 0x01000001 lets both sides skip data checksums; adb 29 sends it, and we
# still fill them in so an older host that checks them is happy too.
A_VERSION = 0x01000001
MAX_PAYLOAD = 1024 * 1024

AUTH_TOKEN, AUTH_SIGNATURE, AUTH_RSAPUBLICKEY = 1, 2, 3

# Shell protocol packet ids (the "shell,v2" services).
SHELL_STDIN, SHELL_STDOUT, SHELL_STDERR, SHELL_EXIT, SHELL_CLOSE_STDIN = 0, 1, 2, 3, 4
# adb's shell protocol reader works in 4 KiB buffers; staying inside one keeps
# every packet readable in one go.
SHELL_CHUNK = 4096 - 5

SYNC_DATA_MAX = 64 * 1024

MARKET = "cn.tarvan.market"
PACKAGES_XML = "/data/system/packages.xml"
# What `pm list packages` shows besides the market: a few packages every
# emulator image has, so a filter really has something to filter out.
SYSTEM_PACKAGES = ["android", "com.android.shell", "com.android.settings",
                   "com.android.systemui", "com.android.providers.settings",
                   "com.android.packageinstaller"]

PROPERTIES = {
    "ro.product.name": "sdk_tarvan",
    "ro.product.model": "Tarvan Simulator",
    "ro.product.device": "generic",
    "ro.build.version.release": "10",
    "ro.build.version.sdk": "29",
    "ro.kernel.qemu": "1",
}

# Knobs that behaviour.json may override while we run; its keys are the
# option names (with dashes or underscores). Each kind says which values a
# knob takes: a tuple of choices, or one of the kinds checked by knob_value.
NEVER = "never"
KNOBS = {
    "install_mode": ("streamed", "legacy"),
    "install_result": ("success", "refuse", "error", "reject-forward-lock"),
    "refusal": str,
    "refusal_shape": ("failure", "exception"),
    "error_text": str,
    "install_delay": float,
    "market": ("installed", "missing"),
    "packages_xml": ("readable", "denied"),
    "handshake_delay": float,
    "unauthorized": bool,
    "shell_v2": bool,
    "stat_v2": bool,
    # The phone's own ways.
    "transfer_rate": float,
    "stall_after": float,
    "stall_for": float,
    "confirm_after": "seconds or never",
    "confirm_timeout": float,
    "unauthorized_for": float,
    "sdk": int,
    "conflicts": "package names",
    "abis": str,
    "density": int,
    "locale": str,
}


def knob_value(kind, value):
    """(True, value as the knob keeps it) when `value` suits `kind`, else (False, None)."""
    number = isinstance(value, (int, float)) and not isinstance(value, bool)
    if isinstance(kind, tuple):
        return (value in kind, value)
    if kind is float:
        return (number, float(value) if number else None)
    if kind is int:
        return (number and value == int(value), int(value) if number else None)
    if kind in (bool, str):
        return (isinstance(value, kind), value)
    if kind == "seconds or never":
        if value == NEVER or (number and value >= 0):
            return (True, value if value == NEVER else float(value))
        return (False, None)
    if kind == "package names":
        ok = isinstance(value, dict) and all(
            isinstance(k, str) and v in CONFLICT_KINDS for k, v in value.items())
        return (ok, dict(value) if ok else None)
    raise ValueError(kind)


# How an app already on the phone keeps a package of the same name out: signed
# by someone else, or a newer version than the one offered.
CONFLICT_KINDS = {
    "signature": "INSTALL_FAILED_UPDATE_INCOMPATIBLE",
    "version": "INSTALL_FAILED_VERSION_DOWNGRADE",
}

# The message the package manager adds to each code it refuses with; {package}
# is the package's name, {sdk} the phone's level, {target} the package's.
REFUSAL_MESSAGES = {
    "INSTALL_FAILED_INVALID_APK": "Failed to parse /data/app/vmdl1.tmp/base.apk",
    "INSTALL_PARSE_FAILED_NOT_APK": "Failed to parse /data/app/vmdl1.tmp/base.apk: Failed to load asset path",
    "INSTALL_PARSE_FAILED_NO_CERTIFICATES": "No signature found in package of version 2 or newer",
    "INSTALL_FAILED_UPDATE_INCOMPATIBLE":
        "Existing package {package} signatures do not match newer version; ignoring!",
    "INSTALL_FAILED_VERSION_DOWNGRADE": "Downgrade detected: Update version code 1 is older than current 2",
    "INSTALL_FAILED_INSUFFICIENT_STORAGE": "Failed to allocate 1073741824 bytes",
    "INSTALL_FAILED_NO_MATCHING_ABIS": "Failed to extract native libraries, res=-113",
    "INSTALL_FAILED_OLDER_SDK": "Requires newer sdk version #99 (current version is #{sdk})",
    "INSTALL_FAILED_DEPRECATED_SDK_VERSION": "App package must target at least SDK version 23, but found {target}",
    "INSTALL_FAILED_USER_RESTRICTED": "Install canceled by user",
    "INSTALL_FAILED_TEST_ONLY": "installPackageLI",
    "INSTALL_FAILED_MISSING_SHARED_LIBRARY":
        "Package {package} requires unavailable shared library com.google.android.maps; failing!",
}

# From this SDK level on the package manager keeps out packages that target
# an SDK below the second figure, unless asked to let them in.
DEPRECATED_TARGET_FROM_SDK = 34
LOWEST_TARGET_SDK = 23
BYPASS_LOW_TARGET = "--bypass-low-target-sdk-block"
ANDROID_RELEASES = {23: "6.0", 24: "7.0", 25: "7.1", 26: "8.0", 27: "8.1", 28: "9", 29: "10",
                    30: "11", 31: "12", 32: "12", 33: "13", 34: "14", 35: "15"}

FORWARD_LOCK_TEXT = ("Exception occurred while executing 'install':\n"
                     "java.lang.IllegalArgumentException: Unknown option -l\n"
                     "\tat com.android.server.pm.PackageManagerShellCommand"
                     ".makeInstallParams(PackageManagerShellCommand.java:2760)")


def read_manifest(data):
    """(package name, target SDK) of a package's bytes, each None when the
    package does not say (not a zip, no compiled manifest in it)."""
    try:
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            return decode_manifest(archive.read("AndroidManifest.xml"))
    except Exception:  # whatever the bytes are, the phone answers: not ours to crash on
        return None, None


class StreamClosed(Exception):
    """The host closed the stream (or the whole connection) under us."""


class Emulator:
    """What the simulated device knows: its knobs, its files and its installs."""

    def __init__(self, args):
        self.args = args
        self.state = args.state
        self.lock = threading.Lock()
        # Files pushed through the sync service: path -> (bytes, mode, mtime).
        self.files = {}
        received = os.path.join(self.state, "received")
        os.makedirs(received, exist_ok=True)
        # A reused state folder keeps counting, so earlier records stay valid.
        numbers = [int(name.split(".")[0]) for name in os.listdir(received)
                   if name.endswith((".apk", ".session")) and name.split(".")[0].isdigit()]
        self.install_count = max(numbers, default=0)
        self.transports = set()
        # Apps installed here (name -> sha256 of the package), and the names
        # whose conflicting copy (the conflicts knob) has been uninstalled.
        self.apps = {}
        self.removed = set()
        # USB debugging allowed by the phone's user (unauthorized_for), and
        # when the phone first showed the question.
        self.debugging_allowed = False
        self.asked_since = None
        # Install sessions: id -> {"options", "files": [{"name", "size", "sha256"}], "base"}.
        self.sessions = {}
        self.session_count = 0

    def log(self, text):
        line = "%.3f %s\n" % (time.time(), text)
        with self.lock:
            with open(os.path.join(self.state, "events.log"), "a", encoding="utf-8") as f:
                f.write(line)
        if self.args.verbose:
            sys.stderr.write(line)
            sys.stderr.flush()

    def behaviour(self):
        """The knobs in force now: the options, overlaid by behaviour.json."""
        knobs = {name: getattr(self.args, name) for name in KNOBS}
        path = os.path.join(self.state, "behaviour.json")
        try:
            with open(path, encoding="utf-8") as f:
                overrides = json.load(f)
        except FileNotFoundError:
            return knobs
        except (OSError, ValueError) as e:
            # A half-written file must not take the device down; tests should
            # write it to a temporary name and rename it into place.
            self.log("behaviour.json ignored: %s" % e)
            return knobs
        if not isinstance(overrides, dict):
            self.log("behaviour.json ignored: not an object")
            return knobs
        for key, value in overrides.items():
            name = key.replace("-", "_")
            kind = KNOBS.get(name)
            if kind is None:
                self.log("behaviour.json: unknown key %s" % key)
                continue
            ok, kept = knob_value(kind, value)
            if ok:
                knobs[name] = kept
            else:
                self.log("behaviour.json: bad value for %s: %r" % (key, value))
        return knobs

    def banner(self, knobs):
        # Without "cmd" adb 29 falls back to pushing the file and running pm;
        # "abb"/"abb_exec" stay out because adb would then use a binder bridge
        # service that we do not serve.
        features = ["stat_v2", "ls_v2"] if knobs["stat_v2"] else []
        if knobs["shell_v2"]:
            features.insert(0, "shell_v2")
        if knobs["install_mode"] == "streamed":
            features.append("cmd")
        features += ["fixed_push_mkdir", "apex", "fixed_push_symlink_timestamp"]
        props = ["%s=%s" % (k, PROPERTIES[k])
                 for k in ("ro.product.name", "ro.product.model", "ro.product.device")]
        return ("device::" + ";".join(props) + ";features=" + ",".join(features)).encode()

    # The device's files -------------------------------------------------

    @staticmethod
    def properties(knobs):
        properties = dict(PROPERTIES)
        properties["ro.build.version.sdk"] = str(knobs["sdk"])
        properties["ro.build.version.release"] = ANDROID_RELEASES.get(knobs["sdk"], str(knobs["sdk"]))
        properties["ro.product.cpu.abilist"] = knobs["abis"]
        properties["ro.product.cpu.abi"] = knobs["abis"].split(",")[0]
        properties["ro.sf.lcd_density"] = str(knobs["density"])
        properties["persist.sys.locale"] = knobs["locale"]
        return properties

    def packages(self, knobs):
        names = list(SYSTEM_PACKAGES)
        if knobs["market"] == "installed":
            names.append(MARKET)
        with self.lock:
            names += sorted(set(self.apps) | (set(knobs["conflicts"]) - self.removed))
        return names

    def packages_xml(self, knobs):
        lines = ["<?xml version='1.0' encoding='utf-8' standalone='yes' ?>",
                 "<packages>",
                 '    <version sdkVersion="29" databaseVersion="3" '
                 'fingerprint="tarvan/sdk_tarvan/generic:10/QSR1.190920.001/1:userdebug/test-keys" />']
        for i, name in enumerate(self.packages(knobs)):
            system = name in SYSTEM_PACKAGES
            code = ("/system/priv-app/%s" % name.split(".")[-1]) if system else "/data/app/%s-1" % name
            lines.append('    <package name="%s" codePath="%s" nativeLibraryPath="%s/lib" '
                         'publicFlags="%d" ft="16d3a1c2e00" it="16d3a1c2e00" ut="16d3a1c2e00" '
                         'version="29" userId="%d">' % (name, code, code, 1 if system else 0,
                                                         1000 + i if system else 10057))
            lines.append('        <sigs count="1" schemeVersion="2"><cert index="%d" /></sigs>' % i)
            lines.append("    </package>")
        lines.append("</packages>")
        return ("\n".join(lines) + "\n").encode()

    def stat(self, path):
        """(mode, size, mtime) of a path on the device, or None if it is not there."""
        path = path.rstrip("/") or "/"
        with self.lock:
            if path in self.files:
                data, mode, mtime = self.files[path]
                return (0o100000 | (mode & 0o7777), len(data), mtime)
        if path in ("/", "/data", "/data/local", "/data/local/tmp", "/data/system",
                    "/sdcard", "/storage", "/storage/emulated", "/storage/emulated/0"):
            return (0o040771, 4096, 0)
        if path == PACKAGES_XML:
            return (0o100660, len(self.packages_xml(self.behaviour())), 0)
        return None

    def writable(self, path):
        return path.startswith(("/data/local/tmp/", "/sdcard/", "/storage/emulated/0/"))

    # Installs -----------------------------------------------------------

    def install(self, data, options, path, mode, knobs):
        """Record one install and work out what the package manager answers.

        The record is written as soon as the bytes are complete, before the
        phone verifies the package and asks its user, so a test can see a
        slow install in progress. Returns (text, exit status, whether the
        text goes to stderr)."""
        package, target = read_manifest(data)
        answer, asks_user = self.answer_install(options, package, target, mode, knobs)
        with self.lock:
            self.install_count += 1
            n = self.install_count
            if self.args.keep_received < 0 or len(data) <= self.args.keep_received:
                with open(os.path.join(self.state, "received", "%d.apk" % n), "wb") as f:
                    f.write(data)
            record = {"n": n, "size": len(data), "sha256": hashlib.sha256(data).hexdigest(),
                      "options": options, "path": path, "mode": mode, "result": answer[0],
                      "package": package}
            with open(os.path.join(self.state, "installs.jsonl"), "a", encoding="utf-8") as f:
                f.write(json.dumps(record) + "\n")
        self.log("install %d %s %s -> %s" % (n, mode, path, answer[0].splitlines()[0]))
        if knobs["install_delay"] > 0:
            # The phone verifies and optimises the package before it answers.
            time.sleep(knobs["install_delay"])
        if asks_user:
            self.log("install %d asks the user" % n)
            time.sleep(self.user_wait(knobs))
        if knobs["install_delay"] > 0 or asks_user:
            self.log("install %d answered" % n)
        if answer[1] == 0 and package is not None:
            with self.lock:
                self.apps[package] = record["sha256"]
        return answer

    @staticmethod
    def user_wait(knobs):
        """How long the phone's question waits for its user: until the user
        answers, or until the phone gives up."""
        answer, timeout = knobs["confirm_after"], knobs["confirm_timeout"]
        return timeout if answer == NEVER else min(answer, timeout)

    def answer_install(self, options, package, target, mode, knobs):
        """(answer as install returns it, whether the phone asks its user first)."""
        result = knobs["install_result"]
        if result == "refuse":
            code, _, message = knobs["refusal"].partition(": ")
            return self.refusal(code, message or None, package, target, mode, knobs), False
        if result == "error":
            return (knobs["error_text"], 1, True), False
        if result == "reject-forward-lock" and "-l" in options:
            # Android 10 dropped forward locking; its shell command throws.
            return (FORWARD_LOCK_TEXT, 255, True), False
        if (knobs["sdk"] >= DEPRECATED_TARGET_FROM_SDK and target is not None
                and target < LOWEST_TARGET_SDK and BYPASS_LOW_TARGET not in options):
            return self.refusal("INSTALL_FAILED_DEPRECATED_SDK_VERSION", None, package, target, mode,
                                knobs), False
        with self.lock:
            conflict = None if package in self.removed else knobs["conflicts"].get(package)
        if conflict is not None:
            return self.refusal(CONFLICT_KINDS[conflict], None, package, target, mode, knobs), False
        if knobs["confirm_after"] is None:
            return ("Success", 0, False), False
        if knobs["confirm_after"] == NEVER or knobs["confirm_after"] >= knobs["confirm_timeout"]:
            return self.refusal("INSTALL_FAILED_USER_RESTRICTED", None, package, target, mode, knobs), True
        return ("Success", 0, False), True

    @staticmethod
    def refusal(code, message, package, target, mode, knobs):
        """The package manager's refusal as adb receives it, in the shape the
        knobs ask for: "Failure [CODE: message]" from a current phone,
        "Failure [CODE]" from pm on an old one (the pushed install), or an
        exception's stack trace."""
        if message is None:
            message = REFUSAL_MESSAGES.get(code, "simulated refusal").format(
                package=package or "cn.tarvan.unknown", sdk=knobs["sdk"], target=target or 0)
        if knobs["refusal_shape"] == "exception":
            return ("Exception occurred while executing 'install':\n"
                    "java.lang.SecurityException: %s: %s\n"
                    "\tat com.android.server.pm.PackageInstallerSession.commit(PackageInstallerSession.java:1337)\n"
                    "\tat com.android.server.pm.PackageManagerShellCommand.doCommitSession"
                    "(PackageManagerShellCommand.java:3206)" % (code, message), 255, True)
        if mode == "legacy":
            return ("Failure [%s]" % code, 1, False)
        return ("Failure [%s: %s]" % (code, message), 1, False)

    def uninstall(self, args, knobs):
        """pm uninstall: removes an app the phone knows (one it installed, or
        one in the conflicts knob)."""
        names = [a for a in args if not a.startswith("-")]
        if not names:
            return b"", b"Error: package name not specified\n", 1
        name = names[0]
        with self.lock:
            known = name in self.apps or (name in knobs["conflicts"] and name not in self.removed)
            if known:
                self.removed.add(name)
                self.apps.pop(name, None)
        self.log("uninstall %s -> %s" % (name, "Success" if known else "Failure"))
        if known:
            return b"Success\n", b"", 0
        return b"Failure [DELETE_FAILED_INTERNAL_ERROR]\n", b"", 1

    # The shell ----------------------------------------------------------

    def run_command(self, command, stdin):
        """Runs one shell command line; returns (stdout, stderr, exit status).

        A tiny sh: words, quotes, ';', '&&', '||' and the redirections adb
        itself uses (adb 29 removes a pushed package with "rm '<path>' </dev/null").
        stdin(n) reads up to n bytes of the caller's input (b"" at its end)."""
        knobs = self.behaviour()
        try:
            lexer = shlex.shlex(command, posix=True, punctuation_chars=True)
            lexer.whitespace_split = True
            tokens = list(lexer)
        except ValueError:
            return b"", b"/system/bin/sh: syntax error: unterminated quoted string\n", 2
        out, err, status = b"", b"", 0
        words, run = [], True
        for token in tokens + [";"]:
            if token not in (";", "&&", "||", "&"):
                words.append(token)
                continue
            if words and run:
                o, e, status = self.run_simple(words, stdin, knobs)
                out, err = out + o, err + e
            words = []
            run = token in (";", "&") or (token == "&&") == (status == 0)
        return out, err, status

    def run_simple(self, words, stdin, knobs):
        args, to_null, merge_err, i = [], False, False, 0
        while i < len(words):
            word = words[i]
            if word == "<" and i + 1 < len(words):
                target = words[i + 1]
                with self.lock:
                    entry = self.files.get(target)
                if target != "/dev/null" and entry is None:
                    return b"", ("/system/bin/sh: can't open '%s': No such file or directory\n"
                                 % target).encode(), 1
                content = [entry[0] if entry else b""]

                def stdin(n, content=content):
                    data, content[0] = content[0][:n], content[0][n:]
                    return data
                i += 2
            elif word in (">", ">>") and i + 1 < len(words):
                # Files written this way are never read back: drop the output.
                to_null = True
                i += 2
            elif words[i:i + 3] == ["2", ">&", "1"]:
                merge_err = True
                i += 3
            else:
                args.append(word)
                i += 1
        out, err, status = self.run_program(args, stdin, knobs) if args else (b"", b"", 0)
        if merge_err:
            out, err = out + err, b""
        return (b"" if to_null else out), err, status

    def run_program(self, words, stdin, knobs):
        name, rest = words[0], words[1:]
        if name == "cat":
            return self.cat(rest, knobs)
        if name == "pm" or (name == "cmd" and rest[:1] == ["package"]):
            return self.package_manager(rest if name == "pm" else rest[1:], stdin, knobs)
        if name == "rm":
            return self.rm(rest)
        if name == "getprop":
            properties = self.properties(knobs)
            if rest:
                return (properties.get(rest[0], "") + "\n").encode(), b"", 0
            return "".join("[%s]: [%s]\n" % kv for kv in sorted(properties.items())).encode(), b"", 0
        if name == "ls":
            # Enough to see whether a pushed package is still lying around.
            folder = (([a for a in rest if not a.startswith("-")] or ["/"])[0]).rstrip("/") + "/"
            with self.lock:
                names = sorted(p[len(folder):] for p in self.files
                               if p.startswith(folder) and "/" not in p[len(folder):])
            return "".join(n + "\n" for n in names).encode(), b"", 0
        if name == "echo":
            return (" ".join(rest) + "\n").encode(), b"", 0
        if name in ("true", "false"):
            return b"", b"", int(name == "false")
        return b"", ("/system/bin/sh: %s: inaccessible or not found\n" % name).encode(), 127

    def cat(self, paths, knobs):
        out, err, status = b"", b"", 0
        for path in paths:
            if path == PACKAGES_XML:
                # Android 9 and later keep this file from the shell user.
                if knobs["packages_xml"] == "denied":
                    err += b"cat: /data/system/packages.xml: Permission denied\n"
                    status = 1
                else:
                    out += self.packages_xml(knobs)
                continue
            with self.lock:
                entry = self.files.get(path)
            if entry is None:
                err += ("cat: %s: No such file or directory\n" % path).encode()
                status = 1
            else:
                out += entry[0]
        return out, err, status

    def rm(self, args):
        force = any(a.startswith("-") and "f" in a for a in args)
        err, status = b"", 0
        for path in (a for a in args if not a.startswith("-")):
            with self.lock:
                gone = self.files.pop(path, None)
            if gone is None and not force:
                err += ("rm: %s: No such file or directory\n" % path).encode()
                status = 1
        return b"", err, status

    def package_manager(self, args, stdin, knobs):
        if args[:2] == ["list", "packages"]:
            flags = [a for a in args[2:] if a.startswith("-")]
            words = [a for a in args[2:] if not a.startswith("-")]
            lines = []
            for name in self.packages(knobs):
                third_party = name not in SYSTEM_PACKAGES
                if ("-3" in flags and not third_party) or ("-s" in flags and third_party):
                    continue
                if words and words[0] not in name:
                    continue
                if "-f" in flags:
                    path = "/data/app/%s-1/base.apk" % name if third_party else "/system/app/%s.apk" % name
                    lines.append("package:%s=%s\n" % (path, name))
                else:
                    lines.append("package:%s\n" % name)
            return "".join(lines).encode(), b"", 0
        if args[:1] == ["install"]:
            return self.pm_install(args[1:], stdin, knobs)
        if args[:1] == ["install-create"]:
            return self.session_create(args[1:])
        if args[:1] == ["install-write"]:
            return self.session_write(args[1:], stdin)
        if args[:1] == ["install-commit"]:
            return self.session_commit(args[1:], knobs)
        if args[:1] == ["install-abandon"]:
            return self.session_abandon(args[1:])
        if args[:1] == ["uninstall"]:
            return self.uninstall(args[1:], knobs)
        return b"", ("Unknown command: %s\n" % " ".join(args)).encode(), 1

    def pm_install(self, args, stdin, knobs):
        options, size, words = self.split_options(args)
        # The last word names the package: a path, or "-" for standard input.
        path = words[-1] if words else None
        if size is not None and path in (None, "-"):
            # A streamed install: exactly `size` bytes follow on stdin.
            if not size.isdigit():
                return b"", ("Error: invalid size %s\n" % size).encode(), 1
            want, chunks = int(size), []
            while want > 0:
                chunk = stdin(min(want, MAX_PAYLOAD))
                if not chunk:
                    break
                chunks.append(chunk)
                want -= len(chunk)
            data = b"".join(chunks)
            if want > 0:
                return b"", b"Failure [INSTALL_FAILED_INVALID_APK: stream ended early]\n", 1
            text, status, to_err = self.install(data, options, "-", "streamed", knobs)
        elif path is not None:
            with self.lock:
                entry = self.files.get(path)
            if entry is None:
                return b"", ("Error: Unable to open file: %s\n" % path).encode(), 1
            text, status, to_err = self.install(entry[0], options, path, "legacy", knobs)
        else:
            return b"", b"Error: APK content must be streamed\n", 1
        text = (text + "\n").encode()
        return (b"", text, status) if to_err else (text, b"", status)


    # Install sessions (install-multiple) ---------------------------------

    @staticmethod
    def split_options(args):
        """(options, -S size or None, the other words)."""
        options, size, words, i = [], None, [], 0
        while i < len(args):
            if args[i] == "-S" and i + 1 < len(args):
                size, i = args[i + 1], i + 2
                continue
            if args[i].startswith("-") and args[i] != "-":
                options.append(args[i])
            else:
                words.append(args[i])
            i += 1
        return options, size, words

    def session_create(self, args):
        options, size, _ = self.split_options(args)
        with self.lock:
            self.session_count += 1
            number = self.session_count
            self.sessions[number] = {"options": options, "size": size, "files": [], "base": None}
        self.log("session %d created %s" % (number, " ".join(options)))
        return ("Success: created install session [%d]\n" % number).encode(), b"", 0

    def session_of(self, word):
        with self.lock:
            return self.sessions.get(int(word)) if word.isdigit() else None

    def session_write(self, args, stdin):
        """install-write -S <size> <session> <name> -: exactly <size> bytes
        follow on stdin; they are hashed as they come, never held whole. The
        first package's manifest (the base's) is kept to name the app."""
        _, size, words = self.split_options(args)
        if len(words) < 2 or size is None or not size.isdigit():
            return b"", b"Error: install-write needs -S <size> <session> <name>\n", 1
        session = self.session_of(words[0])
        if session is None:
            return b"", ("Error: java.lang.SecurityException: Caller has no access to session %s\n"
                         % words[0]).encode(), 1
        want, digest, head = int(size), hashlib.sha256(), []
        keep = not session["files"] and want <= 64 * 1024 * 1024
        while want > 0:
            chunk = stdin(min(want, MAX_PAYLOAD))
            if not chunk:
                break
            digest.update(chunk)
            if keep:
                head.append(chunk)
            want -= len(chunk)
        if want > 0:
            return b"", b"Error: stream ended early\n", 1
        with self.lock:
            session["files"].append({"name": words[1], "size": int(size), "sha256": digest.hexdigest()})
            if keep:
                session["base"] = b"".join(head)
        self.log("session %s wrote %s (%s bytes)" % (words[0], words[1], size))
        return ("Success: streamed %s bytes\n" % size).encode(), b"", 0

    def session_commit(self, args, knobs):
        words = [a for a in args if not a.startswith("-")]
        with self.lock:
            session = self.sessions.pop(int(words[0]), None) if words and words[0].isdigit() else None
        if session is None:
            return b"", b"Error: java.lang.IllegalArgumentException: no such session\n", 1
        if not session["files"]:
            return b"Failure [INSTALL_FAILED_INVALID_APK: No packages staged]\n", b"", 1
        package, target = read_manifest(session["base"] or b"")
        answer, asks_user = self.answer_install(session["options"], package, target, "session", knobs)
        total = sum(f["size"] for f in session["files"])
        with self.lock:
            self.install_count += 1
            n = self.install_count
            record = {"n": n, "size": total, "sha256": session["files"][0]["sha256"],
                      "options": session["options"], "path": "-", "mode": "session",
                      "files": session["files"], "result": answer[0], "package": package}
            with open(os.path.join(self.state, "installs.jsonl"), "a", encoding="utf-8") as f:
                f.write(json.dumps(record) + "\n")
            # Keeps the numbering of a reused state folder going.
            open(os.path.join(self.state, "received", "%d.session" % n), "w").close()
        self.log("install %d session %d packages -> %s" % (n, len(session["files"]),
                                                           answer[0].splitlines()[0]))
        if knobs["install_delay"] > 0:
            time.sleep(knobs["install_delay"])
        if asks_user:
            time.sleep(self.user_wait(knobs))
        if answer[1] == 0 and package is not None:
            with self.lock:
                self.apps[package] = record["sha256"]
        text = (answer[0] + "\n").encode()
        return (b"", text, answer[1]) if answer[2] else (text, b"", answer[1])

    def session_abandon(self, args):
        words = [a for a in args if not a.startswith("-")]
        with self.lock:
            gone = self.sessions.pop(int(words[0]), None) if words and words[0].isdigit() else None
        self.log("session %s abandoned" % (words[0] if words else "?"))
        return (b"Success\n", b"", 0) if gone is not None else (b"", b"Error: no such session\n", 1)


class Stream:
    """One multiplexed stream of a transport, served by its own thread."""

    def __init__(self, transport, local_id, remote_id, knobs):
        self.transport = transport
        self.local_id = local_id
        self.remote_id = remote_id
        self.knobs = knobs  # as they were when the stream opened
        self.cond = threading.Condition()
        self.incoming = bytearray()
        self.closed = False
        # The host allows one WRTE in flight per stream: the next waits for its OKAY.
        self.may_send = True
        self.received = 0
        self.stalled = False

    # Called from the transport's reader thread.
    def stalls_now(self, n):
        """Counts `n` more bytes from the host; true when the stream stalls
        here (stall_after), its acknowledgement then held back for stall_for
        seconds or for ever, as a USB link that stops moving."""
        self.received += n
        after = self.knobs["stall_after"]
        if self.stalled or after < 0 or self.received < after:
            return False
        self.stalled = True
        duration = self.knobs["stall_for"]
        self.transport.emu.log("stall after %d bytes for %s" % (self.received, duration))
        if duration != NEVER:
            timer = threading.Timer(duration, self.resume)
            timer.daemon = True
            timer.start()
        return True

    def resume(self):
        with self.cond:
            if self.closed:
                return
        self.transport.emu.log("stall over after %d bytes" % self.received)
        try:
            self.transport.send(A_OKAY, self.local_id, self.remote_id)
        except StreamClosed:
            pass

    # Called from the transport's reader thread.
    def feed(self, data):
        with self.cond:
            self.incoming += data
            self.cond.notify_all()

    def acknowledged(self):
        with self.cond:
            self.may_send = True
            self.cond.notify_all()

    def peer_closed(self):
        with self.cond:
            self.closed = True
            self.cond.notify_all()

    # Called from the service thread.
    def read(self, n):
        """Up to n bytes from the host; b"" once the stream is closed and drained."""
        with self.cond:
            while not self.incoming and not self.closed:
                self.cond.wait()
            data = bytes(self.incoming[:n])
            del self.incoming[:n]
            return data

    def read_exact(self, n):
        parts, want = [], n
        while want > 0:
            part = self.read(want)
            if not part:
                raise StreamClosed()
            parts.append(part)
            want -= len(part)
        return b"".join(parts)

    def write(self, data):
        view = memoryview(data)
        while view:
            chunk = bytes(view[:self.transport.max_payload])
            view = view[len(chunk):]
            with self.cond:
                while not self.may_send and not self.closed:
                    self.cond.wait()
                if self.closed:
                    raise StreamClosed()
                self.may_send = False
            self.transport.send(A_WRTE, self.local_id, self.remote_id, chunk)

    def close(self):
        with self.cond:
            already = self.closed
            self.closed = True
            self.cond.notify_all()
        self.transport.forget(self)
        if not already:
            self.transport.send(A_CLSE, self.local_id, self.remote_id)


class Transport:
    """One TCP connection from an adb server: handshake, then streams."""

    def __init__(self, emulator, sock):
        self.emu = emulator
        self.sock = sock
        self.send_lock = threading.Lock()
        self.lock = threading.Lock()
        self.streams = {}
        self.next_id = 1
        self.max_payload = 4096
        self.version = A_VERSION
        self.knobs = emulator.behaviour()
        self.link_free_at = 0.0

    def send(self, command, arg0, arg1, data=b""):
        header = struct.pack("<6I", command, arg0, arg1, len(data),
                             sum(data) & 0xFFFFFFFF, command ^ 0xFFFFFFFF)
        try:
            with self.send_lock:
                self.sock.sendall(header + data)
        except OSError:
            raise StreamClosed()

    def recv_exact(self, n):
        parts, want = [], n
        while want > 0:
            part = self.sock.recv(min(want, 1 << 20))
            if not part:
                return None
            parts.append(part)
            want -= len(part)
        return b"".join(parts)

    def forget(self, stream):
        with self.lock:
            if self.streams.get(stream.local_id) is stream:
                del self.streams[stream.local_id]

    def run(self):
        try:
            while True:
                header = self.recv_exact(24)
                if header is None:
                    break
                command, arg0, arg1, length, _check, magic = struct.unpack("<6I", header)
                if magic != command ^ 0xFFFFFFFF or length > MAX_PAYLOAD:
                    self.emu.log("bad packet header, dropping the connection")
                    break
                data = self.recv_exact(length) if length else b""
                if data is None:
                    break
                self.handle(command, arg0, arg1, data)
        except (OSError, StreamClosed):
            pass
        finally:
            with self.lock:
                streams = list(self.streams.values())
                self.streams.clear()
            for stream in streams:
                stream.peer_closed()
            try:
                self.sock.close()
            except OSError:
                pass
            with self.emu.lock:
                self.emu.transports.discard(self)
            self.emu.log("transport closed")

    def handle(self, command, arg0, arg1, data):
        if command == A_CNXN:
            self.on_connect(arg0, arg1, data)
        elif command == A_AUTH:
            self.on_auth(arg0, data)
        elif command == A_OPEN:
            self.on_open(arg0, data)
        elif command == A_WRTE:
            with self.lock:
                stream = self.streams.get(arg1)
            if stream is None:
                self.send(A_CLSE, 0, arg0)
                return
            # The bytes reach the phone only once the link has carried them.
            self.carry(len(data), stream.knobs["transfer_rate"])
            stream.feed(data)
            if not stream.stalls_now(len(data)):
                self.send(A_OKAY, arg1, arg0)
        elif command == A_OKAY:
            with self.lock:
                stream = self.streams.get(arg1)
            if stream is not None:
                stream.acknowledged()
        elif command == A_CLSE:
            with self.lock:
                stream = self.streams.pop(arg1, None)
            if stream is not None:
                stream.peer_closed()
        else:
            self.emu.log("ignored packet %08x" % command)

    def on_connect(self, version, max_payload, data):
        self.knobs = self.emu.behaviour()
        self.emu.log("cnxn %s" % data.rstrip(b"\0").decode(errors="replace"))
        # A new handshake on the same connection starts the protocol afresh.
        with self.lock:
            old = list(self.streams.values())
            self.streams.clear()
        for stream in old:
            stream.peer_closed()
        self.version = min(version, A_VERSION)
        self.max_payload = max(256, min(max_payload, MAX_PAYLOAD))
        if self.refuses_host():
            self.send(A_AUTH, AUTH_TOKEN, 0, os.urandom(20))
            self.emu.log("auth token sent")
            return
        if self.knobs["handshake_delay"] > 0:
            time.sleep(self.knobs["handshake_delay"] / 1000.0)
        self.answer_connect()

    def answer_connect(self):
        self.send(A_CNXN, self.version, MAX_PAYLOAD, self.emu.banner(self.knobs))
        self.emu.log("cnxn answered")

    def refuses_host(self):
        """The host must authenticate: always (unauthorized), or until the
        phone's user has allowed USB debugging (unauthorized_for)."""
        if self.knobs["unauthorized"]:
            return True
        return self.knobs["unauthorized_for"] >= 0 and not self.emu.debugging_allowed

    def on_auth(self, kind, data):
        self.emu.log("auth type %d" % kind)
        if not self.refuses_host():
            return
        if kind == AUTH_SIGNATURE:
            # No key we know: ask the host to try its next one.
            self.send(A_AUTH, AUTH_TOKEN, 0, os.urandom(20))
        elif kind == AUTH_RSAPUBLICKEY and not self.knobs["unauthorized"]:
            # The host offers its key: a phone now asks its user "Allow USB
            # debugging?", who taps Allow unauthorized_for seconds after the
            # question first appeared. (With unauthorized nobody ever does.)
            with self.emu.lock:
                first = self.emu.asked_since is None
                if first:
                    self.emu.asked_since = time.monotonic()
                left = self.emu.asked_since + self.knobs["unauthorized_for"] - time.monotonic()
            if first:
                self.emu.log("asks the user to allow debugging")
            timer = threading.Timer(max(0.0, left), self.allowed_by_user)
            timer.daemon = True
            timer.start()

    def allowed_by_user(self):
        with self.emu.lock:
            first = not self.emu.debugging_allowed
            self.emu.debugging_allowed = True
        if first:
            self.emu.log("debugging allowed")
        try:
            self.answer_connect()
        except StreamClosed:
            pass

    def carry(self, n, rate):
        """Takes as long over `n` bytes from the host as a link of `rate`
        bytes per second would (0: no limit). The link is the transport's:
        streams share it, as they share a USB cable."""
        if rate <= 0:
            return
        now = time.monotonic()
        self.link_free_at = max(self.link_free_at, now) + n / rate
        if self.link_free_at > now:
            time.sleep(self.link_free_at - now)

    def on_open(self, remote_id, data):
        service = data.split(b"\0", 1)[0].decode(errors="replace")
        self.emu.log("open %s" % service)
        handler = self.service_handler(service)
        if handler is None:
            self.send(A_CLSE, 0, remote_id)
            return
        with self.lock:
            local_id = self.next_id
            self.next_id += 1
            stream = Stream(self, local_id, remote_id, self.emu.behaviour())
            self.streams[local_id] = stream
        self.send(A_OKAY, local_id, remote_id)
        threading.Thread(target=self.serve, args=(handler, stream), daemon=True,
                         name="stream-%d" % local_id).start()

    def service_handler(self, service):
        if service.startswith("shell:") or service.startswith("shell,"):
            head, _, command = service.partition(":")
            protocol = "v2" in head.split(",")[1:]
            if protocol and not self.knobs["shell_v2"]:
                return None
            return lambda stream: self.serve_shell(stream, command, protocol)
        if service.startswith("exec:"):
            return lambda stream: self.serve_exec(stream, service[5:])
        if service == "sync:":
            return self.serve_sync
        return None

    def serve(self, handler, stream):
        try:
            handler(stream)
        except StreamClosed:
            pass
        except Exception as e:  # a bug here must not take the other streams down
            self.emu.log("service failed: %r" % e)
        try:
            stream.close()
        except StreamClosed:
            pass

    # Services -----------------------------------------------------------

    def serve_exec(self, stream, command):
        # exec: is a raw pipe both ways: stdin is the stream itself.
        out, err, _ = self.emu.run_command(command, stream.read)
        stream.write(out + err)

    def serve_shell(self, stream, command, protocol):
        if not protocol:
            out, err, _ = self.emu.run_command(command, stream.read)
            stream.write(out + err)
            return
        out, err, status = self.emu.run_command(command, ShellInput(stream).read)
        for ident, text in ((SHELL_STDOUT, out), (SHELL_STDERR, err)):
            for i in range(0, len(text), SHELL_CHUNK):
                part = text[i:i + SHELL_CHUNK]
                stream.write(struct.pack("<BI", ident, len(part)) + part)
        stream.write(struct.pack("<BIB", SHELL_EXIT, 1, status & 0xFF))

    def serve_sync(self, stream):
        emu = self.emu
        while True:
            request = stream.read(8)
            if not request:
                return
            if len(request) < 8:
                request += stream.read_exact(8 - len(request))
            ident, length = request[:4], struct.unpack("<I", request[4:])[0]
            if ident == b"QUIT":
                emu.log("sync QUIT")
                return
            if length > 1024:
                self.sync_fail(stream, "path too long")
                return
            path = stream.read_exact(length).decode(errors="replace")
            emu.log("sync %s %s" % (ident.decode(errors="replace"), path))
            if ident == b"STAT":
                found = emu.stat(path) or (0, 0, 0)
                stream.write(b"STAT" + struct.pack("<3I", *found))
            elif ident in (b"STA2", b"LST2"):
                found = emu.stat(path)
                error, (mode, size, mtime) = (0, found) if found else (2, (0, 0, 0))  # 2 = ENOENT
                stream.write(ident + struct.pack("<IQQIIIIQqqq", error, 1, 1, mode, 1, 2000, 2000,
                                                 size, mtime, mtime, mtime))
            elif ident == b"LIST":
                prefix = path.rstrip("/") + "/"
                with emu.lock:
                    entries = [(p[len(prefix):], v) for p, v in emu.files.items()
                               if p.startswith(prefix) and "/" not in p[len(prefix):]]
                for name, (data, mode, mtime) in entries:
                    raw = name.encode()
                    stream.write(b"DENT" + struct.pack("<4I", 0o100000 | mode, len(data), mtime, len(raw)) + raw)
                stream.write(b"DONE" + bytes(16))
            elif ident == b"SEND":
                if not self.sync_receive(stream, path):
                    return
            elif ident == b"RECV":
                with emu.lock:
                    entry = emu.files.get(path)
                if entry is None:
                    self.sync_fail(stream, "open failed: No such file or directory")
                    return
                for i in range(0, len(entry[0]), SYNC_DATA_MAX):
                    part = entry[0][i:i + SYNC_DATA_MAX]
                    stream.write(b"DATA" + struct.pack("<I", len(part)) + part)
                stream.write(b"DONE" + bytes(4))
            else:
                self.sync_fail(stream, "unknown sync request %r" % ident)
                return

    def sync_receive(self, stream, spec):
        """SEND: DATA chunks until DONE, then OKAY, or FAIL. False ends the session."""
        path, _, mode = spec.rpartition(",")
        if not path:
            path, mode = spec, "420"
        chunks = []
        while True:
            ident, length = struct.unpack("<4sI", stream.read_exact(8))
            if ident == b"DATA":
                if length > SYNC_DATA_MAX:
                    self.sync_fail(stream, "data chunk too large")
                    return False
                chunks.append(stream.read_exact(length))
            elif ident == b"DONE":
                break
            else:
                self.sync_fail(stream, "unexpected %r while receiving a file" % ident)
                return False
        if not self.emu.writable(path):
            self.sync_fail(stream, "couldn't create file: Permission denied")
            return False
        data = b"".join(chunks)
        with self.emu.lock:
            self.emu.files[path] = (data, int(mode) & 0o7777 if mode.isdigit() else 0o644, length)
            with open(os.path.join(self.emu.state, "pushed.jsonl"), "a", encoding="utf-8") as f:
                f.write(json.dumps({"path": path, "size": len(data),
                                    "sha256": hashlib.sha256(data).hexdigest()}) + "\n")
        self.emu.log("sync stored %s (%d bytes)" % (path, len(data)))
        stream.write(b"OKAY" + bytes(4))
        return True

    def sync_fail(self, stream, message):
        raw = message.encode()
        self.emu.log("sync FAIL %s" % message)
        stream.write(b"FAIL" + struct.pack("<I", len(raw)) + raw)


class ShellInput:
    """The stdin of a shell,v2 command: the payload of the host's stdin packets."""

    def __init__(self, stream):
        self.stream = stream
        self.pending = b""
        self.ended = False

    def read(self, n):
        while not self.pending and not self.ended:
            try:
                ident, length = struct.unpack("<BI", self.stream.read_exact(5))
                payload = self.stream.read_exact(length)
            except StreamClosed:
                self.ended = True
                break
            if ident == SHELL_STDIN:
                self.pending = payload
            elif ident == SHELL_CLOSE_STDIN:
                self.ended = True
        data, self.pending = self.pending[:n], self.pending[n:]
        return data


def listen(port):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    # A restart right after a stop must not fail on connections in TIME_WAIT.
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", port))
    sock.listen(16)
    sock.setblocking(False)
    return sock


def serve_console(conn):
    # Only the greeting: nothing we drive needs the console's commands.
    try:
        conn.sendall(b"Android Console: type 'help' for a list of commands\r\nOK\r\n")
    except OSError:
        pass
    conn.close()


def tell_adb_server(where, adb_port, emu):
    """What a starting emulator does so that an already running server finds it:
    a server only scans the emulator ports when it starts. `where` is a port of
    127.0.0.1 or the path of the server's Unix socket."""
    request = b"host:emulator:%d" % adb_port
    name = "port %d" % where if isinstance(where, int) else "socket " + where
    try:
        if isinstance(where, int):
            s = socket.create_connection(("127.0.0.1", where), timeout=2)
        else:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.settimeout(2)
            s.connect(where)
        with s:
            s.sendall(b"%04x" % len(request) + request)
        emu.log("told the adb server on %s" % name)
    except OSError as e:
        emu.log("no adb server on %s: %s" % (name, e))


def seconds_or_never(text):
    if text == NEVER:
        return NEVER
    value = float(text)
    if value < 0:
        raise ValueError(text)
    return value


def parse_args(argv):
    p = argparse.ArgumentParser(
        description="A simulated Android emulator for Debian's adb. It listens on an emulator\n"
                    "console port and serves adbd on the port above it, on 127.0.0.1 only;\n"
                    "adb lists it as emulator-<console port>. SIGTERM or SIGINT stops it (exit 0).",
        epilog="state folder:\n"
               "  emulator.pid        our pid, written at start (removed on a clean stop)\n"
               "  ready               written once both ports listen, with 'ready <console port>'\n"
               "                      printed on stdout (removed on a clean stop)\n"
               "  received/<n>.apk    the bytes of install n = 1, 2, 3 ...\n"
               "  installs.jsonl      per install: {\"n\", \"size\", \"sha256\", \"options\", \"path\"\n"
               "                      (\"-\" when streamed), \"mode\" (streamed|legacy), \"result\",\n"
               "                      \"package\" (from its compiled AndroidManifest.xml, or null)}\n"
               "  events.log          handshakes, services opened, sync requests, installs,\n"
               "                      uninstalls, stalls, the questions the phone asks its user\n"
               "  behaviour.json      optional: changes the knobs marked * while running; an\n"
               "                      object keyed by option name, e.g. {\"install-result\":\n"
               "                      \"refuse\", \"shell-v2\": false}. Re-read at each handshake,\n"
               "                      shell command and install; write it elsewhere and rename.\n"
               "\n"
               "Install answers reach adb as the package manager's would: Success and\n"
               "Failure [CODE: message] on stdout (exit 1 for a failure; a pushed install\n"
               "gets pm's older Failure [CODE]), error text and exceptions on stderr (exit 1\n"
               "and 255); exit statuses only travel with the shell protocol.\n"
               "\n"
               "A phone's ways: a package reaches it at --transfer-rate and may stall on the\n"
               "way; it verifies it (--install-delay), may ask its user (--confirm-after),\n"
               "refuses a package that targets an old SDK from --sdk 34 on, and one whose\n"
               "name an app already on it holds (--conflicts). A phone that does not trust\n"
               "this computer yet stays unauthorized until its user allows it\n"
               "(--unauthorized-for), and one with wireless debugging is reachable a second\n"
               "time (--twin-port, for adb connect).",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--console-port", type=int, default=5554,
                   help="even console port in 5554..5616 (default 5554); adbd listens on the "
                        "next port and adb lists the device as emulator-<console port>")
    p.add_argument("--state", required=True, metavar="DIR",
                   help="state folder, created if missing")
    p.add_argument("--keep-received", type=int, default=-1, metavar="BYTES",
                   help="keep the bytes of packages up to this size only (default: all); a real "
                        "phone stores what it receives on its own flash, and benchmarks keep this "
                        "device from writing gigabytes to the computer's disk beside the program")
    p.add_argument("--install-mode", choices=KNOBS["install_mode"], default="streamed",
                   help="* streamed: announce the 'cmd' feature so adb streams the package to "
                        "'cmd package install -S <size>'; legacy: leave it out so adb pushes "
                        "to /data/local/tmp and runs 'pm install' (default streamed; takes "
                        "effect at the next handshake)")
    p.add_argument("--install-result", choices=KNOBS["install_result"], default="success",
                   help="* success: 'Success'; refuse: 'Failure [<refusal>]'; error: the "
                        "--error-text; reject-forward-lock: installs with -l get Android 10's "
                        "exception, whose second line is 'java.lang.IllegalArgumentException: "
                        "Unknown option -l', and the rest succeed (default success)")
    p.add_argument("--refusal", default="INSTALL_FAILED_INVALID_APK", metavar="CODE",
                   help="* the code in a refusal, or 'CODE: message' (default "
                        "INSTALL_FAILED_INVALID_APK, with the package manager's usual message)")
    p.add_argument("--refusal-shape", choices=KNOBS["refusal_shape"], default="failure",
                   help="* failure: 'Failure [...]' as above; exception: \"Exception occurred "
                        "while executing 'install':\" and a Java stack trace whose first line "
                        "holds the code (default failure)")
    p.add_argument("--error-text", default="error: simulated package manager failure",
                   metavar="TEXT",
                   help="* the answer of --install-result error; the default "
                        "'error: simulated package manager failure' carries the lower-case "
                        "'error:' marker and no 'Failure ['")
    p.add_argument("--install-delay", type=float, default=0.0, metavar="SECONDS",
                   help="* the phone's verification: wait this long after the last byte "
                        "arrives before answering an install")
    p.add_argument("--transfer-rate", type=float, default=0.0, metavar="BYTES_PER_S",
                   help="* how fast data from the host arrives, as USB limits it (default 0: "
                        "as fast as the host sends)")
    p.add_argument("--stall-after", type=float, default=-1.0, metavar="BYTES",
                   help="* a stream that has received this many bytes stops acknowledging "
                        "them, as a link that stops moving (default -1: never)")
    p.add_argument("--stall-for", type=seconds_or_never, default=NEVER, metavar="SECONDS",
                   help="* how long a stall lasts: seconds, or 'never' to end (default never)")
    p.add_argument("--confirm-after", type=seconds_or_never, default=None, metavar="SECONDS",
                   help="* the phone asks its user to confirm every install once it has "
                        "verified the package; the user confirms after this many seconds, or "
                        "'never' (default: the phone asks nobody)")
    p.add_argument("--confirm-timeout", type=float, default=10.0, metavar="SECONDS",
                   help="* how long the phone's question waits: unanswered by then, the "
                        "install is refused with INSTALL_FAILED_USER_RESTRICTED (default 10)")
    p.add_argument("--abis", default="x86_64,x86", metavar="LIST",
                   help="* ro.product.cpu.abilist, the phone's CPUs best first (default x86_64,x86)")
    p.add_argument("--density", type=int, default=420, metavar="DPI",
                   help="* ro.sf.lcd_density (default 420)")
    p.add_argument("--locale", default="zh-CN", metavar="TAG",
                   help="* persist.sys.locale, the phone's language (default zh-CN)")
    p.add_argument("--sdk", type=int, default=29, metavar="LEVEL",
                   help="* ro.build.version.sdk (default 29); from 34 on a package whose "
                        "targetSdkVersion is below 23 is refused with "
                        "INSTALL_FAILED_DEPRECATED_SDK_VERSION unless installed with "
                        "--bypass-low-target-sdk-block")
    p.add_argument("--conflicts", type=json.loads, default={}, metavar="JSON",
                   help="* apps already on the phone that keep a package of the same name out, "
                        "as an object: name -> 'signature' (INSTALL_FAILED_UPDATE_INCOMPATIBLE) "
                        "or 'version' (INSTALL_FAILED_VERSION_DOWNGRADE), until uninstalled")
    p.add_argument("--market", choices=KNOBS["market"], default="missing",
                   help="* whether %s is on the device (packages.xml, pm list packages; "
                        "default missing)" % MARKET)
    p.add_argument("--packages-xml", choices=KNOBS["packages_xml"], default="readable",
                   help="* denied: 'cat %s' prints 'cat: %s: Permission denied' and exits 1, "
                        "as Android 9+ does for the shell user (default readable)"
                        % (PACKAGES_XML, PACKAGES_XML))
    p.add_argument("--handshake-delay", type=float, default=0.0, metavar="MS",
                   help="* wait this many milliseconds before answering the host's CNXN; adb "
                        "shows the device offline meanwhile")
    p.add_argument("--unauthorized", action="store_true",
                   help="* answer the handshake with AUTH token requests and accept no key; "
                        "adb lists the device as unauthorized")
    p.add_argument("--unauthorized-for", type=float, default=-1.0, metavar="SECONDS",
                   help="* unauthorized until the phone's user allows USB debugging, this many "
                        "seconds after a host first offered its key; then every host is "
                        "accepted (default -1: trusted from the start)")
    p.add_argument("--no-shell-v2", dest="shell_v2", action="store_false",
                   help="* do not announce 'shell_v2': adb uses the raw shell: service, which "
                        "carries no exit status")
    p.add_argument("--no-stat-v2", dest="stat_v2", action="store_false",
                   help="* do not announce 'stat_v2'/'ls_v2': adb's push stats with STAT, not STA2")
    p.add_argument("--adb-server-port", type=int, metavar="P",
                   help="once listening, tell the adb server at 127.0.0.1:P about us "
                        "(host:emulator:<adb port>); harmless if none runs. A server started "
                        "later finds us by scanning ports 5555..5585 itself")
    p.add_argument("--adb-server-socket", metavar="PATH",
                   help="the same for a server that listens on the Unix socket PATH "
                        "(ADB_SERVER_SOCKET=localfilesystem:PATH), as Tarvan's own server does")
    p.add_argument("--twin-port", type=int, metavar="P",
                   help="also serve adbd on 127.0.0.1:P, the same phone with the same state: "
                        "after 'adb connect 127.0.0.1:P' adb lists it twice, as a phone with "
                        "wireless debugging on is")
    p.add_argument("--verbose", action="store_true", help="also copy events.log lines to stderr")
    args = p.parse_args(argv)
    if args.console_port % 2 or not 5554 <= args.console_port <= 5616:
        p.error("--console-port must be an even number in 5554..5616")
    if args.install_delay < 0 or args.handshake_delay < 0 or args.confirm_timeout < 0:
        p.error("delays cannot be negative")
    if args.transfer_rate < 0:
        p.error("--transfer-rate cannot be negative")
    ok, _ = knob_value(KNOBS["conflicts"], args.conflicts)
    if not ok:
        p.error("--conflicts: an object of package name -> %s" % " or ".join(CONFLICT_KINDS))
    return args


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    os.makedirs(args.state, exist_ok=True)
    pid_path = os.path.join(args.state, "emulator.pid")
    ready_path = os.path.join(args.state, "ready")
    if os.path.exists(ready_path):
        os.remove(ready_path)  # a stale one from an earlier run would lie
    with open(pid_path, "w") as f:
        f.write("%d\n" % os.getpid())
    emu = Emulator(args)

    stop = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: stop.set())

    adb_port = args.console_port + 1
    try:
        console = listen(args.console_port)
        adbd = listen(adb_port)
        twin = listen(args.twin_port) if args.twin_port else None
    except OSError as e:
        sys.stderr.write("adb_emulator: cannot listen on 127.0.0.1:%d/%d%s: %s\n"
                         % (args.console_port, adb_port,
                            "/%d" % args.twin_port if args.twin_port else "", e))
        os.remove(pid_path)
        return 1
    emu.log("listening: console %d, adbd %d%s" % (args.console_port, adb_port,
                                                   ", twin %d" % args.twin_port if twin else ""))
    if args.adb_server_port:
        tell_adb_server(args.adb_server_port, adb_port, emu)
    if args.adb_server_socket:
        tell_adb_server(args.adb_server_socket, adb_port, emu)
    with open(ready_path, "w") as f:
        f.write("%d\n" % args.console_port)
    print("ready %d" % args.console_port, flush=True)

    selector = selectors.DefaultSelector()
    selector.register(console, selectors.EVENT_READ, "console")
    selector.register(adbd, selectors.EVENT_READ, "adbd")
    if twin is not None:
        selector.register(twin, selectors.EVENT_READ, "adbd")
    # Short select timeouts let a signal end the loop promptly.
    while not stop.is_set():
        for key, _ in selector.select(timeout=0.2):
            try:
                conn, _ = key.fileobj.accept()
            except OSError:
                continue
            conn.setblocking(True)
            if key.data == "console":
                threading.Thread(target=serve_console, args=(conn,), daemon=True).start()
                continue
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            transport = Transport(emu, conn)
            with emu.lock:
                emu.transports.add(transport)
            emu.log("transport opened")
            threading.Thread(target=transport.run, daemon=True, name="transport").start()

    selector.close()
    console.close()
    adbd.close()
    if twin is not None:
        twin.close()
    with emu.lock:
        transports = list(emu.transports)
    for transport in transports:
        try:
            transport.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
    for path in (ready_path, pid_path):
        try:
            os.remove(path)
        except OSError:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
