#!/usr/bin/env bash
# Runs scripts/study-slurm.sh on a single-node Slurm cluster started here
# with local-only settings (its own munge socket, ports, state and logs in a
# temporary folder), and checks that the merged table equals the unsharded
# study's, and that a CI gate given to the script judges the merged table
# as the unsharded study judges its own. Exits 77 (skipped) where Slurm or
# munge is not installed.
#
#   study_slurm_test.sh GAUGELAB_CLI REPOSITORY
set -euo pipefail
cli=$1 repo=$2
for tool in munged slurmctld slurmd sbatch squeue; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "no $tool: skipped"; exit 77; }
done
[ -r /etc/munge/munge.key ] || { echo "no munge key: skipped"; exit 77; }
[ "$(id -u)" = 0 ] || { echo "needs root to start the daemons: skipped"; exit 77; }

dir=$(mktemp -d /tmp/gaugelab-slurm.XXXXXX)
pids=()
cleanup() {
  for f in "$dir"/slurmd.pid "$dir"/slurmctld.pid "$dir"/munged.pid; do
    [ -s "$f" ] && kill "$(cat "$f")" 2>/dev/null || true
  done
  sleep 1
  rm -rf "$dir"
}
trap cleanup EXIT
mkdir -p "$dir"/{state,spool,work}
host=$(hostname -s)
# Ports chosen from the process id, so that two test runs do not meet.
port=$((20000 + ($$ % 20000)))

/usr/sbin/munged --force -S "$dir/munge.socket" --pid-file="$dir/munged.pid" \
  --key-file=/etc/munge/munge.key --log-file="$dir/munged.log" --seed-file="$dir/munge.seed"

cat > "$dir/slurm.conf" <<CONF
ClusterName=gaugelabtest
SlurmctldHost=$host
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$dir/munge.socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
SlurmctldPort=$port
SlurmdPort=$((port + 1))
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MpiDefault=none
NodeName=$host CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$dir/slurm.conf
/usr/sbin/slurmctld -f "$SLURM_CONF"
/usr/sbin/slurmd -f "$SLURM_CONF"

# Wait for the node to come up (at most a minute).
for _ in $(seq 1 60); do
  sinfo -h -o %t 2>/dev/null | grep -q idle && break
  sleep 1
done
sinfo -h -o %t | grep -q idle || { echo "the node did not come up"; cat "$dir"/*.log; exit 1; }

cd "$dir/work"
printf 'inpsLoadDCbias,inpsTempDC,inpsSchmitt\n500,,\n900,10,\nabc,,\n700,30,1\n600,,2\n' > s.csv
GAUGELAB_CLI=$cli "$repo/scripts/study-slurm.sh" s.csv results.csv 3
# The gate: scenarios 2 and 3 fail the requirement. Were it given to the
# shards, theirs would fail and the merge never run. Both spellings of the
# options are taken; the JUnit file's relative path is the caller's.
printf 'inpsLoadDCbias,inpsTempDC\n500,\n900,10\n700,30\n' > g.csv
mkdir -p ci
submitted=$(GAUGELAB_CLI=$cli "$repo/scripts/study-slurm.sh" g.csv gated.csv 2 \
  --require='max_abs_error_pct<=0.05' --require 'rms_error_pct<=10' --junit ci/gated.xml)
echo "$submitted"
merge=$(sed -n 's/.*merge job \([0-9]*\) .*/\1/p' <<< "$submitted")
[ -n "$merge" ] || { echo "no merge job in: $submitted"; exit 1; }
# Wait for both jobs to leave the queue (at most five minutes).
for _ in $(seq 1 300); do
  [ -z "$(squeue -h 2>/dev/null)" ] && break
  sleep 1
done
status=0
"$cli" study s.csv --out=whole.csv || status=$?
[ "$status" = 1 ] || { echo "the study's status: $status"; exit 1; }
if ! cmp -s whole.csv results.csv; then
  echo "the merged table differs from the unsharded study's"
  cat results.csv.parts/*.out || true
  diff whole.csv results.csv || true
  exit 1
fi
echo "merged table equals the unsharded study's"

status=0
"$cli" study g.csv --out=whole-gated.csv --require='max_abs_error_pct<=0.05' \
  --require='rms_error_pct<=10' --junit=whole-gated.xml 2> whole-gated.err || status=$?
[ "$status" = 3 ] || { echo "the gated study's status: $status"; exit 1; }
grep -q 'requirement failed: scenario 3 ' whole-gated.err || { cat whole-gated.err; exit 1; }
for pair in "whole-gated.csv gated.csv" "whole-gated.xml ci/gated.xml"; do
  read -r whole merged <<< "$pair"
  if ! cmp -s "$whole" "$merged"; then
    echo "the gated merge's $merged differs from the unsharded study's $whole"
    cat gated.csv.parts/*.out || true
    diff "$whole" "$merged" || true
    exit 1
  fi
done
# The merge job told each failure in its output and ended with status 3.
if ! diff whole-gated.err "gated.csv.parts/slurm-merge-$merge.out"; then
  echo "the merge job's output differs from the unsharded study's standard error"
  exit 1
fi
state=$(scontrol show job "$merge" 2>/dev/null | grep -o 'ExitCode=[0-9:]*' || true)
[ "$state" = "ExitCode=3:0" ] || { echo "the merge job's end: '$state'"; exit 1; }
echo "the gated merge judges as the unsharded study, and its job fails with status 3"
