#!/usr/bin/env bash
# Unpacks Debian's minizip source (the unzip interface that accompanies zlib)
# into <destination>, for the Windows cross build, which has no minizip
# package of its own. The source comes from the machine's own Debian mirrors
# (the same suites its binary packages come from) through apt-get source, with
# a private apt state so the system's package lists are left alone.
#   tools/fetch_minizip_source.sh <destination>
# Afterwards <destination> holds unzip.c, unzip.h, ioapi.c, ioapi.h, ...
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 <destination>" >&2
  exit 2
fi
destination=$1
if [ -f "$destination/unzip.c" ]; then
  exit 0
fi

command -v dpkg-source >/dev/null || { echo "dpkg-source missing: run tools/setup.sh (dpkg-dev)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/parts" "$work/lists/partial" "$work/cache/archives/partial" "$work/unpack"

# Source lines mirroring the machine's binary ones: deb822 files with their
# Types turned into deb-src, one-line lists with "deb" turned into "deb-src".
shopt -s nullglob
for f in /etc/apt/sources.list.d/*.sources; do
  sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$work/parts/$(basename "$f")"
done
: >"$work/sources.list"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$f" >>"$work/sources.list"
done
shopt -u nullglob

apt_options=(
  -o "Dir::Etc::SourceList=$work/sources.list"
  -o "Dir::Etc::SourceParts=$work/parts"
  -o "Dir::State::Lists=$work/lists"
  -o "Dir::Cache=$work/cache"
  -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
  -o "Debug::NoLocking=1"
  -o "APT::Sandbox::User=root"
)
apt-get "${apt_options[@]}" -qq update
# Debian 12 ships minizip as its own source package; older releases kept it
# inside zlib's source as contrib/minizip.
if (cd "$work/unpack" && apt-get "${apt_options[@]}" -qq source minizip >/dev/null 2>&1); then
  found=$(find "$work/unpack" -mindepth 2 -maxdepth 3 -name unzip.c -printf '%h\n' | head -n 1)
else
  (cd "$work/unpack" && apt-get "${apt_options[@]}" -qq source zlib >/dev/null)
  found=$(find "$work/unpack" -path '*contrib/minizip/unzip.c' -printf '%h\n' | head -n 1)
fi
if [ -z "${found:-}" ]; then
  echo "no unzip.c in the fetched source" >&2
  exit 1
fi

mkdir -p "$destination"
cp -a "$found"/. "$destination"/
echo "minizip source from $(basename "$(dirname "$found")")/$(basename "$found") in $destination"
