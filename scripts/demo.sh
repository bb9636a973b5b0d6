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
