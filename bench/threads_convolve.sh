#!/usr/bin/env bash
# Times kex convolve with --threads 1 and --threads 2 on a 10-minute stereo
# 16-bit 44.1 kHz file and a 2 s stereo impulse: alternated in one run, the
# minimum wall time of each, and the ratio two/one (the goal is 0.6 or less
# for the plain run). Also the normalizing run, a moving impulse, and a mono
# input through a mono impulse, where only reading, writing and (moving) the
# impulse's transforms run beside the one channel. VERBOSE=1 prints every time.
#   bench/threads_convolve.sh [BUILD_DIR] [RUNS]
set -euo pipefail
source "$(dirname "$0")/common.sh" "$@"
in=$work/in.wav
mono=$work/mono.wav
ir=$work/ir.wav
monoir=$work/monoir.wav
sox -n -r 44100 -b 16 -c 2 "$in" synth 600 pinknoise gain -6 2>/dev/null
sox "$in" -c 1 "$mono" remix 1 2>/dev/null
# A decaying noise burst, as a room's response looks.
sox -n -r 44100 -b 16 -c 2 "$ir" synth 2 whitenoise fade h 0 2 2 gain -6 2>/dev/null
sox "$ir" -c 1 "$monoir" remix 1 2>/dev/null
out=$work/out.wav
minimum() { sort -g | head -1; }

echo "10-minute 16-bit 44.1 kHz input, 2 s impulse; $runs alternating runs; minimum wall times"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
compare() {
  local name=$1 input=$2 impulse=$3
  shift 3
  local cmd=("$kex" convolve -q --input "$input" --impulse "$impulse" --output "$out" --length 2 "$@")
  "${cmd[@]}" --threads 1 >/dev/null 2>&1  # warm-up
  local one=() two=()
  for _ in $(seq "$runs"); do
    one+=("$(time_ms "${cmd[@]}" --threads 1)")
    two+=("$(time_ms "${cmd[@]}" --threads 2)")
  done
  local m1 m2
  [ -n "${VERBOSE:-}" ] && echo "  one: ${one[*]}  two: ${two[*]}"
  m1=$(printf '%s\n' "${one[@]}" | minimum)
  m2=$(printf '%s\n' "${two[@]}" | minimum)
  printf '%-34s 1 thread %6d ms  2 threads %6d ms  two/one %4.2f\n' "$name" "$m1" "$m2" \
    "$(echo "$m2 / $m1" | bc -l)"
}
compare "stereo" "$in" "$ir"
compare "stereo, --normalize" "$in" "$ir" --normalize
compare "stereo, --moving" "$in" "$ir" --moving
compare "mono through mono" "$mono" "$monoir"
compare "mono through mono, --moving" "$mono" "$monoir" --moving
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
