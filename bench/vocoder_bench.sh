#!/usr/bin/env bash
# Times KEX's vocoder, Spectral Microscope and Phase Vocoder beside ffmpeg's
# afftfilt identity pass with the same frame (512 points, hop 102: overlap 4
# here, 0.8 there) on a 10-minute stereo 16-bit 44.1 kHz file, single-threaded.
# The commands alternate within one run; the figures are medians of user CPU
# time, as times real time and as ratios to the peer (below 1: faster).
#   bench/vocoder_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
source "$(dirname "$0")/common.sh" "$@"
seconds=600
carrier=$work/carrier.wav
modulator=$work/modulator.wav
out=$work/out.wav
sox -n -r 44100 -b 16 -c 2 "$carrier" synth $seconds pinknoise gain -6 2>/dev/null
sox -n -r 44100 -b 16 -c 2 "$modulator" synth $seconds brownnoise tremolo 3 80 gain -6 2>/dev/null

# User CPU seconds of one command.
user_s() {
  /usr/bin/time -f %U -o "$work/time" bash -c "$1" >/dev/null 2>&1 || {
    echo "failed: $1" >&2
    exit 1
  }
  tail -n 1 "$work/time"
}

ff="ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -filter_threads 1 -y"
jobs=(peer vocoder microscope phasevocoder)
declare -A command=(
  [peer]="$ff -i $carrier -af afftfilt=win_size=512:overlap=0.8 $out"
  [vocoder]="$kex vocoder -q --carrier $carrier --modulator $modulator --output $out --bands 512 --overlap 4"
  [microscope]="$kex microscope -q --input $carrier --output $out --bands 512 --overlap 4"
  [phasevocoder]="$kex phasevocoder -q --input $carrier --output $out --bands 512 --overlap 4"
)
declare -A times
for job in "${jobs[@]}"; do user_s "${command[$job]}" >/dev/null; done  # warm-up
for _ in $(seq "$runs"); do
  for job in "${jobs[@]}"; do times[$job]+="$(user_s "${command[$job]}") "; done
done

declare -A med
for job in "${jobs[@]}"; do med[$job]=$(printf '%s\n' ${times[$job]} | median); done
printf '%-36s %8s %12s %10s\n' "job (N 512, hop 102, 10 min stereo)" "user s" "x realtime" "/ peer"
for job in "${jobs[@]}"; do
  name=$job
  [ "$job" = peer ] && name="ffmpeg afftfilt identity (peer)"
  printf '%-36s %8.2f %12.0f %10.2f\n' "$name" "${med[$job]}" \
    "$(echo "$seconds / ${med[$job]}" | bc -l)" "$(echo "${med[$job]} / ${med[peer]}" | bc -l)"
done
