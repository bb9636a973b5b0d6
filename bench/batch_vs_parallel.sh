#!/usr/bin/env bash
# Times 40 convolutions (one-minute stereo 16-bit files, a 2 s impulse) run
# three ways in one run, alternating: one after another, `kex batch --jobs 2`
# over a manifest of the same command lines, and GNU parallel -j2 over them.
# Each job takes --threads 1, so the workers are the only parallelism. Prints
# the minimum wall time of each way and the ratios to one after another.
#   bench/batch_vs_parallel.sh [BUILD_DIR] [RUNS]
set -euo pipefail
source "$(dirname "$0")/common.sh" "${1:-build}" "${2:-3}"
command -v parallel >/dev/null || { echo "GNU parallel is not installed" >&2; exit 1; }
mkdir -p "$work/in" "$work/out"
for k in $(seq -w 1 40); do
  sox -n -r 44100 -b 16 -c 2 "$work/in/$k.wav" synth 60 pinknoise gain -6 2>/dev/null
done
sox -n -r 44100 -b 16 -c 2 "$work/hall.wav" synth 2 whitenoise fade h 0 2 2 gain -6 2>/dev/null

cd "$work"
"$kex" batch --template \
  'convolve --input {} --impulse hall.wav --length 2 --normalize --output out/{name}.wav --threads 1' \
  in/*.wav >jobs.txt

# The same lines as shell commands: parallel and the plain loop run them as they stand.
sed "s|^|'$kex' |" jobs.txt >commands.sh

one_after_another() { bash commands.sh; }
with_batch() { "$kex" batch --jobs 2 --quiet --logs logs jobs.txt; }
with_parallel() { parallel -j2 <commands.sh; }

serial=() batched=() paralleled=()
for _ in $(seq "$runs"); do
  serial+=("$(time_ms one_after_another)")
  batched+=("$(time_ms with_batch)")
  paralleled+=("$(time_ms with_parallel)")
done
least() { printf '%s\n' "$@" | sort -g | head -1; }
s=$(least "${serial[@]}")
b=$(least "${batched[@]}")
p=$(least "${paralleled[@]}")
echo "40 one-minute stereo files, 2 s impulse, $runs alternating runs, minimum wall time"
printf '  one after another  %6d ms\n' "$s"
printf '  kex batch --jobs 2 %6d ms  %4.2fx faster\n' "$b" "$(echo "$s / $b" | bc -l)"
printf '  parallel -j2       %6d ms  %4.2fx faster\n' "$p" "$(echo "$s / $p" | bc -l)"
printf '  batch / parallel   %4.2f (below 1: batch is faster)\n' "$(echo "$b / $p" | bc -l)"
