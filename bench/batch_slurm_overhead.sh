#!/usr/bin/env bash
# What a Slurm job array costs over a local batch: 40 one-minute stereo files
# convolved with a 2 s impulse, `kex batch` beside `kex batch --slurm` (its
# default, a task per CPU, and one task per job) on a private single-node cluster
# started for the run. The commands alternate in one run; the minimum and the
# median wall time of each are printed with their ratio to the local batch.
# Needs root and Slurm (scripts/setup.sh).
#   bench/batch_slurm_overhead.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh" "${1:-build}" "${2:-3}"
export PATH=$PATH:/usr/sbin:/sbin
cluster=$work/cluster
trap '"$here/../scripts/slurm-cluster.sh" stop "$cluster" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
eval "$("$here/../scripts/slurm-cluster.sh" start "$cluster")"

cd "$work"
mkdir in
for k in $(seq -w 1 40); do
  sox -n -r 44100 -b 16 -c 2 "in/$k.wav" synth 60 pinknoise gain -6 2>/dev/null
done
# A decaying noise burst, as a room's response looks.
sox -n -r 44100 -b 16 -c 2 ir.wav synth 2 whitenoise fade h 0 2 2 gain -6 2>/dev/null
for k in $(seq -w 1 40); do
  echo "convolve --input in/$k.wav --impulse ir.wav --output out/$k.wav"
done >jobs.txt

# Wall milliseconds of one batch, from nothing written.
batch_ms() {
  rm -rf out logs
  mkdir out
  local s e
  s=$(date +%s%N)
  "$kex" batch jobs.txt --logs logs --quiet "$@" >/dev/null 2>&1 || {
    echo "batch_slurm_overhead: kex batch $* failed" >&2
    exit 1
  }
  e=$(date +%s%N)
  echo $(((e - s) / 1000000))
}

names=(local slurm slurm-task-per-job)
options=("" "--slurm" "--slurm --tasks 40")
declare -A times
echo "cores: $(nproc); load before: $(cut -d' ' -f1-3 /proc/loadavg)"
batch_ms >/dev/null  # warm-up: the page cache holds the inputs
for _ in $(seq "$runs"); do
  for k in "${!names[@]}"; do
    # shellcheck disable=SC2086 # the options are words
    times[${names[$k]}]+="$(batch_ms ${options[$k]}) "
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
minimum() { tr ' ' '\n' | grep . | sort -g | head -n1; }
local_min=$(echo "${times[local]}" | minimum)
printf '%-15s %9s %9s %7s\n' batch "min ms" "median ms" "÷ local"
for name in "${names[@]}"; do
  min=$(echo "${times[$name]}" | minimum)
  med=$(echo "${times[$name]}" | tr ' ' '\n' | grep . | median)
  printf '%-15s %9d %9d %7.2f\n' "$name" "$min" "$med" "$(echo "$min / $local_min" | bc -l)"
done
