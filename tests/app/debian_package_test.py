"""The Debian package as a user gets it.

The build's CPack configuration makes tarvan_<version>_amd64.deb; the test
checks what it holds and declares, lets lintian look at it, installs it with
dpkg into a throwaway root (with Debian's adb standing in for the adb package
it depends on, at /usr/bin/adb beside the program, where that package puts
it), and runs the installed program: one install onto the simulated emulator
before the user has set anything up, then its self-install.
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import device_world
from device_world import World

BUILD_DIR = device_world.BUILD_DIR
SOURCE_DIR = device_world.SOURCE_DIR

MISSING = [tool for tool in ("cpack", "dpkg", "dpkg-deb", "dpkg-shlibdeps", "file") if shutil.which(tool) is None]
if not os.path.exists(device_world.ADB):
    MISSING.append("adb")
if not os.path.exists(os.path.join(BUILD_DIR, "CPackConfig.cmake")):
    MISSING.append(os.path.join(BUILD_DIR, "CPackConfig.cmake"))

PACKAGE_MIME_TYPE = "application/vnd.android.package-archive"


def entry_keys(text):
    """The keys of a desktop entry's [Desktop Entry] group."""
    keys = {}
    group = None
    for line in text.splitlines():
        if line.startswith("["):
            group = line.strip()
        elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            keys[key.strip()] = value.strip()
    return keys


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


