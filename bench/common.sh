# Sourced by the peer benchmarks: `source bench/common.sh [BUILD_DIR] [RUNS]`.
# Sets build, runs, kex and a work folder removed on exit; time_ms and median.
build=${1:-build}
runs=${2:-5}
kex=$(cd "$build" && pwd)/kex
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Wall time of a command, in milliseconds.
time_ms() { local s e; s=$(date +%s%N); "$@" >/dev/null 2>&1; e=$(date +%s%N); echo $(((e - s) / 1000000)); }
# The median of numbers on standard input, one a line.
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
