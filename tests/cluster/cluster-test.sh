#!/usr/bin/env bash
# cluster-test.sh SOURCE_DIR KEX — starts a private Slurm cluster in a temporary
# folder (scripts/slurm-cluster.sh) and runs work through it: a plain sbatch
# array first, proving the cluster. The cluster is stopped however the test
# ends, even when it is killed. Exits 77 (skipped) when Slurm or munge is not
# installed.
set -euo pipefail
source_dir=$1
kex=$2
export PATH=$PATH:/usr/sbin:/sbin

for tool in sbatch squeue scontrol scancel sinfo slurmctld slurmd munged; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/setup.sh installs Slurm and munge)" >&2
    exit 77
  fi
done
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the private cluster's daemons run as root" >&2
  exit 77
fi

cluster_script=$source_dir/scripts/slurm-cluster.sh
work=$(mktemp -d)
cluster=$work/cluster
failures=0

cleanup() {
  "$cluster_script" stop "$cluster" >/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# A guard outside the test's process group: if the test is killed outright
# (a ctest timeout), it still stops the cluster.
setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done
  "$2" stop "$3" >/dev/null 2>&1; rm -rf "$4"' guard $$ "$cluster_script" "$cluster" "$work" \
  </dev/null >/dev/null 2>&1 &

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Polls COMMAND until it succeeds, for at most SECONDS (a busy machine is slow,
# so the limits are generous and never the check itself).
poll() {
  local limit=$1 deadline
  shift
  deadline=$((SECONDS + limit))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

job_gone() { [ -z "$(squeue -h -j "$1" 2>/dev/null)" ]; }

echo "== starting a private cluster"
env_line=$("$cluster_script" start "$cluster")
eval "$env_line"
[ "$SLURM_CONF" = "$cluster/slurm.conf" ] || fail "start printed '$env_line'"
if "$cluster_script" start "$cluster" 2>"$work/again.err"; then
  fail "a second start in the same folder was accepted"
fi
grep -q "already runs" "$work/again.err" || fail "second start: $(cat "$work/again.err")"

echo "== a plain sbatch array"
mkdir "$work/plain"
cat >"$work/plain/task.sh" <<'EOF'
#!/bin/bash
echo "task $SLURM_ARRAY_TASK_ID of $SLURM_ARRAY_TASK_COUNT" >"out-$SLURM_ARRAY_TASK_ID.txt"
EOF
job=$(sbatch --parsable --array=0-3 --chdir="$work/plain" --output="$work/plain/slurm-%a.out" \
  "$work/plain/task.sh")
[[ $job =~ ^[0-9]+$ ]] || fail "sbatch printed '$job'"
poll 300 job_gone "$job" || fail "array $job still queued after 300 s: $(squeue)"
for task in 0 1 2 3; do
  [ "$(cat "$work/plain/out-$task.txt" 2>/dev/null)" = "task $task of 4" ] ||
    fail "array task $task wrote '$(cat "$work/plain/out-$task.txt" 2>/dev/null)'"
done
states=$(scontrol show job "$job" | grep -o 'JobState=[A-Z]*' | sort | uniq -c | tr -s ' ')
[ "$states" = " 4 JobState=COMPLETED" ] || fail "array states: $states"

echo "== stopping leaves no daemon"
pids=$(cat "$cluster"/run/*.pid)
"$cluster_script" stop "$cluster"
for pid in $pids; do
  if kill -0 "$pid" 2>/dev/null && [ "$(ps -o stat= -p "$pid")" != Z ]; then
    fail "daemon $pid still runs after stop"
  fi
done

if [ $failures -gt 0 ]; then
  echo "$failures check(s) failed; the cluster's logs:" >&2
  tail -n 30 "$cluster"/log/*.log >&2 || true
  exit 1
fi
echo "all cluster checks passed"
