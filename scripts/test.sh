#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite:
#   1. the full build and all tests (display tests on one Xvfb server),
#   2. the libraries again under AddressSanitizer and UndefinedBehaviorSanitizer,
#   3. the fuzz targets under libFuzzer for a bounded time.
# A stage whose tests fail does not stop the later ones: the script fails at its end, naming
# each stage that failed. A build that fails ends it at once.
# Build trees: build/, build-asan/, build-fuzz/ (override with CORVENTA_BUILD_ROOT).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash scripts/install-deps.sh

jobs=$(nproc)
root=${CORVENTA_BUILD_ROOT:-$here}
export CORVENTA_FUZZ_SECONDS=${CORVENTA_FUZZ_SECONDS:-60}
fuzz_seconds=$CORVENTA_FUZZ_SECONDS
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}

failed=()
digests=()
# Runs a stage's ctest in its build tree; a failure is kept, with the tests that failed, for
# the end.
stage() {
  local name=$1 dir=$2
  shift 2
  if ! (cd "$dir" && "$@"); then
    local tests=""
    if [[ -f "$dir/Testing/Temporary/LastTestsFailed.log" ]]; then
      tests=$(cut -d: -f2- "$dir/Testing/Temporary/LastTestsFailed.log" | paste -sd' ' -)
    fi
    failed+=("$name: ${tests:-its ctest failed}")
    digests+=("$dir")
    echo "== $name: FAILED (the later stages still run) =="
  fi
}

# Prints, for each test that failed in a build tree, the lines of its output that tell what
# failed (a test's whole output stands in the middle of a long log, which a short view cuts).
digest() {
  local log="$1/Testing/Temporary/LastTest.log" failedlog="$1/Testing/Temporary/LastTestsFailed.log"
  [[ -f "$log" && -f "$failedlog" ]] || return 0
  local t
  for t in $(cut -d: -f2- "$failedlog"); do
    echo "-- $t"
    awk -v name="$t" '
      $0 ~ "^[0-9]+/[0-9]+ Test: " name "$" { on = 1; next }
      on && /^"[^"]+" end time:/ { on = 0 }
      # A location only where it follows what failed (a skip has one too).
      on && /^ *Loc: / { if (failed) print "   " $0; next }
      on { failed = 0 }
      on && (/FAIL!|XPASS|QFATAL/) { failed = 1 }
      on && (/FAIL!|XPASS|Actual|Expected|QFATAL|Assertion|signal|Segmentation|Aborted|Timeout|Totals:|Exception|what\(\)/) { print "   " $0 }
      on && /^Test time/ { print "   " $0 }
    ' "$log" | cut -c1-400 | head -n 80
  done
}

echo "== Build =="
cmake -S . -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" -j "$jobs"

echo "== Tests =="
stage "Tests" "$root/build" xvfb-run -a -s "-screen 0 1920x1080x24 +extension GLX +render -noreset" \
  ctest --output-on-failure -j "$jobs" -LE fuzz

echo "== Library tests under AddressSanitizer and UBSan =="
cmake -S . -B "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DCORVENTA_LIBS_ONLY=ON \
  -DCORVENTA_SANITIZE=ON -DCORVENTA_BENCH=OFF
cmake --build "$root/build-asan" -j "$jobs"
stage "Library tests under AddressSanitizer and UBSan" "$root/build-asan" \
  env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs" -L lib -LE fuzz

echo "== Fuzzing (${fuzz_seconds}s per target) =="
CC=clang CXX=clang++ cmake -S . -B "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVENTA_LIBS_ONLY=ON -DCORVENTA_FUZZ=ON -DCORVENTA_BENCH=OFF
# Only the fuzz targets: the libraries' tests ran above already.
cmake --build "$root/build-fuzz" -j "$jobs" --target ng_json_fuzz
stage "Fuzzing" "$root/build-fuzz" ctest --output-on-failure -L fuzz

if ((${#failed[@]})); then
  echo "== What the failed tests said =="
  for d in "${digests[@]}"; do digest "$d"; done
  echo "== Failed =="
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
echo "== All stages passed =="
