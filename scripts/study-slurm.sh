#!/usr/bin/env bash
# Runs a gaugelab study on a Slurm cluster: one job-array task per shard,
# then a job that merges the parts once every task has ended well.
#
#   scripts/study-slurm.sh STUDY.csv RESULTS.csv SHARDS [study options ...]
#       [--require=FIGURE<=VALUE ...] [--junit=FILE.xml]
#
# STUDY.csv and RESULTS.csv must lie on a file system every node sees. The
# parts go to RESULTS.csv.parts/part-K.csv. Study options such as --vary are
# passed to every shard; for the merged table as JSON set
# GAUGELAB_MERGE_JSON. Each task runs its shard with --resume, so a task that
# Slurm requeues after a preemption keeps what it had finished.
#
# A CI gate (--require, repeatable, and --junit, as study takes them; also
# written with a space before the value) goes to the merge job alone, which
# judges the merged table as the unsharded study judges its own: the same
# lines in its output file, the same JUnit file, and exit status 3 (the job
# FAILED in Slurm's eyes) when a requirement fails, after every output is
# written. FILE.xml must lie where the merge job's node can write.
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
  shift 3
  files=()
  for k in $(seq 1 "$shards"); do files+=("$parts/part-$k.csv"); done
  json=()
  [ -n "${GAUGELAB_MERGE_JSON:-}" ] && json=(--json="$GAUGELAB_MERGE_JSON")
  status=0
  # The rest are the gate's options.
  "$cli" study merge "${files[@]}" --out="$results" "${json[@]}" "$@" || status=$?
  [ "$status" -le 1 ] || exit "$status"
  exit 0
fi

if [ $# -lt 3 ]; then
  echo "usage: $0 STUDY.csv RESULTS.csv SHARDS [study options ...]" \
    "[--require=FIGURE<=VALUE ...] [--junit=FILE.xml]" >&2
  exit 2
fi
study=$(realpath "$1") results=$(realpath -m "$2") shards=$3
shift 3
case $shards in '' | *[!0-9]* | 0) echo "$0: SHARDS is a number from 1 on" >&2; exit 2 ;; esac
# The gate judges the merged table, not each shard's part of it.
shard_options=() merge_options=()
while [ $# -gt 0 ]; do
  case $1 in
    --require=*) merge_options+=("$1") ;;
    --junit=*) merge_options+=("--junit=$(realpath -m "${1#--junit=}")") ;;
    --require | --junit)
      [ $# -ge 2 ] || { echo "$0: $1 needs a value" >&2; exit 2; }
      if [ "$1" = --junit ]; then
        merge_options+=("--junit=$(realpath -m "$2")")
      else
        merge_options+=("--require=$2")
      fi
      shift
      ;;
    *) shard_options+=("$1") ;;
  esac
  shift
done
parts="$results.parts"
mkdir -p "$parts"
script=$(realpath "$0")
read -r -a extra <<< "${SBATCH_OPTIONS:-}"

array=$(sbatch --parsable "${extra[@]}" --job-name=gaugelab-study --array="1-$shards" \
  --cpus-per-task="${CPUS_PER_TASK:-1}" --output="$parts/slurm-%A_%a.out" \
  "$script" --task "$study" "$parts" "$shards" "${shard_options[@]}")
array=${array%%;*}
merge=$(sbatch --parsable "${extra[@]}" --job-name=gaugelab-merge --dependency="afterok:$array" \
  --output="$parts/slurm-merge-%j.out" "$script" --merge "$results" "$parts" "$shards" \
  "${merge_options[@]}")
merge=${merge%%;*}
echo "study: array job $array ($shards shards), merge job $merge writes $results"
