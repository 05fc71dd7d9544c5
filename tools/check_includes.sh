#!/usr/bin/env bash
# The system's parts talk only to our platform layer: outside platform/, a
# source may include the C++ standard library, the archive libraries (zlib,
# minizip) and our own headers, and nothing else — no OS or toolkit header.
set -u
cd "$(dirname "$0")/.."

allowed='^(algorithm|array|atomic|bit|cassert|cctype|cerrno|charconv|chrono|cinttypes|climits|cmath|condition_variable|cstdarg|cstddef|cstdint|cstdio|cstdlib|cstring|ctime|cwchar|deque|functional|initializer_list|iomanip|iterator|limits|map|memory|mutex|new|numeric|optional|set|span|sstream|string|string_view|system_error|thread|tuple|type_traits|unordered_map|unordered_set|utility|variant|vector|zlib\.h|unzip\.h|minizip/unzip\.h|minizip/ioapi\.h)$'

status=0
while IFS= read -r -d '' file; do
  while IFS= read -r hit; do
    line=${hit%%:*}
    header=$(sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*<([^>]+)>.*/\1/' <<<"$hit")
    if ! [[ $header =~ $allowed ]]; then
      echo "$file:$line: includes <$header>; OS and toolkit headers belong in platform/"
      status=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<' "$file")
done < <(find app base control bridge deploy ui -type f \( -name '*.cpp' -o -name '*.h' \) -print0 2>/dev/null)

if [ $status -eq 0 ]; then echo "include check: only platform/ includes OS or toolkit headers"; fi
exit $status
