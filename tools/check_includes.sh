#!/usr/bin/env bash
# Two rules keep the folders apart.
# - They form a stack, drawn top first under "Layers" in
#   docs/architecture.md: a source includes our own headers only from its
#   own folder or from one below it, never from one above.
# - Only platform/ includes OS or toolkit headers: above it a source may
#   include the C++ standard library, the archive libraries (zlib, minizip)
#   and our own headers, and nothing else, with <> or with "".
#
#   check_includes.sh [ROOT]    ROOT: the tree to check (default: this one)
set -u
cd "${1:-$(dirname "$0")/..}" || exit 2

allowed='^(algorithm|array|atomic|bit|cassert|cctype|cerrno|charconv|chrono|cinttypes|climits|cmath|condition_variable|cstdarg|cstddef|cstdint|cstdio|cstdlib|cstring|ctime|cwchar|deque|functional|initializer_list|iomanip|iterator|limits|map|memory|mutex|new|numeric|optional|set|span|sstream|string|string_view|system_error|thread|tuple|type_traits|unordered_map|unordered_set|utility|variant|vector|zlib\.h|unzip\.h|minizip/unzip\.h|minizip/ioapi\.h)$'

# The stack, top first: the folders named at the start of a line in the
# first drawing under "## Layers".
mapfile -t stack < <(awk '/^## Layers/ { inside = 1 }
  inside && /^```/ { if (drawing) exit; drawing = 1; next }
  drawing && match($0, /^ [a-z]+\//) { print substr($0, 2, RLENGTH - 2) }' docs/architecture.md)
if [ ${#stack[@]} -lt 2 ] || [ "${stack[-1]}" != platform ]; then
  echo "docs/architecture.md: no stack of folders ending in platform/ under \"## Layers\""
  exit 2
fi
declare -A rank=()
for i in "${!stack[@]}"; do rank[${stack[$i]}]=$i; done

status=0
for folder in "${stack[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r -d '' file; do
    while IFS= read -r hit; do
      line=${hit%%:*}
      text=${hit#*:}
      if [[ $text =~ \#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
        header=${BASH_REMATCH[1]}
        shown="\"$header\""
      elif [[ $text =~ \#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
        header=${BASH_REMATCH[1]}
        shown="<$header>"
      else
        continue
      fi
      top=${header%%/*}
      if [[ $header == */* && -v rank[$top] ]]; then
        if [ "${rank[$top]}" -lt "${rank[$folder]}" ]; then
          echo "$file:$line: includes $shown; $top/ is above $folder/ in the stack"
          status=1
        fi
      elif [[ $header == tests/* ]]; then
        echo "$file:$line: includes $shown; the program does not include its tests"
        status=1
      elif [ "$folder" != platform ] && ! [[ $header =~ $allowed ]]; then
        echo "$file:$line: includes $shown; OS and toolkit headers belong in platform/"
        status=1
      fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file")
  done < <(find "$folder" -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
done

if [ $status -eq 0 ]; then
  order=$(printf ' > %s/' "${stack[@]}")
  echo "include check: the stack ${order:3} holds; only platform/ includes OS or toolkit headers"
fi
exit $status
