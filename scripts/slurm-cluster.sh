#!/usr/bin/env bash
# A private single-node Slurm cluster, every file of it under one folder:
#
#   slurm-cluster.sh start DIR   configures and starts munged, slurmctld and
#                                slurmd, waits until the node is idle, and
#                                prints what clients need: export SLURM_CONF=...
#   slurm-cluster.sh stop DIR    cancels every job, then stops the daemons by
#                                their pid files
#
# Runs as root without systemd or cgroups: processes are tracked through /proc
# and nothing is accounted. Ports are picked free at start, so that two
# clusters, or a stale one, never collide. KEX_SLURM_TIMEOUT (seconds, 60 by
# default) bounds every wait.
set -euo pipefail

usage() {
  echo "usage: slurm-cluster.sh start|stop DIR" >&2
  exit 2
}
[ $# -eq 2 ] || usage
action=$1
mkdir -p "$2"
dir=$(cd "$2" && pwd)
conf=$dir/slurm.conf
timeout=${KEX_SLURM_TIMEOUT:-60}
daemons=(slurmd slurmctld munged)

pid_of() {
  local file=$dir/run/$1.pid pid
  [ -s "$file" ] || return 1
  pid=$(head -n1 "$file")
  [[ $pid =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null && echo "$pid"
}

# Polls COMMAND every tenth of a second until it succeeds or the time is up.
wait_until() {
  local deadline=$((SECONDS + timeout))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

port_in_use() {
  if command -v ss >/dev/null; then
    [ -n "$(ss -Hltn "sport = :$1" 2>/dev/null)" ] && return 0
  fi
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# Two neighbouring free ports (the controller's and the node's), from a random
# place in the unprivileged range below the kernel's ephemeral ports.
pick_ports() {
  local port
  for _ in $(seq 200); do
    port=$((20000 + (RANDOM * 32768 + RANDOM) % 12000 * 2))
    if ! port_in_use "$port" && ! port_in_use $((port + 1)); then
      echo "$port"
      return 0
    fi
  done
  echo "slurm-cluster: no free ports found" >&2
  return 1
}

print_logs() {
  local log
  for log in "$dir"/log/*.log; do
    [ -f "$log" ] || continue
    echo "== $log" >&2
    tail -n 40 "$log" >&2
  done
}

stopping=()
all_stopped() {
  local pid
  for pid in "${stopping[@]}"; do kill -0 "$pid" 2>/dev/null && return 1; done
  return 0
}

stop_daemons() {
  local name pid
  stopping=()
  for name in "${daemons[@]}"; do
    if pid=$(pid_of "$name"); then
      kill -TERM "$pid" 2>/dev/null || true
      stopping+=("$pid")
    fi
  done
  # A daemon that outlives the wait is killed: the cluster must not be left behind.
  if ! wait_until all_stopped; then
    for pid in "${stopping[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  fi
}

# Job steps that outlived their daemons (the controller died before it could
# cancel them): slurmstepd runs in the log folder; they and all their
# descendants are killed.
kill_orphan_steps() {
  local pid steps=() all=() parent
  for pid in $(pgrep -x slurmstepd || true); do
    [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$dir/log" ] && steps+=("$pid")
  done
  [ ${#steps[@]} -gt 0 ] || return 0
  all=("${steps[@]}")
  local -A tree=()
  for pid in "${steps[@]}"; do tree[$pid]=1; done
  local changed=1
  while [ $changed -eq 1 ]; do
    changed=0
    while read -r pid parent; do
      if [ -n "${tree[$parent]:-}" ] && [ -z "${tree[$pid]:-}" ]; then
        tree[$pid]=1
        all+=("$pid")
        changed=1
      fi
    done < <(ps -eo pid=,ppid=)
  done
  echo "slurm-cluster: killing leftover job steps ${all[*]}" >&2
  kill -KILL "${all[@]}" 2>/dev/null || true
}

no_jobs_left() {
  [ -z "$(squeue -h -o %i 2>/dev/null)" ]
}

stop_cluster() {
  export SLURM_CONF=$conf
  if [ -f "$conf" ] && pid_of slurmctld >/dev/null; then
    local jobs
    jobs=$(squeue -h -o %F 2>/dev/null | sort -u || true)
    if [ -n "$jobs" ]; then
      # shellcheck disable=SC2086 # one job id a word
      scancel $jobs 2>/dev/null || true
      wait_until no_jobs_left || echo "slurm-cluster: jobs still listed after ${timeout} s" >&2
    fi
  fi
  stop_daemons
  kill_orphan_steps
}

node_idle() {
  [ "$(sinfo -h -n kexnode -o %t 2>/dev/null)" = idle ]
}

start_cluster() {
  local name
  for name in "${daemons[@]}"; do
    if pid_of "$name" >/dev/null; then
      echo "slurm-cluster: a cluster already runs in $dir (stop it first)" >&2
      exit 1
    fi
  done
  for tool in munged slurmctld slurmd sinfo; do
    command -v "$tool" >/dev/null || {
      echo "slurm-cluster: $tool is not installed" >&2
      exit 1
    }
  done

  rm -rf "$dir/state" "$dir/spool" "$dir/run" "$dir/log" "$dir/munge" "$dir/munge-socket"
  mkdir -p "$dir/state" "$dir/spool" "$dir/run" "$dir/log"
  mkdir -m 700 "$dir/munge"
  # munged insists that its socket's folder be readable by everyone.
  mkdir -m 755 "$dir/munge-socket"
  chmod 755 "$dir"

  head -c 1024 /dev/urandom >"$dir/munge/munge.key"
  chmod 400 "$dir/munge/munge.key"
  local socket=$dir/munge-socket/munge.socket
  munged --force --key-file="$dir/munge/munge.key" --socket="$socket" \
    --pid-file="$dir/run/munged.pid" --log-file="$dir/log/munged.log" \
    --seed-file="$dir/munge/munged.seed" || {
    print_logs
    exit 1
  }

  local port cpus memory host user
  port=$(pick_ports)
  cpus=$(nproc)
  # A modest memory, never more than the machine has (else the node drains).
  memory=$(awk '/^MemTotal:/ {m = int($2 / 1024 / 2); print (m < 1024 ? m : 1024)}' /proc/meminfo)
  host=$(hostname -s)
  user=$(id -un)
  : >"$dir/plugstack.conf"
  # slurmd loads a cgroup plugin even when nothing uses it; the v1 plugin starts
  # without a cgroup file system (a bare root or container has none mounted).
  echo "CgroupPlugin=cgroup/v1" >"$dir/cgroup.conf"
  cat >"$conf" <<EOF
# A private single-node cluster made by scripts/slurm-cluster.sh.
ClusterName=kex
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/run/slurmctld.pid
SlurmdPidFile=$dir/run/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
PlugStackConfig=$dir/plugstack.conf
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$dir/log/jobcomp.txt
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerParameters=batch_sched_delay=0,sched_min_interval=0
SlurmdParameters=config_overrides
MpiDefault=none
ReturnToService=2
MailProg=/bin/true
KillWait=10
NodeName=kexnode NodeHostname=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=kex Nodes=kexnode Default=YES MaxTime=INFINITE State=UP
EOF

  export SLURM_CONF=$conf
  if ! slurmctld -f "$conf" || ! slurmd -f "$conf" -N kexnode; then
    echo "slurm-cluster: a daemon failed to start" >&2
    print_logs
    stop_daemons
    exit 1
  fi
  if ! wait_until node_idle; then
    echo "slurm-cluster: the node was not idle after ${timeout} s" >&2
    sinfo -N -l >&2 || true
    print_logs
    stop_daemons
    exit 1
  fi
  echo "export SLURM_CONF=$conf"
}

case $action in
  start) start_cluster ;;
  stop) stop_cluster ;;
  *) usage ;;
esac
