#!/usr/bin/env bash
# Installs what is missing, builds the client and starts it on its local default, so it starts
# without Internet: the stand-in benchmark service inside the client, and the local data server
# on 127.0.0.1 serving the demo data set that the client synchronises.
#   bash scripts/run.sh [client arguments, e.g. -qtmessages]
# CORVENTA_BUILD_ROOT: where the build folder goes (default: the repository).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash scripts/install-deps.sh
root=${CORVENTA_BUILD_ROOT:-$here}
build="$root/build"
# A build tree that is configured already configures itself again when a CMake file changed.
if [ ! -f "$build/CMakeCache.txt" ] || { [ ! -f "$build/Makefile" ] && [ ! -f "$build/build.ninja" ]; }; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
# Only what the run needs, made again only where something changed: the client, its test
# plug-ins, the data server and the demo data set (made again only when its inputs or tools
# changed). The tests and the benchmarks are built by scripts/test.sh.
cmake --build "$build" -j "$(nproc)" --target corventa workloads dataserver demo_root

client="$build/bin/corventa"
server="$build/tools/dataserver/dataserver"
demo="$build/demo-root"
for program in "$client" "$server"; do
  if [ ! -x "$program" ]; then
    echo "run.sh: $program was not built" >&2
    exit 1
  fi
done

# The data server picks a free port and says which; it stops with this script, also when this
# script is killed (a parent-death signal).
portfile=$(mktemp "${TMPDIR:-/tmp}/corventa-port.XXXXXX")
rm -f "$portfile"
setpriv --pdeathsig TERM -- "$server" --root "$demo" --port 0 --port-file "$portfile" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; rm -f "$portfile"' EXIT
for _ in $(seq 1 100); do
  [ -s "$portfile" ] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "run.sh: the data server did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$portfile" ] || { echo "run.sh: the data server did not start" >&2; exit 1; }
port=$(cat "$portfile")

# The machine may have no network at all: the Internet check is forced on, and the service
# stand-in hands out the local data server as the only sync address.
export CORVENTA_FORCE_ONLINE=1
export CORVENTA_SYNC_URLS="http://127.0.0.1:$port/"

status=0
if [ -z "${DISPLAY:-}" ]; then
  # A window manager on the virtual screen, as a desktop has one: it grants the benchmark its
  # full screen and gives the focus back after a message box.
  xvfb-run -a -s "-screen 0 1920x1080x24 +extension GLX +render" \
    bash -c 'if command -v openbox >/dev/null; then openbox --sm-disable >/dev/null 2>&1 & fi; exec "$0" "$@"' \
    "$client" "$@" || status=$?
else
  "$client" "$@" || status=$?
fi
exit "$status"
