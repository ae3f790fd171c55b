#!/usr/bin/env bash
# Installs what is missing, builds the client and starts it on its local default: a stand-in
# benchmark service and a data server on 127.0.0.1, so it starts without Internet.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash scripts/install-deps.sh
root=${CORVENTA_BUILD_ROOT:-$here}
cmake -S . -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" -j "$(nproc)"

client="$root/build/bin/corventa"
if [ ! -x "$client" ]; then
  # The client's window does not exist yet in this build: run the quick library tests instead.
  echo "The client program is not part of this build yet; running the library tests." >&2
  cd "$root/build" && exec ctest --output-on-failure -L lib
fi

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24 +extension GLX +render" "$client" "$@"
fi
exec "$client" "$@"
