#!/usr/bin/env bash
# Times kex convolve beside ffmpeg's afir, single-threaded, on a 10-minute stereo
# 16-bit 44.1 kHz file with a 2 s and a 10 s stereo impulse. The two commands
# alternate in one run; the medians of user CPU time (steadier than wall time on
# a shared machine) and wall time are printed with their ratios. With perf on the
# PATH, one more run per impulse shows where kex's time goes.
#   bench/convolve_vs_ffmpeg.sh [BUILD_DIR] [RUNS]
set -euo pipefail
source "$(dirname "$0")/common.sh" "$@"
in=$work/in.wav
sox -n -r 44100 -b 16 -c 2 "$in" synth 600 pinknoise gain -6 2>/dev/null
for seconds in 2 10; do
  # A decaying noise burst, as a room's response looks.
  sox -n -r 44100 -b 16 -c 2 "$work/ir$seconds.wav" synth "$seconds" whitenoise \
    fade h 0 "$seconds" "$seconds" gain -6 2>/dev/null
done

# "user wall" in milliseconds of one command.
measure() {
  local u w
  /usr/bin/time -o "$work/time" -f '%U %e' "$@" >/dev/null 2>&1
  read -r u w <"$work/time"
  awk -v u="$u" -v w="$w" 'BEGIN { printf "%d %d\n", u * 1000, w * 1000 }'
}

out=$work/out.wav
ffout=$work/ff.wav
pair() {
  local name=$1 ir=$2
  shift 2
  local kexcmd=("$kex" convolve -q --input "$in" --impulse "$ir" --output "$out" "$@")
  local ffcmd=(ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -filter_threads 1 -y
    -i "$in" -i "$ir" -filter_complex "[0:a][1:a]afir" "$ffout")
  "${kexcmd[@]}" >/dev/null 2>&1
  "${ffcmd[@]}" >/dev/null 2>&1  # warm-up
  local ku=() kw=() fu=() fw=() k f
  for _ in $(seq "$runs"); do
    k=$(measure "${kexcmd[@]}")
    f=$(measure "${ffcmd[@]}")
    ku+=("${k% *}") kw+=("${k#* }") fu+=("${f% *}") fw+=("${f#* }")
  done
  local mku mkw mfu mfw
  mku=$(printf '%s\n' "${ku[@]}" | median)
  mkw=$(printf '%s\n' "${kw[@]}" | median)
  mfu=$(printf '%s\n' "${fu[@]}" | median)
  mfw=$(printf '%s\n' "${fw[@]}" | median)
  printf '%-34s user: kex %5d ms  ffmpeg %5d ms  kex/ffmpeg %4.2f | wall: %5d / %5d ms  %4.2f\n' \
    "$name" "$mku" "$mfu" "$(echo "$mku / $mfu" | bc -l)" "$mkw" "$mfw" \
    "$(echo "$mkw / $mfw" | bc -l)"
}

echo "10-minute stereo 16-bit 44.1 kHz input; $runs alternating runs; medians"
pair "2 s impulse, gain" "$work/ir2.wav" --length 2
pair "2 s impulse, --normalize" "$work/ir2.wav" --length 2 --normalize
pair "10 s impulse, gain" "$work/ir10.wav" --length 10
pair "10 s impulse, --normalize" "$work/ir10.wav" --length 10 --normalize

if command -v perf >/dev/null 2>&1; then
  echo
  echo "Where kex's time goes (share of samples, perf):"
  for seconds in 2 10; do
    data=$work/perf$seconds.data
    if ! perf record -q -o "$data" "$kex" convolve -q --input "$in" \
      --impulse "$work/ir$seconds.wav" --output "$out" --length "$seconds" >/dev/null 2>&1; then
      echo "  perf record failed (perf_event_paranoid?)"
      break
    fi
    perf report -i "$data" --no-children --sort symbol --percent-limit 0 2>/dev/null |
      awk -v s="$seconds" '
        /^#/ || !/%/ { next }
        {
          p = $1; sub(/%/, "", p); line = $0
          if (line ~ /kex::fft::|realFft|complexFft/) g = "FFT"
          else if (line ~ /finishBlock|multiplySpectra|tiltSpectrum/) g = "block products, overlap, zeroing"
          else if (line ~ /ConvolveEngine::ConvolveEngine/) g = "frame loop (read, step, write)"
          else if (line ~ /SoundStream|toFloat|fromFloat|WavFile/) g = "sample conversion"
          else if (line ~ /\[k\]/) g = "kernel (file I/O, page faults)"
          else if (line ~ /mem(set|move|cpy)/) g = "memset/memcpy"
          else g = "other"
          share[g] += p
        }
        END {
          printf "  %s s impulse:\n", s
          for (g in share) printf "    %-36s %5.1f %%\n", g, share[g]
        }'
  done
fi
