#!/usr/bin/env bash
# Refreshes the README's pictures of the main tabs. The whole-program test takes them from the
# real client on its own X server while it goes the user's road, so they show what a user sees.
# The full-screen pictures of a running test are kept at half size.
#   docs/screenshots/refresh.sh [BUILD_DIR]        (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
test_program="$build/tests/e2e/tst_e2e_road"
cmake --build "$build" --target tst_e2e_road

shots=$(mktemp -d "${TMPDIR:-/tmp}/corventa-shots.XXXXXX")
trap 'rm -rf "$shots"' EXIT
CORVENTA_SCREENSHOTS="$shots" bash "$here/scripts/run-test.sh" --offscreen -- "$test_program" aUserRunsTwoTestsFromHomeToCompare
count=0
for picture in "$shots"/*.png; do
  [ -e "$picture" ] || continue
  target="$here/docs/screenshots/$(basename "$picture")"
  width=$(identify -format '%w' "$picture")
  if [ "$width" -gt 1280 ]; then
    convert "$picture" -resize 50% -strip "$target"
  else
    convert "$picture" -strip "$target"
  fi
  count=$((count + 1))
done
[ "$count" -gt 0 ] || { echo "refresh.sh: the test saved no screenshots" >&2; exit 1; }
echo "refresh.sh: $count screenshots in docs/screenshots"
