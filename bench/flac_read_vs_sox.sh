#!/usr/bin/env bash
# Times reading FLAC: `kex decimate` with no stage from a 10-minute stereo
# 16-bit 44.1 kHz FLAC to a WAV beside `sox in.flac out.wav`, alternating the
# two in one run, and prints the medians and their ratio (below 1: KEX faster).
#   bench/flac_read_vs_sox.sh [BUILD_DIR] [RUNS]
set -euo pipefail
source "$(dirname "$0")/common.sh" "$@"
in=$work/in.flac
out=$work/out.wav
sox -n -r 44100 -b 16 -c 2 "$in" synth 600 pinknoise gain -6 2>/dev/null

a="$kex decimate -q --input $in --output $out"
b="sox $in $out"
eval "$a" >/dev/null 2>&1; eval "$b" >/dev/null 2>&1  # warm-up
ta=() tb=()
for _ in $(seq "$runs"); do
  ta+=("$(time_ms bash -c "$a")")
  tb+=("$(time_ms bash -c "$b")")
done
ma=$(printf '%s\n' "${ta[@]}" | median)
mb=$(printf '%s\n' "${tb[@]}" | median)
printf '%-44s kex %6d ms   sox %6d ms   kex/sox %5.2f\n' "FLAC to WAV (kex decimate, no stage)" \
  "$ma" "$mb" "$(echo "$ma / $mb" | bc -l)"
