#!/usr/bin/env bash
# Seeds for fuzz_android_manifest, written into the folder given: compiled
# manifests as tools/android_manifest.py writes them (strings in UTF-16 and
# in UTF-8, with and without a uses-sdk element).
set -euo pipefail
tools=$(cd "$(dirname "$0")/../../../tools" && pwd)
python3 "$tools/android_manifest.py" cn.tarvan.sample >"$1/utf16"
python3 "$tools/android_manifest.py" com.example.game 22 >"$1/utf16_sdk"
python3 "$tools/android_manifest.py" com.example.game 34 --utf8 >"$1/utf8_sdk"
python3 "$tools/android_manifest.py" a.b --utf8 >"$1/utf8_short"
