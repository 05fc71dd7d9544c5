#!/usr/bin/env bash
# Seeds for fuzz_bundle_metadata, written into the folder given: the
# metadata files of each bundle shape and a table of contents.
set -euo pipefail
dir=$1
printf '%s' '{"xapk_version": 2, "package_name": "p", "split_apks": [{"file": "p.apk", "id": "base"}], "expansions": [{"file": "o", "install_path": "Android/obb/p/o"}]}' >"$dir/xapk.json"
printf '%s' '{"apkm_version": 5, "pname": "p", "app_name": "\u4e2d\ud83d\ude00", "versioncode": "3"}' >"$dir/apkm.json"
printf '%s' '[1, -2.5e+3, true, false, null, "a\"b\\n", {}, []]' >"$dir/values.json"
archives=$(mktemp -d)
trap 'rm -rf "$archives"' EXIT
bash "$(dirname "$0")/bundle.sh" "$archives"
cp "$archives/toc.pb" "$dir/toc.pb"
