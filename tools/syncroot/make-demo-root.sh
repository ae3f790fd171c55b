#!/usr/bin/env bash
# Builds the demo sync root that the local data server serves when the client starts without
# Internet: the test list, the dictionary and the comparison data of this repository, and the
# input data of our test workloads (one folder per data prefix below "data").
#   tools/syncroot/make-demo-root.sh BUILD_DIR ROOT
# Then: BUILD_DIR/tools/dataserver/dataserver --root ROOT --port 47310
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?usage: make-demo-root.sh BUILD_DIR ROOT}
root=${2:?usage: make-demo-root.sh BUILD_DIR ROOT}
tool="$build/tools/syncroot/syncroot"
[ -x "$tool" ] || { echo "make-demo-root: $tool is not built" >&2; exit 1; }

src=$(mktemp -d "${TMPDIR:-/tmp}/corventa-demo.XXXXXX")
trap 'rm -rf "$src"' EXIT
resources="$here/qtuimodule/common/resources"
mkdir -p "$src/config" "$src/localization" "$src/compare"
# The dictionary names the synchronised test list ("testListFile").
list=$(sed -n 's:.*<string name="testListFile">\([^<]*\)</string>.*:\1:p' "$resources/strings_en.xml" | head -n1)
cp "$resources/test_list.json" "$src/config/${list:-test_list.json}"
cp "$resources/strings_en.xml" "$src/localization/"
compare="$here/tools/syncroot/demo/compare.xml"
[ -f "$compare" ] && cp "$compare" "$src/compare/"

# Device pictures: the compare page reads "<synchronised>/image" + the device's "image" text
# (with "/devices" as "/device"); every demo device shows the program's own device drawing.
picgen="$build/tools/picgen/picgen"
folders=("config=$src/config" "localization=$src/localization" "compare=$src/compare")
if [ -x "$picgen" ] && [ -f "$compare" ]; then
  mkdir -p "$src/image/device"
  QT_QPA_PLATFORM=offscreen "$picgen" "$src/pictures" device.png >/dev/null
  for name in $(sed -n 's:.*image="/devices/\([^"/]*\.png\)".*:\1:p' "$compare" | sort -u); do
    cp "$src/pictures/device.png" "$src/image/device/$name"
  done
  folders+=("image=$src/image")
else
  echo "make-demo-root: $picgen is not built; the demo devices have no pictures" >&2
fi

datatool="$build/tools/workloaddata/workloaddata"
if [ -x "$datatool" ]; then
  QT_QPA_PLATFORM=offscreen "$datatool" "$src/data"
  folders+=("data=$src/data")
else
  echo "make-demo-root: $datatool is not built; the tests have no data" >&2
fi

"$tool" "$root" "${folders[@]}"
