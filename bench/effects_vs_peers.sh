#!/usr/bin/env bash
# Times KEX's ring modulation and decimation beside their nearest peers on a
# 10-minute stereo 16-bit 44.1 kHz file (the copy also beside cp), alternating the two commands in one
# run, and prints the medians and their ratios. Single-threaded throughout.
#   bench/effects_vs_peers.sh [BUILD_DIR] [RUNS]
set -euo pipefail
source "$(dirname "$0")/common.sh" "$@"
in=$work/in.wav
sox -n -r 44100 -b 16 -c 2 "$in" synth 600 pinknoise gain -6 2>/dev/null

pair() {
  local key=$1 name=$2 a=$3 b=$4 ta=() tb=()
  eval "$a" >/dev/null 2>&1; eval "$b" >/dev/null 2>&1  # warm-up
  for _ in $(seq "$runs"); do
    ta+=("$(time_ms bash -c "$a")")
    tb+=("$(time_ms bash -c "$b")")
  done
  local ma mb
  ma=$(printf '%s\n' "${ta[@]}" | median)
  mb=$(printf '%s\n' "${tb[@]}" | median)
  printf '%-44s kex %6d ms   peer %6d ms   kex/peer %5.2f\n' "$name" "$ma" "$mb" \
    "$(echo "$ma / $mb" | bc -l)"
  declare -g "${key}_ms=$ma"
}

out=$work/out.wav
ff="ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -filter_threads 1 -y"
pair copy "copy (kex decimate, no stage) vs sox" \
  "$kex decimate -q --input $in --output $out" "sox $in $out"
pair copycp "copy (kex decimate, no stage) vs cp" \
  "$kex decimate -q --input $in --output $out" "cp $in $out"
pair ringmod "ringmod 440 Hz sine vs sox amod" \
  "$kex ringmod -q --input1 $in --output $out --mode oscillator --frequency 440 --no-normalize" \
  "sox $in $out synth sine amod 440"
pair ringnorm "ringmod 440 Hz, normalized, vs sox amod" \
  "$kex ringmod -q --input1 $in --output $out --mode oscillator --frequency 440" \
  "sox $in $out synth sine amod 440"
pair decimate "decimate all stages vs ffmpeg acrusher+lowpass" \
  "$kex decimate -q --input $in --output $out --bits 8 --justify positive --pre-filter lpf --pre-cutoff 7000 --downsample 14700 --post-filter lpf --post-cutoff 7000" \
  "$ff -i $in -af lowpass=f=7000,acrusher=bits=8:samples=3:mode=lin:aa=0,lowpass=f=7000 $out"
echo "kex copy (decimate, no stage): ${copy_ms} ms — ratios to it:"
for job in ringmod ringnorm decimate; do
  v=${job}_ms
  printf '  %-10s %5.2f x copy\n' "$job" "$(echo "${!v} / $copy_ms" | bc -l)"
done
