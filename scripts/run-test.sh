#!/usr/bin/env bash
# Runs one test with a private HOME and XDG folders that are removed afterwards.
#   run-test.sh --offscreen -- CMD ARGS...   Qt's offscreen platform, no DISPLAY
#   run-test.sh --display -- CMD ARGS...     an X server: $DISPLAY when set, else xvfb-run
#   run-test.sh --own-display -- CMD ARGS... an X server of its own (xvfb-run), for tests that
#                                            must keep the keyboard focus while other tests run
set -u
mode=$1; shift
[ "${1:-}" = "--" ] && shift

tmp=$(mktemp -d "${TMPDIR:-/tmp}/corventa-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/runtime" "$tmp/config" "$tmp/data" "$tmp/cache"
chmod 700 "$tmp/runtime"
export HOME="$tmp/home"
export XDG_RUNTIME_DIR="$tmp/runtime"
export XDG_CONFIG_HOME="$tmp/config"
export XDG_DATA_HOME="$tmp/data"
export XDG_CACHE_HOME="$tmp/cache"
export CORVENTA_TEST_TMP="$tmp"
# QtTest's own limit of 5 minutes a test function is too short for a loaded machine; CTest's
# per-test time-out bounds the run instead.
export QTEST_FUNCTION_TIMEOUT=${QTEST_FUNCTION_TIMEOUT:-1800000}

# The test runs as a child, not in place of this script, so that its folders go when it ends,
# however it ends; and it dies with its parent (a parent-death signal), so that a runner that is
# killed leaves no test behind holding its output. Under xvfb-run its parent is xvfb-run, which
# stops its server once the test has ended.
run() {
  setpriv --pdeathsig KILL -- "$@"
}
xvfb() {
  xvfb-run -a -s "-screen 0 1920x1080x24 +extension GLX +render -noreset" setpriv --pdeathsig KILL -- "$@"
}

case "$mode" in
  --offscreen)
    unset DISPLAY
    export QT_QPA_PLATFORM=offscreen
    run "$@"
    ;;
  --display)
    export QT_QPA_PLATFORM=xcb
    if [ -n "${DISPLAY:-}" ]; then
      run "$@"
    else
      xvfb "$@"
    fi
    ;;
  --own-display)
    export QT_QPA_PLATFORM=xcb
    unset DISPLAY
    xvfb "$@"
    ;;
  *)
    echo "run-test.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac
