#!/usr/bin/env bash
# Runs a gaugelab study on a Slurm cluster: one job-array task per shard,
# then a job that merges the parts once every task has ended well.
#
#   scripts/study-slurm.sh STUDY.csv RESULTS.csv SHARDS [study options ...]
#
# STUDY.csv and RESULTS.csv must lie on a file system every node sees. The
# parts go to RESULTS.csv.parts/part-K.csv. Study options such as --vary are
# passed to every shard; for the merged table as JSON set
# GAUGELAB_MERGE_JSON. Each task runs its shard with --resume, so a task that
# Slurm requeues after a preemption keeps what it had finished.
#
# Environment:
#   GAUGELAB_CLI         the tool (default: gaugelab-cli on PATH)
#   GAUGELAB_MERGE_JSON  also write the merged table as JSON to this file
#   SBATCH_OPTIONS       further sbatch options for both jobs, for example
#                        "--partition=short --time=02:00:00"
#   CPUS_PER_TASK        cores per shard (default 1); each shard runs one
#                        scenario per core it is given
#
# A scenario that ends with an error is a result, not a failed task: a task
# fails only when its shard could not be run or written.
set -euo pipefail

cli=${GAUGELAB_CLI:-gaugelab-cli}

if [ "${1:-}" = "--task" ]; then
  # Inside one array task.
  shift
  study=$1 parts=$2 shards=$3
  shift 3
  k=${SLURM_ARRAY_TASK_ID:?not inside a Slurm array task}
  status=0
  "$cli" study "$study" --shard="$k/$shards" --out="$parts/part-$k.csv" --resume "$@" || status=$?
  # 1: the shard's table is written and some scenarios in it ended with an
  # error; the merge still runs.
  [ "$status" -le 1 ] || exit "$status"
  exit 0
fi

if [ "${1:-}" = "--merge" ]; then
  shift
  results=$1 parts=$2 shards=$3
  files=()
  for k in $(seq 1 "$shards"); do files+=("$parts/part-$k.csv"); done
  json=()
  [ -n "${GAUGELAB_MERGE_JSON:-}" ] && json=(--json="$GAUGELAB_MERGE_JSON")
  status=0
  "$cli" study merge "${files[@]}" --out="$results" "${json[@]}" || status=$?
  [ "$status" -le 1 ] || exit "$status"
  exit 0
fi

if [ $# -lt 3 ]; then
  echo "usage: $0 STUDY.csv RESULTS.csv SHARDS [study options ...]" >&2
  exit 2
fi
study=$(realpath "$1") results=$(realpath -m "$2") shards=$3
shift 3
case $shards in '' | *[!0-9]* | 0) echo "$0: SHARDS is a number from 1 on" >&2; exit 2 ;; esac
parts="$results.parts"
mkdir -p "$parts"
script=$(realpath "$0")
read -r -a extra <<< "${SBATCH_OPTIONS:-}"

array=$(sbatch --parsable "${extra[@]}" --job-name=gaugelab-study --array="1-$shards" \
  --cpus-per-task="${CPUS_PER_TASK:-1}" --output="$parts/slurm-%A_%a.out" \
  "$script" --task "$study" "$parts" "$shards" "$@")
array=${array%%;*}
merge=$(sbatch --parsable "${extra[@]}" --job-name=gaugelab-merge --dependency="afterok:$array" \
  --output="$parts/slurm-merge-%j.out" "$script" --merge "$results" "$parts" "$shards")
merge=${merge%%;*}
echo "study: array job $array ($shards shards), merge job $merge writes $results"
