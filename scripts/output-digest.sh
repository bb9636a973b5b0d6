#!/usr/bin/env bash
# Prints one line per observable result of a kex binary: every --help text,
# the outputs, stderr and exit status of a wide set of runs over the example
# sounds (every effect, every depth, normalizing or not, refusals), and every
# screenshot. Two builds that print the same lines behave the same, so a change
# meant to change no result is checked with:
#   scripts/output-digest.sh old/kex > before; scripts/output-digest.sh new/kex > after
#   diff before after
# Usage: output-digest.sh KEX [WORKDIR]
set -uo pipefail
kex=$(realpath "$1")
here=$(cd "$(dirname "$0")/.." && pwd)
work=${2:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"
export LC_ALL=C TZ=UTC QT_QPA_PLATFORM=offscreen HOME="$work/home" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$TMPDIR" in out
ex=$here/examples

# Inputs at every depth and channel count.
cp "$ex"/*.wav in/
sox -q -D -R "$ex/speech.wav" -b 8 in/speech8.wav
sox -q -D -R "$ex/speech.wav" -b 24 in/speech24.wav
sox -q -D -R "$ex/stereo.wav" -b 24 in/stereo24.wav
sox -q -D -R "$ex/drums.wav" -e floating-point -b 32 in/drums32f.wav
sox -q -D -R "$ex/pad.wav" -e signed-integer -b 32 in/pad32i.wav
sox -q -D -R "$ex/speech.wav" -c 2 in/speech-stereo.wav
sox -q -D -R -n -r 44100 -c 1 -b 16 in/silence.wav trim 0 0.5
printf 'not a sound' > in/text.wav
rm -rf "${TMPDIR:?}"/*

n=0
# run ARGS...: one kex run; prints its status, stderr and every file it wrote.
run() {
  n=$((n + 1))
  rm -rf out && mkdir out
  local quiet=--quiet
  [ "$1" = info ] && quiet=
  "$kex" "$@" $quiet >out.stdout 2>out.stderr
  local status=$?
  echo "run $n [$*] exit $status"
  echo "  stdout $(sha256sum <out.stdout | cut -c1-16)"
  echo "  stderr $(tr -d '\r' <out.stderr | sha256sum | cut -c1-16) $(head -c 200 out.stderr | tr '\n' '|')"
  for f in out/*; do
    [ -e "$f" ] && echo "  $f $(sha256sum <"$f" | cut -c1-16)"
  done
  local leftovers
  leftovers=$(find "$TMPDIR" -mindepth 1 | wc -l)
  [ "$leftovers" -ne 0 ] && echo "  temp files left: $leftovers" && rm -rf "${TMPDIR:?}"/*
}

# help texts
"$kex" --help | sed 's/^/help: /'
for c in info play convolve eqmatch ringmod decimate extract vocoder microscope phasevocoder \
  screenshots; do
  echo "help $c $("$kex" "$c" --help 2>&1 | sha256sum | cut -c1-16)"
done

run info --json in/speech.wav in/stereo24.wav in/drums32f.wav in/speech8.wav in/pad32i.wav
run info in/text.wav in/speech.wav

# Convolve
run convolve --input in/speech.wav --impulse in/impulse.wav --length 1.5 --normalize --output out/a.wav
run convolve --input in/speech.wav --impulse in/impulse.wav --length 0.5 --normalize --mix-back --wet 60 --output out/a.wav
run convolve --input in/drums.wav --impulse in/pad.wav --length 0.5 --moving --scale-impulse --window HAMMING --normalize --output out/a.wav
run convolve --input in/stereo.wav --impulse in/impulse.wav --length 0.3 --gain 30 --output out/a.wav
run convolve --input in/speech24.wav --impulse in/stereo.wav --length 0.2 --brighten --moving --output out/a.wav
run convolve --input in/stereo24.wav --impulse in/speech-stereo.wav --length 0.1 --window KAISER --normalize --output out/a.wav
run convolve --input in/speech8.wav --impulse in/impulse.wav --length 0.1 --gain 40 --output out/a.wav
run convolve --input in/silence.wav --impulse in/impulse.wav --length 0.1 --normalize --output out/a.wav
run convolve --input in/speech.wav --impulse in/impulse.wav --length 0.001 --output out/a.wav
run convolve --input in/speech.wav --impulse in/impulse.wav --output in/speech.wav
run convolve --input in/text.wav --impulse in/impulse.wav --normalize --output out/a.wav
run convolve --input in/speech.wav --output out/a.wav

# EQ Matcher
run eqmatch --model in/pad.wav --input in/drums.wav --output out/a.wav
run eqmatch --model in/pad.wav --input in/speech.wav --smear 50 --strength 70 --input-gate -90 --output out/a.wav
run eqmatch --model in/stereo24.wav --input in/speech8.wav --bands 1024 --window KAISER --overlap 2 --no-normalize --gain -3 --output out/a.wav
run eqmatch --model in/speech.wav --input in/drums32f.wav --model-gate -40 --output out/a.wav
run eqmatch --model in/silence.wav --input in/speech.wav --output out/a.wav
run eqmatch --model in/text.wav --input in/speech.wav --output out/a.wav
run eqmatch --model in/pad.wav --input in/speech.wav --output out/a.wav --temp in/pad.wav
run eqmatch --model in/pad.wav --input in/speech.wav --overlap 0 --output out/a.wav

# Frequency Extractor
run extract --input in/stereo.wav --lr out/lr.wav --io out/io.wav
run extract --input in/stereo.wav --no-out-phase --in-profile in/speech.wav --in-trigger -50 --in-smear 50 --lr out/lr.wav --io out/io.wav
run extract --input in/stereo24.wav --bands 2048 --window BLACKMAN --overlap 3 --lr-threshold -60 --in-threshold -80 --out-threshold -70 --out-profile in/drums.wav --out-invert --out-trigger -40 --lr out/lr.wav --io out/io.wav
run extract --input in/speech.wav --lr out/lr.wav --io out/io.wav
run extract --input in/stereo.wav --no-in-phase --no-out-phase --lr out/lr.wav --io out/io.wav
run extract --input in/stereo.wav --lr out/lr.wav --io out/lr.wav

# Ring Modulate
run ringmod --input1 in/speech.wav --mode oscillator --frequency 220 --waveform SINE --output out/a.wav
run ringmod --input1 in/speech.wav --input2 in/pad.wav --output out/a.wav
run ringmod --input1 in/drums.wav --mode offset --offset 441 --output out/a.wav
run ringmod --input1 in/stereo24.wav --mode oscillator --frequency 1234.5678 --waveform SQUARE --no-normalize --gain -2 --output out/a.wav
run ringmod --input1 in/speech8.wav --mode oscillator --waveform SAWTOOTH --output out/a.wav
run ringmod --input1 in/drums32f.wav --input2 in/speech.wav --no-normalize --output out/a.wav
run ringmod --input1 in/speech.wav --input2 in/silence.wav --output out/a.wav
run ringmod --input1 in/speech.wav --output out/a.wav
run ringmod --input1 in/speech.wav --input2 in/text.wav --output out/a.wav
run ringmod --input1 in/speech.wav --mode oscillator --frequency 0 --output out/a.wav

# Decimate
run decimate --input in/drums.wav --bits 6 --downsample 11025 --post-filter lpf --post-cutoff 5000 --output out/a.wav
run decimate --input in/speech.wav --bits 4 --justify positive --gain1 -3 --output out/a.wav
run decimate --input in/stereo24.wav --justify negative --pre-filter hpf --pre-cutoff 300 --downsample 8000 --post-filter hpf --post-cutoff 100 --gain1 2 --gain2 -1 --output out/a.wav
run decimate --input in/speech8.wav --bits 3 --output out/a.wav
run decimate --input in/drums32f.wav --pre-filter lpf --pre-cutoff 2000 --output out/a.wav
run decimate --input in/speech.wav --output out/a.wav
run decimate --input in/speech.wav --downsample 0 --output out/a.wav
run decimate --input in/speech.wav --bits 40 --output out/a.wav

# Vocoder
run vocoder --carrier in/pad.wav --modulator in/speech.wav --normalize --output out/a.wav
run vocoder --carrier in/drums.wav --modulator in/speech.wav --bands 1024 --channels 32 --normalize --output out/a.wav
run vocoder --carrier in/stereo24.wav --modulator in/speech8.wav --window VON_HANN --overlap 3 --gain 3 --output out/a.wav
run vocoder --carrier in/pad.wav --modulator in/stereo.wav --channels 1000 --output out/a.wav
run vocoder --carrier in/text.wav --modulator in/speech.wav --normalize --output out/a.wav

# Spectral Microscope and Phase Vocoder
run microscope --input in/stereo.wav --overlap 1 --output out/a.wav
run microscope --input in/speech24.wav --bands 256 --window TRIANGLE --lower 100 --upper 5000 --output out/a.wav
run microscope --input in/drums32f.wav --output out/a.wav
run phasevocoder --input in/speech.wav --time-ratio 250 --output out/a.wav
run phasevocoder --input in/stereo.wav --bands 1024 --window RECTANGLE --overlap 2 --output out/a.wav
run phasevocoder --input in/speech.wav --time-ratio 50 --output out/a.wav

# screenshots
if "$kex" screenshots shots >/dev/null 2>&1; then
  for f in shots/*.png; do echo "screenshot $(basename "$f") $(sha256sum <"$f" | cut -c1-16)"; done
else
  echo "screenshots: none (no desktop in this build)"
fi
