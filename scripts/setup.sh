#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking KEX need,
# only those that are missing. Runs apt directly as root, through sudo otherwise.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config libcli11-dev
  # other containers than WAV, sample-rate conversion, loudness
  libsndfile1-dev libsoxr-dev libebur128-dev
  # tests: unit tests, sanitizers and the fuzzer, real peers
  libgtest-dev libgmock-dev clang libclang-rt-14-dev llvm sox ffmpeg
  # example sounds
  espeak-ng
  # benchmarks (GNU parallel: the yardstick of batch runs)
  libbenchmark-dev libfftw3-dev time bc parallel
  # batch runs on a cluster: a private single-node Slurm for the tests
  slurmctld slurmd slurm-client munge
  # the desktop application and its real-use tests
  qt6-base-dev qt6-multimedia-dev libgl-dev fonts-dejavu-core
  xvfb xauth pulseaudio pulseaudio-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  apt=(apt-get)
else
  apt=(sudo apt-get)
fi
export DEBIAN_FRONTEND=noninteractive
"${apt[@]}" update -qq
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