@unittest.skipIf(MISSING, f"needs {', '.join(MISSING)} (tools/setup.sh installs them)")
class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="tarvan-deb-")
        made = subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"),
                               "-B", cls.scratch], capture_output=True, text=True, timeout=600)
        debs = [name for name in os.listdir(cls.scratch) if name.endswith(".deb")]
        if made.returncode != 0 or len(debs) != 1:
            shutil.rmtree(cls.scratch, ignore_errors=True)
            raise AssertionError(f"cpack made {debs}:\n{made.stdout}\n{made.stderr}")
        cls.deb = os.path.join(cls.scratch, debs[0])
        version = re.search(r"project\(Tarvan VERSION ([0-9.]+)", read(os.path.join(SOURCE_DIR, "CMakeLists.txt")))
        cls.version = version.group(1)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.deb, name], capture_output=True, text=True,
                              check=True, timeout=60).stdout.strip()

    def install_into_throwaway_root(self):
        """dpkg installs the package into a root of its own; Debian's adb is
        put where the adb package puts it, which dpkg is told not to check."""
        root = os.path.join(self.scratch, f"root-{self.id().rsplit('.', 1)[-1]}")
        admin = os.path.join(root, "var", "lib", "dpkg")
        for folder in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, folder))
        open(os.path.join(admin, "status"), "w").close()
        done = subprocess.run(["dpkg", f"--root={root}", "--force-not-root", "--force-depends",
                               "--force-script-chrootless", "--log=/dev/null", "--no-triggers", "-i", self.deb],
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        os.symlink(os.path.realpath(device_world.ADB), os.path.join(root, "usr", "bin", "adb"))
        return root

    def test_the_package_holds_the_program_its_entries_icon_and_type_and_depends_on_adb(self):
        self.assertEqual(os.path.basename(self.deb), f"tarvan_{self.version}_amd64.deb")
        self.assertEqual(self.field("Package"), "tarvan")
        depends = [d.strip() for d in self.field("Depends").split(",")]
        self.assertIn("adb", depends)
        # Found by dpkg-shlibdeps from what the program is linked against.
        for library in ("libqt6widgets6", "libqt6gui6", "libminizip1", "libc6"):
            self.assertTrue(any(d.split(" ")[0] == library for d in depends), f"{library} in {depends}")

        listing = subprocess.run(["dpkg-deb", "-c", self.deb], capture_output=True, text=True, check=True,
                                 timeout=60).stdout
        # A link's line ends "<name> -> <target>".
        files = {line.split(" -> ")[0].split()[-1].lstrip(".") for line in listing.splitlines()}
        for path in ("/usr/bin/tarvan", "/usr/bin/tarvan-window", "/usr/share/applications/Tarvan.apk.desktop",
                     "/usr/share/applications/Tarvan.folder.desktop",
                     "/usr/share/icons/hicolor/256x256/apps/tarvan.png", "/usr/share/mime/packages/tarvan.xml",
                     "/usr/share/doc/tarvan/copyright", "/usr/share/man/man1/tarvan.1.gz",
                     "/usr/share/man/man1/tarvan-window.1.gz"):
            self.assertIn(path, files)

        extracted = os.path.join(self.scratch, "extracted")
        subprocess.run(["dpkg-deb", "-x", self.deb, extracted], check=True, timeout=60)
        applications = os.path.join(extracted, "usr", "share", "applications")
        handler = entry_keys(read(os.path.join(applications, "Tarvan.apk.desktop")))
        self.assertEqual(handler["Exec"], "/usr/bin/tarvan %f")
        self.assertEqual(handler["NoDisplay"], "true")
        self.assertEqual(handler["Icon"], "tarvan")
        self.assertIn(PACKAGE_MIME_TYPE + ";", handler["MimeType"])
        folder = entry_keys(read(os.path.join(applications, "Tarvan.folder.desktop")))
        self.assertEqual(folder["MimeType"], "inode/directory;")
        self.assertEqual(folder["Exec"], "/usr/bin/tarvan %f")
        mime = read(os.path.join(extracted, "usr", "share", "mime", "packages", "tarvan.xml"))
        self.assertIn(f'<mime-type type="{PACKAGE_MIME_TYPE}">', mime)
        self.assertIn('<glob pattern="*.apk"/>', mime)
        if shutil.which("desktop-file-validate"):
            for name in ("Tarvan.apk.desktop", "Tarvan.folder.desktop"):
                checked = subprocess.run(["desktop-file-validate", os.path.join(applications, name)],
                                         capture_output=True, text=True, timeout=60)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_lintian_finds_no_error(self):
        if shutil.which("lintian") is None:
            self.skipTest("lintian is not installed (tools/setup.sh installs it)")
        checked = subprocess.run(["lintian", "--no-tag-display-limit", self.deb], capture_output=True, text=True,
                                 timeout=600)
        errors = [line for line in checked.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], checked.stdout + checked.stderr)

    def test_the_installed_program_installs_a_package_with_debians_adb_then_sets_itself_up(self):
        root = self.install_into_throwaway_root()
        program = os.path.join(root, "usr", "bin", "tarvan")
        self.assertTrue(os.access(program, os.X_OK))
        world = World()
        self.addCleanup(world.close)
        self.addCleanup(setattr, device_world, "PROGRAM", device_world.PROGRAM)
        device_world.PROGRAM = program

        # A double-click before the user ever ran it alone: nothing is in
        # the install folder, so the adb beside the program does the install.
        emulator = world.start_emulator("--market", "installed")
        package = world.package("packaged.apk", size=100_000)
        launch = world.launch(package)
        self.assertEqual(launch.wait(120), 0, world.output(launch))
        installs = emulator.installs()
        self.assertEqual([r["result"].strip() for r in installs], ["Success"], emulator.output())
        with open(package, "rb") as f:
            self.assertEqual(emulator.received(installs[0]), f.read())
        install_folder = os.path.join(world.root, "programs", "Tarvan")
        self.assertEqual(os.listdir(install_folder), [])
        self.assertTrue(world.stop_adb_server(), "the adb server did not stop")

        # Run alone, it sets itself up for the user as the built program does.
        env = world.env(for_program=True)
        env.pop("DISPLAY", None)
        done = subprocess.run([program], env=env, capture_output=True, timeout=120)
        said = done.stdout.decode("utf-8", "replace") + done.stderr.decode("utf-8", "replace")
        self.assertEqual(done.returncode, 0, said)
        self.assertIn("设置系统关联成功", said)
        for name in ("tarvan", "tarvan-window", "adb"):
            self.assertTrue(os.path.exists(os.path.join(install_folder, name)), name)
        # The user's entries (one per type) open the same types, under the
        # same name, as the package's one entry.
        applications = os.path.join(world.root, "data", "applications")
        user_types = set()
        for name in os.listdir(applications):
            if name.startswith("Tarvan.") and name.endswith(".desktop") and name != "Tarvan.folder.desktop":
                user_types.update(t for t in entry_keys(read(os.path.join(applications, name)))["MimeType"].split(";") if t)
        packaged = entry_keys(read(os.path.join(root, "usr", "share", "applications", "Tarvan.apk.desktop")))
        self.assertEqual(user_types, {t for t in packaged["MimeType"].split(";") if t})
        user = entry_keys(read(os.path.join(applications, "Tarvan.apk.desktop")))
        self.assertEqual(user["Name"], packaged["Name"])
        self.assertEqual(emulator.stop(), 0, emulator.output())
        self.assertEqual(world.leftovers(), [])


if __name__ == "__main__":
    unittest.main()
