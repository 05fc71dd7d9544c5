#!/usr/bin/env python3
"""Makes a few sample packages for the demo: zip archives laid out like
Android packages, each with its own icon at res/drawable/icon.png (the entry
the window shows). They are not real applications: the simulated emulator
records them, a real phone would refuse them.

Usage: make_sample_packages.py <folder> [count]
"""

import io
import os
import sys
import zipfile

from PIL import Image, ImageDraw

from android_manifest import encode_manifest

SAMPLES = [
    ("calculator", (52, 152, 219), "+"),
    ("notes", (241, 196, 15), "N"),
    ("camera", (231, 76, 60), "O"),
    ("weather", (46, 204, 113), "W"),
    ("music", (155, 89, 182), "M"),
]


def icon(colour, mark):
    """A 72 x 72 launcher icon: a rounded square with a mark."""
    image = Image.new("RGBA", (72, 72), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.rounded_rectangle((4, 4, 67, 67), radius=14, fill=colour + (255,))
    draw.rounded_rectangle((20, 20, 51, 51), radius=6, outline=(255, 255, 255, 255), width=5)
    draw.text((31, 27), mark, fill=(255, 255, 255, 255))
    out = io.BytesIO()
    image.save(out, "PNG")
    return out.getvalue()


def entry(name, compression=zipfile.ZIP_DEFLATED):
    # A fixed time stamp: the same sample has the same bytes on every run.
    info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
    info.compress_type = compression
    return info


def package(path, name, colour, mark):
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr(entry("AndroidManifest.xml"), encode_manifest(f"cn.tarvan.sample.{name}", 30))
        archive.writestr(entry("res/drawable/icon.png"), icon(colour, mark))
        # Some bulk, so a transfer takes a visible moment.
        archive.writestr(entry("classes.dex", zipfile.ZIP_STORED),
                         bytes((i * 31 + len(name)) % 251 for i in range(400_000)))


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    folder = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    os.makedirs(folder, exist_ok=True)
    for name, colour, mark in SAMPLES[:count]:
        path = os.path.join(folder, f"{name}.apk")
        package(path, name, colour, mark)
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
