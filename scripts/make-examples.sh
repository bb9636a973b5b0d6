#!/usr/bin/env bash
# Regenerates the example sounds in examples/ (44.1 kHz, 16-bit, a few seconds each).
# Needs espeak-ng and sox (scripts/setup.sh installs both). The results are
# committed, so the demo does not need to run this.
set -euo pipefail
cd "$(dirname "$0")/.."
out=examples
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
rate=44100

# A spoken phrase, mono.
espeak-ng -v en -s 140 -w "$work/speech-raw.wav" \
  "Every sound can be shaped. Listen to the voice, then change it."
sox "$work/speech-raw.wav" -r $rate -b 16 -c 1 "$out/speech.wav" \
  rate -v $rate gain -n -1

# A drum-like loop, stereo: kick, snare and hats on a 120 bpm grid, two bars.
sox -n -r $rate -b 16 -c 1 "$work/kick.wav" synth 0.25 sine 160-45 fade q 0.002 0.25 0.22 gain -3
sox -n -r $rate -b 16 -c 1 "$work/snare.wav" synth 0.25 whitenoise lowpass 6000 highpass 300 \
  fade q 0.001 0.25 0.23 gain -8
sox -n -r $rate -b 16 -c 1 "$work/hat.wav" synth 0.125 whitenoise gain -6 highpass 7000 \
  fade q 0.001 0.125 0.11 gain -14
sox -n -r $rate -b 16 -c 1 "$work/rest.wav" trim 0 0.125
sox "$work/kick.wav" "$work/kick8.wav" trim 0 0.125
sox "$work/snare.wav" "$work/snare8.wav" trim 0 0.125
bar=()
for step in kick8 hat snare8 hat kick8 kick8 snare8 hat; do bar+=("$work/$step.wav"); done
sox "${bar[@]}" "${bar[@]}" "${bar[@]}" "${bar[@]}" "$work/drums-mono.wav"
sox "$work/drums-mono.wav" -c 2 "$out/drums.wav" remix 1v0.9 1v0.8 gain -n -1

# A sustained harmonic pad, stereo: an A minor chord with slow tremolo and fades.
sox -n -r $rate -b 16 -c 2 "$out/pad.wav" synth 5 \
  sawtooth 110 sawtooth 220.5 sine 261.63 sine 329.63 sine 440 sine 659.25 \
  remix 1,3,5 2,4,6 lowpass 1800 tremolo 0.7 20 fade q 0.6 5 1.2 gain -n -1

# A stereo recording with a clear left/right difference: the voice in the
# centre, a low tone only on the left, hats only on the right.
dur=$(soxi -D "$out/speech.wav")
sox -n -r $rate -b 16 -c 1 "$work/tone.wav" synth "$dur" sine 196 tremolo 3 60 gain -12
sox -n -r $rate -b 16 -c 1 "$work/hats.wav" synth "$dur" whitenoise gain -6 highpass 6000 \
  tremolo 8 100 gain -20
sox -M "$out/speech.wav" "$work/tone.wav" "$work/hats.wav" "$out/stereo.wav" \
  remix 1v0.7,2 1v0.7,3 gain -n -1

# A room-like impulse response, stereo: a click through a reverberant room,
# wet only, 1.5 s of decay.
sox -n -r $rate -b 16 -c 2 "$work/click.wav" synth 0.001 whitenoise pad 0 1.6
sox "$work/click.wav" "$out/impulse.wav" reverb -w 70 40 90 100 5 trim 0 1.5 \
  fade q 0 1.5 0.3 gain -n -1

ls -l "$out"
