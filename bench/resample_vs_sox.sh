#!/usr/bin/env bash
# Times what converting a file while it is read adds to a run, beside sox
# converting the same file on its own (rate -v), on a 10-minute stereo 16-bit
# 44.1 kHz file, the three commands in turn in one run. The added time is a
# files-mode ring modulation with that file as Input 2 of a 48 kHz Input 1,
# less the same run with Input 2 already at 48 kHz; the ratio is added / sox.
#   bench/resample_vs_sox.sh [BUILD_DIR] [RUNS]
set -euo pipefail
source "$(dirname "$0")/common.sh" "$@"
in44=$work/in44.wav
in48=$work/in48.wav
a48=$work/a48.wav
out=$work/out.wav
sox -n -r 44100 -b 16 -c 2 "$in44" synth 600 pinknoise gain -6 2>/dev/null
sox -n -r 48000 -b 16 -c 2 "$a48" synth 600 sine 440 gain -6 2>/dev/null
sox "$in44" -r 48000 "$in48" rate -v 2>/dev/null

converting="$kex ringmod -q --no-normalize --input1 $a48 --input2 $in44 --output $out"
plain="$kex ringmod -q --no-normalize --input1 $a48 --input2 $in48 --output $out"
peer="sox $in44 -r 48000 $out rate -v"
tc=() tp=() ts=()
for cmd in "$converting" "$plain" "$peer"; do bash -c "$cmd" >/dev/null 2>&1; done  # warm-up
for _ in $(seq "$runs"); do
  tc+=("$(time_ms bash -c "$converting")")
  tp+=("$(time_ms bash -c "$plain")")
  ts+=("$(time_ms bash -c "$peer")")
done
mc=$(printf '%s\n' "${tc[@]}" | median)
mp=$(printf '%s\n' "${tp[@]}" | median)
ms=$(printf '%s\n' "${ts[@]}" | median)
added=$((mc - mp))
printf 'kex ringmod, Input 2 converted 44.1 -> 48 kHz  %6d ms\n' "$mc"
printf 'kex ringmod, Input 2 already at 48 kHz         %6d ms\n' "$mp"
printf 'added by converting while reading              %6d ms\n' "$added"
printf 'sox rate -v, 44.1 -> 48 kHz                    %6d ms\n' "$ms"
printf 'added / sox                                    %6.2f\n' "$(echo "$added / $ms" | bc -l)"
