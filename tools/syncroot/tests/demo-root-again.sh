#!/usr/bin/env bash
# The demo data set, which the run command builds at every start, is made again only when
# something it is made from changed: built again with nothing changed, it stays as it is; built
# after one of its tools changed, it is made again.
#   demo-root-again.sh CMAKE BUILD_DIR STAMP ROOT TOOL
set -euo pipefail
cmake=$1 build=$2 stamp=$3 root=$4 tool=$5

# The stamp and the data server's manifest, each by its inode and time of change: a set made
# again has new ones.
state() { stat -c '%i %y' "$stamp" "$root/manifest.json"; }
build_it() { "$cmake" --build "$build" --target demo_root 2>&1; }

# Made once when it is not made yet.
build_it >/dev/null
first=$(state)

out=$(build_it)
if [ "$(state)" != "$first" ]; then
  echo "FAIL: the demo data set was made again with nothing changed:"
  echo "$out"
  exit 1
fi
echo "PASS: nothing changed, not made again"

# A tool built anew (its file is newer than the set).
touch "$tool"
out=$(build_it)
if [ "$(state)" = "$first" ]; then
  echo "FAIL: the demo data set was not made again after $(basename "$tool") changed:"
  echo "$out"
  exit 1
fi
echo "PASS: a tool changed, made again"
