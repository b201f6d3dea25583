#!/bin/sh
# Hostile files for gaugelab-cli's outputs and readers: pipes, links, loops,
# folders, hard links, devices that never end, broken tables. Each case
# states what must happen; the script fails on the first that does not.
# Usage: hostile_io_test.sh GAUGELAB_CLI
set -u
cli=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
dir=$(mktemp -d "${TMPDIR:-/tmp}/gaugelab-hostile-XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
failures=0

# expect STATUS WHAT COMMAND...: runs the command with a bound on its time.
expect() {
  want=$1 what=$2
  shift 2
  timeout 120 "$@" >out.txt 2>err.txt
  got=$?
  if [ "$got" != "$want" ]; then
    echo "FAIL: $what: status $got, not $want: $(cat err.txt)"
    failures=$((failures + 1))
  fi
}
check() {
  if ! eval "$2"; then
    echo "FAIL: $1"
    failures=$((failures + 1))
  fi
}

printf '45,25,80\n' >pts.csv
printf 'time_s,current_CA\n0,1\n60,1\n' >day.csv
cp day.csv day.orig

# Outputs onto inputs, under every spelling: refused, the input intact.
ln day.csv hard.csv
ln -s day.csv soft.csv
expect 2 "trace over the profile by a hard link" "$cli" run --profile=day.csv --trace=hard.csv
expect 2 "report over the profile by a link" "$cli" run --profile=day.csv --report=soft.csv
expect 2 "graph over the profile by ./" "$cli" run --profile=day.csv --graph=./day.csv
expect 2 "study table over its profile" "$cli" study --vary profile=day.csv --out=hard.csv
expect 2 "fit report over its points" "$cli" fit pts.csv --report=./pts.csv
check "the profile is intact" "cmp -s day.csv day.orig"

# Outputs onto each other through a link to a file not there yet.
ln -s made.csv dangling
expect 2 "table and JSON in one new file" "$cli" study --vary inpsLoadDCbias=5000 --out=dangling --json=made.csv
check "nothing made" "[ ! -e made.csv ]"

# A dangling link is followed: the link stays, its target is made.
expect 0 "study table through a dangling link" "$cli" study --vary inpsLoadDCbias=5000 --out=dangling
check "the link stays" "[ -L dangling ] && [ -f made.csv ]"

# A loop of links and a folder are refused; a pipe is written in place.
ln -s loop loop
expect 2 "a loop of links" "$cli" fit pts.csv --report=loop
check "the loop stays a link" "[ -L loop ]"
mkdir folder
expect 2 "a folder" "$cli" run --stop-after-blocks=1 --report=folder
check "the folder stays" "[ -d folder ]"
mkfifo pipe
timeout 120 cat pipe >piped.json &
reader=$!
expect 0 "fit report into a pipe" "$cli" fit pts.csv --report=pipe
wait $reader
check "the pipe stays a pipe" "[ -p pipe ]"
check "the report came through the pipe" "grep -q '\"grid\"' piped.json"

# Standard output already taken by the command's own lines.
expect 2 "fit report on standard output" "$cli" fit pts.csv --report=/dev/stdout
expect 2 "study table beside its progress lines" "$cli" study --vary inpsLoadDCbias=5000 --out=out.txt --progress-lines

# Readers of things that are no regular file, or never end.
expect 1 "a study of /dev/zero and a pipe as profiles" "$cli" study --vary profile=/dev/zero,pipe --out=z.csv
check "their rows say why" "[ \$(grep -c 'must be a regular file' z.csv) = 2 ]"
expect 2 "a table that is /dev/zero" "$cli" study merge /dev/zero --out=m.csv
expect 2 "a line break in a --vary value" "$cli" study --vary "inpsLoadDCbias=5000,\"1
2\"" --out=n.csv
check "no table for it" "[ ! -e n.csv ]"

# Tables as other programs leave them: CR line ends, no last newline.
expect 0 "a whole study" "$cli" study --vary inpsLoadDCbias=5000,6000 --out=r.csv
sed 's/$/\r/' r.csv >crlf.csv
expect 0 "a resume of a table with CR line ends" "$cli" study --vary inpsLoadDCbias=5000,6000 --out=crlf.csv --resume
check "the resumed table is the study's" "cmp -s crlf.csv r.csv"
printf '%s' "$(cat r.csv)" >cut.csv
expect 0 "a merge of a table without its last newline" "$cli" study merge cut.csv --out=m.csv
check "the merged table is the study's" "cmp -s m.csv r.csv"

# No temporary file left behind by any of it.
check "no temporary files" "[ -z \"\$(ls -A | grep '\\.tmp-')\" ]"

[ "$failures" = 0 ] && echo "all hostile cases hold"
exit $((failures > 0))
