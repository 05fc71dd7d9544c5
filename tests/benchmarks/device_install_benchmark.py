#!/usr/bin/env python3
"""Tarvan against a bare loop of `adb install -r`, on the simulated emulator
through Debian's real adb, in one run. Prints figures; checks nothing.

With the adb server already running and the device online:
- ten packages of 50 MiB: Tarvan's time from launch until the device has
  answered the tenth install, against the bare loop over the same files;
  the worker's designed pace is 0.5 s between installs, so the figure that
  compares the two is (Tarvan - 0.5 s x 10) / bare;
- one package of 1 GiB, and one of 1 MiB: launch to a finished install,
  against one bare `adb install -r`;
- one package whose transfer takes about 40 s at a USB 2.0 phone's rate
  (36 MB/s, the device's transfer-rate knob; TARVAN_USB_RATE and
  TARVAN_USB_SECONDS change both): Tarvan / bare, which should stay within
  1.05 now that a working transfer is no longer ended at 30 s.

Both packages are copied before the tool reads them, so what Tarvan adds
beyond the pace is mostly that copy and its checksum, made in one read.

Usage: device_install_benchmark.py [build folder, default build] [rounds, default 3]
Build the program first (cmake --build build --target tarvan).
"""

import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
if len(sys.argv) > 1:
    os.environ["TARVAN_BUILD_DIR"] = os.path.abspath(sys.argv[1])
import device_world  # noqa: E402
from device_world import benchmark_world, wait_until  # noqa: E402

ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
PACE = 0.5
USB_RATE = float(os.environ.get("TARVAN_USB_RATE", 36e6))
USB_SECONDS = float(os.environ.get("TARVAN_USB_SECONDS", 40))


def tarvan_time(world, emulator, packages):
    """Seconds from launch until the device has answered the last package."""
    before = len(emulator.installs())
    start = time.monotonic()
    launch = world.launch(*packages)
    done = wait_until(lambda: len(emulator.installs()) >= before + len(packages), 600, step=0.01)
    elapsed = time.monotonic() - start
    launch.wait(60)
    if not done:
        raise RuntimeError(f"Tarvan did not install everything: {world.output(launch)}")
    return elapsed


def bare_time(world, packages):
    start = time.monotonic()
    for package in packages:
        result = world.adb("install", "-r", package, timeout=300)
        if "Success" not in result.stdout:
            raise RuntimeError(f"adb install failed: {result.stdout}{result.stderr}")
    return time.monotonic() - start


def main():
    world, emulator = benchmark_world()
    try:
        big = [world.package(f"big{i}.apk", size=50 * 1024 * 1024, seed=i) for i in range(10)]
        huge = [world.package("huge.apk", size=1024 * 1024 * 1024)]
        small = [world.package("small.apk", size=1024 * 1024)]

        print(f"Tarvan against a bare `adb install -r` loop, median of {ROUNDS} rounds each "
              f"(simulated emulator, Debian's adb; {os.cpu_count()} cores)")
        print(f"{'case':<12} {'Tarvan s':>9} {'bare s':>8} {'pace s':>7} {'(Tarvan - pace) / bare':>24}",
              flush=True)
        for label, packages, pace in (("10 x 50 MiB", big, PACE * len(big)), ("1 x 1 GiB", huge, 0.0),
                                      ("1 x 1 MiB", small, 0.0)):
            tarvan, bare = [], []
            for _ in range(ROUNDS):
                tarvan.append(tarvan_time(world, emulator, packages))
                bare.append(bare_time(world, packages))
            t, b = statistics.median(tarvan), statistics.median(bare)
            print(f"{label:<12} {t:>9.2f} {b:>8.2f} {pace:>7.1f} {(t - pace) / b:>24.2f}", flush=True)
        # One round: each side moves the package for the whole 40 s.
        usb = [world.package("usb.apk", size=int(USB_RATE * USB_SECONDS))]
        emulator.set_behaviour(transfer_rate=USB_RATE)
        t, b = tarvan_time(world, emulator, usb), bare_time(world, usb)
        emulator.set_behaviour()
        label = f"{USB_SECONDS:.0f} s USB"
        print(f"{label:<12} {t:>9.2f} {b:>8.2f} {0.0:>7.1f} {t / b:>24.2f}"
              f"   ({USB_RATE / 1e6:.0f} MB/s, {usb and os.path.getsize(usb[0]) / 1e9:.2f} GB; Tarvan / bare)",
              flush=True)
    finally:
        world.close()


if __name__ == "__main__":
    main()
