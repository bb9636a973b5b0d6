#!/usr/bin/env bash
# Checks that every include in src/ points down the floors, never up or
# sideways: a file may include its own folder and the floors below it, and no
# effect's folder includes another's. Prints each offending include and exits 1.
#
#   8  cli                 the program's entry and the commands of no effect
#   7  app                 launcher, about box, screenshots
#   6  effects             the table of effects (effects/Effects.h)
#   5  effects/<effect>    engine, run, schema, dialog, command
#   4  ui | commandline    dialog machinery (Qt) | command machinery (CLI11)
#   3  framework           runs, temp files, normalizer, file identity
#   2  sound               sound files and streams
#   1  dsp                 processors, tables, FFT, spectral frame
#   0  base                errors, progress, parameter tables
set -euo pipefail
src=$(cd "$(dirname "$0")/../src" && pwd)

floor() {
  case $1 in
    base) echo 0 ;;
    dsp) echo 1 ;;
    sound) echo 2 ;;
    framework) echo 3 ;;
    ui | commandline) echo 4 ;;
    effects/*) echo 5 ;;
    effects) echo 6 ;;
    app) echo 7 ;;
    cli) echo 8 ;;
    *) echo unknown ;;
  esac
}

status=0
while IFS= read -r file; do
  from=$(dirname "${file#"$src"/}")
  from_floor=$(floor "$from")
  if [ "$from_floor" = unknown ]; then
    echo "${file#"$src"/}: folder $from is on no floor"
    status=1
    continue
  fi
  while IFS=: read -r line target; do
    to=$(dirname "$target")
    [ "$to" = . ] || [ "$to" = "$from" ] && continue
    to_floor=$(floor "$to")
    if [ "$to_floor" = unknown ] || [ "$to_floor" -ge "$from_floor" ]; then
      echo "${file#"$src"/}:$line includes $target (floor $from_floor -> $to_floor)"
      status=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
    sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/' || true)
done < <(find "$src" -name '*.h' -o -name '*.cpp' | sort)

[ "$status" -eq 0 ] && echo "check-floors: every include points down"
exit "$status"
