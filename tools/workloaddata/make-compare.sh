#!/usr/bin/env bash
# Measures the demo comparison data: every workload on PoCL's CPU device at 1, 2, 4, ... threads
# (up to the machine's cores), one device per thread count, written as the compare XML.
#   tools/workloaddata/make-compare.sh BUILD_DIR OUT_XML [SECONDS]
set -euo pipefail
build=${1:?usage: make-compare.sh BUILD_DIR OUT_XML [SECONDS]}
out=${2:?usage: make-compare.sh BUILD_DIR OUT_XML [SECONDS]}
seconds=${3:-10}
run="$build/tools/workloadrun/workloadrun"
data_tool="$build/tools/workloaddata/workloaddata"
for program in "$run" "$data_tool"; do
  [ -x "$program" ] || { echo "make-compare: $program is not built" >&2; exit 1; }
done
tests=(cl_facedetect cl_opticalflow_tvl1 cl_fluid_64k cl_fft cl_raytrace_scene cl_video_proc cl_bitcoin)

work=$(mktemp -d "${TMPDIR:-/tmp}/corventa-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
QT_QPA_PLATFORM=offscreen "$data_tool" "$work/data"
rm -f "$out"
cores=$(nproc)
threads=1
image=0
while [ "$threads" -le "$cores" ]; do
  name="PoCL CPU, $threads thread"
  [ "$threads" -gt 1 ] && name+="s"
  echo "make-compare: $name" >&2
  # A fixed hash seed keeps the attribute order of the written XML the same from run to run.
  QT_HASH_SEED=0 POCL_DEVICES=pthread POCL_MAX_PTHREAD_COUNT=$threads \
    xvfb-run -a -s "-screen 0 1920x1080x24 +extension GLX +render -noreset" \
    "$run" --plugins "$build/plugins" --descriptors "$build/bin/descriptors" --data "$work/data" \
      --seconds "$seconds" --compare "$out" --device-name "$name" \
      --device-image "$(printf '/devices/device_%02d.png' "$image")" "${tests[@]}" >/dev/null
  threads=$((threads * 2))
  image=$((image + 1))
done
