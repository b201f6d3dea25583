#!/usr/bin/env bash
# Runs scripts/study-slurm.sh on a single-node Slurm cluster started here
# with local-only settings (its own munge socket, ports, state and logs in a
# temporary folder), and checks that the merged table equals the unsharded
# study's. Exits 77 (skipped) where Slurm or munge is not installed.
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
