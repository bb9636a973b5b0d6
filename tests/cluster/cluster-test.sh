#!/usr/bin/env bash
# cluster-test.sh SOURCE_DIR KEX — starts a private Slurm cluster in a temporary
# folder (scripts/slurm-cluster.sh) and runs work through it: a plain sbatch
# array first, proving the cluster. The cluster is stopped however the test
# ends, even when it is killed. Exits 77 (skipped) when Slurm or munge is not
# installed.
# shellcheck disable=SC2015 # "check && check || fail": fail unless both hold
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
# shellcheck disable=SC2016 # expanded by the guard's own shell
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

echo "== kex batch --slurm: six jobs over three tasks, as a local batch makes them"
runs=$work/runs
mkdir -p "$runs/in" "$runs/local" "$runs/slurm" "$runs/failing" "$runs/bad"
cd "$runs"
for k in 1 2 3 4 5 6; do
  sox -n -r 22050 -c 1 -b 16 "in/$k.wav" synth 0.5 sine $((200 * k)) gain -3 2>/dev/null
done
for where in local slurm; do
  for k in 1 2 3 4 5 6; do
    echo "decimate --input in/$k.wav --output $where/$k.wav --bits $((k + 2))"
  done >"$where.txt"
done
"$kex" batch local.txt --logs local.logs --quiet || fail "the local batch exited $?"
status=0
"$kex" batch --slurm slurm.txt --tasks 3 --logs slurm.logs 2>"$work/slurm.err" || status=$?
[ $status -eq 0 ] || fail "kex batch --slurm exited $status: $(cat "$work/slurm.err")"
grep -q "^kex batch: 6 jobs: 6 done$" "$work/slurm.err" || fail "summary: $(cat "$work/slurm.err")"
# Each file records its own output's name: the format and the samples must match.
same_sound() {
  [ "$(soxi "$1" | grep -v -e '^Input File' -e '^File Size')" = "$(soxi "$2" | grep -v -e '^Input File' -e '^File Size')" ] &&
    cmp -s <(sox "$1" -t raw -) <(sox "$2" -t raw -)
}
for k in 1 2 3 4 5 6; do
  same_sound "local/$k.wav" "slurm/$k.wav" || fail "slurm/$k.wav differs from the local run's"
  tail -n1 "slurm.logs/line-$k.log" | grep -qx "kex batch: exit 0" || fail "line-$k.log: $(cat "slurm.logs/line-$k.log")"
done
grep -q -- "--slice \"\$SLURM_ARRAY_TASK_ID/3\"" slurm.logs/slurm-array.sh ||
  fail "the array's script: $(cat slurm.logs/slurm-array.sh)"
outputs=$(find slurm.logs -name 'slurm-*_*.out' | wc -l)
[ "$outputs" -eq 3 ] || fail "$outputs task outputs in slurm.logs, not 3"

echo "== --resume submits only what is not done"
rm slurm/2.wav slurm/5.wav
touch -d '2001-01-01' slurm/1.wav slurm.logs/line-1.log
status=0
"$kex" batch --slurm slurm.txt --resume --logs slurm.logs 2>"$work/resume.err" || status=$?
[ $status -eq 0 ] || fail "--resume exited $status: $(cat "$work/resume.err")"
grep -q "^kex batch: 6 jobs: 2 done, 4 skipped (outputs exist)$" "$work/resume.err" ||
  fail "--resume summary: $(cat "$work/resume.err")"
# By default a task per CPU of the cluster (this machine's), never more than jobs left.
cpus=$(nproc)
expected_tasks=$((cpus < 2 ? cpus : 2))
grep -q ", $expected_tasks tasks\?," "$work/resume.err" ||
  fail "--resume: not min(CPUs, jobs left) = $expected_tasks tasks: $(cat "$work/resume.err")"
grep -q -- '--jobs "${SLURM_CPUS_ON_NODE:-1}"' slurm.logs/slurm-array.sh ||
  fail "a task without --jobs does not run as many jobs as its CPUs: $(cat slurm.logs/slurm-array.sh)"
same_sound local/2.wav slurm/2.wav && same_sound local/5.wav slurm/5.wav || fail "--resume did not redo 2 and 5"
[ "$(stat -c %Y slurm/1.wav slurm.logs/line-1.log | sort -u)" = "$(date -d 2001-01-01 +%s)" ] ||
  fail "--resume touched a job that was done"
status=0
"$kex" batch --slurm slurm.txt --resume --logs slurm.logs 2>"$work/nothing.err" || status=$?
[ $status -eq 0 ] && grep -q "^kex batch: 6 jobs: 0 done, 6 skipped (outputs exist)$" "$work/nothing.err" ||
  fail "--resume with all done: $status $(cat "$work/nothing.err")"
grep -q "job array" "$work/nothing.err" && fail "--resume with all done submitted an array"

