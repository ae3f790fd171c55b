#!/usr/bin/env bash
# Runs one test with a private HOME, XDG folders and TMPDIR that are removed afterwards.
#   run-test.sh --offscreen -- CMD ARGS...   Qt's offscreen platform, no DISPLAY
#   run-test.sh --display -- CMD ARGS...     an X server: $DISPLAY when set, else one of its own
#   run-test.sh --own-display -- CMD ARGS... an X server of its own, for tests that must keep the
#                                            keyboard focus while other tests run
set -u
mode=$1; shift
[ "${1:-}" = "--" ] && shift
base=${TMPDIR:-/tmp}

# A runner holds a lock on its folder for as long as it, or its test, lives. A runner that was
# killed (as CTest ends one at its time-out) could not remove its folder: the next runner does,
# once the lock shows that nothing of it is left. A folder without the runner's mark is still
# being made, and is left alone.
for old in "$base"/corventa-test.*; do
  [ -e "$old/runner" ] || continue
  ( flock -n 9 && rm -rf "$old" ) 2>/dev/null 9<"$old"
done

tmp=$(mktemp -d "$base/corventa-test.XXXXXX") || exit 1
exec 9<"$tmp"
flock 9
echo $$ >"$tmp/runner"

xvfb_pid=
finish() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$tmp"
}
trap finish EXIT

mkdir -p "$tmp/home" "$tmp/runtime" "$tmp/config" "$tmp/data" "$tmp/cache" "$tmp/tmp"
chmod 700 "$tmp/runtime"
# The test's own temporary files too, so that they go with the folder, also those of a test
# that is killed before it removes them; E2E_KEEP=1 keeps a test's folders for a look after it.
[ "${E2E_KEEP:-}" = 1 ] || export TMPDIR="$tmp/tmp"
export HOME="$tmp/home"
export XDG_RUNTIME_DIR="$tmp/runtime"
export XDG_CONFIG_HOME="$tmp/config"
export XDG_DATA_HOME="$tmp/data"
export XDG_CACHE_HOME="$tmp/cache"
export CORVENTA_TEST_TMP="$tmp"
# QtTest's own limit of 5 minutes a test function is too short for a loaded machine; CTest's
# per-test time-out bounds the run instead.
export QTEST_FUNCTION_TIMEOUT=${QTEST_FUNCTION_TIMEOUT:-1800000}

# Every process this runner starts is its own child and dies with it (a parent-death signal),
# however the runner ends: killed, it leaves no test and no X server behind holding the output.
# The X server picks a free display and writes its number once it takes connections; its own
# messages go to a file of the folder, not to the test's output.
x_server() {
  mkfifo "$tmp/display"
  setpriv --pdeathsig TERM -- Xvfb -displayfd 3 -nolisten tcp \
    -screen 0 1920x1080x24 +extension GLX +render -noreset \
    3>"$tmp/display" </dev/null >"$tmp/xvfb.log" 2>&1 9<&- &
  xvfb_pid=$!
  local number=
  read -r number <"$tmp/display"
  if [ -z "$number" ]; then
    echo "run-test.sh: the X server did not start:" >&2
    cat "$tmp/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$number"
  unset XAUTHORITY
}

case "$mode" in
  --offscreen)
    unset DISPLAY
    export QT_QPA_PLATFORM=offscreen
    ;;
  --display)
    export QT_QPA_PLATFORM=xcb
    [ -n "${DISPLAY:-}" ] || x_server
    ;;
  --own-display)
    export QT_QPA_PLATFORM=xcb
    x_server
    ;;
  *)
    echo "run-test.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac

# The test runs as a child, not in place of this script, so that its folders go when it ends.
setpriv --pdeathsig KILL -- "$@"
