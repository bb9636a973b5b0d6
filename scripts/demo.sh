#!/usr/bin/env bash
# Sets everything up, builds kex, and runs it over the example sounds.
# What it writes goes to demo-output/ (or the folder given as $1).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh build -DKEX_TESTS=OFF
kex=./build/kex
out=${1:-demo-output}
mkdir -p "$out"

echo "== The example sounds"
"$kex" info examples/*.wav

echo "== Convolution"
"$kex" convolve --input examples/speech.wav --impulse examples/impulse.wav --length 1.5 \
  --normalize --output "$out/speech-room.wav"
"$kex" convolve --input examples/speech.wav --impulse examples/impulse.wav --length 1.5 \
  --normalize --mix-back --wet 60 --output "$out/speech-room-mix.wav"
"$kex" convolve --input examples/drums.wav --impulse examples/pad.wav --length 0.5 --moving \
  --scale-impulse --window HAMMING --normalize --output "$out/drums-through-pad.wav"

echo "== EQ matching"
"$kex" eqmatch --model examples/pad.wav --input examples/drums.wav --output "$out/drums-eq-pad.wav"
"$kex" eqmatch --model examples/pad.wav --input examples/speech.wav --smear 50 --strength 70 \
  --input-gate -90 --output "$out/speech-eq-pad.wav"

echo "== Frequency extraction"
"$kex" extract --input examples/stereo.wav --lr "$out/stereo-lr.wav" --io "$out/stereo-io.wav"
"$kex" extract --input examples/stereo.wav --no-out-phase --in-profile examples/speech.wav \
  --in-trigger -50 --in-smear 50 --lr "$out/stereo-novoice-lr.wav" --io "$out/stereo-voice-io.wav"

echo "== Ring modulation"
"$kex" ringmod --input1 examples/speech.wav --mode oscillator --frequency 220 --waveform SINE \
  --output "$out/speech-ringmod-220hz.wav"
"$kex" ringmod --input1 examples/speech.wav --input2 examples/pad.wav \
  --output "$out/speech-times-pad.wav"
"$kex" ringmod --input1 examples/drums.wav --mode offset --offset 441 \
  --output "$out/drums-offset.wav"

echo "== Decimation"
"$kex" decimate --input examples/drums.wav --bits 6 --downsample 11025 \
  --post-filter lpf --post-cutoff 5000 --output "$out/drums-decimated.wav"
"$kex" decimate --input examples/speech.wav --bits 4 --justify positive --gain1 -3 \
  --output "$out/speech-crushed.wav"

echo "== Vocoder"
"$kex" vocoder --carrier examples/pad.wav --modulator examples/speech.wav --normalize \
  --output "$out/vocoded.wav"
"$kex" vocoder --carrier examples/drums.wav --modulator examples/speech.wav --bands 1024 \
  --channels 32 --normalize --output "$out/vocoded-drums.wav"

echo "== Spectral Microscope and Phase Vocoder"
"$kex" microscope --input examples/stereo.wav --overlap 1 --output "$out/microscope.wav"
"$kex" phasevocoder --input examples/speech.wav --time-ratio 250 --output "$out/phasevocoder.wav"

echo "== Written to $out"
"$kex" info "$out"/*.wav