echo "== a failing job: exit 1, the summary names it"
{
  echo "decimate --input in/1.wav --output failing/1.wav"
  echo "decimate --input in/missing.wav --output failing/2.wav"
  echo "decimate --input in/3.wav --output failing/3.wav"
} >failing.txt
status=0
"$kex" batch --slurm failing.txt --logs failing.logs 2>"$work/failing.err" || status=$?
[ $status -eq 1 ] || fail "a failing job: exit $status, not 1"
grep -q "^kex batch: 3 jobs: 2 done, 1 failed$" "$work/failing.err" &&
  grep -q "^  line 2 (exit 1)" "$work/failing.err" || fail "failing summary: $(cat "$work/failing.err")"

echo "== a malformed manifest: exit 2, nothing submitted"
printf 'decimate --input in/1.wav --output bad/1.wav\ndecimate --bits 99 --input in/2.wav --output bad/2.wav\n' >bad.txt
before=$(squeue -h -t all -o %i | wc -l)
status=0
"$kex" batch --slurm bad.txt --logs bad.logs 2>"$work/bad.err" || status=$?
[ $status -eq 2 ] && grep -q "bad.txt:2:" "$work/bad.err" || fail "malformed: exit $status: $(cat "$work/bad.err")"
status=0
"$kex" batch --slurm - <slurm.txt 2>"$work/stdin.err" || status=$?
[ $status -eq 2 ] && grep -q "needs a manifest file" "$work/stdin.err" || fail "standard input: exit $status: $(cat "$work/stdin.err")"
[ ! -e bad.logs ] && [ "$(squeue -h -t all -o %i | wc -l)" = "$before" ] || fail "malformed: something was submitted"

echo "== --no-wait prints the id; --slurm-args reach sbatch"
status=0
id=$("$kex" batch --slurm slurm.txt --logs nowait.logs --no-wait \
  --slurm-args "--job-name=kex-nowait --comment 'two words'" 2>"$work/nowait.err") || status=$?
[ $status -eq 0 ] && [[ $id =~ ^[0-9]+$ ]] || fail "--no-wait: exit $status, printed '$id': $(cat "$work/nowait.err")"
if [[ $id =~ ^[0-9]+$ ]]; then
  scontrol show job "$id" | grep -q "JobName=kex-nowait" || fail "--slurm-args: no job name in $(scontrol show job "$id")"
  scontrol show job "$id" | grep -q "Comment=two words" || fail "--slurm-args: no comment in $(scontrol show job "$id")"
  poll 300 job_gone "$id" || fail "--no-wait array $id still queued after 300 s"
  for k in 1 2 3 4 5 6; do
    tail -n1 "nowait.logs/line-$k.log" 2>/dev/null | grep -qx "kex batch: exit 0" || fail "--no-wait: line-$k.log unfinished"
  done
fi

echo "== sbatch refusing or missing: exit 1 with its message"
status=0
"$kex" batch --slurm slurm.txt --logs refused.logs --slurm-args "--partition=nosuch" 2>"$work/refused.err" || status=$?
[ $status -eq 1 ] && grep -qi "partition" "$work/refused.err" || fail "sbatch refusing: exit $status: $(cat "$work/refused.err")"
status=0
PATH=/nonexistent "$kex" batch --slurm slurm.txt --logs missing.logs 2>"$work/missing.err" || status=$?
[ $status -eq 1 ] && grep -q "cannot run sbatch" "$work/missing.err" || fail "no sbatch: exit $status: $(cat "$work/missing.err")"

echo "== SIGTERM while waiting cancels the array"
# kex info blocks on a FIFO no one writes: jobs that run until stopped.
mkfifo fifo1 fifo2
printf 'info fifo1\ninfo fifo2\n' >hang.txt
"$kex" batch --slurm hang.txt --logs hang.logs 2>"$work/hang.err" &
batch=$!
started() { [ -s hang.logs/line-1.log ] && [ -s hang.logs/line-2.log ]; }
if poll 300 started; then
  hang_id=$(sed -n 's/^kex batch: job array \([0-9]*\),.*/\1/p' "$work/hang.err")
  kill -TERM "$batch"
  status=0
  wait "$batch" || status=$?
  [ $status -eq 143 ] || fail "SIGTERM: exit $status, not 143: $(cat "$work/hang.err")"
  [ -n "$hang_id" ] && job_gone "$hang_id" || fail "SIGTERM: array '$hang_id' still queued: $(squeue)"
  grep -q "^kex batch: 2 jobs: 0 done, 2 failed$" "$work/hang.err" || fail "SIGTERM summary: $(cat "$work/hang.err")"
  for k in 1 2; do
    tail -n1 "hang.logs/line-$k.log" | grep -Eqx "kex batch: (signal SIGTERM|exit 143)" ||
      fail "SIGTERM: line-$k.log ends '$(tail -n1 "hang.logs/line-$k.log")'"
  done
else
  fail "the FIFO jobs never started: $(cat "$work/hang.err")"
  kill -TERM "$batch" 2>/dev/null || true
  wait "$batch" || true
fi
cd "$work"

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
