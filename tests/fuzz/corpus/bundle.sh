#!/usr/bin/env bash
# Seeds for fuzz_bundle, written into the folder given: a small bundle of
# each shape (a split set with its table of contents, an xapk with an
# expansion file, an apkm, a split installer's apks), a plain package, and
# the bare table of contents (which fuzz_bundle_metadata takes as its seed).
set -euo pipefail
python3 - "$1" <<'PY'
import sys, zipfile

def varint(n):
    out = b""
    while True:
        b = n & 0x7F
        n >>= 7
        out += bytes([b | (0x80 if n else 0)])
        if not n:
            return out

def field(number, payload):
    return varint(number << 3 | 2) + varint(len(payload)) + payload

def number(num, value):
    return varint(num << 3) + varint(value)

def split(path, targeting=b"", master=False):
    return field(1, targeting) + field(2, path.encode()) + field(3, field(1, b"x") + (number(2, 1) if master else b""))

toc = field(1, field(1, field(1, field(1, field(1, number(1, 21))))) + field(2, field(1, field(1, b"base") + number(6, 1))
      + field(2, split("splits/base-master.apk", master=True))
      + field(2, split("splits/base-arm64_v8a.apk", field(1, field(1, number(1, 3)))))
      + field(2, split("splits/base-xxhdpi.apk", field(4, field(1, number(1, 7)))))
      + field(2, split("splits/base-zh.apk", field(3, field(1, b"zh")))))) + field(4, b"com.example")
seeds = {
    "split_set": [("toc.pb", toc), ("splits/base-master.apk", b"B"), ("splits/base-arm64_v8a.apk", b"A"),
                  ("splits/base-xxhdpi.apk", b"D"), ("splits/base-zh.apk", b"Z")],
    "xapk": [("manifest.json", b'{"xapk_version": 2, "package_name": "p", "split_apks": [{"file": "p.apk", "id": "base"},'
              b' {"file": "config.x86.apk", "id": "config.x86"}], "expansions": [{"file": "o.obb",'
              b' "install_location": "EXTERNAL_STORAGE", "install_path": "Android/obb/p/main.1.p.obb"}]}'),
             ("p.apk", b"B"), ("config.x86.apk", b"X"), ("o.obb", b"O" * 64), ("icon.png", b"\x89PNG")],
    "apkm": [("info.json", b'{"apkm_version": 5, "pname": "p", "app_name": "\\u4e2d", "versioncode": 3}'),
             ("base.apk", b"B"), ("split_config.zh.apk", b"Z")],
    "sai": [("meta.sai_v2.json", b'{"package": "p", "label": "L"}'), ("base.apk", b"B"),
            ("split_config.xhdpi.apk", b"D")],
    "plain": [("AndroidManifest.xml", b"\x03\x00\x08\x00"), ("classes.dex", b"dex\n035\0")],
}
for name, entries in seeds.items():
    with zipfile.ZipFile(f"{sys.argv[1]}/{name}.zip", "w", zipfile.ZIP_DEFLATED) as archive:
        for entry, data in entries:
            archive.writestr(entry, data)
with open(f"{sys.argv[1]}/toc.pb", "wb") as f:
    f.write(toc)
PY
