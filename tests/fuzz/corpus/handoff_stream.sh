#!/usr/bin/env bash
# Seeds for fuzz_handoff_stream, written into the folder given: streams of
# hand-off messages as launches send them, and a few a stranger might.
set -euo pipefail
python3 - "$1" <<'PY'
import struct, sys, pathlib
out = pathlib.Path(sys.argv[1])

def message(units):
    # 2-byte little-endian length (text bytes + NUL), UTF-16LE units, NUL.
    body = b"".join(struct.pack("<H", u) for u in units) + b"\0\0"
    return struct.pack("<H", len(body)) + body

def text(s):
    data = s.encode("utf-16-le")
    return [data[i] | data[i + 1] << 8 for i in range(0, len(data), 2)]

seeds = {
    "one": message(text("/home/user/a.apk")),
    "two": message(text("/tmp/安装包.apk")) + message(text("http://host/q.apk")),
    "escaped-byte": message(text("/tmp/caf") + [0xDCE9] + text(".apk")),  # a name byte that is not UTF-8
    "lone-surrogate": message([0xD800]),
    "too-short": b"\x02\x00\x00\x00",
    "odd-length": b"\x07\x00a\x00b\x00Z",
    "nul-inside": b"\x0a\x00a\x00\x00\x00b\x00c\x00",
    "longest-announced": b"\xff\xff",
}
for name, data in seeds.items():
    (out / name).write_bytes(data)
PY
