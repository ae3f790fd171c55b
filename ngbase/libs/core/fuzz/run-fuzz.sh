#!/usr/bin/env bash
# run-fuzz.sh FUZZER SEED_DIR DICT ARTIFACT_DIR
# Fuzzes for $CORVENTA_FUZZ_SECONDS seconds (default 60) on a temporary copy of the seed corpus;
# inputs that crash are kept in ARTIFACT_DIR.
set -eu
fuzzer=$1 seeds=$2 dict=$3 artifacts=$4
seconds=${CORVENTA_FUZZ_SECONDS:-60}
corpus=$(mktemp -d "${TMPDIR:-/tmp}/ng-json-corpus.XXXXXX")
trap 'rm -rf "$corpus"' EXIT
cp "$seeds"/* "$corpus"/
mkdir -p "$artifacts"
exec "$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=16384 \
  -dict="$dict" -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus"
