#!/usr/bin/env bash
# Times the Frequency Extractor, Decimate and Ring Modulate with --threads 1
# and --threads 2 on a 10-minute stereo 16-bit 44.1 kHz file, the two counts
# alternated within one run; prints the fastest wall time of each and the
# ratio two/one (below 1: two threads are faster). The outputs of the two
# counts are compared too: they must be identical.
#   bench/threads_extract.sh [BUILD_DIR] [RUNS]
set -euo pipefail
source "$(dirname "$0")/common.sh" "$@"
seconds=600
input=$work/input.wav
other=$work/other.wav
sox -n -r 44100 -b 16 -c 2 "$input" synth $seconds pinknoise gain -6 2>/dev/null
sox -n -r 44100 -b 16 -c 2 "$other" synth $seconds brownnoise gain -6 2>/dev/null

jobs=(${JOBS:-extract decimate decimate-filters ringmod-files ringmod-oscillator})
declare -A command=(
  [extract]="$kex extract -q --input $input --lr $work/lr-T.wav --io $work/io-T.wav"
  [decimate]="$kex decimate -q --input $input --output $work/out-T.wav --bits 12"
  [decimate-filters]="$kex decimate -q --input $input --output $work/out-T.wav --bits 12 --pre-filter lpf --pre-cutoff 5000 --downsample 11025 --post-filter lpf --post-cutoff 5000"
  [ringmod-files]="$kex ringmod -q --input1 $input --input2 $other --output $work/out-T.wav --no-normalize"
  [ringmod-oscillator]="$kex ringmod -q --input1 $input --mode oscillator --frequency 440 --output $work/out-T.wav --no-normalize"
)
# with THREADS JOB: the job's command on that many threads, writing files named for them.
with() { local c=${command[$2]//-T.wav/-$1.wav}; echo "$c --threads $1"; }

printf '%-20s %10s %10s %8s\n' "job (10 min stereo)" "1 thread" "2 threads" "2 / 1"
for job in "${jobs[@]}"; do
  one=() two=()
  for _ in $(seq "$runs"); do
    one+=("$(time_ms bash -c "$(with 1 "$job")")")
    two+=("$(time_ms bash -c "$(with 2 "$job")")")
  done
  for f in "$work"/*-1.wav; do
    cmp -s "$f" "${f%-1.wav}-2.wav" || { echo "$job: ${f##*/} differs between 1 and 2 threads" >&2; exit 1; }
  done
  rm -f "$work"/*-1.wav "$work"/*-2.wav
  min1=$(printf '%s\n' "${one[@]}" | sort -g | head -n 1)
  min2=$(printf '%s\n' "${two[@]}" | sort -g | head -n 1)
  printf '%-20s %8d ms %8d ms %8.2f\n' "$job" "$min1" "$min2" "$(echo "$min2 / $min1" | bc -l)"
done
