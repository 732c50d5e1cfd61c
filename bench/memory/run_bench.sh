#!/bin/bash
# Time, peak memory and peak temporary-folder use of xlsrepair on sources far larger than what
# they hold: a 4 GiB file of written zeros, a 100 GiB sparse file under both names, and the
# packages of make_packages.py. Needs about 4.5 GiB of free disk in WORK.
#
#   bench/memory/run_bench.sh BUILD_DIR [WORK_DIR]
#
# One line per source: its name, exit status, wall time, peak resident memory of xlsrepair and
# the package engine (GNU time, which reports the largest of the process and its children),
# and the largest size the private temporary folder reached; then the status line.
set -u
build=${1:?usage: run_bench.sh BUILD_DIR [WORK_DIR]}
work=${2:-/tmp/vx-bench-memory}
bin=$build/tools/xlsrepair
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work/src"
cd "$work" || exit 1
[ -f src/zero4g.xls ] || dd if=/dev/zero of=src/zero4g.xls bs=16M count=256 status=none
[ -f src/sparse100g.xls ] || truncate -s 100G src/sparse100g.xls
[ -f src/sparse100g.xlsx ] || truncate -s 100G src/sparse100g.xlsx
[ -f src/shared.xlsx ] || python3 "$here/make_packages.py" src
for f in src/zero4g.xls src/sparse100g.xls src/sparse100g.xlsx src/claimed.xlsx src/comments.xlsx src/shared.xlsx; do
  out=$(mktemp -d "$work/out.XXXX"); tmp=$(mktemp -d "$work/tmp.XXXX")
  echo 0 > "$tmp.peak"
  ( while sleep 0.3; do
      m=$(du -sm "$tmp" 2>/dev/null | cut -f1)
      [ "${m:-0}" -gt "$(cat "$tmp.peak")" ] && echo "$m" > "$tmp.peak"
    done ) & mon=$!
  TMPDIR=$tmp timeout 1800 /usr/bin/time -v "$bin/xlsrepair" "$f" "$out" > "$out.stdout" 2> "$out.stderr"
  rc=$?
  kill $mon 2>/dev/null; wait $mon 2>/dev/null
  el=$(grep "Elapsed" "$out.stderr" | awk '{print $NF}')
  rss=$(grep "Maximum resident" "$out.stderr" | awk '{print $NF}')
  echo "$(basename "$f") exit=$rc wall=$el peak_rss_kib=$rss tmp_peak_mib=$(cat "$tmp.peak")"
  echo "    $(cut -c1-160 "$out.stdout" | tr '\t' ' ')"
  rm -rf "$out" "$tmp" "$tmp.peak" "$out.stdout" "$out.stderr"
done
