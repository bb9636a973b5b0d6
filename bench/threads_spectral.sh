#!/usr/bin/env bash
# Times the EQ Matcher, Vocoder, Spectral Microscope and Phase Vocoder at their
# default settings on a 10-minute stereo 16-bit 44.1 kHz file with one thread
# and with two, alternated within one run; prints the fastest wall time of each
# and the ratio two/one (below 1: two threads are faster). Goal: 0.65 or less.
#   bench/threads_spectral.sh [BUILD_DIR] [RUNS]
set -euo pipefail
source "$(dirname "$0")/common.sh" "$@"
seconds=${SECONDS_OF_SOUND:-600}
input=$work/input.wav
model=$work/model.wav
out=$work/out.wav
sox -n -r 44100 -b 16 -c 2 "$input" synth $seconds pinknoise gain -6 2>/dev/null
sox -n -r 44100 -b 16 -c 2 "$model" synth $seconds brownnoise tremolo 3 80 gain -6 2>/dev/null

jobs=(eqmatch vocoder microscope phasevocoder)
declare -A command=(
  [eqmatch]="$kex eqmatch -q --model $model --input $input --output $out"
  [vocoder]="$kex vocoder -q --carrier $input --modulator $model --output $out"
  [microscope]="$kex microscope -q --input $input --output $out"
  [phasevocoder]="$kex phasevocoder -q --input $input --output $out"
)
# The fastest of the runs: the one least disturbed by the rest of the machine.
fastest() { sort -g | head -n 1; }

printf '%-14s %10s %10s %8s\n' effect "1 (ms)" "2 (ms)" "2/1"
for job in "${jobs[@]}"; do
  one=() two=()
  for _ in $(seq "$runs"); do
    # shellcheck disable=SC2086
    one+=("$(time_ms ${command[$job]} --threads 1)")
    # shellcheck disable=SC2086
    two+=("$(time_ms ${command[$job]} --threads 2)")
  done
  a=$(printf '%s\n' "${one[@]}" | fastest)
  b=$(printf '%s\n' "${two[@]}" | fastest)
  printf '%-14s %10d %10d %8.2f\n' "$job" "$a" "$b" "$(echo "$b / $a" | bc -l)"
done
