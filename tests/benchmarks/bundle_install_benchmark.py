#!/usr/bin/env python3
"""A bundle of 200 MiB (base plus four splits) through Tarvan against a bare
`adb install-multiple -r` of the same splits already extracted, on the
simulated emulator through Debian's real adb, in one run. Prints figures;
checks nothing.

Tarvan's time runs from its launch until the device has answered the
session; what it adds beyond adb's is reading the bundle, streaming the
fitting splits out into its temporary folder and asking the phone which fit.
Its peak resident memory (VmHWM) is printed too.

Usage: bundle_install_benchmark.py [build folder, default build] [rounds, default 3]
Build the program first (cmake --build build --target tarvan).
"""

import os
import statistics
import sys
import threading
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
if len(sys.argv) > 1:
    os.environ["TARVAN_BUILD_DIR"] = os.path.abspath(sys.argv[1])
import bundle_files  # noqa: E402
from device_world import benchmark_world, wait_until  # noqa: E402

ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
BUNDLE_BYTES = 200 * 1024 * 1024


def peak_of(pid, done, result):
    while not done.is_set():
        try:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        result[0] = max(result[0], int(line.split()[1]) * 1024)
        except OSError:
            return
        time.sleep(0.02)


def tarvan_run(world, emulator, bundle):
    before = len(emulator.installs())
    start = time.monotonic()
    launch = world.launch(bundle)
    done, peak = threading.Event(), [0]
    follower = threading.Thread(target=peak_of, args=(launch.pid, done, peak), daemon=True)
    follower.start()
    finished = wait_until(lambda: len(emulator.installs()) > before, 600, step=0.01)
    elapsed = time.monotonic() - start
    launch.wait(60)
    done.set()
    follower.join(5)
    if not finished:
        raise RuntimeError(f"Tarvan did not install the bundle: {world.output(launch)}")
    return elapsed, peak[0]


def bare_time(world, splits):
    start = time.monotonic()
    result = world.adb("install-multiple", "-r", *splits, timeout=600)
    if "Success" not in result.stdout:
        raise RuntimeError(f"adb install-multiple failed: {result.stdout}{result.stderr}")
    return time.monotonic() - start


def main():
    world, emulator = benchmark_world()
    try:
        folder = os.path.join(world.root, "packages")
        bundle = bundle_files.big_split_set(folder, "bench", "cn.tarvan.bench", BUNDLE_BYTES, splits=4)
        # The same splits, extracted beforehand, for the bare run.
        extracted = os.path.join(folder, "extracted")
        with zipfile.ZipFile(bundle) as archive:
            names = [n for n in archive.namelist() if n.endswith(".apk")]
            archive.extractall(extracted, names)
        splits = [os.path.join(extracted, n) for n in names]

        tarvan, bare, peaks = [], [], []
        for _ in range(ROUNDS):
            seconds, peak = tarvan_run(world, emulator, bundle)
            tarvan.append(seconds)
            peaks.append(peak)
            bare.append(bare_time(world, splits))
        t, b = statistics.median(tarvan), statistics.median(bare)
        print(f"A bundle of {BUNDLE_BYTES >> 20} MiB (base and four splits), median of {ROUNDS} rounds "
              f"(simulated emulator, Debian's adb; {os.cpu_count()} cores)")
        print(f"{'Tarvan s':>9} {'bare s':>8} {'Tarvan / bare':>14} {'peak MiB':>9}")
        print(f"{t:>9.2f} {b:>8.2f} {t / b:>14.2f} {max(peaks) / (1 << 20):>9.1f}", flush=True)
    finally:
        world.close()


if __name__ == "__main__":
    main()
