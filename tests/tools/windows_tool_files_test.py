"""The configure-time check of the bridge tool's Windows files
(tools/cmake/WindowsToolFiles.cmake), on folders of small hand-made PE
headers: what each target lets through, and that a refusal names the file."""
import os
import struct
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get("TARVAN_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(SOURCE, "tools", "cmake", "WindowsToolFiles.cmake")

I386, AMD64, ARM64 = 0x014C, 0x8664, 0xAA64
EXE, DLL = 0x0102, 0x2102  # executable image, 32-bit machine word; plus the DLL flag


def pe(machine, characteristics):
    """The headers of a PE file: MZ stub pointing at 'PE\\0\\0' and its file header."""
    dos = bytearray(64)
    dos[0:2] = b"MZ"
    dos[60:64] = struct.pack("<I", 64)
    file_header = struct.pack("<HHIIIHH", machine, 1, 0, 0, 0, 0xE0, characteristics)
    return bytes(dos) + b"PE\0\0" + file_header + bytes(0xE0)


def program(machine):
    return pe(machine, EXE)


def library(machine):
    return pe(machine, DLL)


GOOD_32 = {"adb.exe": program(I386), "AdbWinApi.dll": library(I386), "AdbWinUsbApi.dll": library(I386)}
GOOD_64 = {"adb.exe": program(AMD64), "AdbWinApi.dll": library(AMD64), "AdbWinUsbApi.dll": library(AMD64)}

# name, target processor, files (over GOOD_32), the file a refusal names (None: accepted), words it says
CASES = [
    ("32-bit tools in the 32-bit program", "i686", {}, None, None),
    ("32-bit tools in the 64-bit program", "x86_64", {}, None, None),
    ("64-bit tools in the 64-bit program", "x86_64", GOOD_64, None, None),
    ("64-bit adb.exe in the 32-bit program", "i686", GOOD_64, "adb.exe", "64-bit x86-64 program"),
    ("ARM adb.exe in the 64-bit x86 program", "x86_64",
     {"adb.exe": program(ARM64), "AdbWinApi.dll": library(ARM64), "AdbWinUsbApi.dll": library(ARM64)},
     "adb.exe", "64-bit ARM program"),
    ("a 64-bit library beside a 32-bit adb.exe", "x86_64", {"AdbWinApi.dll": library(AMD64)},
     "AdbWinApi.dll", "cannot load it"),
    ("a 64-bit second library in the 32-bit program", "i686", {"AdbWinUsbApi.dll": library(AMD64)},
     "AdbWinUsbApi.dll", "cannot load it"),
    ("a library as adb.exe", "i686", {"adb.exe": library(I386)}, "adb.exe", "a library, not a program"),
    ("a program as a library", "i686", {"AdbWinApi.dll": program(I386)}, "AdbWinApi.dll", "a program, not a library"),
    ("a text stand-in as a library", "i686", {"AdbWinUsbApi.dll": b"Stand-in for AdbWinUsbApi.dll\r\n" * 4},
     "AdbWinUsbApi.dll", "no MZ header"),
    ("a file cut short", "i686", {"adb.exe": b"MZ" + bytes(10)}, "adb.exe", "too short"),
    ("a header that points past the end", "i686", {"adb.exe": program(I386)[:64]}, "adb.exe", "no PE header"),
    ("an MZ file without a PE signature", "i686", {"adb.exe": program(I386)[:64] + b"NE\0\0" + bytes(40)},
     "adb.exe", "no PE signature"),
]


class WindowsToolFilesTest(unittest.TestCase):
    def check(self, files, processor):
        with tempfile.TemporaryDirectory() as folder:
            for name, data in files.items():
                with open(os.path.join(folder, name), "wb") as out:
                    out.write(data)
            run = subprocess.run(["cmake", f"-DFOLDER={folder}", f"-DPROCESSOR={processor}", "-P", SCRIPT],
                                 capture_output=True, text=True, timeout=60)
            # CMake wraps long messages: read them as one line.
            return run.returncode, " ".join(run.stderr.replace(folder + "/", "").split())

    def test_each_folder_is_accepted_or_refused_by_name(self):
        for name, processor, changes, refused, words in CASES:
            with self.subTest(name):
                status, errors = self.check({**GOOD_32, **changes}, processor)
                if refused is None:
                    self.assertEqual(status, 0, errors)
                    self.assertEqual(errors, "")
                else:
                    self.assertNotEqual(status, 0)
                    self.assertIn(f"TARVAN_WINDOWS_TOOLS: {refused} ", errors)
                    self.assertIn(words, errors)


if __name__ == "__main__":
    unittest.main()
