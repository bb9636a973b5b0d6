#!/usr/bin/env bash
# Times `kex plot` of a 60-minute stereo 16-bit 44.1 kHz WAV beside `sox FILE
# -n stat` (both read the whole file once), alternating the two in one run, and
# prints the minimum of each and their ratio (below 1: KEX faster). Then, when
# the benchmarks are built (-DKEX_BENCH=ON), the waveform summary's time to a
# first picture and to completion.
#   bench/plot_vs_sox.sh [BUILD_DIR] [RUNS]   (RUNS defaults to 3)
set -euo pipefail
source "$(dirname "$0")/common.sh" "${1:-build}" "${2:-3}"
in=$work/hour.wav
png=$work/x.png
sox -n -r 44100 -b 16 -c 2 "$in" synth 3600 pinknoise gain -6 2>/dev/null

minimum() { sort -g | head -1; }
a="$kex plot $in --output $png"
b="sox $in -n stat"
eval "$a" >/dev/null 2>&1; eval "$b" >/dev/null 2>&1  # warm-up: the file in the page cache
ta=() tb=()
for _ in $(seq "$runs"); do
  ta+=("$(time_ms bash -c "$a")")
  tb+=("$(time_ms bash -c "$b")")
done
ma=$(printf '%s\n' "${ta[@]}" | minimum)
mb=$(printf '%s\n' "${tb[@]}" | minimum)
printf '%-40s kex %6d ms   sox %6d ms   kex/sox %5.2f\n' "60 min stereo 16-bit (plot vs stat)" \
  "$ma" "$mb" "$(echo "$ma / $mb" | bc -l)"

summary=$(cd "$build" && pwd)/bench/waveform_summary_bench
if [ -x "$summary" ]; then
  printf '%-40s ' "waveform summary, same file"
  "$summary" "$in" "$runs"
else
  echo "waveform summary: build with -DKEX_BENCH=ON for $summary"
fi
