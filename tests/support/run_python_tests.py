"""Runs one Python test module as ctest expects: exit code 0 when every case
ran and passed, 1 when one failed, and 77 (the tests' SKIP_RETURN_CODE) when
none failed but some were skipped, for want of adb, xdotool or a free port
pair, so that ctest reports the suite as not run rather than passed.

Usage: run_python_tests.py <module> (from the module's folder).
"""

import os
import sys
import unittest

SKIPPED = 77


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    sys.path.insert(0, os.getcwd())
    suite = unittest.defaultTestLoader.loadTestsFromName(sys.argv[1])
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stderr).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.skipped:
        # A class or module whose set-up skipped counts once, as no case.
        for case, reason in result.skipped:
            print(f"skipped: {case.id()}: {reason}", file=sys.stderr)
        print(f"{result.testsRun} cases ran", file=sys.stderr)
        return SKIPPED
    if result.testsRun == 0:
        print("no test cases found", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
