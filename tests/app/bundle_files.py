"""Bundles for the end-to-end tests and the benchmark, in each of the three
shapes people receive them in, made with the standard library only: a split
set with its table of contents (the protocol buffer written by hand), an
xapk with its manifest and expansion file, an apkm, and a split installer's
apks. Each package inside has bytes of its own, so the device's record tells
which arrived; the base carries a compiled manifest naming the app. Large
bundles are written sparsely: their packages are runs of zeros the file
system need not store, so a bundle of a GiB takes seconds and no disk.
"""

import io
import json
import os
import struct
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from android_manifest import encode_manifest  # noqa: E402


def varint(n):
    out = b""
    while True:
        byte, n = n & 0x7F, n >> 7
        out += bytes([byte | (0x80 if n else 0)])
        if not n:
            return out


def field(number, payload):
    return varint(number << 3 | 2) + varint(len(payload)) + payload


def number(num, value):
    return varint(num << 3) + varint(value)


# The bundle tool's aliases.
ABI_ALIAS = {"armeabi-v7a": 2, "arm64-v8a": 3, "x86": 4, "x86_64": 5}
DENSITY_ALIAS = {"mdpi": 3, "hdpi": 5, "xhdpi": 6, "xxhdpi": 7, "xxxhdpi": 8}


def targeting(qualifier):
    if qualifier in ABI_ALIAS:
        return field(1, field(1, number(1, ABI_ALIAS[qualifier])))
    if qualifier in DENSITY_ALIAS:
        return field(4, field(1, number(1, DENSITY_ALIAS[qualifier])))
    return field(3, field(1, qualifier.encode()))


def table_of_contents(package, qualifiers, level=21):
    """A build result with one split variant: the base's master and one
    split per qualifier, at splits/base-<qualifier>.apk."""
    packages = field(2, field(2, b"splits/base-master.apk") + field(3, field(1, b"base") + number(2, 1)))
    for q in qualifiers:
        path = ("splits/base-%s.apk" % q.replace("-", "_")).encode()
        packages += field(2, field(1, targeting(q)) + field(2, path) + field(3, field(1, q.encode())))
    module = field(1, field(1, b"base") + number(6, 1))
    variant = field(1, field(1, field(1, field(1, number(1, level))))) + field(2, module + packages)
    return field(1, variant) + field(4, package.encode())


def package_bytes(tag, size=3000, package=None):
    """A package's bytes: a zip (with a compiled manifest when `package` is
    given) whose filler is unique to `tag`."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        if package is not None:
            archive.writestr("AndroidManifest.xml", encode_manifest(package))
        unit = tag.encode() + b"|"
        archive.writestr(zipfile.ZipInfo("classes.dex"), (unit * (size // len(unit) + 1))[:size])
    return out.getvalue()


def write_zip(path, entries):
    """entries: (name, bytes) in order; packages stored, as bundles store them."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w") as archive:
        for name, data in entries:
            stored = name.endswith((".apk", ".obb"))
            archive.writestr(zipfile.ZipInfo(name), data,
                             compress_type=zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED)
    return path


def zeros_crc(size):
    piece, crc, left = bytes(1 << 20), 0, size
    while left:
        n = min(left, len(piece))
        crc = zlib.crc32(piece[:n] if n < len(piece) else piece, crc)
        left -= n
    return crc


