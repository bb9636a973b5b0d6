#!/usr/bin/env bash
# Times `kex plot --spectrum` of a 10-minute stereo 16-bit 44.1 kHz WAV (its
# long-term spectrum: 8192-point frames half overlapping, then the picture)
# beside ffmpeg's aspectralstats on the same frames (the file read once, every
# frame transformed), alternating the two in one run, and prints the minimum
# of each and their ratio (below 1: KEX faster).
#   bench/spectrum_vs_ffmpeg.sh [BUILD_DIR] [RUNS]   (RUNS defaults to 5)
set -euo pipefail
source "$(dirname "$0")/common.sh" "${1:-build}" "${2:-5}"
in=$work/ten.wav
png=$work/x.png
sox -n -r 44100 -b 16 -c 2 "$in" synth 600 pinknoise gain -6 2>/dev/null

minimum() { sort -g | head -1; }
a="$kex plot --spectrum $in --output $png"
b="ffmpeg -v error -i $in -af aspectralstats=win_size=8192:overlap=0.5 -f null -"
eval "$a" >/dev/null 2>&1; eval "$b" >/dev/null 2>&1  # warm-up: the file in the page cache
ta=() tb=()
for _ in $(seq "$runs"); do
  ta+=("$(time_ms bash -c "$a")")
  tb+=("$(time_ms bash -c "$b")")
done
ma=$(printf '%s\n' "${ta[@]}" | minimum)
mb=$(printf '%s\n' "${tb[@]}" | minimum)
printf '%-44s kex %6d ms   ffmpeg %6d ms   kex/ffmpeg %5.2f\n' \
  "10 min stereo 16-bit (plot --spectrum)" "$ma" "$mb" "$(echo "$ma / $mb" | bc -l)"
