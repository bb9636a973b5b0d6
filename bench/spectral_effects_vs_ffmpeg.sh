#!/usr/bin/env bash
# Times KEX's spectral effects beside ffmpeg's afftfilt identity pass with the
# same frame (512 points, hop 102: overlap 4 here, 0.8 there) on a 10-minute
# stereo 16-bit 44.1 kHz file, single-threaded. The commands alternate within
# one run; the figures are medians of user CPU time, as times real time and as
# ratios to the peer (below 1: faster). With --perf, each KEX job is then
# recorded once and the share of its samples in the FFT is printed.
#   bench/spectral_effects_vs_ffmpeg.sh [BUILD_DIR] [RUNS] [--perf]
# Add an effect: one name in `jobs` and its command line in `command`.
set -euo pipefail
source "$(dirname "$0")/common.sh" "$@"
perf=${3:-}
seconds=600
in=$work/in.wav
model=$work/model.wav
out=$work/out.wav
out2=$work/out2.wav
sox -n -r 44100 -b 16 -c 2 "$in" synth $seconds pinknoise gain -6 2>/dev/null
sox -n -r 44100 -b 16 -c 2 "$model" synth $seconds brownnoise gain -6 2>/dev/null

# User CPU seconds of one command.
user_s() {
  /usr/bin/time -f %U -o "$work/time" bash -c "$1" >/dev/null 2>&1 || {
    echo "failed: $1" >&2
    exit 1
  }
  tail -n 1 "$work/time"
}

ff="ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -filter_threads 1 -y"
frame="--bands 512 --overlap 4"
jobs=(peer eqmatch eqmatch-normalized extract)
declare -A command=(
  [peer]="$ff -i $in -af afftfilt=win_size=512:overlap=0.8 $out"
  [eqmatch]="$kex eqmatch -q --model $model --input $in --output $out $frame --no-normalize"
  [eqmatch-normalized]="$kex eqmatch -q --model $model --input $in --output $out $frame"
  [extract]="$kex extract -q --input $in --lr $out --io $out2 $frame"
)
declare -A times
for job in "${jobs[@]}"; do user_s "${command[$job]}" >/dev/null; done  # warm-up
for _ in $(seq "$runs"); do
  for job in "${jobs[@]}"; do times[$job]+="$(user_s "${command[$job]}") "; done
done

declare -A med
for job in "${jobs[@]}"; do med[$job]=$(printf '%s\n' ${times[$job]} | median); done
printf '%-40s %8s %12s %10s\n' "job (N 512, hop 102, 10 min stereo)" "user s" "x realtime" "/ peer"
for job in "${jobs[@]}"; do
  name=$job
  [ "$job" = peer ] && name="ffmpeg afftfilt identity (peer)"
  printf '%-40s %8.2f %12.0f %10.2f\n' "$name" "${med[$job]}" \
    "$(echo "$seconds / ${med[$job]}" | bc -l)" "$(echo "${med[$job]} / ${med[peer]}" | bc -l)"
done

[ "$perf" = --perf ] || exit 0
echo
echo "share of samples (perf record, user space) by where they fall:"
for job in "${jobs[@]}"; do
  [ "$job" = peer ] && continue
  perf record -q -e cpu-clock:u -o "$work/perf.data" -- bash -c "${command[$job]}" >/dev/null 2>&1
  perf report -i "$work/perf.data" --no-children --sort symbol --stdio 2>/dev/null |
    awk -v job="$job" '
      /^ *[0-9.]+%/ {
        share = $1 + 0
        symbol = $0
        if (symbol ~ /fft::|[Ff]ft|[Bb]itReverse/) fft += share
        else if (symbol ~ /polarBins|cartesianBins|[Pp]olar|binAngle|hypot|atan2|sincos|__sin|__cos/) polar += share
        else other += share
      }
      END { printf "  %-20s FFT %5.1f %%   polar conversion %5.1f %%   rest %5.1f %%\n", job, fft, polar, other }'
done