def write_sparse_zip(path, entries):
    """entries: (name, bytes or a size of zeros), each stored. Zeros are
    skipped over, not written, so the file is sparse; sizes stay below 4 GiB."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    directory = b""
    with open(path, "wb") as f:
        for name, data in entries:
            raw = name.encode()
            size = data if isinstance(data, int) else len(data)
            crc = zeros_crc(size) if isinstance(data, int) else zlib.crc32(data)
            offset = f.tell()
            f.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0, crc, size, size, len(raw), 0) + raw)
            if isinstance(data, int):
                f.seek(size, os.SEEK_CUR)
            else:
                f.write(data)
            directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0, crc, size, size,
                                     len(raw), 0, 0, 0, 0, 0, offset) + raw
        start = f.tell()
        f.write(directory)
        f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(directory), start, 0))
    return path


class Made:
    """A bundle written to disk: its path, the bytes of the packages the
    simulated phone (x86_64, 420 dpi, Chinese) must receive, in order, and
    the expansion files it must receive (device path -> bytes)."""

    def __init__(self, path, expected, expansions=None):
        self.path = path
        self.expected = expected
        self.expansions = expansions or {}


def split_set(folder, name, package):
    parts = {q: package_bytes("%s-%s" % (name, q)) for q in ("x86_64", "arm64-v8a", "xhdpi", "xxhdpi", "zh", "en")}
    master = package_bytes(name + "-master", package=package)
    entries = [("toc.pb", table_of_contents(package, list(parts))), ("splits/base-master.apk", master)]
    entries += [("splits/base-%s.apk" % q.replace("-", "_"), data) for q, data in parts.items()]
    path = write_zip(os.path.join(folder, name + ".apks"), entries)
    return Made(path, [master, parts["x86_64"], parts["xxhdpi"], parts["zh"]])


def xapk(folder, name, package):
    base = package_bytes(name + "-base", package=package)
    splits = {q: package_bytes("%s-%s" % (name, q)) for q in ("arm64_v8a", "x86_64", "mdpi", "xxhdpi", "zh", "fr")}
    obb_path = "Android/obb/%s/main.7.%s.obb" % (package, package)
    obb = (name + " expansion|").encode() * 5000
    manifest = {
        "xapk_version": 2, "package_name": package, "name": name, "version_code": "7", "version_name": "1.0",
        "min_sdk_version": "21", "split_configs": ["config." + q for q in splits],
        "split_apks": [{"file": package + ".apk", "id": "base"}]
        + [{"file": "config.%s.apk" % q, "id": "config." + q} for q in splits],
        "expansions": [{"file": obb_path, "install_location": "EXTERNAL_STORAGE", "install_path": obb_path}],
    }
    entries = [("manifest.json", json.dumps(manifest).encode()), ("icon.png", b"\x89PNG not drawn"),
               (package + ".apk", base)] + [("config.%s.apk" % q, data) for q, data in splits.items()]
    entries.append((obb_path, obb))
    path = write_zip(os.path.join(folder, name + ".xapk"), entries)
    return Made(path, [base, splits["x86_64"], splits["xxhdpi"], splits["zh"]], {"/sdcard/" + obb_path: obb})


def apkm(folder, name, package):
    base = package_bytes(name + "-base", package=package)
    splits = {q: package_bytes("%s-%s" % (name, q)) for q in ("armeabi_v7a", "x86", "hdpi", "xxxhdpi", "zh")}
    info = {"apkm_version": 5, "pname": package, "app_name": name, "versioncode": "3"}
    entries = [("info.json", json.dumps(info).encode()), ("base.apk", base)]
    entries += [("split_config.%s.apk" % q, data) for q, data in splits.items()]
    path = write_zip(os.path.join(folder, name + ".apkm"), entries)
    # x86 for a phone that runs x86_64 code first and x86 second; xxxhdpi,
    # the nearest at or above 420 dpi.
    return Made(path, [base, splits["x86"], splits["xxxhdpi"], splits["zh"]])


def installer_apks(folder, name, package):
    base = package_bytes(name + "-base", package=package)
    x86_64 = package_bytes(name + "-x86_64")
    entries = [("meta.sai_v2.json", json.dumps({"package": package, "label": name}).encode()),
               ("base.apk", base), ("split_config.x86_64.apk", x86_64),
               ("split_config.armeabi_v7a.apk", package_bytes(name + "-arm"))]
    path = write_zip(os.path.join(folder, name + ".apks"), entries)
    return Made(path, [base, x86_64])


def big_split_set(folder, name, package, split_bytes, splits=1):
    """A split set of about `split_bytes` in `splits` x86_64-fitting splits of
    zeros (language splits for Chinese, all installed), written sparsely."""
    master = package_bytes(name + "-master", package=package)
    qualifiers = ["zh"] + ["zh-r%d" % i for i in range(1, splits)]
    toc = table_of_contents(package, qualifiers)
    entries = [("toc.pb", toc), ("splits/base-master.apk", master)]
    entries += [("splits/base-%s.apk" % q.replace("-", "_"), split_bytes // splits) for q in qualifiers]
    return write_sparse_zip(os.path.join(folder, name + ".apks"), entries)
