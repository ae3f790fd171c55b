#!/usr/bin/env bash
# Refreshes the README's pictures of the main tabs. The whole-program test takes them from the
# real client on its own X server while it goes the user's road, so they show what a user sees.
# The full-screen pictures of a running test are kept at half size. The layout test's pictures of
# every page on an 800 x 600, a 1366 x 768, a 1920 x 1080 and a portrait 1080 x 1920 screen go to
# screens/<size>/.
#   docs/screenshots/refresh.sh [BUILD_DIR]        (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
test_program="$build/tests/e2e/tst_e2e_road"
cmake --build "$build" --target tst_e2e_road tst_e2e_layout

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

screens=$(mktemp -d "${TMPDIR:-/tmp}/corventa-screens.XXXXXX")
trap 'rm -rf "$shots" "$screens"' EXIT
CORVENTA_SCREENSHOTS="$screens" bash "$here/scripts/run-test.sh" --offscreen -- "$build/tests/e2e/tst_e2e_layout"
for size in 800x600 1366x768 1920x1080 1080x1920; do
  target="$here/docs/screenshots/screens/$size"
  rm -rf "$target"
  mkdir -p "$target"
  for picture in "$screens/$size"/*.png; do
    convert "$picture" -strip "$target/$(basename "$picture")"
  done
done
echo "refresh.sh: the pages on four screens in docs/screenshots/screens"
