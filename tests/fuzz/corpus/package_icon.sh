#!/usr/bin/env bash
# Seeds for fuzz_package_icon, written into the folder given: small archives
# of the shapes the icon reader meets (deflated and stored icons, a name in
# other letter case, no icon, an empty icon, an icon after other entries).
set -euo pipefail
python3 - "$1" <<'PY'
import struct, sys, zipfile, zlib

def png(width, height):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b"".join(b"\0" + b"\xe0\x20\x20\xff" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))

icon = png(8, 8)
seeds = {
    "deflated": [("res/drawable/icon.png", icon, zipfile.ZIP_DEFLATED)],
    "stored": [("res/drawable/icon.png", icon, zipfile.ZIP_STORED)],
    "upper_case": [("RES/DRAWABLE/ICON.PNG", icon, zipfile.ZIP_DEFLATED)],
    "no_icon": [("AndroidManifest.xml", b"<manifest/>", zipfile.ZIP_DEFLATED)],
    "empty_icon": [("res/drawable/icon.png", b"", zipfile.ZIP_STORED)],
    "icon_last": [("classes.dex", b"dex\n035\0" * 8, zipfile.ZIP_DEFLATED),
                  ("res/drawable-hdpi/icon.png", icon, zipfile.ZIP_STORED),
                  ("res/drawable/icon.png", icon, zipfile.ZIP_DEFLATED)],
}
for name, entries in seeds.items():
    with zipfile.ZipFile(f"{sys.argv[1]}/{name}.zip", "w") as archive:
        for entry, data, method in entries:
            archive.writestr(zipfile.ZipInfo(entry), data, compress_type=method)
PY
