#!/usr/bin/env bash
# with-cpu-vendor.sh VENDOR COMMAND [ARG...]
# Runs COMMAND on a /proc/cpuinfo that names VENDOR as the processor's maker, in a mount
# namespace of its own: PoCL takes its CPU device's vendor from there, so the device of an
# Intel (or AMD) processor can be tested on any machine. Exits with 77, a skipped test, where
# no mount namespace can be made.
set -euo pipefail
vendor=$1
shift
fake=$(mktemp)
trap 'rm -f "$fake"' EXIT
sed "s/^vendor_id[[:space:]]*:.*/vendor_id\t: $vendor/" /proc/cpuinfo >"$fake"

# As root a mount namespace is enough; otherwise a user namespace may allow one.
for flags in "-m" "-r -m"; do
    # shellcheck disable=SC2086
    if unshare $flags sh -c 'mount --bind "$0" /proc/cpuinfo' "$fake" 2>/dev/null; then
        status=0
        # shellcheck disable=SC2086
        unshare $flags sh -c 'mount --bind "$0" /proc/cpuinfo && exec "$@"' "$fake" "$@" || status=$?
        exit "$status"
    fi
done
echo "with-cpu-vendor.sh: no mount namespace can be made here" >&2
exit 77
